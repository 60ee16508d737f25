// The Dance View: one dancer on its stage dancing a program of up to 15
// moves at a chosen speed, under the stage's camera, a shot or a free orbit.
#pragma once

#include <cstdint>

#include "ui/ascifont.h"

struct velk_assets;
struct velk_battle;
struct velk_gfx;
struct velk_setup;

constexpr int VELK_DVIEW_LINES = 15;
constexpr int VELK_DVIEW_SHOTS = 9;

// Cursor rows past the program lines.
enum velk_dview_row : int {
    VELK_DVIEW_ROW_PRESET = 15,
    VELK_DVIEW_ROW_SPEED = 16,
    VELK_DVIEW_ROW_CAMERA = 17,
    VELK_DVIEW_ROW_FREE = 18,
};

// The view's pad bits beside the ordinary ones: MODE < and MODE >.
constexpr std::uint32_t VELK_DVIEW_OUT = 0x10000; // zoom out
constexpr std::uint32_t VELK_DVIEW_IN = 0x20000;  // zoom in

struct velk_dview {
    std::uint8_t active;
    std::int16_t program[VELK_DVIEW_LINES]; // view move 0..65, -1 empty
    std::int32_t cursor;                    // 0..14 a line, then velk_dview_row
    std::uint8_t menu;                      // the panel shows
    std::uint8_t free;                      // the free orbit camera
    std::int32_t speed;                     // 4..60
    std::int32_t preset;                    // 0..64
    std::int32_t camera;                    // 0 the stage's own camera
    std::int32_t last_shot;                 // the last random shot, -1 none
    std::int32_t stage_shots;               // the stage's own Dance View shots
    std::uint8_t own_shots;                 // no camera director: the view's own shot table
    std::int32_t shot, shot_timer;
    std::int32_t shown_camera;              // the camera choice the last run applied
    std::int32_t playing;                   // the program line being danced
    std::uint8_t first;                     // the next move is the idle clip
    std::int16_t yaw, pitch;                // 4096ths of a turn
    std::int32_t distance;                  // 2000..6000
    std::uint8_t hold[4];                   // up, down, left, right
    std::uint32_t prev_bits, bits;          // the last run's, gathered since
    std::int32_t wheel;                     // pending wheel steps
    velk_ascifont font;                     // the panel's own handle on the ASCII sheet
    std::uint32_t art;                      // the panel's art sheet ("dview_ui"), 0 none
};

// One own shot: yaw, pitch (4096ths), distance and the yaw's turn per tick
// of its timer.
struct velk_dview_shot {
    std::int16_t yaw, pitch;
    std::int32_t distance;
    std::int32_t yaw_speed;
};
const velk_dview_shot *velk_dview_own_shot(int shot);

// Clears the record and loads the panel font and art (each may be missing).
void velk_dview_load(velk_dview *view, velk_assets *assets, velk_gfx *gfx);
void velk_dview_free(velk_dview *view, velk_gfx *gfx);
// Places the dancer and sets the start values; the test variables
// VELK_DVIEW_PRESET, VELK_DVIEW_CAM, VELK_DVIEW_FREE and VELK_DVIEW_MENU
// change them when set.
void velk_dview_start(velk_dview *view, velk_battle *battle, velk_setup *setup);
// The program from a preset: 0 empties every line; otherwise lines 0..7
// from the content's eight presets raised by the set bits of preset - 1.
void velk_dview_fill_preset(velk_dview *view, int preset);
// One battle tick in place of the battle's: the bits gathered, the panel's
// run on even ticks, the dancer stepped. 1 when the view is to be left.
int velk_dview_step(velk_dview *view, std::uint32_t bits, velk_battle *battle, velk_setup *setup);
// Mouse wheel steps: kept for the panel's next run, or the free camera's
// distance (-128 a step).
void velk_dview_wheel(velk_dview *view, int steps);
// 1 when the view places the camera itself.
int velk_dview_places_camera(const velk_dview *view);
// The orbit or own shot's camera into the set-up and the scene.
void velk_dview_camera(const velk_dview *view, velk_setup *setup);
// The eye of an orbit around (0, 752, 0): yaw and pitch in 4096ths.
void velk_dview_orbit(int yaw, int pitch, int distance, float eye[3]);
// A tap on the panel's control id (0..18): the cursor moves there; the
// free-camera row adds CROSS to the gathered bits.
void velk_dview_tap(velk_dview *view, int id);
// The content's number label ("NO.%2d") with n: its first %d (with a width,
// zero or left flag) takes n, "%%" is a percent sign, anything else stands
// as written, so a label never reads arguments it was not given.
void velk_dview_number_text(char *out, int size, const char *fmt, int n);
// The panel (layout keys dview.*), while active with the panel shown.
void velk_dview_draw(const velk_dview *view, velk_gfx *gfx);
