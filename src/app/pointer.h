// The pointer over the hit rectangles the screens drew in the last frame:
// hover points, a press that stays within 6 pixels and is let go is a tap,
// one that travels further drags, a sideways move on a swipe area switches
// once a press; the wheel, the right and middle buttons.
#pragma once

#include <cstdint>

struct velk_app;

struct velk_pointer {
    std::uint8_t down;   // a left press is held
    std::uint8_t moved;  // it travelled more than 6 pixels
    std::uint8_t swiped; // its swipe was taken
    std::int32_t press_x, press_y, last_y;
    std::int32_t press_kind, press_id; // the hit under the press (0 none)
    std::int32_t cool; // ticks before hover and taps count again
};

// One iteration's pointer, in drawing coordinates.
struct velk_pointer_frame {
    std::int32_t x, y;
    std::uint8_t inside;                    // the pointer lies on the picture
    std::int32_t clicks, releases, held;    // mouse buttons: 1 left, 2 right, 4 middle
    std::int32_t wheel;                     // steps, away from the user positive
    std::uint8_t back;                      // the system's back gesture
    std::int32_t ticks;                     // game ticks due this iteration
    std::uint8_t title, select;             // the title, the select screen
};

struct velk_pointer_result {
    std::uint32_t pressed;            // pad bits to add to player 1's presses
    std::int32_t hover_kind, hover_id; // the hit under the pointer (0 none)
    std::uint8_t tapped;               // a tap on hover_kind / hover_id
    std::int32_t drag;                 // pixels to scroll this frame
    std::int32_t wheel;                // row steps to add
};

constexpr int VELK_POINTER_SLOP = 6;   // pixels a tap may travel
constexpr int VELK_POINTER_SWIPE = 24; // pixels across that make a swipe
constexpr int VELK_POINTER_COOL = 8;   // ticks after a confirming tap

void velk_pointer_step(velk_pointer *pt, const velk_pointer_frame *in, velk_pointer_result *out);
// A tap confirmed something: hover and taps rest for 8 ticks.
void velk_pointer_cool(velk_pointer *pt);

// The engine's pointer step over the front end while menus are up: the
// platform's pointer turned into drawing coordinates, the result handed to
// the front end (the pointed row or cell, confirm on a tap of a row that can
// be chosen or of the cell the cursor holds, the wheel) and the pad bits
// added to `pressed`.
void velk_play_pointer(velk_app *app, int menus, std::uint32_t *pressed, int ticks);
// An automation touch (phase 1 down, 3 moved, 2 lifted) at a point in
// drawing coordinates, given to the platform as the mouse in frame pixels.
void velk_app_auto_touch(void *app, int phase, int x, int y);
