// What the touch pad and its layout editor share: the module state, the
// scaled layout numbers, rectangles under a given placement and the flat
// quads both draw with.
#pragma once

#include <cstdint>

#include "ui/touch.h"

struct velk_gfx;

struct touch_state {
    std::uint8_t controller; // START and SELECT in place of pause
    float scale;             // layout numbers' factor
    std::int32_t insets[4];  // left, top, right, bottom
    velk_touch_place place[VELK_TOUCH_PLACES];
    std::uint8_t placed;     // any entry placed
    std::int32_t area;       // the reserved band at the top
    float density;
    std::uint8_t on_menu;
    std::int32_t confirm;    // 2 circle or 256 cross
};
const touch_state &touch_state_get();

// The layout numbers, multiplied by the scale factor and rounded (but slop).
struct touch_metrics {
    int edge, dpad, face, spacing, pause_w, pause_h, slop;
};
touch_metrics touch_metrics_get();

// The largest block a W x H screen holds.
int touch_largest(int width, int height);
// Rectangles under a placement (null or an entry of size 0: the default).
void touch_block_rect(const velk_touch_place *place, int block, int width, int height, int *x, int *y, int *size);
void touch_item_rect(const velk_touch_place *place, int item, int width, int height, int *x, int *y, int *w, int *h);
// An item's rectangle (blocks 0..1, small items 2..3) as x, y, w, h.
velk_touch_rect touch_rect_of(const velk_touch_place *place, int item, int width, int height);

// Flat quads in front of the picture (depth 0).
void touch_quad(velk_gfx *gfx, const float xs[4], const float ys[4], std::uint32_t colour, int blend);
void touch_box(velk_gfx *gfx, float x, float y, float w, float h, std::uint32_t colour, int blend);
// An outline of the given thickness inside the rectangle: four bands.
void touch_frame(velk_gfx *gfx, float x, float y, float w, float h, float thick, std::uint32_t colour, int blend);
