// Save completion: how much of the game a save slot has completed, from the
// built-in count over the disc's dancers or from a `completion` Lua module.
#pragma once

#include <cstdint>

#include "extract/roster.h"

// What completion reads of a slot's progress; the engine fills it from its
// slot record.
struct velk_completion_slot {
    std::int32_t songs_played;
    std::int32_t songs_cleared;
    std::int32_t best_score;
    std::int32_t story_wins;
    std::int32_t played[VELK_ROSTER_SIZE];     // times each dancer was played
    std::int32_t best_scores[VELK_ROSTER_SIZE]; // each dancer's best score
    const velk_records *records;                // the slot's clear records, or none
};

// The content is the disc's own set: dancers 0..13 with records and stages
// 0..11.
int velk_completion_disc_set();
// The built-in percentage over the clear records (or none); -1 when nothing
// counts.
int velk_completion_builtin(const velk_records *records);
// The slot's percentage 0..100, or -1 when none can be worked out.
int velk_completion_percent(const velk_completion_slot *slot);
