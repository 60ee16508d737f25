// Fuzzes the JPEG reader through the picture entry point: an accepted file
// gives a whole grey or RGB picture, a refused one an empty record.
#include <cstdint>
#include <cstdlib>

#include "codec/image.h"
#include "util/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    velk_image img;
    if (!velk_image_decode(data, size, &img)) {
        if (img.pixels || img.width || img.height || img.channels)
            abort();
        return 0;
    }
    if (!img.width || !img.height || (img.channels != 1 && img.channels != 3 && img.channels != 4))
        abort();
    // Every pixel is read, so a short buffer shows under the sanitizers.
    std::size_t n = static_cast<std::size_t>(img.width) * img.height * img.channels;
    volatile unsigned sum = 0;
    for (std::size_t i = 0; i < n; i++)
        sum = sum + img.pixels[i];
    velk_free(img.pixels);
    return 0;
}
