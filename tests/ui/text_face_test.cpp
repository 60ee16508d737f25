// Text faces: lazy loading and the missing-face warning, UTF-8 measuring with
// kerning, strings drawn as one quad read back from the software frame, the
// outline at uneven resolutions, and the 96-entry text-texture cache.
#include "ui/text_face.h"
#include "ui/ui_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/temp_dir.h"
#include "ui/text_fixture.h"
#include "ui/ui_support.h"

namespace {

// One frame drawn by fn.
template <typename F> void frame(velk_gfx *g, F fn)
{
    velk_gfx_begin(g, 0);
    fn();
    velk_gfx_end(g);
}

// The texture a single draw lands in (0 when nothing was submitted).
int drawn_texture(velk_gfx *g, const char *str, int size = 10, std::uint32_t colour = 0xFF0000,
                  std::uint32_t outline = VELK_TEXT_NO_OUTLINE)
{
    auto polys = text_capture([&] { velk_font_text_draw(g, 0, str, 10, 10, size, colour, outline); });
    return polys.size() == 1 ? polys[0].texture : 0;
}

} // namespace

TEST(TextFace, CjkTest)
{
    struct {
        const char *text;
        int cjk;
    } cases[] = {
        {nullptr, 0},           {"", 0},
        {"PLAY", 0},            {"\xC3\xA9t\xC3\xA9", 0},    // two-byte characters only
        {"\xE3\x81\x82", 1},    {"ok \xEF\xBC\x81", 1},      // hiragana, a full-width mark
        {"\xE2\x80\x94", 0},    {"\xF0\x9F\x98\x80", 0},     // below U+3000, four-byte
    };
    for (const auto &c : cases)
        EXPECT_EQ(velk_text_is_cjk(c.text), c.cjk) << (c.text ? c.text : "(null)");
}

TEST(TextFace, MissingFaceWarnsOnceAndDrawsNothing)
{
    text_isolated([] {
        velk_temp_dir dir;
        text_use_faces(dir.path, 0x1); // only face 0 is there
        std::uint32_t from = velk_log_count();
        EXPECT_FALSE(velk_font_text_available(1));
        EXPECT_FALSE(velk_font_text_available(1)); // never retried
        EXPECT_EQ(velk_font_text_width(nullptr, 1, "AB", 10), 0);
        text_gfx g(velk_gfx_create(64, 64));
        EXPECT_FALSE(velk_font_text_draw(g.get(), 1, "AB", 0, 0, 10, 0xFFFFFF, 0));
        EXPECT_FALSE(velk_font_text_draw_centred(g.get(), 1, "AB", 0, 0, 10, 0xFFFFFF, 0));
        std::string want = "font: " + dir.path + "/RubikMonoOne-Regular.ttf: cannot read the file "
                                                 "(the built-in font draws instead)";
        EXPECT_EQ(ui_log_lines(from, want.c_str()), 1);
        EXPECT_EQ(ui_log_lines(from, "font:"), 1) << "one warning, however often the face is asked for";
        EXPECT_TRUE(velk_font_text_available(0));
        EXPECT_FALSE(velk_font_text_available(-1));
        EXPECT_FALSE(velk_font_text_available(4));
    });
}

TEST(TextFace, DamagedFaceSaysWhy)
{
    text_isolated([] {
        velk_temp_dir dir;
        ASSERT_TRUE(velk_write_file(dir.file("DotGothic16-Regular.ttf").c_str(), "ttcf\0\0\0\0\0\0\0\0\0\0\0\0", 16, 1));
        setenv("VELK_FONTS", dir.path.c_str(), 1);
        std::uint32_t from = velk_log_count();
        EXPECT_FALSE(velk_font_text_available(3));
        EXPECT_EQ(ui_log_lines(from, "DotGothic16-Regular.ttf: a font collection (.ttc) is not read"), 1);
    });
}

// A face draws UTF-8: a capital written with its accent's escape, as the
// key texts are, is measured and drawn as the accented letter (the test
// face has no glyph for it: one notdef, not the A's bar and a notdef).
TEST(TextFace, EscapedCapitalsAreTheirLetters)
{
    text_isolated([] {
        velk_temp_dir dir;
        text_use_faces(dir.path);
        EXPECT_EQ(velk_font_text_width(nullptr, 0, "A`", 10), velk_font_text_width(nullptr, 0, "\xC3\x80", 10));
        EXPECT_EQ(velk_font_text_width(nullptr, 0, "A`", 10), 6);
        EXPECT_EQ(velk_font_text_width(nullptr, 0, "B`", 10), 12); // no capital B with a grave
        text_gfx g(velk_gfx_create(64, 64));
        auto polys = [&](const char *text) {
            return text_capture([&] { velk_font_text_draw(g.get(), 0, text, 10, 10, 10, 0xFF0000, VELK_TEXT_NO_OUTLINE); });
        };
        const auto escaped = polys("A`B"), utf8 = polys("\xC3\x80" "B");
        ASSERT_EQ(escaped.size(), 1u);
        ASSERT_EQ(utf8.size(), 1u);
        EXPECT_EQ(escaped[0].texture, utf8[0].texture) << "one cached text for both";
    });
}

TEST(TextFace, FolderOrder)
{
    // $VELK_FONTS goes before the folder given by the engine; an empty one
    // counts as unset.
    text_isolated([] {
        velk_temp_dir good, empty;
        text_use_faces(good.path);
        setenv("VELK_FONTS", "", 1);
        velk_font_text_set_dir(good.path.c_str());
        EXPECT_TRUE(velk_font_text_available(0));
        setenv("VELK_FONTS", empty.path.c_str(), 1);
        EXPECT_FALSE(velk_font_text_available(1));
    });
}

TEST(TextFace, Widths)
{
    text_isolated([] {
        velk_temp_dir dir;
        text_use_faces(dir.path);
        struct {
            const char *text;
            int size, width;
        } cases[] = {
            {"A", 10, 6},
            {"AB", 10, 11},         // the bars kern by a tenth of an em
            {"A A", 10, 15},        // no pair across the space
            {"A", 7, 5},            // 4.2 taken up to a whole pixel
            {"\xC3" "A", 20, 17},   // a lone lead byte is code point 3, then the A
            {"\xE3\x81\x82", 10, 10},
            {"\x80" "A", 10, 12},   // a stray continuation byte is a character of its own
            {"", 10, 0},
            {nullptr, 10, 0},
        };
        for (const auto &c : cases)
            EXPECT_EQ(velk_font_text_width(nullptr, 0, c.text, c.size), c.width) << (c.text ? c.text : "(null)");
    });
}

TEST(TextFace, DrawsTheGlyphsWhereThePenIs)
{
    text_isolated([] {
        velk_temp_dir dir;
        text_use_faces(dir.path);
        text_gfx g(velk_gfx_create(64, 32));
        frame(g.get(), [&] {
            EXPECT_TRUE(velk_font_text_draw(g.get(), 0, "I", 10, 10, 10, 0xFF0000, VELK_TEXT_NO_OUTLINE));
            EXPECT_TRUE(velk_font_text_draw(g.get(), 3, "\xE3\x81\x82", 30, 10, 10, 0xFF0000, 0x00FF00));
        });
        // The bar covers pen + 1 .. pen + 5 and the seven rows above the
        // baseline, which lies 8 rows (the ascender) under y.
        EXPECT_EQ(text_picture(g.get(), 9, 9, 7, 10),
                  ".......\n"
                  ".......\n"
                  "..TTTT.\n"
                  "..TTTT.\n"
                  "..TTTT.\n"
                  "..TTTT.\n"
                  "..TTTT.\n"
                  "..TTTT.\n"
                  "..TTTT.\n"
                  ".......\n");
        // The square fills the em from the ascender line to the descender,
        // ringed by one unit of outline, corners included.
        EXPECT_EQ(text_picture(g.get(), 29, 9, 13, 13),
                  "OOOOOOOOOOOO.\n"
                  "OTTTTTTTTTTO.\n"
                  "OTTTTTTTTTTO.\n"
                  "OTTTTTTTTTTO.\n"
                  "OTTTTTTTTTTO.\n"
                  "OTTTTTTTTTTO.\n"
                  "OTTTTTTTTTTO.\n"
                  "OTTTTTTTTTTO.\n"
                  "OTTTTTTTTTTO.\n"
                  "OTTTTTTTTTTO.\n"
                  "OTTTTTTTTTTO.\n"
                  "OOOOOOOOOOOO.\n"
                  ".............\n");
    });
}

TEST(TextFace, QuadGeometry)
{
    text_isolated([] {
        velk_temp_dir dir;
        text_use_faces(dir.path);
        text_gfx g(velk_gfx_create(128, 64));
        velk_gfx_begin(g.get(), 0);
        auto polys = text_capture([&] {
            velk_font_text_draw(g.get(), 0, "I", 20, 10, 10, 0xFF0000, VELK_TEXT_NO_OUTLINE);
            velk_font_text_draw(g.get(), 0, "I", 20, 10, 10, 0xFF0000, 0x000000);
            // The square is one em wide: 41 pixels at size 41.
            velk_font_text_draw_centred(g.get(), 3, "\xE3\x81\x82", 60, 10, 41, 0xFF0000, VELK_TEXT_NO_OUTLINE);
        });
        velk_gfx_end(g.get());
        ASSERT_EQ(polys.size(), 3u);
        // No outline: one empty column and the pen's first pixel to the left
        // of x, two rows above the ascender line; "I" rasterises 8 columns
        // (6 of advance + 2) and 10 + 4 rows.
        const dumped_poly &a = polys[0];
        EXPECT_FLOAT_EQ(a.x[0], 18.0f);
        EXPECT_FLOAT_EQ(a.y[0], 8.0f);
        EXPECT_FLOAT_EQ(a.x[1] - a.x[0], 10.0f);
        EXPECT_FLOAT_EQ(a.y[2] - a.y[0], 14.0f);
        EXPECT_FLOAT_EQ(a.u[1], 10.0f);
        EXPECT_FLOAT_EQ(a.v[2], 14.0f);
        EXPECT_EQ(a.colour[0], 0x808080u);
        EXPECT_EQ(a.depth, 0);
        // An outline (black counts) pads one more unit on every side.
        const dumped_poly &b = polys[1];
        EXPECT_NE(b.texture, a.texture);
        EXPECT_FLOAT_EQ(b.x[0], 17.0f);
        EXPECT_FLOAT_EQ(b.y[0], 7.0f);
        EXPECT_FLOAT_EQ(b.x[1] - b.x[0], 12.0f);
        EXPECT_FLOAT_EQ(b.y[2] - b.y[0], 16.0f);
        // A string 41 pixels wide starts 20 to the left of x.
        EXPECT_EQ(velk_font_text_width(g.get(), 3, "\xE3\x81\x82", 41), 41);
        EXPECT_FLOAT_EQ(polys[2].x[0], 60.0f - 20.0f - 2.0f);
    });
}

TEST(TextFace, WideUnitsKeepTheOutlineOneUnitThick)
{
    // Two frame pixels a drawing unit across, one down: the source is
    // rasterised at the vertical resolution and resampled to twice as many
    // columns; the outline is two texels at the sides, one at top and bottom.
    text_isolated([] {
        velk_temp_dir dir;
        text_use_faces(dir.path);
        text_gfx g(velk_gfx_create(256, 64));
        text_gfx square(velk_gfx_create(128, 64));
        velk_gfx_set_view(g.get(), 128, 64);
        float xs = 0, ys = 0;
        velk_gfx_unit_pixels(g.get(), &xs, &ys);
        ASSERT_EQ(xs, 2.0f);
        ASSERT_EQ(ys, 1.0f);
        velk_gfx_begin(g.get(), 0);
        velk_gfx_begin(square.get(), 0);
        auto polys = text_capture([&] {
            velk_font_text_draw(g.get(), 0, "I", 20, 10, 10, 0xFF0000, 0x00FF00);
            velk_font_text_draw(square.get(), 0, "I", 20, 10, 10, 0xFF0000, 0x00FF00);
        });
        velk_gfx_end(g.get());
        velk_gfx_end(square.get());
        ASSERT_EQ(polys.size(), 2u);
        const dumped_poly &wide = polys[0], &even = polys[1];
        // 8 source columns: 16 texels plus 3 empty and outline columns a side,
        // against 8 plus 2 a side.
        EXPECT_FLOAT_EQ(wide.u[1], 22.0f);
        EXPECT_FLOAT_EQ(even.u[1], 12.0f);
        EXPECT_FLOAT_EQ(wide.v[2], even.v[2]);
        // In drawing units: the pen origin, one source pixel (two texels)
        // after the three padding texels, falls on x.
        EXPECT_FLOAT_EQ(wide.x[1] - wide.x[0], 11.0f);
        EXPECT_FLOAT_EQ(wide.x[0], 20.0f - (2.0f + 3.0f) / 2.0f);

        velk_texture *t = velk_gfx_texture(g.get(), wide.texture);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->width, 22);
        auto at = [&](int x, int y) {
            const std::uint8_t *p = t->rgba + (static_cast<std::size_t>(y) * t->width + x) * 4;
            return p[3] == 0 ? '.' : p[0] ? 'T' : 'O';
        };
        // Row 9 crosses the bar: texels of source columns 2..5 are text.
        std::string row;
        for (int x = 0; x < t->width; x++)
            row += at(x, 9);
        EXPECT_EQ(row, ".....OOTTTTTTTTOO.....");
        std::string column;
        for (int y = 0; y < t->height; y++)
            column += at(8, y);
        EXPECT_EQ(column, "...OTTTTTTTO....");
    });
}

TEST(TextFace, CacheHitsAndKeys)
{
    text_isolated([] {
        velk_temp_dir dir;
        text_use_faces(dir.path);
        text_gfx g(velk_gfx_create(128, 64));
        velk_gfx_begin(g.get(), 0);
        int first = drawn_texture(g.get(), "AB");
        ASSERT_NE(first, 0);
        EXPECT_EQ(drawn_texture(g.get(), "AB"), first);
        // Each key makes an entry of its own.
        int variants[] = {
            drawn_texture(g.get(), "BA"),
            drawn_texture(g.get(), "AB", 11),
            drawn_texture(g.get(), "AB", 10, 0x00FF00),
            drawn_texture(g.get(), "AB", 10, 0xFF0000, 0x000000),
            drawn_texture(g.get(), "AB", 10, 0xFF0000, 0x0000FF),
        };
        for (int id : variants) {
            EXPECT_NE(id, 0);
            EXPECT_NE(id, first);
        }
        // A new resolution misses too.
        velk_gfx_set_view(g.get(), 64, 64);
        int wide = drawn_texture(g.get(), "AB");
        EXPECT_NE(wide, first);
        velk_gfx_set_view(g.get(), 0, 0);
        EXPECT_EQ(drawn_texture(g.get(), "AB"), first);
        velk_gfx_end(g.get());
    });
}

TEST(TextFace, CacheEvictsTheLeastRecentlyDrawn)
{
    text_isolated([] {
        velk_temp_dir dir;
        text_use_faces(dir.path);
        text_gfx g(velk_gfx_create(128, 64));
        velk_gfx_begin(g.get(), 0);
        std::vector<int> ids;
        for (int i = 0; i < 96; i++)
            ids.push_back(drawn_texture(g.get(), ("A" + std::to_string(i)).c_str()));
        EXPECT_EQ(drawn_texture(g.get(), "A0"), ids[0]); // a hit: now the newest
        int extra = drawn_texture(g.get(), "fresh");
        EXPECT_NE(extra, 0);
        EXPECT_EQ(velk_gfx_texture(g.get(), ids[1]), nullptr) << "the oldest entry's texture is freed";
        EXPECT_NE(velk_gfx_texture(g.get(), ids[0]), nullptr);
        EXPECT_EQ(drawn_texture(g.get(), "A0"), ids[0]);
        EXPECT_EQ(drawn_texture(g.get(), "A2"), ids[2]);
        int again = drawn_texture(g.get(), "A1"); // rasterised anew, evicting A3
        EXPECT_NE(again, ids[1]);
        EXPECT_EQ(velk_gfx_texture(g.get(), ids[3]), nullptr);
        velk_gfx_end(g.get());
    });
}

TEST(TextFace, ReleaseFreesOnlyThatRenderersTextures)
{
    text_isolated([] {
        velk_temp_dir dir;
        text_use_faces(dir.path);
        text_gfx a(velk_gfx_create(64, 64)), b(velk_gfx_create(64, 64));
        velk_gfx_begin(a.get(), 0);
        velk_gfx_begin(b.get(), 0);
        int in_a = drawn_texture(a.get(), "AB"), in_b = drawn_texture(b.get(), "AB");
        ASSERT_NE(in_a, 0);
        ASSERT_NE(in_b, 0);
        velk_font_text_release(a.get());
        EXPECT_EQ(velk_gfx_texture(a.get(), in_a), nullptr);
        EXPECT_NE(velk_gfx_texture(b.get(), in_b), nullptr);
        EXPECT_EQ(drawn_texture(b.get(), "AB"), in_b);
        int redrawn = drawn_texture(a.get(), "AB");
        EXPECT_NE(redrawn, 0);
        EXPECT_NE(redrawn, in_a);
        velk_gfx_end(a.get());
        velk_gfx_end(b.get());
    });
}

TEST(TextFace, RefusedStrings)
{
    text_isolated([] {
        velk_temp_dir dir;
        text_use_faces(dir.path);
        text_gfx g(velk_gfx_create(1024, 64));
        velk_gfx_begin(g.get(), 0);
        std::string longest(319, 'I');
        EXPECT_TRUE(velk_font_text_draw(g.get(), 0, longest.c_str(), 0, 10, 1, 0xFFFFFF, VELK_TEXT_NO_OUTLINE));
        std::string too_long(320, 'I');
        EXPECT_FALSE(velk_font_text_draw(g.get(), 0, too_long.c_str(), 0, 10, 1, 0xFFFFFF, VELK_TEXT_NO_OUTLINE));
        EXPECT_FALSE(velk_font_text_draw(g.get(), 0, "", 0, 10, 10, 0xFFFFFF, VELK_TEXT_NO_OUTLINE));
        EXPECT_FALSE(velk_font_text_draw(g.get(), 0, nullptr, 0, 10, 10, 0xFFFFFF, VELK_TEXT_NO_OUTLINE));
        EXPECT_FALSE(velk_font_text_draw(g.get(), 0, "A", 0, 10, 0, 0xFFFFFF, VELK_TEXT_NO_OUTLINE));
        // Taller than 1024 rows, wider than 8190 source pixels.
        EXPECT_FALSE(velk_font_text_draw(g.get(), 0, "A", 0, 10, 1100, 0xFFFFFF, VELK_TEXT_NO_OUTLINE));
        for (int size : {30, 60}) // a texture over 4096 texels; a source over 8190 pixels
            EXPECT_FALSE(velk_font_text_draw(g.get(), 0, std::string(300, 'A').c_str(), 0, 10, size, 0xFFFFFF,
                                             VELK_TEXT_NO_OUTLINE));
        // Without a renderer nothing can be uploaded.
        EXPECT_FALSE(velk_font_text_draw(nullptr, 0, "A", 0, 10, 10, 0xFFFFFF, VELK_TEXT_NO_OUTLINE));
        velk_gfx_end(g.get());
    });
}

TEST(TextFace, InstalledFaces)
{
    // The faces the build copies beside the executable, Japanese included.
    std::string fonts = std::string(VELK_BINARY_DIR) + "/bin/fonts";
    for (const char *name : TEXT_FACE_FILES)
        if (access((fonts + "/" + name).c_str(), R_OK) != 0)
            GTEST_SKIP() << name << " is not installed (tools/deps.sh fetches it)";
    text_isolated([&] {
        unsetenv("VELK_FONTS");
        velk_font_text_set_dir(fonts.c_str());
        for (int face = 0; face < VELK_FONT_FACES; face++)
            EXPECT_TRUE(velk_font_text_available(face)) << face;
        const char *hello = "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF"; // five kana
        ASSERT_TRUE(velk_text_is_cjk(hello));
        int w = velk_font_text_width(nullptr, 3, hello, 16);
        EXPECT_GE(w, 5 * 12);
        EXPECT_LE(w, 5 * 17);
        text_gfx g(velk_gfx_create(160, 48));
        frame(g.get(), [&] { EXPECT_TRUE(velk_font_text_draw(g.get(), 3, hello, 10, 10, 16, 0xFF0000, 0x00FF00)); });
        // Text and outline only inside the measured box (one unit of outline
        // around the ascender-to-descender band), and each kana has ink.
        std::string pic = text_picture(g.get(), 0, 0, 160, 48);
        int inked[5] = {};
        for (int y = 0; y < 48; y++)
            for (int x = 0; x < 160; x++) {
                char c = pic[static_cast<std::size_t>(y) * 161 + x];
                if (c == '.')
                    continue;
                EXPECT_TRUE(x >= 7 && x <= 10 + w + 3 && y >= 7 && y <= 10 + 2 * 16) << x << "," << y;
                if (c == 'T' && x >= 10 && x < 10 + w)
                    inked[(x - 10) * 5 / w]++;
            }
        for (int k = 0; k < 5; k++)
            EXPECT_GT(inked[k], 10) << "kana " << k;
        // The 5x7 UI text hands Japanese text whole to this face at 9 pixels.
        EXPECT_EQ(velk_ui_text_width(hello), velk_font_text_width(nullptr, 3, hello, 9));
        EXPECT_GT(velk_ui_text_width(hello), 5 * 6);
        // Every face measures Latin text.
        for (int face = 0; face < 3; face++)
            EXPECT_GT(velk_font_text_width(nullptr, face, "PLAY", 12), 12) << face;
    });
}
