// Console textures as PNG: the index and RGBA pictures go through the PNG
// codec as they are; palette rows turn 16-bit console colours into RGBA and
// back so that every colour, the semi-transparency bit included, survives.
#include "codec/texture_png.h"

#include <cstdint>

#include "codec/png.h"
#include "util/mem.h"

namespace {

// Undoes velk_colour_to_rgba: dropping the low three bits of a channel removes the repeated top
// bits. A 5-bit red of 5 was widened to 5<<3 | 5>>2 = 41, and 41>>3 is 5 again.
std::uint16_t rgba_to_colour(const std::uint8_t *p)
{
    if (p[3] == VELK_ALPHA_TRANSPARENT)
        return 0;
    unsigned c = (p[0] >> 3) | (p[1] >> 3) << 5 | (p[2] >> 3) << 10;
    // Just the exact alpha 254 sets bit 15; another non-zero alpha, such as 128, counts as opaque.
    if (p[3] == VELK_ALPHA_SEMI)
        c |= 0x8000;
    return static_cast<std::uint16_t>(c);
}

// Lays the palette out as a picture 256 pixels wide with one pixel row per palette row. The caller
// has checked that there is a palette and at least one row.
unsigned char *encode_palette(const velk_texture *tex, std::size_t *len)
{
    const std::size_t count = static_cast<std::size_t>(tex->palette_rows) * VELK_PALETTE_ROW;
    std::uint8_t *rgba = static_cast<std::uint8_t *>(velk_alloc(count * 4));
    if (!rgba)
        return nullptr;
    for (std::size_t i = 0; i < count; i++)
        velk_colour_to_rgba(tex->palette[i], rgba + 4 * i);
    unsigned char *png = velk_png_encode(rgba, VELK_PALETTE_ROW, static_cast<std::uint32_t>(tex->palette_rows), 4, len);
    velk_free(rgba);
    return png;
}

} // namespace

int velk_texture_encode(const velk_texture *tex, velk_texture_png *out)
{
    if (!out)
        return 0;
    *out = {};
    if (!tex || tex->width <= 0 || tex->height <= 0)
        return 0;
    const std::uint32_t w = static_cast<std::uint32_t>(tex->width), h = static_cast<std::uint32_t>(tex->height);
    if (tex->format == VELK_TEXTURE_RGBA) {
        if (!tex->rgba)
            return 0;
        out->image = velk_png_encode(tex->rgba, w, h, 4, &out->image_length);
        return out->image != nullptr;
    }
    if (tex->format != VELK_TEXTURE_INDEXED || !tex->indexed || !tex->palette || tex->palette_rows <= 0)
        return 0;
    // The indices are stored as grey samples, so index 7 becomes grey level 7 and reads back
    // unchanged.
    out->image = velk_png_encode(tex->indexed, w, h, 1, &out->image_length);
    if (out->image)
        out->palette = encode_palette(tex, &out->palette_length);
    // Both pictures or neither: whichever one was made is released, so a result of 0 leaves the
    // caller nothing to free.
    if (!out->image || !out->palette) {
        velk_free(out->image);
        velk_free(out->palette);
        *out = {};
        return 0;
    }
    return 1;
}

int velk_texture_decode(const void *png, std::size_t length, const void *palette, std::size_t palette_length,
                        velk_texture *out)
{
    if (!out)
        return 0;
    *out = velk_texture{};
    // pal starts zeroed because a picture that is not grey skips its decoding below, yet
    // pal.pixels is still handed to velk_free.
    velk_image img, pal{};
    if (!velk_png_decode(png, length, &img))
        return 0;
    if (!palette) {
        if (img.channels != 4) {
            velk_free(img.pixels);
            return 0;
        }
        out->width = static_cast<std::int32_t>(img.width);
        out->height = static_cast<std::int32_t>(img.height);
        out->format = VELK_TEXTURE_RGBA;
        // The decoded buffer passes to the texture without a copy, so img.pixels must not be freed
        // on this path.
        out->rgba = img.pixels;
        return 1;
    }
    std::uint16_t *colours = nullptr;
    if (img.channels == 1 && velk_png_decode(palette, palette_length, &pal) && pal.channels == 4 &&
        pal.width == VELK_PALETTE_ROW) {
        const std::size_t count = static_cast<std::size_t>(pal.height) * VELK_PALETTE_ROW;
        colours = static_cast<std::uint16_t *>(velk_alloc(count * sizeof(std::uint16_t)));
        // The test of colours inside the loop condition skips the conversion when the allocation
        // failed.
        for (std::size_t i = 0; colours && i < count; i++)
            colours[i] = rgba_to_colour(pal.pixels + 4 * i);
    }
    velk_free(pal.pixels);
    // A null colours stands for each failure above: a picture that is not grey, an unreadable
    // palette, a wrong palette shape or no memory.
    if (!colours) {
        velk_free(img.pixels);
        return 0;
    }
    out->width = static_cast<std::int32_t>(img.width);
    out->height = static_cast<std::int32_t>(img.height);
    out->format = VELK_TEXTURE_INDEXED;
    out->indexed = img.pixels;
    // Freeing pal.pixels left the other fields of pal alone, so its height can still be read here.
    out->palette_rows = static_cast<std::int32_t>(pal.height);
    out->palette = colours;
    return 1;
}
