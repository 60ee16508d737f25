// Fuzzes the DEFLATE decoder (the first two bytes choose the output room)
// and the zlib unwrapper, then round-trips the input through the compressor.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/deflate.h"
#include "codec/inflate.h"
#include "util/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    std::size_t cap = (static_cast<std::size_t>(data[0]) << 8 | data[1]) * 16;
    std::vector<unsigned char> out(cap + 1);
    std::size_t got = 0, used = 0;
    if (velk_inflate(data + 2, size - 2, out.data(), cap, &got, &used) && (got > cap || used > size - 2))
        abort();
    if (velk_zlib_decompress(data + 2, size - 2, out.data(), cap, &got) && got > cap)
        abort();

    std::size_t n = 0;
    unsigned char *packed = velk_deflate(data, size, &n);
    if (!packed)
        abort();
    std::vector<unsigned char> back(size);
    if (!velk_inflate(packed, n, back.data(), size, &got, &used) || got != size || used != n ||
        memcmp(back.data(), data, size) != 0)
        abort();
    velk_free(packed);
    return 0;
}
