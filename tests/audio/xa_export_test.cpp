// XA track export: channels cut at a second of silence and named by the song
// table, on written XA files with known sound, and on the sample disc with
// ffmpeg reading every WAVE file back.
#include "audio/xa_export.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "audio/song_fixture.h"
#include "codec/xa.h"
#include "support/disc_fixture.h"
#include "support/temp_dir.h"
#include "util/blob.h"
#include "util/dirs.h"

namespace {

const std::string SAMPLE = VELK_SAMPLEDISC_DIR "/rivombalatero-sample";
constexpr int RATE = 37800;

// A channel's sound as spans: seconds of tone, or seconds of a constant level
// (0 silence, 4 or 5 the loudness threshold's edge).
struct span {
    double seconds;
    int level; // -1 a tone
};

sector_list channel_sectors(const std::vector<span> &spans, int channel)
{
    std::vector<std::int16_t> pcm;
    for (const span &s : spans) {
        std::size_t frames = static_cast<std::size_t>(s.seconds * RATE);
        for (std::size_t i = 0; i < frames; i++) {
            double v = s.level < 0 ? 4000 * std::sin(2 * M_PI * 440 * i / RATE) : s.level;
            pcm.push_back(static_cast<std::int16_t>(std::lround(v)));
            pcm.push_back(static_cast<std::int16_t>(std::lround(v)));
        }
    }
    sector_list out;
    sd_xa_encoder enc{};
    for (std::size_t at = 0; at < pcm.size(); at += SD_XA_SECTOR_SAMPLES) {
        std::vector<std::uint8_t> sector(SD_SECTOR);
        sd_xa_sector(&enc, pcm.data() + at, pcm.size() - at, true, false,
                     {1, static_cast<std::uint8_t>(channel), SD_SUB_REALTIME, 0},
                     static_cast<std::uint32_t>(out.size()), sector.data(), nullptr);
        out.push_back(std::move(sector));
    }
    return out;
}

struct track {
    std::string name;
    std::uint32_t frames;
};

int collect(void *user, const char *name, const std::int16_t *, std::uint32_t frames, std::uint32_t rate)
{
    EXPECT_EQ(rate, 37800u);
    static_cast<std::vector<track> *>(user)->push_back({name, frames});
    return 1;
}

} // namespace

// One XA file whose channels hold the cases: the tracks found, their names
// and lengths (within one sector of 2016 frames), and the manifest.
TEST(XaExport, ChannelsCutAtSilencesAndNamedBySongTable)
{
    velk_temp_dir tmp;
    std::vector<sector_list> channels = {
        channel_sectors({{1.5, -1}}, 0),                          // a jingle: too short
        channel_sectors({{3, -1}, {0.9, 0}, {3, -1}}, 1),         // one song across a short pause
        channel_sectors({{3, -1}, {1.5, 0}, {3, -1}}, 2),         // a song and an extra
        channel_sectors({{0.5, 0}, {3, -1}}, 3),                  // no table entry names it (below); a
                                                                  // channel's first track starts at 0
        channel_sectors({{3, 4}}, 4),                             // level 4 is silence
        channel_sectors({{3, 5}}, 5),                             // level 5 is sound
    };
    ASSERT_EQ(velk_make_dirs(tmp.file("disc/XA").c_str()), 1);
    disc_write(tmp.file("disc/XA/VEVUDER1.XA"), xa_file(channels));

    // The table without file 0 channel 3: song 3 moved to file 4.
    std::vector<velk_xa_song> table;
    for (int i = 0; i < 40; i++)
        table.push_back(*velk_xa_song_of(i));
    table[3].file = 4;
    velk_xa_set_songs(table.data(), 40);

    std::vector<track> tracks;
    int count = velk_audio_for_each_xa_track(tmp.file("disc").c_str(), collect, &tracks);
    ASSERT_EQ(count, 5);
    ASSERT_EQ(tracks.size(), 5u);
    struct expected {
        const char *name;
        double seconds;
    } want[] = {{"song01", 6.9}, {"song02", 3}, {"extra_xa1_ch2_t1", 3}, {"extra_xa1_ch3_t0", 3.5}, {"song05", 3}};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(tracks[i].name, want[i].name);
        EXPECT_NEAR(tracks[i].frames, want[i].seconds * RATE, 2016) << want[i].name;
    }

    // A track that cannot be written (a full disk) is said and left out of
    // the manifest, which lists the others; the export fails.
    const std::string full = tmp.file("full");
    velk_atomic_test_fail((full + "/music/song02.wav").c_str(), ENOSPC, 1);
    EXPECT_EQ(velk_audio_export_xa(tmp.file("disc").c_str(), full.c_str()), -2);
    const std::string listed = velk_test_read(full + "/music/manifest.txt");
    EXPECT_EQ(listed.find("song02,"), std::string::npos) << listed;
    EXPECT_NE(listed.find("extra_xa1_ch2_t1,"), std::string::npos) << listed;
    EXPECT_EQ(disc_read(full + "/music/song02.wav").size(), 0u);
    EXPECT_GT(disc_read(full + "/music/song01.wav").size(), 44u);

    std::string out = tmp.file("out");
    ASSERT_EQ(velk_audio_export_xa(tmp.file("disc").c_str(), out.c_str()), 5);
    velk_xa_set_songs(nullptr, 0);
    std::vector<std::string> manifest = velk_test_lines(velk_test_read(out + "/music/manifest.txt"));
    ASSERT_EQ(manifest.size(), 1u + 8 + 5);
    EXPECT_EQ(manifest[0], "# name, XA file, channel, track, start (s), length (s), song-table index or extra");
    EXPECT_EQ(manifest[1], "# XA 1 channel 0: 1.5 s decoded, 1.5 s of sound, last sound at 1.5 s");
    EXPECT_EQ(manifest[2].rfind("# XA 1 channel 1: 6.9 s decoded, 6.0 s of sound", 0), 0u) << manifest[2];
    EXPECT_EQ(manifest[3].rfind("song01, 1, 1, 0, 0.0, 6.9, song", 0), 0u) << manifest[3];
    EXPECT_EQ(manifest[5], "song02, 1, 2, 0, 0.0, 3.0, song");
    EXPECT_EQ(manifest[6].rfind("extra_xa1_ch2_t1, 1, 2, 1, 4.", 0), 0u) << manifest[6];
    EXPECT_EQ(manifest[6].substr(manifest[6].size() - 12), ", 3.0, extra") << manifest[6];
    EXPECT_EQ(manifest[8], "extra_xa1_ch3_t0, 1, 3, 0, 0.0, 3.5, extra");
    EXPECT_EQ(manifest[9], "# XA 1 channel 4: 3.0 s decoded, 0.0 s of sound, last sound at 0.0 s");
    EXPECT_EQ(manifest[11].rfind("song05, 1, 5, 0, 0.0, 3.0, song", 0), 0u) << manifest[11];
    EXPECT_EQ(manifest.back(), "# XA 1 channel 7: 0.0 s decoded, 0.0 s of sound, last sound at 0.0 s");
    for (const char *name : {"song01", "song02", "extra_xa1_ch2_t1", "extra_xa1_ch3_t0", "song05"}) {
        std::vector<std::uint8_t> wav = disc_read(out + "/music/" + name + ".wav");
        ASSERT_GT(wav.size(), 44u) << name;
        EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 12), "WAVE");
    }
}

TEST(XaExport, NoRawXaFilesGiveMinusOneAndNoWav)
{
    velk_temp_dir tmp;
    std::string out = tmp.file("out");
    EXPECT_EQ(velk_audio_for_each_xa_track(tmp.path.c_str(), collect, nullptr), -1);
    EXPECT_EQ(velk_audio_export_xa(tmp.path.c_str(), out.c_str()), -1);
    EXPECT_EQ(disc_files(out), std::vector<std::string>{"music/manifest.txt"});
    EXPECT_EQ(velk_test_lines(velk_test_read(out + "/music/manifest.txt")).size(), 1u);
    // A folder that cannot be made.
    disc_write(tmp.file("file"), {1});
    EXPECT_EQ(velk_audio_export_xa(SAMPLE.c_str(), tmp.file("file/out").c_str()), -1);
}

// The sample disc: every track ffmpeg reads back, the manifest's track lines
// match the WAVE files, and every song of the table is there by its name.
TEST(XaExport, SampleDiscTracksMatchTheSongTable)
{
    velk_temp_dir tmp;
    int count = velk_audio_export_xa(SAMPLE.c_str(), tmp.path.c_str());
    ASSERT_GT(count, 0);
    std::vector<std::string> manifest = velk_test_lines(velk_test_read(tmp.file("music/manifest.txt")));
    std::map<std::string, double> listed;
    int songs = 0;
    for (const std::string &line : manifest) {
        if (line[0] == '#')
            continue;
        char name[64], kind[16];
        int file = 0, channel = 0;
        unsigned number = 0;
        double start = 0, length = 0;
        ASSERT_EQ(sscanf(line.c_str(), "%63[^,], %d, %d, %u, %lf, %lf, %15s", name, &file, &channel, &number, &start,
                         &length, kind),
                  7)
            << line;
        listed[name] = length;
        if (std::string(kind) == "song") {
            int song = atoi(name + 4);
            const velk_xa_song *entry = velk_xa_song_of(song);
            ASSERT_NE(entry, nullptr) << line;
            EXPECT_EQ(entry->file, file - 1) << line;
            EXPECT_EQ(entry->channel, channel) << line;
            EXPECT_EQ(number, 0u) << line;
            songs++;
        }
    }
    EXPECT_EQ(songs, 40); // the sample disc holds every song of the table
    EXPECT_EQ(static_cast<int>(listed.size()), count);
    std::vector<std::string> wavs = disc_files(tmp.file("music"));
    EXPECT_EQ(static_cast<int>(wavs.size()), count + 1);
    for (const auto &[name, length] : listed) {
        std::string wav = tmp.file("music/" + name + ".wav");
        std::string raw = tmp.file(name + ".raw");
        ASSERT_EQ(disc_run("ffmpeg -v error -i '" + wav + "' -f s16le -acodec pcm_s16le '" + raw + "'"), 0) << name;
        std::vector<std::uint8_t> pcm = disc_read(raw), file = disc_read(wav);
        ASSERT_EQ(pcm.size() + 44, file.size()) << name;
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), file.begin() + 44)) << name;
        EXPECT_NEAR(pcm.size() / 4.0 / RATE, length, 0.051) << name;
    }
}
