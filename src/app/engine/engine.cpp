// The engine's main file: the command line, the start-up, the boot, the main
// loop and the shutdown, each stage in a file of its own.
#include "app/engine/engine.h"

#include "app/engine/engine_app.h"
#include "app/engine/engine_dirs.h"
#include "app/play/play.h"
#include "app/tools/mod_tool.h"
#include "platform/platform.h"
#include "script/extract_lang.h"
#include "ui/art_font.h"

namespace {
velk_app g_app; // the whole run of the program
}

int velk_engine_main(int argc, char **argv)
{
    // SIGTERM and SIGINT end every run, with or without a window, in every
    // state, from the first instruction on: caught before the command line
    // is read and before the control socket exists, and before SDL starts,
    // which then leaves them to the game.
    velk_platform_catch_stop_signals();
    velk_app *app = &g_app;
    velk_app_defaults(app);
    // Every way the content is extracted (the one-shot tools, the first-run
    // disc window's import, the start-up) writes the language's fonts too.
    velk_content_set_font_extract(velk_art_font_extract);
    app->argv0 = argv && argv[0] ? argv[0] : nullptr;
    int status = velk_app_options(app, argc, argv);
    if (status >= 0)
        return status;
    if ((status = velk_app_after_options(app)) >= 0)
        return status;
    if (velk_app_stop_at_start(app, &status))
        return status;
    velk_mod_tools_install(&app->store);
    velk_engine_dirs_init(argv && argv[0] ? argv[0] : "");
    if ((status = velk_app_game_data(app)) >= 0 || (status = velk_app_start(app)) >= 0) {
        velk_app_close(app, 0);
        return status;
    }
    // A stop signal during the start-up ends it between its steps (a driver
    // call under way is waited for), with the usual shutdown and save.
    if (velk_app_stop_at_start(app, &status))
        return status;
    if ((status = velk_app_boot_game(app)) >= 0 || (status = velk_play_boot(app)) >= 0) {
        velk_app_close(app, 0);
        return status;
    }
    if (velk_app_stop_at_start(app, &status))
        return status;
    if ((status = velk_app_boot_window(app)) >= 0) {
        velk_app_close(app, 0);
        return status;
    }
    if (velk_app_stop_at_start(app, &status))
        return status;
    velk_play_boot_window(app);
    return velk_app_loop(app);
}
