// PNG reader and writer: the chunk walk with CRC checks, the zlib stream of
// the image data, and the five row filters (chosen per row when writing).
#include "codec/png.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "codec/crc.h"
#include "codec/deflate.h"
#include "codec/inflate.h"
#include "codec/le_bytes.h"
#include "util/mem.h"
#include "util/simd.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PNG_X86 1
#endif

namespace {

const unsigned char SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint32_t MAX_SIDE = 65536;
// PNG lengths and sizes are 31-bit numbers.
constexpr std::uint32_t PNG_MAX_INT = 0x7fffffff;

enum png_filter { FILTER_NONE, FILTER_SUB, FILTER_UP, FILTER_AVERAGE, FILTER_PAETH, FILTER_COUNT };

bool is_type(const unsigned char *type, const char *name)
{
    return memcmp(type, name, 4) == 0;
}

int channels_of_colour_type(int colour_type)
{
    switch (colour_type) {
    case 0:
        return 1;
    case 2:
        return 3;
    case 6:
        return 4;
    default:
        return 0;
    }
}

int colour_type_of_channels(int channels)
{
    return channels == 1 ? 0 : channels == 3 ? 2 : 6;
}

// The standard predictor: the neighbour nearest to left + up - upper-left,
// ties going to left, then up.
inline std::uint8_t paeth(int a, int b, int c)
{
    int pa = b - c, pb = a - c;
    int pc = pa + pb;
    pa = pa < 0 ? -pa : pa;
    pb = pb < 0 ? -pb : pb;
    pc = pc < 0 ? -pc : pc;
    if (pa <= pb && pa <= pc)
        return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Undoes one row's filter: out = the row's bytes plus the prediction from
// `out`'s left neighbours and `prev` (the row above, or null for the first
// row, where it counts as zeros). `in` may lie after `out` in the same buffer.
bool unfilter_row(int type, const std::uint8_t *in, std::uint8_t *out, const std::uint8_t *prev, std::size_t n, int bpp)
{
    std::size_t first = static_cast<std::size_t>(bpp) < n ? static_cast<std::size_t>(bpp) : n;
    switch (type) {
    case FILTER_NONE:
        memmove(out, in, n);
        return true;
    case FILTER_SUB:
        memmove(out, in, first);
        for (std::size_t i = first; i < n; i++)
            out[i] = static_cast<std::uint8_t>(in[i] + out[i - bpp]);
        return true;
    case FILTER_UP:
        if (!prev) {
            memmove(out, in, n);
            return true;
        }
        for (std::size_t i = 0; i < n; i++)
            out[i] = static_cast<std::uint8_t>(in[i] + prev[i]);
        return true;
    case FILTER_AVERAGE:
        if (!prev) {
            memmove(out, in, first);
            for (std::size_t i = first; i < n; i++)
                out[i] = static_cast<std::uint8_t>(in[i] + (out[i - bpp] >> 1));
            return true;
        }
        for (std::size_t i = 0; i < first; i++)
            out[i] = static_cast<std::uint8_t>(in[i] + (prev[i] >> 1));
        for (std::size_t i = first; i < n; i++)
            out[i] = static_cast<std::uint8_t>(in[i] + ((out[i - bpp] + prev[i]) >> 1));
        return true;
    case FILTER_PAETH:
        if (!prev) {
            // With a row of zeros above, Paeth predicts from the left alone.
            memmove(out, in, first);
            for (std::size_t i = first; i < n; i++)
                out[i] = static_cast<std::uint8_t>(in[i] + out[i - bpp]);
            return true;
        }
        for (std::size_t i = 0; i < first; i++)
            out[i] = static_cast<std::uint8_t>(in[i] + prev[i]);
        for (std::size_t i = first; i < n; i++)
            out[i] = static_cast<std::uint8_t>(in[i] + paeth(out[i - bpp], prev[i], prev[i - bpp]));
        return true;
    default:
        return false;
    }
}

// The inflated rows (a filter byte, then `stride` bytes each) become the
// picture in place: row r moves from r x (stride + 1) + 1 down to r x stride,
// and no byte is overwritten before it has been read.
bool unfilter(std::uint8_t *buf, std::size_t stride, std::uint32_t rows, int bpp)
{
    for (std::uint32_t r = 0; r < rows; r++) {
        const std::uint8_t *raw = buf + r * (stride + 1);
        std::uint8_t *out = buf + r * stride;
        if (!unfilter_row(raw[0], raw + 1, out, r ? out - stride : nullptr, stride, bpp))
            return false;
    }
    return true;
}

// A filtered byte's cost for the row filter choice: its distance from zero
// as a signed byte.
inline unsigned magnitude(std::uint8_t b)
{
    return b < 128 ? b : 256u - b;
}

// Filters one row with `type` into out; prev is a row of zeros for the first.
void filter_row(int type, const std::uint8_t *row, const std::uint8_t *prev, std::uint8_t *out, std::size_t n, int bpp)
{
    std::size_t first = static_cast<std::size_t>(bpp) < n ? static_cast<std::size_t>(bpp) : n;
    switch (type) {
    case FILTER_NONE:
        memcpy(out, row, n);
        break;
    case FILTER_SUB:
        memcpy(out, row, first);
        for (std::size_t i = first; i < n; i++)
            out[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
        break;
    case FILTER_UP:
        for (std::size_t i = 0; i < n; i++)
            out[i] = static_cast<std::uint8_t>(row[i] - prev[i]);
        break;
    case FILTER_AVERAGE:
        for (std::size_t i = 0; i < first; i++)
            out[i] = static_cast<std::uint8_t>(row[i] - (prev[i] >> 1));
        for (std::size_t i = first; i < n; i++)
            out[i] = static_cast<std::uint8_t>(row[i] - ((row[i - bpp] + prev[i]) >> 1));
        break;
    default:
        for (std::size_t i = 0; i < first; i++)
            out[i] = static_cast<std::uint8_t>(row[i] - prev[i]);
        for (std::size_t i = first; i < n; i++)
            out[i] = static_cast<std::uint8_t>(row[i] - paeth(row[i - bpp], prev[i], prev[i - bpp]));
        break;
    }
}

// Each filter's sum of magnitudes over a row, the filters in their order.
void filter_sums_plain(const std::uint8_t *row, const std::uint8_t *prev, std::uint8_t *scratch, std::size_t n,
                       int bpp, std::uint64_t *sums)
{
    for (int f = 0; f < FILTER_COUNT; f++) {
        filter_row(f, row, prev, scratch, n, bpp);
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < n; i++)
            sum += magnitude(scratch[i]);
        sums[f] = sum;
    }
}

#ifdef PNG_X86
// The same 32 bytes at a time. The rows are read through copies with `bpp`
// zero bytes before them (left[i] = row[i - bpp] is then 0 for the first
// pixel); the bytes past the last whole 32 are left to the plain filters.
// Average takes the floor of the sum's half as the rounding-up byte
// average less the sum's lowest bit; Paeth works in 16-bit lanes.
struct row_vectors {
    __m256i x, a, b, c;
};

__attribute__((target("avx2"))) inline row_vectors load_row_vectors(const std::uint8_t *row, const std::uint8_t *prev,
                                                                     std::size_t i, int bpp)
{
    row_vectors v;
    v.x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + i));
    v.a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + i - bpp));
    v.b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(prev + i));
    v.c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(prev + i - bpp));
    return v;
}

__attribute__((target("avx2"))) inline __m256i average_of(const row_vectors &v)
{
    const __m256i odd = _mm256_and_si256(_mm256_xor_si256(v.a, v.b), _mm256_set1_epi8(1));
    return _mm256_sub_epi8(v.x, _mm256_sub_epi8(_mm256_avg_epu8(v.a, v.b), odd));
}

__attribute__((target("avx2"))) inline __m256i paeth_half(__m256i a, __m256i b, __m256i c)
{
    const __m256i bc = _mm256_sub_epi16(b, c), ac = _mm256_sub_epi16(a, c);
    const __m256i pa = _mm256_abs_epi16(bc), pb = _mm256_abs_epi16(ac), pc = _mm256_abs_epi16(_mm256_add_epi16(bc, ac));
    const __m256i not_a = _mm256_or_si256(_mm256_cmpgt_epi16(pa, pb), _mm256_cmpgt_epi16(pa, pc));
    const __m256i b_or_c = _mm256_blendv_epi8(b, c, _mm256_cmpgt_epi16(pb, pc));
    return _mm256_blendv_epi8(a, b_or_c, not_a);
}

__attribute__((target("avx2"))) inline __m256i paeth_of(const row_vectors &v)
{
    const __m256i z = _mm256_setzero_si256();
    const __m256i lo = paeth_half(_mm256_unpacklo_epi8(v.a, z), _mm256_unpacklo_epi8(v.b, z), _mm256_unpacklo_epi8(v.c, z));
    const __m256i hi = paeth_half(_mm256_unpackhi_epi8(v.a, z), _mm256_unpackhi_epi8(v.b, z), _mm256_unpackhi_epi8(v.c, z));
    return _mm256_sub_epi8(v.x, _mm256_packus_epi16(lo, hi));
}

__attribute__((target("avx2"))) inline __m256i magnitude_sums(__m256i v)
{
    const __m256i m = _mm256_min_epu8(v, _mm256_sub_epi8(_mm256_setzero_si256(), v));
    return _mm256_sad_epu8(m, _mm256_setzero_si256());
}

__attribute__((target("avx2"))) std::uint64_t lane_total(__m256i v)
{
    alignas(32) std::uint64_t q[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(q), v);
    return q[0] + q[1] + q[2] + q[3];
}

__attribute__((target("avx2"))) std::size_t filter_sums_avx2(const std::uint8_t *row, const std::uint8_t *prev,
                                                             std::size_t n, int bpp, std::uint64_t *sums)
{
    __m256i acc[FILTER_COUNT];
    for (__m256i &a : acc)
        a = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const row_vectors v = load_row_vectors(row, prev, i, bpp);
        acc[FILTER_NONE] = _mm256_add_epi64(acc[FILTER_NONE], magnitude_sums(v.x));
        acc[FILTER_SUB] = _mm256_add_epi64(acc[FILTER_SUB], magnitude_sums(_mm256_sub_epi8(v.x, v.a)));
        acc[FILTER_UP] = _mm256_add_epi64(acc[FILTER_UP], magnitude_sums(_mm256_sub_epi8(v.x, v.b)));
        acc[FILTER_AVERAGE] = _mm256_add_epi64(acc[FILTER_AVERAGE], magnitude_sums(average_of(v)));
        acc[FILTER_PAETH] = _mm256_add_epi64(acc[FILTER_PAETH], magnitude_sums(paeth_of(v)));
    }
    for (int f = 0; f < FILTER_COUNT; f++)
        sums[f] = lane_total(acc[f]);
    return i;
}

__attribute__((target("avx2"))) std::size_t filter_row_avx2(int type, const std::uint8_t *row, const std::uint8_t *prev,
                                                            std::uint8_t *out, std::size_t n, int bpp)
{
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const row_vectors v = load_row_vectors(row, prev, i, bpp);
        __m256i r;
        switch (type) {
        case FILTER_NONE:
            r = v.x;
            break;
        case FILTER_SUB:
            r = _mm256_sub_epi8(v.x, v.a);
            break;
        case FILTER_UP:
            r = _mm256_sub_epi8(v.x, v.b);
            break;
        case FILTER_AVERAGE:
            r = average_of(v);
            break;
        default:
            r = paeth_of(v);
            break;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), r);
    }
    return i;
}

bool has_avx2()
{
    return velk_simd_path() >= VELK_SIMD_AVX2;
}
#endif

// The filtered bytes of row i from position `from` on, by the plain filters
// (row and prev are the padded copies, so left neighbours are at hand).
void filter_tail(int type, const std::uint8_t *row, const std::uint8_t *prev, std::uint8_t *out, std::size_t from,
                 std::size_t n, int bpp)
{
    // Signed offsets: for the first pixel the left neighbour lies in the
    // padding before the row, and an unsigned i - bpp would wrap past it.
    for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(from); i < static_cast<std::ptrdiff_t>(n); i++) {
        const int x = row[i], a = row[i - bpp], b = prev[i], c = prev[i - bpp];
        int p = 0;
        switch (type) {
        case FILTER_NONE:
            break;
        case FILTER_SUB:
            p = a;
            break;
        case FILTER_UP:
            p = b;
            break;
        case FILTER_AVERAGE:
            p = (a + b) >> 1;
            break;
        default:
            p = paeth(a, b, c);
            break;
        }
        out[i] = static_cast<std::uint8_t>(x - p);
    }
}

unsigned char *put_chunk(unsigned char *p, const char *type, const unsigned char *body, std::uint32_t n)
{
    velk_put_be32(p, n);
    memcpy(p + 4, type, 4);
    if (n)
        memcpy(p + 8, body, n);
    velk_put_be32(p + 8 + n, velk_crc32(0, p + 4, n + 4));
    return p + 12 + n;
}

struct png_header {
    std::uint32_t width;
    std::uint32_t height;
    int channels;
};

bool read_header(const unsigned char *body, std::uint32_t n, png_header *h)
{
    if (n != 13)
        return false;
    std::uint32_t w = velk_be32(body), ht = velk_be32(body + 4);
    int depth = body[8], channels = channels_of_colour_type(body[9]);
    if (depth != 8 || !channels || body[10] != 0 || body[11] != 0 || body[12] != 0)
        return false;
    if (w < 1 || w > MAX_SIDE || ht < 1 || ht > MAX_SIDE)
        return false;
    if (static_cast<std::uint64_t>(w) * ht * static_cast<unsigned>(channels) > VELK_IMAGE_MAX_BYTES)
        return false;
    *h = {w, ht, channels};
    return true;
}

// The image data of several IDAT chunks, copied together only when there is
// more than one.
struct idat_data {
    const unsigned char *data;
    std::size_t length;
    unsigned char *owned;
    std::size_t room;
};

bool idat_append(idat_data *d, const unsigned char *body, std::size_t n)
{
    if (!d->length && !d->owned) {
        d->data = body;
        d->length = n;
        return true;
    }
    if (n > d->room - d->length || !d->owned) {
        std::size_t room = d->room ? d->room : 4096;
        while (room < d->length + n)
            room *= 2;
        unsigned char *grown = static_cast<unsigned char *>(velk_realloc(d->owned, room));
        if (!grown)
            return false;
        if (!d->owned && d->length)
            memcpy(grown, d->data, d->length);
        d->owned = grown;
        d->room = room;
        d->data = grown;
    }
    memcpy(d->owned + d->length, body, n);
    d->length += n;
    return true;
}

// Inflates and unfilters the collected image data into a new pixel buffer.
std::uint8_t *decode_pixels(const png_header &h, const idat_data &z)
{
    std::size_t stride = static_cast<std::size_t>(h.width) * static_cast<unsigned>(h.channels);
    std::size_t raw = (stride + 1) * h.height;
    std::uint8_t *buf = static_cast<std::uint8_t *>(velk_alloc(raw));
    if (!buf)
        return nullptr;
    std::size_t got = 0;
    if (!velk_zlib_decompress(z.data, z.length, buf, raw, &got) || got != raw ||
        !unfilter(buf, stride, h.height, h.channels)) {
        velk_free(buf);
        return nullptr;
    }
    // Shrinking gives the filter bytes back; keeping the larger block is fine.
    if (std::uint8_t *fit = static_cast<std::uint8_t *>(velk_realloc(buf, stride * h.height)))
        buf = fit;
    return buf;
}

// A grey or RGB picture with its transparent colour as RGBA: that colour's
// pixels clear, every other opaque. Null (the pixels freed) when memory runs
// out or the RGBA picture would pass the size limit.
std::uint8_t *with_key_alpha(std::uint8_t *pixels, png_header *h, const int key[3])
{
    const std::uint64_t count = static_cast<std::uint64_t>(h->width) * h->height;
    std::uint8_t *out = count * 4 <= VELK_IMAGE_MAX_BYTES ? static_cast<std::uint8_t *>(velk_alloc(count * 4)) : nullptr;
    if (!out) {
        velk_free(pixels);
        return nullptr;
    }
    const bool grey = h->channels == 1;
    for (std::uint64_t i = 0; i < count; i++) {
        const std::uint8_t *p = pixels + i * static_cast<unsigned>(h->channels);
        const std::uint8_t r = p[0], g = grey ? p[0] : p[1], b = grey ? p[0] : p[2];
        const bool clear = grey ? key[0] == r : key[0] == r && key[1] == g && key[2] == b;
        std::uint8_t *o = out + 4 * i;
        o[0] = r;
        o[1] = g;
        o[2] = b;
        o[3] = clear ? 0 : 255;
    }
    velk_free(pixels);
    h->channels = 4;
    return out;
}

} // namespace

const char *velk_png_unread_kind(const void *data, std::size_t len)
{
    const auto *p = static_cast<const unsigned char *>(data);
    // The signature, then IHDR first with its 13 bytes.
    if (!p || len < 8 + 8 + 13 || memcmp(p, SIGNATURE, 8) != 0 || !is_type(p + 12, "IHDR"))
        return nullptr;
    const unsigned char *h = p + 16;
    if (h[9] == 3)
        return "a PNG of palette colours";
    if (h[9] == 4)
        return "a grey PNG with alpha";
    if (h[8] != 8 && channels_of_colour_type(h[9]))
        return h[8] == 16 ? "a PNG of 16-bit samples" : "a PNG of samples under 8 bits";
    if (h[12] != 0)
        return "an interlaced PNG";
    return nullptr;
}

int velk_png_decode(const void *data, std::size_t len, velk_image *image)
{
    if (!image)
        return 0;
    *image = {};
    const unsigned char *p = static_cast<const unsigned char *>(data);
    if (!p || len < 20 || memcmp(p, SIGNATURE, sizeof SIGNATURE) != 0)
        return 0;

    png_header h{};
    bool have_header = false;
    bool keyed = false;
    int key[3] = {};
    idat_data z{};
    std::uint8_t *pixels = nullptr;
    std::size_t pos = sizeof SIGNATURE;
    while (len - pos >= 12) {
        std::uint32_t n = velk_be32(p + pos);
        if (n > len - pos - 12)
            break;
        const unsigned char *type = p + pos + 4, *body = p + pos + 8;
        if (velk_crc32(0, type, static_cast<std::size_t>(n) + 4) != velk_be32(body + n))
            break;
        pos += static_cast<std::size_t>(n) + 12;
        if (is_type(type, "IHDR")) {
            if (!read_header(body, n, &h))
                break;
            have_header = true;
        } else if (is_type(type, "IDAT")) {
            if (!idat_append(&z, body, n))
                break;
        } else if (is_type(type, "IEND")) {
            if (have_header && z.length)
                pixels = decode_pixels(h, z);
            break;
        } else if (is_type(type, "tRNS") && have_header && n == (h.channels == 1 ? 2u : 6u) && h.channels != 4) {
            // The picture's transparent colour (the key PNG gives grey and
            // RGB pictures in place of alpha), as 16-bit samples.
            for (int c = 0; c < (h.channels == 1 ? 1 : 3); c++)
                key[c] = static_cast<int>(velk_be16(body + 2 * c));
            keyed = true;
        } else if (is_type(type, "PLTE") && have_header && h.channels >= 3) {
            // A suggested palette beside true colours (legal PNG, written by
            // some editors for displays of few colours): the pixels do not
            // use it, so it is passed over like an ancillary chunk.
        } else if (type[0] < 'a' || type[0] > 'z') {
            break; // a critical chunk outside the subset (PLTE among them)
        }
    }
    velk_free(z.owned);
    if (pixels && keyed && !(pixels = with_key_alpha(pixels, &h, key)))
        return 0;
    if (!pixels)
        return 0;
    image->width = h.width;
    image->height = h.height;
    image->channels = h.channels;
    image->pixels = pixels;
    return 1;
}

unsigned char *velk_png_encode(const void *pixels, std::uint32_t width, std::uint32_t height, int channels,
                               std::size_t *out_len)
{
    if (out_len)
        *out_len = 0;
    if (!pixels || !width || !height || (channels != 1 && channels != 3 && channels != 4))
        return nullptr;
    if (width > PNG_MAX_INT || height > PNG_MAX_INT)
        return nullptr;
    const std::uint64_t stride64 = static_cast<std::uint64_t>(width) * static_cast<unsigned>(channels);
    if (stride64 + 1 > SIZE_MAX / 6 || stride64 + 1 > SIZE_MAX / height)
        return nullptr;
    const std::size_t stride = static_cast<std::size_t>(stride64);
    const std::size_t total = (stride + 1) * height;

    std::uint8_t *filtered = static_cast<std::uint8_t *>(velk_alloc(total));
    // Scratch: two padded rows (PAD zero bytes, then a row), the current
    // and the one above, and a row for the plain path's trial filters.
    constexpr std::size_t PAD = 32;
    std::uint8_t *scratch = static_cast<std::uint8_t *>(velk_calloc(3 * (PAD + stride), 1));
    if (!filtered || !scratch) {
        velk_free(filtered);
        velk_free(scratch);
        return nullptr;
    }
    const std::uint8_t *src = static_cast<const std::uint8_t *>(pixels);
    std::uint8_t *cur = scratch + PAD, *above = scratch + 2 * PAD + stride, *trial = scratch + 3 * PAD + 2 * stride;
#ifdef PNG_X86
    const bool vector = has_avx2();
#endif
    for (std::uint32_t r = 0; r < height; r++) {
        memcpy(cur, src + r * stride, stride);
        std::uint64_t sums[FILTER_COUNT];
        std::size_t done = 0;
#ifdef PNG_X86
        if (vector)
            done = filter_sums_avx2(cur, above, stride, channels, sums);
#endif
        if (done == 0) {
            filter_sums_plain(cur, above, trial, stride, channels, sums);
        } else if (done < stride) {
            for (int f = 0; f < FILTER_COUNT; f++) {
                filter_tail(f, cur, above, trial, done, stride, channels);
                for (std::size_t i = done; i < stride; i++)
                    sums[f] += magnitude(trial[i]);
            }
        }
        int best = 0;
        for (int f = 1; f < FILTER_COUNT; f++)
            if (sums[f] < sums[best])
                best = f;
        std::uint8_t *out = filtered + r * (stride + 1);
        out[0] = static_cast<std::uint8_t>(best);
        done = 0;
#ifdef PNG_X86
        if (vector)
            done = filter_row_avx2(best, cur, above, out + 1, stride, channels);
#endif
        filter_tail(best, cur, above, out + 1, done, stride, channels);
        std::swap(cur, above);
    }
    velk_free(scratch);

    std::size_t zlen = 0;
    unsigned char *zdata = velk_zlib_compress(filtered, total, &zlen);
    velk_free(filtered);
    if (!zdata)
        return nullptr;
    if (zlen > PNG_MAX_INT) {
        velk_free(zdata);
        return nullptr;
    }
    const std::size_t size = 57 + zlen;
    unsigned char *file = static_cast<unsigned char *>(velk_alloc(size));
    if (!file) {
        velk_free(zdata);
        return nullptr;
    }
    unsigned char ihdr[13];
    velk_put_be32(ihdr, width);
    velk_put_be32(ihdr + 4, height);
    ihdr[8] = 8;
    ihdr[9] = static_cast<unsigned char>(colour_type_of_channels(channels));
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    memcpy(file, SIGNATURE, sizeof SIGNATURE);
    unsigned char *p = put_chunk(file + sizeof SIGNATURE, "IHDR", ihdr, sizeof ihdr);
    p = put_chunk(p, "IDAT", zdata, static_cast<std::uint32_t>(zlen));
    put_chunk(p, "IEND", nullptr, 0);
    velk_free(zdata);
    if (out_len)
        *out_len = size;
    return file;
}
