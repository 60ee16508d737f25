// What the content extractors share around the interpreter: timed overlay
// calls and the process-wide tally of the time spent running game code.
#pragma once

#include <cstdint>

#include "extract/overlay.h"

// velk_ovl_call, with its time added to the tally.
const char *velk_xrun_call(velk_mips *ctx, const velk_ovl_cfg *cfg, std::uint32_t entry, std::uint32_t a0);

// A span of interpreter work, started and ended around a run loop.
struct velk_xrun_clock {
    std::uint64_t start_ns;
};
void velk_xrun_begin(velk_xrun_clock *clock);
void velk_xrun_end(velk_xrun_clock *clock);

// Nanoseconds spent in the interpreter since the process started or the
// last reset (the extraction runs on one thread at a time).
std::uint64_t velk_xrun_nanoseconds();
void velk_xrun_reset();
