// The xac coder: every XA parameter and sample nibble is range coded with a
// 16-symbol model chosen by what an NLMS predictor expects the nibble to be.
#include "codec/xac.h"

#include <cstring>

#include "codec/le_bytes.h"
#include "codec/range_out.h"
#include "util/mem.h"

static_assert(sizeof(velk_xac_train_stats) == 50400, "training statistics are 50400 bytes");

namespace {

// The XA ADPCM filter coefficients (filter number taken modulo 4).
constexpr int K0[4] = {0, 60, 115, 98};
constexpr int K1[4] = {0, 0, -52, -55};

constexpr std::uint32_t TOP = 1u << 24;
constexpr int STEP = 24;        // frequency increment per coded symbol
constexpr int LIMIT = 6000;     // a model's total stays at or below this
constexpr std::int32_t WEIGHT_MAX = 0x100000;
constexpr std::int32_t AVERAGE_MAX = 0x1000000;

enum coder_mode { XAC_ENCODE, XAC_DECODE, XAC_TRAIN };

struct coder {
    coder_mode mode;
    velk_xac_model *m;
    // encoding
    std::uint32_t range;
    velk_range_out out;
    // decoding
    velk_xac_decoder *dec;
    // training
    velk_xac_train_stats *stats;
};

void flat(velk_xac_model *m)
{
    std::memset(m, 0, sizeof *m);
    for (velk_xac_freq &q : m->models) {
        for (std::uint16_t &f : q.f)
            f = 2;
        q.total = 32;
    }
    m->average[0] = m->average[1] = 256;
}

// A fresh copy of a model with its working state cleared.
void start(velk_xac_model *dst, const velk_xac_model *src)
{
    if (!src) {
        flat(dst);
        return;
    }
    std::memcpy(dst, src, sizeof *dst);
    std::memset(dst->hist, 0, sizeof dst->hist);
    std::memset(dst->left, 0, sizeof dst->left);
    std::memset(dst->prev, 0, sizeof dst->prev);
}

void update(velk_xac_freq *q, int s)
{
    q->f[s] = static_cast<std::uint16_t>(q->f[s] + STEP);
    q->total = static_cast<std::uint16_t>(q->total + STEP);
    if (q->total > LIMIT) {
        unsigned t = 0;
        for (std::uint16_t &f : q->f) {
            f = static_cast<std::uint16_t>((f + 1) >> 1);
            t += f;
        }
        q->total = static_cast<std::uint16_t>(t);
    }
}

std::uint8_t next_byte(velk_xac_decoder *d)
{
    return d->in < d->end ? *d->in++ : 0;
}

// Codes (or decodes, or counts) symbol s with model index k; returns the symbol.
int sym(coder *c, int k, int s)
{
    velk_xac_freq *q = &c->m->models[k];
    switch (c->mode) {
    case XAC_TRAIN:
        c->stats->counts[k][s]++;
        return s;
    case XAC_ENCODE: {
        const std::uint32_t r = c->range / q->total;
        std::uint32_t cum = 0;
        for (int i = 0; i < s; i++)
            cum += q->f[i];
        c->out.low += static_cast<std::uint64_t>(r) * cum;
        c->range = r * q->f[s];
        while (c->range < TOP) {
            c->range <<= 8;
            velk_range_out_shift(&c->out);
        }
        break;
    }
    case XAC_DECODE: {
        velk_xac_decoder *d = c->dec;
        const std::uint32_t r = d->range / q->total;
        std::uint32_t v = d->code / r;
        if (v > q->total - 1u)
            v = q->total - 1u;
        std::uint32_t cum = 0;
        s = 0;
        while (cum + q->f[s] <= v) {
            cum += q->f[s];
            s++;
        }
        d->code -= r * cum;
        d->range = r * q->f[s];
        while (d->range < TOP) {
            d->range <<= 8;
            d->code = (d->code << 8) | next_byte(d);
        }
        break;
    }
    }
    update(q, s);
    return s;
}

std::int32_t clamp16(std::int64_t v)
{
    return static_cast<std::int32_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

int error_class(std::int32_t a, int t)
{
    static const std::int32_t LIMITS[7] = {90, 128, 192, 256, 384, 640, 1024};
    for (int e = 0; e < 7; e++)
        if (a < (LIMITS[e] << t))
            return e;
    return 7;
}

// Steps 1-10 of the coding order over one sector's record; shared by the
// encoder, the decoder (which writes rec) and training.
void code_sector(coder *c, std::uint8_t *rec, bool stereo)
{
    velk_xac_model *m = c->m;
    const bool writing = c->mode == XAC_DECODE;
    for (int g = 0; g < 18; g++) {
        std::uint8_t *base = rec + 120 * g;
        for (int u = 0; u < 8; u++) {
            const int ch = stereo ? (u & 1) : 0;
            const std::uint8_t prev = m->prev[ch];
            const int shift = sym(c, 512 + (prev & 0x0F), base[u] & 0x0F);
            const int filter = sym(c, 528 + 16 * (prev >> 4) + shift, base[u] >> 4);
            const std::uint8_t param = static_cast<std::uint8_t>(shift | (filter << 4));
            m->prev[ch] = param;
            if (writing)
                base[u] = param;
            if (ch == 0)
                std::memcpy(m->left, m->left + 28, 4 * sizeof m->left[0]);
            const int k0 = K0[filter & 3], k1 = K1[filter & 3];
            const int sp = shift <= 12 ? shift : 9;
            std::int32_t *h = m->hist[ch];
            std::int32_t *w = m->weights[ch];
            const int nin = stereo ? 12 : 8;
            for (int j = 0; j < 28; j++) {
                std::int64_t in[12];
                for (int i = 0; i < 8; i++)
                    in[i] = h[i];
                if (stereo) {
                    for (int i = 0; i < 4; i++)
                        in[8 + i] = ch == 0 ? m->hist[1][i] : m->left[4 + j - i];
                }
                std::int64_t sum = 0;
                for (int i = 0; i < nin; i++)
                    sum += w[i] * in[i];
                const std::int32_t p = clamp16(sum >> 16);
                const std::int32_t f = (k0 * h[0] + k1 * h[1] + 32) >> 6;
                std::int32_t d;
                if (shift == 11)
                    d = p - f;
                else if (shift == 12)
                    d = 2 * (p - f);
                else
                    d = (p - f + (1 << (10 - sp))) >> (11 - sp);
                d = d < -32 ? -32 : d > 31 ? 31 : d;
                const int e_class = error_class(m->average[ch], 12 - sp);
                std::uint8_t *byte = base + 8 + 4 * j + (u >> 1);
                const int nib = (u & 1) ? (*byte >> 4) : (*byte & 0x0F);
                const int n = sym(c, 256 + 8 * d + e_class, nib);
                if (writing)
                    *byte = static_cast<std::uint8_t>(*byte | ((u & 1) ? n << 4 : n));
                const std::int32_t signed_n = (n ^ 8) - 8;
                const std::int32_t x = clamp16(static_cast<std::int64_t>((signed_n * 4096) >> sp) + f);
                // Normalised LMS step towards the sample just coded.
                const std::int64_t e = x - p;
                std::int64_t energy = 1;
                for (int i = 0; i < nin; i++)
                    energy += in[i] * in[i];
                const std::int64_t q = (e * (std::int64_t{1} << 28)) / energy;
                for (int i = 0; i < nin; i++) {
                    std::int64_t nw = w[i] + ((q * in[i]) >> 16);
                    w[i] = static_cast<std::int32_t>(nw < -WEIGHT_MAX ? -WEIGHT_MAX : nw > WEIGHT_MAX ? WEIGHT_MAX : nw);
                }
                const std::int32_t abs_e = static_cast<std::int32_t>(e < 0 ? -e : e);
                m->average[ch] += (abs_e * 256 - m->average[ch]) >> 5;
                // Shifted by hand: a memmove here is a library call a sample.
#pragma GCC unroll 8
                for (int i = 7; i > 0; i--)
                    h[i] = h[i - 1];
                h[0] = x;
                if (ch == 0)
                    m->left[4 + j] = x;
            }
            if (c->mode == XAC_TRAIN) {
                for (int i = 0; i < 12; i++)
                    c->stats->weight_sums[ch][i] += w[i];
                c->stats->average_sums[ch] += m->average[ch];
                c->stats->units[ch]++;
            }
        }
    }
}

} // namespace

std::uint8_t *velk_xac_encode(const std::uint8_t *records, std::size_t count, const std::uint8_t *stereo,
                              const velk_xac_model *model, std::size_t *out_len)
{
    if (out_len)
        *out_len = 0;
    if (!out_len || (count && (!records || !stereo)))
        return nullptr;
    coder c{};
    c.mode = XAC_ENCODE;
    c.m = static_cast<velk_xac_model *>(velk_alloc(sizeof(velk_xac_model)));
    std::uint8_t *rec = static_cast<std::uint8_t *>(velk_alloc(VELK_XAC_RECORD));
    if (!c.m || !rec) {
        velk_free(c.m);
        velk_free(rec);
        return nullptr;
    }
    start(c.m, model);
    c.range = 0xFFFFFFFFu;
    velk_range_out_init(&c.out, count * VELK_XAC_RECORD / 2 + 64);
    for (std::size_t i = 0; i < count && !c.out.failed; i++) {
        // The coder reads its record through a writable pointer it never
        // writes while encoding; a copy keeps the caller's bytes const.
        std::memcpy(rec, records + i * VELK_XAC_RECORD, VELK_XAC_RECORD);
        code_sector(&c, rec, stereo[i] != 0);
    }
    for (int i = 0; i < 5; i++)
        velk_range_out_shift(&c.out);
    velk_free(c.m);
    velk_free(rec);
    if (c.out.failed) {
        velk_free(c.out.buf);
        return nullptr;
    }
    *out_len = c.out.len;
    return c.out.buf;
}

void velk_xac_decode_begin(velk_xac_decoder *dec, const std::uint8_t *data, std::size_t len,
                           const velk_xac_model *model)
{
    if (!dec)
        return;
    start(&dec->model, model);
    dec->in = data;
    dec->end = data ? data + len : nullptr;
    dec->range = 0xFFFFFFFFu;
    dec->code = 0;
    if (!data)
        return;
    next_byte(dec); // the encoder's first byte is always 0
    for (int i = 0; i < 4; i++)
        dec->code = (dec->code << 8) | next_byte(dec);
}

int velk_xac_decode_sector(velk_xac_decoder *dec, int stereo, std::uint8_t *out)
{
    if (!dec || !dec->in || !out)
        return 0;
    std::memset(out, 0, VELK_XAC_RECORD);
    coder c{};
    c.mode = XAC_DECODE;
    c.m = &dec->model;
    c.dec = dec;
    code_sector(&c, out, stereo != 0);
    return 1;
}

int velk_xac_train_part(const std::uint8_t *records, std::size_t count, const std::uint8_t *stereo,
                        velk_xac_train_stats *stats)
{
    if (!stats || (count && (!records || !stereo)))
        return 0;
    std::memset(stats, 0, sizeof *stats);
    coder c{};
    c.mode = XAC_TRAIN;
    c.stats = stats;
    c.m = static_cast<velk_xac_model *>(velk_alloc(sizeof(velk_xac_model)));
    std::uint8_t *rec = static_cast<std::uint8_t *>(velk_alloc(VELK_XAC_RECORD));
    if (!c.m || !rec) {
        velk_free(c.m);
        velk_free(rec);
        return 0;
    }
    flat(c.m);
    for (std::size_t i = 0; i < count; i++) {
        std::memcpy(rec, records + i * VELK_XAC_RECORD, VELK_XAC_RECORD);
        code_sector(&c, rec, stereo[i] != 0);
    }
    velk_free(c.m);
    velk_free(rec);
    return 1;
}

void velk_xac_train_finish(const velk_xac_train_stats *parts, std::size_t part_count, velk_xac_model *model)
{
    if (!model)
        return;
    flat(model);
    if (!parts || part_count == 0)
        return;
    for (int k = 0; k < VELK_XAC_MODELS; k++) {
        std::uint64_t s[16] = {}, t = 0;
        for (std::size_t p = 0; p < part_count; p++)
            for (int i = 0; i < 16; i++)
                s[i] += parts[p].counts[k][i];
        for (int i = 0; i < 16; i++)
            t += s[i];
        if (t == 0)
            continue;
        unsigned total = 0;
        for (int i = 0; i < 16; i++) {
            const std::uint64_t f = (t <= 1600 ? s[i] : s[i] * 1600 / t) + 1;
            model->models[k].f[i] = static_cast<std::uint16_t>(f);
            total += static_cast<unsigned>(f);
        }
        model->models[k].total = static_cast<std::uint16_t>(total);
    }
    for (int ch = 0; ch < 2; ch++) {
        std::int64_t wsum[12] = {}, asum = 0;
        std::uint64_t units = 0;
        for (std::size_t p = 0; p < part_count; p++) {
            for (int i = 0; i < 12; i++)
                wsum[i] += parts[p].weight_sums[ch][i];
            asum += parts[p].average_sums[ch];
            units += parts[p].units[ch];
        }
        if (units == 0)
            continue;
        const std::int64_t n = static_cast<std::int64_t>(units);
        for (int i = 0; i < 12; i++)
            model->weights[ch][i] = static_cast<std::int32_t>(wsum[i] / n);
        model->average[ch] = static_cast<std::int32_t>(asum / n);
    }
}

void velk_xac_model_write(const velk_xac_model *model, std::uint8_t *out)
{
    std::uint8_t *p = out;
    for (const velk_xac_freq &q : model->models)
        for (std::uint16_t f : q.f) {
            velk_put_le16(p, f);
            p += 2;
        }
    for (int ch = 0; ch < 2; ch++) {
        for (int i = 0; i < 12; i++, p += 4)
            velk_put_le32(p, static_cast<std::uint32_t>(model->weights[ch][i]));
        velk_put_le32(p, static_cast<std::uint32_t>(model->average[ch]));
        p += 4;
    }
}

int velk_xac_model_read(velk_xac_model *model, const std::uint8_t *data)
{
    if (!model)
        return 0;
    std::memset(model, 0, sizeof *model);
    if (!data)
        return 0;
    const std::uint8_t *p = data;
    for (velk_xac_freq &q : model->models) {
        unsigned total = 0;
        for (std::uint16_t &f : q.f) {
            f = static_cast<std::uint16_t>(velk_le16(p));
            p += 2;
            if (f == 0)
                return 0;
            total += f;
        }
        if (total > LIMIT)
            return 0;
        q.total = static_cast<std::uint16_t>(total);
    }
    for (int ch = 0; ch < 2; ch++) {
        for (int i = 0; i < 12; i++, p += 4) {
            const std::int32_t w = static_cast<std::int32_t>(velk_le32(p));
            if (w < -WEIGHT_MAX || w > WEIGHT_MAX)
                return 0;
            model->weights[ch][i] = w;
        }
        const std::int32_t a = static_cast<std::int32_t>(velk_le32(p));
        p += 4;
        if (a < 0 || a > AVERAGE_MAX)
            return 0;
        model->average[ch] = a;
    }
    return 1;
}
