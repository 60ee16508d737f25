// The audio lock under ThreadSanitizer: while SDL's audio thread runs the
// mixer, the main thread plays, stops, holds, changes every setting and reads
// the heard music; every shared word must be behind the lock.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "fake_mixer.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

TEST(PlatformAudioThreads, MainThreadCallsRaceNothing)
{
    velk_platform p{};
    if (!fake_audio_open(&p))
        GTEST_SKIP() << "needs SDL's dummy audio driver (SDL_AUDIODRIVER=dummy, set by tools/test.sh)";
    ASSERT_NE(p.audio_stream, 0u);
    fake_music music{};
    velk_platform_set_music(&p, reinterpret_cast<velk_music *>(&music));

    std::int16_t click[64] = {};
    int heard_count = 0;
    const Uint64 end = SDL_GetTicks64() + 300;
    for (int i = 0; SDL_GetTicks64() < end; i++) {
        velk_platform_set_music_volume(&p, i % 129);
        velk_platform_set_gains(&p, i % 101, 100 - i % 101);
        velk_platform_set_hush(&p, (i >> 4) & 1);
        velk_platform_set_mono(&p, (i >> 5) & 1);
        velk_platform_set_audio_hold(&p, (i >> 6) % 3, 25);
        velk_platform_play_slot(&p, i % 8, click, 64, 22050, 100);
        velk_platform_stop_slot(&p, (i + 3) % 8);
        velk_platform_stop_voices(&p);
        double heard;
        heard_count += velk_platform_music_heard(&p, &heard);
        // The player changes its state through its hook, as a song starts.
        music.hook(music.user, reinterpret_cast<velk_music *>(&music), 0);
        music.hook(music.user, reinterpret_cast<velk_music *>(&music), 1);
        SDL_Delay(1);
    }
    EXPECT_GT(heard_count, 0);
    velk_platform_audio_lock(&p);
    EXPECT_GT(fm(p.mixer)->mix_calls, 3);
    velk_platform_audio_unlock(&p);
    music.hook(music.user, reinterpret_cast<velk_music *>(&music), 2);
    velk_platform_audio_close(&p);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

} // namespace
