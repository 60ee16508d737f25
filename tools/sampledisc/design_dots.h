// The sample disc's dot letters: the engine's 5x7 font, with a few letters
// drawn plainer for the disc's own fonts so that they cannot be taken for
// others.
#pragma once

#include <cstdint>

// The five column bytes of a code's dot letter (bit r row r, row 7 a tail).
const std::uint8_t *sd_dots(int code);
