// JPEG stream reader: the marker walk, frame header, Huffman and quantisation
// tables, and the entropy-coded scans (sequential and progressive) that fill
// one coefficient store a component; the pixels are made in jpeg_pixels.cpp.
#include "codec/jpeg.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "codec/jpeg_frame.h"
#include "codec/le_bytes.h"
#include "util/mem.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

enum jpeg_marker : std::uint8_t {
    SOF0 = 0xC0, // baseline
    SOF1 = 0xC1, // extended sequential
    SOF2 = 0xC2, // progressive
    DHT = 0xC4,
    RST0 = 0xD0,
    RST7 = 0xD7,
    EOI = 0xD9,
    SOS = 0xDA,
    DQT = 0xDB,
    DRI = 0xDD,
    APP0 = 0xE0,  // JFIF
    APP14 = 0xEE, // Adobe
};

// A frame header the decoder does not read, as a phrase: lossless,
// hierarchical and arithmetic-coded frames; null for any other marker.
const char *refused_frame_kind(std::uint8_t m)
{
    switch (m) {
    case 0xC3:
        return "a lossless JPEG";
    case 0xC5:
    case 0xC6:
    case 0xC7:
        return "a hierarchical JPEG";
    case 0xC9:
    case 0xCA:
    case 0xCB:
    case 0xCD:
    case 0xCE:
    case 0xCF:
        return "an arithmetic-coded JPEG";
    default:
        return nullptr;
    }
}


// What the markers before a file's first scan say of it: its first frame
// header's marker, sample precision, components and their first three ids,
// and the JFIF and Adobe markers.
struct frame_facts {
    std::uint8_t sof = 0; // 0: no frame header
    int precision = 0, ncomp = 0;
    std::uint8_t ids[3] = {};
    bool jfif = false, adobe = false;
    int transform = -1;
};

frame_facts read_facts(const std::uint8_t *p, std::size_t len)
{
    frame_facts f;
    std::size_t pos = 2;
    while (len - pos >= 4) {
        if (p[pos] != 0xFF) {
            pos++;
            continue;
        }
        const std::uint8_t m = p[pos + 1];
        if (m == 0xFF) {
            pos++;
            continue;
        }
        if (m == 0x00 || (m >= RST0 && m <= RST7)) {
            pos += 2;
            continue;
        }
        if (m == EOI || m == SOS)
            break;
        const std::size_t seg_len = velk_be16(p + pos + 2);
        if (seg_len < 2 || seg_len > len - pos - 2)
            break;
        const std::uint8_t *seg = p + pos + 4;
        const std::size_t n = seg_len - 2;
        if (m == APP0 && n >= 14 && memcmp(seg, "JFIF", 5) == 0) {
            f.jfif = true;
        } else if (m == APP14 && n >= 12 && memcmp(seg, "Adobe", 5) == 0) {
            f.adobe = true;
            f.transform = seg[11];
        } else if ((m == SOF0 || m == SOF1 || m == SOF2 || refused_frame_kind(m)) && n >= 6 && f.sof == 0) {
            f.sof = m;
            f.precision = seg[0];
            f.ncomp = seg[5];
            if (f.ncomp == 3 && n >= 15) {
                f.ids[0] = seg[6];
                f.ids[1] = seg[9];
                f.ids[2] = seg[12];
            }
        }
        pos += 2 + seg_len;
    }
    return f;
}

// Whether a three-component file codes its colours as RGB, as libjpeg
// tells: a JFIF marker means YCbCr; else an Adobe marker's transform byte (0
// RGB, anything else YCbCr); else the component ids 'R', 'G', 'B' mean RGB.
// The decoder turns YCbCr into RGB only, so such a file is refused rather
// than shown in wrong colours.
bool rgb_coded(const frame_facts &f)
{
    if (f.ncomp != 3 || f.jfif)
        return false;
    if (f.adobe)
        return f.transform == 0;
    return f.ids[0] == 'R' && f.ids[1] == 'G' && f.ids[2] == 'B';
}

std::uint32_t ceil_div(std::uint64_t a, std::uint64_t b)
{
    return static_cast<std::uint32_t>((a + b - 1) / b);
}

// ---- Huffman tables

// The standard's EXTEND: the signed value of an s-bit magnitude category.
inline int extend(std::uint32_t v, int s)
{
    if (s == 0)
        return 0;
    return v < (1u << (s - 1)) ? static_cast<int>(v) - (1 << s) + 1 : static_cast<int>(v);
}


// The decoding arrays of the standard's table generation: codes of each
// length follow the last code of the shorter lengths, shifted left once a
// length. The short-code tables give what the bit-by-bit walk would.
void build_huff(jpeg_huffman *t, bool ac)
{
    std::int32_t code = 0, j = 0;
    for (int l = 1; l <= 16; l++) {
        t->valptr[l] = j;
        t->mincode[l] = code;
        code += t->counts[l];
        j += t->counts[l];
        t->maxcode[l] = t->counts[l] ? code - 1 : -1;
        code <<= 1;
    }
    t->maxcode[17] = 0x7fffffff;
    // The prefixes whose first l bits are a code at most the largest of
    // length l are those below (maxcode[l] + 1) << (JPEG_FAST_BITS - l); a
    // prefix takes the shortest length it lies below, so each length fills
    // the prefixes from where the shorter ones stopped up to its own limit.
    memset(t->fast, 0, sizeof t->fast);
    memset(t->fast_value, 0, sizeof t->fast_value);
    constexpr std::int64_t PREFIXES = 1 << JPEG_FAST_BITS;
    std::int64_t done = 0;
    for (int l = 1; l <= JPEG_FAST_BITS && done < PREFIXES; l++) {
        const int shift = JPEG_FAST_BITS - l;
        std::int64_t limit = (static_cast<std::int64_t>(t->maxcode[l]) + 1) * (std::int64_t{1} << shift);
        limit = limit < PREFIXES ? limit : PREFIXES;
        // One code a step: the prefixes that begin with it.
        for (std::int64_t first = done, end; first < limit; first = end) {
            const std::int32_t c = static_cast<std::int32_t>(first >> shift);
            end = (static_cast<std::int64_t>(c) + 1) << shift;
            end = end < limit ? end : limit;
            const int rs = t->values[(t->valptr[l] + c - t->mincode[l]) & 0xFF];
            for (std::int64_t prefix = first; prefix < end; prefix++)
                t->fast[prefix] = static_cast<std::uint16_t>(l << 8 | rs);
            // A DC symbol is the category alone (above 16 it fails, and
            // above 10 its value bits do not fit here).
            const int r = ac ? rs >> 4 : 0, s = ac ? rs & 15 : rs;
            if (ac && s == 0) {
                for (std::int64_t prefix = first; prefix < end; prefix++)
                    t->fast_value[prefix] = JPEG_FAST_NO_VALUE + (r == 15 ? 15 * 64 : 0) + l;
            } else if (l + s <= JPEG_FAST_BITS) {
                const std::int32_t rest = (ac ? r * 64 : JPEG_FAST_NO_VALUE) + l + s;
                for (std::int64_t prefix = first; prefix < end; prefix++) {
                    const std::uint32_t bits =
                        static_cast<std::uint32_t>(prefix >> (JPEG_FAST_BITS - l - s)) & ((1u << s) - 1);
                    t->fast_value[prefix] = extend(bits, s) * 2048 + rest;
                }
            }
        }
        done = limit > done ? limit : done;
    }
}

bool read_huffman(jpeg_frame *f, const std::uint8_t *seg, std::size_t n)
{
    if (n < 17)
        return true; // too short to hold a table: ignored
    std::size_t q = 0;
    for (;;) {
        int b = seg[q];
        if (b > 31 || (b & 15) > 3)
            return false;
        int total = 0;
        for (int l = 1; l <= 16; l++)
            total += seg[q + l];
        if (total > 256 || static_cast<std::size_t>(total) > n - q - 17)
            return false;
        jpeg_huffman *t = b >> 4 ? &f->ac[b & 15] : &f->dc[b & 15];
        memset(t, 0, sizeof *t);
        memcpy(t->counts + 1, seg + q + 1, 16);
        memcpy(t->values, seg + q + 17, static_cast<std::size_t>(total));
        t->defined = true;
        build_huff(t, b >> 4 != 0);
        q += 17 + static_cast<std::size_t>(total);
        if (n - q < 17)
            return true;
    }
}

bool read_quant(jpeg_frame *f, const std::uint8_t *seg, std::size_t n)
{
    if (n < 1)
        return true;
    std::size_t q = 0;
    for (;;) {
        int pq = seg[q] >> 4, tq = seg[q] & 15;
        if (tq > 3)
            return false;
        std::size_t size = 64 * static_cast<std::size_t>(pq + 1);
        if (size > n - q - 1)
            return false;
        const std::uint8_t *e = seg + q + 1;
        for (int i = 0; i < 64; i++)
            f->quant[tq][i] = static_cast<std::uint16_t>(pq == 0 ? e[i] : velk_be16(e + 2 * i));
        q += 1 + size;
        if (q >= n)
            return true;
    }
}

bool read_frame(jpeg_frame *f, std::uint8_t marker, const std::uint8_t *seg, std::size_t n)
{
    if (f->seen || n < 1 || seg[0] != 8 || n < 6)
        return false;
    std::uint32_t y = velk_be16(seg + 1), x = velk_be16(seg + 3);
    int nf = seg[5];
    if (!x || !y || (nf != 1 && nf != 3) || n - 6 < 3 * static_cast<std::size_t>(nf))
        return false;
    int hmax = 1, vmax = 1;
    for (int i = 0; i < nf; i++) {
        jpeg_component *c = &f->comp[i];
        const std::uint8_t *d = seg + 6 + 3 * i;
        c->id = d[0];
        c->h = d[1] >> 4;
        c->v = d[1] & 15;
        c->tq = d[2] & 3;
        if (c->h < 1 || c->h > 4 || c->v < 1 || c->v > 4)
            return false;
        hmax = c->h > hmax ? c->h : hmax;
        vmax = c->v > vmax ? c->v : vmax;
    }
    if (nf == 1)
        f->comp[0].h = f->comp[0].v = hmax = vmax = 1;
    if (static_cast<std::uint64_t>(x) * y * static_cast<unsigned>(nf) > VELK_IMAGE_MAX_BYTES)
        return false;
    f->width = x;
    f->height = y;
    f->ncomp = nf;
    f->progressive = marker == SOF2;
    f->hmax = hmax;
    f->vmax = vmax;
    f->mcux = ceil_div(x, 8u * static_cast<unsigned>(hmax));
    f->mcuy = ceil_div(y, 8u * static_cast<unsigned>(vmax));
    for (int i = 0; i < nf; i++) {
        jpeg_component *c = &f->comp[i];
        c->blocks_per_line = f->mcux * static_cast<unsigned>(c->h);
        c->block_rows = f->mcuy * static_cast<unsigned>(c->v);
        c->own_w = ceil_div(ceil_div(static_cast<std::uint64_t>(x) * static_cast<unsigned>(c->h), hmax), 8);
        c->own_h = ceil_div(ceil_div(static_cast<std::uint64_t>(y) * static_cast<unsigned>(c->v), vmax), 8);
    }
    f->seen = true;
    return true;
}

// The coefficient stores of a decode share one block. The last decode's block
// is kept for the next one (up to SPARE_STORES_MAX bytes): a program loads its
// pictures one after another, and for a large picture taking fresh pages from
// the system costs more than the scans that fill them. The block begins with
// its size; the stores follow at STORES_AT.
constexpr std::size_t STORES_AT = 64;
constexpr std::size_t SPARE_STORES_MAX = std::size_t{16} << 20;
std::atomic<void *> g_spare_stores{nullptr};

std::size_t block_size(const void *block)
{
    std::size_t n;
    memcpy(&n, block, sizeof n);
    return n;
}

// The coefficient stores, zeroed, made when a scan first needs them (or at
// the end for a frame without scans).
bool ensure_stores(jpeg_frame *f)
{
    if (f->stores)
        return true;
    std::size_t total = 0;
    for (int i = 0; i < f->ncomp; i++)
        total += static_cast<std::size_t>(f->comp[i].blocks_per_line) * f->comp[i].block_rows * 64 * sizeof(std::int16_t);
    void *block = g_spare_stores.exchange(nullptr, std::memory_order_acquire);
    if (block && block_size(block) >= total) {
        memset(static_cast<std::uint8_t *>(block) + STORES_AT, 0, total);
    } else {
        velk_free(block);
        block = velk_calloc(1, STORES_AT + total);
        if (!block)
            return false;
        memcpy(block, &total, sizeof total);
        velk_prefault(block, STORES_AT + total);
    }
    f->stores = block;
    std::int16_t *at = reinterpret_cast<std::int16_t *>(static_cast<std::uint8_t *>(block) + STORES_AT);
    for (int i = 0; i < f->ncomp; i++) {
        jpeg_component *c = &f->comp[i];
        c->coef = at;
        at += static_cast<std::size_t>(c->blocks_per_line) * c->block_rows * 64;
    }
    return true;
}

// Keeps the decode's stores for the next one, or frees them.
void release_stores(jpeg_frame *f)
{
    void *block = f->stores;
    f->stores = nullptr;
    for (jpeg_component &c : f->comp)
        c.coef = nullptr;
    if (block && block_size(block) <= SPARE_STORES_MAX)
        block = g_spare_stores.exchange(block, std::memory_order_acq_rel);
    velk_free(block);
}

// ---- Entropy-coded data

// Bits most significant first from the bytes after a scan header: 0xFF 0x00
// is a data byte 0xFF; at a marker the reader stops before it and gives zero
// bytes from then on, as it does past the end of the data.
struct bit_reader {
    const std::uint8_t *data;
    std::size_t pos, end;
    std::uint64_t buf; // next bits, left-aligned
    int bits;
    bool marker;
};

void reader_reset(bit_reader *br, std::size_t pos)
{
    br->pos = pos;
    br->buf = 0;
    br->bits = 0;
    br->marker = false;
}

// Fills the buffer to at least 57 bits. How far it reads ahead does not
// change the result: it never passes a marker.
inline void fill(bit_reader *br)
{
    // Whole bytes at once while the next eight hold no 0xFF.
    if (!br->marker && br->end - br->pos >= 8) {
        std::uint64_t w;
        memcpy(&w, br->data + br->pos, 8);
        w = __builtin_bswap64(w);
        const std::uint64_t x = ~w;
        if (((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) == 0) {
            const int k = (64 - br->bits) / 8;
            br->buf |= (w >> (64 - 8 * k)) << (64 - br->bits - 8 * k);
            br->pos += static_cast<std::size_t>(k);
            br->bits += 8 * k;
            return;
        }
    }
    while (br->bits <= 56) {
        std::uint32_t byte = 0;
        if (!br->marker && br->pos < br->end) {
            byte = br->data[br->pos];
            if (byte != 0xFF) {
                br->pos++;
            } else if (br->end - br->pos == 1) {
                br->pos++; // 0xFF as the very last byte is data
            } else if (br->data[br->pos + 1] == 0x00) {
                br->pos += 2;
            } else {
                br->marker = true;
                byte = 0;
            }
        }
        br->buf |= static_cast<std::uint64_t>(byte) << (56 - br->bits);
        br->bits += 8;
    }
}

inline std::uint32_t receive(bit_reader *br, int n)
{
    if (n == 0)
        return 0;
    if (br->bits < n)
        fill(br);
    std::uint32_t v = static_cast<std::uint32_t>(br->buf >> (64 - n));
    br->buf <<= n;
    br->bits -= n;
    return v;
}


// The standard's DECODE: one bit a length until the code is at most the
// largest code of its length; -1 when 16 bits give no code.
inline int decode(bit_reader *br, const jpeg_huffman *t)
{
    if (br->bits < 16)
        fill(br);
    unsigned prefix = static_cast<unsigned>(br->buf >> (64 - JPEG_FAST_BITS));
    unsigned e = t->fast[prefix];
    if (e) {
        br->buf <<= e >> 8;
        br->bits -= static_cast<int>(e >> 8);
        return static_cast<int>(e & 0xFF);
    }
    std::int32_t code = static_cast<std::int32_t>(prefix);
    for (int l = JPEG_FAST_BITS + 1; l <= 16; l++) {
        code = code << 1 | static_cast<std::int32_t>(br->buf >> (64 - l) & 1);
        if (code <= t->maxcode[l]) {
            br->buf <<= l;
            br->bits -= l;
            return t->values[(t->valptr[l] + code - t->mincode[l]) & 0xFF];
        }
    }
    return -1;
}

struct scan_params {
    jpeg_component *comp[4];
    int ns;
    int ss, se, ah, al;
};

struct scan_state {
    bit_reader br;
    jpeg_frame *f;
    std::uint32_t eobrun;
};

inline std::int16_t to_coef(int v)
{
    return static_cast<std::int16_t>(v);
}

inline int shifted(int v, int al)
{
    return static_cast<int>(static_cast<std::uint32_t>(v) << al);
}

bool dc_first(scan_state *st, jpeg_component *c, std::int16_t *blk, int al)
{
    int s = decode(&st->br, &st->f->dc[c->td]);
    if (s < 0 || s > 16)
        return false;
    int diff = extend(receive(&st->br, s), s);
    c->pred = static_cast<int>(static_cast<std::uint32_t>(c->pred) + static_cast<std::uint32_t>(diff));
    blk[0] = to_coef(shifted(c->pred, al));
    return true;
}

// ZIG, then position 0 for the positions a run can reach past 63.
constexpr struct zig_past_end {
    std::uint8_t at[64 + 16];
    constexpr zig_past_end() : at()
    {
        for (int k = 0; k < 64; k++)
            at[k] = ZIG[k];
    }
} ZIG_PAST_END;

// A sequential block's codes: a short code with its value bits (or the end
// of the block) takes one look-up. The bits taken are the entry's low six
// bits, so that the shift (which takes its count modulo 64) needs no mask:
// the look-up and that shift are the chain each code waits on.
[[gnu::always_inline]] inline bool block_sequential_bits(bit_reader *br, const jpeg_frame *f, jpeg_component *c,
                                                         std::int16_t *blk)
{
    if (br->bits < 16)
        fill(br);
    std::int32_t e = f->dc[c->td].fast_value[br->buf >> (64 - JPEG_FAST_BITS)];
    int diff;
    if (e) {
        br->buf <<= e & 63;
        br->bits -= e & 63;
        diff = e >> 11;
    } else {
        int s = decode(br, &f->dc[c->td]);
        if (s < 0 || s > 16)
            return false;
        diff = extend(receive(br, s), s);
    }
    c->pred = static_cast<int>(static_cast<std::uint32_t>(c->pred) + static_cast<std::uint32_t>(diff));
    blk[0] = to_coef(c->pred);
    const jpeg_huffman *t = &f->ac[c->ta];
    const std::int32_t *fast_value = t->fast_value;
    // A short code's coefficient is stored before its position is checked:
    // positions past 63 (at most 78) store into the block's first
    // coefficient, and leave the loop with the position past 64, which
    // fails the block. Every other way out of the loop returns at once.
    const std::uint8_t *zig = ZIG_PAST_END.at;
    std::uint32_t k = 1;
    while (k <= 63) {
        if (br->bits < 16)
            fill(br);
        e = fast_value[br->buf >> (64 - JPEG_FAST_BITS)];
        if (e) {
            br->buf <<= e & 63;
            br->bits -= e & 63;
            if (e & JPEG_FAST_NO_VALUE) [[unlikely]] {
                if ((e & (15 << 6)) == 0)
                    return true;
                k += 16;
                if (k > 63)
                    return true;
                continue;
            }
            k += static_cast<std::uint32_t>(e >> 6) & 15;
            blk[zig[k]] = to_coef(e >> 11);
            k++;
            continue;
        }
        int rs = decode(br, t);
        if (rs < 0)
            return false;
        int r = rs >> 4, s = rs & 15;
        if (s == 0) {
            if (r != 15)
                return true;
            k += 16;
            if (k > 63)
                return true;
            continue;
        }
        k += static_cast<std::uint32_t>(r);
        if (k > 63)
            return false;
        blk[ZIG[k]] = to_coef(extend(receive(br, s), s));
        k++;
    }
    return k == 64;
}

// The reader is copied in and out, so that its buffer stays in registers
// over the block instead of going through memory at every code (everything
// it calls is inlined for that).
[[gnu::flatten]] bool block_sequential(scan_state *st, jpeg_component *c, std::int16_t *blk)
{
    bit_reader r = st->br;
    bool ok = block_sequential_bits(&r, st->f, c, blk);
    st->br = r;
    return ok;
}

bool block_ac_first(scan_state *st, jpeg_component *c, std::int16_t *blk, const scan_params &sp)
{
    if (st->eobrun > 0) {
        st->eobrun--;
        return true;
    }
    const jpeg_huffman *t = &st->f->ac[c->ta];
    bit_reader *br = &st->br;
    for (int k = sp.ss; k <= sp.se;) {
        int rs = decode(br, t);
        if (rs < 0)
            return false;
        int r = rs >> 4, s = rs & 15;
        if (s > 0) {
            k += r;
            if (k > 63)
                return false;
            blk[ZIG[k]] = to_coef(shifted(extend(receive(br, s), s), sp.al));
            k++;
        } else if (r < 15) {
            st->eobrun = (1u << r) - 1 + receive(br, r);
            return true;
        } else {
            k += 16;
        }
    }
    return true;
}

// The coefficients of file positions from..to (inclusive) as a mask, bit k
// for position k.
inline std::uint64_t positions(int from, int to)
{
    return (~std::uint64_t{0} >> (63 - to)) & (~std::uint64_t{0} << from);
}

// For each row of a block and each set of its eight coefficients: the mask
// of their file positions.
struct row_positions {
    std::uint64_t of[8][256];
};

constexpr row_positions make_row_positions()
{
    row_positions t{};
    for (int k = 0; k < 64; k++)
        for (int b = 0; b < 256; b++)
            if (b >> (ZIG[k] % 8) & 1)
                t.of[ZIG[k] / 8][b] |= std::uint64_t{1} << k;
    return t;
}

constexpr row_positions ROW_POSITIONS = make_row_positions();

// Which of a block's coefficients in positions from..to are non-zero.
inline std::uint64_t nonzero_positions(const std::int16_t *blk, int from, int to)
{
#if defined(__x86_64__)
    std::uint64_t m = 0;
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < 8; r += 2) {
        const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(blk + 8 * r)), zero);
        const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(blk + 8 * r + 8)), zero);
        const unsigned nz = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
        m |= ROW_POSITIONS.of[r][nz & 0xFF] | ROW_POSITIONS.of[r + 1][nz >> 8 & 0xFF];
    }
    return m & positions(from, to);
#else
    std::uint64_t m = 0;
    for (int k = from; k <= to; k++)
        m |= static_cast<std::uint64_t>(blk[ZIG[k]] != 0) << k;
    return m;
#endif
}

// The correction bits of the non-zero coefficients at the positions of
// `mask`, one a coefficient in position order: a set bit adds this scan's
// bit away from zero, unless that bit is already set. The bits are taken up
// to sixteen at a time, as taking them one by one would.
inline void refine_positions(bit_reader *br, std::int16_t *blk, std::uint64_t mask, int p)
{
    while (mask) {
        if (br->bits < 16)
            fill(br);
        std::uint64_t bits = br->buf;
        int n = 0;
        for (; mask && n < 16; n++) {
            std::int16_t *coef = &blk[ZIG[__builtin_ctzll(mask)]];
            mask &= mask - 1;
            const int v = *coef;
            const bool add = (bits >> 63) != 0 && (v & p) == 0;
            *coef = to_coef(v + (add ? (v >= 0 ? p : -p) : 0));
            bits <<= 1;
        }
        br->buf <<= n;
        br->bits -= n;
    }
}

// A refining scan's block: each code gives a run of zero coefficients to
// pass (non-zero ones passed on the way take a correction bit each) and a
// new coefficient of this scan's bit; an end of band refines the rest.
[[gnu::always_inline]] inline bool block_ac_refine_bits(bit_reader *br, scan_state *st, jpeg_component *c,
                                                        std::int16_t *blk, const scan_params &sp)
{
    const int p = 1 << sp.al;
    std::uint64_t nonzero = nonzero_positions(blk, sp.ss, sp.se);
    if (st->eobrun > 0) {
        st->eobrun--;
        refine_positions(br, blk, nonzero, p);
        return true;
    }
    const jpeg_huffman *t = &st->f->ac[c->ta];
    int k = sp.ss;
    while (k <= sp.se) {
        int rs = decode(br, t);
        if (rs < 0)
            return false;
        int r = rs >> 4, s = rs & 15;
        int value = 0;
        const std::uint64_t ahead = positions(k, sp.se);
        if (s != 0) {
            value = receive(br, 1) ? p : -p;
        } else if (r < 15) {
            st->eobrun = (1u << r) - 1 + receive(br, r);
            refine_positions(br, blk, nonzero & ahead, p);
            return true;
        }
        // The zero coefficient that ends the run (the 16th of a run of
        // sixteen, which gets no value).
        std::uint64_t zeros = ~nonzero & ahead;
        for (int i = 0; i < r && zeros; i++)
            zeros &= zeros - 1;
        if (!zeros) {
            refine_positions(br, blk, nonzero & ahead, p);
            return true;
        }
        const int at = __builtin_ctzll(zeros);
        refine_positions(br, blk, nonzero & ahead & ~(~std::uint64_t{0} << at), p);
        blk[ZIG[at]] = to_coef(value);
        k = at + 1;
    }
    return true;
}

[[gnu::flatten]] bool block_ac_refine(scan_state *st, jpeg_component *c, std::int16_t *blk, const scan_params &sp)
{
    bit_reader r = st->br;
    bool ok = block_ac_refine_bits(&r, st, c, blk, sp);
    st->br = r;
    return ok;
}

bool block(scan_state *st, jpeg_component *c, std::int16_t *blk, const scan_params &sp)
{
    if (!st->f->progressive)
        return block_sequential(st, c, blk);
    if (sp.ss == 0) {
        if (sp.ah == 0)
            return dc_first(st, c, blk, sp.al);
        if (receive(&st->br, 1))
            blk[0] = to_coef(blk[0] | (1 << sp.al));
        return true;
    }
    if (sp.ah == 0)
        return block_ac_first(st, c, blk, sp);
    return block_ac_refine(st, c, blk, sp);
}

// Before a restart unit: the buffer and the predictions start again after
// the next restart marker, whatever its number.
void restart(scan_state *st)
{
    bit_reader *br = &st->br;
    std::size_t i = br->pos;
    std::size_t next = br->end ? br->end - 1 : 0;
    for (; i + 1 < br->end; i++)
        if (br->data[i] == 0xFF && br->data[i + 1] >= RST0 && br->data[i + 1] <= RST7) {
            next = i + 2;
            break;
        }
    reader_reset(br, next);
    st->eobrun = 0;
    for (int c = 0; c < st->f->ncomp; c++)
        st->f->comp[c].pred = 0;
}

// A sequential scan over every component of the frame needs no store: each
// MCU row's coefficients go to a band and on to the picture at once.
struct scan_stream {
    jpeg_output *out;
    std::int16_t *band[4]; // by frame component: V block rows of blocks_per_line
};

// A sequential scan keeps the reader in registers from block to block
// (everything it calls is inlined for that), handing it back only for a
// restart and at the end.
template <bool SEQUENTIAL>
bool scan_blocks(scan_state *st, const scan_params &sp, scan_stream *stream)
{
    jpeg_frame *f = st->f;
    st->eobrun = 0;
    for (int i = 0; i < f->ncomp; i++)
        f->comp[i].pred = 0;
    std::uint64_t unit = 0;
    bit_reader r = st->br;
    auto before_unit = [&] {
        if (f->restart && unit > 0 && unit % f->restart == 0) {
            if constexpr (SEQUENTIAL)
                st->br = r;
            restart(st);
            if constexpr (SEQUENTIAL)
                r = st->br;
        }
        unit++;
    };
    // The first block of block row `row` of a component, in its store or
    // (streaming) in its band.
    auto row_base = [&](jpeg_component *c, std::size_t row) {
        return stream ? stream->band[c - f->comp] : c->coef + row * c->blocks_per_line * 64;
    };
    // A band's blocks start from zeros, as the blocks of a new store do: the
    // band is cleared whole before each of its rows (one long clear costs
    // less than one a block).
    auto clear_band = [&](const jpeg_component *c) {
        if (stream)
            memset(stream->band[c - f->comp], 0,
                   static_cast<std::size_t>(c->v) * c->blocks_per_line * 64 * sizeof(std::int16_t));
    };
    auto decode_block = [&](jpeg_component *c, std::int16_t *blk) {
        if constexpr (SEQUENTIAL)
            return block_sequential_bits(&r, f, c, blk);
        else
            return block(st, c, blk, sp);
    };
    if (sp.ns == 1) {
        jpeg_component *c = sp.comp[0];
        for (std::uint32_t r = 0; r < c->own_h; r++) {
            std::int16_t *base = row_base(c, r);
            clear_band(c);
            for (std::uint32_t col = 0; col < c->own_w; col++) {
                before_unit();
                if (!decode_block(c, base + static_cast<std::size_t>(col) * 64))
                    return false;
            }
            if (stream)
                velk_jpeg_output_band(stream->out, stream->band);
        }
        if constexpr (SEQUENTIAL)
            st->br = r;
        return true;
    }
    std::int16_t *base[4];
    for (std::uint32_t my = 0; my < f->mcuy; my++) {
        for (int i = 0; i < sp.ns; i++) {
            base[i] = row_base(sp.comp[i], static_cast<std::size_t>(my) * static_cast<unsigned>(sp.comp[i]->v));
            clear_band(sp.comp[i]);
        }
        for (std::uint32_t mx = 0; mx < f->mcux; mx++) {
            before_unit();
            for (int i = 0; i < sp.ns; i++) {
                jpeg_component *c = sp.comp[i];
                for (int v = 0; v < c->v; v++)
                    for (int h = 0; h < c->h; h++) {
                        std::size_t at = static_cast<std::size_t>(v) * c->blocks_per_line +
                                         static_cast<std::size_t>(mx) * static_cast<unsigned>(c->h) +
                                         static_cast<unsigned>(h);
                        if (!decode_block(c, base[i] + at * 64))
                            return false;
                    }
            }
        }
        if (stream)
            velk_jpeg_output_band(stream->out, stream->band);
    }
    if constexpr (SEQUENTIAL)
        st->br = r;
    return true;
}

[[gnu::flatten]] bool scan_sequential(scan_state *st, const scan_params &sp, scan_stream *stream)
{
    return scan_blocks<true>(st, sp, stream);
}

bool scan(scan_state *st, const scan_params &sp, scan_stream *stream)
{
    if (!st->f->progressive)
        return scan_sequential(st, sp, stream);
    return scan_blocks<false>(st, sp, stream);
}

// The first marker at or after pos that is not a stuffed 0xFF 0x00 or a
// restart marker; the data's end when there is none.
std::size_t next_marker(const std::uint8_t *p, std::size_t len, std::size_t pos)
{
    for (std::size_t i = pos; i + 1 < len; i++)
        if (p[i] == 0xFF && p[i + 1] != 0x00 && (p[i + 1] < RST0 || p[i + 1] > RST7))
            return i;
    return len;
}

// One decoding pass over the file.
struct decode_call {
    jpeg_frame f;
    velk_image *image;
    bool may_stream;
    int scans;
    jpeg_output *out; // the picture a streamed scan is making
};

// Whether a scan can go straight to the picture: the frame's first scan, a
// sequential one, over each of the frame's components once. (Should a later
// segment change coefficients or tables, the file is decoded again the
// general way.)
bool streamable(const decode_call *call, const scan_params &sp)
{
    if (!call->may_stream || call->f.progressive || call->scans != 0 || sp.ns != call->f.ncomp)
        return false;
    for (int i = 0; i < sp.ns; i++)
        for (int j = 0; j < i; j++)
            if (sp.comp[i] == sp.comp[j])
                return false;
    return true;
}

// A scan header and its entropy-coded data; *resume is where the marker
// walk goes on.
bool read_scan(decode_call *call, const std::uint8_t *data, std::size_t len, std::size_t seg_at, std::size_t n,
               std::size_t *resume)
{
    jpeg_frame *f = &call->f;
    const std::uint8_t *seg = data + seg_at;
    if (!f->seen || n < 1)
        return false;
    scan_params sp{};
    sp.ns = seg[0];
    if (sp.ns < 1 || sp.ns > 4 || n - 1 < 2 * static_cast<std::size_t>(sp.ns) + 3)
        return false;
    for (int i = 0; i < sp.ns; i++) {
        int selector = seg[1 + 2 * i], tables = seg[2 + 2 * i];
        jpeg_component *match = nullptr;
        for (int j = 0; j < f->ncomp; j++)
            if (f->comp[j].id == selector)
                match = &f->comp[j];
        if (!match)
            return false;
        match->td = (tables >> 4) & 3;
        match->ta = tables & 3;
        sp.comp[i] = match;
    }
    const std::uint8_t *tail = seg + 1 + 2 * sp.ns;
    if (f->progressive) {
        sp.ss = tail[0];
        sp.se = tail[1];
        sp.ah = tail[2] >> 4;
        sp.al = tail[2] & 15;
    } else {
        sp.ss = 0;
        sp.se = 63;
    }
    if (sp.ss > 63 || sp.se > 63 || sp.ss > sp.se || (sp.ns > 1 && sp.ss > 0))
        return false;
    // A scan that needs a Huffman table no segment defined is refused rather
    // than decoded with an empty table.
    bool need_dc = !f->progressive || (sp.ss == 0 && sp.ah == 0);
    bool need_ac = !f->progressive || sp.ss > 0;
    for (int i = 0; i < sp.ns; i++)
        if ((need_dc && !f->dc[sp.comp[i]->td].defined) || (need_ac && !f->ac[sp.comp[i]->ta].defined))
            return false;

    scan_stream stream{};
    bool ok = true;
    if (streamable(call, sp)) {
        for (int i = 0; ok && i < f->ncomp; i++) {
            const jpeg_component &c = f->comp[i];
            stream.band[i] = static_cast<std::int16_t *>(
                velk_alloc(static_cast<std::size_t>(c.v) * c.blocks_per_line * 64 * sizeof(std::int16_t)));
            ok = stream.band[i] != nullptr;
        }
        if (ok) {
            stream.out = call->out = velk_jpeg_output_begin(f, call->image);
            ok = stream.out != nullptr;
        }
    } else {
        ok = ensure_stores(f);
    }
    call->scans++;
    if (ok) {
        scan_state st{};
        st.f = f;
        st.br.data = data;
        st.br.end = len;
        reader_reset(&st.br, seg_at + n);
        ok = scan(&st, sp, stream.out ? &stream : nullptr);
        *resume = next_marker(data, len, st.br.pos);
    }
    for (std::int16_t *band : stream.band)
        velk_free(band);
    return ok;
}

enum pass_result { PASS_FAILED, PASS_DONE, PASS_AGAIN };

pass_result decode_pass(decode_call *call, const std::uint8_t *p, std::size_t len)
{
    jpeg_frame *f = &call->f;
    bool ok = true, again = false;
    std::size_t pos = 2;
    while (ok && len - pos >= 4) {
        if (p[pos] != 0xFF) {
            pos++;
            continue;
        }
        std::uint8_t m = p[pos + 1];
        if (m == 0x00 || (m >= RST0 && m <= RST7)) {
            pos += 2;
            continue;
        }
        if (m == 0xFF) {
            pos++;
            continue;
        }
        if (m == EOI)
            break;
        std::size_t seg_len = velk_be16(p + pos + 2);
        if (seg_len < 2 || seg_len > len - pos - 2) {
            ok = false;
            break;
        }
        const std::uint8_t *seg = p + pos + 4;
        std::size_t n = seg_len - 2, end = pos + 2 + seg_len;
        if (call->out && (m == DQT || m == SOS)) {
            again = true; // the streamed picture would not be the one asked for
            break;
        }
        switch (m) {
        case SOF0:
        case SOF1:
        case SOF2:
            ok = read_frame(f, m, seg, n);
            break;
        case DHT:
            ok = read_huffman(f, seg, n);
            break;
        case DQT:
            ok = read_quant(f, seg, n);
            break;
        case DRI:
            // A segment too short to hold the interval leaves it as it was.
            if (n >= 2)
                f->restart = velk_be16(seg);
            break;
        case SOS:
            ok = read_scan(call, p, len, pos + 4, n, &end);
            break;
        default:
            ok = !refused_frame_kind(m);
            break;
        }
        pos = end;
    }
    if (again || !ok || !f->seen) {
        velk_jpeg_output_abandon(call->out);
        call->out = nullptr;
        return again ? PASS_AGAIN : PASS_FAILED;
    }
    if (call->out)
        return velk_jpeg_output_finish(call->out) ? PASS_DONE : PASS_FAILED;
    return ensure_stores(f) && velk_jpeg_reconstruct(f, call->image) ? PASS_DONE : PASS_FAILED;
}

} // namespace

int velk_jpeg_decode(const void *data, std::size_t len, velk_image *image)
{
    if (!image)
        return 0;
    *image = {};
    const std::uint8_t *p = static_cast<const std::uint8_t *>(data);
    if (!p || len < 4 || p[0] != 0xFF || p[1] != 0xD8 || len < 6 || rgb_coded(read_facts(p, len)))
        return 0;

    // A first pass streams the usual files; a file it cannot stream is
    // decoded again with whole coefficient stores.
    decode_call call;
    pass_result result = PASS_AGAIN;
    for (int pass = 0; result == PASS_AGAIN && pass < 2; pass++) {
        memset(&call, 0, sizeof call);
        call.image = image;
        call.may_stream = pass == 0;
        result = decode_pass(&call, p, len);
        release_stores(&call.f);
    }
    if (result != PASS_DONE) {
        velk_free(image->pixels);
        *image = {};
        return 0;
    }
    return 1;
}

const char *velk_jpeg_unread_kind(const void *data, std::size_t len)
{
    const std::uint8_t *p = static_cast<const std::uint8_t *>(data);
    if (!p || len < 6 || p[0] != 0xFF || p[1] != 0xD8)
        return nullptr;
    const frame_facts f = read_facts(p, len);
    if (const char *kind = refused_frame_kind(f.sof))
        return kind;
    if (f.sof && f.precision != 8)
        return f.precision == 12 ? "a JPEG of 12-bit samples" : "a JPEG whose samples are not 8-bit";
    if (f.ncomp == 4)
        return "a CMYK JPEG";
    if (f.sof && f.ncomp != 1 && f.ncomp != 3)
        return "a JPEG of neither 1 nor 3 colour components";
    return rgb_coded(f) ? "an RGB-coded JPEG" : nullptr;
}
