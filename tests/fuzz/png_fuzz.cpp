// Fuzzes the PNG reader twice an input: the bytes as a file, and the bytes
// as the image data of a file made here with valid chunk checksums (so the
// inflate and row filters are reached). A picture it accepts must survive
// our writer and read back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/crc.h"
#include "codec/png.h"
#include "util/mem.h"

namespace {

void put_be32(std::vector<std::uint8_t> *f, std::uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        f->push_back(static_cast<std::uint8_t>(v >> s));
}

void put_chunk(std::vector<std::uint8_t> *f, const char *type, const std::uint8_t *body, std::size_t n)
{
    put_be32(f, static_cast<std::uint32_t>(n));
    std::size_t at = f->size();
    f->insert(f->end(), type, type + 4);
    f->insert(f->end(), body, body + n);
    put_be32(f, velk_crc32(0, f->data() + at, n + 4));
}

void check(const std::uint8_t *data, std::size_t size)
{
    velk_image img;
    if (!velk_png_decode(data, size, &img)) {
        if (img.pixels || img.width || img.height || img.channels)
            abort();
        return;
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
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    check(data, size);
    if (size < 3)
        return 0;
    // Width and height 1..256, colour type 0, 2 or 6 from the first bytes.
    static const std::uint8_t colour_types[3] = {0, 2, 6};
    std::vector<std::uint8_t> f = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::uint8_t ihdr[13] = {0, 0, 0, 0, 0, 0, 0, 0, 8, colour_types[data[2] % 3], 0, 0, 0};
    ihdr[3] = static_cast<std::uint8_t>(data[0] + 1);
    ihdr[2] = data[0] == 255 ? 1 : 0;
    ihdr[7] = static_cast<std::uint8_t>(data[1] + 1);
    ihdr[6] = data[1] == 255 ? 1 : 0;
    put_chunk(&f, "IHDR", ihdr, sizeof ihdr);
    put_chunk(&f, "IDAT", data + 3, size - 3);
    put_chunk(&f, "IEND", nullptr, 0);
    check(f.data(), f.size());
    return 0;
}
