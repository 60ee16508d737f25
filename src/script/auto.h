// The automation runner: a Lua script in a sandboxed state of its own that
// plays the game as a player would, resumed once a frame by the engine's loop.
#pragma once

#include <cstddef>
#include <cstdint>

struct velk_battle;

// Buttons of scripts beyond the game's pad bits.
constexpr std::uint32_t VELK_AUTO_L2 = 0x8000;
constexpr std::uint32_t VELK_AUTO_R2 = 0x80000;

enum velk_auto_touch_phase : std::int32_t {
    VELK_AUTO_TOUCH_NONE = 0,
    VELK_AUTO_TOUCH_DOWN = 1,
    VELK_AUTO_TOUCH_LIFTED = 2,
    VELK_AUTO_TOUCH_MOVED = 3,
};

// One frame of scripted input, handed to the engine. Fields in order.
struct velk_auto_frame {
    std::uint32_t pressed; // buttons pressed in this frame (pad bits, L2, R2)
    std::uint32_t held;    // buttons down: the held set and this frame's presses
    char keys[8];          // up to 7 key characters
    char text[128];        // typed text
    char console[256];     // console lines, each ending in a newline
    std::uint8_t quit;     // the script asked to quit, or ended
    char shot[512];        // a screenshot path, empty for none
    std::int32_t touch_phase; // velk_auto_touch_phase
    std::int32_t touch_x, touch_y;
};

// The tutorial coach as the view shows it.
struct velk_auto_tutorial {
    std::int32_t page, need, fade, part, hud;
    std::uint8_t frozen;
};

// The Dance View as the view shows it: its panel's values, the line danced
// and the side-0 dancer's clip, the free camera, the program's moves (-1
// for an empty line).
struct velk_auto_dview {
    std::int32_t cursor, preset, speed, camera, shot, playing, clip;
    std::uint8_t menu, free;
    std::int32_t yaw, pitch, distance;
    std::int32_t program[15];
};

// One item of the touch pad, in screen points.
struct velk_auto_touch_item {
    const char *name;
    std::int32_t x, y, w, h;
};

// Where one draw group drew this frame, as the renderer measured it: the
// group's name, the points measured (0: the group drew nothing), their
// bounds and sums.
struct velk_auto_draw {
    const char *name;
    std::int32_t points;
    float x0, y0, x1, y1;
    double sum_x, sum_y;
};
constexpr int VELK_AUTO_DRAW_GROUPS = 10;

// The engine's state as the loop hands it to velk_auto_step each frame. The
// records and texts it points to need only last for the call.
struct velk_auto_view {
    std::int64_t loop; // the loop's count
    // The game ticks this frame ran; a script's wait counts them (a frame
    // that says 0 or 1 counts as one).
    std::int32_t ticks;
    const char *screen; // the current screen's name, null for none
    // The menu shown (null name: none), its cursor from 0.
    const char *menu;
    std::int32_t menu_cursor, menu_bottom, menu_last_y;
    // The dancer select, while it is shown.
    std::uint8_t select;
    std::int32_t select_slot, select_opponent, select_top;
    std::uint8_t select_tutorial, select_roulette;
    const velk_auto_tutorial *tutorial; // null without the coach
    const velk_auto_dview *dview;       // null outside the Dance View
    // The versus screen, while it is shown.
    std::uint8_t versus;
    std::int32_t versus_phase, versus_stage, versus_hold;
    std::uint8_t versus_tag;
    const velk_battle *battle; // null outside a battle
    // The round camera's placement as last stepped (from the round's set-up,
    // absent outside a round): eye x, y, z, target x, y, z, roll.
    std::uint8_t has_camera;
    float camera[7];
    std::uint8_t help; // the help overlay is shown
    // The touch pad: its items, whether it is shown, and the touch screen's
    // rectangle when it has one.
    std::int32_t touch_count;
    const velk_auto_touch_item *touch_items;
    std::uint8_t touch_shown;
    std::uint8_t touch_screen;
    std::int32_t touch_x0, touch_y0, touch_x1, touch_y1;
    // The renderer's measurements of this frame, one a draw group.
    std::int32_t draw_count;
    velk_auto_draw draw[VELK_AUTO_DRAW_GROUPS];
};

// Runs a script's console line at once, as the engine's console runs it: 1
// when the line was done, its reply (a refusal's beginning "error: ") in
// reply. With it installed, console(line) returns whether the line was done
// and the reply; without it (no console here) the line waits in the frame's
// console lines for the frame's end and console() returns nothing.
typedef int (*velk_auto_console_fn)(const char *line, char *reply, std::size_t size);
void velk_auto_set_console(velk_auto_console_fn run);

// Starts the script at `path`; 1 when it is ready to run (the engine exits
// with status 1 when it is not).
int velk_auto_start(const char *path);
// Once a frame: fills *out with the frame's scripted input (all zero when no
// script is running).
void velk_auto_step(const velk_auto_view *view, velk_auto_frame *out);
// Whether a script is running; whether it has taken over touch input (it
// called touch or lift); the failed expectations and script errors so far.
int velk_auto_active();
int velk_auto_touches();
int velk_auto_failures();
// The run ends (`why`: "--frames 400 ran out", "a stop signal", ...) while
// the script still runs: logs where it stood (its file's line and its wait)
// and counts a failure, so that the run fails. 1 when it did.
int velk_auto_unfinished(const char *why);
// The instructions a resume of the scripts started from now on may run and
// the memory they may hold (0 keeps the state's own limits): fuzzing keeps
// both small, so that every input ends soon.
void velk_auto_set_limits(std::uint64_t instructions, std::uint64_t memory);
// Releases the script's state at the engine's shutdown (the failures stay
// counted).
void velk_auto_end();

// What the engine does with a frame, as hooks its loop fills; a null hook
// takes nothing.
struct velk_auto_input {
    void *user;
    void (*pad)(void *user, std::uint32_t pressed, std::uint32_t held);
    void (*key)(void *user, char key);
    void (*text)(void *user, const char *text);
    void (*console)(void *user, const char *line); // one a line, without its newline
    void (*touch)(void *user, int phase, int x, int y);
    void (*shot)(void *user, const char *path);
    void (*quit)(void *user);
};

// Hands a frame to the engine's hooks in this order: the buttons, each key,
// the typed text, each console line, the touch (a phase other than none),
// the screenshot (a path), the quit.
void velk_auto_apply(const velk_auto_frame *frame, const velk_auto_input *input);
