// The mixer's cost: one second of output (44100 frames, in the audio
// callback's 1024-frame passes) with all 24 voices and the music playing,
// against the second of audio it makes; a song played from a trained packed
// entry against its length; building packed song entries against zlib.
#include "bench.h"

#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "audio/music.h"
#include "audio/song_entry.h"
#include "codec/pack_writer.h"
#include "extract/assets.h"
#include "sampledisc/xa_writer.h"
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

namespace {

// n raw stereo sound sectors of a song-like chord.
std::vector<std::uint8_t> xa_song(std::size_t n)
{
    std::vector<std::uint8_t> out(n * SD_SECTOR);
    std::vector<std::int16_t> pcm(SD_XA_SECTOR_SAMPLES);
    sd_xa_encoder enc{};
    for (std::size_t k = 0; k < n; k++) {
        for (std::size_t i = 0; i < SD_XA_SECTOR_SAMPLES / 2; i++) {
            const double t = static_cast<double>(k * 2016 + i) / 37800;
            const double v = 6000 * std::sin(2 * M_PI * 220 * t) + 3000 * std::sin(2 * M_PI * 330 * t) +
                             1500 * std::sin(2 * M_PI * 1760 * t) * std::sin(2 * M_PI * 2 * t);
            pcm[2 * i] = static_cast<std::int16_t>(v);
            pcm[2 * i + 1] = static_cast<std::int16_t>(0.8 * v);
        }
        sd_xa_sector(&enc, pcm.data(), pcm.size(), true, false, {1, 0, SD_SUB_REALTIME, 0},
                     static_cast<std::uint32_t>(k), out.data() + k * SD_SECTOR, nullptr);
    }
    return out;
}

} // namespace

// A 20-second song played through the player from a trained ("XAC3") entry:
// the read-ahead thread inflates, range-decodes and checks, the reader
// decodes XA; the time taken against the song's length.
VELK_BENCH(music_entry)
{
    const std::size_t sectors = 375;
    const std::vector<std::uint8_t> song = xa_song(sectors);
    std::size_t len = 0;
    std::uint8_t *entry = velk_music_song_entry(song.data(), sectors, 1, 1, &len);
    char dir[] = "/tmp/velk-bench-XXXXXX";
    if (!entry || !mkdtemp(dir)) {
        velk_free(entry);
        return;
    }
    const std::string pack = std::string(dir) + "/song.velkpak";
    velk_pack_writer *w = velk_pack_writer_create(pack.c_str());
    velk_pack_writer_add(w, "xa/song00.xac", 0, entry, len, 0);
    velk_free(entry);
    velk_assets *store = velk_pack_writer_finish(w) ? velk_assets_open_pack_file(pack.c_str()) : nullptr;
    velk_music *music = store ? velk_music_create_assets_disc(store, nullptr) : nullptr;
    static std::int16_t out[2 * 1024];
    std::uint64_t frames = 0;
    const double seconds = velk_bench_seconds(3, [&] {
        frames = 0;
        if (!music || !velk_music_play(music, 0))
            return;
        while (std::uint32_t n = velk_music_read(music, out, 1024))
            frames += n;
    });
    velk_bench_report("music: a song from a trained packed entry against its length", seconds,
                      static_cast<double>(frames) / VELK_MUSIC_RATE, "s");
    velk_music_destroy(music);
    velk_assets_close(store);
    unlink(pack.c_str());
    rmdir(dir);
}

// Building a song's packed entry (trained and not) against zlib's best
// compression of the same sectors.
VELK_BENCH(song_entry)
{
    const std::size_t sectors = 375;
    const std::vector<std::uint8_t> song = xa_song(sectors);
    std::size_t trained = 0, plain = 0;
    uLongf zlen = 0;
    std::vector<Bytef> z(compressBound(song.size()));
    const double base = velk_bench_seconds(3, [&] {
        zlen = static_cast<uLongf>(z.size());
        compress2(z.data(), &zlen, song.data(), song.size(), 9);
    });
    const double xac3 = velk_bench_seconds(3, [&] {
        velk_free(velk_music_song_entry(song.data(), sectors, 1, 1, &trained));
    });
    const double xac2 = velk_bench_seconds(3, [&] {
        velk_free(velk_music_song_entry(song.data(), sectors, 1, 0, &plain));
    });
    velk_bench_report("song entry: trained build time against zlib -9", xac3, base, "s");
    velk_bench_report("song entry: plain build time against zlib -9", xac2, base, "s");
    velk_bench_report("song entry: trained size against zlib -9", static_cast<double>(trained),
                      static_cast<double>(zlen), "bytes");
    velk_bench_report("song entry: plain size against zlib -9", static_cast<double>(plain), static_cast<double>(zlen),
                      "bytes");
}
