// Fuzzes the JPEG reader through the picture entry point: an accepted file
// gives a whole grey or RGB picture, a refused one an empty record.
#include <cstdint>
#include <cstdlib>

#include "codec/image.h"
#include "util/mem.h"

namespace {

// A few bytes can declare a frame as large as the picture cap, which the
// reader then decodes whole from zero bits (a cut file decodes, as in other
// readers): seconds of honest work a run, which the fuzzer would take for a
// hang. Frames of more than 4 Mi samples are left to the unit tests of the
// cap; every frame-header-like run of bytes is looked at.
bool huge_frame(const std::uint8_t *data, std::size_t size)
{
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    for (std::size_t i = 0; i + 10 <= size; i++) {
        if (data[i] != 0xFF || data[i + 1] < 0xC0 || data[i + 1] > 0xC2)
            continue;
        std::uint64_t y = data[i + 5] << 8 | data[i + 6], x = data[i + 7] << 8 | data[i + 8];
        std::uint64_t components = data[i + 9] == 1 ? 1 : 3;
        if (x * y * components > (std::uint64_t{1} << 22))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (huge_frame(data, size))
        return 0;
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
