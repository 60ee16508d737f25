// The console's MDEC picture decoder: one movie frame's "BS" bitstream
// (versions 2 and 3) into 32-bit pixels.
#pragma once

#include <cstddef>
#include <cstdint>

// What velk_mdec_decode returns.
enum velk_mdec_result : int {
    VELK_MDEC_OK = 0,
    VELK_MDEC_BAD_HEADER = 1, // null arguments, too short, wrong magic or version
    VELK_MDEC_BAD_CODE = 2,   // a code that matches no table entry
    VELK_MDEC_PAST_63 = 3,    // a coefficient index past 63
    VELK_MDEC_OUT_OF_BITS = 4,
};

// Decodes a frame into width x height pixels 0xAARRGGBB (alpha 255). The
// picture is first filled with opaque black, so a failed frame shows what
// was decoded before the failure. Returns a velk_mdec_result.
int velk_mdec_decode(const std::uint8_t *bitstream, std::ptrdiff_t size, int width, int height,
                     std::uint32_t *pixels);
