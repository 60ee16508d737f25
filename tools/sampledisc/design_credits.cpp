// The sample disc's credits font: each dot of a 5x7 letter becomes a pixel
// two apart from its neighbours, and every two neighbouring dots (across,
// down or on a slant) are joined by the pixel between them, so that the
// letter reads as thin strokes; a dark edge round them keeps the letters
// clear over the credits pictures.
#include "sampledisc/design_credits.h"

#include "sampledisc/tim_writer.h"
#include "sampledisc/design_dots.h"

namespace {

constexpr int WIDTH = 16 * SD_CREDIT_CELL_W;
constexpr int HEIGHT = 6 * SD_CREDIT_CELL_H;
constexpr int ROWS = 8;               // the dot rows, a tail's included
constexpr int BODY_H = 2 * ROWS - 1;  // 15
constexpr int BODY_W = 9;

struct glyph {
    std::uint8_t px[BODY_H + 2][BODY_W + 2]; // [row][column]: 0 empty, 1 stroke, 2 edge
    int first, last;                          // inked columns; last < first for a blank
};

bool dot(const std::uint8_t *cols, int c, int r)
{
    return c >= 0 && c < 5 && r >= 0 && r < ROWS && (cols[c] >> r & 1);
}

glyph draw(int code)
{
    glyph g{};
    g.first = BODY_W + 2;
    g.last = -1;
    if (code <= 32 || code >= 127)
        return g;
    const std::uint8_t *cols = sd_dots(code);
    bool stroke[BODY_H][BODY_W] = {};
    for (int r = 0; r < ROWS; r++)
        for (int c = 0; c < 5; c++) {
            if (!dot(cols, c, r))
                continue;
            stroke[2 * r][2 * c] = true;
            // Joined to the dots right, below, below-right and below-left.
            const int step[4][2] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}};
            for (const auto &s : step)
                if (dot(cols, c + s[0], r + s[1]))
                    stroke[2 * r + s[1]][2 * c + s[0]] = true;
        }
    for (int y = 0; y < BODY_H; y++)
        for (int x = 0; x < BODY_W; x++)
            if (stroke[y][x])
                g.px[y + 1][x + 1] = 1;
    for (int y = 0; y < BODY_H; y++)
        for (int x = 0; x < BODY_W; x++) {
            if (!stroke[y][x])
                continue;
            for (int dy = 0; dy <= 2; dy++)
                for (int dx = 0; dx <= 2; dx++)
                    if (!g.px[y + dy][x + dx])
                        g.px[y + dy][x + dx] = 2;
        }
    for (int y = 0; y < BODY_H + 2; y++)
        for (int x = 0; x < BODY_W + 2; x++)
            if (g.px[y][x]) {
                g.first = x < g.first ? x : g.first;
                g.last = x > g.last ? x : g.last;
            }
    return g;
}

} // namespace

void sd_credit_glyph(int k, std::uint8_t out[4])
{
    const glyph g = draw(0x20 + k);
    out[0] = static_cast<std::uint8_t>((k % 16) * SD_CREDIT_CELL_W);
    out[1] = static_cast<std::uint8_t>((k / 16) * SD_CREDIT_CELL_H);
    // From the cell's left edge, blank columns included: the roll draws a
    // glyph where its pen stands and moves 10 pixels whatever the letter, so
    // a narrow letter keeps the dot font's room on its left and stands in the
    // middle of its 10 pixels, not against the letter before it.
    out[2] = static_cast<std::uint8_t>(g.last >= g.first ? g.last + 1 : 0);
    out[3] = static_cast<std::uint8_t>(BODY_H + 2);
}

sd_picture sd_credit_sheet()
{
    sd_picture p = sd_blank(4, WIDTH, HEIGHT, 16, 1);
    for (int k = 0; k < 96; k++) {
        const glyph g = draw(0x20 + k);
        const int x0 = (k % 16) * SD_CREDIT_CELL_W, y0 = (k / 16) * SD_CREDIT_CELL_H;
        // Each glyph at its cell's left edge, as the table gives it.
        for (int y = 0; y < BODY_H + 2; y++)
            for (int x = g.first; x <= g.last; x++)
                if (g.px[y][x])
                    p.indices[static_cast<std::size_t>(y0 + y) * WIDTH + x0 + x] = g.px[y][x];
    }
    p.palette[1] = sd_rgb15(248, 240, 216); // warm white strokes
    p.palette[2] = sd_rgb15(24, 16, 40);    // a dark edge
    p.x = 512;
    p.clut_y = 480;
    return p;
}
