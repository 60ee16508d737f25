// Fuzz target: audio files from users and mods (FLAC, RIFF WAVE) decoded
// from memory; a decoded WAVE gives no more frames than its bytes hold.
#include <cstdint>
#include <cstdlib>

#include "audio/audio_file.h"
#include "util/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::int16_t *samples = nullptr;
    std::uint32_t frames = 0, rate = 0;
    if (!velk_audio_decode(data, size, &samples, &frames, &rate))
        return 0;
    // A WAVE frame takes at least 2 bytes of the file and has a rate.
    const bool wave = data[0] == 'R';
    if (!samples || (wave && (rate == 0 || static_cast<std::uint64_t>(frames) * 2 > size)))
        abort();
    std::int64_t sum = 0;
    for (std::uint64_t i = 0; i < 2ull * frames; i++)
        sum += samples[i];
    velk_free(samples);
    return sum == 1 ? 1 : 0;
}
