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

// ---------------------------------------------------------------------------
// The list painter

struct velk_fe_art;
struct velk_gfx;

// Row kinds of a description.
enum velk_list_kind : std::int32_t {
    VELK_LIST_TEXT = 0,   // a text value
    VELK_LIST_SLIDER = 1, // permille 0..1000
    VELK_LIST_CHOICES = 2,
    VELK_LIST_PICK = 3,
    VELK_LIST_LEGEND = 4,  // play and stop buttons under a pick row
    VELK_LIST_PLAIN = 5,   // text without a row target
    VELK_LIST_ANSWER = 6,  // a prompt answer button; up to three share a line
    VELK_LIST_KEYS = 7,    // key columns
};

// What a row describes beyond its label and value.
struct velk_list_desc {
    std::int32_t kind; // velk_list_kind
    std::int32_t gap;  // extra pixels above the row
    const char *badge;
    const char *text;
    const std::int16_t *badge_art; // u, v, width, height
    std::int32_t permille;
    std::int32_t colour;
    const char (*choices)[16]; // choice names, or key names of key columns
    std::int32_t count;
    std::int32_t choice; // current choice or selected key column, -1 none
    std::int32_t art_value;
    const char *play, *stop; // the legend's button words
    std::uint8_t playing;
};

// One row as a caller hands it to the painter. A value beginning with byte
// 0x01 and a letter L follows pad-button icon L - 'A'.
struct velk_list_entry {
    const char *label;
    const char *value; // null: none
    std::uint8_t available;
    std::uint8_t heading;
    std::uint8_t marked; // a change mark before the value
    const velk_list_desc *desc;
};

constexpr int VELK_LIST_ROWS = 128; // rows translated
constexpr int VELK_LIST_DRAWN = 64; // rows laid out and drawn
constexpr int VELK_LIST_APPLY = 2;  // flag: changes pending, the apply band shows
constexpr int VELK_LIST_NO_BAR = 4; // flag: no bottom bar

// What the painter hands a list style for one row.
struct velk_style_row_args {
    const velk_list_entry *row;
    std::int32_t index;
    std::int32_t x0, x1, top, pitch;
    std::int32_t units; // the row's line count
    std::int32_t label_w, label_w1, value_w, value_w1, slide_w, slide_w1;
    std::uint8_t selected;
    std::int32_t frame;
};

// A list style's entry points (a look names the style module).
struct velk_list_style {
    int (*ready)(const char *name);
    int (*units)(const char *name, int span, int dx, int label_w, int label_w1, int value_w, int slide_w);
    int (*gap)(const char *name);
    // 1 when the style drew the row, 0 when the painter must.
    int (*row)(const char *name, const velk_style_row_args *args);
};
// The style functions the painter calls; null: looks with a style are
// drawn plain.
void velk_fe_set_list_style(const velk_list_style *style);

// One whole list screen for a frame: backdrop, title, tabs, up to 64 rows,
// scroll cues, bottom bar and apply band, with hit rectangles and UI
// elements; look may be null. 0 when the art's ASCII font is not ready
// (nothing drawn).
int velk_fe_draw_list_look(const velk_fe_art *art, velk_gfx *gfx, int frame, const char *title, const velk_look *look,
                           const velk_list_entry *rows, int count, int selected, int flags);
// The default list look without flags.
int velk_fe_draw_list(const velk_fe_art *art, velk_gfx *gfx, int frame, const char *title, const velk_list_entry *rows,
                      int count, int selected);
// The last list's apply button box; 0 when no apply band was drawn.
int velk_fe_list_apply_box(int *x, int *y, int *w, int *h);
// The last list's scroll position in pixels (0 at the top).
int velk_fe_list_scroll();
