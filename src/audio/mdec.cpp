// The MDEC picture decoder: macroblocks of six 8x8 blocks read from the BS
// bitstream, dequantised, inverse-transformed in exact integers and turned
// from YCbCr into 32-bit pixels as the console's MDEC chip does.
#include "audio/mdec.h"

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
};

std::uint32_t peek(const bits *b)
{
    const std::uint8_t *p = b->data + (b->pos >> 3);
    std::uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v = (v << 8) | p[i];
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

// Reads one block's coefficients (natural order) into c; a velk_mdec_result.
int read_block(bits *b, int version, int qscale, const dc_code *dc_table, std::int32_t *predictor,
               std::int32_t c[64], std::uint8_t *row_mask)
{
    std::memset(c, 0, 64 * sizeof c[0]);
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
    *row_mask = c[0] ? 1 : 0;
    int k = 0;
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
            const int length = velk_mdec_ac_read(w >> 16, &run, &level);
            if (!length)
                return VELK_MDEC_BAD_CODE;
            if ((w >> (31 - length)) & 1)
                level = -level;
            b->pos += static_cast<std::uint64_t>(length) + 1;
        }
        k += run + 1;
        if (k > 63)
            return VELK_MDEC_PAST_63;
        if (level) {
            const int z = VELK_MDEC_ZIGZAG[k];
            const std::int64_t v = (static_cast<std::int64_t>(qscale) * level * VELK_MDEC_QUANT[z] + 4) >> 3;
            c[z] = held(v);
            if (c[z])
                *row_mask = static_cast<std::uint8_t>(*row_mask | (1u << (z >> 3)));
        }
    }
}

// The inverse transform of one block into samples -128..127: a first pass
// over the rows of coefficients kept as exact 64-bit sums, a second over the
// columns, and one rounding (half up) at the end. Rows without a coefficient
// add nothing and are passed over.
void idct(const std::int32_t c[64], std::uint8_t row_mask, std::int8_t out[64])
{
    if (row_mask <= 1 && !c[1] && !c[2] && !c[3] && !c[4] && !c[5] && !c[6] && !c[7]) {
        // Only the DC: every sample is the same sum.
        std::int64_t v = (K[0][0] * K[0][0] * c[0] + (std::int64_t(1) << 31)) >> 32;
        v = v < -128 ? -128 : (v > 127 ? 127 : v);
        std::memset(out, static_cast<std::uint8_t>(static_cast<std::int8_t>(v)), 64);
        return;
    }
    std::int64_t t[8][8];
    int rows[8], nrows = 0;
    for (int v = 0; v < 8; v++) {
        if (!((row_mask >> v) & 1))
            continue;
        rows[nrows++] = v;
        const std::int32_t *f = c + 8 * v;
        for (int x = 0; x < 8; x++) {
            std::int64_t s = 0;
            for (int u = 0; u < 8; u++)
                s += K[u][x] * f[u];
            t[v][x] = s;
        }
    }
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            std::int64_t s = 0;
            for (int i = 0; i < nrows; i++)
                s += K[rows[i]][y] * t[rows[i]][x];
            s = (s + (std::int64_t(1) << 31)) >> 32;
            out[8 * y + x] = static_cast<std::int8_t>(s < -128 ? -128 : (s > 127 ? 127 : s));
        }
}

std::uint32_t clamp255(int v)
{
    return static_cast<std::uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Writes one macroblock (blocks Cr, Cb, Y0..Y3) at (x0, y0), inside the picture only.
void put_macroblock(const std::int8_t blk[6][64], int x0, int y0, int width, int height, std::uint32_t *pixels)
{
    const int w = width - x0 < 16 ? width - x0 : 16;
    const int h = height - y0 < 16 ? height - y0 : 16;
    for (int py = 0; py < h; py++) {
        std::uint32_t *row = pixels + static_cast<std::size_t>(y0 + py) * static_cast<std::size_t>(width) + x0;
        for (int px = 0; px < w; px++) {
            const int ci = (py >> 1) * 8 + (px >> 1);
            const int cr = blk[0][ci], cb = blk[1][ci];
            const int y = blk[2 + (py >> 3) * 2 + (px >> 3)][(py & 7) * 8 + (px & 7)] + 128;
            const int r = y + ((cr * 91893 + 32768) >> 16);
            const int g = y + ((cb * -22525 + cr * -46812 + 32768) >> 16);
            const int b = y + ((cb * 116224 + 32768) >> 16);
            row[px] = 0xFF000000u | (clamp255(r) << 16) | (clamp255(g) << 8) | clamp255(b);
        }
    }
}

} // namespace

int velk_mdec_decode(const std::uint8_t *bitstream, std::ptrdiff_t size, int width, int height,
                     std::uint32_t *pixels)
{
    if (!pixels || width < 0 || height < 0)
        return VELK_MDEC_BAD_HEADER;
    const std::size_t area = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < area; i++)
        pixels[i] = 0xFF000000u;
    if (!bitstream || size < 8)
        return VELK_MDEC_BAD_HEADER;
    const std::uint32_t magic = velk_le16(bitstream + 2);
    const int qscale = static_cast<int>(velk_le16(bitstream + 4));
    const int version = static_cast<int>(velk_le16(bitstream + 6));
    if (magic != 0x3800 || (version != 2 && version != 3))
        return VELK_MDEC_BAD_HEADER;

    const std::size_t n = static_cast<std::size_t>(size) - 8;
    const std::size_t words = (n + 1) / 2;
    bits b{};
    b.data = static_cast<std::uint8_t *>(velk_calloc(2 * words + 8, 1));
    if (!b.data)
        return VELK_MDEC_OUT_OF_BITS;
    const std::uint8_t *src = bitstream + 8;
    for (std::size_t i = 0; i < n; i++)
        b.data[i ^ 1] = src[i];
    b.limit = static_cast<std::uint64_t>(words) * 16;

    const int cols = width > 0 ? (width + 15) / 16 : 1;
    const int rows = height > 0 ? (height + 15) / 16 : 1;
    std::int32_t predictor[3] = {0, 0, 0};
    std::int32_t c[64];
    std::int8_t blk[6][64];
    int result = VELK_MDEC_OK;
    for (int mx = 0; mx < cols && result == VELK_MDEC_OK; mx++)
        for (int my = 0; my < rows && result == VELK_MDEC_OK; my++) {
            for (int k = 0; k < 6 && result == VELK_MDEC_OK; k++) {
                const bool chroma = k < 2;
                std::uint8_t mask = 0;
                result = read_block(&b, version, qscale, chroma ? DC_CHROMA : DC_LUMA,
                                    &predictor[chroma ? k : 2], c, &mask);
                if (result == VELK_MDEC_OK)
                    idct(c, mask, blk[k]);
            }
            if (result == VELK_MDEC_OK)
                put_macroblock(blk, mx * 16, my * 16, width, height, pixels);
        }
    velk_free(b.data);
    return result;
}
