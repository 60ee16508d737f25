// Shader effects: the scan of the shaders folders into definitions, the
// player's two choices and their values, and shaders.txt.
#include "gfx/shader_fx.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <lua.hpp>
#include <string>
#include <vector>

#include "extract/mods.h"
#include "game/content.h"
#include "gfx/shader_fx_local.h"
#include "script/script.h"
#include "util/blob.h"
#include "util/dirs.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/mem.h"
#include "util/strings.h"

// Loads shader effects from Lua descriptions into one global table and keeps the player's choice
// for two slots, 0 for a scene shader and 1 for a screen shader. A scan clears the table, loads
// each folder's descriptions with their SPIR-V builds, and reads shaders.txt last, because choices
// are held as indices into the finished table. Parameter settings are indices too, into a
// parameter's list of values. A change by the player is written back to shaders.txt and raises the
// `changes` counter. The table owns the stage texts and builds, so a definition must be freed
// before it is overwritten.
velk_shader_state g_shaders;

// The index is the stage number used in glsl, spirv and the build file's records; the name is also
// the Lua field the stage's text is read from.
static const char *const STAGE_NAMES[3] = {"shade", "post", "screen"};

int velk_shader_is_screen(const velk_shader_def *d) { return d && d->glsl[VELK_SHADER_SCREEN] != nullptr; }

// Zeroing the whole definition afterwards leaves null pointers and a parameter count of 0, so a
// second call on the same definition has nothing left to release.
void shader_def_free(velk_shader_def *d)
{
    for (int s = 0; s < 3; s++) {
        velk_free(d->glsl[s]);
        velk_free(d->spirv[s]);
    }
    std::memset(d, 0, sizeof *d);
}

// Drops only the SPIR-V and keeps the GLSL, so the effect stays usable from its text. The pointers
// must go back to null, since velk_shader_build_read takes a non-null one as a stage already
// filled.
void shader_builds_drop(velk_shader_def *d)
{
    for (int s = 0; s < 3; s++) {
        velk_free(d->spirv[s]);
        d->spirv[s] = nullptr;
        d->spirv_words[s] = 0;
    }
}

// Also resets both slots: a chosen index would otherwise point at a definition that is gone, or at
// another effect after the next scan.
void velk_shaders_clear()
{
    for (int i = 0; i < g_shaders.count; i++)
        shader_def_free(&g_shaders.defs[i]);
    g_shaders.count = 0;
    for (auto &s : g_shaders.slots) {
        s.chosen = -1;
        s.sent = -1;
        std::memset(s.values, 0, sizeof s.values);
    }
    g_shaders.changes++;
}

// Carriage returns are left out, so a text gives the same hash with CRLF or LF line ends and a
// build made from either still matches. A null text hashes as an empty one, to the basis.
std::uint32_t velk_shader_text_hash(const char *text)
{
    std::uint32_t h = VELK_FNV32_BASIS;
    for (const char *p = text; p && *p; p++)
        if (*p != '\r')
            h = velk_fnv(h, p, 1);
    return h;
}

// src cut to size - 1 bytes.
static void cut(char *out, std::size_t size, const char *src)
{
    // The size must be at least 1: with 0, size - 1 would wrap to a huge number and nothing would
    // be cut.
    std::size_t n = std::min(std::strlen(src), size - 1);
    std::memcpy(out, src, n);
    out[n] = 0;
}

static char *dup_text(const char *s, std::size_t n)
{
    // The extra byte holds the terminator, since neither a blob's data nor a counted range has to
    // end in one. The caller owns the copy; null means the allocation failed.
    char *t = static_cast<char *>(velk_alloc(n + 1));
    if (t) {
        std::memcpy(t, s, n);
        t[n] = 0;
    }
    return t;
}

// The description's field `key` as a text cut to size - 1 bytes, or "".
static void field_text(lua_State *L, int table, const char *key, char *out, std::size_t size)
{
    lua_getfield(L, table, key);
    // When the field is missing or not a string, `out` stays as it was, so callers put "" or a
    // fallback there first. Numbers are not taken, although Lua could convert them.
    if (lua_type(L, -1) == LUA_TSTRING)
        std::snprintf(out, size, "%s", lua_tostring(L, -1));
    lua_pop(L, 1);
}

// Only ASCII letters, digits and underscores pass, and an empty id fails. Without spaces an id
// stays one word in shaders.txt, where read_choices splits the line at white space.
static int id_ok(const char *id)
{
    if (!*id)
        return 0;
    for (const char *p = id; *p; p++)
        if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_'))
            return 0;
    return 1;
}

// One parameter table at the top of the stack; 1 when it is valid.
static int read_param(lua_State *L, velk_shader_param *p)
{
    std::memset(p, 0, sizeof *p);
    int t = lua_gettop(L);
    char id[64] = "";
    field_text(L, t, "id", id, sizeof id);
    // The 64-byte buffer is larger than the limit on purpose: an id of 24 characters or more is
    // seen as too long and refused, not silently shortened into another id.
    if (std::strlen(id) > 23 || !id_ok(id))
        return 0;
    cut(p->id, sizeof p->id, id);
    // The id serves as the label unless the description gives one.
    cut(p->label, sizeof p->label, id);
    field_text(L, t, "label", p->label, sizeof p->label);
    lua_getfield(L, t, "values");
    // Reading ends at the first entry that is no number, so {1, 2, "x", 4} gives two values. A
    // numeric string such as "0.5" counts as a number here.
    if (lua_istable(L, -1))
        for (int i = 1; i <= VELK_SHADER_VALUES; i++) {
            lua_rawgeti(L, -1, i);
            int isnum = 0;
            double v = lua_tonumberx(L, -1, &isnum);
            lua_pop(L, 1);
            if (!isnum)
                break;
            p->values[p->value_count++] = static_cast<float>(v);
        }
    lua_pop(L, 1);
    // Later code relies on at least one value: shader_nearest reads values[0] and
    // velk_shaders_set_param_of divides by the count.
    if (p->value_count < 1)
        return 0;
    // Each value first gets its number as label, and the optional list then replaces labels one by
    // one, so a gap in it leaves the number showing.
    for (int i = 0; i < p->value_count; i++)
        std::snprintf(p->value_labels[i], sizeof p->value_labels[i], "%g", static_cast<double>(p->values[i]));
    lua_getfield(L, t, "labels");
    if (lua_istable(L, -1))
        for (int i = 0; i < p->value_count; i++) {
            lua_rawgeti(L, -1, i + 1);
            if (lua_type(L, -1) == LUA_TSTRING)
                std::snprintf(p->value_labels[i], sizeof p->value_labels[i], "%s", lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    lua_pop(L, 1);
    lua_getfield(L, t, "default");
    int isnum = 0;
    double d = lua_tonumberx(L, -1, &isnum);
    lua_pop(L, 1);
    // The default is given as a value, not as an index. With values {0.5, 1, 2} and default 1.4
    // the gaps are 0.9, 0.4 and 0.6, so index 1 is stored.
    p->default_index = isnum ? shader_nearest(p, d) : 0;
    return 1;
}

int shader_nearest(const velk_shader_param *p, double v)
{
    int best = 0;
    double gap = std::fabs(static_cast<double>(p->values[0]) - v);
    for (int i = 1; i < p->value_count; i++) {
        double g = std::fabs(static_cast<double>(p->values[i]) - v);
        // The strict comparison gives a tie to the lower index: for values {1, 2} and v = 1.5 both
        // gaps are 0.5 and index 0 stays.
        if (g < gap) {
            gap = g;
            best = i;
        }
    }
    return best;
}

// A stage's text: the field itself, else the file the "<stage>_file" field
// names beside the description.
static char *field_glsl(lua_State *L, int t, const char *dir, const char *stage)
{
    lua_getfield(L, t, stage);
    if (lua_type(L, -1) == LUA_TSTRING) {
        std::size_t n = 0;
        const char *s = lua_tolstring(L, -1, &n);
        // The copy must come before the pop, because Lua owns the string and may collect it once
        // it is off the stack.
        char *out = dup_text(s, n);
        lua_pop(L, 1);
        return out;
    }
    lua_pop(L, 1);
    char key[32];
    std::snprintf(key, sizeof key, "%s_file", stage);
    char file[256] = "";
    field_text(L, t, key, file, sizeof file);
    // Any name containing two dots in a row is refused, even one like a..b.glsl.
    if (!*file || std::strstr(file, ".."))
        return nullptr;
    char path[1400];
    std::snprintf(path, sizeof path, "%s/%s", dir, file);
    blob b{};
    if (!blob_read_file(&b, path))
        return nullptr;
    // A file of 1 MiB or more counts as no text. The blob is freed in either case, since dup_text
    // made its own copy.
    char *out = b.length < 1048576 ? dup_text(reinterpret_cast<const char *>(b.data), b.length) : nullptr;
    blob_free(&b);
    return out;
}

static void read_build(velk_shader_def *d, const char *dir)
{
    char path[1400];
    std::snprintf(path, sizeof path, "%.1200s/%.100s.spv", dir, d->file);
    blob b{};
    // An effect without a .spv file is accepted without a message; only a file that is there and
    // does not match is logged. In both cases the definition keeps its GLSL.
    if (!blob_read_file(&b, path))
        return;
    if (!velk_shader_build_read(d, b.data, static_cast<std::int64_t>(b.length)))
        velk_log_at(VELK_LOG_ERROR,
                    "shaders: %s is not %s.lua's build: run tools/vk_effect on it (the effect is OpenGL's alone "
                    "until then)\n",
                    path, d->file);
    blob_free(&b);
}

// Puts a little-endian word together byte by byte, so neither the host's byte order nor the
// alignment of p matters: 01 02 00 00 gives 513.
static std::uint32_t rd32(const unsigned char *p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The data is a 16-byte header (magic, version, parameter count, stage count), then 32 bytes for
// each parameter id, then for each stage 12 bytes (stage, text hash, word count) and its words.
// One parameter and one stage of 100 words take 16 + 32 + 12 + 400 = 460 bytes. It is all or
// nothing: on a mismatch the definition is left without builds and the answer is 0.
int velk_shader_build_read(velk_shader_def *d, const unsigned char *data, std::int64_t size)
{
    shader_builds_drop(d);
    if (!data || size < 16 || size > 4194303 || std::memcmp(data, "VGFX", 4) != 0 || rd32(data + 4) != 2 ||
        static_cast<std::int32_t>(rd32(data + 8)) != d->param_count || rd32(data + 12) > 3)
        return 0;
    std::uint32_t stages = rd32(data + 12);
    std::int64_t at = 16;
    for (int i = 0; i < d->param_count; i++, at += 32) {
        char id[32] = {};
        // The id is padded with zeros and all 32 bytes are compared, so "glow" does not match
        // "glowing". The ids must also come in the description's order.
        std::memcpy(id, d->params[i].id, std::strlen(d->params[i].id));
        if (at + 32 > size || std::memcmp(data + at, id, 32) != 0)
            return 0;
    }
    for (std::uint32_t r = 0; r < stages; r++) {
        if (at + 12 > size) {
            shader_builds_drop(d);
            return 0;
        }
        std::uint32_t stage = rd32(data + at), hash = rd32(data + at + 4), n = rd32(data + at + 8);
        at += 12;
        // A record must name a stage that has text and no build yet, and its hash must fit the
        // present text, so a build of an edited shader is refused. The word count is widened to 64
        // bits before the multiplication; in 32 bits 0x40000000 * 4 would wrap to 0 and pass.
        if (stage > 2 || !d->glsl[stage] || d->spirv[stage] || hash != velk_shader_text_hash(d->glsl[stage]) ||
            static_cast<std::int64_t>(n) * 4 > size - at) {
            shader_builds_drop(d);
            return 0;
        }
        // At least one word is requested even for n = 0, so a null result means only that the
        // allocation failed.
        std::uint32_t *words = static_cast<std::uint32_t *>(velk_alloc(std::max<std::size_t>(n, 1) * 4));
        if (!words) {
            shader_builds_drop(d);
            return 0;
        }
        for (std::uint32_t w = 0; w < n; w++)
            words[w] = rd32(data + at + 4 * static_cast<std::int64_t>(w));
        at += static_cast<std::int64_t>(n) * 4;
        d->spirv[stage] = words;
        d->spirv_words[stage] = static_cast<std::int32_t>(n);
    }
    // A build covering only some of the effect's stages is refused as a whole.
    for (int s = 0; s < 3; s++)
        if (d->glsl[s] && !d->spirv[s]) {
            shader_builds_drop(d);
            return 0;
        }
    return 1;
}

int shader_list_dir(const char *shaders_dir, std::vector<std::string> *names)
{
    names->clear();
    DIR *dir = opendir(shaders_dir);
    if (!dir)
        return 0;
    while (dirent *e = readdir(dir)) {
        std::size_t n = std::strlen(e->d_name);
        // Five characters is the least that leaves a name before ".lua".
        if (n < 5 || n > 63 || std::strcmp(e->d_name + n - 4, ".lua") != 0)
            continue;
        names->emplace_back(e->d_name, n - 4);
        if (names->size() >= 48)
            break;
    }
    closedir(dir);
    // readdir promises no order; sorting keeps the effects' numbering independent of the file
    // system.
    std::sort(names->begin(), names->end());
    return static_cast<int>(names->size());
}

// One description into `d`; 0 (logged) when it is not an effect.
int shader_load_def(const char *dir, const char *name, velk_shader_def *d, int with_build)
{
    // Callers may pass an uninitialised definition. It must be zeroed before the first failure
    // path, which hands its pointers to shader_def_free.
    std::memset(d, 0, sizeof *d);
    const char *dirs[1] = {dir};
    velk_script *s = velk_script_create(dirs, 1);
    if (!s)
        return 0;
    int ok = 0;
    lua_State *L = velk_script_state(s);
    if (!velk_script_require(s, name)) {
        velk_log_at(VELK_LOG_ERROR, "shaders: %s/%s.lua: %s\n", dir, name, velk_script_error(s));
    } else if (!lua_istable(L, -1)) {
        velk_log_at(VELK_LOG_ERROR, "shaders: %s/%s.lua: does not return a table\n", dir, name);
    } else {
        int t = lua_gettop(L);
        cut(d->file, sizeof d->file, name);
        cut(d->name, sizeof d->name, name);
        field_text(L, t, "name", d->name, sizeof d->name);
        field_text(L, t, "description", d->description, sizeof d->description);
        lua_getfield(L, t, "params");
        if (lua_istable(L, -1))
            for (int i = 1; d->param_count < VELK_SHADER_PARAMS; i++) {
                lua_rawgeti(L, -1, i);
                if (!lua_istable(L, -1)) {
                    lua_pop(L, 1);
                    break;
                }
                if (read_param(L, &d->params[d->param_count]))
                    d->param_count++;
                else
                    velk_log_at(VELK_LOG_ERROR,
                                "shaders: %s/%s.lua: parameter %d needs an id (letters, digits, _) and values\n", dir,
                                name, i);
                lua_pop(L, 1);
            }
        lua_pop(L, 1);
        for (int st = 0; st < 3; st++)
            d->glsl[st] = field_glsl(L, t, dir, STAGE_NAMES[st]);
        // A screen stage may not be combined with the others, because its presence alone decides
        // which slot the effect belongs to.
        if (d->glsl[VELK_SHADER_SCREEN] && (d->glsl[VELK_SHADER_SHADE] || d->glsl[VELK_SHADER_POST]))
            velk_log_at(VELK_LOG_ERROR,
                        "shaders: %s/%s.lua: a screen shader has the screen stage alone (shade and post are a scene "
                        "shader's)\n",
                        dir, name);
        else if (!d->glsl[0] && !d->glsl[1] && !d->glsl[2])
            velk_log_at(VELK_LOG_ERROR, "shaders: %s/%s.lua: no stage (shade, post or screen)\n", dir, name);
        else
            ok = 1;
    }
    // The script can go before the build is read, as everything needed from Lua has been copied
    // into d by now.
    velk_script_destroy(s);
    if (!ok)
        shader_def_free(d);
    else if (with_build)
        read_build(d, dir);
    return ok;
}

// Takes over d's texts and builds: they move into the table by a plain struct copy, or are freed
// when the table is full, so the caller must not free them. An effect with a known file name
// replaces the earlier one at the same index, which lets later folders win.
static void store(velk_shader_def *d)
{
    for (int i = 0; i < g_shaders.count; i++)
        if (std::strcmp(g_shaders.defs[i].file, d->file) == 0) {
            shader_def_free(&g_shaders.defs[i]);
            g_shaders.defs[i] = *d;
            return;
        }
    if (g_shaders.count < VELK_SHADER_MAX)
        g_shaders.defs[g_shaders.count++] = *d;
    else
        shader_def_free(d);
}

static void slot_defaults(int slot)
{
    velk_shader_slot *s = &g_shaders.slots[slot];
    // Entries past the effect's parameters stay 0, so the whole-array comparison in
    // velk_shaders_choose and the hash in velk_shaders_fold do not depend on an earlier choice.
    std::memset(s->values, 0, sizeof s->values);
    if (s->chosen < 0 || s->chosen >= g_shaders.count)
        return;
    const velk_shader_def *d = &g_shaders.defs[s->chosen];
    for (int i = 0; i < d->param_count; i++)
        s->values[i] = d->params[i].default_index;
}

static int find_file(const char *file)
{
    for (int i = 0; i < g_shaders.count; i++)
        if (std::strcmp(g_shaders.defs[i].file, file) == 0)
            return i;
    return -1;
}

static void read_choices()
{
    const char *path = velk_config_path("shaders.txt");
    // Only a file is read: a named pipe or a device in its place is passed
    // over at once, and said, rather than waited on.
    const char *kind = nullptr;
    FILE *f = path && *path ? velk_fopen_file(path, &kind) : nullptr;
    if (kind)
        velk_log_at(VELK_LOG_WARN, "shaders: %s is %s, not a file: it is not read\n", path, kind);
    if (!f)
        return;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        char a[64], b[64];
        double v = 0;
        // A space in a sscanf format also matches no space at all, so "effectglow" would pass; the
        // strncmp demands the exact word and the space.
        if ((std::sscanf(line, "effect %63s", a) == 1 || std::sscanf(line, "screen %63s", a) == 1) &&
            (std::strncmp(line, "effect ", 7) == 0 || std::strncmp(line, "screen ", 7) == 0)) {
            int n = find_file(a);
            if (n < 0)
                continue;
            // The slot follows from the effect itself, not from the line's first word, so an
            // "effect" line naming a screen shader still fills slot 1.
            int slot = velk_shader_is_screen(&g_shaders.defs[n]) ? 1 : 0;
            g_shaders.slots[slot].chosen = n;
            slot_defaults(slot);
        } else if (std::sscanf(line, "param %63s %63s %lf", a, b, &v) == 3) {
            // A param line takes effect only after the line that chooses its effect: before that
            // no slot matches, and slot_defaults would overwrite the value anyway.
            for (auto &s : g_shaders.slots) {
                if (s.chosen < 0 || std::strcmp(g_shaders.defs[s.chosen].file, a) != 0)
                    continue;
                const velk_shader_def *d = &g_shaders.defs[s.chosen];
                for (int i = 0; i < d->param_count; i++)
                    if (std::strcmp(d->params[i].id, b) == 0)
                        s.values[i] = shader_nearest(&d->params[i], v);
            }
        }
    }
    std::fclose(f);
}

static void save_choices()
{
    const char *cfg = velk_config_path("shaders.txt");
    if (!cfg || !*cfg)
        return;
    std::string path = cfg;
    std::string text = "# shader effects (OPTIONS > SHADERS): the scene shader, the screen shader\n";
    for (int slot = 0; slot < 2; slot++) {
        int n = g_shaders.slots[slot].chosen;
        if (n < 0 || n >= g_shaders.count)
            continue;
        const velk_shader_def *d = &g_shaders.defs[n];
        char buf[160];
        std::snprintf(buf, sizeof buf, "%s %s\n", slot ? "screen" : "effect", d->file);
        text += buf;
        for (int i = 0; i < d->param_count; i++) {
            std::snprintf(buf, sizeof buf, "param %s %s %g\n", d->file, d->params[i].id,
                          static_cast<double>(d->params[i].values[g_shaders.slots[slot].values[i]]));
            text += buf;
        }
    }
    if (velk_atomic_write_file(path.c_str(), text.data(), text.size()))
        return;
    const std::string folder = path.substr(0, path.rfind('/'));
    // Only a missing folder is worth a second try: it is created and the same text written again.
    // Any other failure goes straight to the log, and the choice stays in memory.
    if (errno == ENOENT && velk_make_dirs(folder.c_str()) &&
        velk_atomic_write_file(path.c_str(), text.data(), text.size()))
        return;
    char why[160];
    velk_log_at(VELK_LOG_ERROR, "shaders: cannot write %s: %s: the choice holds for this run\n", path.c_str(),
                velk_strerror(errno, why, sizeof why));
}

int velk_shaders_scan_dirs(const char *const *dirs, int count)
{
    velk_shaders_clear();
    std::vector<std::string> names;
    for (int k = 0; k < count; k++) {
        if (!dirs[k] || !*dirs[k])
            continue;
        std::string dir = std::string(dirs[k]) + "/shaders";
        // A missing folder leaves `names` empty, since the list is cleared before the folder is
        // opened, so the names of the previous one are not loaded twice.
        shader_list_dir(dir.c_str(), &names);
        for (const std::string &name : names) {
            velk_shader_def d;
            if (shader_load_def(dir.c_str(), name.c_str(), &d, 1))
                store(&d);
        }
    }
    // Must follow the loading of every folder: a choice is looked up by file name, and an effect
    // not yet in the table would be skipped.
    read_choices();
    g_shaders.changes++;
    return g_shaders.count;
}

int velk_shaders_scan()
{
    // The mods come after the engine, the one of highest priority last, so
    // that it wins an effect of the same file name.
    const char *dirs[VELK_MOD_MAX + 1];
    int count = 0;
    dirs[count++] = velk_content_engine_scripts();
    // With three mods this adds 2, 1, 0, so mod 0 comes last and wins. The cap at VELK_MOD_MAX
    // keeps the count within the array, whose extra place is the engine's.
    for (int i = std::min(velk_modfiles_count(), VELK_MOD_MAX) - 1; i >= 0; i--)
        dirs[count++] = velk_modfiles_dir(i);
    return velk_shaders_scan_dirs(dirs, count);
}

// The pointer leads into the global table, so it must not be kept across a rescan, which frees the
// texts and refills the entries.
const velk_shader_def *velk_shaders_get(int n)
{
    return n >= 0 && n < g_shaders.count ? &g_shaders.defs[n] : nullptr;
}

int velk_shaders_count() { return g_shaders.count; }

int velk_shaders_current_of(int slot) { return slot == 0 || slot == 1 ? g_shaders.slots[slot].chosen : -1; }

static void changed()
{
    save_choices();
    g_shaders.changes++;
}

void velk_shaders_choose(int n)
{
    // A number outside the table, such as -1, turns off the scene shader only; the screen slot is
    // left alone.
    if (n < 0 || n >= g_shaders.count) {
        velk_shaders_choose_off(0);
        return;
    }
    int slot = velk_shader_is_screen(&g_shaders.defs[n]) ? 1 : 0;
    velk_shader_slot *s = &g_shaders.slots[slot];
    int old[VELK_SHADER_PARAMS];
    // The old values are kept for comparison, because choosing the current effect again resets its
    // parameters to their defaults. The file is written only if the effect or a value really
    // changed.
    std::memcpy(old, s->values, sizeof old);
    int was = s->chosen;
    s->chosen = n;
    slot_defaults(slot);
    if (was != n || std::memcmp(old, s->values, sizeof old) != 0)
        changed();
}

void velk_shaders_choose_off(int slot)
{
    if (slot != 0 && slot != 1)
        return;
    velk_shader_slot *s = &g_shaders.slots[slot];
    std::memset(s->values, 0, sizeof s->values);
    // A slot that is already off causes no write and no new change count.
    if (s->chosen < 0)
        return;
    s->chosen = -1;
    changed();
}

int velk_shaders_param_of(int slot, int i)
{
    if ((slot != 0 && slot != 1) || i < 0 || i >= VELK_SHADER_PARAMS)
        return 0;
    // The answer is an index into the parameter's values, not the value itself. Parameters the
    // effect does not have read as 0.
    return g_shaders.slots[slot].values[i];
}

void velk_shaders_set_param_of(int slot, int i, int v)
{
    if (slot != 0 && slot != 1)
        return;
    velk_shader_slot *s = &g_shaders.slots[slot];
    if (s->chosen < 0 || s->chosen >= g_shaders.count)
        return;
    const velk_shader_def *d = &g_shaders.defs[s->chosen];
    if (i < 0 || i >= d->param_count)
        return;
    int count = d->params[i].value_count;
    // Wraps at both ends, so a caller can step by one either way. With 3 values, 3 becomes 0; -1 %
    // 3 is -1 in C++, and adding 3 gives 2.
    v %= count;
    if (v < 0)
        v += count;
    if (s->values[i] == v)
        return;
    s->values[i] = v;
    changed();
}

// Folds the table and the choices into a running hash. Whole structs and arrays go in, bytes after
// a text's end included, which relies on definitions and slots having been zeroed before they were
// filled.
std::uint32_t velk_shaders_fold(std::uint32_t hash)
{
    hash = velk_fnv(hash, &g_shaders.count, sizeof g_shaders.count);
    for (int i = 0; i < g_shaders.count; i++) {
        const velk_shader_def *d = &g_shaders.defs[i];
        hash = velk_fnv(hash, d->file, sizeof d->file);
        hash = velk_fnv(hash, d->name, sizeof d->name);
        hash = velk_fnv(hash, &d->param_count, sizeof d->param_count);
        for (int p = 0; p < d->param_count; p++)
            hash = velk_fnv(hash, &d->params[p], sizeof d->params[p]);
        for (int s = 0; s < 3; s++) {
            // Only whether a text and a build exist is hashed, not their content, so an edited
            // shader text alone leaves the result the same.
            std::uint8_t has[2] = {d->glsl[s] != nullptr, d->spirv[s] != nullptr};
            hash = velk_fnv(hash, has, 2);
        }
    }
    for (const auto &s : g_shaders.slots) {
        hash = velk_fnv(hash, &s.chosen, sizeof s.chosen);
        hash = velk_fnv(hash, s.values, sizeof s.values);
    }
    std::uint8_t flags[2] = {g_shaders.runnable, g_shaders.es2};
    return velk_fnv(hash, flags, 2);
}

int velk_shaders_runnable() { return g_shaders.runnable; }
int velk_shaders_vulkan_only() { return g_shaders.vulkan_only; }
int velk_shaders_es2() { return g_shaders.es2; }
