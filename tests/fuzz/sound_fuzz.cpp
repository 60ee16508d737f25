// Fuzz target of the console sound formats: an SEDT container into a bank
// whose clips are all decoded, and the same bytes as a VAB header, a VAG
// and a FLAC clip.
#include <cstdint>
#include <initializer_list>

#include "extract/sound_bank.h"
#include "extract/vag.h"
#include "util/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    unsigned sum = 0;
    velk_sound_bank bank;
    if (velk_sound_decode_sedt(&bank, data, size)) {
        for (std::int32_t i = 0; i < bank.clip_count; i++) {
            std::int16_t *owned = nullptr;
            std::int16_t *pcm = velk_sound_samples(&bank.clips[i], &owned);
            for (std::int32_t n = 0; pcm && n < bank.clips[i].frames; n++)
                sum += static_cast<unsigned>(pcm[n]);
            velk_free(owned);
        }
        for (std::int32_t i = 0; i < bank.cue_count; i++)
            sum += bank.cues[i].rate;
    }
    velk_sound_bank_free(&bank);

    velk_vab vab;
    if (vab_parse(data, size, 0, &vab))
        for (unsigned i = 0; i < 257; i++)
            sum += vab_vag_size(data, size, &vab, i) + static_cast<unsigned>(vab_center_note(data, size, &vab, i));

    for (std::uint8_t kind : {VELK_CLIP_VAG, VELK_CLIP_FLAC}) {
        velk_sound_clip clip{};
        clip.kind = kind;
        clip.data = const_cast<std::uint8_t *>(data);
        clip.size = static_cast<std::uint32_t>(size);
        clip.frames = 1;
        std::int16_t *owned = nullptr;
        if (std::int16_t *pcm = velk_sound_samples(&clip, &owned))
            sum += static_cast<unsigned>(pcm[0]);
        velk_free(owned);
    }

    std::int32_t loop = 0;
    std::uint32_t frames = vag_measure(data, size, &loop);
    std::int16_t pcm[256];
    if (vag_decode_loop(data, size, pcm, 256, &loop) != (frames < 256 ? frames : 256))
        __builtin_trap();
    return static_cast<int>(sum & 0);
}
