// Songs, XA tracks and movies: ffmpeg decodes them to the design (beats where the
// charts say), and the project's coders rebuild their sectors exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "codec/cds.h"
#include "codec/movie.h"
#include "codec/xac.h"
#include "sampledisc/design.h"
#include "sampledisc/manifest_fixture.h"
#include "support/temp_dir.h"
#include "util/mem.h"

namespace {

using sdt::bytes;
using sdt::row;

double snr_db(const std::vector<std::int16_t> &want, const std::vector<std::int16_t> &got)
{
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < want.size() && i < got.size(); i++) {
        signal += static_cast<double>(want[i]) * want[i];
        const double e = static_cast<double>(want[i]) - got[i];
        noise += e * e;
    }
    return noise == 0 ? 200 : 10 * std::log10(signal / noise);
}

double energy(const std::vector<std::int16_t> &pcm, long from, long to)
{
    double e = 0;
    for (long i = from; i < to; i++)
        if (i >= 0 && 2 * i < static_cast<long>(pcm.size()))
            e += static_cast<double>(pcm[2 * static_cast<std::size_t>(i)]) * pcm[2 * static_cast<std::size_t>(i)];
    return e / static_cast<double>(to - from);
}

} // namespace

// ffmpeg hears each song on its channel of its file: the whole length, the
// design's sound, and on every beat of the chart a click that starts within
// a few samples of where the chart's ticks put it and stands out of the quiet
// before it.
TEST(Media, FfmpegHearsTheSongsOnTheirBeats)
{
    if (!sdt::have("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    velk_temp_dir tmp;
    const std::vector<row> songs = sdt::manifest_rows("songs");
    ASSERT_EQ(songs.size(), 40u);
    for (int file = 0; file < 5; file++) {
        std::string cmd = "ffmpeg -nostdin -v error -y -f psxstr -i '" + sdt::tree() + "/XA/VEVUDER" +
                          std::to_string(file + 1) + ".XA'";
        for (int c = 0; c < 8; c++)
            cmd += " -map 0:a:" + std::to_string(c) + " -f s16le -c:a pcm_s16le '" + tmp.file(std::to_string(c) + ".raw") + "'";
        ASSERT_EQ(disc_run(cmd), 0) << cmd;
        for (int c = 0; c < 8; c++) {
            sd_song s;
            sd_song_plan(file * 8 + c, &s);
            const row &r = songs[static_cast<std::size_t>(s.index)];
            ASSERT_EQ(sdt::num(r[4]), s.sectors);
            ASSERT_EQ(sdt::num(r[8]), s.beats);
            const std::vector<std::int16_t> heard = sdt::pcm16(disc_read(tmp.file(std::to_string(c) + ".raw")));
            const std::vector<std::int16_t> meant = sd_song_pcm(&s);
            ASSERT_EQ(heard.size(), meant.size()) << "song " << s.index;
            EXPECT_GT(snr_db(meant, heard), 25.0) << "song " << s.index;
            for (int n = 0; n < s.beats; n++) {
                const double at = (s.start_tick + static_cast<double>(n) * s.total_ticks / s.beats) / SD_PAL_HZ;
                const long i = std::lround(at * SD_XA_RATE);
                long onset = i - 760;
                while (onset < i + 200 && std::abs(heard[2 * static_cast<std::size_t>(onset)]) < 4000)
                    onset++;
                EXPECT_GE(onset, i - 56) << "song " << s.index << " beat " << n;
                EXPECT_LE(onset, i + 100) << "song " << s.index << " beat " << n;
                EXPECT_GT(energy(heard, i, i + 189), 20 * energy(heard, i - 756, i - 189)) << "song " << s.index << " beat " << n;
            }
        }
    }
}

// Every sector of every song is a 37.8 kHz stereo sound sector of its
// channel, and none is digital silence: a packed song leaves such sectors
// out, which would move every later beat.
TEST(Media, SongSectorsAlwaysCarrySound)
{
    for (int file = 0; file < 5; file++) {
        const bytes xa = sdt::tree_file("XA/VEVUDER" + std::to_string(file + 1) + ".XA");
        ASSERT_EQ(xa.size() % 2352, 0u);
        const std::size_t sectors = xa.size() / 2352;
        for (std::size_t i = 0; i < sectors; i++) {
            const std::uint8_t *p = xa.data() + i * 2352;
            ASSERT_EQ(p[16], 1) << i;
            ASSERT_EQ(p[17], i % 8) << i;
            ASSERT_EQ(p[18] & 0x64, 0x64) << i << ": real-time Form 2 sound";
            ASSERT_EQ(p[19], 1) << i << ": stereo, 37.8 kHz, 4-bit";
            bool sound = false;
            for (int g = 0; g < 18 && !sound; g++)
                for (int b = 0; b < 112 && !sound; b++)
                    sound = p[24 + 128 * g + 16 + b] != 0;
            ASSERT_TRUE(sound) << "file " << file << " sector " << i;
        }
    }
}

// The decoder's extra tracks: ffmpeg hears one mono at 37.8 kHz and one
// stereo at 18.9 kHz, each as designed.
TEST(Media, ExtraTracks)
{
    if (!sdt::have("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    velk_temp_dir tmp;
    for (int i = 0; i < sd_xa_track_count(); i++) {
        sd_xa_track t;
        sd_xa_track_plan(i, &t);
        const std::string in = sdt::tree() + "/" + t.path;
        const bytes raw = disc_read(in);
        ASSERT_EQ(raw.size(), static_cast<std::size_t>(t.sectors) * 2352);
        EXPECT_EQ(raw[19], (t.stereo ? 1 : 0) | (t.half_rate ? 4 : 0));
        ASSERT_EQ(disc_run("ffprobe -v error -f psxstr -show_entries stream=sample_rate,channels -of csv=p=0 -o '" +
                           tmp.file("probe") + "' '" + in + "'"),
                  0);
        const std::string probe = velk_test_read(tmp.file("probe"));
        EXPECT_EQ(probe.substr(0, probe.find('\n')), std::string(t.half_rate ? "18900" : "37800") + "," + (t.stereo ? "2" : "1"));
        ASSERT_EQ(disc_run("ffmpeg -nostdin -v error -y -f psxstr -i '" + in + "' -f s16le -c:a pcm_s16le '" +
                           tmp.file("t.raw") + "'"),
                  0);
        const std::vector<std::int16_t> heard = sdt::pcm16(disc_read(tmp.file("t.raw")));
        const std::vector<std::int16_t> meant = sd_xa_track_pcm(&t);
        ASSERT_EQ(heard.size(), meant.size()) << t.path;
        EXPECT_GT(snr_db(meant, heard), 25.0) << t.path;
    }
}

// ffmpeg plays every movie: its frames at the listed size and version, each
// the design's picture within the quantiser's error, and its soundtrack's
// length.
TEST(Media, FfmpegPlaysTheMovies)
{
    if (!sdt::have("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    velk_temp_dir tmp;
    const std::vector<row> rows = sdt::manifest_rows("movies");
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(sd_movie_count()));
    for (int m = 0; m < sd_movie_count(); m++) {
        sd_movie mv;
        sd_movie_plan(m, &mv);
        const row &r = rows[static_cast<std::size_t>(m)];
        EXPECT_EQ(r[0], mv.name);
        const std::string in = sdt::tree() + "/" + r[1];
        const bytes raw = disc_read(in);
        ASSERT_EQ(raw.size(), static_cast<std::size_t>(sdt::num(r[5])) * 2352);
        // Each frame's version (the first chunk's bitstream word 3): the
        // movie made with version 3 frames has them on its odd frames.
        std::vector<int> versions;
        for (std::size_t at = 0; at + 2352 <= raw.size(); at += 2352) {
            const std::uint8_t *p = raw.data() + at;
            if ((p[18] & 0x0C) == 0x08 && p[24] == 0x60 && p[25] == 0x01 && p[28] == 0 && p[29] == 0)
                versions.push_back(p[56 + 6]);
        }
        ASSERT_EQ(versions.size(), static_cast<std::size_t>(mv.frames)) << mv.name;
        for (int k = 0; k < mv.frames; k++)
            EXPECT_EQ(versions[static_cast<std::size_t>(k)], mv.version3 && k % 2 ? 3 : 2) << mv.name << " frame " << k;
        ASSERT_EQ(disc_run("ffmpeg -nostdin -v error -y -f psxstr -i '" + in + "' -map 0:v:0 -f rawvideo -pix_fmt rgb24 '" +
                           tmp.file("v.rgb") + "' -map 0:a:0 -f s16le -c:a pcm_s16le '" + tmp.file("a.raw") + "'"),
                  0);
        const bytes video = disc_read(tmp.file("v.rgb"));
        const std::size_t frame = static_cast<std::size_t>(mv.width) * mv.height * 3;
        ASSERT_EQ(video.size(), frame * static_cast<std::size_t>(mv.frames)) << mv.name;
        std::vector<std::uint8_t> meant(frame);
        for (int k = 0; k < mv.frames; k++) {
            sd_movie_frame(&mv, k, meant.data());
            double err = 0;
            for (std::size_t i = 0; i < frame; i++) {
                const double e = static_cast<double>(meant[i]) - video[static_cast<std::size_t>(k) * frame + i];
                err += e * e;
            }
            const double psnr = 10 * std::log10(255.0 * 255.0 / (err / static_cast<double>(frame)));
            EXPECT_GT(psnr, 28.0) << mv.name << " frame " << k;
        }
        EXPECT_EQ(disc_read(tmp.file("a.raw")).size(), static_cast<std::size_t>(sdt::num(r[6])) * 4) << mv.name;
    }
}

// The project's coders take the disc's sectors back exactly: the lossless
// sector coder on a song file, the XA sound coder on its set-apart sound
// groups, and the movie coder on a movie (whose frames it re-codes).
TEST(Media, ProjectCodersRebuildTheSectors)
{
    const bytes xa = sdt::tree_file("XA/VEVUDER5.XA");
    const std::size_t count = xa.size() / 2352;
    std::size_t len = 0;
    std::vector<std::uint8_t> groups(count * VELK_CDS_SOUND_RECORD), stereo(count);
    std::uint32_t sound = 0;
    std::uint8_t *packed = velk_cds_pack_sound(xa.data(), count, &len, groups.data(), stereo.data(), &sound);
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(sound, count);
    // The sound groups through the XA coder and back.
    std::size_t coded_len = 0;
    std::uint8_t *coded = velk_xac_encode(groups.data(), sound, stereo.data(), nullptr, &coded_len);
    ASSERT_NE(coded, nullptr);
    EXPECT_LT(coded_len, groups.size());
    velk_xac_decoder dec;
    velk_xac_decode_begin(&dec, coded, coded_len, nullptr);
    std::vector<std::uint8_t> record(VELK_CDS_SOUND_RECORD);
    velk_cds_reader reader;
    ASSERT_EQ(velk_cds_read_begin(&reader, packed, len, 1), 1);
    std::vector<std::uint8_t> sector(2352);
    for (std::size_t i = 0; i < count; i++) {
        ASSERT_EQ(velk_cds_read_sound(&reader), 2);
        ASSERT_EQ(velk_xac_decode_sector(&dec, 1, record.data()), 1);
        ASSERT_EQ(std::memcmp(record.data(), groups.data() + i * VELK_CDS_SOUND_RECORD, record.size()), 0) << i;
        ASSERT_EQ(velk_cds_read_sector(&reader, record.data(), sector.data()), 1);
        ASSERT_EQ(std::memcmp(sector.data(), xa.data() + i * 2352, 2352), 0) << "sector " << i;
    }
    velk_free(coded);
    velk_free(packed);

    const bytes movie = sdt::tree_file("STR/OPENING.STR");
    std::uint8_t *mov = velk_movie_pack(movie.data(), movie.size() / 2352, &len);
    ASSERT_NE(mov, nullptr);
    EXPECT_EQ(std::memcmp(mov, "MOV1", 4), 0) << "every frame re-coded";
    std::size_t out_len = 0;
    std::uint8_t *back = velk_movie_unpack(mov, len, 1, &out_len);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(out_len, movie.size());
    EXPECT_EQ(std::memcmp(back, movie.data(), out_len), 0);
    velk_free(back);
    velk_free(mov);
}
