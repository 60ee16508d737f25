// The mixer behind the platform's audio device, end to end: SDL's disk
// driver captures what the device played while the platform's calls set
// levels and pans, the sound gain, mono and hush, fill all 24 voices and
// steal one, and play music; the capture is checked frame by frame, and the
// music position reported after every callback against the music heard.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "audio/music.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "support/capture.h"
#include "support/temp_dir.h"
#include "util/mem.h"

namespace {

// One audio callback's mix: where it started in the output, how many frames,
// whether music was attached and the player's position afterwards.
struct mix_record {
    std::uint64_t first;
    std::uint32_t frames;
    int music;
    double position;
};

constexpr int MAX_RECORDS = 8192;
mix_record g_records[MAX_RECORDS];
int g_record_count;
std::uint64_t g_mixed;

// The mixer's own operations, with the mix logged (on the audio thread,
// under the device lock).
velk_mixer_ops g_ops;

void logged_mix(velk_mixer *m, std::int16_t *out, std::uint32_t frames)
{
    velk_mixer_platform_ops()->mix(m, out, frames);
    if (g_record_count < MAX_RECORDS)
        g_records[g_record_count++] = {g_mixed, frames, m->music != nullptr, m->music ? m->music->position : -1};
    g_mixed += frames;
}

std::int16_t *dc(std::uint32_t frames, int left, int right, int channels)
{
    auto *p = static_cast<std::int16_t *>(velk_alloc(static_cast<std::size_t>(frames) * channels * 2));
    for (std::uint32_t i = 0; i < frames; i++) {
        p[i * channels] = static_cast<std::int16_t>(left);
        if (channels == 2)
            p[i * channels + 1] = static_cast<std::int16_t>(right);
    }
    return p;
}

// Waits until nothing plays on the slot (at most 3 s).
bool wait_quiet(velk_platform *p, int slot)
{
    for (int i = 0; i < 300; i++) {
        if (!velk_platform_slot_playing(p, slot))
            return true;
        SDL_Delay(10);
    }
    return false;
}

constexpr std::uint32_t CLICK_AT = 18900; // music frame of the click (0.5 s)
constexpr double RATIO = 37800.0 / 44100.0;

// The run of the child process; 0 when everything was played, else a code.
int play_everything(const char *file)
{
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file, 1);
    if (SDL_Init(SDL_INIT_AUDIO) != 0)
        return 2;
    g_ops = *velk_mixer_platform_ops();
    g_ops.mix = logged_mix;
    velk_platform_set_mixer_ops(&g_ops);
    velk_platform p{};
    p.music_pos = -1;
    velk_platform_audio_open(&p);
    if (!p.audio_stream || !p.mixer || p.audio_frames != 1024)
        return 3;

    // Levels and pans: 8000 at gains 128 / 64.
    std::int16_t *s = dc(4410, 8000, 0, 1);
    velk_platform_play_voice(&p, 1, s, 4410, 44100, -1, 128, 64);
    velk_free(s);
    if (!wait_quiet(&p, 1))
        return 4;
    // The sound gain at 50 %: 8000 x 100 / 128 x 50 / 100.
    velk_platform_set_gains(&p, 100, 50);
    s = dc(4410, 8000, 0, 1);
    velk_platform_play_slot(&p, 2, s, 4410, 44100, 100);
    velk_free(s);
    if (!wait_quiet(&p, 2))
        return 5;
    velk_platform_set_gains(&p, 100, 100);
    // Mono output of a left-only stereo sound: half on both sides.
    velk_platform_set_mono(&p, 1);
    s = dc(4410, 8000, 0, 2);
    velk_platform_play_stereo(&p, 3, s, 4410, 44100, 128);
    velk_free(s);
    if (!wait_quiet(&p, 3))
        return 6;
    velk_platform_set_mono(&p, 0);
    // Hush: the sound plays to its end and nothing is heard.
    velk_platform_set_hush(&p, 1);
    s = dc(4410, 8000, 0, 1);
    velk_platform_play_slot(&p, 4, s, 4410, 44100, 128);
    velk_free(s);
    if (!wait_quiet(&p, 4))
        return 7;
    velk_platform_set_hush(&p, 0);

    // 24 voices of 10, 20, .. 240 (3000 in all) start together; a 25th
    // (5000) a little later takes the voice of the one started first.
    velk_platform_audio_lock(&p);
    for (int k = 0; k < 24; k++) {
        s = dc(22050, 10 * (k + 1), 0, 1);
        velk_platform_play(&p, s, 22050, 44100, 128);
        velk_free(s);
    }
    const std::uint64_t started = g_mixed;
    velk_platform_audio_unlock(&p);
    // A few callbacks later (the 24 then play for 0.5 s).
    for (bool on = false; !on;) {
        SDL_Delay(5);
        velk_platform_audio_lock(&p);
        on = g_mixed >= started + 4096;
        velk_platform_audio_unlock(&p);
    }
    s = dc(11025, 5000, 0, 1);
    velk_platform_play(&p, s, 11025, 44100, 128);
    velk_free(s);
    if (!wait_quiet(&p, -1))
        return 8;

    // Music: a click 0.5 s into 1.5 s of silence, at full volume.
    auto *song = static_cast<std::int16_t *>(velk_calloc(56700, 4));
    for (std::uint32_t i = CLICK_AT; i < CLICK_AT + 20; i++)
        song[2 * i] = song[2 * i + 1] = 12000;
    velk_music *music = velk_music_create("");
    if (!music || !velk_music_play_pcm(music, song, 56700, VELK_MUSIC_RATE))
        return 9;
    velk_platform_set_music_volume(&p, 128);
    velk_platform_set_music(&p, music);
    int heard_count = 0;
    for (int i = 0; i < 600; i++) {
        SDL_Delay(2);
        double heard = 0;
        velk_platform_audio_lock(&p);
        const double pos = p.music_pos;
        const int got = velk_platform_music_heard(&p, &heard);
        velk_platform_audio_unlock(&p);
        if (got) {
            // What the player hears runs on from the last callback's position
            // by the time since, less the device's latency.
            const double ahead = heard + velk_platform_sound_lag(&p) - pos;
            if (ahead < -1e-9 || ahead > 0.25 + 1e-9)
                return 10;
            heard_count++;
        }
        if (pos > 1.0)
            break;
    }
    if (heard_count == 0)
        return 11;
    velk_platform_set_music(&p, nullptr);
    velk_music_destroy(music);
    velk_platform_audio_close(&p);
    SDL_Quit();
    velk_platform_set_mixer_ops(nullptr);

    FILE *f = fopen((std::string(file) + ".log").c_str(), "wb");
    if (!f || fwrite(&g_record_count, sizeof g_record_count, 1, f) != 1 ||
        fwrite(g_records, sizeof g_records[0], static_cast<std::size_t>(g_record_count), f) !=
            static_cast<std::size_t>(g_record_count) ||
        fclose(f) != 0)
        return 12;
    return 0;
}

struct run {
    int left, right;
    std::size_t first, length;
};

// Runs of equal frames that are not silent.
std::vector<run> runs_of(const std::vector<std::int16_t> &pcm, std::size_t end)
{
    std::vector<run> out;
    for (std::size_t i = 0; i < end;) {
        std::size_t j = i + 1;
        while (j < end && pcm[2 * j] == pcm[2 * i] && pcm[2 * j + 1] == pcm[2 * i + 1])
            j++;
        if (pcm[2 * i] || pcm[2 * i + 1])
            out.push_back({pcm[2 * i], pcm[2 * i + 1], i, j - i});
        i = j;
    }
    return out;
}

TEST(MixerDevice, CapturedOutputAndMusicPosition)
{
    // The child process runs this test again up to the EXPECT_EXIT: it takes
    // the parent's capture file from the environment.
    const char *inherited = getenv("VELK_TEST_CAPTURE");
    std::unique_ptr<velk_temp_dir> dir;
    std::string file;
    if (inherited) {
        file = inherited;
    } else {
        dir = std::make_unique<velk_temp_dir>();
        file = dir->file("capture.raw");
        setenv("VELK_TEST_CAPTURE", file.c_str(), 1);
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(play_everything(file.c_str())), testing::ExitedWithCode(0), "");
    unsetenv("VELK_TEST_CAPTURE");

    FILE *f = fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<std::int16_t> pcm;
    std::int16_t chunk[8192];
    std::size_t n;
    while ((n = fread(chunk, 2, 8192, f)) > 0)
        pcm.insert(pcm.end(), chunk, chunk + n);
    fclose(f);
    f = fopen((file + ".log").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    int count = 0;
    ASSERT_EQ(fread(&count, sizeof count, 1, f), 1u);
    std::vector<mix_record> log(static_cast<std::size_t>(count));
    ASSERT_EQ(fread(log.data(), sizeof log[0], log.size(), f), log.size());
    fclose(f);

    // Every mixed frame reached the capture, in order, after any silence the
    // driver wrote before the first callback. Capture positions below count
    // from the first mixed frame.
    ASSERT_GT(count, 10);
    const std::uint64_t mixed = log.back().first + log.back().frames;
    const std::size_t lead = velk_test_silent_lead(pcm.data(), pcm.size() / 2, 1024);
    const std::size_t extra = pcm.size() / 2 > mixed ? pcm.size() / 2 - mixed : 0;
    pcm.erase(pcm.begin(), pcm.begin() + 2 * static_cast<std::ptrdiff_t>(std::min(lead, extra)));
    const std::size_t frames = pcm.size() / 2;
    ASSERT_LE(frames, mixed);
    ASSERT_GE(frames + 1024, mixed);
    for (const mix_record &r : log)
        ASSERT_EQ(r.frames, 1024u);

    // The first music callback and the sounds before it.
    std::size_t music_at = 0;
    while (music_at < log.size() && !log[music_at].music)
        music_at++;
    ASSERT_LT(music_at, log.size());
    const std::size_t attach = log[music_at].first;
    const std::vector<run> runs = runs_of(pcm, attach);
    ASSERT_EQ(runs.size(), 6u);
    const struct {
        int left, right;
        std::size_t length;
    } want[] = {
        {8000, 4000, 4410}, // gains 128 / 64
        {3125, 3125, 4410}, // gain 100 and the sound gain at 50 %
        {4000, 4000, 4410}, // mono
        {3000, 3000, 0},    // 24 voices (hushed sound: nothing before)
        {7990, 7990, 11025}, // the first voice (10) replaced by 5000
        {2990, 2990, 0},
    };
    for (std::size_t i = 0; i < 6; i++) {
        EXPECT_EQ(runs[i].left, want[i].left) << i;
        EXPECT_EQ(runs[i].right, want[i].right) << i;
        if (want[i].length) {
            EXPECT_EQ(runs[i].length, want[i].length) << i;
        }
    }
    EXPECT_EQ(runs[3].length + runs[5].length, 11025u); // the 24 played 22050 frames
    EXPECT_EQ(runs[4].first, runs[3].first + runs[3].length);
    // The hushed sound really played between the mono one and the 24.
    EXPECT_GT(runs[3].first - (runs[2].first + runs[2].length), 4410u);

    // The click: music frame 18900 is heard at output frame k with
    // k x 37800 / 44100 - 2 = 18900 after the music was attached.
    std::size_t click = attach;
    while (click < frames && std::abs(pcm[2 * click]) < 6000)
        click++;
    ASSERT_LT(click, frames);
    const double expect_click = (CLICK_AT + 2) / RATIO;
    EXPECT_NEAR(static_cast<double>(click - attach), expect_click, 2.0);
    EXPECT_EQ(pcm[2 * click], pcm[2 * click + 1]);

    // After each callback the player's position is that of the music in the
    // frames just mixed, within one callback.
    int checked = 0;
    for (std::size_t i = music_at; i < log.size() && log[i].music; i++) {
        const double end = static_cast<double>(log[i].first + log[i].frames - attach);
        const double truth = (end * RATIO - 2) / 37800;
        EXPECT_NEAR(log[i].position, truth, 1024.0 / 44100) << i;
        checked++;
    }
    EXPECT_GT(checked, 30);
}

} // namespace
