// What the content extractors share around the interpreter: timed overlay
// calls and the process-wide tally of the time spent running game code.
#pragma once

#include <cstdint>

#include "extract/overlay.h"

// velk_ovl_call, with its time added to the tally.
const char *velk_xrun_call(velk_mips *ctx, const velk_ovl_cfg *cfg, std::uint32_t entry, std::uint32_t a0);

// What a span of interpreter work did: run game code, or make and load a
// context for it.
enum velk_xrun_kind : int {
    VELK_XRUN_CODE = 0,
    VELK_XRUN_SETUP = 1,
};

// A span of interpreter work, started and ended around a run loop or a
// context's set-up.
struct velk_xrun_clock {
    std::uint64_t start_ns;
};
void velk_xrun_begin(velk_xrun_clock *clock);
void velk_xrun_end(velk_xrun_clock *clock, velk_xrun_kind kind = VELK_XRUN_CODE);

// Nanoseconds of each kind since the process started (the extraction runs
// on one thread at a time).
std::uint64_t velk_xrun_nanoseconds(velk_xrun_kind kind = VELK_XRUN_CODE);
