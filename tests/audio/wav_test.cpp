// The WAVE writer: its header byte for byte, ffmpeg reading the samples back,
// an empty file, and failures (no folder, a write cut short by a file-size
// limit) that leave what was at the path and no temporary file.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include "audio/wav.h"
#include "support/child.h"
#include "support/disc_fixture.h"
#include "support/temp_dir.h"

namespace {

using bytes = std::vector<std::uint8_t>;

std::uint32_t le32(const bytes &b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

} // namespace

TEST(Wav, HeaderAndSamplesAsFfmpegReadsThem)
{
    velk_temp_dir tmp;
    std::vector<std::int16_t> pcm(2 * 3000);
    for (std::size_t i = 0; i < pcm.size(); i++)
        pcm[i] = static_cast<std::int16_t>((i * 7919) % 65536 - 32768);
    ASSERT_EQ(velk_wav_write(tmp.file("a.wav").c_str(), pcm.data(), 3000, 37800), 1);
    const bytes f = disc_read(tmp.file("a.wav"));
    ASSERT_EQ(f.size(), 44u + 12000u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
    EXPECT_EQ(le32(f, 4), 36u + 12000u);
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(f, 16), 16u);
    EXPECT_EQ(le32(f, 20), 1u | 2u << 16); // PCM, two channels
    EXPECT_EQ(le32(f, 24), 37800u);
    EXPECT_EQ(le32(f, 28), 4u * 37800u);
    EXPECT_EQ(le32(f, 32), 4u | 16u << 16); // block 4, 16 bits
    EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "data");
    EXPECT_EQ(le32(f, 40), 12000u);
    EXPECT_TRUE(disc_read(tmp.file("a.wav.tmp")).empty());

    if (disc_run("command -v ffmpeg") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_EQ(disc_run("ffmpeg -nostdin -v error -y -i '" + tmp.file("a.wav") + "' -f s16le -c:a pcm_s16le '" +
                       tmp.file("a.raw") + "'"),
              0);
    const bytes raw = disc_read(tmp.file("a.raw"));
    ASSERT_EQ(raw.size(), pcm.size() * 2);
    for (std::size_t i = 0; i < pcm.size(); i++)
        ASSERT_EQ(static_cast<std::int16_t>(raw[2 * i] | raw[2 * i + 1] << 8), pcm[i]) << i;
}

TEST(Wav, EmptyAndFailedWrites)
{
    velk_temp_dir tmp;
    ASSERT_EQ(velk_wav_write(tmp.file("empty.wav").c_str(), nullptr, 0, 18900), 1);
    const bytes e = disc_read(tmp.file("empty.wav"));
    ASSERT_EQ(e.size(), 44u);
    EXPECT_EQ(le32(e, 4), 36u);
    EXPECT_EQ(le32(e, 40), 0u);

    std::int16_t pcm[4] = {1, 2, 3, 4};
    EXPECT_EQ(velk_wav_write(tmp.file("no/such/folder.wav").c_str(), pcm, 2, 37800), 0);
    EXPECT_EQ(velk_wav_write(nullptr, pcm, 2, 37800), 0);
    EXPECT_EQ(velk_wav_write(tmp.file("x.wav").c_str(), nullptr, 2, 37800), 0);

    // A write cut short: the old file stays whole and no temporary remains.
    const std::string path = tmp.file("old.wav");
    disc_write(path, bytes(100, 0x5A));
    velk_test_in_child([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{20000, 20000};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        std::vector<std::int16_t> long_pcm(2 * 10000, 7);
        EXPECT_EQ(velk_wav_write(path.c_str(), long_pcm.data(), 10000, 37800), 0);
    });
    EXPECT_EQ(disc_read(path), bytes(100, 0x5A));
    EXPECT_TRUE(disc_read(path + ".tmp").empty());
}
