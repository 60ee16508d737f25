// The MDEC decoder against a direct reference of its arithmetic (dequantiser,
// the transform as one 64-bit double sum, the colour formulas) on random
// coefficient blocks in versions 2 and 3, against ffmpeg's mdec on version 3
// frames, and its failure codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "audio/mdec.h"
#include "audio/str_fixture.h"
#include "codec/mdec_tables.h"
#include "support/temp_dir.h"

namespace {

using strfx::bytes;
using strfx::picture;

// The stream's blocks as a test chooses them: per block the DC (version 2:
// the 10-bit value; version 3: the predictor after this block) and the AC
// levels in zigzag order.
struct frame_plan {
    int w, h, q, version;
    std::vector<sd_mdec_block> blocks;
};

std::uint32_t g_seed = 1;
int rnd(int n)
{
    g_seed = g_seed * 1103515245u + 12345u;
    return static_cast<int>((g_seed >> 8) % static_cast<std::uint32_t>(n));
}

frame_plan random_frame(int w, int h, int q, int version)
{
    frame_plan f{w, h, q, version, std::vector<sd_mdec_block>(sd_mdec_block_count(w, h))};
    for (sd_mdec_block &b : f.blocks) {
        b = sd_mdec_block{};
        b.c[0] = static_cast<std::int16_t>(version == 2 ? rnd(1024) - 512 : rnd(255) - 127);
        // Dense blocks, sparse ones, and (most common in movies) blocks with
        // the DC and one or two of the first coefficients.
        const int kind = rnd(4);
        const int n = kind == 0 ? rnd(40) : (kind == 1 ? rnd(6) : rnd(3));
        for (int i = 0; i < n; i++) {
            const int level = rnd(8) == 0 ? rnd(1023) - 511 : rnd(41) - 20;
            b.c[1 + (kind >= 2 ? rnd(3) : rnd(63))] = static_cast<std::int16_t>(level);
        }
    }
    return f;
}

// ---- The reference ----

std::int64_t kmat(int u, int x)
{
    const double c = u == 0 ? 1 / std::sqrt(2.0) : 1.0;
    return static_cast<std::int64_t>(std::floor(32768 * c * std::cos((2 * x + 1) * u * M_PI / 16)));
}

void reference_block(const sd_mdec_block &b, int q, int version, int out[64])
{
    std::int64_t F[64] = {};
    F[0] = version == 2 ? 2 * b.c[0] : 8 * b.c[0];
    for (int k = 1; k < 64; k++)
        if (b.c[k]) {
            const int z = VELK_MDEC_ZIGZAG[k];
            // (q level Q + 4) / 8 rounded toward minus infinity.
            const std::int64_t p = static_cast<std::int64_t>(q) * b.c[k] * VELK_MDEC_QUANT[z] + 4;
            F[z] = p >= 0 ? p / 8 : -((-p + 7) / 8);
        }
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            std::int64_t s = 0;
            for (int v = 0; v < 8; v++)
                for (int u = 0; u < 8; u++)
                    s += kmat(v, y) * kmat(u, x) * F[8 * v + u];
            const std::int64_t r = (s + (std::int64_t(1) << 31)) >> 32;
            out[8 * y + x] = static_cast<int>(std::min<std::int64_t>(127, std::max<std::int64_t>(-128, r)));
        }
}

int round16(std::int64_t v)
{
    return static_cast<int>(std::floor((static_cast<double>(v) + 32768) / 65536));
}

int clamp8(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

picture reference(const frame_plan &f)
{
    picture pic(static_cast<std::size_t>(f.w) * f.h, 0xFF000000u);
    const int cols = (f.w + 15) / 16, rows = (f.h + 15) / 16;
    std::size_t next = 0;
    for (int mx = 0; mx < cols; mx++)
        for (int my = 0; my < rows; my++) {
            int s[6][64];
            for (int k = 0; k < 6; k++)
                reference_block(f.blocks[next++], f.q, f.version, s[k]);
            for (int py = 0; py < 16; py++)
                for (int px = 0; px < 16; px++) {
                    const int x = mx * 16 + px, y = my * 16 + py;
                    if (x >= f.w || y >= f.h)
                        continue;
                    const int luma = s[2 + (py / 8) * 2 + px / 8][(py % 8) * 8 + px % 8] + 128;
                    const int cr = s[0][(py / 2) * 8 + px / 2], cb = s[1][(py / 2) * 8 + px / 2];
                    const int r = clamp8(luma + round16(cr * 91893LL));
                    const int g = clamp8(luma + round16(cb * -22525LL + cr * -46812LL));
                    const int bl = clamp8(luma + round16(cb * 116224LL));
                    pic[static_cast<std::size_t>(y) * f.w + x] =
                        0xFF000000u | static_cast<std::uint32_t>(r << 16 | g << 8 | bl);
                }
        }
    return pic;
}

// ---- Writing frames ----

// 16-bit little-endian words written most significant bit first.
struct bit_out {
    bytes b;
    std::uint32_t acc = 0;
    int n = 0;
    void put(std::uint32_t v, int bits)
    {
        for (int i = bits - 1; i >= 0; i--) {
            acc = (acc << 1) | ((v >> i) & 1);
            if (++n == 16) {
                b.push_back(static_cast<std::uint8_t>(acc));
                b.push_back(static_cast<std::uint8_t>(acc >> 8));
                acc = 0;
                n = 0;
            }
        }
    }
    void flush()
    {
        if (n)
            put(0, 16 - n);
    }
};

void put_ac(bit_out *o, const sd_mdec_block &b)
{
    int last = 0;
    for (int k = 1; k < 64; k++) {
        const int level = b.c[k];
        if (!level)
            continue;
        const int run = k - last - 1;
        std::uint32_t code = 0;
        const int len = velk_mdec_ac_code(run, std::abs(level), &code);
        if (len) {
            o->put(code, len);
            o->put(level < 0, 1);
        } else {
            o->put(1, 6);
            o->put(static_cast<std::uint32_t>(run), 6);
            o->put(static_cast<std::uint32_t>(level) & 0x3FF, 10);
        }
        last = k;
    }
    o->put(2, 2);
}

// A version 3 frame: each DC as the MPEG-1 size code and difference from the
// predictor of its kind (Cr, Cb, luma).
bytes write_v3(const frame_plan &f)
{
    static const std::uint32_t LUMA[9][2] = {{4, 3}, {0, 2}, {1, 2}, {5, 3}, {6, 3}, {14, 4}, {30, 5}, {62, 6}, {126, 7}};
    static const std::uint32_t CHROMA[9][2] = {{0, 2}, {1, 2}, {2, 2}, {6, 3}, {14, 4}, {30, 5}, {62, 6}, {126, 7}, {254, 8}};
    bit_out o;
    int pred[3] = {0, 0, 0};
    for (std::size_t i = 0; i < f.blocks.size(); i++) {
        const int k = static_cast<int>(i % 6);
        const int kind = k < 2 ? k : 2;
        const int diff = f.blocks[i].c[0] - pred[kind];
        pred[kind] = f.blocks[i].c[0];
        int size = 0;
        while ((std::abs(diff) >> size) != 0)
            size++;
        const std::uint32_t *code = (k < 2 ? CHROMA : LUMA)[size];
        o.put(code[0], static_cast<int>(code[1]));
        if (size)
            o.put(static_cast<std::uint32_t>(diff > 0 ? diff : diff + (1 << size) - 1), size);
        put_ac(&o, f.blocks[i]);
    }
    o.put(0x1FF, 10);
    o.flush();
    bytes out = {0, 0, 0x00, 0x38, static_cast<std::uint8_t>(f.q), 0, 3, 0};
    out.resize(8 + o.b.size());
    std::copy(o.b.begin(), o.b.end(), out.begin() + 8);
    while (out.size() % 4)
        out.push_back(0);
    const std::size_t units = (out.size() - 8 + 31) / 32;
    out[0] = static_cast<std::uint8_t>(units);
    out[1] = static_cast<std::uint8_t>(units >> 8);
    return out;
}

bytes write_frame(const frame_plan &f, std::uint32_t flags = 0)
{
    if (f.version == 3)
        return write_v3(f);
    bytes out(f.blocks.size() * 200 + 64);
    out.resize(sd_mdec_write(f.blocks.data(), f.w, f.h, static_cast<std::uint16_t>(f.q), flags, out.data(),
                             out.size(), nullptr));
    return out;
}

picture decode(const bytes &frame, int w, int h, int *result)
{
    picture pic(static_cast<std::size_t>(w) * h);
    *result = velk_mdec_decode(frame.data(), static_cast<std::ptrdiff_t>(frame.size()), w, h, pic.data());
    return pic;
}

} // namespace

// Random blocks (table codes, escapes, every quantiser class) decode to the
// reference exactly in both versions, at sizes that cut macroblocks.
TEST(Mdec, DecodesExactlyAsTheReference)
{
    struct size_case {
        int w, h, q, version;
        std::uint32_t flags;
    };
    const size_case cases[] = {
        {48, 32, 1, 2, 0}, {40, 24, 7, 2, 0}, {56, 40, 63, 2, SD_MDEC_ESCAPES},
        {48, 32, 1, 3, 0}, {40, 24, 7, 3, 0}, {56, 40, 63, 3, 0}, {16, 16, 2, 3, 0},
    };
    for (const size_case &c : cases) {
        const frame_plan f = random_frame(c.w, c.h, c.q, c.version);
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " q" + std::to_string(c.q) +
                                 " v" + std::to_string(c.version);
        int result = -1;
        const picture ours = decode(write_frame(f, c.flags), c.w, c.h, &result);
        EXPECT_EQ(result, VELK_MDEC_OK) << what;
        EXPECT_EQ(ours, reference(f)) << what;
    }
}

// 320 x 240 is 20 x 15 macroblocks in column order; the same bits read as
// 312 pixels wide give the same picture cut to 312 columns.
TEST(Mdec, MacroblocksGoInColumnsAndTheEdgeIsCut)
{
    const frame_plan f = random_frame(320, 240, 3, 2);
    ASSERT_EQ(f.blocks.size(), 20u * 15u * 6u);
    const bytes bits = write_frame(f);
    int result = -1;
    const picture full = decode(bits, 320, 240, &result);
    ASSERT_EQ(result, VELK_MDEC_OK);
    EXPECT_EQ(full, reference(f));
    const picture cut = decode(bits, 312, 240, &result);
    ASSERT_EQ(result, VELK_MDEC_OK);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 312; x++)
            ASSERT_EQ(cut[static_cast<std::size_t>(y) * 312 + x], full[static_cast<std::size_t>(y) * 320 + x])
                << x << "," << y;
    // A sixteenth row of macroblocks reads past the frame's blocks.
    decode(bits, 320, 256, &result);
    EXPECT_NE(result, VELK_MDEC_OK);
}

// ffmpeg's mdec reads our version 3 frames as we do.
TEST(Mdec, VersionThreeFramesDecodeAsFfmpeg)
{
    if (disc_run("command -v ffmpeg") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    // Smooth pictures (small ACs) so that the two decoders' rounding is all that differs.
    std::vector<bytes> frames;
    std::vector<picture> ours;
    for (int k = 0; k < 3; k++) {
        frame_plan f = random_frame(64, 48, 2 + k, 3);
        for (sd_mdec_block &b : f.blocks)
            for (int i = 1; i < 64; i++)
                b.c[i] = static_cast<std::int16_t>(i < 6 ? b.c[i] / 4 : 0);
        frames.push_back(write_frame(f));
        int result = -1;
        ours.push_back(decode(frames.back(), 64, 48, &result));
        ASSERT_EQ(result, VELK_MDEC_OK);
        EXPECT_EQ(ours.back(), reference(f));
    }
    std::vector<sd_str_frame> list;
    for (const bytes &b : frames)
        list.push_back({b.data(), b.size()});
    sd_str_writer w;
    sd_str_init(&w, 0);
    ASSERT_TRUE(sd_str_movie(&w, list.data(), list.size(), 64, 48, nullptr, 0));
    velk_temp_dir tmp;
    disc_write(tmp.file("v3.str"), bytes(w.sectors, w.sectors + w.count * SD_SECTOR));
    sd_str_free(&w);
    const strfx::ffmpeg_out ff = strfx::ffmpeg_decode(tmp.file("v3.str"), tmp.file("v3"), false);
    ASSERT_TRUE(ff.ok);
    ASSERT_EQ(ff.rgb.size(), 3u * 64 * 48 * 3);
    for (std::size_t k = 0; k < 3; k++)
        EXPECT_GE(strfx::psnr(ours[k], ff.rgb.data() + k * 64 * 48 * 3), 40.0) << "frame " << k;
}

// The failure codes; the picture is black wherever decoding had not reached.
TEST(Mdec, FailuresGiveTheirCodesOnBlack)
{
    const frame_plan f = random_frame(32, 16, 2, 2);
    const bytes good = write_frame(f);
    auto with = [&](std::size_t at, std::uint8_t v) {
        bytes b = good;
        b[at] = v;
        return b;
    };
    // Macroblock 0's first block (Cr) starts with a 10-bit DC; after it, a
    // word of zeros is no code and 64 codes "11" run past the last index.
    bytes no_code = good, past_63 = good;
    no_code.resize(8);
    no_code.insert(no_code.end(), {0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    past_63.resize(8);
    for (int i = 0; i < 20; i++)
        past_63.insert(past_63.end(), {0xFF, 0xFF});
    struct failure {
        const char *what;
        bytes frame;
        int result;
    };
    const failure cases[] = {
        {"a wrong magic", with(3, 0x37), VELK_MDEC_BAD_HEADER},
        {"version 1", with(6, 1), VELK_MDEC_BAD_HEADER},
        {"fewer than 8 bytes", bytes(good.begin(), good.begin() + 7), VELK_MDEC_BAD_HEADER},
        {"no code", no_code, VELK_MDEC_BAD_CODE},
        {"an index past 63", past_63, VELK_MDEC_PAST_63},
        {"bits that run out", bytes(good.begin(), good.begin() + good.size() / 2), VELK_MDEC_OUT_OF_BITS},
    };
    for (const failure &c : cases) {
        int result = -1;
        const picture pic = decode(c.frame, 32, 16, &result);
        EXPECT_EQ(result, c.result) << c.what;
        if (c.result != VELK_MDEC_OUT_OF_BITS) {
            for (std::uint32_t p : pic)
                ASSERT_EQ(p, 0xFF000000u) << c.what;
        }
    }
    // A frame cut after its first macroblock (DCs alone: 9 bytes) shows that
    // macroblock's column, black after.
    frame_plan two = random_frame(32, 16, 2, 2);
    for (int k = 0; k < 6; k++)
        std::fill(two.blocks[static_cast<std::size_t>(k)].c + 1, two.blocks[static_cast<std::size_t>(k)].c + 64, 0);
    const bytes bits = write_frame(two);
    int result = -1;
    const picture half = decode(bytes(bits.begin(), bits.begin() + 18), 32, 16, &result);
    EXPECT_EQ(result, VELK_MDEC_OUT_OF_BITS);
    const picture whole = reference(two);
    for (int y = 0; y < 16; y++) {
        EXPECT_EQ(half[static_cast<std::size_t>(y) * 32], whole[static_cast<std::size_t>(y) * 32]);
        EXPECT_EQ(half[static_cast<std::size_t>(y) * 32 + 31], 0xFF000000u);
    }
    std::uint32_t px = 0;
    EXPECT_EQ(velk_mdec_decode(nullptr, 100, 1, 1, &px), VELK_MDEC_BAD_HEADER);
    EXPECT_EQ(px, 0xFF000000u);
    EXPECT_EQ(velk_mdec_decode(good.data(), 0, 1, 1, &px), VELK_MDEC_BAD_HEADER);
    EXPECT_EQ(velk_mdec_decode(good.data(), static_cast<std::ptrdiff_t>(good.size()), 1, 1, nullptr),
              VELK_MDEC_BAD_HEADER);
}
