// PNG reader and writer for the program's own pictures (screenshots, fonts,
// icons, mod images, pack textures): 8-bit grey, RGB or RGBA, no interlace.
// A grey or RGB picture with a transparent colour (tRNS) is read as RGBA.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/image.h"

// Zeroes the image, then 1 with the picture, or 0 (image zeroed) for a file
// that is damaged or outside the subset (16-bit, palette, grey with alpha,
// interlaced, larger than VELK_IMAGE_MAX_BYTES).
int velk_png_decode(const void *data, std::size_t len, velk_image *image);
// For a PNG whose header asks for what the reader does not read (palette
// colours, grey with alpha, samples other than 8 bits, interlacing): what
// it is, as a phrase ("a PNG of palette colours"); else null.
const char *velk_png_unread_kind(const void *data, std::size_t len);
// The fix for an interlaced PNG, said wherever one is refused.
#define VELK_PNG_DEINTERLACE "save it without interlacing (ImageMagick: convert it.png -interlace none PNG32:it.png)"

// A new PNG file (freed with velk_free) of width x height pixels of `channels`
// samples (1, 3 or 4), its length in *out_len; null for an empty picture, a
// bad channel count, a size that overflows, or when memory runs out.
unsigned char *velk_png_encode(const void *pixels, std::uint32_t width, std::uint32_t height, int channels,
                               std::size_t *out_len);
