// The picture entry point: JPEG files are told apart by their start-of-image
// marker, everything else goes to the PNG decoder, which checks its signature.
#include "codec/image.h"

#include <cstdio>
#include <cstring>

#include "codec/jpeg.h"
#include "codec/png.h"
#include "util/blob.h"
#include "util/log.h"
#include "util/refusal.h"

// Passes the chosen decoder's result back unchanged: data that begins 0xFF 0xD8 but fails as a
// JPEG is not retried as a PNG.
int velk_image_decode(const void *data, std::size_t len, velk_image *image)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    // The null and length tests come first, so p[1] is read only when two bytes exist; null or
    // shorter data goes to the PNG decoder.
    if (p && len >= 2 && p[0] == 0xFF && p[1] == 0xD8)
        return velk_jpeg_decode(data, len, image);
    return velk_png_decode(data, len, image);
}

// Uses the same test as velk_image_decode, so the phrase comes from the decoder that turned the
// data down.
const char *velk_image_unread_kind(const void *data, std::size_t len)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    if (p && len >= 2 && p[0] == 0xFF && p[1] == 0xD8)
        return velk_jpeg_unread_kind(data, len);
    return velk_png_unread_kind(data, len);
}

namespace {

// Pictures of formats the decoders do not read at all, told by their start.
const char *other_format(const unsigned char *p, std::size_t len)
{
    // RIFF also holds other kinds, such as WAV, so the form name after the 4-byte size has to
    // match too.
    if (len >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WEBP", 4) == 0)
        return "a WebP picture";
    if (len >= 12 && std::memcmp(p + 4, "ftypavif", 8) == 0)
        return "an AVIF picture";
    if (len >= 4 && std::memcmp(p, "GIF8", 4) == 0)
        return "a GIF picture";
    if (len >= 2 && p[0] == 'B' && p[1] == 'M')
        return "a BMP picture";
    if (len >= 4 && std::memcmp(p, "DDS ", 4) == 0)
        return "a DDS texture";
    // The hex escape ends at K, which is no hex digit, so this compares the four bytes 0xAB, K, T,
    // X.
    if (len >= 4 && std::memcmp(p, "\xABKTX", 4) == 0)
        return "a KTX texture";
    return nullptr;
}

} // namespace

void velk_image_refusal(const void *data, std::size_t len, char *out, std::size_t out_size)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    if (!p) {
        std::snprintf(out, out_size, "cannot be read");
        return;
    }
    const bool jpeg = len >= 2 && p[0] == 0xFF && p[1] == 0xD8;
    const char *kind = velk_image_unread_kind(data, len);
    // The decoder's own phrase wins; the foreign signatures are tried only when it has none.
    if (!kind)
        kind = other_format(p, len);
    // What to save it as: the forms the decoders read.
    const char *fix = jpeg ? "save it as a baseline JPEG of YCbCr or grey colours, or an 8-bit RGB or RGBA PNG"
                           : "save it as an 8-bit RGB or RGBA PNG, not interlaced";
    // Matched by text: if the phrase is reworded on one side only, the general PNG advice stays.
    if (kind && std::strcmp(kind, "an interlaced PNG") == 0)
        fix = VELK_PNG_DEINTERLACE;
    if (kind)
        std::snprintf(out, out_size, "is %s, which is not read: %s", kind, fix);
    else
        std::snprintf(out, out_size, "is not a readable PNG or JPEG (damaged, or of another kind): %s", fix);
}

void velk_image_refuse(const void *data, std::size_t len, const char *who, const char *file, const char *what)
{
    char why[200];
    if (data) {
        velk_image_refusal(data, len, why, sizeof why);
    } else {
        velk_unread_why(file, "picture", why, sizeof why);
    }
    // With what "image 0" the message reads "image 0 is a GIF picture, ..."; without it, no
    // leading space is left.
    const bool inside = what && what[0];
    velk_refuse(VELK_LOG_ERROR, who, file ? file : "", 0, "%s%s%s", inside ? what : "", inside ? " " : "", why);
}
