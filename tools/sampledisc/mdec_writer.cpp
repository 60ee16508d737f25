// MDEC frame writer: YCbCr 4:2:0 conversion, a float forward DCT, the intra
// quantiser and the canonical bit writing of BS version 2 and 3 frames.
#include "sampledisc/mdec_writer.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "codec/mdec_tables.h"

namespace {

struct bits_out {
    std::uint8_t *buf;
    std::size_t cap; // bytes
    std::uint64_t pos;
    bool overflow;
};

void put(bits_out *b, std::uint32_t v, int n)
{
    for (int i = n - 1; i >= 0; i--, b->pos++) {
        const std::uint64_t word = b->pos >> 4;
        if (word * 2 + 2 > b->cap) {
            b->overflow = true;
            return;
        }
        if ((v >> i) & 1) {
            // Words are little-endian and read from their most significant bit.
            const int bit = 15 - static_cast<int>(b->pos & 15);
            b->buf[word * 2 + (bit >> 3)] |= static_cast<std::uint8_t>(1u << (bit & 7));
        }
    }
}

int absi(int v)
{
    return v < 0 ? -v : v;
}

// Forward DCT of an 8x8 block of signed samples, scaled as the MDEC reads it
// (a flat block of value s gives a DC of 8 s).
void fdct(const double *in, double *out)
{
    static const struct basis {
        double c[8][8]; // c[u][x] = C(u) / 2 * cos((2x + 1) u pi / 16)
        basis()
        {
            for (int u = 0; u < 8; u++)
                for (int x = 0; x < 8; x++)
                    c[u][x] = (u ? 0.5 : 0.5 * M_SQRT1_2) * std::cos((2 * x + 1) * u * M_PI / 16);
        }
    } B;
    double rows[64];
    for (int y = 0; y < 8; y++)
        for (int u = 0; u < 8; u++) {
            double sum = 0;
            for (int x = 0; x < 8; x++)
                sum += in[y * 8 + x] * B.c[u][x];
            rows[y * 8 + u] = sum;
        }
    for (int v = 0; v < 8; v++)
        for (int u = 0; u < 8; u++) {
            double sum = 0;
            for (int y = 0; y < 8; y++)
                sum += rows[y * 8 + u] * B.c[v][y];
            out[v * 8 + u] = sum;
        }
}

// A version 3 DC: the MPEG-1 size code of the difference from the last DC
// of the block's kind (luminance, or the chrominance of Cr and Cb), then the
// difference's low bits (a negative one less one). The predictor counts in
// eighths of the coefficient where version 2's 10-bit DC counts in halves.
void put_dc3(bits_out *b, int dc, bool chroma, int *predictor)
{
    static const std::uint8_t LUMA[9][2] = {{4, 3}, {0, 2}, {1, 2}, {5, 3}, {6, 3}, {14, 4}, {30, 5}, {62, 6}, {126, 7}};
    static const std::uint8_t CHROMA[9][2] = {{0, 2}, {1, 2}, {2, 2}, {6, 3}, {14, 4}, {30, 5}, {62, 6}, {126, 7}, {254, 8}};
    int value = dc >= 0 ? (dc + 2) / 4 : -((-dc + 1) / 4);
    value = value > 127 ? 127 : value; // the differences stay within the tables' 8 bits
    const int diff = value - *predictor;
    *predictor = value;
    int size = 0;
    while ((absi(diff) >> size) != 0)
        size++;
    const std::uint8_t *code = (chroma ? CHROMA : LUMA)[size];
    put(b, code[0], code[1]);
    if (size)
        put(b, static_cast<std::uint32_t>(diff > 0 ? diff : diff + (1 << size) - 1), size);
}

void quantise(const double *f, std::uint16_t qscale, sd_mdec_block *b)
{
    long dc = std::lround(f[0] / 2);
    b->c[0] = static_cast<std::int16_t>(dc < -512 ? -512 : dc > 511 ? 511 : dc);
    for (int i = 1; i < 64; i++) {
        const int z = VELK_MDEC_ZIGZAG[i];
        long level = std::lround(f[z] * 8 / (static_cast<double>(qscale) * VELK_MDEC_QUANT[z]));
        b->c[i] = static_cast<std::int16_t>(level < -512 ? -512 : level > 511 ? 511 : level);
    }
}

} // namespace

std::size_t sd_mdec_block_count(int width, int height)
{
    return static_cast<std::size_t>((width + 15) / 16) * ((height + 15) / 16) * 6;
}

std::size_t sd_mdec_write(const sd_mdec_block *blocks, int width, int height, std::uint16_t qscale,
                          std::uint32_t flags, std::uint8_t *out, std::size_t cap, std::uint64_t *end_bits)
{
    if (cap < 8)
        return 0;
    std::memset(out, 0, cap);
    bits_out b = {out + 8, cap - 8, 0, false};
    const std::size_t n = sd_mdec_block_count(width, height);
    std::uint64_t halfwords = 0; // the MDEC's run-length words: DC, one per level, end of block
    const bool v3 = flags & SD_MDEC_VERSION3;
    int predictors[3] = {0, 0, 0}; // Cr, Cb, luminance
    for (std::size_t k = 0; k < n; k++) {
        const sd_mdec_block &blk = blocks[k];
        const int kind = k % 6 < 2 ? static_cast<int>(k % 6) : 2;
        if (v3)
            put_dc3(&b, blk.c[0], kind < 2, &predictors[kind]);
        else
            put(&b, static_cast<std::uint32_t>(blk.c[0]) & 0x3FF, 10);
        halfwords += 2;
        int prev = 0;
        for (int p = 1; p < 64; p++) {
            const int level = blk.c[p];
            if (!level)
                continue;
            const int run = p - prev - 1;
            std::uint32_t code = 0;
            const int len = (flags & SD_MDEC_ESCAPES) ? 0 : velk_mdec_ac_code(run, absi(level), &code);
            if (len) {
                put(&b, code, len);
                put(&b, level < 0, 1);
            } else {
                put(&b, 1, 6);
                put(&b, static_cast<std::uint32_t>(run), 6);
                put(&b, static_cast<std::uint32_t>(level) & 0x3FF, 10);
            }
            prev = p;
            halfwords++;
        }
        put(&b, 2, 2);
    }
    if (end_bits)
        *end_bits = b.pos;
    put(&b, 0x1FF, 10);
    if (b.overflow)
        return 0;
    const std::size_t size = 8 + ((b.pos + 31) / 32) * 4;
    if (size > cap)
        return 0;
    const std::uint32_t units = static_cast<std::uint32_t>((halfwords * 2 + 31) / 32);
    const std::uint8_t header[8] = {static_cast<std::uint8_t>(units), static_cast<std::uint8_t>(units >> 8), 0x00, 0x38,
                                    static_cast<std::uint8_t>(qscale), static_cast<std::uint8_t>(qscale >> 8),
                                    static_cast<std::uint8_t>(v3 ? 3 : 2), 0};
    std::memcpy(out, header, 8);
    return size;
}

void sd_mdec_blocks_from_rgb(const std::uint8_t *rgb, int width, int height, std::uint16_t qscale,
                             sd_mdec_block *blocks)
{
    const int mw = (width + 15) / 16, mh = (height + 15) / 16;
    const int pw = mw * 16, ph = mh * 16;
    // Full-range YCbCr (the MDEC's colour space), edges repeated into the padding.
    std::vector<double> luma(static_cast<std::size_t>(pw) * ph), cb(luma.size() / 4), cr(luma.size() / 4);
    for (int y = 0; y < ph; y++)
        for (int x = 0; x < pw; x++) {
            const int sx = x < width ? x : width - 1, sy = y < height ? y : height - 1;
            const std::uint8_t *p = rgb + (static_cast<std::size_t>(sy) * width + sx) * 3;
            const double r = p[0], g = p[1], bl = p[2];
            luma[static_cast<std::size_t>(y) * pw + x] = 0.299 * r + 0.587 * g + 0.114 * bl - 128;
            const std::size_t c = static_cast<std::size_t>(y / 2) * (pw / 2) + x / 2;
            cb[c] += (-0.168736 * r - 0.331264 * g + 0.5 * bl) / 4;
            cr[c] += (0.5 * r - 0.418688 * g - 0.081312 * bl) / 4;
        }
    double in[64], f[64];
    sd_mdec_block *out = blocks;
    for (int mx = 0; mx < mw; mx++)
        for (int my = 0; my < mh; my++)
            for (int i = 0; i < 6; i++, out++) {
                const std::vector<double> &plane = i == 0 ? cr : i == 1 ? cb : luma;
                const int stride = i < 2 ? pw / 2 : pw;
                const int x0 = i < 2 ? mx * 8 : mx * 16 + ((i - 2) & 1) * 8;
                const int y0 = i < 2 ? my * 8 : my * 16 + ((i - 2) >> 1) * 8;
                for (int y = 0; y < 8; y++)
                    for (int x = 0; x < 8; x++)
                        in[y * 8 + x] = plane[static_cast<std::size_t>(y0 + y) * stride + x0 + x];
                fdct(in, f);
                quantise(f, qscale, out);
            }
}

std::size_t sd_mdec_encode_rgb(const std::uint8_t *rgb, int width, int height, std::uint16_t qscale,
                               std::uint8_t *out, std::size_t cap, std::uint32_t flags)
{
    std::vector<sd_mdec_block> blocks(sd_mdec_block_count(width, height));
    sd_mdec_blocks_from_rgb(rgb, width, height, qscale, blocks.data());
    return sd_mdec_write(blocks.data(), width, height, qscale, flags, out, cap, nullptr);
}
