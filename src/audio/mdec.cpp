// The MDEC picture decoder: macroblocks of six 8x8 blocks read from the BS
// bitstream, dequantised, inverse-transformed exactly with one rounding and
// turned from YCbCr into 32-bit pixels as the console's MDEC chip does.
#include "audio/mdec.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "codec/le_bytes.h"
#include "codec/mdec_tables.h"
#include "util/mem.h"

namespace {

// K[u][x] = floor(32768 c(u) cos((2x + 1) u pi / 16)), c(0) = 1 / sqrt(2), else 1.
constexpr std::int64_t K[8][8] = {
    {23170, 23170, 23170, 23170, 23170, 23170, 23170, 23170},
    {32138, 27245, 18204, 6392, -6393, -18205, -27246, -32139},
    {30273, 12539, -12540, -30274, -30274, -12540, 12539, 30273},
    {27245, -6393, -32139, -18205, 18204, 32138, 6392, -27246},
    {23170, -23171, -23171, 23170, 23170, -23171, -23171, 23170},
    {18204, -32139, 6392, 27245, -27246, -6393, 32138, -18205},
    {12539, -30274, 30273, -12540, -12540, 30273, -30274, 12539},
    {6392, -18205, 27245, -32139, 32138, -27246, 18204, -6393},
};

// A coefficient no real stream reaches (63 x 511 x 83 / 8 is below 2^19);
// holding hostile ones here keeps the transform's 64-bit sums exact.
constexpr std::int64_t COEF_LIMIT = 1 << 21;

// The DC size codes of MPEG-1 (luminance, chrominance): code, length, size.
struct dc_code {
    std::uint16_t bits;
    std::uint8_t length;
    std::uint8_t size;
};
constexpr dc_code DC_LUMA[9] = {
    {0x4, 3, 0}, {0x0, 2, 1}, {0x1, 2, 2}, {0x5, 3, 3}, {0x6, 3, 4},
    {0xE, 4, 5}, {0x1E, 5, 6}, {0x3E, 6, 7}, {0x7E, 7, 8},
};
constexpr dc_code DC_CHROMA[9] = {
    {0x0, 2, 0}, {0x1, 2, 1}, {0x2, 2, 2}, {0x6, 3, 3}, {0xE, 4, 4},
    {0x1E, 5, 5}, {0x3E, 6, 6}, {0x7E, 7, 7}, {0xFE, 8, 8},
};

// The bitstream after the header, its 16-bit little-endian words turned into
// big-endian byte pairs so that bits are read most significant first, with
// eight zero bytes behind (bits past the end read as 0).
struct bits {
    std::uint8_t *data;
    std::uint64_t limit; // bits of data; a code may not start at or past it
    std::uint64_t pos;
    velk_mdec_ac_lookup ac;
};

std::uint32_t peek(const bits *b)
{
    std::uint64_t v;
    std::memcpy(&v, b->data + (b->pos >> 3), 8);
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    return static_cast<std::uint32_t>((v << (b->pos & 7)) >> 32);
}

int sext10(std::uint32_t v)
{
    return static_cast<int>(v & 0x3FF) - ((v & 0x200) ? 0x400 : 0);
}

std::int32_t held(std::int64_t v)
{
    return static_cast<std::int32_t>(v > COEF_LIMIT ? COEF_LIMIT : (v < -COEF_LIMIT ? -COEF_LIMIT : v));
}

// One block's coefficients in natural order, the rows that hold any, and
// the largest magnitude among them.
struct coeffs {
    std::int32_t c[64];
    std::uint8_t rows;
    std::int32_t peak;
};

void note(coeffs *k, int z)
{
    const std::int32_t v = k->c[z];
    if (!v)
        return;
    k->rows = static_cast<std::uint8_t>(k->rows | (1u << (z >> 3)));
    const std::int32_t m = v < 0 ? -v : v;
    if (m > k->peak)
        k->peak = m;
}

// Reads one block's coefficients, dequantised, into k; a velk_mdec_result.
int read_block(bits *b, int version, int qscale, const dc_code *dc_table, std::int32_t *predictor, coeffs *k)
{
    std::int32_t *c = k->c;
    std::memset(k, 0, sizeof *k);
    if (b->pos >= b->limit)
        return VELK_MDEC_OUT_OF_BITS;
    std::uint32_t w = peek(b);
    if (version == 2) {
        c[0] = 2 * sext10(w >> 22);
        b->pos += 10;
    } else {
        int e = 0;
        while (e < 9 && (w >> (32 - dc_table[e].length)) != dc_table[e].bits)
            e++;
        if (e == 9)
            return VELK_MDEC_BAD_CODE;
        const int size = dc_table[e].size;
        b->pos += dc_table[e].length;
        int diff = 0;
        if (size) {
            const std::uint32_t v = peek(b) >> (32 - size);
            diff = (v >> (size - 1)) ? static_cast<int>(v) : static_cast<int>(v) - (1 << size) + 1;
            b->pos += static_cast<std::uint64_t>(size);
        }
        *predictor = held(static_cast<std::int64_t>(*predictor) + diff);
        c[0] = held(8 * static_cast<std::int64_t>(*predictor));
    }
    note(k, 0);
    int at = 0;
    for (;;) {
        if (b->pos >= b->limit)
            return VELK_MDEC_OUT_OF_BITS;
        w = peek(b);
        int run, level;
        if ((w >> 30) == 2) {
            b->pos += 2;
            return VELK_MDEC_OK;
        }
        if ((w >> 26) == 1) {
            run = static_cast<int>((w >> 20) & 63);
            level = sext10(w >> 10);
            b->pos += 22;
        } else {
            const std::uint32_t window = w >> 16;
            const int length = b->ac.length[window];
            if (!length)
                return VELK_MDEC_BAD_CODE;
            run = b->ac.run[window];
            level = b->ac.level[window];
            if ((w >> (31 - length)) & 1)
                level = -level;
            b->pos += static_cast<std::uint64_t>(length) + 1;
        }
        at += run + 1;
        if (at > 63)
            return VELK_MDEC_PAST_63;
        if (level) {
            const int z = VELK_MDEC_ZIGZAG[at];
            const std::int64_t v = (static_cast<std::int64_t>(qscale) * level * VELK_MDEC_QUANT[z] + 4) >> 3;
            c[z] = held(v);
            note(k, z);
        }
    }
}

std::int8_t sample(std::int64_t s)
{
    s = (s + (std::int64_t(1) << 31)) >> 32;
    return static_cast<std::int8_t>(s < -128 ? -128 : (s > 127 ? 127 : s));
}

// The inverse transform of one block into samples -128..127: a first pass
// over the rows of coefficients kept as exact sums, a second over the
// columns, and one rounding (half up) at the end. Rows and coefficients of 0
// add nothing and are passed over. While every coefficient is below 2^16,
// every product and sum is an integer below 2^52, which doubles hold exactly
// (and the processor adds them two at a time); larger ones take 64-bit
// integers.
template <typename T> void idct_in(const coeffs *k, const T kt[8][8], std::int8_t out[64])
{
    T t[8][8];
    int rows[8], nrows = 0;
    for (int v = 0; v < 8; v++) {
        if (!((k->rows >> v) & 1))
            continue;
        rows[nrows++] = v;
        const std::int32_t *f = k->c + 8 * v;
        T *tv = t[v];
        for (int x = 0; x < 8; x++)
            tv[x] = 0;
        for (int u = 0; u < 8; u++) {
            if (!f[u])
                continue;
            const T fu = static_cast<T>(f[u]);
            for (int x = 0; x < 8; x++)
                tv[x] += kt[u][x] * fu;
        }
    }
    for (int y = 0; y < 8; y++) {
        T acc[8] = {};
        for (int i = 0; i < nrows; i++) {
            const T ky = kt[rows[i]][y];
            const T *tv = t[rows[i]];
            for (int x = 0; x < 8; x++)
                acc[x] += ky * tv[x];
        }
        for (int x = 0; x < 8; x++)
            out[8 * y + x] = sample(static_cast<std::int64_t>(acc[x]));
    }
}

struct k_double {
    double k[8][8];
    constexpr k_double() : k()
    {
        for (int u = 0; u < 8; u++)
            for (int x = 0; x < 8; x++)
                k[u][x] = static_cast<double>(K[u][x]);
    }
};
constexpr k_double KD;

void idct(const coeffs *k, std::int8_t out[64])
{
    if (k->rows <= 1 && !k->c[1] && !k->c[2] && !k->c[3] && !k->c[4] && !k->c[5] && !k->c[6] && !k->c[7]) {
        // Only the DC: every sample is the same sum.
        std::memset(out, static_cast<std::uint8_t>(sample(K[0][0] * K[0][0] * k->c[0])), 64);
        return;
    }
    if (k->peak < (1 << 16))
        idct_in<double>(k, KD.k, out);
    else
        idct_in<std::int64_t>(k, K, out);
}

// Clamping to 0..255 by look-up: a luma sample (0..255) plus a chroma term
// (within -227..227) indexed from -512.
struct clamp_table {
    std::uint8_t v[1280];
    constexpr clamp_table() : v()
    {
        for (int i = 0; i < 1280; i++)
            v[i] = static_cast<std::uint8_t>(i < 512 ? 0 : (i > 767 ? 255 : i - 512));
    }
};
constexpr clamp_table CLAMP;

// Writes one macroblock (blocks Cr, Cb, Y0..Y3) at (x0, y0), inside the
// picture only: each pixel its luma plus the chroma terms of its 2 x 2 group.
void put_macroblock(const std::int8_t blk[6][64], int x0, int y0, int width, int height, std::uint32_t *pixels)
{
    int rr[64], gg[64], bb[64]; // rounded half up
    for (int i = 0; i < 64; i++) {
        const int cr = blk[0][i], cb = blk[1][i];
        rr[i] = ((cr * 91893 + 32768) >> 16) + 512;
        gg[i] = ((cb * -22525 + cr * -46812 + 32768) >> 16) + 512;
        bb[i] = ((cb * 116224 + 32768) >> 16) + 512;
    }
    const std::uint8_t *cl = CLAMP.v;
    for (int q = 0; q < 4; q++) {
        const int qx = (q & 1) * 8, qy = (q >> 1) * 8;
        const int w = std::min(width - x0 - qx, 8), h = std::min(height - y0 - qy, 8);
        const std::int8_t *ys = blk[2 + q];
        for (int yy = 0; yy < h; yy++) {
            std::uint32_t *row =
                pixels + static_cast<std::size_t>(y0 + qy + yy) * static_cast<std::size_t>(width) + x0 + qx;
            const int c0 = ((qy + yy) >> 1) * 8 + (qx >> 1);
            const std::int8_t *ly = ys + 8 * yy;
            for (int xx = 0; xx < w; xx++) {
                const int c = c0 + (xx >> 1);
                const int y = ly[xx] + 128;
                row[xx] = 0xFF000000u | static_cast<std::uint32_t>(cl[y + rr[c]]) << 16 |
                          static_cast<std::uint32_t>(cl[y + gg[c]]) << 8 | cl[y + bb[c]];
            }
        }
    }
}

void black_macroblock(int x0, int y0, int width, int height, std::uint32_t *pixels)
{
    const int w = std::min(width - x0, 16), h = std::min(height - y0, 16);
    if (w <= 0)
        return;
    for (int y = 0; y < h; y++)
        std::fill_n(pixels + static_cast<std::size_t>(y0 + y) * static_cast<std::size_t>(width) + x0, w, 0xFF000000u);
}

} // namespace

int velk_mdec_decode(const std::uint8_t *bitstream, std::ptrdiff_t size, int width, int height,
                     std::uint32_t *pixels)
{
    if (!pixels || width < 0 || height < 0)
        return VELK_MDEC_BAD_HEADER;
    const std::size_t area = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (!bitstream || size < 8) {
        std::fill_n(pixels, area, 0xFF000000u);
        return VELK_MDEC_BAD_HEADER;
    }
    const std::uint32_t magic = velk_le16(bitstream + 2);
    const int qscale = static_cast<int>(velk_le16(bitstream + 4));
    const int version = static_cast<int>(velk_le16(bitstream + 6));
    if (magic != 0x3800 || (version != 2 && version != 3)) {
        std::fill_n(pixels, area, 0xFF000000u);
        return VELK_MDEC_BAD_HEADER;
    }

    const std::size_t n = static_cast<std::size_t>(size) - 8;
    const std::size_t words = (n + 1) / 2;
    bits b{};
    b.data = static_cast<std::uint8_t *>(velk_calloc(2 * words + 8, 1));
    if (!b.data) {
        std::fill_n(pixels, area, 0xFF000000u);
        return VELK_MDEC_OUT_OF_BITS;
    }
    const std::uint8_t *src = bitstream + 8;
    for (std::size_t i = 0; i < n; i++)
        b.data[i ^ 1] = src[i];
    b.limit = static_cast<std::uint64_t>(words) * 16;
    b.ac = velk_mdec_ac_tables();

    const int cols = width > 0 ? (width + 15) / 16 : 1;
    const int rows = height > 0 ? (height + 15) / 16 : 1;
    std::int32_t predictor[3] = {0, 0, 0};
    coeffs c;
    std::int8_t blk[6][64];
    // Macroblocks are written whole as they are decoded; after a failure the
    // rest of the picture (the failed one's place included) is black.
    int result = VELK_MDEC_OK;
    for (int mx = 0; mx < cols; mx++)
        for (int my = 0; my < rows; my++) {
            for (int k = 0; k < 6 && result == VELK_MDEC_OK; k++) {
                const bool chroma = k < 2;
                result = read_block(&b, version, qscale, chroma ? DC_CHROMA : DC_LUMA,
                                    &predictor[chroma ? k : 2], &c);
                if (result == VELK_MDEC_OK)
                    idct(&c, blk[k]);
            }
            if (result == VELK_MDEC_OK)
                put_macroblock(blk, mx * 16, my * 16, width, height, pixels);
            else
                black_macroblock(mx * 16, my * 16, width, height, pixels);
        }
    velk_free(b.data);
    return result;
}
