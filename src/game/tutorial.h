// The tutorial's coach: a state machine beside the tutorial battle that opens
// pages of explanation over the looping song, says what closes each, raises
// the human's level, makes the CPU attack, hands the player attacks, and
// watches the duel for a secret route.
#pragma once

#include <cstdint>

struct velk_battle;

constexpr int VELK_TUTORIAL_PAGES = 13;
constexpr int VELK_TUTORIAL_DONE = 16; // the coach's last state

// What closes a page.
enum velk_tutorial_wait : std::int32_t {
    VELK_TUTORIAL_WAIT_CONFIRM = 0, // confirm, or a tap
    VELK_TUTORIAL_WAIT_DODGE = 1,   // the button of the human's dodge
    VELK_TUTORIAL_WAIT_ATTACK = 2,  // the button of the human's attack
};

// The frame step's answers.
enum velk_tutorial_answer : int {
    VELK_TUTORIAL_NOTHING = 0,
    VELK_TUTORIAL_ANSWERED = 1, // a page closes with nothing after it: count the song back in
    VELK_TUTORIAL_CLOSED = 2,   // the last page of a chain has closed
    VELK_TUTORIAL_ARMED = 3,    // the opponent's page opened: flash the attack display
    VELK_TUTORIAL_DUEL_NOW = 4, // the coaching is over: start the duel part
};

// Fields in order.
struct velk_tutorial {
    std::int32_t active;
    std::int32_t state;   // 0..16
    std::int32_t showing; // a page is open
    std::int32_t page;    // -1 none
    std::int32_t timer;   // 0..15
    std::int32_t opening; // 1 opening, 0 open, -1 closing
    std::int32_t next;    // the page after this one, -1 none
    std::int32_t wait;    // velk_tutorial_wait
    std::uint8_t started, armed;
    std::int32_t count, bars, presses;
    std::int32_t duel_bars; // bars of the duel before the CPU's first attack
    std::int32_t wake;      // the tick a waiting state waits for
    // The secret-route watch.
    std::int32_t in_turn, turn_bars, chained_bars;
    std::uint8_t all_chained;
    std::uint8_t secret_shown[2]; // the long and the short page
    std::uint16_t last_flags[2];
    std::int32_t variant;
};

// One page's box: its text key and English text, place, width, the HUD part
// it points at and the icon row it shows.
struct velk_tutorial_box {
    const char *key;
    const char *text;
    std::int16_t x, y, width;
    std::uint8_t pointer, icons;
};
// Up to three boxes of page p (0..12); their count.
int velk_tutorial_page_boxes(int page, const velk_tutorial_box **boxes);
// The page that follows p when it closes, -1 none.
int velk_tutorial_follower(int page);

void velk_tutorial_start(velk_tutorial *t, const velk_battle *b, int variant);
// The duel part: the variant kept, state 8, the battle's hold switch set.
void velk_tutorial_duel(velk_tutorial *t, velk_battle *b);
// One battle tick.
void velk_tutorial_tick(velk_tutorial *t, velk_battle *b);
// One frame of `ticks` ticks with the human's new presses (pad bits) and
// the confirm flag; a velk_tutorial_answer.
int velk_tutorial_frame(velk_tutorial *t, velk_battle *b, int ticks, std::uint32_t presses, int confirm);
// The face button (1 triangle, 2 circle, 4 cross, 8 square) that enters the
// code for the human side; 0 none.
int velk_tutorial_face(const velk_battle *b, int code);
// The pad bit of a face button, 0 for none.
std::uint32_t velk_tutorial_face_bit(int face);
