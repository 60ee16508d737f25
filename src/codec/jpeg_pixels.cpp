// JPEG reconstruction: dequantisation and a single-precision inverse DCT of
// every block into sample planes, triangle-filter enlargement of half-width
// chroma, nearest sampling of other ratios, and YCbCr to RGB. Every constant
// and rounding step is fixed, so the vector and plain paths give equal bytes.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "codec/jpeg_frame.h"
#include "util/mem.h"
#include "util/simd.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define JPEG_X86 1
#endif

namespace {

using cosine_matrix = float[8][8];

// The cosine matrix, and for the plain path the same values in double
// precision and whether its quick transform may run (cosines_on_grid).
struct cosines {
    cosine_matrix k;
    double kd[8][8];
    bool quick;
};

// A row of `count` blocks side by side: coefficients 64 apart, samples 8
// columns apart.
using block_fn = void (*)(const cosines &c, const std::int16_t *coef, const float *qn, std::uint8_t *out,
                          std::size_t stride, std::uint32_t count);
using colour_fn = void (*)(const std::uint8_t *y, const std::uint8_t *cb, const std::uint8_t *cr, std::uint8_t *rgb,
                           std::uint32_t n);
using enlarge_q1_fn = void (*)(const std::uint8_t *in, std::uint8_t *out, std::uint32_t w);
using enlarge_q2_fn = void (*)(const std::uint8_t *near, const std::uint8_t *far, std::uint16_t *s, std::uint8_t *out,
                               std::uint32_t w);

// ---- Plain paths (any CPU; fmaf is one instruction where the CPU has it)

inline std::uint8_t idct_sample(float s)
{
    float t = s + 128.5f;
    if (t >= 255.0f)
        return 255;
    if (t < 0.0f)
        return 0;
    return static_cast<std::uint8_t>(static_cast<int>(t));
}

inline std::uint8_t colour_byte(float v)
{
    if (v < 0.0f)
        return 0;
    if (v > 255.0f)
        return 255;
    return static_cast<std::uint8_t>(static_cast<int>(v + 0.5f));
}

// fmaf(a, b, c) without a library call: the product of two floats is exact
// in double precision, so the double sum is the exact value rounded once,
// and rounding that to single precision gives the exact value's own rounding
// unless it landed on a midpoint between two floats (the only place where
// rounding twice can differ from rounding once); that rare case takes fmaf.
inline float fused(float a, float b, float c)
{
    const double s = static_cast<double>(a) * static_cast<double>(b) + static_cast<double>(c);
    std::uint64_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    if ((bits & 0x1FFFFFFFu) != 0x10000000u)
        return static_cast<float>(s);
    return std::fmaf(a, b, c);
}

// Rows after the last one holding a coefficient, and columns after the last
// one holding any, add only zeros to every sum (which at most changes the
// sign of a zero, which no sample shows), so both passes stop there, as the
// vector paths do: most blocks hold a few low frequencies. Every multiply-add
// is fused() itself: the way taken where the quicker one below cannot vouch
// for its samples.
void idct_block_exact(const cosine_matrix &k, const std::int16_t *coef, const float *qn, std::uint8_t *out,
                      std::size_t stride, int rows, int cols)
{
    float g[8][8];
    for (int v = 0; v < rows; v++)
        for (int x = 0; x < 8; x++) {
            float acc = 0.0f;
            for (int u = 0; u < cols; u++)
                acc = fused(static_cast<float>(coef[8 * v + u]) * qn[8 * v + u], k[u][x], acc);
            g[v][x] = acc;
        }
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            float acc = 0.0f;
            for (int v = 0; v < rows; v++)
                acc = fused(g[v][x], k[v][y], acc);
            out[y * stride + x] = idct_sample(acc);
        }
}

// Two lanes of doubles: plain C++ that every compiler turns into the
// processor's own pairs (SSE2 on any x86-64) or into two scalar operations.
using f64x2 = double __attribute__((vector_size(16)));
using f32x2 = float __attribute__((vector_size(8)));
using i64x2 = std::int64_t __attribute__((vector_size(16)));
using f32x4 = float __attribute__((vector_size(16)));
using i32x4 = std::int32_t __attribute__((vector_size(16)));
using i16x4 = std::int16_t __attribute__((vector_size(8)));

// A double holding a float's value rounded to single precision, in place.
inline f64x2 to_single(f64x2 v)
{
    return __builtin_convertvector(__builtin_convertvector(v, f32x2), f64x2);
}

// Whether the plain path's quick transform may run: every cosine a multiple
// of 2^-27 (the grid that makes the first pass exact in double precision).
bool cosines_on_grid(const cosine_matrix &k)
{
    for (int u = 0; u < 8; u++)
        for (int x = 0; x < 8; x++) {
            const double scaled = std::ldexp(static_cast<double>(k[u][x]), 27);
            if (scaled != std::floor(scaled))
                return false;
        }
    return true;
}

// Dequantised coefficients below this are integers whose products with the
// cosines, and every sum of eight of those, are exact in double precision.
constexpr float QUICK_COEF_LIMIT = 524288.0f; // 2^19

// The same sums in single precision, each product and sum rounded on its
// own: for most blocks the samples, known for every sample farther from a
// step than both ways of summing can stray. The exact products and sums
// (coefficients F, cosines at most 1/2) are moved by each rounding by at
// most 2^-24 of what is summed: over both passes and both ways (the chain's
// one rounding a step, these two) by less than 1.5 x 2^-24 x (rows + cols)
// x T with T half the sum of every |F|, and each way's level shift by 2^-24
// x (T / 2 + 129). Samples are taken when farther than twice that from
// every step; else (or for T above 2^21, where the rounding below would
// fail) nothing is known and the caller sums in double precision.
bool idct_block_single(const cosines &c, const float (&f)[8][8], int rows, int cols, std::uint8_t *out,
                       std::size_t stride)
{
    const cosine_matrix &k = c.k;
    f32x4 sum = {};
    const i32x4 magnitude = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
    f32x4 g[8][2];
    for (int v = 0; v < rows; v++) {
        f32x4 row[2], acc[2] = {};
        std::memcpy(row, f[v], sizeof row);
        sum += reinterpret_cast<f32x4>(reinterpret_cast<i32x4>(row[0]) & magnitude) +
               reinterpret_cast<f32x4>(reinterpret_cast<i32x4>(row[1]) & magnitude);
        for (int u = 0; u < cols; u++) {
            f32x4 kx[2];
            std::memcpy(kx, k[u], sizeof kx);
            const f32x4 a = {f[v][u], f[v][u], f[v][u], f[v][u]};
            acc[0] += a * kx[0];
            acc[1] += a * kx[1];
        }
        g[v][0] = acc[0];
        g[v][1] = acc[1];
    }
    const float t_half = 0.5f * ((sum[0] + sum[1]) + (sum[2] + sum[3]));
    if (!(t_half < 0x1p21f))
        return false;
    const float e = ((1.5f * static_cast<float>(rows + cols) + 1.0f) * t_half + 258.0f) * 0x1p-23f;
    // Adding and taking away 1.5 x 2^23 rounds a float below 2^22 to the
    // nearest whole number.
    const f32x4 eps = {e, e, e, e}, shift = {128.5f, 128.5f, 128.5f, 128.5f},
                whole = {0x1.8p23f, 0x1.8p23f, 0x1.8p23f, 0x1.8p23f}, zero = {},
                top = {255.0f, 255.0f, 255.0f, 255.0f};
    i32x4 near = {};
    for (int y = 0; y < 8; y++) {
        f32x4 acc[2] = {};
        for (int v = 0; v < rows; v++) {
            const f32x4 ky = {k[v][y], k[v][y], k[v][y], k[v][y]};
            acc[0] += g[v][0] * ky;
            acc[1] += g[v][1] * ky;
        }
        std::uint8_t *o = out + y * stride;
#pragma GCC unroll 2
        for (int h = 0; h < 2; h++) {
            const f32x4 t = acc[h] + shift;
            const f32x4 off = t - ((t + whole) - whole);
            near |= (off < eps) & (off > -eps);
            f32x4 held = t < zero ? zero : t;
            held = held > top ? top : held;
            const i32x4 s4 = __builtin_convertvector(held, i32x4);
            const std::uint32_t four = static_cast<std::uint32_t>(s4[0]) | static_cast<std::uint32_t>(s4[1]) << 8 |
                                       static_cast<std::uint32_t>(s4[2]) << 16 |
                                       static_cast<std::uint32_t>(s4[3]) << 24;
            std::memcpy(o + 4 * h, &four, 4);
        }
    }
    return !(near[0] | near[1] | near[2] | near[3]);
}

// The transform in double precision, giving the samples fused() gives:
// - First pass: each coefficient is an integer below 2^19 and each cosine a
//   multiple of 2^-27 at most 1/2, so every product and every partial sum is
//   a multiple of 2^-27 below 2^22 (a float rounded from such a value stays
//   on the grid): the double sum is exact and one rounding to single
//   precision is the fused multiply-add's own.
// - Second pass: summed in double without the seven roundings of the chain.
//   Each of those moves a sum by at most 2^-24 of the column's absolute
//   total P (a cosine is at most 1/2 of its row), and the level shift's
//   rounding by 2^-24 of P + 128.5, so a sample whose shifted value lies
//   farther than 2^-22 x ((rows + 1) x P + 256) (four times that) from every
//   step of the sample scale is the chain's own; a row with a sample nearer
//   is made again by the chain.
void idct_block_double(const cosines &c, const float (&f)[8][8], int rows, int cols, std::uint8_t *out,
                       std::size_t stride)
{
    const cosine_matrix &k = c.k;
    const double(&kd)[8][8] = c.kd;
    f64x2 g[8][4];
    for (int v = 0; v < rows; v++) {
        f64x2 acc[4] = {};
        for (int u = 0; u < cols; u++) {
            const f64x2 a = {f[v][u], f[v][u]};
#pragma GCC unroll 4
            for (int h = 0; h < 4; h++) {
                const f64x2 kx = {kd[u][2 * h], kd[u][2 * h + 1]};
                acc[h] = to_single(a * kx + acc[h]);
            }
        }
#pragma GCC unroll 4
        for (int h = 0; h < 4; h++)
            g[v][h] = acc[h];
    }
    f64x2 total[4] = {};
    const i64x2 magnitude = {INT64_MAX, INT64_MAX};
    for (int v = 0; v < rows; v++)
#pragma GCC unroll 4
        for (int h = 0; h < 4; h++)
            total[h] += reinterpret_cast<f64x2>(reinterpret_cast<i64x2>(g[v][h]) & magnitude);
    double p = 0.0;
    for (int h = 0; h < 4; h++)
        for (int i = 0; i < 2; i++)
            p = total[h][i] > p ? total[h][i] : p;
    const double e = ((rows + 1) * 0.5 * p + 256.0) * 0x1p-22;
    // Adding and taking away 1.5 x 2^52 rounds a double to the nearest
    // whole number; a value that near one is made again even outside 1..255
    // (where every value gives 0 or 255), which costs less than telling.
    // Away from the steps the single-precision value truncates alike.
    const f64x2 eps = {e, e}, shift = {128.5, 128.5}, whole = {0x1.8p52, 0x1.8p52};
    const f32x4 zero = {}, top = {255.0f, 255.0f, 255.0f, 255.0f};
    for (int y = 0; y < 8; y++) {
        f64x2 acc[4] = {};
        for (int v = 0; v < rows; v++) {
            const f64x2 ky = {kd[v][y], kd[v][y]};
#pragma GCC unroll 4
            for (int h = 0; h < 4; h++)
                acc[h] += g[v][h] * ky;
        }
        i64x2 near = {};
        f32x2 single[4];
#pragma GCC unroll 4
        for (int h = 0; h < 4; h++) {
            const f64x2 t = acc[h] + shift;
            const f64x2 off = t - ((t + whole) - whole);
            near |= (off < eps) & (off > -eps);
            single[h] = __builtin_convertvector(t, f32x2);
        }
        std::uint8_t *o = out + y * stride;
#pragma GCC unroll 2
        for (int q = 0; q < 2; q++) {
            f32x4 v4 = {single[2 * q][0], single[2 * q][1], single[2 * q + 1][0], single[2 * q + 1][1]};
            v4 = v4 < zero ? zero : v4;
            v4 = v4 > top ? top : v4;
            const i32x4 s4 = __builtin_convertvector(v4, i32x4);
            const std::uint32_t four = static_cast<std::uint32_t>(s4[0]) | static_cast<std::uint32_t>(s4[1]) << 8 |
                                       static_cast<std::uint32_t>(s4[2]) << 16 |
                                       static_cast<std::uint32_t>(s4[3]) << 24;
            std::memcpy(o + 4 * q, &four, 4);
        }
        if (near[0] | near[1]) [[unlikely]]
            for (int x = 0; x < 8; x++) {
                float acc_x = 0.0f;
                for (int v = 0; v < rows; v++)
                    acc_x = fused(static_cast<float>(g[v][x / 2][x % 2]), k[v][y], acc_x);
                o[x] = idct_sample(acc_x);
            }
    }
}

// The plain path's transform, giving the samples fused() gives: a block of
// one row of coefficients directly, most others summed in single precision,
// the rest in double precision, and blocks of coefficients too large for
// that grid by fused() itself.
void idct_block_plain(const cosines &c, const std::int16_t *coef, const float *qn, std::uint8_t *out,
                      std::size_t stride)
{
    const cosine_matrix &k = c.k;
    // Each row as two words of four coefficients; their union over the rows
    // tells the columns in use.
    int rows = 1;
    std::uint64_t left = 0, right = 0;
    for (int v = 0; v < 8; v++) {
        std::uint64_t w[2];
        std::memcpy(w, coef + 8 * v, sizeof w);
        rows = w[0] | w[1] ? v + 1 : rows;
        left |= w[0];
        right |= w[1];
    }
    // The highest non-zero 16-bit lane of the union (little-endian lanes).
    const int cols = right ? 4 + (63 - __builtin_clzll(right)) / 16 + 1
                           : left ? (63 - __builtin_clzll(left)) / 16 + 1 : 1;
    // DC alone, or one row of coefficients: the second pass multiplies a
    // first-pass value by K[0][y], the same for every y, so all rows match.
    if (rows == 1) {
        std::uint8_t row[8];
        if (cols == 1) {
            const float d = static_cast<float>(coef[0]) * qn[0];
            std::memset(row, idct_sample((d * k[0][0]) * k[0][0]), 8);
        } else {
            for (int x = 0; x < 8; x++) {
                float acc = 0.0f;
                for (int u = 0; u < cols; u++)
                    acc = fused(static_cast<float>(coef[u]) * qn[u], k[u][x], acc);
                row[x] = idct_sample(acc * k[0][0]);
            }
        }
        for (int y = 0; y < 8; y++)
            std::memcpy(out + y * stride, row, 8);
        return;
    }
    float f[8][8];
    i32x4 large = {};
    const f32x4 limit = {QUICK_COEF_LIMIT, QUICK_COEF_LIMIT, QUICK_COEF_LIMIT, QUICK_COEF_LIMIT};
    for (int v = 0; v < rows; v++)
#pragma GCC unroll 2
        for (int h = 0; h < 2; h++) {
            i16x4 c4;
            f32x4 q4;
            std::memcpy(&c4, coef + 8 * v + 4 * h, sizeof c4);
            std::memcpy(&q4, qn + 8 * v + 4 * h, sizeof q4);
            const f32x4 d4 = __builtin_convertvector(c4, f32x4) * q4;
            large |= (d4 >= limit) | (d4 <= -limit);
            std::memcpy(&f[v][4 * h], &d4, sizeof d4);
        }
    if (!c.quick || (large[0] | large[1] | large[2] | large[3])) {
        idct_block_exact(k, coef, qn, out, stride, rows, cols);
        return;
    }
    if (!idct_block_single(c, f, rows, cols, out, stride))
        idct_block_double(c, f, rows, cols, out, stride);
}

void idct_blocks_plain(const cosines &c, const std::int16_t *coef, const float *qn, std::uint8_t *out,
                       std::size_t stride, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; i++)
        idct_block_plain(c, coef + 64 * static_cast<std::size_t>(i), qn, out + 8 * static_cast<std::size_t>(i), stride);
}

// Each multiply-add here is exact in double precision, so one rounding to
// single precision after it is the fused multiply-add's own: the sample
// terms are integers below 2^8, the constants single-precision values (a
// 24-bit integer times 2^-24 or 2^-25), and the inner sum of green is a
// multiple of 2^-25 below 2^9; every product and sum then fits in 36 bits.
// (Checked over all 2^24 inputs.) A processor without the instruction would
// otherwise take a library call for each.
inline float exact_fma(double a, float b, double c)
{
    return static_cast<float>(a * static_cast<double>(b) + c);
}

// One pixel's exact conversion.
inline void colour_pixel(std::uint8_t y, std::uint8_t cb, std::uint8_t cr, std::uint8_t *rgb)
{
    double yy = y, b = cb - 128, r = cr - 128;
    rgb[0] = colour_byte(exact_fma(r, 1.402f, yy));
    rgb[1] = colour_byte(exact_fma(r, -0.714136f, exact_fma(b, -0.344136f, yy)));
    rgb[2] = colour_byte(exact_fma(b, 1.772f, yy));
}

// The colour conversion in integers. A colour is the luma plus an offset
// that depends on the chroma alone (for green, the sum of two): the offsets
// plus one half are kept in units of 2^-20 (each within a unit of the exact
// value), and the colour is the luma plus that sum's whole part, held to
// 0..255. The single-precision roundings move a value by less than 2^-14
// (each by half a step of at most 2^-15 below 512), so this is their result
// unless the sum's fraction lies within 2^-12 of a whole number; there (one
// pixel in a few hundred) the pixel is converted exactly. (Checked over all
// 2^24 inputs.)
constexpr int COLOUR_UNIT_BITS = 20;
constexpr std::int32_t COLOUR_HALF = 1 << (COLOUR_UNIT_BITS - 1);
constexpr std::int32_t COLOUR_NEAR = 1 << (COLOUR_UNIT_BITS - 12);

struct colour_tables {
    std::int32_t green_cb[256], green_cr[256]; // units, by Cb and by Cr
    std::int16_t red[256], blue[256];          // whole parts, by Cr and by Cb
    std::uint8_t red_near[256], blue_near[256]; // 1 where red's or blue's sum lies near a whole number
    std::uint8_t limit[1024];                  // value + 384 held to 0..255
};

constexpr std::int32_t colour_units(int c, float k)
{
    return static_cast<std::int32_t>(static_cast<double>(c - 128) * static_cast<double>(k) *
                                     static_cast<double>(1 << COLOUR_UNIT_BITS));
}

// Whether a sum in units lies within COLOUR_NEAR of a whole number.
constexpr bool near_step(std::int32_t units)
{
    return ((units + COLOUR_NEAR) & ((1 << COLOUR_UNIT_BITS) - 1)) < 2 * COLOUR_NEAR;
}

constexpr colour_tables make_colour_tables()
{
    colour_tables t{};
    for (int c = 0; c < 256; c++) {
        const std::int32_t red = colour_units(c, 1.402f) + COLOUR_HALF,
                           blue = colour_units(c, 1.772f) + COLOUR_HALF;
        t.red[c] = static_cast<std::int16_t>(red >> COLOUR_UNIT_BITS);
        t.blue[c] = static_cast<std::int16_t>(blue >> COLOUR_UNIT_BITS);
        t.red_near[c] = near_step(red);
        t.blue_near[c] = near_step(blue);
        t.green_cb[c] = colour_units(c, -0.344136f) + COLOUR_HALF;
        t.green_cr[c] = colour_units(c, -0.714136f);
    }
    for (int i = 0; i < 1024; i++)
        t.limit[i] = static_cast<std::uint8_t>(i < 384 ? 0 : i > 384 + 255 ? 255 : i - 384);
    return t;
}

constexpr colour_tables COLOUR_TABLES = make_colour_tables();

// The pixels are made in a small buffer and copied out in whole lines: byte
// stores straight into a picture that is not yet in the cache would wait on
// it a few lines at a time.
void colour_plain(const std::uint8_t *y, const std::uint8_t *cb, const std::uint8_t *cr, std::uint8_t *rgb,
                  std::uint32_t n)
{
    const colour_tables &t = COLOUR_TABLES;
    constexpr std::uint32_t CHUNK = 64;
    std::uint8_t made[3 * CHUNK];
    for (std::uint32_t at = 0; at < n; at += CHUNK) {
        const std::uint32_t count = n - at < CHUNK ? n - at : CHUNK;
        for (std::uint32_t j = 0; j < count; j++) {
            const std::uint32_t i = at + j;
            const unsigned b = cb[i], r = cr[i];
            const std::int32_t g = t.green_cb[b] + t.green_cr[r];
            if (t.red_near[r] | t.blue_near[b] | near_step(g)) [[unlikely]] {
                colour_pixel(y[i], cb[i], cr[i], made + 3 * j);
                continue;
            }
            const int yy = y[i] + 384;
            made[3 * j] = t.limit[yy + t.red[r]];
            made[3 * j + 1] = t.limit[yy + (g >> COLOUR_UNIT_BITS)];
            made[3 * j + 2] = t.limit[yy + t.blue[b]];
        }
        std::memcpy(rgb + 3 * at, made, 3 * count);
    }
}

// Chroma at half width, full height: the triangle filter along each row.
// Eight samples a step as the vector paths take sixteen: each output pair is
// one 16-bit lane, its even sample in the low byte, (3b + a + even_bias) >>
// shift from the left neighbours a, (3b + c + odd_bias) >> shift from the
// right c; a last step that would pass w - 2 is taken back to end there,
// making some pairs again (the same bytes).
using u16x8 = std::uint16_t __attribute__((vector_size(16)));
using u8x8 = std::uint8_t __attribute__((vector_size(8)));

inline u16x8 load_u16x8(const std::uint16_t *p)
{
    u16x8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline u16x8 widen8(const std::uint8_t *p)
{
    u8x8 v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, u16x8);
}

inline void store_pairs(std::uint8_t *out, u16x8 a, u16x8 b, u16x8 c, std::uint16_t even_bias,
                        std::uint16_t odd_bias, int shift)
{
    const u16x8 b3 = b + b + b;
    const u16x8 pairs = ((b3 + a + even_bias) >> shift) | ((b3 + c + odd_bias) >> shift) << 8;
    std::memcpy(out, &pairs, sizeof pairs);
}

void enlarge_q1_plain(const std::uint8_t *in, std::uint8_t *out, std::uint32_t w)
{
    if (w == 1) {
        out[0] = out[1] = in[0];
        return;
    }
    out[0] = in[0];
    out[1] = static_cast<std::uint8_t>((3 * in[0] + in[1] + 2) >> 2);
    std::uint32_t i = 1;
    if (w >= 10)
        for (; i < w - 1; i += 8) {
            const std::uint32_t at = i + 8 <= w - 1 ? i : w - 9;
            store_pairs(out + 2 * at, widen8(in + at - 1), widen8(in + at), widen8(in + at + 1), 1, 2, 2);
        }
    for (; i + 1 < w; i++) {
        out[2 * i] = static_cast<std::uint8_t>((3 * in[i] + in[i - 1] + 1) >> 2);
        out[2 * i + 1] = static_cast<std::uint8_t>((3 * in[i] + in[i + 1] + 2) >> 2);
    }
    out[2 * w - 2] = static_cast<std::uint8_t>((3 * in[w - 1] + in[w - 2] + 1) >> 2);
    out[2 * w - 1] = in[w - 1];
}

// Chroma at half width and half height: the nearer row weighs 3, the other 1,
// then the same along the row on the sums.
void enlarge_q2_plain(const std::uint8_t *near, const std::uint8_t *far, std::uint16_t *s, std::uint8_t *out,
                    std::uint32_t w)
{
    std::uint32_t i = 0;
    for (; i + 8 <= w; i += 8) {
        const u16x8 n = widen8(near + i), f = widen8(far + i), sum = n + n + n + f;
        std::memcpy(s + i, &sum, sizeof sum);
    }
    for (; i < w; i++)
        s[i] = static_cast<std::uint16_t>(3 * near[i] + far[i]);
    if (w == 1) {
        out[0] = static_cast<std::uint8_t>((4 * s[0] + 8) >> 4);
        out[1] = static_cast<std::uint8_t>((4 * s[0] + 7) >> 4);
        return;
    }
    out[0] = static_cast<std::uint8_t>((4 * s[0] + 8) >> 4);
    out[1] = static_cast<std::uint8_t>((3 * s[0] + s[1] + 7) >> 4);
    i = 1;
    if (w >= 10)
        for (; i < w - 1; i += 8) {
            const std::uint32_t at = i + 8 <= w - 1 ? i : w - 9;
            store_pairs(out + 2 * at, load_u16x8(s + at - 1), load_u16x8(s + at), load_u16x8(s + at + 1), 8, 7, 4);
        }
    for (; i + 1 < w; i++) {
        out[2 * i] = static_cast<std::uint8_t>((3 * s[i] + s[i - 1] + 8) >> 4);
        out[2 * i + 1] = static_cast<std::uint8_t>((3 * s[i] + s[i + 1] + 7) >> 4);
    }
    out[2 * w - 2] = static_cast<std::uint8_t>((3 * s[w - 1] + s[w - 2] + 8) >> 4);
    out[2 * w - 1] = static_cast<std::uint8_t>((4 * s[w - 1] + 7) >> 4);
}

// ---- AVX2 and FMA paths: the same operations eight lanes at a time

#ifdef JPEG_X86
// Both passes over the first NR rows of coefficients (the others are zero),
// the first pass over their first nc columns (the others are zero as well:
// like a row of zeros, a column of them adds nothing to any sum).
template <int NR>
[[gnu::always_inline]] __attribute__((target("avx2,fma"))) inline void idct_rows(const cosine_matrix &k,
                                                                                const __m128i *c, const float *qn,
                                                                                std::uint8_t *out, std::size_t stride,
                                                                                int nc)
{
    // The loops over rows are unrolled whatever the optimisation level: the
    // sums of different rows are independent chains, which only straight
    // code lets the processor run side by side (and g stay in registers).
    alignas(32) float f[NR][8];
    __m256 g[NR];
#pragma GCC unroll 8
    for (int v = 0; v < NR; v++) {
        _mm256_store_ps(f[v], _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(c[v])), _mm256_loadu_ps(qn + 8 * v)));
        g[v] = _mm256_setzero_ps();
    }
    for (int u = 0; u < nc; u++) {
        const __m256 ku = _mm256_loadu_ps(k[u]);
#pragma GCC unroll 8
        for (int v = 0; v < NR; v++)
            g[v] = _mm256_fmadd_ps(_mm256_set1_ps(f[v][u]), ku, g[v]);
    }
    const __m256 half_up = _mm256_set1_ps(128.5f), lo = _mm256_setzero_ps(), hi = _mm256_set1_ps(255.0f);
#pragma GCC unroll 8
    for (int y = 0; y < 8; y++) {
        __m256 acc = _mm256_setzero_ps();
#pragma GCC unroll 8
        for (int v = 0; v < NR; v++)
            acc = _mm256_fmadd_ps(g[v], _mm256_set1_ps(k[v][y]), acc);
        __m256 t = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(acc, half_up), lo), hi);
        __m256i s = _mm256_cvttps_epi32(t);
        __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + y * stride), _mm_packus_epi16(w, w));
    }
}

template <int NR>
__attribute__((target("avx2,fma"))) void idct_rows_avx2(const cosine_matrix &k, const __m128i *c, const float *qn,
                                                         std::uint8_t *out, std::size_t stride, int nc)
{
    idct_rows<NR>(k, c, qn, out, stride, nc);
}

// The same operations where the CPU has AVX-512: each broadcast of a
// coefficient or cosine goes into its multiply-add as a memory operand, and
// sixteen more registers hold the sums.
#define JPEG_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx2,fma")))
template <int NR>
JPEG_AVX512 void idct_rows_avx512(const cosine_matrix &k, const __m128i *c, const float *qn, std::uint8_t *out,
                                  std::size_t stride, int nc)
{
    idct_rows<NR>(k, c, qn, out, stride, nc);
}

using idct_rows_fn = void (*)(const cosine_matrix &, const __m128i *, const float *, std::uint8_t *, std::size_t,
                              int);
constexpr idct_rows_fn IDCT_ROWS[8] = {
    idct_rows_avx2<1>, idct_rows_avx2<2>, idct_rows_avx2<3>, idct_rows_avx2<4>,
    idct_rows_avx2<5>, idct_rows_avx2<6>, idct_rows_avx2<7>, idct_rows_avx2<8>,
};
constexpr idct_rows_fn IDCT_ROWS_AVX512[8] = {
    idct_rows_avx512<1>, idct_rows_avx512<2>, idct_rows_avx512<3>, idct_rows_avx512<4>,
    idct_rows_avx512<5>, idct_rows_avx512<6>, idct_rows_avx512<7>, idct_rows_avx512<8>,
};

[[gnu::always_inline]] __attribute__((target("avx2,fma"))) inline void idct_block(const cosine_matrix &k,
                                                                                 const std::int16_t *coef,
                                                                                 const float *qn, std::uint8_t *out,
                                                                                 std::size_t stride,
                                                                                 const idct_rows_fn *rows)
{
    __m128i c[8];
    c[0] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coef));
    __m128i ac = _mm_and_si128(c[0], _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1));
    for (int v = 1; v < 8; v++) {
        c[v] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coef + 8 * v));
        ac = _mm_or_si128(ac, c[v]);
    }
    // A block of DC alone: the first pass gives one value d x K[0][x] in
    // every column (the other terms add zeros), the second that value times
    // K[0][y] in every sample, and K[0] is one constant, so the whole block
    // is one sample, taken with the same two roundings.
    if (_mm_testz_si128(ac, ac)) {
        const __m128 k0 = _mm_set_ss(k[0][0]), zero = _mm_setzero_ps();
        __m128 d = _mm_mul_ss(_mm_set_ss(static_cast<float>(coef[0])), _mm_set_ss(qn[0]));
        __m128 s = _mm_fmadd_ss(_mm_fmadd_ss(d, k0, zero), k0, zero);
        const std::uint8_t sample = idct_sample(_mm_cvtss_f32(s));
        const __m128i row = _mm_set1_epi8(static_cast<char>(sample));
        for (int y = 0; y < 8; y++)
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + y * stride), row);
        return;
    }
    // Rows past the last one holding a coefficient add nothing to any sum
    // (only the sign of a zero could change, which no sample shows), so the
    // passes run over rows 0..last alone, each row count a loop of its own
    // without a test or a branch inside.
    int last = 0;
    for (int v = 1; v < 8; v++)
        last = _mm_testz_si128(c[v], c[v]) ? last : v;
    const __m128i any = _mm_or_si128(ac, c[0]);
    const unsigned zero_bytes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())));
    const int nc = (32 - __builtin_clz(~zero_bytes & 0xFFFFu)) / 2;
    rows[last](k, c, qn, out, stride, nc);
}

__attribute__((target("avx2,fma"))) void idct_blocks_avx2(const cosines &c, const std::int16_t *coef,
                                                           const float *qn, std::uint8_t *out, std::size_t stride,
                                                           std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; i++)
        idct_block(c.k, coef + 64 * static_cast<std::size_t>(i), qn, out + 8 * static_cast<std::size_t>(i), stride,
                   IDCT_ROWS);
}

JPEG_AVX512 void idct_blocks_avx512(const cosines &c, const std::int16_t *coef, const float *qn, std::uint8_t *out,
                                    std::size_t stride, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; i++)
        idct_block(c.k, coef + 64 * static_cast<std::size_t>(i), qn, out + 8 * static_cast<std::size_t>(i), stride,
                   IDCT_ROWS_AVX512);
}

// Eight lanes of colour values rounded to integers. The clamping to 0..255
// is left to the saturating packs: a value below 0 gives 0 or less, one
// above 255 gives 255 or more, and every value lies far inside 32 bits.
__attribute__((target("avx2,fma"))) inline __m256i colour_ints(__m256 v)
{
    return _mm256_cvttps_epi32(_mm256_add_ps(v, _mm256_set1_ps(0.5f)));
}

__attribute__((target("avx2,fma"))) inline __m256 load8(const std::uint8_t *p)
{
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))));
}

// Shuffles that spread 16 bytes of one colour over the 48 bytes of 16 RGB
// pixels: mask [k][c] places colour c's bytes in output part k.
struct rgb_masks {
    alignas(16) std::int8_t m[3][3][16];
};

constexpr rgb_masks make_rgb_masks()
{
    rgb_masks r{};
    for (int k = 0; k < 3; k++)
        for (int c = 0; c < 3; c++)
            for (int j = 0; j < 16; j++) {
                int at = 16 * k + j;
                r.m[k][c][j] = static_cast<std::int8_t>(at % 3 == c ? at / 3 : -128);
            }
    return r;
}

constexpr rgb_masks RGB_MASKS = make_rgb_masks();

__attribute__((target("avx2,fma"))) void colour_avx2(const std::uint8_t *y, const std::uint8_t *cb,
                                                      const std::uint8_t *cr, std::uint8_t *rgb, std::uint32_t n)
{
    const __m256 bias = _mm256_set1_ps(128.0f);
    const __m256 k_rcr = _mm256_set1_ps(1.402f), k_gcr = _mm256_set1_ps(-0.714136f),
                 k_gcb = _mm256_set1_ps(-0.344136f), k_bcb = _mm256_set1_ps(1.772f);
    __m128i m[3][3];
    for (int k = 0; k < 3; k++)
        for (int c = 0; c < 3; c++)
            m[k][c] = _mm_load_si128(reinterpret_cast<const __m128i *>(RGB_MASKS.m[k][c]));
    // The packs work within 128-bit halves; this puts each colour's sixteen
    // bytes back in pixel order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::uint32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i ch[3][2];
        for (int half = 0; half < 2; half++) {
            std::uint32_t at = i + 8 * static_cast<std::uint32_t>(half);
            __m256 yy = load8(y + at);
            __m256 b = _mm256_sub_ps(load8(cb + at), bias);
            __m256 r = _mm256_sub_ps(load8(cr + at), bias);
            ch[0][half] = colour_ints(_mm256_fmadd_ps(r, k_rcr, yy));
            ch[1][half] = colour_ints(_mm256_fmadd_ps(r, k_gcr, _mm256_fmadd_ps(b, k_gcb, yy)));
            ch[2][half] = colour_ints(_mm256_fmadd_ps(b, k_bcb, yy));
        }
        __m256i r16 = _mm256_packs_epi32(ch[0][0], ch[0][1]), g16 = _mm256_packs_epi32(ch[1][0], ch[1][1]),
                b16 = _mm256_packs_epi32(ch[2][0], ch[2][1]);
        __m256i rg = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(r16, g16), order);
        __m256i bb = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(b16, b16), order);
        const __m128i c[3] = {_mm256_castsi256_si128(rg), _mm256_extracti128_si256(rg, 1), _mm256_castsi256_si128(bb)};
        for (int k = 0; k < 3; k++) {
            __m128i o = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c[0], m[k][0]), _mm_shuffle_epi8(c[1], m[k][1])),
                                     _mm_shuffle_epi8(c[2], m[k][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(rgb + 3 * i + 16 * k), o);
        }
    }
    colour_plain(y + i, cb + i, cr + i, rgb + 3 * i, n - i);
}
// The same sixteen lanes at a time where the CPU has AVX-512 with byte
// permutes: the clamp to 0..255 by a maximum with 0 and the unsigned
// saturating narrowing, and the three colours interleaved by one permute.
// (The zero-masked forms of the intrinsics, with every lane kept, spare
// the compiler's headers an undefined vector it warns about.)
constexpr __mmask16 ALL16 = 0xFFFF;

JPEG_AVX512 inline __m128i colour_bytes512(__m512 v)
{
    __m512i i = _mm512_maskz_cvttps_epi32(ALL16, _mm512_add_ps(v, _mm512_set1_ps(0.5f)));
    return _mm512_maskz_cvtusepi32_epi8(ALL16, _mm512_maskz_max_epi32(ALL16, i, _mm512_setzero_si512()));
}

JPEG_AVX512 inline __m512 load16(const std::uint8_t *p)
{
    __m512i v = _mm512_maskz_cvtepu8_epi32(ALL16, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    return _mm512_maskz_cvtepi32_ps(ALL16, v);
}

struct rgb_permute {
    alignas(64) std::uint8_t index[64];
};

// Byte 3i + c of the output takes byte i of colour c, which the three
// colours' sixteen bytes hold at 16c + i.
constexpr rgb_permute make_rgb_permute()
{
    rgb_permute p{};
    for (int j = 0; j < 48; j++)
        p.index[j] = static_cast<std::uint8_t>(16 * (j % 3) + j / 3);
    return p;
}

constexpr rgb_permute RGB_PERMUTE = make_rgb_permute();

JPEG_AVX512 void colour_avx512(const std::uint8_t *y, const std::uint8_t *cb, const std::uint8_t *cr,
                               std::uint8_t *rgb, std::uint32_t n)
{
    const __m512 bias = _mm512_set1_ps(128.0f);
    const __m512 k_rcr = _mm512_set1_ps(1.402f), k_gcr = _mm512_set1_ps(-0.714136f),
                 k_gcb = _mm512_set1_ps(-0.344136f), k_bcb = _mm512_set1_ps(1.772f);
    const __m512i order = _mm512_load_si512(RGB_PERMUTE.index);
    std::uint32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m512 yy = load16(y + i);
        __m512 b = _mm512_sub_ps(load16(cb + i), bias);
        __m512 r = _mm512_sub_ps(load16(cr + i), bias);
        __m128i rr = colour_bytes512(_mm512_fmadd_ps(r, k_rcr, yy));
        __m128i gg = colour_bytes512(_mm512_fmadd_ps(r, k_gcr, _mm512_fmadd_ps(b, k_gcb, yy)));
        __m128i bb = colour_bytes512(_mm512_fmadd_ps(b, k_bcb, yy));
        __m512i all = _mm512_inserti32x4(_mm512_inserti32x4(_mm512_zextsi128_si512(rr), gg, 1), bb, 2);
        __m512i out = _mm512_maskz_permutexvar_epi8(~0ull, order, all);
        // A whole 64-byte store while the row has 22 pixels or more left:
        // its last 16 bytes are written again by what follows; a masked
        // store (slow on some processors) only near the row's end.
        if (i + 22 <= n)
            _mm512_storeu_si512(rgb + 3 * i, out);
        else
            _mm512_mask_storeu_epi8(rgb + 3 * i, 0xFFFFFFFFFFFFull, out);
    }
    colour_plain(y + i, cb + i, cr + i, rgb + 3 * i, n - i);
}

// The enlargements on sixteen samples at a time: each output pair is one
// 16-bit lane, its even sample in the low byte: (3b + a + even_bias) >> shift
// from the left neighbours a, (3b + c + odd_bias) >> shift from the right c.
__attribute__((target("avx2,fma"))) inline __m256i triangle_pairs(__m256i a, __m256i b, __m256i c, __m256i even_bias,
                                                                  __m256i odd_bias, int shift)
{
    const __m128i count = _mm_cvtsi32_si128(shift);
    __m256i b3 = _mm256_add_epi16(b, _mm256_add_epi16(b, b));
    __m256i even = _mm256_srl_epi16(_mm256_add_epi16(_mm256_add_epi16(b3, a), even_bias), count);
    __m256i odd = _mm256_srl_epi16(_mm256_add_epi16(_mm256_add_epi16(b3, c), odd_bias), count);
    return _mm256_or_si256(even, _mm256_slli_epi16(odd, 8));
}

__attribute__((target("avx2,fma"))) void enlarge_q1_avx2(const std::uint8_t *in, std::uint8_t *out, std::uint32_t w)
{
    if (w < 18) {
        enlarge_q1_plain(in, out, w);
        return;
    }
    out[0] = in[0];
    out[1] = static_cast<std::uint8_t>((3 * in[0] + in[1] + 2) >> 2);
    const __m256i one = _mm256_set1_epi16(1), two = _mm256_set1_epi16(2);
    // Sixteen samples a step over 1..w-2; a last step that would pass w-2
    // is taken back to end there, making some pairs again (the same bytes).
    for (std::uint32_t i = 1; i < w - 1; i += 16) {
        const std::uint32_t at = i + 16 <= w - 1 ? i : w - 17;
        __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + at - 1)));
        __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + at)));
        __m256i c = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + at + 1)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * at), triangle_pairs(a, b, c, one, two, 2));
    }
    out[2 * w - 2] = static_cast<std::uint8_t>((3 * in[w - 1] + in[w - 2] + 1) >> 2);
    out[2 * w - 1] = in[w - 1];
}

__attribute__((target("avx2,fma"))) void enlarge_q2_avx2(const std::uint8_t *near, const std::uint8_t *far,
                                                          std::uint16_t *s, std::uint8_t *out, std::uint32_t w)
{
    if (w < 18) {
        enlarge_q2_plain(near, far, s, out, w);
        return;
    }
    // Steps of sixteen, the last taken back to end at w as below.
    for (std::uint32_t i = 0; i < w; i += 16) {
        const std::uint32_t at = i + 16 <= w ? i : w - 16;
        __m256i n = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(near + at)));
        __m256i f = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(far + at)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(s + at),
                            _mm256_add_epi16(_mm256_add_epi16(n, _mm256_add_epi16(n, n)), f));
    }
    out[0] = static_cast<std::uint8_t>((4 * s[0] + 8) >> 4);
    out[1] = static_cast<std::uint8_t>((3 * s[0] + s[1] + 7) >> 4);
    const __m256i seven = _mm256_set1_epi16(7), eight = _mm256_set1_epi16(8);
    for (std::uint32_t i = 1; i < w - 1; i += 16) {
        const std::uint32_t at = i + 16 <= w - 1 ? i : w - 17;
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + at - 1));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + at));
        __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + at + 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * at), triangle_pairs(a, b, c, eight, seven, 4));
    }
    out[2 * w - 2] = static_cast<std::uint8_t>((3 * s[w - 1] + s[w - 2] + 8) >> 4);
    out[2 * w - 1] = static_cast<std::uint8_t>((4 * s[w - 1] + 7) >> 4);
}
#endif

// The cosine matrix and the paths chosen for this CPU, made once.
struct idct_setup {
    cosines c;
    block_fn block;
    colour_fn colour;
    enlarge_q1_fn enlarge_q1;
    enlarge_q2_fn enlarge_q2;
};

idct_setup make_setup(int path)
{
    idct_setup s{};
    for (int x = 0; x < 8; x++)
        s.c.k[0][x] = 0.35355338f;
    for (int u = 1; u < 8; u++)
        for (int x = 0; x < 8; x++) {
            float angle = (static_cast<float>(u * (2 * x + 1)) * 3.1415927f) * 0.0625f;
            s.c.k[u][x] = 0.5f * std::cos(angle);
        }
    for (int u = 0; u < 8; u++)
        for (int x = 0; x < 8; x++)
            s.c.kd[u][x] = s.c.k[u][x];
    s.c.quick = cosines_on_grid(s.c.k);
    s.block = idct_blocks_plain;
    s.colour = colour_plain;
    s.enlarge_q1 = enlarge_q1_plain;
    s.enlarge_q2 = enlarge_q2_plain;
#ifdef JPEG_X86
    if (path >= VELK_SIMD_AVX2) {
        s.block = idct_blocks_avx2;
        s.colour = colour_avx2;
        if (path >= VELK_SIMD_AVX512) {
            s.colour = colour_avx512;
            s.block = idct_blocks_avx512;
        }
        s.enlarge_q1 = enlarge_q1_avx2;
        s.enlarge_q2 = enlarge_q2_avx2;
    }
#else
    (void)path;
#endif
    return s;
}

// The setup of the path in use (the SSE path has no kernels of its own here).
const idct_setup &setup()
{
    static const idct_setup paths[VELK_SIMD_PATHS] = {make_setup(VELK_SIMD_SCALAR), make_setup(VELK_SIMD_SSE),
                                                      make_setup(VELK_SIMD_AVX2), make_setup(VELK_SIMD_AVX512)};
    return paths[velk_simd_path()];
}

// How a component's samples reach the picture.
enum sample_kind {
    KIND_FULL,    // at the largest factors: plane rows as they are
    KIND_WIDE,    // half width, full height: enlarged along the row
    KIND_QUARTER, // half width, half height: enlarged from two plane rows
    KIND_NEAREST, // any other ratio: the nearest sample at or before
};

// The picture is made one MCU row (a band) at a time, so that only bands of
// samples are held: a band's pixels are made once the next band's samples
// exist. A component enlarged from two rows reads a row of each neighbouring
// band too, so it keeps a ring of three bands.
struct component_samples {
    sample_kind kind;
    int h, v;
    std::size_t stride;        // of the plane or bands
    std::uint8_t *samples[2];  // two bands, alternating (KIND_QUARTER: a ring of three in [0])
    std::uint32_t own_w;       // samples across (ceil(X x H / Hmax))
    std::uint32_t own_h;       // rows (ceil(Y x V / Vmax))
    std::uint32_t *cols;       // KIND_NEAREST across a narrower plane
    std::uint8_t *row;         // a picture row of this component's samples
    std::uint16_t *sums;       // KIND_QUARTER: the column sums of a row
    float qn[64];              // quantisation entries in natural order
};

void idct_block_rows(const component_samples &cs, const jpeg_component &c, const idct_setup &s,
                     const std::int16_t *coef, std::uint8_t *out)
{
    for (int r = 0; r < cs.v; r++)
        s.block(s.c, coef + static_cast<std::size_t>(r) * c.blocks_per_line * 64, cs.qn,
                out + static_cast<std::size_t>(r) * 8 * cs.stride, cs.stride, c.blocks_per_line);
}

bool prepare(const jpeg_frame *f, const jpeg_component &c, component_samples *cs)
{
    cs->h = c.h;
    cs->v = c.v;
    cs->stride = static_cast<std::size_t>(c.blocks_per_line) * 8;
    cs->own_w = static_cast<std::uint32_t>(
        (static_cast<std::uint64_t>(f->width) * static_cast<unsigned>(c.h) + f->hmax - 1) / f->hmax);
    cs->own_h = static_cast<std::uint32_t>(
        (static_cast<std::uint64_t>(f->height) * static_cast<unsigned>(c.v) + f->vmax - 1) / f->vmax);
    for (int i = 0; i < 64; i++)
        cs->qn[ZIG[i]] = f->quant[c.tq][i];
    // A component of two samples across or fewer (a picture up to 4 pixels
    // wide) is repeated, not filtered: libjpeg-turbo, which made and shows
    // most JPEGs, filters only wider ones.
    const bool filtered = cs->own_w > 2;
    if (c.h == f->hmax && c.v == f->vmax)
        cs->kind = KIND_FULL;
    else if (filtered && f->hmax == 2 * c.h && f->vmax == c.v)
        cs->kind = KIND_WIDE;
    else if (filtered && f->hmax == 2 * c.h && f->vmax == 2 * c.v)
        cs->kind = KIND_QUARTER;
    else
        cs->kind = KIND_NEAREST;
    const std::size_t band = cs->stride * 8 * static_cast<unsigned>(c.v);
    if (cs->kind == KIND_QUARTER) {
        cs->samples[0] = static_cast<std::uint8_t *>(velk_alloc(band * (f->mcuy < 3 ? f->mcuy : 3)));
        cs->sums = static_cast<std::uint16_t *>(velk_alloc(cs->own_w * sizeof(std::uint16_t)));
        if (!cs->samples[0] || !cs->sums)
            return false;
    } else {
        cs->samples[0] = static_cast<std::uint8_t *>(velk_alloc(band));
        cs->samples[1] = static_cast<std::uint8_t *>(velk_alloc(band));
        if (!cs->samples[0] || !cs->samples[1])
            return false;
    }
    cs->row = static_cast<std::uint8_t *>(velk_alloc(2 * static_cast<std::size_t>(cs->own_w) + f->width));
    if (!cs->row)
        return false;
    if (cs->kind == KIND_NEAREST && c.h != f->hmax) {
        cs->cols = static_cast<std::uint32_t *>(velk_alloc(f->width * sizeof(std::uint32_t)));
        if (!cs->cols)
            return false;
        for (std::uint32_t x = 0; x < f->width; x++)
            cs->cols[x] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(x) * static_cast<unsigned>(c.h) /
                                                     static_cast<unsigned>(f->hmax));
    }
    return true;
}

void release(component_samples *cs)
{
    velk_free(cs->samples[0]);
    velk_free(cs->samples[1]);
    velk_free(cs->row);
    velk_free(cs->cols);
    velk_free(cs->sums);
    *cs = {};
}

std::size_t band_bytes(const component_samples &cs)
{
    return cs.stride * 8 * static_cast<unsigned>(cs.v);
}

// Row n of a component kept in a ring of three bands.
const std::uint8_t *quarter_row(const component_samples *cs, std::uint32_t n)
{
    const std::uint32_t band_rows = 8u * static_cast<unsigned>(cs->v);
    return cs->samples[0] + (n / band_rows % 3) * band_bytes(*cs) + (n % band_rows) * cs->stride;
}

// The samples of a component for picture row y, which lies in band r.
const std::uint8_t *samples_for_row(component_samples *cs, const jpeg_frame *f, const idct_setup &s, std::uint32_t y,
                                    std::uint32_t r)
{
    const std::uint8_t *band = cs->samples[r % 2];
    const std::uint32_t y0 = r * 8u * static_cast<unsigned>(f->vmax);
    switch (cs->kind) {
    case KIND_FULL:
        return band + (y - y0) * cs->stride;
    case KIND_WIDE:
        s.enlarge_q1(band + (y - y0) * cs->stride, cs->row, cs->own_w);
        return cs->row;
    case KIND_QUARTER: {
        std::uint32_t n = y / 2;
        std::uint32_t other = y % 2 ? (n + 1 < cs->own_h ? n + 1 : cs->own_h - 1) : (n > 0 ? n - 1 : 0);
        s.enlarge_q2(quarter_row(cs, n), quarter_row(cs, other), cs->sums, cs->row, cs->own_w);
        return cs->row;
    }
    case KIND_NEAREST:
        break;
    }
    std::size_t plane_row = static_cast<std::size_t>(y) * static_cast<unsigned>(cs->v) / static_cast<unsigned>(f->vmax);
    const std::uint8_t *src = band + (plane_row - static_cast<std::size_t>(r) * 8 * static_cast<unsigned>(cs->v)) * cs->stride;
    if (!cs->cols)
        return src;
    for (std::uint32_t x = 0; x < f->width; x++)
        cs->row[x] = src[cs->cols[x]];
    return cs->row;
}

} // namespace

struct jpeg_output {
    const jpeg_frame *f;
    const idct_setup *s;
    velk_image *image;
    component_samples cs[4];
    std::uint32_t bands; // bands whose samples are made
};

namespace {

// Makes the picture rows of band r.
void emit_band(jpeg_output *o, std::uint32_t r)
{
    const jpeg_frame *f = o->f;
    const std::uint32_t X = f->width, band_rows = 8u * static_cast<unsigned>(f->vmax);
    const std::uint32_t y0 = r * band_rows, y1 = f->height - y0 < band_rows ? f->height : y0 + band_rows;
    const int nc = f->ncomp;
    for (std::uint32_t y = y0; y < y1; y++) {
        std::uint8_t *out = o->image->pixels + static_cast<std::size_t>(y) * X * static_cast<unsigned>(nc);
        const std::uint8_t *c0 = samples_for_row(&o->cs[0], f, *o->s, y, r);
        if (nc == 1) {
            memcpy(out, c0, X);
            continue;
        }
        const std::uint8_t *c1 = samples_for_row(&o->cs[1], f, *o->s, y, r);
        const std::uint8_t *c2 = samples_for_row(&o->cs[2], f, *o->s, y, r);
        o->s->colour(c0, c1, c2, out, X);
    }
}

} // namespace

jpeg_output *velk_jpeg_output_begin(const jpeg_frame *f, velk_image *image)
{
    jpeg_output *o = static_cast<jpeg_output *>(velk_calloc(1, sizeof(jpeg_output)));
    if (!o)
        return nullptr;
    o->f = f;
    o->s = &setup();
    o->image = image;
    bool ok = true;
    for (int i = 0; ok && i < f->ncomp; i++)
        ok = prepare(f, f->comp[i], &o->cs[i]);
    if (ok) {
        image->pixels = static_cast<std::uint8_t *>(
            velk_alloc(static_cast<std::size_t>(f->width) * f->height * static_cast<unsigned>(f->ncomp)));
        image->width = f->width;
        image->height = f->height;
        image->channels = f->ncomp;
        ok = image->pixels != nullptr;
    }
    if (!ok) {
        velk_jpeg_output_abandon(o);
        return nullptr;
    }
    return o;
}

void velk_jpeg_output_band(jpeg_output *o, const std::int16_t *const coef[4])
{
    const std::uint32_t r = o->bands;
    for (int i = 0; i < o->f->ncomp; i++) {
        component_samples *cs = &o->cs[i];
        std::uint8_t *out = cs->kind == KIND_QUARTER ? cs->samples[0] + (r % 3) * band_bytes(*cs)
                                                     : cs->samples[r % 2];
        idct_block_rows(*cs, o->f->comp[i], *o->s, coef[i], out);
    }
    if (r > 0)
        emit_band(o, r - 1);
    o->bands++;
}

int velk_jpeg_output_finish(jpeg_output *o)
{
    if (o->bands > 0)
        emit_band(o, o->bands - 1);
    for (component_samples &cs : o->cs)
        release(&cs);
    velk_free(o);
    return 1;
}

void velk_jpeg_output_abandon(jpeg_output *o)
{
    if (!o)
        return;
    for (component_samples &cs : o->cs)
        release(&cs);
    velk_free(o->image->pixels);
    o->image->pixels = nullptr;
    velk_free(o);
}

int velk_jpeg_reconstruct(const jpeg_frame *f, velk_image *image)
{
    jpeg_output *o = velk_jpeg_output_begin(f, image);
    if (!o)
        return 0;
    for (std::uint32_t r = 0; r < f->mcuy; r++) {
        const std::int16_t *rows[4] = {};
        for (int i = 0; i < f->ncomp; i++) {
            const jpeg_component &c = f->comp[i];
            rows[i] = c.coef + static_cast<std::size_t>(r) * static_cast<unsigned>(c.v) * c.blocks_per_line * 64;
        }
        velk_jpeg_output_band(o, rows);
    }
    return velk_jpeg_output_finish(o);
}

void velk_jpeg_transform_block(const std::int16_t *coef, const std::uint16_t *quant, std::uint8_t *out)
{
    const idct_setup &s = setup();
    float qn[64];
    for (int i = 0; i < 64; i++)
        qn[ZIG[i]] = quant[i];
    s.block(s.c, coef, qn, out, 8, 1);
}

void velk_jpeg_colour_row(const std::uint8_t *y, const std::uint8_t *cb, const std::uint8_t *cr, std::uint8_t *rgb,
                          std::uint32_t n)
{
    setup().colour(y, cb, cr, rgb, n);
}
