// The picture entry point: JPEG files are told apart by their start-of-image
// marker, everything else goes to the PNG decoder, which checks its signature.
#include "codec/image.h"

#include <cstdio>

#include "codec/jpeg.h"
#include "codec/png.h"

int velk_image_decode(const void *data, std::size_t len, velk_image *image)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    if (p && len >= 2 && p[0] == 0xFF && p[1] == 0xD8)
        return velk_jpeg_decode(data, len, image);
    return velk_png_decode(data, len, image);
}

const char *velk_image_unread_kind(const void *data, std::size_t len)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    if (p && len >= 2 && p[0] == 0xFF && p[1] == 0xD8)
        return velk_jpeg_unread_kind(data, len);
    return velk_png_unread_kind(data, len);
}

void velk_image_refusal(const void *data, std::size_t len, char *out, std::size_t out_size)
{
    const char *kind = data ? velk_image_unread_kind(data, len) : nullptr;
    if (kind)
        std::snprintf(out, out_size,
                      "is %s, which is not read: save it as an 8-bit grey, RGB or RGBA PNG, or a JPEG of YCbCr or "
                      "grey colours",
                      kind);
    else
        std::snprintf(out, out_size, "is not a readable PNG or JPEG");
}
