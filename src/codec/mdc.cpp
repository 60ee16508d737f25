// The mdc coder: MDEC frames parsed into coefficient grids and coded with an
// adaptive binary range coder whose contexts come from the neighbouring
// blocks and the previous frame; accepted only when the canonical rewrite of
// the coefficients reproduces the frame bit for bit.
#include "codec/mdc.h"

#include <cstring>

#include "codec/le_bytes.h"
#include "codec/mdec_tables.h"
#include "codec/range_out.h"
#include "util/mem.h"

namespace {

constexpr int PROBS = 70701;
constexpr std::size_t MAX_FRAME = 16u << 20;
constexpr std::uint32_t TOP = 1u << 24;
constexpr std::size_t OUT_START = 64 * 1024;
constexpr int MIN_BLOCK_BITS = 12; // a 10-bit DC and the end-of-block code

// Context bases (see the context table of the format).
constexpr int CTX_SKIP = 0;
constexpr int CTX_DC_NONZERO = 12;
constexpr int CTX_DC_SIGN = 30;
constexpr int CTX_DC_UNARY = 33;
constexpr int CTX_DC_LENGTH = 753;
constexpr int CTX_EOB = 789;
constexpr int CTX_NONZERO = 1941;
constexpr int CTX_AC_SIGN = 13461;
constexpr int CTX_AC_UNARY = 16917;
constexpr int CTX_AC_LENGTH = 70677;

struct mdc_block {
    std::int16_t c[64];  // coefficients by stream position (0 = DC)
    std::int16_t sp;     // spatial DC prediction
    std::uint16_t serr;  // |DC - spatial prediction|
    std::uint16_t terr;  // |DC - temporal prediction|; 99 without a previous frame
    std::uint8_t last;   // highest nonzero AC position, 0 when none
    std::uint8_t skipped;
};

const mdc_block ZERO_BLOCK = {};

// MSB-first writer of 16-bit little-endian words into a byte buffer.
struct bit_writer {
    std::uint8_t *buf;
    std::uint64_t cap_bits;
    std::uint64_t pos;
    std::uint64_t acc;
    int nacc;
    bool overflow;
};

void bw_init(bit_writer *w, std::uint8_t *buf, std::size_t bytes)
{
    *w = bit_writer{};
    w->buf = buf;
    w->cap_bits = static_cast<std::uint64_t>(bytes) * 8;
}

void bw_put(bit_writer *w, std::uint32_t v, int n)
{
    if (n == 0)
        return;
    if (w->pos + static_cast<std::uint64_t>(n) > w->cap_bits) {
        w->overflow = true;
        return;
    }
    w->acc = (w->acc << n) | (v & ((n == 32) ? 0xFFFFFFFFu : ((1u << n) - 1)));
    w->nacc += n;
    w->pos += n;
    while (w->nacc >= 16) {
        const std::uint32_t word = static_cast<std::uint32_t>(w->acc >> (w->nacc - 16)) & 0xFFFF;
        const std::uint64_t at = (w->pos - w->nacc) / 8;
        w->buf[at] = static_cast<std::uint8_t>(word);
        w->buf[at + 1] = static_cast<std::uint8_t>(word >> 8);
        w->nacc -= 16;
    }
}

// Writes the bits still held; the rest of the last word stays zero.
void bw_flush(bit_writer *w)
{
    if (w->nacc > 0 && !w->overflow) {
        const std::uint32_t word = static_cast<std::uint32_t>(w->acc << (16 - w->nacc)) & 0xFFFF;
        const std::uint64_t at = (w->pos - w->nacc) / 8;
        w->buf[at] = static_cast<std::uint8_t>(word);
        w->buf[at + 1] = static_cast<std::uint8_t>(word >> 8);
    }
    w->nacc = 0;
}

// The BS bit stream after the 8-byte header: 16-bit little-endian words read
// most significant bit first; bits past the end read as 0.
struct bit_source {
    const std::uint8_t *bits; // frame + 8
    std::uint64_t words;
    std::uint64_t nbits;
};

std::uint32_t word_at(const bit_source *s, std::uint64_t k)
{
    return k < s->words ? (s->bits[2 * k] | (s->bits[2 * k + 1] << 8)) : 0;
}

std::uint32_t peek32(const bit_source *s, std::uint64_t pos)
{
    const std::uint64_t k = pos >> 4;
    const std::uint64_t v = (static_cast<std::uint64_t>(word_at(s, k)) << 32) | (word_at(s, k + 1) << 16) |
                            word_at(s, k + 2);
    return static_cast<std::uint32_t>(v >> (16 - (pos & 15)));
}

int bit_at(const bit_source *s, std::uint64_t pos)
{
    return (word_at(s, pos >> 4) >> (15 - (pos & 15))) & 1;
}

int sext10(std::uint32_t v)
{
    return static_cast<int>(v & 0x3FF) - ((v & 0x200) ? 0x400 : 0);
}

int absi(int v)
{
    return v < 0 ? -v : v;
}

// The canonical writing of one block: DC, table codes or escapes, end of block.
void write_block(bit_writer *w, const mdc_block *b)
{
    bw_put(w, static_cast<std::uint32_t>(b->c[0]) & 0x3FF, 10);
    int prev = 0;
    for (int p = 1; p < 64; p++) {
        const int level = b->c[p];
        if (!level)
            continue;
        const int run = p - prev - 1;
        std::uint32_t code = 0;
        const int len = velk_mdec_ac_code(run, absi(level), &code);
        if (len) {
            bw_put(w, code, len);
            bw_put(w, level < 0 ? 1 : 0, 1);
        } else {
            bw_put(w, 1, 6);
            bw_put(w, static_cast<std::uint32_t>(run), 6);
            bw_put(w, static_cast<std::uint32_t>(level) & 0x3FF, 10);
        }
        prev = p;
    }
    bw_put(w, 2, 2);
}

} // namespace

struct velk_mdc {
    std::uint16_t prob[PROBS];
    mdc_block *cur;
    mdc_block *prev;
    int gw, gh; // macroblock grid
    int prev_valid;
    int decoding;
    int failed;
    int finished;
    std::uint64_t frames;
    // range coder: the range both ways, the output encoding, code and input decoding
    std::uint32_t range;
    velk_range_out out;
    std::uint32_t code;
    const std::uint8_t *in;
    const std::uint8_t *in_end;
    // encoding: the canonical rewrite of a frame, for the comparison
    std::uint8_t *scratch;
    std::size_t scratch_cap;
};

namespace {

std::uint8_t next_byte(velk_mdc *m)
{
    return m->in < m->in_end ? *m->in++ : 0;
}

void normalise(velk_mdc *m)
{
    while (m->range < TOP) {
        m->range <<= 8;
        if (m->decoding)
            m->code = (m->code << 8) | next_byte(m);
        else
            velk_range_out_shift(&m->out);
    }
}

// An adaptive bit with probability *p (in 4096ths) of a 0; returns the bit.
int code_bit_p(velk_mdc *m, std::uint16_t *p, int b)
{
    const std::uint32_t bound = (m->range >> 12) * *p;
    if (m->decoding)
        b = m->code >= bound;
    if (!b) {
        m->range = bound;
        *p = static_cast<std::uint16_t>(*p + ((4096 - *p) >> 5));
    } else {
        if (m->decoding)
            m->code -= bound;
        else
            m->out.low += bound;
        m->range -= bound;
        *p = static_cast<std::uint16_t>(*p - (*p >> 5));
    }
    normalise(m);
    return b;
}

int code_bit(velk_mdc *m, int ctx, int b)
{
    return code_bit_p(m, &m->prob[ctx], b);
}

int code_raw(velk_mdc *m, int b)
{
    m->range >>= 1;
    if (m->decoding) {
        b = m->code >= m->range;
        if (b)
            m->code -= m->range;
    } else if (b) {
        m->out.low += m->range;
    }
    normalise(m);
    return b;
}

std::uint32_t code_raw_bits(velk_mdc *m, std::uint32_t v, int n)
{
    std::uint32_t r = 0;
    for (int i = n - 1; i >= 0; i--)
        r = (r << 1) | static_cast<std::uint32_t>(code_raw(m, (v >> i) & 1));
    return r;
}

// A value V >= 0: n unary models from `unary`, then 11 length models from
// `length` and raw bits. -1 when a decoded length runs past its models.
int code_value(velk_mdc *m, int unary, int n, int length, int v)
{
    for (int i = 0; i < n; i++)
        if (!code_bit(m, unary + i, i < v))
            return i;
    int big_l = 0;
    if (!m->decoding) {
        std::uint32_t a = static_cast<std::uint32_t>(v - n + 1);
        while ((a >> (big_l + 1)) != 0)
            big_l++;
    }
    int l = 0;
    for (int k = 0; k <= 10; k++) {
        if (!code_bit(m, length + k, big_l > k))
            break;
        if (k == 10)
            return -1;
        l = k + 1;
    }
    const std::uint32_t a = static_cast<std::uint32_t>(v - n + 1);
    const std::uint32_t bits = code_raw_bits(m, a & ((1u << l) - 1), l);
    return n - 1 + (1 << l) + static_cast<int>(bits);
}

int dc_activity(int act)
{
    return act == 0 ? 0 : act <= 2 ? 1 : act <= 6 ? 2 : act <= 16 ? 3 : act <= 40 ? 4 : 5;
}

int size_class(int s)
{
    return s <= 2 ? s : s <= 4 ? 3 : s <= 8 ? 4 : 5;
}

// S: the size class of the neighbours' coefficients at a position.
int near_class(const mdc_block *l, const mdc_block *u, int pos)
{
    return size_class(absi(l->c[pos]) + absi(u->c[pos]));
}

// M: 0 without a previous frame, else 1 + min(|previous coefficient|, 3).
int prev_class(const mdc_block *pb, bool pv, int pos)
{
    const int a = absi(pb->c[pos]);
    return pv ? (a < 3 ? a : 3) + 1 : 0;
}

int sgn(int v)
{
    return v == 0 ? 0 : v > 0 ? 1 : 2;
}

// The block for plane kind i (0 Cr, 1 Cb, 2.. Y) at block coordinates, or null outside.
mdc_block *plane_block(mdc_block *grid, int gw, int gh, int kind, int bx, int by)
{
    if (kind == 2) {
        if (bx < 0 || by < 0 || bx >= 2 * gw || by >= 2 * gh)
            return nullptr;
        return grid + static_cast<std::size_t>(by) * 2 * gw + bx;
    }
    if (bx < 0 || by < 0 || bx >= gw || by >= gh)
        return nullptr;
    const std::size_t luma = static_cast<std::size_t>(4) * gw * gh;
    const std::size_t plane = static_cast<std::size_t>(gw) * gh;
    return grid + luma + (kind == 0 ? 0 : plane) + static_cast<std::size_t>(by) * gw + bx;
}

// Block i (0 Cr, 1 Cb, 2..5 Y0..Y3) of macroblock (x, y): plane kind and coordinates.
void block_place(int i, int x, int y, int *kind, int *bx, int *by)
{
    if (i < 2) {
        *kind = i;
        *bx = x;
        *by = y;
    } else {
        *kind = 2;
        *bx = 2 * x + ((i - 2) & 1);
        *by = 2 * y + ((i - 2) >> 1);
    }
}

std::size_t block_count(const velk_mdc *m)
{
    return static_cast<std::size_t>(m->gw) * m->gh * 6;
}

// Block k of a frame in stream order: macroblocks column by column, each as
// Cr, Cb, Y0, Y1, Y2, Y3.
mdc_block *stream_block(velk_mdc *m, std::size_t k, int *kind, int *bx, int *by)
{
    const std::size_t mb = k / 6;
    block_place(static_cast<int>(k % 6), static_cast<int>(mb / m->gh), static_cast<int>(mb % m->gh), kind, bx, by);
    return plane_block(m->cur, m->gw, m->gh, *kind, *bx, *by);
}

// The canonical writing of every block of the current grid.
void write_blocks(velk_mdc *m, bit_writer *w)
{
    for (std::size_t k = 0; k < block_count(m); k++) {
        int kind, bx, by;
        write_block(w, stream_block(m, k, &kind, &bx, &by));
    }
}

// Codes (or decodes into the current grid) every block of a frame.
int frame_code_blocks(velk_mdc *m)
{
    const bool dec = m->decoding;
    const bool pv = m->prev_valid;
    for (std::size_t k = 0; k < block_count(m); k++) {
        int kind, bx, by;
        mdc_block *b = stream_block(m, k, &kind, &bx, &by);
        const mdc_block *left = plane_block(m->cur, m->gw, m->gh, kind, bx - 1, by);
        const mdc_block *up = plane_block(m->cur, m->gw, m->gh, kind, bx, by - 1);
        const mdc_block *upleft = plane_block(m->cur, m->gw, m->gh, kind, bx - 1, by - 1);
        const mdc_block *pb = pv ? plane_block(m->prev, m->gw, m->gh, kind, bx, by) : &ZERO_BLOCK;
        const mdc_block *l = left ? left : &ZERO_BLOCK;
        const mdc_block *u = up ? up : &ZERO_BLOCK;
        const mdc_block *ul = upleft ? upleft : &ZERO_BLOCK;
        const int c = kind < 2 ? 1 : 0;
        const int v = kind == 2 ? 0 : kind + 1;

        if (pv) {
            const int same = dec ? 0 : std::memcmp(b->c, pb->c, sizeof b->c) == 0;
            if (code_bit(m, CTX_SKIP + 6 * c + 2 * (u->skipped + l->skipped) + pb->skipped, same)) {
                *b = *pb;
                b->skipped = 1;
                b->terr = 0;
                continue;
            }
        }

        // DC: the median predictor of the neighbours, or the previous
        // frame's DC moved by the spatial change, whichever served the
        // neighbours better.
        int p, a;
        if (left && up) {
            const int ld = l->c[0], ud = u->c[0], uld = ul->c[0];
            a = dc_activity(absi(ld - uld) + absi(ud - uld));
            const int lo = ld < ud ? ld : ud, hi = ld < ud ? ud : ld;
            p = uld >= hi ? lo : uld <= lo ? hi : ld + ud - uld;
        } else {
            a = 5;
            p = left ? l->c[0] : up ? u->c[0] : 0;
        }
        int q = 0, t = 0;
        if (pv) {
            q = p + pb->c[0] - pb->sp;
            t = (l->terr + u->terr) < (l->serr + u->serr);
        }
        const int pred = t ? q : p;
        int r = dec ? 0 : b->c[0] - pred;
        if (code_bit(m, CTX_DC_NONZERO + 6 * v + 2 * (a < 2 ? a : 2) + t, r != 0)) {
            const int neg = code_bit(m, CTX_DC_SIGN + v, r < 0);
            const int mag = code_value(m, CTX_DC_UNARY + 240 * v + 40 * a + 20 * t, 20,
                                       CTX_DC_LENGTH + 12 * v, absi(r) - 1);
            if (mag < 0)
                return 0;
            r = neg ? -(mag + 1) : mag + 1;
        } else {
            r = 0;
        }
        if (dec) {
            const int dc = pred + r;
            if (dc < -512 || dc > 511)
                return 0;
            *b = ZERO_BLOCK;
            b->c[0] = static_cast<std::int16_t>(dc);
        }
        const int dc = b->c[0];
        b->sp = static_cast<std::int16_t>(p);
        b->serr = static_cast<std::uint16_t>(absi(dc - p));
        b->terr = static_cast<std::uint16_t>(pv ? absi(dc - q) : 99);
        b->skipped = 0;

        // AC: end of block, the position of the next nonzero
        // coefficient, its sign and its magnitude.
        int n = 0;
        for (int pos = 1;; pos++) {
            const int w = !pv ? 0 : (pb->last < pos ? 1 : 2);
            const int near = (pos <= u->last) + (pos <= l->last);
            if (code_bit(m, CTX_EOB + 576 * c + 9 * pos + 3 * near + w, dec ? 0 : b->last < pos))
                break;
            const int ni = n == 0 ? 0 : n <= 3 ? 1 : 2;
            // Position 63 needs no bit once 62 has said zero.
            for (; pos <= 62; pos++) {
                const int ctx = CTX_NONZERO + 5760 * c + 90 * pos + 15 * near_class(l, u, pos) + 3 * prev_class(pb, pv, pos) + ni;
                if (code_bit(m, ctx, dec ? 0 : b->c[pos] != 0))
                    break;
            }
            const int sign_ctx = CTX_AC_SIGN + 1728 * c + 27 * pos + 9 * sgn(l->c[pos]) + 3 * sgn(u->c[pos]) +
                                 (pv ? sgn(pb->c[pos]) : 0);
            const int neg = code_bit(m, sign_ctx, dec ? 0 : b->c[pos] < 0);
            const int mag = code_value(m, CTX_AC_UNARY + 26880 * c + 420 * pos + 70 * near_class(l, u, pos) + 14 * prev_class(pb, pv, pos),
                                       14, CTX_AC_LENGTH + 12 * c, dec ? 0 : absi(b->c[pos]) - 1);
            if (dec) {
                if (mag < 0 || mag >= (neg ? 512 : 511))
                    return 0;
                b->c[pos] = static_cast<std::int16_t>(neg ? -(mag + 1) : mag + 1);
                b->last = static_cast<std::uint8_t>(pos);
            }
            n++;
            if (pos == 63)
                break;
        }
    }
    return 1;
}

// Parses every block of a BS bit stream into the current grid; the bit
// position after the last end-of-block code, or -1 when the frame is refused.
std::int64_t parse_blocks(velk_mdc *m, const bit_source *s)
{
    std::uint64_t pos = 0;
    for (std::size_t k = 0; k < block_count(m); k++) {
        int kind, bx, by;
        mdc_block *b = stream_block(m, k, &kind, &bx, &by);
        *b = ZERO_BLOCK;
        b->c[0] = static_cast<std::int16_t>(sext10(peek32(s, pos) >> 22));
        pos += 10;
        int p = 0;
        for (;;) {
            if (pos > s->nbits)
                return -1;
            const std::uint32_t w = peek32(s, pos);
            if ((w >> 30) == 2) {
                pos += 2;
                break;
            }
            int run, level, len;
            if ((w >> 26) == 1) {
                run = (w >> 20) & 63;
                level = sext10(w >> 10);
                len = 22;
            } else {
                int mag;
                len = velk_mdec_ac_read(w >> 16, &run, &mag);
                if (!len)
                    return -1;
                level = ((w >> (31 - len)) & 1) ? -mag : mag;
                len += 1;
            }
            pos += len;
            p += run + 1;
            if (p > 63 || level == 0)
                return -1;
            b->c[p] = static_cast<std::int16_t>(level);
            b->last = static_cast<std::uint8_t>(p);
        }
        if (pos > s->nbits)
            return -1;
    }
    return static_cast<std::int64_t>(pos);
}

// True when the bits [0, n) of the stream equal the written words.
bool same_bits(const bit_source *s, const std::uint8_t *written, std::uint64_t n)
{
    const std::uint64_t whole = n / 16;
    if (std::memcmp(s->bits, written, whole * 2) != 0)
        return false;
    const int rest = static_cast<int>(n % 16);
    if (!rest)
        return true;
    const std::uint32_t mine = written[2 * whole] | (written[2 * whole + 1] << 8);
    const std::uint32_t mask = (0xFFFFu << (16 - rest)) & 0xFFFF;
    return ((word_at(s, whole) ^ mine) & mask) == 0;
}

// The standard tail: 0x1FF in 10 bits, then nothing but zero bits.
bool standard_tail(const bit_source *s, std::uint64_t pos)
{
    if (s->nbits - pos < 10 || (peek32(s, pos) >> 22) != 0x1FF)
        return false;
    std::uint64_t p = pos + 10;
    for (; p < s->nbits && (p & 15); p++)
        if (bit_at(s, p))
            return false;
    for (std::uint64_t k = p / 16; k < s->words; k++)
        if (word_at(s, k))
            return false;
    return true;
}

bool frame_shape_ok(std::size_t size, int width, int height)
{
    return size >= 8 && size <= MAX_FRAME && size % 2 == 0 && width >= 1 && width <= 4096 && height >= 1 &&
           height <= 4096;
}

// Fresh zeroed grids for a macroblock grid of gw x gh; false when out of memory.
bool new_grids(int gw, int gh, mdc_block **cur, mdc_block **prev)
{
    const std::size_t n = static_cast<std::size_t>(gw) * gh * 6;
    *cur = static_cast<mdc_block *>(velk_calloc(n, sizeof(mdc_block)));
    *prev = static_cast<mdc_block *>(velk_calloc(n, sizeof(mdc_block)));
    if (*cur && *prev)
        return true;
    velk_free(*cur);
    velk_free(*prev);
    *cur = *prev = nullptr;
    return false;
}

void swap_grids(velk_mdc *m)
{
    mdc_block *t = m->cur;
    m->cur = m->prev;
    m->prev = t;
    m->prev_valid = 1;
}

} // namespace

velk_mdc *velk_mdc_new()
{
    velk_mdc *m = static_cast<velk_mdc *>(velk_calloc(1, sizeof(velk_mdc)));
    if (!m)
        return nullptr;
    for (std::uint16_t &p : m->prob)
        p = 2048;
    m->range = 0xFFFFFFFFu;
    velk_range_out_init(&m->out, OUT_START);
    return m;
}

void velk_mdc_free(velk_mdc *coder)
{
    if (!coder)
        return;
    velk_free(coder->cur);
    velk_free(coder->prev);
    velk_free(coder->out.buf);
    velk_free(coder->scratch);
    velk_free(coder);
}

int velk_mdc_encode_frame(velk_mdc *m, const std::uint8_t *frame, std::size_t size, int width, int height)
{
    if (!m || m->decoding || m->finished || m->failed || m->out.failed || !frame || !frame_shape_ok(size, width, height))
        return 0;
    if (velk_le16(frame + 2) != 0x3800 || velk_le16(frame + 6) != 2)
        return 0;
    const int gw = (width + 15) / 16, gh = (height + 15) / 16;
    const bit_source src = {frame + 8, (size - 8) / 2, static_cast<std::uint64_t>(size - 8) * 8};
    // Every block takes at least 12 bits: a frame too short for its grid is refused unparsed.
    if (static_cast<std::uint64_t>(gw) * gh * 6 * MIN_BLOCK_BITS > src.nbits)
        return 0;
    if (m->scratch_cap < size - 8) {
        std::uint8_t *grown = static_cast<std::uint8_t *>(velk_realloc(m->scratch, size - 8));
        if (!grown)
            return 0;
        m->scratch = grown;
        m->scratch_cap = size - 8;
    }

    // A new grid size starts without a previous frame; the old grids come
    // back if this frame is refused.
    mdc_block *old_cur = m->cur, *old_prev = m->prev;
    const int old_gw = m->gw, old_gh = m->gh, old_valid = m->prev_valid;
    const bool regrid = gw != m->gw || gh != m->gh;
    if (regrid) {
        if (!new_grids(gw, gh, &m->cur, &m->prev)) {
            m->cur = old_cur;
            m->prev = old_prev;
            return 0;
        }
        m->gw = gw;
        m->gh = gh;
        m->prev_valid = 0;
    }
    auto refuse = [&]() {
        if (regrid) {
            velk_free(m->cur);
            velk_free(m->prev);
            m->cur = old_cur;
            m->prev = old_prev;
            m->gw = old_gw;
            m->gh = old_gh;
            m->prev_valid = old_valid;
        }
        return 0;
    };

    const std::int64_t end = parse_blocks(m, &src);
    if (end < 0)
        return refuse();
    std::memset(m->scratch, 0, size - 8);
    bit_writer w;
    bw_init(&w, m->scratch, size - 8);
    write_blocks(m, &w);
    bw_flush(&w);
    if (w.overflow || w.pos != static_cast<std::uint64_t>(end) || !same_bits(&src, m->scratch, w.pos))
        return refuse();
    if (regrid) {
        velk_free(old_cur);
        velk_free(old_prev);
    }

    code_raw_bits(m, velk_le16(frame), 16);
    code_raw_bits(m, velk_le16(frame + 4), 16);
    frame_code_blocks(m);
    const std::uint64_t pos = static_cast<std::uint64_t>(end);
    std::uint16_t half = 2048;
    if (standard_tail(&src, pos)) {
        code_bit_p(m, &half, 0);
    } else {
        code_bit_p(m, &half, 1);
        for (std::uint64_t p = pos; p < src.nbits; p++)
            code_raw(m, bit_at(&src, p));
    }
    swap_grids(m);
    m->frames++;
    return m->out.failed ? 0 : 1;
}

std::uint8_t *velk_mdc_encode_end(velk_mdc *m, std::size_t *out_len)
{
    if (out_len)
        *out_len = 0;
    if (!m || !out_len || m->decoding || m->out.failed || m->finished)
        return nullptr;
    for (int i = 0; i < 5; i++)
        velk_range_out_shift(&m->out);
    m->finished = 1;
    if (m->out.failed)
        return nullptr;
    std::uint8_t *out = m->out.buf;
    *out_len = m->out.len;
    m->out.buf = nullptr;
    m->out.len = m->out.cap = 0;
    return out;
}

int velk_mdc_decode_begin(velk_mdc *m, const std::uint8_t *data, std::size_t len)
{
    if (!m || m->decoding || m->finished || m->failed || m->frames || (len && !data))
        return 0;
    m->decoding = 1;
    m->in = data;
    m->in_end = data ? data + len : data;
    m->range = 0xFFFFFFFFu;
    m->code = 0;
    next_byte(m); // the encoder's first byte is always 0
    for (int i = 0; i < 4; i++)
        m->code = (m->code << 8) | next_byte(m);
    return 1;
}

int velk_mdc_decode_frame(velk_mdc *m, int width, int height, std::uint8_t *out, std::size_t size)
{
    if (!m || !m->decoding || m->failed || !out || !frame_shape_ok(size, width, height))
        return 0;
    const int gw = (width + 15) / 16, gh = (height + 15) / 16;
    const std::uint64_t nbits = static_cast<std::uint64_t>(size - 8) * 8;
    // Every block writes at least 12 bits: such a frame could only overflow.
    if (static_cast<std::uint64_t>(gw) * gh * 6 * MIN_BLOCK_BITS > nbits) {
        m->failed = 1;
        return 0;
    }
    if (gw != m->gw || gh != m->gh) {
        velk_free(m->cur);
        velk_free(m->prev);
        m->cur = m->prev = nullptr;
        if (!new_grids(gw, gh, &m->cur, &m->prev)) {
            m->gw = m->gh = 0;
            m->failed = 1;
            return 0;
        }
        m->gw = gw;
        m->gh = gh;
        m->prev_valid = 0;
    }
    const std::uint32_t word0 = code_raw_bits(m, 0, 16);
    const std::uint32_t quant = code_raw_bits(m, 0, 16);
    if (!frame_code_blocks(m)) {
        m->failed = 1;
        return 0;
    }
    std::memset(out, 0, size);
    const std::uint8_t header[8] = {static_cast<std::uint8_t>(word0), static_cast<std::uint8_t>(word0 >> 8), 0x00, 0x38,
                                    static_cast<std::uint8_t>(quant), static_cast<std::uint8_t>(quant >> 8), 2, 0};
    std::memcpy(out, header, 8);
    bit_writer w;
    bw_init(&w, out + 8, size - 8);
    write_blocks(m, &w);
    std::uint16_t half = 2048;
    if (w.overflow) {
        m->failed = 1;
        return 0;
    }
    if (!code_bit_p(m, &half, 0)) {
        bw_put(&w, 0x1FF, 10);
    } else {
        while (w.pos < nbits)
            bw_put(&w, static_cast<std::uint32_t>(code_raw(m, 0)), 1);
    }
    bw_flush(&w);
    if (w.overflow) {
        m->failed = 1;
        return 0;
    }
    swap_grids(m);
    m->frames++;
    return 1;
}
