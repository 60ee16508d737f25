// A song synthesised from a chart's tempo, for custom stages that ask for
// music made from their chart: a count-in, then a bar pattern on every beat.
#pragma once

#include <cstdint>

struct velk_chart_header;

// The longest song made (a chart asking for more is refused).
constexpr double VELK_CHART_SONG_MAX_SECONDS = 1800.0;

// Interleaved stereo 16-bit samples at `rate` (velk_free) with their frame
// count: a four-beat count-in before the first beat, the pattern on each of
// the chart's beats placed by its start tick, total ticks and beat count at
// `hz` vblanks a second, and a 3-second tail. The same chart gives the same
// samples. Null for a null header, no beats, a total below one tick, a rate
// or hz of 0 or less, a song past the longest, or no memory.
std::int16_t *velk_chart_song_make(const velk_chart_header *header, int rate, std::uint32_t *frames, double hz);
