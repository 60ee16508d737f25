// CRC-32 by carry-less multiplication (on 512-bit registers where they allow
// it) where the processor has them (on the path util/simd names), else eight
// bytes a step over tables made at compile time; Adler-32 thirty-two bytes a
// step on AVX2 and SSE, sixteen on the plain path, the sums reduced as
// late as they can be without overflowing. Long runs of CRC-32 below the 512-bit path are first folded
// without multiplying, over a sparse multiple of the polynomial, on the
// widest chunks the path has. Every path gives the same values.
#include "codec/crc.h"

#include <array>
#include <cstring>
#include <utility>

#include "codec/le_bytes.h"
#include "util/simd.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define CRC_X86 1
#include <immintrin.h>
#endif

namespace {

using crc_tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr crc_tables make_tables()
{
    crc_tables t{};
    for (std::uint32_t n = 0; n < 256; n++) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; n++)
        for (int k = 1; k < 8; k++)
            t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xff];
    return t;
}

constexpr crc_tables CRC = make_tables();

// Sums stay below 2^32 for this many bytes before they must be reduced: from
// a and b below the modulus, n bytes of 255 leave b at most
// 255 n (n + 1) / 2 + (n + 1) (ADLER_MOD - 1).
constexpr std::size_t ADLER_RUN = 5552;
constexpr std::uint32_t ADLER_MOD = 65521;
constexpr std::uint64_t adler_b_bound(std::uint64_t n)
{
    return 255 * n * (n + 1) / 2 + (n + 1) * (ADLER_MOD - 1);
}
static_assert(adler_b_bound(ADLER_RUN) <= 0xffffffffu && adler_b_bound(ADLER_RUN + 1) > 0xffffffffu,
              "the longest run without a reduction");

// The register after eight more bytes.
inline std::uint32_t crc_tables_step(std::uint32_t c, const unsigned char *p)
{
    std::uint32_t lo, hi;
    memcpy(&lo, p, 4);
    memcpy(&hi, p + 4, 4);
    lo ^= c;
    return CRC[7][lo & 0xff] ^ CRC[6][(lo >> 8) & 0xff] ^ CRC[5][(lo >> 16) & 0xff] ^ CRC[4][lo >> 24] ^
           CRC[3][hi & 0xff] ^ CRC[2][(hi >> 8) & 0xff] ^ CRC[1][(hi >> 16) & 0xff] ^ CRC[0][hi >> 24];
}

// a * b mod P, bit 31 being x^0 (the reflected order of the register).
constexpr std::uint32_t mul_mod_p(std::uint32_t a, std::uint32_t b)
{
    std::uint32_t product = 0;
    for (std::uint32_t m = 1u << 31; m; m >>= 1) {
        if (a & m)
            product ^= b;
        b = b & 1 ? (b >> 1) ^ 0xEDB88320u : b >> 1;
    }
    return product;
}

// x^e mod P.
constexpr std::uint32_t x_pow(std::uint64_t e)
{
    std::uint32_t r = 1u << 31, x2k = 1u << 30; // x^0 and x^1
    for (; e; e >>= 1) {
        if (e & 1)
            r = mul_mod_p(x2k, r);
        x2k = mul_mod_p(x2k, x2k);
    }
    return r;
}

// x^(8 * bytes) mod P: what a register is multiplied by when that many
// bytes follow it.
constexpr std::uint32_t shift_of_bytes(std::size_t bytes)
{
    return x_pow(8 * bytes);
}

// Each table step waits on the one before; three runs of 4 KiB, the second
// and third from a zero register, go side by side and are joined after (the
// register is linear in its input: shifted past the bytes that follow, the
// registers of the pieces add up to the whole's).
constexpr std::size_t STREAM = 4096;
constexpr std::uint32_t STREAM_SHIFT = shift_of_bytes(STREAM);
static_assert(mul_mod_p(1u << 31, 0x12345678u) == 0x12345678u, "x^0 is the unit");

// The register (not inverted) over the tables.
std::uint32_t crc_tables_run(std::uint32_t c, const unsigned char *p, std::size_t len)
{
    for (; len >= 3 * STREAM; p += 3 * STREAM, len -= 3 * STREAM) {
        std::uint32_t a = c, b = 0, d = 0;
        for (std::size_t i = 0; i < STREAM; i += 8) {
            a = crc_tables_step(a, p + i);
            b = crc_tables_step(b, p + STREAM + i);
            d = crc_tables_step(d, p + 2 * STREAM + i);
        }
        c = mul_mod_p(STREAM_SHIFT, mul_mod_p(STREAM_SHIFT, a) ^ b) ^ d;
    }
    for (; len >= 8; p += 8, len -= 8)
        c = crc_tables_step(c, p);
    while (len--)
        c = CRC[0][(c ^ *p++) & 0xff] ^ (c >> 8);
    return c;
}

// A sparse multiple of P: x^300 + x^155 + x^117 + x^89 + 1. Squaring is
// linear over GF(2), so the same sum holds with x^(2^j) in place of x, among
// them y = x^(8w) for a chunk of w bytes (w a power of two). A chunk at y^e
// thus weighs in the CRC as copies of itself at y^(e-145), y^(e-183),
// y^(e-211) and y^(e-300) together: XORed into the chunks that many further
// on, it can be dropped. Pushed on chunk by chunk, a message folds into its
// last 300 chunks with no multiplication at all: five loads, four XORs and a
// store a chunk, twice as fast as the carry-less folding below where those
// multiplies are 128 bits wide, and several times the tables. Each chunk is
// pulled from the four chunks that reach it, kept in a ring of the last 512.
constexpr std::size_t SPARSE_SPAN = 300;
constexpr std::size_t SPARSE_STEPS[4] = {145, 183, 211, 300};
constexpr std::size_t SPARSE_RING = 512;
static_assert((x_pow(300) ^ x_pow(155) ^ x_pow(117) ^ x_pow(89) ^ x_pow(0)) == 0, "a multiple of P");
static_assert((x_pow(300 * 256) ^ x_pow(155 * 256) ^ x_pow(117 * 256) ^ x_pow(89 * 256) ^ x_pow(0)) == 0,
              "and so in y = x^256");
static_assert((x_pow(300 * 32) ^ x_pow(155 * 32) ^ x_pow(117 * 32) ^ x_pow(89 * 32) ^ x_pow(0)) == 0,
              "and in y = x^32, the four-byte grain of a tail");

// Chunks of 16 and 32 bytes; the compiler's vector types leave the code one
// for both, the instructions chosen by the caller's target.
typedef std::uint64_t chunk16 __attribute__((vector_size(16)));
typedef std::uint64_t chunk32 __attribute__((vector_size(32)));

// Chunks k .. stop - 1, each XORed with the chunks that reach it over the
// steps TAPS names (bit j: SPARSE_STEPS[j]), into the ring, or with TAIL into
// `tail`. The loop runs in stretches over which no slot index wraps, so that
// a chunk is a load, an XOR and a load for each step, and a store.
template <class V, unsigned TAPS, bool TAIL>
[[gnu::always_inline]] inline void sparse_pull(V *ring, const unsigned char *p, std::size_t k, std::size_t stop,
                                               unsigned char *tail)
{
    while (k < stop) {
        std::size_t run = stop - k;
        const std::size_t at = k % SPARSE_RING;
        run = run < SPARSE_RING - at ? run : SPARSE_RING - at;
        const V *r[4];
        for (unsigned j = 0; j < 4; j++) {
            const std::size_t from = (k - SPARSE_STEPS[j]) % SPARSE_RING;
            r[j] = ring + from;
            if (TAPS >> j & 1)
                run = run < SPARSE_RING - from ? run : SPARSE_RING - from;
        }
        const unsigned char *src = p + k * sizeof(V);
#pragma GCC unroll 2
        for (std::size_t i = 0; i < run; i++) {
            V x;
            memcpy(&x, src + i * sizeof(V), sizeof(V));
            if constexpr (TAPS & 1)
                x ^= r[0][i];
            if constexpr (TAPS & 2)
                x ^= r[1][i];
            if constexpr (TAPS & 4)
                x ^= r[2][i];
            if constexpr (TAPS & 8)
                x ^= r[3][i];
            if constexpr (TAIL)
                memcpy(tail + i * sizeof(V), &x, sizeof(V));
            else
                ring[at + i] = x;
        }
        if constexpr (TAIL)
            tail += run * sizeof(V);
        k += run;
    }
}

// sparse_pull with the steps chosen at run time.
template <class V, bool TAIL, unsigned... TAPS>
[[gnu::always_inline]] inline void sparse_pull_over(unsigned taps, V *ring, const unsigned char *p, std::size_t k,
                                                    std::size_t stop, unsigned char *tail,
                                                    std::integer_sequence<unsigned, TAPS...>)
{
    ((taps == TAPS ? sparse_pull<V, TAPS, TAIL>(ring, p, k, stop, tail) : void()), ...);
}

// The chunks after the first of a message shorter than twice the span, whose tail
// begins before the last step reaches into it: cut where the steps that
// reach a chunk change, and each stretch pulled over its own.
template <class V>
[[gnu::always_inline]] inline void sparse_pull_short(V *ring, const unsigned char *p, std::size_t n,
                                                     unsigned char *tail)
{
    const std::size_t end = n - SPARSE_SPAN;
    // In order, 1 <= end < n.
    std::size_t cuts[11] = {1, end, n};
    std::size_t count = 3;
    for (std::size_t s : SPARSE_STEPS)
        for (std::size_t at : {s, end + s})
            if (at > 1 && at < n) {
                std::size_t i = count++;
                for (; cuts[i - 1] > at; i--)
                    cuts[i] = cuts[i - 1];
                cuts[i] = at;
            }
    for (std::size_t i = 0; i + 1 < count; i++) {
        const std::size_t k = cuts[i], stop = cuts[i + 1];
        if (k == stop)
            continue;
        unsigned taps = 0;
        for (unsigned j = 0; j < 4; j++)
            if (SPARSE_STEPS[j] <= k && (k < end || k - SPARSE_STEPS[j] < end))
                taps |= 1u << j;
        if (k < end)
            sparse_pull_over<V, false>(taps, ring, p, k, stop, nullptr, std::make_integer_sequence<unsigned, 16>());
        else
            sparse_pull_over<V, true>(taps, ring, p, k, stop, tail + (k - end) * sizeof(V),
                                      std::make_integer_sequence<unsigned, 16>());
    }
}

// The n chunks of p (n more than SPARSE_SPAN; on 16-byte chunks at least
// twice it) folded into their last SPARSE_SPAN, written to `tail`: the
// register over `tail` from 0 is the register over the chunks from c. A
// chunk is reached only over the steps that land inside the message, and
// one of the tail only from the chunks that push (those before the tail).
template <class V>
[[gnu::always_inline]] inline void sparse_fold(std::uint32_t c, const unsigned char *p, std::size_t n,
                                               unsigned char *tail)
{
    static_assert(SPARSE_RING > SPARSE_SPAN && (SPARSE_RING & (SPARSE_RING - 1)) == 0);
    static_assert(SPARSE_STEPS[3] == SPARSE_SPAN);
    alignas(64) V ring[SPARSE_RING];
    const std::size_t end = n - SPARSE_SPAN;
    // The starting register goes into the first four bytes, as a register
    // XORed into the bytes that follow it does.
    unsigned char first[sizeof(V)];
    memcpy(first, p, sizeof(V));
    std::uint32_t head;
    memcpy(&head, first, 4);
    head ^= c;
    memcpy(first, &head, 4);
    memcpy(&ring[0], first, sizeof(V));
    constexpr std::size_t S0 = SPARSE_STEPS[0], S1 = SPARSE_STEPS[1], S2 = SPARSE_STEPS[2], S3 = SPARSE_STEPS[3];
    if constexpr (sizeof(V) == 32) {
        if (end < S3) {
            sparse_pull_short<V>(ring, p, n, tail);
            return;
        }
    }
    // The steps come in one by one, then leave the tail one by one.
    sparse_pull<V, 0, false>(ring, p, 1, S0, nullptr);
    sparse_pull<V, 1, false>(ring, p, S0, S1, nullptr);
    sparse_pull<V, 3, false>(ring, p, S1, S2, nullptr);
    sparse_pull<V, 7, false>(ring, p, S2, S3, nullptr);
    sparse_pull<V, 15, false>(ring, p, S3, end, nullptr);
    sparse_pull<V, 15, true>(ring, p, end, end + S0, tail);
    sparse_pull<V, 14, true>(ring, p, end + S0, end + S1, tail + S0 * sizeof(V));
    sparse_pull<V, 12, true>(ring, p, end + S1, end + S2, tail + S1 * sizeof(V));
    sparse_pull<V, 8, true>(ring, p, end + S2, n, tail + S2 * sizeof(V));
}

// The same fold at a finer grain (y = x^(8G), G bytes a unit) over a buffer
// of our own, in place, W bytes at a time: no step is shorter than a
// vector, so every byte a vector pulls is final. `b` has SPARSE_SPAN * G zero
// bytes before it (what the first bytes pull) and room for W more after it;
// its last SPARSE_SPAN * G bytes, pulled only from the bytes before them, go
// to `out`, which has room for W more. A step of the grain reaches back
// 145 G bytes: at four bytes or more the bytes a vector pulls were stored
// some 18 steps before and are in the cache, where at one or two a vector
// waits for stores still on their way.
using crc_rest = std::uint32_t (*)(std::uint32_t, const unsigned char *, std::size_t);
template <class V> [[gnu::always_inline]] inline void sparse_xor(V &x, const unsigned char *at)
{
    V v;
    memcpy(&v, at, sizeof(V));
    x ^= v;
}

template <class V, std::size_t G>
[[gnu::always_inline]] inline void sparse_grain(unsigned char *b, std::size_t len, unsigned char *out)
{
    constexpr std::size_t W = sizeof(V), S0 = SPARSE_STEPS[0] * G, S1 = SPARSE_STEPS[1] * G,
                          S2 = SPARSE_STEPS[2] * G, S3 = SPARSE_STEPS[3] * G, SPAN = SPARSE_SPAN * G;
    static_assert(S0 >= W);
    const std::size_t end = len - SPAN;
    std::size_t j = 0;
    for (; j + W <= end; j += W) {
        V x;
        memcpy(&x, b + j, W);
        sparse_xor(x, b + j - S0);
        sparse_xor(x, b + j - S1);
        sparse_xor(x, b + j - S2);
        sparse_xor(x, b + j - S3);
        memcpy(b + j, &x, W);
    }
    for (; j < end; j++)
        b[j] ^= b[j - S0] ^ b[j - S1] ^ b[j - S2] ^ b[j - S3];
    memcpy(out, b + end, SPAN);
    memset(b + end, 0, SPAN + W);
    for (std::size_t i = 0; i < SPAN; i += W) {
        V x;
        memcpy(&x, out + i, W);
        sparse_xor(x, b + end + i - S0);
        sparse_xor(x, b + end + i - S1);
        sparse_xor(x, b + end + i - S2);
        sparse_xor(x, b + end + i - S3);
        memcpy(out + i, &x, W);
    }
}

// The fold over the whole chunks of p, its tail folded again at grain G,
// from a multiple of 64 as the chunks are; the last bytes of both go on
// through `rest`. On 32-byte chunks the rest is the carry-less multiplies,
// which take the 1200 bytes of a four-byte grain whole, where finer grains
// would cost more than they save them; 16-byte chunks, whose rest may be the
// tables, keep the byte grain's 300.
template <class V, std::size_t G>
[[gnu::always_inline]] inline std::uint32_t crc_sparse(std::uint32_t c, const unsigned char *p, std::size_t len,
                                                       crc_rest rest)
{
    const std::size_t n = len / sizeof(V);
    constexpr std::size_t TAIL = SPARSE_SPAN * sizeof(V), FINE = SPARSE_SPAN * G, LEAD = (FINE + 63) / 64 * 64;
    alignas(64) unsigned char buf[LEAD + TAIL + sizeof(V)];
    alignas(64) unsigned char out[FINE + sizeof(V)];
    memset(buf + LEAD - FINE, 0, FINE);
    sparse_fold<V>(c, p, n, buf + LEAD);
    sparse_grain<V, G>(buf + LEAD, TAIL, out);
    c = rest(0, out, FINE);
    return rest(c, p + n * sizeof(V), len - n * sizeof(V));
}

// The shortest runs folded: on 32-byte chunks, one more than the span; on
// 16-byte ones, where the fold gains less over the multiplies, twice the span.
constexpr std::size_t SPARSE_MIN16 = 2 * SPARSE_SPAN * 16;
constexpr std::size_t SPARSE_MIN32 = (SPARSE_SPAN + 1) * 32;

// Not inlined, as the folds below: their 13 or 28 KiB of stack stay out of
// short calls.
[[gnu::noinline]] std::uint32_t crc_plain_sparse(std::uint32_t c, const unsigned char *p, std::size_t len)
{
    return crc_sparse<chunk16, 1>(c, p, len, crc_tables_run);
}

// The register over the plain loops: long runs folded on 16-byte chunks
// (the compiler's own vectors, which every processor of the architecture
// has), the rest over the tables.
std::uint32_t crc_plain(std::uint32_t c, const unsigned char *p, std::size_t len)
{
    if (len >= SPARSE_MIN16)
        return crc_plain_sparse(c, p, len);
    return crc_tables_run(c, p, len);
}

#ifdef CRC_X86
// Folding constants of the reflected polynomial: x^(32·k) mod P for the
// distances of four blocks (k1, k2), one block (k3, k4) and the last 64 bits
// (k5), then the Barrett pair (P and floor(x^64 / P)), all bit-reflected.
alignas(16) constexpr std::uint64_t K1K2[2] = {0x0154442bd4, 0x01c6e41596};
alignas(16) constexpr std::uint64_t K3K4[2] = {0x01751997d0, 0x00ccaa009e};
alignas(16) constexpr std::uint64_t K5K0[2] = {0x0163cd6124, 0};
alignas(16) constexpr std::uint64_t POLY[2] = {0x01db710641, 0x01f7011641};

__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next)
{
    __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// Four lanes of 128 bits, the folded state of the bytes read so far.
struct clmul_lanes {
    __m128i x1, x2, x3, x4;
};

// The register over len bytes, len at least 64 and a multiple of 16: four
// lanes of 128 bits folded forward 64 bytes a step, joined into one, folded
// down to 64 bits and reduced to 32. With lanes given, v continues from them
// instead of starting with the register.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t crc_clmul_lanes(std::uint32_t c, const unsigned char *p,
                                                                       std::size_t len, const clmul_lanes *from)
{
    const __m128i *v = reinterpret_cast<const __m128i *>(p);
    __m128i x1, x2, x3, x4;
    if (from) {
        x1 = from->x1;
        x2 = from->x2;
        x3 = from->x3;
        x4 = from->x4;
    } else {
        x1 = _mm_xor_si128(_mm_loadu_si128(v), _mm_cvtsi32_si128(static_cast<int>(c)));
        x2 = _mm_loadu_si128(v + 1);
        x3 = _mm_loadu_si128(v + 2);
        x4 = _mm_loadu_si128(v + 3);
        v += 4;
        len -= 64;
    }
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i *>(K1K2));
    while (len >= 64) {
        x1 = fold(x1, k, _mm_loadu_si128(v));
        x2 = fold(x2, k, _mm_loadu_si128(v + 1));
        x3 = fold(x3, k, _mm_loadu_si128(v + 2));
        x4 = fold(x4, k, _mm_loadu_si128(v + 3));
        v += 4;
        len -= 64;
    }
    k = _mm_load_si128(reinterpret_cast<const __m128i *>(K3K4));
    x1 = fold(x1, k, x2);
    x1 = fold(x1, k, x3);
    x1 = fold(x1, k, x4);
    while (len >= 16) {
        x1 = fold(x1, k, _mm_loadu_si128(v));
        v++;
        len -= 16;
    }
    // 128 bits to 64, then 64 to 32 with Barrett's reduction.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k, 0x10));
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(K5K0));
    x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), k, 0x00));
    k = _mm_load_si128(reinterpret_cast<const __m128i *>(POLY));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), k, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), k, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

// The same fold over 512-bit registers where the processor has carry-less
// multiplication on them: four registers folded forward 256 bytes a step
// (x^(2048 ± 32) mod P), joined into one 64 bytes apart, whose four 128-bit
// lanes then go on as above. len at least 256 and a multiple of 16.
alignas(64) constexpr std::uint64_t K256[8] = {0x011542778a, 0x01322d1430, 0x011542778a, 0x01322d1430,
                                               0x011542778a, 0x01322d1430, 0x011542778a, 0x01322d1430};
alignas(64) constexpr std::uint64_t K1K2_WIDE[8] = {0x0154442bd4, 0x01c6e41596, 0x0154442bd4, 0x01c6e41596,
                                                    0x0154442bd4, 0x01c6e41596, 0x0154442bd4, 0x01c6e41596};

__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) inline __m512i fold512(__m512i x, __m512i k, __m512i next)
{
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11), next,
                                     0x96);
}

__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) std::uint32_t crc_vpclmul_run(std::uint32_t c,
                                                                                           const unsigned char *p,
                                                                                           std::size_t len)
{
    __m512i z0 = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(c))));
    __m512i z1 = _mm512_loadu_si512(p + 64);
    __m512i z2 = _mm512_loadu_si512(p + 128);
    __m512i z3 = _mm512_loadu_si512(p + 192);
    p += 256;
    len -= 256;
    __m512i k = _mm512_load_si512(K256);
    while (len >= 256) {
        z0 = fold512(z0, k, _mm512_loadu_si512(p));
        z1 = fold512(z1, k, _mm512_loadu_si512(p + 64));
        z2 = fold512(z2, k, _mm512_loadu_si512(p + 128));
        z3 = fold512(z3, k, _mm512_loadu_si512(p + 192));
        p += 256;
        len -= 256;
    }
    k = _mm512_load_si512(K1K2_WIDE);
    z0 = fold512(z0, k, z1);
    z0 = fold512(z0, k, z2);
    z0 = fold512(z0, k, z3);
    alignas(64) __m128i wide[4];
    _mm512_store_si512(wide, z0);
    const clmul_lanes lanes{wide[0], wide[1], wide[2], wide[3]};
    // The upper halves cleared before the 128-bit code that follows (and
    // every caller's): left in use they slow each later SSE instruction.
    _mm256_zeroupper();
    return crc_clmul_lanes(0, p, len, &lanes);
}

std::uint32_t crc_clmul(std::uint32_t c, const unsigned char *p, std::size_t len);

__attribute__((target("avx2"), noinline)) std::uint32_t crc_sparse32(std::uint32_t c, const unsigned char *p, std::size_t len)
{
    return crc_sparse<chunk32, 4>(c, p, len, crc_clmul);
}

[[gnu::noinline]] std::uint32_t crc_sparse16(std::uint32_t c, const unsigned char *p, std::size_t len)
{
    return crc_sparse<chunk16, 1>(c, p, len, crc_clmul);
}

std::uint32_t crc_clmul(std::uint32_t c, const unsigned char *p, std::size_t len)
{
    const int path = velk_simd_path();
    if (path < VELK_SIMD_AVX512) {
        if (len >= SPARSE_MIN32 + 32 && path >= VELK_SIMD_AVX2) {
            // Chunks read from a multiple of 32: a load across two cache
            // lines costs two, and the fold is bound by its loads.
            const std::size_t head = -reinterpret_cast<std::uintptr_t>(p) & 31;
            return crc_sparse32(crc_tables_run(c, p, head), p + head, len - head);
        }
        if (len >= SPARSE_MIN16)
            return crc_sparse16(c, p, len);
    }
    if (len >= 64) {
        std::size_t n = len & ~static_cast<std::size_t>(15);
        c = n >= 256 && path >= VELK_SIMD_AVX512 ? crc_vpclmul_run(c, p, n) : crc_clmul_lanes(c, p, n, nullptr);
        p += n;
        len -= n;
    }
    return crc_tables_run(c, p, len);
}

#endif

// The byte loop, for the last few bytes of a run and for short calls.
std::uint32_t adler_bytes(std::uint32_t a, std::uint32_t b, const unsigned char *p, std::size_t len)
{
    while (len--) {
        a += *p++;
        b += a;
    }
    return (b % ADLER_MOD << 16) | a % ADLER_MOD;
}

// Sixteen bytes a step on any processor, in the compiler's own 128-bit
// vectors of two 64-bit words (one register where the processor has them).
// Each byte position keeps its running byte sum and the sum of those sums,
// which together give the weighted sum at the end of a run. Over a group of at
// most ADLER_GROUP steps both are kept as four 16-bit fields of a word (the
// even bytes in one word, the odd in another), which a 64-bit addition adds
// without a carry crossing fields; after a group they are spread into 32-bit
// fields. The step is thus two masks, a shift and four additions. Every field
// is read back by shifts and masks on the word, the same on any byte order.
typedef std::uint64_t adler_words __attribute__((vector_size(16)));

// A group's sum of running sums is at most 255 * m * (m - 1) / 2 per field.
constexpr std::uint32_t ADLER_GROUP = 23;
static_assert(255u * ADLER_GROUP * (ADLER_GROUP - 1) / 2 <= 0xffffu, "a group's sums fit 16-bit fields");
// Over a run a position's sum of running sums is at most
// 255 * s * (s - 1) / 2 for s = ADLER_RUN / 16 steps, a 32-bit field.
static_assert(255ull * (ADLER_RUN / 16) * (ADLER_RUN / 16 - 1) / 2 <= 0xffffffffu, "a run's sums fit 32-bit fields");

std::uint32_t adler_plain(std::uint32_t adler, const unsigned char *p, std::size_t len)
{
    constexpr std::uint64_t BYTE_FIELDS = 0x00ff00ff00ff00ffull, HALF_FIELDS = 0x0000ffff0000ffffull;
    // The byte position (in a word of 8) of the low 32-bit field of each
    // spread sum: even bytes' fields 0 and 2, their fields 1 and 3, then the
    // odd bytes' alike; the high field is 4 bytes further on.
    constexpr int FIELD_BYTE[4] = {0, 2, 1, 3};
    std::uint32_t a = adler & 0xffff, b = adler >> 16;
    while (len >= 16) {
        std::size_t steps = len / 16;
        if (steps > ADLER_RUN / 16)
            steps = ADLER_RUN / 16;
        len -= steps * 16;
        b += a * static_cast<std::uint32_t>(steps * 16);
        adler_words sum[4] = {}, earlier[4] = {};
        while (steps) {
            const std::uint32_t m = steps < ADLER_GROUP ? static_cast<std::uint32_t>(steps) : ADLER_GROUP;
            steps -= m;
            adler_words sum_even = {}, sum_odd = {}, earlier_even = {}, earlier_odd = {};
#pragma GCC unroll 2
            for (std::uint32_t k = 0; k < m; k++) {
                const adler_words d = {velk_le64(p), velk_le64(p + 8)};
                earlier_even += sum_even;
                earlier_odd += sum_odd;
                sum_even += d & BYTE_FIELDS;
                sum_odd += (d >> 8) & BYTE_FIELDS;
                p += 16;
            }
            const adler_words group_sum[4] = {sum_even & HALF_FIELDS, (sum_even >> 16) & HALF_FIELDS,
                                              sum_odd & HALF_FIELDS, (sum_odd >> 16) & HALF_FIELDS};
            const adler_words group_earlier[4] = {earlier_even & HALF_FIELDS, (earlier_even >> 16) & HALF_FIELDS,
                                                  earlier_odd & HALF_FIELDS, (earlier_odd >> 16) & HALF_FIELDS};
            for (int q = 0; q < 4; q++) {
                earlier[q] += sum[q] * m + group_earlier[q];
                sum[q] += group_sum[q];
            }
        }
        // Totals wrap modulo 2^32 alike and stay below it over a run (see
        // ADLER_RUN); a byte at position i of 16 weighs 16 - i.
        for (int q = 0; q < 4; q++)
            for (int word = 0; word < 2; word++)
                for (int half = 0; half < 2; half++) {
                    const std::uint32_t s = static_cast<std::uint32_t>(sum[q][word] >> (32 * half));
                    const std::uint32_t e = static_cast<std::uint32_t>(earlier[q][word] >> (32 * half));
                    const std::uint32_t at = static_cast<std::uint32_t>(8 * word + FIELD_BYTE[q] + 4 * half);
                    a += s;
                    b += 16 * e + (16 - at) * s;
                }
        a %= ADLER_MOD;
        b %= ADLER_MOD;
    }
    return adler_bytes(a, b, p, len);
}

#ifdef CRC_X86
// The AVX2 path's blocks of 32 bytes in two 16-byte halves (see adler_avx2):
// the two halves' sums are independent work, which keeps the loop's speed
// from hanging on where it lands in the cache lines.
__attribute__((target("ssse3,sse4.1"))) std::uint32_t adler_sse(std::uint32_t adler, const unsigned char *p,
                                                                std::size_t len)
{
    const __m128i taps_first = _mm_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17);
    const __m128i taps_second = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i zero = _mm_setzero_si128();
    std::uint32_t a = adler & 0xffff, b = adler >> 16;
    while (len >= 32) {
        std::size_t n = len / 32;
        if (n > ADLER_RUN / 32)
            n = ADLER_RUN / 32;
        len -= n * 32;
        b += a * static_cast<std::uint32_t>(n * 32);
        __m128i sum = zero, weighted_first = zero, weighted_second = zero, earlier = zero;
        while (n--) {
            __m128i d0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            __m128i d1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
            earlier = _mm_add_epi32(earlier, sum);
            sum = _mm_add_epi32(sum, _mm_add_epi32(_mm_sad_epu8(d0, zero), _mm_sad_epu8(d1, zero)));
            weighted_first =
                _mm_add_epi32(weighted_first, _mm_madd_epi16(_mm_maddubs_epi16(d0, taps_first), ones));
            weighted_second =
                _mm_add_epi32(weighted_second, _mm_madd_epi16(_mm_maddubs_epi16(d1, taps_second), ones));
            p += 32;
        }
        __m128i weighted = _mm_add_epi32(_mm_add_epi32(weighted_first, weighted_second), _mm_slli_epi32(earlier, 5));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4e));
        weighted = _mm_add_epi32(weighted, _mm_shuffle_epi32(weighted, 0x4e));
        weighted = _mm_add_epi32(weighted, _mm_shuffle_epi32(weighted, 0xb1));
        a += static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum));
        b += static_cast<std::uint32_t>(_mm_cvtsi128_si32(weighted));
        a %= ADLER_MOD;
        b %= ADLER_MOD;
    }
    return adler_bytes(a, b, p, len);
}
#endif

#ifdef CRC_X86
__attribute__((target("avx2"))) std::uint32_t sum_lanes(__m256i v)
{
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4e));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xb1));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(s));
}

// Blocks of 32 bytes: the byte sum through sums of absolute differences, the
// weighted sum (32 down to 1) through multiply-adds, and each earlier block's
// byte sum counted 32 times for every later block. A run of at most 5536
// bytes keeps every sum below 2^32, as the plain loop's does (lane sums wrap
// alike, and only their total is kept).
__attribute__((target("avx2"))) std::uint32_t adler_avx2(std::uint32_t adler, const unsigned char *p,
                                                         std::size_t len)
{
    constexpr std::size_t RUN_BLOCKS = ADLER_RUN / 32;
    const __m256i taps = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                          14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i zero = _mm256_setzero_si256();
    std::uint32_t a = adler & 0xffff, b = adler >> 16;
    while (len >= 32) {
        std::size_t n = len / 32;
        if (n > RUN_BLOCKS)
            n = RUN_BLOCKS;
        len -= n * 32;
        b += a * static_cast<std::uint32_t>(n * 32);
        __m256i sum = zero, weighted = zero, earlier = zero;
        while (n--) {
            __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
            earlier = _mm256_add_epi32(earlier, sum);
            sum = _mm256_add_epi32(sum, _mm256_sad_epu8(d, zero));
            weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(d, taps), ones));
            p += 32;
        }
        weighted = _mm256_add_epi32(weighted, _mm256_slli_epi32(earlier, 5));
        a += sum_lanes(sum);
        b += sum_lanes(weighted);
        a %= ADLER_MOD;
        b %= ADLER_MOD;
    }
    return adler_bytes(a, b, p, len);
}

bool has_clmul()
{
    return velk_simd_path() >= VELK_SIMD_SSE;
}

bool has_avx2()
{
    return velk_simd_path() >= VELK_SIMD_AVX2;
}
#endif

} // namespace

std::uint32_t velk_crc32(std::uint32_t crc, const void *data, std::size_t len)
{
    if (!data)
        return crc;
    const unsigned char *p = static_cast<const unsigned char *>(data);
#ifdef CRC_X86
    if (has_clmul())
        return ~crc_clmul(~crc, p, len);
#endif
    return ~crc_plain(~crc, p, len);
}

std::uint32_t velk_adler32(std::uint32_t adler, const void *data, std::size_t len)
{
    if (!data)
        return adler;
    const unsigned char *p = static_cast<const unsigned char *>(data);
#ifdef CRC_X86
    if (has_avx2())
        return adler_avx2(adler, p, len);
    if (has_clmul())
        return adler_sse(adler, p, len);
#endif
    return adler_plain(adler, p, len);
}

std::uint32_t velk_crc32_plain(std::uint32_t crc, const void *data, std::size_t len)
{
    if (!data)
        return crc;
    return ~crc_plain(~crc, static_cast<const unsigned char *>(data), len);
}

std::uint32_t velk_adler32_plain(std::uint32_t adler, const void *data, std::size_t len)
{
    if (!data)
        return adler;
    return adler_plain(adler, static_cast<const unsigned char *>(data), len);
}
