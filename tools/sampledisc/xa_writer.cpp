// XA ADPCM encoder: each 28-sample unit takes the filter and shift whose
// exact decode (the console's arithmetic, clamping included) errs least,
// among the shifts near the one each filter's prediction errors ask for.
#include "sampledisc/xa_writer.h"

#include <cstring>
#include <utility>

namespace {

constexpr int K0[4] = {0, 60, 115, 98};
constexpr int K1[4] = {0, 0, -52, -55};

std::int32_t clamp16(std::int64_t v)
{
    return static_cast<std::int32_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// The finest shift whose nibbles reach every prediction error of a unit,
// predicting from the input itself (the decoded history stays close to it);
// the largest error in *most.
int shift_guess(int filter, std::int32_t s1, std::int32_t s2, const std::int32_t *x, std::int32_t *most)
{
    std::int32_t a = s1, b = s2, m = 0;
    for (int j = 0; j < 28; j++) {
        const std::int32_t pred = (K0[filter] * a + K1[filter] * b + 32) >> 6;
        const std::int32_t e = x[j] > pred ? x[j] - pred : pred - x[j];
        m = e > m ? e : m;
        b = a;
        a = x[j];
    }
    *most = m;
    int shift = 12;
    while (shift > 0 && (7 << (12 - shift)) < m)
        shift--;
    return shift;
}

// Encodes one unit of 28 samples for a side; returns the parameter byte and
// fills the 28 nibbles and decoded samples. Each filter tries the shift its
// errors ask for and the two beside it, the likeliest first, so that the
// running error cuts the other tries short.
std::uint8_t encode_unit(std::int32_t *s1, std::int32_t *s2, const std::int32_t *x, std::uint8_t *nib,
                         std::int32_t *out)
{
    struct attempt {
        std::int32_t most;
        int filter, shift;
    } tries[12];
    int count = 0;
    for (int filter = 0; filter < 4; filter++) {
        std::int32_t most;
        const int guess = shift_guess(filter, *s1, *s2, x, &most);
        for (int d : {0, -1, 1}) {
            const int shift = guess + d;
            if (shift >= 0 && shift <= 12)
                tries[count++] = {most + (d ? 1 << 20 : 0), filter, shift};
        }
    }
    // Filters with the smaller errors first, the guessed shifts before their neighbours.
    for (int i = 1; i < count; i++)
        for (int j = i; j > 0 && tries[j].most < tries[j - 1].most; j--)
            std::swap(tries[j], tries[j - 1]);
    std::int64_t best = -1;
    std::uint8_t best_param = 0;
    std::uint8_t n_try[28];
    std::int32_t y_try[28];
    for (int t = 0; t < count; t++) {
        const int filter = tries[t].filter, shift = tries[t].shift;
        std::int32_t a = *s1, b = *s2;
        std::int64_t err = 0;
        const std::int32_t step = 1 << (12 - shift);
        int j = 0;
        for (; j < 28; j++) {
            const std::int32_t pred = (K0[filter] * a + K1[filter] * b + 32) >> 6;
            const std::int32_t diff = x[j] - pred;
            // Nearest nibble, rounding half away from zero.
            std::int32_t n = (diff >= 0 ? diff + step / 2 : diff - step / 2) / step;
            n = n < -8 ? -8 : n > 7 ? 7 : n;
            const std::int32_t y = clamp16(pred + ((n * 4096) >> shift));
            const std::int64_t e = x[j] - y;
            err += e * e;
            n_try[j] = static_cast<std::uint8_t>(n & 0x0F);
            y_try[j] = y;
            b = a;
            a = y;
            if (best >= 0 && err >= best)
                break;
        }
        if (j == 28 && (best < 0 || err < best)) {
            best = err;
            best_param = static_cast<std::uint8_t>(shift | (filter << 4));
            std::memcpy(nib, n_try, sizeof n_try);
            std::memcpy(out, y_try, sizeof y_try);
        }
    }
    *s1 = out[27];
    *s2 = out[26];
    return best_param;
}

} // namespace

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
        const std::uint8_t param = encode_unit(&enc->s1[side], &enc->s2[side], x, nib, y);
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
