// The sample disc's ASCII UI font sheet: the project's 5x7 dot letters plain
// (the small size), with a shadow, or with an outline, each glyph pushed to
// its cell's left edge; the six accent marks drawn small at the foot of their
// cell (the cedilla at its head) so that they land just over (under) a letter.
#include "sampledisc/design_ascii.h"

#include <cstring>

#include "sampledisc/tim_writer.h"
#include "sampledisc/design_dots.h"

namespace {

constexpr int CELL[SD_ASCII_SIZES] = {8, 9, 10, 10};
constexpr int STYLE[SD_ASCII_SIZES] = {0, 1, 2, 2}; // 0 plain, 1 shadow, 2 outline
constexpr int WIDTH = 256;
constexpr int MAX = 16; // room of one glyph's drawing

struct glyph {
    std::uint8_t px[MAX][MAX]; // [row][column]: 0 empty, 1 letter, 2 outline or shadow
    int width;                 // after the left trim
};

// An accent mark's rows (bit c = column c), top first; 0 rows for a letter.
// Three rows where they slant, so that the marks read at every size.
int mark_rows(int code, std::uint8_t rows[3])
{
    switch (code) {
    case '`': rows[0] = 0x1, rows[1] = 0x2, rows[2] = 0x4; return 3;  // grave
    case '}': rows[0] = 0x4, rows[1] = 0x2, rows[2] = 0x1; return 3;  // acute
    case '^': rows[0] = 0x4, rows[1] = 0xA, rows[2] = 0x11; return 3; // circumflex
    case '{': rows[0] = 0x16, rows[1] = 0x9; return 2;                // tilde
    case '~': rows[0] = 0x1B, rows[1] = 0x1B; return 2;               // diaeresis
    case '|': rows[0] = 0x4, rows[1] = 0x8, rows[2] = 0x6; return 3;  // cedilla
    default: return 0;
    }
}

glyph draw_glyph(int size, int code)
{
    glyph g{};
    const int style = STYLE[size], cell = CELL[size];
    const int off = style == 2 ? 1 : 0;   // the body's place in the drawing
    bool body[MAX][MAX] = {};
    std::uint8_t rows[3];
    if (const int n = mark_rows(code, rows)) {
        // Over-marks end one row above the cell's foot (with an outline, on
        // it): drawn a whole cell above their letter, they sit just over it,
        // clear of a line drawn one cell and two rows higher, as the option
        // lists' rows stand. The cedilla starts at the cell's head.
        const int top = code == '|' ? 0 : cell - 1 - n;
        for (int r = 0; r < n; r++)
            for (int c = 0; c < 5; c++)
                body[top + r][c] = rows[r] >> c & 1;
    } else if (code != 127) {
        const std::uint8_t *cols = sd_dots(code);
        for (int c = 0; c < 5; c++)
            for (int r = 0; r < 8; r++) // row 7: the tails of g, j, p, q, y
                body[r][c] = cols[c] >> r & 1;
    }
    for (int r = 0; r < MAX - 2; r++)
        for (int c = 0; c < MAX - 2; c++)
            if (body[r][c])
                g.px[r + off][c + off] = 1;
    for (int r = 0; r < MAX - 2; r++)
        for (int c = 0; c < MAX - 2; c++) {
            if (!body[r][c])
                continue;
            if (style == 1) {
                std::uint8_t &s = g.px[r + 1][c + 1];
                if (!s)
                    s = 2;
            } else if (style == 2) {
                for (int dr = -1; dr <= 1; dr++)
                    for (int dc = -1; dc <= 1; dc++) {
                        std::uint8_t &s = g.px[r + off + dr][c + off + dc];
                        if (!s)
                            s = 2;
                    }
            }
        }
    // An outlined cedilla hangs from the cell's first row, its upper edge cut,
    // so that it meets the outline under its letter.
    if (code == '|' && style == 2)
        for (int r = 0; r < MAX; r++)
            std::memcpy(g.px[r], r + 1 < MAX ? g.px[r + 1] : glyph{}.px[0], MAX);
    // The left trim: the ink starts at the cell's edge.
    int lo = MAX, hi = -1;
    for (int r = 0; r < MAX; r++)
        for (int c = 0; c < MAX; c++)
            if (g.px[r][c]) {
                lo = c < lo ? c : lo;
                hi = c > hi ? c : hi;
            }
    if (hi < 0)
        return g;
    for (auto &row : g.px) {
        std::memmove(row, row + lo, static_cast<std::size_t>(MAX - lo));
        std::memset(row + MAX - lo, 0, static_cast<std::size_t>(lo));
    }
    g.width = hi - lo + 1;
    return g;
}

} // namespace

int sd_ascii_cell(int size)
{
    return CELL[size];
}

int sd_ascii_band(int size)
{
    int v = 0;
    for (int i = 0; i < size; i++)
        v += 6 * CELL[i];
    return v;
}

int sd_ascii_width(int size, int k)
{
    return k < 0 || k >= SD_ASCII_GLYPHS ? 0 : draw_glyph(size, 0x20 + k).width;
}

sd_picture sd_ascii_sheet()
{
    const int height = sd_ascii_band(SD_ASCII_SIZES);
    sd_picture p = sd_blank(4, WIDTH, height, 16, 16);
    for (int size = 0; size < SD_ASCII_SIZES; size++) {
        const int cell = CELL[size];
        for (int k = 0; k < SD_ASCII_GLYPHS; k++) {
            const glyph g = draw_glyph(size, 0x20 + k);
            const int x0 = (k & 15) * cell, y0 = sd_ascii_band(size) + (k >> 4) * cell;
            for (int r = 0; r < cell && r < MAX; r++)
                for (int c = 0; c < cell && c < MAX; c++)
                    if (g.px[r][c])
                        p.indices[static_cast<std::size_t>(y0 + r) * WIDTH + x0 + c] = g.px[r][c];
        }
    }
    // Rows 0..7 in the menus' text colours (white, slate, gold, gold, grey,
    // white, gold, slate), rows 8..15 again. The menus draw the highlighted
    // row in row 0 and the others in row 1: a slate dark enough to tell them
    // apart at a glance, its letters still outlined against any backdrop.
    static const std::uint32_t TEXT[8] = {0xffffff, 0x8088a8, 0xffd040, 0xffd040,
                                          0x606878, 0xffffff, 0xffd040, 0x8088a8};
    for (int row = 0; row < 16; row++) {
        const std::uint32_t c = TEXT[row % 8];
        std::uint16_t *colours = p.palette.data() + 16 * row;
        colours[1] = sd_rgb15(static_cast<int>(c >> 16), static_cast<int>(c >> 8 & 255), static_cast<int>(c & 255));
        colours[2] = sd_rgb15(16, 16, 32);
    }
    p.x = 896;
    p.y = 0;
    p.clut_x = 0;
    p.clut_y = 240;
    return p;
}
