// The built-in 5x7 dot font: the classic character-LCD shapes for codes 32 to
// 127, so that text can be drawn before any disc art or font file is loaded.
#pragma once

#include <cstdint>

// The five column bytes of a code's glyph, left to right, bit r of a column
// being row r from the top (bit 0 the top row, bit 6 the bottom). Codes below
// 32 or above 127 give the glyph of "?"; 126 is a right arrow, 127 blank.
const std::uint8_t *velk_hud_glyph5x7(int code);
