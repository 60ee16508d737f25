// The mixer and the music player under ThreadSanitizer: SDL's audio thread
// mixes voices and pulls music while the main thread plays, stops, holds,
// changes every setting, starts and stops songs and reads the position.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "audio/mixer.h"
#include "audio/music.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "util/mem.h"

namespace {

std::int16_t *song(std::uint32_t frames, int value)
{
    auto *p = static_cast<std::int16_t *>(velk_alloc(4u * frames));
    for (std::uint32_t i = 0; i < 2 * frames; i++)
        p[i] = static_cast<std::int16_t>(value + static_cast<int>(i % 100));
    return p;
}

TEST(MixerThreads, MainThreadCallsRaceNothing)
{
    const char *driver = getenv("SDL_AUDIODRIVER");
    if (!driver || strcmp(driver, "dummy") != 0 || SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        GTEST_SKIP() << "needs SDL's dummy audio driver (SDL_AUDIODRIVER=dummy, set by tools/test.sh)";
    velk_platform_set_mixer_ops(velk_mixer_platform_ops());
    velk_platform p{};
    p.music_pos = -1;
    velk_platform_audio_open(&p);
    velk_platform_set_mixer_ops(nullptr);
    ASSERT_NE(p.audio_stream, 0u);
    ASSERT_NE(p.mixer, nullptr);

    velk_music *music = velk_music_create("");
    ASSERT_NE(music, nullptr);
    ASSERT_TRUE(velk_music_play_pcm(music, song(20000, 100), 20000, 44100));
    velk_platform_set_music(&p, music);

    std::int16_t click[256];
    for (int i = 0; i < 256; i++)
        click[i] = static_cast<std::int16_t>(i * 50);
    int heard_count = 0;
    double last = 0;
    const Uint64 end = SDL_GetTicks64() + 400;
    for (int i = 0; SDL_GetTicks64() < end; i++) {
        velk_platform_set_music_volume(&p, i % 129);
        velk_platform_set_gains(&p, i % 101, 100 - i % 101);
        velk_platform_set_hush(&p, (i >> 4) & 1);
        velk_platform_set_mono(&p, (i >> 5) & 1);
        velk_platform_set_audio_hold(&p, (i >> 6) % 3, 25);
        velk_platform_play_slot(&p, i % 30, click, 256, 22050, 100);
        velk_platform_play_voice(&p, 40 + i % 3, click, 256, 11025, 10, 100, 20);
        velk_platform_set_slot_volume(&p, 40, 30, 90);
        velk_platform_stop_slot(&p, (i + 3) % 30);
        if (i % 7 == 0)
            velk_platform_stop_voices(&p);
        if (i % 25 == 0)
            velk_music_play_pcm(music, song(5000, i), 5000, VELK_MUSIC_RATE);
        if (i % 40 == 13)
            velk_music_stop(music);
        last = velk_music_position(music);
        double heard;
        heard_count += velk_platform_music_heard(&p, &heard);
        if (i % 50 == 49) {
            velk_platform_set_music(&p, nullptr);
            velk_platform_set_music(&p, music);
        }
        SDL_Delay(1);
    }
    // Without the platform's locked calls in between: the position through
    // the player's hook, and the settings words written straight into the
    // mixer as the audio thread reads them.
    velk_music_play_pcm(music, song(40000, 7), 40000, VELK_MUSIC_RATE);
    const Uint64 quiet_end = SDL_GetTicks64() + 150;
    for (int i = 0; SDL_GetTicks64() < quiet_end; i++) {
        last = velk_music_position(music);
        velk_mixer_set_levels(p.mixer, 100 + i % 29, i % 101, 100 - i % 101, 0, i & 1);
        SDL_Delay(1);
    }
    EXPECT_GE(last, 0.0);
    EXPECT_GT(heard_count, 0);
    velk_platform_audio_lock(&p);
    const int active = velk_mixer_active(p.mixer, VELK_MIXER_ALL_SLOTS);
    velk_platform_audio_unlock(&p);
    EXPECT_LE(active, VELK_MIXER_VOICES);
    // Destroying the player detaches it from the mixer through its hook.
    velk_music_destroy(music);
    EXPECT_EQ(p.music, nullptr);
    velk_platform_audio_close(&p);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

} // namespace
