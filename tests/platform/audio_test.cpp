// The audio device and its mixer hook: the callback's blocks, the settings
// words handed to the mixer under the lock, the play calls' copies, the music
// hook, latencies, the heard music position, and the output captured by SDL's
// disk driver (silence without a mixer, every frame in order with one).
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_mixer.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "support/capture.h"
#include "support/temp_dir.h"
#include "util/log.h"

namespace {

std::string last_line()
{
    char line[VELK_LOG_LINE_SIZE] = "";
    int level = 0;
    velk_log_get(velk_log_count() - 1, line, sizeof line, &level);
    return line;
}

velk_platform with_fake_mixer()
{
    velk_platform p{};
    p.mixer_ops = &FAKE_MIXER;
    p.mixer = fake_create(44100);
    p.music_volume = p.music_gain = p.sound_gain = 100;
    p.music_pos = -1;
    return p;
}

std::uint64_t g_now = 7000000000;
std::uint64_t fixed_now(void *)
{
    return g_now;
}

TEST(PlatformAudio, CallbackServesBlocksOfAtMost1024Frames)
{
    velk_platform p = with_fake_mixer();
    const velk_clock_source clock{fixed_now, nullptr, nullptr, nullptr};
    velk_platform_set_clock_source(&clock);
    std::vector<std::uint8_t> out(10000, 0xEE);
    velk_platform_audio_fill(&p, out.data(), 10000);
    fake_mixer *m = fm(p.mixer);
    ASSERT_EQ(m->mix_calls, 3);
    EXPECT_EQ(m->mix_sizes[0], 1024u);
    EXPECT_EQ(m->mix_sizes[1], 1024u);
    EXPECT_EQ(m->mix_sizes[2], 452u);
    const auto *s = reinterpret_cast<const std::int16_t *>(out.data());
    for (int i = 0; i < 2500; i++) {
        ASSERT_EQ(s[2 * i], i);
        ASSERT_EQ(s[2 * i + 1], -i);
    }
    EXPECT_EQ(p.music_pos, -1.0); // no music attached
    EXPECT_EQ(p.music_stamp, g_now);

    std::uint8_t two[2] = {0xEE, 0xEE};
    velk_platform_audio_fill(&p, two, 2);
    EXPECT_EQ(m->mix_calls, 4);
    EXPECT_EQ(m->mix_sizes[3], 1u);

    // The music's position after the block.
    fake_music music{};
    fake_set_music(p.mixer, reinterpret_cast<velk_music *>(&music));
    p.music = reinterpret_cast<velk_music *>(&music);
    velk_platform_audio_fill(&p, out.data(), 4096);
    EXPECT_DOUBLE_EQ(p.music_pos, (2500.0 + 1 + 1024) / 44100.0);

    // Without a mixer: silence.
    fake_destroy(p.mixer);
    p.mixer = nullptr;
    p.music = nullptr;
    velk_platform_audio_fill(&p, out.data(), 10000);
    for (std::uint8_t b : out)
        ASSERT_EQ(b, 0);
    velk_platform_set_clock_source(nullptr);
}

TEST(PlatformAudio, SettingsReachTheMixerClamped)
{
    velk_platform p = with_fake_mixer();
    fake_mixer *m = fm(p.mixer);
    velk_platform_set_music_volume(&p, 200);
    EXPECT_EQ(p.music_volume, 128);
    EXPECT_EQ(m->music_volume, 128);
    velk_platform_set_music_volume(&p, -5);
    EXPECT_EQ(m->music_volume, 0);
    velk_platform_set_gains(&p, 150, -1);
    EXPECT_EQ(m->music_gain, 100);
    EXPECT_EQ(m->sound_gain, 0);
    velk_platform_set_hush(&p, 5);
    velk_platform_set_mono(&p, 1);
    EXPECT_EQ(m->hush, 1);
    EXPECT_EQ(m->mono, 1);
    EXPECT_EQ(m->music_volume, 0); // one word changed, the others kept

    // A hold that is already in force is not handed on again.
    velk_platform_set_audio_hold(&p, 1, 70);
    velk_platform_set_audio_hold(&p, 1, 70);
    EXPECT_EQ(m->hold_calls, 1);
    velk_platform_set_audio_hold(&p, 1, 150);
    velk_platform_set_audio_hold(&p, 1, 100);
    EXPECT_EQ(m->hold_calls, 2);
    EXPECT_EQ(m->hold_level, 100);
    velk_platform_set_audio_hold(&p, 0, 0);
    EXPECT_EQ(m->hold_mode, 0);
    EXPECT_EQ(m->hold_calls, 3);

    velk_platform_set_music_volume(nullptr, 5);
    velk_platform_set_audio_hold(nullptr, 2, 0);
    fake_destroy(p.mixer);
}

TEST(PlatformAudio, MusicHookDetachesAPlayerThatGoesAway)
{
    velk_platform p = with_fake_mixer();
    fake_music music{}, other{};
    p.music_pos = 3;
    p.music_stamp = 5;
    velk_platform_set_music(&p, reinterpret_cast<velk_music *>(&music));
    EXPECT_EQ(music.hook, &velk_platform_music_hook);
    EXPECT_EQ(music.user, &p);
    EXPECT_EQ(fm(p.mixer)->music, &music);
    EXPECT_EQ(p.music_pos, -1.0);
    EXPECT_EQ(p.music_stamp, 0u);

    velk_platform_music_hook(&p, reinterpret_cast<velk_music *>(&other), 2);
    EXPECT_EQ(fm(p.mixer)->music, &music);
    music.hook(music.user, reinterpret_cast<velk_music *>(&music), 2);
    EXPECT_EQ(fm(p.mixer)->music, nullptr);
    EXPECT_EQ(p.music, nullptr);
    velk_platform_set_music(&p, nullptr);
    fake_destroy(p.mixer);
}

TEST(PlatformAudio, Latencies)
{
    velk_platform p{};
    EXPECT_DOUBLE_EQ(velk_platform_video_latency(nullptr), 0.025);
    EXPECT_DOUBLE_EQ(velk_platform_input_latency(nullptr), 1.0 / 120.0);
    EXPECT_DOUBLE_EQ(velk_platform_video_latency(&p), 1.5 / 60);
    EXPECT_DOUBLE_EQ(velk_platform_input_latency(&p), 0.5 / 60);
    p.touch_screen = 1;
    EXPECT_DOUBLE_EQ(velk_platform_input_latency(&p), 1.5 / 60);
    p.render_rate = 120;
    EXPECT_DOUBLE_EQ(velk_platform_video_latency(&p), 1.5 / 120);
    EXPECT_DOUBLE_EQ(velk_platform_output_latency(&p), 0.0); // no stream
    double heard = 0;
    EXPECT_EQ(velk_platform_music_heard(&p, &heard), 0);
    velk_platform_set_bluetooth_delay(&p, 180);
    EXPECT_DOUBLE_EQ(p.bluetooth_delay, 0.18);
}

int bluetooth_is(const char *value)
{
    if (value)
        setenv("VELK_BLUETOOTH", value, 1);
    else
        unsetenv("VELK_BLUETOOTH");
    velk_platform p{};
    p.bluetooth_delay = 0.2;
    int on = velk_platform_bluetooth();
    if (velk_platform_tells_bluetooth() != on)
        return 9;
    // The delay the player set counts on every route.
    if (velk_platform_sound_lag(&p) < 0.2)
        return 8;
    return on;
}

TEST(PlatformAudio, BluetoothSwitch)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(bluetooth_is("0x")), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(_exit(bluetooth_is("1")), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(_exit(bluetooth_is("0")), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(_exit(bluetooth_is("")), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(_exit(bluetooth_is(nullptr)), testing::ExitedWithCode(0), "");
}

// A real device (SDL's dummy driver): the play calls hand the mixer a copy,
// the replaced buffer comes back and is freed, and the heard position runs
// on from the last callback by at most a quarter second.
TEST(PlatformAudio, PlayCallsAndTheHeardPosition)
{
    velk_platform p{};
    if (!fake_audio_open(&p))
        GTEST_SKIP() << "needs SDL's dummy audio driver (SDL_AUDIODRIVER=dummy, set by tools/test.sh)";
    ASSERT_NE(p.audio_stream, 0u);
    ASSERT_NE(p.mixer, nullptr);
    fake_mixer *m = fm(p.mixer);
    EXPECT_EQ(m->rate, 44100u);
    EXPECT_EQ(p.audio_rate, 44100);
    EXPECT_EQ(p.audio_frames, 1024);
    EXPECT_DOUBLE_EQ(velk_platform_output_latency(&p), 2.0 * 1024 / 44100);

    std::int16_t mono[4] = {1, 2, 3, 4};
    velk_platform_play_slot(&p, 21, mono, 4, 22050, 90);
    velk_platform_audio_lock(&p);
    EXPECT_EQ(m->play_calls, 1);
    ASSERT_NE(m->voice, mono);
    EXPECT_EQ(memcmp(m->voice, mono, sizeof mono), 0);
    EXPECT_EQ(m->last_slot, 21);
    EXPECT_EQ(m->last_left, 90);
    EXPECT_EQ(m->last_right, 90);
    EXPECT_EQ(m->last_loop, -1);
    velk_platform_audio_unlock(&p);
    mono[0] = 99; // the caller keeps its buffer

    std::int16_t stereo[6] = {10, -10, 20, -20, 30, -30};
    velk_platform_play_stereo(&p, 256, stereo, 3, 37800, 128);
    velk_platform_play_voice(&p, 5, mono, 4, 11025, 2, 30, 100);
    velk_platform_play(&p, mono, 4, 44100, 64);
    velk_platform_play(&p, nullptr, 4, 44100, 64);
    velk_platform_play(&p, mono, 0, 44100, 64);
    velk_platform_audio_lock(&p);
    EXPECT_EQ(m->play_calls, 4);
    EXPECT_EQ(m->last_slot, -1);
    EXPECT_EQ(m->last_left, 64);
    velk_platform_audio_unlock(&p);

    m->active_answer = 2;
    EXPECT_EQ(velk_platform_slot_playing(&p, 5), 1);
    m->active_answer = 0;
    EXPECT_EQ(velk_platform_slot_playing(&p, 5), 0);

    // The heard position: frozen callbacks, a simulated clock.
    fake_music music{};
    velk_platform_set_music(&p, reinterpret_cast<velk_music *>(&music));
    double heard = 0;
    EXPECT_EQ(velk_platform_music_heard(&p, &heard), 0); // no callback since
    velk_platform_set_audio_paused(&p, 1);
    SDL_Delay(60);
    static std::uint64_t now;
    const velk_clock_source clock{[](void *) { return now; }, nullptr, nullptr, nullptr};
    velk_platform_audio_lock(&p);
    p.music_pos = 10.0;
    p.music_stamp = 2000000000;
    velk_platform_audio_unlock(&p);
    velk_platform_set_clock_source(&clock);
    now = 2100000000;
    ASSERT_EQ(velk_platform_music_heard(&p, &heard), 1);
    EXPECT_NEAR(heard, 10.1 - velk_platform_sound_lag(&p), 1e-9);
    now = 2500000000;
    ASSERT_EQ(velk_platform_music_heard(&p, &heard), 1);
    EXPECT_NEAR(heard, 10.25 - velk_platform_sound_lag(&p), 1e-9);
    velk_platform_set_clock_source(nullptr);

    velk_platform_audio_close(&p);
    EXPECT_EQ(p.audio_stream, 0u);
    EXPECT_EQ(p.mixer, nullptr);
    velk_platform_play_slot(&p, 1, mono, 4, 22050, 90); // no stream: nothing
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// The sound server's word on the lag, through a stand-in: a figure below
// half the buffer the device hands over at a time (PipeWire's PulseAudio
// server answers 0 for the stream and the sink) is taken as none, and the
// lag is the device's two buffers; a plausible one is taken as it stands;
// the log names the source each time it changes.
namespace {
double g_told_buffer, g_told_sink;
int g_told;
int lag_stand_in(double *lag, double *buffer, double *sink)
{
    *lag = g_told_buffer + g_told_sink;
    *buffer = g_told_buffer;
    *sink = g_told_sink;
    return g_told;
}
} // namespace

TEST(PlatformAudio, AServersLagBelowTheDevicesBufferIsNotTold)
{
    velk_platform p{};
    if (!fake_audio_open(&p))
        GTEST_SKIP() << "needs SDL's dummy audio driver (SDL_AUDIODRIVER=dummy, set by tools/test.sh)";
    velk_platform_set_lag_query(lag_stand_in);
    const double buffers = 2.0 * 1024 / 44100;
    struct row {
        int told;
        double buffer, sink, lag;
        const char *says;
    };
    const row rows[] = {
        {1, 0.0, 0.0, buffers, "the server's answer of 0.0 ms (stream buffer 0.0 ms, sink 0.0 ms) is below"},
        {1, 0.030, 0.020, 0.050, "output lag 50.0 ms, the server's (stream buffer 30.0 ms, sink 20.0 ms)"},
        {1, 0.005, 0.003, buffers, "the server's answer of 8.0 ms"},
        {1, 0.012, 0.003, 0.015, "output lag 15.0 ms, the server's"},
        {0, 0.0, 0.0, buffers, "output lag 46.4 ms, two buffers of 1024 frames at 44100 Hz"},
        {1, 0.0, 0.0, buffers, "the server's answer of 0.0 ms"},
    };
    for (const row &r : rows) {
        g_told = r.told;
        g_told_buffer = r.buffer;
        g_told_sink = r.sink;
        EXPECT_NEAR(velk_platform_output_latency(&p), r.lag, 1e-9) << r.says;
        EXPECT_NE(last_line().find(r.says), std::string::npos) << last_line();
        if (r.told == 0) {
            EXPECT_EQ(last_line().find("server"), std::string::npos) << last_line();
        }
    }
    // The heard music and the battle's clock count the same lag.
    g_told = 1;
    g_told_buffer = g_told_sink = 0;
    EXPECT_NEAR(velk_platform_sound_lag(&p), buffers, 1e-9);
    velk_platform_set_lag_query(nullptr);
    velk_platform_audio_close(&p);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// A sound given an output frame waits in the mixer for it: the frames still
// to be mixed before it, none for one already mixed or none given; the log
// names the frame it starts on. The music's time stands against the output
// from the last mix, so a moment of the song names its output frame.
TEST(PlatformAudio, ASoundStartsOnTheFrameItIsGiven)
{
    velk_platform p{};
    if (!fake_audio_open(&p))
        GTEST_SKIP() << "needs SDL's dummy audio driver (SDL_AUDIODRIVER=dummy, set by tools/test.sh)";
    fake_mixer *m = fm(p.mixer);
    velk_platform_set_audio_paused(&p, 1);
    SDL_Delay(60);
    double frame = 0;
    EXPECT_EQ(velk_platform_music_frame(&p, 10.5, &frame), 0); // no music
    fake_music music{};
    velk_platform_set_music(&p, reinterpret_cast<velk_music *>(&music));
    std::vector<std::uint8_t> block(4096);
    velk_platform_audio_lock(&p);
    m->frames_mixed = 0;
    p.frames_out = 0;
    velk_platform_audio_fill(&p, block.data(), 4096); // 1024 frames
    velk_platform_audio_unlock(&p);
    ASSERT_EQ(p.frames_out, 1024u);
    ASSERT_EQ(velk_platform_music_frame(&p, 10.5, &frame), 1);
    EXPECT_NEAR(frame, 1024 + (10.5 - (10.0 + 1024 / 44100.0)) * 44100, 1e-6);

    std::int16_t mono[4] = {1, 2, 3, 4};
    velk_platform_set_play_log(&p, 1);
    const struct {
        double at;
        std::uint32_t wait;
        const char *line;
    } CASES[] = {
        {1024 + 300.4, 300, "from output frame 1324"},
        {1024 + 300.6, 301, "from output frame 1325"},
        {1000, 0, "from output frame 1024"},
        {-1, 0, "from output frame 1024"},
    };
    for (const auto &c : CASES) {
        velk_platform_play_voice_at(&p, 4, mono, 4, 22050, -1, 100, 100, c.at);
        velk_platform_audio_lock(&p);
        EXPECT_EQ(m->last_wait, c.wait) << c.at;
        velk_platform_audio_unlock(&p);
        EXPECT_NE(last_line().find(c.line), std::string::npos) << last_line();
    }
    velk_platform_play_slot(&p, 4, mono, 4, 22050, 100);
    EXPECT_EQ(m->last_wait, 0u);
    velk_platform_set_play_log(&p, 0);
    velk_platform_set_music(&p, nullptr);
    EXPECT_EQ(velk_platform_music_frame(&p, 10.5, &frame), 0);
    velk_platform_audio_close(&p);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// SDL's disk driver writes what the callback gives the device to a file.
// Returns 0 when the capture is right, else a code naming the fault.
int disk_capture(const char *file, int with_mixer)
{
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file, 1);
    if (SDL_Init(SDL_INIT_AUDIO) != 0)
        return 2;
    if (with_mixer)
        velk_platform_set_mixer_ops(&FAKE_MIXER);
    velk_platform p{};
    p.music_pos = -1;
    velk_platform_audio_open(&p);
    if (!p.audio_stream)
        return 3;
    fake_music music{};
    double first = -1, last = -1;
    if (with_mixer) {
        velk_platform_set_music(&p, reinterpret_cast<velk_music *>(&music));
        for (int i = 0; i < 40 && first < 0; i++) {
            SDL_Delay(10);
            if (!velk_platform_music_heard(&p, &first))
                first = -1;
        }
        SDL_Delay(250);
        if (!velk_platform_music_heard(&p, &last))
            return 4;
        // The position the player hears moves on with the callbacks.
        if (first < 0 || last < first + 0.1)
            return 5;
    } else {
        SDL_Delay(250);
        double heard;
        if (velk_platform_music_heard(&p, &heard))
            return 6;
    }
    velk_platform_audio_close(&p);
    SDL_Quit();

    FILE *f = fopen(file, "rb");
    if (!f)
        return 7;
    std::vector<std::int16_t> pcm(1 << 20);
    std::size_t n = fread(pcm.data(), 2, pcm.size(), f);
    fclose(f);
    if (n < 2 * 4096 || n % 2)
        return 8;
    const std::size_t lead = with_mixer ? velk_test_silent_lead(pcm.data(), n / 2, 1024) : 0;
    for (std::size_t i = lead; i < n / 2; i++) {
        auto want = static_cast<std::int16_t>(with_mixer ? ((i - lead) & 0x7FFF) : 0);
        if (pcm[2 * i] != want || pcm[2 * i + 1] != static_cast<std::int16_t>(-want))
            return 9;
    }
    return 0;
}

TEST(PlatformAudio, DiskDriverCapturesTheStream)
{
    velk_temp_dir dir;
    std::string silent = dir.file("silent.raw"), mixed = dir.file("mixed.raw");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(disk_capture(silent.c_str(), 0)), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(_exit(disk_capture(mixed.c_str(), 1)), testing::ExitedWithCode(0), "");
}

} // namespace

namespace {

// A mixer that, once asked, holds the device's thread inside one fill for
// longer than a close waits for it (a driver stuck in a write).
std::atomic<int> g_hold_fill{0}; // 1 asked, 2 held in the fill, 3 let go
void holding_mix(velk_mixer *m, std::int16_t *out, std::uint32_t frames)
{
    int asked = 1;
    if (g_hold_fill.compare_exchange_strong(asked, 2)) {
        SDL_Delay(900);
        g_hold_fill = 3;
    }
    fake_mix(m, out, frames);
}

} // namespace

// A device whose thread does not stop within the close's wait is left
// behind, and the platform it filled for may go at once: the fill under way
// ends before the close returns and no later call touches the platform.
TEST(PlatformAudio, ADeviceLeftBehindNeverTouchesThePlatformAgain)
{
    const char *driver = getenv("SDL_AUDIODRIVER");
    if (!driver || strcmp(driver, "dummy") != 0 || SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        GTEST_SKIP() << "needs SDL's dummy audio driver (SDL_AUDIODRIVER=dummy, set by tools/test.sh)";
    velk_mixer_ops holding = FAKE_MIXER;
    holding.mix = holding_mix;
    velk_platform_set_mixer_ops(&holding);
    auto *p = new velk_platform{};
    p->music_pos = -1;
    velk_platform_audio_open(p);
    velk_platform_set_mixer_ops(nullptr);
    ASSERT_NE(p->audio_stream, 0u);
    g_hold_fill = 1;
    for (int i = 0; i < 300 && g_hold_fill != 2; i++)
        SDL_Delay(10);
    ASSERT_EQ(g_hold_fill, 2) << "the device's thread never came to fill";
    velk_platform_audio_close(p);
    EXPECT_EQ(velk_platform_audio_stuck(), 1);
    EXPECT_EQ(g_hold_fill, 3) << "the close returned while the fill was under way";
    EXPECT_EQ(p->mixer, nullptr) << "the mixer is freed with the device";
    delete p;
    // The thread left behind ends its turn (and may call once more) with
    // the platform and its mixer gone: the sanitizer sees any touch of them.
    SDL_Delay(600);
}
