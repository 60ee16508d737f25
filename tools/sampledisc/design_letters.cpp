// The sample disc's menu letter strips: the project's own 5x7 dot letters
// drawn large (3 x 3 dots two pixels apart, so that diagonal dots join) with
// an outline, words side by side, in the two fonts the letter cutter reads.
// The letters are sans-serif: the I is a plain stem, as the letter cutter
// expects when it builds H, U, K, Y, J and 1 out of it.
#include "sampledisc/design_letters.h"

#include <cmath>
#include <cstring>

#include "sampledisc/tim_writer.h"
#include "sampledisc/design_dots.h"

namespace {

// Title strips (index 4 body, outline 1 above and 2 below) and row strips
// (body 3 above and 2 below, outline 4). The title strips draw every letter
// and digit, so that the menus' font holds each as drawn here.
const sd_letter_strip STRIPS[] = {
    {0, 0, 0, 0, 17, "OPTIONS"},     {0, 0, 17, 0, 17, "GAME MODE"}, {0, 0, 34, 0, 17, "RECORDS"},
    {0, 0, 51, 0, 17, "LOAD"},       {0, 112, 0, 0, 17, "JUKEBOX"},  {0, 112, 17, 0, 17, "HAZY FUN"},
    {0, 112, 34, 0, 17, "VIEW QUIZ"}, {0, 112, 51, 0, 17, "0123456789"}, {1, 0, 70, 0, 10, "PLAYER 1"},
    {1, 0, 82, 0, 10, "2 PLAYERS"},
};
constexpr int STRIP_COUNT = sizeof STRIPS / sizeof STRIPS[0];
constexpr int ADVANCE = 12; // a full letter's body is 11 columns: one blank column between bodies
constexpr int SPACE = 8;    // the further columns of a space

// The letters' dots: the 5x7 font's, but for the plain I.
const std::uint8_t *dots(int code)
{
    static const std::uint8_t PLAIN_I[5] = {0x00, 0x00, 0x7f, 0x00, 0x00};
    return code == 'I' ? PLAIN_I : sd_dots(code);
}

// The first and last dot columns a letter inks (0 and 4 without ink).
void ink(int code, int *first, int *last)
{
    const std::uint8_t *g = dots(code);
    *first = 0;
    *last = 4;
    while (*first < 4 && !g[*first])
        ++*first;
    while (*last > *first && !g[*last])
        --*last;
}

// How far a letter moves the pen: `advance` for a letter that inks all five
// dot columns, two columns less for each it leaves blank.
int pitch(int code, int advance)
{
    int first, last;
    ink(code, &first, &last);
    return advance - 2 * (4 - (last - first));
}

// A dot letter's body: dot (c, r) covers dw x dh pixels at (2c, r * sy).
bool body(int code, int x, int y, int dh, int sy)
{
    const std::uint8_t *g = dots(code);
    for (int c = 0; c < 5; c++)
        for (int r = 0; r < 7; r++)
            if ((g[c] >> r & 1) && x >= 2 * c && x <= 2 * c + 2 && y >= r * sy && y < r * sy + dh)
                return true;
    return false;
}

// Draws one strip's text with its top-left at (x0, y0), each letter's body
// one blank column after the last (`advance` the pitch of a full letter);
// its width.
int draw_strip(sd_picture &p, const sd_letter_strip &s, int x0, int y0, int advance = ADVANCE)
{
    const bool title = s.kind == 0;
    const int dh = title ? 3 : 2, sy = title ? 2 : 1, bh = title ? 15 : 8;
    int pen = x0 + 1;
    for (const char *t = s.text; *t; t++) {
        if (*t == ' ') {
            pen += SPACE;
            continue;
        }
        int first, last;
        ink(*t, &first, &last);
        const int from = 2 * first; // the body's first column, drawn at the pen
        for (int y = -1; y <= bh; y++)
            for (int x = from - 1; x <= 2 * last + 3; x++) {
                const int px = pen + x - from, py = y0 + 1 + y;
                if (px < 0 || px >= p.width || py < 0 || py >= p.height)
                    continue;
                std::uint8_t v = 0;
                if (body(*t, x, y, dh, sy)) {
                    v = title ? 4 : y < bh / 2 ? 3 : 2;
                } else {
                    bool ring = false;
                    for (int dy = -1; dy <= 1; dy++)
                        for (int dx = -1; dx <= 1; dx++)
                            ring = ring || body(*t, x + dx, y + dy, dh, sy);
                    if (ring)
                        v = title ? (y < bh / 2 ? 1 : 2) : 4;
                }
                std::uint8_t &at = p.indices[static_cast<std::size_t>(py) * p.width + px];
                // A body is never drawn over by the next letter's outline.
                if (v && (at == 0 || (title ? at != 4 : at == 4)))
                    at = v;
            }
        pen += pitch(*t, advance);
    }
    // The last letter's outline ends where a full letter's would after a
    // pitch of its own.
    return pen - advance + 12 + 1 - x0;
}

} // namespace

int sd_letter_strip_count()
{
    return STRIP_COUNT;
}

void sd_letter_strip_plan(int i, sd_letter_strip *strip)
{
    *strip = STRIPS[i];
    int w = 1;
    for (const char *t = strip->text; *t; t++)
        w += *t == ' ' ? SPACE : pitch(*t, ADVANCE);
    strip->w = w - ADVANCE + 12 + 1;
}

sd_picture sd_letter_strips()
{
    sd_picture p{};
    p.bits = 4;
    p.width = 256;
    p.height = 96;
    p.indices.assign(static_cast<std::size_t>(p.width) * p.height, 0);
    p.palette_width = 16;
    p.palette_rows = 8;
    p.palette.assign(16 * 8, 0);
    // Row r: a dark outline, a middle and a light shade and the body colour
    // of hue 45 r degrees.
    for (int r = 0; r < 8; r++) {
        const double hue = 45.0 * r;
        for (int i = 1; i <= 4; i++) {
            const double v = 0.25 + 0.25 * (i - 1);
            const double c = v, x = c * (1 - std::fabs(std::fmod(hue / 60.0, 2) - 1));
            double rgb[3] = {0, 0, 0};
            const int sector = static_cast<int>(hue / 60) % 6;
            const int order[6][3] = {{0, 1, 2}, {1, 0, 2}, {1, 2, 0}, {2, 1, 0}, {2, 0, 1}, {0, 2, 1}};
            rgb[order[sector][0]] = c;
            rgb[order[sector][1]] = x;
            const std::uint16_t w = sd_rgb15(static_cast<int>(rgb[0] * 255), static_cast<int>(rgb[1] * 255),
                                             static_cast<int>(rgb[2] * 255));
            p.palette[static_cast<std::size_t>(r) * 16 + i] = w ? w : 0x0421;
        }
    }
    for (int i = 0; i < STRIP_COUNT; i++) {
        sd_letter_strip s;
        sd_letter_strip_plan(i, &s);
        draw_strip(p, s, s.x, s.y);
    }
    p.x = 896;
    p.y = 256;
    p.clut_x = 0;
    p.clut_y = 496;
    return p;
}

int sd_letter_text(sd_picture *p, int kind, const char *text, int x, int y, int advance)
{
    const sd_letter_strip s = {kind, x, y, 0, kind == 0 ? 17 : 10, text};
    return draw_strip(*p, s, x, y, advance);
}
