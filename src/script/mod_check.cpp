// The mod checker: reads a mod folder's files, runs its custom stage
// definitions in a state of their own, follows every path its files name,
// checks its dancers' models and its scripts' calls into the engine.
#include "script/mod_tools.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "codec/image.h"
#include "codec/texture.h"
#include "codec/texture_png.h"
#include "codec/vdat.h"
#include "extract/mods.h"
#include "script/api.h"
#include "script/content_local.h"
#include "script/mod_settings.h"
#include "script/mod_tools_local.h"
#include "script/script.h"
#include "util/blob.h"
#include "util/mem.h"
#include "util/safe_path.h"

namespace {

velk_model_check_fn g_model_check;
velk_stage_check_fn g_stage_check;
velk_texture_size_fn g_texture_size;
char g_disc_tables[1024]; // the game data's content folder, "" for none

constexpr int MAX_PARTS = 64;               // parts a normalised path keeps
constexpr std::size_t SCAN_BYTES = 1u << 20; // of a Lua file scanned for API use
constexpr int SCAN_WARNINGS = 8;             // API warnings a file
constexpr int CLIP_ROWS = 84;
constexpr int LIST_ENTRIES = 4096;           // entries of a stage's list looked at

enum path_class { UNUSED = 0, MOD_FILE, DATA_FILE, SCRIPT, TEXTURE, CARRIED };

struct file_entry {
    std::string path;
    bool used;
    bool broken; // a data file whose reading was already reported
};

struct checker {
    const char *dir;
    const char *scripts;
    velk_mod_report *rep;
    velk_finding_fn fn;
    void *user;
    std::vector<file_entry> files; // sorted by path once the walk is done
    bool full;
    bool sizes_unchecked = false; // said once: no game data to compare sizes with

    void say(int level, const char *fmt, ...) __attribute__((format(printf, 3, 4)))
    {
        char text[VELK_FINDING_TEXT];
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(text, sizeof text, fmt, args);
        va_end(args);
        if (level >= 3)
            rep->errors++;
        else if (level == 2)
            rep->warnings++;
        if (fn)
            fn(user, level, text);
    }

    file_entry *find(const std::string &rel)
    {
        auto it = std::lower_bound(files.begin(), files.end(), rel,
                                   [](const file_entry &f, const std::string &p) { return f.path < p; });
        return it != files.end() && it->path == rel ? &*it : nullptr;
    }
};

bool starts(const std::string &s, const char *prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

bool ends(const std::string &s, const char *suffix)
{
    const std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

path_class classify(const std::string &p)
{
    if (p == "mod.vdat" || p == "custom_stages.lua" || p == "completion.lua")
        return MOD_FILE;
    if (starts(p, "data/") && ends(p, ".vdat"))
        return DATA_FILE;
    for (const char *top : {"stages/", "effects/", "styles/", "auto/", "mods/"})
        if (starts(p, top) && ends(p, ".lua"))
            return SCRIPT;
    if (starts(p, "textures/") && ends(p, ".png"))
        return TEXTURE;
    for (const char *top : {"assets/", "lang/", "shaders/"})
        if (starts(p, top))
            return CARRIED;
    return UNUSED;
}

// The base folder, "/" and the path with "." and empty parts dropped and
// ".." taking the part before it (never above the mod's top), at most 64
// parts and 299 characters.
std::string normalise(const char *base, const char *path)
{
    std::string joined = base && base[0] ? std::string(base) + "/" + path : std::string(path);
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= joined.size()) {
        std::size_t slash = joined.find('/', at);
        if (slash == std::string::npos)
            slash = joined.size();
        const std::string part = joined.substr(at, slash - at);
        at = slash + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        if (parts.size() < MAX_PARTS)
            parts.push_back(part);
    }
    std::string out;
    for (const std::string &p : parts)
        out += (out.empty() ? "" : "/") + p;
    if (out.size() > VELK_MOD_CHECK_PATH - 1)
        out.resize(VELK_MOD_CHECK_PATH - 1);
    return out;
}

bool regular_file(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A path a file names. 1 when it names a file: its full path in *full, and
// its path in the mod in *rel (empty for an absolute path). A miss is a
// finding at `level`; an absolute path is a warning of its own.
int path_rule(checker *c, const char *where, const char *base, const char *path, const char *what, int level,
              std::string *full = nullptr, std::string *rel = nullptr)
{
    if (rel)
        rel->clear();
    if (!path || !path[0])
        return 0;
    if (path[0] == '/') {
        c->say(2, "%s: %s is an absolute path (%s): the mod will not work elsewhere", where, what, path);
        if (full)
            *full = path;
        return regular_file(path);
    }
    const std::string norm = normalise(base, path);
    if (file_entry *f = c->find(norm)) {
        f->used = true;
        if (full)
            *full = std::string(c->dir) + "/" + norm;
        if (rel)
            *rel = norm;
        return 1;
    }
    c->say(level, "%s: %s %s is missing (looked for %s)", where, what, path, norm.c_str());
    return 0;
}

// A module a file names: in the mod, or a regular file of the engine's scripts.
int module_rule(checker *c, const char *where, const char *module)
{
    std::string file = module ? module : "";
    std::replace(file.begin(), file.end(), '.', '/');
    file += ".lua";
    if (file_entry *f = c->find(file)) {
        f->used = true;
        return 1;
    }
    if (c->scripts && c->scripts[0] && velk_safe_relative_name(file.c_str()) &&
        regular_file(std::string(c->scripts) + "/" + file))
        return 1;
    c->say(3, "%s: the script %s is missing (%s in the mod, or the engine's)", where, module ? module : "",
           file.c_str());
    return 0;
}

// A table of the mod by its relative path; a failure is reported once.
vdat_file *load_table(checker *c, const std::string &rel)
{
    file_entry *f = c->find(rel);
    if (f && f->broken)
        return nullptr;
    blob b{};
    vdat_file *t = nullptr;
    if (!blob_read_file(&b, (std::string(c->dir) + "/" + rel).c_str())) {
        c->say(3, "%s: cannot be read", rel.c_str());
    } else {
        char err[300] = "";
        t = vdat_parse(b.data, b.length, rel.c_str(), err, sizeof err);
        if (!t)
            c->say(3, "%s", err[0] ? err : (rel + ": cannot be read").c_str());
        blob_free(&b);
    }
    if (!t && f)
        f->broken = true;
    return t;
}

// The model check's findings without its line a slot.
struct relay {
    checker *c;
};

void relay_finding(void *user, int level, const char *text)
{
    checker *c = static_cast<relay *>(user)->c;
    if (std::strncmp(text, "  slot", 6) != 0)
        c->say(level, "%s", text);
}

void check_dancer(checker *c, const std::string &rel, vdat_file *t, bool own)
{
    const char *where = rel.c_str();
    const int ds = vdat_section(t, "dancer");
    char model[256] = "", model_b[256] = "";
    const bool has_model = ds >= 0 && vdat_text(t, ds, "model", model, sizeof model) && model[0];
    if (has_model) {
        std::string full, rel_model;
        // The game joins the model to the dancer file's folder in a record
        // of 256 characters: a deeper folder leaves the dancer out.
        const std::size_t joined = std::strlen(c->dir) + std::strlen("/data/dancers/") + std::strlen(model);
        if (model[0] != '/' && joined >= sizeof velk_character_rec::model)
            c->say(3, "%s: the model's path is %zu characters here, the game reads at most %zu: use a shorter mods "
                      "folder or file name", where, joined, sizeof velk_character_rec::model - 1);
        if (path_rule(c, where, "data/dancers", model, "the model", 3, &full, &rel_model) && !rel_model.empty()) {
            std::vector<velk_clip_row> rows;
            const int cs = vdat_section(t, "clips");
            for (int r = 0; cs >= 0 && r < vdat_rows(t, cs) && static_cast<int>(rows.size()) < CLIP_ROWS; r++) {
                velk_clip_row row{};
                vdat_row_text(t, cs, r, 0, row.slot, sizeof row.slot);
                vdat_row_text(t, cs, r, 1, row.anim, sizeof row.anim);
                rows.push_back(row);
            }
            if (g_model_check) {
                // The model stands as the round's loader places it: the
                // file's unit applied to the model, its scale to the dancer.
                char head[64] = "";
                vdat_text(t, ds, "head_joint", head, sizeof head);
                velk_model_stand stand{1.0f, 0, false, head};
                char text[64] = "";
                double unit = 0;
                if (vdat_text(t, ds, "unit", text, sizeof text) && content_decimal(text, &unit) && unit > 0 &&
                    unit <= 3.4e38)
                    stand.unit = static_cast<float>(unit);
                std::int64_t scale = 0;
                if (vdat_has(t, ds, "scale") && vdat_ints(t, ds, "scale", &scale, 1) == 1 && scale >= 1 &&
                    scale <= 65535) {
                    stand.scale = static_cast<int>(scale);
                    stand.scale_given = true;
                }
                relay rl{c};
                g_model_check(full.c_str(), rows.data(), static_cast<int>(rows.size()), &stand, relay_finding, &rl,
                              nullptr);
            } else {
                c->say(1, "%s: the model %s is not checked here", where, model);
            }
        }
    }
    if (ds >= 0 && vdat_text(t, ds, "model_b", model_b, sizeof model_b))
        path_rule(c, where, "data/dancers", model_b, "costume B's model", 3);
    // The attack effect's script: the engine runs it in every attack.
    const int es = vdat_section(t, "effect");
    char effect[256] = "";
    if (es >= 0 && vdat_text(t, es, "script", effect, sizeof effect) && effect[0])
        module_rule(c, where, effect);
    const int ss = vdat_section(t, "sounds");
    for (int r = 0; ss >= 0 && r < vdat_rows(t, ss); r++) {
        char file[256] = "";
        if (vdat_row_text(t, ss, r, 1, file, sizeof file))
            path_rule(c, where, "data/dancers", file, "the sound", 2);
    }
    if (own && !has_model)
        c->say(3, "%s: a dancer of its own (base -) needs a model", where);
    if (own && (ds < 0 || !vdat_has(t, ds, "stage")))
        c->say(2, "%s: no stage: the dancer dances on the debug stage", where);
}

void say_finding(void *user, int level, const char *text)
{
    static_cast<checker *>(user)->say(level, "%s", text);
}

// The mod's settings read as the game reads them: each section it refuses
// is an error (a script then reads nil), a name given twice a warning.
void check_settings(checker *c, vdat_file *t)
{
    std::string mod = c->rep->name;
    if (mod.empty()) {
        mod = c->dir;
        while (!mod.empty() && mod.back() == '/')
            mod.pop_back();
        mod = mod.substr(mod.rfind('/') + 1);
    }
    std::vector<std::string> names;
    for (int s = vdat_section_next(t, -1, "setting"); s >= 0; s = vdat_section_next(t, s, "setting")) {
        velk_modsetting_rec r{};
        if (!velk_modsetting_read(t, s, mod.c_str(), &r, say_finding, c))
            continue;
        if (std::find(names.begin(), names.end(), r.name) != names.end())
            c->say(2, "data/settings.vdat:%d: the setting %s is declared twice: the game keeps the first",
                   vdat_item_line(t, s, 0), r.name);
        else
            names.emplace_back(r.name);
    }
}

void check_behaviours(checker *c, const std::string &rel, vdat_file *t)
{
    for (int s = vdat_section_next(t, -1, "behaviour"); s >= 0; s = vdat_section_next(t, s, "behaviour")) {
        char script[256] = "";
        if (vdat_text(t, s, "script", script, sizeof script) && script[0])
            module_rule(c, rel.c_str(), script);
    }
}

// A replacement texture (a palette picture beside it is the texture's own
// palette, not a texture): it must decode as the game decodes it.
void check_texture(checker *c, const std::string &rel)
{
    if (ends(rel, ".pal.png"))
        return;
    const std::string path = std::string(c->dir) + "/" + rel;
    const std::string pal_path = path.substr(0, path.size() - 4) + ".pal.png";
    blob png{}, pal{};
    velk_texture tex{};
    int ok = blob_read_file(&png, path.c_str());
    if (ok && regular_file(pal_path))
        blob_read_file(&pal, pal_path.c_str());
    ok = ok && velk_texture_decode(png.data, png.length, pal.data, pal.length, &tex);
    char why[400] = "it cannot be read";
    if (!ok && png.data)
        velk_mods_texture_refusal(png.data, png.length, pal.data, pal.length, why, sizeof why);
    blob_free(&png);
    blob_free(&pal);
    if (!ok) {
        c->say(3, "%s: does not decode as a texture (the game leaves the original in its place): %s", rel.c_str(), why);
        return;
    }
    // The game takes a replacement only at the original's size.
    const std::size_t slash = rel.rfind('/');
    const std::string archive = rel.substr(9, slash > 9 ? slash - 9 : 0), name = rel.substr(slash + 1);
    char *end = nullptr;
    const long index = std::strtol(name.c_str(), &end, 10);
    unsigned w = 0, h = 0;
    if (!g_texture_size) {
        if (!c->sizes_unchecked)
            c->say(1, "%s: the textures' sizes are not checked: no game data to compare them with", rel.c_str());
        c->sizes_unchecked = true;
    } else if (archive.empty() || end == name.c_str() || std::strcmp(end, ".png") != 0 || index < 0 ||
               index > 0xffff) {
        c->say(2, "%s: not a texture's name (textures/ARCHIVE/NNN.png): the game does not use it", rel.c_str());
    } else if (char missing[300] = ""; !g_texture_size(archive.c_str(), static_cast<int>(index), &w, &h, missing,
                                                       sizeof missing)) {
        c->say(2, "%s: the game data has %s: the picture replaces nothing", rel.c_str(), missing);
    } else if (static_cast<unsigned>(tex.width) != w || static_cast<unsigned>(tex.height) != h) {
        c->say(3, "%s: is %ux%u, the original %ux%u: the game does not use it", rel.c_str(),
               static_cast<unsigned>(tex.width), static_cast<unsigned>(tex.height), w, h);
    }
    velk_texture_free(&tex);
}

// A text that takes one value, read as the game reads it: several unquoted
// words are a warning that asks to quote them.
bool one_text(checker *c, const vdat_file *t, int s, const char *key, char *buf, std::size_t size)
{
    char warn[1400];
    const bool has = s >= 0 && velk_mods_one_text(t, s, key, buf, size, warn, sizeof warn) && buf[0];
    if (s >= 0 && warn[0])
        c->say(2, "%s", warn);
    return has;
}

void check_mod_vdat(checker *c, vdat_file *t)
{
    const int ms = vdat_section(t, "mod");
    char text[256] = "";
    const bool named = one_text(c, t, ms, "name", text, sizeof text);
    if (named)
        std::snprintf(c->rep->name, sizeof c->rep->name, "%.63s", text);
    else
        c->say(2, "mod.vdat: no [mod] name: the directory's name is used");
    if (!one_text(c, t, ms, "author", text, sizeof text))
        c->say(2, "mod.vdat: no author");
    if (!one_text(c, t, ms, "license", text, sizeof text))
        c->say(2, "mod.vdat: no license: say under which terms the mod is shared");
    one_text(c, t, ms, "version", text, sizeof text);
    one_text(c, t, ms, "url", text, sizeof text);
    const int cs = vdat_section(t, "credits");
    if (cs < 0 || vdat_rows(t, cs) <= 0)
        c->say(2, "mod.vdat: no [credits: what who license] rows: name the author of each work in the mod");
}

// The codes of every installed mod's roster but this mod's own, with their
// mod's name: the game reads them all, and an earlier mod keeps a code.
std::vector<std::pair<std::string, std::string>> installed_codes(const checker *c)
{
    std::vector<std::pair<std::string, std::string>> codes;
    char self[PATH_MAX], other[PATH_MAX];
    const bool resolved = realpath(c->dir, self) != nullptr;
    for (int i = 0; i < velk_modfiles_count(); i++) {
        const char *name = velk_modfiles_name(i);
        char path[1200];
        if ((resolved && realpath(velk_modfiles_dir(i), other) && std::strcmp(self, other) == 0) ||
            (name && std::strcmp(name, c->rep->name) == 0) || !velk_modfiles_file(i, "data/roster.vdat", path, sizeof path))
            continue;
        vdat_file *t = vdat_load(path, nullptr, 0);
        const int ds = vdat_section(t, "dancers");
        for (int r = 0; ds >= 0 && r < vdat_rows(t, ds); r++) {
            char code[16] = "";
            if (vdat_row_text(t, ds, r, 0, code, sizeof code) && code[0])
                codes.emplace_back(code, name ? name : "");
        }
        vdat_free(t);
    }
    return codes;
}

void check_roster(checker *c)
{
    vdat_file *t = load_table(c, "data/roster.vdat");
    const int ds = vdat_section(t, "dancers");
    std::vector<std::string> seen;
    const auto installed = ds >= 0 ? installed_codes(c) : std::vector<std::pair<std::string, std::string>>{};
    for (int r = 0; ds >= 0 && r < vdat_rows(t, ds); r++) {
        char code[16] = "", base[16] = "";
        if (!vdat_row_text(t, ds, r, 0, code, sizeof code) || !vdat_row_text(t, ds, r, 1, base, sizeof base) ||
            !code[0] || !base[0])
            continue;
        // The content takes a code once: a second row of it is refused.
        if (std::find(seen.begin(), seen.end(), code) != seen.end()) {
            c->say(3, "data/roster.vdat:%d: %s is listed twice (the game keeps the first)", vdat_row_line(t, ds, r),
                   code);
            continue;
        }
        seen.emplace_back(code);
        c->rep->dancers++;
        for (const auto &[taken, mod] : installed)
            if (taken == code)
                c->say(2, "data/roster.vdat:%d: %s is also a dancer of the installed mod %s: the mod first in the mods' "
                          "order keeps the code, the other's dancer is left out",
                       vdat_row_line(t, ds, r), code, mod.c_str());
        std::string file = "data/dancers/";
        for (const char *p = code; *p; p++)
            file += static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p + 32 : *p);
        file += ".vdat";
        const bool own = std::strcmp(base, "-") == 0;
        if (file_entry *f = c->find(file)) {
            f->used = true;
            if (vdat_file *d = load_table(c, file)) {
                check_dancer(c, file, d, own);
                vdat_free(d);
            }
        } else if (own) {
            c->say(3, "data/roster.vdat: %s has no base and no %s", code, file.c_str());
        } else {
            c->say(1, "data/roster.vdat: %s is %s under another code (no %s)", code, base, file.c_str());
        }
    }
    vdat_free(t);
}

// The text of field `key` of the table at `t` (raw: no script runs), or "".
std::string text_field(lua_State *L, int t, const char *key)
{
    lua_pushstring(L, key);
    lua_rawget(L, t);
    std::string out;
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
        std::size_t n = 0;
        const char *s = lua_tolstring(L, -1, &n);
        out.assign(s, n);
    }
    lua_pop(L, 1);
    return out;
}

int field_type(lua_State *L, int t, const char *key)
{
    lua_pushstring(L, key);
    lua_rawget(L, t);
    const int type = lua_type(L, -1);
    lua_pop(L, 1);
    return type;
}

void check_stage(checker *c, lua_State *L, int def, const std::string &name)
{
    char where[64];
    std::snprintf(where, sizeof where, "stage %.40s", name.c_str());
    const int base_type = field_type(L, def, "base");
    const bool has_base = base_type == LUA_TSTRING || base_type == LUA_TNUMBER;
    // The content load lays a stage over a disc stage for a string `base`
    // alone; any other value is read as a stage of its own.
    const bool laid = base_type == LUA_TSTRING;
    const std::string data = text_field(L, def, "data");
    std::string full, rel;
    const bool data_ok = !data.empty() && path_rule(c, where, "", data.c_str(), "the data", 3, &full, &rel);
    const file_entry *parsed = rel.empty() ? nullptr : c->find(rel);
    const std::string base = text_field(L, def, "base");
    char err[300] = "";
    if (!data.empty() && !data_ok) {
        // path_rule said why
    } else if (parsed && parsed->broken) {
        c->say(3, "%s: %s does not parse: the game leaves the stage out", where, data.c_str());
    } else if (laid && !g_disc_tables[0]) {
        // Laid over the disc stage's table, its rows are whole or not only
        // against that table, which is in the game data alone.
        c->say(1, "%s: not checked against the disc stage %s (its base and rows): no game data (give --disc or --pack)",
               where, base.c_str());
    } else if (laid) {
        if (!content_check_based_stage(g_disc_tables, base.c_str(), data.empty() ? nullptr : full.c_str(),
                                       rel.empty() ? full.c_str() : rel.c_str(), err, sizeof err))
            c->say(3, "%s: %s: the game leaves the stage out", where, err);
    } else if (data.empty()) {
        c->say(3, "%s: a stage of its own needs `data` (a .vdat with its [chart])", where);
    } else if (!content_check_own_stage(full.c_str(), rel.empty() ? full.c_str() : rel.c_str(), err, sizeof err)) {
        // A stage of its own is read whole by the game's stage reader: what
        // it refuses leaves the stage out of the game.
        c->say(3, "%s: %s: the game leaves the stage out", where, err);
    } else if (vdat_file *t = vdat_load(full.c_str(), nullptr, 0)) {
        if (vdat_section(t, "lights") < 0)
            c->say(2, "%s: %s has no [lights]", where, data.c_str());
        vdat_free(t);
    }
    const std::string mesh = text_field(L, def, "mesh");
    std::string mesh_full;
    if (!mesh.empty()) {
        if (!path_rule(c, where, "", mesh.c_str(), "the mesh", 3, &mesh_full))
            mesh_full.clear();
    }
    if (!mesh_full.empty()) {
        // The round reads the model and its images at the definition's unit.
        lua_pushstring(L, "unit");
        lua_rawget(L, def);
        // As the definitions' reader and the round take it: 1000 when not a
        // number, 1 when not above 0.
        const double unit = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : 1000.0;
        lua_pop(L, 1);
        if (g_stage_check) {
            relay rl{c};
            g_stage_check(mesh_full.c_str(), unit > 0 && unit <= 3.4e38 ? static_cast<float>(unit) : 1.0f,
                          relay_finding, &rl);
        } else {
            c->say(1, "%s: the mesh %s is not checked here", where, mesh.c_str());
        }
    }
    if (mesh.empty() && field_type(L, def, "geometry") != LUA_TFUNCTION && !has_base)
        c->say(3, "%s: a stage of its own needs a `mesh` or a `geometry` function", where);
    const std::string music = text_field(L, def, "music");
    if (!music.empty() && music[0] != '@')
        path_rule(c, where, "", music.c_str(), "the music", 2);
    else if (music.empty() && !has_base)
        c->say(2, "%s: no music: the round plays silent (\"@chart\" is the engine's own)", where);
    const std::string select = text_field(L, def, "select_image");
    if (!select.empty())
        path_rule(c, where, "", select.c_str(), "the select picture", 2);
    if (!has_base && field_type(L, def, "camera") != LUA_TTABLE)
        c->say(2, "%s: no camera path: without the disc's director only a behaviour's camera hook moves the camera",
               where);

    auto each = [&](const char *key, auto &&fn) {
        lua_pushstring(L, key);
        lua_rawget(L, def);
        if (lua_type(L, -1) == LUA_TTABLE) {
            const int list = lua_gettop(L);
            const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, list));
            for (lua_Integer i = 1; i <= n && i <= LIST_ENTRIES; i++) {
                lua_rawgeti(L, list, i);
                fn(lua_gettop(L), static_cast<int>(i));
                lua_settop(L, list);
            }
        }
        lua_pop(L, 1);
    };
    each("images", [&](int v, int) {
        std::string full;
        if (lua_type(L, v) != LUA_TSTRING || !path_rule(c, where, "", lua_tostring(L, v), "the image", 3, &full))
            return;
        // Decoded as the round decodes a stage's pictures.
        blob b{};
        velk_image pic{};
        const bool read = blob_read_file(&b, full.c_str());
        if (read && velk_image_decode(b.data, b.length, &pic)) {
            velk_free(pic.pixels);
        } else {
            char why[160];
            velk_image_refusal(read ? b.data : nullptr, b.length, why, sizeof why);
            c->say(3, "%s: image %s %s", where, lua_tostring(L, v), why);
        }
        blob_free(&b);
    });
    each("sounds", [&](int v, int) {
        if (lua_type(L, v) == LUA_TTABLE) {
            const std::string file = text_field(L, v, "file");
            path_rule(c, where, "", file.c_str(), "the sound", 2);
        }
    });
    each("behaviours", [&](int v, int i) {
        if (lua_type(L, v) != LUA_TTABLE)
            return;
        if (field_type(L, v, "script") == LUA_TSTRING)
            module_rule(c, where, text_field(L, v, "script").c_str());
        else
            c->say(3, "%s: behaviour %d names no script", where, i);
    });
}

void check_custom_stages(checker *c)
{
    const char *dirs[2] = {c->dir, c->scripts};
    velk_script *s = velk_script_create(dirs, c->scripts && c->scripts[0] ? 2 : 1);
    blob b{};
    if (!s || !blob_read_file(&b, (std::string(c->dir) + "/custom_stages.lua").c_str())) {
        c->say(3, "custom_stages.lua: %s", s ? "cannot be read" : "out of memory");
        velk_script_destroy(s);
        return;
    }
    lua_State *L = velk_script_state(s);
    int rc = luaL_loadbufferx(L, reinterpret_cast<const char *>(b.data), b.length, "@custom_stages.lua", "t");
    blob_free(&b);
    if (rc == LUA_OK)
        rc = velk_script_pcall(s, 0, 1, 0);
    if (rc != LUA_OK) {
        const char *msg = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "an error that is not a text";
        c->say(3, "custom_stages.lua: %s", msg);
    } else if (lua_type(L, -1) != LUA_TTABLE) {
        c->say(3, "custom_stages.lua: it returns no table of definitions");
    } else {
        const int defs = lua_gettop(L);
        std::vector<std::string> names;
        lua_pushnil(L);
        while (lua_next(L, defs)) {
            if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TTABLE) {
                std::size_t n = 0;
                const char *k = lua_tolstring(L, -2, &n);
                names.emplace_back(k, n);
            }
            lua_pop(L, 1);
        }
        // By name: the table's own order changes from run to run.
        std::sort(names.begin(), names.end());
        for (const std::string &name : names) {
            lua_pushlstring(L, name.data(), name.size());
            lua_rawget(L, defs);
            c->rep->stages++;
            check_stage(c, L, lua_gettop(L), name);
            lua_settop(L, defs);
        }
    }
    velk_script_destroy(s);
}

bool word_char(unsigned char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
}

// A name of letters, digits and "_" at p (at most 47 characters kept).
std::size_t read_name(const unsigned char *p, std::size_t left, char *out)
{
    std::size_t n = 0;
    while (n < left && word_char(p[n]))
        n++;
    const std::size_t kept = n < 47 ? n : 47;
    std::memcpy(out, p, kept);
    out[kept] = 0;
    return n;
}

// Calls into velk.* that the engine's API table does not document.
void scan_api(checker *c, const std::string &rel, const unsigned char *p, std::size_t len)
{
    int warnings = 0;
    for (std::size_t i = 0; i + 6 < len && warnings < SCAN_WARNINGS; i++) {
        if (p[i] == '-' && p[i + 1] == '-') {
            while (i < len && p[i] != '\n')
                i++;
            continue;
        }
        if (std::memcmp(p + i, "velk.", 5) != 0 || (i > 0 && (word_char(p[i - 1]) || p[i - 1] == '.')))
            continue;
        char module[48], fn[48] = "";
        std::size_t at = i + 5;
        at += read_name(p + at, len - at, module);
        if (!module[0])
            continue;
        const bool has_fn = at < len && p[at] == '.' && read_name(p + at + 1, len - at - 1, fn) > 0;
        i = at - 1;
        if (std::strcmp(module, "gate") == 0)
            continue;
        char full[64];
        std::snprintf(full, sizeof full, "velk.%s", module);
        if (has_fn && !velk_api_has(full, fn)) {
            c->say(2, "%s: %s.%s is not in the engine's API (--dump-api lists it)", rel.c_str(), full, fn);
            warnings++;
        } else if (!has_fn && !velk_api_table(full)) {
            c->say(2, "%s: %s is not in the engine's API (--dump-api lists it)", rel.c_str(), full);
            warnings++;
        }
    }
}

void check_lua_files(checker *c)
{
    velk_script *s = velk_script_create(nullptr, 0);
    lua_State *L = velk_script_state(s);
    for (file_entry &f : c->files) {
        if (!ends(f.path, ".lua"))
            continue;
        blob b{};
        if (!blob_read_file(&b, (std::string(c->dir) + "/" + f.path).c_str())) {
            c->say(3, "%s: cannot be read", f.path.c_str());
            continue;
        }
        // custom_stages.lua was compiled when its definitions ran.
        const std::string chunk = "@" + f.path;
        if (L && f.path != "custom_stages.lua" && luaL_loadbufferx(L, reinterpret_cast<const char *>(b.data), b.length, chunk.c_str(), "t") != LUA_OK)
            c->say(3, "%s", lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "cannot be compiled");
        if (L)
            lua_settop(L, 0);
        scan_api(c, f.path, b.data, b.length < SCAN_BYTES ? b.length : SCAN_BYTES);
        blob_free(&b);
    }
    velk_script_destroy(s);
}

void oversized(void *user, const char *rel, std::uint64_t size)
{
    static_cast<checker *>(user)->say(3,
                                      "%s: %llu bytes, more than the %llu a file of a mod may hold (as in a zip): the "
                                      "game leaves the mod out, and nothing more of it is checked",
                                      rel, static_cast<unsigned long long>(size),
                                      static_cast<unsigned long long>(VELK_MOD_FILE_MAX));
}

void too_long(void *user, const char *folder, const char *name)
{
    static_cast<checker *>(user)->say(2, "%s/%s: the path is too long, not read", folder, name);
}

void outside(void *user, const char *rel)
{
    static_cast<checker *>(user)->say(2, "%s: a link out of the mod, not read", rel);
}

int take_file(void *user, const char *rel, const char *)
{
    checker *c = static_cast<checker *>(user);
    if (static_cast<int>(c->files.size()) >= VELK_MOD_CHECK_FILES) {
        if (!c->full)
            c->say(2, "more than %d files: the rest are not checked", VELK_MOD_CHECK_FILES);
        c->full = true;
        return 1;
    }
    c->files.push_back(file_entry{rel, false, false});
    return 1;
}

} // namespace

void velk_mod_check_set_model_check(velk_model_check_fn fn)
{
    g_model_check = fn;
}

void velk_mod_check_set_stage_check(velk_stage_check_fn fn)
{
    g_stage_check = fn;
}

void velk_mod_check_set_texture_size(velk_texture_size_fn fn)
{
    g_texture_size = fn;
}

void velk_mod_check_set_disc_tables(const char *dir)
{
    std::snprintf(g_disc_tables, sizeof g_disc_tables, "%s", dir ? dir : "");
}

int velk_mod_check(const char *dir, const char *scripts, velk_mod_report *report_out, velk_finding_fn report,
                   void *user)
{
    velk_mod_report local{};
    velk_mod_report *rep = report_out ? report_out : &local;
    *rep = velk_mod_report{};
    // The folder without slashes at its end: the paths the findings name
    // are joined to it.
    std::string folder = dir ? dir : "";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    checker c{folder.c_str(), scripts, rep, report, user, {}, false};

    // A file the game would never read stops the check before any is read.
    if (velk_modfiles_oversized(c.dir, oversized, &c) > 0)
        return 0;
    char path[1200];
    std::snprintf(path, sizeof path, "%.1000s/mod.vdat", c.dir);
    blob b{};
    if (!blob_read_file(&b, path)) {
        c.say(3, "no mod.vdat: not a mod");
        return 0;
    }
    char err[300] = "";
    vdat_file *mod = vdat_parse(b.data, b.length, "mod.vdat", err, sizeof err);
    blob_free(&b);
    if (!mod) {
        c.say(3, "%s", err);
        return 0;
    }
    check_mod_vdat(&c, mod);
    vdat_free(mod);

    velk_mod_walk walk{c.dir, &c, take_file, too_long, outside};
    velk_mod_walk_files(&walk);
    std::sort(c.files.begin(), c.files.end(),
              [](const file_entry &a, const file_entry &b) { return a.path < b.path; });
    rep->files = static_cast<std::int32_t>(c.files.size());

    const bool roster = c.find("data/roster.vdat") != nullptr;
    for (std::size_t i = 0; i < c.files.size(); i++) {
        const std::string rel = c.files[i].path; // a copy: the checks below look files up
        const path_class k = classify(rel);
        if (k != UNUSED)
            c.files[i].used = true;
        if (k == SCRIPT)
            rep->scripts++;
        if (k == TEXTURE) {
            rep->textures++;
            check_texture(&c, rel);
        }
        if (k != DATA_FILE)
            continue;
        rep->data_files++;
        const bool dancer_file = starts(rel, "data/dancers/");
        if (!roster && dancer_file && rel.find('/', 13) == std::string::npos)
            rep->dancers++;
        vdat_file *t = load_table(&c, rel);
        if (!t)
            continue;
        if (starts(rel, "data/stages/"))
            check_behaviours(&c, rel, t);
        if (rel == "data/settings.vdat")
            check_settings(&c, t);
        if (!roster && dancer_file)
            check_dancer(&c, rel, t, false);
        vdat_free(t);
    }
    if (roster)
        check_roster(&c);
    if (c.find("custom_stages.lua"))
        check_custom_stages(&c);
    check_lua_files(&c);
    for (const file_entry &f : c.files)
        if (!f.used) {
            c.say(1, "%s: at no path the engine reads and named by none of the mod's files (carried, not used)",
                  f.path.c_str());
            rep->unused++;
        }
    c.say(1, "%s: %d files: %d stages, %d dancers, %d data files, %d scripts, %d textures, %d unused; %d errors, %d "
             "warnings",
          rep->name[0] ? rep->name : "(unnamed)", rep->files, rep->stages, rep->dancers, rep->data_files, rep->scripts,
          rep->textures, rep->unused, rep->errors, rep->warnings);
    return 1;
}
