// The debug console: its record g_con of switches and requests the main loop
// reads, the command interpreter, the line editor, history, completion and drawing.
#pragma once

#include <cstddef>
#include <cstdint>

struct velk_battle;
struct velk_mods;
struct velk_settings;
struct velk_script;
struct velk_gfx;

constexpr int VELK_CONSOLE_LINE = 120;  // a kept line: 119 characters and a NUL
constexpr int VELK_CONSOLE_LINES = 64;  // scroll-back and history entries
constexpr int VELK_CONSOLE_SPEED_MAX = 16;

struct velk_console {
    std::uint8_t dancer_hidden[2];
    std::uint8_t hud_off, light_off, shadows_off, fog_off;
    std::uint8_t *auto_on;       // the engine's switches; null: not available
    std::int32_t *auto_level;    // 1 low, 2 good, 3 best
    std::uint8_t *freecam_on;
    std::uint8_t *errors_on;
    std::int32_t *tier;          // -1 by the score, else 0..2
    std::uint8_t restart_request;
    std::int32_t pause_request;  // -1 none, 0 resume, 1 pause
    std::int32_t step_request;   // frames to run while paused
    std::uint8_t battle_request;
    std::int32_t battle_stage;     // -1 not given
    std::int32_t battle_run_pos;   // 1..12, 0 not given
    std::int32_t battle_p1, battle_p2; // roster indices, -1 not given
    std::int32_t battle_announcer; // -1 as the settings say, 0 off, 1 on
    std::uint8_t battle_single, battle_tutorial;
    std::uint8_t mods_installed;
    std::int32_t end_request;      // 0 none, 1 win, 2 lose, 3 fever
    std::uint8_t music_off, sfx_off, crowd_off, stage_off;
    std::uint8_t live;             // the game runs on while the console is open
    std::uint8_t hold;             // the round stands while the stage goes on
    std::int32_t speed;            // game frames a loop frame, 1..16; 0 as fast as possible
    velk_battle *battle;           // the running battle, or null
    std::uint8_t in_battle;
    // Written by the engine: the run has no window, or the title and menus
    // show. Neither holds the game, so a pause or a step is refused there.
    std::uint8_t headless, front_end;
    std::int32_t tier_now;
    velk_mods *mods;               // the loaded save's modifiers, null without a save
    velk_settings *settings;
    // Writes the settings file now: 1, or 0 with the reason in why. Null
    // where the run keeps no settings file (they are saved with it later).
    int (*save_settings)(char *why, std::size_t size);
    velk_script *lua;              // the content's Lua state, or null
    std::uint8_t from_script;      // the line running comes from an automation script
    std::uint32_t dirty;           // bumped by every change to what the console shows
    std::int32_t scroll;           // lines scrolled back from the newest
    char input[VELK_CONSOLE_LINE];
    std::int32_t input_len;
    std::uint8_t input_cut;        // typing ran past the line's room: Enter refuses the line
    char lines[VELK_CONSOLE_LINES][VELK_CONSOLE_LINE]; // oldest first
    std::int32_t line_count;
    char history[VELK_CONSOLE_LINES][VELK_CONSOLE_LINE];
    std::int32_t history_count, history_pos;
    char history_path[512];
    std::uint32_t complete_stamp;
    std::uint8_t complete_ambiguous, complete_listed;
};

extern velk_console g_con;

// A mod checker's finding: level 3 an error, 2 a warning, else a note.
typedef void (*velk_console_report_fn)(void *user, int level, const char *text);

// The mod tools the console reaches through hooks that the engine installs
// at start, with the engine's argument lists and results. A null hook
// answers "not available here".
struct velk_console_hooks {
    int (*mod_install)(const char *path, const char *mods_dir, char *name, std::size_t name_size, char *error,
                       std::size_t error_size);
    int (*mod_pack)(const char *dir, const char *zip, char *error, std::size_t error_size);
    // Checks a mod folder against the engine's scripts; the number of errors.
    int (*mod_check)(const char *path, const char *scripts, velk_console_report_fn report, void *user);
    // Whether a mod may be packed (install 0) or installed (1), as the
    // command line's tools decide it: its findings from level `least` up
    // reported; 1 when it may.
    int (*mod_admit)(const char *path, int install, int least, velk_console_report_fn report, void *user);
};

// Whether `end` can still decide the battle's round: it runs, is no
// practice, and its song plays (after that its result is decided).
int velk_console_round_open(const velk_battle *b);

// Installs the hooks (copied; null removes them all).
void velk_console_set_hooks(const velk_console_hooks *hooks);

// Commands.
void velk_console_init(velk_console *c);
// Runs one line; the reply (emptied first when size is not 0) gets one line
// a message. 1 when the command succeeded or the line was empty.
int velk_console_exec(velk_console *c, const char *line, char *reply, std::size_t size);
// Checks a mod folder, or a mod zip unpacked first into the state folder's
// "mod-check/NAME" (NAME.zip's); *errors receives the error count. 1 when the check ran clean.
int velk_console_mod_check(const char *path, velk_console_report_fn report, void *user, int *errors);
// A Lua chunk (text only) run in the script's state: its results joined by
// tabs into reply (at most size - 1 bytes), "(no results)", "error: %s" or
// "no Lua state"; 1 when it ran.
int velk_console_lua(velk_script *lua, const char *chunk, char *reply, std::size_t size);

// The system command: rows of the option page "system" by name and value text.
int velk_settings_console(velk_settings *s, const char *row, const char *value, char *out, std::size_t size);
// Completion candidates, 48-byte slots of at most 47 characters; their count.
int velk_settings_console_names(velk_settings *s, const char *row, char (*out)[48], int max);

// Line editor, history and completion.
void velk_console_log(velk_console *c, const char *text);
void velk_console_type(velk_console *c, const char *text);
void velk_console_key(velk_console *c, int enter, int backspace, int up, int down);
void velk_console_scroll(velk_console *c, int lines);
void velk_console_complete(velk_console *c);
// A line from the control socket or a script, echoed with "net> "; exec's
// result. A line longer than the console takes is refused whole, never cut.
int velk_console_remote(velk_console *c, const char *line, char *reply, std::size_t size);
// A line from a client that reads the outcome (the control socket, a
// script): velk_console_remote, with a refused command's reply given the
// refusal form. 1 when the command was done.
int velk_console_answer(velk_console *c, const char *line, char *reply, std::size_t size);
// The refusal form every client tells a refused command by, whatever its
// words: the reply's first line begins with "error: " (added when it does not).
void velk_console_refusal(char *reply, std::size_t size);
void velk_console_history_file(velk_console *c, const char *path);

// Drawing over the top half of the picture.
struct velk_console_geom {
    int half, scale, margin, line_height, columns, rows;
};
velk_console_geom velk_console_geometry(int width, int height);
// The software picture: 0x00RRGGBB pixels, width x height.
void velk_console_compose(const velk_console *c, std::uint32_t *pixels, int width, int height);
// The renderer: one texture and a few quads, between velk_gfx_screen_begin
// and velk_gfx_screen_end on a screen of width x height pixels.
void velk_console_draw(const velk_console *c, velk_gfx *gfx, int width, int height);
