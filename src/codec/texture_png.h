// The pack's picture form of a console texture: an indexed texture as an
// index PNG and a palette PNG (256 console colours a row), a direct one as RGBA.
#pragma once

#include <cstddef>

#include "codec/texture.h"

// The PNG files of one texture; the caller frees both with velk_free.
struct velk_texture_png {
    unsigned char *image;        // the index picture, or the whole RGBA picture of a direct texture
    std::size_t image_length;
    unsigned char *palette;      // the palette picture; null for a direct texture
    std::size_t palette_length;
};

// 1 with the pair filled; 0 with it zeroed when the texture is null, empty,
// lacks its pixels or (indexed) its palette, or when encoding fails.
int velk_texture_encode(const velk_texture *tex, velk_texture_png *out);

// Zeroes the texture, then 1 with an indexed texture (png an 8-bit grey index
// picture, palette a 256-wide RGBA picture) or, without a palette, a direct
// one (png RGBA); 0 otherwise, with nothing kept.
int velk_texture_decode(const void *png, std::size_t length, const void *palette, std::size_t palette_length,
                        velk_texture *out);
