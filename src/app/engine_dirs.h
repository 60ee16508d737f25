// The engine's own data beside the executable: its script tree and fonts.
#pragma once

// Finds the script and font folders beside the executable and hands them on.
void velk_engine_dirs_init(const char *argv0);
// The folders found by velk_engine_dirs_init ("" before it ran). Readers of
// engine files go through velk_engine_file, which honours VELK_ENGINE_SCRIPTS.
const char *velk_engine_scripts_dir();
const char *velk_engine_fonts_dir();
