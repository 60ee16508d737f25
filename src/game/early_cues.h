// Early cues: the sound-cue events of a dancer's clip found a few ticks
// before their frame, so that a lagging sound output can play them early;
// and the events of any kind the clip will pass in a stretch of ticks ahead.
#pragma once

#include <cstdint>

struct velk_battle;

constexpr int VELK_EARLY_CUE_AHEAD = 60; // ticks looked ahead at most
constexpr int VELK_CLIP_EVENT_CUE = 2;     // a sound cue: the event's value is the cue id
constexpr int VELK_CLIP_EVENT_ATTACK = 16; // the attack's event: its value goes to the attack effect

// One per side; the posing code owns it. Zeroed: inactive.
struct velk_early_cues {
    std::uint8_t active;
    std::int32_t clip;       // the clip index it follows
    std::int32_t clip_start;
    std::int32_t last_tick;  // the last tick examined
    float last_frame;        // the clip's frame at that tick
};

// The cue ids of the side's clip events that fall in the next `ahead` ticks
// not yet examined: how many were written (at most max); `ticks` (may be
// null) gets the tick each falls on.
int velk_early_cues_step(velk_early_cues *state, const velk_battle *b, int side, int ahead, std::int32_t *ids,
                         std::int32_t *ticks, int max, int *active);
// The values and ticks of the side's clip events of `kind` that its current
// clip passes in ticks (from, to], as the clip runs on from the clock's
// tick (`from` at least the clock's, at most 60 ticks examined): how many
// were written (at most max). The walk is the early cues'.
int velk_clip_events_ahead(const velk_battle *b, int side, int kind, std::int64_t from, std::int64_t to,
                           std::int32_t *values, std::int32_t *ticks, int max);
