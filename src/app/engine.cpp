// The engine's main file: start-up in order, then the main loop.
#include "app/engine.h"

#include <cstdio>

#include "app/engine_dirs.h"
#include "app/mod_tool.h"
#include "ui/text_face.h"
#include "util/dirs.h"
#include "util/log.h"
#include "velk_version.h"

// Opens <state dir>last_run.log unless an earlier start-up opened a log file.
static void open_run_log()
{
    if (velk_log_has_file())
        return;
    const char *state = velk_state_dir();
    if (!state[0] || !velk_make_dirs(state))
        return;
    char path[1200];
    snprintf(path, sizeof path, "%slast_run.log", state);
    velk_log_to_file(path);
}

// Releases what the run holds; `gfx` is the window's renderer (null when
// none was made).
static void engine_shutdown(velk_gfx *gfx)
{
    velk_font_text_release(gfx);
}

int velk_engine_main(int argc, char **argv)
{
    // Sub-commands run before anything else and end the run with their status.
    int status = 0;
    if (velk_mod_tool_run(argc, argv, &status))
        return status;
    velk_mod_tools_install();
    open_run_log();
    velk_log("Morivane %s", VELK_VERSION);
    velk_engine_dirs_init(argv && argv[0] ? argv[0] : "");
    engine_shutdown(nullptr);
    return 0;
}
