// MDEC frame writer (BS versions 2 and 3): coefficient blocks written with
// the one canonical code of the format, and pictures encoded into such frames.
#pragma once

#include <cstddef>
#include <cstdint>

// One 8x8 block's quantised coefficients in stream (zigzag) order: c[0] is
// the 10-bit DC value, c[1..63] the AC levels (-512..511).
struct sd_mdec_block {
    std::int16_t c[64];
};

enum sd_mdec_flags : std::uint32_t {
    SD_MDEC_ESCAPES = 1, // every AC level as an escape, even where a code exists (not canonical)
    SD_MDEC_VERSION3 = 2, // version 3: each DC as a size code and a difference from the last of its kind
};

// Blocks of a frame: ceil(width/16) x ceil(height/16) macroblocks in column
// order (x outer, y inner), six blocks each: Cr, Cb, Y0, Y1, Y2, Y3.
std::size_t sd_mdec_block_count(int width, int height);

// Writes a frame: the 8-byte header, the blocks, the standard tail (0x1FF
// and zero bits) and zero padding to a multiple of 4 bytes. Returns the
// frame's size, 0 when cap is too small; end_bits (or null) receives the bit
// position after the last end-of-block code.
std::size_t sd_mdec_write(const sd_mdec_block *blocks, int width, int height, std::uint16_t qscale,
                          std::uint32_t flags, std::uint8_t *out, std::size_t cap, std::uint64_t *end_bits);

// Encodes an RGB picture (3 bytes a pixel, rows top to bottom) into blocks
// with the MDEC colour space, transform and intra quantiser.
void sd_mdec_blocks_from_rgb(const std::uint8_t *rgb, int width, int height, std::uint16_t qscale,
                             sd_mdec_block *blocks);
// Both steps at once: the frame's size, 0 when cap is too small.
std::size_t sd_mdec_encode_rgb(const std::uint8_t *rgb, int width, int height, std::uint16_t qscale,
                               std::uint8_t *out, std::size_t cap, std::uint32_t flags = 0);
