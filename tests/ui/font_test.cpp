// The font reader on small fonts written byte by byte: each refusal with its
// sentence, truncated and damaged files, cmap formats and their preference,
// kern subtables, composite transforms and nesting, and the rasteriser's
// exact coverage on shapes whose areas are known.
#include "ui/font.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "ui/font_internal.h"
#include "ui/sfnt_builder.h"
#include "util/dirs.h"

namespace {

// Assigning a new font to a font_ptr frees the last one through this, which the tests rely on when
// they rebuild a font in the same variable.
struct font_free {
    void operator()(velk_font *f) const { velk_font_free(f); }
};
using font_ptr = std::unique_ptr<velk_font, font_free>;

// Builds nothing itself: it opens the bytes and passes on the message. The buffer is filled with x
// first, so an empty message after a success must have been written by velk_font_open and is not
// left-over zeros.
font_ptr open(const sfnt_bytes &b, std::string *err = nullptr)
{
    char buf[200];
    std::memset(buf, 'x', sizeof buf);
    velk_font *f = velk_font_open(b.data(), b.size(), buf, sizeof buf);
    if (err)
        *err = buf;
    return font_ptr(f);
}

// Glyphs: 0 a box, 1 empty (a space), 2 a square, 3 a quadratic arch,
// 4 a composite of the square moved right; four long metrics.
sfnt_font base_font()
{
    sfnt_font f;
    f.glyphs.push_back(sfnt_rect_glyph(50, 0, 450, 700));
    // No bytes at all, so its two loca entries are equal.
    f.glyphs.push_back({});
    f.glyphs.push_back(sfnt_rect_glyph(100, 0, 600, 500));
    f.glyphs.push_back(sfnt_simple_glyph({{{0, 0, true}, {250, 800, false}, {500, 0, true}}}));
    // Component fields are glyph, flags, the two arguments and the matrix. Flag 0x0002 makes the
    // arguments an x and y offset, here 1000 and 0.
    f.glyphs.push_back(sfnt_composite_glyph({{2, 0x0002, 1000, 0, {}}}));
    // Four entries for five glyphs: glyph 4 takes the last advance, 600, as hmtx lays down.
    f.advances = {500, 250, 700, 600};
    // Platform, encoding, format, then the pairs of character and glyph.
    f.cmaps.push_back({3, 1, 4, {{' ', 1}, {'A', 2}, {'B', 3}, {'C', 4}}});
    return f;
}

// Every call a text face makes, so that the sanitizers see any overread.
void exercise(const velk_font *f)
{
    // Results are ignored on purpose, as a damaged font may give any value; only the reads matter.
    const velk_font_metrics m = velk_font_get_metrics(f);
    // The mapped characters and the ends of the ranges: 0, the last 16-bit code, the first one
    // above it and the last of Unicode.
    for (std::uint32_t c : {0u, 32u, 65u, 66u, 67u, 0xFFFFu, 0x10000u, 0x10FFFFu})
        velk_font_glyph(f, c);
    // Starts one below the first glyph and ends one past the last, so each call also meets an
    // index it has to reject.
    for (int g = -1; g <= m.glyph_count; g++) {
        velk_font_advance(f, g);
        velk_font_kerning(f, g, 2);
        velk_font_bitmap bm;
        // Only a render that succeeded has a bitmap to free.
        if (velk_font_render(f, g, &bm, 24, 0.5f))
            velk_font_bitmap_free(&bm);
    }
}

// One way of spoiling base_font. change_font edits the description before the build, change_bytes
// patches the finished file; either may be null.
struct refusal {
    const char *name;
    std::function<void(sfnt_font &)> change_font;
    std::function<void(sfnt_bytes &)> change_bytes;
    // Compared as a whole, so rewording a message in the reader means changing it here.
    const char *sentence;
};

TEST(FontOpen, RefusesEachDamageWithItsSentence)
{
    // Many sizes are one short of the least that works: head needs 54 bytes and gets 53, hhea 36
    // and gets 35, hmtx 16 for four metrics and gets 15, loca six entries for five glyphs and gets
    // five. In a table record the offset is at byte 8 and the length at byte 12, which is what the
    // patches aim at. A length of 0xFFFFFFF0 makes offset plus length wrap in 32 bits, so a plain
    // sum would look small enough.
    const refusal cases[] = {
        {"eleven bytes", nullptr, [](sfnt_bytes &b) { b.resize(11); }, "not a font (too small)"},
        {"collection", nullptr, [](sfnt_bytes &b) { std::memcpy(b.data(), "ttcf", 4); },
         "a font collection (.ttc) is not read"},
        {"web font", nullptr, [](sfnt_bytes &b) { std::memcpy(b.data(), "wOFF", 4); }, "not an OpenType font"},
        {"huge table count", nullptr, [](sfnt_bytes &b) { sfnt_set16(b, 4, 0xFFFF); },
         "the table directory runs past the file"},
        {"directory cut", nullptr, [](sfnt_bytes &b) { b.resize(12 + 16 * 3); },
         "the table directory runs past the file"},
        {"no head", [](sfnt_font &f) { f.drop = {"head"}; }, nullptr, "no head table"},
        {"short head", nullptr, [](sfnt_bytes &b) { sfnt_set32(b, sfnt_record(b, "head") + 12, 53); },
         "no head table"},
        {"head past the file", nullptr,
         [](sfnt_bytes &b) { sfnt_set32(b, sfnt_record(b, "head") + 8, static_cast<std::uint32_t>(b.size() - 20)); },
         "no head table"},
        {"head length wraps", nullptr, [](sfnt_bytes &b) { sfnt_set32(b, sfnt_record(b, "head") + 12, 0xFFFFFFF0); },
         "no head table"},
        {"15 units per em", [](sfnt_font &f) { f.units_per_em = 15; }, nullptr, "head: units per em out of range"},
        {"16385 units per em", [](sfnt_font &f) { f.units_per_em = 16385; }, nullptr,
         "head: units per em out of range"},
        {"no maxp", [](sfnt_font &f) { f.drop = {"maxp"}; }, nullptr, "no maxp table"},
        {"no hhea", [](sfnt_font &f) { f.extra["hhea"] = sfnt_bytes(35, 0); }, nullptr, "no hhea table"},
        {"hmtx short of its metrics", nullptr, [](sfnt_bytes &b) { sfnt_set32(b, sfnt_record(b, "hmtx") + 12, 15); },
         "no hmtx table"},
        {"no cmap", [](sfnt_font &f) { f.drop = {"cmap"}; }, nullptr, "no Unicode cmap"},
        {"only a Mac cmap", [](sfnt_font &f) { f.cmaps = {{1, 0, 6, {{'A', 2}}}}; }, nullptr, "no Unicode cmap"},
        {"only a symbol cmap", [](sfnt_font &f) { f.cmaps = {{3, 0, 4, {{'A', 2}}}}; }, nullptr, "no Unicode cmap"},
        {"cmap subtable past the file", nullptr,
         [](sfnt_bytes &b) {
             const std::size_t cmap = sfnt_font_table(b, "cmap");
             // After the 4-byte cmap header, the first record has its offset at byte 4, so at byte
             // 8 of the table. It counts from the start of cmap, so the file's size always lands
             // past the end.
             sfnt_set32(b, cmap + 8, static_cast<std::uint32_t>(b.size()));
         },
         "no Unicode cmap"},
        {"cmap length past the file", nullptr,
         [](sfnt_bytes &b) {
             const std::size_t cmap = sfnt_font_table(b, "cmap");
             // With a single record the subtable starts at 4 + 8 = 12, and its length follows the
             // 2-byte format. 0xFFF0 claims 65520 bytes.
             sfnt_set16(b, cmap + 12 + 2, 0xFFF0);
         },
         "no Unicode cmap"},
        {"no glyf", [](sfnt_font &f) { f.drop = {"glyf"}; }, nullptr, "no outlines (glyf / loca or CFF)"},
        {"loca one entry short", nullptr, [](sfnt_bytes &b) { sfnt_set32(b, sfnt_record(b, "loca") + 12, 4 * 5); },
         "no outlines (glyf / loca or CFF)"},
        {"CFF2 only", [](sfnt_font &f) { f.drop = {"glyf", "loca"}; f.extra["CFF2"] = sfnt_bytes(8, 2); }, nullptr,
         "CFF2 outlines (variable .otf) are not read"},
        {"CFF only", [](sfnt_font &f) { f.drop = {"glyf", "loca"}; f.extra["CFF "] = sfnt_bytes(8, 1); }, nullptr,
         "malformed CFF table"},
    };
    for (const refusal &c : cases) {
        // A fresh font for each case, so that no damage carries over to the next.
        sfnt_font f = base_font();
        if (c.change_font)
            c.change_font(f);
        // The byte patches come after the build, because table offsets exist only then.
        sfnt_bytes b = sfnt_build(f);
        if (c.change_bytes)
            c.change_bytes(b);
        std::string err;
        EXPECT_FALSE(open(b, &err)) << c.name;
        EXPECT_EQ(err, c.sentence) << c.name;
    }
}

TEST(FontOpen, TagsBoundsAndFiles)
{
    for (const char *tag : {"\0\1\0\0", "true", "OTTO"}) {
        sfnt_font f = base_font();
        // The length is given because the first tag starts with a zero byte; without it the string
        // would be empty.
        f.tag = std::string(tag, 4);
        std::string err;
        font_ptr font = open(sfnt_build(f), &err);
        ASSERT_TRUE(font) << tag;
        EXPECT_EQ(err, "") << "the error buffer starts empty";
        // OTTO gets this far with glyf outlines too: the tables decide which outlines are read,
        // not the tag.
        EXPECT_EQ(velk_font_glyph(font.get(), 'A'), 2);
    }
    // The limits themselves are accepted; 15 and 16385, one step outside, are among the refusals.
    sfnt_font f = base_font();
    f.units_per_em = 16;
    EXPECT_TRUE(open(sfnt_build(f)));
    f.units_per_em = 16384;
    EXPECT_TRUE(open(sfnt_build(f)));

    // The file is copied: the caller's buffer may go at once.
    sfnt_bytes bytes = sfnt_build(base_font());
    font_ptr font = open(bytes);
    // Overwriting the buffer makes the lookup below fail if the font still points into it.
    std::fill(bytes.begin(), bytes.end(), 0);
    EXPECT_EQ(velk_font_glyph(font.get(), 'B'), 3);

    velk_temp_dir dir;
    // Starts with other text to show that a failed load replaces it.
    char err[200] = "old";
    EXPECT_EQ(velk_font_load(dir.file("missing.ttf").c_str(), err, sizeof err), nullptr);
    EXPECT_STREQ(err, "cannot read the file");
    const sfnt_bytes good = sfnt_build(base_font());
    ASSERT_TRUE(velk_write_file(dir.file("a.ttf").c_str(), good.data(), good.size(), 1));
    font_ptr loaded(velk_font_load(dir.file("a.ttf").c_str(), err, sizeof err));
    ASSERT_TRUE(loaded);
    // The buffer still held the sentence of the failed load, so success has to clear it.
    EXPECT_STREQ(err, "");
    EXPECT_EQ(velk_font_get_metrics(loaded.get()).glyph_count, 5);
    // The error buffer is optional: a null one of size 0 still loads.
    EXPECT_TRUE(font_ptr(velk_font_load(dir.file("a.ttf").c_str(), nullptr, 0)));
}

// No outcome is asserted: a damaged file may open or be refused. The test passes when nothing
// crashes and the sanitizers report no bad read.
TEST(FontOpen, EveryTruncationAndByteDamageIsSafe)
{
    const sfnt_bytes good = sfnt_build(base_font());
    // Each proper prefix of the file, from the empty one to one byte short.
    for (std::size_t n = 0; n < good.size(); n++) {
        font_ptr f = open(sfnt_bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
        if (f)
            exercise(f.get());
    }
    for (std::size_t i = 0; i < good.size(); i++) {
        // Zero, all ones and the two values on either side of the sign bit: as the high byte of a
        // 16-bit field they give its extremes, signed or unsigned.
        for (std::uint8_t v : {0x00, 0x7F, 0x80, 0xFF}) {
            sfnt_bytes b = good;
            b[i] = v;
            font_ptr f = open(b);
            if (f)
                exercise(f.get());
        }
    }
}

TEST(FontCmap, FormatsAndPreference)
{
    sfnt_font f = base_font();
    // A (3,1) format 4 and a (3,10) format 12 that disagree: 12 wins.
    f.cmaps = {{3, 1, 4, {{'A', 2}, {'B', 3}}}, {3, 10, 12, {{'A', 3}, {0x1F600, 4}}}};
    font_ptr font = open(sfnt_build(f));
    EXPECT_EQ(velk_font_glyph(font.get(), 'A'), 3);
    // B is only in the table that lost. The reader picks one table and does not fall back to the
    // others.
    EXPECT_EQ(velk_font_glyph(font.get(), 'B'), 0);
    EXPECT_EQ(velk_font_glyph(font.get(), 0x1F600), 4);

    // Format 4 alone: above 0xFFFF nothing maps, even where the low bits do;
    // both the delta (even codes) and the glyph array (odd codes) map.
    f.cmaps = {{0, 3, 4, {{'A', 2}, {'B', 3}, {0xF600, 4}, {0xF601, 1}}}};
    font = open(sfnt_build(f));
    // A is an even code, so this goes by the delta; B, an odd one, goes through the glyph array.
    EXPECT_EQ(velk_font_glyph(font.get(), 'A'), 3 - 1);
    EXPECT_EQ(velk_font_glyph(font.get(), 'B'), 3);
    EXPECT_EQ(velk_font_glyph(font.get(), 0xF600), 4);
    EXPECT_EQ(velk_font_glyph(font.get(), 0xF601), 1);
    // The low 16 bits of 0x1F600 are 0xF600, which maps to 4, so a lookup that cut the code short
    // would return 4.
    EXPECT_EQ(velk_font_glyph(font.get(), 0x1F600), 0);
    // One below the first mapped code, where a segment search may pick A's segment and must then
    // reject it.
    EXPECT_EQ(velk_font_glyph(font.get(), '@'), 0);
    // Format 4 ends with a segment for 0xFFFF, which must not come out as a glyph.
    EXPECT_EQ(velk_font_glyph(font.get(), 0xFFFF), 0);

    // Format 6 below 4; among equals the first; glyphs past the count give 0.
    f.cmaps = {{3, 1, 6, {{'A', 3}, {'C', 2}}}, {0, 3, 4, {{'A', 2}, {'D', 9}}}, {3, 1, 4, {{'A', 4}}}};
    font = open(sfnt_build(f));
    // The tables give A as 3, 2 and 4 in turn. The answer 2 shows that format beats position, and
    // that platform 3 has no precedence over platform 0 here.
    EXPECT_EQ(velk_font_glyph(font.get(), 'A'), 2);
    // The table says 9, but the font has five glyphs.
    EXPECT_EQ(velk_font_glyph(font.get(), 'D'), 0);
    f.cmaps = {{3, 1, 6, {{'A', 3}, {'C', 2}, {'E', 77}}}};
    font = open(sfnt_build(f));
    EXPECT_EQ(velk_font_glyph(font.get(), 'A'), 3);
    // Format 6 covers a whole run of codes, so the gap at B is stored as glyph 0.
    EXPECT_EQ(velk_font_glyph(font.get(), 'B'), 0);
    EXPECT_EQ(velk_font_glyph(font.get(), 'C'), 2);
    EXPECT_EQ(velk_font_glyph(font.get(), 'E'), 0);
    // One past the run, and below it one before: the edges where an index into the glyph array
    // would leave it.
    EXPECT_EQ(velk_font_glyph(font.get(), 'F'), 0);
    EXPECT_EQ(velk_font_glyph(font.get(), '@'), 0);
}

TEST(FontMetrics, MetricsAndAdvances)
{
    font_ptr font = open(sfnt_build(base_font()));
    const velk_font_metrics m = velk_font_get_metrics(font.get());
    EXPECT_EQ(m.units_per_em, 1000);
    EXPECT_EQ(m.ascender, 800);
    EXPECT_EQ(m.descender, -200);
    EXPECT_EQ(m.line_gap, 90);
    EXPECT_EQ(m.glyph_count, 5);
    // Indexed by g + 1: the first and last entries are glyphs -1 and 5, which do not exist and
    // give 0. Glyph 4 repeats the 600 of glyph 3, the last one stored.
    const int expect[] = {0, 500, 250, 700, 600, 600, 0};
    for (int g = -1; g <= 5; g++)
        EXPECT_EQ(velk_font_advance(font.get(), g), expect[g + 1]) << g;
    // A null font is allowed and gives zeros.
    const velk_font_metrics none = velk_font_get_metrics(nullptr);
    EXPECT_EQ(none.units_per_em + none.glyph_count + none.ascender, 0);
    EXPECT_EQ(velk_font_glyph(nullptr, 'A'), 0);
}

TEST(FontKerning, FormatZeroHorizontalSubtablesAdd)
{
    sfnt_font f = base_font();
    // The low bits of coverage are flags and the high byte is the format, so only 0x0001, plain
    // horizontal in format 0, may count. The other four hold -1000 for the same pair, so one read
    // by mistake turns -45 into -1045.
    f.kerns = {{0x0001, {{2, 3, -40}, {2, 4, 25}, {3, 2, -7}}},
               {0x0001, {{2, 3, -5}}},
               {0x0005, {{2, 3, -1000}}}, // cross-stream
               {0x0003, {{2, 3, -1000}}}, // minimum values
               {0x0000, {{2, 3, -1000}}}, // vertical
               {0x0201, {{2, 3, -1000}}}}; // format 2
    font_ptr font = open(sfnt_build(f));
    // -40 and -5 from the two subtables that count.
    EXPECT_EQ(velk_font_kerning(font.get(), 2, 3), -45);
    EXPECT_EQ(velk_font_kerning(font.get(), 2, 4), 25);
    // The reversed pair is an entry of its own, not a mirror of the first.
    EXPECT_EQ(velk_font_kerning(font.get(), 3, 2), -7);
    EXPECT_EQ(velk_font_kerning(font.get(), 3, 3), 0);
    EXPECT_EQ(velk_font_kerning(font.get(), -1, 3), 0);
    // The same subtables under another table version: the whole table is then ignored.
    f.kern_version = 1;
    font = open(sfnt_build(f));
    EXPECT_EQ(velk_font_kerning(font.get(), 2, 3), 0);
    // The temporary font lives until the end of the full expression, so the pointer is valid
    // during the call.
    EXPECT_EQ(velk_font_kerning(open(sfnt_build(base_font())).get(), 2, 3), 0);
}

// Look at x and y only when ok is set.
struct points_read {
    std::vector<float> x, y;
    bool ok;
};

// Reads a glyph in font units and copies the coordinates out, so the points can be freed here and
// callers have nothing to release.
points_read glyph_points(const velk_font *font, int glyph)
{
    font_points p{};
    const font_transform identity{1, 0, 0, 1, 0, 0};
    points_read r{{}, {}, font_glyf_points(font, glyph, &identity, &p) != 0};
    r.x.assign(p.x, p.x + p.count);
    r.y.assign(p.y, p.y + p.count);
    font_points_free(&p);
    return r;
}

TEST(FontComposite, OffsetsMatricesAndPointMatching)
{
    // The square's points run (100,0) (100,500) (600,500) (600,0).
    struct offset_case {
        // 0x0008 gives one scale, 0x0040 one for each axis, 0x0080 a full 2 x 2 matrix; 0x0800
        // scales the offset as well and 0x1000 leaves it as given.
        std::uint16_t flags;
        // Values in 2.14 fixed point: 0x4000 is 1 and 0x2000 is a half.
        std::vector<int> matrix;
        // Expected x and y of point 0, and x of point 2.
        float x0, y0, x2;
    };
    // The offset is (200, 40) in all cases. Scaled by a half with the offset, point 0 goes to (100
    // + 200) / 2 = 150 and point 2 to (600 + 200) / 2 = 400; with the offset as given they go to
    // 50 + 200 = 250 and 300 + 200 = 500. With both offset flags set, the unscaled one wins. The
    // swap turns (100, 0) into (0, 100) and the offset into (40, 200), which gives (40, 300).
    const offset_case cases[] = {
        {0x0002, {}, 300, 40, 800},                        // plain offset
        {0x0002 | 0x0008, {0x2000}, 250, 40, 500},         // half scale, offset as given
        {0x0002 | 0x0008 | 0x0800, {0x2000}, 150, 20, 400}, // offset scaled too
        {0x0002 | 0x0008 | 0x0800 | 0x1000, {0x2000}, 250, 40, 500},
        {0x0002 | 0x0040, {0x4000, 0x2000}, 300, 40, 800},
        {0x0002 | 0x0080 | 0x0800, {0, 0x4000, 0x4000, 0}, 40, 300, 540}, // x and y swapped, offset too
    };
    for (const offset_case &c : cases) {
        sfnt_font f = base_font();
        f.glyphs[4] = sfnt_composite_glyph({{2, c.flags, 200, 40, c.matrix}});
        font_ptr font = open(sfnt_build(f));
        const points_read p = glyph_points(font.get(), 4);
        ASSERT_TRUE(p.ok);
        // An ASSERT, as the checks below read point 2.
        ASSERT_EQ(p.x.size(), 4u);
        EXPECT_FLOAT_EQ(p.x[0], c.x0) << c.flags;
        EXPECT_FLOAT_EQ(p.y[0], c.y0) << c.flags;
        EXPECT_FLOAT_EQ(p.x[2], c.x2) << c.flags;
    }

    // Point matching: the second square's point 0 lands on the first's point 2.
    sfnt_font f = base_font();
    // Without flag 0x0002 the arguments are point numbers, here parent 2 and child 0. The child's
    // (100, 0) has to meet (600, 500), so the second square moves by (500, 500).
    f.glyphs[4] = sfnt_composite_glyph({{2, 0x0002, 0, 0, {}}, {2, 0, 2, 0, {}}});
    font_ptr font = open(sfnt_build(f));
    points_read p = glyph_points(font.get(), 4);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.x.size(), 8u);
    // The second square's points follow the first's four, so 4 is its point 0 and 6 its point 2:
    // 600 + 500 = 1100.
    EXPECT_EQ(p.x[4], 600);
    EXPECT_EQ(p.y[4], 500);
    EXPECT_EQ(p.x[6], 1100);
    // A point number past either glyph's points fails.
    for (auto [parent, child] : {std::pair{4, 0}, std::pair{0, 4}}) {
        // Each square has points 0 to 3, so 4 is the first number out of range, tried on either
        // side.
        f.glyphs[4] = sfnt_composite_glyph({{2, 0x0002, 0, 0, {}}, {2, 0, parent, child, {}}});
        font = open(sfnt_build(f));
        EXPECT_FALSE(glyph_points(font.get(), 4).ok) << parent << " " << child;
        velk_font_bitmap bm;
        // A failed component fails the whole glyph, and there is no bitmap to free.
        EXPECT_EQ(velk_font_render(font.get(), 4, &bm, 20, 0), 0);
    }
}

TEST(FontComposite, NestingAndSharedComponentsAreBounded)
{
    // Glyph 5 + k wraps glyph 4 + k: glyph 4 + n is n + 1 composites deep.
    sfnt_font f = base_font();
    // Glyph 4 is a composite already, so the nine added here make glyphs 5 to 13, each one level
    // deeper than the last.
    for (int k = 0; k < 9; k++)
        f.glyphs.push_back(sfnt_composite_glyph({{4 + k, 0x0002, 1, 0, {}}}));
    font_ptr font = open(sfnt_build(f));
    velk_font_bitmap bm;
    // The deepest nesting that is still read.
    ASSERT_EQ(velk_font_render(font.get(), 4 + 7, &bm, 20, 0), 1) << "eight composites deep";
    EXPECT_GT(bm.width, 0);
    velk_font_bitmap_free(&bm);
    // One level more refuses the glyph rather than drawing it without its innermost part.
    EXPECT_EQ(velk_font_render(font.get(), 4 + 8, &bm, 20, 0), 0) << "nine composites deep";

    // Eight levels of 300 references to the level below: without a bound on
    // the reads this tree would take 300^8 of them.
    f = base_font();
    for (int level = 0; level < 8; level++) {
        // The lowest level refers to the empty glyph 1, so the tree has no points at all: a limit
        // on points would never stop it, only one on the reads.
        std::vector<sfnt_component> parts(300, sfnt_component{level == 0 ? 1 : 4 + level, 0x0002, 0, 0, {}});
        f.glyphs.push_back(sfnt_composite_glyph(parts));
    }
    font = open(sfnt_build(f));
    const auto start = std::chrono::steady_clock::now();
    // Glyph 12 is eight composites deep, which the depth limit allows, so this refusal comes from
    // the bound on reads.
    EXPECT_EQ(velk_font_render(font.get(), 12, &bm, 20, 0), 0);
    // Generous for slow machines, yet far below what a full walk would take; a steady clock
    // ignores changes of the system time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The bound must still leave room for an ordinary large composite.
    EXPECT_EQ(velk_font_render(font.get(), 5, &bm, 20, 0), 1) << "one level of 300 empty parts";
}

// Row y counted from the top of the bitmap, with rows packed at width bytes. As ints the values
// are printed as numbers when a comparison fails.
std::vector<int> row(const velk_font_bitmap &bm, int y)
{
    return std::vector<int>(bm.pixels + y * bm.width, bm.pixels + (y + 1) * bm.width);
}

TEST(FontRender, SizesOffsetsAndEmptyGlyphs)
{
    font_ptr font = open(sfnt_build(base_font()));
    velk_font_bitmap bm;
    // The square at 10 pixels an em: x 1..6, y -5..0 (y down), all full.
    ASSERT_EQ(velk_font_render(font.get(), 2, &bm, 10, 0), 1);
    EXPECT_EQ(bm.left, 1);
    // Rows count downwards from the baseline, so the top of a square 5 pixels high that stands on
    // it is -5.
    EXPECT_EQ(bm.top, -5);
    EXPECT_EQ(bm.width, 5);
    EXPECT_EQ(bm.height, 5);
    for (int y = 0; y < bm.height; y++)
        EXPECT_EQ(row(bm, y), std::vector<int>(5, 255));
    velk_font_bitmap_free(&bm);
    // Freeing also clears the pointer, so bm holds no stale address.
    EXPECT_EQ(bm.pixels, nullptr);

    // 2048 pixels an em is the largest size accepted.
    EXPECT_EQ(velk_font_render(font.get(), 2, &bm, 2048, 0), 1);
    velk_font_bitmap_free(&bm);
    EXPECT_EQ(velk_font_render(font.get(), 2, &bm, 2049, 0), 0);
    // NaN is listed apart because it fails every ordered comparison and so may slip through a
    // range check.
    for (float size : {0.0f, -3.0f, NAN, INFINITY})
        EXPECT_EQ(velk_font_render(font.get(), 2, &bm, size, 0), 0) << size;
    // The offset range includes 1; the values just outside it and NaN are refused below.
    EXPECT_EQ(velk_font_render(font.get(), 2, &bm, 10, 1.0f), 1);
    velk_font_bitmap_free(&bm);
    for (float off : {-0.01f, 1.01f, NAN})
        EXPECT_EQ(velk_font_render(font.get(), 2, &bm, 10, off), 0) << off;
    // Below the first glyph, one past the last, and a number that does not fit in 16 bits.
    for (int glyph : {-1, 5, 70000})
        EXPECT_EQ(velk_font_render(font.get(), glyph, &bm, 10, 0), 0) << glyph;

    // A space (equal loca entries) succeeds with nothing to draw.
    ASSERT_EQ(velk_font_render(font.get(), 1, &bm, 10, 0), 1);
    // Callers must allow for success without pixels, and not take a null pointer for a failure.
    EXPECT_EQ(bm.width, 0);
    EXPECT_EQ(bm.pixels, nullptr);
    EXPECT_EQ(velk_font_render(nullptr, 1, &bm, 10, 0), 0);
}

TEST(FontRender, CoverageOfKnownAreas)
{
    // The x offset shifts a 0..2.5 pixel box to 0.25..2.75: three-quarter
    // columns at both ends ((int)(0.75 x 255 + 0.5) = 191), full between.
    sfnt_font f = base_font();
    // At 100 pixels an em, ten units are one pixel, so the box is 2.5 by 2 pixels.
    f.glyphs[2] = sfnt_rect_glyph(0, 0, 25, 20);
    font_ptr font = open(sfnt_build(f));
    velk_font_bitmap bm;
    ASSERT_EQ(velk_font_render(font.get(), 2, &bm, 100, 0.25f), 1);
    ASSERT_EQ(bm.width, 3);
    ASSERT_EQ(bm.height, 2);
    // The box starts at 0.25, and left is that rounded down.
    EXPECT_EQ(bm.left, 0);
    for (int y = 0; y < 2; y++)
        EXPECT_EQ(row(bm, y), (std::vector<int>{191, 255, 191}));
    velk_font_bitmap_free(&bm);

    // A hole wound the other way stays empty; an overlap wound the same way
    // is full, not doubled; a half-pixel strip is half covered.
    f.glyphs[2] = sfnt_simple_glyph({{{0, 0, true}, {0, 40, true}, {40, 40, true}, {40, 0, true}},
                                     {{10, 10, true}, {30, 10, true}, {30, 30, true}, {10, 30, true}}});
    // The boxes cover pixels 0 to 2 and 1 to 3.5. Column 1 lies in both and must stay at 255;
    // column 3 is half covered, (int)(0.5 x 255 + 0.5) = 128.
    f.glyphs[3] = sfnt_simple_glyph({{{0, 0, true}, {0, 20, true}, {20, 20, true}, {20, 0, true}},
                                     {{10, 0, true}, {10, 20, true}, {35, 20, true}, {35, 0, true}}});
    font = open(sfnt_build(f));
    ASSERT_EQ(velk_font_render(font.get(), 2, &bm, 100, 0), 1);
    EXPECT_EQ(row(bm, 0), (std::vector<int>{255, 255, 255, 255}));
    // The hole runs from 10 to 30 units, so it empties pixels 1 and 2 of the middle rows, while
    // row 0 above it stays full.
    EXPECT_EQ(row(bm, 1), (std::vector<int>{255, 0, 0, 255}));
    velk_font_bitmap_free(&bm);
    ASSERT_EQ(velk_font_render(font.get(), 3, &bm, 100, 0), 1);
    EXPECT_EQ(row(bm, 0), (std::vector<int>{255, 255, 255, 128}));
    velk_font_bitmap_free(&bm);

    // A diagonal edge across one pixel (a right triangle) covers half of it.
    f.glyphs[2] = sfnt_simple_glyph({{{0, 0, true}, {100, 100, true}, {100, 0, true}}});
    // At 10 pixels an em the triangle's 100 units are a single pixel.
    font = open(sfnt_build(f));
    ASSERT_EQ(velk_font_render(font.get(), 2, &bm, 10, 0), 1);
    ASSERT_EQ(bm.width, 1);
    EXPECT_EQ(bm.pixels[0], 128);
    velk_font_bitmap_free(&bm);
}

TEST(FontRender, EdgesAndFlattening)
{
    // Starts zeroed, and each free returns it to that state, so the one object serves the whole
    // test.
    font_edges e{};
    font_edges_line(&e, 0, 1, 5, 1);
    EXPECT_EQ(e.count, 0u) << "a horizontal line adds nothing";
    velk_font_bitmap bm;
    // No edges is a success with an empty bitmap, the path a space takes.
    ASSERT_EQ(font_rasterise(&e, &bm), 1);
    EXPECT_EQ(bm.width, 0);

    // Right-hand rectangle 0.25..2.75 drawn straight from edges.
    font_edges_line(&e, 0.25f, 2, 0.25f, 0);
    // Runs against the direction of the left edge, so the winding it started ends here and nothing
    // to the right is filled.
    font_edges_line(&e, 2.75f, 0, 2.75f, 2);
    ASSERT_EQ(font_rasterise(&e, &bm), 1);
    EXPECT_EQ(row(bm, 1), (std::vector<int>{191, 255, 191}));
    velk_font_bitmap_free(&bm);
    font_edges_free(&e);

    // An arch: ceil(sqrt(8 x 15)) = 11 pieces, joined end to start, ending on
    // the end point; a flat curve adds nothing.
    font_edges_quad(&e, 0, 0, 5, 10, 10, 5);
    // The 15 is the length of start - 2 x control + end, here (0, -15); sqrt(120) is 10.95,
    // rounded up to 11. Each piece stores four floats: x and y of its start, then of its end.
    ASSERT_EQ(e.count, 11u * 4);
    for (std::size_t i = 4; i < e.count; i += 4) {
        // Exact equality is meant: a gap between two pieces would leak coverage along the row.
        EXPECT_EQ(e.v[i], e.v[i - 2]) << "piece " << i / 4;
        EXPECT_EQ(e.v[i + 1], e.v[i - 1]) << "piece " << i / 4;
    }
    // The last piece must land exactly on the end point, or the next segment of a contour would
    // not join it.
    EXPECT_EQ(e.v[e.count - 2], 10);
    EXPECT_EQ(e.v[e.count - 1], 5);
    font_edges_free(&e);
    font_edges_quad(&e, 0, 3, 5, 3, 10, 3);
    EXPECT_EQ(e.count, 0u);
    // A cubic: ceil(sqrt(24 x 14)) = 19 pieces; and never more than 128.
    font_edges_cubic(&e, 0, 0, 0, 10, 10, 12, 20, 0);
    // For a cubic the longer of two such differences counts: (10, -8) at the first control point
    // and (0, -14) at the second, so 14. sqrt(336) is 18.3, rounded up to 19.
    EXPECT_EQ(e.count, 19u * 4);
    font_edges_free(&e);
    font_edges_cubic(&e, 0, 0, 0, 1e5f, 1e5f, 1e5f, 1e5f, 0);
    // By the formula alone this curve would take over 1800 pieces.
    EXPECT_LE(e.count, 128u * 4);
    font_edges_free(&e);

    font_edges_line(&e, 0, 0, NAN, 1);
    // A coordinate that is not finite marks the whole list as failed, and later lines are then
    // ignored, even good ones, until the list is freed.
    EXPECT_TRUE(e.failed);
    font_edges_line(&e, 0, 0, 1, 1);
    EXPECT_EQ(e.count, 0u);
    font_edges_free(&e);

    // Slanted edges across two, four and three and a bit columns of one row:
    // each column's coverage is the area under the line there.
    struct slant {
        // The slanted edge runs from x0 at the bottom of the row to x1 at its top, and a vertical
        // edge at x1 closes the shape.
        float x0, x1;
        std::vector<int> row;
    };
    const slant slants[] = {
        {0, 2, {64, 191}},                // 1/4, 3/4
        {0, 4, {32, 96, 159, 223}},       // 1/8, 3/8, 5/8, 7/8
        {0.5f, 3.5f, {11, 85, 170, 117}}, // 1/24, 1/3, 2/3, 11/24
    };
    for (const slant &c : slants) {
        // The third side along the bottom is left out, as a horizontal line adds nothing.
        font_edges_line(&e, c.x0, 1, c.x1, 0);
        font_edges_line(&e, c.x1, 0, c.x1, 1);
        ASSERT_EQ(font_rasterise(&e, &bm), 1);
        EXPECT_EQ(bm.height, 1);
        EXPECT_EQ(row(bm, 0), c.row) << c.x0 << ".." << c.x1;
        velk_font_bitmap_free(&bm);
        // Without this the next case would be drawn on top of this one.
        font_edges_free(&e);
    }

    // A box wider than 4096 pixels is refused.
    font_edges_line(&e, 0, 0, 0, 1);
    font_edges_line(&e, 5000, 1, 5000, 0);
    // Refused by its width alone, though it has only two edges; the edges still have to be freed.
    EXPECT_EQ(font_rasterise(&e, &bm), 0);
    font_edges_free(&e);
}

} // namespace
