// A stand-in mixer for the platform's audio tests, plugged in through the
// mixer operations as the sound module's mixer is: it writes a numbered ramp
// so that the captured output shows every frame in order.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "util/mem.h"

struct fake_music;

struct fake_mixer {
    std::uint32_t rate;
    int music_volume, music_gain, sound_gain, hush, mono;
    int levels_calls;
    int hold_mode, hold_level, hold_calls;
    int play_calls, last_slot, last_stereo, last_left, last_right;
    std::uint32_t last_wait;
    std::int32_t last_loop;
    std::uint32_t last_frames, last_rate;
    std::int16_t *voice; // the buffer the one voice holds
    std::uint32_t mix_sizes[16];
    int mix_calls;
    std::uint64_t frames_mixed;
    fake_music *music;
    int active_answer;
};

struct fake_music {
    fake_mixer *mixer;
    velk_music_hook hook;
    void *user;
};

inline fake_mixer *fm(velk_mixer *m)
{
    return reinterpret_cast<fake_mixer *>(m);
}

inline velk_mixer *fake_create(std::uint32_t rate)
{
    auto *m = new fake_mixer{};
    m->rate = rate;
    m->music_volume = 100;
    m->music_gain = m->sound_gain = 100;
    return reinterpret_cast<velk_mixer *>(m);
}

inline void fake_destroy(velk_mixer *m)
{
    velk_free(fm(m)->voice);
    delete fm(m);
}

inline void fake_mix(velk_mixer *mm, std::int16_t *out, std::uint32_t frames)
{
    fake_mixer *m = fm(mm);
    for (std::uint32_t i = 0; i < frames; i++) {
        auto v = static_cast<std::int16_t>((m->frames_mixed + i) & 0x7FFF);
        out[2 * i] = m->hush ? 0 : v;
        out[2 * i + 1] = m->hush ? 0 : static_cast<std::int16_t>(-v);
    }
    m->frames_mixed += frames;
    m->mix_sizes[m->mix_calls % 16] = frames;
    m->mix_calls++;
}

inline std::int16_t *fake_play(velk_mixer *mm, int slot, std::int16_t *samples, std::uint32_t frames,
                               std::uint32_t rate, int stereo, std::int32_t loop, std::int32_t left,
                               std::int32_t right, std::uint32_t wait)
{
    fake_mixer *m = fm(mm);
    m->play_calls++;
    m->last_wait = wait;
    m->last_slot = slot;
    m->last_frames = frames;
    m->last_rate = rate;
    m->last_stereo = stereo;
    m->last_loop = loop;
    m->last_left = left;
    m->last_right = right;
    std::int16_t *old = m->voice;
    m->voice = samples;
    return old;
}

inline void fake_set_hold(velk_mixer *m, int mode, int level)
{
    fm(m)->hold_mode = mode;
    fm(m)->hold_level = level;
    fm(m)->hold_calls++;
}

inline void fake_set_levels(velk_mixer *mm, int volume, int music_gain, int sound_gain, int hush, int mono)
{
    fake_mixer *m = fm(mm);
    m->music_volume = volume;
    m->music_gain = music_gain;
    m->sound_gain = sound_gain;
    m->hush = hush;
    m->mono = mono;
    m->levels_calls++;
}

inline void fake_set_music(velk_mixer *m, velk_music *music)
{
    auto *fmu = reinterpret_cast<fake_music *>(music);
    fm(m)->music = fmu;
    if (fmu)
        fmu->mixer = fm(m);
}

inline int fake_active(velk_mixer *m, int)
{
    return fm(m)->active_answer;
}

inline void fake_nothing(velk_mixer *) {}
inline void fake_slot(velk_mixer *, int) {}
inline void fake_slot_volume(velk_mixer *, int, std::int32_t, std::int32_t) {}

// The music heard: the frames mixed so far at the output rate.
inline double fake_position(velk_music *music)
{
    auto *fmu = reinterpret_cast<fake_music *>(music);
    return fmu->mixer ? static_cast<double>(fmu->mixer->frames_mixed) / 44100.0 : 0.0;
}

inline void fake_set_hook(velk_music *music, velk_music_hook hook, void *user)
{
    auto *fmu = reinterpret_cast<fake_music *>(music);
    fmu->hook = hook;
    fmu->user = user;
}

// The attached music's time at the next frame: 10 s into its song when the
// fake mixer starts, moving with the frames mixed.
inline double fake_music_time(const velk_mixer *m)
{
    const fake_mixer *f = reinterpret_cast<const fake_mixer *>(m);
    return f->music ? 10.0 + static_cast<double>(f->frames_mixed) / 44100.0 : -1.0;
}

inline const velk_mixer_ops FAKE_MIXER = {
    fake_create,   fake_destroy,    fake_mix,       fake_play,      fake_slot_volume, fake_slot,     fake_nothing,
    fake_active,   fake_set_music,  fake_set_hold,  fake_set_levels, fake_position,   fake_set_hook, fake_music_time,
};

// An audio device on SDL's dummy driver with the fake mixer plugged in as the
// sound module plugs its mixer in; false unless SDL_AUDIODRIVER is dummy.
inline bool fake_audio_open(velk_platform *p)
{
    const char *driver = getenv("SDL_AUDIODRIVER");
    if (!driver || strcmp(driver, "dummy") != 0 || SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    velk_platform_set_mixer_ops(&FAKE_MIXER);
    *p = velk_platform{};
    p->music_pos = -1;
    velk_platform_audio_open(p);
    velk_platform_set_mixer_ops(nullptr);
    return p->audio_stream != 0 && p->mixer;
}
