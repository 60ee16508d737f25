// The application record of one run and the shell's stages over it: the
// command line, the start-up, the boot, the main loop and the shutdown.
#pragma once

#include <cstdint>
#include <cstdio>

#include "model/scene.h"

struct velk_assets;
struct velk_slots;
struct velk_slot;
struct velk_settings;
struct velk_gfx;
struct velk_platform;
struct velk_gl;

// Everything a run holds. Texts point into the environment or the argument
// vector and are never copied.
struct velk_app {
    // Options (defaults in velk_app_defaults).
    const char *disc, *pack, *stage, *p1, *p2;
    char variant;
    int difficulty, frames;
    const char *shot;
    float cam[6];
    std::uint8_t cam_given, headless, choose_disc, use_gl, gl_forced, use_vulkan;
    const char *preset, *fmv, *audio_wav, *xa_export, *projection, *camera, *settings_file, *tr_dump;
    int lang, system_lang;
    const char *depth, *lighting;
    int music;
    std::uint8_t pick_slot;
    int battle;
    std::uint8_t check_data, single, p2_given, credits;
    int announcer, debug, error_line, fx, dview, shot_frame, speed, ending;
    const char *auto_script, *bare_arg;
    int selftest;
    const char *music_wav;
    int autoplay_level;
    std::uint8_t console_socket; // --console: the control socket from the start

    // Handles of the run.
    velk_assets *store;
    std::uint8_t front_end;
    velk_slots *slots;
    char slot_dir[512];
    velk_settings *settings; // the slots'
    velk_slot *slot;         // the current slot
    int res_w, res_h;
    velk_gfx *gfx;
    velk_scene scene;
    std::uint8_t perspective;
    velk_platform *platform; // none when headless
    velk_gl *gl;             // the OpenGL back end attached, or none (software)
    std::uint32_t frame;     // main-loop iterations completed
    std::uint8_t paused;
    int steps;               // single ticks still to run
    std::uint8_t repause;
    std::uint8_t window_open;
    char pending_shot[512];  // a screenshot the automation asked for, "" none
    std::uint8_t quit;       // the automation asked to quit
    std::uint32_t settings_revision; // the settings' revision last applied
    // The timing log's window: time between frame waits and time presenting.
    std::uint64_t busy_sum_us, busy_max_us, present_sum_us, present_max_us;
};

// Fills the options with their defaults and the environment's
// (VELK_DISC, VELK_PACK, VELK_AUTO, VELK_BATTLE); zeroes the rest.
void velk_app_defaults(velk_app *app);
// The sub-commands and the option loop. -1 to go on, else the exit status
// (the usage text and 1 for an unknown option or a missing value).
int velk_app_options(velk_app *app, int argc, char **argv);
// Prints the usage text.
void velk_app_usage(FILE *out);
// What follows the option loop: the built-in window icon, the run's debug
// switches, the profiler, the run log, and the bare argument as the disc.
// -1 to go on, else the exit status.
int velk_app_after_options(velk_app *app);

// Makes the 64-pixel window icon (the disc's, else the built-in one) and
// hands it to the platform for this and later windows.
void velk_app_give_icon(velk_assets *store);

// The start-up: the game data (remembered disc, an image extracted once),
// the language, the asset store, the mods' texture hook, the translations
// and --check-data. -1 to go on, else the exit status.
int velk_app_game_data(velk_app *app);
int velk_app_start(velk_app *app);
// The disc window when the run has no game data or --choose-disc asks for it:
// -1 to go on (with the pack chosen, if any), else the exit status.
int velk_app_disc_window(velk_app *app, const char *settings_path);
// Writes the path as last_disc's line, for the next run.
void velk_app_remember_disc(const char *path);

// The boot: slots and settings, renderer and scene; then the window with its
// back end and the run's first screens. -1 to go on, else the exit status.
int velk_app_boot_game(velk_app *app);
int velk_app_boot_window(velk_app *app);

// The settings' change handler: the renderer follows a new resolution.
int velk_app_apply_settings(void *user, std::uint32_t bits);
// Live settings, once an iteration: the renderer's, the scene's and the
// window's settings pushed, the change bits turned into effects, and the
// timing log (VELK_TIMING_LOG) with `ticks` run and whether a frame was drawn.
void velk_app_settings(velk_app *app, int ticks, int drew);
// Offers the display's modes and rates to the settings and logs them; 0
// without a window.
int velk_app_display_modes(velk_app *app);

// After the boot: the window reopened for back end `renderer` (2 OpenGL,
// 0 software) with the renderer attached; 0 when the chosen one did not
// start (the previous one stands again, or none when the window is lost).
int velk_app_reopen(velk_app *app, int renderer);

// Game ticks an iteration runs: `due` ticks came due at the edition's rate,
// `speed` is the game's speed (0 for "max": one tick an iteration), and
// `shot_now` forces one tick a frame for a screenshot run. Steps and the
// re-pause of single steps are applied to the app's state.
int velk_app_loop_ticks(velk_app *app, int due, int speed, int shot_now);
// The main loop until quit, --frames or the screenshot; then the shutdown.
// The exit status.
int velk_app_loop(velk_app *app);
// Frees what the run built; with `save`, saves the slots first. 1 when the
// slots could not be written, else 0.
int velk_app_close(velk_app *app, int save);
