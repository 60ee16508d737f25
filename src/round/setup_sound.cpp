// The round's sound banks: the announcer (the disc's, else the engine's own),
// a dancer's voice banks, and banks made from FLAC or WAVE files.
#include <cstdio>
#include <cstring>

#include "audio/audio_file.h"
#include "audio/synth.h"
#include "extract/assets.h"
#include "round/setup.h"
#include "util/log.h"
#include "util/mem.h"

velk_sound_bank *velk_setup_load_announcer(velk_setup *setup)
{
    if (!setup)
        return nullptr;
    if (setup->announcer_loaded)
        return &setup->announcer;
    setup->announcer = velk_sound_bank{};
    const int mark = velk_assets_mark(setup->assets);
    velk_archive *a = velk_assets_archive(setup->assets, "DFS1/JOCYUS_E.DFS");
    int ok = a && velk_archive_sounds(a, 0, &setup->announcer);
    velk_assets_release_since(setup->assets, mark);
    if (!ok) {
        velk_sound_bank_free(&setup->announcer);
        ok = velk_announcer_fallback_bank(&setup->announcer);
        if (ok)
            velk_log("sound: the engine's announcer bank (no JOCYUS bank): %d cues", setup->announcer.cue_count);
    }
    setup->announcer_loaded = static_cast<std::uint8_t>(ok ? 1 : 0);
    return ok ? &setup->announcer : nullptr;
}

velk_sound_bank *velk_setup_reload_announcer(velk_setup *setup)
{
    if (!setup)
        return nullptr;
    velk_sound_bank_free(&setup->announcer);
    setup->announcer_loaded = 0;
    return velk_setup_load_announcer(setup);
}

int velk_setup_load_voices(velk_setup *setup, int dancer, const char *archive_path, velk_sound_bank *banks, int max)
{
    if (!setup || !banks || !archive_path || !archive_path[0] || dancer < 0 || dancer > 63)
        return 0;
    const velk_character_rec *c = velk_content_character_id(dancer);
    if (!c)
        return 0;
    velk_archive *a = velk_assets_archive(setup->assets, archive_path);
    if (!a)
        return 0;
    int n = 0;
    for (int i = 0; i < c->voice_count && i < 4 && n < max; i++) {
        banks[n] = velk_sound_bank{};
        if (velk_archive_sounds(a, c->voices[i], &banks[n]))
            n++;
    }
    return n;
}

void velk_setup_sound_files(velk_sound_bank *bank, const std::uint16_t *cues, const char (*paths)[1024],
                            const int *volumes, int count, const char *name)
{
    if (!bank)
        return;
    *bank = velk_sound_bank{};
    if (count < 1 || !cues || !paths || !volumes)
        return;
    bank->clips = static_cast<velk_sound_clip *>(velk_calloc(static_cast<std::size_t>(count), sizeof(velk_sound_clip)));
    bank->cues = static_cast<velk_sound_cue *>(velk_calloc(static_cast<std::size_t>(count), sizeof(velk_sound_cue)));
    if (!bank->clips || !bank->cues) {
        velk_sound_bank_free(bank);
        return;
    }
    for (int i = 0; i < count; i++) {
        std::int16_t *stereo = nullptr;
        std::uint32_t frames = 0, rate = 0;
        // A file the game does not play is refused, with what to export it as.
        if (!velk_audio_file_load(paths[i], name ? name : "", &stereo, &frames, &rate))
            continue;
        auto *mono = static_cast<std::int16_t *>(velk_alloc(static_cast<std::size_t>(frames) * sizeof(std::int16_t)));
        if (!mono) {
            velk_free(stereo);
            continue;
        }
        for (std::uint32_t f = 0; f < frames; f++)
            mono[f] = static_cast<std::int16_t>((stereo[2 * f] + stereo[2 * f + 1]) / 2);
        velk_free(stereo);
        velk_sound_clip &clip = bank->clips[bank->clip_count];
        const char *slash = std::strrchr(paths[i], '/');
        std::snprintf(clip.name, sizeof clip.name, "%s", slash ? slash + 1 : paths[i]);
        clip.pcm = mono;
        clip.frames = static_cast<std::int32_t>(frames);
        clip.rate = static_cast<std::int32_t>(rate);
        clip.loop = -1;
        clip.kind = VELK_CLIP_PCM;
        velk_sound_cue &cue = bank->cues[bank->cue_count];
        cue.id = cues[i];
        cue.clip = bank->clip_count;
        cue.rate = rate;
        cue.volume = volumes[i] < 0 ? 0 : volumes[i] > 127 ? 127 : volumes[i];
        cue.bank = 0;
        cue.mix = VELK_MIX_UNITY;
        cue.tone_pan = VELK_PAN_CENTRE;
        cue.program_pan = VELK_PAN_CENTRE;
        bank->clip_count++;
        bank->cue_count++;
    }
}
