// The FLAC encoder: its streams pass flac -t, come back bit-exact through
// flac -d and our decoder, state the right stream information, and make the
// subframe and stereo choices its rules promise.
#include <gtest/gtest.h>

#include <set>

#include "codec/flac_decode.h"
#include "codec/flac_encode.h"
#include "codec/flac_oracle.h"
#include "support/simd_paths.h"
#include "support/temp_dir.h"
#include "util/mem.h"

using namespace flac_oracle;

namespace {

// Takes interleaved samples but hands the encoder a frame count: 10000 samples in 2 channels are
// 5000 frames. The encoder's buffer is copied and released here, so tests only handle vectors. A
// null result is recorded as a failure and gives an empty vector, which lets the caller go on.
bytes encode(const pcm16 &s, int channels, std::uint32_t rate)
{
    std::size_t len = 0;
    std::uint8_t *p = velk_flac_encode(s.data(), static_cast<std::uint32_t>(s.size() / channels), channels, rate, &len);
    EXPECT_NE(p, nullptr);
    if (!p)
        return {};
    bytes out(p, p + len);
    velk_free(p);
    return out;
}

// A stream without frames gives false, so a failed inspection can't pass as "every subframe
// matches". Checks that read `frames[0]` after this call with && rely on that too.
bool every_subframe(const inspection &in, int type)
{
    for (const frame_info &f : in.frames)
        for (const subframe_info &s : f.sub)
            if (s.type != type)
                return false;
    return !in.frames.empty();
}

bool every_frame_assigned(const inspection &in, int assignment)
{
    for (const frame_info &f : in.frames)
        if (f.assignment != assignment)
            return false;
    return !in.frames.empty();
}

// Interleaves a mono signal with itself: {a, b} becomes {a, a, b, b}, so the difference between
// the channels is zero throughout.
pcm16 both_channels(const pcm16 &mono)
{
    pcm16 out;
    for (std::int16_t s : mono) {
        out.push_back(s);
        out.push_back(s);
    }
    return out;
}

} // namespace

TEST(FlacEncode, ToolsAcceptAndRoundTrip)
{
    // Runs from -7000 to 3 * 4999 - 7000 = 7997, so nothing clips. The step is constant and second
    // differences are zero: a fixed predictor of order 2 leaves no residual.
    pcm16 ramp(5000);
    for (std::size_t i = 0; i < ramp.size(); i++)
        ramp[i] = static_cast<std::int16_t>(3 * i - 7000);

    struct encode_case {
        const char *name;
        pcm16 samples;
        int channels;
        std::uint32_t rate;
        // Extra check on the frame layout; null where the round trip and the stream information
        // are enough.
        std::function<bool(const inspection &)> holds;
    };
    const encode_case cases[] = {
        {"one mono frame", {1234}, 1, 44100,
         [](const inspection &in) { return every_subframe(in, FLAC__SUBFRAME_TYPE_CONSTANT) && in.frames[0].blocksize == 1; }},
        {"4097 frames make a full block and one of 1", tone_mix(4097, 1, 3), 1, 22050,
         [](const inspection &in) {
             // 4097 = 4096 + 1: the last block holds just the remaining frame, without padding.
             return in.frames.size() == 2 && in.frames[0].blocksize == 4096 && in.frames[1].blocksize == 1;
         }},
        {"4000 frames: partition orders up to 5", tone_mix(4000, 1, 4), 1, 44100,
         [](const inspection &in) {
             // A partition order p splits the block into 2^p equal parts. 4000 = 32 * 125, so 5 is
             // the highest order that divides it evenly.
             return every_subframe(in, FLAC__SUBFRAME_TYPE_FIXED) && in.frames[0].sub[0].partition_order <= 5;
         }},
        {"tones use fixed predictors", tone_mix(20000, 2, 5), 2, 37800,
         [](const inspection &in) {
             // Order 0 predicts nothing and leaves the samples themselves as residual, so a
             // nonzero order is required as well as the type.
             for (const frame_info &f : in.frames)
                 for (const subframe_info &s : f.sub)
                     if (s.type != FLAC__SUBFRAME_TYPE_FIXED || s.order == 0)
                         return false;
             return true;
         }},
        {"silence", pcm16(2 * 5000, 0), 2, 44100,
         [](const inspection &in) { return every_subframe(in, FLAC__SUBFRAME_TYPE_CONSTANT); }},
        {"one repeated value", pcm16(3000, -1234), 1, 44100,
         [](const inspection &in) { return every_subframe(in, FLAC__SUBFRAME_TYPE_CONSTANT); }},
        {"full-scale noise", noise(8192, 1, 32767, 6), 1, 44100,
         [](const inspection &in) { return every_subframe(in, FLAC__SUBFRAME_TYPE_VERBATIM); }},
        {"identical channels choose left/side", both_channels(tone_mix(8192, 1, 7)), 2, 44100,
         [](const inspection &in) { return every_frame_assigned(in, FLAC__CHANNEL_ASSIGNMENT_LEFT_SIDE); }},
        {"an identical straight ramp stays independent", both_channels(ramp), 2, 44100,
         [](const inspection &in) { return every_frame_assigned(in, FLAC__CHANNEL_ASSIGNMENT_INDEPENDENT); }},
        {"two stereo frames stay independent", {5, -300, 2000, 9}, 2, 44100,
         [](const inspection &in) { return every_frame_assigned(in, FLAC__CHANNEL_ASSIGNMENT_INDEPENDENT); }},
        {"three stereo frames", {5, -300, 2000, 9, -32768, 32767}, 2, 44100, nullptr},
        {"each stereo mode where it pays", stereo_modes(8192, 8), 2, 44100,
         [](const inspection &in) {
             // In the order in which `stereo_modes` lays out its stretches. Each stretch of 8192
             // frames fills two blocks of 4096, so frames 0 and 1 map to want[0], and frame 5 to
             // want[5 / 2] = want[2], right/side.
             const int want[] = {FLAC__CHANNEL_ASSIGNMENT_INDEPENDENT, FLAC__CHANNEL_ASSIGNMENT_LEFT_SIDE,
                                 FLAC__CHANNEL_ASSIGNMENT_RIGHT_SIDE, FLAC__CHANNEL_ASSIGNMENT_MID_SIDE};
             // Must come before the loop, which indexes eight frames unchecked.
             if (in.frames.size() != 8)
                 return false;
             for (std::size_t i = 0; i < 8; i++)
                 if (in.frames[i].assignment != want[i / 2])
                     return false;
             return true;
         }},
        {"extremes", {32767, -32768, 32767, -32768, 0, -1, 1, 32767, -32768, -32768}, 2, 8000, nullptr},
    };

    velk_temp_dir tmp;
    int n = 0;
    for (const encode_case &c : cases) {
        SCOPED_TRACE(c.name);
        bytes file = encode(c.samples, c.channels, c.rate);
        std::string path = tmp.file("e" + std::to_string(n++) + ".flac");
        // Fatal, because the command line tools below read this file.
        ASSERT_TRUE(write_file(path, file.data(), file.size()));

        EXPECT_EQ(run("flac -s -t '" + path + "' 2>/dev/null"), 0);
        int status;
        EXPECT_EQ(flac_tool_decode(path, &status), c.samples);
        EXPECT_EQ(status, 0);

        bytes listed = capture("metaflac --list --block-number=0 '" + path + "'", &status);
        EXPECT_EQ(status, 0);
        std::string list(listed.begin(), listed.end());
        // Both block sizes read 4096 even for a one-frame stream, as the format leaves the last
        // block out of the minimum. Zero frame sizes and a zero MD5 signature mean "unknown". The
        // total counts frames, not values: 10000 stereo samples are listed as 5000.
        const std::string want[] = {
            "minimum blocksize: 4096 samples",
            "maximum blocksize: 4096 samples",
            "minimum framesize: 0 bytes",
            "maximum framesize: 0 bytes",
            "sample_rate: " + std::to_string(c.rate) + " Hz",
            "channels: " + std::to_string(c.channels),
            "bits-per-sample: 16",
            "total samples: " + std::to_string(c.samples.size() / c.channels),
            "MD5 signature: 00000000000000000000000000000000",
        };
        for (const std::string &line : want)
            EXPECT_NE(list.find(line), std::string::npos) << line << "\n" << list;

        inspection in = inspect(file);
        EXPECT_TRUE(in.ok);
        EXPECT_EQ(in.pcm, c.samples);
        // Calling an empty std::function would throw, so cases without a check are skipped.
        if (c.holds) {
            EXPECT_TRUE(c.holds(in));
        }

        velk_pcm pcm;
        // Fatal on failure, since the fields of `pcm` are read next. On success the sample buffer
        // is ours to release with `velk_free`.
        ASSERT_TRUE(velk_flac_decode(file.data(), file.size(), &pcm));
        EXPECT_EQ(pcm16(pcm.samples, pcm.samples + pcm.frames * pcm.channels), c.samples);
        EXPECT_EQ(pcm.channels, c.channels);
        EXPECT_EQ(pcm.rate, c.rate);
        velk_free(pcm.samples);
    }
}

// The smallest stream, byte for byte: stream information, then one frame
// of one sample with block size code 7 and a constant subframe.
TEST(FlacEncode, OneSampleBytes)
{
    bytes file = encode({0x1234}, 1, 44100);
    // 0x80 marks the last metadata block, of type 0, and 34 is its length in three bytes. The rate
    // takes 20 bits (0x0ac44 = 44100), then channels - 1 in 3 bits (0), bits - 1 in 5 bits (15)
    // and the top 4 bits of the 36-bit total, which gives 0a c4 40 f0.
    bytes want = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34,
                  0x10, 0x00, 0x10, 0x00,             // block sizes 4096
                  0, 0, 0, 0, 0, 0,                   // frame sizes not stated
                  0x0a, 0xc4, 0x40, 0xf0,             // 44100 Hz, 1 channel, 16 bits
                  0, 0, 0, 1};                        // one sample
    // 26 bytes are written so far; 16 zeros complete 4 + 4 + 34 = 42.
    want.resize(42, 0);                               // no MD5 signature
    // Sync code with fixed block size, then 0x70: size code 7, rate taken from the stream
    // information. 0x08 is one channel at 16 bits; frame number 0 and the 16-bit block size - 1 =
    // 0 follow. The CRC-8 covers these seven bytes.
    bytes frame_head = {0xff, 0xf8, 0x70, 0x08, 0x00, 0x00, 0x00};
    frame_head.push_back(ref_crc8(frame_head.data(), frame_head.size()));
    // Subframe header 0 means constant without wasted bits; the value follows, high byte first.
    bytes fr = join(frame_head, {0x00, 0x12, 0x34});
    // Covers the whole frame so far, including the CRC-8.
    std::uint16_t crc = ref_crc16(fr.data(), fr.size());
    fr.push_back(static_cast<std::uint8_t>(crc >> 8));
    fr.push_back(static_cast<std::uint8_t>(crc));
    EXPECT_EQ(file, join(want, fr));
}

TEST(FlacEncode, Refusals)
{
    // Six values cover the largest request below, 2 frames of 3 channels.
    std::int16_t s[6] = {1, 2, 3, 4, 5, 6};
    std::size_t len = 12345;
    EXPECT_EQ(velk_flac_encode(s, 0, 1, 44100, &len), nullptr);
    EXPECT_EQ(velk_flac_encode(s, 3, 0, 44100, &len), nullptr);
    EXPECT_EQ(velk_flac_encode(s, 2, 3, 44100, &len), nullptr);
    // A refusal must leave the caller's length untouched.
    EXPECT_EQ(len, 12345u);
}

// The vector analysis must choose exactly what the plain loops choose: the
// same bytes on every path, for block lengths that leave vector tails, full
// blocks, loud noise (the widest residuals) and each stereo mode.
TEST(FlacEncode, EveryPathWritesTheSameBytes)
{
    struct path_case {
        const char *name;
        pcm16 samples;
        int channels;
    };
    // Full-scale jumps mixed with scattered values: i = 2 gives 15838 - 32768 = -16930. Read as
    // stereo, the 9000 values are 4500 frames, a full block and one of 404.
    pcm16 extremes;
    for (int i = 0; i < 9000; i++) {
        const int v = i % 3 == 0 ? 32767 : i % 3 == 1 ? -32768 : (i * 7919) % 65536 - 32768;
        extremes.push_back(static_cast<std::int16_t>(v));
    }
    const path_case cases[] = {
        {"tones, 4097 frames", tone_mix(4097, 2, 3), 2},
        {"tones, 4000 frames", tone_mix(4000, 1, 4), 1},
        {"tones, 1237 frames", tone_mix(1237, 1, 5), 1},
        {"loud noise", noise(12000, 2, 32767, 6), 2},
        {"quiet noise", noise(9001, 1, 40, 7), 1},
        {"each stereo mode", stereo_modes(8192, 8), 2},
        {"extremes", extremes, 2},
    };
    for (const path_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bytes> outs;
        for_each_simd_path([&](int) { outs.push_back(encode(c.samples, c.channels, 44100)); });
        // Without this, a run that visited no path would pass with nothing compared.
        ASSERT_FALSE(outs.empty());
        for (const bytes &o : outs)
            EXPECT_EQ(o, outs.back());
    }
}
