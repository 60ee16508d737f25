// The music player's songs given whole: frames read back through the ring in
// any chunking, resampling to 37800 Hz, the position, stop, the hook around
// every change, and songs from files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/music.h"
#include "codec/flac_oracle.h"
#include "pcm_helpers.h"
#include "support/temp_dir.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

// Each frame's two values come from its index, modulo 30011 and 29989. These share no factor, so
// no pair recurs within 400000 frames and a dropped, repeated or swapped frame fails at its index.
TEST(Music, ReadsThroughTheRingInAnyChunks)
{
    velk_music *m = velk_music_create("");
    ASSERT_NE(m, nullptr);
    std::int16_t out[2 * 5000];
    EXPECT_EQ(velk_music_read(m, out, 100), 0u); // nothing playing
    const std::uint32_t total = 400000;          // more than two rings
    ASSERT_EQ(velk_music_play_pcm(m, numbered(total), total, VELK_MUSIC_RATE), 1);
    EXPECT_EQ(m->song, -2);
    std::uint32_t at = 0, step = 1;
    while (at < total) {
        // Chunks stay between 1 and 4999 frames, within the 5000 that out holds: step runs 1, 10,
        // 73, 514 and gives 2, 11, 74, 515. Only the last read may come up short.
        const std::uint32_t want = step % 4999 + 1;
        const std::uint32_t got = velk_music_read(m, out, want);
        ASSERT_EQ(got, want < total - at ? want : total - at);
        for (std::uint32_t i = 0; i < got; i++) {
            ASSERT_EQ(out[2 * i], static_cast<std::int16_t>((at + i) % 30011)) << at + i;
            ASSERT_EQ(out[2 * i + 1], static_cast<std::int16_t>(-static_cast<int>((at + i) % 29989))) << at + i;
        }
        at += got;
        step = step * 7 + 3;
    }
    EXPECT_NEAR(velk_music_position(m), total / 37800.0, 1e-6);
    EXPECT_EQ(velk_music_read(m, out, 10), 0u);
    EXPECT_EQ(m->ended, 1);
    EXPECT_EQ(velk_music_read(m, nullptr, 10), 0u);
    EXPECT_EQ(velk_music_read(nullptr, out, 10), 0u);

    // Running out differs from stopping: at its end the song still reported its full length as the
    // position, while a stop resets that to 0.
    velk_music_stop(m);
    EXPECT_EQ(m->song, -1);
    EXPECT_EQ(velk_music_position(m), 0.0);
    EXPECT_EQ(velk_music_read(m, out, 10), 0u);
    velk_music_destroy(m);
    velk_music_destroy(nullptr);
}

// Resampling: half rate doubles the frames, interpolating and rounding
// halves away from zero; 44100 frames at 44100 Hz become 37800, a sine stays
// the same sine.
TEST(Music, ResamplesTo37800)
{
    velk_music *m = velk_music_create("");
    // The four frames lie at source positions 0, 0.5, 1 and 1.5. The second is (1.5, -1.5),
    // rounded to (2, -2); the last has no next frame to blend with and repeats the final one.
    ASSERT_EQ(velk_music_play_pcm(m, pcm_of({1, -1, 2, -2}), 2, 18900), 1);
    std::int16_t out[16];
    ASSERT_EQ(velk_music_read(m, out, 8), 4u);
    const std::int16_t want[] = {1, -1, 2, -2, 2, -2, 2, -2};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(out[i], want[i]) << i;

    const std::uint32_t n = 44100;
    auto *pcm = static_cast<std::int16_t *>(velk_alloc(4u * n));
    for (std::uint32_t i = 0; i < n; i++)
        pcm[2 * i] = pcm[2 * i + 1] = static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * M_PI * 440 * i / 44100.0)));
    ASSERT_EQ(velk_music_play_pcm(m, pcm, n, 44100), 1);
    EXPECT_EQ(m->pcm_frames, 37800u);
    std::vector<std::int16_t> got(2 * 37800);
    ASSERT_EQ(velk_music_read(m, got.data(), 37800), 37800u);
    // A straight line between samples strays from this sine by up to 12000 x (2 pi x 440 /
    // 44100)^2 / 8, about 5.9. Rounding input and output adds at most 0.5 each, still under 7.
    for (std::uint32_t i = 0; i < 37800; i++)
        ASSERT_NEAR(got[2 * i], 12000 * std::sin(2 * M_PI * 440 * i / 37800.0), 7.0) << i; // linear interpolation: 5.9

    // A rate that would divide by zero, a null player: refused, samples freed.
    EXPECT_EQ(velk_music_play_pcm(m, pcm_of({1, 2}), 1, 0), 0);
    EXPECT_EQ(velk_music_play_pcm(nullptr, pcm_of({1, 2}), 1, 37800), 0);
    EXPECT_EQ(velk_music_play_pcm(m, nullptr, 1, 37800), 0);
    // A song resampled to nothing plays nothing.
    ASSERT_EQ(velk_music_play_pcm(m, pcm_of({5, 5}), 1, 96000), 1);
    // One frame at 96000 Hz makes 37800 / 96000, about 0.39 of a frame, which comes down to none.
    EXPECT_EQ(velk_music_read(m, out, 4), 0u);
    velk_music_destroy(m);
}

TEST(Music, HookBracketsEveryChange)
{
    EXPECT_EQ(velk_music_create(nullptr), nullptr);
    // Trailing slashes are dropped, but a path of slashes alone keeps one, so the root does not
    // become the empty folder.
    const struct {
        const char *given, *kept;
    } folders[] = {{"disc///", "disc"}, {"/", "/"}, {"//", "/"}, {"a/b/", "a/b"}, {"", ""}};
    for (const auto &f : folders) {
        velk_music *m = velk_music_create(f.given);
        EXPECT_STREQ(m->folder, f.kept) << f.given;
        velk_music_destroy(m);
    }

    velk_music *m = velk_music_create("x");
    hook_log log;
    velk_music_set_hook(m, record, &log);
    velk_music_play_pcm(m, numbered(100), 100, VELK_MUSIC_RATE);
    velk_music_position(m);
    velk_music_stop(m);
    // One opening 0 and closing 1 each for play, position and stop: position is bracketed although
    // it only reads, and setting the hook adds no event.
    EXPECT_EQ(log.events, (std::vector<int>{0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(log.depth, 0);
    velk_music_destroy(m);
    // Destroying still calls the hook, with 2 as the last event, so log must outlive the player.
    EXPECT_EQ(log.events.back(), 2);
}

TEST(Music, SongsFromFiles)
{
    velk_temp_dir dir;
    velk_music *m = velk_music_create("");
    const std::string missing = dir.file("missing.wav"), text = dir.file("notes.txt"), wav = dir.file("song.wav");
    EXPECT_EQ(velk_music_play_file(m, missing.c_str()), 0);
    // Only the newest log line is fetched, so each refusal is checked before the next call can
    // log.
    EXPECT_NE(last_log_line().find("music: " + missing + ": the sound file is missing"), std::string::npos);
    ASSERT_TRUE(flac_oracle::write_file(text, "hello", 5));
    EXPECT_EQ(velk_music_play_file(m, text.c_str()), 0);
    EXPECT_NE(last_log_line().find("music: " + text + ": is neither a 16-bit PCM WAV nor a 16-bit FLAC (or it is "
                                   "damaged): export it as 16-bit PCM WAV or FLAC, mono or stereo"),
              std::string::npos);
    ASSERT_TRUE(flac_oracle::write_wav(wav, {100, 200, 300, 400}, 2, 37800));
    // The refusals leave the player usable. Four samples in two channels make two frames, so
    // out[2] and out[3] hold the second.
    ASSERT_EQ(velk_music_play_file(m, wav.c_str()), 1);
    std::int16_t out[8];
    ASSERT_EQ(velk_music_read(m, out, 4), 2u);
    EXPECT_EQ(out[2], 300);
    EXPECT_EQ(out[3], 400);
    velk_music_destroy(m);
}

} // namespace
