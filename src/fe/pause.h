// Pause menus: every small window of two or three choices that interrupts a
// battle or a screen (pause, prompts after a battle, questions, end menu).
#pragma once

#include <cstdint>

struct velk_exe;

constexpr int VELK_PAUSE_DETAIL_LINES = 5;

struct velk_pause_menu {
    std::int32_t open;
    std::int32_t cursor;
    std::int32_t ticks_open;
    std::int32_t window[3]; // the window's layout numbers
    char word1[24];         // first row
    char word2[16];         // the quit row
    std::int32_t cue;       // 35 open, 31 move or back, 36 confirm; 0 none
    std::uint8_t no_pad;    // engine: player one has no pad
    std::uint8_t view;      // Dance View pause
    std::uint8_t three_rows;
    std::uint8_t question;
    std::uint8_t end_menu;
    char word3[24];         // the middle row
    char question_text[48];
    char detail[VELK_PAUSE_DETAIL_LINES][80];
    std::int32_t detail_count;
    std::uint8_t skip;     // end menu: the middle row skips the finale
    std::uint8_t two_rows; // the stepping cursor stops at row 1
    std::uint8_t manual;   // the middle row opens the manual
};

enum velk_pause_choice : std::int32_t {
    VELK_PAUSE_NOTHING = 0, // or: the Dance View pause resumed
    VELK_PAUSE_FIRST = 1,   // retry, rematch, restart tutorial
    VELK_PAUSE_QUIT = 2,
    VELK_PAUSE_MIDDLE = 3,  // exit stage
    VELK_PAUSE_YES = 4,
    VELK_PAUSE_NO = 5,      // no or back
    VELK_PAUSE_CONTINUE = 6, // continue or back
    VELK_PAUSE_SKIP = 7,
    VELK_PAUSE_MANUAL = 8,
};

enum velk_pause_cue : std::int32_t {
    VELK_PAUSE_CUE_MOVE = 31,
    VELK_PAUSE_CUE_OPEN = 35,
    VELK_PAUSE_CUE_CONFIRM = 36,
};

// Builders; exe (or null) is the boot executable whose tables give the
// window numbers and words on the editions that have them.
void velk_pause_init(velk_pause_menu *menu, const velk_exe *exe);
void velk_pause_init_view(velk_pause_menu *menu, const velk_exe *exe);
void velk_pause_init_prompt(velk_pause_menu *menu, const velk_exe *exe);
void velk_pause_init_tutorial(velk_pause_menu *menu, const velk_exe *exe);
void velk_pause_init_versus(velk_pause_menu *menu, const velk_exe *exe);
void velk_pause_init_loss(velk_pause_menu *menu, const velk_exe *exe);
void velk_pause_init_ask(velk_pause_menu *menu, const velk_exe *exe);
void velk_pause_init_end(velk_pause_menu *menu, const velk_exe *exe, int skip);
// The manual row of the battle pause, on or off.
void velk_pause_set_manual(velk_pause_menu *menu, int on);
void velk_pause_open(velk_pause_menu *menu);
velk_pause_choice velk_pause_tick(velk_pause_menu *menu, std::uint32_t pressed);
