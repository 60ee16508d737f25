// PNG reader and writer: the chunk walk with CRC checks, the zlib stream of
// the image data, and the five row filters (chosen per row when writing).
#include "codec/png.h"

#include <cstdint>
#include <cstring>

#include "codec/crc.h"
#include "codec/deflate.h"
#include "codec/inflate.h"
#include "codec/le_bytes.h"
#include "util/mem.h"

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
    // A suggested palette (PLTE) beside RGB colours, before the image data.
    for (std::size_t pos = 8; pos + 12 <= len;) {
        const std::uint32_t n = velk_be32(p + pos);
        if (is_type(p + pos + 4, "PLTE"))
            return "a PNG carrying a palette chunk";
        if (is_type(p + pos + 4, "IDAT") || n > len - pos - 12)
            break;
        pos += static_cast<std::size_t>(n) + 12;
    }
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
        } else if (type[0] < 'a' || type[0] > 'z') {
            break; // a critical chunk outside the subset (PLTE among them)
        }
    }
    velk_free(z.owned);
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
    // Scratch: a row of zeros (above the first row) and one row per filter.
    std::uint8_t *scratch = static_cast<std::uint8_t *>(velk_calloc(FILTER_COUNT + 1, stride));
    if (!filtered || !scratch) {
        velk_free(filtered);
        velk_free(scratch);
        return nullptr;
    }
    const std::uint8_t *src = static_cast<const std::uint8_t *>(pixels);
    const std::uint8_t *zeros = scratch;
    for (std::uint32_t r = 0; r < height; r++) {
        const std::uint8_t *row = src + r * stride;
        const std::uint8_t *prev = r ? row - stride : zeros;
        int best = 0;
        std::uint64_t best_sum = UINT64_MAX;
        for (int f = 0; f < FILTER_COUNT; f++) {
            std::uint8_t *cand = scratch + (1 + f) * stride;
            filter_row(f, row, prev, cand, stride, channels);
            std::uint64_t sum = 0;
            for (std::size_t i = 0; i < stride; i++)
                sum += magnitude(cand[i]);
            if (sum < best_sum) {
                best_sum = sum;
                best = f;
            }
        }
        std::uint8_t *out = filtered + r * (stride + 1);
        out[0] = static_cast<std::uint8_t>(best);
        memcpy(out + 1, scratch + (1 + best) * stride, stride);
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
