// The start-up's disc window: opened on a first run or when the player asks
// to change the disc, and what its answer does to the run.
#include "app/engine/engine_app.h"

#include <cstdlib>

#include "app/disc/disc_setup.h"
#include "util/dirs.h"
#include "util/log.h"

namespace {

// Runs the window and acts on its answer: -1 go on (with the pack chosen, or
// the disc given), 0 or 1 the run's status.
int run_window(velk_app *app, const char *settings_path, int change_disc, int closed)
{
    velk_make_dirs(velk_config_dir());
    static char result[1200];
    const int answer = velk_disc_setup_run(velk_exe_dir(nullptr), settings_path, change_disc, result, sizeof result);
    if (answer != VELK_SETUP_CLOSED)
        velk_app_remember_disc(result);
    if (answer == VELK_SETUP_PACK) {
        app->disc = nullptr;
        app->pack = result;
        return -1;
    }
    if (answer == VELK_SETUP_IMPORTED) {
        if (getenv("VELK_SETUP_DROP")) {
            velk_log_at(VELK_LOG_INFO, "setup: imported %s\n", result);
            return 0;
        }
        return velk_app_relaunch(app->argv0, nullptr, nullptr) ? 0 : 1;
    }
    return closed;
}

bool window_shown(const velk_app *app)
{
    return !(app->headless || app->auto_script || app->shot || getenv("VELK_NO_PICKER"));
}

} // namespace

int velk_app_disc_window(velk_app *app, const char *settings_path)
{
    if (!window_shown(app))
        return -1;
    if (!app->choose_disc && (app->disc || app->pack))
        return -1;
    return run_window(app, settings_path, app->choose_disc, app->choose_disc ? -1 : 0);
}

int velk_app_disc_refused(velk_app *app, const char *settings_path, const char *why)
{
    // A run that only reads the disc (the check, the movie and sound
    // exports) says why on its error stream and ends: no window waits there.
    const bool reads_only = app->check_data || app->xa_export || app->fmv || app->music_wav;
    if (!window_shown(app) || reads_only)
        return 1;
    // The player who started the game with a disc that is refused sees why
    // in the disc window, which stays until they choose another or close it.
    velk_disc_setup_tell(why);
    return run_window(app, settings_path, 0, 1);
}
