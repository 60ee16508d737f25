// The front end's screen animations: the main menu's intro and outro, the
// select screen's intro, confirmation, side panels and list slides, the
// versus intro and outro, and the direction auto-repeat of menus and lists.
#pragma once

#include <cstdint>

// A record's own random source; when set it replaces the record's generator.
using velk_fe_rand_fn = int (*)(void *ctx);

// The cue the select confirmation and the versus intro ask for when a shake
// begins.
constexpr int VELK_CUE_SELECT_SHAKE = 258;
constexpr int VELK_CUE_VERSUS_SHAKE = 259;

constexpr int VELK_VS_CELLS = 14; // two rows of 7

// Held-tick count and repeating flag of up, down, left and right.
struct velk_dir_repeat {
    std::uint8_t held[4];
    std::uint8_t repeating[4];
};

struct velk_menu_intro {
    std::int32_t phase;      // 0..10
    std::int32_t last_phase; // the phase the last step ran in
    std::int32_t fade;       // fade angle
    std::int32_t header;     // header offset
    std::int32_t rows;       // rows offset
    std::int32_t progress;
    std::int32_t wobble_x, wobble_y;
    std::int32_t sway_x, sway_y;
    std::int32_t diagonal; // of the wobble
    std::int32_t accum;    // wobble accumulator
    std::int32_t sway_angle;
    std::int32_t amp;
    std::int32_t frame; // 0..3
    std::int32_t noise_u, noise_v;
    std::int32_t outro_angle;
    std::int32_t outro_count;
    std::uint8_t music_trigger; // the tick the outro's wait ends
    std::uint32_t rng;
    velk_fe_rand_fn rand;
    void *rand_ctx;
};

// One select side panel: on (0), collapsing (1), a line (2), off (3).
struct velk_sel_panel {
    std::int32_t state;
    std::int32_t progress;
    std::int32_t kind;   // output kind, as the state at the last step
    std::int32_t output; // output value: the progress
    std::int32_t hold;   // idle ticks while off
};

struct velk_sel_intro {
    std::int32_t phase;      // 0..4
    std::int32_t last_phase; // the phase the last step ran in
    std::int32_t fade;
    std::int32_t band;       // band height; the flash edge in confirmation phase 4
    std::int32_t progress;   // also the shake's phase
    // Left node x, y; right node x, y; list x, y. Start0 holds the noise
    // edge and start2 its mirror in confirmation phase 3.
    std::int32_t start[6];
    std::int32_t shake_x, shake_y;
    std::int32_t amp;
    std::int32_t diagonal;
    std::int32_t bounce_angle;
    std::int32_t bounce[3]; // header x, panels y, list y
    std::int32_t fade_angle; // 0..1024, rising while leaving
    std::uint8_t leave;
    std::uint8_t blink;
    std::int32_t noise_u, noise_v;
    std::int32_t fill[2];     // player one's and player two's curtain heights
    std::int32_t fill_dir[2]; // +1, 0 or -1
    std::int32_t confirm;      // confirmation phase 0..8
    std::int32_t confirm_last; // its value at the last step
    std::int32_t confirm_fade;
    std::int32_t confirm_count;
    std::uint8_t shake_started;
    std::int32_t shake_count;
    velk_sel_panel panel[2];
    std::uint8_t enhanced;
    std::uint8_t fast;
    std::uint32_t rng;
    velk_fe_rand_fn rand;
    void *rand_ctx;
};

// A select cursor's slide: at rest (0), sliding out (1), sliding in (2).
struct velk_sel_slide {
    std::int32_t row; // the row shown
    std::uint8_t kind;
    std::uint8_t up;  // the move goes up
    std::uint16_t progress; // 0..1024
    std::uint16_t speed;    // 0 means 96
};

// What the select painter covers with noise this frame.
struct velk_sel_noise {
    std::int32_t count; // 0..3
    std::int32_t rects[3][4]; // x, y, width, height
    std::int32_t level;
    std::int32_t noise_u, noise_v;
    std::int32_t blink;
};

struct velk_vs_intro {
    std::int32_t phase;      // 0..13
    std::int32_t last_phase; // the phase the last step ran in
    std::int32_t fade_in;    // fade-in progress; drives the collapse in phases 10 and 11
    std::int32_t fade;       // 0..128
    std::int32_t progress;   // also the shake's phase
    std::int32_t header;
    std::int32_t name1_x, name2_x; // the two stage-name columns
    std::int32_t stage_y;
    std::int32_t cells[VELK_VS_CELLS]; // x of each cell, top row first
    std::int32_t pair;                 // the flying pair (or leaving column pair)
    std::int32_t shake_x, shake_y;
    std::int32_t diagonal;
    std::int32_t amp;
    std::int32_t spread_angle;
    std::int32_t spread;
    std::uint8_t shake_cue;
    std::int32_t collapse;
    std::uint8_t music_trigger;
    std::int32_t outro_count;
    std::uint8_t leave;
    std::int32_t leave_fade;
    std::uint8_t blink;
    std::int32_t noise_u, noise_v;
    std::uint32_t rng;
    velk_fe_rand_fn rand;
    void *rand_ctx;
};

// The direction bits (0x10 up, 0x20 down, 0x40 left, 0x80 right) to act on
// this tick: a press at once, a hold again after 18 ticks, then every 9.
std::uint32_t velk_dir_repeat_step(velk_dir_repeat *state, std::uint32_t pressed, std::uint32_t held);

void velk_menu_intro_init(velk_menu_intro *intro, std::uint32_t seed);
void velk_menu_intro_step(velk_menu_intro *intro, int ticks);

void velk_sel_intro_init(velk_sel_intro *intro, std::uint32_t seed);
void velk_sel_intro_step(velk_sel_intro *intro, int ticks);
// Starts the confirmation sequence.
void velk_sel_confirm(velk_sel_intro *intro);
// Steps the confirmation (in phase 0 only the side fills move); the shake cue
// on the tick the shake begins, else 0.
int velk_sel_confirm_step(velk_sel_intro *intro, int ticks);
void velk_sel_side_step(velk_sel_intro *intro, int side, int moving, int idle, int ticks);
// A side panel's output as a rectangle (x, y, width, height) in a panel of
// the given size and top, with its level; 0 when nothing is drawn.
int velk_sel_side_rect(const velk_sel_intro *intro, int side, int width, int height, int top, int out[4],
                       int *level);
void velk_sel_intro_noise(const velk_sel_intro *intro, velk_sel_noise *out);

void velk_sel_slide_init(velk_sel_slide *slide, int row);
void velk_sel_slide_step(velk_sel_slide *slide, int row, int up);
// Where a row of height h at y shows on the way out or in (limit L, either
// axis); the visible height min(L - y, 2h), at least 0.
void velk_sel_slide_place(const velk_sel_slide *slide, int y, int h, int limit, int *out_y, int *out_h);

void velk_vs_intro_init(velk_vs_intro *intro, std::uint32_t seed);
// The shake cue on the tick a shake begins, else 0.
int velk_vs_intro_step(velk_vs_intro *intro, int ticks);
