// FLAC encoder: interleaved 16-bit PCM of one or two channels into a whole
// FLAC stream in memory, by fixed rules that make its bytes reproducible.
#pragma once

#include <cstddef>
#include <cstdint>

// Encodes `frames` sample frames of `channels` (1 or 2) interleaved samples at
// `rate` Hz (its low 20 bits are written). Returns a new buffer, released with
// velk_free, and its length in *out_len; null with *out_len untouched when
// frames is 0, channels is not 1 or 2, or memory runs out. Logs nothing.
std::uint8_t *velk_flac_encode(const std::int16_t *samples, std::uint32_t frames, int channels, std::uint32_t rate,
                               std::size_t *out_len);
