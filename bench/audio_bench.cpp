// The mixer's cost: one second of output (44100 frames, in the audio
// callback's 1024-frame passes) with all 24 voices and the music playing,
// against the second of audio it makes.
#include "bench.h"

#include <cmath>
#include <cstdint>

#include "audio/mixer.h"
#include "audio/music.h"
#include "util/mem.h"

namespace {

std::int16_t *tone(std::uint32_t frames, int channels, double hz, std::uint32_t rate)
{
    auto *p = static_cast<std::int16_t *>(velk_alloc(static_cast<std::size_t>(frames) * channels * 2));
    for (std::uint32_t i = 0; i < frames * channels; i++)
        p[i] = static_cast<std::int16_t>(std::lround(3000 * std::sin(2 * M_PI * hz * (i / channels) / rate)));
    return p;
}

} // namespace

VELK_BENCH(mixer)
{
    velk_mixer mixer;
    velk_mixer_init(&mixer, 44100);
    const std::uint32_t rates[] = {22050, 11025, 44100, 37800, 32000, 18900};
    for (int v = 0; v < VELK_MIXER_VOICES; v++) {
        const std::uint32_t rate = rates[v % 6];
        const int stereo = v % 5 == 0;
        const std::uint32_t frames = rate / 3 + 17 * v; // loops a few times a second
        velk_free(velk_mixer_play(&mixer, v % 4 ? v : -1, tone(frames, stereo ? 2 : 1, 200 + 40 * v, rate), frames,
                                  rate, stereo, v % 3, 100 + v, 120 - v));
    }
    velk_music *music = velk_music_create("");
    const std::uint32_t song = 37800 * 4;
    velk_music_play_pcm(music, tone(song, 2, 330, 37800), song, VELK_MUSIC_RATE);
    velk_mixer_set_music(&mixer, music);
    velk_mixer_set_levels(&mixer, 100, 80, 90, 0, 0);

    static std::int16_t out[2 * 1024];
    const double seconds = velk_bench_seconds(5, [&] {
        for (std::uint32_t done = 0; done < 44100; done += 1024)
            velk_mixer_mix(&mixer, out, 44100 - done < 1024 ? 44100 - done : 1024);
    });
    velk_bench_report("mixer: one second of 24 voices and music against real time", seconds, 1.0, "s");
    velk_mixer_set_music(&mixer, nullptr);
    velk_music_destroy(music);
    velk_mixer_free(&mixer);
}
