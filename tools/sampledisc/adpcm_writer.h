// The console's 4-bit ADPCM coder shared by XA sound sectors and VAG
// samples: one unit of 28 samples, its filter and shift chosen by decoding.
#pragma once

#include <cstdint>

// Encodes 28 samples after the history s1, s2 (the last two decoded) with
// the first `filters` prediction filters (4 for XA, 5 for VAG); returns the
// parameter byte (shift | filter << 4), writes the 28 nibbles (low 4 bits
// each) and the samples a decoder rebuilds, and moves the history on.
std::uint8_t sd_adpcm_unit(int filters, std::int32_t *s1, std::int32_t *s2, const std::int32_t *x,
                           std::uint8_t *nibbles, std::int32_t *decoded);
