// CD-ROM XA ADPCM encoder (4-bit, filters 0-3, shifts 0-12): sound groups and
// whole sound sectors, with the exact samples a decoder will produce.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sampledisc/sector_writer.h"

constexpr int SD_XA_GROUPS = 18;
constexpr int SD_XA_GROUP_SAMPLES = 224;                              // 8 units of 28
constexpr int SD_XA_SECTOR_SAMPLES = SD_XA_GROUPS * SD_XA_GROUP_SAMPLES; // 4032 (2016 stereo frames)

// Coding-information bits of a sound sector.
enum sd_xa_coding : std::uint8_t {
    SD_XA_STEREO = 0x01,
    SD_XA_HALF_RATE = 0x04, // 18900 Hz instead of 37800 Hz
    SD_XA_8BIT = 0x10,
};

// The decoder's history per side (left, right): the last two samples.
struct sd_xa_encoder {
    std::int32_t s1[2];
    std::int32_t s2[2];
};

// Encodes 224 samples (stereo: 112 interleaved frames; mono: 224 in order)
// into one 128-byte sound group; decoded (or null) receives the samples a
// decoder rebuilds, in the same layout.
void sd_xa_encode_group(sd_xa_encoder *enc, const std::int16_t *pcm, bool stereo, std::uint8_t *group,
                        std::int16_t *decoded);

// A whole Form 2 sound sector (2352 bytes) from up to 4032 samples (missing
// ones are silence); returns the samples consumed. decoded (or null) receives
// the 4032 decoded samples.
std::size_t sd_xa_sector(sd_xa_encoder *enc, const std::int16_t *pcm, std::size_t samples, bool stereo,
                         bool half_rate, sd_subheader sub, std::uint32_t lba, std::uint8_t *out,
                         std::int16_t *decoded);
