// The boot executable's memory-card save header: the console's save-file
// header with a small animated icon (a disc with a note on it), which the
// engine also takes as its window icon.
#pragma once

#include <cstdint>

#include "sampledisc/bytes.h"

// Where the header lies in the PAL executable.
constexpr std::uint32_t SD_SAVE_ICON_AT = 0x80055044;
constexpr int SD_SAVE_ICON_FRAMES = 2;

// The palette entry (0..15) of pixel (x, y) of icon frame `frame`; entry 0
// (colour 0) is transparent.
int sd_save_icon_index(int frame, int x, int y);
// Palette entry e as the console's 15-bit colour.
std::uint16_t sd_save_icon_colour(int e);
// The whole header: "SC", the frame flag, block count and title, the
// palette and the frames (128 + 128 x frames bytes).
sd_bytes sd_save_icon();
