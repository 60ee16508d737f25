// What the select screen's painters share within a frame: the drawn intro,
// the node positions, the rows' edges and the frame shift.
#pragma once

#include <cstdint>

#include "fe/intro.h"

struct velk_fe;
struct velk_fe_art;
struct velk_gfx;

struct sel_frame {
    const velk_fe *fe;
    const velk_fe_art *art;
    velk_gfx *gfx;
    velk_sel_intro in;
    velk_sel_slide slides[2];
    int W, E, oy;
    bool wide, two;
    int active; // the active cursor's slot
    int shift;  // the frame shift above the bottom bar
    int left_x, left_y, left_panel, right_x, right_y, right_panel, list_x, list_y, head_x, head_y;
    int L0, L1; // the rows' left and right edges
    const std::int16_t *origin;
};

// A flat rectangle at picture line y.
void sel_fill(const sel_frame &s, int x, int y, int w, int h, std::uint32_t rgb);
// A dancer's name in the ASCII font at size 2, squeezed to at most max_w,
// centred on x (or from x); its drawn width.
int sel_ascii_name(const sel_frame &s, int dancer, int x, int y, int max_w, int colour, bool centred);
// The dancer list (rows, rail, brackets, stars, blank below) and the mode
// and costume buttons.
void sel_draw_list(const sel_frame &s);
void sel_draw_buttons(const sel_frame &s);
// The back of a select button: the option plate's pill, else a flat box.
void sel_icon_button(const sel_frame &s, int x, int cy, int w, int h, bool lit, bool dim);

// A side's request for its dancer's corner tag (and icon) at the lower right
// of its fallback plate, set by the select picture, taken by the text layer.
struct sel_tag_request {
    std::uint8_t requested;
    std::int32_t dancer, x, y;
};
extern sel_tag_request g_sel_tag_requests[2];
