// VAG ADPCM against ffmpeg's decoder where the two agree (filter-0 blocks of
// small shifts) and against the console's formulas everywhere; loop points.
#include "extract/vag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/disc_fixture.h"
#include "support/temp_dir.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// One block to build. Shift and filter share the first byte, so a shift must stay below 16 or it
// spills into the filter's bits.
struct block {
    int shift, filter, flags;
};

// Writes 16 bytes a block: two header bytes, then 14 bytes of noise holding 28 samples. The same
// seed gives the same bytes, so a failure repeats.
bytes make_vag(const std::vector<block> &blocks, std::uint32_t seed)
{
    bytes b;
    for (const block &k : blocks) {
        b.push_back(static_cast<std::uint8_t>(k.filter << 4 | k.shift));
        b.push_back(static_cast<std::uint8_t>(k.flags));
        for (int i = 0; i < 14; i++) {
            seed = seed * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of such a generator repeat after short
            // cycles.
            b.push_back(static_cast<std::uint8_t>(seed >> 24));
        }
    }
    return b;
}

// The sound chip's decode written out from its description: the shift (9
// past 12), the filter pair (the first past 4), the rounded prediction and
// the clamp that also bounds the history.
std::vector<std::int16_t> reference(const bytes &vag)
{
    static const int f[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};
    std::vector<std::int16_t> out;
    // The history lives outside the block loop: each block predicts from the last two samples of
    // the one before.
    int s1 = 0, s2 = 0;
    // A block flagged 7 ends the sound and gives no samples itself; a tail shorter than 16 bytes
    // is dropped.
    for (std::size_t at = 0; at + 16 <= vag.size() && vag[at + 1] != 7; at += 16) {
        int shift = vag[at] & 15, filter = vag[at] >> 4 & 7;
        if (shift > 12)
            shift = 9;
        if (filter > 4)
            filter = 0;
        for (int n = 0; n < 28; n++) {
            // The low nibble comes first: byte 0x21 gives 1, then 2.
            int nib = vag[at + 2 + n / 2] >> (n % 2 * 4) & 15;
            // Nibbles 8 to 15 stand for -8 to -1. With the shift at most 12 the division is exact:
            // nibble 15 at shift 12 gives -1.
            int s = (nib >= 8 ? nib - 16 : nib) * 4096 / (1 << shift);
            int p = s1 * f[filter][0] + s2 * f[filter][1] + 32;
            // Division by 64 rounding down, spelled out because C++ division rounds towards zero:
            // p = -1 gives -1, not 0.
            s += p >= 0 ? p / 64 : -((-p + 63) / 64);
            s = std::max(-32768, std::min(32767, s));
            s2 = s1;
            s1 = s;
            out.push_back(static_cast<std::int16_t>(s));
        }
    }
    return out;
}

std::vector<std::int16_t> ours(const bytes &vag, std::int32_t *loop = nullptr)
{
    // Two samples a byte is always room enough, as 16 bytes decode to 28.
    std::vector<std::int16_t> out(vag.size() * 2);
    std::uint32_t n = vag_decode_loop(vag.data(), vag.size(), out.data(), static_cast<std::uint32_t>(out.size()), loop);
    out.resize(n);
    return out;
}

// ffmpeg reads a VAG file: a 48-byte "VAGp" header then the blocks.
std::vector<std::int16_t> ffmpeg_decode(const bytes &body, const velk_temp_dir &tmp)
{
    // These 12 bytes put the size at offset 12 and the rate at 16, both written high byte first
    // below.
    bytes file = {'V', 'A', 'G', 'p', 0, 0, 0, 0x20, 0, 0, 0, 0};
    std::uint32_t size = static_cast<std::uint32_t>(body.size()), rate = 22050;
    for (std::uint32_t v : {size, rate})
        for (int i = 3; i >= 0; i--)
            file.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    file.resize(48, 0);
    file.insert(file.end(), body.begin(), body.end());
    std::string in = tmp.file("x.vag"), out = tmp.file("x.raw");
    disc_write(in, file);
    if (disc_run("ffmpeg -v error -y -f vag -i '" + in + "' -f s16le -acodec pcm_s16le '" + out + "'") != 0)
        return {};
    bytes raw = disc_read(out);
    std::vector<std::int16_t> pcm(raw.size() / 2);
    for (std::size_t i = 0; i < pcm.size(); i++)
        pcm[i] = static_cast<std::int16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
    return pcm;
}

} // namespace

TEST(Vag, DecodesAsTheConsoleAndAsFfmpegWhereTheyAgree)
{
    velk_temp_dir tmp;
    std::vector<block> blocks;
    // 7 and 16 share no factor, so the shifts run through all of 0 to 15, including those past 12.
    for (int i = 0; i < 60; i++)
        blocks.push_back({i * 7 % 16, i % 3 == 0 ? 0 : i % 5, 0});
    blocks.push_back({0, 0, 7});
    bytes vag = make_vag(blocks, 42);
    std::vector<std::int16_t> got = ours(vag);
    ASSERT_EQ(got.size(), 60u * 28);
    EXPECT_EQ(got, reference(vag));

    std::vector<std::int16_t> theirs = ffmpeg_decode(vag, tmp);
    // A failed ffmpeg run returns an empty vector and stops here, before theirs is indexed.
    ASSERT_GE(theirs.size(), got.size());
    int compared = 0;
    for (std::size_t b = 0; b < 60; b++) {
        // Filter 0 ignores the history, so differences in earlier blocks cannot leak into the ones
        // compared.
        if (blocks[b].filter != 0 || blocks[b].shift > 12)
            continue;
        for (std::size_t n = b * 28; n < b * 28 + 28; n++)
            ASSERT_EQ(got[n], theirs[n]) << "block " << b << " sample " << n;
        compared++;
    }
    // Keeps the loop from passing by skipping everything; the table above leaves 22 blocks to
    // compare.
    EXPECT_GE(compared, 15);

    // Filters past 4 decode as filter 0, shifts past 12 as 9; loud blocks
    // with strong filters clamp and carry the clamped value.
    bytes odd = make_vag({{13, 5, 0}, {15, 7, 0}, {0, 4, 0}, {0, 4, 0}, {0, 3, 0}}, 7);
    EXPECT_EQ(ours(odd), reference(odd));
    bytes shift13 = make_vag({{13, 0, 0}}, 1);
    shift13[2] = 0x01; // first sample: nibble 1
    // Shift 13 counts as 9, so the sample is 4096 / 512 = 8; a real shift by 13 would give 0.
    EXPECT_EQ(ours(shift13)[0], (1 << 12) >> 9);
}

TEST(Vag, LengthsAndLoops)
{
    struct loop_case {
        const char *name;
        std::vector<int> flags;
        std::uint32_t frames;
        std::int32_t loop;
    };
    // Each block before the 7 adds 28 frames, and the loop is the first frame of its block: flag 4
    // on block 2 gives 56. -1 means no loop.
    const loop_case cases[] = {
        {"an end block first", {7, 0, 0}, 0, -1},
        {"loop start at 56, then a repeating end", {0, 0, 4, 0, 3, 7}, 140, 56},
        {"the last loop start counts", {4, 6, 0, 4, 3, 7}, 140, 84},
        {"a repeating end without a start", {0, 0, 3, 7}, 84, 0},
        {"a start without a repeating end", {0, 4, 0, 1, 7}, 112, -1},
        {"no end block", {0, 0, 2}, 84, -1},
    };
    for (const loop_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<block> blocks;
        for (int f : c.flags)
            blocks.push_back({1, 1, f});
        bytes vag = make_vag(blocks, 3);
        vag.push_back(0x55); // a partial block is not read
        // 99 is no valid answer here, so a loop left unwritten shows up.
        std::int32_t loop = 99;
        EXPECT_EQ(vag_measure(vag.data(), vag.size(), &loop), c.frames);
        EXPECT_EQ(loop, c.loop);
        loop = 99;
        EXPECT_EQ(ours(vag, &loop).size(), c.frames);
        EXPECT_EQ(loop, c.loop);
    }

    // Samples past the capacity are decoded but not stored.
    bytes vag = make_vag({{2, 1, 0}, {3, 2, 0}, {0, 0, 7}}, 9);
    // Capacity 30 ends two samples into the second block; the 0x1234 fill shows whether sample 30
    // was touched.
    std::vector<std::int16_t> out(40, 0x1234);
    EXPECT_EQ(vag_decode_loop(vag.data(), vag.size(), out.data(), 30, nullptr), 30u);
    std::vector<std::int16_t> want = reference(vag);
    want.resize(30);
    out.resize(31);
    EXPECT_EQ(std::vector<std::int16_t>(out.begin(), out.begin() + 30), want);
    EXPECT_EQ(out[30], 0x1234);
    EXPECT_EQ(vag_decode_loop(vag.data(), vag.size(), nullptr, 30, nullptr), 0u);
}
