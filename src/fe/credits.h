// The credits roll: its lines read from the disc's credits overlay, its
// clock, skip and scroll. (The boot logos' timing is fe/logos.h.)
#pragma once

#include <cstddef>
#include <cstdint>

struct velk_assets;

constexpr int VELK_CREDITS_LINES = 256;
constexpr int VELK_CREDITS_TEXT = 48;

struct velk_credit_line {
    std::int32_t x; // offset
    std::int32_t y; // position on the roll
    char text[VELK_CREDITS_TEXT];
};

struct velk_credits {
    velk_credit_line lines[VELK_CREDITS_LINES];
    std::int32_t count;
    std::int32_t ticks;
    std::uint8_t skipped;
    std::uint8_t done;
};

// Fills the record from the credits overlay file's bytes; 1 when at least
// one line was read.
int velk_credits_load(velk_credits *credits, const std::uint8_t *bytes, std::size_t length);
// The disc's credits overlay (BIN1/ENDING.DBI) read through the asset store
// and loaded; 1 when at least one line was read.
int velk_credits_open(velk_credits *credits, velk_assets *assets);
void velk_credits_tick(velk_credits *credits, int confirm);
// A line's screen y.
int velk_credits_line_y(const velk_credits *credits, int line);
