// The pointer over the hit rectangles the screens drew in the last frame:
// hover points, a press that stays within 6 pixels and is let go is a tap,
// one that travels further drags, a sideways move on a swipe area switches
// once a press; the wheel, the right and middle buttons.
#pragma once

#include <cstdint>

struct velk_app;
struct velk_bar_button;
struct velk_key_bits;
struct velk_option_page;

struct velk_pointer {
    std::uint8_t down;   // a left press is held
    std::uint8_t moved;  // it travelled more than 6 pixels
    std::uint8_t swiped; // its swipe was taken
    std::int32_t press_x, press_y, last_y;
    std::int32_t press_kind, press_id; // the hit under the press (0 none)
    std::int32_t cool; // ticks before hover and taps count again
    std::int32_t slider;      // the slider being dragged (its hit id), -1 none
    std::int32_t zone;        // the select screen's zone under the press
    std::uint8_t side_swiped; // the press swiped a select side
    std::int32_t row_carry;   // the select list's part of a row not yet stepped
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
    std::int32_t zone;                      // select: 1 left side, 2 list, 3 right side, 0 none
    std::uint8_t prompt;                    // a prompt covers the screen
};

struct velk_pointer_result {
    std::uint32_t pressed;            // pad bits to add to player 1's presses
    std::int32_t hover_kind, hover_id; // the hit under the pointer (0 none)
    std::uint8_t tapped;               // a tap on hover_kind / hover_id
    std::uint8_t hover_cut;            // the hit is a row only partly in its list's view
    std::int32_t drag;                 // pixels to scroll this frame
    std::int32_t wheel;                // row steps to add
    std::uint8_t pressed_now;          // a left press began this frame
    std::int32_t slider, slider_x;     // a slider dragged (hit id, -1 none) and the pointer's x
    std::uint8_t slide_start, slide_end;
    std::int32_t side, side_dir;       // a select side swiped (1 left, 2 right; 0 none): 1 moved left, -1 right
    std::int32_t swipe_row;            // the row of a swiped area with an id, -1 none
};

constexpr int VELK_POINTER_SLOP = 6;   // pixels a tap may travel
constexpr int VELK_POINTER_SWIPE = 24; // pixels across that make a swipe
constexpr int VELK_POINTER_COOL = 8;   // ticks after a confirming tap

// A press on a slider drags it until the release (no tap, no scroll); a
// press on a select side that moves 24 pixels across, more than down,
// outside a prompt, swipes that side once; drags scroll on the select
// screen only from its list.
void velk_pointer_step(velk_pointer *pt, const velk_pointer_frame *in, velk_pointer_result *out);
// A tap confirmed something: hover and taps rest for 8 ticks.
void velk_pointer_cool(velk_pointer *pt);

// An option page capturing a key and a left press at x (drawing
// coordinates; pressed 0 when none began this frame) over the last frame's
// bar buttons: a press on the bar's back button or left of the list's tab
// band cancels the capture (the page's cue asked for); a press on the bar or
// beside the band takes the mouse buttons out of `keys` so that they are not
// captured. 1 when the page holds the pointer this frame (a capture running,
// or one that ended while the pointer is busy with a press): the pointer
// then does nothing more.
int velk_pointer_page_capture(velk_option_page *page, int x, int y, int pressed, int busy, const velk_bar_button *bar,
                              int bars, velk_key_bits *keys);

// Buttons win over the pointer: with pad bits pressed (before the
// pointer's own) the selection's cursor shows again (when it was hidden, a
// first CROSS or CIRCLE outside the title only shows it and is taken out of
// `pressed`), the pointer stops owning the selection, and a mouse pointer
// goes idle (hidden until it moves).
void velk_pointer_buttons_win(std::uint32_t *pressed, int title);
// After the pointer's step: hovering over a row, cell, value, slider or any
// other choosable hit shows the cursor and gives the pointer the selection;
// with the pointer resting elsewhere while it owns the selection, the cursor
// hides (not for a touch). The cursor's state goes to the hit list.
void velk_pointer_hover_cursor(velk_pointer *pt, const velk_pointer_result *out, int resting, int touch);

// The engine's pointer step while menus are up: the platform's pointer
// turned into drawing coordinates and the hit under it acted on: the front
// end's pointed row or cell (a tap confirms a row that can be chosen or the
// cell the cursor holds), the saves screen's rows, the option page's rows,
// values, sliders, tabs and swipe areas, the manual's tabs, the prompts'
// entries, the practice result's choice, the versus stages, the costume,
// the select sides and list; the pad bits added to `pressed`. A press on
// the credits skips them.
// A press that began on the bar's back (CIRCLE) button of the versus screen
// holds the front end's pointer-back flag while it is held. The option
// page's key capture comes first (see velk_pointer_page_capture; the mouse
// buttons are taken out of `keys`, which may be null).
void velk_play_pointer(velk_app *app, int menus, std::uint32_t *pressed, int ticks, velk_key_bits *keys);
// The loop's mouse: mouse look while the free camera is on (not headless,
// not under the paused console); the system's cursor shown over the front
// end and the credits, and in a battle while menus are up, the Dance View
// runs or touches are simulated, unless mouse look holds it or the platform
// hid an idle pointer. 1 when the cursor is to show.
int velk_app_pointer_show(velk_app *app, int menus);
struct velk_auto_touch_item;
// The named rectangles the automation may touch, in drawing coordinates:
// the bottom bar's buttons ("confirm", "play", "back", "stop", "help"), then
// up to 8 list sliders ("slider"), then the touch pad's items ("pad.*");
// at most max, the count.
int velk_play_touch_items(velk_auto_touch_item *out, int max);
// The engine's pointer state forgotten (a press in progress, the rest).
void velk_play_pointer_reset();
// An automation touch (phase 1 down, 3 moved, 2 lifted) at a point in
// drawing coordinates, given to the platform as the mouse in frame pixels.
void velk_app_auto_touch(void *app, int phase, int x, int y);
