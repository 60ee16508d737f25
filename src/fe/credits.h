// The two timed sequences around the game: the boot logos (fade in, stand,
// fade out, skippable) and the credits roll read from the disc's overlay.
#pragma once

#include <cstddef>
#include <cstdint>

struct velk_assets;

constexpr int VELK_CREDITS_LINES = 256;
constexpr int VELK_CREDITS_TEXT = 48;

struct velk_logos {
    std::int32_t index; // 0 up to the edition's logo count
    std::int32_t phase; // 0 fade in, 1 one-tick step, 2 stand, 3 fade out
    std::int32_t ticks; // in the phase
};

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

void velk_logos_init(velk_logos *logos);
int velk_logos_done(const velk_logos *logos);
void velk_logos_tick(velk_logos *logos, int skip);
// The darkness over the current logo, 0..255 (255 black).
int velk_logos_fade(const velk_logos *logos);

// Fills the record from the credits overlay file's bytes; 1 when at least
// one line was read.
int velk_credits_load(velk_credits *credits, const std::uint8_t *bytes, std::size_t length);
// The disc's credits overlay (BIN1/ENDING.DBI) read through the asset store
// and loaded; 1 when at least one line was read.
int velk_credits_open(velk_credits *credits, velk_assets *assets);
void velk_credits_tick(velk_credits *credits, int confirm);
// A line's screen y.
int velk_credits_line_y(const velk_credits *credits, int line);
