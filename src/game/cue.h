// Sound cue requests: the one way the battle, the round set-up, scripts and
// stage behaviours ask for a sound effect, delivered to the engine's sink.
#pragma once

#include <cstdint>

// Voice slots the battle names.
enum velk_cue_slot : int {
    VELK_CUE_ANY = -1,   // the first free voice
    VELK_CUE_CROWD_L = 21,
    VELK_CUE_CROWD_R = 22,
    VELK_CUE_VOICE = 23, // the dancers' and the announcer's voices
};

// Fields in record order.
struct velk_cue {
    std::int32_t slot;         // velk_cue_slot or a voice slot
    std::int32_t id;           // 16 bits used
    std::int32_t volume;       // -1 the cue's own
    std::int32_t delay;        // ticks
    std::uint8_t pair;         // the volume is a left/right pair
    std::int32_t volume_right; // the pair's right volume
};

typedef void (*velk_cue_sink_fn)(void *context, const velk_cue *cue);

// Installs the process-wide sink (null: cues are dropped).
void velk_cue_set_sink(velk_cue_sink_fn fn, void *context);
// Hands the cue to the sink, if one is installed.
void velk_cue_sink_dispatch(const velk_cue *cue);
// Logs the cue when cue debugging is on, then dispatches it; null does nothing.
void velk_cue_play(const velk_cue *cue);
// The cue on a slot with its own volume and no delay.
void velk_cue_play_id(int slot, int id);
// Cue debugging ("--cue-debug"): every cue is logged, sink or not.
void velk_cue_set_debug(int on);
int velk_cue_debug();
