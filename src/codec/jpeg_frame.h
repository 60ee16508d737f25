// The JPEG decoder's record of one call, shared by the stream reader (markers,
// tables, scans) and the reconstruction (inverse DCT, upsampling, colour).
#pragma once

#include <cstdint>

#include "codec/image.h"

// The standard's zigzag order: ZIG[k] is the natural position (8 x row +
// column) of the k-th coefficient in the file's order.
inline constexpr std::uint8_t ZIG[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

struct jpeg_component {
    int id;
    int h, v;                    // sampling factors 1..4
    int tq;                      // quantisation table 0..3
    std::uint32_t blocks_per_line;
    std::uint32_t block_rows;
    std::uint32_t own_w, own_h;  // blocks that cover the component's own samples
    std::int16_t *coef;          // block_rows x blocks_per_line blocks of 64, natural order
    int pred;                    // DC predictor
    int td, ta;                  // Huffman tables chosen by the current scan
};

// Lookahead bits of the Huffman decoder's table of short codes.
constexpr int JPEG_FAST_BITS = 11;
constexpr std::int32_t JPEG_FAST_NO_VALUE = 1 << 10;

struct jpeg_huffman {
    bool defined;
    std::uint8_t counts[17];   // codes of each length 1..16
    std::uint8_t values[256];
    std::int32_t mincode[17];
    std::int32_t maxcode[18];  // -1 for a length without codes; [17] is a stop
    std::int32_t valptr[17];
    // For each JPEG_FAST_BITS-bit prefix: code length << 8 | symbol, or 0
    // when the code is longer.
    std::uint16_t fast[1 << JPEG_FAST_BITS];
    // For each prefix that holds a whole code and its value bits: the value
    // x 2048 + JPEG_FAST_NO_VALUE + run x 64 + bits taken; 0 otherwise. In
    // an AC table the flag marks a code without a value (the end of the
    // block, or with run 15 a skip of sixteen); a DC table's codes all have
    // the flag, their run is 0 and a category of 0 gives the value 0.
    std::int32_t fast_value[1 << JPEG_FAST_BITS];
};

struct jpeg_frame {
    std::uint32_t width, height;
    int ncomp;
    bool progressive;
    bool seen;
    int hmax, vmax;
    std::uint32_t mcux, mcuy;
    std::uint32_t restart;       // units between restart markers; 0 none
    jpeg_component comp[4];
    void *stores;                // the one block holding every component's coef
    jpeg_huffman dc[4], ac[4];
    std::uint16_t quant[4][64];  // the file's (zigzag) order
};

// Turns the filled coefficient stores into the picture: 1 with the image
// filled, 0 when memory runs out. Releases nothing of the frame.
int velk_jpeg_reconstruct(const jpeg_frame *f, velk_image *image);

// The same one MCU row at a time, for a scan that hands its coefficients on
// as it decodes them. begin allocates the picture (null when memory runs
// out); band takes the next MCU row's coefficients of each component (its V
// block rows of blocks_per_line blocks); finish makes the last rows and
// returns 1; abandon releases everything, the pixels too.
struct jpeg_output;

jpeg_output *velk_jpeg_output_begin(const jpeg_frame *f, velk_image *image);
void velk_jpeg_output_band(jpeg_output *o, const std::int16_t *const coef[4]);
int velk_jpeg_output_finish(jpeg_output *o);
void velk_jpeg_output_abandon(jpeg_output *o);

// The kernels of the path in use, one block or row at a time, so that tests
// can hold every path to the arithmetic the decoder promises: the samples of
// one block of coefficients (natural order) with a quantisation table (the
// file's order), 8 x 8 bytes; the RGB bytes of n pixels.
void velk_jpeg_transform_block(const std::int16_t *coef, const std::uint16_t *quant, std::uint8_t *out);
void velk_jpeg_colour_row(const std::uint8_t *y, const std::uint8_t *cb, const std::uint8_t *cr, std::uint8_t *rgb,
                          std::uint32_t n);
