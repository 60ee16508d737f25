// JPEG reader: baseline, extended sequential and progressive Huffman-coded
// files of 8-bit grey or YCbCr into a velk_image of grey or RGB pixels.
#pragma once

#include <cstddef>

#include "codec/image.h"

// Zeroes the image, then 1 with the picture (1 channel for one component, 3
// for three), or 0 with the image zeroed for a damaged file or one outside
// the subset (lossless, hierarchical, arithmetic-coded, 12-bit, CMYK, larger
// than VELK_IMAGE_MAX_BYTES). Logs nothing.
int velk_jpeg_decode(const void *data, std::size_t len, velk_image *image);
