// JPEG reconstruction: dequantisation and a single-precision inverse DCT of
// every block into sample planes, triangle-filter enlargement of half-width
// chroma, nearest sampling of other ratios, and YCbCr to RGB. Every constant
// and rounding step is fixed, so the vector and plain paths give equal bytes.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "codec/jpeg_frame.h"
#include "util/mem.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define JPEG_X86 1
#endif

namespace {

using cosine_matrix = float[8][8];
using block_fn = void (*)(const cosine_matrix &k, const std::int16_t *coef, const float *qn, std::uint8_t *out,
                          std::size_t stride);
using colour_fn = void (*)(const std::uint8_t *y, const std::uint8_t *cb, const std::uint8_t *cr, std::uint8_t *rgb,
                           std::uint32_t n);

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

void idct_block_plain(const cosine_matrix &k, const std::int16_t *coef, const float *qn, std::uint8_t *out,
                      std::size_t stride)
{
    float g[8][8];
    for (int v = 0; v < 8; v++)
        for (int x = 0; x < 8; x++) {
            float acc = 0.0f;
            for (int u = 0; u < 8; u++)
                acc = std::fmaf(static_cast<float>(coef[8 * v + u]) * qn[8 * v + u], k[u][x], acc);
            g[v][x] = acc;
        }
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            float acc = 0.0f;
            for (int v = 0; v < 8; v++)
                acc = std::fmaf(g[v][x], k[v][y], acc);
            out[y * stride + x] = idct_sample(acc);
        }
}

void colour_plain(const std::uint8_t *y, const std::uint8_t *cb, const std::uint8_t *cr, std::uint8_t *rgb,
                  std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; i++) {
        float yy = y[i], b = static_cast<float>(cb[i] - 128), r = static_cast<float>(cr[i] - 128);
        rgb[3 * i] = colour_byte(std::fmaf(r, 1.402f, yy));
        rgb[3 * i + 1] = colour_byte(std::fmaf(r, -0.714136f, std::fmaf(b, -0.344136f, yy)));
        rgb[3 * i + 2] = colour_byte(std::fmaf(b, 1.772f, yy));
    }
}

// ---- AVX2 and FMA paths: the same operations eight lanes at a time

#ifdef JPEG_X86
__attribute__((target("avx2,fma"))) void idct_block_avx2(const cosine_matrix &k, const std::int16_t *coef,
                                                          const float *qn, std::uint8_t *out, std::size_t stride)
{
    // Rows of coefficients that are all zero add nothing to any sum (only
    // the sign of a zero could change), so they are left out of both passes.
    __m256 g[8];
    int rows[8];
    int nrows = 0;
    for (int v = 0; v < 8; v++) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coef + 8 * v));
        if (_mm_testz_si128(c, c))
            continue;
        __m256 f = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(c)), _mm256_loadu_ps(qn + 8 * v));
        alignas(32) float fv[8];
        _mm256_store_ps(fv, f);
        __m256 acc = _mm256_setzero_ps();
        for (int u = 0; u < 8; u++)
            acc = _mm256_fmadd_ps(_mm256_set1_ps(fv[u]), _mm256_loadu_ps(k[u]), acc);
        g[nrows] = acc;
        rows[nrows++] = v;
    }
    const __m256 half_up = _mm256_set1_ps(128.5f), lo = _mm256_setzero_ps(), hi = _mm256_set1_ps(255.0f);
    for (int y = 0; y < 8; y++) {
        __m256 acc = _mm256_setzero_ps();
        for (int i = 0; i < nrows; i++)
            acc = _mm256_fmadd_ps(g[i], _mm256_set1_ps(k[rows[i]][y]), acc);
        __m256 t = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(acc, half_up), lo), hi);
        __m256i s = _mm256_cvttps_epi32(t);
        __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + y * stride), _mm_packus_epi16(w, w));
    }
}

__attribute__((target("avx2,fma"))) inline __m256i colour_lanes(__m256 v)
{
    const __m256 lo = _mm256_setzero_ps(), hi = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_min_ps(_mm256_max_ps(v, lo), hi), half));
}

__attribute__((target("avx2,fma"))) inline __m256 load8(const std::uint8_t *p)
{
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))));
}

__attribute__((target("avx2,fma"))) void colour_avx2(const std::uint8_t *y, const std::uint8_t *cb,
                                                      const std::uint8_t *cr, std::uint8_t *rgb, std::uint32_t n)
{
    const __m256 bias = _mm256_set1_ps(128.0f);
    const __m256 k_rcr = _mm256_set1_ps(1.402f), k_gcr = _mm256_set1_ps(-0.714136f),
                 k_gcb = _mm256_set1_ps(-0.344136f), k_bcb = _mm256_set1_ps(1.772f);
    // Shuffles that gather one colour's bytes of 8 lanes into RGB order.
    std::uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 yy = load8(y + i);
        __m256 b = _mm256_sub_ps(load8(cb + i), bias);
        __m256 r = _mm256_sub_ps(load8(cr + i), bias);
        __m256i rr = colour_lanes(_mm256_fmadd_ps(r, k_rcr, yy));
        __m256i gg = colour_lanes(_mm256_fmadd_ps(r, k_gcr, _mm256_fmadd_ps(b, k_gcb, yy)));
        __m256i bb = colour_lanes(_mm256_fmadd_ps(b, k_bcb, yy));
        // Bytes of each lane: red, green, blue, 0, then 24-bit pixels packed.
        __m256i px = _mm256_or_si256(rr, _mm256_or_si256(_mm256_slli_epi32(gg, 8), _mm256_slli_epi32(bb, 16)));
        alignas(32) std::uint32_t lanes[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), px);
        std::uint8_t *o = rgb + 3 * i;
        for (int j = 0; j < 8; j++) {
            o[3 * j] = static_cast<std::uint8_t>(lanes[j]);
            o[3 * j + 1] = static_cast<std::uint8_t>(lanes[j] >> 8);
            o[3 * j + 2] = static_cast<std::uint8_t>(lanes[j] >> 16);
        }
    }
    colour_plain(y + i, cb + i, cr + i, rgb + 3 * i, n - i);
}
#endif

// The cosine matrix and the paths chosen for this CPU, made once.
struct idct_setup {
    cosine_matrix k;
    block_fn block;
    colour_fn colour;
};

idct_setup make_setup()
{
    idct_setup s{};
    for (int x = 0; x < 8; x++)
        s.k[0][x] = 0.35355338f;
    for (int u = 1; u < 8; u++)
        for (int x = 0; x < 8; x++) {
            float angle = (static_cast<float>(u * (2 * x + 1)) * 3.1415927f) * 0.0625f;
            s.k[u][x] = 0.5f * std::cos(angle);
        }
    s.block = idct_block_plain;
    s.colour = colour_plain;
#ifdef JPEG_X86
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        s.block = idct_block_avx2;
        s.colour = colour_avx2;
    }
#endif
    return s;
}

const idct_setup &setup()
{
    static const idct_setup s = make_setup();
    return s;
}

// A component's samples: a plane with its row length and the sampling
// factors it is read with.
struct plane {
    std::uint8_t *data;
    std::size_t stride;
    int h, v;
};

// Chroma at half width, full height: the triangle filter along each row.
void enlarge_row_q1(const std::uint8_t *in, std::uint8_t *out, std::uint32_t w)
{
    if (w == 1) {
        out[0] = out[1] = in[0];
        return;
    }
    out[0] = in[0];
    out[1] = static_cast<std::uint8_t>((3 * in[0] + in[1] + 2) >> 2);
    for (std::uint32_t i = 1; i + 1 < w; i++) {
        out[2 * i] = static_cast<std::uint8_t>((3 * in[i] + in[i - 1] + 1) >> 2);
        out[2 * i + 1] = static_cast<std::uint8_t>((3 * in[i] + in[i + 1] + 2) >> 2);
    }
    out[2 * w - 2] = static_cast<std::uint8_t>((3 * in[w - 1] + in[w - 2] + 1) >> 2);
    out[2 * w - 1] = in[w - 1];
}

// Chroma at half width and half height: the nearer row weighs 3, the other 1,
// then the same along the row on the sums.
void enlarge_row_q2(const std::uint8_t *near, const std::uint8_t *far, std::uint16_t *s, std::uint8_t *out,
                    std::uint32_t w)
{
    for (std::uint32_t i = 0; i < w; i++)
        s[i] = static_cast<std::uint16_t>(3 * near[i] + far[i]);
    if (w == 1) {
        out[0] = static_cast<std::uint8_t>((4 * s[0] + 8) >> 4);
        out[1] = static_cast<std::uint8_t>((4 * s[0] + 7) >> 4);
        return;
    }
    out[0] = static_cast<std::uint8_t>((4 * s[0] + 8) >> 4);
    out[1] = static_cast<std::uint8_t>((3 * s[0] + s[1] + 7) >> 4);
    for (std::uint32_t i = 1; i + 1 < w; i++) {
        out[2 * i] = static_cast<std::uint8_t>((3 * s[i] + s[i - 1] + 8) >> 4);
        out[2 * i + 1] = static_cast<std::uint8_t>((3 * s[i] + s[i + 1] + 7) >> 4);
    }
    out[2 * w - 2] = static_cast<std::uint8_t>((3 * s[w - 1] + s[w - 2] + 8) >> 4);
    out[2 * w - 1] = static_cast<std::uint8_t>((4 * s[w - 1] + 7) >> 4);
}

// Replaces a chroma plane at half the horizontal resolution (and half or
// full vertical) by one at full resolution; false when memory runs out.
bool enlarge(plane *p, const jpeg_frame *f)
{
    const int q = f->vmax / p->v;
    const std::uint32_t w = static_cast<std::uint32_t>(
        (static_cast<std::uint64_t>(f->width) * static_cast<unsigned>(p->h) + f->hmax - 1) / f->hmax);
    const std::uint32_t h = static_cast<std::uint32_t>(
        (static_cast<std::uint64_t>(f->height) * static_cast<unsigned>(p->v) + f->vmax - 1) / f->vmax);
    const std::size_t out_stride = 2 * static_cast<std::size_t>(w);
    std::uint8_t *out = static_cast<std::uint8_t *>(velk_alloc(out_stride * static_cast<unsigned>(q) * h));
    std::uint16_t *sums = q == 2 ? static_cast<std::uint16_t *>(velk_alloc(w * sizeof(std::uint16_t))) : nullptr;
    if (!out || (q == 2 && !sums)) {
        velk_free(out);
        velk_free(sums);
        return false;
    }
    if (q == 1) {
        for (std::uint32_t m = 0; m < h; m++)
            enlarge_row_q1(p->data + m * p->stride, out + m * out_stride, w);
    } else {
        for (std::uint32_t m = 0; m < 2 * h; m++) {
            std::uint32_t n = m / 2;
            std::int64_t other = m % 2 ? static_cast<std::int64_t>(n) + 1 : static_cast<std::int64_t>(n) - 1;
            other = other < 0 ? 0 : other > h - 1 ? h - 1 : other;
            enlarge_row_q2(p->data + n * p->stride, p->data + static_cast<std::size_t>(other) * p->stride, sums,
                           out + m * out_stride, w);
        }
    }
    velk_free(sums);
    velk_free(p->data);
    p->data = out;
    p->stride = out_stride;
    p->h = f->hmax;
    p->v = f->vmax;
    return true;
}

bool decode_plane(const jpeg_frame *f, const jpeg_component &c, const idct_setup &s, plane *p)
{
    p->stride = static_cast<std::size_t>(c.blocks_per_line) * 8;
    p->h = c.h;
    p->v = c.v;
    p->data = static_cast<std::uint8_t *>(velk_alloc(p->stride * c.block_rows * 8));
    if (!p->data)
        return false;
    // Quantisation entries moved to the coefficients' natural order.
    float qn[64];
    for (int i = 0; i < 64; i++)
        qn[ZIG[i]] = f->quant[c.tq][i];
    for (std::uint32_t r = 0; r < c.block_rows; r++)
        for (std::uint32_t col = 0; col < c.blocks_per_line; col++)
            s.block(s.k, c.coef + (static_cast<std::size_t>(r) * c.blocks_per_line + col) * 64, qn,
                    p->data + r * 8 * p->stride + col * 8, p->stride);
    return true;
}

// A component's samples for one picture row: the plane row itself at full
// resolution, else the nearest sample at or before each position.
const std::uint8_t *sample_row(const plane &p, const jpeg_frame *f, std::uint32_t y, const std::uint32_t *cols,
                               std::uint8_t *scratch)
{
    std::size_t row = static_cast<std::size_t>(y) * static_cast<unsigned>(p.v) / static_cast<unsigned>(f->vmax);
    const std::uint8_t *src = p.data + row * p.stride;
    if (p.h == f->hmax)
        return src;
    for (std::uint32_t x = 0; x < f->width; x++)
        scratch[x] = src[cols[x]];
    return scratch;
}

} // namespace

int velk_jpeg_reconstruct(const jpeg_frame *f, velk_image *image)
{
    const idct_setup &s = setup();
    plane planes[4] = {};
    std::uint32_t *cols = nullptr;
    std::uint8_t *rows = nullptr;
    bool ok = true;
    for (int i = 0; ok && i < f->ncomp; i++)
        ok = decode_plane(f, f->comp[i], s, &planes[i]);

    const std::uint32_t X = f->width, Y = f->height;
    const int nc = f->ncomp;
    if (ok) {
        image->pixels = static_cast<std::uint8_t *>(velk_alloc(static_cast<std::size_t>(X) * Y * nc));
        image->width = X;
        image->height = Y;
        image->channels = nc;
        ok = image->pixels != nullptr;
    }
    for (int i = 0; ok && i < nc; i++) {
        plane *p = &planes[i];
        if (f->hmax == 2 * p->h && (f->vmax == p->v || f->vmax == 2 * p->v))
            ok = enlarge(p, f);
    }
    if (ok && nc == 1) {
        for (std::uint32_t y = 0; y < Y; y++)
            memcpy(image->pixels + static_cast<std::size_t>(y) * X, planes[0].data + y * planes[0].stride, X);
    } else if (ok) {
        // Column maps and a row of samples for each component read by nearest
        // sampling.
        cols = static_cast<std::uint32_t *>(velk_alloc(3 * static_cast<std::size_t>(X) * sizeof(std::uint32_t)));
        rows = static_cast<std::uint8_t *>(velk_alloc(3 * static_cast<std::size_t>(X)));
        ok = cols && rows;
        for (int i = 0; ok && i < 3; i++)
            for (std::uint32_t x = 0; x < X; x++)
                cols[i * X + x] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(x) *
                                                             static_cast<unsigned>(planes[i].h) / f->hmax);
        for (std::uint32_t y = 0; ok && y < Y; y++) {
            const std::uint8_t *yy = sample_row(planes[0], f, y, cols, rows);
            const std::uint8_t *cb = sample_row(planes[1], f, y, cols + X, rows + X);
            const std::uint8_t *cr = sample_row(planes[2], f, y, cols + 2 * X, rows + 2 * X);
            s.colour(yy, cb, cr, image->pixels + static_cast<std::size_t>(y) * X * 3, X);
        }
    }
    velk_free(cols);
    velk_free(rows);
    for (plane &p : planes)
        velk_free(p.data);
    if (!ok) {
        velk_free(image->pixels);
        image->pixels = nullptr;
        return 0;
    }
    return 1;
}
