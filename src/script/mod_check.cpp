// The mod checker: what a mod folder holds (its files by where they lie, its
// scripts compiled and their calls into the engine), the game's own load of
// the mod through the loader the engine hands in, and a summary.
#include "script/mod_tools.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "codec/vdat.h"
#include "extract/mods.h"
#include "script/api.h"
#include "script/mod_tools_local.h"
#include "script/script.h"
#include "util/blob.h"
#include "util/strings.h"

namespace {

velk_mod_loader_fn g_loader;

constexpr std::size_t SCAN_BYTES = 1u << 20; // of a Lua file scanned for API use
constexpr int SCAN_WARNINGS = 8;             // API warnings a file

enum path_class { UNUSED = 0, MOD_FILE, DATA_FILE, SCRIPT, TEXTURE, CARRIED };

struct file_entry {
    std::string path;
    bool used;
};

struct checker {
    const char *dir;
    velk_mod_report *rep;
    velk_finding_fn fn;
    void *user;
    std::vector<file_entry> files; // sorted by path once the walk is done
    bool full;

    std::vector<std::string> said; // each finding is given once

    void say_text(int level, const char *text)
    {
        const std::string key = std::to_string(level) + text;
        if (std::find(said.begin(), said.end(), key) != said.end())
            return;
        said.push_back(key);
        if (level >= 3)
            rep->errors++;
        else if (level == 2)
            rep->warnings++;
        if (fn)
            fn(user, level, text);
    }

    void say(int level, const char *fmt, ...) __attribute__((format(printf, 3, 4)))
    {
        va_list args;
        va_start(args, fmt);
        // A finding is whole at any length: a deep folder never cuts it.
        const std::string text = velk_vformat(fmt, args);
        va_end(args);
        say_text(level, text.c_str());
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

// What mod.vdat should say beyond what the game reads: who made the mod and
// under which terms. (The game's reader says what it refuses or warns of.)
void check_mod_vdat(checker *c, vdat_file *t)
{
    const int ms = vdat_section(t, "mod");
    char text[1024] = "";
    const auto has = [&](const char *key) {
        return ms >= 0 && velk_mods_one_text(t, ms, key, text, sizeof text, nullptr, 0) && text[0];
    };
    // A name longer than the game keeps is not the mod's name in the game
    // (its load says so): the folder's name is.
    const std::string folder = c->dir;
    if (has("name") && std::strlen(text) < sizeof c->rep->name)
        std::memcpy(c->rep->name, text, std::strlen(text) + 1);
    else if (has("name"))
        std::snprintf(c->rep->name, sizeof c->rep->name, "%.60s", folder.substr(folder.rfind('/') + 1).c_str());
    else if (ms >= 0)
        c->say(2, "mod.vdat: no [mod] name: the directory's name is used");
    if (!has("author"))
        c->say(2, "mod.vdat: no author");
    if (!has("license"))
        c->say(2, "mod.vdat: no license: say under which terms the mod is shared");
    const int cs = vdat_section(t, "credits");
    if (cs < 0 || vdat_rows(t, cs) <= 0)
        c->say(2, "mod.vdat: no [credits: what who license] rows: name the author of each work in the mod");
}

// The dancers a mod brings: its roster's rows, else its dancer files.
int count_dancers(checker *c)
{
    if (!c->find("data/roster.vdat")) {
        int n = 0;
        for (const file_entry &f : c->files)
            n += starts(f.path, "data/dancers/") && ends(f.path, ".vdat") && f.path.find('/', 13) == std::string::npos;
        return n;
    }
    vdat_file *t = vdat_load((std::string(c->dir) + "/data/roster.vdat").c_str(), nullptr, 0);
    const int ds = vdat_section(t, "dancers");
    int n = 0;
    for (int r = 0; ds >= 0 && r < vdat_rows(t, ds); r++) {
        char code[16] = "", base[16] = "";
        n += vdat_row_text(t, ds, r, 0, code, sizeof code) && vdat_row_text(t, ds, r, 1, base, sizeof base) &&
             code[0] && base[0];
    }
    vdat_free(t);
    return n;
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

// Every Lua file compiled (text only) and scanned for the engine's API; the
// summary counts each but the stage definitions as a script.
void check_lua_files(checker *c)
{
    velk_script *s = velk_script_create(nullptr, 0);
    lua_State *L = velk_script_state(s);
    for (file_entry &f : c->files) {
        if (!ends(f.path, ".lua"))
            continue;
        if (f.path != "custom_stages.lua")
            c->rep->scripts++;
        blob b{};
        if (!blob_read_file(&b, (std::string(c->dir) + "/" + f.path).c_str())) {
            c->say(3, "%s: cannot be read", f.path.c_str());
            continue;
        }
        const std::string chunk = "@" + f.path;
        if (L && luaL_loadbufferx(L, reinterpret_cast<const char *>(b.data), b.length, chunk.c_str(), "t") != LUA_OK) {
            // Named by the file, as the game's load names it.
            const std::string why = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "cannot be compiled";
            c->say(3, "%s%s", why.compare(0, f.path.size() + 1, f.path + ":") == 0 ? "" : (f.path + ": ").c_str(),
                   why.c_str());
        }
        if (L)
            lua_settop(L, 0);
        scan_api(c, f.path, b.data, b.length < SCAN_BYTES ? b.length : SCAN_BYTES);
        blob_free(&b);
    }
    velk_script_destroy(s);
}

// The files still unused that another file of the mod names: its name
// (the last part), or a script's module name, stands in the text of one of
// the mod's tables, scripts or glTF files, not inside a longer name. A file
// a stage names is the mod's even when the game does not load the stage
// (another mod defines it first, no game data to load it over), which the
// findings say on their own.
void mark_named(checker *c)
{
    constexpr std::size_t TEXT_BUDGET = 64u << 20; // read of all the mod's texts together
    struct text {
        const file_entry *file;
        std::string bytes;
    };
    std::vector<text> texts;
    std::size_t read = 0;
    for (const file_entry &f : c->files) {
        if (!(ends(f.path, ".vdat") || ends(f.path, ".lua") || ends(f.path, ".gltf") || ends(f.path, ".glb")) ||
            read >= TEXT_BUDGET)
            continue;
        blob b{};
        if (!blob_read_file(&b, (std::string(c->dir) + "/" + f.path).c_str()))
            continue;
        const std::size_t n = std::min<std::size_t>(b.length, std::min(SCAN_BYTES, TEXT_BUDGET - read));
        texts.push_back({&f, std::string(reinterpret_cast<const char *>(b.data), n)});
        read += n;
        blob_free(&b);
    }
    const auto name_char = [](char ch) {
        return word_char(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-';
    };
    const auto names = [&](const std::string &t, const std::string &name) {
        for (std::size_t at = t.find(name); at != std::string::npos; at = t.find(name, at + 1))
            if ((at == 0 || !name_char(t[at - 1])) &&
                (at + name.size() == t.size() || !name_char(t[at + name.size()])))
                return true;
        return false;
    };
    for (file_entry &f : c->files) {
        if (f.used)
            continue;
        std::vector<std::string> wanted{f.path.substr(f.path.rfind('/') + 1)};
        if (ends(f.path, ".lua")) {
            std::string module = f.path.substr(0, f.path.size() - 4);
            if (ends(module, "/init"))
                module.resize(module.size() - 5);
            std::replace(module.begin(), module.end(), '/', '.');
            wanted.push_back(module);
        }
        for (const text &t : texts)
            for (const std::string &name : wanted)
                if (!f.used && t.file != &f && names(t.bytes, name))
                    f.used = true;
    }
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
    c->files.push_back(file_entry{rel, false});
    return 1;
}

// The load's findings and the files it read.
void loaded_finding(void *user, int level, const char *text)
{
    static_cast<checker *>(user)->say_text(level, text);
}

void loaded_file(void *user, const char *rel)
{
    if (file_entry *f = static_cast<checker *>(user)->find(rel))
        f->used = true;
}

} // namespace

void velk_mod_check_set_loader(velk_mod_loader_fn fn)
{
    g_loader = fn;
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
    checker c{folder.c_str(), rep, report, user, {}, false, {}};

    // A file the game would never read stops the check before any is read.
    if (velk_modfiles_oversized(c.dir, oversized, &c) > 0)
        return 0;
    const std::string path = folder + "/mod.vdat";
    blob b{};
    if (!blob_read_file(&b, path.c_str())) {
        c.say(3, "no mod.vdat: not a mod");
        return 0;
    }
    char err[1400] = "";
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
    for (file_entry &f : c.files) {
        const path_class k = classify(f.path);
        f.used = k != UNUSED;
        rep->data_files += k == DATA_FILE;
        rep->textures += k == TEXTURE;
    }
    rep->dancers = count_dancers(&c);

    // The game's own load of the mod: what its readers refuse or warn of.
    velk_mod_loaded loaded{};
    if (g_loader)
        g_loader(c.dir, scripts, loaded_finding, loaded_file, &c, &loaded);
    else
        c.say(1, "the mod is not loaded here: the game's tools (--check-mod) load it as the game does");
    rep->stages = loaded.stages;
    if (loaded.dancers > rep->dancers)
        rep->dancers = loaded.dancers;

    check_lua_files(&c);
    mark_named(&c);
    for (const file_entry &f : c.files)
        if (!f.used) {
            // A picture in a texture folder meant to replace one, in a form
            // the texture hook never looks for (it opens NNN.png alone).
            const std::size_t dot = f.path.rfind('.');
            const std::string ext = dot == std::string::npos ? "" : f.path.substr(dot);
            if (starts(f.path, "textures/") && (ext == ".jpg" || ext == ".jpeg" || ext == ".JPG" || ext == ".JPEG" ||
                                                ext == ".bmp" || ext == ".tga" || ext == ".webp" || ext == ".gif"))
                c.say(2, "%s: a replacement texture is read only as a PNG named NNN.png (an RGBA PNG, or an 8-bit grey "
                         "PNG of palette indices with NNN.pal.png): convert it (convert %s PNG32:%s.png); carried, "
                         "not used",
                      f.path.c_str(), f.path.c_str(), f.path.substr(0, dot).c_str());
            else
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
