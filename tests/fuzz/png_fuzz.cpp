// Fuzzes the PNG reader; a picture it accepts must survive our writer and
// read back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codec/png.h"
#include "util/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    velk_image img;
    if (!velk_png_decode(data, size, &img)) {
        if (img.pixels || img.width || img.height || img.channels)
            abort();
        return 0;
    }
    if (!img.width || !img.height || (img.channels != 1 && img.channels != 3 && img.channels != 4))
        abort();
    std::size_t n = 0;
    unsigned char *file = velk_png_encode(img.pixels, img.width, img.height, img.channels, &n);
    if (!file)
        abort();
    velk_image back;
    if (!velk_png_decode(file, n, &back) || back.width != img.width || back.height != img.height ||
        back.channels != img.channels ||
        memcmp(back.pixels, img.pixels, static_cast<std::size_t>(img.width) * img.height * img.channels) != 0)
        abort();
    velk_free(back.pixels);
    velk_free(file);
    velk_free(img.pixels);
    return 0;
}
