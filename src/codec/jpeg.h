// JPEG reader: baseline, extended sequential and progressive Huffman-coded
// files of 8-bit grey or YCbCr into a velk_image of grey or RGB pixels.
#pragma once

#include <cstddef>

#include "codec/image.h"

// Zeroes the image, then 1 with the picture (1 channel for one component, 3
// for three), or 0 with the image zeroed for a file outside the subset
// (lossless, hierarchical, arithmetic-coded, 12-bit, CMYK or any count but 1
// and 3 components, colours coded as RGB rather than YCbCr, larger than
// VELK_IMAGE_MAX_BYTES) or one the decoder cannot follow (a segment that
// runs past the data or holds a bad table, a scan before the frame or with
// bad bounds, a code no table holds, a coefficient past its block's end, no
// frame header). A file cut off inside a scan decodes as far as it goes:
// the bits it lacks read as zeros (after a restart that finds no marker,
// from the data's last byte on), so the blocks coded before the cut keep
// what the file gives them, the rest come out as those bits decode, and the
// scans after the cut are missing; it fails only where those bits meet one
// of the failures above. Logs nothing.
int velk_jpeg_decode(const void *data, std::size_t len, velk_image *image);
// For a JPEG the decoder refuses although it is well formed, what it is, as
// a phrase, by its first frame header and the markers before its first
// scan: "an arithmetic-coded JPEG", "a lossless JPEG", "a hierarchical
// JPEG", "a JPEG of 12-bit samples", "a CMYK JPEG" (four components), "an
// RGB-coded JPEG" (an Adobe marker with transform 0, or component ids 'R',
// 'G', 'B' without a JFIF marker, as `cjpeg -rgb` writes) and the like;
// else null.
const char *velk_jpeg_unread_kind(const void *data, std::size_t len);
