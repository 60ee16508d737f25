// JPEG against libjpeg-turbo's tools: files that cjpeg writes (baseline,
// progressive, restart intervals, every sampling, grey) decode within 2 of
// djpeg's pixels; the kinds outside the subset are refused; small files made
// here pin the exact colour, cropping and edge rules.
#include "codec/jpeg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/image.h"
#include "codec/jpeg_frame.h"
#include "codec/oracle_tools.h"
#include "codec/picture_fixture.h"
#include "codec/png.h"
#include "support/temp_dir.h"
#include "util/mem.h"
#include "util/simd.h"

namespace {

using bytes = std::vector<std::uint8_t>;

struct decoded {
    bool ok = false;
    std::uint32_t w = 0, h = 0;
    int channels = 0;
    bytes px;
};

decoded decode(const bytes &file)
{
    decoded d;
    velk_image img;
    memset(&img, 0xAB, sizeof img);
    d.ok = velk_jpeg_decode(file.data(), file.size(), &img) == 1;
    if (!d.ok) {
        EXPECT_TRUE(img.pixels == nullptr && img.width == 0 && img.height == 0 && img.channels == 0);
        return d;
    }
    d.w = img.width;
    d.h = img.height;
    d.channels = img.channels;
    d.px.assign(img.pixels, img.pixels + static_cast<std::size_t>(img.width) * img.height * img.channels);
    velk_free(img.pixels);
    return d;
}

int max_difference(const bytes &a, const bytes &b)
{
    int worst = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); i++)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// Fixtures made with cjpeg from generated pictures, with djpeg's pixels.
struct made {
    bytes file;
    decoded ref;
};

made cjpeg(const velk_temp_dir &tmp, std::uint32_t w, std::uint32_t h, int channels, const std::string &options,
           const std::string &djpeg_options = "")
{
    made m;
    std::string in = tmp.file(channels == 1 ? "in.pgm" : "in.ppm"), jpg = tmp.file("out.jpg"),
                ref = tmp.file("ref.pnm");
    if (!picture_write_pnm(in, picture_make(w, h, channels, w + h * 3), w, h, channels))
        return m;
    if (!oracle::run("cjpeg " + options + " -outfile '" + jpg + "' '" + in + "'"))
        return m;
    m.file = oracle::read(jpg);
    if (!oracle::run("djpeg -dct float " + djpeg_options + " -pnm -outfile '" + ref + "' '" + jpg + "'"))
        return m;
    m.ref.px = picture_read_pnm(ref, &m.ref.w, &m.ref.h, &m.ref.channels);
    m.ref.ok = !m.ref.px.empty();
    return m;
}

// The offset of the first marker `m` (0xFF m) after the start of the file.
std::size_t find_marker(const bytes &f, std::uint8_t m)
{
    for (std::size_t i = 2; i + 1 < f.size(); i++)
        if (f[i] == 0xFF && f[i + 1] == m)
            return i;
    return f.size();
}

// ---- A small writer of DC-only baseline files, so that every sample is
// known exactly: block value d gives samples of trunc(S + 128.5) with
// S = d x 0.35355338 x 0.35355338 (quantisation 1 everywhere).

struct bit_writer {
    bytes out;
    std::uint32_t acc = 0;
    int n = 0;
    void put(std::uint32_t v, int bits)
    {
        for (int i = bits - 1; i >= 0; i--) {
            acc = acc << 1 | ((v >> i) & 1);
            if (++n == 8) {
                out.push_back(static_cast<std::uint8_t>(acc));
                if (acc == 0xFF)
                    out.push_back(0);
                acc = 0;
                n = 0;
            }
        }
    }
    void flush()
    {
        while (n)
            put(1, 1);
    }
};

void segment(bytes *f, std::uint8_t marker, const bytes &payload)
{
    f->push_back(0xFF);
    f->push_back(marker);
    f->push_back(static_cast<std::uint8_t>((payload.size() + 2) >> 8));
    f->push_back(static_cast<std::uint8_t>(payload.size() + 2));
    f->insert(f->end(), payload.begin(), payload.end());
}

struct dc_component {
    std::uint8_t id;
    std::uint8_t hv; // H << 4 | V as written in the frame header
};

// A baseline file whose blocks carry only the given DC values, in the order
// the scan visits them (one DC list a component, read in MCU order).
// The quantisation table is 1 everywhere but for the DC entry `dc_quant`.
bytes dc_only_jpeg(std::uint16_t w, std::uint16_t h, const std::vector<dc_component> &comps,
                   const std::vector<std::vector<int>> &dc_per_comp, std::uint8_t sof = 0xC0, bool end_marker = true,
                   std::uint16_t dc_quant = 1)
{
    bytes f = {0xFF, 0xD8};
    bytes dqt = {0x00};
    if (dc_quant > 255) {
        dqt = {0x10, static_cast<std::uint8_t>(dc_quant >> 8), static_cast<std::uint8_t>(dc_quant)};
        for (int i = 1; i < 64; i++)
            dqt.insert(dqt.end(), {0, 1});
    } else {
        dqt.push_back(static_cast<std::uint8_t>(dc_quant));
        dqt.insert(dqt.end(), 63, 1);
    }
    segment(&f, 0xDB, dqt);
    bytes sofp = {8, static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(w >> 8),
                  static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(comps.size())};
    for (const dc_component &c : comps)
        sofp.insert(sofp.end(), {c.id, c.hv, 0});
    segment(&f, sof, sofp);
    // DC table 0: categories 0..11 as 4-bit codes 0..11; AC table 0: only
    // the end of block, code "0".
    bytes dht = {0x00, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (std::uint8_t s = 0; s < 12; s++)
        dht.push_back(s);
    dht.insert(dht.end(), {0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00});
    segment(&f, 0xC4, dht);
    bytes sos = {static_cast<std::uint8_t>(comps.size())};
    for (const dc_component &c : comps)
        sos.insert(sos.end(), {c.id, 0x00});
    sos.insert(sos.end(), {0, 63, 0});
    segment(&f, 0xDA, sos);

    // Interleaved MCUs (or the one component's own blocks, row by row).
    int hmax = 1, vmax = 1;
    for (const dc_component &c : comps) {
        hmax = std::max(hmax, c.hv >> 4);
        vmax = std::max(vmax, c.hv & 15);
    }
    if (comps.size() == 1)
        hmax = vmax = 1;
    int mcux = (w + 8 * hmax - 1) / (8 * hmax), mcuy = (h + 8 * vmax - 1) / (8 * vmax);
    bit_writer bw;
    std::vector<int> pred(comps.size()), used(comps.size());
    auto put_block = [&](std::size_t ci) {
        int dc = dc_per_comp[ci][static_cast<std::size_t>(used[ci]++) % dc_per_comp[ci].size()];
        int diff = dc - pred[ci];
        pred[ci] = dc;
        int mag = std::abs(diff), s = 0;
        while (mag >> s)
            s++;
        bw.put(static_cast<std::uint32_t>(s), 4);
        if (s)
            bw.put(static_cast<std::uint32_t>(diff < 0 ? diff - 1 : diff) & ((1u << s) - 1), s);
        bw.put(0, 1); // end of block
    };
    if (comps.size() == 1) {
        int bw8 = (w + 7) / 8, bh8 = (h + 7) / 8;
        for (int i = 0; i < bw8 * bh8; i++)
            put_block(0);
    } else {
        for (int m = 0; m < mcux * mcuy; m++)
            for (std::size_t ci = 0; ci < comps.size(); ci++)
                for (int b = 0; b < (comps[ci].hv >> 4) * (comps[ci].hv & 15); b++)
                    put_block(ci);
    }
    bw.flush();
    f.insert(f.end(), bw.out.begin(), bw.out.end());
    if (end_marker)
        f.insert(f.end(), {0xFF, 0xD9});
    return f;
}

// ---- Grey baseline files of given AC coefficients under an AC code of
// given lengths, so that one set of blocks can be written with codes the
// decoder takes in one look-up and with codes it walks bit by bit.

// One block's AC symbols in the order written: (run << 4 | size) with the
// value, 0x00 and other zero-size symbols without one.
struct ac_symbol {
    std::uint8_t rs;
    int value;
};

// Every symbol a block may use: sizes 1..10 with runs 0..15, the end of
// block, the skip of sixteen and a zero-size run that also ends a block.
std::vector<std::uint8_t> ac_alphabet()
{
    std::vector<std::uint8_t> a = {0x00, 0xF0, 0x30, 0x01};
    for (int r = 0; r < 16; r++)
        for (int sz = 1; sz <= 10; sz++)
            if (r << 4 != 0 || sz != 1)
                a.push_back(static_cast<std::uint8_t>(r << 4 | sz));
    return a;
}

// A grey file of 8 x 8 blocks across (`blocks` of them, one row), each block
// DC 0 then its AC symbols, with the AC code giving `len[i]` bits to symbol i
// of the alphabet.
bytes ac_jpeg(const std::vector<std::vector<ac_symbol>> &blocks, const std::vector<int> &len)
{
    const std::vector<std::uint8_t> alphabet = ac_alphabet();
    const std::uint16_t w = static_cast<std::uint16_t>(8 * blocks.size());
    bytes f = {0xFF, 0xD8};
    bytes dqt = {0x00};
    dqt.insert(dqt.end(), 64, 1);
    segment(&f, 0xDB, dqt);
    segment(&f, 0xC0, {8, 0, 8, static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w), 1, 1, 0x11, 0});
    // Canonical codes: by length, in alphabet order within a length.
    bytes dht = {0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x10};
    std::uint32_t code[256] = {};
    int bits[256] = {};
    bytes counts(16, 0), order;
    std::uint32_t next = 0;
    for (int l = 1; l <= 16; l++) {
        for (std::size_t i = 0; i < alphabet.size(); i++)
            if (len[i] == l) {
                code[alphabet[i]] = next++;
                bits[alphabet[i]] = l;
                counts[static_cast<std::size_t>(l - 1)]++;
                order.push_back(alphabet[i]);
            }
        next <<= 1;
    }
    dht.insert(dht.end(), counts.begin(), counts.end());
    dht.insert(dht.end(), order.begin(), order.end());
    segment(&f, 0xC4, dht);
    segment(&f, 0xDA, {1, 1, 0x00, 0, 63, 0});
    bit_writer bw;
    for (const std::vector<ac_symbol> &b : blocks) {
        bw.put(0, 1); // DC category 0
        for (const ac_symbol &a : b) {
            bw.put(code[a.rs], bits[a.rs]);
            if (int sz = a.rs & 15)
                bw.put(static_cast<std::uint32_t>(a.value < 0 ? a.value - 1 : a.value) & ((1u << sz) - 1), sz);
        }
    }
    bw.flush();
    f.insert(f.end(), bw.out.begin(), bw.out.end());
    f.insert(f.end(), {0xFF, 0xD9});
    return f;
}

} // namespace

TEST(Jpeg, MatchesDjpegOnWhatCjpegWrites)
{
    struct fixture_case {
        const char *cjpeg;
        std::uint32_t w, h;
        int channels;
        const char *djpeg;
    };
    const fixture_case cases[] = {
        {"-baseline -quality 85", 67, 45, 3, ""},           // 4:2:0
        {"-sample 1x1 -quality 95", 40, 24, 3, ""},          // 4:4:4
        {"-sample 2x1", 53, 30, 3, ""},                      // 4:2:2, triangle filter along rows
        {"-sample 2x2 -quality 30", 17, 9, 3, ""},           // chroma width 9 enlarged to 18
        {"-sample 4x1", 70, 20, 3, ""},                      // repeated chroma
        {"-sample 1x2", 33, 40, 3, "-nosmooth"},             // repeated chroma rows
        {"-grayscale", 45, 37, 3, ""},
        {"-quality 90", 9, 9, 1, ""},                        // 2 x 2 blocks cropped to 9 x 9
        {"-progressive", 67, 45, 3, ""},
        {"-progressive -sample 1x1 -quality 100", 31, 22, 3, ""},
        {"-progressive -grayscale", 50, 18, 3, ""},
        {"-restart 1", 67, 45, 3, ""},                       // a marker after every MCU row
        {"-restart 2B -sample 2x1", 41, 35, 3, ""},           // every two MCUs
        {"-progressive -restart 3B", 58, 27, 3, ""},
        {"-optimize -quality 5", 64, 64, 3, ""},
        {"-quality 100 -sample 1x1", 1, 1, 3, ""},
        {"-baseline", 1, 1, 3, ""},                          // 4:2:0 of one pixel
        // Chroma of two samples across or fewer is repeated, not filtered.
        {"-sample 2x2 -quality 100", 2, 7, 3, ""},
        {"-sample 2x2 -quality 100", 3, 7, 3, ""},
        {"-sample 2x2 -quality 100", 4, 9, 3, ""},
        {"-sample 2x1 -quality 100", 4, 5, 3, ""},
        {"-sample 2x2 -quality 100", 5, 6, 3, ""},           // three across: filtered
    };
    velk_temp_dir tmp;
    for (const fixture_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cjpeg << " " << c.w << "x" << c.h);
        made m = cjpeg(tmp, c.w, c.h, c.channels, c.cjpeg, c.djpeg);
        ASSERT_TRUE(m.ref.ok);
        decoded d = decode(m.file);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.w, m.ref.w);
        EXPECT_EQ(d.h, m.ref.h);
        EXPECT_EQ(d.channels, m.ref.channels);
        ASSERT_EQ(d.px.size(), m.ref.px.size());
        EXPECT_LE(max_difference(d.px, m.ref.px), 2);
    }
}

TEST(Jpeg, VectorAndPlainPathsGiveEqualBytes)
{
    const char *options[] = {"-sample 2x2", "-sample 2x1 -quality 100", "-sample 1x1", "-progressive -sample 2x2"};
    velk_temp_dir tmp;
    // Widths whose rows end 11 pixels after the last group of 16, and
    // one pixel short of a whole store for the last group (a masked one).
    for (const char *o : options) {
        for (std::uint32_t w : {203u, 197u}) {
            SCOPED_TRACE(testing::Message() << o << " width " << w);
            made m = cjpeg(tmp, w, 61, 3, o);
            decoded best = decode(m.file);
            velk_simd_force(VELK_SIMD_AVX2);
            decoded narrower = decode(m.file);
            velk_simd_force(VELK_SIMD_SCALAR);
            decoded plain = decode(m.file);
            velk_simd_force(velk_simd_best());
            ASSERT_TRUE(best.ok && narrower.ok && plain.ok);
            EXPECT_EQ(best.px, plain.px);
            EXPECT_EQ(narrower.px, plain.px);
        }
    }
}

// Blocks of DC alone take a short way through the vector path; every DC
// value the tables can code, at several quantisation steps (saturating ones
// too), must give the samples of the full inverse DCT, and every colour the
// sweep reaches the bytes of the plain conversion, with AVX-512 and without.
TEST(Jpeg, DcOnlyBlocksEqualTheFullTransform)
{
    std::vector<int> every_dc;
    for (int d = -2047; d <= 2047; d++)
        every_dc.push_back(d);
    const std::uint16_t w = static_cast<std::uint16_t>(8 * every_dc.size());
    // Chroma hops about its range (by steps the DC table can code), luma
    // climbs through its own.
    std::vector<std::vector<int>> sweeps = {every_dc, {}, {}};
    for (std::size_t i = 0; i < every_dc.size(); i++) {
        sweeps[1].push_back(every_dc[(i * 7) % every_dc.size()] / 2);
        sweeps[2].push_back(every_dc[(i * 13 + 500) % every_dc.size()] / 2);
    }
    struct sweep_case {
        const char *name;
        bytes file;
    };
    const sweep_case cases[] = {
        {"grey, step 1", dc_only_jpeg(w, 8, {{1, 0x11}}, {every_dc}, 0xC0, true, 1)},
        {"grey, step 3", dc_only_jpeg(w, 8, {{1, 0x11}}, {every_dc}, 0xC0, true, 3)},
        {"grey, step 255", dc_only_jpeg(w, 8, {{1, 0x11}}, {every_dc}, 0xC0, true, 255)},
        {"grey, step 65535", dc_only_jpeg(w, 8, {{1, 0x11}}, {every_dc}, 0xC0, true, 65535)},
        {"colour 4:4:4", dc_only_jpeg(w, 8, {{1, 0x11}, {2, 0x11}, {3, 0x11}}, sweeps)},
    };
    for (const sweep_case &c : cases) {
        SCOPED_TRACE(c.name);
        decoded best = decode(c.file);
        velk_simd_force(VELK_SIMD_AVX2);
        decoded narrower = decode(c.file);
        velk_simd_force(VELK_SIMD_SCALAR);
        decoded plain = decode(c.file);
        velk_simd_force(velk_simd_best());
        ASSERT_TRUE(best.ok && narrower.ok && plain.ok);
        ASSERT_EQ(best.px.size(), plain.px.size());
        ASSERT_EQ(narrower.px.size(), plain.px.size());
        for (std::size_t i = 0; i < best.px.size(); i++) {
            ASSERT_EQ(best.px[i], plain.px[i]) << "byte " << i;
            ASSERT_EQ(narrower.px[i], plain.px[i]) << "byte " << i;
        }
    }
}

// The arithmetic every path must give, written as it is promised: chains of
// single-precision fused multiply-adds from 0, index 0 first, over all
// eight terms (K and the level shift as the decoder's own), and the colour
// formula with fmaf.
struct fused_reference {
    float k[8][8];
    fused_reference()
    {
        for (int x = 0; x < 8; x++)
            k[0][x] = 0.35355338f;
        for (int u = 1; u < 8; u++)
            for (int x = 0; x < 8; x++)
                k[u][x] = 0.5f * std::cos((static_cast<float>(u * (2 * x + 1)) * 3.1415927f) * 0.0625f);
    }
    static std::uint8_t sample(float s)
    {
        const float t = s + 128.5f;
        return t >= 255.0f ? 255 : t < 0.0f ? 0 : static_cast<std::uint8_t>(static_cast<int>(t));
    }
    void block(const std::int16_t *coef, const std::uint16_t *quant, std::uint8_t *out) const
    {
        float f[64], g[8][8];
        for (int i = 0; i < 64; i++)
            f[ZIG[i]] = static_cast<float>(coef[ZIG[i]]) * static_cast<float>(quant[i]);
        for (int v = 0; v < 8; v++)
            for (int x = 0; x < 8; x++) {
                float acc = 0.0f;
                for (int u = 0; u < 8; u++)
                    acc = std::fmaf(f[8 * v + u], k[u][x], acc);
                g[v][x] = acc;
            }
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                float acc = 0.0f;
                for (int v = 0; v < 8; v++)
                    acc = std::fmaf(g[v][x], k[v][y], acc);
                out[8 * y + x] = sample(acc);
            }
    }
    static std::uint8_t colour_byte(float v)
    {
        return v < 0.0f ? 0 : v > 255.0f ? 255 : static_cast<std::uint8_t>(static_cast<int>(v + 0.5f));
    }
};

// Every path that this processor runs, forced in turn.
std::vector<int> every_path()
{
    std::vector<int> paths;
    for (int p = VELK_SIMD_SCALAR; p <= velk_simd_best(); p++)
        paths.push_back(p);
    return paths;
}

// Each path's inverse transform gives the fused chain's samples, block for
// block: blocks as photographs give them, dense ones of every magnitude,
// ones whose dequantised coefficients pass 2^19 (16-bit tables), a row or a
// column of coefficients alone, and DC alone. The plain path sums in double
// precision and makes again any row whose sample lies near a step; with
// that check taken out, the dense blocks here give other samples.
TEST(Jpeg, EveryPathTransformsBlocksAsTheFusedChain)
{
    struct block_kind {
        const char *name;
        int count;
        int extent;   // coefficients drawn in the first extent x extent corner
        int rows;     // rows of that corner used (the rest stay 0)
        int largest;  // coefficients drawn in -largest..largest, halving every 8 zigzag steps when decaying
        bool decaying;
        int quant_max; // quantisation entries drawn in 1..quant_max
    };
    const block_kind kinds[] = {
        {"as photographs", 12000, 8, 8, 1024, true, 60},
        {"dense, 8-bit tables", 6000, 8, 8, 2047, false, 255},
        {"dense, small steps", 12000, 8, 8, 300, false, 4},
        {"16-bit tables", 1500, 8, 8, 2047, false, 65535},
        {"one row", 1500, 8, 1, 2047, false, 255},
        {"one column", 1500, 1, 8, 2047, false, 255},
        {"low corner", 6000, 3, 3, 2047, false, 30},
        {"DC alone", 1500, 1, 1, 2047, false, 255},
    };
    const fused_reference ref;
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::uint32_t>((static_cast<std::uint64_t>(seed >> 8) * n) >> 24);
    };
    const std::vector<int> paths = every_path();
    for (const block_kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::vector<std::int16_t> coefs(static_cast<std::size_t>(kind.count) * 64);
        std::vector<std::uint16_t> quants(coefs.size());
        bytes want(coefs.size());
        for (int b = 0; b < kind.count; b++) {
            std::int16_t *coef = &coefs[static_cast<std::size_t>(b) * 64];
            std::uint16_t *quant = &quants[static_cast<std::size_t>(b) * 64];
            for (int i = 0; i < 64; i++) {
                quant[i] = static_cast<std::uint16_t>(1 + next(static_cast<std::uint32_t>(kind.quant_max)));
                const int pos = ZIG[i], v = pos / 8, u = pos % 8;
                const int largest = kind.decaying ? kind.largest >> (i / 8) : kind.largest;
                if (v < kind.rows && u < kind.extent && v < kind.extent && largest > 0)
                    coef[pos] = static_cast<std::int16_t>(
                        static_cast<int>(next(static_cast<std::uint32_t>(2 * largest + 1))) - largest);
            }
            ref.block(coef, quant, &want[static_cast<std::size_t>(b) * 64]);
        }
        for (int path : paths) {
            SCOPED_TRACE(velk_simd_name(path));
            velk_simd_force(path);
            int wrong = 0;
            for (int b = 0; b < kind.count; b++) {
                std::uint8_t got[64];
                velk_jpeg_transform_block(&coefs[static_cast<std::size_t>(b) * 64],
                                          &quants[static_cast<std::size_t>(b) * 64], got);
                if (memcmp(got, &want[static_cast<std::size_t>(b) * 64], 64) != 0 && wrong++ < 3)
                    ADD_FAILURE() << "block " << b << " differs";
            }
            EXPECT_EQ(wrong, 0);
        }
    }
    velk_simd_force(velk_simd_best());
}

// Each path's colour conversion gives the fused formula's bytes for every
// one of the 2^24 inputs (rows of 4096 pixels, so that the vector paths'
// tails are met as well as their full steps).
TEST(Jpeg, EveryPathConvertsEveryColourAsTheFusedFormula)
{
    constexpr std::uint32_t ROW = 4093; // not a multiple of 8 or 16: every row ends in a tail
    const std::uint32_t total = 1u << 24;
    bytes y(total), cb(total), cr(total), want(3 * static_cast<std::size_t>(total));
    for (std::uint32_t i = 0; i < total; i++) {
        y[i] = static_cast<std::uint8_t>(i);
        cb[i] = static_cast<std::uint8_t>(i >> 8);
        cr[i] = static_cast<std::uint8_t>(i >> 16);
        const float yy = y[i], b = static_cast<float>(cb[i] - 128), r = static_cast<float>(cr[i] - 128);
        want[3 * static_cast<std::size_t>(i)] = fused_reference::colour_byte(std::fmaf(r, 1.402f, yy));
        want[3 * static_cast<std::size_t>(i) + 1] =
            fused_reference::colour_byte(std::fmaf(r, -0.714136f, std::fmaf(b, -0.344136f, yy)));
        want[3 * static_cast<std::size_t>(i) + 2] = fused_reference::colour_byte(std::fmaf(b, 1.772f, yy));
    }
    bytes got(want.size());
    for (int path : every_path()) {
        SCOPED_TRACE(velk_simd_name(path));
        velk_simd_force(path);
        for (std::uint32_t at = 0; at < total; at += ROW) {
            const std::uint32_t n = std::min(ROW, total - at);
            velk_jpeg_colour_row(&y[at], &cb[at], &cr[at], &got[3 * static_cast<std::size_t>(at)], n);
        }
        std::size_t wrong = 0, first = 0;
        for (std::size_t i = 0; i < want.size(); i++)
            if (got[i] != want[i] && wrong++ == 0)
                first = i;
        EXPECT_EQ(wrong, 0u) << "first at pixel " << first / 3 << " (Y " << int(y[first / 3]) << ", Cb "
                             << int(cb[first / 3]) << ", Cr " << int(cr[first / 3]) << ")";
    }
    velk_simd_force(velk_simd_best());
}

// Kinds of JPEG the decoder does not read are refused, and each well-formed
// one is named for the refusal a modder reads.
TEST(Jpeg, RefusesKindsOutsideTheSubset)
{
    velk_temp_dir tmp;
    made base = cjpeg(tmp, 24, 16, 3, "");
    ASSERT_TRUE(decode(base.file).ok);
    const std::size_t sof = find_marker(base.file, 0xC0);
    ASSERT_LT(sof, base.file.size());

    struct refused {
        const char *name;
        bytes file;
        const char *kind = nullptr; // what a refusal says it is (null: a broken file, not a kind)
    };
    auto patched = [&](std::size_t at, std::uint8_t value) {
        bytes f = base.file;
        f[at] = value;
        return f;
    };
    const refused cases[] = {
        {"arithmetic-coded", cjpeg(tmp, 24, 16, 3, "-arithmetic").file, "an arithmetic-coded JPEG"},
        {"arithmetic-coded progressive", cjpeg(tmp, 24, 16, 3, "-arithmetic -progressive").file,
         "an arithmetic-coded JPEG"},
        {"lossless frame", patched(sof + 1, 0xC3), "a lossless JPEG"},
        {"hierarchical frame", patched(sof + 1, 0xC5), "a hierarchical JPEG"},
        {"12-bit samples", patched(sof + 4, 12), "a JPEG of 12-bit samples"},
        {"four components", patched(sof + 9, 4), "a CMYK JPEG"},
        {"two components", patched(sof + 9, 2), "a JPEG of neither 1 nor 3 colour components"},
        {"zero width", [&] {
             bytes f = patched(sof + 7, 0);
             f[sof + 8] = 0;
             return f;
         }()},
        {"sampling factor 5", patched(sof + 11, 0x51)},
        {"a second frame header", [&] {
             bytes f = base.file;
             std::size_t len = static_cast<std::size_t>(f[sof + 2] << 8 | f[sof + 3]) + 2;
             f.insert(f.begin() + static_cast<long>(sof), f.begin() + static_cast<long>(sof),
                      f.begin() + static_cast<long>(sof + len));
             return f;
         }()},
        {"no frame header", [&] {
             bytes f = base.file;
             f.erase(f.begin() + static_cast<long>(sof), f.begin() + static_cast<long>(sof + 2 + (f[sof + 2] << 8 | f[sof + 3])));
             return f;
         }()},
        {"not a JPEG", bytes{0xFF, 0xD9, 0xFF, 0xD8, 0, 0}},
        {"shorter than 6 bytes", bytes{0xFF, 0xD8, 0xFF, 0xD9}},
    };
    for (const refused &r : cases) {
        SCOPED_TRACE(r.name);
        ASSERT_FALSE(r.file.empty());
        EXPECT_FALSE(decode(r.file).ok);
        // A well-formed file of a kind not read is named (it was once only
        // "not a readable PNG or JPEG"); a broken one is not a kind.
        const char *kind = velk_image_unread_kind(r.file.data(), r.file.size());
        EXPECT_EQ(kind ? std::string(kind) : "", r.kind ? r.kind : "");
    }
    EXPECT_EQ(velk_image_unread_kind(base.file.data(), base.file.size()), nullptr);
}

namespace {

// djpeg's pixels of a file made or edited here.
decoded djpeg(const velk_temp_dir &tmp, const bytes &file)
{
    decoded d;
    const std::string jpg = tmp.file("edited.jpg"), ref = tmp.file("edited.pnm");
    if (!oracle::write(jpg, file.data(), file.size()) ||
        !oracle::run("djpeg -dct float -pnm -outfile '" + ref + "' '" + jpg + "'"))
        return d;
    d.px = picture_read_pnm(ref, &d.w, &d.h, &d.channels);
    d.ok = !d.px.empty();
    return d;
}

// The file with a segment (marker, length and payload) put right after its
// start-of-image marker.
bytes with_segment(const bytes &file, std::uint8_t marker, const bytes &payload)
{
    bytes seg = {0xFF, marker, static_cast<std::uint8_t>((payload.size() + 2) >> 8),
                 static_cast<std::uint8_t>(payload.size() + 2)};
    seg.insert(seg.end(), payload.begin(), payload.end());
    bytes f = file;
    f.insert(f.begin() + 2, seg.begin(), seg.end());
    return f;
}

} // namespace

// Colours coded as RGB (as `cjpeg -rgb` writes them: an Adobe marker with
// transform 0 and components named 'R', 'G', 'B') are refused and named,
// either sign alone being enough; an Adobe transform of 1 or a JFIF marker
// says YCbCr, and such a file decodes as djpeg decodes it. A grey file is
// grey whatever its markers say.
TEST(Jpeg, RgbCodedFilesAreRefusedAndNamed)
{
    velk_temp_dir tmp;
    const made rgb = cjpeg(tmp, 24, 16, 3, "-rgb");
    ASSERT_TRUE(rgb.ref.ok);
    const std::size_t adobe = find_marker(rgb.file, 0xEE), sof = find_marker(rgb.file, 0xC0),
                      sos = find_marker(rgb.file, 0xDA);
    ASSERT_TRUE(adobe < rgb.file.size() && sof < rgb.file.size() && sos < rgb.file.size());
    const std::size_t transform = adobe + 4 + 11;
    ASSERT_EQ(std::string(rgb.file.begin() + static_cast<long>(adobe) + 4, rgb.file.begin() + static_cast<long>(adobe) + 9),
              "Adobe");
    ASSERT_EQ(rgb.file[transform], 0);
    ASSERT_EQ((bytes{rgb.file[sof + 10], rgb.file[sof + 13], rgb.file[sof + 16]}), (bytes{'R', 'G', 'B'}));

    bytes no_adobe = rgb.file;
    no_adobe.erase(no_adobe.begin() + static_cast<long>(adobe),
                   no_adobe.begin() + static_cast<long>(adobe + 2 + (rgb.file[adobe + 2] << 8 | rgb.file[adobe + 3])));
    bytes numbered = rgb.file; // components 1, 2, 3 in the frame and the scan
    for (int i = 0; i < 3; i++) {
        numbered[sof + 10 + 3 * static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(1 + i);
        numbered[sos + 5 + 2 * static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(1 + i);
    }
    bytes transform_1 = rgb.file;
    transform_1[transform] = 1;
    const bytes jfif = with_segment(rgb.file, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    const made grey = cjpeg(tmp, 21, 19, 1, "-grayscale");
    const bytes grey_adobe = with_segment(grey.file, 0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0});

    struct row {
        const char *name;
        bytes file;
        bool refused;
    };
    const row rows[] = {
        {"as cjpeg -rgb writes it", rgb.file, true},
        {"components R, G, B without the Adobe marker", no_adobe, true},
        {"Adobe transform 0 with components 1, 2, 3", numbered, true},
        {"Adobe transform 1", transform_1, false},
        {"a JFIF marker", jfif, false},
        {"grey with Adobe transform 0", grey_adobe, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const decoded d = decode(r.file);
        EXPECT_EQ(d.ok, !r.refused);
        const char *kind = velk_jpeg_unread_kind(r.file.data(), r.file.size());
        EXPECT_EQ(kind ? std::string(kind) : "", r.refused ? "an RGB-coded JPEG" : "");
        const char *image_kind = velk_image_unread_kind(r.file.data(), r.file.size());
        EXPECT_EQ(image_kind ? std::string(image_kind) : "", r.refused ? "an RGB-coded JPEG" : "");
        if (!r.refused) {
            const decoded ref = djpeg(tmp, r.file);
            ASSERT_TRUE(ref.ok);
            ASSERT_EQ(d.px.size(), ref.px.size());
            EXPECT_LE(max_difference(d.px, ref.px), 2);
        }
    }
}

// A file cut off inside its first scan decodes: the bits it lacks read as
// zeros, exactly as if the file went on with zero bytes (where no restart
// marker is looked for past the cut), so the rows of blocks coded before
// the cut are those of the whole file; a progressive file's later scans
// are missing, and it shows what its first scan gives.
TEST(Jpeg, AScanCutOffDecodesWithZeroBits)
{
    velk_temp_dir tmp;
    struct row {
        const char *cjpeg;
        int channels;
        std::uint32_t rows_before; // pixel rows whose blocks lie before the cut
        bool restarts;
    };
    const row rows[] = {
        {"-sample 2x2", 3, 16, false}, // one row of 16-pixel MCUs
        {"-restart 1", 3, 16, true},   // past the cut, no restart marker comes
        {"-grayscale", 1, 8, false},
        {"-progressive", 3, 0, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.cjpeg);
        const made m = cjpeg(tmp, 64, 64, r.channels, r.cjpeg);
        const decoded whole = decode(m.file);
        ASSERT_TRUE(whole.ok);
        const std::size_t sos = find_marker(m.file, 0xDA);
        const std::size_t data = sos + 2 + (m.file[sos + 2] << 8 | m.file[sos + 3]);
        std::size_t end = data; // the scan's end: the next marker but a stuffed byte or a restart
        while (end + 1 < m.file.size() &&
               (m.file[end] != 0xFF || m.file[end + 1] == 0 || (m.file[end + 1] & 0xF8) == 0xD0))
            end++;
        std::size_t cut = data + (end - data) * 3 / 4;
        while (m.file[cut - 1] == 0xFF) // not between a 0xFF and what follows it
            cut--;
        const bytes cut_off(m.file.begin(), m.file.begin() + static_cast<long>(cut));
        bytes zeros = cut_off;
        zeros.insert(zeros.end(), 65536, 0x00);
        zeros.insert(zeros.end(), {0xFF, 0xD9});
        const decoded d = decode(cut_off), padded = decode(zeros);
        ASSERT_TRUE(d.ok);
        ASSERT_TRUE(padded.ok);
        EXPECT_EQ(d.w, 64u);
        EXPECT_EQ(d.h, 64u);
        if (!r.restarts) {
            EXPECT_EQ(d.px, padded.px);
        }
        const std::size_t top = static_cast<std::size_t>(r.rows_before) * 64 * static_cast<std::size_t>(r.channels);
        EXPECT_TRUE(std::equal(d.px.begin(), d.px.begin() + static_cast<long>(top), whole.px.begin()));
        EXPECT_NE(d.px, whole.px);
    }
}

TEST(Jpeg, EditedStreamsDecodeAsTheOriginal)
{
    // Edits that leave the picture as it was: a missing end-of-image marker,
    // restart markers numbered out of order, scan bounds that a sequential
    // file ignores, a one-component header declaring 2 x 2 sampling, a
    // Huffman segment too short to hold a table.
    velk_temp_dir tmp;
    made colour = cjpeg(tmp, 40, 32, 3, "-restart 1B");
    made grey = cjpeg(tmp, 21, 19, 1, "-grayscale");
    decoded want_colour = decode(colour.file), want_grey = decode(grey.file);
    ASSERT_TRUE(want_colour.ok && want_grey.ok);

    bytes no_eoi = colour.file;
    ASSERT_EQ(no_eoi[no_eoi.size() - 1], 0xD9);
    no_eoi.resize(no_eoi.size() - 2);

    bytes renumbered = colour.file;
    int markers = 0;
    for (std::size_t i = find_marker(renumbered, 0xDA); i + 1 < renumbered.size(); i++)
        if (renumbered[i] == 0xFF && renumbered[i + 1] >= 0xD0 && renumbered[i + 1] <= 0xD7) {
            renumbered[i + 1] = static_cast<std::uint8_t>(0xD7 - (markers++ * 3) % 8);
        }
    ASSERT_GT(markers, 4);

    bytes bounds = colour.file;
    std::size_t sos = find_marker(bounds, 0xDA);
    std::size_t tail = sos + 4 + 1 + 2 * bounds[sos + 4];
    bounds[tail] = 1;
    bounds[tail + 1] = 5;
    bounds[tail + 2] = 0x21;

    bytes grey_sampling = grey.file;
    grey_sampling[find_marker(grey_sampling, 0xC0) + 11] = 0x22;

    bytes short_dht = grey.file;
    bytes seg = {0xFF, 0xC4, 0x00, 0x12};
    seg.insert(seg.end(), 16, 0x01);
    short_dht.insert(short_dht.begin() + 2, seg.begin(), seg.end());

    struct edit {
        const char *name;
        const bytes &file;
        const decoded &want;
    };
    const edit cases[] = {
        {"no end-of-image marker", no_eoi, want_colour},
        {"restart markers out of order", renumbered, want_colour},
        {"sequential scan header with Ss 1, Se 5", bounds, want_colour},
        {"grey header with 2 x 2 sampling", grey_sampling, want_grey},
        {"Huffman segment of length 18", short_dht, want_grey},
    };
    for (const edit &e : cases) {
        SCOPED_TRACE(e.name);
        decoded d = decode(e.file);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.px, e.want.px);
    }
}

TEST(Jpeg, SequentialFilesOfSeveralScans)
{
    // cjpeg writes a sequential file with one scan a component (and one of
    // two components) when given a scan script.
    velk_temp_dir tmp;
    const char *scripts[] = {"0; 1; 2;", "1; 0, 2;"};
    for (const char *script : scripts) {
        SCOPED_TRACE(script);
        std::string path = tmp.file("scans.txt");
        ASSERT_TRUE(oracle::write(path, script, strlen(script)));
        made m = cjpeg(tmp, 45, 29, 3, "-sample 2x1 -scans '" + path + "'");
        ASSERT_TRUE(m.ref.ok);
        decoded d = decode(m.file);
        ASSERT_TRUE(d.ok);
        EXPECT_LE(max_difference(d.px, m.ref.px), 2);
    }
}

TEST(Jpeg, DecodesOneAfterAnotherEachGiveTheirOwnPicture)
{
    // Files that keep every coefficient (progressive ones, and a sequential
    // one of several scans) decoded in turn, larger and smaller after each
    // other and a streamed baseline between them: each matches djpeg, and
    // decoding them again in the other order gives the same bytes.
    struct fixture_case {
        const char *cjpeg;
        std::uint32_t w, h;
        int channels;
    };
    const fixture_case cases[] = {
        {"-progressive -sample 1x1 -quality 100", 203, 61, 3},
        {"-progressive -sample 2x2", 40, 24, 3},
        {"-baseline -quality 85", 67, 45, 3},
        {"-progressive -grayscale", 50, 18, 3},
        {"-progressive -sample 2x1 -quality 95", 310, 90, 3},
        {"-progressive -sample 2x2 -quality 60", 33, 17, 3},
    };
    velk_temp_dir tmp;
    std::vector<made> files;
    std::vector<decoded> first;
    for (const fixture_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cjpeg << " " << c.w << "x" << c.h);
        files.push_back(cjpeg(tmp, c.w, c.h, c.channels, c.cjpeg));
        ASSERT_TRUE(files.back().ref.ok);
        first.push_back(decode(files.back().file));
        ASSERT_TRUE(first.back().ok);
        ASSERT_EQ(first.back().px.size(), files.back().ref.px.size());
        EXPECT_LE(max_difference(first.back().px, files.back().ref.px), 2);
    }
    for (std::size_t i = files.size(); i-- > 0;) {
        SCOPED_TRACE(testing::Message() << cases[i].cjpeg << " again");
        decoded again = decode(files[i].file);
        ASSERT_TRUE(again.ok);
        EXPECT_EQ(again.px, first[i].px);
    }
}

TEST(Jpeg, RefinementScanGivenTwiceDecodesAsDjpeg)
{
    // The last scan of a progressive file (a refinement of the lowest bit)
    // repeated before the end: its correction bits fall on coefficients
    // whose bit is already set, and its runs pass the coefficients the
    // first copy made. djpeg warns of the progression and decodes it.
    velk_temp_dir tmp;
    for (const char *options : {"-progressive -grayscale", "-progressive -sample 2x2 -quality 75"}) {
        SCOPED_TRACE(options);
        made m = cjpeg(tmp, 45, 29, 3, options);
        ASSERT_TRUE(m.ref.ok);
        std::size_t last = m.file.size();
        for (std::size_t i = 2; i + 1 < m.file.size(); i++)
            if (m.file[i] == 0xFF && m.file[i + 1] == 0xDA)
                last = i;
        ASSERT_LT(last, m.file.size());
        bytes twice(m.file.begin(), m.file.end() - 2);
        twice.insert(twice.end(), m.file.begin() + static_cast<std::ptrdiff_t>(last), m.file.end());
        std::string jpg = tmp.file("twice.jpg"), ref = tmp.file("twice.pnm");
        ASSERT_TRUE(oracle::write(jpg, twice.data(), twice.size()));
        ASSERT_TRUE(oracle::run("djpeg -dct float -pnm -outfile '" + ref + "' '" + jpg + "' 2>/dev/null; [ $? -le 2 ]"));
        decoded want;
        want.px = picture_read_pnm(ref, &want.w, &want.h, &want.channels);
        decoded d = decode(twice);
        ASSERT_TRUE(d.ok);
        ASSERT_EQ(d.px.size(), want.px.size());
        EXPECT_NE(d.px, decode(m.file).px);
        EXPECT_LE(max_difference(d.px, want.px), 2);
    }
}

TEST(Jpeg, QuantisationTableStandingAtTheEndIsUsed)
{
    // A table redefined after the scan applies to the whole picture: the
    // file decodes as one with that table from the start.
    velk_temp_dir tmp;
    made m = cjpeg(tmp, 40, 24, 3, "-quality 40");
    const std::size_t dqt = find_marker(m.file, 0xDB);
    ASSERT_EQ(m.file[dqt + 4], 0x00); // 8-bit table 0 first
    bytes ones = {0xFF, 0xDB, 0x00, 0x43, 0x00};
    ones.insert(ones.end(), 64, 1);
    bytes late = m.file;
    late.insert(late.end() - 2, ones.begin(), ones.end());
    bytes early = m.file;
    std::fill(early.begin() + static_cast<long>(dqt + 5), early.begin() + static_cast<long>(dqt + 69), 1);
    decoded a = decode(late), b = decode(early), original = decode(m.file);
    ASSERT_TRUE(a.ok && b.ok && original.ok);
    EXPECT_EQ(a.px, b.px);
    EXPECT_NE(a.px, original.px);
}

// The same coefficients written with short codes (one look-up with their
// value bits, or the end of the block) and with codes of 16 bits (walked bit
// by bit) decode alike, as do two ways of ending a block early: a skip of
// sixteen past the last coefficient and a zero-size symbol of run 3, each
// against the plain end of block.
TEST(Jpeg, ShortAndLongCodesDecodeAlike)
{
    std::uint32_t seed = 12345;
    auto rnd = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
    };
    // Random blocks as runs and values; each is written once ending with the
    // end of block and once with one of the other endings where it can.
    std::vector<std::vector<ac_symbol>> plain, other;
    for (int b = 0; b < 120; b++) {
        std::vector<ac_symbol> syms;
        int k = 1;
        while (k <= 63) {
            int run = rnd(4) == 0 ? rnd(40) : rnd(4);
            if (k + run > 63 || rnd(12) == 0)
                break;
            for (; run > 15; run -= 16, k += 16)
                syms.push_back({0xF0, 0});
            int sz = 1 + (rnd(6) == 0 ? rnd(10) : rnd(3));
            int mag = (1 << (sz - 1)) + rnd(1 << (sz - 1));
            syms.push_back({static_cast<std::uint8_t>(run << 4 | sz), rnd(2) ? mag : -mag});
            k += run + 1;
        }
        std::vector<ac_symbol> alt = syms;
        if (k <= 63) {
            syms.push_back({0x00, 0});
            alt.push_back({k >= 48 ? std::uint8_t{0xF0} : std::uint8_t{0x30}, 0});
        }
        plain.push_back(syms);
        other.push_back(alt);
    }
    const std::size_t n = ac_alphabet().size();
    std::vector<int> short_len(n, 9), long_len(n, 16);
    for (std::size_t i = 0; i < 4; i++)
        short_len[i] = 3;
    decoded want = decode(ac_jpeg(plain, long_len));
    ASSERT_TRUE(want.ok);
    struct spelling {
        const char *name;
        bytes file;
    };
    const spelling cases[] = {
        {"short codes", ac_jpeg(plain, short_len)},
        {"long codes, other endings", ac_jpeg(other, long_len)},
        {"short codes, other endings", ac_jpeg(other, short_len)},
    };
    for (const spelling &c : cases) {
        SCOPED_TRACE(c.name);
        decoded d = decode(c.file);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.px, want.px);
    }
}

// A coefficient whose run takes it past position 63 fails the file; one
// landing on 63 ends its block without an end of block, as does a skip of
// sixteen past 63. The same with short codes (one look-up with their value
// bits) and long ones; a block after them shows where the first one ended.
TEST(Jpeg, RunsPastTheLastCoefficient)
{
    const std::size_t n = ac_alphabet().size();
    std::vector<int> short_len(n, 9), long_len(n, 16);
    for (std::size_t i = 0; i < 4; i++)
        short_len[i] = 3;
    // Three values after runs of 15 leave the next position at 49.
    const std::vector<ac_symbol> to_49 = {{0xF1, 1}, {0xF1, -1}, {0xF1, 1}};
    auto then = [&](ac_symbol last) {
        std::vector<ac_symbol> b = to_49;
        b.push_back(last);
        return b;
    };
    const std::vector<ac_symbol> next = {{0x01, 5}, {0x00, 0}};
    struct run_case {
        const char *name;
        std::vector<ac_symbol> block;
        bool ok;
    };
    const run_case cases[] = {
        {"a value at 64", then({0xF1, -1}), false},
        {"a value at 63", then({0xE1, 1}), true},
        {"a skip to 65", then({0xF0, 0}), true},
    };
    // The second block's samples, the 8 x 8 right half of the picture.
    auto second = [](const decoded &d) {
        bytes half;
        for (std::size_t y = 0; y < 8 && d.px.size() == 16 * 8; y++)
            half.insert(half.end(), d.px.begin() + static_cast<long>(16 * y + 8),
                        d.px.begin() + static_cast<long>(16 * y + 16));
        return half;
    };
    const decoded plain = decode(ac_jpeg({{{0x00, 0}}, next}, long_len));
    ASSERT_TRUE(plain.ok);
    ASSERT_EQ(plain.px.size(), 16u * 8u);
    for (const run_case &c : cases) {
        SCOPED_TRACE(c.name);
        decoded with_short = decode(ac_jpeg({c.block, next}, short_len));
        decoded with_long = decode(ac_jpeg({c.block, next}, long_len));
        EXPECT_EQ(with_short.ok, c.ok);
        EXPECT_EQ(with_long.ok, c.ok);
        if (c.ok && with_short.ok && with_long.ok) {
            EXPECT_EQ(with_short.px, with_long.px);
            EXPECT_EQ(second(with_short), second(plain));
        }
    }
}

TEST(Jpeg, ExactSamplesOfKnownBlocks)
{
    // DC 1016 gives S = 127 and the sample 255; DC 0 the sample 128.
    struct known {
        const char *name;
        bytes file;
        std::uint32_t w, h;
        bytes want; // every pixel
    };
    const std::vector<dc_component> ycc = {{1, 0x11}, {2, 0x11}, {3, 0x11}};
    const known cases[] = {
        {"white", dc_only_jpeg(8, 8, ycc, {{1016}, {0}, {0}}), 8, 8, {255, 255, 255}},
        {"luma 0, Cr 255", dc_only_jpeg(8, 8, ycc, {{-1024}, {0}, {1016}}), 8, 8, {178, 0, 0}},
        {"luma 0, Cb 255", dc_only_jpeg(3, 2, ycc, {{-1024}, {1016}, {0}}), 3, 2, {0, 0, 225}},
        {"grey cropped from 2 x 2 blocks", dc_only_jpeg(9, 9, {{1, 0x11}}, {{-1024}}), 9, 9, {0}},
        {"4:2:0 of one pixel", dc_only_jpeg(1, 1, {{1, 0x22}, {2, 0x11}, {3, 0x11}}, {{0}, {0}, {1016}}), 1, 1,
         {255, 37, 128}},
        {"no end-of-image marker", dc_only_jpeg(8, 8, ycc, {{1016}, {0}, {0}}, 0xC0, false), 8, 8, {255, 255, 255}},
        {"extended sequential frame", dc_only_jpeg(8, 8, ycc, {{1016}, {0}, {0}}, 0xC1), 8, 8, {255, 255, 255}},
    };
    for (const known &k : cases) {
        SCOPED_TRACE(k.name);
        decoded d = decode(k.file);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.w, k.w);
        EXPECT_EQ(d.h, k.h);
        ASSERT_EQ(d.px.size(), k.want.size() * k.w * k.h);
        for (std::size_t i = 0; i < d.px.size(); i++)
            ASSERT_EQ(d.px[i], k.want[i % k.want.size()]) << "byte " << i;
    }
}

TEST(Jpeg, FrameWithoutScanIsMidGrey)
{
    velk_temp_dir tmp;
    for (int channels : {1, 3}) {
        made m = cjpeg(tmp, 19, 11, channels, channels == 1 ? "-grayscale" : "");
        bytes f = m.file;
        f.resize(find_marker(f, 0xDA));
        decoded d = decode(f);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.px, bytes(static_cast<std::size_t>(19) * 11 * channels, 128));
    }
}

TEST(Jpeg, RefusesBrokenStreams)
{
    const std::vector<dc_component> ycc = {{1, 0x11}, {2, 0x11}, {3, 0x11}};
    const bytes good = dc_only_jpeg(16, 8, ycc, {{100, -50}, {7}, {-7}});
    ASSERT_TRUE(decode(good).ok);
    const std::size_t sos = find_marker(good, 0xDA), dht = find_marker(good, 0xC4), dqt = find_marker(good, 0xDB);

    auto edited = [&](std::size_t at, std::initializer_list<std::uint8_t> values) {
        bytes f = good;
        std::size_t i = at;
        for (std::uint8_t v : values)
            f[i++] = v;
        return f;
    };
    auto without = [&](std::size_t at) {
        bytes f = good;
        std::size_t len = static_cast<std::size_t>(f[at + 2] << 8 | f[at + 3]) + 2;
        f.erase(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + len));
        return f;
    };
    // A progressive frame with an AC scan over two components.
    bytes progressive_ac = dc_only_jpeg(8, 8, ycc, {{0}, {0}, {0}}, 0xC2);
    std::size_t psos = find_marker(progressive_ac, 0xDA);
    progressive_ac[psos + 4] = 2;
    progressive_ac.erase(progressive_ac.begin() + static_cast<long>(psos + 9),
                         progressive_ac.begin() + static_cast<long>(psos + 11));
    progressive_ac[psos + 3] -= 2;
    progressive_ac[psos + 9] = 1;   // Ss
    progressive_ac[psos + 10] = 63; // Se

    struct bad {
        const char *name;
        bytes file;
    };
    const bad cases[] = {
        {"segment length 1", edited(dqt + 2, {0, 1})},
        {"segment past the end", edited(dqt + 2, {0xFF, 0xF0})},
        {"Huffman class 2", edited(dht + 4, {0x20})},
        {"Huffman table 4", edited(dht + 4, {0x04})},
        {"Huffman table of more than 256 codes", edited(dht + 5, {0xFF, 0xFF})},
        {"quantisation table 4", edited(dqt + 4, {0x04})},
        {"16-bit quantisation table past its segment", edited(dqt + 4, {0x10})},
        {"scan of no components", edited(sos + 4, {0})},
        {"scan of 5 components", edited(sos + 4, {5})},
        {"scan of a component the frame lacks", edited(sos + 5, {9})},
        {"scan before the frame header", [&] {
             bytes f = good;
             std::size_t sof = find_marker(f, 0xC0);
             bytes frame(f.begin() + static_cast<long>(sof), f.begin() + static_cast<long>(dht));
             f.erase(f.begin() + static_cast<long>(sof), f.begin() + static_cast<long>(dht));
             f.insert(f.end() - 2, frame.begin(), frame.end());
             return f;
         }()},
        {"scan with no Huffman tables", without(dht)},
        {"Huffman code not in the table", edited(sos + 14, {0xFF, 0x00, 0xFF})},
        {"progressive AC scan of two components", progressive_ac},
        {"progressive Ss above Se", [&] {
             bytes f = dc_only_jpeg(8, 8, {{1, 0x11}}, {{0}}, 0xC2);
             std::size_t s = find_marker(f, 0xDA);
             f[s + 7] = 5;
             f[s + 8] = 4;
             return f;
         }()},
    };
    for (const bad &b : cases) {
        SCOPED_TRACE(b.name);
        EXPECT_FALSE(decode(b.file).ok);
    }
}

TEST(Jpeg, RefusesFramesOverTheCapBeforeAllocating)
{
    const std::vector<dc_component> ycc = {{1, 0x11}, {2, 0x11}, {3, 0x11}};
    // The watch sees the coefficients of a frame within the cap.
    long long seen = picture_largest_allocation([&] { EXPECT_TRUE(decode(dc_only_jpeg(64, 64, ycc, {{0}, {0}, {0}})).ok); });
    if (seen >= 0) {
        EXPECT_GE(seen, 64 * 64 * 2);
    }
    // Frame headers of a small file given a size over the cap.
    auto sized = [&](std::uint16_t w, std::uint16_t h, int nf) {
        bytes f = nf == 1 ? dc_only_jpeg(8, 8, {{1, 0x11}}, {{0}}) : dc_only_jpeg(8, 8, ycc, {{0}, {0}, {0}});
        std::size_t sof = find_marker(f, 0xC0);
        f[sof + 5] = static_cast<std::uint8_t>(h >> 8);
        f[sof + 6] = static_cast<std::uint8_t>(h);
        f[sof + 7] = static_cast<std::uint8_t>(w >> 8);
        f[sof + 8] = static_cast<std::uint8_t>(w);
        return f;
    };
    const bytes files[] = {
        sized(65535, 65535, 3),
        sized(9460, 9460, 3),   // 3 x 9460 x 9460 is just over 2^28
        sized(16385, 16384, 1),
    };
    for (const bytes &f : files) {
        long long largest = picture_largest_allocation([&] { EXPECT_FALSE(decode(f).ok); });
        if (largest >= 0) {
            EXPECT_LT(largest, 1 << 20);
        }
    }
}

TEST(Jpeg, ImageDecodeChoosesByTheFirstBytes)
{
    const bytes jpg = dc_only_jpeg(8, 8, {{1, 0x11}}, {{1016}});
    const bytes grey = {10, 20, 30, 40};
    std::size_t n = 0;
    unsigned char *png = velk_png_encode(grey.data(), 2, 2, 1, &n);
    ASSERT_NE(png, nullptr);
    velk_image img{};
    ASSERT_EQ(velk_image_decode(jpg.data(), jpg.size(), &img), 1);
    EXPECT_EQ(img.channels, 1);
    EXPECT_EQ(img.pixels[0], 255);
    velk_free(img.pixels);
    ASSERT_EQ(velk_image_decode(png, n, &img), 1);
    EXPECT_EQ(bytes(img.pixels, img.pixels + 4), grey);
    velk_free(img.pixels);
    velk_free(png);
    EXPECT_EQ(velk_image_decode(jpg.data(), 1, &img), 0);
    EXPECT_EQ(img.pixels, nullptr);
}
