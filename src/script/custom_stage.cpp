// Custom stages: the definitions files merged in a state's registry, and
// the readers of one definition (paths, cameras packed as bytes, pictures).
#include "script/custom_stage.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>
#include <string>
#include <sys/stat.h>

#include "codec/le_bytes.h"
#include "extract/engine_file.h"
#include "extract/mods.h"
#include "game/content.h"
#include "script/script.h"
#include "util/blob.h"
#include "util/log.h"
#include "util/mem.h"
#include "util/refusal.h"
#include "util/safe_path.h"

namespace {

const char DEFS_KEY[] = "velk.custom_stages";
// Definition name -> the folder of the mod that defined it. Kept apart from
// the definitions, where scripts cannot change it.
const char ROOTS_KEY[] = "velk.custom_stages.roots";
const char DEBUG_FILE[] = "stages/debug/stage.lua";

// The folder of the first definitions file of the last merge.
char g_default_dir[1024] = ".";
char g_dir_in[1024];

struct def_file {
    char path[1100];
    char root[1024]; // the mod's folder for a mod's file; "" for the engine's and VELK_CUSTOM_STAGES
};

struct merge_plan {
    velk_script *s;
    def_file files[VELK_MOD_MAX + 1];
    int count;
    def_file debug;
};

void dir_of(const char *path, char *out, std::size_t size)
{
    const char *slash = std::strrchr(path, '/');
    if (!slash)
        std::snprintf(out, size, ".");
    else if (slash == path)
        std::snprintf(out, size, "/");
    else
        std::snprintf(out, size, "%.*s", static_cast<int>(slash - path), path);
}

void plan_files(merge_plan *p)
{
    p->count = 0;
    const char *env = std::getenv("VELK_CUSTOM_STAGES");
    if (env && env[0]) {
        std::snprintf(p->files[p->count++].path, sizeof p->files[0].path, "%s", env);
    } else {
        for (int i = 0; i < velk_modfiles_count() && p->count < VELK_MOD_MAX; i++) {
            def_file *f = &p->files[p->count];
            if (velk_modfiles_file(i, "custom_stages.lua", f->path, sizeof f->path)) {
                std::snprintf(f->root, sizeof f->root, "%s", velk_modfiles_dir(i));
                p->count++;
            }
        }
        std::snprintf(p->files[p->count++].path, sizeof p->files[0].path, "%.1000s/custom_stages.lua",
                      velk_content_engine_scripts());
    }
    int mod = velk_modfiles_find(DEBUG_FILE, p->debug.path, sizeof p->debug.path);
    if (mod >= 0)
        std::snprintf(p->debug.root, sizeof p->debug.root, "%s", velk_modfiles_dir(mod));
    else
        velk_engine_file(DEBUG_FILE, p->debug.path, sizeof p->debug.path);
}

// Loads a definitions file as a text chunk and runs it as a script; 1 with
// the table it returned on top, else 0 with nothing pushed (a missing file,
// an error, which is logged, or a result that is no table).
int run_file(velk_script *s, lua_State *L, const char *path)
{
    blob b{};
    if (!path[0] || !blob_read_file(&b, path))
        return 0;
    char chunk[1104];
    std::snprintf(chunk, sizeof chunk, "@%s", path);
    int rc = luaL_loadbufferx(L, reinterpret_cast<const char *>(b.data), b.length, chunk, "t");
    blob_free(&b);
    if (rc == LUA_OK) {
        // A mod's definitions run with the mod's own globals.
        velk_script_file_env(s, -1, path);
        rc = velk_script_pcall(s, 0, 1, 0);
    }
    if (rc != LUA_OK) {
        // The file and its mod, whatever the error value.
        char msg[1024], blame[96];
        velk_script_error_text(L, -1, msg, sizeof msg);
        char who[128];
        std::snprintf(who, sizeof who, "custom stages%s", velk_script_path_blame(s, path, blame, sizeof blame));
        velk_refuse_message(VELK_LOG_ERROR, who, path, msg);
        lua_pop(L, 1);
        return 0;
    }
    if (!lua_istable(L, -1)) {
        velk_refuse(VELK_LOG_ERROR, "custom stages", path, 0,
                    "it returns no table of definitions: end it with return { NAME = { ... }, ... }");
        lua_pop(L, 1);
        return 0;
    }
    return 1;
}

int raw_field(lua_State *L, int t, const char *key)
{
    t = lua_absindex(L, t);
    lua_pushstring(L, key);
    return lua_rawget(L, t);
}

void set_field_string(lua_State *L, int t, const char *key, const char *value)
{
    t = lua_absindex(L, t);
    lua_pushstring(L, key);
    lua_pushstring(L, value);
    lua_rawset(L, t);
}

// A mod's stage whose name a mod before it in the mods' order defines
// first: only the first definition is played.
void say_shadowed(lua_State *L, int merged, const char *name, const def_file &f)
{
    const int top = lua_gettop(L);
    lua_pushstring(L, name);
    lua_rawget(L, merged);
    char first[1100] = "";
    if (lua_istable(L, -1) && raw_field(L, -1, "_file") == LUA_TSTRING)
        std::snprintf(first, sizeof first, "%s", lua_tostring(L, -1));
    lua_settop(L, top);
    const int winner = velk_modfiles_owner(first), loser = velk_modfiles_owner(f.path);
    if (winner < 0 || loser < 0)
        return;
    velk_refuse(VELK_LOG_WARN, "custom stages", f.path, 0,
                "stage %s: mods %s and %s both define it: the game plays mod %s's (the first in the mods' order), "
                "%s, and not this one; give the stage a name of its own",
                name, velk_modfiles_name(winner), velk_modfiles_name(loser), velk_modfiles_name(winner), first);
}

// Adds the entries of the table on top that the merged table lacks, each
// definition marked with its file's folder; pops the table.
void merge_table(lua_State *L, int merged, int roots, const def_file &f)
{
    char dir[1100];
    dir_of(f.path, dir, sizeof dir);
    int t = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, t)) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            lua_pushvalue(L, -2);
            bool present = lua_rawget(L, merged) != LUA_TNIL;
            lua_pop(L, 1);
            if (present && f.root[0])
                say_shadowed(L, merged, lua_tostring(L, -2), f);
            if (!present) {
                if (lua_istable(L, -1)) {
                    bool has_dir = raw_field(L, -1, "_dir") == LUA_TSTRING;
                    lua_pop(L, 1);
                    if (!has_dir)
                        set_field_string(L, -1, "_dir", dir);
                    set_field_string(L, -1, "_file", f.path);
                }
                lua_pushvalue(L, -2);
                lua_pushvalue(L, -2);
                lua_rawset(L, merged);
                if (f.root[0]) {
                    lua_pushvalue(L, -2);
                    lua_pushstring(L, f.root);
                    lua_rawset(L, roots);
                }
            }
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// The merge, in protected mode: pushes the merged table.
int merge(lua_State *L)
{
    merge_plan *p = static_cast<merge_plan *>(lua_touserdata(L, 1));
    lua_newtable(L);
    int merged = lua_gettop(L);
    lua_newtable(L);
    int roots = lua_gettop(L);
    dir_of(p->count ? p->files[0].path : "", g_default_dir, sizeof g_default_dir);
    for (int i = 0; i < p->count; i++)
        if (run_file(p->s, L, p->files[i].path))
            merge_table(L, merged, roots, p->files[i]);
    lua_pushliteral(L, "DEBUG");
    bool has_debug = lua_rawget(L, merged) != LUA_TNIL;
    lua_pop(L, 1);
    if (!has_debug) {
        bool defined = false;
        if (run_file(p->s, L, p->debug.path)) {
            lua_pushnil(L);
            defined = lua_next(L, -2) != 0;
            if (defined) {
                lua_pop(L, 2);
                char dir[1100];
                dir_of(p->debug.path, dir, sizeof dir);
                set_field_string(L, -1, "_dir", dir);
                set_field_string(L, -1, "_file", p->debug.path);
                lua_pushliteral(L, "_builtin");
                lua_pushboolean(L, 1);
                lua_rawset(L, -3);
                lua_pushliteral(L, "DEBUG");
                lua_insert(L, -2);
                lua_rawset(L, merged);
                if (p->debug.root[0]) {
                    lua_pushliteral(L, "DEBUG");
                    lua_pushstring(L, p->debug.root);
                    lua_rawset(L, roots);
                }
            } else {
                lua_pop(L, 1);
            }
        }
        if (!defined)
            velk_log_at(VELK_LOG_ERROR, "custom stages: %s: no definition\n", p->debug.path);
    }
    lua_pushvalue(L, roots);
    lua_setfield(L, LUA_REGISTRYINDEX, ROOTS_KEY);
    lua_pushvalue(L, merged);
    lua_setfield(L, LUA_REGISTRYINDEX, DEFS_KEY);
    lua_pushvalue(L, merged);
    return 1;
}

// A number as an integer, clamped to 32 bits (NaN gives 0); fallback for
// anything else.
long long to_int(lua_State *L, int i, long long fallback)
{
    if (lua_type(L, i) != LUA_TNUMBER)
        return fallback;
    if (lua_isinteger(L, i)) {
        lua_Integer v = lua_tointeger(L, i);
        return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v;
    }
    double d = lua_tonumber(L, i);
    if (std::isnan(d))
        return 0;
    return d < INT32_MIN ? INT32_MIN : d > INT32_MAX ? INT32_MAX : static_cast<long long>(d);
}

// Everything below reads one definition of the runtime's merged table in
// protected mode: `def` is its index, `root` its mod's folder or "".
struct reading {
    velk_script *s;
    const char *name;
    int def;
    char root[1024];
    char dir[1024];  // the definition's folder
    char file[1100]; // the definitions file
};

// Pushes the definitions and the named one; false (with the stack as found)
// when it is no table.
bool open_def(lua_State *L, reading *r)
{
    int top = lua_gettop(L);
    velk_custom_stage_push_defs(r->s);
    lua_pushstring(L, r->name);
    if (lua_rawget(L, -2) != LUA_TTABLE) {
        lua_settop(L, top);
        return false;
    }
    r->def = lua_gettop(L);
    r->root[0] = 0;
    lua_getfield(L, LUA_REGISTRYINDEX, ROOTS_KEY);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, r->name);
        if (lua_rawget(L, -2) == LUA_TSTRING)
            std::snprintf(r->root, sizeof r->root, "%s", lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    const char *dir = raw_field(L, r->def, "_dir") == LUA_TSTRING ? lua_tostring(L, -1) : g_default_dir;
    std::snprintf(r->dir, sizeof r->dir, "%s", dir[0] ? dir : ".");
    lua_pop(L, 1);
    std::snprintf(r->file, sizeof r->file, "%s", raw_field(L, r->def, "_file") == LUA_TSTRING ? lua_tostring(L, -1) : "");
    lua_pop(L, 1);
    // A mod's definition stays in its mod's folder, whatever `_dir` says.
    if (r->root[0]) {
        std::size_t n = std::strlen(r->root);
        bool inside = std::strcmp(r->dir, r->root) == 0 ||
                      (std::strncmp(r->dir, r->root, n) == 0 && r->dir[n] == '/' && velk_safe_relative_name(r->dir + n + 1));
        if (!inside) {
            velk_refuse(VELK_LOG_WARN, "custom stages", r->file, 0,
                        "stage %s: its _dir %s is not inside its mod: %s is used", r->name, r->dir, r->root);
            std::snprintf(r->dir, sizeof r->dir, "%s", r->root);
        }
    }
    return true;
}

// The folder, "/" and the value (or the value alone without a folder) in
// buf: a path cut short would be another file, so one that does not fit is
// logged and gives 0 with buf empty.
int join(const reading *r, const char *dir, const char *value, char *buf, std::size_t size)
{
    const int n = dir ? std::snprintf(buf, size, "%s/%s", dir, value) : std::snprintf(buf, size, "%s", value);
    if (n >= 0 && static_cast<std::size_t>(n) < size)
        return 1;
    velk_refuse(VELK_LOG_ERROR, "custom stages", r->file, 0,
                "stage %s: %s%s%s: the path is longer than %zu characters: not used", r->name, dir ? dir : "",
                dir ? "/" : "", value, size - 1);
    buf[0] = 0;
    return 0;
}

// A file named by the definition, relative to `dir` (see the header).
int form_path(const reading *r, const char *dir, const char *value, char *buf, std::size_t size)
{
    buf[0] = 0;
    if (!value || !value[0])
        return 0;
    if (r->root[0]) {
        if (!velk_safe_relative_name(value)) {
            velk_refuse(VELK_LOG_ERROR, "custom stages", r->file, 0,
                        "stage %s: %s is not a file of its mod (a path inside the mod's folder, without \"..\"): not "
                        "used",
                        r->name, value);
            return 0;
        }
        if (!join(r, dir, value, buf, size))
            return 0;
        struct stat st;
        if (stat(buf, &st) == 0 && !velk_modfiles_inside(r->root, buf)) {
            velk_refuse(VELK_LOG_ERROR, "custom stages", r->file, 0, "stage %s: %s leads out of its mod (a link): not used",
                        r->name, buf);
            buf[0] = 0;
            return 0;
        }
        return 1;
    }
    if (value[0] == '/')
        return join(r, nullptr, value, buf, size);
    return join(r, dir, value, buf, size);
}

// The definition's text field into buf ("" when it is no text).
void text_field(lua_State *L, int def, const char *key, char *buf, std::size_t size)
{
    buf[0] = 0;
    if (raw_field(L, def, key) == LUA_TSTRING)
        std::snprintf(buf, size, "%s", lua_tostring(L, -1));
    lua_pop(L, 1);
}

struct get_args {
    reading r;
    velk_custom_stage rec;
    int found;
};

int get_fn(lua_State *L)
{
    get_args *a = static_cast<get_args *>(lua_touserdata(L, 1));
    if (!open_def(L, &a->r))
        return 0;
    reading *r = &a->r;
    velk_custom_stage *rec = &a->rec;
    const int def = r->def;
    std::snprintf(rec->dir, sizeof rec->dir, "%s", r->dir);
    int t = raw_field(L, def, "base");
    rec->no_base = t != LUA_TSTRING && t != LUA_TNUMBER;
    lua_pop(L, 1);
    rec->has_geometry = raw_field(L, def, "geometry") == LUA_TFUNCTION;
    lua_pop(L, 1);
    rec->builtin = raw_field(L, def, "_builtin") == LUA_TBOOLEAN && lua_toboolean(L, -1);
    lua_pop(L, 1);
    text_field(L, def, "animation", rec->animation, sizeof rec->animation);
    text_field(L, def, "_file", rec->file, sizeof rec->file);
    char value[1024];
    text_field(L, def, "mesh", value, sizeof value);
    if (form_path(r, r->dir, value, rec->mesh, sizeof rec->mesh))
        dir_of(rec->mesh, rec->dir, sizeof rec->dir);
    text_field(L, def, "music", value, sizeof value);
    if (value[0] == '@' || (value[0] == '/' && !r->root[0]))
        std::snprintf(rec->music, sizeof rec->music, "%s", value);
    else
        form_path(r, r->dir, value, rec->music, sizeof rec->music);
    text_field(L, def, "select_image", value, sizeof value);
    form_path(r, r->dir, value, rec->select_image, sizeof rec->select_image);
    rec->unit = raw_field(L, def, "unit") == LUA_TNUMBER ? static_cast<float>(lua_tonumber(L, -1)) : 1000.0f;
    lua_pop(L, 1);
    rec->has_behaviours = raw_field(L, def, "behaviours") == LUA_TTABLE;
    lua_pop(L, 1);
    a->found = 1;
    return 0;
}

// Runs fn(args) in protected mode on the record's state; false on an error
// (logged) or without a state. The stack is left as found.
bool run_protected(velk_script *s, lua_CFunction fn, void *args)
{
    lua_State *L = velk_script_state(s);
    if (!L || !lua_checkstack(L, 4))
        return false;
    int top = lua_gettop(L);
    lua_pushcfunction(L, fn);
    lua_pushlightuserdata(L, args);
    bool ok = lua_pcall(L, 1, 0, 0) == LUA_OK;
    if (!ok)
        velk_log_at(VELK_LOG_ERROR, "custom stages: %s\n",
                    lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object)");
    lua_settop(L, top);
    return ok;
}

struct dir_args {
    reading r;
    const char *value;
    char *buf;
    std::size_t size;
    int result;
};

int dir_fn(lua_State *L)
{
    dir_args *a = static_cast<dir_args *>(lua_touserdata(L, 1));
    if (!open_def(L, &a->r)) {
        std::snprintf(a->r.dir, sizeof a->r.dir, "%s", g_default_dir[0] ? g_default_dir : ".");
        return 0;
    }
    if (a->value)
        a->result = form_path(&a->r, a->r.dir, a->value, a->buf, a->size);
    return 0;
}

struct camera_args {
    reading r;
    unsigned char *buf;
    std::int32_t cap;
    std::int32_t len;
};

// The camera's records that are tables, as indexes into `records`.
int table_records(lua_State *L, int records, int *out)
{
    int n = 0;
    const lua_Integer len = static_cast<lua_Integer>(lua_rawlen(L, records));
    for (lua_Integer k = 1; k <= len && n <= VELK_CUSTOM_CAMERA_RECORDS; k++) {
        if (lua_rawgeti(L, records, k) == LUA_TTABLE)
            out[n++] = static_cast<int>(k);
        lua_pop(L, 1);
    }
    return n;
}

int camera_fn(lua_State *L)
{
    camera_args *a = static_cast<camera_args *>(lua_touserdata(L, 1));
    if (!open_def(L, &a->r))
        return 0;
    if (raw_field(L, a->r.def, "camera") != LUA_TTABLE)
        return 0;
    const int cams = lua_gettop(L);
    const lua_Integer count = static_cast<lua_Integer>(lua_rawlen(L, cams));
    int records[VELK_CUSTOM_CAMERA_RECORDS + 1];
    for (lua_Integer c = 1; c <= count && c <= VELK_CUSTOM_CAMERAS; c++) {
        lua_settop(L, cams);
        if (lua_rawgeti(L, cams, c) != LUA_TTABLE || raw_field(L, -1, "records") != LUA_TTABLE)
            continue;
        const int recs = lua_gettop(L);
        const int n = table_records(L, recs, records);
        if (n > VELK_CUSTOM_CAMERA_RECORDS)
            velk_refuse(VELK_LOG_ERROR, "custom stages", a->r.file, 0,
                        "stage %s: camera[%lld] has more than %d records: the round does not use it (split it into "
                        "cameras of %d records or fewer)",
                        a->r.name, static_cast<long long>(c), VELK_CUSTOM_CAMERA_RECORDS, VELK_CUSTOM_CAMERA_RECORDS);
        if (n == 0 || n > VELK_CUSTOM_CAMERA_RECORDS)
            continue;
        bool seven = false;
        for (int k = 0; k < n && !seven; k++) {
            lua_rawgeti(L, recs, records[k]);
            seven = lua_rawlen(L, -1) > 6;
            lua_pop(L, 1);
        }
        const int values = seven ? 7 : 6;
        const int written = seven && (n & 1) ? n + 1 : n;
        const std::int32_t block = 8 + written * values * 2;
        if (!velk_grow(&a->buf, &a->cap, a->len + block + 4, 2 * (a->len + block + 4)))
            return luaL_error(L, "out of memory for the cameras of %s", a->r.name);
        unsigned char *p = a->buf + a->len;
        velk_put_le16(p, static_cast<std::uint32_t>(written * values * 2 + 4));
        velk_put_le16(p + 2, 0);
        velk_put_le16(p + 4, static_cast<std::uint32_t>(written));
        p[6] = 0;
        p[7] = seven ? 0xC0 : 0x40;
        p += 8;
        for (int k = 0; k < written; k++) {
            lua_rawgeti(L, recs, records[k < n ? k : n - 1]);
            for (int j = 1; j <= values; j++) {
                lua_rawgeti(L, -1, j);
                int ok = 0;
                lua_Integer v = lua_type(L, -1) == LUA_TNUMBER ? lua_tointegerx(L, -1, &ok) : 0;
                velk_put_le16(p, ok ? static_cast<std::uint32_t>(v) & 0xFFFFu : 0u);
                p += 2;
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
        a->len += block;
    }
    return 0;
}

struct list_args {
    reading r;
    char (*paths)[1024];
    std::uint16_t *cues;
    int *volumes;
    int capacity;
    int count;
};

int images_fn(lua_State *L)
{
    list_args *a = static_cast<list_args *>(lua_touserdata(L, 1));
    if (!open_def(L, &a->r) || raw_field(L, a->r.def, "images") != LUA_TTABLE)
        return 0;
    const int list = lua_gettop(L);
    const lua_Integer len = static_cast<lua_Integer>(lua_rawlen(L, list));
    for (lua_Integer i = 1; i <= len && a->count < a->capacity; i++) {
        if (lua_rawgeti(L, list, i) == LUA_TSTRING &&
            form_path(&a->r, a->r.dir, lua_tostring(L, -1), a->paths[a->count], sizeof a->paths[0]))
            a->count++;
        lua_pop(L, 1);
    }
    return 0;
}

int sounds_fn(lua_State *L)
{
    list_args *a = static_cast<list_args *>(lua_touserdata(L, 1));
    if (!open_def(L, &a->r) || raw_field(L, a->r.def, "sounds") != LUA_TTABLE)
        return 0;
    const int list = lua_gettop(L);
    const lua_Integer len = static_cast<lua_Integer>(lua_rawlen(L, list));
    for (lua_Integer i = 1; i <= len && a->count < a->capacity; i++) {
        lua_settop(L, list);
        if (lua_rawgeti(L, list, i) != LUA_TTABLE)
            continue;
        const int entry = lua_gettop(L);
        raw_field(L, entry, "cue");
        const long long cue = to_int(L, -1, 0);
        char file[1024] = "";
        text_field(L, entry, "file", file, sizeof file);
        raw_field(L, entry, "volume");
        long long volume = to_int(L, -1, 100);
        if (!file[0] || cue < 1 || cue > 65535) {
            velk_refuse(VELK_LOG_ERROR, "custom stages", a->r.file, 0,
                        "stage %s: sounds[%lld] needs a cue 1 .. 65535 and a file: { cue = 1, file = \"x.wav\" }",
                        a->r.name, static_cast<long long>(i));
            continue;
        }
        if (!form_path(&a->r, a->r.dir, file, a->paths[a->count], sizeof a->paths[0]))
            continue;
        a->cues[a->count] = static_cast<std::uint16_t>(cue);
        a->volumes[a->count] = static_cast<int>(volume < 0 ? 0 : volume > 127 ? 127 : volume);
        a->count++;
    }
    return 0;
}

struct behaviours_args {
    reading r;
};

int behaviours_fn(lua_State *L)
{
    behaviours_args *a = static_cast<behaviours_args *>(lua_touserdata(L, 1));
    if (!open_def(L, &a->r)) {
        lua_pushnil(L);
        return 1;
    }
    raw_field(L, a->r.def, "behaviours");
    // A mod's stage runs its own modules: each entry whose script the mod
    // itself ships is handed on (as a copy) pinned to the mod's folder, so
    // that another mod's file at the same path, earlier in the overlay,
    // is not run in its place.
    int mod = -1;
    for (int i = 0; a->r.root[0] && i < velk_modfiles_count(); i++)
        if (std::strcmp(velk_modfiles_dir(i), a->r.root) == 0)
            mod = i;
    if (mod < 0 || !lua_istable(L, -1))
        return 1;
    const int list = lua_gettop(L);
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, list));
    lua_createtable(L, static_cast<int>(n > 0 && n < 64 ? n : 0), 0);
    const int pinned = lua_gettop(L);
    for (lua_Integer k = 1; k <= n; k++) {
        lua_rawgeti(L, list, k);
        std::string module;
        if (lua_istable(L, -1)) {
            if (raw_field(L, lua_gettop(L), "script") == LUA_TSTRING)
                module = lua_tostring(L, -1);
            lua_pop(L, 1);
        }
        if (!module.empty()) {
            if (velk_modfiles_module_in(mod, module.c_str())) {
                const int entry = lua_gettop(L);
                lua_newtable(L);
                lua_pushnil(L);
                while (lua_next(L, entry)) {
                    lua_pushvalue(L, -2);
                    lua_insert(L, -2);
                    lua_rawset(L, -4);
                }
                char name[300];
                velk_script_pin(module.c_str(), mod, name, sizeof name);
                lua_pushstring(L, name);
                lua_setfield(L, -2, "script");
                lua_remove(L, entry);
            }
        }
        lua_rawseti(L, pinned, k);
    }
    return 1;
}

} // namespace

int velk_custom_stage_push_defs(velk_script *s)
{
    lua_State *L = velk_script_state(s);
    if (!L || !lua_checkstack(L, 8))
        return 0;
    lua_getfield(L, LUA_REGISTRYINDEX, DEFS_KEY);
    if (lua_istable(L, -1))
        return 1;
    lua_pop(L, 1);
    merge_plan *plan = static_cast<merge_plan *>(velk_calloc(1, sizeof(merge_plan)));
    if (!plan) {
        lua_newtable(L);
        return 0;
    }
    plan->s = s;
    plan_files(plan);
    lua_pushcfunction(L, merge);
    lua_pushlightuserdata(L, plan);
    int rc = lua_pcall(L, 1, 1, 0);
    velk_free(plan);
    if (rc != LUA_OK) {
        velk_log_at(VELK_LOG_ERROR, "custom stages: %s\n",
                    lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object)");
        lua_pop(L, 1);
        lua_newtable(L);
        return 0;
    }
    return 1;
}

const char *velk_custom_stage_dir_in(velk_script *s, const char *name)
{
    dir_args a{};
    a.r.s = s;
    a.r.name = name ? name : "";
    std::snprintf(a.r.dir, sizeof a.r.dir, "%s", g_default_dir[0] ? g_default_dir : ".");
    run_protected(s, dir_fn, &a);
    std::snprintf(g_dir_in, sizeof g_dir_in, "%s", a.r.dir);
    return g_dir_in;
}

int velk_custom_stage_file(velk_script *s, const char *name, const char *value, char *buf, std::size_t size)
{
    if (!buf || size == 0)
        return 0;
    buf[0] = 0;
    dir_args a{};
    a.r.s = s;
    a.r.name = name ? name : "";
    a.value = value;
    a.buf = buf;
    a.size = size;
    return run_protected(s, dir_fn, &a) && a.result;
}

void velk_custom_stage_push_behaviours(velk_script *s, const char *name)
{
    lua_State *L = velk_script_state(s);
    if (!L || !lua_checkstack(L, 4))
        return;
    behaviours_args a{};
    a.r.s = s;
    a.r.name = name ? name : "";
    lua_pushcfunction(L, behaviours_fn);
    lua_pushlightuserdata(L, &a);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

int velk_custom_stage_get(const char *name, velk_custom_stage *rec)
{
    velk_script *s = velk_content_runtime();
    if (!s || !name || !rec)
        return 0;
    get_args *a = static_cast<get_args *>(velk_calloc(1, sizeof(get_args)));
    if (!a)
        return 0;
    a->r.s = s;
    a->r.name = name;
    int found = run_protected(s, get_fn, a) && a->found;
    if (found)
        *rec = a->rec;
    velk_free(a);
    return found;
}

unsigned char *velk_custom_stage_camera(const char *name, std::size_t *size)
{
    if (size)
        *size = 0;
    velk_script *s = velk_content_runtime();
    if (!s || !name)
        return nullptr;
    camera_args a{};
    a.r.s = s;
    a.r.name = name;
    if (!run_protected(s, camera_fn, &a) || a.len == 0) {
        velk_free(a.buf);
        return nullptr;
    }
    velk_put_le32(a.buf + a.len, 0);
    if (size)
        *size = static_cast<std::size_t>(a.len) + 4;
    return a.buf;
}

int velk_custom_stage_images(const char *name, char (*paths)[1024], int capacity)
{
    velk_script *s = velk_content_runtime();
    if (!s || !name || !paths || capacity <= 0)
        return 0;
    list_args a{};
    a.r.s = s;
    a.r.name = name;
    a.paths = paths;
    a.capacity = capacity;
    run_protected(s, images_fn, &a);
    return a.count;
}

int velk_custom_stage_sounds(const char *name, std::uint16_t *cues, char (*paths)[1024], int *volumes, int capacity)
{
    velk_script *s = velk_content_runtime();
    if (!s || !name || !cues || !paths || !volumes || capacity <= 0)
        return 0;
    list_args a{};
    a.r.s = s;
    a.r.name = name;
    a.paths = paths;
    a.cues = cues;
    a.volumes = volumes;
    a.capacity = capacity;
    run_protected(s, sounds_fn, &a);
    return a.count;
}
