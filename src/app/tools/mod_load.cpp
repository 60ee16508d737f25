// The mod check's load: a child process takes the mod into the mod list, runs
// the game's start-up load and a round's set-up for each of the mod's dancers
// and stages over the game data, and hands every refusal of the game's
// readers, each file they took and notes of its own back through a pipe.
#include "app/tools/mod_load.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <signal.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <lua.hpp>

#include "audio/audio_file.h"
#include "codec/image.h"
#include "codec/texture.h"
#include "extract/assets.h"
#include "extract/assets_list.h"
#include "extract/engine_file.h"
#include "extract/mods.h"
#include "game/battle.h"
#include "game/content.h"
#include "gfx/gfx.h"
#include "model/model_check.h"
#include "model/scene.h"
#include "round/setup.h"
#include "scene/effect.h"
#include "scene/stage_scripts.h"
#include "script/content_load.h"
#include "script/custom_stage.h"
#include "script/mod_settings.h"
#include "script/mod_tools_local.h"
#include "script/host.h"
#include "script/script.h"
#include "util/blob.h"
#include "util/log.h"
#include "util/mem.h"
#include "util/refusal.h"
#include "util/strings.h"

namespace {

velk_assets *g_data;

// The longest a load may take before it is stopped (a checked build on a
// busy machine reads a disc's content in well under a minute).
constexpr int LOAD_SECONDS = 600;

// ---------------------------------------------------------------------------
// The child: what it finds, one line each through the pipe

int g_out = -1;

void put(const std::string &line)
{
    for (std::size_t at = 0; at < line.size();) {
        const ssize_t n = write(g_out, line.data() + at, line.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        at += static_cast<std::size_t>(n);
    }
}

// A field of a line: its tabs, newlines and backslashes written as escapes.
std::string field(const char *text)
{
    std::string out;
    for (const char *p = text ? text : ""; *p; p++) {
        if (*p == '\\')
            out += "\\\\";
        else if (*p == '\t')
            out += "\\t";
        else if (*p == '\n')
            out += "\\n";
        else
            out += *p;
    }
    return out;
}

void send_refusal(void *, const velk_refusal *r)
{
    put("R\t" + std::to_string(r->level) + "\t" + field(r->file) + "\t" + std::to_string(r->line) + "\t" +
        field(r->text) + "\n");
}

void send_taken(void *, const char *path)
{
    put("O\t" + field(path) + "\n");
}

// A note of the check's own (not a refusal of the game's).
void note(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void note(int level, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const std::string text = velk_vformat(fmt, args);
    va_end(args);
    put("N\t" + std::to_string(level) + "\t" + field(text.c_str()) + "\n");
}

bool inside(const std::string &dir, const char *path)
{
    return path && std::strncmp(path, dir.c_str(), dir.size()) == 0 && path[dir.size()] == '/';
}

// Up to eight of the names, joined by ", ", and how many more.
std::string some_of(const std::vector<std::string> &names)
{
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < 8; i++)
        out += (i ? ", " : "") + names[i];
    if (names.size() > 8)
        out += " and " + std::to_string(names.size() - 8) + " more";
    return out;
}

// A replacement texture (textures/ARCHIVE/NNN.png) taken as the game takes
// one when it reads that texture of its data: through the mods' texture
// hook, which refuses what it does not take. A picture for no texture of
// the game data is said, with what the data has in its place.
void replace_texture(const std::string &rel)
{
    const std::size_t slash = rel.rfind('/');
    const std::string archive = rel.substr(9, slash > 9 ? slash - 9 : 0), name = rel.substr(slash + 1);
    char *end = nullptr;
    const long index = std::strtol(name.c_str(), &end, 10);
    if (archive.empty() || end == name.c_str() || std::strcmp(end, ".png") != 0 || index < 0 || index > 0xffff) {
        note(2, "%s: not a texture's name (textures/ARCHIVE/NNN.png): the game does not use it", rel.c_str());
        return;
    }
    velk_archive *a = velk_assets_archive(g_data, archive.c_str());
    velk_texture tex{};
    if (a && index < velk_archive_count(a) && velk_archive_kind(a, static_cast<int>(index)) == VELK_ARCHIVE_TEXTURE) {
        if (velk_archive_texture(a, static_cast<int>(index), &tex))
            velk_texture_free(&tex);
        return;
    }
    if (a) {
        std::vector<std::string> have;
        for (int i = 0; i < velk_archive_count(a); i++)
            if (velk_archive_kind(a, i) == VELK_ARCHIVE_TEXTURE)
                have.push_back((i < 100 ? i < 10 ? "00" : "0" : "") + std::to_string(i));
        note(2, "%s: the game data has no texture %ld in %s (its textures: %s): the picture replaces nothing",
             rel.c_str(), index, archive.c_str(), have.empty() ? "none" : some_of(have).c_str());
        return;
    }
    std::string folder = archive.find('/') == std::string::npos ? "" : archive.substr(0, archive.rfind('/'));
    std::vector<std::string> names;
    if (!velk_assets_list(g_data, folder.c_str(), &names) && !folder.empty()) {
        folder.clear();
        velk_assets_list(g_data, "", &names);
    }
    note(2, "%s: the game data has no archive %s (%s%s holds %s): the picture replaces nothing", rel.c_str(),
         archive.c_str(), folder.empty() ? "its top" : "", folder.c_str(),
         names.empty() ? "nothing" : some_of(names).c_str());
}

// The model check's account of a dancer's model (joints, height, clip
// slots), said as notes: what the game refuses or warns of its loaders say.
void describe_finding(void *, int level, const char *text)
{
    if (level == 1 && std::strncmp(text, "  slot", 6) != 0)
        note(1, "%s", text);
    else if (level == 2 && (std::strstr(text, "no slot plays it") || std::strstr(text, "no idle (WAIT)") ||
                            std::strstr(text, "clip slots have an animation") || std::strstr(text, "no animations")))
        note(1, "%s", text);
}

void describe_model(const velk_character_rec *d, const char *path)
{
    velk_clip_row rows[VELK_CONTENT_CLIPS];
    int n = 0;
    for (int k = 0; k < VELK_CONTENT_CLIPS; k++)
        if (d->clips[k][0]) {
            std::snprintf(rows[n].slot, sizeof rows[n].slot, "%d", k);
            std::snprintf(rows[n].anim, sizeof rows[n].anim, "%s", d->clips[k]);
            n++;
        }
    velk_model_stand stand{d->unit > 0 ? d->unit : 1.0f, d->scale, true, d->head_joint};
    velk_model_check(path, rows, n, &stand, describe_finding, nullptr, nullptr);
}

// What the game logs of the mod's scripts while it loads the mod (a module
// or an init that fails, runs past its budget or is switched off), said as
// the game says it.
std::string g_blame; // " (mod NAME): " of the mod checked

void script_logged(int level, const char *line)
{
    if (level < VELK_LOG_ERROR || std::strncmp(line, "script ", 7) != 0 || g_blame.empty())
        return;
    const char *first_end = std::strchr(line, '\n');
    const char *named = std::strstr(line, g_blame.c_str());
    if (!named || (first_end && named > first_end))
        return;
    // Its first line (a traceback follows a module's failure).
    std::string text = line;
    text.erase(std::min(text.find('\n'), text.size()));
    // A behaviour tied to its mod's folder runs as "NAME@N": the same script
    // failing the same way under both names is one finding.
    const std::size_t name_end = text.find(' ', 7);
    const std::size_t at = text.find('@', 7);
    if (at != std::string::npos && name_end != std::string::npos && at < name_end &&
        text.find_first_not_of("0123456789", at + 1) == name_end && name_end > at + 1)
        text.erase(at, name_end - at);
    static std::set<std::string> said;
    if (!said.insert(text).second)
        return;
    put("N\t3\t" + field(("the game logs: " + text).c_str()) + "\n");
}

// The hooks of the mod's loaded modules that rounds call and the check
// does not run (it runs a module and its init): said, with what the game
// does to one that fails.
void unrun_hooks(const std::string &mod)
{
    static const char *const HOOKS[] = {"tick", "frame", "before_lights", "after_lights", "draw",
                                        "late_draw", "camera", "event", "hand", "active"};
    velk_script *s = velk_content_runtime();
    lua_State *L = velk_script_state(s);
    if (!L || !lua_checkstack(L, 8))
        return;
    const int top = lua_gettop(L);
    std::set<std::string> said;
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    const int loaded = lua_gettop(L);
    lua_pushnil(L);
    while (lua_istable(L, loaded) && lua_next(L, loaded)) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
            std::string module = lua_tostring(L, -2);
            const char *owner = velk_script_owner(s, module.c_str());
            // A module tied to its mod's folder is loaded as "NAME@N".
            const std::size_t at = module.rfind('@');
            if (at != std::string::npos && at + 1 < module.size() &&
                module.find_first_not_of("0123456789", at + 1) == std::string::npos)
                module.erase(at);
            std::string hooks;
            for (const char *hook : HOOKS) {
                lua_pushstring(L, hook);
                if (lua_rawget(L, -2) == LUA_TFUNCTION)
                    hooks += (hooks.empty() ? "" : ", ") + std::string(hook);
                lua_pop(L, 1);
            }
            if (owner && mod == owner && !hooks.empty() && said.insert(module).second)
                note(1,
                     "script %s: the check runs its module and its init, not its %s: in a round, a hook that fails on "
                     "%d calls in a row is switched off for the rest of the round",
                     module.c_str(), hooks.c_str(), VELK_HOST_FAILS);
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
}

// The mod's stages: the custom stages its definitions file gives.
std::vector<std::string> mod_stages(const std::string &dir)
{
    std::vector<std::string> codes;
    velk_script *s = velk_content_runtime();
    lua_State *L = velk_script_state(s);
    if (!L)
        return codes;
    const int top = lua_gettop(L);
    velk_custom_stage_push_defs(s);
    lua_pushnil(L);
    while (lua_istable(L, -2) && lua_next(L, -2)) {
        if (lua_type(L, -2) == LUA_TSTRING)
            codes.emplace_back(lua_tostring(L, -2));
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    std::vector<std::string> own;
    for (const std::string &code : codes) {
        velk_custom_stage def{};
        if (velk_custom_stage_get(code.c_str(), &def) && inside(dir, def.file))
            own.push_back(code);
    }
    return own;
}

// The game's other stages whose data file the mod gives (data/stages/
// CODE.vdat: their behaviours), by index.
std::vector<int> behaviour_stages(const std::string &dir, const std::vector<std::string> &custom)
{
    std::vector<int> stages;
    for (int k = 0; k < velk_content_stage_count(); k++) {
        const std::string code = velk_content_get()->stages[k].code;
        char lowered[64], rel[128], path[1200];
        velk_lower_code(code.c_str(), lowered, sizeof lowered);
        std::snprintf(rel, sizeof rel, "data/stages/%s.vdat", lowered);
        velk_engine_file(rel, path, sizeof path);
        if (inside(dir, path) && std::find(custom.begin(), custom.end(), code) == custom.end())
            stages.push_back(k);
    }
    return stages;
}

// A round's set-up of the battle's choices, as the game loads a round.
struct rig {
    velk_gfx *gfx = velk_gfx_create(320, 240);
    velk_scene *scene = static_cast<velk_scene *>(velk_calloc(1, sizeof(velk_scene)));
    velk_setup *setup = static_cast<velk_setup *>(velk_calloc(1, sizeof(velk_setup)));
    velk_battle *battle = static_cast<velk_battle *>(velk_calloc(1, sizeof(velk_battle)));

    rig()
    {
        if (scene && setup) {
            velk_scene_init(scene);
            velk_setup_init(setup, g_data, gfx, scene);
        }
    }
    bool ready() const { return gfx && scene && setup && battle; }
    void round(int dancer1, int dancer2, int costume1, int costume2, int stage)
    {
        if (ready() && velk_battle_start_versus(battle, g_data, 9, dancer1, dancer2, costume1, costume2, stage))
            velk_setup_load_round(setup, battle);
    }
};

// The load, in the child.
void load(const std::string &dir, const char *scripts)
{
    // The mod list as the game reads it, with this mod in it.
    velk_modfiles_also(dir.c_str());
    char real[PATH_MAX] = "";
    if (!realpath(dir.c_str(), real))
        std::snprintf(real, sizeof real, "%s", dir.c_str());
    int self = -1;
    for (int i = 0; i < velk_modfiles_count(); i++) {
        char other[PATH_MAX];
        if (realpath(velk_modfiles_dir(i), other) && std::strcmp(other, real) == 0)
            self = i;
    }
    if (self < 0) {
        note(3, "the game does not take the mod (its mod.vdat says enabled = false, or the game refused it)");
        return;
    }
    const std::string name = velk_modfiles_name(self);
    put("M\t" + field(name.c_str()) + "\n");
    g_blame = " (mod " + name + "): ";
    if (!g_data) {
        note(2, "no game data: the mod is not loaded as the game loads it, so its tables, models, pictures and sounds "
                "are not checked (give --disc DIR-or-IMAGE or --pack FILE.velkpak, or run the game once)");
        return;
    }
    // The start-up: the content load with the mods, their settings, and the
    // scripted scene's layers, so that a round runs its behaviours and
    // effects as the game's do.
    velk_modfiles_install();
    velk_effect_layer_install();
    velk_stage_layer_install();
    char tables[1024];
    if (!velk_content_tables_of(g_data, tables, sizeof tables)) {
        note(3, "the game data's content could not be read: the mod is not loaded as the game loads it");
        return;
    }
    // The settings are read by the load (the caller's may be read already).
    velk_modsettings_reset();
    const int before = velk_content_mods_left_out();
    const int loaded = velk_content_ensure(g_data, scripts && scripts[0] ? scripts : velk_content_engine_scripts(),
                                           tables);
    for (int i = before; i < velk_content_mods_left_out(); i++) {
        const char *file = nullptr;
        if (name == velk_content_mod_left_out(i, &file, nullptr))
            note(1, "the game leaves the whole mod out for %s (the error above)", file);
    }
    if (!loaded) {
        note(3, "the game's content did not load with the mod: nothing of it is played");
        return;
    }

    // A round for each of the mod's dancers (costume A against costume B on
    // the first stage) and each of its stages.
    rig r;
    const int first_stage = 0;
    for (int i = 0; i < VELK_CONTENT_DANCERS; i++) {
        const velk_character_rec *d = velk_content_character_id(i);
        if (!d || !d->code[0])
            continue;
        char lowered[16], rel[64], path[1200];
        velk_lower_code(d->code, lowered, sizeof lowered);
        std::snprintf(rel, sizeof rel, "data/dancers/%s.vdat", lowered);
        velk_engine_file(rel, path, sizeof path);
        if (!inside(dir, path) && !inside(dir, d->model))
            continue;
        r.round(i, i, 0, 1, first_stage);
        for (const char *model : {d->model, d->model_b})
            if (model[0] && (model == d->model || std::strcmp(d->model, d->model_b) != 0))
                describe_model(d, model);
    }
    int dancer = 0;
    while (dancer < VELK_CONTENT_DANCERS && !(velk_content_character_id(dancer) &&
                                               velk_content_character_id(dancer)->code[0]))
        dancer++;
    const std::vector<std::string> stages = mod_stages(dir);
    for (const std::string &code : stages) {
        int index = -1;
        for (int k = 0; k < velk_content_stage_count(); k++)
            if (velk_content_get()->stages[k].code == code)
                index = k;
        if (index < 0)
            continue; // left out at the load, which said why
        r.round(dancer, dancer, 0, 0, index);
        velk_custom_stage def{};
        velk_custom_stage_get(code.c_str(), &def);
        if (def.mesh[0] && r.ready() && r.setup->stage_loaded && !r.setup->on_debug_stage)
            note(1, "%s: stage %s: %d nodes, %d triangles, %d pictures", def.mesh, code.c_str(),
                 r.setup->stage.mesh.node_count, r.setup->stage.mesh.tri_count, r.setup->stage.texture_count);
        // The game then plays the round on the debug stage, and says so
        // only in its log.
        if (r.ready() && (!r.setup->stage_loaded || r.setup->on_debug_stage))
            note(3, "stage %s does not load: the game plays its rounds on the debug stage (what is refused above "
                    "says why)",
                 code.c_str());
        // Its music as the round's player takes it, its select picture as the
        // stage select reads it.
        if (def.music[0] && def.music[0] != '@') {
            std::int16_t *pcm = nullptr;
            std::uint32_t frames = 0, rate = 0;
            if (velk_audio_file_load(def.music, "music", &pcm, &frames, &rate))
                velk_free(pcm);
        }
        if (def.select_image[0]) {
            blob b{};
            velk_image pic{};
            const int read = blob_read_file(&b, def.select_image);
            if (read && velk_image_decode(b.data, b.length, &pic)) {
                velk_free(pic.pixels);
            } else {
                const std::string who = "stage " + code + ": select_image";
                velk_image_refuse(read ? b.data : nullptr, b.length, who.c_str(), def.select_image, nullptr);
            }
            blob_free(&b);
        }
    }
    // A round on each stage the mod gives behaviours runs their modules and
    // their init as the game does (what fails there is logged, and said).
    for (const int index : behaviour_stages(dir, stages))
        r.round(dancer, dancer, 0, 0, index);
    put("C\t" + std::to_string(stages.size()) + "\n");
    unrun_hooks(name);

    // Its replacement textures, each through the texture hook.
    struct walk_state {
        std::vector<std::string> textures;
    } w;
    velk_mod_walk walk{dir.c_str(), &w,
                       [](void *user, const char *rel, const char *) {
                           const std::string p = rel;
                           if (p.compare(0, 9, "textures/") == 0 && p.size() > 4 &&
                               p.compare(p.size() - 4, 4, ".png") == 0 &&
                               (p.size() < 8 || p.compare(p.size() - 8, 8, ".pal.png") != 0))
                               static_cast<walk_state *>(user)->textures.push_back(p);
                           return 1;
                       },
                       nullptr, nullptr};
    velk_mod_walk_files(&walk);
    for (const std::string &rel : w.textures)
        replace_texture(rel);
}

// ---------------------------------------------------------------------------
// The parent: the child's lines read back as findings

std::string unescape(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
    }
    return out;
}

std::vector<std::string> split(const std::string &line)
{
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', at);
        parts.push_back(unescape(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at)));
        if (tab == std::string::npos)
            return parts;
        at = tab + 1;
    }
}

// Paths of the mod's files in a text, as the mod names them.
std::string in_mod(const std::string &dir, std::string text)
{
    const std::string prefix = dir + "/";
    for (std::size_t at; (at = text.find(prefix)) != std::string::npos;)
        text.erase(at, prefix.size());
    return text;
}

struct reading {
    std::string dir, name;
    velk_finding_fn report;
    velk_mod_used_fn used;
    void *user;
    velk_mod_loaded *loaded;
    std::vector<std::string> said; // findings given, each once
};

void take_line(reading *r, const std::string &line)
{
    const std::vector<std::string> f = split(line);
    if (f.empty())
        return;
    std::string text;
    int level = 1;
    if (f[0] == "R" && f.size() >= 5) {
        level = std::atoi(f[1].c_str());
        const std::string &file = f[2];
        const int at = std::atoi(f[3].c_str());
        // The mod's own files, and another mod's where the game names this
        // mod (a dancer code both give).
        const bool own = inside(r->dir, file.c_str());
        if (!own && f[4].find("mod " + r->name) == std::string::npos)
            return;
        text = (own ? file.substr(r->dir.size() + 1) : file) + (at > 0 ? ":" + std::to_string(at) : "") + ": " +
               in_mod(r->dir, f[4]);
    } else if (f[0] == "N" && f.size() >= 3) {
        level = std::atoi(f[1].c_str());
        text = in_mod(r->dir, f[2]);
    } else if (f[0] == "O" && f.size() >= 2) {
        if (inside(r->dir, f[1].c_str()) && r->used)
            r->used(r->user, f[1].c_str() + r->dir.size() + 1);
        return;
    } else if (f[0] == "M" && f.size() >= 2) {
        r->name = f[1];
        return;
    } else if (f[0] == "C" && f.size() >= 2) {
        r->loaded->stages = std::atoi(f[1].c_str());
        return;
    } else {
        return;
    }
    // One fault that two of the game's loaders name is one finding: the
    // content's early look at a model and the round that then loads it give
    // the same reason, the first with what it means for the player after it.
    const std::string key = std::to_string(level) + "\t" + text;
    for (const std::string &s : r->said)
        if (s == key || s.compare(0, key.size() + 2, key + ": ") == 0 || key.compare(0, s.size() + 2, s + ": ") == 0)
            return;
    r->said.push_back(key);
    if (r->report)
        r->report(r->user, level, text.c_str());
}

} // namespace

void velk_mod_load_set_data(velk_assets *data)
{
    g_data = data;
}

int velk_mod_load(const char *dir, const char *scripts, velk_finding_fn report, velk_mod_used_fn used, void *user,
                  velk_mod_loaded *loaded)
{
    velk_mod_loaded none{};
    if (!loaded)
        loaded = &none;
    *loaded = velk_mod_loaded{};
    if (!dir)
        return 0;
    // The mod by its whole path, as the mod list names its files whatever
    // folder the check is run from ("glow" would be "./glow" there).
    char whole[PATH_MAX];
    if (realpath(dir, whole))
        dir = whole;
    reading r{dir, "", report, used, user, loaded, {}};
    int fds[2];
    if (pipe(fds) != 0) {
        report(user, 3, "the mod cannot be loaded here: no pipe to a child process");
        return 0;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        report(user, 3, "the mod cannot be loaded here: no child process");
        return 0;
    }
    if (pid == 0) {
        // The child: its own copy of the mods, content and rounds; the log
        // silent (another thread of the parent may hold its locks).
        close(fds[0]);
        g_out = fds[1];
        velk_log_silence(1);
        velk_log_silent_tap(script_logged);
        velk_refusal_set_sink(velk_refusal_sink{send_refusal, send_taken, nullptr});
        load(dir, scripts);
        _exit(0);
    }
    close(fds[1]);
    std::string pending;
    char buf[4096];
    bool finished = false, reaped = false;
    int status = 0;
    for (int waited = 0; waited < LOAD_SECONDS * 10;) {
        pollfd p{fds[0], POLLIN, 0};
        // Once the child has ended, what it wrote is all in the pipe: the
        // end of the pipe is not waited for, which another holder of its
        // writing end would keep away.
        const int ready = poll(&p, 1, reaped ? 0 : 100);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 && reaped) {
            finished = true;
            break;
        }
        if (ready <= 0) {
            if (ready < 0)
                poll(nullptr, 0, 100); // a failed poll waits its time all the same
            waited++;
            reaped = waitpid(pid, &status, WNOHANG) == pid;
            continue;
        }
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            finished = true;
            break;
        }
        pending.append(buf, static_cast<std::size_t>(n));
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            take_line(&r, pending.substr(0, nl));
            pending.erase(0, nl + 1);
        }
    }
    close(fds[0]);
    if (!finished)
        kill(pid, SIGKILL);
    while (!reaped && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!finished || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        report(user, 3,
               finished ? "the load of the mod stopped short (the game would stop as well): see the lines above"
                        : "the load of the mod took too long and was stopped");
        return 0;
    }
    return 1;
}
