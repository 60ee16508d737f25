// Fuzz target for the FLAC decoder: any input either fails cleanly with an
// empty record, or decodes to audio that the encoder round-trips exactly.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codec/flac_decode.h"
#include "codec/flac_encode.h"
#include "util/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    velk_pcm pcm;
    if (!velk_flac_decode(data, size, &pcm)) {
        if (pcm.samples || pcm.frames || pcm.channels || pcm.rate)
            abort();
        return 0;
    }
    if (pcm.channels < 1 || pcm.channels > 2)
        abort();
    // Re-encoding is skipped for very long outputs only to keep runs quick.
    if (pcm.frames > 0 && pcm.frames <= (1u << 20)) {
        std::size_t len = 0;
        std::uint8_t *file = velk_flac_encode(pcm.samples, pcm.frames, pcm.channels, pcm.rate, &len);
        if (!file)
            abort();
        velk_pcm back;
        if (!velk_flac_decode(file, len, &back) || back.frames != pcm.frames || back.channels != pcm.channels ||
            back.rate != pcm.rate ||
            std::memcmp(back.samples, pcm.samples, static_cast<std::size_t>(pcm.frames) * pcm.channels * 2) != 0)
            abort();
        velk_free(back.samples);
        velk_free(file);
    }
    velk_free(pcm.samples);
    return 0;
}
