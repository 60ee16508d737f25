// The on-screen touch pad: its layout from layout numbers, safe-area insets,
// density and a custom placement; the game buttons that the frame's touches
// press; its drawing; and the layout editor that moves and resizes its blocks.
#pragma once

#include <cstdint>

struct velk_ascifont;
struct velk_gfx;

// Placement entries: 0 the d-pad block, 1 the face block, 2 the pause item,
// 3 the SELECT item. x and y are the item's centre as fractions of the
// screen's width and height, size a fraction of its smaller side (1 for the
// small items); size 0 means not placed.
struct velk_touch_place {
    float x, y, size;
};
constexpr int VELK_TOUCH_PLACES = 4;

enum velk_touch_block : int {
    VELK_TOUCH_DPAD = 0,
    VELK_TOUCH_FACE = 1,
    VELK_TOUCH_PAUSE = 2,
    VELK_TOUCH_SELECT = 3,
};

enum velk_touch_shape : std::int32_t {
    VELK_SHAPE_TEXT = 0,
    VELK_SHAPE_DPAD = 1,
    VELK_SHAPE_SQUARE = 2,
    VELK_SHAPE_CIRCLE = 3,
    VELK_SHAPE_TRIANGLE = 4,
    VELK_SHAPE_CROSS = 5,
};

// Layout modes.
enum velk_touch_mode : std::int32_t {
    VELK_TOUCH_UNLAID = 0,
    VELK_TOUCH_FULL = 2,
    VELK_TOUCH_REDUCED = 3,
};

// One laid-out item. code: -1 the d-pad, 0 pause/START, else the button bits
// it presses (velk_pad_bits: 4 triangle, 1 square, 2 circle, 256 cross,
// 4096 SELECT).
struct velk_touch_item {
    std::int32_t code;
    std::int32_t x, y, w, h;
    std::int32_t shape;  // velk_touch_shape
    const char *label;   // text items only, untranslated
    std::int32_t mark;   // 192 on the reduced pad's d-pad: only left and right
};
constexpr int VELK_TOUCH_ITEMS = 8;

// A touch of this frame, in the pixels the pad is laid out in.
struct velk_touch_point {
    std::int64_t id;
    std::int32_t x, y;
    std::uint8_t phase; // 1: it began this frame
};

constexpr int VELK_TOUCH_MENU_TOUCHES = 10;

struct velk_touch_overlay {
    std::uint8_t visible;     // the pad's own visibility (automatic mode)
    std::int32_t mode;        // velk_touch_mode
    std::uint8_t pause;       // the pause item is laid out
    std::int32_t width, height;
    float x_factor;           // stretch of widths (1 when not above 0)
    float screen_scale;       // window pixels per drawing pixel
    std::uint8_t screen_pass; // draw through the renderer's screen pass
    std::int32_t side;        // whose button faces the face buttons carry
    std::uint32_t bits, prev_bits;
    std::uint8_t pause_pressed, prev_pause_pressed;
    std::int64_t menu_touches[VELK_TOUCH_MENU_TOUCHES];
    std::int32_t menu_count;
};

// The touch-buttons setting: 0 automatic, 1 always, 2 never.
enum velk_touch_buttons : int {
    VELK_TOUCH_AUTO = 0,
    VELK_TOUCH_ALWAYS = 1,
    VELK_TOUCH_NEVER = 2,
};

void velk_touch_overlay_init(velk_touch_overlay *pad, int visible);
// Module state shared by every pad record.
void velk_touch_overlay_set_controller(int flag, float factor);
void velk_touch_overlay_set_insets(int left, int top, int right, int bottom);
void velk_touch_overlay_set_area(int height); // the reserved band at the top
void velk_touch_overlay_set_density(float density);
void velk_touch_overlay_set_blocks(const velk_touch_place *placement); // four entries, or null
void velk_touch_overlay_set_on_menu(int flag);
void velk_touch_overlay_set_confirm(int code); // 2 stays 2, anything else becomes 256
int velk_touch_overlay_visible(const velk_touch_overlay *pad, int touch_buttons);
// Fills items (room for VELK_TOUCH_ITEMS) for mode 2 or 3; the count.
int velk_touch_overlay_layout_xs(int mode, int pause, int width, int height, velk_touch_item *items, float x_factor);
// The rectangle of block 0 or 1 (a square of `size`) and of item 2 or 3.
void velk_touch_overlay_block_rect(int block, int width, int height, int *x, int *y, int *size);
void velk_touch_overlay_item_rect(int item, int width, int height, int *x, int *y, int *w, int *h);
// One input step: the pressed bits land in pad->bits and pad->pause_pressed.
void velk_touch_overlay_update(velk_touch_overlay *pad, int touch_buttons, const velk_touch_point *touches, int count,
                               int visible, int force, int mode, int pause, int width, int height);
int velk_touch_overlay_covers(const velk_touch_overlay *pad, int touch_buttons, int x, int y);
void velk_touch_overlay_draw(const velk_touch_overlay *pad, int touch_buttons, velk_gfx *gfx,
                             const velk_ascifont *font);

// The layout editor: works on its own copy of the placement.
enum velk_touch_edit_button : int {
    VELK_EDIT_DONE = 0,
    VELK_EDIT_RESET = 1,
    VELK_EDIT_SNAP = 2,
    VELK_EDIT_UNDO = 3,
};

struct velk_touch_rect {
    std::int32_t x, y, w, h;
};

struct velk_touch_edit {
    std::uint8_t open;
    std::uint8_t done;
    std::int32_t dragged; // velk_touch_block, -1 none
    velk_touch_place placement[VELK_TOUCH_PLACES];
    std::int64_t grab_id;
    float grab_dx, grab_dy; // the grabbing touch's offset from the item's centre
    std::uint8_t pinching;
    float pinch_dist0, pinch_size0;
    std::uint8_t snap;
    std::int32_t guide_x, guide_y; // -1 none
    std::uint8_t size_snapped;
    float pinch_cx, pinch_cy, smooth_size;
    velk_touch_place undo[VELK_TOUCH_PLACES];
    std::int32_t armed; // velk_touch_edit_button, -1 none
    std::int64_t armed_id;
};

void velk_touch_edit_open(velk_touch_edit *ed, const velk_touch_place *placement);
// The four buttons (indexed by velk_touch_edit_button) for a screen width.
void velk_touch_edit_buttons(int width, velk_touch_rect out[4]);
void velk_touch_edit_update(velk_touch_edit *ed, const velk_touch_point *touches, int count, int width, int height);
// The editor's pictures in the renderer's screen pass: the backdrop and the
// game view's outline under the pad, the items' outlines, snap guides and
// the buttons over it.
void velk_touch_edit_draw_under(const velk_touch_edit *ed, velk_gfx *gfx, int width, int height, int view_x,
                                int view_y, int view_w, int view_h);
void velk_touch_edit_draw_over(const velk_touch_edit *ed, velk_gfx *gfx, const velk_touch_point *touches, int count,
                               int width, int height, float scale);
