// ADPCM unit coder: every filter tries the shift its prediction errors ask
// for and the two beside it, the likeliest first, each decoded exactly (the
// console's rounding and clamping), and the least squared error wins.
#include "sampledisc/adpcm_writer.h"

#include <cstring>
#include <utility>

namespace {

// The console's prediction filters, in 64ths.
constexpr int K0[5] = {0, 60, 115, 98, 122};
constexpr int K1[5] = {0, 0, -52, -55, -60};

std::int32_t clamp16(std::int64_t v)
{
    return static_cast<std::int32_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// The finest shift whose nibbles reach every prediction error of the unit,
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

} // namespace

std::uint8_t sd_adpcm_unit(int filters, std::int32_t *s1, std::int32_t *s2, const std::int32_t *x,
                           std::uint8_t *nibbles, std::int32_t *decoded)
{
    struct attempt {
        std::int32_t most;
        int filter, shift;
    } tries[15];
    int count = 0;
    for (int filter = 0; filter < filters && filter < 5; filter++) {
        std::int32_t most;
        const int guess = shift_guess(filter, *s1, *s2, x, &most);
        for (int d : {0, -1, 1}) {
            const int shift = guess + d;
            if (shift >= 0 && shift <= 12)
                tries[count++] = {most + (d ? 1 << 20 : 0), filter, shift};
        }
    }
    // Filters with the smaller errors first, the guessed shifts before their
    // neighbours, so that the running error cuts the later tries short.
    for (int i = 1; i < count; i++)
        for (int j = i; j > 0 && tries[j].most < tries[j - 1].most; j--)
            std::swap(tries[j], tries[j - 1]);
    std::int64_t best = -1;
    std::uint8_t param = 0;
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
            // The nearest nibble, rounding half away from zero.
            std::int32_t n = (diff >= 0 ? diff + step / 2 : diff - step / 2) / step;
            n = n < -8 ? -8 : n > 7 ? 7 : n;
            const std::int32_t y = clamp16(pred + n * step);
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
            param = static_cast<std::uint8_t>(shift | filter << 4);
            std::memcpy(nibbles, n_try, sizeof n_try);
            std::memcpy(decoded, y_try, sizeof y_try);
        }
    }
    *s1 = decoded[27];
    *s2 = decoded[26];
    return param;
}
