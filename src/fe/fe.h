// The front end: the road from the title through the menus to the dancer
// select and the versus screen, as one record ticked once a game tick.
#pragma once

#include <cstdint>

#include "fe/intro.h"
#include "ui/menu.h"

struct velk_records;

constexpr int VELK_FE_ROWS = 16;
constexpr int VELK_FE_STACK = 6;
constexpr int VELK_FE_NAME = 24; // a menu or page name: 23 characters
constexpr int VELK_FE_SLOTS = 64;
constexpr int VELK_FE_VS_STAGES = 21;

enum velk_fe_screen : std::int32_t {
    VELK_FE_TITLE = 0,
    VELK_FE_MENU = 1,
    VELK_FE_SELECT = 2,
    VELK_FE_VERSUS = 3,
};

// What the tick asks the engine to do.
enum velk_fe_action : std::int32_t {
    VELK_FE_NONE = 0,
    VELK_FE_STORY = 1,       // story ladder with dancer and costume
    VELK_FE_PRACTICE = 2,    // practice with dancer and costume
    VELK_FE_FREE = 3,        // free play: dancer against opponent
    VELK_FE_TUTORIAL = 4,    // tutorial with dancer, costume, opponent
    VELK_FE_DANCE_VIEW = 5,  // Dance View with dancer
    VELK_FE_SAVES = 6,       // the saves screen
    VELK_FE_SYSTEM = 7,      // option page "system"
    VELK_FE_CONTROLS = 8,    // option page "controls"
    VELK_FE_SCRIPT = 9,      // run the chosen script row
    VELK_FE_NOT_YET = 10,    // never returned
    VELK_FE_VERSUS_BATTLE = 11,
    VELK_FE_PAGE = 12,       // option page page_name
    VELK_FE_MANUAL = 13,
};

// Cue ids the front end asks for.
enum velk_fe_cue : std::int32_t {
    VELK_CUE_BACK = 31,
    VELK_CUE_LEAVE = 36,
    VELK_CUE_CONFIRM = 256,
    VELK_CUE_MOVE = 257,
};

struct velk_fe_stacked {
    char name[VELK_FE_NAME];
    std::int32_t cursor;
};

struct velk_fe {
    std::int32_t screen; // velk_fe_screen
    std::int32_t ticks;  // since the screen was entered; the title's idle count
    std::int32_t title_fade; // 0..1024
    std::uint8_t blink_on;
    std::int32_t blink_ticks;
    std::uint8_t title_leaving;
    std::uint8_t title_cue;

    // Menus
    char menu_name[VELK_FE_NAME];
    char menu_title[VELK_MENU_TEXT];
    std::int32_t row_count;
    velk_menu_row rows[VELK_FE_ROWS];
    std::int32_t cursor;
    std::int32_t depth;
    velk_fe_stacked stack[VELK_FE_STACK];
    std::int32_t script_row;
    char page_name[VELK_FE_NAME];
    std::uint8_t pending_mode; // select mode (1..4) after the menu's outro
    std::uint8_t submenu_cue;
    velk_menu_intro menu_intro;

    // Select
    std::int32_t sel_mode; // 1 story or free play, 3 practice or tutorial, 4 Dance View
    std::int32_t sel_cursor;
    std::uint8_t costume;
    std::int32_t dancer;
    std::uint8_t free_play;
    std::int32_t sel_state; // 0 choosing, 1 the free-play opponent, 2 opponent fixed
    std::int32_t sel_cursor2;
    std::int32_t opponent;
    std::uint8_t tutorial;
    std::int32_t roulette_left;
    std::int32_t roulette_total;
    std::int32_t roulette_wait;
    std::int32_t point_target; // engine: the pointer's row, slot or cell; -1 none
    std::uint8_t point_moved;
    std::uint8_t point_cue;
    std::int32_t scroll_px;
    std::int32_t top_row;
    std::int32_t last_row;
    std::int32_t rows_shown;  // engine
    std::int32_t end_gap;     // engine
    std::int32_t scroll_rows; // engine
    std::int32_t swipe[2];    // engine
    velk_sel_intro sel_intro;
    velk_sel_slide slide[2];

    // Drawing between ticks
    float fraction; // engine
    std::uint8_t prev_select;
    velk_sel_intro prev_sel_intro;
    velk_sel_slide prev_slide[2];
    velk_menu_intro prev_menu_intro;
    velk_vs_intro prev_vs_intro;
    std::uint8_t slide_up[2];
    std::uint8_t enhanced; // engine
    std::int32_t entry_count;

    // Requests
    std::uint8_t confirm_cue;
    std::uint8_t leave_cue;
    std::uint8_t back_cue;
    std::int32_t music_fade;
    std::int32_t held[2]; // engine: held buttons of pad 1 (and pad 2)
    velk_dir_repeat dir_repeat;
    const velk_records *records;
    std::uint8_t two_pads;
    std::int32_t cue;     // velk_fe_cue or an animation's cue, 0 none
    std::int32_t cue_sfx; // 1: the front-end sound player, 0: the cue sink
    std::int32_t screen_cue;

    // Versus
    std::int32_t vs_cursor[2];
    std::uint8_t notice_two_pads;
    std::uint8_t notice_no_dancers;
    std::int32_t vs_page;
    std::int32_t vs_state[2]; // 0 choosing a dancer, 1 the stage, 2 ready
    std::int32_t stage_cursor;
    velk_vs_intro vs_intro;
    std::int32_t stage_chooser; // -1 none
    std::uint8_t quit_ask[2];
    std::int32_t quit_order[2];
    std::uint8_t back_touch; // engine
    std::int32_t back_hold;
    std::int32_t stage_point; // engine: -1 none
    std::int32_t pulse_wait[2];
    std::int32_t pulse[2];
    std::int32_t stage_pulse_wait;
    std::int32_t stage_pulse;
    std::int32_t vs_dancer[2];
    std::int32_t vs_stage;
    std::int32_t vs_costume[2];
    std::uint8_t demo_request;
};

// ---------------------------------------------------------------------------
// The record and its tick

void velk_fe_init(velk_fe *fe, const velk_records *records, int two_pads);
// Stores pad 2's pressed buttons for the tick, then ticks with pad 1's.
velk_fe_action velk_fe_tick2(velk_fe *fe, std::uint32_t pressed1, std::uint32_t pressed2);
velk_fe_action velk_fe_tick(velk_fe *fe, std::uint32_t pressed);
void velk_fe_open_menu(velk_fe *fe);
void velk_fe_open_versus(velk_fe *fe);
void velk_fe_open_free_play(velk_fe *fe);
void velk_fe_open_dance_view(velk_fe *fe);
// The title fades out before the menu opens (the engine turns it on at boot).
void velk_fe_set_title_fade_out(int on);
int velk_fe_dancer(const velk_fe *fe);
// The song of the screen shown; -1 on the title.
int velk_fe_song(const velk_fe *fe);
// Copies of the animation records for drawing, blended between the last two
// ticks at the frame's fraction.
void velk_fe_drawn_select(const velk_fe *fe, velk_sel_intro *intro, velk_sel_slide slides[2]);
void velk_fe_drawn_menu(const velk_fe *fe, velk_menu_intro *intro);
void velk_fe_drawn_vs(const velk_fe *fe, velk_vs_intro *intro);

// ---------------------------------------------------------------------------
// Menus

// Installs the menu source; without one the source of ui/menu.h is read.
void velk_fe_set_menu_source(velk_menu_rows_fn rows, void *user);
void velk_fe_set_two_pads(velk_fe *fe, int two_pads);
// The condition context the menus are read with (two pads, a story cleared).
velk_menu_ctx velk_fe_menu_ctx(const velk_fe *fe);
// The chosen script row, or null.
const velk_menu_row *velk_fe_script_row(const velk_fe *fe);
// Carries out a script row's answer on the main menu; its front-end action.
velk_fe_action velk_fe_perform(velk_fe *fe, int code, const char *target);

// ---------------------------------------------------------------------------
// Select and versus orders and queries

int velk_fe_slot_count();
int velk_fe_vs_cell_count();
int velk_fe_vs_stage_count();
int velk_fe_slot_dancer(int slot);
int velk_fe_vs_cell_dancer(int cell);
int velk_fe_vs_stage_id(int index);
// The row of an entry's code in its column of select_order.vdat; -1 when
// out of range, the file or section is missing or the code is not listed.
int velk_fe_slot_art(int slot);
int velk_fe_vs_cell_art(int cell);
int velk_fe_vs_stage_art(int index);
// The versus cell picture (0..13) that shows the dancer of art index 0..13;
// -1 for any other index. The disc's cells are not in art order.
int velk_fe_vs_cell_picture(int art);
int velk_fe_slot_open(const velk_fe *fe, int slot);
int velk_fe_slot_cleared(const velk_fe *fe, int slot);
int velk_fe_vs_cell_open(const velk_fe *fe, int cell);
int velk_fe_vs_stage_open(const velk_fe *fe, int index);
// The tutorial opponents: slots whose dancer owns its home stage.
int velk_fe_tutorial_slots(int *out);
// The slots listed on the select screen.
int velk_fe_sel_rows(const velk_fe *fe, int *out);
int velk_fe_sel_row_of(const velk_fe *fe, int slot);
int velk_fe_sel_shown(const velk_fe *fe);
void velk_fe_set_sel_shown(velk_fe *fe, int n);
void velk_fe_costume_toggle(velk_fe *fe);
int velk_fe_vs_cursor_shade(const velk_fe *fe, int side);
std::uint32_t velk_fe_vs_stage_frame_rgb(const velk_fe *fe);
