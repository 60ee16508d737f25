// FLAC decoder for the 16-bit mono and stereo streams the asset pack and the
// player's own music use: fixed and LPC predictors, wasted bits, all stereo modes.
#include "codec/flac_decode.h"

#include <algorithm>
#include <cstring>

#include "codec/flac_crc.h"
#include "codec/le_bytes.h"
#include "util/mem.h"
#include "util/simd.h"

namespace {

constexpr std::uint32_t MAX_BLOCK = 65535;
// Work buffers (one a channel) start at this many samples and follow the
// largest block met, so short clips never take room for 65,535.
constexpr std::uint32_t MIN_WORK_SAMPLES = 4096;
constexpr std::uint64_t MAX_FRAMES = 1ull << 30;
constexpr std::uint32_t MAX_QUOTIENT = 1u << 24;
// First output capacity when the stream does not state a usable total.
constexpr std::uint64_t DEFAULT_CAPACITY = 1ull << 20;
constexpr std::uint64_t MAX_STATED_CAPACITY = 1ull << 24;
// The first reservation is also held to what the input's size warrants, so
// a few bytes claiming a long song cannot take megabytes before a single
// frame has decoded; long silences still fit because the output then doubles.
constexpr std::uint64_t FRAMES_PER_INPUT_BYTE = 8;
constexpr std::uint64_t MIN_CAPACITY = 4096;

enum channel_mode { CH_INDEPENDENT, CH_LEFT_SIDE, CH_SIDE_RIGHT, CH_MID_SIDE };

// Bits are read most significant first. A read past the end yields zero bits
// and leaves pos beyond end; every frame tests that before it is accepted.
struct reader {
    const std::uint8_t *data;
    std::size_t len;
    std::uint64_t pos; // in bits
    std::uint64_t end; // len * 8
};

// Eight bytes big-endian from byte `at`; bytes past the end read as zero.
inline std::uint64_t load64(const reader &r, std::uint64_t at)
{
    if (at < r.len && r.len - at >= 8) {
        std::uint64_t w;
        std::memcpy(&w, r.data + at, 8);
        return __builtin_bswap64(w);
    }
    std::uint64_t w = 0;
    for (int i = 0; i < 8; i++) {
        w <<= 8;
        if (at + i < r.len)
            w |= r.data[at + i];
    }
    return w;
}

// The next 57 or more bits left-aligned; every bit below them is zero.
inline std::uint64_t window(const reader &r, std::uint64_t pos)
{
    return load64(r, pos >> 3) << (pos & 7);
}

inline bool overran(const reader &r)
{
    return r.pos > r.end;
}

// n unsigned bits, n in 0..32.
inline std::uint32_t ru(reader &r, int n)
{
    if (n <= 0)
        return 0;
    std::uint32_t v = static_cast<std::uint32_t>(window(r, r.pos) >> (64 - n));
    r.pos += n;
    return v;
}

// An n-bit two's-complement value; n of 0 or less yields 0, n of 32 is
// returned as read.
inline std::int32_t rsigned(reader &r, int n)
{
    if (n <= 0)
        return 0;
    std::uint32_t v = ru(r, n);
    if (n >= 32)
        return static_cast<std::int32_t>(v);
    return static_cast<std::int32_t>(v << (32 - n)) >> (32 - n);
}

// One Rice value the slow way, for a quotient that outruns the bit window
// or low bits that cross it: pos is at the value's first bit and ends past
// it. 0 when the data ends inside the quotient or it exceeds 2^24.
int rice_slow(const reader &r, std::uint64_t &pos, int k, std::uint32_t *u)
{
    std::uint32_t q = 0;
    for (;;) {
        if (pos >= r.end || q > MAX_QUOTIENT)
            return 0;
        std::uint64_t w = window(r, pos);
        if (w != 0) {
            std::uint32_t z = static_cast<std::uint32_t>(__builtin_clzll(w));
            q += z;
            pos += z + 1;
            break;
        }
        int run = 64 - static_cast<int>(pos & 7);
        q += static_cast<std::uint32_t>(run);
        pos += static_cast<std::uint64_t>(run);
    }
    if (q > MAX_QUOTIENT)
        return 0;
    std::uint32_t low = static_cast<std::uint32_t>((window(r, pos) >> 1) >> (63 - k));
    pos += static_cast<std::uint64_t>(k);
    *u = (q << k) | low;
    return 1;
}

// `count` Rice-coded residuals with parameter k: a unary quotient (zeros
// ended by a one), then k low bits, folded back to signed. The bits come
// from a 64-bit window over the input that is reloaded only when a value
// does not fit in what is left of it, so a value usually costs one
// leading-zero count and three shifts.
inline __attribute__((always_inline)) int rice_run_body(reader &r, int k, std::int32_t *out, std::uint32_t count)
{
    const int tail = k + 1; // the stop bit and the low bits
    const int top = 63 - k;
    std::uint64_t pos = r.pos;
    std::uint64_t buf = window(r, pos);
    int avail = 64 - static_cast<int>(pos & 7); // valid bits at the top of buf; the bits below are zero
    for (std::uint32_t i = 0; i < count; i++) {
        // The first one bit in buf is a real one, since the bits below avail are zero.
        int q = buf != 0 ? __builtin_clzll(buf) : 64;
        if (q + tail > avail) {
            buf = window(r, pos);
            avail = 64 - static_cast<int>(pos & 7);
            q = buf != 0 ? __builtin_clzll(buf) : 64;
            if (q + tail > avail) {
                std::uint32_t u;
                if (!rice_slow(r, pos, k, &u))
                    return 0;
                out[i] = static_cast<std::int32_t>((u >> 1) ^ (0u - (u & 1)));
                buf = window(r, pos);
                avail = 64 - static_cast<int>(pos & 7);
                continue;
            }
        }
        std::uint64_t t = buf << q;
        std::uint32_t stop_and_low = static_cast<std::uint32_t>(t >> top);
        buf = t << tail;
        avail -= q + tail;
        pos += static_cast<std::uint64_t>(q + tail);
        // (q << k) | low, with the stop bit's 1 << k taken back off.
        std::uint32_t u = (static_cast<std::uint32_t>(q - 1) << k) + stop_and_low;
        out[i] = static_cast<std::int32_t>((u >> 1) ^ (0u - (u & 1)));
    }
    r.pos = pos;
    return 1;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same loop for processors with shifts by a register count that leave
// the flags alone: fewer instructions than the plain x86-64 form.
__attribute__((target("bmi,bmi2"))) int rice_run_bmi2(reader &r, int k, std::int32_t *out, std::uint32_t count)
{
    return rice_run_body(r, k, out, count);
}
#endif

int rice_run_plain(reader &r, int k, std::int32_t *out, std::uint32_t count)
{
    return rice_run_body(r, k, out, count);
}

using rice_fn = int (*)(reader &, int, std::int32_t *, std::uint32_t);

rice_fn pick_rice_run()
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (velk_simd_path() >= VELK_SIMD_AVX2)
        return rice_run_bmi2;
#endif
    return rice_run_plain;
}

// One subframe's residual: block size - order values into out.
int read_residual(reader &r, std::uint32_t order, std::uint32_t n, std::int32_t *out)
{
    std::uint32_t method = ru(r, 2);
    if (method > 1)
        return 0;
    int param_bits = method ? 5 : 4;
    std::uint32_t escape = method ? 31 : 15;
    int o = static_cast<int>(ru(r, 4));
    std::uint32_t psize = n >> o;
    if (psize < order || (psize << o) != n)
        return 0;
    std::uint32_t parts = 1u << o;
    rice_fn rice_run = pick_rice_run();
    for (std::uint32_t p = 0; p < parts; p++) {
        std::uint32_t c = p == 0 ? psize - order : psize;
        std::uint32_t k = ru(r, param_bits);
        if (k == escape) {
            int w = static_cast<int>(ru(r, 5));
            for (std::uint32_t i = 0; i < c; i++)
                out[i] = rsigned(r, w);
        } else if (!rice_run(r, static_cast<int>(k), out, c)) {
            return 0;
        }
        if (overran(r))
            return 0;
        out += c;
    }
    return 1;
}

// The published fixed predictors in wrapping 32-bit arithmetic, in place:
// s holds the warm-up samples, then the residuals.
void restore_fixed(std::int32_t *s, std::uint32_t n, std::uint32_t order)
{
    std::uint32_t *u = reinterpret_cast<std::uint32_t *>(s);
    switch (order) {
    case 1:
        for (std::uint32_t i = 1; i < n; i++)
            u[i] += u[i - 1];
        break;
    case 2:
        for (std::uint32_t i = 2; i < n; i++)
            u[i] += 2 * u[i - 1] - u[i - 2];
        break;
    case 3:
        for (std::uint32_t i = 3; i < n; i++)
            u[i] += 3 * (u[i - 1] - u[i - 2]) + u[i - 3];
        break;
    case 4:
        for (std::uint32_t i = 4; i < n; i++)
            u[i] += 4 * (u[i - 1] + u[i - 3]) - 6 * u[i - 2] - u[i - 4];
        break;
    default:
        break;
    }
}

// Linear prediction: each sample adds (sum of coefficient j times the sample
// j + 1 back, in 64 bits) >> shift to its residual, wrapping to 32 bits.
template <int P>
void restore_lpc_order(std::int32_t *s, std::uint32_t n, const std::int32_t *coef, int shift)
{
    // The last P samples stay in registers: reloading the sample just stored
    // would put a store-to-load round trip on every sample's critical path.
    std::int64_t c[P], h[P]; // h[j] is the sample j + 1 back
    for (int j = 0; j < P; j++) {
        c[j] = coef[j];
        h[j] = s[P - 1 - j];
    }
    // Both inner loops are unrolled whatever the optimisation level: left as
    // loops, the history shift becomes a memmove call on every sample.
    for (std::uint32_t i = P; i < n; i++) {
        // Oldest first: only the newest sample's product is left on the
        // chain from one sample to the next.
        std::int64_t sum = 0;
#pragma GCC unroll 32
        for (int j = P - 1; j >= 0; j--)
            sum += c[j] * h[j];
        std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(s[i]) +
                                                   static_cast<std::uint32_t>(sum >> shift));
        s[i] = v;
#pragma GCC unroll 32
        for (int j = P - 1; j > 0; j--)
            h[j] = h[j - 1];
        h[0] = v;
    }
}

void restore_lpc_any(std::int32_t *s, std::uint32_t n, std::uint32_t order, const std::int32_t *coef, int shift)
{
    for (std::uint32_t i = order; i < n; i++) {
        std::int64_t sum = 0;
        for (std::uint32_t j = order; j-- > 0;)
            sum += static_cast<std::int64_t>(coef[j]) * s[i - 1 - j];
        s[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(s[i]) +
                                         static_cast<std::uint32_t>(sum >> shift));
    }
}

void restore_lpc(std::int32_t *s, std::uint32_t n, std::uint32_t order, const std::int32_t *coef, int shift)
{
    // The orders encoders commonly choose get a loop the compiler unrolls.
    switch (order) {
    case 1: restore_lpc_order<1>(s, n, coef, shift); break;
    case 2: restore_lpc_order<2>(s, n, coef, shift); break;
    case 3: restore_lpc_order<3>(s, n, coef, shift); break;
    case 4: restore_lpc_order<4>(s, n, coef, shift); break;
    case 5: restore_lpc_order<5>(s, n, coef, shift); break;
    case 6: restore_lpc_order<6>(s, n, coef, shift); break;
    case 7: restore_lpc_order<7>(s, n, coef, shift); break;
    case 8: restore_lpc_order<8>(s, n, coef, shift); break;
    case 9: restore_lpc_order<9>(s, n, coef, shift); break;
    case 10: restore_lpc_order<10>(s, n, coef, shift); break;
    case 11: restore_lpc_order<11>(s, n, coef, shift); break;
    case 12: restore_lpc_order<12>(s, n, coef, shift); break;
    default: restore_lpc_any(s, n, order, coef, shift); break;
    }
}

// One subframe of n samples of bps bits into s.
int decode_subframe(reader &r, std::int32_t *s, std::uint32_t n, int bps)
{
    std::uint32_t head = ru(r, 8);
    if (head & 0x80)
        return 0;
    std::uint32_t type = (head >> 1) & 0x3f;
    int wasted = 0;
    if (head & 1) {
        int zeros = 0;
        while (ru(r, 1) == 0)
            if (++zeros > bps - 2)
                return 0; // at least one bit a sample must remain
        wasted = zeros + 1;
        bps -= wasted;
    }

    if (type == 0) {
        std::int32_t v = rsigned(r, bps);
        for (std::uint32_t i = 0; i < n; i++)
            s[i] = v;
    } else if (type == 1) {
        for (std::uint32_t i = 0; i < n; i++)
            s[i] = rsigned(r, bps);
    } else if (type >= 8 && type <= 12) {
        std::uint32_t order = type - 8;
        if (n < order)
            return 0;
        for (std::uint32_t i = 0; i < order; i++)
            s[i] = rsigned(r, bps);
        if (!read_residual(r, order, n, s + order))
            return 0;
        restore_fixed(s, n, order);
    } else if (type >= 32) {
        std::uint32_t order = type - 31;
        if (n < order)
            return 0;
        for (std::uint32_t i = 0; i < order; i++)
            s[i] = rsigned(r, bps);
        std::uint32_t precision = ru(r, 4);
        if (precision == 15)
            return 0;
        int shift = rsigned(r, 5);
        if (shift < 0)
            return 0;
        std::int32_t coef[32];
        for (std::uint32_t j = 0; j < order; j++)
            coef[j] = rsigned(r, static_cast<int>(precision) + 1);
        if (!read_residual(r, order, n, s + order))
            return 0;
        restore_lpc(s, n, order, coef, shift);
    } else {
        return 0;
    }

    if (wasted)
        for (std::uint32_t i = 0; i < n; i++)
            s[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(s[i]) << wasted);
    return 1;
}

// Undoes the frame's stereo decorrelation and writes the low 16 bits of
// each sample interleaved.
void emit(std::int16_t *out, const std::int32_t *c0, const std::int32_t *c1, std::uint32_t n, int channels,
          channel_mode mode)
{
    if (channels == 1) {
        for (std::uint32_t i = 0; i < n; i++)
            out[i] = static_cast<std::int16_t>(c0[i]);
        return;
    }
    const std::uint32_t *a = reinterpret_cast<const std::uint32_t *>(c0);
    const std::uint32_t *b = reinterpret_cast<const std::uint32_t *>(c1);
    switch (mode) {
    case CH_INDEPENDENT:
        for (std::uint32_t i = 0; i < n; i++) {
            out[2 * i] = static_cast<std::int16_t>(a[i]);
            out[2 * i + 1] = static_cast<std::int16_t>(b[i]);
        }
        break;
    case CH_LEFT_SIDE:
        for (std::uint32_t i = 0; i < n; i++) {
            out[2 * i] = static_cast<std::int16_t>(a[i]);
            out[2 * i + 1] = static_cast<std::int16_t>(a[i] - b[i]);
        }
        break;
    case CH_SIDE_RIGHT:
        for (std::uint32_t i = 0; i < n; i++) {
            out[2 * i] = static_cast<std::int16_t>(a[i] + b[i]);
            out[2 * i + 1] = static_cast<std::int16_t>(b[i]);
        }
        break;
    case CH_MID_SIDE:
        for (std::uint32_t i = 0; i < n; i++) {
            std::uint32_t m = (a[i] << 1) | (b[i] & 1);
            out[2 * i] = static_cast<std::int16_t>(static_cast<std::int32_t>(m + b[i]) >> 1);
            out[2 * i + 1] = static_cast<std::int16_t>(static_cast<std::int32_t>(m - b[i]) >> 1);
        }
        break;
    }
}

struct stream_info {
    int seen;
    std::uint32_t rate;
    int channels;
    int bps;
    std::uint32_t total; // low 32 bits of the 36-bit sample count
};

// Walks the metadata blocks from offset 4; returns the offset of the first
// frame, or 0 when a block runs past the end or a stream information block
// is not 34 bytes long.
std::size_t read_metadata(const std::uint8_t *d, std::size_t len, stream_info *si)
{
    std::size_t pos = 4;
    for (;;) {
        if (len - pos < 4)
            return 0;
        bool last = d[pos] & 0x80;
        int type = d[pos] & 0x7f;
        std::size_t size = (static_cast<std::size_t>(d[pos + 1]) << 16) | (d[pos + 2] << 8) | d[pos + 3];
        pos += 4;
        if (size > len - pos)
            return 0;
        if (type == 0) {
            if (size != 34)
                return 0;
            const std::uint8_t *b = d + pos;
            si->seen = 1;
            si->rate = (static_cast<std::uint32_t>(b[10]) << 12) | (b[11] << 4) | (b[12] >> 4);
            si->channels = ((b[12] >> 1) & 7) + 1;
            si->bps = (((b[12] & 1) << 4) | (b[13] >> 4)) + 1;
            si->total = velk_be32(b + 14);
        }
        pos += size;
        if (last)
            return pos;
    }
}

// Block sizes of the header's 4-bit code; 6 and 7 read theirs at the end of
// the header (-1 here).
std::int32_t block_size_of(std::uint32_t code)
{
    if (code == 0)
        return 0;
    if (code == 1)
        return 192;
    if (code <= 5)
        return 576 << (code - 2);
    if (code <= 7)
        return -1;
    return 256 << (code - 8);
}

struct frame_header {
    std::uint32_t block;
    channel_mode mode;
};

// The frame header at byte fpos (sync code already checked); 0 when it is
// damaged or disagrees with the stream.
int read_frame_header(reader &r, std::size_t fpos, int channels, frame_header *h)
{
    r.pos = (static_cast<std::uint64_t>(fpos) + 2) * 8;
    std::uint32_t bs_code = ru(r, 4);
    std::uint32_t rate_code = ru(r, 4);
    std::uint32_t assignment = ru(r, 4);
    std::uint32_t size_code = ru(r, 3);
    ru(r, 1);
    // Frame or sample number: the first byte's leading ones give the length;
    // the rest is skipped unread.
    std::uint32_t lead = ru(r, 8);
    int extra = lead < 0x80 ? 0 : lead < 0xe0 ? 1 : lead < 0xf0 ? 2 : lead < 0xf8 ? 3 : lead < 0xfc ? 4 : lead < 0xfe ? 5 : 6;
    r.pos += 8 * static_cast<std::uint64_t>(extra);
    std::int64_t block = block_size_of(bs_code);
    if (bs_code == 6)
        block = static_cast<std::int64_t>(ru(r, 8)) + 1;
    else if (bs_code == 7)
        block = static_cast<std::int64_t>(ru(r, 16)) + 1;
    if (rate_code == 12)
        ru(r, 8);
    else if (rate_code == 13 || rate_code == 14)
        ru(r, 16);
    std::size_t head_len = static_cast<std::size_t>(r.pos / 8) - fpos;
    std::uint32_t crc = ru(r, 8);
    if (overran(r) || (size_code != 0 && size_code != 4) || block < 1 || block > MAX_BLOCK)
        return 0;
    if (velk_flac_crc8(r.data + fpos, head_len) != crc)
        return 0;
    int frame_channels = assignment < 8 ? static_cast<int>(assignment) + 1 : 2;
    if (frame_channels != channels)
        return 0;
    h->block = static_cast<std::uint32_t>(block);
    h->mode = assignment == 8 ? CH_LEFT_SIDE : assignment == 9 ? CH_SIDE_RIGHT : assignment == 10 ? CH_MID_SIDE : CH_INDEPENDENT;
    return 1;
}

struct output {
    std::int16_t *samples;
    std::uint64_t capacity; // frames
};

// Makes room for `need` frames by doubling.
int grow(output *o, std::uint64_t need, int channels)
{
    if (need <= o->capacity)
        return 1;
    if (need > MAX_FRAMES)
        return 0;
    std::uint64_t cap = o->capacity;
    while (cap < need)
        cap *= 2;
    // A first capacity from the input's size need not be a power of two:
    // hold the doubling to the limit rather than refuse a stream under it.
    cap = std::min(cap, MAX_FRAMES);
    void *p = velk_realloc(o->samples, static_cast<std::size_t>(cap) * static_cast<std::size_t>(channels) * 2);
    if (!p)
        return 0;
    o->samples = static_cast<std::int16_t *>(p);
    o->capacity = cap;
    return 1;
}

} // namespace

int velk_flac_decode(const void *data, std::size_t len, velk_pcm *pcm)
{
    if (!pcm)
        return 0;
    *pcm = velk_pcm{};
    const std::uint8_t *d = static_cast<const std::uint8_t *>(data);
    if (!d || len < 42 || std::memcmp(d, "fLaC", 4) != 0)
        return 0;

    stream_info si{};
    std::size_t fpos = read_metadata(d, len, &si);
    if (!fpos || !si.seen || si.bps != 16 || si.channels > 2)
        return 0;
    const int channels = si.channels;

    std::uint64_t first = si.total >= 1 && si.total <= MAX_STATED_CAPACITY ? si.total : DEFAULT_CAPACITY;
    first = std::min(first, std::max(MIN_CAPACITY, FRAMES_PER_INPUT_BYTE * static_cast<std::uint64_t>(len)));
    output out{};
    out.capacity = first;
    out.samples = static_cast<std::int16_t *>(
        velk_alloc(static_cast<std::size_t>(first) * static_cast<std::size_t>(channels) * 2));
    std::int32_t *work = nullptr;
    std::uint32_t work_samples = 0;
    int ok = out.samples != nullptr;

    reader r{d, len, 0, static_cast<std::uint64_t>(len) * 8};
    std::uint64_t done = 0;
    while (ok && len - fpos >= 7) {
        ok = 0;
        if (d[fpos] != 0xff || (d[fpos + 1] & 0xfe) != 0xf8)
            break;
        frame_header h;
        if (!read_frame_header(r, fpos, channels, &h))
            break;
        if (h.block > work_samples) {
            velk_free(work);
            work_samples = std::max(h.block, MIN_WORK_SAMPLES);
            work = static_cast<std::int32_t *>(velk_alloc(2 * static_cast<std::size_t>(work_samples) * sizeof(std::int32_t)));
            if (!work)
                break;
        }
        int sub_ok = 1;
        for (int ch = 0; ch < channels && sub_ok; ch++) {
            bool side = (ch == 1 && (h.mode == CH_LEFT_SIDE || h.mode == CH_MID_SIDE)) ||
                        (ch == 0 && h.mode == CH_SIDE_RIGHT);
            sub_ok = decode_subframe(r, work + ch * work_samples, h.block, side ? 17 : 16);
        }
        if (!sub_ok || overran(r))
            break;
        std::uint64_t crc_at = (r.pos + 7) / 8;
        if (len - crc_at < 2)
            break;
        if (velk_flac_crc16(0, d + fpos, crc_at - fpos) != velk_be16(d + crc_at))
            break;
        if (!grow(&out, done + h.block, channels))
            break;
        emit(out.samples + done * channels, work, work + work_samples, h.block, channels, h.mode);
        done += h.block;
        ok = 1;
        // Up to six bytes after the last frame are ignored; seven or more
        // must be another frame.
        fpos = crc_at + 2;
    }
    velk_free(work);
    if (!ok || (si.total != 0 && si.total != done)) {
        velk_free(out.samples);
        return 0;
    }
    pcm->samples = out.samples;
    pcm->frames = static_cast<std::uint32_t>(done);
    pcm->channels = channels;
    pcm->rate = si.rate;
    return 1;
}
