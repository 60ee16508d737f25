// TIM writer: the colour table block then the image block, each with its
// 12-byte header (length, place and size); pixels packed low nibble first.
#include "sampledisc/tim_writer.h"

// Builds TIM bytes: two leading words, a colour table block where one is used, then an image
// block. Both builders share clut_block, which reads width x rows colours from the caller's array.
// sd_rgb15 clamps each channel to 0..255 and drops its low three bits, so 255, 128, 0 gives 31 |
// 16 << 5, or 0x021F.
std::uint16_t sd_rgb15(int r, int g, int b)
{
    auto five = [](int v) { return static_cast<std::uint32_t>((v < 0 ? 0 : v > 255 ? 255 : v) >> 3); };
    return static_cast<std::uint16_t>(five(r) | five(g) << 5 | five(b) << 10);
}

namespace {

void clut_block(sd_bytes &out, const std::uint16_t *colours, int width, int rows, int x, int y)
{
    // The length includes these 12 header bytes: one row of 16 colours gives 44.
    sd_put32(out, static_cast<std::uint32_t>(12 + 2 * width * rows));
    sd_put16(out, static_cast<std::uint32_t>(x));
    sd_put16(out, static_cast<std::uint32_t>(y));
    sd_put16(out, static_cast<std::uint32_t>(width));
    sd_put16(out, static_cast<std::uint32_t>(rows));
    for (int i = 0; i < width * rows; i++)
        sd_put16(out, colours[i]);
}

} // namespace

sd_bytes sd_tim_build(const sd_tim *t)
{
    // Pixels in one 16-bit unit. The image block stores its width in units, so a 64-pixel row at 4
    // bits is written as 16.
    const int per_unit = t->bits == 4 ? 4 : t->bits == 8 ? 2 : 1;
    if (t->width <= 0 || t->height <= 0 || t->width % per_unit)
        return {};
    const int units = t->width / per_unit;
    const bool clut = t->bits != 16;
    sd_bytes out;
    sd_put32(out, 0x10);
    // The low bits give the depth and bit 3 announces a colour table: 8 for 4-bit, 9 for 8-bit and
    // 2 for 16-bit pictures.
    sd_put32(out, static_cast<std::uint32_t>((t->bits == 4 ? 0 : t->bits == 8 ? 1 : 2) | (clut ? 8 : 0)));
    if (clut)
        clut_block(out, t->palette, t->palette_width, t->palette_rows, t->clut_x, t->clut_y);
    sd_put32(out, static_cast<std::uint32_t>(12 + 2 * units * t->height));
    sd_put16(out, static_cast<std::uint32_t>(t->x));
    sd_put16(out, static_cast<std::uint32_t>(t->y));
    sd_put16(out, static_cast<std::uint32_t>(units));
    sd_put16(out, static_cast<std::uint32_t>(t->height));
    for (int y = 0; y < t->height; y++)
        for (int u = 0; u < units; u++) {
            const std::size_t at = static_cast<std::size_t>(y) * t->width + static_cast<std::size_t>(u) * per_unit;
            std::uint32_t word = 0;
            // Indices 1, 2, 3, 4 pack to 0x4321; the mask keeps a larger index out of its
            // neighbour's bits.
            if (t->bits == 4)
                for (int k = 0; k < 4; k++)
                    word |= static_cast<std::uint32_t>(t->indices[at + k] & 15) << (4 * k);
            else if (t->bits == 8)
                word = t->indices[at] | static_cast<std::uint32_t>(t->indices[at + 1]) << 8;
            else
                word = t->direct[at];
            sd_put16(out, word);
        }
    return out;
}

sd_bytes sd_tim_palette(const std::uint16_t *colours, int width, int rows, int clut_x, int clut_y)
{
    sd_bytes out;
    sd_put32(out, 0x10);
    sd_put32(out, 8);
    clut_block(out, colours, width, rows, clut_x, clut_y);
    // The length 12 is the block's header alone.
    sd_put32(out, 12);
    sd_put16(out, 0);
    sd_put16(out, 0);
    sd_put16(out, 0);
    sd_put16(out, 0);
    return out;
}
