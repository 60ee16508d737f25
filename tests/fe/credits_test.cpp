// Boot logos (their phases, fades and skip rules on both editions' rates)
// and the credits roll from a credits overlay built here: its line table,
// every refusal of a damaged file, the roll's clock and scroll.
#include "fe/credits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "extract/assets.h"
#include "extract/region.h"
#include "fe/fe_fixture.h"
#include "fe/logos.h"
#include "sampledisc/bytes.h"
#include "sampledisc/design_credits.h"
#include "sampledisc/design_guest.h"

namespace {

struct credits_case : testing::Test {
    fe_world world;
};

TEST_F(credits_case, logos)
{
    // PAL: 50 ticks in, one step, 50 standing, 50 out: 151 a logo, five logos.
    // Japanese: 60 ticks each and four logos.
    struct {
        int edition;
        std::vector<int> presses; // ticks (from 1) with the skip pressed
        int done_at;              // the tick the sequence is done
        int index_after_151;
    } cases[] = {
        {VELK_REGION_PAL, {}, 755, 1},
        {VELK_REGION_JA, {}, 724, 0},
        {VELK_REGION_PAL, {10}, 10, 5},
        {VELK_REGION_PAL, {151}, 755, 1}, // on the tick that ends a logo: not looked at
        {VELK_REGION_PAL, {151, 152}, 152, 1},
    };
    for (const auto &c : cases) {
        velk_region_set(c.edition);
        velk_logos logos;
        velk_logos_init(&logos);
        int done = 0, after151 = -1;
        for (int tick = 1; tick <= 1000 && !done; tick++) {
            bool skip = false;
            for (int p : c.presses)
                skip |= p == tick;
            velk_logos_tick(&logos, skip);
            if (tick == 151)
                after151 = logos.index;
            if (velk_logos_done(&logos))
                done = tick;
        }
        EXPECT_EQ(done, c.done_at) << c.edition << " " << c.presses.size();
        if (c.done_at > 151) {
            EXPECT_EQ(after151, c.index_after_151);
        }
    }
    // The darkness: from black in, clear standing, to black out.
    velk_region_set(VELK_REGION_PAL);
    velk_logos logos;
    velk_logos_init(&logos);
    EXPECT_EQ(velk_logos_fade(&logos), 255);
    for (int i = 0; i < 25; i++)
        velk_logos_tick(&logos, 0);
    EXPECT_EQ(velk_logos_fade(&logos), 255 - 25 * 255 / 50);
    for (int i = 0; i < 50; i++)
        velk_logos_tick(&logos, 0);
    EXPECT_EQ(logos.phase, 2);
    EXPECT_EQ(velk_logos_fade(&logos), 0);
    for (int i = 0; i < 51; i++)
        velk_logos_tick(&logos, 0);
    EXPECT_EQ(logos.phase, 3);
    EXPECT_EQ(velk_logos_fade(&logos), 25 * 255 / 50);
}

constexpr std::uint32_t BASE = 0x8009CCA8u;
constexpr std::uint32_t TABLE = 0x8009E71Cu - BASE;

// A credits overlay: the header, then an image of `size` bytes holding the
// line table's entries (x, y, text offset in the image; -1: an address past
// the image) and the texts.
struct dbi {
    sd_bytes image;
    explicit dbi(std::size_t size) : image(size, 0) {}
    void line(int i, int x, int y, std::int64_t text)
    {
        std::size_t at = TABLE + 12 * static_cast<std::size_t>(i);
        std::uint32_t addr = text < 0 ? BASE + static_cast<std::uint32_t>(image.size()) : BASE + std::uint32_t(text);
        const std::uint8_t e[12] = {std::uint8_t(x), std::uint8_t(x >> 8), std::uint8_t(y), std::uint8_t(y >> 8),
                                    0, 0, 0, 0, std::uint8_t(addr), std::uint8_t(addr >> 8),
                                    std::uint8_t(addr >> 16), std::uint8_t(addr >> 24)};
        std::copy(e, e + 12, image.begin() + static_cast<std::ptrdiff_t>(at));
    }
    void text(std::size_t at, const std::string &s) { std::copy(s.begin(), s.end(), image.begin() + at); }
    sd_bytes file(std::uint32_t declared = 0) const
    {
        sd_bytes b;
        sd_put_bytes(b, "DBI_", 4);
        sd_put32(b, declared ? declared : static_cast<std::uint32_t>(image.size()));
        sd_put32(b, 0);
        b.insert(b.end(), image.begin(), image.end());
        return b;
    }
};

TEST_F(credits_case, overlay_lines_and_refusals)
{
    dbi d(0x2000);
    d.text(0x1C00, "PRODUCED BY");
    d.text(0x1C20, std::string(60, 'A'));
    d.line(0, -5, 10, 0x1C00);
    d.line(1, 12, 30, 0x1C20);
    d.line(2, 0, 50, 0x1FFE); // runs to the image's end without a NUL
    d.text(0x1FFE, "ZZ");
    d.line(3, 0, 70, -1);     // the first entry whose text is outside ends the table
    d.line(4, 0, 90, 0x1C00);
    velk_credits cr;
    sd_bytes f = d.file();
    ASSERT_TRUE(velk_credits_load(&cr, f.data(), f.size()));
    ASSERT_EQ(cr.count, 3);
    EXPECT_EQ(cr.lines[0].x, -5);
    EXPECT_EQ(cr.lines[0].y, 10);
    EXPECT_STREQ(cr.lines[0].text, "PRODUCED BY");
    EXPECT_EQ(std::string(cr.lines[1].text), std::string(47, 'A'));
    EXPECT_STREQ(cr.lines[2].text, "ZZ");

    // Refusals: too short, another magic, shorter than declared, a first
    // entry pointing outside, a table that does not fit.
    EXPECT_FALSE(velk_credits_load(&cr, f.data(), 11));
    sd_bytes bad = f;
    bad[0] = 'X';
    EXPECT_FALSE(velk_credits_load(&cr, bad.data(), bad.size()));
    sd_bytes big = d.file(0x2001);
    EXPECT_FALSE(velk_credits_load(&cr, big.data(), big.size()));
    dbi outside(0x2000);
    outside.line(0, 0, 0, -1);
    sd_bytes o = outside.file();
    EXPECT_FALSE(velk_credits_load(&cr, o.data(), o.size()));
    EXPECT_EQ(cr.count, 0);
    dbi tiny(TABLE + 6);
    sd_bytes t = tiny.file();
    EXPECT_FALSE(velk_credits_load(&cr, t.data(), t.size()));
    EXPECT_FALSE(velk_credits_load(&cr, nullptr, 0));

    // At most 256 lines.
    dbi full(0x3000);
    full.text(0x2F00, "X");
    for (int i = 0; i < 300; i++)
        full.line(i, 0, i, 0x2F00);
    sd_bytes ff = full.file();
    ASSERT_TRUE(velk_credits_load(&cr, ff.data(), ff.size()));
    EXPECT_EQ(cr.count, VELK_CREDITS_LINES);

    // Through the asset store, as the engine opens it.
    ui_write(world.scratch.path + "/disc", "BIN1/ENDING.DBI", std::string(f.begin(), f.end()));
    velk_assets *store = velk_assets_open((world.scratch.path + "/disc").c_str());
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(velk_credits_open(&cr, store));
    EXPECT_EQ(cr.count, 3);
    velk_assets_close(store);
    EXPECT_FALSE(velk_credits_open(&cr, nullptr));
}

// The sample disc's credits overlay, read through the asset store as the
// engine opens it, holds the lines its generator designed.
TEST_F(credits_case, sample_disc_roll)
{
    velk_assets *store = velk_assets_open(VELK_SAMPLEDISC_DIR "/rivombalatero-sample");
    ASSERT_NE(store, nullptr);
    velk_credits cr;
    ASSERT_TRUE(velk_credits_open(&cr, store));
    velk_assets_close(store);
    const sd_credits_design design = sd_credits_design_of();
    ASSERT_EQ(cr.count, static_cast<int>(design.lines.size()));
    for (int i = 0; i < cr.count; i++) {
        EXPECT_EQ(cr.lines[i].x, design.lines[i].x) << i;
        EXPECT_EQ(cr.lines[i].y, design.lines[i].y) << i;
        EXPECT_EQ(cr.lines[i].text, design.lines[i].text) << i;
    }
}

// The sample disc's credits font as the roll draws it, a glyph where its pen
// stands and the pen 10 pixels on: every letter's strokes stand in the
// middle of those 10 pixels (narrow ones too), so that no letter leans on the
// one before it and leaves a gap like a space after it ("Movi es").
TEST_F(credits_case, sample_disc_font_stands_in_the_pens_steps)
{
    const sd_credits_design design = sd_credits_design_of();
    const sd_picture sheet = sd_credit_sheet();
    for (int c = 33; c < 127; c++) {
        const std::uint8_t *g = design.glyphs[c - 32];
        int first = 1000, last = -1;
        for (int y = g[1]; y < g[1] + g[3]; y++)
            for (int x = g[0]; x < g[0] + g[2]; x++)
                if (sheet.indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(sheet.width) +
                                  static_cast<std::size_t>(x)] == 1) {
                    first = std::min(first, x - g[0]);
                    last = std::max(last, x - g[0]);
                }
        ASSERT_GE(last, first) << "no strokes in '" << static_cast<char>(c) << "'";
        // A full-width letter's strokes run over pixels 1..9 of its 10.
        EXPECT_NEAR((first + last) / 2.0, 5.0, 1.0)
            << "'" << static_cast<char>(c) << "': strokes over pixels " << first << ".." << last;
    }
}

TEST_F(credits_case, roll_clock_and_scroll)
{
    velk_credits cr{};
    cr.count = 1;
    cr.lines[0].y = 40;
    EXPECT_EQ(velk_credits_line_y(&cr, 0), 40 + 256);
    for (int i = 0; i < 6252; i++)
        velk_credits_tick(&cr, 0);
    EXPECT_FALSE(cr.done);
    EXPECT_EQ(velk_credits_line_y(&cr, 0), 40 + 256 - 6252);
    velk_credits_tick(&cr, 0);
    EXPECT_TRUE(cr.done);
    velk_credits_tick(&cr, 1);
    EXPECT_TRUE(cr.skipped);
    int at = cr.ticks;
    velk_credits_tick(&cr, 0);
    EXPECT_EQ(cr.ticks, at);
    // NTSC runs 7580 ticks; the Japanese edition scrolls a pixel every two.
    velk_region_set(VELK_REGION_NTSC_U);
    velk_credits ntsc{};
    for (int i = 0; i < 7580; i++)
        velk_credits_tick(&ntsc, 0);
    EXPECT_FALSE(ntsc.done);
    velk_region_set(VELK_REGION_JA);
    cr.ticks = 101;
    EXPECT_EQ(velk_credits_line_y(&cr, 0), 40 + 256 - 50);
}

} // namespace
