// The sample disc's HUD art, all drawn here: the sheet's words and digits in
// the menu title letters set wide apart (so that the engine can cut them into
// single letters), a burst for the finale flash, the page's glyphs, markers,
// stock icons, level plate and effect blobs, and the no-controller picture.
#include "sampledisc/design_hud.h"

#include <cmath>
#include <cstring>

#include "sampledisc/design_letters.h"

namespace {

constexpr int WORD_ADVANCE = 15; // two clear columns between letters' outlines
constexpr int WORD_H = 17;
constexpr int SIDE = 256;

struct placed_word {
    const char *text;
    int x, y;
};

// The words in the sheet's layout; their widths come from drawing them.
const placed_word WORDS[] = {
    {"READY", 0, 0},     {"DRAW", 76, 0},     {"GO!", 137, 0},       {"WINS", 183, 0},   {"STAGE", 0, 18},
    {"YOU LOSE", 76, 18}, {"CONTINUE?", 0, 36}, {"COMBO", 136, 36},   {"4 COMBO", 48, 90}, {"5 COMBO", 0, 108},
    {"6 COMBO", 100, 108}, {"7 COMBO", 0, 126}, {"GAME OVER", 0, 146},
};
constexpr int DIGITS_CONT_V = 54, DIGITS_ROUND_V = 72, DIGITS_COMBO_V = 90, DIGIT_PITCH = 14;
constexpr int FLASH_U = 0, FLASH_V = 164, FLASH_SIZE = 64;

int word_width(const char *text)
{
    int w = 1;
    for (const char *c = text; *c; c++)
        w += *c == ' ' ? 8 : WORD_ADVANCE;
    return w - WORD_ADVANCE + 12 + 1;
}

sd_hud_cell word_cell(const char *text)
{
    for (const placed_word &w : WORDS)
        if (std::strcmp(w.text, text) == 0)
            return {w.x, w.y, word_width(text), WORD_H};
    return {0, 0, 0, 0};
}

sd_hud_sheet_cells make_cells()
{
    sd_hud_sheet_cells c{};
    c.draw = word_cell("DRAW");
    c.game_over = word_cell("GAME OVER");
    c.you_lose = word_cell("YOU LOSE");
    c.ready = word_cell("READY");
    c.go = word_cell("GO!");
    c.wins = word_cell("WINS");
    c.cont = word_cell("CONTINUE?");
    c.stage = word_cell("STAGE");
    c.cont_row = DIGITS_CONT_V;
    c.round_row = DIGITS_ROUND_V;
    for (int d = 0; d < 10; d++) {
        c.cont_digit_u[d] = c.round_digit_u[d] = d * DIGIT_PITCH;
        c.cont_digit_w[d] = c.round_digit_w[d] = word_width("0");
    }
    // Counts 2..4 draw cells 0..2 as digits before the small word; counts
    // 5..7 draw cells 4..6 whole.
    for (int k = 0; k < 3; k++)
        c.combo[k] = {k * DIGIT_PITCH, DIGITS_COMBO_V, word_width("0"), WORD_H};
    c.combo[3] = word_cell("4 COMBO");
    c.combo[4] = word_cell("5 COMBO");
    c.combo[5] = word_cell("6 COMBO");
    c.combo[6] = word_cell("7 COMBO");
    const std::uint8_t frames[4] = {0, 1, 2, 1};
    std::memcpy(c.stock_frames, frames, sizeof frames);
    return c;
}

// A palette row: 1 and 2 the outline's upper and lower shades, 3 a middle,
// 4 the body; 5..15 a ramp from the body to white for bursts and blobs.
void word_row(std::uint16_t *row, double hue, double sat)
{
    row[0] = 0;
    row[1] = sd_colour(hue, sat, 0.30);
    row[2] = sd_colour(hue, sat, 0.18);
    row[3] = sd_colour(hue, sat, 0.55);
    row[4] = sd_colour(hue, sat, 0.95);
    for (int i = 5; i < 16; i++)
        row[i] = sd_colour(hue, sat * (15 - i) / 10.0, 0.6 + 0.04 * i);
}

void put(sd_picture &p, int x, int y, int v)
{
    if (x >= 0 && y >= 0 && x < p.width && y < p.height)
        p.indices[static_cast<std::size_t>(y) * p.width + x] = static_cast<std::uint8_t>(v);
}

// A radial blob filling a rectangle: index 15 at its centre down to 5 at the rim.
void blob(sd_picture &p, int u, int v, int w, int h, int spikes)
{
    const double cx = u + w / 2.0, cy = v + h / 2.0, rx = w / 2.0, ry = h / 2.0;
    for (int y = v; y < v + h; y++)
        for (int x = u; x < u + w; x++) {
            const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            double r = std::sqrt(dx * dx + dy * dy);
            if (spikes)
                r /= 0.65 + 0.35 * std::fabs(std::cos(spikes * std::atan2(dy, dx)));
            if (r < 1.0)
                put(p, x, y, 5 + static_cast<int>((1.0 - r) * 10.99));
        }
}

// A 13 x 13 glyph cell: an outline (2) around a body (4) given by a test.
template <typename F> void glyph(sd_picture &p, int u, int v, F inside)
{
    for (int y = 0; y < 13; y++)
        for (int x = 0; x < 13; x++) {
            if (inside(x, y)) {
                put(p, u + x, v + y, 4);
                continue;
            }
            bool ring = false;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++)
                    ring = ring || (x + dx >= 0 && x + dx < 13 && y + dy >= 0 && y + dy < 13 && inside(x + dx, y + dy));
            if (ring)
                put(p, u + x, v + y, 2);
        }
}

// An arrow of the prompts pointing along (dx, dy).
bool arrow(int dx, int dy, int x, int y)
{
    // Along the arrow a (from its tail at 0 to its tip at 10) and across it b.
    const int a = dx ? (dx > 0 ? x - 1 : 11 - x) : (dy > 0 ? y - 1 : 11 - y);
    const int b = (dx ? y : x) - 6;
    if (a < 0 || a > 10)
        return false;
    return a >= 5 ? std::abs(b) <= 10 - a : std::abs(b) <= 1;
}

} // namespace

const sd_hud_sheet_cells &sd_hud_cells()
{
    static const sd_hud_sheet_cells cells = make_cells();
    return cells;
}

sd_picture sd_hud_sheet()
{
    sd_picture p = sd_blank(4, SIDE, SIDE, 16, 8);
    for (const placed_word &w : WORDS)
        sd_letter_text(&p, 0, w.text, w.x, w.y, WORD_ADVANCE);
    for (int d = 0; d < 10; d++) {
        const char digit[2] = {static_cast<char>('0' + d), 0};
        sd_letter_text(&p, 0, digit, d * DIGIT_PITCH, DIGITS_CONT_V, WORD_ADVANCE);
        sd_letter_text(&p, 0, digit, d * DIGIT_PITCH, DIGITS_ROUND_V, WORD_ADVANCE);
        if (d >= 2 && d <= 4)
            sd_letter_text(&p, 0, digit, (d - 2) * DIGIT_PITCH, DIGITS_COMBO_V, WORD_ADVANCE);
    }
    blob(p, FLASH_U, FLASH_V, FLASH_SIZE, FLASH_SIZE, 4);
    // Rows 0..2 the big combo counters (7, 6, 5), 3 the flash, 4 the small
    // counter, 6 the words; 5 and 7 spare.
    static const double HUES[8] = {0, 25, 50, 55, 190, 120, 45, 280};
    for (int r = 0; r < 8; r++)
        word_row(p.palette.data() + 16 * r, HUES[r], r == 3 ? 0.35 : 0.85);
    p.x = 640;
    p.y = 0;
    p.clut_x = 0;
    p.clut_y = 480;
    return p;
}

sd_picture sd_hud_page()
{
    sd_picture p = sd_blank(4, SIDE, SIDE, 16, 16);
    // Prompt glyphs at v 0: the arrows up, right, down, left, then circle and cross.
    static const int DIRS[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    for (int k = 0; k < 4; k++)
        glyph(p, 14 * k, 0, [k](int x, int y) { return arrow(DIRS[k][0], DIRS[k][1], x, y); });
    glyph(p, 56, 0, [](int x, int y) {
        const int r2 = (x - 6) * (x - 6) + (y - 6) * (y - 6);
        return r2 <= 25 && r2 >= 9;
    });
    glyph(p, 70, 0, [](int x, int y) { return x >= 1 && x <= 11 && (std::abs(x - y) <= 1 || std::abs(x + y - 12) <= 1); });
    // Beat markers at v 16: five boxes and the confirm box drawn twice as thick.
    for (int k = 0; k < 6; k++)
        for (int y = 0; y < 13; y++)
            for (int x = 0; x < 13; x++) {
                const int edge = std::min(std::min(x, y), std::min(12 - x, 12 - y));
                if (edge < (k == 5 ? 2 : 1))
                    put(p, 14 * k + x, 16 + y, 4);
            }
    // Stock icons at v 32: a diamond whose lit corner turns with the frame.
    for (int f = 0; f < 3; f++)
        for (int y = 0; y < 14; y++)
            for (int x = 0; x < 14; x++) {
                const int d = std::abs(2 * x - 13) + std::abs(2 * y - 13);
                if (d > 13)
                    continue;
                const bool lit = f == 0 ? y < 7 : f == 1 ? x >= 7 : y >= 7;
                put(p, 16 * f + x, 32 + y, d > 10 ? 1 : lit ? 4 : 3);
            }
    // The level plate at (96, 0): a bar of shades, 40 x 12.
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 40; x++)
            put(p, 96 + x, y, y == 0 || y == 11 || x == 0 || x == 39 ? 2 : 6 + x / 5);
    // Effect cells: blobs where the battle's effect sprites look.
    static const sd_hud_cell FX[] = {{40, 56, 16, 16}, {56, 56, 16, 16}, {72, 56, 16, 16}, {96, 64, 32, 24},
                                     {24, 72, 24, 24}, {48, 72, 24, 24}, {72, 72, 24, 24}, {0, 88, 24, 24},
                                     {0, 96, 24, 32},  {24, 96, 24, 32}, {72, 96, 16, 32}, {0, 112, 24, 24},
                                     {0, 72, 16, 16},  {88, 96, 48, 48}};
    int k = 0;
    for (const sd_hud_cell &c : FX)
        blob(p, c.u, c.v, c.w, c.h, k++ % 3 == 2 ? 3 : 0);
    for (int r = 0; r < 16; r++)
        sd_ramp(p.palette.data() + 16 * r, 200 + 9 * r, 0.5);
    p.x = 704;
    p.y = 0;
    p.clut_x = 0;
    p.clut_y = 488;
    return p;
}

std::vector<std::uint16_t> sd_hud_palette(int which, int *rows)
{
    // Icons: 0 the prompts, 1 entered or dim prompts, 2..5 the markers lit
    // and unlit, 6..11 effects, 12 and 13 the stock lit and unlit. Words: one
    // level plate colour a level. Effects: a hue a row.
    *rows = which == 1 ? 7 : 14;
    std::vector<std::uint16_t> out(static_cast<std::size_t>(16) * *rows, 0);
    for (int r = 0; r < *rows; r++) {
        std::uint16_t *row = out.data() + 16 * r;
        if (which == 0) {
            static const double HUES[14] = {50, 220, 55, 220, 0, 220, 30, 90, 150, 190, 260, 320, 45, 45};
            static const double SATS[14] = {0.1, 0.2, 0.8, 0.3, 0.8, 0.3, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8, 0.9, 0.2};
            word_row(row, HUES[r], SATS[r]);
            if (r == 1 || r == 3 || r == 5 || r == 13)
                for (int i = 1; i < 16; i++)
                    row[i] = sd_colour(HUES[r], SATS[r], 0.15 + 0.02 * i);
        } else if (which == 1) {
            for (int i = 1; i < 16; i++)
                row[i] = sd_colour(120 - 20 * r, 0.6, 0.1 + 0.04 * i);
        } else {
            word_row(row, 25 * r, 0.9);
        }
    }
    return out;
}

sd_picture sd_hud_no_pad()
{
    sd_picture p = sd_blank(4, 96, 48, 16, 1);
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 96; x++) {
            // A pad's body with two grips, a d-pad and four buttons, crossed out.
            const double bx = (x - 48) / 34.0, by = (y - 20) / 12.0;
            const bool body = bx * bx + by * by <= 1.0 || std::hypot(x - 24, y - 32) < 11 || std::hypot(x - 72, y - 32) < 11;
            const bool dpad = (std::abs(x - 30) <= 1 && std::abs(y - 20) <= 5) || (std::abs(y - 20) <= 1 && std::abs(x - 30) <= 5);
            const bool button = std::hypot(x - 66, y - 15) < 2.5 || std::hypot(x - 66, y - 25) < 2.5 ||
                                std::hypot(x - 61, y - 20) < 2.5 || std::hypot(x - 71, y - 20) < 2.5;
            const bool slash = std::abs((x - 24) * 0.5 - (y - 0)) < 2.0 && x >= 20 && x <= 116;
            int v = 0;
            if (body)
                v = dpad || button ? 9 : 5;
            if (slash && y < 48 && x < 96)
                v = 15;
            put(p, x, y, v);
        }
    for (int i = 1; i < 16; i++)
        p.palette[static_cast<std::size_t>(i)] = i == 15 ? sd_colour(0, 0.9, 0.95) : sd_colour(210, 0.15, 0.2 + 0.05 * i);
    p.x = 768;
    p.y = 256;
    p.clut_x = 0;
    p.clut_y = 470;
    return p;
}
