// The sample disc's pictures: dancer atlases of patterned cells in each
// dancer's colours, sprites, name words in a small pixel font, stage
// pictures, the common sprite sheet and the movies' frames.
#include "sampledisc/design.h"

#include <cmath>

#include "sampledisc/tim_writer.h"

namespace {

// Hue (degrees), saturation and value (0..1) to 8-bit RGB.
void hsv(double h, double s, double v, int rgb[3])
{
    // The fmod wraps hues past a full turn, so callers can add offsets freely, but a negative hue
    // gets just one turn added and must not lie below -360. Dividing by 60 leaves a sector 0 to 5
    // in i and the position inside it in f.
    h = std::fmod(h < 0 ? h + 360 : h, 360.0) / 60.0;
    const int i = static_cast<int>(h);
    const double f = h - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    // Sector 0 is set up here and the switch overrides it for the others. With h = 120, i is 2 and
    // f is 0, so r and b fall to v * (1 - s) and g stays at v: green.
    double r = v, g = t, b = p;
    switch (i) {
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    case 5: r = v, g = p, b = q; break;
    default: break;
    }
    rgb[0] = static_cast<int>(std::lround(r * 255));
    rgb[1] = static_cast<int>(std::lround(g * 255));
    rgb[2] = static_cast<int>(std::lround(b * 255));
}

std::uint16_t colour(double h, double s, double v)
{
    int c[3];
    hsv(h, s, v, c);
    // Black is the console's transparent colour: keep drawn colours off it.
    const std::uint16_t w = sd_rgb15(c[0], c[1], c[2]);
    // 0x0421 is one step of each 5-bit channel, the darkest grey that is not the word 0. A colour
    // dark enough to round to black becomes this instead of a hole in the picture.
    return w ? w : 0x0421;
}

// A 16-colour ramp of a hue: colour 0 transparent, then dark to light.
void ramp(std::uint16_t *row, double hue, double sat)
{
    row[0] = 0;
    // Value climbs from 0.30 at colour 1 to 1.0 at colour 15, while the hue cycles through offsets
    // of 12, 24 and 0 degrees so that neighbouring colours differ in more than brightness. The row
    // must have space for 16 entries.
    for (int i = 1; i < 16; i++)
        row[i] = colour(hue + (i % 3) * 12, sat, 0.25 + 0.05 * i);
}

// Pixels go in one of two arrays: direct holds 16-bit colours, indices holds one byte per pixel
// even for 4-bit pictures. Everything starts at 0, and the picture and palette positions stay 0
// until the caller sets them. Direct pictures pass 0 for both palette sizes and get an empty
// palette.
sd_picture blank(int bits, int w, int h, int palette_width, int rows)
{
    sd_picture p{};
    p.bits = bits;
    p.width = w;
    p.height = h;
    if (bits == 16)
        p.direct.assign(static_cast<std::size_t>(w) * h, 0);
    else
        p.indices.assign(static_cast<std::size_t>(w) * h, 0);
    p.palette_width = palette_width;
    p.palette_rows = rows;
    p.palette.assign(static_cast<std::size_t>(palette_width) * rows, 0);
    return p;
}

// Patterns of the atlas cells (indices 1..15).
std::uint8_t pattern(int kind, int x, int y)
{
    // Kinds repeat every six, so callers may pass any sum that is not negative. For coordinates
    // from 0 up no case returns 0, which keeps patterned cells free of transparent texels; the
    // checks, for instance, give 1 to 4 or 8 to 11.
    switch (kind % 6) {
    case 0: return static_cast<std::uint8_t>(1 + ((x / 8 + y / 8) % 2) * 7 + (y % 8) / 2);          // checks
    case 1: return static_cast<std::uint8_t>(2 + ((x + y) / 6) % 12);                               // diagonal bands
    case 2: return static_cast<std::uint8_t>(((x % 16 - 8) * (x % 16 - 8) + (y % 16 - 8) * (y % 16 - 8) < 30) ? 14 : 4); // dots
    case 3: return static_cast<std::uint8_t>(1 + y / 5 % 15);                                        // horizontal ramp
    case 4: return static_cast<std::uint8_t>(1 + x / 5 % 15);                                        // vertical ramp
    default: return static_cast<std::uint8_t>(((x / 4) % 2 ^ (y / 4) % 2) ? 12 : 3);                // small checks
    }
}

// A pixel font of capital letters, 5 x 7, one byte a row (bit 4 the left column).
const std::uint8_t FONT[26][7] = {
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C},
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}, {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11},
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}, {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}, {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},
    {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},
};

} // namespace

double sd_dancer_hue(int d)
{
    // The dancers are spread evenly round the colour wheel. The 360.0 makes the division a
    // floating-point one, so the steps are not cut to whole degrees.
    return d * 360.0 / SD_DANCERS;
}

sd_picture sd_dancer_atlas(int dancer, int costume, int player)
{
    sd_picture p = blank(4, 256, 256, 16, 4);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            // The atlas is a 4 by 4 grid of 64-texel cells numbered row by row: x = 70, y = 130 is
            // in cell 2 * 4 + 1 = 9. Adding the dancer to the cell number shifts the patterns, so
            // neighbouring dancers differ in shape as well as colour.
            const int cell = (y / 64) * 4 + x / 64;
            // A one-texel border of colour 15 around every cell.
            const bool edge = x % 64 == 0 || y % 64 == 0 || x % 64 == 63 || y % 64 == 63;
            p.indices[static_cast<std::size_t>(y) * 256 + x] =
                edge ? 15 : pattern(cell + dancer, x % 64, y % 64);
        }
    // The second player's hue is opposite the first's, and the other costume is turned 30 degrees
    // and paler. The four palette rows then step on by 20 degrees and lose 0.1 of saturation each,
    // down to 0.15 at the least.
    const double hue = sd_dancer_hue(dancer) + (player ? 180 : 0) + (costume ? 30 : 0);
    const double sat = costume ? 0.45 : 0.75;
    for (int row = 0; row < 4; row++)
        ramp(p.palette.data() + 16 * row, hue + 20 * row, sat - 0.1 * row);
    // Four 4-bit texels share a 16-bit word, so 256 texels are 64 words wide and the two players'
    // atlases sit side by side, with the costumes one above the other.
    p.x = 640 + 64 * player;
    p.y = 256 * costume;
    p.clut_x = 0;
    // Each costume and player pair has its own block of four palette rows: costume 1 with player 1
    // starts at 480 + 4 * 3 = 492.
    p.clut_y = 480 + 4 * (2 * costume + player);
    return p;
}

sd_picture sd_dancer_sprites(int dancer)
{
    // Sixteen 16 x 16 cells of a burst that grows frame by frame, and under
    // them a 64 x 16 streak: bright along its middle row, fading to its edges,
    // with knots of light along it.
    sd_picture p = blank(4, 64, 80, 16, 2);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const int cell = (y / 16) * 4 + x / 16;
            const double dx = x % 16 - 7.5, dy = y % 16 - 7.5, r = std::sqrt(dx * dx + dy * dy);
            const double a = std::atan2(dy, dx);
            // The cosine gives the burst five arms. Its reach varies between 0 and 3 texels in
            // cell 0 and between 6 and 9 in cell 15; distances are taken inside the cell, so long
            // arms are cut at its border and never spill into the next one.
            const double reach = 1.5 + cell * 0.4 + 1.5 * std::cos(5 * a);
            p.indices[static_cast<std::size_t>(y) * 64 + x] =
                r < reach ? static_cast<std::uint8_t>(15 - static_cast<int>(r)) : 0;
        }
    for (int y = 64; y < 80; y++)
        for (int x = 0; x < 64; x++) {
            // Row 71.5 is the middle of the 16 rows, so across runs from 0.0625 to 0.9375. The
            // index falls from 15 at a knot on the middle rows to 2 or 3 on the outermost ones.
            const double across = std::fabs(y - 71.5) / 8.0;
            const double knots = 0.75 + 0.25 * std::cos(x * (2 * 3.141592653589793 / 16)); // a knot every 16 texels
            const double v = (1.0 - across * across) * knots;
            p.indices[static_cast<std::size_t>(y) * 64 + x] =
                v > 0.05 ? static_cast<std::uint8_t>(std::lround(1 + 14 * v)) : 0;
        }
    ramp(p.palette.data(), sd_dancer_hue(dancer) + 60, 0.9);
    ramp(p.palette.data() + 16, sd_dancer_hue(dancer) + 240, 0.9);
    // This picture is 16 words wide, so sd_dancer_extra starts at 784 and the name word at 800.
    // Their palettes likewise stand side by side from row 500, 16 colours apart; moving one means
    // checking the other two.
    p.x = 768;
    p.y = 0;
    p.clut_x = 0;
    p.clut_y = 500;
    return p;
}

sd_picture sd_dancer_extra(int dancer)
{
    sd_picture p = blank(4, 64, 64, 16, 1);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            p.indices[static_cast<std::size_t>(y) * 64 + x] = pattern(dancer + 3, x, y);
    ramp(p.palette.data(), sd_dancer_hue(dancer) + 120, 0.6);
    p.x = 784;
    p.y = 0;
    p.clut_x = 16;
    p.clut_y = 500;
    return p;
}

// Each letter takes 12 texels, 10 drawn and 2 of gap, and the cell adds 2 more: four letters give
// a width of 50. sd_dancer_name_word places its letters from this result, so cell and drawing stay
// in step.
void sd_name_word_cell(int dancer, int *u, int *v, int *width)
{
    int letters = 0;
    for (const char *c = SD_DANCER_CODES[dancer]; *c; c++)
        letters++;
    *u = 4;
    *v = 8;
    *width = letters * 12 + 2;
}

sd_picture sd_dancer_name_word(int dancer)
{
    // The dancer's code in letters twice the font's size, 17 rows high.
    sd_picture p = blank(4, 128, 32, 16, 2);
    int u, v, w;
    sd_name_word_cell(dancer, &u, &v, &w);
    int x0 = u + 1;
    for (const char *c = SD_DANCER_CODES[dancer]; *c; c++, x0 += 12) {
        // The table covers A to Z only, so a code must be all capitals. It may have at most 10
        // letters, as an eleventh would run past the sheet's 128 columns.
        const std::uint8_t *g = FONT[*c - 'A'];
        for (int gy = 0; gy < 7; gy++)
            for (int gx = 0; gx < 5; gx++)
                if (g[gy] & (0x10 >> gx))
                    for (int k = 0; k < 4; k++)
                        p.indices[static_cast<std::size_t>(v + 1 + 2 * gy + k / 2) * 128 + x0 + 2 * gx + k % 2] = 9;
    }
    // Both palettes have the dancer's hue, one pale and one strong, so the same word can be shown
    // in two ways by switching rows.
    ramp(p.palette.data(), sd_dancer_hue(dancer), 0.2);
    ramp(p.palette.data() + 16, sd_dancer_hue(dancer), 0.9);
    p.x = 800;
    p.y = 0;
    p.clut_x = 32;
    p.clut_y = 500;
    return p;
}

// The count is the same for every stage and must match the cases of sd_stage_picture, where a k
// other than 0, 1 or 2 gives the emblem.
int sd_stage_picture_count(int)
{
    return 4;
}

sd_picture sd_stage_picture(int stage, int k)
{
    const double hue = stage * 30.0;
    sd_picture p{};
    if (k == 0 || k == 1) {
        // The floor's tiles and the walls' bands: 4-bit, 64 x 64.
        p = blank(4, 64, 64, 16, 2);
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
                p.indices[static_cast<std::size_t>(y) * 64 + x] =
                    k == 0 ? static_cast<std::uint8_t>(((x / 16 + y / 16) % 2) ? 12 : 5 + (x + y) % 3)
                           : static_cast<std::uint8_t>(1 + (y / 4 + stage) % 15);
        ramp(p.palette.data(), hue + 90 * k, 0.5);
        ramp(p.palette.data() + 16, hue + 90 * k + 40, 0.8);
        p.x = 512 + 16 * k;
        p.y = 256;
        p.clut_x = 16 * k;
        p.clut_y = 490;
    } else if (k == 2) {
        // The backdrop: an 8-bit sky of 256 colours, 128 x 64, darkest at
        // its top. A glass sky is a dusk added to the background: dimmer,
        // every colour with its semi-transparency bit.
        p = blank(8, 128, 64, 256, 1);
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 128; x++)
                p.indices[static_cast<std::size_t>(y) * 128 + x] = static_cast<std::uint8_t>(y * 4 + (x / 32) % 4);
        // An index is four times the row plus one of four columns, at most 63 * 4 + 3 = 255, and
        // the palette loop undoes this: colour 130 is row 32, column 2. Changing the index formula
        // means changing i / 4 and i % 4 too.
        const bool glass = sd_stage_sky(stage) == SD_SKY_GLASS;
        for (int i = 0; i < 256; i++) {
            const double rise = (i / 4) / 63.0;
            p.palette[static_cast<std::size_t>(i)] =
                glass ? static_cast<std::uint16_t>(0x8000 | colour(hue + 180 + (i % 4) * 5, 0.35, 0.12 + 0.3 * rise))
                      : colour(hue + 180 + (i % 4) * 5, 0.6, 0.2 + 0.7 * rise);
        }
        p.x = 576;
        p.y = 320;
        p.clut_x = 0;
        p.clut_y = 492;
    } else {
        // An emblem of rings in direct colour, 32 x 32.
        p = blank(16, 32, 32, 0, 0);
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++) {
                // Rings are 3 texels wide and 20 degrees apart in hue; beyond radius 15 the word 0
                // leaves the corners transparent.
                const double r = std::hypot(x - 15.5, y - 15.5);
                p.direct[static_cast<std::size_t>(y) * 32 + x] =
                    r > 15 ? 0 : colour(hue + 20 * std::floor(r / 3), 0.8, 0.9);
            }
        p.x = 640;
        p.y = 384;
    }
    return p;
}

sd_picture sd_common_sheet()
{
    sd_picture p = blank(8, 256, 128, 256, 4);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 256; x++) {
            const int cell = (y / 32) * 8 + x / 32;
            const double dx = x % 32 - 15.5, dy = y % 32 - 15.5, r = std::sqrt(dx * dx + dy * dy);
            // Discs grow from radius 4 to 15 with the cell and use colours 16 to 255. The rim
            // around them, out to radius 15, stays within colours 1 to 15, and the rest is the
            // transparent 0.
            p.indices[static_cast<std::size_t>(y) * 256 + x] =
                r < 4 + cell % 12 ? static_cast<std::uint8_t>(16 + (cell * 7 + static_cast<int>(r) * 3) % 240)
                                  : static_cast<std::uint8_t>(r < 15 ? 1 + static_cast<int>(r) % 15 : 0);
        }
    // Starting at 1 leaves colour 0 of each row at the 0 that blank put there, which the cells'
    // corners rely on.
    for (int row = 0; row < 4; row++)
        for (int i = 1; i < 256; i++)
            p.palette[static_cast<std::size_t>(row) * 256 + i] = colour(i * 1.4 + row * 90, 0.7, 0.35 + 0.6 * (i % 16) / 15.0);
    p.x = 832;
    p.y = 256;
    p.clut_x = 0;
    p.clut_y = 504;
    return p;
}

// The rows lie one after another in a single vector, 16 colours each, and the count goes out
// through rows, which must not be null.
std::vector<std::uint16_t> sd_common_palette(int *rows)
{
    *rows = 4;
    std::vector<std::uint16_t> out(64);
    for (int row = 0; row < 4; row++)
        ramp(out.data() + 16 * row, 300 + 20 * row, 0.9);
    return out;
}

void sd_picture_rgb(const sd_picture *p, int row, std::uint8_t *rgb)
{
    // Copying the top bits into the low ones stretches 5 bits over the whole byte: 31 becomes 255,
    // 16 becomes 132 and 0 stays 0. A plain shift would stop at 248.
    auto widen = [](std::uint32_t v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); };
    const std::size_t n = static_cast<std::size_t>(p->width) * p->height;
    for (std::size_t i = 0; i < n; i++) {
        // The row is ignored for direct colour; otherwise it must be below the picture's
        // palette_rows. The top bit of the word is dropped, so a glass sky converts like plain
        // colours. The caller provides three bytes per pixel.
        const std::uint16_t c = p->bits == 16 ? p->direct[i]
                                              : p->palette[static_cast<std::size_t>(row) * p->palette_width + p->indices[i]];
        rgb[3 * i] = widen(c & 31);
        rgb[3 * i + 1] = widen((c >> 5) & 31);
        rgb[3 * i + 2] = widen((c >> 10) & 31);
    }
}

void sd_movie_frame(const sd_movie *m, int k, std::uint8_t *rgb)
{
    const double t = static_cast<double>(k) / SD_MOVIE_FPS;
    // A disc crossing the picture over a gradient, colour bars along the
    // bottom and one white square a frame counted along the top.
    const double cx = m->width * (0.15 + 0.7 * k / (m->frames > 1 ? m->frames - 1 : 1));
    const double cy = m->height * 0.45 + 20 * std::sin(t * 6);
    for (int y = 0; y < m->height; y++)
        for (int x = 0; x < m->width; x++) {
            int c[3];
            const double r = std::hypot(x - cx, y - cy);
            // The order of the tests is the stacking order: bars, then counting squares, then the
            // disc, then the gradient. Squares are 8 wide at a pitch of 12, so frame 2 shows
            // three, at x = 6, 18 and 30. Without x >= 6 the negative remainder would pass the
            // test and whiten the left margin too.
            if (y >= m->height - 24)
                hsv(m->hue + (x * 8 / m->width) * 45, 0.8, 0.85, c);
            else if (y >= 6 && y < 14 && x >= 6 && (x - 6) % 12 < 8 && (x - 6) / 12 < k + 1)
                c[0] = c[1] = c[2] = 240;
            else if (r < 28)
                hsv(m->hue + 180, 0.7, 0.95, c);
            else
                hsv(m->hue + y * 0.3, 0.6, 0.25 + 0.5 * y / m->height, c);
            std::uint8_t *o = rgb + (static_cast<std::size_t>(y) * m->width + x) * 3;
            o[0] = static_cast<std::uint8_t>(c[0]);
            o[1] = static_cast<std::uint8_t>(c[1]);
            o[2] = static_cast<std::uint8_t>(c[2]);
        }
}

// The helpers above have internal linkage; this and the two functions after it offer them to other
// files, so colours made there also keep off black.
std::uint16_t sd_colour(double hue, double sat, double value)
{
    return colour(hue, sat, value);
}

void sd_ramp(std::uint16_t *row, double hue, double sat)
{
    ramp(row, hue, sat);
}

sd_picture sd_blank(int bits, int w, int h, int palette_width, int rows)
{
    return blank(bits, w, h, palette_width, rows);
}
