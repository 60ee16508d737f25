// UI text in the 5x7 font: widths of plain, accented and replaced letters,
// the quads of glyphs and accent marks, fitting with "...", word wrapping
// and the log of cut and off-screen texts.
#include "ui/ui_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "gfx/gfx_local.h"
#include "ui/ui_support.h"

namespace {

// Widths in the 5x7 font: capitals A..E, '?' and most small letters have
// five inked columns (advance 6), 'i' and 'I' three (advance 4), '.' two
// (advance 3), '!' and '|' one; a space advances 3.
struct width_case {
    const char *text;
    int width;
};

const width_case WIDTHS[] = {
    {"", 0},
    {"A", 5},
    {"|", 1},                  // one inked column
    {"i", 3},
    {"a b", 6 + 3 + 5},        // the space's advance between the words
    {"AB", 11},
    {"\xC3\xA9", 5},           // e acute: the e alone, the mark adds nothing
    {"\xC3\x89", 5},           // E acute
    {"\xC3\xAD", 3},           // i acute, drawn with the dotless i
    {"\xC3\x9F", 11},          // sharp s: "ss"
    {"\xE2\x80\xA6", 8},       // ellipsis: "..."
    {"\xC5\x92", 11},          // OE ligature
    {"\xE2\x82\xAC", 5},       // the euro sign: "?"
    {"\xC0", 5},               // a lone Latin-1 byte is its own code point (A grave)
    {"\xC2\xA0" "A", 3 + 5},   // no-break space
    {"\xE2\x80\x94", 5},       // em dash: "-"
};

struct capture {
    velk_gfx *gfx = velk_gfx_create(512, 256);
    capture() { velk_gfx_begin(gfx, 0); }
    ~capture() { velk_gfx_destroy(gfx); }
    int count() const { return gfx->poly_count; }
    const velk_poly &poly(int i) const { return gfx->polys[i].p; }
};

std::vector<std::string> wrap(const char *text, int room, int max, int *overflow)
{
    char lines[8][VELK_UI_LINE];
    int n = velk_ui_text_wrap(text, room, lines, max, overflow);
    return std::vector<std::string>(lines, lines + n);
}

std::string fit(const char *text, int room, int size = 64)
{
    char out[128];
    velk_ui_text_fit(text, room, out, size);
    return out;
}

} // namespace

TEST(UiText, WidthsOfPlainAccentedAndReplacedLetters)
{
    for (const width_case &c : WIDTHS)
        EXPECT_EQ(velk_ui_text_width(c.text), c.width) << c.text;
    EXPECT_EQ(velk_ui_text_width(nullptr), 0);
    EXPECT_EQ(velk_ui_text_width(" "), 2); // an advance of 3 less the spacing pixel
}

TEST(UiText, GlyphsAndMarksAreQuadsFromTheAtlas)
{
    capture c;
    int tex = velk_ui_font_texture(c.gfx);
    ASSERT_GT(tex, 0);
    EXPECT_EQ(velk_ui_font_texture(c.gfx), tex);
    velk_texture *atlas = velk_gfx_texture(c.gfx, tex);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->width, 128);
    EXPECT_EQ(atlas->height, 56);
    // 'A' in its cell (33 % 16 = 1 -> x 8, 33 / 16 = 2 -> y 16), inked from the left edge.
    EXPECT_EQ(atlas->indexed[16 * 128 + 8 + 0], 0);     // column 0 row 0 of 'A' (0x7e) is empty
    EXPECT_EQ(atlas->indexed[17 * 128 + 8 + 0], 1);
    EXPECT_EQ(atlas->indexed[48 * 128 + 48 + 1], 0);    // the dotless i has no dot
    EXPECT_EQ(atlas->indexed[32 * 128 + 72 + 1], 1);    // ...the 'i' in its cell has

    struct draw_case {
        const char *text;
        int glyph_u, glyph_v;  // the glyph's cell
        bool flipped;
        int mark_u, mark_y;    // the mark's cell x and its top relative to y; -1: no mark
        int mark_x;            // the mark's left relative to x
    };
    const draw_case cases[] = {
        {"\xC3\x89", 40, 16, false, 0, -2, 2},  // E acute: the mark above the capital
        {"\xC3\xA9", 40, 32, false, 0, 0, 2},   // e acute: the mark in the empty top rows
        {"\xC3\xA7", 24, 32, false, 40, 7, 2},  // c cedilla: under the letter
        {"\xC3\x87", 24, 16, false, 40, 7, 2},  // C cedilla: under the capital too
        {"\xC3\xAD", 48, 48, false, 0, 0, 1},   // i acute: the dotless i's cell
        {"\xC2\xBF", 120, 8, true, -1, 0, 0},   // inverted question mark
        {"\xC3\xB1", 112, 32, false, 32, 0, 0}, // n tilde: the tilde is five columns wide
    };
    for (const draw_case &d : cases) {
        capture k;
        int drawn = velk_ui_text(k.gfx, 100, 50, d.text, 0xFF8000);
        EXPECT_EQ(drawn, velk_ui_text_width(d.text)) << d.text;
        ASSERT_EQ(k.count(), d.mark_u < 0 ? 1 : 2) << d.text;
        const velk_poly &g = k.poly(0);
        EXPECT_EQ(g.x[0], 100);
        EXPECT_EQ(g.y[0], 50);
        EXPECT_EQ(g.y[2], 57);
        EXPECT_EQ(g.u[0], d.glyph_u) << d.text;
        EXPECT_EQ(g.v[0], d.flipped ? d.glyph_v + 7 : d.glyph_v) << d.text;
        EXPECT_EQ(g.v[2], d.flipped ? d.glyph_v : d.glyph_v + 7) << d.text;
        EXPECT_EQ(g.r[0], 128); // 255 is the neutral modulation
        EXPECT_EQ(g.g[0], 64);
        EXPECT_EQ(g.b[0], 0);
        EXPECT_TRUE(g.two_sided);
        if (d.mark_u < 0)
            continue;
        const velk_poly &m = k.poly(1);
        EXPECT_EQ(m.u[0], d.mark_u) << d.text;
        EXPECT_EQ(m.v[0], 48);
        EXPECT_EQ(m.v[2], 50);
        EXPECT_EQ(m.y[0], 50 + d.mark_y) << d.text;
        EXPECT_EQ(m.y[2] - m.y[0], 2);
        EXPECT_EQ(m.x[0], 100 + d.mark_x) << d.text;
    }
    // Three dots for the ellipsis, one quad each, 3 pixels apart.
    capture e;
    EXPECT_EQ(velk_ui_text(e.gfx, 0, 0, "\xE2\x80\xA6", 0xFFFFFF), 8);
    ASSERT_EQ(e.count(), 3);
    EXPECT_EQ(e.poly(2).x[0], 6);
    // A space draws nothing but moves the pen.
    capture s;
    velk_ui_text(s.gfx, 0, 0, "A A", 0xFFFFFF);
    ASSERT_EQ(s.count(), 2);
    EXPECT_EQ(s.poly(1).x[0], 9);
}


// A capital followed by its accent's escape, as a translated key text is
// written for the disc fonts, draws and measures as the accented capital in
// UTF-8; an escape that no capital of the languages takes stays a character.
TEST(UiText, KeyTextsEscapedAccentsDrawAsTheirCapitals)
{
    struct pair_case {
        const char *escaped, *utf8;
    };
    const pair_case same[] = {
        {"E^TRE CHARGE}E", "\xC3\x8ATRE CHARG\xC3\x89" "E"}, // ETRE CHARGEE, circumflex and acute
        {"A`U~", "\xC3\x80\xC3\x9C"},                          // A grave, U diaeresis
        {"N{O{A{", "\xC3\x91\xC3\x95\xC3\x83"},                // the tilde letters
        {"GARC|ON", "GAR\xC3\x87ON"},                          // C cedilla
        {"I}", "\xC3\x8D"},
    };
    for (const pair_case &p : same) {
        capture a, b;
        EXPECT_EQ(velk_ui_text(a.gfx, 10, 20, p.escaped, 0xFFFFFF), velk_ui_text(b.gfx, 10, 20, p.utf8, 0xFFFFFF))
            << p.escaped;
        EXPECT_EQ(velk_ui_text_width(p.escaped), velk_ui_text_width(p.utf8)) << p.escaped;
        ASSERT_EQ(a.count(), b.count()) << p.escaped;
        for (int i = 0; i < a.count(); i++)
            for (int k = 0; k < 4; k++) {
                EXPECT_EQ(a.poly(i).x[k], b.poly(i).x[k]) << p.escaped << " quad " << i;
                EXPECT_EQ(a.poly(i).y[k], b.poly(i).y[k]) << p.escaped << " quad " << i;
                EXPECT_EQ(a.poly(i).u[k], b.poly(i).u[k]) << p.escaped << " quad " << i;
                EXPECT_EQ(a.poly(i).v[k], b.poly(i).v[k]) << p.escaped << " quad " << i;
            }
    }
    // Escapes that follow no capital taking them are drawn as themselves.
    for (const char *text : {"B^", "C~", "N}", "a^", "^E", "X|Y", "PROGRA 1~"}) {
        std::string apart;
        for (const char *c = text; *c; c++)
            apart += std::string(1, *c) + " ";
        EXPECT_EQ(velk_ui_text_width(text) + 3 * static_cast<int>(std::string(text).size() - 1),
                  velk_ui_text_width(apart.substr(0, apart.size() - 1).c_str()))
            << text;
    }
}
TEST(UiText, FitShortensWithAnEllipsisAndNeverSplitsACharacter)
{
    struct fit_case {
        const char *text;
        int room;
        const char *expect;
    };
    const fit_case cases[] = {
        {"ABCDEFGHIJ", 20, "AB..."},        // 6 + 6 + 9 - 1 = 20
        {"ABCDEFGHIJ", 19, "A..."},
        {"ABCDEFGHIJ", 0, "..."},
        {"ABCDEFGHIJ", 59, "ABCDEFGHIJ"},   // fits as it is
        {"AB CDEFGHIJ", 20, "AB..."},       // the space before the cut goes too
        {"\xC3\x89\xC3\x89\xC3\x89\xC3\x89", 20, "\xC3\x89\xC3\x89..."},
        {"\xC3\x9F" "ABC", 20, "\xC3\x9F..."}, // sharp s counts as two letters
        {"", 0, ""},
    };
    for (const fit_case &c : cases) {
        char out[64];
        int cut = velk_ui_text_fit(c.text, c.room, out, sizeof out);
        EXPECT_STREQ(out, c.expect) << c.text << " in " << c.room;
        EXPECT_EQ(cut, strcmp(c.text, c.expect) != 0) << c.text;
    }
    // A small buffer holds only whole characters.
    EXPECT_EQ(fit("\xC3\xA9\xC3\xA9", 100, 4), "\xC3\xA9");
    EXPECT_EQ(fit("ABCDEFGHIJ", 1000, 6), "ABCDE");
    // A cut result must fit the buffer too.
    EXPECT_EQ(fit("ABCDEFGHIJ", 50, 6), "AB...");
    EXPECT_EQ(velk_ui_text_fit("A", 10, nullptr, 4), 0);
}

TEST(UiText, JapaneseTextIsMeasuredWholeInTheJapaneseFace)
{
    // A string holding a Japanese character is never measured in the 5x7
    // font (where every letter would show as "?"): it goes whole to face 3,
    // whose measure is 0 here where no face has been loaded (the installed
    // faces are measured in the text-face tests).
    const char *ja = "\xE6\x97\xA5\xE6\x9C\xAC"; // two kanji
    int face = velk_ui_text_width(ja);
    EXPECT_NE(face, velk_ui_text_width("??"));
    capture c;
    velk_ui_text(c.gfx, 0, 0, ja, 0xFFFFFF);
    for (int i = 0; i < c.count(); i++)
        EXPECT_NE(c.poly(i).texture, velk_ui_font_texture(c.gfx)) << "Japanese text drawn with the 5x7 atlas";
    if (face == 0) {
        EXPECT_EQ(velk_ui_text_width("A\xE3\x81\x82"), 0); // mixed text too goes whole to the face
        // Without the face everything fits, so nothing is cut or wrapped.
        EXPECT_EQ(fit(ja, 0), ja);
        int overflow = -1;
        EXPECT_EQ(wrap("\xE6\x97\xA5 \xE6\x9C\xAC", 0, 4, &overflow),
                  std::vector<std::string>({"\xE6\x97\xA5 \xE6\x9C\xAC"}));
        EXPECT_EQ(overflow, 0);
    }
}

TEST(UiText, WrapTakesWholeWordsBreaksLongOnesAndMarksTheOverflow)
{
    int one_two = velk_ui_text_width("one two");
    int abc = velk_ui_text_width("ABC");
    int ee = velk_ui_text_width("\xC3\xA9\xC3\xA9");
    struct wrap_case {
        const char *text;
        int room, max;
        std::vector<std::string> lines;
        int overflow;
    };
    const wrap_case cases[] = {
        {"one two three", one_two, 4, {"one two", "three"}, 0},
        {"  one two three  ", one_two, 4, {"one two", "three"}, 0},
        {"one   \n  two", 1000, 4, {"one", "two"}, 0},
        {"one two three", 1000, 4, {"one two three"}, 0},
        {"one\ntwo", 1000, 4, {"one", "two"}, 0},
        {"one\n\ntwo", 1000, 4, {"one", "", "two"}, 0},
        {"ABCDEFGH", abc, 4, {"ABC", "DEF", "GH"}, 0},                  // broken between letters
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", ee, 4, {"\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9"}, 0},
        {"one two three four", one_two, 1, {"one t..."}, 1},               // the rest joins the last line
        {"", 100, 4, {}, 0},
        {"   ", 100, 4, {}, 0},
        {"one", 100, 0, {}, 0},
    };
    for (const wrap_case &c : cases) {
        int overflow = -1;
        EXPECT_EQ(wrap(c.text, c.room, c.max, &overflow), c.lines) << c.text;
        EXPECT_EQ(overflow, c.overflow) << c.text;
    }
    // A line never holds more than 94 bytes, however wide the room.
    std::string longword(300, 'i');
    int overflow = 0;
    std::vector<std::string> lines = wrap(longword.c_str(), 30000, 8, &overflow);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].size(), 94u);
    EXPECT_EQ(lines[3].size(), 300u - 3 * 94);
    EXPECT_EQ(overflow, 0);
}

namespace {

int log_each_text_once()
{
    setenv("VELK_TEXT_LOG", "1", 1);
    velk_gfx *gfx = velk_gfx_create(512, 256);
    velk_gfx_begin(gfx, 0);
    std::uint32_t mark = velk_log_count();
    for (int frame = 0; frame < 3; frame++) {
        velk_ui_text(gfx, 500, 0, "OFF THE EDGE", 0xFFFFFF);
        velk_ui_text(gfx, 10, 0, "INSIDE", 0xFFFFFF);
        char out[32];
        velk_ui_text_fit("LONG LONG LONG", 20, out, sizeof out);
    }
    int edge = ui_log_lines(mark, "text: \"OFF THE EDGE\" at x 500..");
    int inside = ui_log_lines(mark, "INSIDE");
    int cut = ui_log_lines(mark, "text: cut \"LONG LONG LONG\" to \"LO...\" (room 20 px)");
    velk_gfx_destroy(gfx);
    return edge == 1 && inside == 0 && cut == 1 ? 0 : 1;
}

int no_log_without_the_switch()
{
    setenv("VELK_TEXT_LOG", "0", 1);
    std::uint32_t mark = velk_log_count();
    velk_text_log_edge("X", -5, 10, 512);
    velk_text_log_cut("XY", "X...", 3);
    return ui_log_lines(mark, "text:") == 0 ? 0 : 1;
}

} // namespace

TEST(UiText, CutAndOffScreenTextsAreLoggedOnceOnRequest)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(log_each_text_once()), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(_exit(no_log_without_the_switch()), testing::ExitedWithCode(0), "");
}
