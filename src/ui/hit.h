// Pointer hit rectangles: what each painter says can be touched or clicked,
// in two lists swapped every frame, with the pointer facts input shares.
#pragma once

#include <cstdint>

// What a rectangle stands for; its id's meaning belongs to the kind.
enum velk_hit_kind : int {
    VELK_HIT_NONE = 0,
    VELK_HIT_MENU = 1,    // menu row
    VELK_HIT_SELECT = 2,  // select-screen cell
    VELK_HIT_VERSUS = 3,  // versus-screen cell
    VELK_HIT_LIST = 4,    // list row
    VELK_HIT_OPTION = 5,  // row + 256 x (choice + 1)
    VELK_HIT_PAUSE = 6,   // pause-window entry
    VELK_HIT_PAD = 7,     // pad bits a tap presses, or a bottom-bar button
    VELK_HIT_CHOICE = 8,  // pad bits of a prompt's choice
    VELK_HIT_DVIEW = 9,   // a Dance View panel control
    VELK_HIT_SLIDER = 10, // the list row whose slider it is
    VELK_HIT_STAGE = 11,  // stage cell
    VELK_HIT_SWIPE = 12,  // list row + 1, or 0
    VELK_HIT_SCROLL = 13, // wheel steps a tap adds
    VELK_HIT_TAB = 14,    // tab number
    VELK_HIT_COSTUME = 15,
};

constexpr int VELK_HIT_MAX = 64;

struct velk_hit {
    std::uint8_t kind;   // velk_hit_kind
    std::uint8_t prompt; // usable while a prompt is up
    std::int16_t id;
    std::int16_t x0, y0, x1, y1; // x1 and y1 outside
    std::uint8_t cut;            // the clip band cut it: its row is only partly shown
};

// The frame's end: the list just filled becomes the one lookups read, the
// other is emptied for the next frame; the sums and the clip band cleared.
void velk_hit_begin();
// Empties the current list without swapping.
void velk_hit_drop();
// The band rectangles added from now on are cut to; top >= bottom: none.
void velk_hit_set_clip_y(int top, int bottom);
// Appends a rectangle (dropped when 64 are listed or it is cut away) and
// records it as a UI target.
void velk_hit_add(velk_hit_kind kind, int id, int x0, int y0, int x1, int y1);
// A bottom-bar button, usable while a prompt is up.
void velk_hit_add_bar(int id, int x0, int y0, int x1, int y1);
// The current count, a place for a later insert.
int velk_hit_mark();
// Appends, then moves the new rectangle to the mark (beneath those added
// after the mark); a mark out of range leaves it last.
void velk_hit_insert(int mark, velk_hit_kind kind, int id, int x0, int y0, int x1, int y1);
// The rectangle under a point in the last finished frame, the latest added
// first; 1 with kind and id written, else 0.
int velk_hit_find(int x, int y, velk_hit_kind *kind, int *id);
// Whether the rectangle under the point (as velk_hit_find finds it) was cut
// by the clip band: a row of a scrolled list only partly in view.
int velk_hit_cut_at(int x, int y);

void velk_hit_set_cursor_hidden(int flag);
int velk_hit_cursor_hidden();
void velk_hit_set_pointer_owns(int flag);
int velk_hit_pointer_owns();
void velk_hit_set_under_prompt(int flag);
int velk_hit_under_prompt();

// Drag (pixels) and wheel (row steps), ignored while a prompt is up.
void velk_hit_add_drag(int pixels);
void velk_hit_add_wheel(int steps);
int velk_hit_take_drag();
int velk_hit_take_wheel();
// The rows a list of rows `pitch` apart moves by this frame's wheel and
// drag (positive: down the list); *carry keeps the part of a row not yet
// stepped. Both sums are cleared.
int velk_hit_take_rows(int pitch, int *carry);
// Whether the pointer resting on a rectangle of this kind moves the
// selection: on select and versus cells only when tapped or not held.
int velk_hit_points(velk_hit_kind kind, int held, int tapped);
