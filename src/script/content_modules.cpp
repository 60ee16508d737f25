// The content's Lua modules: stage_modules and character_modules built from
// the engine's data files, then read back into the stages and dancers.
#include <algorithm>
#include <climits>
#include <initializer_list>
#include <utility>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "codec/vdat.h"
#include "codec/vdat_lua.h"
#include "extract/assets.h"
#include "extract/mods.h"
#include "script/content_local.h"
#include "script/disc_params.h"
#include "util/log.h"
#include "util/refusal.h"

namespace {

// Helpers here that take a bare `char *err` pass this constant on as the buffer's size, so a
// caller has to hand them at least this many bytes.
constexpr int ERR = 1400; // a whole path and its message

// ---------------------------------------------------------------------------
// Building the module tables

struct build {
    velk_content *c;
    velk_script *s;
    // Trouble with a data file is not raised as a Lua error: build_tables still returns normally,
    // and this flag is what tells content_load_modules to stop.
    bool failed;
};

// The file that gave each stage's list of modules and behaviours, by code,
// for the messages about its entries.
std::vector<std::pair<std::string, std::string>> g_stage_files;

// An engine data file of a code through the mods: parsed, or null (err says
// why when the file is there but does not parse); its path in `path`.
vdat_file *engine_data(const char *folder, const char *code, char *err, std::string *path = nullptr)
{
    // err is not cleared here. Callers empty it first, because afterwards a null result with an
    // empty err means there is no such file, while a null result with text in err means the file
    // is there but did not parse.
    char buf[1200];
    vdat_file *f = content_engine_code_table(folder, code, buf, sizeof buf, err, ERR);
    if (path)
        *path = buf;
    return f;
}

// Sets a file's sections on the table at t: [dancer]'s keys on it, every
// other section as a sub-table ([effect] as attack_effect).
bool dancer_layer(lua_State *L, int t, const vdat_file *f, char *err)
{
    // Called for the base's file and then for the dancer's own on the same table, which is what
    // makes the own file win. The [dancer] keys replace one by one, so a base's steal_clip of 4
    // survives when the own file has none. Other sections replace whole: an own [dangle] that
    // gives just its kind loses the base's chain, and read_dangle falls back to 4.
    for (int s = 0; s < vdat_sections(f); s++) {
        char name[64] = "";
        vdat_section_name(f, s, name, sizeof name);
        if (std::strcmp(name, "dancer") == 0) {
            if (!vdat_set_section(L, t, f, s, err, ERR))
                return false;
            continue;
        }
        if (!vdat_push_section(L, f, s, err, ERR))
            return false;
        // read_extras looks for attack_effect, and find_key turns that name back into [effect]
        // when it searches the file; the two translations have to stay in step.
        lua_setfield(L, t, std::strcmp(name, "effect") == 0 ? "attack_effect" : name);
    }
    return true;
}

// Sets the table on top under `code` in the module table, or, after an
// error, refuses it (of whichever of the files `paths` it names) and fails
// the build (a mod's file named by the error is left out with its mod); the
// stack back at the module table.
void set_or_fail(lua_State *L, build *b, int modules, const char *code, bool good, const char *err,
                 std::initializer_list<const std::string *> paths)
{
    // When good, the table to store must be the top value, since lua_setfield takes it from there.
    // After an error there may be half-built values above the module table, which the final
    // lua_settop drops.
    if (good) {
        lua_setfield(L, modules, code);
    } else {
        const char *file = "";
        // The error text starts with the path of the file at fault, so comparing the beginnings
        // tells which one it was. An empty path is skipped because a comparison of zero bytes
        // would match every error.
        for (const std::string *p : paths)
            if (p && !p->empty() && std::strncmp(err, p->c_str(), p->size()) == 0)
                file = p->c_str();
        velk_refuse_message(VELK_LOG_ERROR, "content", file, err);
        // The message serves as both path and reason: content_blame_path accepts an error text
        // that begins with a path.
        content_blame_path(err, err);
        b->failed = true;
    }
    lua_settop(L, modules);
}

// True when the file's [dancer] section gives a non-empty model. dancer_tables uses it to decide
// whether the base's body parts still fit this dancer.
bool own_model(const vdat_file *f)
{
    char model[8] = "";
    const int s = vdat_section(f, "dancer");
    return s >= 0 && vdat_text(f, s, "model", model, sizeof model) && model[0];
}

// Fills character_modules with one table per dancer code: the base dancer's file first, then the
// dancer's own file over it. Between the two layers the values that must not be inherited are
// removed, so the own file can still set them. A dancer with neither file gets no entry, and
// extras_pass then leaves its record as it is. The first failure ends the loop.
void dancer_tables(lua_State *L, build *b, int modules)
{
    // Removed from the base's layer in every case, whether they came as [dancer] keys or as whole
    // sections, since both are plain fields of the table by then. A dancer built on another
    // therefore does not take over its name, author or unlock conditions.
    static const char *const BASE_ONLY[] = {"name",  "select_name", "author", "needs_unlock", "needs_clear",
                                            "sets_unlock", "stage", "rules", "scale", "costumes",
                                            "model", "model_b", "unit", "skinning", "head_joint", "clips"};
    // Removed from the base's layer just when the dancer brings its own model. With the base's
    // model kept, its dangle or companion is inherited; with a new model and no [dangle] of its
    // own, read_dangle finds nothing and the dancer has none.
    static const char *const BODY[] = {"dangle", "spin", "palette_swap", "companion", "props", "couple"};
    for (int i = 0; i < VELK_CONTENT_DANCERS && !b->failed; i++) {
        const velk_character_rec &d = b->c->dancers[i];
        if (!d.code[0])
            continue;
        char err[ERR] = "";
        vdat_file *base = nullptr;
        // A file that does not parse was refused by its reader.
        std::string base_path, own_path;
        if (d.base_code[0])
            base = engine_data("dancers", d.base_code, err, &base_path);
        // Forgets what reading the base left behind, so that the test below speaks of the own file
        // alone. A base that did not parse counts as absent at this point.
        err[0] = 0;
        vdat_file *own = engine_data("dancers", d.code, err, &own_path);
        if (!own && err[0]) {
            vdat_free(base);
            b->failed = true;
            return;
        }
        // Both files may be missing without that being an error; the build fails above just for an
        // own file that is there and does not parse.
        if (base || own) {
            lua_newtable(L);
            const int t = lua_gettop(L);
            err[0] = 0;
            bool good = true;
            if (base) {
                good = dancer_layer(L, t, base, err);
                for (const char *key : BASE_ONLY) {
                    lua_pushnil(L);
                    lua_setfield(L, t, key);
                }
                for (int k = 0; own && own_model(own) && k < static_cast<int>(sizeof BODY / sizeof *BODY); k++) {
                    lua_pushnil(L);
                    lua_setfield(L, t, BODY[k]);
                }
                // A base that names its own mirror_as passes it on; otherwise the base's code is
                // used. This comes before the own layer so that the dancer's file can still
                // override it.
                if (lua_getfield(L, t, "mirror_as") == LUA_TNIL) {
                    lua_pushstring(L, d.base_code);
                    lua_setfield(L, t, "mirror_as");
                }
                lua_pop(L, 1);
            }
            // Skipped after a failed base layer, so err keeps the first error and the path at its
            // start.
            if (good && own)
                good = dancer_layer(L, t, own, err);
            set_or_fail(L, b, modules, d.code, good, err, {&base_path, &own_path});
        }
        vdat_free(base);
        vdat_free(own);
    }
}

// Appends a file's [module] and [behaviour] sections to the list at t.
bool stage_list(lua_State *L, int t, const vdat_file *f, char *err)
{
    // Entries keep the order of the sections in the file, with modules and behaviours counted
    // together. stage_refuse depends on this: it finds the n-th entry's line by counting the same
    // two kinds of section again.
    for (int s = 0; s < vdat_sections(f); s++) {
        char name[64] = "";
        vdat_section_name(f, s, name, sizeof name);
        const bool module = std::strcmp(name, "module") == 0;
        if (!module && std::strcmp(name, "behaviour") != 0)
            continue;
        if (!vdat_push_section(L, f, s, err, ERR))
            return false;
        // Moves the name to index 1, so a [module] with name = panorama and speed = 3 becomes
        // {"panorama", speed = 3}. The behaviour sections are stored as they are read.
        if (module) {
            if (lua_getfield(L, -1, "name") != LUA_TSTRING) {
                vdat_fail(f, vdat_item_line(f, s, 0), err, ERR, "[module] without its name");
                return false;
            }
            lua_rawseti(L, -2, 1);
            // The name key has to go, because stage_entry takes each string key of a module's
            // table as a parameter.
            lua_pushnil(L);
            lua_setfield(L, -2, "name");
        }
        lua_rawseti(L, t, static_cast<lua_Integer>(lua_rawlen(L, t)) + 1);
    }
    return true;
}

// Decides which file a stage's list comes from. One such section in a custom stage's data file is
// enough to replace the engine's list whole; the two lists are not merged.
bool has_modules(const vdat_file *f)
{
    return f && (vdat_section(f, "module") >= 0 || vdat_section(f, "behaviour") >= 0);
}

// Fills stage_modules with a list for each stage that has a code, empty when its file has no such
// sections. The engine's data file is the usual source, and a custom stage's own data file takes
// its place when it has modules or behaviours. g_stage_files is rebuilt alongside, so it matches
// the tables of this load.
void stage_tables(lua_State *L, build *b, int modules)
{
    g_stage_files.clear();
    for (int i = 0; i < b->c->stage_count && !b->failed; i++) {
        const velk_stage_rec &st = b->c->stages[i];
        if (!st.code[0])
            continue;
        char err[ERR] = "";
        std::string engine_path;
        vdat_file *engine = engine_data("stages", st.code, err, &engine_path);
        if (!engine && err[0]) {
            b->failed = true; // refused by the table's reader
            return;
        }
        vdat_file *custom = nullptr;
        char path[1200];
        if (i >= VELK_CONTENT_DISC_STAGES && content_custom_data(b->s, st.code, path, sizeof path) && path[0]) {
            // The reason is dropped: a custom data file that does not parse counts as absent here,
            // and the engine's list is used.
            char ignored[ERR] = "";
            custom = vdat_load(path, ignored, sizeof ignored);
        }
        lua_newtable(L);
        const int t = lua_gettop(L);
        err[0] = 0;
        // path is written just for stages past the disc's, so it may be read only when custom is
        // set, which implies that it was filled.
        const std::string custom_path = custom ? path : "";
        const std::string &listed = has_modules(custom) ? custom_path : engine_path;
        // Recorded before the list is built, so that stage_modules_pass can later name the file in
        // its messages. The Lua tables themselves carry neither path nor line.
        g_stage_files.emplace_back(st.code, listed);
        set_or_fail(L, b, modules, st.code, stage_list(L, t, has_modules(custom) ? custom : engine, err), err,
                    {&listed});
        vdat_free(engine);
        vdat_free(custom);
    }
}

// Runs in protected mode under content_protected. Both tables go straight into package.loaded, so
// the later require of character_modules or stage_modules returns them without searching for a
// script. They are registered while still empty and filled in place, which works because Lua
// tables are shared by reference. A failure among the dancers ends the build before stage_modules
// is created.
int build_tables(lua_State *L)
{
    build *b = static_cast<build *>(lua_touserdata(L, 1));
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    const int loaded = lua_gettop(L);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, loaded, "character_modules");
    dancer_tables(L, b, lua_gettop(L));
    lua_settop(L, loaded);
    if (b->failed)
        return 0;
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, loaded, "stage_modules");
    stage_tables(L, b, lua_gettop(L));
    return 0;
}

// ---------------------------------------------------------------------------
// Reading values back

// A Lua value as a 32-bit integer: numbers with a whole value only, held to
// the 32-bit range.
bool as_int(lua_State *L, int index, std::int32_t *out)
{
    // The type test comes first because lua_tointegerx would also convert a numeric string. Of the
    // numbers, 3.0 gives 3, 3.5 is refused and 5000000000 is held to 2147483647. On false, out is
    // not written, so a default placed there beforehand survives.
    if (lua_type(L, index) != LUA_TNUMBER)
        return false;
    int whole = 0;
    const lua_Integer v = lua_tointegerx(L, index, &whole);
    if (!whole)
        return false;
    *out = static_cast<std::int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    return true;
}

// Field `key` of the table at t, read raw, pushed; its type.
int field(lua_State *L, int t, const char *key)
{
    // t must be an absolute index: the key pushed here would shift a negative one by a place. One
    // value is pushed even when the field is absent (a nil), so the caller has one to pop in
    // either case.
    lua_pushstring(L, key);
    return lua_rawget(L, t);
}

// ---------------------------------------------------------------------------
// Stage modules

struct stage_pass {
    velk_content *c;
    velk_script *s;
    // Belongs to the stage being read, not to the whole pass: stage_modules_pass settles a false
    // and sets it back to true before the next stage.
    bool ok;
    int position; // the entry being read, from 1
};

// A stage's entry refused: said of the file and section that gave it (the
// position-th [module] or [behaviour] section) and the key's line.
void stage_refuse(stage_pass *p, const velk_stage_rec *st, const char *key, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
void stage_refuse(stage_pass *p, const velk_stage_rec *st, const char *key, const char *fmt, ...)
{
    char text[400];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    std::string path;
    for (const auto &[code, file] : g_stage_files)
        if (code == st->code)
            path = file;
    // The file is parsed again just for this message, as the line of an entry is not kept
    // anywhere. When it cannot be read, the line stays 0 and the text is still logged.
    vdat_file *f = path.empty() ? nullptr : vdat_load(path.c_str(), nullptr, 0);
    int line = 0, seen = 0;
    for (int s = 0; f && s < vdat_sections(f) && !line; s++) {
        char name[64] = "";
        vdat_section_name(f, s, name, sizeof name);
        // seen goes up only for the two kinds that stage_list collects. With the sections
        // [module], [chart], [behaviour], position 2 is therefore the [behaviour]. A null key, or
        // one the section lacks, gives the line of the section's first item instead.
        if ((std::strcmp(name, "module") == 0 || std::strcmp(name, "behaviour") == 0) && ++seen == p->position)
            line = key && vdat_has(f, s, key) ? vdat_key_line(f, s, key) : vdat_item_line(f, s, 0);
    }
    vdat_free(f);
    char who[48];
    std::snprintf(who, sizeof who, "content: stage %s", st->code);
    velk_refuse(VELK_LOG_ERROR, who, path.c_str(), line, "%s", text);
}

// One parameter of a module entry: the value on top of the stack.
void stage_param(lua_State *L, stage_pass *p, velk_stage_rec *st, int module, const char *key)
{
    // The limit covers the parameters of the stage's modules together, not of each module.
    if (st->param_count >= 32) {
        stage_refuse(p, st, key, "[module] %s: too many parameters (at most 32 a stage): the stage's behaviours are "
                                 "left out", key);
        p->ok = false;
        return;
    }
    // The slot is counted before its value is checked. A refused value leaves it half filled,
    // which does no harm because ok is then false and leave_out sets param_count back to 0.
    velk_stage_param &e = st->params[st->param_count++];
    std::memset(&e, 0, sizeof e);
    e.module = static_cast<std::uint8_t>(module);
    std::snprintf(e.name, sizeof e.name, "%.19s", key);
    // The base is an index into the same stage array; one outside the filled part means the stage
    // has no base, and null is passed on for its bytes.
    const velk_stage_rec *base = st->base >= 0 && st->base < p->c->stage_count ? &p->c->stages[st->base] : nullptr;
    // The value that counts from here on is the one this call leaves on top, not the raw one below
    // it. The lua_pop before each return after this point removes it again.
    velk_disc_params_push(L, -1, content_loading_assets(), st->code, st->base, base ? &base->disc_bytes : nullptr);
    const int v = lua_gettop(L);
    std::int32_t n = 0;
    if (lua_type(L, v) == LUA_TBOOLEAN || as_int(L, v, &n)) {
        e.values[0] = lua_type(L, v) == LUA_TBOOLEAN ? lua_toboolean(L, v) : n;
        e.count = 1;
    } else if (lua_type(L, v) == LUA_TTABLE) {
        const lua_Integer len = static_cast<lua_Integer>(lua_rawlen(L, v));
        // count follows the last value that was read, so a list of 3 ends with count 3 and an
        // empty list with 0 and no error. A list of 13 has its first 12 stored and is then
        // refused, which costs the stage its behaviours.
        for (lua_Integer i = 1; i <= len && i <= 12; i++) {
            lua_rawgeti(L, v, i);
            const bool good = as_int(L, -1, &e.values[i - 1]);
            lua_pop(L, 1);
            if (!good) {
                stage_refuse(p, st, key, "[module] %s: an integer, a boolean or a list of integers is required", key);
                p->ok = false;
                lua_pop(L, 1);
                return;
            }
            e.count = static_cast<std::uint8_t>(i);
        }
        if (len > 12) {
            stage_refuse(p, st, key, "[module] %s: at most 12 values", key);
            p->ok = false;
        }
    } else {
        stage_refuse(p, st, key, "[module] %s: an integer, a boolean or a list of integers is required", key);
        p->ok = false;
    }
    lua_pop(L, 1);
}

// Reads one entry of a stage's list. A table with a text under script is a behaviour, noted by its
// module name and place; anything else must name one of the three built-in modules, whose bit is
// set and whose remaining keys become parameters. An unknown name clears ok, whereas a missing
// script is only logged.
void stage_entry(lua_State *L, stage_pass *p, velk_stage_rec *st, int entry, int position)
{
    if (lua_type(L, entry) == LUA_TTABLE && field(L, entry, "script") == LUA_TSTRING) {
        // A behaviour whose script is nowhere is said at the load (the round
        // cannot make it).
        std::string file = lua_tostring(L, -1);
        // Script modules are named with dots and their files with slashes: "stages.rain" becomes
        // stages/rain for the message. The lookups use the dotted name.
        const std::string module = file;
        std::replace(file.begin(), file.end(), '.', '/');
        char found[1200];
        if (velk_script_module_file(p->s, module.c_str(), found, sizeof found))
            velk_refusal_opened(found);
        else if (!velk_script_has_module(p->s, module.c_str()))
            stage_refuse(p, st, "script", "[behaviour] script = %s: no such script: %s.lua is neither in the mod "
                                          "nor in the engine's scripts (the round runs without it)",
                         module.c_str(), file.c_str());
        // Stored even when its script was not found, since that does not clear ok. Entries past
        // the eighth are not stored.
        if (st->behaviour_count < 8) {
            std::snprintf(st->behaviours[st->behaviour_count], sizeof st->behaviours[0], "%.47s", lua_tostring(L, -1));
            // The place in the whole list, modules included, which can differ from the behaviour's
            // own index: after one [module], the first behaviour has index 0 here and position 2.
            st->behaviour_entries[st->behaviour_count++] = position;
        }
        lua_pop(L, 1);
        return;
    }
    // For a table the test above has pushed its script field, whatever its type, and that value is
    // still there when the test fails. An entry that is not a table pushed nothing.
    if (lua_type(L, entry) == LUA_TTABLE)
        lua_pop(L, 1);
    char name[64] = "?";
    // A module may be a table with its name at index 1 or a bare string. When it is neither, the
    // name stays "?" and is refused below as unknown.
    if (lua_type(L, entry) == LUA_TTABLE) {
        lua_rawgeti(L, entry, 1);
        if (lua_type(L, -1) == LUA_TSTRING)
            std::snprintf(name, sizeof name, "%s", lua_tostring(L, -1));
        lua_pop(L, 1);
    } else if (lua_type(L, entry) == LUA_TSTRING)
        std::snprintf(name, sizeof name, "%s", lua_tostring(L, entry));
    // The order is part of the data: a name's index is both its bit in module_mask and the module
    // number stored with each parameter. clear_tier, at index 2, sets bit value 4, so reordering
    // the names would change what the records mean.
    static const char *const MODULES[3] = {"panorama", "clear_fade", "clear_tier"};
    int module = -1;
    for (int m = 0; m < 3; m++)
        if (std::strcmp(name, MODULES[m]) == 0)
            module = m;
    if (module < 0) {
        stage_refuse(p, st, "name", "[module] name = %s: an unknown module (panorama, clear_fade or clear_tier, "
                                    "or a [behaviour] with its script)", name);
        p->ok = false;
        return;
    }
    st->module_mask |= 1u << module;
    if (lua_type(L, entry) != LUA_TTABLE)
        return;
    // Its string keys, in byte order, are its parameters.
    std::vector<std::string> keys;
    // lua_next gives no fixed order, so the keys are gathered first and sorted to make the
    // parameters come out the same on each load. The type test before lua_tostring matters too:
    // converting a number key in place would confuse lua_next. It also leaves out index 1, the
    // module's name.
    lua_pushnil(L);
    while (lua_next(L, entry)) {
        if (lua_type(L, -2) == LUA_TSTRING)
            keys.emplace_back(lua_tostring(L, -2));
        lua_pop(L, 1);
    }
    std::sort(keys.begin(), keys.end());
    for (const std::string &key : keys) {
        if (!p->ok)
            return;
        field(L, entry, key.c_str());
        stage_param(L, p, st, module, key.c_str());
    }
}

// Takes back what the pass stored for the stage by zeroing the mask and the counts. The arrays
// keep their contents, which no longer count. The stage itself stays in the content.
void leave_out(velk_stage_rec *st)
{
    velk_log_at(VELK_LOG_ERROR, "content: stage %s: its behaviours are left out\n", st->code);
    st->module_mask = 0;
    st->param_count = 0;
    st->behaviour_count = 0;
}

// Reads stage_modules into the stage records. An error costs the one stage its modules and
// behaviours while the others go on, so the pass does not report it to content_load_modules.
int stage_modules_pass(lua_State *L)
{
    stage_pass *p = static_cast<stage_pass *>(lua_touserdata(L, 1));
    const int modules = 2; // the module, below the pass's own argument
    velk_assets *assets = content_loading_assets();
    p->ok = true;
    for (int i = 0; i < p->c->stage_count; i++) {
        // A false here was left by the stage just before, because ok is set back on each turn and
        // stages without a code do not touch it. The last stage has no next turn and is settled
        // after the loop.
        if (!p->ok && i > 0) {
            leave_out(&p->c->stages[i - 1]);
            p->ok = true;
        }
        velk_stage_rec *st = &p->c->stages[i];
        if (!st->code[0])
            continue;
        // The mark and the hold are undone at the end of the same turn, so what the parameters
        // loaded from the disc is let go stage by stage. A continue or return added between the
        // two ends would skip that.
        const int mark = assets ? velk_assets_mark(assets) : 0;
        velk_disc_params_hold(1);
        if (lua_type(L, modules) == LUA_TTABLE && field(L, modules, st->code) == LUA_TTABLE) {
            const int list = lua_gettop(L);
            const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, list));
            for (lua_Integer e = 1; e <= n && p->ok; e++) {
                p->position = static_cast<int>(e);
                lua_rawgeti(L, list, e);
                stage_entry(L, p, st, lua_gettop(L), static_cast<int>(e));
                lua_settop(L, list);
            }
        }
        lua_settop(L, modules);
        velk_disc_params_hold(0);
        if (assets)
            velk_assets_release_since(assets, mark);
    }
    // The last stage is treated like the others: a bad module there costs
    // that stage its modules, not the whole load.
    if (!p->ok && p->c->stage_count > 0)
        leave_out(&p->c->stages[p->c->stage_count - 1]);
    return 0;
}

// ---------------------------------------------------------------------------
// Dancer extras

struct extras {
    lua_State *L;
    velk_script *s;
    velk_content *c;
    const velk_character_rec *d; // the dancer being read
    // Once set it stays set, and extras_pass stops after the dancer that set it. This is unlike
    // the stages, where the error is confined to one stage.
    bool failed;  // an error in this pass
    bool logged;  // the pass's one line is out
    // Updated by each wrong value, also by those that are no longer logged, and handed on as the
    // reason when the dancer's mod is blamed.
    std::string last; // the latest wrong value's text, with its file and line
};

// Where a dancer's value was written: the section and key of the data file
// (the dancer's own, else its base's) that gives it. `prefix` is the value's
// place in character_modules ("character_modules.CODE[.section]").
struct key_place {
    std::string path, section, key;
    int line = 0;
    vdat_file *file = nullptr; // open while the place is used
    int s = -1;

    // The place owns the parsed file, so it must not be copied: two places would free the same
    // file. find_key fills a new one only when it returns true.
    ~key_place() { vdat_free(file); }
};

bool find_key(const velk_character_rec *d, const char *prefix, const char *key, key_place *out)
{
    // The parts after the code: none for [dancer], else the section.
    const std::size_t skip = std::strlen("character_modules.") + std::strlen(d->code);
    const char *rest = std::strlen(prefix) > skip ? prefix + skip + 1 : "";
    std::string section = rest[0] ? std::string(rest, std::strcspn(rest, ".")) : "dancer";
    if (section == "attack_effect")
        section = "effect";
    // The own file is searched first, as its values lie over the base's. A file without the key is
    // freed before the next is tried; the one that has it passes to out.
    for (const char *code : {d->code, d->base_code}) {
        if (!code[0])
            continue;
        char path[1200], err[ERR] = "";
        vdat_file *f = content_engine_code_table("dancers", code, path, sizeof path, err, sizeof err);
        const int s = vdat_section(f, section.c_str());
        if (s >= 0 && vdat_has(f, s, key)) {
            out->path = path;
            out->section = section;
            out->key = key;
            out->line = vdat_key_line(f, s, key);
            out->file = f;
            out->s = s;
            return true;
        }
        vdat_free(f);
    }
    return false;
}

// A wrong value: said of its file and line, once for the whole pass.
void wrong(extras *x, const char *prefix, const char *key, const char *message)
{
    key_place at;
    char who[48];
    std::snprintf(who, sizeof who, "content: dancer %s", x->d->code);
    if (find_key(x->d, prefix, key, &at)) {
        // The line as written, then what the key takes.
        char value[64] = "", what[300];
        vdat_text(at.file, at.s, key, value, sizeof value);
        // The value is quoted only when the key has exactly one; for a list the message names the
        // key alone.
        if (value[0] && vdat_count(at.file, at.s, key) == 1)
            std::snprintf(what, sizeof what, "[%s] %s = %s: %s", at.section.c_str(), key, value, message);
        else
            std::snprintf(what, sizeof what, "[%s] %s: %s", at.section.c_str(), key, message);
        x->last = at.path + ":" + std::to_string(at.line) + ": " + what;
        // Just the first wrong value of the pass is logged, while last is rewritten above for each
        // of them.
        if (!x->logged)
            velk_refuse(VELK_LOG_ERROR, who, at.path.c_str(), at.line, "%s", what);
    } else {
        x->last = std::string(prefix) + "." + key + ": " + message;
        if (!x->logged)
            velk_refuse(VELK_LOG_ERROR, who, "", 0, "%s", x->last.c_str());
    }
    x->logged = true;
    x->failed = true;
}

// A text of several words that the table reader handed over as a list:
// read whole with a warning that asks to quote it, as mod.vdat's texts are,
// when a data file gives it so; false for any other list.
bool words_whole(extras *x, int list, const char *prefix, const char *key, char *out, std::size_t size)
{
    lua_State *L = x->L;
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, list));
    // One element that is not text is enough to leave the value to the caller's own error.
    for (lua_Integer i = 1; i <= n; i++) {
        const bool text = lua_rawgeti(L, list, i) == LUA_TSTRING;
        lua_pop(L, 1);
        if (!text)
            return false;
    }
    key_place at;
    // The number of values in the data file must equal the list's length. This ties the list to
    // what was written there, so key = two words, read as {"two", "words"}, is accepted, and a
    // list from elsewhere is not.
    if (n < 2 || !find_key(x->d, prefix, key, &at) || vdat_count(at.file, at.s, key) != n)
        return false;
    char warn[ERR];
    velk_mods_one_text(at.file, at.s, key, out, size, warn, sizeof warn);
    char who[48];
    std::snprintf(who, sizeof who, "content: dancer %s", x->d->code);
    // A warning only: failed is not set, so the unquoted text is used and the load goes on.
    if (warn[0])
        velk_refuse_message(VELK_LOG_WARN, who, at.path.c_str(), warn);
    return true;
}

// An integer field of the table at t: untouched when absent.
void int_field(extras *x, int t, const char *key, std::int32_t *out, const char *prefix)
{
    lua_State *L = x->L;
    // A value of the wrong type does not reach out either, so a default set before the call holds
    // in both cases.
    if (field(L, t, key) != LUA_TNIL && !as_int(L, -1, out))
        wrong(x, prefix, key, "an integer is required");
    lua_pop(L, 1);
}

// Reads one text into out, cut to its size, and leaves out untouched when the key is absent, so
// callers put their default there first. A number is refused, as only a Lua string or a list of
// words passes. The empty branch is deliberate: words_whole has already written out by then.
void text_field(extras *x, int t, const char *key, char *out, std::size_t size, const char *prefix)
{
    lua_State *L = x->L;
    const int type = field(L, t, key);
    if (type == LUA_TSTRING)
        std::snprintf(out, size, "%s", lua_tostring(L, -1));
    else if (type == LUA_TTABLE && words_whole(x, lua_gettop(L), prefix, key, out, size)) {
    } else if (type != LUA_TNIL)
        wrong(x, prefix, key, "one text is required (a text of several words is quoted: key = \"two words\")");
    lua_pop(L, 1);
}

// Leaves out untouched when the key is absent, while an explicit false writes 0. Lua's own rule of
// truth applies, by which the number 0 counts as true. There is no wrong type, and so no prefix
// for a message.
void bool_field(extras *x, int t, const char *key, std::uint8_t *out)
{
    if (field(x->L, t, key) != LUA_TNIL)
        *out = lua_toboolean(x->L, -1) ? 1 : 0;
    lua_pop(x->L, 1);
}

// The integers of the list `key` of the table at t (at most max): the count;
// 0 when it is not a table, and a longer list is cut. Absent: -1.
int get_ints(extras *x, int t, const char *key, std::int32_t *out, int max, const char *prefix, bool skip = false)
{
    lua_State *L = x->L;
    const int type = field(L, t, key);
    if (type == LUA_TNIL) {
        lua_pop(L, 1);
        return -1;
    }
    if (type != LUA_TTABLE) {
        wrong(x, prefix, key, "a table is required");
        lua_pop(L, 1);
        return 0;
    }
    const lua_Integer len = static_cast<lua_Integer>(lua_rawlen(L, -1));
    int n = 0;
    // Accepted values are packed together: {5, "x", 7} gives 5, 7 and the count 2. Without skip
    // the "x" also fails the pass; with skip it is passed over in silence. The length check below
    // applies either way.
    for (lua_Integer i = 1; i <= len && n < max; i++) {
        lua_rawgeti(L, -1, i);
        std::int32_t v = 0;
        if (as_int(L, -1, &v))
            out[n++] = v;
        else if (!skip)
            wrong(x, prefix, key, "an integer is required");
        lua_pop(L, 1);
    }
    if (len > max)
        wrong(x, prefix, key, "too many");
    lua_pop(L, 1);
    return n;
}

// Pushes the sub-table `key` and its prefix; false (nothing pushed) when
// absent or not a table (then wrong).
bool sub(extras *x, int t, const char *key, const char *prefix, char *sub_prefix, std::size_t size)
{
    // On true the sub-table is left on the stack and the caller has to remove it, as the callers
    // here do with lua_pop or lua_settop.
    const int type = field(x->L, t, key);
    if (type == LUA_TTABLE) {
        std::snprintf(sub_prefix, size, "%s.%s", prefix, key);
        return true;
    }
    if (type != LUA_TNIL)
        wrong(x, prefix, key, "a table is required");
    lua_pop(x->L, 1);
    return false;
}

// The sub-table `key` of integer fields, each read into its place; its
// valid flag (when given) set when every field read.
void int_table(extras *x, int t, const char *key, std::initializer_list<std::pair<const char *, std::int32_t *>> fields,
               const char *prefix, std::uint8_t *valid = nullptr)
{
    char p[128];
    // An absent table returns before valid is touched, so the flag keeps what the record held.
    // Fields missing inside a table that is there also keep their values.
    if (!sub(x, t, key, prefix, p, sizeof p))
        return;
    const bool before = x->failed;
    const int g = lua_gettop(x->L);
    for (const auto &[name, out] : fields)
        int_field(x, g, name, out, p);
    if (valid)
        *valid = x->failed == before;
    lua_settop(x->L, g - 1);
}

// Reads the [dangle] table. The defaults are set only once the table is known to exist, then each
// key given replaces its default. It has to be the first thing read_extras reads, because the
// check of failed at its end would otherwise react to another table's error.
void read_dangle(extras *x, int t, velk_character_rec *d, const char *prefix)
{
    lua_State *L = x->L;
    char p[96];
    if (!sub(x, t, "dangle", prefix, p, sizeof p))
        return;
    const int g = lua_gettop(L);
    velk_dangle &dg = d->dangle;
    dg.kind = 1;
    dg.tip = 6281;
    dg.chain = 4;
    dg.wind_push = 60;
    dg.wind_shift = 8;
    // Filled beforehand, so a [dangle] without a kind is a pendulum, stored as 1. A tail is 2 and
    // a spring 3; 0 stands for no dangle and follows from an unknown word.
    char kind[32] = "pendulum";
    text_field(x, g, "kind", kind, sizeof kind, p);
    dg.kind = std::strcmp(kind, "pendulum") == 0 ? 1 : std::strcmp(kind, "tail") == 0 ? 2 : std::strcmp(kind, "spring") == 0 ? 3 : 0;
    if (!dg.kind)
        wrong(x, p, "kind", "\"pendulum\", \"tail\" or \"spring\" is required");
    const int type = field(L, g, "pieces");
    if (type == LUA_TTABLE) {
        const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
        if (n > 6)
            wrong(x, p, "pieces", "too many rows");
        for (lua_Integer r = 1; r <= n && r <= 6; r++) {
            lua_rawgeti(L, -1, r);
            std::int32_t v[3] = {0, 0, 0};
            // A row must hold exactly three integers. The first bad one ends the reading, and rows
            // already taken are undone by the reset at the end of the function.
            bool good = lua_type(L, -1) == LUA_TTABLE && lua_rawlen(L, -1) == 3;
            for (int k = 0; k < 3 && good; k++) {
                lua_rawgeti(L, -1, k + 1);
                good = as_int(L, -1, &v[k]);
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
            if (!good) {
                wrong(x, p, "pieces", "a row of the wrong size");
                break;
            }
            // Rows are added at piece_count, which is not zeroed first, so the record has to
            // arrive with it at 0.
            dg.pieces[dg.piece_count][0] = v[0];
            dg.pieces[dg.piece_count][1] = v[1];
            // A third value of 0 is stored as 1: the row {4, 9, 0} becomes 4, 9, 1.
            dg.pieces[dg.piece_count][2] = v[2] == 0 ? 1 : v[2];
            dg.piece_count++;
        }
    } else if (type != LUA_TNIL)
        wrong(x, p, "pieces", "a table is required");
    lua_pop(L, 1);
    char floor[32] = "";
    text_field(x, g, "floor", floor, sizeof floor, p);
    // Any text other than "first" gives false without a message.
    dg.floor_first = std::strcmp(floor, "first") == 0;
    bool_field(x, g, "wind", &dg.wind);
    int_field(x, g, "tip", &dg.tip, p);
    int_field(x, g, "chain", &dg.chain, p);
    int_field(x, g, "ref", &dg.ref, p);
    int_field(x, g, "wind_push", &dg.wind_push, p);
    int_field(x, g, "wind_shift", &dg.wind_shift, p);
    // After any error the dangle is switched off whole instead of being left with part of its
    // rows.
    if (x->failed) {
        dg.kind = 0;
        dg.piece_count = 0;
    }
    lua_settop(L, g - 1);
}

// A list of tables of integer fields: the rows read (at most max).
template <int N>
int table_rows(extras *x, int t, const char *key, const char *const (&fields)[N], std::int32_t (*rows)[N], int max,
               const char *prefix)
{
    lua_State *L = x->L;
    const int type = field(L, t, key);
    if (type == LUA_TNIL) {
        lua_pop(L, 1);
        return 0;
    }
    if (type != LUA_TTABLE) {
        wrong(x, prefix, key, "tables are required");
        lua_pop(L, 1);
        return 0;
    }
    const int list = lua_gettop(L);
    const lua_Integer len = static_cast<lua_Integer>(lua_rawlen(L, list));
    if (len > max)
        wrong(x, prefix, key, "too many");
    char p[96];
    std::snprintf(p, sizeof p, "%s.%s", prefix, key);
    int n = 0;
    for (lua_Integer i = 1; i <= len && n < max; i++) {
        // A row that is not a table ends the list; the rows before it stay counted, though the
        // pass has failed.
        if (lua_rawgeti(L, list, i) != LUA_TTABLE) {
            wrong(x, prefix, key, "tables are required");
            lua_settop(L, list);
            break;
        }
        const int row = lua_gettop(L);
        // The order of the names given by the caller sets the columns: for {"on", "off", "node",
        // "rate"}, rows[n][2] is the node.
        for (int k = 0; k < N; k++)
            int_field(x, row, fields[k], &rows[n][k], p);
        n++;
        lua_settop(L, list);
    }
    lua_settop(L, list - 1);
    return n;
}

// Reads the [companion] table. Unlike a dangle's kind, its mode has no default: an absent or
// unknown mode stays 0 and is refused. The keys of its release sub-table go into the same record.
void read_companion(extras *x, int t, velk_character_rec *d, const char *prefix)
{
    lua_State *L = x->L;
    char p[96];
    if (!sub(x, t, "companion", prefix, p, sizeof p))
        return;
    const int g = lua_gettop(L);
    velk_companion &c = d->companion;
    const bool before = x->failed;
    text_field(x, g, "rig", c.rig, sizeof c.rig, p);
    char mode[32] = "";
    text_field(x, g, "mode", mode, sizeof mode, p);
    c.mode = std::strcmp(mode, "follow") == 0 ? 1 : std::strcmp(mode, "mirror") == 0 ? 2 : 0;
    if (!c.mode)
        wrong(x, p, "mode", "\"follow\" or \"mirror\" is required");
    int_field(x, g, "entry", &c.entry, p);
    std::int32_t home[2] = {0, 0};
    // Both places are copied whatever the count, so a list with just one value, {7}, gives 7 and
    // 0. An absent list gives -1 and leaves the record's home alone.
    if (get_ints(x, g, "home", home, 2, p) >= 0) {
        c.home[0] = home[0];
        c.home[1] = home[1];
    }
    int_field(x, g, "offset", &c.offset, p);
    // Set before the read so that an absent pair_clip is -1 and can be told from clip 0.
    c.pair_clip = -1;
    int_field(x, g, "pair_clip", &c.pair_clip, p);
    int_field(x, g, "pair_turn", &c.pair_turn, p);
    // Noted separately because int_table, called below without a flag, does not tell whether the
    // table was there.
    if (field(L, g, "release") == LUA_TTABLE)
        c.release_present = 1;
    lua_pop(L, 1);
    int_table(x, g, "release",
              {{"cmd", &c.release.cmd}, {"rig", &c.release.rig}, {"combo", &c.release.combo}, {"node", &c.release.node},
               {"cue", &c.release.cue}, {"lift", &c.release.lift}, {"slide_x", &c.release.slide_x}},
              p);
    c.valid = x->failed == before ? 1 : 0;
    lua_settop(L, g - 1);
}

// The extras of one dancer from its table at t.
void read_extras(extras *x, int t, velk_character_rec *d)
{
    lua_State *L = x->L;
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "character_modules.%s", d->code);
    const bool failed_before = x->failed;
    read_dangle(x, t, d, prefix);
    static const char *const SPIN[4] = {"on", "off", "node", "rate"};
    d->spin.count = table_rows(x, t, "spin", SPIN, d->spin.rows, 2, prefix);
    static const char *const SWAP[3] = {"cmd", "source", "target"};
    std::int32_t swaps[8][3];
    const int n = table_rows(x, t, "palette_swap", SWAP, swaps, 8, prefix);
    for (int i = 0; i < n; i++)
        d->palette_swap.rows[i] = {swaps[i][0], static_cast<std::uint8_t>(swaps[i][1]), static_cast<std::uint8_t>(swaps[i][2])};
    d->palette_swap.count = n;
    // This is the one list read with skip, so entries that are not integers are passed over
    // without failing the load. An absent list, -1, counts as none.
    const int starts = get_ints(x, t, "clip_start", d->clip_start.commands, 4, prefix, true);
    d->clip_start.count = starts < 0 ? 0 : starts;
    int_table(x, t, "camera_shake", {{"cmd", &d->camera_shake.cmd}, {"amount", &d->camera_shake.amount}}, prefix,
              &d->camera_shake.valid);
    int_table(x, t, "stand", {{"x", &d->stand.x}, {"y", &d->stand.y}}, prefix);
    int_table(x, t, "couple",
              {{"marker_x", &d->couple.marker_x}, {"dance_view_x", &d->couple.dance_view_x},
               {"partner_x", &d->couple.partner_x}, {"pair_shift", &d->couple.pair_shift}},
              prefix, &d->couple.valid);
    int_table(x, t, "special",
              {{"ready_anim", &d->special.ready_anim}, {"ready_clip", &d->special.ready_clip}, {"raise", &d->special.raise}},
              prefix, &d->special.valid);
    char p[96];
    if (sub(x, t, "result_shot", prefix, p, sizeof p)) {
        int_field(x, lua_gettop(L), "clip", &d->result_shot.clip, p);
        // An absent swap is "none" and gives 0; "far" gives 1 and "both" 2. Another word gives -1,
        // which is then refused.
        char swap[32] = "none";
        text_field(x, lua_gettop(L), "swap", swap, sizeof swap, p);
        d->result_shot.swap = std::strcmp(swap, "none") == 0 ? 0 : std::strcmp(swap, "far") == 0 ? 1 : std::strcmp(swap, "both") == 0 ? 2 : -1;
        if (d->result_shot.swap < 0)
            wrong(x, p, "swap", "\"none\", \"far\" or \"both\" is required");
        lua_pop(L, 1);
    }
    text_field(x, t, "stage", d->stage_code, sizeof d->stage_code, prefix);
    text_field(x, t, "rules", d->rules_code, sizeof d->rules_code, prefix);
    text_field(x, t, "select_name", d->select_name, sizeof d->select_name, prefix);
    text_field(x, t, "name", d->name, sizeof d->name, prefix);
    // Without an author of its own the dancer gets the one recorded for its data file, such as
    // data/dancers/abc.vdat. The base's author cannot show up here, as dancer_tables removed it.
    // The text_field call that follows changes nothing when the key is absent.
    if (field(L, t, "author") == LUA_TNIL) {
        char lowered[16], relative[64];
        content_file_code(d->code, lowered, sizeof lowered);
        std::snprintf(relative, sizeof relative, "data/dancers/%s.vdat", lowered);
        std::snprintf(d->author, sizeof d->author, "%.47s", lowered[0] ? velk_modfiles_author_of(relative) : "");
    }
    lua_pop(L, 1);
    text_field(x, t, "author", d->author, sizeof d->author, prefix);
    int_field(x, t, "sets_unlock", &d->sets_unlock, prefix);
    int_field(x, t, "needs_unlock", &d->needs_unlock, prefix);
    int_field(x, t, "needs_clear", &d->needs_clear, prefix);
    const int effect = field(L, t, "attack_effect");
    // The second test pushes the script field only when the first holds, so the number of values
    // to pop depends on the type: two for a table, one otherwise.
    if (effect == LUA_TTABLE && field(L, lua_gettop(L), "script") == LUA_TSTRING) {
        std::snprintf(d->attack_effect, sizeof d->attack_effect, "%.47s", lua_tostring(L, -1));
        lua_pop(L, 1);
        // An effect whose script is nowhere: the dancer attacks without it.
        char found[1200];
        if (velk_script_module_file(x->s, d->attack_effect, found, sizeof found))
            velk_refusal_opened(found);
        else if (!velk_script_has_module(x->s, d->attack_effect)) {
            // A missing script is logged without setting failed, so neither the load nor the
            // dancer's mod is affected. The prefix ends in .attack_effect because find_key turns
            // that into the [effect] section.
            key_place at;
            char who[48];
            std::snprintf(who, sizeof who, "content: dancer %s", d->code);
            std::string file = d->attack_effect;
            std::replace(file.begin(), file.end(), '.', '/');
            const bool found = find_key(d, (std::string(prefix) + ".attack_effect").c_str(), "script", &at);
            velk_refuse(VELK_LOG_ERROR, who, found ? at.path.c_str() : "", found ? at.line : 0,
                        "[effect] script = %s: no such script: %s.lua is neither in the mod nor in the engine's "
                        "scripts (the dancer attacks without it)",
                        d->attack_effect, file.c_str());
        }
    } else if (effect != LUA_TNIL) {
        if (effect == LUA_TTABLE)
            lua_pop(L, 1);
        wrong(x, prefix, "attack_effect", "the effect's module name is required");
    }
    lua_pop(L, 1);
    if (sub(x, t, "target", prefix, p, sizeof p)) {
        const int g = lua_gettop(L);
        bool_field(x, g, "beam_ground", &d->target.beam_ground);
        bool_field(x, g, "squash_companion", &d->target.squash_companion);
        int_field(x, g, "prop_scale_add", &d->target.prop_scale_add, p);
        int_field(x, g, "squash_floor", &d->target.squash_floor, p);
        get_ints(x, g, "head_offset", d->target.head_offset, 3, p);
        lua_pop(L, 1);
    }
    std::int32_t off[4];
    // An absent list returns -1: the loop does not run and the count in the record stays. An empty
    // list returns 0 and does set the count.
    const int offs = get_ints(x, t, "cue_dview_off", off, 4, prefix);
    for (int i = 0; i < offs; i++)
        d->cue_dview_off[i] = static_cast<std::int16_t>(off[i]);
    if (offs >= 0)
        d->cue_dview_count = offs;
    int_field(x, t, "signature_row", &d->signature_row, prefix);
    int_field(x, t, "steal_clip", &d->steal_clip, prefix);
    int_field(x, t, "aim_plus_scale", &d->aim_plus_scale, prefix);
    text_field(x, t, "ending", d->ending, sizeof d->ending, prefix);
    if (field(L, t, "announce_p2") != LUA_TNIL) {
        std::int32_t v = 0;
        // An integer keeps its lowest bit, so 2 gives 0 and 3 gives 1. Any other value that is
        // present gives 1.
        d->announce_p2 = as_int(L, -1, &v) ? (v & 1) : 1;
    }
    lua_pop(L, 1);
    std::int32_t centres[2];
    const int nc = get_ints(x, t, "loading_name_x", centres, 2, prefix);
    // Absent (-1) is fine, but a list that is there must give both centres. A list of three also
    // comes back as 2, after get_ints has already refused it as too long.
    if (nc >= 0 && nc != 2)
        wrong(x, prefix, "loading_name_x", "player 1's and player 2's centres are required");
    else if (nc == 2) {
        d->loading_name_x[0] = centres[0];
        d->loading_name_x[1] = centres[1];
    }
    text_field(x, t, "mirror_as", d->mirror_as, sizeof d->mirror_as, prefix);
    std::int32_t voice[2];
    const int nv = get_ints(x, t, "special_voice", voice, 2, prefix);
    // The pair is a first cue and a count, and the count must be above 0: {40, 3} is stored as
    // first 40 and count 3.
    if (nv >= 0 && (nv != 2 || voice[1] <= 0))
        wrong(x, prefix, "special_voice", "the first cue and the count are required");
    else if (nv == 2) {
        d->special_voice.first = static_cast<std::int16_t>(voice[0]);
        d->special_voice.count = voice[1];
    }
    bool_field(x, t, "props", &d->props);
    read_companion(x, t, d, prefix);
    // Blame falls on this dancer only when the error began with it. The file is named inside the
    // data tree, because that is how content_blame_relative finds the mod that gives it. A code
    // that makes no valid file name leaves lowered empty, and no mod is blamed.
    if (x->failed && !failed_before) {
        // A mod's dancer file with a wrong value: the mod is left out.
        char lowered[16], relative[64];
        content_file_code(d->code, lowered, sizeof lowered);
        std::snprintf(relative, sizeof relative, "data/dancers/%s.vdat", lowered);
        if (lowered[0])
            content_blame_relative(relative, x->last.c_str());
    }
}

// Reads character_modules into the dancer records. The loop ends at the first dancer with a wrong
// value, and content_load_modules then fails the load, so a bad dancer file costs more than a bad
// stage file. Dancers without a table are passed over.
int extras_pass(lua_State *L)
{
    extras *x = static_cast<extras *>(lua_touserdata(L, 1));
    const int modules = 2;
    x->L = L;
    for (int i = 0; i < VELK_CONTENT_DANCERS && !x->failed; i++) {
        velk_character_rec *d = &x->c->dancers[i];
        if (!d->code[0] || lua_type(L, modules) != LUA_TTABLE)
            continue;
        x->d = d;
        if (field(L, modules, d->code) == LUA_TTABLE)
            read_extras(x, lua_gettop(L), d);
        lua_settop(L, modules);
    }
    return 0;
}

// Runs a pass over a required module: the module is the pass's second
// value on the stack.
bool over_module(velk_script *s, const char *module, int (*pass)(lua_State *), void *args)
{
    // On success the module's value is left on top of the stack, which is what the next lines rely
    // on.
    if (!velk_script_require(s, module))
        return false;
    lua_State *L = velk_script_state(s);
    const int value = lua_gettop(L);
    lua_pushcfunction(L, pass);
    lua_pushlightuserdata(L, args);
    lua_pushvalue(L, value);
    // The result speaks of Lua errors alone. What a pass finds wrong in the data is left in args,
    // for the caller to look at.
    const bool ok = lua_pcall(L, 2, 0, 0) == LUA_OK;
    if (!ok) {
        char msg[1024], blame[96];
        velk_script_error_text(L, -1, msg, sizeof msg);
        velk_log_at(VELK_LOG_ERROR, "content: %s%s: %s\n", module, velk_script_blame(s, module, blame, sizeof blame),
                    msg);
    }
    // Removes the module's value and, after an error, the message above it.
    lua_settop(L, value - 1);
    return ok;
}

} // namespace

// A true result means only that fn raised no Lua error, so fn has to report its own failures
// through args. Neither push before lua_pcall allocates memory, and lua_checkstack returns false
// where it cannot grow the stack, so nothing can raise an error outside the protected call.
// Without a state the result is false.
bool content_protected(velk_script *s, int (*fn)(lua_State *), void *args)
{
    lua_State *L = velk_script_state(s);
    if (!L || !lua_checkstack(L, 4))
        return false;
    const int top = lua_gettop(L);
    lua_pushcfunction(L, fn);
    lua_pushlightuserdata(L, args);
    const bool ok = lua_pcall(L, 1, 0, 0) == LUA_OK;
    if (!ok)
        velk_log_at(VELK_LOG_ERROR, "content: %s\n", lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object)");
    lua_settop(L, top);
    return ok;
}

// Builds both module tables, then reads them back into the records, stages before dancers. The
// codes and bases of c must be filled by then, since they choose which files are read. Returns 0
// on a failed build, on a Lua error in either pass or on a wrong dancer value; c may then be
// partly filled.
int content_load_modules(velk_content *c, velk_script *s)
{
    build b{c, s, false};
    if (!content_protected(s, build_tables, &b) || b.failed)
        return 0;
    // Its ok is not looked at afterwards, because stage_modules_pass has already dealt with each
    // bad stage by leaving out its behaviours.
    stage_pass sp{c, s, true, 0};
    if (!over_module(s, "stage_modules", stage_modules_pass, &sp))
        return 0;
    extras x{};
    x.c = c;
    x.s = s;
    if (!over_module(s, "character_modules", extras_pass, &x))
        return 0;
    return x.failed ? 0 : 1;
}
