// FLAC decoder: a whole 16-bit stream of one or two channels held in memory
// into interleaved PCM. Any damage fails the whole call; nothing is concealed.
#pragma once

#include <cstddef>
#include <cstdint>

// Decoded audio. The caller owns the record; after a successful decode it
// also owns `samples` and releases it with velk_free.
struct velk_pcm {
    std::int16_t *samples; // interleaved (left, right, left, ...); may hold more than frames x channels
    std::uint32_t frames;  // sample frames (samples per channel)
    int channels;          // 1 or 2
    std::uint32_t rate;    // Hz exactly as the stream information gives it (0 is passed on)
};

// Decodes the len-byte FLAC file at data into pcm: 1 on success, 0 on any
// failure with pcm left all zero. Reads the input only, logs nothing, keeps no
// state between calls.
int velk_flac_decode(const void *data, std::size_t len, velk_pcm *pcm);
