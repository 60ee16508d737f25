// The decoded picture record shared by the disc readers, the PNG codec and the
// renderer: indexed pixels with palette rows of console colours, or RGBA.
#pragma once

#include <cstdint>

enum velk_texture_format : std::uint8_t {
    VELK_TEXTURE_INDEXED = 0,
    VELK_TEXTURE_RGBA = 1,
};

// Alpha of direct pixels: the console's transparent colour 0x0000, its
// semi-transparent colours (bit 15) and everything else.
constexpr std::uint8_t VELK_ALPHA_TRANSPARENT = 0;
constexpr std::uint8_t VELK_ALPHA_SEMI = 254;
constexpr std::uint8_t VELK_ALPHA_OPAQUE = 255;

// A console 16-bit colour as R, G, B, A bytes: each 5-bit channel widened the
// usual way (its top bits repeated), the alpha as above.
inline void velk_colour_to_rgba(std::uint16_t c, std::uint8_t *p)
{
    const auto widen = [](unsigned v) { return static_cast<std::uint8_t>(v << 3 | v >> 2); };
    p[0] = widen(c & 31u);
    p[1] = widen(c >> 5 & 31u);
    p[2] = widen(c >> 10 & 31u);
    p[3] = c == 0 ? VELK_ALPHA_TRANSPARENT : (c & 0x8000) ? VELK_ALPHA_SEMI : VELK_ALPHA_OPAQUE;
}

// Every palette row holds 256 console 16-bit colours (red bits 0..4, green
// 5..9, blue 10..14, bit 15 semi-transparency), whatever the CLUT's width.
constexpr int VELK_PALETTE_ROW = 256;

// The caller owns the record; the record owns its buffers (velk_alloc'd).
struct velk_texture {
    std::int32_t id;            // the renderer's texture id once uploaded; decoders leave 0
    std::int32_t width;         // pixels
    std::int32_t height;        // pixels
    std::uint8_t format;        // velk_texture_format
    std::uint8_t *indexed;      // width x height palette indices (indexed), else null
    std::uint8_t *rgba;         // width x height pixels of R, G, B, A (RGBA), else null
    std::int32_t palette_rows;  // indexed: number of palette rows
    std::uint16_t *palette;     // indexed: palette_rows x 256 console colours
};

// Frees the pixels and the palette and zeroes the record; null is ignored.
void velk_texture_free(velk_texture *tex);
