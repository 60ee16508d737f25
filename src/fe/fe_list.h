// What the list painter shares with its callers and the input step: the next
// list's tabs and column widths, the list layout, and this frame's sliders.
#pragma once

#include <cstdint>

struct velk_look;

constexpr int VELK_LIST_SLIDERS = 64;

// A slider drawn this frame, as the input step sees it.
struct velk_list_slider {
    std::int32_t slot; // the list row, 0..63
    std::int32_t x, y, width, height;
};

// Which rows a list shows and where.
struct velk_list_layout {
    std::int32_t first;  // first shown row
    std::int32_t shown;  // rows shown
    std::int32_t pitch;
    std::int32_t top;    // y of the first shown row
    std::int32_t x0, x1;
    std::int32_t unit;   // unit mode: 1 values beside labels, 2 under them
};

// Tabs of the next list (the names stay the caller's); fewer than 2: none.
// Callers clear them with (null, 0, 0) after drawing.
void velk_fe_set_list_tabs(const char *const *names, int count, int current);
// The tabs set for the next list; null when none (*count and *current 0).
const char *const *velk_fe_list_tabs(int *count, int *current);
// Optional label, value and slider column widths, a pair each (one per unit
// mode); null is 0. Three nulls clear them.
void velk_fe_set_list_widths(const std::int32_t *label, const std::int32_t *value, const std::int32_t *slider);
// The set width of column 0..2 (label, value, slider) in unit mode 1 or 2.
int velk_fe_list_width(int column, int unit);

// The tab area of the last list drawn, written by the list painter.
void velk_fe_set_list_area(int x0, int x1);
// -1 when the tab area is not empty and x is left of it, 1 at or right of
// its right edge, else 0.
int velk_fe_list_area_side(int x);

// The layout of `lines` lines with `selected` kept in view (look may be
// null: the layout numbers list.<name> then).
void velk_fe_list_layout(const velk_look *look, int width, int height, int lines, int selected, int unit,
                         velk_list_layout *out);

// Every slider slot emptied (the list painter, at each list).
void velk_fe_list_sliders_clear();
// Row 0..63's slider this frame (other rows are ignored).
void velk_fe_list_slider_set(int row, int x, int width, int y0, int y1);
// The sliders drawn this frame in row order, at most count; how many.
int velk_fe_list_sliders(velk_list_slider *items, int count);
// Slot's value at pointer x, 0..1000; -1 when that slot has no slider.
int velk_fe_list_slider_at(int slot, int x);
