// The console's side of the run: its pointers to the engine's debug
// switches, and the pump that serves its requests and the socket's lines.
#include "app/engine/engine_app.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/console/console.h"
#include "app/console/debugd.h"
#include "app/options/settings.h"
#include "app/play/notice.h"
#include "app/play/play.h"
#include "app/saves/slot_screen.h"
#include "app/saves/slots.h"
#include "extract/mods.h"
#include "game/content.h"
#include "platform/platform.h"
#include "script/content_load.h"
#include "script/mod_settings.h"
#include "script/play_key.h"
#include "script/tr.h"
#include "util/log.h"

namespace {

int console_cmd(void *, const char *line, char *reply, std::size_t size)
{
    velk_play_console_sync();
    return velk_console_answer(&g_con, line, reply, size);
}

// The run whose settings the console's applied changes are written with.
velk_app *g_console_app;

int save_settings_now(char *why, std::size_t size)
{
    return velk_slots_save_settings(g_console_app ? g_console_app->slots : nullptr, why, size);
}

// A mod installed from the console: the mod settings saved and forgotten (the
// new mod's own load with the others on next use), its files hooked into the
// store and the content, translations and menus read again. Play the mods change keeps
// slots of its own: on a new play key the slots are saved, switched to the
// content's own (slot 0 taken and marked when none is current), the current
// slot taken and an open saves screen opened again on it.
void mods_reload(velk_app *app)
{
    velk_modsettings_save();
    velk_modsettings_reset();
    velk_modfiles_reset(); // the new mod is scanned with the others
    velk_modfiles_install();
    const bool loaded = !app->store || velk_content_reload(app->store);
    velk_app_ui_reload();
    if (loaded)
        velk_log("mods: content loaded again");
    else
        velk_log_at(VELK_LOG_ERROR, "mods: the content did not load again\n");
    const std::uint64_t key = velk_play_key();
    velk_slots *slots = app->slots;
    if (!slots || key == slots->content_key)
        return;
    if (velk_slots_changed(slots))
        velk_slots_autosave(slots);
    velk_slots_set_content(slots, key);
    if (!velk_slots_current(slots) && velk_slots_select(slots, 0))
        velk_slots_current(slots)->used = 1;
    velk_play_take_slot(app);
    if (g_play.saves.open)
        velk_slot_screen_open(&g_play.saves, slots);
    velk_log("slots: the content's own (%s)", key ? "modded" : "the original");
}

} // namespace

void velk_app_console_wire(velk_app *app)
{
    if (app->autoplay_level != 0) {
        app->auto_on = 1;
    } else {
        const char *v = getenv("VELK_AUTOPLAY");
        if (v && v[0] && strcmp(v, "0") != 0) {
            app->auto_on = 1;
            app->autoplay_level = strcmp(v, "low") == 0 ? 1 : strcmp(v, "good") == 0 ? 2 : 3;
        }
    }
    if (app->autoplay_level == 0)
        app->autoplay_level = 3;
    app->freecam = 0;
    app->tier = -1;
    app->errors_on = static_cast<std::uint8_t>(velk_error_line_on(app->settings) != 0);
    const char *env_auto = getenv("VELK_AUTO");
    g_con.live = !app->auto_script && !(env_auto && env_auto[0]) && !app->headless && !app->shot;
    g_con.auto_on = &app->auto_on;
    g_con.auto_level = &app->autoplay_level;
    g_con.freecam_on = &app->freecam;
    g_con.errors_on = &app->errors_on;
    g_con.tier = &app->tier;
    g_con.headless = app->headless;
    g_con.settings = app->settings;
    g_console_app = app;
    g_con.save_settings = save_settings_now;
}

int velk_app_script_console(const char *line, char *reply, std::size_t size)
{
    velk_play_console_sync();
    g_con.from_script = 1;
    const int done = velk_console_answer(&g_con, line, reply, size);
    g_con.from_script = 0;
    std::printf("console: %s: %s\n", line, reply);
    std::fflush(stdout);
    return done;
}

void velk_app_pace_console(velk_app *app)
{
    g_con.settings = app->settings;
    velk_slot *slot = app->slots ? velk_slots_current(app->slots) : nullptr;
    g_con.mods = slot ? &slot->mods : nullptr;
    g_con.lua = velk_content_runtime();
    g_con.headless = app->headless;
    g_con.front_end = g_play.front_end != 0;
    velk_debugd_poll(g_con.lua, console_cmd, nullptr);
    // A pause asked for over the front end is let go; a resume is taken anywhere.
    const bool front_end = g_play.front_end != 0;
    if (g_con.pause_request == 0 || (g_con.pause_request == 1 && !front_end)) {
        app->paused = g_con.pause_request == 1;
        if (app->platform)
            velk_platform_set_audio_paused(app->platform, app->paused);
    }
    g_con.pause_request = -1;
    if (g_con.step_request > 0 && !front_end) {
        app->steps = g_con.step_request;
        app->paused = 0;
    }
    g_con.step_request = 0;
    // While the game is paused its input step, which serves the console's
    // battle, end and restart, does not run: they are served here (a battle
    // unfreezes the game).
    if (app->paused && g_play.battle)
        velk_play_console(app);

    // The error line follows the settings' switch when that changes.
    static int error_line_last = -1;
    const int error_line = velk_error_line_on(app->settings) != 0;
    if (error_line != error_line_last) {
        if (error_line_last >= 0)
            app->errors_on = static_cast<std::uint8_t>(error_line);
        error_line_last = error_line;
    }

    // A mod dropped on the window.
    if (app->platform && app->platform->dropped_file[0]) {
        velk_notice_install_dropped(app->platform->dropped_file, velk_modfiles_root(), front_end);
        app->platform->dropped_file[0] = 0;
    }
    // Installed mods load when the front end stands on the title or the menu.
    if (g_con.mods_installed && front_end && (g_play.fe.screen == VELK_FE_TITLE || g_play.fe.screen == VELK_FE_MENU)) {
        g_con.mods_installed = 0;
        mods_reload(app);
    }
}
