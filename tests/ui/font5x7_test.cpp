// The built-in 5x7 dot font: the table's shape, the glyphs the font's own
// description lists, and the codes outside 32..127.
#include "ui/font5x7.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "gfx/gfx.h"

namespace {

std::array<int, 5> glyph(int code)
{
    const std::uint8_t *g = velk_hud_glyph5x7(code);
    return {g[0], g[1], g[2], g[3], g[4]};
}

TEST(Font5x7, ListedGlyphs)
{
    const std::pair<int, std::array<int, 5>> listed[] = {
        {'A', {0x7e, 0x11, 0x11, 0x11, 0x7e}}, {'0', {0x3e, 0x51, 0x49, 0x45, 0x3e}},
        {'!', {0x00, 0x00, 0x5f, 0x00, 0x00}}, {126, {0x08, 0x08, 0x2a, 0x1c, 0x08}},
        {127, {0, 0, 0, 0, 0}},                {' ', {0, 0, 0, 0, 0}},
    };
    for (const auto &[code, columns] : listed)
        EXPECT_EQ(glyph(code), columns) << code;
}

TEST(Font5x7, TableShape)
{
    // Seven rows, and an eighth under the baseline only for the tails of
    // g, j, p, q and y. Every printable character but the space has ink, and
    // no two of them share a shape.
    const std::string tailed = "gjpqy";
    std::set<std::array<int, 5>> shapes;
    for (int code = 32; code <= 127; code++) {
        const std::array<int, 5> g = glyph(code);
        int ink = 0;
        for (int column : g)
            ink |= column;
        const bool tail = tailed.find(static_cast<char>(code)) != std::string::npos;
        EXPECT_EQ((ink & 0x80) != 0, tail) << code;
        EXPECT_EQ(velk_hud_glyph5x7_rows(code), tail ? 8 : 7) << code;
        EXPECT_EQ(ink != 0, code != ' ' && code != 127) << code;
        if (ink) {
            EXPECT_TRUE(shapes.insert(g).second) << "code " << code << " repeats another glyph";
        }
    }
    // Letters sit on the baseline (row 6) unless they descend: the small
    // letters' bowls start in row 2 and their tails reach row 7; "_" is only
    // row 6.
    EXPECT_EQ(glyph('_'), (std::array<int, 5>{0x40, 0x40, 0x40, 0x40, 0x40}));
    for (int code : {'g', 'p', 'q', 'y'}) {
        int rows = 0;
        for (int column : glyph(code))
            rows |= column;
        EXPECT_EQ(rows, 0xfc) << code << " spans rows 2 to 7";
    }
    for (int code : {'A', 'H', 'Z', '1'}) {
        int rows = 0;
        for (int column : glyph(code))
            rows |= column;
        EXPECT_EQ(rows, 0x7f) << code << " spans all seven rows";
    }
}

TEST(Font5x7, CodesOutsideTheTableGiveTheQuestionMark)
{
    const std::uint8_t *question = velk_hud_glyph5x7('?');
    for (int code : {-1, 0, 10, 31, 128, 200, 255, 0x3042})
        EXPECT_EQ(std::memcmp(velk_hud_glyph5x7(code), question, 5), 0) << code;
    EXPECT_NE(std::memcmp(velk_hud_glyph5x7(32), question, 5), 0);
}

TEST(Font5x7, PutCharLightsTheGlyphsDots)
{
    std::unique_ptr<velk_gfx, void (*)(velk_gfx *)> g(velk_gfx_create(16, 16), velk_gfx_destroy);
    ASSERT_TRUE(g);
    velk_gfx_begin(g.get(), 0);
    put_char(g.get(), 3, 2, 'A', 0xFF0000);
    put_char(g.get(), 9, 2, 7, 0x00FF00); // a control code draws the "?"
    velk_gfx_end(g.get());
    const std::uint32_t *px = velk_gfx_pixels(g.get());
    const int pw = velk_gfx_pixel_width(g.get());
    std::string drawn;
    for (int y = 1; y < 10; y++) {
        for (int x = 2; x < 15; x++) {
            std::uint32_t c = px[y * pw + x];
            drawn += (c >> 16 & 255) > 128 ? 'A' : (c >> 8 & 255) > 128 ? '?' : '.';
        }
        drawn += '\n';
    }
    EXPECT_EQ(drawn, ".............\n"
                     "..AAA...???..\n"
                     ".A...A.?...?.\n"
                     ".A...A.....?.\n"
                     ".A...A....?..\n"
                     ".AAAAA...?...\n"
                     ".A...A.......\n"
                     ".A...A...?...\n"
                     ".............\n");
}

} // namespace
