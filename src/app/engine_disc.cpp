// The start-up's disc window: opened on a first run or when the player asks
// to change the disc, and what its answer does to the run.
#include "app/engine_app.h"

#include <cstdlib>

#include "app/disc_setup.h"
#include "platform/platform.h"
#include "util/dirs.h"
#include "util/log.h"

namespace {

// Starts the program again from the executable's folder, with one optional
// argument; 1 when it started.
int relaunch(const char *argument)
{
    char path[1300];
    snprintf(path, sizeof path, "%s%s", velk_exe_dir(nullptr), "rivombalatero");
    char err[256] = "";
    if (velk_platform_start_process(path, argument, err, sizeof err))
        return 1;
    velk_log_at(VELK_LOG_ERROR, "cannot start %s again: %s\n", path, err);
    return 0;
}

} // namespace

int velk_app_disc_window(velk_app *app, const char *settings_path)
{
    if (app->headless || app->auto_script || app->shot || getenv("VELK_NO_PICKER"))
        return -1;
    if (!app->choose_disc && (app->disc || app->pack))
        return -1;
    velk_make_dirs(velk_config_dir());
    static char result[1200];
    const int answer = velk_disc_setup_run(velk_exe_dir(nullptr), settings_path, app->choose_disc, result,
                                           sizeof result);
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
        return relaunch(nullptr) ? 0 : 1;
    }
    return app->choose_disc ? -1 : 0;
}
