// The built-in 5x7 dot font: the classic character-LCD shapes for codes 32 to
// 127, so that text can be drawn before any disc art or font file is loaded.
#pragma once

#include <cstdint>

struct velk_gfx;

// The five column bytes of a code's glyph, left to right, bit r of a column
// being row r from the top (bit 0 the top row, bit 6 the baseline's). The
// small g, j, p, q and y hang their tails below the baseline in row 7, as on
// the character LCDs' 5x8 cells. Codes below 32 or above 127 give the glyph of
// "?"; 126 is a right arrow, 127 blank.
const std::uint8_t *velk_hud_glyph5x7(int code);
// How many rows a code's glyph covers from the top: 8 for the letters with a
// tail, 7 for every other.
int velk_hud_glyph5x7_rows(int code);
// Draws a code's glyph with its top-left at (x, y): each lit dot a 1 x 1
// rectangle of the 0xRRGGBB colour, a tail's dots included.
void put_char(velk_gfx *gfx, int x, int y, int code, std::uint32_t colour);
