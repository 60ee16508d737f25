// Audio files for songs and sounds: WAVE and FLAC files that ffmpeg writes
// decode to the samples ffmpeg reads from them; hand-built WAVE files walk
// their chunks safely (odd sizes, short data, bad formats, hostile sizes).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_file.h"
#include "codec/flac_oracle.h"
#include "support/temp_dir.h"
#include "util/mem.h"

namespace {

using bytes = std::vector<std::uint8_t>;

void put16(bytes *b, std::uint32_t v)
{
    b->push_back(static_cast<std::uint8_t>(v));
    b->push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(bytes *b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A chunk with its id, declared size (the payload's when ~0u) and payload,
// padded to even length as RIFF asks.
void chunk(bytes *b, const char *id, const bytes &payload, std::uint32_t declared = ~0u)
{
    b->insert(b->end(), id, id + 4);
    put32(b, declared == ~0u ? static_cast<std::uint32_t>(payload.size()) : declared);
    b->insert(b->end(), payload.begin(), payload.end());
    if (payload.size() & 1)
        b->push_back(0);
}

bytes fmt(std::uint32_t tag, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits, std::size_t size = 16)
{
    bytes f;
    put16(&f, tag);
    put16(&f, channels);
    put32(&f, rate);
    put32(&f, rate * channels * bits / 8);
    put16(&f, channels * bits / 8);
    put16(&f, bits);
    f.resize(size);
    return f;
}

bytes samples16(std::initializer_list<int> v)
{
    bytes b;
    for (int s : v)
        put16(&b, static_cast<std::uint32_t>(s) & 0xFFFF);
    return b;
}

bytes riff(const bytes &chunks, const char *form = "WAVE")
{
    bytes b = {'R', 'I', 'F', 'F'};
    put32(&b, static_cast<std::uint32_t>(chunks.size() + 4));
    b.insert(b.end(), form, form + 4);
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

struct decoded {
    int ok = 0;
    std::vector<std::int16_t> pcm;
    std::uint32_t frames = 0, rate = 0;
};

decoded decode(const bytes &b)
{
    decoded d;
    std::int16_t *s = nullptr;
    d.ok = velk_audio_decode(b.data(), b.size(), &s, &d.frames, &d.rate);
    if (d.ok) {
        d.pcm.assign(s, s + 2 * d.frames);
        velk_free(s);
    }
    return d;
}

TEST(AudioFile, WaveChunkWalk)
{
    const bytes mono = samples16({1, -2, 300, -32768});
    const bytes stereo = samples16({10, 20, -30, -40});
    bytes c;

    // Mono is copied to both sides; an odd-sized chunk before the format is
    // skipped with its pad byte; a later format chunk overrides an earlier one.
    chunk(&c, "junk", bytes{1, 2, 3});
    chunk(&c, "fmt ", fmt(1, 1, 8000, 8));
    chunk(&c, "fmt ", fmt(1, 1, 22050, 16, 18));
    chunk(&c, "LIST", bytes(7, 'x'));
    chunk(&c, "data", mono);
    decoded d = decode(riff(c));
    ASSERT_EQ(d.ok, 1);
    EXPECT_EQ(d.rate, 22050u);
    ASSERT_EQ(d.frames, 4u);
    EXPECT_EQ(d.pcm, (std::vector<std::int16_t>{1, 1, -2, -2, 300, 300, -32768, -32768}));

    // A data chunk that claims more than the file holds gives what is there.
    c.clear();
    chunk(&c, "fmt ", fmt(1, 2, 44100, 16));
    bytes data = stereo;
    data.push_back(0x7F); // half a sample more
    chunk(&c, "data", data, 4000);
    c.pop_back();         // the pad byte the short chunk would not have
    d = decode(riff(c));
    ASSERT_EQ(d.ok, 1);
    EXPECT_EQ(d.frames, 2u);
    EXPECT_EQ(d.pcm, (std::vector<std::int16_t>{10, 20, -30, -40}));

    // Refused files.
    struct refused {
        const char *why;
        bytes file;
    };
    std::vector<refused> cases;
    auto with = [](std::initializer_list<std::pair<const char *, bytes>> chunks) {
        bytes c;
        for (const auto &[id, payload] : chunks)
            chunk(&c, id, payload);
        return riff(c);
    };
    cases.push_back({"float format", with({{"fmt ", fmt(3, 1, 8000, 16)}, {"data", mono}})});
    cases.push_back({"8-bit", with({{"fmt ", fmt(1, 1, 8000, 8)}, {"data", mono}})});
    cases.push_back({"3 channels", with({{"fmt ", fmt(1, 3, 8000, 16)}, {"data", mono}})});
    cases.push_back({"0 channels", with({{"fmt ", fmt(1, 0, 8000, 16)}, {"data", mono}})});
    cases.push_back({"rate 0", with({{"fmt ", fmt(1, 1, 0, 16)}, {"data", mono}})});
    cases.push_back({"no data", with({{"fmt ", fmt(1, 1, 8000, 16)}})});
    cases.push_back({"short format", with({{"fmt ", fmt(1, 1, 8000, 16, 14)}, {"data", mono}})});
    cases.push_back({"no format", with({{"data", mono}})});
    cases.push_back({"not WAVE", riff(with({{"fmt ", fmt(1, 1, 8000, 16)}, {"data", mono}}), "AVI ")});
    cases.push_back({"too short", bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a'}});
    // A format chunk larger than the file is not taken.
    c.clear();
    chunk(&c, "data", mono);
    chunk(&c, "fmt ", fmt(1, 1, 8000, 16), 0xFFFFFFF0u);
    cases.push_back({"format past the end", riff(c)});
    for (const refused &r : cases)
        EXPECT_EQ(decode(r.file).ok, 0) << r.why;

    // A hostile chunk size ends the walk; what came before it counts.
    c.clear();
    chunk(&c, "fmt ", fmt(1, 1, 8000, 16));
    chunk(&c, "data", mono);
    chunk(&c, "huge", bytes(4, 0), 0xFFFFFFFFu);
    d = decode(riff(c));
    EXPECT_EQ(d.ok, 1);
    EXPECT_EQ(d.frames, 4u);

    std::int16_t *s = nullptr;
    std::uint32_t frames = 7, rate = 7;
    EXPECT_EQ(velk_audio_decode(nullptr, 10, &s, &frames, &rate), 0);
    EXPECT_EQ(velk_audio_file_decode("/nonexistent/file.wav", &s, &frames, &rate), 0);
    EXPECT_EQ(frames, 7u);
    EXPECT_EQ(s, nullptr);
}

// Files ffmpeg writes (its WAVE has a LIST chunk before the data), decoded
// by ffmpeg and by us: the same samples, mono on both sides.
TEST(AudioFile, FilesFfmpegWrites)
{
    if (flac_oracle::run("command -v ffmpeg >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    velk_temp_dir dir;
    const struct {
        const char *name, *source;
        int channels;
        std::uint32_t rate;
    } files[] = {
        {"mono.wav", "sine=frequency=440:sample_rate=22050:duration=0.5", 1, 22050},
        {"stereo.wav", "anoisesrc=r=48000:a=0.5:d=0.3", 2, 48000},
        {"mono.flac", "sine=frequency=1000:sample_rate=11025:duration=0.4", 1, 11025},
        {"stereo.flac", "anoisesrc=r=44100:a=0.3:d=0.3:c=pink", 2, 44100},
        // Above 48 kHz ffmpeg writes 16-bit PCM in WAVE_FORMAT_EXTENSIBLE.
        {"extensible.wav", "sine=frequency=300:sample_rate=96000:duration=0.1", 2, 96000},
    };
    // One run of ffmpeg writes the four files, a second decodes them.
    std::string make = "ffmpeg -nostdin -v error -y", inputs, decodes;
    for (const auto &f : files)
        make += " -f lavfi -i '" + std::string(f.source) + "'";
    const std::size_t count = sizeof files / sizeof files[0];
    for (std::size_t i = 0; i < count; i++) {
        const std::string path = dir.file(files[i].name);
        make += " -map " + std::to_string(i) + " -ac " + std::to_string(files[i].channels) + " -sample_fmt s16 '" +
                path + "'";
        inputs += " -i '" + path + "'";
        decodes += " -map " + std::to_string(i) + " -f s16le -c:a pcm_s16le '" + path + ".raw'";
    }
    ASSERT_EQ(flac_oracle::run(make + " && ffmpeg -nostdin -v error -y" + inputs + decodes), 0);
    for (const auto &f : files) {
        const std::string path = dir.file(f.name), raw = path + ".raw";
        const bytes theirs = flac_oracle::read_file(raw);
        std::int16_t *s = nullptr;
        std::uint32_t frames = 0, rate = 0;
        ASSERT_EQ(velk_audio_file_decode(path.c_str(), &s, &frames, &rate), 1) << f.name;
        EXPECT_EQ(rate, f.rate) << f.name;
        ASSERT_EQ(theirs.size(), static_cast<std::size_t>(frames) * 2 * f.channels) << f.name;
        for (std::uint32_t i = 0; i < frames; i++)
            for (int c = 0; c < 2; c++) {
                const std::size_t at = 2 * (static_cast<std::size_t>(i) * f.channels + (f.channels == 2 ? c : 0));
                const auto want = static_cast<std::int16_t>(theirs[at] | theirs[at + 1] << 8);
                ASSERT_EQ(s[2 * i + c], want) << f.name << " frame " << i;
            }
        velk_free(s);
    }

    // A tagger's ID3v2 tag (a title frame, then padding) in front of the FLAC
    // stream: the same samples as the untagged file.
    bytes tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
    const char title[] = "TIT2\0\0\0\x06\0\0\x03song\0";
    tagged.insert(tagged.end(), title, title + sizeof title - 1);
    tagged.resize(tagged.size() + 37, 0); // padding
    tagged[9] = static_cast<std::uint8_t>(tagged.size() - 10);
    const bytes flac = flac_oracle::read_file(dir.file("stereo.flac"));
    tagged.insert(tagged.end(), flac.begin(), flac.end());
    std::int16_t *plain = nullptr, *s = nullptr;
    std::uint32_t plain_frames = 0, frames = 0, rate = 0;
    ASSERT_EQ(velk_audio_decode(flac.data(), flac.size(), &plain, &plain_frames, &rate), 1);
    ASSERT_EQ(velk_audio_decode(tagged.data(), tagged.size(), &s, &frames, &rate), 1);
    ASSERT_EQ(frames, plain_frames);
    EXPECT_EQ(memcmp(s, plain, 4u * frames), 0);
    velk_free(s);
    velk_free(plain);
    // Cut short, its refusal speaks of a damaged FLAC, not of an MP3.
    tagged.resize(tagged.size() - 100);
    char why[200];
    velk_audio_refusal(tagged.data(), tagged.size(), why, sizeof why);
    EXPECT_EQ(std::string(why).find("MP3"), std::string::npos) << why;
}

} // namespace
