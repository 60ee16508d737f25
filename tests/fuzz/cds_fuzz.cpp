// Fuzz target: CDS1 streams read sector by sector and unpacked whole; the
// input taken as raw sectors (Mode 2 when its first byte is odd) must pack
// and unpack to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/cds.h"
#include "util/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    velk_cds_reader r;
    if (velk_cds_read_begin(&r, data, size, 1)) {
        std::uint8_t out[2352];
        std::uint8_t supplied[VELK_CDS_SOUND_RECORD] = {};
        while (r.next < r.count) {
            const bool needs = velk_cds_read_sound(&r) || velk_cds_read_video(&r);
            if (!velk_cds_read_sector(&r, needs ? supplied : nullptr, out))
                abort();
        }
    }
    std::size_t n = 0;
    velk_free(velk_cds_unpack(data, size, 0, &n));

    const std::size_t count = size / 2352;
    if (!count || count > 64)
        return 0;
    std::vector<std::uint8_t> sectors(data, data + count * 2352);
    if (data[0] & 1) {
        static const std::uint8_t SYNC[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
        for (std::size_t i = 0; i < count; i++) {
            std::memcpy(&sectors[i * 2352], SYNC, sizeof SYNC);
            sectors[i * 2352 + 15] = 2;
        }
    }
    std::size_t len = 0;
    std::uint8_t *packed = velk_cds_pack(sectors.data(), count, &len);
    if (!packed)
        return 0;
    std::uint8_t *back = velk_cds_unpack(packed, len, 1, &n);
    if (!back || n != sectors.size() || std::memcmp(back, sectors.data(), n) != 0)
        abort();
    velk_free(back);
    velk_free(packed);
    return 0;
}
