// The debug console's command interpreter: g_con, one line run into a reply,
// the commands that work on any screen, Lua chunks and the mod commands.
#include "app/console/console.h"

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>

#include "app/console/console_local.h"
#include "audio/sfx.h"
#include "extract/mods.h"
#include "extract/roster.h"
#include "game/battle.h"
#include "game/chart.h"
#include "game/content.h"
#include "game/modifiers.h"
#include "script/prof.h"
#include "script/script.h"
#include "util/dirs.h"
#include "util/log.h"
#include "util/strings.h"

velk_console g_con;

namespace {

velk_console_hooks g_hooks;

const char *const HELP_GENERAL[4] = {
    "help battle | help menu | battle ... (help menu) | audio ... | cheat ... | system ...",
    "pause | resume | step [N] | speed [N|max] | live [on|off] | lua CHUNK | errors [on|off] | clear",
    "mod list | check PATH | install PATH | pack DIR [ZIP]",
    "prof [on|off|reset] (the scripts' cost per module and hook)",
};
const char *const HELP_BATTLE[4] = {
    "in a battle: state | dancers [on|off|1|2] | hud | light | shadows | fog [on|off]",
    "auto [on|off|low|good|best] | freecam [on|off] | tier [off|0|1|2] | reset (the switches) | restart (the stage) "
    "| end win|lose|fever",
    "hold [on|off] (the round stands, the stage goes on) | stage [on|off] | sky ... (GEMI's late sky: sky help)",
    "fx 1|2 KIND (an effect on a dancer: 1 the hit's orbit, 2 the rising puffs, 4..8 the bursts)",
};
const char *const HELP_MENU[4] = {
    "on any screen: battle [N|CODE] [p1 CODE] [p2 CODE] [single] [announcer on|off]",
    "cheat [NAME [VALUE]] | audio [music|sfx|crowd|cue ID] [on|off]",
    "system [ROW [VALUE|next|prev]]: OPTIONS > SYSTEM (system lists the rows); for this run only",
    "system changes [apply|revert]: keep the run's changes in the settings, or put the saved ones back",
};
const char *const MOD_USAGE = "mod list | check PATH | install PATH | pack DIR [ZIP]";

const char *const CHEATS[10] = {"player_attacks", "cpu_attacks", "player_start", "cpu_start", "player_growth",
                                "cpu_growth", "limit", "broken", "self_attack", "giant"};

// A whole number read with strtol in the given base; 0 when the word is not one.
int whole(const char *word, int base, long *out)
{
    if (!word || !word[0])
        return 0;
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(word, &end, base);
    if (*end || errno)
        return 0;
    *out = v;
    return 1;
}

bool all_digits(const char *word)
{
    if (!word[0])
        return false;
    for (const char *p = word; *p; p++)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

void upper_code(const char *word, char *out, std::size_t size)
{
    std::size_t n = 0;
    for (; word[n] && n < 15 && n + 1 < size; n++)
        out[n] = static_cast<char>(word[n] >= 'a' && word[n] <= 'z' ? word[n] - 32 : word[n]);
    out[n] = 0;
}

int cmd_help(velk_console *, const console_words &w, console_reply *r)
{
    const char *topic = w.arg(1);
    const char *const *lines = HELP_GENERAL;
    if (topic && std::strcmp(topic, "battle") == 0) {
        lines = HELP_BATTLE;
    } else if (topic && std::strcmp(topic, "menu") == 0) {
        lines = HELP_MENU;
    } else if (topic) {
        console_say(r, "help: no help on %s (help, help battle or help menu)", topic);
        return 0;
    }
    for (int i = 0; i < 4; i++)
        console_say_text(r, lines[i]);
    return 1;
}

int cmd_battle(velk_console *c, const console_words &w, console_reply *r)
{
    c->battle_stage = -1;
    c->battle_run_pos = 0;
    c->battle_p1 = c->battle_p2 = -1;
    c->battle_announcer = -1;
    c->battle_single = c->battle_tutorial = 0;
    for (int i = 1; i < w.count; i++) {
        const char *word = w.word[i];
        char code[16];
        if (all_digits(word)) {
            long n = 0;
            if (!whole(word, 10, &n) || n < 1 || n > 12) {
                console_say(r, "battle: stage 1..12 of the run");
                return 0;
            }
            c->battle_run_pos = static_cast<std::int32_t>(n);
        } else if (std::strcmp(word, "single") == 0) {
            c->battle_single = 1;
        } else if (std::strcmp(word, "tutorial") == 0) {
            c->battle_tutorial = 1;
        } else if ((std::strcmp(word, "p1") == 0 || std::strcmp(word, "p2") == 0) && i + 1 < w.count) {
            upper_code(w.word[++i], code, sizeof code);
            const int id = velk_roster_id(code);
            if (id < 0) {
                console_say(r, "battle: no dancer %s", code);
                return 0;
            }
            (word[1] == '1' ? c->battle_p1 : c->battle_p2) = id;
        } else if (std::strcmp(word, "announcer") == 0) {
            const int v = console_on_off(w.arg(i + 1));
            if (v < 0) {
                console_say(r, "battle: announcer on or off");
                return 0;
            }
            c->battle_announcer = v;
            i++;
        } else {
            upper_code(word, code, sizeof code);
            const int stage = velk_chart_stage_of(code);
            if (stage < 0) {
                console_say(r, "battle: no stage %s", code);
                return 0;
            }
            c->battle_stage = stage;
        }
    }
    c->battle_request = 1;
    console_say(r, "battle: starting");
    return 1;
}

int cmd_audio(velk_console *c, const console_words &w, console_reply *r)
{
    const char *what = w.arg(1);
    if (!what) {
        console_say(r, "music %s  sfx %s  crowd %s", c->music_off ? "off" : "on", c->sfx_off ? "off" : "on",
                    c->crowd_off ? "off" : "on");
        return 1;
    }
    if (std::strcmp(what, "music") == 0)
        return console_toggle(r, "music", &c->music_off, true, w.arg(2));
    if (std::strcmp(what, "sfx") == 0)
        return console_toggle(r, "sfx", &c->sfx_off, true, w.arg(2));
    if (std::strcmp(what, "crowd") == 0) {
        if (!console_toggle(r, "crowd", &c->crowd_off, true, w.arg(2)))
            return 0;
        // The crowd's two ambience cues follow the switch.
        velk_sfx_mute_cue(12, c->crowd_off);
        velk_sfx_mute_cue(13, c->crowd_off);
        return 1;
    }
    if (std::strcmp(what, "cue") == 0 && w.arg(2)) {
        long id = 0;
        if (!whole(w.arg(2), 0, &id) || id < 0 || id >= 0x10000) {
            console_say(r, "audio cue: an id (0x15)");
            return 0;
        }
        std::uint8_t muted = velk_sfx_cue_muted(static_cast<int>(id)) ? 1 : 0;
        if (!console_toggle(r, "cue", &muted, true, w.arg(3)))
            return 0;
        velk_sfx_mute_cue(static_cast<int>(id), muted);
        return 1;
    }
    console_say(r, "audio: music, sfx, crowd or cue ID");
    return 0;
}

int cmd_system(velk_console *c, const console_words &w, console_reply *r)
{
    char out[2048];
    const int result = velk_settings_console(c->settings, w.arg(1), w.arg(2), out, sizeof out);
    char *cursor = nullptr;
    for (char *line = velk_strtok(out, "\n", &cursor); line; line = velk_strtok(nullptr, "\n", &cursor))
        console_say_text(r, line);
    return result >= 0;
}

int cmd_cheat(velk_console *c, const console_words &w, console_reply *r)
{
    if (!c->mods) {
        console_say(r, "no save loaded: no cheats");
        return 0;
    }
    const char *name = w.arg(1);
    if (!name) {
        for (const char *cheat : CHEATS)
            console_say(r, "%s %d (0..%d)", cheat, velk_mods_get(c->mods, cheat), velk_mods_count(cheat) - 1);
        return 1;
    }
    const int count = velk_mods_count(name);
    if (count == 0) {
        console_say(r, "cheat: no %s (cheat lists them)", name);
        return 0;
    }
    if (const char *value = w.arg(2)) {
        long v = 0;
        if (!whole(value, 0, &v) || v < 0 || v > 255 || !velk_mods_set(c->mods, name, static_cast<int>(v))) {
            console_say(r, "cheat: %s takes 0..%d", name, count - 1);
            return 0;
        }
        velk_battle_set_mods(c->mods);
    }
    console_say(r, "%s %d", name, velk_mods_get(c->mods, name));
    return 1;
}

// Why the game cannot be held now (a pause or single steps), or null. A run
// without a window draws no frozen frame and runs its frames straight on,
// and over the title and menus the loop lets a pause go: "paused" or
// "stepping" would say what does not happen.
const char *hold_refused(const velk_console *c)
{
    if (c->headless)
        return "a run without a window is never held (it runs on to its --frames or its script's end)";
    if (c->front_end)
        return "not over the title and the menus (only outside them, such as in a battle)";
    return nullptr;
}

int cmd_pause(velk_console *c, const console_words &, console_reply *r)
{
    if (const char *why = hold_refused(c)) {
        console_say(r, "pause: %s", why);
        return 0;
    }
    c->pause_request = 1;
    console_say(r, "paused");
    return 1;
}

int cmd_resume(velk_console *c, const console_words &, console_reply *r)
{
    c->pause_request = 0;
    console_say(r, "resumed");
    return 1;
}

int cmd_step(velk_console *c, const console_words &w, console_reply *r)
{
    long n = 1;
    if (w.arg(1) && (!whole(w.arg(1), 10, &n) || n < 1 || n > 100000)) {
        console_say(r, "step: 1..100000 frames");
        return 0;
    }
    if (const char *why = hold_refused(c)) {
        console_say(r, "step: %s", why);
        return 0;
    }
    c->step_request = static_cast<std::int32_t>(n);
    console_say(r, "stepping %ld frame%s", n, n == 1 ? "" : "s");
    return 1;
}

int cmd_speed(velk_console *c, const console_words &w, console_reply *r)
{
    if (const char *arg = w.arg(1)) {
        long n = 0;
        if (std::strcmp(arg, "max") == 0) {
            n = 0;
        } else if (!whole(arg, 10, &n) || n < 1 || n > VELK_CONSOLE_SPEED_MAX) {
            console_say(r, "speed: 1..%d or max", VELK_CONSOLE_SPEED_MAX);
            return 0;
        }
        c->speed = static_cast<std::int32_t>(n);
    }
    if (c->speed == 0)
        console_say(r, "speed max (a game frame a loop)");
    else
        console_say(r, "speed %d", c->speed);
    return 1;
}

int cmd_live(velk_console *c, const console_words &w, console_reply *r)
{
    return console_toggle(r, "live", &c->live, false, w.arg(1));
}

int cmd_errors(velk_console *c, const console_words &w, console_reply *r)
{
    if (!c->errors_on) {
        console_say(r, "errors: not available");
        return 0;
    }
    return console_toggle(r, "errors", c->errors_on, false, w.arg(1));
}

int cmd_clear(velk_console *c, const console_words &, console_reply *)
{
    c->line_count = 0;
    c->scroll = 0;
    c->dirty++;
    return 1;
}

int cmd_prof(velk_console *, const console_words &w, console_reply *r)
{
    const char *arg = w.arg(1);
    if (arg && std::strcmp(arg, "on") == 0)
        velk_script_prof_set(1);
    else if (arg && std::strcmp(arg, "off") == 0)
        velk_script_prof_set(0);
    else if (arg && std::strcmp(arg, "reset") == 0)
        velk_script_prof_reset();
    else if (arg) {
        console_say(r, "prof: on, off or reset, not %s", arg);
        return 0;
    }
    console_say(r, "script profile %s", velk_script_prof_on() ? "on" : "off");
    static char report[8192];
    velk_script_prof_report(report, sizeof report);
    if (report[0])
        console_say_text(r, report);
    return 1;
}

// The mod report callback: one line a finding.
void say_finding(void *user, int level, const char *text)
{
    console_say(static_cast<console_reply *>(user), "%s%s", level == 3 ? "error: " : level == 2 ? "warning: " : "",
                text ? text : "");
}

int mod_list(console_reply *r)
{
    const int count = velk_modfiles_count();
    if (count <= 0) {
        console_say(r, "no mods (%s)", velk_modfiles_root());
        return 1;
    }
    for (int i = 0; i < count; i++) {
        const velk_mod_info *info = velk_modfiles_info(i);
        const char *name = velk_modfiles_name(i);
        if (!info || !name)
            continue;
        console_say(r, "%s%s%s%s%s", name, info->author[0] ? " by " : "", info->author, info->license[0] ? ", " : "",
                    info->license);
        for (int k = 0; k < info->credit_count && k < VELK_MOD_CREDITS; k++) {
            const velk_mod_credit &c = info->credits[k];
            console_say(r, "  %s: %s%s%s", c.what, c.who, c.license[0] ? ", " : "", c.license);
        }
    }
    return 1;
}

// Whether `file` (which may not exist yet) lies under one of the engine's
// own folders: the configuration, data and state folders and the mods' place.
bool under_engine_folders(const char *file)
{
    char parent[PATH_MAX], real[PATH_MAX];
    std::snprintf(parent, sizeof parent, "%s", file);
    char *slash = std::strrchr(parent, '/');
    const char *leaf = slash ? slash + 1 : parent;
    if (!leaf[0] || !std::strcmp(leaf, ".") || !std::strcmp(leaf, ".."))
        return false;
    if (slash == parent)
        parent[1] = 0;
    else if (slash)
        *slash = 0;
    else
        std::snprintf(parent, sizeof parent, ".");
    if (!realpath(parent, real))
        return false;
    for (const char *folder : {velk_config_dir(), velk_data_dir(), velk_state_dir(), velk_modfiles_root()}) {
        char root[PATH_MAX];
        if (!folder || !folder[0] || !realpath(folder, root))
            continue;
        const std::size_t n = std::strlen(root);
        if (std::strncmp(real, root, n) == 0 && (real[n] == 0 || real[n] == '/'))
            return true;
    }
    return false;
}

int cmd_mod(velk_console *c, const console_words &w, console_reply *r)
{
    const char *what = w.arg(1);
    if (!what || std::strcmp(what, "list") == 0)
        return mod_list(r);
    if (std::strcmp(what, "check") == 0 && w.arg(2)) {
        int errors = 0;
        velk_console_mod_check(w.rest_from(2), say_finding, r, &errors);
        return errors == 0;
    }
    char error[400] = "";
    if (std::strcmp(what, "install") == 0 && w.arg(2)) {
        if (!g_hooks.mod_install) {
            console_say(r, "mod: not available here");
            return 0;
        }
        if (g_hooks.mod_admit && !g_hooks.mod_admit(w.arg(2), 1, 2, say_finding, r))
            return 0;
        char name[128] = "";
        if (!g_hooks.mod_install(w.arg(2), velk_modfiles_root(), name, sizeof name, error, sizeof error)) {
            console_say(r, "mod: %s", error);
            return 0;
        }
        console_say(r, "installed %s into %s", name, velk_modfiles_root());
        c->mods_installed = 1;
        return 1;
    }
    if (std::strcmp(what, "pack") == 0 && w.arg(2)) {
        if (!g_hooks.mod_pack) {
            console_say(r, "mod: not available here");
            return 0;
        }
        char zip[1024];
        const int n = w.arg(3) ? std::snprintf(zip, sizeof zip, "%s", w.arg(3))
                               : std::snprintf(zip, sizeof zip, "%s.zip", w.arg(2));
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof zip) {
            console_say(r, "mod: the zip's path is too long");
            return 0;
        }
        // A script reaches the console too: what it writes stays under the
        // engine's folders.
        if (c->from_script && !under_engine_folders(zip)) {
            velk_log_at(VELK_LOG_ERROR, "console: a script may write only under the engine's folders: %s refused\n",
                        zip);
            console_say(r, "mod: %s: a script may write only under the engine's folders", zip);
            return 0;
        }
        if (g_hooks.mod_admit && !g_hooks.mod_admit(w.arg(2), 0, 2, say_finding, r))
            return 0;
        const int files = g_hooks.mod_pack(w.arg(2), zip, error, sizeof error);
        if (files < 0) {
            console_say(r, "mod: %s", error);
            return 0;
        }
        console_say(r, "packed %d files into %s", files, zip);
        return 1;
    }
    console_say_text(r, MOD_USAGE);
    return 0;
}

struct command_row {
    const char *name;
    console_cmd_fn run;
    bool battle; // only in a battle
    int words;   // the words it takes after its name; -1 any (paths, Lua, its own syntax)
};

const command_row COMMANDS[] = {
    {"help", cmd_help, false, 1},
    {"battle", cmd_battle, false, -1},
    {"end", console_cmd_end, true, 1},
    {"audio", cmd_audio, false, 3},
    {"system", cmd_system, false, -1},
    {"cheat", cmd_cheat, false, 2},
    {"state", console_cmd_state, true, 0},
    {"dancers", console_cmd_dancers, true, 1},
    {"hud", console_cmd_hud, true, 1},
    {"light", console_cmd_light, true, 1},
    {"shadows", console_cmd_shadows, true, 1},
    {"fog", console_cmd_fog, true, 1},
    {"auto", console_cmd_auto, true, 1},
    {"freecam", console_cmd_freecam, true, 1},
    {"tier", console_cmd_tier, true, 1},
    {"level", console_cmd_level, true, 1},
    {"reset", console_cmd_reset, true, 0},
    {"restart", console_cmd_restart, true, 0},
    {"pause", cmd_pause, false, 0},
    {"resume", cmd_resume, false, 0},
    {"step", cmd_step, false, 1},
    {"speed", cmd_speed, false, 1},
    {"mod", cmd_mod, false, -1},
    {"errors", cmd_errors, false, 1},
    {"clear", cmd_clear, false, 0},
    {"sky", console_cmd_sky, true, -1},
    {"hold", console_cmd_hold, true, 1},
    {"live", cmd_live, false, 1},
    {"stage", console_cmd_stage, true, 1},
    {"prof", cmd_prof, false, 1},
    {"fx", console_cmd_fx, true, 2},
};

// Joins the results on the stack above the function's first argument.
int join_results(lua_State *L)
{
    const int n = lua_gettop(L);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = 1; i <= n; i++) {
        if (i > 1)
            luaL_addchar(&b, '\t');
        luaL_tolstring(L, i, nullptr);
        luaL_addvalue(&b);
    }
    luaL_pushresult(&b);
    return 1;
}

} // namespace

void console_say(console_reply *r, const char *fmt, ...)
{
    if (!r->buf || r->size == 0 || r->len + 1 >= r->size) {
        r->messages++;
        return;
    }
    if (r->messages > 0) {
        r->buf[r->len++] = '\n';
        r->buf[r->len] = 0;
    }
    r->messages++;
    if (r->len + 1 >= r->size)
        return;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(r->buf + r->len, r->size - r->len, fmt, ap);
    va_end(ap);
    if (n > 0)
        r->len = r->len + static_cast<std::size_t>(n) < r->size ? r->len + n : r->size - 1;
}

void console_say_text(console_reply *r, const char *text)
{
    console_say(r, "%s", text);
}

int console_on_off(const char *word)
{
    if (!word || !word[0])
        return -1;
    if (!std::strcmp(word, "1") || !std::strcmp(word, "on") || !std::strcmp(word, "true"))
        return 1;
    if (!std::strcmp(word, "0") || !std::strcmp(word, "off") || !std::strcmp(word, "false"))
        return 0;
    return -2;
}

int console_toggle(console_reply *r, const char *name, std::uint8_t *sw, bool off_flag, const char *arg)
{
    const int v = console_on_off(arg);
    if (v == -2) {
        console_say(r, "%s: on or off", name);
        return 0;
    }
    bool on = off_flag ? !*sw : *sw;
    on = v == -1 ? !on : v == 1;
    *sw = static_cast<std::uint8_t>(off_flag ? !on : on);
    console_say(r, "%s %s", name, on ? "on" : "off");
    return 1;
}

const velk_console_hooks &console_hooks()
{
    return g_hooks;
}

velk_battle *console_running_battle(const velk_console *c)
{
    return c->battle && c->battle->running ? c->battle : nullptr;
}

int velk_console_round_open(const velk_battle *b)
{
    return b && b->running && !b->practice && b->phase == VELK_PHASE_DANCING;
}

void velk_console_set_hooks(const velk_console_hooks *hooks)
{
    if (hooks)
        g_hooks = *hooks;
    else
        std::memset(&g_hooks, 0, sizeof g_hooks);
}

void velk_console_init(velk_console *c)
{
    if (!c)
        return;
    std::memset(c, 0, sizeof *c);
    c->pause_request = -1;
    c->speed = 1;
}

int velk_console_lua(velk_script *lua, const char *chunk, char *reply, std::size_t size)
{
    if (reply && size)
        reply[0] = 0;
    lua_State *L = lua ? velk_script_state(lua) : nullptr;
    if (!L) {
        if (reply && size)
            std::snprintf(reply, size, "no Lua state");
        return 0;
    }
    const int top = lua_gettop(L);
    int ok = luaL_loadbufferx(L, chunk, std::strlen(chunk), "=console", "t") == LUA_OK &&
             velk_script_pcall(lua, 0, LUA_MULTRET, 0) == LUA_OK;
    if (ok) {
        // The results become one text in protected mode: a __tostring
        // metamethod may fail or run too long like any script.
        const int n = lua_gettop(L) - top;
        lua_pushcfunction(L, join_results);
        lua_insert(L, top + 1);
        ok = velk_script_pcall(lua, n, 1, 0) == LUA_OK;
    }
    std::size_t len = 0;
    const char *text = lua_tolstring(L, -1, &len);
    if (reply && size) {
        if (!ok)
            std::snprintf(reply, size, "error: %s", text ? text : "an error");
        else if (!text || len == 0)
            std::snprintf(reply, size, "(no results)");
        else
            std::snprintf(reply, size, "%.*s", static_cast<int>(len < size ? len : size - 1), text);
    }
    lua_settop(L, top);
    return ok;
}

namespace {

void no_report(void *, int, const char *) {}

} // namespace

int velk_console_mod_check(const char *path, velk_console_report_fn report, void *user, int *errors)
{
    if (errors)
        *errors = 0;
    if (!report)
        report = no_report;
    auto fail = [&](const char *text) {
        report(user, 3, text);
        if (errors)
            *errors = 1;
        return 0;
    };
    if (!g_hooks.mod_check)
        return fail("mod check: not available here");
    char dir[1024];
    std::snprintf(dir, sizeof dir, "%s", path ? path : "");
    for (std::size_t n = std::strlen(dir); n > 1 && dir[n - 1] == '/'; n--)
        dir[n - 1] = 0;
    const std::size_t n = std::strlen(dir);
    if (n >= 4 && std::strcmp(dir + n - 4, ".zip") == 0) {
        // Unpacked under the zip's own name, as the mod list unpacks it: the
        // mods' order goes by that name.
        char into[1024], error[400] = "";
        const char *slash = std::strrchr(dir, '/');
        const char *stem = slash ? slash + 1 : dir;
        const int stem_len = static_cast<int>(std::strlen(stem)) - 4;
        std::snprintf(into, sizeof into, "%.1000smod-check", velk_state_dir());
        velk_remove_tree(into);
        if (stem_len > 0 && stem[0] != '.')
            std::snprintf(into + std::strlen(into), sizeof into - std::strlen(into), "/%.*s", stem_len, stem);
        if (!velk_modfiles_unpack(dir, into, error, sizeof error))
            return fail(error);
        std::snprintf(dir, sizeof dir, "%s", into);
    }
    const int count = g_hooks.mod_check(dir, velk_content_engine_scripts(), report, user);
    if (errors)
        *errors = count;
    return count == 0;
}

int velk_console_exec(velk_console *c, const char *line, char *reply, std::size_t size)
{
    if (reply && size)
        reply[0] = 0;
    console_reply r{reply, size, 0, 0};
    if (!c)
        return 0;
    char copy[512];
    if (!line)
        line = "";
    if (std::strlen(line) >= sizeof copy) {
        console_say(&r, "console: a line of %zu characters is longer than the console takes: not run",
                    std::strlen(line));
        return 0;
    }
    std::snprintf(copy, sizeof copy, "%s", line);
    char *p = copy;
    while (*p == ' ' || *p == '\t')
        p++;
    for (std::size_t n = std::strlen(p); n > 0 && std::strchr(" \t\r\n", p[n - 1]); n--)
        p[n - 1] = 0;
    if (!*p)
        return 1;
    if (std::strncmp(p, "lua ", 4) == 0) {
        char out[240];
        const int ok = velk_console_lua(c->lua, p + 4, out, sizeof out);
        console_say_text(&r, out);
        return ok;
    }
    char split[512];
    std::snprintf(split, sizeof split, "%s", p);
    console_words w{};
    w.line = p;
    w.split = split;
    char *cursor = nullptr;
    for (char *t = velk_strtok(split, " \t", &cursor); t && w.count < CONSOLE_WORDS;
         t = velk_strtok(nullptr, " \t", &cursor))
        w.word[w.count++] = t;
    for (const command_row &cmd : COMMANDS) {
        if (std::strcmp(cmd.name, w.word[0]) != 0)
            continue;
        if (cmd.battle && c->in_battle != 1) {
            console_say(&r, "%s: only in a battle (help battle)", cmd.name);
            return 0;
        }
        // A word the command has no use for is refused, never passed over:
        // the line did not do what it says.
        if (cmd.words >= 0 && w.count - 1 > cmd.words) {
            console_say(&r, "%s: %s is more than it takes (help%s)", cmd.name, w.word[cmd.words + 1],
                        cmd.battle ? " battle" : "");
            return 0;
        }
        return cmd.run(c, w, &r);
    }
    console_say(&r, "unknown command: %s (help)", w.word[0]);
    return 0;
}
