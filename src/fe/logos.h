// The boot logos' timing: each of the edition's logos fades in, steps once,
// stands and fades out; a press skips the rest.
#pragma once

#include <cstdint>

struct velk_logos {
    std::int32_t index; // the logo shown, up to the edition's logo count
    std::int32_t phase; // 0 fade in, 1 one-tick step, 2 stand, 3 fade out
    std::int32_t ticks; // ticks in the phase
};

void velk_logos_init(velk_logos *logos);
// 1 once every logo of the edition was shown (or skipped).
int velk_logos_done(const velk_logos *logos);
// One tick; skip is whether a skip press came this tick.
void velk_logos_tick(velk_logos *logos, int skip);
// The darkness over the current logo, 0..255 (255 black).
int velk_logos_fade(const velk_logos *logos);
