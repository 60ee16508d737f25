// MDEC frames: the sample disc's frame writer and the shared code table
// checked against ffmpeg's mdec decoder; the mdc coder rebuilds accepted
// frames bit for bit and refuses frames it could not rebuild.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/mdc.h"
#include "codec/mdec_tables.h"
#include "oracle_tools.h"
#include "range_reference.h"
#include "sampledisc/mdec_writer.h"
#include "sampledisc/str_writer.h"
#include "support/temp_dir.h"
#include "util/mem.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// A moving picture: gradients, a checker and a disc that travels with t.
bytes picture(int w, int h, int t)
{
    bytes rgb(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            std::uint8_t *p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            const int dx = x - (10 + 3 * t), dy = y - h / 2;
            const bool disc = dx * dx + dy * dy < 100;
            p[0] = static_cast<std::uint8_t>(disc ? 240 : (x * 255) / w);
            p[1] = static_cast<std::uint8_t>(disc ? 40 : (y * 255) / h);
            p[2] = static_cast<std::uint8_t>(((x / 8 + y / 8 + t) & 1) ? 200 : 30);
        }
    return rgb;
}

bytes frame_of(const std::vector<sd_mdec_block> &blocks, int w, int h, std::uint16_t q, std::uint32_t flags = 0,
               std::uint64_t *end = nullptr)
{
    bytes f(blocks.size() * 200 + 64);
    const std::size_t n = sd_mdec_write(blocks.data(), w, h, q, flags, f.data(), f.size(), end);
    f.resize(n);
    return f;
}

bytes frame_from_picture(int w, int h, int t, std::uint16_t q)
{
    std::vector<sd_mdec_block> blocks(sd_mdec_block_count(w, h));
    const bytes rgb = picture(w, h, t);
    sd_mdec_blocks_from_rgb(rgb.data(), w, h, q, blocks.data());
    return frame_of(blocks, w, h, q);
}

// Blocks of random coefficients: table levels, escapes (levels past the
// table and the extremes -512 and 511), the DC's whole range.
std::vector<sd_mdec_block> random_blocks(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<sd_mdec_block> blocks(sd_mdec_block_count(w, h));
    for (sd_mdec_block &b : blocks) {
        std::memset(&b, 0, sizeof b);
        b.c[0] = static_cast<std::int16_t>(static_cast<int>(rng() % 1024) - 512);
        const int n = rng() % 12;
        for (int i = 0; i < n; i++) {
            const int pos = 1 + static_cast<int>(rng() % 63);
            const int kind = rng() % 10;
            int level = kind < 7 ? 1 + static_cast<int>(rng() % 5) : kind < 9 ? 41 + static_cast<int>(rng() % 400) : 511;
            if (rng() & 1)
                level = kind == 9 ? -512 : -level;
            b.c[pos] = static_cast<std::int16_t>(level);
        }
    }
    return blocks;
}

struct coded {
    bytes data;
    bool ok = false;
};

// Encodes frames with one coder; accepted receives each frame's result.
coded encode(const std::vector<bytes> &frames, const std::vector<std::pair<int, int>> &dims,
             std::vector<int> *accepted = nullptr)
{
    coded out;
    velk_mdc *m = velk_mdc_new();
    for (std::size_t i = 0; i < frames.size(); i++) {
        const int r = velk_mdc_encode_frame(m, frames[i].data(), frames[i].size(), dims[i].first, dims[i].second);
        if (accepted)
            accepted->push_back(r);
    }
    std::size_t len = 0;
    std::uint8_t *p = velk_mdc_encode_end(m, &len);
    if (p) {
        out.data.assign(p, p + len);
        out.ok = true;
    }
    velk_free(p);
    velk_mdc_free(m);
    return out;
}

std::vector<bytes> decode(const bytes &stream, const std::vector<bytes> &like,
                          const std::vector<std::pair<int, int>> &dims)
{
    std::vector<bytes> out;
    velk_mdc *m = velk_mdc_new();
    EXPECT_TRUE(velk_mdc_decode_begin(m, stream.data(), stream.size()));
    for (std::size_t i = 0; i < like.size(); i++) {
        bytes f(like[i].size(), 0xEE);
        if (!velk_mdc_decode_frame(m, dims[i].first, dims[i].second, f.data(), f.size()))
            break;
        out.push_back(f);
    }
    velk_mdc_free(m);
    return out;
}

// Words of a BS stream written bit by bit, for frames no writer would make.
struct bits {
    bytes b = bytes(8, 0);
    std::size_t pos = 0;
    void put(std::uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; i--, pos++) {
            if (b.size() < 8 + (pos / 16 + 1) * 2)
                b.resize(8 + (pos / 16 + 1) * 2, 0);
            if ((v >> i) & 1)
                b[8 + (pos / 16) * 2 + ((15 - pos % 16) >> 3)] |= static_cast<std::uint8_t>(1u << ((15 - pos % 16) & 7));
        }
    }
    bytes frame(std::size_t size = 0)
    {
        bytes f = b;
        const std::uint8_t header[8] = {1, 0, 0x00, 0x38, 1, 0, 2, 0};
        std::memcpy(f.data(), header, 8);
        if (size)
            f.resize(size, 0);
        return f;
    }
};

double psnr(const std::uint8_t *a, const std::uint8_t *b, std::size_t n)
{
    double e = 0;
    for (std::size_t i = 0; i < n; i++)
        e += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return e == 0 ? 200 : 10 * std::log10(255.0 * 255.0 * n / e);
}

} // namespace

// Every table code maps to its own window and back; windows that start no
// code (end of block, escape, the unused all-zero prefix) give 0.
TEST(MdecTables, CodesAndWindowsAgree)
{
    int count = 0;
    for (int run = 0; run < 64; run++)
        for (int level = 1; level < 64; level++) {
            std::uint32_t code = 0;
            const int len = velk_mdec_ac_code(run, level, &code);
            if (!len)
                continue;
            count++;
            ASSERT_GE(len, 2);
            ASSERT_LE(len, 16);
            int r = -1, l = -1;
            // Any bits after the code leave the look-up alone.
            for (std::uint32_t rest : {0u, 0xFFFFu}) {
                const std::uint32_t window = ((code << (16 - len)) | (rest >> len)) & 0xFFFF;
                EXPECT_EQ(velk_mdec_ac_read(window, &r, &l), len);
                EXPECT_EQ(r, run);
                EXPECT_EQ(l, level);
            }
        }
    EXPECT_EQ(count, 111);
    EXPECT_EQ(velk_mdec_ac_code(0, 1, nullptr), 2);
    EXPECT_EQ(velk_mdec_ac_code(0, 41, nullptr), 0);
    EXPECT_EQ(velk_mdec_ac_code(64, 1, nullptr), 0);
    EXPECT_EQ(velk_mdec_ac_code(0, 0, nullptr), 0);
    EXPECT_EQ(velk_mdec_ac_read(0x8000, nullptr, nullptr), 0); // "10": end of block
    EXPECT_EQ(velk_mdec_ac_read(0x0400, nullptr, nullptr), 0); // "000001": escape
    EXPECT_EQ(velk_mdec_ac_read(0x000F, nullptr, nullptr), 0); // twelve zeros: no code
}

// ffmpeg decodes the writer's frames (through the writer's STR sectors) to
// the pictures they were made from, and decodes a block of every table code
// to the coefficient that code stands for.
TEST(MdecWriter, FfmpegDecodesPicturesAndEveryTableCode)
{
    if (!oracle::have("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    velk_temp_dir dir;
    {
        const int w = 72, h = 40;
        std::vector<bytes> frames;
        std::vector<sd_str_frame> list;
        for (int t = 0; t < 3; t++)
            frames.push_back(frame_from_picture(w, h, t, 1));
        for (const bytes &f : frames)
            list.push_back({f.data(), f.size()});
        sd_str_writer s;
        sd_str_init(&s, 0);
        ASSERT_TRUE(sd_str_movie(&s, list.data(), list.size(), w, h, nullptr, 0));
        ASSERT_TRUE(oracle::write(dir.file("p.str"), s.sectors, s.count * SD_SECTOR));
        sd_str_free(&s);
        const bytes seen = oracle::str_video(dir.file("p.str"), dir.file("p.rgb"), "rgb24");
        ASSERT_EQ(seen.size(), 3u * w * h * 3);
        for (int t = 0; t < 3; t++) {
            const bytes src = picture(w, h, t);
            EXPECT_GT(psnr(src.data(), &seen[static_cast<std::size_t>(t) * w * h * 3], src.size()), 26.0) << t; // sharp colour edges in 4:2:0
        }
    }

    // One macroblock a table code: its Y0 block holds only that (run, level)
    // with alternating signs; ffmpeg's luma must match the float inverse
    // transform of the dequantised coefficient.
    std::vector<std::pair<int, int>> pairs;
    for (int run = 0; run < 64; run++)
        for (int level = 1; level < 64; level++)
            if (velk_mdec_ac_code(run, level, nullptr))
                pairs.emplace_back(run, level);
    ASSERT_EQ(pairs.size(), 111u);
    const int mw = 16, mh = 7, w = 16 * mw, h = 16 * mh;
    const std::uint16_t q = 8;
    std::vector<sd_mdec_block> blocks(sd_mdec_block_count(w, h));
    std::memset(blocks.data(), 0, blocks.size() * sizeof blocks[0]);
    for (std::size_t k = 0; k < pairs.size(); k++)
        blocks[6 * k + 2].c[pairs[k].first + 1] = static_cast<std::int16_t>((k & 1) ? -pairs[k].second : pairs[k].second);
    const bytes frame = frame_of(blocks, w, h, q);
    sd_str_writer s;
    sd_str_init(&s, 0);
    ASSERT_TRUE(sd_str_add_frame(&s, frame.data(), frame.size(), 1, w, h));
    ASSERT_TRUE(oracle::write(dir.file("t.str"), s.sectors, s.count * SD_SECTOR));
    sd_str_free(&s);
    const bytes yuv = oracle::str_video(dir.file("t.str"), dir.file("t.yuv"), "yuvj420p");
    ASSERT_GE(yuv.size(), static_cast<std::size_t>(w) * h);
    for (std::size_t k = 0; k < pairs.size(); k++) {
        const int pos = pairs[k].first + 1, z = VELK_MDEC_ZIGZAG[pos];
        const int u = z % 8, v = z / 8;
        const double f = blocks[6 * k + 2].c[pos] * q * VELK_MDEC_QUANT[z] / 8.0;
        const int x0 = static_cast<int>(k / mh) * 16, y0 = static_cast<int>(k % mh) * 16;
        int worst = 0;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                const double cu = u ? 1 : M_SQRT1_2, cv = v ? 1 : M_SQRT1_2;
                double p = 128 + 0.25 * cu * cv * f * std::cos((2 * x + 1) * u * M_PI / 16) *
                                     std::cos((2 * y + 1) * v * M_PI / 16);
                p = p < 0 ? 0 : p > 255 ? 255 : p;
                const int got = yuv[static_cast<std::size_t>(y0 + y) * w + x0 + x];
                worst = std::max(worst, std::abs(got - static_cast<int>(std::lround(p))));
            }
        EXPECT_LE(worst, 1) << "run " << pairs[k].first << " level " << pairs[k].second;
    }
}

// Pictures at several quantiser scales, random blocks full of escapes, a
// change of size and back: every frame accepted and rebuilt bit for bit.
TEST(Mdc, FramesRoundTripExactly)
{
    std::vector<bytes> frames;
    std::vector<std::pair<int, int>> dims;
    for (int t = 0; t < 4; t++) {
        frames.push_back(frame_from_picture(64, 48, t, static_cast<std::uint16_t>(1 + 3 * t)));
        dims.emplace_back(64, 48);
    }
    frames.push_back(frame_of(random_blocks(40, 24, 1), 40, 24, 5));
    dims.emplace_back(40, 24);
    frames.push_back(frame_of(random_blocks(40, 24, 2), 33, 17, 5)); // the same grid, other pixel size
    dims.emplace_back(33, 17);
    frames.push_back(frame_from_picture(64, 48, 9, 2));
    dims.emplace_back(64, 48);

    std::vector<int> accepted;
    const coded c = encode(frames, dims, &accepted);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(accepted, std::vector<int>(frames.size(), 1));
    EXPECT_EQ(c.data[0], 0);
    std::size_t total = 0;
    for (const bytes &f : frames)
        total += f.size();
    EXPECT_LT(c.data.size(), total);
    EXPECT_EQ(decode(c.data, frames, dims), frames);
}

// A frame equal to the previous one costs next to nothing (every block is
// coded as skipped); a refused frame of a new size leaves the old grids and
// the previous frame in force, so the stream equals one without it.
TEST(Mdc, SkippedBlocksAndRefusedSizeChange)
{
    const bytes a = frame_from_picture(32, 32, 0, 2);
    const coded once = encode({a}, {{32, 32}});
    const coded twice = encode({a, a}, {{32, 32}, {32, 32}});
    ASSERT_TRUE(once.ok && twice.ok);
    EXPECT_LT(twice.data.size() - once.data.size(), 16u);
    EXPECT_EQ(decode(twice.data, {a, a}, {{32, 32}, {32, 32}}), (std::vector<bytes>{a, a}));

    bytes bad = frame_from_picture(48, 48, 0, 2);
    bad[6] = 3;
    std::vector<int> accepted;
    const coded with_refusal = encode({a, bad, a}, {{32, 32}, {48, 48}, {32, 32}}, &accepted);
    EXPECT_EQ(accepted, (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(with_refusal.data, twice.data);
}

// Frames the coder could not rebuild exactly, or that break the format, are
// refused and leave no trace in the stream.
TEST(Mdc, RefusesFramesItCannotRebuild)
{
    const bytes good = frame_from_picture(32, 16, 1, 3);
    std::uint64_t end = 0;
    const bytes escapes = frame_of(random_blocks(32, 16, 5), 32, 16, 3, SD_MDEC_ESCAPES, &end);

    bits unknown; // DC, then twelve zero bits: no code of the table
    unknown.put(5, 10);
    unknown.put(0, 16);
    bits zero_level; // an escape with level 0
    zero_level.put(5, 10);
    zero_level.put(1, 6);
    zero_level.put(0, 6);
    zero_level.put(0, 10);
    bits past_63; // an escape whose run lands past position 63
    past_63.put(5, 10);
    past_63.put(1, 6);
    past_63.put(63, 6);
    past_63.put(7, 10);
    bits no_end; // codes running off the end of a frame
    for (int i = 0; i < 6; i++) {
        no_end.put(1, 10);
        for (int k = 0; k < 8; k++)
            no_end.put(0x7, 3); // run 1, level 1, sign 1
        no_end.put(2, 2);
    }

    struct refusal {
        const char *what;
        bytes frame;
        int w, h;
    };
    std::vector<refusal> cases = {
        {"escape where a code exists", escapes, 32, 16},
        {"unknown code", unknown.frame(64), 16, 16},
        {"escape of level 0", zero_level.frame(64), 16, 16},
        {"position past 63", past_63.frame(64), 16, 16},
        {"blocks past the end", no_end.frame(8 + 16), 16, 16},
        {"too short for its grid", bytes(good.begin(), good.begin() + 16), 32, 16},
        {"width 0", good, 0, 16},
        {"height 4097", good, 32, 4097},
        {"odd size", bytes(good.begin(), good.end() - 1), 32, 16},
        {"under 8 bytes", bytes(good.begin(), good.begin() + 6), 32, 16},
    };
    refusal v3 = {"version 3", good, 32, 16};
    v3.frame[6] = 3;
    cases.push_back(v3);
    refusal magic = {"word 1 not 0x3800", good, 32, 16};
    magic.frame[3] = 0x39;
    cases.push_back(magic);
    // The escape frame is fine once every level is written with its code.
    ASSERT_GT(end, 0u);

    const coded plain = encode({good, good}, {{32, 16}, {32, 16}});
    ASSERT_TRUE(plain.ok);
    for (const refusal &r : cases) {
        std::vector<int> accepted;
        const coded c = encode({good, r.frame, good}, {{32, 16}, {r.w, r.h}, {32, 16}}, &accepted);
        EXPECT_EQ(accepted, (std::vector<int>{1, 0, 1})) << r.what;
        EXPECT_EQ(c.data, plain.data) << r.what;
    }
}

// Tails other than 0x1FF and zeros go raw; the blocks' extremes (DC -512 and
// 511, levels -512 and 511, coefficient 63 alone) come back; a coder with no
// frame gives five zero bytes.
TEST(Mdc, RawTailsAndExtremes)
{
    std::uint64_t end = 0;
    std::vector<sd_mdec_block> blocks(sd_mdec_block_count(32, 16));
    std::memset(blocks.data(), 0, blocks.size() * sizeof blocks[0]);
    blocks[0].c[0] = -512;
    blocks[1].c[0] = 511;
    blocks[1].c[63] = 1;
    blocks[2].c[63] = -512;
    blocks[3].c[1] = 511;
    blocks[4].c[62] = -1;
    blocks[5].c[63] = 40;
    const bytes base = frame_of(blocks, 32, 16, 9, 0, &end);

    // Bit p of the stream after the header: words little-endian, most significant bit first.
    auto flip = [](bytes &f, std::uint64_t p) {
        f[8 + (p / 16) * 2 + ((15 - p % 16) >> 3)] ^= static_cast<std::uint8_t>(1u << ((15 - p % 16) & 7));
    };
    bytes junk = base; // no 0x1FF after the last block, and more bytes behind
    flip(junk, end);
    junk.resize(junk.size() + 6, 0xA5);
    bytes late = base; // the last bit of the frame flipped: a stray one bit, or a broken tail
    flip(late, (late.size() - 8) * 8 - 1);
    const std::vector<bytes> frames = {base, junk, late};
    const std::vector<std::pair<int, int>> dims(3, {32, 16});
    std::vector<int> accepted;
    const coded c = encode(frames, dims, &accepted);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(accepted, std::vector<int>(3, 1));
    EXPECT_EQ(decode(c.data, frames, dims), frames);

    const coded none = encode({}, {});
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(none.data, bytes(5, 0));
}

// Decoding: frame sizes or dimensions out of range are refused without harm;
// a frame that cannot be written into its size fails the decoder for good.
TEST(Mdc, DecodeFailuresStick)
{
    const bytes a = frame_from_picture(32, 32, 0, 2);
    const coded c = encode({a, a}, {{32, 32}, {32, 32}});
    ASSERT_TRUE(c.ok);
    velk_mdc *m = velk_mdc_new();
    ASSERT_TRUE(velk_mdc_decode_begin(m, c.data.data(), c.data.size()));
    EXPECT_EQ(velk_mdc_decode_begin(m, c.data.data(), c.data.size()), 0);
    bytes out(a.size());
    EXPECT_EQ(velk_mdc_decode_frame(m, 32, 32, out.data(), out.size() - 1), 0);  // odd: refused
    EXPECT_EQ(velk_mdc_decode_frame(m, 5000, 32, out.data(), out.size()), 0);    // refused
    ASSERT_EQ(velk_mdc_decode_frame(m, 32, 32, out.data(), out.size()), 1);
    EXPECT_EQ(out, a);
    EXPECT_EQ(velk_mdc_decode_frame(m, 32, 32, out.data(), 80), 0); // does not fit: fails
    EXPECT_EQ(velk_mdc_decode_frame(m, 32, 32, out.data(), out.size()), 0);
    velk_mdc_free(m);

    velk_mdc *e = velk_mdc_new();
    EXPECT_EQ(velk_mdc_encode_frame(e, a.data(), a.size(), 32, 32), 1);
    EXPECT_EQ(velk_mdc_decode_begin(e, c.data.data(), c.data.size()), 0) << "a coder that coded cannot decode";
    std::size_t len = 0;
    std::uint8_t *p = velk_mdc_encode_end(e, &len);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(velk_mdc_encode_frame(e, a.data(), a.size(), 32, 32), 0) << "an ended coder takes no frames";
    EXPECT_EQ(velk_mdc_encode_end(e, &len), nullptr);
    velk_free(p);
    velk_mdc_free(e);
}

namespace {

// The coder's arithmetic written out once more, apart from the coder: the
// adaptive bit (4096ths, rate 1/32), raw bits, the carry-propagating byte
// output and the value coder with its unary and length models.
struct reference_coder : range_reference {
    std::vector<std::uint16_t> p = std::vector<std::uint16_t>(70701, 2048);

    void bit_with(std::uint16_t *prob, int b)
    {
        const std::uint32_t bound = (range >> 12) * *prob;
        if (b) {
            low += bound;
            range -= bound;
            *prob = static_cast<std::uint16_t>(*prob - (*prob >> 5));
        } else {
            range = bound;
            *prob = static_cast<std::uint16_t>(*prob + ((4096 - *prob) >> 5));
        }
        normalise();
    }
    void bit(int context, int b) { bit_with(&p[static_cast<std::size_t>(context)], b); }
    void raw(std::uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; i--) {
            range >>= 1;
            if ((v >> i) & 1)
                low += range;
            normalise();
        }
    }
    void value(int unary, int n, int lengths, int v)
    {
        for (int i = 0; i < n; i++) {
            bit(unary + i, i < v);
            if (i >= v)
                return;
        }
        const int a = v - n + 1;
        int l = 0;
        while ((a >> (l + 1)) != 0)
            l++;
        for (int k = 0;; k++) {
            bit(lengths + k, l > k);
            if (l <= k)
                break;
        }
        raw(static_cast<std::uint32_t>(a) & ((1u << l) - 1), l);
    }
};

} // namespace

// One macroblock, coded as the format's contexts say it must be: the first
// block (Cr, DC 37) predicted from 0 with activity class 5; Cb and the luma
// blocks with one neighbour also class 5; Y3 with flat neighbours class 0
// and a lone coefficient -5 at 63 (62 zero "nonzero" bits, none for 63, no
// end-of-block bit after it); the standard tail. The stream is pinned: a
// pack made by one build must decode in every other.
TEST(Mdc, PinnedStreamFollowsTheContexts)
{
    std::vector<sd_mdec_block> blocks(6);
    std::memset(blocks.data(), 0, blocks.size() * sizeof blocks[0]);
    blocks[0].c[0] = 37;
    blocks[5].c[63] = -5;
    const bytes frame = frame_of(blocks, 16, 16, 7);
    ASSERT_FALSE(frame.empty());

    reference_coder r;
    r.raw(static_cast<std::uint32_t>(frame[0] | frame[1] << 8), 16);
    r.raw(static_cast<std::uint32_t>(frame[4] | frame[5] << 8), 16);
    // Cr (v 1): nonzero, positive, 36 past the 20 unary models; block ends at 1.
    r.bit(12 + 6 + 2 * 2, 1);
    r.bit(30 + 1, 0);
    r.value(33 + 240 + 40 * 5, 20, 753 + 12, 36);
    r.bit(789 + 576 + 9, 1);
    // Cb (v 2) and Y0-Y2: DC 0 at class 5, block ends at 1.
    r.bit(12 + 12 + 4, 0);
    r.bit(789 + 576 + 9, 1);
    for (int y = 0; y < 3; y++) {
        r.bit(12 + 4, 0);
        r.bit(789 + 9, 1);
    }
    // Y3: class 0; the block goes on at 1; 1..62 are zero; -5 at 63.
    r.bit(12, 0);
    r.bit(789 + 9, 0);
    for (int k = 1; k <= 62; k++)
        r.bit(1941 + 90 * k, 0);
    r.bit(13461 + 27 * 63, 1);
    r.value(16917 + 420 * 63, 14, 70677, 4);
    std::uint16_t tail = 2048;
    r.bit_with(&tail, 0);
    const bytes want = r.end();

    const coded c = encode({frame}, {{16, 16}});
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(range_hex(c.data), range_hex(want));
    EXPECT_EQ(range_hex(want), "0000010007befff0c353b6a280000000000116a30000");
    EXPECT_EQ(decode(want, {frame}, {{16, 16}}), std::vector<bytes>{frame});
}
