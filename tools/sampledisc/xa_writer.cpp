// XA ADPCM encoder: sound groups of eight 28-sample units (left and right
// alternating in stereo), and Form 2 sound sectors of 18 groups.
#include "sampledisc/xa_writer.h"

#include <cstring>

#include "sampledisc/adpcm_writer.h"

void sd_xa_encode_group(sd_xa_encoder *enc, const std::int16_t *pcm, bool stereo, std::uint8_t *group,
                        std::int16_t *decoded)
{
    std::memset(group, 0, 128);
    for (int u = 0; u < 8; u++) {
        // Stereo: even units left, odd units right, each side's units in
        // order; mono: the units follow each other.
        const int side = stereo ? (u & 1) : 0;
        std::int32_t x[28], y[28];
        std::uint8_t nib[28];
        for (int j = 0; j < 28; j++)
            x[j] = stereo ? pcm[2 * ((u >> 1) * 28 + j) + side] : pcm[u * 28 + j];
        const std::uint8_t param = sd_adpcm_unit(4, &enc->s1[side], &enc->s2[side], x, nib, y);
        group[4 + u] = param;
        for (int j = 0; j < 28; j++) {
            group[16 + 4 * j + (u >> 1)] |= static_cast<std::uint8_t>((u & 1) ? nib[j] << 4 : nib[j]);
            if (decoded) {
                if (stereo)
                    decoded[2 * ((u >> 1) * 28 + j) + side] = static_cast<std::int16_t>(y[j]);
                else
                    decoded[u * 28 + j] = static_cast<std::int16_t>(y[j]);
            }
        }
    }
    // Each parameter byte is written twice, as the format does.
    std::memcpy(group, group + 4, 4);
    std::memcpy(group + 12, group + 8, 4);
}

std::size_t sd_xa_sector(sd_xa_encoder *enc, const std::int16_t *pcm, std::size_t samples, bool stereo,
                         bool half_rate, sd_subheader sub, std::uint32_t lba, std::uint8_t *out,
                         std::int16_t *decoded)
{
    std::int16_t chunk[SD_XA_SECTOR_SAMPLES] = {};
    const std::size_t used = samples < SD_XA_SECTOR_SAMPLES ? samples : SD_XA_SECTOR_SAMPLES;
    if (used)
        std::memcpy(chunk, pcm, used * sizeof chunk[0]);
    std::uint8_t data[SD_FORM2_DATA] = {};
    for (int g = 0; g < SD_XA_GROUPS; g++)
        sd_xa_encode_group(enc, chunk + g * SD_XA_GROUP_SAMPLES, stereo, data + 128 * g,
                           decoded ? decoded + g * SD_XA_GROUP_SAMPLES : nullptr);
    sub.submode = static_cast<std::uint8_t>(sub.submode | SD_SUB_AUDIO | SD_SUB_FORM2);
    sub.coding = static_cast<std::uint8_t>((stereo ? SD_XA_STEREO : 0) | (half_rate ? SD_XA_HALF_RATE : 0));
    sd_sector_form2(out, lba, sub, data, false);
    return used;
}
