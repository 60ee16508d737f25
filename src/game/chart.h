// Song charts: the queries over the content's 42 charts (header, tempo,
// sections and their names) and the chart stream that walks one beat by beat.
#pragma once

#include <cstdint>

// A chart's 16-byte header. The low byte of `packed` is the lead-in: the
// beats before the first listed section.
struct velk_chart_header {
    std::int32_t start_tick;  // the tick of the first beat
    std::int32_t total_ticks; // ticks spanned by `beats` beats
    std::int32_t beats;
    std::int32_t packed;
};

// The chart's turn owner of a section.
enum velk_chart_turn : int {
    VELK_TURN_FREE = 0,
    VELK_TURN_P1 = 1,
    VELK_TURN_P2 = 2,
};

// The walker the battle feeds one beat at a time; fields in record order.
struct velk_chart_stream {
    std::int32_t turn_shown;    // the section's owner; -1 once the rows end
    std::int32_t turn;          // the same, 0 once the rows end
    std::int32_t left;          // beats before the next section begins
    std::int32_t section;       // rows consumed: the current section's number
    std::int32_t walked;        // beats walked since the start
    std::uint8_t ended;         // the rows are exhausted
    std::uint8_t section_start; // a section began on the last beat walked
};

// Copies chart (0..41)'s header: 1, or 0 (nothing copied) for another
// index, a null out or no loaded content.
int velk_chart_header_get(int chart, velk_chart_header *out);
// Beats per minute at the edition's vblank rate; 0 when absent or empty.
double velk_chart_bpm(int chart);
int velk_chart_bars(int chart);
// The stage index whose code is `code` (12 disc stages when the content
// lists none); -1 when none or null.
int velk_chart_stage_of(const char *code);
// The stage's main song index, or its second with alternate set; -1 for a
// stage the content does not hold.
int velk_chart_alt_music_channel(int stage, int alternate);

// Sections: 0 the lead-in, 1..section_count the rows, section_count + 1
// the rest of the song when the rows end before it.
int velk_chart_section_count(int chart);
int velk_chart_section_turn(int chart, int n);
int velk_chart_section_start(int chart, int n);
int velk_chart_section_beats(int chart, int n);
// The section's name (never null; empty when out of range).
const char *velk_chart_section_name(int chart, int n);

void velk_chart_stream_start(velk_chart_stream *stream, int chart);
// Walks one beat; 1 when a row's section began on it.
int velk_chart_stream_advance(velk_chart_stream *stream, int chart);
int velk_chart_stream_section(const velk_chart_stream *stream, int chart);
// Beats into the current section (0 until its first beat has passed).
int velk_chart_stream_section_beat(const velk_chart_stream *stream, int chart);
