// Sound banks the engine makes itself: the front end's menu sounds and the
// announcer's fallback bank (listed audio files, synthesised sounds, a clap).
#pragma once

#include <cstdint>

#include "extract/sound_bank.h"

constexpr std::uint32_t VELK_SYNTH_RATE = 22050;

// One partial of a synthesised sound: it starts at `start` seconds, glides
// exponentially from f0 to f1 Hz over the whole sound and decays with the
// time constant `decay` (s) from `amplitude` (1.0 = full scale).
struct velk_partial {
    double start;
    double f0;
    double f1;
    double decay;
    double amplitude;
};

// The six menu sounds (cues 256, 257, 258, 259, 31, 36) into a cleared bank;
// 1 on success, 0 (bank freed) when memory fails.
int velk_ui_sounds_bank(velk_sound_bank *bank);
// The announcer's fallback bank from the engine's "data/sound_files.vdat"
// list; 1 on success, 0 (bank freed) when memory fails.
int velk_announcer_fallback_bank(velk_sound_bank *bank);
// The same from the list at `list` (null or unreadable: no list): its files,
// relative to the list's folder, then the synthesised announcer and result
// sounds for every cue the list does not supply, and the clap (cue 8).
int velk_announcer_fallback_bank_from(velk_sound_bank *bank, const char *list);
// The clap of the fallback bank on its own, for a click where a bank has
// none: new mono samples (velk_free) with their frame count and rate; null
// when memory fails.
std::int16_t *velk_synth_click(std::uint32_t *frames, std::uint32_t *rate);
