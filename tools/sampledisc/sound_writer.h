// Writers of the console's sound formats: VAG ADPCM samples, VAB banks (a
// header of programs and tones, a body of samples) and SEDT containers.
#pragma once

#include <cstdint>
#include <vector>

#include "sampledisc/bytes.h"

// Encodes mono samples into VAG blocks: 28 samples a block, the filter and
// shift of each chosen by exact decoding; the last data block marks the end
// (or, with a loop start, the loop's end) and a closing block of flags 7
// follows. decoded (or null) receives the samples a decoder rebuilds.
sd_bytes sd_vag_encode(const std::int16_t *pcm, std::size_t count, int loop_start, std::vector<std::int16_t> *decoded);

// One sample of a bank: mono PCM at 44100, 22050 or 11025 Hz (centre notes
// 60, 72 and 84), with a loop start in samples or -1.
struct sd_voice {
    std::vector<std::int16_t> pcm;
    int rate;
    int loop;
};

// One cue: the game's sound id, the voice it plays (an index into the
// bank's voices), its volume (0..127) and pan (0..127).
struct sd_cue {
    std::uint16_t id;
    int voice;
    int volume;
    int pan;
};

// A VAB's three SEDT entries: the header, the body of VAG samples and the
// cue table. Cue e plays through program e, whose one tone names the voice.
struct sd_vab_parts {
    sd_bytes header;
    sd_bytes body;
    sd_bytes cues;
};

// Builds a VAB (at most 128 cues and 254 voices); false when over the limits.
bool sd_vab_build(const std::vector<sd_voice> &voices, const std::vector<sd_cue> &cues, sd_vab_parts *out);

// An SEDT container of the VABs: all headers, then all bodies, then all cue tables.
sd_bytes sd_sedt_build(const std::vector<sd_vab_parts> &vabs);
