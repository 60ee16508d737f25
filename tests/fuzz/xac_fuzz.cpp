// Fuzz target: xac streams decoded with the flat model or a model read from
// the input; the input taken as sound records must code and decode to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/xac.h"
#include "util/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::uint8_t> out(VELK_XAC_RECORD);
    velk_xac_decoder *dec = static_cast<velk_xac_decoder *>(velk_alloc(sizeof(velk_xac_decoder)));
    velk_xac_model *model = static_cast<velk_xac_model *>(velk_alloc(sizeof(velk_xac_model)));
    if (!dec || !model)
        abort();
    // A model first when the input is long enough to hold one.
    const bool with_model = size >= VELK_XAC_MODEL_BYTES && velk_xac_model_read(model, data);
    const std::uint8_t *stream = with_model ? data + VELK_XAC_MODEL_BYTES : data;
    const std::size_t len = with_model ? size - VELK_XAC_MODEL_BYTES : size;
    velk_xac_decode_begin(dec, stream, len, with_model ? model : nullptr);
    const int sectors = size ? 1 + data[0] % 4 : 1;
    for (int i = 0; i < sectors; i++)
        if (!velk_xac_decode_sector(dec, i & 1, out.data()) && stream)
            abort();

    const std::size_t count = size / VELK_XAC_RECORD;
    if (count && count <= 8) {
        std::vector<std::uint8_t> stereo(count);
        for (std::size_t i = 0; i < count; i++)
            stereo[i] = data[i] & 1;
        std::size_t coded_len = 0;
        std::uint8_t *coded = velk_xac_encode(data, count, stereo.data(), with_model ? model : nullptr, &coded_len);
        if (!coded)
            abort();
        velk_xac_decode_begin(dec, coded, coded_len, with_model ? model : nullptr);
        for (std::size_t i = 0; i < count; i++) {
            velk_xac_decode_sector(dec, stereo[i], out.data());
            if (std::memcmp(out.data(), data + i * VELK_XAC_RECORD, VELK_XAC_RECORD) != 0)
                abort();
        }
        velk_free(coded);
    }
    velk_free(dec);
    velk_free(model);
    return 0;
}
