// The menu letter font: the sample disc's letter strips cut into letters with
// their spacing, synthesised letters and the row font's digits (golden atlas,
// VELK_REBASELINE=1 writes it anew), small strips written here for the
// cutter's rules, and the editable font files written, overridden and read.
#include "ui/art_font.h"

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codec/texture.h"
#include "codec/vdat.h"
#include "extract/assets.h"
#include "game/content.h"
#include "gfx/gfx.h"
#include "sampledisc/design_letters.h"
#include "sampledisc/dfs_writer.h"
#include "sampledisc/manifest_fixture.h"
#include "sampledisc/tim_writer.h"
#include "support/temp_dir.h"
#include "ui/data.h"
#include "ui/font5x7.h"
#include "ui/ui_support.h"
#include "util/dirs.h"

namespace {

struct gfx_free {
    void operator()(velk_gfx *g) const { velk_gfx_destroy(g); }
};
using gfx_ptr = std::unique_ptr<velk_gfx, gfx_free>;

const velk_texture *atlas_of(velk_gfx *gfx, const velk_art_font &f)
{
    return velk_gfx_texture(gfx, static_cast<velk_texture_id>(f.texture));
}

int px(const velk_texture *t, const velk_art_glyph &g, int x, int y)
{
    return t->indexed[static_cast<std::size_t>(g.y + y) * t->width + g.x + x];
}

// The first and last inked columns of a 5x7 letter.
void ink(int code, int *first, int *last)
{
    const std::uint8_t *g = velk_hud_glyph5x7(code);
    *first = 5;
    *last = -1;
    for (int c = 0; c < 5; c++)
        if (g[c]) {
            *first = std::min(*first, c);
            *last = c;
        }
}

void check_golden(const std::string &name, const velk_texture *t, int width)
{
    // Indices as fixed greys, so that the picture shows the cut alone.
    static const std::uint8_t GREY[5] = {0, 60, 120, 180, 255};
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(width) * t->height);
    for (int y = 0; y < t->height; y++)
        for (int x = 0; x < width; x++)
            grey[static_cast<std::size_t>(y) * width + x] = GREY[std::min<int>(t->indexed[y * t->width + x], 4)];
    const std::string path = std::string(VELK_TEST_SOURCE_DIR) + "/ui/golden/" + name + ".png";
    const char *re = getenv("VELK_REBASELINE");
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (re && re[0] == '1') {
        img.width = static_cast<png_uint_32>(width);
        img.height = static_cast<png_uint_32>(t->height);
        img.format = PNG_FORMAT_GRAY;
        ASSERT_TRUE(png_image_write_to_file(&img, path.c_str(), 0, grey.data(), 0, nullptr)) << path;
        return;
    }
    ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str())) << path << ": VELK_REBASELINE=1 writes it";
    img.format = PNG_FORMAT_GRAY;
    std::vector<std::uint8_t> want(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, want.data(), 0, nullptr));
    ASSERT_EQ(static_cast<int>(img.width), width);
    ASSERT_EQ(static_cast<int>(img.height), t->height);
    EXPECT_TRUE(want == grey) << name << " differs from its golden picture";
}

} // namespace

TEST(ArtFontDisc, TheSampleDiscsStripsCutIntoTheFont)
{
    ui_in_child([] {
        velk_menu_files_reset();
        velk_content_set_engine_scripts((std::string(VELK_SOURCE_DIR) + "/scripts").c_str());
        velk_assets *store = velk_assets_open(sdt::tree().c_str());
        ASSERT_NE(store, nullptr);
        gfx_ptr gfx(velk_gfx_create(512, 256));
        velk_art_font f;
        ASSERT_TRUE(velk_art_font_build(&f, store, gfx.get(), VELK_ART_FONT));
        int title_strips = 0;
        for (int i = 0; i < sd_letter_strip_count(); i++) {
            sd_letter_strip s;
            sd_letter_strip_plan(i, &s);
            title_strips += s.kind == 0;
        }
        EXPECT_EQ(f.strips, title_strips);
        EXPECT_EQ(f.height, 17);
        // Every letter and digit from the strips (none drawn by the
        // synthesis, whose letters have no neighbours), with the fewest
        // neighbours kept (D of LOAD, O of OPTIONS, M of MODE); 1 and 2 from
        // the row font, where each follows a space.
        for (const char *c = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"; *c; c++) {
            const velk_art_glyph &g = f.glyphs[static_cast<unsigned char>(*c)];
            EXPECT_TRUE(g.present) << *c;
            EXPECT_EQ(g.neighbours == 0, *c == '1' || *c == '2') << *c;
        }
        EXPECT_EQ(f.glyphs['D'].neighbours, 1);
        EXPECT_EQ(f.glyphs['O'].neighbours, 1);
        EXPECT_EQ(f.glyphs['M'].neighbours, 1);
        // The six accent marks, drawn: cells of their own lower than a letter.
        for (const char *c = "}`^~{|"; *c; c++) {
            const velk_art_glyph &g = f.glyphs[static_cast<unsigned char>(*c)];
            EXPECT_TRUE(g.present) << *c;
            EXPECT_EQ(g.height, 7) << *c;
            EXPECT_GT(g.width, 0) << *c;
        }
        EXPECT_TRUE(velk_art_font_covers(&f, "GAME OVER 2 PLAYERS 1"));
        EXPECT_TRUE(velk_art_font_covers(&f, "SPIELSTA~NDE"));
        EXPECT_EQ(velk_art_font_width(&f, "SPIELSTA~NDE"), velk_art_font_width(&f, "SPIELSTANDE"));
        EXPECT_FALSE(velk_art_font_covers(&f, "game"));
        EXPECT_FALSE(velk_art_font_covers(&f, ""));

        // Spacing from the strips, worked from the letters' ink: a title
        // letter's body spans columns 2 first .. 2 last + 2 of its cell,
        // cells 12 apart, a space 8 more.
        std::vector<int> gaps;
        for (int i = 0; i < sd_letter_strip_count(); i++) {
            sd_letter_strip strip;
            sd_letter_strip_plan(i, &strip);
            if (strip.kind != 0)
                continue;
            const char *text = strip.text;
            for (std::size_t k = 1; text[k]; k++) {
                if (text[k] == ' ' || text[k - 1] == ' ')
                    continue;
                int fa, la, fb, lb;
                ink(text[k - 1], &fa, &la);
                ink(text[k], &fb, &lb);
                gaps.push_back((2 * la + 2) + 1 - (12 + 2 * fb));
            }
        }
        std::sort(gaps.begin(), gaps.end());
        EXPECT_EQ(f.overlap, gaps[gaps.size() / 2]);
        int fe, le, fm, lm;
        ink('E', &fe, &le);
        ink('M', &fm, &lm);
        EXPECT_EQ(f.space, f.overlap + (12 + 8 + 2 * fm) - (2 * le + 2) - 1);

        const velk_texture *t = atlas_of(gfx.get(), f);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->width, 1024);
        EXPECT_EQ(t->height, 17);
        // Eight palette rows become thirteen: 11 and 12 are 6 and 7 with
        // shades 1..4 reversed.
        ASSERT_EQ(t->palette_rows, 13);
        for (int c = 1; c <= 4; c++) {
            EXPECT_EQ(t->palette[11 * 256 + c], t->palette[6 * 256 + 5 - c]);
            EXPECT_EQ(t->palette[12 * 256 + c], t->palette[7 * 256 + 5 - c]);
        }
        // The row font's digits stand on the baseline: their top 7 rows are
        // empty, and its outline (4) became the title's outline (1).
        for (const char digit : {'1', '2'}) {
            const velk_art_glyph &g = f.glyphs[static_cast<unsigned char>(digit)];
            EXPECT_EQ(g.height, 17);
            int top = 0, ones = 0, fours = 0;
            for (int y = 0; y < 17; y++)
                for (int x = 0; x < g.width; x++) {
                    const int v = px(t, g, x, y);
                    top += y < 7 && v;
                    ones += v == 1;
                    fours += v == 4;
                }
            EXPECT_EQ(top, 0) << digit;
            EXPECT_GT(ones, fours) << digit;
        }
        int used = 0;
        for (int c = 0; c < 128; c++)
            if (f.glyphs[c].present)
                used = std::max(used, f.glyphs[c].x + f.glyphs[c].width);
        check_golden("art_atlas", t, used);
        velk_art_font_free(&f, gfx.get());
        EXPECT_EQ(f.texture, 0u);

        // The engine's strip rows are the disc's strips.
        for (int i = 0; i < sd_letter_strip_count(); i++) {
            sd_letter_strip s;
            sd_letter_strip_plan(i, &s);
            const vdat_file *art = velk_asset_file("art/intl");
            const int sec = vdat_section(art, s.kind ? "font_row" : "font_header");
            int row = -1;
            for (int r = 0; r < vdat_rows(art, sec); r++) {
                char text[32];
                vdat_row_text(art, sec, r, 6, text, sizeof text);
                if (std::strcmp(text, s.text) == 0)
                    row = r;
            }
            ASSERT_GE(row, 0) << s.text;
            int v[4];
            for (int c = 0; c < 4; c++) {
                char cell[16] = "";
                vdat_row_text(art, sec, row, 2 + c, cell, sizeof cell);
                v[c] = std::atoi(cell);
            }
            EXPECT_EQ(v[0], s.x) << s.text;
            EXPECT_EQ(v[1], s.y) << s.text;
            EXPECT_EQ(v[2], s.w) << s.text;
            EXPECT_EQ(v[3], s.h) << s.text;
        }
        velk_assets_close(store);
    });
}

namespace {

// A disc folder with one strip picture (DFS1/T.DFS entry 0) and an engine
// folder whose art table names the strips.
struct strips_fixture {
    velk_temp_dir tmp;
    int w = 96, h = 48;
    std::vector<std::uint8_t> px = std::vector<std::uint8_t>(static_cast<std::size_t>(96) * 48, 0);
    std::string header, row;
    velk_assets *store = nullptr;

    void box(int x0, int y0, int x1, int y1, int v)
    {
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                px[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(v);
    }
    // A title letter: a body of 4 inside a ring of 1.
    void letter(int x0, int y0, int x1, int y1)
    {
        box(x0 - 1, y0 - 1, x1 + 1, y1 + 1, 1);
        box(x0, y0, x1, y1, 4);
    }
    // "AB CD" at the top: B drawn in two pieces, the second from column
    // `second` (columns 7..10 and second..12).
    void ab_cd(int second)
    {
        letter(1, 1, 4, 10);
        box(7, 1, 10, 4, 4);
        box(second, 6, 12, 10, 4);
        letter(20, 1, 23, 10);
        letter(26, 1, 29, 10);
        strip(false, 0, 0, 32, 12, "AB CD");
    }
    void strip(bool is_row, int x, int y, int sw, int sh, const char *text)
    {
        (is_row ? row : header) += "DFS1/T.DFS 0x0 " + std::to_string(x) + " " + std::to_string(y) + " " +
                                   std::to_string(sw) + " " + std::to_string(sh) + " \"" + text + "\"\n";
    }
    velk_assets *open()
    {
        std::vector<std::uint16_t> palette(16 * 9, 0);
        for (int r = 0; r < 9; r++)
            for (int i = 1; i < 5; i++)
                palette[static_cast<std::size_t>(r) * 16 + i] = sd_rgb15(40 * i, 8 * r, 200);
        sd_tim t{};
        t.bits = 4;
        t.width = w;
        t.height = h;
        t.indices = px.data();
        t.palette = palette.data();
        t.palette_width = 16;
        t.palette_rows = 9;
        const sd_bytes dfs = sd_dfs_build({sd_tim_build(&t)});
        ui_write(tmp.path + "/disc", "DFS1/T.DFS", std::string(dfs.begin(), dfs.end()));
        ui_write(tmp.path + "/engine", "assets/art/intl.vdat",
                 "[font_header: archive entry x y width height letters]\n" + header +
                     "[font_row: archive entry x y width height letters]\n" + row);
        velk_menu_files_reset();
        velk_content_set_engine_scripts((tmp.path + "/engine").c_str());
        store = velk_assets_open((tmp.path + "/disc").c_str());
        return store;
    }
    ~strips_fixture() { velk_assets_close(store); }
};

} // namespace

TEST(ArtFontCut, PiecesNeighboursSpacingAndSynthesis)
{
    ui_in_child([] {
        // "AB CD": B in two pieces whose columns overlap by two; then "M",
        // then "A" alone (fewer neighbours than in "AB").
        strips_fixture s;
        s.ab_cd(9);
        s.letter(1, 14, 9, 23);
        s.box(3, 17, 6, 20, 0);
        s.strip(false, 0, 13, 12, 12, "M");
        s.letter(1, 27, 6, 36);
        s.strip(false, 0, 26, 10, 12, "A");
        ASSERT_NE(s.open(), nullptr);
        gfx_ptr gfx(velk_gfx_create(256, 256));
        velk_art_font f;
        ASSERT_TRUE(velk_art_font_build(&f, s.store, gfx.get(), VELK_ART_HEADER));
        EXPECT_EQ(f.strips, 3);
        EXPECT_EQ(f.height, 12);
        // Overlap gaps: A|B = 4 + 1 - 7 = -2, C|D = 23 + 1 - 26 = -2; the
        // space gap is B's last column to C's first: 20 - 12 - 1 = 7.
        EXPECT_EQ(f.overlap, -2);
        EXPECT_EQ(f.space, -2 + 7);
        EXPECT_EQ(f.glyphs['B'].width, 12 - 7 + 1) << "both pieces";
        EXPECT_GT(f.glyphs['A'].x, f.glyphs['D'].x) << "the A of the later strip has fewer neighbours";
        EXPECT_EQ(f.glyphs['A'].neighbours, 0);
        EXPECT_TRUE(f.glyphs['W'].present) << "W from M";
        EXPECT_FALSE(f.glyphs['H'].present) << "no I: no H";
        EXPECT_TRUE(f.glyphs['V'].present);
        EXPECT_TRUE(f.glyphs['X'].present) << "X from the drawn V";
        const velk_texture *t = atlas_of(gfx.get(), f);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->palette_rows, 9) << "a header font keeps its rows";
        const velk_art_glyph &m = f.glyphs['M'], &w = f.glyphs['W'];
        for (int y = 0; y < 12; y++)
            for (int x = 0; x < m.width; x++)
                ASSERT_EQ(px(t, w, x, y), px(t, m, x, 11 - y)) << x << "," << y;
    });
    ui_in_child([] {
        // B's pieces overlap by one column only: five shapes for four
        // letters, the strip is skipped, and without another strip the
        // build fails.
        strips_fixture s;
        s.ab_cd(10);
        s.strip(false, 90, 0, 10, 12, "Q"); // past the picture's right edge
        ASSERT_NE(s.open(), nullptr);
        velk_art_font f;
        EXPECT_FALSE(velk_art_font_build(&f, s.store, nullptr, VELK_ART_HEADER));
    });
    ui_in_child([] {
        // Letters that touch nowhere and no space: overlap 0... and the
        // merged font's digits from the row font, bottom-aligned, re-shaded.
        strips_fixture s;
        s.letter(1, 1, 4, 10);
        s.strip(false, 0, 0, 8, 12, "A");
        s.box(2, 30, 3, 34, 3);
        s.box(1, 29, 4, 29, 4);
        s.box(8, 30, 10, 34, 2);
        s.box(7, 29, 11, 29, 4);
        s.strip(true, 0, 28, 14, 7, "12");
        ASSERT_NE(s.open(), nullptr);
        gfx_ptr gfx(velk_gfx_create(256, 256));
        velk_art_font f;
        ASSERT_TRUE(velk_art_font_build(&f, s.store, gfx.get(), VELK_ART_FONT));
        EXPECT_EQ(f.overlap, 0);
        EXPECT_EQ(f.space, 4);
        const velk_texture *t = atlas_of(gfx.get(), f);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->palette_rows, 13);
        const velk_art_glyph &one = f.glyphs['1'];
        ASSERT_TRUE(one.present);
        EXPECT_EQ(one.height, 12);
        EXPECT_EQ(one.width, 4);
        // The row strip's 7 rows stand at rows 5..11 (its outline, 4, in
        // its second row, now 1; the body, 3 and 2, now 2 and 3); the rows
        // above stay empty.
        EXPECT_EQ(px(t, one, 0, 6), 1);
        EXPECT_EQ(px(t, one, 1, 7), 2);
        EXPECT_EQ(px(t, one, 1, 5), 0);
        EXPECT_EQ(px(t, one, 1, 4), 0);
        EXPECT_EQ(px(t, f.glyphs['2'], 1, 7), 3);
    });
}

TEST(ArtFontFiles, WrittenOverriddenAndReadBack)
{
    ui_in_child([] {
        strips_fixture s;
        velk_test_set_home(s.tmp.path + "/home", true); // a configuration folder of its own
        s.letter(1, 1, 4, 10);
        s.letter(7, 1, 9, 10);
        s.strip(false, 0, 0, 12, 12, "AE");
        ASSERT_NE(s.open(), nullptr);
        const std::string content = s.tmp.path + "/content";
        ASSERT_TRUE(velk_art_font_extract(s.store, content.c_str()));
        velk_art_font built;
        ASSERT_TRUE(velk_art_font_build(&built, s.store, nullptr, VELK_ART_FONT));
        const std::string txt = velk_test_read(content + "/fonts/font.txt");
        EXPECT_EQ(txt.find("# The menus' font (engine/src/app/art_font), cut from the disc by the content extraction: "
                           "font.png holds the\n"),
                  0u);
        EXPECT_NE(txt.find("\npng_row 1\n"), std::string::npos);
        EXPECT_NE(txt.find("\nglyph A 4 4 "), std::string::npos);

        gfx_ptr gfx(velk_gfx_create(256, 256));
        velk_art_font f;
        ASSERT_TRUE(velk_art_font_load(&f, gfx.get(), content.c_str(), VELK_ART_FONT));
        EXPECT_EQ(f.height, built.height);
        EXPECT_EQ(f.overlap, built.overlap);
        EXPECT_EQ(f.space, built.space);
        EXPECT_TRUE(f.glyphs[' '].present);
        for (const char c : {'A', 'E', 'V', 'Z', '4', '7'}) {
            ASSERT_TRUE(f.glyphs[static_cast<unsigned char>(c)].present) << c;
            EXPECT_EQ(f.glyphs[static_cast<unsigned char>(c)].width, built.glyphs[static_cast<unsigned char>(c)].width);
        }
        // Each painted pixel maps back to its own shade.
        const velk_texture *t = atlas_of(gfx.get(), f);
        ASSERT_NE(t, nullptr);
        velk_art_font again;
        gfx_ptr gfx2(velk_gfx_create(256, 256));
        ASSERT_TRUE(velk_art_font_build(&again, s.store, gfx2.get(), VELK_ART_FONT));
        const velk_texture *cut = atlas_of(gfx2.get(), again);
        for (const char c : {'A', 'Z'}) {
            const velk_art_glyph &a = f.glyphs[static_cast<unsigned char>(c)], &b = again.glyphs[static_cast<unsigned char>(c)];
            for (int y = 0; y < a.height; y++)
                for (int x = 0; x < a.width; x++)
                    ASSERT_EQ(px(t, a, x, y), px(cut, b, x, y)) << c << " " << x << "," << y;
        }

        // The accent marks are written with the letters and read back.
        EXPECT_NE(txt.find("\nglyph ~ "), std::string::npos);
        for (const char *c = "}`^~{|"; *c; c++) {
            const velk_art_glyph &a = f.glyphs[static_cast<unsigned char>(*c)], &b = again.glyphs[static_cast<unsigned char>(*c)];
            ASSERT_TRUE(a.present) << *c;
            ASSERT_EQ(a.width, b.width) << *c;
            for (int y = 0; y < a.height; y++)
                for (int x = 0; x < a.width; x++)
                    ASSERT_EQ(px(t, a, x, y), px(cut, b, x, y)) << *c << " " << x << "," << y;
        }

        // A player's -custom description: the configuration folder's wins
        // over the content folder's, which wins over font.txt.
        const std::string custom = "height 9\noverlap 1\nspace 5\npalette 0 0 1 2 3 4\npalette 16 1 1 1 1 1\n"
                                   "png_row 0\nglyph A 0 0 2 2\nglyph \x7f 0 0 1 1\n";
        ui_write(content, "fonts/font-custom.txt", custom);
        ui_write(content, "fonts/font-custom.png", velk_test_read(content + "/fonts/font.png"));
        velk_art_font_free(&f, gfx.get());
        ASSERT_TRUE(velk_art_font_load(&f, nullptr, content.c_str(), VELK_ART_FONT));
        EXPECT_EQ(f.height, 9);
        EXPECT_FALSE(f.glyphs[0x7f].present) << "a glyph outside 33..126 is ignored";
        EXPECT_FALSE(f.glyphs['E'].present);
        // A description without marks (as written before there were any)
        // gets them drawn beside its picture.
        for (const char *c = "}`^~{|"; *c; c++)
            EXPECT_TRUE(f.glyphs[static_cast<unsigned char>(*c)].present) << *c;
        EXPECT_TRUE(velk_art_font_covers(&f, "A~"));
        ui_write(velk_config_dir(), "fonts/font-custom.txt", "height 11\npalette 0 0 1 2 3 4\npng_row 0\n");
        ui_write(velk_config_dir(), "fonts/font-custom.png", velk_test_read(content + "/fonts/font.png"));
        ASSERT_TRUE(velk_art_font_load(&f, nullptr, content.c_str(), VELK_ART_FONT));
        EXPECT_EQ(f.height, 11);
        // Refused: png_row 3 with rows 0..2, no palette, a height of 0.
        for (const char *bad : {"height 9\npalette 0 0 1 2 3 4\npalette 2 0 1 2 3 4\npng_row 3\n",
                                "height 9\npng_row 0\n", "height 0\npalette 0 0 1 2 3 4\npng_row 0\n"}) {
            ui_write(velk_config_dir(), "fonts/font-custom.txt", bad);
            EXPECT_FALSE(velk_art_font_load(&f, nullptr, content.c_str(), VELK_ART_FONT)) << bad;
        }
        EXPECT_FALSE(velk_art_font_load(&f, nullptr, (s.tmp.path + "/nothing").c_str(), VELK_ART_ROW));
    });
}

TEST(ArtFontMeasure, WidthsAndCover)
{
    velk_art_font f{};
    f.overlap = 3;
    f.space = 10;
    f.glyphs['A'] = {0, 0, 20, 12, 1, 0};
    f.glyphs['B'] = {0, 0, 22, 12, 1, 0};
    f.glyphs[' '].present = 1;
    EXPECT_EQ(velk_art_font_width(&f, "AB"), 39);
    EXPECT_EQ(velk_art_font_width(&f, "A B"), 20 + 7 + 22);
    EXPECT_EQ(velk_art_font_width(&f, " A"), 10 + 20);
    EXPECT_EQ(velk_art_font_width(&f, "AxB"), 39) << "a letter without a glyph adds nothing";
    EXPECT_TRUE(velk_art_font_covers(&f, "A B"));
    EXPECT_FALSE(velk_art_font_covers(&f, "AC"));
    EXPECT_FALSE(velk_art_font_covers(&f, "A\xC3\x89"));
    EXPECT_FALSE(velk_art_font_covers(&f, nullptr));
}
