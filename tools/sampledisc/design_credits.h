// The sample disc's credits font: the project's 5x7 dot letters drawn at
// twice their size as thin joined strokes with a dark edge, one cell a
// character from 0x20, and where each glyph lies in the picture.
#pragma once

#include <cstdint>

#include "sampledisc/design.h"

// The roll moves its pen 10 pixels a character: a glyph is at most 9 wide
// (with its edge 11, which the next glyph's edge overlaps).
constexpr int SD_CREDIT_CELL_W = 16;
constexpr int SD_CREDIT_CELL_H = 20;

// Glyph k's (code 0x20 + k, k < 96) place in the picture: u, v, width and
// height; a blank (the space, 127) has width 0.
void sd_credit_glyph(int k, std::uint8_t out[4]);
// The picture: 4-bit, 256 x 120, one palette row (1 the letters, 2 their edge).
sd_picture sd_credit_sheet();
