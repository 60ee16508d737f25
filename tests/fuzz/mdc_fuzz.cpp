// Fuzz target: BS frames offered to the mdc coder (an accepted frame must
// decode to itself) and mdc streams decoded into frames. Byte 0 picks the
// mode, bytes 1 and 2 the frame's width and height.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/mdc.h"
#include "util/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 5)
        return 0;
    const int width = 1 + data[1], height = 1 + data[2];
    const std::uint8_t *rest = data + 5;
    const std::size_t len = size - 5;
    velk_mdc *m = velk_mdc_new();
    if (!m)
        return 0;
    if (data[0] & 1) {
        // An mdc stream: frames of the size bytes 3 and 4 give.
        const std::size_t frame = 8 + 2 * static_cast<std::size_t>(data[3] | (data[4] << 8));
        std::vector<std::uint8_t> out(frame);
        if (velk_mdc_decode_begin(m, rest, len))
            for (int i = 0; i < 3; i++)
                if (!velk_mdc_decode_frame(m, width, height, out.data(), out.size()))
                    break;
        velk_mdc_free(m);
        return 0;
    }
    const int accepted = velk_mdc_encode_frame(m, rest, len, width, height);
    std::size_t coded_len = 0;
    std::uint8_t *coded = velk_mdc_encode_end(m, &coded_len);
    velk_mdc_free(m);
    if (!coded)
        abort();
    if (accepted) {
        velk_mdc *d = velk_mdc_new();
        std::vector<std::uint8_t> out(len);
        if (!d || !velk_mdc_decode_begin(d, coded, coded_len) ||
            !velk_mdc_decode_frame(d, width, height, out.data(), out.size()) ||
            std::memcmp(out.data(), rest, len) != 0)
            abort();
        velk_mdc_free(d);
    }
    velk_free(coded);
    return 0;
}
