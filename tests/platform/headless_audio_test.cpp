// The sound of a record without a window: with SDL's disk driver asked for,
// the record writes the recording itself, frame for frame in the game's
// time, and no SDL audio starts at all; pauses, stops and plays in any
// order never wait; the recording replaces the file only when it is whole.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "fake_mixer.h"
#include "platform/platform.h"
#include "support/temp_dir.h"
#include "util/dirs.h"

namespace {

// Runs in a child: 0 when the recording holds every frame mixed for the
// ticks run (3 ticks at 50 Hz, then 2 at 49.7468 Hz: 2646 + 1772 frames,
// the fraction left owed), the old file stood whole until the close, and the
// calls in between never touched SDL's audio; else a code naming the fault.
int record(const std::string &file)
{
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    if (!velk_write_file(file.c_str(), "old", 3, 0))
        return 2;
    velk_platform_set_mixer_ops(&FAKE_MIXER);
    velk_platform p{};
    p.music_pos = -1;
    if (!velk_platform_audio_open_queued(&p) || !p.mixer || p.audio_stream != 0)
        return 3;
    velk_platform_audio_advance(&p, 3, 50.0);
    // Every call that once took the device's lock, in every order.
    std::int16_t mono[4] = {1, 2, 3, 4};
    velk_platform_set_audio_paused(&p, 1);
    velk_platform_stop_voices(&p);
    velk_platform_play_slot(&p, 23, mono, 4, 22050, 90);
    velk_platform_set_audio_paused(&p, 0);
    velk_platform_stop_voices(&p);
    velk_platform_set_audio_paused(&p, 1);
    if (fm(p.mixer)->play_calls != 1)
        return 4;
    velk_platform_audio_advance(&p, 2, 49.7468);
    if (SDL_WasInit(SDL_INIT_AUDIO))
        return 5;
    if (velk_test_read(file) != "old")
        return 6;
    if (velk_platform_audio_close_queued(&p) != 1 || p.mixer)
        return 7;
    const std::string raw = velk_test_read(file);
    const std::size_t frames = 2646 + 1772;
    if (raw.size() != frames * 4)
        return 8;
    for (std::size_t i = 0; i < frames; i++) {
        std::int16_t l, r;
        memcpy(&l, raw.data() + 4 * i, 2);
        memcpy(&r, raw.data() + 4 * i + 2, 2);
        if (l != static_cast<std::int16_t>(i & 0x7FFF) || r != -l)
            return 9;
    }
    return 0;
}

} // namespace

TEST(HeadlessAudio, TheRecordingHoldsTheGamesTimeAndNoThreadPlaysIt)
{
    velk_temp_dir dir;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(record(dir.file("sound.raw"))), testing::ExitedWithCode(0), "");
}
