// The DEFLATE decoder. Codes are decoded through lookup tables (a root table
// with sub-tables for long codes) that give exactly the symbols and failures
// of a bit-by-bit walk over the canonical code; the input is read 64 bits at
// a time, and a read past its end fails the call however the bits decode.
#include "codec/inflate.h"

#include <cstdint>
#include <cstring>

#include "codec/crc.h"
#include "codec/deflate_tables.h"
#include "codec/le_bytes.h"
#include "util/simd.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

constexpr int MAX_BITS = 15;
constexpr int LIT_ROOT = 10;
constexpr int DIST_ROOT = 8;
constexpr int CLEN_ROOT = 7;
// Root tables and room for every sub-table a complete code can need.
constexpr int LIT_TABLE = (1 << LIT_ROOT) + 2048;
constexpr int DIST_TABLE = (1 << DIST_ROOT) + 1024;
constexpr int CLEN_TABLE = 1 << CLEN_ROOT;

// A table entry: bits to drop (or a sub-table's index bits) in bits 0-7,
// the operation in bits 8-15, a value (literal, base, sub-table offset) in
// bits 16-31. Where two literal codes together fit the root bits, the root
// entry holds both (the first in the value's low byte) and their bits
// together; a literal's operation is the count of literals after the first,
// so that it moves the output on. A base's bits to drop count its extra
// bits too, so that one shift takes both, and its operation holds the bits
// of its code alone (below 16), which a shift of the bits before the code
// by the operation's low six bits passes to reach the extra bits.
// Everything but literals has OP_NOT_LIT, and an end, a sub-table and a
// failure have OP_RARE as well: one test of the entry tells each apart from
// what is commoner. The bits to drop never reach 64, so a shift by the
// whole entry (which takes its count modulo 64) drops them.
enum : std::uint32_t {
    OP_LIT = 0x00,
    OP_LIT2 = 0x01,
    OP_NOT_LIT = 0x80,
    OP_RARE = 0x40,
    OP_BASE = OP_NOT_LIT,
    OP_END = OP_NOT_LIT | OP_RARE | 1,
    OP_SUB = OP_NOT_LIT | OP_RARE | 2,
    OP_BAD = OP_NOT_LIT | OP_RARE | 3,
};

constexpr std::uint32_t NOT_LIT_BIT = OP_NOT_LIT << 8;
constexpr std::uint32_t RARE_BIT = OP_RARE << 8;

inline unsigned op_of(std::uint32_t e)
{
    return e >> 8 & 0xff;
}

constexpr std::uint32_t entry(unsigned bits, unsigned op, unsigned value)
{
    return bits | (op << 8) | (value << 16);
}

enum code_kind { CODE_LIT, CODE_DIST, CODE_CLEN };

std::uint32_t symbol_entry(code_kind kind, int sym, unsigned bits)
{
    switch (kind) {
    case CODE_LIT:
        if (sym < 256)
            return entry(bits, OP_LIT, static_cast<unsigned>(sym));
        if (sym == 256)
            return entry(bits, OP_END, 0);
        if (sym < 286)
            return entry(bits + DEFLATE_LEN_EXTRA[sym - 257], OP_BASE | bits, DEFLATE_LEN_BASE[sym - 257]);
        return entry(bits, OP_BAD, 0);
    case CODE_DIST:
        if (sym < 30)
            return entry(bits + DEFLATE_DIST_EXTRA[sym], OP_BASE | bits, DEFLATE_DIST_BASE[sym]);
        return entry(bits, OP_BAD, 0);
    case CODE_CLEN:
        break;
    }
    return entry(bits, OP_LIT, static_cast<unsigned>(sym));
}

// Bytes with their bits in reverse order, for reversing codes of up to 16 bits.
constexpr struct byte_reversal {
    std::uint8_t rev[256];
    constexpr byte_reversal() : rev()
    {
        for (unsigned b = 0; b < 256; b++)
            for (unsigned i = 0; i < 8; i++)
                if (b >> i & 1)
                    rev[b] |= static_cast<std::uint8_t>(0x80u >> i);
    }
} BYTE_REVERSAL;

inline unsigned reverse(unsigned code, int bits)
{
    const unsigned r = static_cast<unsigned>(BYTE_REVERSAL.rev[code & 0xff]) << 8 | BYTE_REVERSAL.rev[code >> 8 & 0xff];
    return r >> (16 - bits);
}

// How complete a code of these lengths is: -1 over-subscribed, 0 complete,
// 1 incomplete; `used` receives the number of symbols with a length.
int code_state(const std::uint8_t *lens, int n, int *used)
{
    int count[MAX_BITS + 1] = {0};
    for (int i = 0; i < n; i++)
        count[lens[i]]++;
    *used = n - count[0];
    int left = 1;
    for (int len = 1; len <= MAX_BITS; len++) {
        left <<= 1;
        left -= count[len];
        if (left < 0)
            return -1;
    }
    return left > 0 ? 1 : 0;
}

// Joins each root entry below `top` of a literal with the literal whose code
// follows it in the same root bits, when that one is short enough to be known
// from them. The entry of that second code sits at a lower index (or the
// same, for a code of no bits), so going down the table reads it before it
// is joined.
void pair_literals_from(std::uint32_t *table, int root, unsigned top)
{
    for (unsigned i = top; i-- > 0;) {
        const std::uint32_t a = table[i];
        const unsigned la = a & 0xff;
        const std::uint32_t b = table[i >> la];
        const unsigned both = la + (b & 0xff);
        const bool join = op_of(a | b) == OP_LIT && both <= static_cast<unsigned>(root);
        const std::uint32_t joined = entry(both, OP_LIT2, (a >> 16) | (b >> 16) << 8);
        table[i] = join ? joined : a;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same eight entries at a time. Above index 16 the entries an entry
// joins with (at its index shifted right by at least one bit) all lie below
// its eight, which are still unjoined when the eight are read; the
// lowest sixteen go one at a time.
__attribute__((target("avx2"))) void pair_literals_avx2(std::uint32_t *table, int root)
{
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i low_byte = _mm256_set1_epi32(0xff), op_byte = _mm256_set1_epi32(0xff00);
    const __m256i above_root = _mm256_set1_epi32(root + 1), lit2 = _mm256_set1_epi32(OP_LIT2 << 8);
    const __m256i value_byte = _mm256_set1_epi32(0xff0000), zero = _mm256_setzero_si256();
    unsigned base = (1u << root) - 8;
    for (; base >= 16; base -= 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(table + base));
        const __m256i la = _mm256_and_si256(a, low_byte);
        const __m256i at = _mm256_srlv_epi32(_mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(base)), lanes), la);
        const __m256i b = _mm256_i32gather_epi32(reinterpret_cast<const int *>(table), at, 4);
        const __m256i both = _mm256_add_epi32(la, _mm256_and_si256(b, low_byte));
        const __m256i literals = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_or_si256(a, b), op_byte), zero);
        const __m256i join = _mm256_and_si256(literals, _mm256_cmpgt_epi32(above_root, both));
        const __m256i values =
            _mm256_or_si256(_mm256_and_si256(a, value_byte), _mm256_slli_epi32(_mm256_and_si256(b, value_byte), 8));
        const __m256i joined = _mm256_or_si256(_mm256_or_si256(both, lit2), values);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(table + base), _mm256_blendv_epi8(a, joined, join));
    }
    pair_literals_from(table, root, base + 8);
}
#endif

void pair_literals(std::uint32_t *table, int root)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (velk_simd_path() >= VELK_SIMD_AVX2 && root >= 5) {
        pair_literals_avx2(table, root);
        return;
    }
#endif
    pair_literals_from(table, root, 1u << root);
}

// Fills a lookup table for a code that is complete or incomplete (never
// over-subscribed); bit patterns no code reaches decode as OP_BAD. 0 when the
// sub-tables would not fit (a code no valid stream holds).
int construct(const std::uint8_t *lens, int n, code_kind kind, int root, std::uint32_t *table, int capacity)
{
    int count[MAX_BITS + 1] = {0};
    for (int i = 0; i < n; i++)
        count[lens[i]]++;
    count[0] = 0;
    int offs[MAX_BITS + 2];
    offs[1] = 0;
    for (int len = 1; len <= MAX_BITS; len++)
        offs[len + 1] = offs[len] + count[len];
    int sorted[288];
    for (int i = 0; i < n; i++)
        if (lens[i])
            sorted[offs[lens[i]]++] = i;
    int max = 0;
    for (int len = 1; len <= MAX_BITS; len++)
        if (count[len])
            max = len;
    const unsigned root_size = 1u << root;
    int remaining[MAX_BITS + 1];
    memcpy(remaining, count, sizeof remaining);
    int total = 0;
    for (int len = 1; len <= MAX_BITS; len++)
        total += count[len];
    // The root table is grown one bit at a time: the table of the codes up
    // to len bits, doubled, is that of len + 1 bits before its own codes
    // (one entry each) go in. Entries no code reaches stay failures.
    unsigned code = 0;
    int k = 0;
    table[0] = table[1] = entry(0, OP_BAD, 0);
    for (int len = 1; len <= root; len++) {
        if (len > 1) {
            memcpy(table + (1u << (len - 1)), table, (sizeof *table) << (len - 1));
            code <<= 1;
        }
        for (int end = k + count[len]; k < end; k++, code++)
            table[reverse(code, len)] = symbol_entry(kind, sorted[k], static_cast<unsigned>(len));
    }
    int len = root;
    int used = static_cast<int>(root_size);
    unsigned cur_prefix = ~0u;
    int sub = 0, sub_bits = 0;
    for (; k < total; k++) {
        int sym = sorted[k];
        while (lens[sym] != len) {
            code <<= 1;
            len++;
        }
        int drop = len - root;
        unsigned prefix = code >> drop;
        if (prefix != cur_prefix) {
            int curr = drop;
            int left = 1 << curr;
            while (curr + root < max) {
                left -= remaining[curr + root];
                if (left <= 0)
                    break;
                curr++;
                left <<= 1;
            }
            if (used + (1 << curr) > capacity)
                return 0;
            sub = used;
            sub_bits = curr;
            used += 1 << curr;
            for (int i = 0; i < (1 << curr); i++)
                table[sub + i] = entry(0, OP_BAD, 0);
            table[reverse(prefix, root)] = entry(static_cast<unsigned>(curr), OP_SUB, static_cast<unsigned>(sub));
            cur_prefix = prefix;
        }
        std::uint32_t e = symbol_entry(kind, sym, static_cast<unsigned>(drop));
        unsigned low = reverse(code & ((1u << drop) - 1), drop);
        for (unsigned i = low; i < (1u << sub_bits); i += 1u << drop)
            table[sub + static_cast<int>(i)] = e;
        remaining[len]--;
        code++;
    }
    if (kind == CODE_LIT)
        pair_literals(table, root);
    return 1;
}

struct fixed_tables {
    std::uint32_t lit[LIT_TABLE];
    std::uint32_t dist[DIST_TABLE];
};

const fixed_tables &fixed()
{
    static const fixed_tables *f = [] {
        static fixed_tables t;
        std::uint8_t lens[288];
        for (int s = 0; s < 288; s++)
            lens[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        construct(lens, 288, CODE_LIT, LIT_ROOT, t.lit, LIT_TABLE);
        for (int s = 0; s < 30; s++)
            lens[s] = 5;
        construct(lens, 30, CODE_DIST, DIST_ROOT, t.dist, DIST_TABLE);
        return &t;
    }();
    return *f;
}

// The input side: a 64-bit accumulator of `cnt` valid bits (bits above it may
// hold the following input bytes already). Past the input's end zero bytes
// are fed and counted in `overrun`; consuming any of them is a failure.
struct bitreader {
    const unsigned char *start;
    const unsigned char *in;
    const unsigned char *end;
    std::uint64_t bits;
    unsigned cnt;
    std::size_t overrun;
};

inline void refill(bitreader *r)
{
    if (r->end - r->in >= 8) {
        std::uint64_t word;
        memcpy(&word, r->in, 8);
        r->bits |= word << r->cnt;
        r->in += (63 - r->cnt) >> 3;
        r->cnt |= 56;
        return;
    }
    while (r->cnt <= 56) {
        std::uint64_t b = 0;
        if (r->in < r->end)
            b = *r->in++;
        else
            r->overrun++;
        r->bits |= b << r->cnt;
        r->cnt += 8;
    }
}

inline void drop(bitreader *r, unsigned n)
{
    r->bits >>= n;
    r->cnt -= n;
}

// True when bits beyond the input's end have been consumed.
inline bool overran(const bitreader *r)
{
    return r->overrun && r->cnt < r->overrun * 8;
}

// Up to 32 bits, low bit first; *ok cleared when they run past the input.
std::uint32_t getbits(bitreader *r, unsigned n, bool *ok)
{
    if (r->cnt < n)
        refill(r);
    std::uint32_t v = static_cast<std::uint32_t>(r->bits & ((1ull << n) - 1));
    drop(r, n);
    if (overran(r))
        *ok = false;
    return v;
}

// Looks the next code up and takes its bits (a base's extra bits with
// them); the accumulator must hold them all. *before receives the
// accumulator as it was before the entry's own bits went.
inline std::uint32_t lookup(bitreader *r, const std::uint32_t *table, int root, std::uint64_t *before)
{
    std::uint32_t e = table[r->bits & ((1u << root) - 1)];
    if (op_of(e) == OP_SUB) {
        drop(r, static_cast<unsigned>(root));
        e = table[(e >> 16) + (r->bits & ((1u << (e & 0xff)) - 1))];
    }
    *before = r->bits;
    drop(r, e & 0xff);
    return e;
}

// A length's or distance's value: its base and the extra bits that follow
// its code in `before` (the bits below the entry's count, past the code's).
inline std::size_t base_value(std::uint32_t e, std::uint64_t before)
{
    const std::uint64_t taken = before & ((std::uint64_t{1} << (e & 0xff)) - 1);
    return (e >> 16) + static_cast<std::size_t>(taken >> (e >> 8 & 63));
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same with BMI2, whose bzhi keeps the bits below the count of the
// entry's low byte in one instruction.
__attribute__((target("bmi2"))) inline std::size_t base_value_bmi2(std::uint32_t e, std::uint64_t before)
{
    return (e >> 16) + static_cast<std::size_t>(_bzhi_u64(before, e) >> (e >> 8 & 63));
}
#endif

struct output {
    unsigned char *buf;
    std::size_t cap;
    std::size_t pos;
};

// Writes one or two literals of an entry; room for two is the caller's.
// Both bytes go in one 16-bit store (a second that is no literal is written
// over by what follows).
inline std::size_t put_literals(unsigned char *out, std::size_t pos, std::uint32_t e)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const std::uint16_t two = static_cast<std::uint16_t>(e >> 16);
    memcpy(out + pos, &two, 2);
#else
    velk_put_le16(out + pos, e >> 16);
#endif
    return pos + 1 + op_of(e);
}

// Copies a match of len bytes from dist back with room for at least
// COPY_SLACK bytes past it: whole steps of 16 (distances of 16 or more) or 8
// bytes, at least 48 or 40 bytes, which may write past the match. A short period is first laid down
// in eight-byte steps `dist` apart (each loaded before it is stored, of
// which the first `dist` bytes are right and the rest are written again by
// the next step) until 16 or more bytes are right; those 16 bytes then hold
// the pattern, stored again every largest multiple of the period that is 16
// or less.
constexpr std::size_t COPY_SLACK = 48;

inline void copy_match_roomy(unsigned char *dst, std::size_t len, std::size_t dist)
{
    const unsigned char *src = dst - dist;
    if (dist >= 16) {
        // Most matches are short: three steps at once, without a loop whose
        // count the branch predictor would have to guess.
        for (std::size_t i = 0; i < 48; i += 16)
            memcpy(dst + i, src + i, 16);
        for (std::size_t i = 48; i < len; i += 16)
            memcpy(dst + i, src + i, 16);
    } else if (dist >= 8) {
        for (std::size_t i = 0; i < 40; i += 8)
            memcpy(dst + i, src + i, 8);
        for (std::size_t i = 40; i < len; i += 8)
            memcpy(dst + i, src + i, 8);
    } else if (dist == 1) {
        memset(dst, *src, len);
    } else {
        std::size_t i = 0;
        do {
            std::uint64_t w;
            memcpy(&w, src + i, 8);
            memcpy(dst + i, &w, 8);
            i += dist;
        } while (i < 16);
        unsigned char pattern[16];
        memcpy(pattern, dst, 16);
        const std::size_t step = 16 - 16 % dist;
        for (i = step; i < len; i += step)
            memcpy(dst + i, pattern, 16);
    }
}

// The same where the output may end right after the match.
inline void copy_match(unsigned char *out, std::size_t pos, std::size_t cap, std::size_t len, std::size_t dist)
{
    unsigned char *dst = out + pos;
    if (cap - pos >= len + COPY_SLACK) {
        copy_match_roomy(dst, len, dist);
    } else if (dist == 1) {
        memset(dst, dst[-1], len);
    } else {
        const unsigned char *src = dst - dist;
        for (std::size_t i = 0; i < len; i++)
            dst[i] = src[i];
    }
}

// Input bytes and output room under which the fast loop gives way: a
// refill reads eight bytes, and a match of at most 258 bytes writes up to
// COPY_SLACK more, five entries of literals ten.
constexpr std::ptrdiff_t FAST_INPUT = 16;
constexpr std::size_t FAST_ROOM = 258 + COPY_SLACK;

enum fast_end { FAST_GIVE_WAY, FAST_BLOCK_END, FAST_FAILED };

// The symbols of a block while input and room are plentiful: no read can
// pass the input's end nor a write the output's, so those checks are left to
// the careful loop near the ends. After a refill every bit of the
// accumulator is the input's (the bytes above the count are read again by
// the next refill), and a symbol with its extra bits and a distance with
// its own take at most 48 of them: so the next root entry is looked up as
// soon as a symbol is taken, before the refill it does not depend on.
// The count of bits is taken down by whole entries: only its low byte is
// the count (it never goes below 0 nor above 63 here), the bits above it
// are dropped on the way out.
template <bool BMI2>
[[gnu::always_inline]] inline fast_end codes_fast_body(bitreader *rd, unsigned char *out, std::size_t cap,
                                                       std::size_t *at, const std::uint32_t *lt,
                                                       const std::uint32_t *dt)
{
    constexpr std::uint64_t ROOT_MASK = (1u << LIT_ROOT) - 1;
    std::size_t pos = *at;
    if (rd->end - rd->in < FAST_INPUT || cap - pos < FAST_ROOM)
        return FAST_GIVE_WAY;
    fast_end end = FAST_GIVE_WAY;
    const unsigned char *in = rd->in;
    std::uint64_t bits = rd->bits;
    unsigned cnt = rd->cnt;
    // At least 56 bits, without a branch (the count is below 64).
    auto refill = [&] {
        std::uint64_t word;
        memcpy(&word, in, 8);
        bits |= word << (cnt & 63);
        in += 7 - (cnt >> 3 & 7);
        cnt |= 56;
    };
    auto take = [&](std::uint32_t e) {
        bits >>= e & 63;
        cnt -= e;
    };
    auto value = [](std::uint32_t e, std::uint64_t before) [[gnu::always_inline]] {
#if defined(__x86_64__) && defined(__GNUC__)
        if constexpr (BMI2)
            return base_value_bmi2(e, before);
#endif
        return base_value(e, before);
    };
    refill();
    std::uint32_t e = lt[bits & ROOT_MASK];
    const unsigned char *const in_last = rd->end - FAST_INPUT;
    const std::size_t pos_last = cap - FAST_ROOM;
    while (in <= in_last && pos <= pos_last) {
        refill();
        if (!(e & NOT_LIT_BIT)) {
            // Up to five entries of literals a refill: 50 bits at most,
            // which leaves the next root entry's bits in the accumulator.
#pragma GCC unroll 4
            for (int more = 0; more < 4; more++) {
                take(e);
                pos = put_literals(out, pos, e);
                e = lt[bits & ROOT_MASK];
                if (e & NOT_LIT_BIT)
                    break;
            }
            if (e & NOT_LIT_BIT)
                continue;
            take(e);
            pos = put_literals(out, pos, e);
            e = lt[bits & ROOT_MASK];
            continue;
        }
        // A length is by far the commonest of the rest: one test sends a
        // long code, the end and a failure aside.
        if (e & RARE_BIT) [[unlikely]] {
            if (op_of(e) == OP_SUB) {
                // A code longer than the root bits: at most 15 bits, and
                // with a length's extra bits 20.
                bits >>= LIT_ROOT;
                cnt -= LIT_ROOT;
                e = lt[(e >> 16) + (bits & ((1u << (e & 0xff)) - 1))];
                if (!(e & NOT_LIT_BIT)) {
                    take(e);
                    pos = put_literals(out, pos, e);
                    e = lt[bits & ROOT_MASK];
                    continue;
                }
            }
            if (op_of(e) == OP_END) {
                take(e);
                end = FAST_BLOCK_END;
                break;
            }
            if (op_of(e) == OP_BAD) {
                end = FAST_FAILED;
                break;
            }
        }
        std::uint64_t before = bits;
        take(e);
        const std::size_t len = value(e, before);
        e = dt[bits & ((1u << DIST_ROOT) - 1)];
        if (e & RARE_BIT) [[unlikely]] {
            if (op_of(e) == OP_SUB) {
                bits >>= DIST_ROOT;
                cnt -= DIST_ROOT;
                e = dt[(e >> 16) + (bits & ((1u << (e & 0xff)) - 1))];
            }
            if (op_of(e) == OP_BAD) {
                end = FAST_FAILED;
                break;
            }
        }
        before = bits;
        take(e);
        const std::size_t dist = value(e, before);
        e = lt[bits & ROOT_MASK];
        if (dist > pos) {
            end = FAST_FAILED;
            break;
        }
        copy_match_roomy(out + pos, len, dist);
        pos += len;
    }
    rd->in = in;
    rd->bits = bits;
    rd->cnt = cnt & 0xff;
    *at = pos;
    return end;
}

fast_end codes_fast_plain(bitreader *rd, unsigned char *out, std::size_t cap, std::size_t *at,
                          const std::uint32_t *lt, const std::uint32_t *dt)
{
    return codes_fast_body<false>(rd, out, cap, at, lt, dt);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same where the CPU has BMI2: its shifts by a register count take no
// flags and leave their source, which spares moves on every code's chain.
__attribute__((target("bmi2"))) fast_end codes_fast_bmi2(bitreader *rd, unsigned char *out, std::size_t cap,
                                                          std::size_t *at, const std::uint32_t *lt,
                                                          const std::uint32_t *dt)
{
    return codes_fast_body<true>(rd, out, cap, at, lt, dt);
}

fast_end codes_fast(bitreader *rd, unsigned char *out, std::size_t cap, std::size_t *at, const std::uint32_t *lt,
                    const std::uint32_t *dt)
{
    return velk_simd_path() >= VELK_SIMD_AVX2 ? codes_fast_bmi2(rd, out, cap, at, lt, dt) : codes_fast_plain(rd, out, cap, at, lt, dt);
}
#else
fast_end codes_fast(bitreader *rd, unsigned char *out, std::size_t cap, std::size_t *at, const std::uint32_t *lt,
                    const std::uint32_t *dt)
{
    return codes_fast_plain(rd, out, cap, at, lt, dt);
}
#endif

// Decodes the symbols of one block up to its end code: the fast loop while
// it may run, then this careful one, which checks every read and write.
bool codes(bitreader *rd, output *o, const std::uint32_t *lt, const std::uint32_t *dt)
{
    std::size_t pos = o->pos;
    fast_end fe = codes_fast(rd, o->buf, o->cap, &pos, lt, dt);
    o->pos = pos;
    if (fe != FAST_GIVE_WAY)
        return fe == FAST_BLOCK_END;
    bitreader r = *rd;
    unsigned char *out = o->buf;
    const std::size_t cap = o->cap;
    bool ok = false;
    for (;;) {
        refill(&r);
        std::uint64_t before;
        std::uint32_t e = lookup(&r, lt, LIT_ROOT, &before);
        const unsigned op = op_of(e);
        if (op <= OP_LIT2) {
            if (overran(&r) || cap - pos < 1 + op)
                break;
            out[pos++] = static_cast<unsigned char>(e >> 16);
            if (op == OP_LIT2)
                out[pos++] = static_cast<unsigned char>(e >> 24);
            continue;
        }
        // At least 37 bits are left after a length with its extra bits:
        // enough for a distance code and its own.
        if (op == OP_END) {
            ok = !overran(&r);
            break;
        }
        if (op == OP_BAD)
            break;
        std::size_t len = base_value(e, before);
        e = lookup(&r, dt, DIST_ROOT, &before);
        if (op_of(e) == OP_BAD)
            break;
        std::size_t dist = base_value(e, before);
        if (overran(&r) || dist > pos || len > cap - pos)
            break;
        copy_match(out, pos, cap, len, dist);
        pos += len;
    }
    *rd = r;
    o->pos = pos;
    return ok;
}

bool stored(bitreader *r, output *o)
{
    drop(r, r->cnt & 7);
    // Whole bytes still in the accumulator go back to the input.
    std::size_t back = r->cnt >> 3;
    if (r->overrun >= back) {
        r->overrun -= back;
    } else {
        r->in -= back - r->overrun;
        r->overrun = 0;
    }
    r->bits = 0;
    r->cnt = 0;
    if (r->overrun || r->end - r->in < 4)
        return false;
    unsigned len = velk_le16(r->in);
    unsigned nlen = velk_le16(r->in + 2);
    r->in += 4;
    if (len != (~nlen & 0xffffu))
        return false;
    if (static_cast<std::size_t>(r->end - r->in) < len || o->cap - o->pos < len)
        return false;
    if (len)
        memcpy(o->buf + o->pos, r->in, len);
    r->in += len;
    o->pos += len;
    return true;
}

bool dynamic(bitreader *r, output *o)
{
    bool ok = true;
    unsigned nlen = getbits(r, 5, &ok) + 257;
    unsigned ndist = getbits(r, 5, &ok) + 1;
    unsigned ncode = getbits(r, 4, &ok) + 4;
    if (!ok || nlen > 286 || ndist > 30)
        return false;
    std::uint8_t clens[19] = {0};
    for (unsigned i = 0; i < ncode; i++)
        clens[DEFLATE_CLEN_ORDER[i]] = static_cast<std::uint8_t>(getbits(r, 3, &ok));
    int used = 0;
    if (!ok || code_state(clens, 19, &used) != 0)
        return false;
    std::uint32_t ct[CLEN_TABLE];
    construct(clens, 19, CODE_CLEN, CLEN_ROOT, ct, CLEN_TABLE);
    std::uint8_t lens[286 + 30] = {0};
    unsigned total = nlen + ndist;
    unsigned index = 0;
    while (index < total) {
        refill(r);
        std::uint64_t before;
        std::uint32_t e = lookup(r, ct, CLEN_ROOT, &before);
        if (op_of(e) == OP_BAD || overran(r))
            return false;
        unsigned sym = e >> 16;
        if (sym < 16) {
            lens[index++] = static_cast<std::uint8_t>(sym);
            continue;
        }
        std::uint8_t len = 0;
        unsigned rep;
        if (sym == 16) {
            if (index == 0)
                return false;
            len = lens[index - 1];
            rep = 3 + getbits(r, 2, &ok);
        } else if (sym == 17) {
            rep = 3 + getbits(r, 3, &ok);
        } else {
            rep = 11 + getbits(r, 7, &ok);
        }
        if (!ok || index + rep > total)
            return false;
        while (rep--)
            lens[index++] = len;
    }
    if (lens[256] == 0)
        return false;
    // An incomplete code is taken only with a single symbol; a distance
    // code without any symbol is a block of literals only.
    int state = code_state(lens, static_cast<int>(nlen), &used);
    if (state < 0 || (state > 0 && used != 1))
        return false;
    state = code_state(lens + nlen, static_cast<int>(ndist), &used);
    if (state < 0 || (state > 0 && used > 1))
        return false;
    std::uint32_t lt[LIT_TABLE];
    std::uint32_t dt[DIST_TABLE];
    if (!construct(lens, static_cast<int>(nlen), CODE_LIT, LIT_ROOT, lt, LIT_TABLE) ||
        !construct(lens + nlen, static_cast<int>(ndist), CODE_DIST, DIST_ROOT, dt, DIST_TABLE))
        return false;
    return codes(r, o, lt, dt);
}

} // namespace

int velk_inflate(const void *src, std::size_t len, void *dst, std::size_t cap, std::size_t *out, std::size_t *used)
{
    if ((!src && len) || (!dst && cap))
        return 0;
    const unsigned char *in = static_cast<const unsigned char *>(src);
    bitreader r{in, in, in + len, 0, 0, 0};
    output o{static_cast<unsigned char *>(dst), cap, 0};
    bool last = false;
    while (!last) {
        bool ok = true;
        last = getbits(&r, 1, &ok) != 0;
        unsigned type = getbits(&r, 2, &ok);
        if (!ok)
            return 0;
        bool good = false;
        if (type == 0) {
            good = stored(&r, &o);
        } else if (type == 1) {
            const fixed_tables &f = fixed();
            good = codes(&r, &o, f.lit, f.dist);
        } else if (type == 2) {
            good = dynamic(&r, &o);
        }
        if (!good)
            return 0;
    }
    if (overran(&r))
        return 0;
    if (out)
        *out = o.pos;
    if (used)
        *used = static_cast<std::size_t>(r.in - r.start) + r.overrun - (r.cnt >> 3);
    return 1;
}

int velk_zlib_decompress(const void *src, std::size_t len, void *dst, std::size_t cap, std::size_t *out)
{
    const unsigned char *z = static_cast<const unsigned char *>(src);
    if (!z || len <= 5)
        return 0;
    if ((z[0] & 0x0f) != 8 || (z[1] & 0x20) || velk_be16(z) % 31 != 0)
        return 0;
    std::size_t got = 0, used = 0;
    if (!velk_inflate(z + 2, len - 2, dst, cap, &got, &used))
        return 0;
    if (len - 2 - used < 4)
        return 0;
    if (velk_adler32(1, dst, got) != velk_be32(z + 2 + used))
        return 0;
    if (out)
        *out = got;
    return 1;
}
