// The FLAC decoder against the flac tool's streams, hand-made frames that
// reach each rule, damaged and truncated files, and long silences.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
#include <set>

#include "codec/flac_crc.h"
#include "codec/flac_decode.h"
#include "codec/flac_encode.h"
#include "codec/flac_oracle.h"
#include "support/simd_paths.h"
#include "support/temp_dir.h"
#include "util/mem.h"

using namespace flac_oracle;

namespace {

// Copy of one decode that owns its samples, so it outlives the decoder's buffer. Samples are
// interleaved, and frames counts them per channel: 4 stereo frames are 8 samples. After a failure
// all fields but ok stay at the zeros that decode() starts from.
struct decoded {
    int ok;
    pcm16 samples;
    std::uint32_t frames;
    int channels;
    std::uint32_t rate;
};

// Decodes and copies out; a failure must leave the record empty.
decoded decode(const bytes &b)
{
    velk_pcm pcm;
    // The record starts as garbage, so a failing decode that leaves a field untouched shows up in
    // the checks below; a zeroed record would hide it.
    std::memset(&pcm, 0x5a, sizeof pcm);
    decoded d{};
    d.ok = velk_flac_decode(b.data(), b.size(), &pcm);
    if (!d.ok) {
        EXPECT_EQ(pcm.samples, nullptr);
        EXPECT_EQ(pcm.frames, 0u);
        EXPECT_EQ(pcm.channels, 0);
        EXPECT_EQ(pcm.rate, 0u);
        return d;
    }
    // Holds for a stream of zero frames too, which succeeds with an empty but allocated buffer.
    EXPECT_NE(pcm.samples, nullptr);
    // The product is widened to size_t before it is used as an offset. The copy must come before
    // the free below, as the buffer belongs to the caller once a decode succeeds.
    d.samples.assign(pcm.samples, pcm.samples + static_cast<std::size_t>(pcm.frames) * pcm.channels);
    d.frames = pcm.frames;
    d.channels = pcm.channels;
    d.rate = pcm.rate;
    velk_free(pcm.samples);
    return d;
}

std::function<void(bitbuf &)> constant(int bps, std::int64_t v)
{
    // The header byte is a zero padding bit, six type bits (0 is constant) and a clear wasted-bits
    // flag. One value of bps bits then stands for the whole block. Negative values go in as two's
    // complement, so -5 in 16 bits is 0xfffb.
    return [=](bitbuf &w) {
        w.put(0x00, 8);
        w.put(static_cast<std::uint64_t>(v), bps);
    };
}

std::function<void(bitbuf &)> verbatim(int bps, std::vector<std::int64_t> v)
{
    // Header byte 0x02 is type 1 shifted past the wasted-bits flag. The number of values has to
    // equal the frame's block size, since the subframe itself carries no count.
    return [=](bitbuf &w) {
        w.put(0x02, 8);
        for (std::int64_t x : v)
            w.put(static_cast<std::uint64_t>(x), bps);
    };
}

// A Rice partition of folded values with parameter k.
void rice(bitbuf &w, int k, const std::vector<std::uint32_t> &folded)
{
    // Each value is its quotient u >> k as zero bits, a one bit that ends them, then the low k
    // bits. With k = 1, u = 2 becomes 0, 1, 0. Folding maps 0, 1, 2, 3 to 0, -1, 1, -2, so that
    // code reads back as 1. The partition's parameter is not written here; callers put it first.
    for (std::uint32_t u : folded) {
        w.zeros(u >> k);
        w.put(1, 1);
        w.put(u, k);
    }
}

frame_fields block_of(unsigned n)
{
    // Block size code 7 says that a 16-bit field holding the size less one follows in the frame
    // header, so a block of 4 stores 3. n must be at least 1, as 0 would wrap.
    frame_fields f;
    f.bs_code = 7;
    f.bs_value = n - 1;
    return f;
}

bytes mono_stream(const frame_fields &f, const std::function<void(bitbuf &)> &sub, std::uint32_t total)
{
    // One 16-bit mono frame behind a stream head. A total of 0 means that the length is not
    // stated, and the decoder then checks no frame count.
    return join(stream_head(1, 16, total), frame(f, sub));
}

} // namespace

TEST(FlacCrc, CheckValues)
{
    const std::uint8_t *text = reinterpret_cast<const std::uint8_t *>("123456789");
    // These are the standard check values for the polynomials FLAC uses, 0x07 for CRC-8 and 0x8005
    // for CRC-16, both starting from zero with no bit reflection.
    EXPECT_EQ(velk_flac_crc8(text, 9), 0xf4);
    EXPECT_EQ(velk_flac_crc16(0, text, 9), 0xfee8);
    // The eight-byte steps agree with the bitwise form at every length and split.
    bytes data;
    rng r{77};
    for (int i = 0; i < 100; i++)
        data.push_back(static_cast<std::uint8_t>(r.next()));
    for (std::size_t n = 0; n <= data.size(); n++) {
        EXPECT_EQ(velk_flac_crc16(0, data.data(), n), ref_crc16(data.data(), n)) << n;
        EXPECT_EQ(velk_flac_crc8(data.data(), n), ref_crc8(data.data(), n)) << n;
        // Feeding the first CRC in as the second's start must give the CRC of the whole. With n =
        // 100 the pieces are 33 and 67 bytes, so neither is a multiple of eight and the second
        // starts at an odd offset.
        std::uint16_t part = velk_flac_crc16(0, data.data(), n / 3);
        EXPECT_EQ(velk_flac_crc16(part, data.data() + n / 3, n - n / 3), ref_crc16(data.data(), n)) << n;
    }
}

// Streams written by the flac tool at every level and with the options that
// reach long LPC orders, odd block sizes, wasted bits and all stereo modes:
// our samples must equal what `flac -d` gives, and the file must really hold
// the feature it stands for (libFLAC tells).
TEST(FlacDecode, EqualsTheFlacTool)
{
    velk_temp_dir tmp;
    pcm16 stereo = stereo_modes(8192, 5);
    pcm16 mono = tone_mix(20000, 1, 9);
    // Clearing the low three bits makes each sample a multiple of 8, which lets the encoder drop
    // those bits and record them as wasted.
    pcm16 wasted = tone_mix(20000, 2, 11);
    for (std::int16_t &s : wasted)
        s = static_cast<std::int16_t>(s & ~7);
    // Longer than 65535 frames, so that the case with that block size gets one full block and a
    // short one after it.
    pcm16 longer = tone_mix(70000, 1, 13);
    ASSERT_TRUE(write_wav(tmp.file("stereo.wav"), stereo, 2, 44100));
    ASSERT_TRUE(write_wav(tmp.file("mono.wav"), mono, 1, 22050));
    ASSERT_TRUE(write_wav(tmp.file("wasted.wav"), wasted, 2, 44100));
    ASSERT_TRUE(write_wav(tmp.file("long.wav"), longer, 1, 44100));

    // The predicates look at what libFLAC found in the file. This one gathers assignments over all
    // frames, since a single frame has only one.
    auto side_modes = [](const inspection &in) { // left/side, right/side and mid/side all present
        std::set<int> seen;
        for (const frame_info &f : in.frames)
            seen.insert(f.assignment);
        return seen.count(FLAC__CHANNEL_ASSIGNMENT_LEFT_SIDE) && seen.count(FLAC__CHANNEL_ASSIGNMENT_RIGHT_SIDE) &&
               seen.count(FLAC__CHANNEL_ASSIGNMENT_MID_SIDE);
    };
    // The comparison is strict: lpc_above(0) accepts any LPC subframe, while lpc_above(12) needs
    // an order of 13 or more, beyond what the format's streamable subset allows at these rates.
    auto lpc_above = [](unsigned order) {
        return [=](const inspection &in) {
            for (const frame_info &f : in.frames)
                for (const subframe_info &s : f.sub)
                    if (s.type == FLAC__SUBFRAME_TYPE_LPC && s.order > order)
                        return true;
            return false;
        };
    };
    // Only the first frame is looked at, because the last one may be shorter than the block size
    // asked for.
    auto block_of_size = [](unsigned n) {
        return [=](const inspection &in) { return !in.frames.empty() && in.frames[0].blocksize == n; };
    };
    auto has_wasted = [](const inspection &in) {
        for (const frame_info &f : in.frames)
            for (const subframe_info &s : f.sub)
                if (s.wasted > 0)
                    return true;
        return false;
    };
    // For levels that stand for no particular feature; such a case rests on the comparison of
    // samples alone.
    auto any = [](const inspection &) { return true; };

    struct tool_case {
        const char *wav;
        const char *args;
        std::function<bool(const inspection &)> holds;
    };
    // The wav name picks one of the files written above, and must match it without the extension.
    // The orders above 12 and the blocks of 65535 lie outside the streamable subset, so the tool
    // takes them only with --lax.
    const tool_case cases[] = {
        {"stereo", "-0", any},
        {"stereo", "-1", any},
        {"stereo", "-2", side_modes},
        {"stereo", "-3", lpc_above(0)},
        {"stereo", "-4", any},
        {"stereo", "-5", side_modes},
        {"stereo", "-6", any},
        {"stereo", "-7", lpc_above(8)},
        {"stereo", "-8", side_modes},
        {"mono", "-0", any},
        {"mono", "-5", any},
        {"mono", "-8", lpc_above(8)},
        {"mono", "--lax -l 32 -b 4608", lpc_above(12)},
        {"stereo", "-b 192", block_of_size(192)},
        {"stereo", "-5 -b 576", block_of_size(576)},
        {"mono", "-b 4608", block_of_size(4608)},
        {"long", "--lax -b 65535", block_of_size(65535)},
        {"wasted", "-5", has_wasted},
    };
    int n = 0;
    for (const tool_case &c : cases) {
        SCOPED_TRACE(std::string(c.wav) + " " + c.args);
        std::string flac = tmp.file("t" + std::to_string(n++) + ".flac");
        ASSERT_EQ(run(std::string("flac -s -f ") + c.args + " -o '" + flac + "' '" + tmp.file(std::string(c.wav) + ".wav") + "'"), 0);
        bytes file = read_file(flac);
        // Without this a tool that chose another encoding would leave the case passing while the
        // feature it is named for went untested.
        EXPECT_TRUE(c.holds(inspect(file)));
        int status;
        pcm16 tool = flac_tool_decode(flac, &status);
        ASSERT_EQ(status, 0);
        // The residual reader of every path.
        for_each_simd_path([&](int) {
            // An ASSERT in here returns from the lambda only, not from the test.
            decoded d = decode(file);
            ASSERT_TRUE(d.ok);
            EXPECT_EQ(d.samples, tool);
            EXPECT_EQ(d.channels, std::string(c.wav) == "stereo" || std::string(c.wav) == "wasted" ? 2 : 1);
            EXPECT_EQ(d.rate, std::string(c.wav) == "mono" ? 22050u : 44100u);
        });
    }
}

// The container: marker, metadata walk, stream information and totals.
TEST(FlacDecode, StreamRules)
{
    bytes empty = stream_head(2, 16, 0);
    // 4 bytes of marker, 4 of block header and 34 of stream information. The cases below patch
    // bytes at fixed offsets and depend on this layout.
    ASSERT_EQ(empty.size(), 42u);
    bytes frame4 = frame(block_of(4), constant(16, -5));

    // A later stream information block replaces the first (stereo to mono).
    bytes replaced = stream_head(2, 16, 4);
    // Byte 4 opens the first block header: the top bit marks the last metadata block and the other
    // seven give the type, 0 for stream information.
    replaced[4] = 0x00; // not last
    bytes second = stream_head(1, 16, 4);
    // The second head is added without its four marker bytes, so its block header follows straight
    // on. The frame is mono, so keeping the first block's two channels would fail the decode.
    replaced.insert(replaced.end(), second.begin() + 4, second.end());

    // A padding block before the stream information is skipped unread.
    bytes padded = {'f', 'L', 'a', 'C', 0x01, 0, 0, 3, 0xff, 0xff, 0xff};
    bytes head = stream_head(1, 16, 4);
    padded.insert(padded.end(), head.begin() + 4, head.end());

    // 0x81 is a last block of type 1, padding, and its 40 bytes end exactly at byte 48. The walk
    // itself therefore succeeds, and what fails is the missing stream information.
    bytes no_info = {'f', 'L', 'a', 'C', 0x81, 0, 0, 40};
    no_info.resize(48);
    bytes long_info = stream_head(1, 16, 0);
    // Byte 7 is the low byte of the block's 24-bit length. The extra byte pushed next keeps the
    // block inside the file, so the wrong size is the one thing left to refuse.
    long_info[7] = 35;
    long_info.push_back(0);
    bytes past_end = stream_head(1, 16, 0);
    past_end[4] = 0x00; // not last: the walk runs off the end
    bytes short_block = stream_head(1, 16, 0);
    short_block[7] = 33;
    bytes not_flac = stream_head(1, 16, 0);
    not_flac[0] = 'F';

    struct stream_case {
        const char *name;
        bytes data;
        int ok;
        std::uint32_t frames;
        int channels;
    };
    const stream_case cases[] = {
        {"41 bytes", bytes(empty.begin(), empty.end() - 1), 0, 0, 0},
        {"42 bytes, total 0, no frames", empty, 1, 0, 2},
        {"no frames but a total of 1000", stream_head(2, 16, 1000), 0, 0, 0},
        {"frame matches total", join(stream_head(1, 16, 4), frame4), 1, 4, 1},
        {"total 0 is not checked", join(stream_head(1, 16, 0), frame4), 1, 4, 1},
        {"total differs", join(stream_head(1, 16, 5), frame4), 0, 0, 0},
        {"later stream information replaces", join(replaced, frame4), 1, 4, 1},
        {"other blocks skipped", join(padded, frame4), 1, 4, 1},
        {"no stream information", no_info, 0, 0, 0},
        {"stream information of 35 bytes", long_info, 0, 0, 0},
        {"stream information of 33 bytes", short_block, 0, 0, 0},
        {"metadata runs past the end", past_end, 0, 0, 0},
        {"no marker", not_flac, 0, 0, 0},
        {"24 bits per sample", stream_head(1, 24, 0), 0, 0, 0},
        {"8 bits per sample", stream_head(1, 8, 0), 0, 0, 0},
        {"three channels", stream_head(3, 16, 0), 0, 0, 0},
    };
    for (const stream_case &c : cases) {
        SCOPED_TRACE(c.name);
        decoded d = decode(c.data);
        ASSERT_EQ(d.ok, c.ok);
        // A failed decode needs no more checks here, as decode() has already checked that the
        // record is empty.
        if (c.ok) {
            EXPECT_EQ(d.frames, c.frames);
            EXPECT_EQ(d.channels, c.channels);
            EXPECT_EQ(d.rate, 44100u);
        }
    }

    // The 36-bit total's high bits are ignored.
    bytes high = join(stream_head(1, 16, 4), frame4);
    // The low half of byte 21 holds the top four of the total's 36 bits, and bytes 22 to 25 hold
    // the rest. The stated total becomes 15 * 2^32 + 4, yet four frames still match its low 32
    // bits.
    high[21] |= 0x0f;
    EXPECT_TRUE(decode(high).ok);
}

// Frame headers, subframes and residuals, each rule reached by a small
// hand-made frame with correct checksums.
TEST(FlacDecode, FrameRules)
{
    // Takes the fields by value, so a case changes its own copy and the shared block of four stays
    // as it is.
    auto with = [](frame_fields f, auto change) {
        change(f);
        return f;
    };
    frame_fields four = block_of(4);

    auto fixed2 = [](bitbuf &w) { // warm-up 10, 20; residual zeros: a straight line
        // 0x14 is type 10, fixed order 2, which predicts 2 * s[-1] - s[-2]: 2 * 20 - 10 = 30, then
        // 2 * 30 - 20 = 40. After the warm-up come the residual method in 2 bits, the partition
        // order in 4 and the Rice parameter in 4.
        w.put(0x14, 8);
        w.put(10, 16);
        w.put(20, 16);
        w.put(0, 2);
        w.put(0, 4);
        w.put(0, 4);
        rice(w, 0, {0, 0});
    };
    auto lpc1 = [](unsigned precision_code, std::int64_t shift) {
        return [=](bitbuf &w) { // order 1, coefficient 1: a running sum of the residual
            // 0x40 is type 32, LPC of order 1. The precision is stored less one, so code 1 gives a
            // 2-bit coefficient, and code 15 is not allowed. The shift is a signed 5-bit field in
            // which 0x1f is -1. Each folded 2 is a residual of 1, giving 100, 101, 102, 103.
            w.put(0x40, 8);
            w.put(100, 16);
            w.put(precision_code, 4);
            w.put(static_cast<std::uint64_t>(shift), 5);
            w.put(1, precision_code + 1);
            w.put(0, 2);
            w.put(0, 4);
            w.put(1, 4);
            rice(w, 1, {2, 2, 2});
        };
    };
    // Order 5, every coefficient 16383 and every warm-up 32767: the sum needs
    // more than 32 bits before the shift.
    auto lpc_wide = [](bitbuf &w) {
        // 0x48 is type 36, order 5. The sum is 5 * 32767 * 16383 = 2684108805, above the largest
        // signed 32-bit value. Shifted right by 15 it is 81912, whose low 16 bits are the 16376
        // expected for the sixth sample.
        w.put(0x48, 8);
        for (int i = 0; i < 5; i++)
            w.put(32767, 16);
        w.put(14, 4);
        w.put(15, 5);
        for (int i = 0; i < 5; i++)
            w.put(16383, 15);
        w.put(0, 2);
        w.put(0, 4);
        w.put(0, 4);
        rice(w, 0, {0});
    };
    auto wasted = [](int count) {
        return [=](bitbuf &w) { // verbatim, 1-bit samples -1, 0
            // The flag in 0x03 announces wasted bits, counted as count - 1 zeros and a one. With
            // 15 wasted, one bit is left per sample: 1 reads as -1 and is shifted up to -32768.
            // With 16 no bits are left, and the decoder must refuse.
            w.put(0x03, 8);
            w.zeros(static_cast<std::uint64_t>(count - 1));
            w.put(1, 1);
            int b = 16 - count;
            w.put(b > 0 ? (1u << b) - 1 : 0, b > 0 ? b : 0);
            w.put(0, b > 0 ? b : 0);
        };
    };
    auto residual = [](unsigned method, unsigned order, std::function<void(bitbuf &)> parts) {
        return [=](bitbuf &w) { // fixed order 0 over the frame
            // 0x10 is type 8, fixed order 0: there is no warm-up and no prediction, so the decoded
            // residual is the samples themselves. The parts callback writes each partition's
            // parameter and codes.
            w.put(0x10, 8);
            w.put(method, 2);
            w.put(order, 4);
            parts(w);
        };
    };
    auto type = [](unsigned t) {
        return [=](bitbuf &w) {
            // The type sits between the padding bit and the wasted-bits flag. The 64 zero bits are
            // four 16-bit samples' worth of data, so the subframe is not refused merely for being
            // short.
            w.put(t << 1, 8);
            w.put(0, 64);
        };
    };

    struct frame_case {
        const char *name;
        frame_fields f;
        std::function<void(bitbuf &)> sub;
        int ok;
        pcm16 expect; // checked when not empty
    };
    // Some rows need their numbers. Rate code 12 with 44 means 44 kHz while the stream says 44100,
    // and the frame still decodes. Sync 0xfffa sets the reserved bit. With parameter 20, the
    // folded 2^21 + 2000 is 2^20 + 1000, whose low 16 bits are 1000. A partition order of 4 would
    // split 1000 samples into 16 parts of 62.5, so it fails although each part has bits for 62
    // residuals.
    std::vector<frame_case> cases = {
        {"constant", four, constant(16, -5), 1, {-5, -5, -5, -5}},
        {"verbatim, block size code 6", with(four, [](frame_fields &f) { f.bs_code = 6; f.bs_value = 2; }),
         verbatim(16, {1, -2, 32767}), 1, {1, -2, 32767}},
        {"sample size code 0", with(four, [](frame_fields &f) { f.size_code = 0; }), constant(16, 1), 1, {1, 1, 1, 1}},
        {"sample size code 6 (24 bits)", with(four, [](frame_fields &f) { f.size_code = 6; }), constant(16, 1), 0, {}},
        {"sample size code 1 (8 bits)", with(four, [](frame_fields &f) { f.size_code = 1; }), constant(16, 1), 0, {}},
        {"block size 65535", block_of(65535), constant(16, 7), 1, {}},
        {"block size 65536", with(four, [](frame_fields &f) { f.bs_value = 0xffff; }), constant(16, 7), 0, {}},
        {"block size code 0", with(four, [](frame_fields &f) { f.bs_code = 0; }), constant(16, 7), 0, {}},
        {"block size code 1", with(four, [](frame_fields &f) { f.bs_code = 1; }), constant(16, 2), 1, pcm16(192, 2)},
        {"sample rate code 12", with(four, [](frame_fields &f) { f.rate_code = 12; f.rate_value = 44; }),
         constant(16, 3), 1, {3, 3, 3, 3}},
        {"sample rate code 14", with(four, [](frame_fields &f) { f.rate_code = 14; f.rate_value = 4410; }),
         constant(16, 3), 1, {3, 3, 3, 3}},
        {"7-byte frame number", with(four, [](frame_fields &f) { f.number = {0xfe, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81}; }),
         constant(16, 3), 1, {3, 3, 3, 3}},
        {"frame number 0xff form", with(four, [](frame_fields &f) { f.number = {0xff, 1, 2, 3, 4, 5, 6}; }),
         constant(16, 3), 1, {3, 3, 3, 3}},
        {"variable blocking", with(four, [](frame_fields &f) { f.sync = 0xfff9; }), constant(16, 3), 1, {3, 3, 3, 3}},
        {"bad sync", with(four, [](frame_fields &f) { f.sync = 0xfffa; }), constant(16, 3), 0, {}},
        {"two channels in a mono stream", with(four, [](frame_fields &f) { f.assignment = 1; }), constant(16, 3), 0, {}},
        {"side/right in a mono stream", with(four, [](frame_fields &f) { f.assignment = 9; }), constant(16, 3), 0, {}},
        {"fixed order 2", four, fixed2, 1, {10, 20, 30, 40}},
        {"fixed order above the block", block_of(2), [](bitbuf &w) { w.put(0x16, 8); w.put(0, 64); }, 0, {}},
        {"LPC order 1", four, lpc1(1, 0), 1, {100, 101, 102, 103}},
        {"LPC precision code 15", four, lpc1(15, 0), 0, {}},
        {"LPC negative shift", four, lpc1(1, 0x1f), 0, {}},
        {"LPC sum in 64 bits", block_of(6), lpc_wide, 1, {32767, 32767, 32767, 32767, 32767, 16376}},
        {"wasted bits 15", block_of(2), wasted(15), 1, {-32768, 0}},
        {"wasted bits 16", block_of(2), wasted(16), 0, {}},
        {"subframe padding bit set", four, [](bitbuf &w) { w.put(0x80, 8); w.put(0, 16); }, 0, {}},
        {"subframe type 2", four, type(2), 0, {}},
        {"subframe type 7", four, type(7), 0, {}},
        {"subframe type 13", four, type(13), 0, {}},
        {"subframe type 31", four, type(31), 0, {}},
        {"residual method 2", four, residual(2, 0, [](bitbuf &w) { w.put(0, 32); }), 0, {}},
        {"residual method 1, 5-bit parameter", four,
         residual(1, 0, [](bitbuf &w) { w.put(20, 5); rice(w, 20, {0, 1, 2, (1u << 21) + 2000}); }), 1, {0, -1, 1, 1000}},
        {"escaped partition, width 0", four, residual(0, 1, [](bitbuf &w) { w.put(15, 4); w.put(0, 5); w.put(15, 4); w.put(0, 5); }),
         1, {0, 0, 0, 0}},
        {"escaped partition, width 5", four,
         residual(0, 0, [](bitbuf &w) { w.put(15, 4); w.put(5, 5); for (int v : {-16, 15, -1, 3}) w.put(static_cast<std::uint32_t>(v), 5); }),
         1, {-16, 15, -1, 3}},
        {"partition order 4 on 1000 samples", block_of(1000),
         residual(0, 4, [](bitbuf &w) { for (int i = 0; i < 16; i++) { w.put(0, 4); w.put(0xffffffffu, 32); w.put(0xffffffffu, 30); } }), 0, {}},
        {"partition smaller than the order", block_of(8), [](bitbuf &w) {
             w.put(0x18, 8); // fixed order 4
             w.put(0, 64);
             w.put(0, 2);
             // Eight samples in four partitions leave 2 each, but the first partition also covers
             // the four warm-up samples, so its residual count would be 2 - 4.
             w.put(2, 4); // partitions of 2
             w.put(0, 32);
         }, 0, {}},
        {"quotient of 2^24", block_of(1), residual(0, 0, [](bitbuf &w) { w.put(0, 4); w.zeros(1u << 24); w.put(1, 1); }),
         1, {0}}, // 2^23: its low 16 bits
        {"quotient above 2^24", block_of(1), residual(0, 0, [](bitbuf &w) { w.put(0, 4); w.zeros((1u << 24) + 1); w.put(1, 1); }),
         0, {}},
    };
    for (const frame_case &c : cases) {
        SCOPED_TRACE(c.name);
        // With the total left at 0 no count mismatch can fail a case, so the result depends on the
        // frame alone.
        decoded d = decode(mono_stream(c.f, c.sub, 0));
        ASSERT_EQ(d.ok, c.ok);
        if (!c.expect.empty()) {
            EXPECT_EQ(d.samples, c.expect);
        }
    }
    // The table leaves this block's samples unchecked, so at least its length is checked here.
    EXPECT_EQ(decode(mono_stream(block_of(65535), constant(16, 7), 0)).frames, 65535u);
}

// Two channels: each assignment undone as the format defines it.
TEST(FlacDecode, StereoAssignments)
{
    // c0 and c1 are the coded channels, and b0 and b1 their widths in bits. A side channel takes
    // 17, because the difference of two 16-bit samples needs one bit more.
    struct stereo_case {
        const char *name;
        unsigned assignment;
        std::int64_t c0, c1;
        int b0, b1;
        int ok;
        std::int16_t left, right;
    };
    // Left/side gives right = 100 - (-1000) = 1100, and 32767 + 1 wraps to -32768. Side/right
    // gives left = 300 + 50. Mid/side restores the bit lost in halving from the side's lowest bit:
    // 1000 and 501 make 2 * 1000 + 1 = 2001, then (2001 + 501) / 2 = 1251 and (2001 - 501) / 2 =
    // 750.
    const stereo_case cases[] = {
        {"independent", 1, 100, -200, 16, 16, 1, 100, -200},
        {"code 11 is independent too", 11, 100, -200, 16, 16, 1, 100, -200},
        {"code 15 is independent too", 15, 7, 8, 16, 16, 1, 7, 8},
        {"left/side", 8, 100, -1000, 16, 17, 1, 100, 1100},
        {"left/side keeps the low 16 bits", 8, 32767, -1, 16, 17, 1, 32767, -32768},
        {"side/right", 9, 300, 50, 17, 16, 1, 350, 50},
        {"mid/side: mid 0, side -1", 10, 0, -1, 16, 17, 1, 0, 1},
        {"mid/side", 10, 1000, 501, 16, 17, 1, 1251, 750},
        {"one channel in a stereo stream", 0, 1, 1, 16, 16, 0, 0, 0},
    };
    for (const stereo_case &c : cases) {
        SCOPED_TRACE(c.name);
        frame_fields f = block_of(2);
        f.assignment = c.assignment;
        bytes s = join(stream_head(2, 16, 2), frame(f, [&](bitbuf &w) {
                           // Both subframes go into one bit buffer with no padding between them.
                           // In side/right the first takes 8 + 17 = 25 bits, so the second starts
                           // inside a byte.
                           constant(c.b0, c.c0)(w);
                           if (c.assignment != 0)
                               constant(c.b1, c.c1)(w);
                       }));
        decoded d = decode(s);
        ASSERT_EQ(d.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(d.samples, (pcm16{c.left, c.right, c.left, c.right}));
        }
    }
}

// Checksums, trailing bytes and truncation of a stream the flac tool wrote:
// no damage is tolerated and nothing is skipped.
TEST(FlacDecode, DamageFails)
{
    velk_temp_dir tmp;
    ASSERT_TRUE(write_wav(tmp.file("in.wav"), stereo_modes(100, 21), 2, 44100));
    ASSERT_EQ(run("flac -s -f -8 -b 192 -o '" + tmp.file("in.flac") + "' '" + tmp.file("in.wav") + "'"), 0);
    bytes good = read_file(tmp.file("in.flac"));
    ASSERT_TRUE(decode(good).ok);
    std::size_t frames_at = 0;
    for (std::size_t pos = 4;; ) { // the first frame follows the last metadata block
        // A block's length is 24 bits, high byte first, and does not count the 4-byte header,
        // hence 4 + size. The frames' offset matters because blocks other than stream information
        // are skipped, so damage there need not fail.
        std::size_t size = (good[pos + 1] << 16) | (good[pos + 2] << 8) | good[pos + 3];
        bool last = good[pos] & 0x80;
        pos += 4 + size;
        if (last) {
            frames_at = pos;
            break;
        }
    }

    // Every single-bit error inside the frames fails the decode.
    for (std::size_t i = frames_at; i < good.size(); i++) {
        bytes bad = good;
        // One bit per byte is flipped, its position moving with the offset: byte 43 flips bit 3,
        // byte 44 bit 4.
        bad[i] ^= static_cast<std::uint8_t>(1u << (i % 8));
        ASSERT_FALSE(decode(bad).ok) << "bit flipped at byte " << i;
    }
    // Every truncation fails: a cut frame, or fewer frames than the total.
    for (std::size_t n = 0; n < good.size(); n++)
        ASSERT_FALSE(decode(bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n))).ok) << n;

    // Up to six trailing bytes are ignored; seven or more must be a frame.
    for (std::size_t extra = 1; extra <= 6; extra++)
        EXPECT_TRUE(decode(join(good, bytes(extra, 0))).ok) << extra;
    EXPECT_FALSE(decode(join(good, bytes(7, 0))).ok);
    // Starts with a valid sync code, which is not enough: its channel assignment is 0, one
    // channel, in a stereo stream.
    EXPECT_FALSE(decode(join(good, {0xff, 0xf8, 0x79, 0x08, 0x00, 0x00, 0x00, 0x00})).ok);
    // An ID3v1 tag is 128 bytes at the end of a file, starting with TAG. The decoder does not look
    // for one, so it is read as a frame and fails.
    bytes id3 = {'T', 'A', 'G'};
    id3.resize(128, ' ');
    EXPECT_FALSE(decode(join(good, id3)).ok);
}

// Long streams: the output grows by doubling from a first reservation held
// to what the input's size warrants.
TEST(FlacDecode, OutputGrowth)
{
    // Two million frames of stereo silence are a few kilobytes of constant
    // subframes; they decode whole.
    std::uint32_t frames = (1u << 21) + 5;
    pcm16 silence(2 * static_cast<std::size_t>(frames), 0);
    std::size_t len = 0;
    std::uint8_t *file = velk_flac_encode(silence.data(), frames, 2, 44100, &len);
    ASSERT_NE(file, nullptr);
    // The samples take 2097157 * 4 bytes, about 8 MiB, from under 16 KiB of input. A reservation
    // based on the input's size is therefore far too small, and the output has to grow many times.
    EXPECT_LT(len, 16384u);
    decoded d = decode(bytes(file, file + len));
    velk_free(file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.frames, frames);
    EXPECT_EQ(d.samples, silence);

    // A stream without a stated total that holds more than 2^20 frames.
    frames = (1u << 20) + 4097;
    pcm16 ramp(frames);
    // The ramp wraps at 16 bits about every 9362 samples, so a block lost or misplaced while the
    // buffer grows changes the comparison, which silence could not show.
    for (std::uint32_t i = 0; i < frames; i++)
        ramp[i] = static_cast<std::int16_t>(i * 7);
    file = velk_flac_encode(ramp.data(), frames, 1, 8000, &len);
    ASSERT_NE(file, nullptr);
    bytes unstated(file, file + len);
    velk_free(file);
    // These are the low 32 bits of the total. The four bits above them are already zero for this
    // length, so the whole total becomes 0, not stated.
    std::fill(unstated.begin() + 22, unstated.begin() + 26, 0); // total samples
    d = decode(unstated);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.frames, frames);
    EXPECT_EQ(d.samples, ramp);

    // A 42-byte stream reserves little, not room for 2^20 stereo frames.
    velk_pcm pcm;
    bytes tiny = stream_head(2, 16, 0);
    ASSERT_TRUE(velk_flac_decode(tiny.data(), tiny.size(), &pcm));
    ASSERT_NE(pcm.samples, nullptr);
    // Room for 2^20 stereo frames would be 4 MiB. malloc_usable_size reports the real size of the
    // heap block, which the record itself does not tell.
    EXPECT_LT(malloc_usable_size(pcm.samples), 65536u);
    velk_free(pcm.samples);
}

TEST(FlacDecode, NullArguments)
{
    bytes head = stream_head(1, 16, 0);
    EXPECT_EQ(velk_flac_decode(head.data(), head.size(), nullptr), 0);
    // Left uninitialised on purpose: the null check on samples holds only if the decoder clears
    // the record before it refuses the null input.
    velk_pcm pcm;
    EXPECT_EQ(velk_flac_decode(nullptr, 100, &pcm), 0);
    EXPECT_EQ(pcm.samples, nullptr);
}
