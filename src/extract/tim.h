// TIM pictures, the console's texture files: parsing, decoding into a
// velk_texture (palette rows kept as console colours) and the VRAM placement.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/texture.h"

enum velk_tim_mode : std::uint32_t {
    VELK_TIM_4BIT = 0,
    VELK_TIM_8BIT = 1,
    VELK_TIM_16BIT = 2,
    VELK_TIM_24BIT = 3,
};

// A parsed TIM; the pointers point into the TIM's own bytes.
struct velk_tim_info {
    std::uint32_t flags;
    std::uint32_t mode;         // velk_tim_mode (flags & 3)
    std::uint32_t has_clut;     // 0 or 1 (flags bit 3)
    std::uint32_t clut_length;  // the CLUT block length as stored
    std::uint16_t clut_width;   // colours per row
    std::uint16_t clut_height;  // rows
    const std::uint8_t *clut;   // clut_width x clut_height little-endian colours
    std::uint32_t width;        // image width in 16-bit units
    std::uint32_t height;
    const std::uint8_t *pixels; // height rows of 2 x width bytes
};

// 1 when the bytes hold a well-formed TIM (info filled), else 0.
int tim_parse(const void *bytes, std::size_t size, velk_tim_info *info);
// Decodes a TIM: 1 and a filled record, or 0 and a zeroed record.
int velk_tim_decode(const void *bytes, std::size_t size, velk_texture *tex);
// The flags word and the image block's place in video memory (x, y, width in
// 16-bit units, height) without decoding; 1 on success, else 0.
int velk_tim_place(const void *bytes, std::size_t size, std::uint32_t *flags, std::uint16_t place[4]);
// Gives the record palette rows of 256 colours from a parsed CLUT (the first
// 256 colours of each CLUT row, the rest zero); 0 when out of memory.
int tex_copy_clut(velk_texture *tex, const velk_tim_info *info);
