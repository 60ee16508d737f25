// The beat clock: the battle's tick turned into beats of the current song,
// with the once-a-bar judging moment ("confirm") and the tutorial's loop.
#pragma once

#include <cstdint>

// Fields in the order the battle record keeps them; zeroed with it.
struct velk_beat_clock {
    std::uint32_t tick;         // one per vblank of the disc's edition
    std::uint32_t beat;         // beats reached: the index of the next beat
    std::uint32_t start;        // the tick of beat 0
    std::uint32_t span_ticks;   // ticks spanned by span_beats beats
    std::uint32_t span_beats;   // a song chart's beat count
    std::uint32_t next_confirm; // the beat index from which the next confirm may fire
    std::uint8_t confirm;       // 1 during the tick on which a confirm fired
    std::uint32_t loop_beats;   // 0, or the loop's length in beats
};

// Restarts the clock on a chart (0..41) of the content: its first beat and
// span, or the default tempo (4 beats in 102 ticks NTSC, 85 PAL) when the
// chart is absent or its header cannot drive a clock.
void velk_beat_start_stage(velk_beat_clock *clock, int chart);
// The tick of beat n: rounded fractions of the span, repeated past a loop,
// extrapolated for 6 beats past the end (masked to 16 bits), 0 beyond.
std::uint32_t velk_beat_time(const velk_beat_clock *clock, std::uint32_t n);
// Advances one tick; beats are looked for on even ticks only. 1 when the
// bar (beat / 4) changed.
int velk_beat_tick(velk_beat_clock *clock);
int velk_beat_confirm(const velk_beat_clock *clock);
std::uint32_t velk_beat_bar(const velk_beat_clock *clock);
// The tick at which the next confirm fires: 5 ticks after the bar's fourth
// beat, rounded up to even; 0 when there is none.
std::uint32_t velk_beat_next_confirm(const velk_beat_clock *clock);
// Ticks since the last beat reached (the tick itself before beat 1).
std::uint32_t velk_beat_sub_tick(const velk_beat_clock *clock);
// The loop's length in ticks, 0 without a loop.
std::uint32_t velk_beat_loop_ticks(const velk_beat_clock *clock);
// On: loops over the song's beats rounded down to whole bars.
void velk_beat_set_loop(velk_beat_clock *clock, int on);
// A bar's length in seconds at the edition's vblank rate.
double velk_beat_bar_seconds_of(const velk_beat_clock *clock);
// The rules' input window in ticks: three and a half beats.
int velk_ctx_match_param(const velk_beat_clock *clock);
