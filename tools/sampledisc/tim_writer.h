// TIM picture writer: 4-bit and 8-bit pictures with their colour tables,
// 16-bit direct pictures, and palette-only TIMs (a colour table, no pixels).
#pragma once

#include <cstdint>

#include "sampledisc/bytes.h"

// A console 16-bit colour from 8-bit channels (5 bits each, red lowest).
std::uint16_t sd_rgb15(int r, int g, int b);

struct sd_tim {
    int bits;                     // 4, 8 or 16
    int width, height;            // pixels
    const std::uint8_t *indices;  // 4 and 8 bits: width x height palette indices
    const std::uint16_t *direct;  // 16 bits: width x height console colours
    const std::uint16_t *palette; // palette_rows x palette_width colours
    int palette_width;            // 16 for 4-bit pictures, up to 256 for 8-bit ones
    int palette_rows;
    int x, y;                     // the picture's place in video memory (x in 16-bit units)
    int clut_x, clut_y;           // the colour table's place
};

// The TIM bytes; empty when the width does not fill whole 16-bit units.
sd_bytes sd_tim_build(const sd_tim *tim);

// A palette-only TIM: the colour table block and an image block of no
// pixels, as the game keeps palettes to lay over other pictures.
sd_bytes sd_tim_palette(const std::uint16_t *colours, int width, int rows, int clut_x, int clut_y);
