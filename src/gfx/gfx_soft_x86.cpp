// The software rasteriser's vector spans for x86-64 with AVX2 (chosen at run
// time): eight pixels at a time, to exactly the pixels of the plain loops.
#include "gfx/gfx_soft.h"
#include "util/simd.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define SOFT_X86 1
#include <immintrin.h>
#endif

namespace {

#ifdef SOFT_X86
#define AVX2 __attribute__((target("avx2")))

// The high halves of two vectors of four 64-bit values, where a holds the
// pixels 0, 1, 4, 5 and b the pixels 2, 3, 6, 7: the 32.32 values' whole
// parts in pixel order.
AVX2 inline __m256i whole(__m256i a, __m256i b)
{
    return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0xDD));
}

// The console's 15-bit colour of two channels in 16-bit halves (0..511
// after shading): the dither offset added, clamped to 0..255, cut to 5 bits
// and expanded to 8.
AVX2 inline __m256i console_pair(__m256i c, __m256i dither)
{
    c = _mm256_min_epi16(_mm256_max_epi16(_mm256_add_epi16(c, dither), _mm256_setzero_si256()),
                         _mm256_set1_epi16(255));
    return _mm256_or_si256(_mm256_and_si256(c, _mm256_set1_epi16(0xF8)), _mm256_srli_epi16(c, 5));
}

// blend_pixel of the plain loops, a byte per channel; the top byte is set after.
template <int MODE> AVX2 inline __m256i blend(__m256i back, __m256i front)
{
    if constexpr (MODE == 1)
        return _mm256_adds_epu8(back, front);
    if constexpr (MODE == 2)
        return _mm256_subs_epu8(back, front);
    if constexpr (MODE == 3)
        return _mm256_adds_epu8(back, _mm256_and_si256(_mm256_srli_epi32(front, 2), _mm256_set1_epi32(0x3F3F3F3F)));
    // (B + F) >> 1 without a carry out of the byte.
    __m256i half = _mm256_and_si256(_mm256_srli_epi32(_mm256_xor_si256(back, front), 1), _mm256_set1_epi32(0x7F7F7F7F));
    return _mm256_add_epi8(_mm256_and_si256(back, front), half);
}

// A texel coordinate within one side of the texture, wrapped into it.
AVX2 inline __m256i wrap_once(__m256i c, __m256i size, __m256i max)
{
    c = _mm256_add_epi32(c, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), c), size));
    return _mm256_sub_epi32(c, _mm256_and_si256(_mm256_cmpgt_epi32(c, max), size));
}

// What the pixels of one triangle share, in vector registers.
struct span_consts {
    __m256i off_a[5], off_b[5], step8[5];
    __m256i umax, vmax, w, h, last; // width - 1, height - 1, width, height, texels - 1
    __m128i shift;
    const std::uint8_t *texels;
    const std::uint32_t *lut;
    std::uint32_t *pixels;
    std::int64_t stride;
    const std::int32_t *dither;
};

AVX2 inline void consts_init(span_consts *k, const vspan_tri &t)
{
    // Pixel k of a row is start + k step, in 64-bit arithmetic as the plain
    // loops step it; a holds the pixels 0, 1, 4, 5 of each eight, b 2, 3, 6, 7.
    const __m256i zero = _mm256_setzero_si256();
    for (int i = 0; i < 5; i++) {
        __m256i s1 = _mm256_set1_epi64x(t.step[i]), s2 = _mm256_add_epi64(s1, s1), s4 = _mm256_add_epi64(s2, s2);
        k->off_a[i] = _mm256_add_epi64(_mm256_blend_epi32(zero, s1, 0xCC), _mm256_blend_epi32(zero, s4, 0xF0));
        k->off_b[i] = _mm256_add_epi64(k->off_a[i], s2);
        k->step8[i] = _mm256_add_epi64(s4, s4);
    }
    k->umax = _mm256_set1_epi32(t.tw - 1);
    k->vmax = _mm256_set1_epi32(t.th - 1);
    k->w = _mm256_set1_epi32(t.tw);
    k->h = _mm256_set1_epi32(t.th);
    k->last = _mm256_set1_epi32(t.texel_max);
    k->shift = _mm_cvtsi32_si128(t.tw_shift);
    k->texels = t.texels;
    k->lut = t.lut;
    k->pixels = t.pixels;
    k->stride = t.stride;
    k->dither = t.dither;
}

// Pixels lo..hi of one row from the 32.32 values at lo.
template <bool PS1, int MODE, bool POW2> AVX2 inline void row_pixels(const span_consts &k, const std::int64_t *start, int py, int lo, int hi)
{
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), byte = _mm256_set1_epi32(255);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u)), stp = _mm256_set1_epi32(0x01000000);
    // Look-up entries hold B, G, R, flags from the lowest byte up: red and
    // green go to the halves of a lane, and back to their places after.
    const __m256i to_rg = _mm256_setr_epi8(2, -1, 1, -1, 6, -1, 5, -1, 10, -1, 9, -1, 14, -1, 13, -1, //
                                           2, -1, 1, -1, 6, -1, 5, -1, 10, -1, 9, -1, 14, -1, 13, -1);
    const __m256i from_rg = _mm256_setr_epi8(-1, 2, 0, -1, -1, 6, 4, -1, -1, 10, 8, -1, -1, 14, 12, -1, //
                                             -1, 2, 0, -1, -1, 6, 4, -1, -1, 10, 8, -1, -1, 14, 12, -1);
    __m256i a[5], b[5];
    for (int i = 0; i < 5; i++) {
        __m256i s = _mm256_set1_epi64x(start[i]);
        a[i] = _mm256_add_epi64(s, k.off_a[i]);
        b[i] = _mm256_add_epi64(s, k.off_b[i]);
    }
    const __m256i dither = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(k.dither + 32 * (py & 3) + 8 * (lo & 3)));
    int *dst = reinterpret_cast<int *>(k.pixels + py * k.stride);
    for (int x = lo;; x += 8) {
        __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(hi - x + 1), lane);
        __m256i at;
        if constexpr (POW2) {
            __m256i u = _mm256_and_si256(whole(a[3], b[3]), k.umax);
            __m256i v = _mm256_and_si256(whole(a[4], b[4]), k.vmax);
            at = _mm256_or_si256(_mm256_sll_epi32(v, k.shift), u);
        } else {
            __m256i u = wrap_once(whole(a[3], b[3]), k.w, k.umax);
            __m256i v = wrap_once(whole(a[4], b[4]), k.h, k.vmax);
            at = _mm256_add_epi32(_mm256_mullo_epi32(v, k.w), u);
        }
        // Texel and look-up entry by plain loads: two dependent gathers cost
        // more than sixteen loads on the processors measured, and rows are
        // short. Lanes past the span may lie outside a texture whose sides
        // are not powers of two; they read its last texel instead. The
        // entries go into the vector lane by lane: eight small stores read
        // back as one vector stall until every store has landed.
        if constexpr (!POW2)
            at = _mm256_min_epu32(at, k.last);
        alignas(32) std::uint32_t texel_at[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(texel_at), at);
        auto entry = [&](int j) VELK_ALWAYS_INLINE { return static_cast<int>(k.lut[k.texels[texel_at[j]]]); };
        __m128i lo4 = _mm_cvtsi32_si128(entry(0)), hi4 = _mm_cvtsi32_si128(entry(4));
        lo4 = _mm_insert_epi32(lo4, entry(1), 1);
        hi4 = _mm_insert_epi32(hi4, entry(5), 1);
        lo4 = _mm_insert_epi32(lo4, entry(2), 2);
        hi4 = _mm_insert_epi32(hi4, entry(6), 2);
        lo4 = _mm_insert_epi32(lo4, entry(3), 3);
        hi4 = _mm_insert_epi32(hi4, entry(7), 3);
        __m256i l = _mm256_inserti128_si256(_mm256_castsi128_si256(lo4), hi4, 1);
        __m256i drawn = _mm256_andnot_si256(_mm256_cmpeq_epi32(l, _mm256_setzero_si256()), in);
        // Texel x colour >> 7, red and green in the halves of a lane, blue
        // alone. Colours are 0..255 and texels too: a 16-bit product is whole.
        __m256i colour_rg = _mm256_or_si256(whole(a[0], b[0]), _mm256_slli_epi32(whole(a[1], b[1]), 16));
        __m256i rg = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(l, to_rg), colour_rg), 7);
        __m256i bl = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_and_si256(l, byte), whole(a[2], b[2])), 7);
        if constexpr (PS1) {
            rg = console_pair(rg, dither);
            bl = console_pair(bl, dither);
        } else {
            rg = _mm256_min_epi16(rg, _mm256_set1_epi16(255));
            bl = _mm256_min_epi16(bl, _mm256_set1_epi16(255));
        }
        __m256i out = _mm256_or_si256(_mm256_shuffle_epi8(rg, from_rg), _mm256_and_si256(bl, byte));
        // Eight pixels inside the row are read and written whole, the
        // undrawn ones written back as they were (the row is this band's
        // alone): a masked store costs far more on some processors. The
        // row's last few pixels take the masked store.
        const bool whole_row = x + 8 <= k.stride;
        __m256i back = _mm256_setzero_si256();
        if (whole_row)
            back = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(dst + x));
        else if constexpr (MODE != 0)
            back = _mm256_maskload_epi32(dst + x, drawn);
        if constexpr (MODE != 0) {
            __m256i semi = _mm256_cmpeq_epi32(_mm256_and_si256(l, stp), stp);
            out = _mm256_blendv_epi8(out, blend<MODE>(back, out), semi);
        }
        out = _mm256_or_si256(out, opaque);
        if (whole_row)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + x), _mm256_blendv_epi8(back, out, drawn));
        else
            _mm256_maskstore_epi32(dst + x, drawn, out);
        if (x + 8 > hi)
            break;
        for (int i = 0; i < 5; i++) {
            a[i] = _mm256_add_epi64(a[i], k.step8[i]);
            b[i] = _mm256_add_epi64(b[i], k.step8[i]);
        }
    }
}

using tri_fn = void (*)(const vspan_tri &, const raster_tri &, int, int);

// The 32.32 values at each row's first pixel come from the planes exactly as
// the plain loops compute them: (start + dx a) + dy b in double precision,
// times 2^32, truncated.
template <bool PS1, int MODE, bool POW2> AVX2 void rows(const vspan_tri &t, const raster_tri &tri, int ry0, int ry1)
{
    span_consts k;
    consts_init(&k, t);
    const __m256d at = _mm256_loadu_pd(&tri.at[AT_R]), dx = _mm256_loadu_pd(&tri.dx[AT_R]);
    const __m256d dy = _mm256_loadu_pd(&tri.dy[AT_R]), f32 = _mm256_set1_pd(4294967296.0);
    constexpr std::int64_t HALF = 0x80000000LL;
    row_walk w;
    walk_start(w, tri, ry0);
    for (int py = ry0; py <= ry1; py++) {
        int lo, hi;
        if (!walk_row(w, tri, py, ry0, &lo, &hi))
            continue;
        double ca = lo - tri.x0, cb = py - tri.y0;
        __m256d v = _mm256_mul_pd(
            _mm256_add_pd(_mm256_add_pd(at, _mm256_mul_pd(dx, _mm256_set1_pd(ca))), _mm256_mul_pd(dy, _mm256_set1_pd(cb))),
            f32);
        __m128d rg = _mm256_castpd256_pd128(v), bu = _mm256_extractf128_pd(v, 1);
        std::int64_t start[5] = {
            _mm_cvttsd_si64(rg) + HALF,
            _mm_cvttsd_si64(_mm_unpackhi_pd(rg, rg)) + HALF,
            _mm_cvttsd_si64(bu) + HALF,
            _mm_cvttsd_si64(_mm_unpackhi_pd(bu, bu)),
            static_cast<std::int64_t>(((tri.at[AT_V] + tri.dx[AT_V] * ca) + tri.dy[AT_V] * cb) * 4294967296.0),
        };
        // The next row's span lies about where this one does: its cache
        // lines are asked for now, so that they are there when it is drawn
        // (a triangle's rows start new lines of the frame each time).
        if (py < ry1) {
            const std::uint32_t *next = k.pixels + (py + 1) * k.stride;
            const int from = std::max(lo - 8, 0), to = std::min<std::int64_t>(hi + 8, k.stride - 1);
            for (int x = from & ~15; x <= to; x += 16)
                _mm_prefetch(reinterpret_cast<const char *>(next + x), _MM_HINT_T0);
        }
        row_pixels<PS1, MODE, POW2>(k, start, py, lo, hi);
    }
}

// One variant a blend mode, colour mode and texture kind, so that the pixel
// loop tests none.
template <bool POW2> constexpr tri_fn VARIANTS[10] = {
    rows<false, 0, POW2>, rows<false, 1, POW2>, rows<false, 2, POW2>, rows<false, 3, POW2>, rows<false, 5, POW2>,
    rows<true, 0, POW2>,  rows<true, 1, POW2>,  rows<true, 2, POW2>,  rows<true, 3, POW2>,  rows<true, 5, POW2>,
};

void tri_avx2(const vspan_tri &v, const raster_tri &t, int ry0, int ry1)
{
    int mode = v.blend == 5 ? 4 : v.blend >= 1 && v.blend <= 3 ? v.blend : 0;
    int at = (v.ps1 ? 5 : 0) + mode;
    (v.pow2 ? VARIANTS<true>[at] : VARIANTS<false>[at])(v, t, ry0, ry1);
}

bool has_avx2()
{
    return velk_simd_path() >= VELK_SIMD_AVX2;
}
#endif

} // namespace

vspan_fn soft_vector_spans()
{
#ifdef SOFT_X86
    if (has_avx2())
        return tri_avx2;
#endif
    return nullptr;
}

