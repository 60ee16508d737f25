// Early cues: the sound-cue events of a dancer's clip found a few ticks
// before their frame, so that a lagging sound output can play them early.
#pragma once

#include <cstdint>

struct velk_battle;

constexpr int VELK_EARLY_CUE_AHEAD = 60; // ticks looked ahead at most

// One per side; the posing code owns it. Zeroed: inactive.
struct velk_early_cues {
    std::uint8_t active;
    std::int32_t clip;       // the clip index it follows
    std::int32_t clip_start;
    std::int32_t last_tick;  // the last tick examined
    float last_frame;        // the clip's frame at that tick
};

// The cue ids of the side's clip events that fall in the next `ahead` ticks
// not yet examined: how many were written (at most max).
int velk_early_cues_step(velk_early_cues *state, const velk_battle *b, int side, int ahead, std::int32_t *ids,
                         int max, int *active);
