// The sample disc's ASCII UI font sheet: the project's own 5x7 dot letters
// in four sizes, one band a size, glyph cells in rows of 16 from 0x20; the
// executable's font tables give the same cells and the drawn widths.
#pragma once

#include "sampledisc/design.h"

constexpr int SD_ASCII_SIZES = 4;
constexpr int SD_ASCII_GLYPHS = 96; // 0x20..0x7F

// A size's glyph cell (pixels) and the top of its band in the sheet.
int sd_ascii_cell(int size);
int sd_ascii_band(int size);
// Glyph k's (code 0x20 + k) drawn width in a size: its ink from the cell's
// left edge; 0 for a blank.
int sd_ascii_width(int size, int k);
// The sheet: 4-bit, 256 wide; colour 1 the letters, 2 their outline or
// shadow; sixteen palette rows, the first eight in the menus' text colours.
sd_picture sd_ascii_sheet();
