// The mod tools as sub-commands of the executable (--check-mod, --pack-mod,
// --install-mod, --check-model) and as the debug console's mod commands.
#pragma once

#include <cstdio>

#include "app/console/console.h"

struct velk_assets;

// Hands the mod tools to the debug console (mod check, install and pack) and
// the model check to the mod checker. The engine calls it once at start with
// where it keeps its game data (running; null for none), which the console's
// mod check compares replacement textures with.
void velk_mod_tools_install(velk_assets *const *running = nullptr);

// Whether a mod may be packed (install 0) or installed (1): the check every
// way of doing either runs first, its findings from level `least` up
// reported and, for a mod with errors, the line that it is not packed or not
// installed. 1 when it may.
int velk_mod_tool_admit(const char *path, int install, int least, velk_console_report_fn report, void *user);

// The sub-commands: each prints its findings and result lines on `out` and
// returns the process's exit status (0 success, 1 failure or errors found).
int velk_mod_tool_check(const char *path, FILE *out);
int velk_mod_tool_pack(const char *dir, const char *zip, FILE *out); // zip null: "<dir>.zip"
int velk_mod_tool_install(const char *path, FILE *out);
// unit: the model unit the height is told at (a dancer file's `unit`), null for 1.
int velk_model_tool_check(const char *path, FILE *out, const char *unit = nullptr);

// Runs the sub-command that the command line names, anywhere in it, on
// standard output: 1 with its exit status in *status, 0 when it names none.
int velk_mod_tool_run(int argc, char **argv, int *status);
