// The mixer on its own: which voice a sound takes (stealing at 24 voices,
// slots, wrapped ages), interpolation and loops, the gains and their
// truncation, the soft limit, hush, mono, holds, the fades of stops and
// holds, and the music resampled from 37800 Hz against the analytic signal
// it carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "audio/mixer.h"
#include "audio/music.h"
#include "pcm_helpers.h"
#include "util/mem.h"

namespace {

// n frames of a constant (mono), owned by whoever plays it.
std::int16_t *constant(std::uint32_t n, int value, int channels = 1)
{
    auto *p = static_cast<std::int16_t *>(velk_alloc(static_cast<std::size_t>(n) * channels * 2));
    for (std::uint32_t i = 0; i < n * channels; i++)
        p[i] = static_cast<std::int16_t>(value);
    return p;
}

struct mixer_fixture : testing::Test {
    velk_mixer m;
    void SetUp() override { velk_mixer_init(&m, 44100); }
    void TearDown() override { velk_mixer_free(&m); }

    // Plays and frees what the voice held before.
    int play(int slot, std::int16_t *s, std::uint32_t frames, std::uint32_t rate, int loop, int left = 128,
             int right = 128, int stereo = 0)
    {
        std::int16_t *old = velk_mixer_play(&m, slot, s, frames, rate, stereo, loop, left, right);
        velk_free(old);
        for (int i = 0; i < VELK_MIXER_VOICES; i++)
            if (m.voices[i].samples == s)
                return i;
        return -1;
    }

    // Lets every stopped voice's fade run out.
    void settle() { mix(velk_mixer_fade_frames(&m)); }

    std::vector<std::int16_t> mix(std::uint32_t frames)
    {
        std::vector<std::int16_t> out(2 * frames, 0x5A5A);
        velk_mixer_mix(&m, out.data(), frames);
        return out;
    }
};

using Mixer = mixer_fixture;

TEST_F(Mixer, InitAndPlayRecord)
{
    velk_mixer z;
    velk_mixer_init(&z, 0);
    EXPECT_EQ(z.rate, 44100u);
    EXPECT_EQ(z.music_volume, 100);
    EXPECT_EQ(z.music_gain, 100);
    EXPECT_EQ(z.sound_gain, 100);
    EXPECT_EQ(z.voices[23].slot, -1);
    EXPECT_EQ(velk_mixer_active(&z, VELK_MIXER_ALL_SLOTS), 0);

    // Nothing to play hands the buffer straight back.
    std::int16_t *s = pcm_of({1, 2, 3});
    EXPECT_EQ(velk_mixer_play(&m, 1, nullptr, 3, 0, 0, -1, 128, 128), nullptr);
    EXPECT_EQ(velk_mixer_play(&m, 1, s, 0, 0, 0, -1, 128, 128), s);
    EXPECT_EQ(velk_mixer_play(nullptr, 1, s, 3, 0, 0, -1, 128, 128), s);
    velk_free(s);

    // Loop starts outside 0..frames-1 make one-shots; rate 0 is the output rate.
    const struct {
        int loop, kept;
    } loops[] = {{-5, -1}, {-1, -1}, {0, 0}, {2, 2}, {3, -1}, {400, -1}};
    for (const auto &c : loops) {
        const int v = play(7, pcm_of({1, 2, 3}), 3, 0, c.loop);
        ASSERT_GE(v, 0);
        EXPECT_EQ(m.voices[v].loop_start, c.kept) << c.loop;
        EXPECT_EQ(m.voices[v].rate, 44100u);
        EXPECT_DOUBLE_EQ(m.voices[v].step, 1.0);
    }
    const int v = play(-1, pcm_of({1, 2}), 2, 22050, -1, 90, 40);
    EXPECT_DOUBLE_EQ(m.voices[v].step, 0.5);
    EXPECT_EQ(m.voices[v].left_gain, 90);
    EXPECT_EQ(m.voices[v].right_gain, 40);
    EXPECT_EQ(m.voices[v].active, 1);
    EXPECT_EQ(velk_mixer_active(&m, 7), 1); // slot 7 kept replaying on one voice
    EXPECT_EQ(velk_mixer_active(&m, VELK_MIXER_ALL_SLOTS), 2);
}

// Which voice a new sound takes once all 24 play, by kind of voice.
TEST_F(Mixer, VoiceStealing)
{
    // 24 one-shot voices without a slot: the one started first goes.
    for (int i = 0; i < 24; i++)
        ASSERT_EQ(play(-1, constant(1000, i), 1000, 0, -1), i);
    std::int16_t *first = m.voices[0].samples;
    std::int16_t *s = constant(1000, 99);
    EXPECT_EQ(velk_mixer_play(&m, -1, s, 1000, 0, 0, -1, 128, 128), first);
    velk_free(first);
    EXPECT_EQ(m.voices[0].samples, s);
    EXPECT_EQ(play(-1, constant(10, 1), 10, 0, -1), 1); // then the next oldest

    // A slotless one-shot goes before older voices on slots or looping.
    velk_mixer_free(&m);
    velk_mixer_init(&m, 44100);
    for (int i = 0; i < 24; i++)
        play(i < 20 ? i : -1, constant(100, 1), 100, 0, i < 10 ? 0 : -1);
    EXPECT_EQ(play(-1, constant(100, 1), 100, 0, -1), 20);
    // Without slotless one-shots, the oldest one-shot on a slot...
    velk_mixer_free(&m);
    velk_mixer_init(&m, 44100);
    for (int i = 0; i < 24; i++)
        play(i, constant(100, 1), 100, 0, i < 10 ? 0 : -1);
    EXPECT_EQ(play(-1, constant(100, 1), 100, 0, -1), 10);
    // ...and when every voice loops, the oldest looping voice.
    velk_mixer_free(&m);
    velk_mixer_init(&m, 44100);
    for (int i = 0; i < 24; i++)
        play(i % 3 ? -1 : 40 + i, constant(100, 1), 100, 0, 5);
    EXPECT_EQ(play(-1, constant(100, 1), 100, 0, 5), 0);
    EXPECT_EQ(play(-1, constant(100, 1), 100, 0, 5), 1);

    // Ages wrap: a stamp just past INT_MAX is newer than one just before it.
    velk_mixer_free(&m);
    velk_mixer_init(&m, 44100);
    m.age_counter = INT_MAX - 11;
    for (int i = 0; i < 24; i++)
        play(-1, constant(100, 1), 100, 0, -1);
    EXPECT_LT(m.voices[23].age, 0);
    EXPECT_EQ(play(-1, constant(100, 1), 100, 0, -1), 0);
    // Equal ages: the lowest index.
    for (velk_mixer_voice &v : m.voices)
        v.age = 5;
    EXPECT_EQ(play(-1, constant(100, 1), 100, 0, -1), 0);
}

TEST_F(Mixer, SlotsReplayOnTheirVoice)
{
    const int a = play(-1, constant(500, 1), 500, 0, -1);
    const int b = play(12, constant(500, 1), 500, 0, -1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    velk_mixer_stop_slot(&m, -1);
    EXPECT_FALSE(m.voices[0].active);
    // Free voices exist, yet slot 12 takes its own voice again.
    EXPECT_EQ(play(12, constant(500, 2), 500, 0, -1), 1);
    // Once it has ended, the first free voice.
    velk_mixer_stop_slot(&m, 12);
    settle();
    EXPECT_EQ(play(12, constant(500, 3), 500, 0, -1), 0);

    play(VELK_SLOT_MOVIE, constant(500, 3), 500, 0, -1);
    play(3, constant(500, 3), 500, 0, 10);
    velk_mixer_set_slot_volume(&m, 3, 17, 19);
    for (const velk_mixer_voice &v : m.voices)
        if (v.active && v.slot == 3) {
            EXPECT_EQ(v.left_gain, 17);
            EXPECT_EQ(v.right_gain, 19);
        }
    EXPECT_EQ(velk_mixer_active(&m, VELK_MIXER_ALL_SLOTS), 3);
    velk_mixer_stop_voices(&m);
    EXPECT_EQ(velk_mixer_active(&m, VELK_MIXER_ALL_SLOTS), 1);
    EXPECT_EQ(velk_mixer_active(&m, VELK_SLOT_MOVIE), 1);
    // A stopped voice keeps its buffer until it is reused or freed.
    EXPECT_NE(m.voices[0].samples, nullptr);
}

// Interpolation at half the output rate, the last frame of a one-shot
// against itself, a loop against its start, and gains truncating toward 0.
TEST_F(Mixer, InterpolationLoopsAndGains)
{
    play(-1, pcm_of({100, 201, -3}), 3, 22050, -1, 128, 64);
    std::vector<std::int16_t> out = mix(8);
    const int left[] = {100, 150, 201, 99, -3, -3, 0, 0};
    const int right[] = {50, 75, 100, 49, -1, -1, 0, 0}; // -3 * 64 / 128 = -1.5 -> -1
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(out[2 * i], left[i]) << i;
        EXPECT_EQ(out[2 * i + 1], right[i]) << i;
    }
    EXPECT_EQ(velk_mixer_active(&m, VELK_MIXER_ALL_SLOTS), 0);

    // Loop from frame 1 at a step of 2.5: the end interpolates toward the
    // loop start and the position wraps by whole loop lengths.
    play(2, pcm_of({100, 200, 300}), 3, 110250, 1);
    out = mix(7);
    const int looped[] = {100, 250, 200, 250, 300, 250, 200};
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(out[2 * i], looped[i]) << i;
    velk_mixer_stop_slot(&m, 2);
    settle();

    // A step far beyond the loop's length still wraps into it.
    const int v = play(2, pcm_of({10, 20, 30}), 3, 4000000000u, 1);
    out = mix(300);
    EXPECT_TRUE(m.voices[v].active);
    EXPECT_GE(m.voices[v].position, 1.0);
    EXPECT_LT(m.voices[v].position, 3.0);
    for (int i = 1; i < 300; i++)
        ASSERT_TRUE(out[2 * i] >= 10 && out[2 * i] <= 30) << i;
    velk_mixer_stop_slot(&m, 2);
    settle();

    // Stereo samples keep their sides.
    play(-1, pcm_of({1000, -2000, 3000, -4000}), 2, 44100, -1, 128, 128, 1);
    out = mix(2);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[1], -2000);
    EXPECT_EQ(out[3], -4000);
}

// Sound gain on ordinary voices only, the soft limit, hush and mono.
TEST_F(Mixer, GainsClampHushAndMono)
{
    velk_mixer_set_levels(&m, 100, 100, 50, 0, 0);
    play(-1, constant(100, 1001), 100, 0, -1, 128, 64);
    play(VELK_SLOT_MOVIE, constant(100, 600), 100, 0, -1);
    std::vector<std::int16_t> out = mix(1);
    // 1001 * 50 / 100 = 500 (left); 1001 * 64 / 128 = 500, then 250 (right); plus 600 unscaled.
    EXPECT_EQ(out[0], 500 + 600);
    EXPECT_EQ(out[1], 250 + 600);

    // Sums beyond the knee bend toward full scale and never reach it,
    // never wrap; below it the mix is exact.
    velk_mixer_set_levels(&m, 100, 100, 100, 0, 0);
    velk_mixer_stop_voices(&m);
    velk_mixer_stop_slot(&m, VELK_SLOT_MOVIE);
    settle();
    for (int i = 0; i < 3; i++)
        play(-1, constant(100, 30000, 2), 100, 0, -1, 128, 128, 1);
    play(-1, pcm_of({0, -30000}), 1, 0, -1, 0, 128, 1);
    out = mix(2);
    EXPECT_EQ(out[0], velk_mixer_limit(90000));
    EXPECT_EQ(out[1], velk_mixer_limit(60000)); // 90000 - 30000
    EXPECT_EQ(out[2], velk_mixer_limit(90000));
    EXPECT_GT(out[1], 30000);
    EXPECT_LT(out[1], out[0]);
    EXPECT_LT(out[0], 32767);
    velk_mixer_stop_voices(&m);
    settle();
    for (int i = 0; i < 2; i++)
        play(-1, constant(10, -30000), 10, 0, -1);
    const std::int16_t low = mix(1)[0];
    EXPECT_EQ(low, -velk_mixer_limit(60000));
    EXPECT_GT(low, -32767);
    velk_mixer_stop_voices(&m);
    settle();
    const struct {
        std::int64_t sum;
        int want;
    } bends[] = {{0, 0}, {-24576, -24576}, {24576, 24576}, {24577, 24576}, {40000, 29925},
                 {1000000, 32698}, {INT32_MAX, 32766}, {-INT64_C(1) << 40, -32766}};
    for (const auto &b : bends) {
        EXPECT_EQ(velk_mixer_limit(b.sum), b.want) << b.sum;
    }

    // Mono: both sides (L + R) / 2; a left-only signal is halved.
    velk_mixer_set_levels(&m, 100, 100, 100, 0, 1);
    play(-1, pcm_of({1000, 0, -3, 0}), 2, 0, -1, 128, 128, 1);
    out = mix(2);
    EXPECT_EQ(out[0], 500);
    EXPECT_EQ(out[1], 500);
    EXPECT_EQ(out[2], -1); // truncated toward zero
    EXPECT_EQ(out[3], -1);

    // Hush: silence, yet the voice plays on and ends.
    velk_mixer_set_levels(&m, 100, 100, 100, 1, 0);
    play(-1, constant(50, 1234), 50, 0, -1);
    out = mix(49);
    for (std::int16_t s : out)
        ASSERT_EQ(s, 0);
    EXPECT_EQ(velk_mixer_active(&m, VELK_MIXER_ALL_SLOTS), 1);
    mix(1);
    EXPECT_EQ(velk_mixer_active(&m, VELK_MIXER_ALL_SLOTS), 0);

    // The settings words are clamped.
    velk_mixer_set_levels(&m, 500, -4, 101, 7, 9);
    EXPECT_EQ(m.music_volume, 128);
    EXPECT_EQ(m.music_gain, 0);
    EXPECT_EQ(m.sound_gain, 100);
    EXPECT_EQ(m.hush, 1);
    EXPECT_EQ(m.mono, 1);
}

velk_music *dc_music(std::uint32_t frames, int left, int right)
{
    velk_music *music = velk_music_create("");
    auto *pcm = static_cast<std::int16_t *>(velk_alloc(4u * frames));
    for (std::uint32_t i = 0; i < frames; i++) {
        pcm[2 * i] = static_cast<std::int16_t>(left);
        pcm[2 * i + 1] = static_cast<std::int16_t>(right);
    }
    velk_music_play_pcm(music, pcm, frames, VELK_MUSIC_RATE);
    return music;
}

// A sound timed to a later frame starts on it: inside the mix, across the
// mixer's chunks and across the callback's passes; it holds its voice while
// it waits (a slot's replay takes that voice, and it never sounds), the
// silence of a hold keeps it waiting, and hush lets the wait run out.
TEST_F(Mixer, AVoiceWaitsForItsFrame)
{
    auto first_loud = [](const std::vector<std::int16_t> &out) {
        for (std::size_t i = 0; i < out.size() / 2; i++)
            if (out[2 * i] != 0)
                return static_cast<long>(i);
        return -1L;
    };
    auto play_after = [&](int slot, std::uint32_t frames, std::uint32_t wait) {
        velk_free(velk_mixer_play_after(&m, slot, constant(frames, 1000), frames, 0, 0, -1, 128, 128, wait));
    };
    play_after(-1, 100, 700);
    EXPECT_EQ(velk_mixer_active(&m, VELK_MIXER_ALL_SLOTS), 1);
    std::vector<std::int16_t> out = mix(1024);
    EXPECT_EQ(first_loud(out), 700);
    EXPECT_EQ(out[2 * 799], 1000);
    EXPECT_EQ(out[2 * 800], 0); // 100 frames, then the one-shot ends
    EXPECT_EQ(velk_mixer_active(&m, VELK_MIXER_ALL_SLOTS), 0);

    play_after(-1, 100, 1500);
    EXPECT_EQ(first_loud(mix(1024)), -1);
    EXPECT_EQ(first_loud(mix(1024)), 476);

    // A slot's replay takes the waiting voice.
    play_after(3, 100, 300);
    play_after(3, 100, 600);
    EXPECT_EQ(velk_mixer_active(&m, 3), 1);
    EXPECT_EQ(first_loud(mix(1024)), 600);

    // Held silent, the wait stands still; hushed, it runs on.
    play_after(-1, 100, 200);
    velk_mixer_set_hold(&m, VELK_HOLD_SILENCE, 0);
    EXPECT_EQ(first_loud(mix(1024)), -1);
    velk_mixer_set_hold(&m, VELK_HOLD_NONE, 0);
    EXPECT_EQ(first_loud(mix(1024)), 200);
    play_after(-1, 100, 200);
    velk_mixer_set_levels(&m, 100, 100, 100, 1, 0);
    mix(150);
    velk_mixer_set_levels(&m, 100, 100, 100, 0, 0);
    EXPECT_EQ(first_loud(mix(1024)), 50);
}

// Holds: silence stops the held voices and the music where they are, duck
// plays them at the level; sounds started during a hold play normally.
TEST_F(Mixer, HoldsSilenceAndDuck)
{
    velk_music *music = dc_music(100000, 10000, 10000);
    velk_mixer_set_music(&m, music);
    velk_mixer_set_levels(&m, 128, 100, 80, 0, 0);
    const int held = play(-1, constant(1000, 1000), 1000, 0, -1);
    mix(10);
    const double held_at = m.voices[held].position;
    const double music_at = music->position;

    velk_mixer_set_hold(&m, VELK_HOLD_SILENCE, 0);
    EXPECT_EQ(m.voices[held].held, 1);
    const int fresh = play(-1, constant(1000, 2000), 1000, 0, -1);
    EXPECT_EQ(m.voices[fresh].held, 0);
    // The held voice and the music fall over the fade, then stand where
    // they are; the new voice plays on at the sound gain.
    const std::uint32_t fade = velk_mixer_fade_frames(&m);
    std::vector<std::int16_t> out = mix(fade + 100);
    EXPECT_GT(out[0], 2000 * 80 / 100);
    EXPECT_EQ(out[2 * (fade + 50)], 2000 * 80 / 100);
    EXPECT_DOUBLE_EQ(m.voices[held].position, held_at + fade);
    const double music_stood = music->position;
    EXPECT_GT(music_stood, music_at);
    mix(100);
    EXPECT_DOUBLE_EQ(m.voices[held].position, held_at + fade);
    EXPECT_DOUBLE_EQ(music->position, music_stood);

    // Changing the mode during a hold keeps the held set; out of silence
    // the held voice and the music rise over the fade.
    velk_mixer_set_hold(&m, VELK_HOLD_DUCK, 25);
    EXPECT_EQ(m.voices[fresh].held, 0);
    mix(fade);
    out = mix(1);
    // Held: (1000 * 80 / 100) * 25 / 100 = 200; new: 1600; music at 25 %: 2500.
    EXPECT_EQ(out[0], 200 + 1600 + 2500);
    EXPECT_GT(m.voices[held].position, held_at);

    velk_mixer_set_hold(&m, VELK_HOLD_NONE, 0);
    EXPECT_EQ(m.hold_mode, 0);
    EXPECT_EQ(m.voices[held].held, 0);
    out = mix(1);
    EXPECT_EQ(out[0], 800 + 1600 + 10000);
    velk_mixer_set_hold(&m, VELK_HOLD_DUCK, 400);
    EXPECT_EQ(m.hold_level, 100);
    velk_mixer_set_hold(nullptr, 2, 0);
    velk_mixer_set_music(&m, nullptr);
    velk_music_destroy(music);
}

// The music's gain chain, each step truncating toward zero, and the start:
// the first frame after attaching is silent and the first pull comes on the
// first advance.
TEST_F(Mixer, MusicLevels)
{
    const struct {
        int volume, gain, hold, level, want_left, want_right;
    } rows[] = {
        {128, 100, 0, 0, 10000, -7001},
        {100, 100, 0, 0, 7812, -5469},  // 10000 * 100 / 128, -7001 * 100 / 128
        {100, 50, 0, 0, 3906, -2734},
        {100, 50, 1, 70, 2734, -1913},  // ducked to 70 %
        {0, 100, 0, 0, 0, 0},
        {128, 100, 2, 0, 0, 0},         // silenced hold: no music
    };
    for (const auto &r : rows) {
        velk_mixer_init(&m, 37800);
        velk_music *music = dc_music(1000, 10000, -7001);
        velk_mixer_set_music(&m, music);
        velk_mixer_set_levels(&m, r.volume, r.gain, 100, 0, 0);
        velk_mixer_set_hold(&m, r.hold, r.level);
        std::vector<std::int16_t> out = mix(4);
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[2], 0);
        if (r.hold == VELK_HOLD_SILENCE)
            out = mix(velk_mixer_fade_frames(&m) + 4); // the music falls silent over the fade
        EXPECT_EQ(out[out.size() - 2], r.want_left) << r.volume << " " << r.gain << " " << r.hold;
        EXPECT_EQ(out[out.size() - 1], r.want_right) << r.volume << " " << r.gain << " " << r.hold;
        velk_mixer_set_music(&m, nullptr);
        velk_music_destroy(music);
    }
}

// A 1 kHz sine in the music, resampled from 37800 to 44100 Hz: every output
// frame k is the music at time k / 44100 less two music frames, within the
// error of linear interpolation; past the music's end the output falls silent.
TEST_F(Mixer, MusicResampledToTheOutputRate)
{
    const std::uint32_t frames = 37800;
    auto *pcm = static_cast<std::int16_t *>(velk_alloc(4u * frames));
    for (std::uint32_t i = 0; i < frames; i++) {
        const double v = 10000 * std::sin(2 * M_PI * 1000 * i / 37800.0);
        pcm[2 * i] = static_cast<std::int16_t>(std::lround(v));
        pcm[2 * i + 1] = static_cast<std::int16_t>(std::lround(-v / 2));
    }
    velk_music *music = velk_music_create("");
    ASSERT_TRUE(velk_music_play_pcm(music, pcm, frames, VELK_MUSIC_RATE));
    velk_mixer_set_music(&m, music);
    velk_mixer_set_levels(&m, 128, 100, 100, 0, 0);
    std::vector<std::int16_t> out;
    for (int pass = 0; pass < 50; pass++) { // the audio callback's passes
        // The music's time the next frame carries, as the platform reads it
        // to start sounds on the music.
        if (pass < 40) {
            EXPECT_NEAR(velk_mixer_music_time(&m), pass * 1024 / 44100.0 - 2.0 / 37800, 1e-9) << pass;
        }
        std::vector<std::int16_t> part = mix(1024);
        out.insert(out.end(), part.begin(), part.end());
    }
    double worst = 0;
    for (std::size_t k = 0; k < 44000; k++) {
        const double t = static_cast<double>(k) / 44100 - 2.0 / 37800;
        const double want = t < 0 ? 0 : 10000 * std::sin(2 * M_PI * 1000 * t);
        worst = std::fmax(worst, std::fabs(out[2 * k] - want));
        worst = std::fmax(worst, std::fabs(out[2 * k + 1] + want / 2));
    }
    EXPECT_LT(worst, 40.0);
    EXPECT_NEAR(music->position, 1.0, 1e-9);
    velk_mixer_set_hold(&m, VELK_HOLD_SILENCE, 0);
    EXPECT_EQ(velk_mixer_music_time(&m), -1.0); // held: the music does not move
    velk_mixer_set_hold(&m, VELK_HOLD_NONE, 0);
    for (std::size_t k = 44200; k < 50 * 1024; k++)
        ASSERT_EQ(out[2 * k], 0) << k;
    velk_mixer_set_music(&m, nullptr);
    velk_music_destroy(music);
}

} // namespace

// No stop, pause or resume steps the wave: a stopped voice, the held voices
// and the music entering and leaving a silent hold, and a music taken away
// each ramp over the fade (5 ms), so that no two frames differ by more than
// a ramp's step; a sound started meanwhile passes over a voice still fading.
TEST_F(Mixer, StopsHoldsAndResumesFade)
{
    const std::uint32_t fade = velk_mixer_fade_frames(&m);
    EXPECT_EQ(fade, 220u);
    auto largest_step = [](const std::vector<std::int16_t> &out, int before) {
        int step = std::abs(out[0] - before);
        for (std::size_t i = 2; i < out.size(); i += 2)
            step = std::max(step, std::abs(out[i] - out[i - 2]));
        return step;
    };
    const int ramp = 10000 / static_cast<int>(fade) + 2;

    // A stop.
    const int v = play(5, constant(10000, 10000), 10000, 0, -1);
    mix(10);
    velk_mixer_stop_slot(&m, 5);
    EXPECT_EQ(velk_mixer_active(&m, 5), 0);
    EXPECT_EQ(play(6, constant(100, 1), 100, 0, -1), v + 1) << "the fading voice is passed over";
    velk_mixer_stop_slot(&m, 6);
    std::vector<std::int16_t> out = mix(fade + 10);
    EXPECT_GT(out[0], 9000);
    EXPECT_LE(largest_step(out, 10000), ramp);
    EXPECT_EQ(out[2 * fade], 0);
    EXPECT_EQ(m.voices[v].fade, 0u);

    // A pause (silent hold) and its end, voice and music together.
    velk_music *music = dc_music(200000, 8000, 8000);
    velk_mixer_set_music(&m, music);
    velk_mixer_set_levels(&m, 128, 100, 100, 0, 0);
    play(-1, constant(50000, 4000), 50000, 0, -1);
    out = mix(100);
    const int full = out[2 * 99];
    EXPECT_EQ(full, 12000);
    velk_mixer_set_hold(&m, VELK_HOLD_SILENCE, 0);
    out = mix(fade + 10);
    EXPECT_LE(largest_step(out, full), 12000 / static_cast<int>(fade) + 2);
    EXPECT_EQ(out[2 * fade], 0);
    velk_mixer_set_hold(&m, VELK_HOLD_NONE, 0);
    out = mix(fade + 10);
    EXPECT_LE(largest_step(out, 0), 12000 / static_cast<int>(fade) + 2);
    EXPECT_EQ(out[2 * (fade + 5)], full);

    // The music taken away falls to zero from where it stood.
    velk_mixer_stop_voices(&m);
    settle();
    out = mix(4);
    EXPECT_EQ(out[6], 8000);
    velk_mixer_set_music(&m, nullptr);
    out = mix(fade + 10);
    EXPECT_LE(largest_step(out, 8000), 8000 / static_cast<int>(fade) + 2);
    EXPECT_EQ(out[2 * fade], 0);
    velk_music_destroy(music);
}
