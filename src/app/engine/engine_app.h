// The application record of one run and the shell's stages over it: the
// command line, the start-up, the boot, the main loop and the shutdown.
#pragma once

#include <cstddef>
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
    std::uint8_t frames_given; // --frames was on the command line (0 there is "forever")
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
    std::uint8_t stage_given, p1_given; // --stage, --p1 (their codes are checked against the content)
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
    // What the screen shows, for the flat picture: the front end, the
    // loading page, the credits, the Dance View.
    std::uint8_t loading_on, credits_on, dview_on;
    velk_platform *platform; // none when headless
    // Headless: the record without a window that the automation's touches
    // fill, which the pointer and the touch pad read as a window's.
    velk_platform *windowless;
    velk_gl *gl;             // the OpenGL back end attached, or none (software)
    std::uint32_t frame;     // main-loop iterations completed
    // Game frames (ticks) the loop has run: what --frames and the shot's
    // frame count.
    std::uint32_t game_frames;
    std::uint8_t paused;
    int steps;               // single ticks still to run
    std::uint8_t repause;
    std::uint8_t window_open;
    char pending_shot[512];  // a screenshot the automation asked for, "" none
    std::uint8_t quit;       // the automation asked to quit
    std::uint8_t shot_taken; // the --shot was written
    std::uint8_t shot_failed; // a screenshot could not be written: the run fails
    std::uint32_t settings_revision; // the settings' revision last applied
    // The debug switches the console points at.
    std::uint8_t auto_on, freecam, errors_on;
    int tier; // -1 by the score, else 0..2
    std::uint8_t held;        // the window is in the background and the game held
    std::uint64_t held_since; // when the hold began (ms)
    const char *argv0;        // the program's name as started, for a restart
    // The frame-rate counter: frames in the window, its start (ms), the
    // value shown (-1 none yet).
    int fps_count;
    std::uint64_t fps_start;
    int fps_value;
    int lang_applied;                // the settings' language last applied, -1 at start
    std::uint8_t lang_pending;       // a language change waits for the next iteration
    // The timing log's window: time between frame waits and time presenting.
    std::uint64_t busy_sum_us, busy_max_us, present_sum_us, present_max_us;
    // The GPU mesh check's schedule: the battle tick of the next check and
    // whether its pictures were written this run.
    std::uint32_t mesh_check_tick;
    std::uint8_t mesh_check_written;
};

// Fills the options with their defaults and the environment's
// (VELK_DISC, VELK_PACK, VELK_AUTO, VELK_BATTLE); zeroes the rest.
void velk_app_defaults(velk_app *app);
// The sub-commands and the option loop. -1 to go on, else the exit status
// (the usage text and 1 for an unknown option or a missing value).
int velk_app_options(velk_app *app, int argc, char **argv);
// Prints the usage text.
void velk_app_usage(FILE *out);
// The save slot a --settings file picks by its name ("slot%d", 0..5), whose
// folder's settings.txt then holds the settings; -1 for a settings file.
int velk_app_settings_slot(const char *file);
// What follows the option loop: the built-in window icon, the run's debug
// switches, the profiler, the run log, and the bare argument as the disc.
// -1 to go on, else the exit status.
int velk_app_after_options(velk_app *app);
// --selftest: the debug freeze's key poller driven by made-up keys (F9,
// then R twice), its answers printed.
void velk_app_selftest();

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
// A disc given at start that was refused: `why` ("Sentence\nwhat the image
// is and what to do") shown in the disc window, where the player may choose
// another; the run's status (1 when the window is not shown or closed), or
// -1 to go on with the pack chosen there.
int velk_app_disc_refused(velk_app *app, const char *settings_path, const char *why);
// The game data a tool finds as the game does: the disc or pack given, else
// the one remembered in last_disc; a disc image becomes its folder, extracted
// once. 1 with *disc and *pack set (either null), 0 when there is none or
// the image cannot be extracted (logged).
int velk_app_find_data(const char **disc, const char **pack);
// Writes the path as last_disc's line, for the next run.
void velk_app_remember_disc(const char *path);
// Reads last_disc's line into out (cut at its line end); 1 when one was read.
int velk_app_last_disc(char *out, std::size_t size);
// A disc image the engine extracts: .cue, .bin or .iso in any case.
int velk_app_is_image(const char *path);
// The folder an image is extracted into: <data>/discs/<its name less the
// extension>.
void velk_app_extracted_dir(const char *image, char *out, std::size_t size);

// The boot: slots and settings, renderer and scene; then the window with its
// back end and the run's first screens. -1 to go on, else the exit status.
int velk_app_boot_game(velk_app *app);
int velk_app_boot_window(velk_app *app);

// The settings' change handler: the renderer follows a new resolution and
// the view is applied again.
int velk_app_apply_settings(void *user, std::uint32_t bits);
// The renderer's drawing size and top line from the view for its pixel size,
// and the scene's main and overlay projections made again: the free
// perspective, else enhanced or console-exact, shifted to the view.
void velk_app_apply_view(velk_gfx *gfx, velk_scene *scene, int perspective, int enhanced);
// Whether the picture is flat (2D only): the front end, the loading page or
// the credits, and no Dance View.
int velk_app_flat_picture(const velk_app *app);
// The flat layer's size for layer mode `mode` (0 off, 1 on, 2 automatic: not
// under the console look or colour), the window's output size and the
// frame's; an output above 720 lines without a screen layer is divided down.
// 1 with the size, 0 (and 0 x 0) for no layer.
int velk_app_flat_layer_size(int mode, int console_look, int out_w, int out_h, int frame_w, int frame_h,
                             int screen_layer, int *w, int *h);
// Once an iteration: the flat picture, the renderer's size for it, the frame
// size told to the platform and the flat layer (VELK_FLAT_LAYER).
void velk_app_view_step(velk_app *app);
// The flat layer's size last given to the renderer (0 x 0 without one).
void velk_app_flat_layer(int *w, int *h);
// Live settings, once an iteration: the renderer's, the scene's and the
// window's settings pushed, the change bits turned into effects, and the
// timing log (VELK_TIMING_LOG) with `ticks` run and whether a frame was drawn.
void velk_app_settings(velk_app *app, int ticks, int drew);
// The timing log's count of a loop held before its frame (paused, idle, in
// the background), so that the log's loops add up to every loop run.
void velk_app_timing_held(velk_app *app);
// The debug switches at boot (autoplay from --autoplay or VELK_AUTOPLAY, the
// error line from the settings) and the console pointed at them; whether
// the console is live.
void velk_app_console_wire(velk_app *app);
// The console's requests and the socket's lines served; the console's view
// of the run (settings, the save's modifiers, the content's Lua) kept current.
void velk_app_pace_console(velk_app *app);
// An automation script's console line, run as the console runs it (whole or
// not at all, writing only under the engine's folders), its reply printed as
// "console: LINE: REPLY" on standard output.
// 1 when the line was done, its reply in reply.
int velk_app_script_console(const char *line, char *reply, std::size_t size);
// The settings' language followed once an iteration: a change seen over the
// front end becomes pending and is applied in the next iteration (a battle
// waits for the front end).
void velk_app_language_step(velk_app *app);
// When the game data lacks the voice/data language's own files (a dump of
// fewer languages), logs the language and the folder missing and plays in
// English; 1 when it did.
int velk_app_language_on_disc(velk_assets *store);
// Applies the settings' language: when the text or voice language changes,
// the content, the translations and the menus' tables are loaded again and
// the voices playing stop. 1 when the languages changed.
int velk_app_language_apply(velk_app *app);
// After the content was loaded again (another language, mods installed):
// the translations and menu files read again, list styles and page scripts
// that failed are tried again and the styles' recorded rows dropped; the
// count of translations.
int velk_app_ui_reload();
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
// What decides whether an iteration without game ticks draws at all.
struct velk_idle_view {
    std::uint8_t forced;        // headless, a screenshot, ticks to run, paused or an automation script
    std::uint8_t console_rate;  // console look at 55 Hz or more, single steps or a speed other than 1
    std::uint8_t input_pending; // input waits, or the help box slides
    std::uint8_t wants_drawing; // a screen that draws between ticks shows
    std::uint8_t battle_runs;   // a battle shows, outside the front end and the loading page
};
// 1 when the iteration ends before drawing (the next one starts at once).
int velk_app_idle_end(const velk_idle_view *v);
// While the window is in the background and the settings do not let the
// game run there (and no screenshot, script or input waits), one held iteration:
// audio paused, the console served, 50 ms asleep; 1 then. The return of the
// window resumes the audio (unless paused), restarts the frame clock and
// logs the time held.
int velk_app_background_hold(velk_app *app);
// The frame-rate counter for one iteration at `now_ms` with the setting
// `on`: the value (frames a second over the last whole second, rounded)
// once a second has passed, -1 before and while off.
int velk_app_fps_step(velk_app *app, int on, std::uint64_t now_ms);
// The main loop until quit, --frames or the screenshot; then the shutdown.
// The exit status.
int velk_app_loop(velk_app *app);
// Between the start-up's steps: after a stop signal (SIGTERM, SIGINT) the
// run ends there as the loop ends it, saving what was loaded; 1 with the
// exit status in *status, 0 to go on.
int velk_app_stop_at_start(velk_app *app, int *status);
// Writes what the player sees this frame (velk_play_presented) to `path`
// when a screenshot may go there, printing "wrote PATH"; otherwise logs why
// and marks the run failed. 1 when written.
int velk_app_write_shot(velk_app *app, const char *path);
// Writes `pixels` (w x h, taken over: freed here) to `path` under the same
// rule and with the same messages; 1 when written.
int velk_app_save_shot(velk_app *app, const char *path, std::uint32_t *pixels, int w, int h);
// Starts the program again: the file named as `argv0` (else "rivombalatero")
// in the executable's folder, with `argument` (or none). 1 when the new
// process started (its id in *pid_out when given).
int velk_app_relaunch(const char *argv0, const char *argument, int *pid_out);
// The settings' sound levels given to the record that plays the sound:
// mono, and the music and effects gains (the console's mutes; the
// calibration's clicks heard alone).
void velk_app_sound_levels(velk_app *app, velk_platform *p);
// Frees what the run built; with `save`, saves the slots first. 1 when the
// slots could not be written, else 0.
int velk_app_close(velk_app *app, int save);
// The record the pointer and the touch pad read: the window's, else a
// headless run's windowless one (none when neither is there).
inline velk_platform *velk_app_input(const velk_app *app)
{
    return app->platform ? app->platform : app->windowless;
}
// The record the game's sound goes to: the window's, else a headless run's
// windowless one, which mixes the sound in the game's own time. What the
// game asks of the sound as heard (the music heard, a voice still playing)
// stays the window's alone: a headless run never waits on the wall clock.
inline velk_platform *velk_app_sound(const velk_app *app)
{
    return velk_app_input(app);
}
