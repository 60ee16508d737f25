// The font reader on real faces against outside readers: cmap, advances,
// kern pairs and glyf points against fontTools, and coverage bitmaps against
// FreeType's unhinted rendering; and the text faces the build installs.
#include "ui/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "support/run.h"
#include "support/temp_dir.h"
#include "ui/font_internal.h"
#include "util/blob.h"

namespace {

// Lets font_ptr hand its font to velk_font_free, so a test that an ASSERT leaves early still
// releases it.
struct font_free {
    void operator()(velk_font *f) const { velk_font_free(f); }
};
using font_ptr = std::unique_ptr<velk_font, font_free>;

// One value of the parametrised suite: the path is opened by every reader, the stride goes to the
// fontTools script, and the sample serves the FreeType test alone.
struct face_case {
    const char *name;
    const char *path;
    int stride;                        // every stride-th glyph's points are compared
    std::vector<std::uint32_t> sample; // characters rendered against FreeType
};

// The order matters for the first entry: the kerning test takes FACES[0] and expects over a
// thousand kern pairs there. Each sample character must have a glyph with ink, since the FreeType
// test counts the bitmaps that are not empty; a space would fail it.
const face_case FACES[] = {
    {"DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 3,
     {'A', 'a', 'g', 'Q', '@', '&', '%', '8', 'W', 0xE9, 0x108, 0x3A9, 0x416, 0x2665, 0xFB01}},
    {"DotGothic16", "/usr/share/fonts/truetype/dotgothic16/DotGothic16-Regular.ttf", 4,
     {'A', 'g', '@', 0x3042, 0x30AB, 0x6F22, 0x5B57, 0xFF21}},
    {"IPAGothic", "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", 6,
     {'A', 'g', 'S', 0xE9, 0x3042, 0x3093, 0x30F4, 0x6F22, 0x9F8D, 0x2460}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// face_case. Without it a failing parameter is printed as raw bytes.
void PrintTo(const face_case &face, std::ostream *os)
{
    *os << face.name;
}

// Flat copies of one outline: point i has x at xyo[3i], y at xyo[3i + 1] and its flag at xyo[3i +
// 2].
struct glyph_points {
    std::vector<int> ends;
    std::vector<double> xyo; // x, y, on-curve per point
};

// What fontTools reads of a face (tests/ui/scripts/font_dump.py).
struct dump {
    // In order: units per em, ascender, descender, line gap, glyph count.
    int metrics[5] = {};
    std::map<std::uint32_t, int> cmap;
    std::vector<int> advances;
    // Left glyph, right glyph, value. A pair may come more than once; the kerning test adds the
    // values up.
    std::vector<std::array<int, 3>> kerns;
    std::map<int, glyph_points> glyphs;
    // In square font units, so a comparison in pixels multiplies by the scale twice.
    std::map<int, double> areas;
};

// Runs the script and parses one record per line, keyed by its first word. It appends to d, so d
// must start empty. False means the script failed, a keyword was unknown or no advance came.
bool read_dump(const face_case &face, int stride, dump *d)
{
    // Debian's interpreter: the one that carries python3-fonttools.
    const std::string cmd = "/usr/bin/python3 " VELK_TEST_SOURCE_DIR "/ui/scripts/font_dump.py " +
                            std::string(face.path) + " " + std::to_string(stride);
    int status = 0;
    const std::string text = velk_test_run(cmd, &status);
    if (status != 0)
        return false;
    const char *s = text.c_str();
    // Skips spaces but stops at a newline, so a blank line gives an empty word. This and num share
    // and move the same cursor s.
    auto word = [&s]() {
        while (*s == ' ')
            s++;
        const char *w = s;
        while (*s && *s != ' ' && *s != '\n')
            s++;
        return std::string(w, s);
    };
    // strtod also skips newlines, so a record must carry all its numbers or the read goes on into
    // the next line. Glyph numbers and code points are exact in a double.
    auto num = [&s]() {
        char *end;
        const double v = std::strtod(s, &end);
        s = end;
        return v;
    };
    while (*s) {
        const std::string kind = word();
        if (kind == "metrics") {
            for (int &m : d->metrics)
                m = static_cast<int>(num());
        } else if (kind == "cmap") {
            // Read in a statement of its own: in an assignment the right side is evaluated first,
            // so two calls in one line would swap code point and glyph.
            const auto cp = static_cast<std::uint32_t>(num());
            d->cmap[cp] = static_cast<int>(num());
        } else if (kind == "advance") {
            // The glyph number is dropped because its position in the vector stands for it; the
            // lines must come in glyph order from 0.
            num();
            d->advances.push_back(static_cast<int>(num()));
        } else if (kind == "kern") {
            const int l = static_cast<int>(num()), r = static_cast<int>(num());
            d->kerns.push_back({l, r, static_cast<int>(num())});
        } else if (kind == "glyph") {
            // Glyph number, contour count, contour ends, point count, then three numbers a point.
            // "glyph 7 1 3 4" is glyph 7 with one contour ending at 3 and four points, so twelve
            // numbers follow.
            glyph_points &g = d->glyphs[static_cast<int>(num())];
            for (int i = static_cast<int>(num()); i > 0; i--)
                g.ends.push_back(static_cast<int>(num()));
            for (int i = static_cast<int>(num()) * 3; i > 0; i--)
                g.xyo.push_back(num());
        } else if (kind == "area") {
            const int glyph = static_cast<int>(num());
            d->areas[glyph] = num();
        } else if (!kind.empty()) {
            // An unknown keyword fails the whole read, so that a change in the script cannot drop
            // records silently.
            return false;
        }
        while (*s && *s != '\n')
            s++;
        if (*s)
            s++;
    }
    // Catches a script that exits with 0 but prints nothing of use.
    return !d->advances.empty();
}

class FontOracle : public testing::TestWithParam<face_case> {};

TEST_P(FontOracle, TablesAndOutlinesMatchFontTools)
{
    const face_case &face = GetParam();
    dump d;
    ASSERT_TRUE(read_dump(face, face.stride, &d)) << face.path;
    char err[200];
    font_ptr font(velk_font_load(face.path, err, sizeof err));
    ASSERT_TRUE(font) << err;
    const velk_font_metrics m = velk_font_get_metrics(font.get());
    EXPECT_EQ(m.units_per_em, d.metrics[0]);
    EXPECT_EQ(m.ascender, d.metrics[1]);
    EXPECT_EQ(m.descender, d.metrics[2]);
    EXPECT_EQ(m.line_gap, d.metrics[3]);
    EXPECT_EQ(m.glyph_count, d.metrics[4]);

    // Shared by the three loops below. The increment runs only on a mismatch, so 500 wrong glyphs
    // print nine messages and the closing check still reports 500.
    int wrong = 0;
    for (const auto &[cp, glyph] : d.cmap)
        if (velk_font_glyph(font.get(), cp) != glyph && ++wrong < 10)
            ADD_FAILURE() << "U+" << std::hex << cp << std::dec << ": " << velk_font_glyph(font.get(), cp)
                          << " against " << glyph;
    // The other direction: characters fontTools leaves out must give glyph 0. A step of 13 has no
    // factor in common with 256, so the 85701 probes reach every low byte without trying every
    // code point.
    for (std::uint32_t cp = 0; cp < 0x110000; cp += 13)
        if (!d.cmap.count(cp) && velk_font_glyph(font.get(), cp) != 0 && ++wrong < 10)
            ADD_FAILURE() << "U+" << std::hex << cp << " maps to a glyph fontTools does not give it";
    EXPECT_EQ(wrong, 0);
    // Keeps the loops above from passing on a nearly empty dump.
    EXPECT_GT(d.cmap.size(), 200u);

    // An ASSERT, because the loop indexes d.advances up to the face's own glyph count.
    ASSERT_EQ(static_cast<int>(d.advances.size()), m.glyph_count);
    for (int g = 0; g < m.glyph_count; g++)
        if (velk_font_advance(font.get(), g) != d.advances[g] && ++wrong < 10)
            ADD_FAILURE() << "glyph " << g << " advance " << velk_font_advance(font.get(), g) << " against "
                          << d.advances[g];
    EXPECT_EQ(wrong, 0);

    // The identity transform keeps the points in font units, as the script prints them.
    for (const auto &[glyph, want] : d.glyphs) {
        font_points p{};
        const font_transform identity{1, 0, 0, 1, 0, 0};
        ASSERT_EQ(font_glyf_points(font.get(), glyph, &identity, &p), 1) << "glyph " << glyph;
        EXPECT_EQ(std::vector<int>(p.ends, p.ends + p.contours), want.ends) << "glyph " << glyph;
        // Has to stop the test on a mismatch: the loop below reads three numbers of want.xyo for
        // each of p's points.
        ASSERT_EQ(static_cast<std::size_t>(p.count) * 3, want.xyo.size()) << "glyph " << glyph;
        for (int i = 0; i < p.count; i++) {
            if (std::abs(p.x[i] - want.xyo[3 * i]) > 1e-3 || std::abs(p.y[i] - want.xyo[3 * i + 1]) > 1e-3 ||
                p.on[i] != want.xyo[3 * i + 2]) {
                ADD_FAILURE() << "glyph " << glyph << " point " << i << ": " << p.x[i] << "," << p.y[i] << " on "
                              << int(p.on[i]) << " against " << want.xyo[3 * i] << "," << want.xyo[3 * i + 1];
                // One message a glyph is enough; a shifted outline would otherwise report each of
                // its points.
                break;
            }
        }
        font_points_free(&p);
    }
    EXPECT_GT(d.glyphs.size(), 100u);

    // The rasteriser's ink is the outline's exact area. Contours that
    // overlap count once in the ink but twice in the area, so a few glyphs
    // (under 2%) may have less ink; none may have more.
    const float size = 40;
    // Pixels per font unit. With 1000 units an em it is 0.04, so a square of 500 by 500 units has
    // an exact area of 250000 x 0.0016 = 400 pixels.
    const double scale = size / m.units_per_em;
    int less = 0;
    for (const auto &[glyph, area] : d.areas) {
        velk_font_bitmap bm;
        // Half a pixel of offset moves the ink between columns but leaves its total alone, so the
        // expected area needs no correction.
        ASSERT_EQ(velk_font_render(font.get(), glyph, &bm, size, 0.5f), 1) << "glyph " << glyph;
        double ink = 0;
        for (int i = 0; i < bm.width * bm.height; i++)
            ink += bm.pixels[i];
        ink /= 255;
        const double exact = area * scale * scale;
        // The fixed tenth of a pixel is for tiny glyphs, where rounding each pixel to 255 levels
        // outweighs one per cent. An area of 400 allows up to 404.1.
        EXPECT_LE(ink, exact * 1.01 + 0.1) << "glyph " << glyph;
        // Adds 1 when the ink is clearly short: for an area of 400, below 397.9.
        less += ink < exact * 0.995 - 0.1;
        velk_font_bitmap_free(&bm);
    }
    EXPECT_LT(less, static_cast<int>(d.areas.size()) / 50) << "glyphs with less ink than their area";
    EXPECT_EQ(d.areas.size(), d.glyphs.size());
}

// The huge stride keeps the outlines in the dump to a minimum, since only the kern lines are used
// here.
TEST(FontOracle, KernPairsMatchFontTools)
{
    const face_case &face = FACES[0];
    dump d;
    ASSERT_TRUE(read_dump(face, 1 << 20, &d));
    ASSERT_GT(d.kerns.size(), 1000u);
    blob b{};
    ASSERT_TRUE(blob_read_file(&b, face.path));
    // The kern table alone: the face's GPOS table is renamed out of sight.
    for (std::size_t i = 0, n = b.data[4] << 8 | b.data[5]; i < n; i++)
        if (std::memcmp(b.data + 12 + 16 * i, "GPOS", 4) == 0)
            std::memcpy(b.data + 12 + 16 * i, "gpos", 4);
    // The blob can go right after this, because the font keeps its own copy of the bytes.
    font_ptr font(velk_font_open(b.data, b.length, nullptr, 0));
    blob_free(&b);
    ASSERT_TRUE(font);
    std::map<std::pair<int, int>, int> want;
    // Added rather than assigned, as a pair listed in two subtables kerns by the sum of both.
    for (const auto &[l, r, v] : d.kerns)
        want[{l, r}] += v;
    for (const auto &[pair, v] : want) {
        EXPECT_EQ(velk_font_kerning(font.get(), pair.first, pair.second), v) << pair.first << " " << pair.second;
        // A reader that swaps left and right would return the value here. Pairs listed both ways
        // are left out, since their reverse has a value of its own.
        if (!want.count({pair.second, pair.first})) {
            EXPECT_EQ(velk_font_kerning(font.get(), pair.second, pair.first), 0);
        }
    }
}

// All in coverage levels of 0 to 255: the largest difference at one pixel, the sum of the
// differences, and the total of each bitmap.
struct coverage_diff {
    int max = 0;
    long sum = 0;
    long ours_ink = 0, their_ink = 0;
};

// Both bitmaps placed on one canvas by their pixel positions.
coverage_diff compare(const velk_font_bitmap &ours, const FT_Bitmap &theirs, int their_left, int their_top)
{
    // FreeType counts the top row upwards from the baseline and ours counts downwards, so the sign
    // flips: its 5 is our -5.
    const int t_top = -their_top, t_w = static_cast<int>(theirs.width), t_h = static_cast<int>(theirs.rows);
    // The canvas is the union of both boxes. Where one bitmap does not reach, it counts as 0, so
    // ink outside the other's box is a difference too.
    const int x0 = std::min(ours.left, their_left), y0 = std::min(ours.top, t_top);
    const int x1 = std::max(ours.left + ours.width, their_left + t_w);
    const int y1 = std::max(ours.top + ours.height, t_top + t_h);
    coverage_diff c;
    for (int y = y0; y < y1; y++) {
        for (int x = x0; x < x1; x++) {
            int a = 0, b = 0;
            if (x >= ours.left && x < ours.left + ours.width && y >= ours.top && y < ours.top + ours.height)
                a = ours.pixels[(y - ours.top) * ours.width + (x - ours.left)];
            // FreeType's rows may be padded, so they step by pitch; ours are packed and step by
            // width.
            if (x >= their_left && x < their_left + t_w && y >= t_top && y < t_top + t_h)
                b = theirs.buffer[(y - t_top) * theirs.pitch + (x - their_left)];
            c.max = std::max(c.max, std::abs(a - b));
            c.sum += std::abs(a - b);
            c.ours_ink += a;
            c.their_ink += b;
        }
    }
    return c;
}

TEST_P(FontOracle, CoverageMatchesFreeTypeUnhinted)
{
    const face_case &face = GetParam();
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face ft;
    ASSERT_EQ(FT_New_Face(lib, face.path, 0, &ft), 0);
    font_ptr font(velk_font_load(face.path, nullptr, 0));
    ASSERT_TRUE(font);
    int rendered = 0;
    for (std::uint32_t cp : face.sample) {
        const int glyph = velk_font_glyph(font.get(), cp);
        ASSERT_NE(glyph, 0) << std::hex << cp;
        // The same index goes to both renderers below, so it has to name the same glyph in each.
        ASSERT_EQ(static_cast<FT_UInt>(glyph), FT_Get_Char_Index(ft, cp));
        for (double size : {9.0, 16.0, 31.5, 96.0}) {
            for (double offset : {0.0, 0.375}) {
                // Sizes are in 1/64 point, and at 72 dpi a point is a pixel: 31.5 becomes 2016.
                // All four sizes convert exactly.
                ASSERT_EQ(FT_Set_Char_Size(ft, 0, static_cast<FT_F26Dot6>(size * 64), 72, 72), 0);
                FT_Vector delta{static_cast<FT_Pos>(offset * 64), 0};
                // Must come before the load, which applies it. It stays on the face, so the pass
                // with offset 0 sets it again; 0.375 is 24 units of 1/64.
                FT_Set_Transform(ft, nullptr, &delta);
                // Hinting would move the outline and an embedded bitmap would replace it; either
                // would make the comparison meaningless. The default render mode gives one byte a
                // pixel, as compare reads it.
                ASSERT_EQ(FT_Load_Glyph(ft, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER), 0);
                velk_font_bitmap bm;
                ASSERT_EQ(velk_font_render(font.get(), glyph, &bm, static_cast<float>(size),
                                           static_cast<float>(offset)),
                          1);
                // The slot belongs to the face and the next load overwrites it, so it is compared
                // at once.
                const FT_GlyphSlot slot = ft->glyph;
                const coverage_diff c = compare(bm, slot->bitmap, slot->bitmap_left, slot->bitmap_top);
                // FreeType rounds the scaled outline to 1/64 pixel, flattens
                // curves more coarsely and truncates coverage: edge pixels
                // differ by a few levels, the ink by at most 2% at 9 pixels.
                const double ink = std::max<long>(c.their_ink, 1);
                EXPECT_LE(c.max, 32) << face.name << " U+" << std::hex << cp << std::dec << " at " << size;
                EXPECT_LE(c.sum / ink, 0.05) << face.name << " U+" << std::hex << cp << std::dec << " at " << size;
                EXPECT_NEAR(c.ours_ink / ink, 1.0, 0.025)
                    << face.name << " U+" << std::hex << cp << std::dec << " at " << size;
                rendered += bm.width > 0;
                velk_font_bitmap_free(&bm);
            }
        }
    }
    // Four sizes by two offsets make 8 bitmaps a character, 120 for the 15 of DejaVuSans. A change
    // to either list changes the 8.
    EXPECT_EQ(rendered, static_cast<int>(face.sample.size()) * 8);
    // The face goes first, because closing the library destroys the faces it still has.
    FT_Done_Face(ft);
    FT_Done_FreeType(lib);
}

// The face names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Faces, FontOracle, testing::ValuesIn(FACES),
                         [](const testing::TestParamInfo<face_case> &i) { return std::string(i.param.name); });

TEST(FontFaces, BuildInstallsTheFourFacesWithTheirLicences)
{
    // The text faces by their file names, with a character each must draw.
    const std::pair<const char *, std::uint32_t> faces[] = {
        {"Chango-Regular", 'A'},
        {"RubikMonoOne-Regular", 'A'},
        {"PressStart2P-Regular", 'A'},
        {"DotGothic16-Regular", 0x3042},
    };
    for (const auto &[name, cp] : faces) {
        const std::string dir = VELK_BINARY_DIR "/bin/fonts/";
        char err[200];
        font_ptr font(velk_font_load((dir + name + ".ttf").c_str(), err, sizeof err));
        ASSERT_TRUE(font) << name << ": " << err << " (tools/deps.sh fetches the faces)";
        const int glyph = velk_font_glyph(font.get(), cp);
        // Glyph 0 stands for a missing character, so it would draw something without the face
        // covering cp.
        ASSERT_NE(glyph, 0) << name;
        EXPECT_GT(velk_font_advance(font.get(), glyph), 0) << name;
        velk_font_bitmap bm;
        ASSERT_EQ(velk_font_render(font.get(), glyph, &bm, 24, 0), 1) << name;
        EXPECT_GT(bm.width, 4) << name;
        velk_font_bitmap_free(&bm);
        // The licence is named by the part before the hyphen: Chango-Regular has Chango-OFL.txt.
        const std::string licence = velk_test_read(dir + std::string(name).substr(0, std::string(name).find('-')) +
                                                   "-OFL.txt");
        EXPECT_NE(licence.find("Open Font License"), std::string::npos) << name;
    }
}

} // namespace
