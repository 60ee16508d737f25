// FLAC encoder of the disc packer's songs and sound-bank clips: blocks of 4096
// frames, per-block stereo choice, fixed predictors, 4-bit Rice parameters.
#include "codec/flac_encode.h"

#include <cstring>

#include "codec/flac_crc.h"
#include "util/mem.h"
#include "util/simd.h"

namespace {

constexpr std::uint32_t BLOCK = 4096;
constexpr std::size_t FIRST_CAPACITY = 65536;
constexpr int MAX_PARTITION_ORDER = 8;
constexpr int MAX_RICE_PARAMETER = 14;
// Room one frame can take at most: a header of 16 bytes, per channel a
// subframe no longer than its header byte and 4096 samples of 17 bits (a
// predicted one is only chosen when shorter), the CRC-16, and slack for the
// bit writer's eight-byte stores.
constexpr std::size_t FRAME_ROOM = 16 + 2 * (1 + (BLOCK * 17 + 7) / 8) + 2 + 32;

enum assignment : std::uint32_t {
    ASSIGN_MONO = 0,
    ASSIGN_INDEPENDENT = 1,
    ASSIGN_LEFT_SIDE = 8,
    ASSIGN_SIDE_RIGHT = 9,
    ASSIGN_MID_SIDE = 10,
};

// Bits go out most significant first; whole bytes are stored eight at a
// time, so the buffer keeps FRAME_ROOM free before each frame begins.
struct bit_writer {
    std::uint8_t *buf;
    std::size_t len; // complete bytes
    std::size_t cap;
    std::uint64_t acc; // pending bits in its low `count` bits
    int count;
};

// Stores the pending whole bytes, keeping fewer than 8 bits back.
inline void flush(bit_writer &w)
{
    if (w.count < 8)
        return;
    std::uint64_t t = __builtin_bswap64(w.acc << (64 - w.count));
    std::memcpy(w.buf + w.len, &t, 8);
    w.len += static_cast<std::size_t>(w.count >> 3);
    w.count &= 7;
}

// The low n bits of v, n in 0..32.
inline void put(bit_writer &w, std::uint32_t v, int n)
{
    if (w.count + n > 64)
        flush(w);
    std::uint64_t bits = n == 32 ? v : v & ((1u << n) - 1);
    w.acc = (w.acc << n) | bits;
    w.count += n;
}

// Zero bits up to the byte boundary; everything pending is stored.
inline void align(bit_writer &w)
{
    if (w.count & 7)
        put(w, 0, 8 - (w.count & 7));
    flush(w);
}

// u >> k zero bits, a one bit, then the k low bits of u.
inline void put_rice(bit_writer &w, std::uint32_t u, int k)
{
    std::uint32_t q = u >> k;
    std::uint32_t tail = (1u << k) | (u & ((1u << k) - 1));
    if (q + 1 + static_cast<std::uint32_t>(k) <= 32) {
        put(w, tail, static_cast<int>(q) + 1 + k);
        return;
    }
    for (; q >= 32; q -= 32)
        put(w, 0, 32);
    put(w, 0, static_cast<int>(q));
    put(w, tail, k + 1);
}

// Keeps at least `need` bytes free after the written ones, doubling.
int reserve(bit_writer &w, std::size_t need)
{
    if (w.cap - w.len >= need)
        return 1;
    std::size_t cap = w.cap ? w.cap : FIRST_CAPACITY;
    while (cap - w.len < need)
        cap *= 2;
    void *p = velk_realloc(w.buf, cap);
    if (!p)
        return 0;
    w.buf = static_cast<std::uint8_t *>(p);
    w.cap = cap;
    return 1;
}

// The format's variable-length frame number (UTF-8 style, up to 36 bits).
void put_frame_number(bit_writer &w, std::uint64_t v)
{
    if (v < 0x80) {
        put(w, static_cast<std::uint32_t>(v), 8);
        return;
    }
    int extra = v < 0x800 ? 1 : v < 0x10000 ? 2 : v < 0x200000 ? 3 : v < 0x4000000 ? 4 : v < 0x80000000u ? 5 : 6;
    std::uint32_t lead_mark = (0xff00u >> (extra + 1)) & 0xff;
    put(w, lead_mark | static_cast<std::uint32_t>(v >> (6 * extra)), 8);
    for (int i = extra - 1; i >= 0; i--)
        put(w, 0x80 | static_cast<std::uint32_t>((v >> (6 * i)) & 0x3f), 8);
}

// Residuals of the published fixed predictor of order 0..4 for samples
// order..count-1, in wrapping 32-bit arithmetic.
void fixed_residual(const std::int32_t *x, std::uint32_t count, std::uint32_t order, std::int32_t *out)
{
    if (order >= count)
        return;
    const std::uint32_t *s = reinterpret_cast<const std::uint32_t *>(x);
    std::uint32_t *r = reinterpret_cast<std::uint32_t *>(out);
    switch (order) {
    case 0:
        for (std::uint32_t i = 0; i < count; i++)
            r[i - order] = s[i];
        break;
    case 1:
        for (std::uint32_t i = 1; i < count; i++)
            r[i - order] = s[i] - s[i - 1];
        break;
    case 2:
        for (std::uint32_t i = 2; i < count; i++)
            r[i - order] = s[i] - 2 * s[i - 1] + s[i - 2];
        break;
    case 3:
        for (std::uint32_t i = 3; i < count; i++)
            r[i - order] = s[i] - 3 * s[i - 1] + 3 * s[i - 2] - s[i - 3];
        break;
    default:
        for (std::uint32_t i = 4; i < count; i++)
            r[i - order] = s[i] - 4 * s[i - 1] + 6 * s[i - 2] - 4 * s[i - 3] + s[i - 4];
        break;
    }
}

// Sum over i = 2..n-1 of |x[i] - 2x[i-1] + x[i-2]|: the stereo choice's
// estimate of a channel's cost.
std::uint64_t second_difference_cost(const std::int32_t *x, std::uint32_t n)
{
    std::uint64_t sum = 0;
    for (std::uint32_t i = 2; i < n; i++) {
        std::int32_t d = x[i] - 2 * x[i - 1] + x[i - 2];
        sum += static_cast<std::uint32_t>(d < 0 ? -d : d);
    }
    return sum;
}

// The same analysis on vectors, for the paths with SIMD (util/simd): eight
// (AVX2) or four lanes of 32 bits, written once over GCC's vector types and
// compiled for each width. The residual is folded as it is made, and every
// sum stays in 32-bit lanes: a block's values are below 2^21 (see
// SUM_CHUNK), so a lane of at most 1024 of them cannot wrap.
template <int L> struct lanes;
template <> struct lanes<4> {
    typedef std::uint32_t u32 __attribute__((vector_size(16)));
    typedef std::int32_t i32 __attribute__((vector_size(16)));
};
template <> struct lanes<8> {
    typedef std::uint32_t u32 __attribute__((vector_size(32)));
    typedef std::int32_t i32 __attribute__((vector_size(32)));
};

// Vectors pass by reference between these helpers: a function without the
// wider instruction set may not take or return them by value.
template <int L> [[gnu::always_inline]] inline void load_lanes(typename lanes<L>::u32 &v, const std::int32_t *p)
{
    std::memcpy(&v, p, sizeof v);
}

template <int L> [[gnu::always_inline]] inline std::uint32_t lane_total(const typename lanes<L>::u32 &v)
{
    std::uint32_t t = 0;
    for (int i = 0; i < L; i++)
        t += v[i];
    return t;
}

// u[0..order-1] = 0, u[i] = the folded residual of order `order` at i.
template <int L>
[[gnu::always_inline]] inline void folded_residual_lanes(const std::int32_t *x, std::uint32_t n, std::uint32_t order,
                                                          std::uint32_t *u)
{
    using u32 = typename lanes<L>::u32;
    using i32 = typename lanes<L>::i32;
    for (std::uint32_t i = 0; i < order; i++)
        u[i] = 0;
    std::uint32_t i = order;
    for (; i + L <= n; i += L) {
        u32 r, a, b, c, d;
        load_lanes<L>(r, x + i);
        switch (order) {
        case 0:
            break;
        case 1:
            load_lanes<L>(a, x + i - 1);
            r -= a;
            break;
        case 2:
            load_lanes<L>(a, x + i - 1);
            load_lanes<L>(b, x + i - 2);
            r += b - 2 * a;
            break;
        case 3:
            load_lanes<L>(a, x + i - 1);
            load_lanes<L>(b, x + i - 2);
            load_lanes<L>(c, x + i - 3);
            r += 3 * (b - a) - c;
            break;
        default:
            load_lanes<L>(a, x + i - 1);
            load_lanes<L>(b, x + i - 2);
            load_lanes<L>(c, x + i - 3);
            load_lanes<L>(d, x + i - 4);
            r += 6 * b - 4 * (a + c) + d;
            break;
        }
        u32 f = (r << 1) ^ __builtin_convertvector(__builtin_convertvector(r, i32) >> 31, u32);
        std::memcpy(u + i, &f, sizeof f);
    }
    if (i < n) {
        std::int32_t *tail = reinterpret_cast<std::int32_t *>(u + i);
        fixed_residual(x + i - order, n - i + order, order, tail);
        for (; i < n; i++)
            u[i] = (u[i] << 1) ^ static_cast<std::uint32_t>(static_cast<std::int32_t>(u[i]) >> 31);
    }
}

// sum(u >> k) over each run of `size` values (a multiple of L, at most 1024),
// as running totals prefix[1..parts].
template <int L>
[[gnu::always_inline]] inline void column_lanes(const std::uint32_t *u, std::uint32_t parts, std::uint32_t size, int k,
                                                 std::uint64_t *prefix)
{
    using u32 = typename lanes<L>::u32;
    prefix[0] = 0;
    for (std::uint32_t j = 0; j < parts; j++) {
        u32 a = {}, b = {};
        const std::uint32_t *p = u + j * size;
        std::uint32_t i = 0;
        for (; i + 2 * L <= size; i += 2 * L) {
            u32 x, y;
            std::memcpy(&x, p + i, sizeof x);
            std::memcpy(&y, p + i + L, sizeof y);
            a += x >> k;
            b += y >> k;
        }
        for (; i < size; i += L) {
            u32 x;
            std::memcpy(&x, p + i, sizeof x);
            a += x >> k;
        }
        a += b;
        prefix[j + 1] = prefix[j] + lane_total<L>(a);
    }
}

template <int L>
[[gnu::always_inline]] inline std::uint64_t second_difference_lanes(const std::int32_t *x, std::uint32_t n)
{
    using u32 = typename lanes<L>::u32;
    using i32 = typename lanes<L>::i32;
    std::uint64_t sum = 0;
    std::uint32_t i = 2;
    // Values below 2^19 (17-bit inputs): 1024 of them a lane cannot wrap.
    while (i + L <= n) {
        u32 acc = {};
        for (std::uint32_t m = 0; m < 1024 && i + L <= n; m++, i += L) {
            u32 a, b, c;
            load_lanes<L>(a, x + i);
            load_lanes<L>(b, x + i - 1);
            load_lanes<L>(c, x + i - 2);
            i32 d = __builtin_convertvector(a - 2 * b + c, i32);
            i32 sign = d >> 31;
            acc += __builtin_convertvector((d ^ sign) - sign, u32);
        }
        sum += lane_total<L>(acc);
    }
    if (i < n)
        sum += second_difference_cost(x + i - 2, n - i + 2);
    return sum;
}

// The kernels of one path.
struct analysis_kernels {
    // res: a scratch array of n values
    void (*folded_residual)(const std::int32_t *x, std::uint32_t n, std::uint32_t order, std::uint32_t *u,
                            std::int32_t *res);
    // null where the path has no vector columns: make_column's own loops run
    void (*column)(const std::uint32_t *u, std::uint32_t parts, std::uint32_t size, int k, std::uint64_t *prefix);
    std::uint64_t (*second_difference)(const std::int32_t *x, std::uint32_t n);
};

void folded_residual_plain(const std::int32_t *x, std::uint32_t n, std::uint32_t order, std::uint32_t *u,
                           std::int32_t *res);

void folded_residual_sse(const std::int32_t *x, std::uint32_t n, std::uint32_t order, std::uint32_t *u, std::int32_t *)
{
    folded_residual_lanes<4>(x, n, order, u);
}
void column_sse(const std::uint32_t *u, std::uint32_t parts, std::uint32_t size, int k, std::uint64_t *prefix)
{
    column_lanes<4>(u, parts, size, k, prefix);
}
std::uint64_t second_difference_sse(const std::int32_t *x, std::uint32_t n)
{
    return second_difference_lanes<4>(x, n);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define FLAC_X86 1
__attribute__((target("avx2"))) void folded_residual_avx2(const std::int32_t *x, std::uint32_t n, std::uint32_t order,
                                                          std::uint32_t *u, std::int32_t *)
{
    folded_residual_lanes<8>(x, n, order, u);
}
__attribute__((target("avx2"))) void column_avx2(const std::uint32_t *u, std::uint32_t parts, std::uint32_t size,
                                                 int k, std::uint64_t *prefix)
{
    column_lanes<8>(u, parts, size, k, prefix);
}
__attribute__((target("avx2"))) std::uint64_t second_difference_avx2(const std::int32_t *x, std::uint32_t n)
{
    return second_difference_lanes<8>(x, n);
}
#endif

const analysis_kernels &kernels()
{
    static const analysis_kernels plain{folded_residual_plain, nullptr, second_difference_cost};
    static const analysis_kernels sse{folded_residual_sse, column_sse, second_difference_sse};
#ifdef FLAC_X86
    static const analysis_kernels avx2{folded_residual_avx2, column_avx2, second_difference_avx2};
    if (velk_simd_path() >= VELK_SIMD_AVX2)
        return avx2;
#endif
    return velk_simd_path() >= VELK_SIMD_SSE ? sse : plain;
}

// A partition's Rice parameter and the exact bits of its values.
struct rice_choice {
    int k;
    std::uint64_t bits;
};

// Partition sums of a folded residual at the finest partition order of one
// predictor order. For each Rice parameter k asked for, a column of running
// totals of sum(u >> k) over the finest partitions, so that any coarser
// partition's sum is one subtraction.
struct partition_sums {
    const analysis_kernels *kern;
    const std::uint32_t *u; // n values, the first `order` of them 0
    std::uint32_t n, order;
    int finest; // partition order
    std::uint64_t prefix[MAX_RICE_PARAMETER + 1][(1 << MAX_PARTITION_ORDER) + 1];
    bool have[MAX_RICE_PARAMETER + 1];
};

// Folded residuals stay below 2^21 (a 17-bit side channel through the
// fourth-order predictor), so many of them sum in 32-bit lanes: 2048 in one
// lane, or 16 lanes of up to 256 each over a partition of up to 4096.
constexpr std::uint32_t SUM_CHUNK = 2048;
using u32x4 = std::uint32_t __attribute__((vector_size(16)));

std::uint64_t shifted_total(const std::uint32_t *u, std::uint32_t size, int k)
{
    if (size % 16 == 0) {
        u32x4 a = {}, b = {}, c = {}, d = {};
        for (std::uint32_t i = 0; i < size; i += 16) {
            u32x4 x[4];
            std::memcpy(x, u + i, sizeof x);
            a += x[0] >> k;
            b += x[1] >> k;
            c += x[2] >> k;
            d += x[3] >> k;
        }
        a += b + c + d;
        return static_cast<std::uint64_t>(a[0]) + a[1] + a[2] + a[3];
    }
    std::uint64_t s = 0;
    for (std::uint32_t from = 0; from < size; from += SUM_CHUNK) {
        std::uint32_t to = size - from < SUM_CHUNK ? size : from + SUM_CHUNK, chunk = 0;
        for (std::uint32_t i = from; i < to; i++)
            chunk += u[i] >> k;
        s += chunk;
    }
    return s;
}

// Sixteen values, the finest partition of every full block.
inline std::uint32_t shifted_total16(const std::uint32_t *u, int k)
{
    u32x4 x[4];
    std::memcpy(x, u, sizeof x);
    u32x4 a = (x[0] >> k) + (x[1] >> k) + (x[2] >> k) + (x[3] >> k);
    return a[0] + a[1] + a[2] + a[3];
}

void make_column(partition_sums &ps, int k)
{
    std::uint64_t *prefix = ps.prefix[k];
    std::uint32_t parts = 1u << ps.finest, size = ps.n >> ps.finest;
    ps.have[k] = true;
    if (ps.kern->column && size % 8 == 0 && size <= 1024) {
        ps.kern->column(ps.u, parts, size, k, prefix);
        return;
    }
    prefix[0] = 0;
    if (size == 16) {
        for (std::uint32_t j = 0; j < parts; j++)
            prefix[j + 1] = prefix[j] + shifted_total16(ps.u + j * 16, k);
    } else {
        for (std::uint32_t j = 0; j < parts; j++)
            prefix[j + 1] = prefix[j] + shifted_total(ps.u + j * size, size, k);
    }
}

// sum(u >> k) over finest partitions first..first+span-1.
inline std::uint64_t shifted_sum(partition_sums &ps, int k, std::uint32_t first, std::uint32_t span)
{
    if (!ps.have[k])
        make_column(ps, k);
    return ps.prefix[k][first + span] - ps.prefix[k][first];
}

// The parameter of a partition of `count` values: the estimate k0 from the
// mean, replaced by k0 - 1 or then k0 + 1 only when strictly cheaper.
rice_choice choose_rice(partition_sums &ps, std::uint32_t first, std::uint32_t span, std::uint64_t count)
{
    std::uint64_t sum = shifted_sum(ps, 0, first, span);
    std::uint64_t mean = sum / count + 1;
    int k0 = 63 - __builtin_clzll(mean);
    if (k0 > MAX_RICE_PARAMETER)
        k0 = MAX_RICE_PARAMETER;
    auto cost = [&](int k) { return count * static_cast<std::uint64_t>(k + 1) + shifted_sum(ps, k, first, span); };
    rice_choice best{k0, cost(k0)};
    if (k0 >= 1) {
        std::uint64_t c = cost(k0 - 1);
        if (c < best.bits)
            best = {k0 - 1, c};
    }
    if (k0 <= MAX_RICE_PARAMETER - 1) {
        std::uint64_t c = cost(k0 + 1);
        if (c < best.bits)
            best = {k0 + 1, c};
    }
    return best;
}

// The best partitioning of one predictor order's residual.
struct residual_plan {
    std::uint64_t bits; // the whole residual section
    int order;          // partition order
    std::uint8_t param[1 << MAX_PARTITION_ORDER];
};

void plan_residual(partition_sums &ps, residual_plan *best)
{
    std::uint32_t n = ps.n, p = ps.order;
    int finest = 0;
    while (finest < MAX_PARTITION_ORDER && n % (2u << finest) == 0 && (n >> (finest + 1)) > p)
        finest++;
    ps.finest = finest;
    for (bool &h : ps.have)
        h = false;

    best->bits = ~0ull;
    residual_plan trial;
    for (int m = 0; m <= finest; m++) {
        std::uint32_t span = 1u << (finest - m);
        std::uint64_t bits = 6;
        for (std::uint32_t part = 0; part < (1u << m); part++) {
            std::uint32_t first = part * span;
            std::uint64_t count = (n >> m) - (part == 0 ? p : 0);
            rice_choice rc = choose_rice(ps, first, span, count);
            trial.param[part] = static_cast<std::uint8_t>(rc.k);
            bits += 4 + rc.bits;
        }
        if (bits < best->bits) {
            trial.bits = bits;
            trial.order = m;
            std::memcpy(best, &trial, sizeof trial);
        }
    }
}

// Folded residual: 0, 1, -1, 2, -2 ... as 0, 2, 1, 4, 3 ...
void fold(const std::int32_t *r, std::uint32_t count, std::uint32_t *u)
{
    for (std::uint32_t i = 0; i < count; i++)
        u[i] = (static_cast<std::uint32_t>(r[i]) << 1) ^ static_cast<std::uint32_t>(r[i] >> 31);
}

void folded_residual_plain(const std::int32_t *x, std::uint32_t n, std::uint32_t order, std::uint32_t *u,
                           std::int32_t *res)
{
    fixed_residual(x, n, order, res);
    std::memset(u, 0, order * sizeof *u);
    fold(res, n - order, u + order);
}

// Chooses and writes one subframe of n samples of b bits: constant,
// verbatim or the cheapest fixed predictor by exact bit counts.
void write_subframe(bit_writer &w, const std::int32_t *x, std::uint32_t n, int b, std::int32_t *res,
                    std::uint32_t *folded)
{
    std::uint32_t mask = (1u << b) - 1;
    bool constant = true;
    for (std::uint32_t i = 1; i < n && constant; i++)
        constant = x[i] == x[0];
    if (n < 2 || constant) {
        put(w, 0x00, 8);
        put(w, static_cast<std::uint32_t>(x[0]) & mask, b);
        return;
    }

    static_assert(sizeof(partition_sums) < 64 * 1024, "partition sums live on the stack");
    partition_sums ps;
    residual_plan plan, best_plan;
    std::uint64_t best_total = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(b);
    int best_order = -1;
    std::uint32_t orders = n < 5 ? n : 5;
    const analysis_kernels &kern = kernels();
    ps.kern = &kern;
    for (std::uint32_t p = 0; p < orders; p++) {
        kern.folded_residual(x, n, p, folded, res);
        ps.u = folded;
        ps.n = n;
        ps.order = p;
        plan_residual(ps, &plan);
        std::uint64_t total = plan.bits + static_cast<std::uint64_t>(p) * static_cast<std::uint64_t>(b);
        if (total < best_total) {
            best_total = total;
            best_order = static_cast<int>(p);
            std::memcpy(&best_plan, &plan, sizeof plan);
        }
    }

    if (best_order < 0) {
        put(w, 0x02, 8);
        bit_writer lw = w;
        for (std::uint32_t i = 0; i < n; i++)
            put(lw, static_cast<std::uint32_t>(x[i]) & mask, b);
        w = lw;
        return;
    }

    std::uint32_t p = static_cast<std::uint32_t>(best_order);
    if (p != orders - 1)
        kern.folded_residual(x, n, p, folded, res);
    put(w, 0x10 + 2 * p, 8);
    for (std::uint32_t i = 0; i < p; i++)
        put(w, static_cast<std::uint32_t>(x[i]) & mask, b);
    put(w, 0, 2);
    put(w, static_cast<std::uint32_t>(best_plan.order), 4);
    std::uint32_t size = n >> best_plan.order;
    // A local copy of the writer stays in registers: stores through its byte
    // pointer could otherwise alias the caller's record.
    bit_writer lw = w;
    for (std::uint32_t part = 0; part < (1u << best_plan.order); part++) {
        int k = best_plan.param[part];
        put(lw, static_cast<std::uint32_t>(k), 4);
        std::uint32_t from = part == 0 ? p : part * size, to = (part + 1) * size;
        for (std::uint32_t i = from; i < to; i++)
            put_rice(lw, folded[i], k);
    }
    w = lw;
}

// The stream's head: the marker and one stream information block.
void write_head(bit_writer &w, std::uint32_t frames, int channels, std::uint32_t rate)
{
    const char *marker = "fLaC";
    for (int i = 0; i < 4; i++)
        put(w, static_cast<std::uint8_t>(marker[i]), 8);
    put(w, 0x80, 8); // last block, stream information
    put(w, 34, 24);
    put(w, BLOCK, 16);
    put(w, BLOCK, 16);
    put(w, 0, 24); // frame sizes not stated
    put(w, 0, 24);
    put(w, rate & 0xfffff, 20);
    put(w, static_cast<std::uint32_t>(channels - 1), 3);
    put(w, 15, 5);
    put(w, 0, 4);
    put(w, frames, 32);
    for (int i = 0; i < 4; i++)
        put(w, 0, 32); // no MD5 signature
    flush(w);
}

struct work_arrays {
    std::int32_t *left, *right, *side, *mid, *res;
    std::uint32_t *folded;
};

void write_frame(bit_writer &w, const work_arrays &a, std::uint32_t n, int channels, std::uint32_t number)
{
    // Stereo decorrelation by the second-difference estimate; on a tie the
    // earlier candidate stays.
    assignment assign = ASSIGN_MONO;
    if (channels == 2) {
        std::uint64_t (*cost)(const std::int32_t *, std::uint32_t) = kernels().second_difference;
        std::uint64_t l = cost(a.left, n), r = cost(a.right, n);
        std::uint64_t s = cost(a.side, n), m = cost(a.mid, n);
        assign = ASSIGN_INDEPENDENT;
        std::uint64_t best = l + r;
        if (l + s < best) {
            best = l + s;
            assign = ASSIGN_LEFT_SIDE;
        }
        if (r + s < best) {
            best = r + s;
            assign = ASSIGN_SIDE_RIGHT;
        }
        if (m + s < best)
            assign = ASSIGN_MID_SIDE;
    }

    std::size_t start = w.len;
    put(w, 0xfff8, 16);
    put(w, n == BLOCK ? 12 : 7, 4);
    put(w, 0, 4);
    put(w, assign, 4);
    put(w, 4, 3);
    put(w, 0, 1);
    put_frame_number(w, number);
    if (n != BLOCK)
        put(w, n - 1, 16);
    flush(w);
    put(w, velk_flac_crc8(w.buf + start, w.len - start), 8);

    const std::int32_t *first = a.left, *second = a.right;
    int b0 = 16, b1 = 16;
    if (assign == ASSIGN_LEFT_SIDE) {
        second = a.side;
        b1 = 17;
    } else if (assign == ASSIGN_SIDE_RIGHT) {
        first = a.side;
        b0 = 17;
    } else if (assign == ASSIGN_MID_SIDE) {
        first = a.mid;
        second = a.side;
        b1 = 17;
    }
    write_subframe(w, first, n, b0, a.res, a.folded);
    if (channels == 2)
        write_subframe(w, second, n, b1, a.res, a.folded);
    align(w);
    put(w, velk_flac_crc16(0, w.buf + start, w.len - start), 16);
    flush(w);
}

} // namespace

std::uint8_t *velk_flac_encode(const std::int16_t *samples, std::uint32_t frames, int channels, std::uint32_t rate,
                               std::size_t *out_len)
{
    if (!samples || frames == 0 || (channels != 1 && channels != 2))
        return nullptr;
    std::int32_t *arrays = static_cast<std::int32_t *>(velk_alloc(6 * BLOCK * sizeof(std::int32_t)));
    if (!arrays)
        return nullptr;
    work_arrays a{arrays, arrays + BLOCK, arrays + 2 * BLOCK, arrays + 3 * BLOCK, arrays + 4 * BLOCK,
                  reinterpret_cast<std::uint32_t *>(arrays + 5 * BLOCK)};

    bit_writer w{};
    int ok = reserve(w, FRAME_ROOM);
    if (ok)
        write_head(w, frames, channels, rate);
    std::uint32_t number = 0;
    for (std::uint64_t done = 0; ok && done < frames; done += BLOCK, number++) {
        std::uint32_t n = static_cast<std::uint32_t>(frames - done < BLOCK ? frames - done : BLOCK);
        const std::int16_t *in = samples + done * static_cast<std::uint64_t>(channels);
        if (channels == 1) {
            for (std::uint32_t i = 0; i < n; i++)
                a.left[i] = in[i];
        } else {
            for (std::uint32_t i = 0; i < n; i++) {
                std::int32_t l = in[2 * i], r = in[2 * i + 1];
                a.left[i] = l;
                a.right[i] = r;
                a.side[i] = l - r;
                a.mid[i] = (l + r) >> 1;
            }
        }
        ok = reserve(w, FRAME_ROOM);
        if (ok)
            write_frame(w, a, n, channels, number);
    }
    velk_free(arrays);
    if (!ok) {
        velk_free(w.buf);
        return nullptr;
    }
    *out_len = w.len;
    return w.buf;
}
