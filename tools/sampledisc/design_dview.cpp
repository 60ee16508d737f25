// The Dance View's art sheet: flat little windows in the panel's colours, a
// yellow cursor, round button plates with their marks, shoulder buttons
// with their names, and an ON/OFF switch.
#include "sampledisc/design_dview.h"

#include <cmath>
#include <cstdlib>

namespace {

enum shade { CLEAR, RIM, PLATE, LIT, MARK_GREEN, MARK_BLUE, OFF_GREY, CURSOR, CURSOR_EDGE, MARK_RED, MARK_PINK };

void put(sd_picture &p, int x, int y, int v)
{
    if (x >= 0 && y >= 0 && x < p.width && y < p.height)
        p.indices[static_cast<std::size_t>(y) * p.width + x] = static_cast<std::uint8_t>(v);
}

// A round plate filling a window, with a rim.
void plate(sd_picture &p, const sd_dview_window &w)
{
    const double r = w.w / 2.0;
    for (int y = 0; y < w.h; y++)
        for (int x = 0; x < w.w; x++) {
            const double d = std::hypot(x + 0.5 - r, y + 0.5 - r);
            if (d < r - 0.2)
                put(p, w.u + x, y, d > r - 1.3 ? RIM : PLATE);
        }
}

// Letters of three by five pixels for the shoulder buttons' names.
const char *const GLYPH_R = "110101110101101", *const GLYPH_1 = "010110010010111", *const GLYPH_2 = "110001010100111";

void glyph(sd_picture &p, const char *g, int x0, int y0)
{
    for (int i = 0; i < 15; i++)
        if (g[i] == '1')
            put(p, x0 + i % 3, y0 + i / 3, LIT);
}

} // namespace

sd_picture sd_dview_sheet()
{
    sd_picture p = sd_blank(4, 144, 16, 16, 1);
    const sd_dview_window *win = SD_DVIEW_WINDOWS;
    // The cursor: a solid arrow pointing right with a dark edge.
    const sd_dview_window &arrow = win[SD_DVIEW_ARROW];
    for (int y = 0; y < arrow.h; y++)
        for (int x = 0; x < arrow.w; x++) {
            const int top = x / 2, bottom = arrow.h - 1 - x / 2; // narrowing to the right
            if (y >= top && y <= bottom)
                put(p, arrow.u + x, y, y == top || y == bottom || x == 0 ? CURSOR_EDGE : CURSOR);
        }
    // The face buttons: plates with a green triangle, a blue cross, a red
    // circle and a pink square.
    for (int k : {SD_DVIEW_TRIANGLE, SD_DVIEW_CROSS, SD_DVIEW_CIRCLE, SD_DVIEW_SQUARE})
        plate(p, win[k]);
    const int tu = win[SD_DVIEW_TRIANGLE].u, xu = win[SD_DVIEW_CROSS].u, cu = win[SD_DVIEW_CIRCLE].u,
              su = win[SD_DVIEW_SQUARE].u;
    for (int y = 3; y <= 8; y++) {
        const int half = (y - 3) * 3 / 5;
        for (int x = 5 - half; x <= 6 + half; x++)
            if (y == 8 || x == 5 - half || x == 6 + half)
                put(p, tu + x, y, MARK_GREEN);
    }
    for (int k = 3; k <= 8; k++) {
        put(p, xu + k, k, MARK_BLUE);
        put(p, xu + 11 - k, k, MARK_BLUE);
    }
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 12; x++) {
            if (std::abs(std::hypot(x + 0.5 - 6, y + 0.5 - 6) - 2.8) < 0.6)
                put(p, cu + x, y, MARK_RED);
            if ((x == 3 || x == 8 || y == 3 || y == 8) && x >= 3 && x <= 8 && y >= 3 && y <= 8)
                put(p, su + x, y, MARK_PINK);
        }
    // The direction pad: a light cross with a dark middle.
    const sd_dview_window &dpad = win[SD_DVIEW_DPAD];
    for (int y = 0; y < dpad.h; y++)
        for (int x = 0; x < dpad.w; x++)
            if ((x >= 4 && x <= 7) || (y >= 4 && y <= 7))
                put(p, dpad.u + x, y, x >= 5 && x <= 6 && y >= 5 && y <= 6 ? PLATE : LIT);
    // ON/OFF: a switch, its lit half on the left and the knob on the right.
    const sd_dview_window &onoff = win[SD_DVIEW_ONOFF];
    for (int y = 0; y < onoff.h; y++)
        for (int x = 0; x < onoff.w; x++) {
            const double cx = x < 7 ? 7 : x > onoff.w - 8 ? onoff.w - 8 : x + 0.5;
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - 7);
            if (d >= 7)
                continue;
            const bool knob = std::hypot(x + 0.5 - (onoff.w - 8), y + 0.5 - 7) < 5;
            put(p, onoff.u + x, y, d > 5.8 ? RIM : knob ? LIT : x < onoff.w / 2 ? MARK_GREEN : OFF_GREY);
        }
    // R1 and R2: rounded shoulder plates with their names.
    for (int k : {SD_DVIEW_R1, SD_DVIEW_R2}) {
        const sd_dview_window &w = win[k];
        for (int y = 0; y < w.h; y++)
            for (int x = 0; x < w.w; x++) {
                const bool corner = (x == 0 || x == w.w - 1) && (y == 0 || y == w.h - 1);
                if (!corner)
                    put(p, w.u + x, y, x == 0 || y == 0 || x == w.w - 1 || y == w.h - 1 ? RIM : PLATE);
            }
        glyph(p, GLYPH_R, w.u + 4, 3);
        glyph(p, k == SD_DVIEW_R1 ? GLYPH_1 : GLYPH_2, w.u + 9, 3);
    }
    std::uint16_t *row = p.palette.data();
    row[RIM] = sd_colour(220, 0.30, 0.20);
    row[PLATE] = sd_colour(220, 0.25, 0.35);
    row[LIT] = sd_colour(60, 0.05, 0.95);
    row[MARK_GREEN] = sd_colour(150, 0.80, 0.85);
    row[MARK_BLUE] = sd_colour(215, 0.70, 0.95);
    row[OFF_GREY] = sd_colour(0, 0.0, 0.45);
    row[CURSOR] = sd_colour(52, 0.90, 1.0);
    row[CURSOR_EDGE] = sd_colour(30, 0.90, 0.45);
    row[MARK_RED] = sd_colour(0, 0.75, 0.95);
    row[MARK_PINK] = sd_colour(320, 0.45, 0.95);
    p.x = 896;
    p.y = 256;
    p.clut_x = 0;
    p.clut_y = 471;
    return p;
}
