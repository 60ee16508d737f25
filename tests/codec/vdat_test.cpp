// The .vdat reader: the format's tokens, lines and sections, its error
// messages, the integer rule and every accessor's answers and failures.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>

#include "codec/vdat.h"
#include "support/fifo_guard.h"
#include "support/temp_dir.h"

namespace {

// Parses a text that should fail and returns the message. An accepted text gives "(parsed)"
// instead, so a table of errors can also hold a case that must pass.
std::string parse_error(const std::string &text, const char *name = "t.vdat", std::size_t size = 300)
{
    std::string err(size, '\0');
    // The old text must be replaced: the parser starts its message afresh, while vdat_fail keeps
    // one that is already there.
    std::snprintf(err.data(), size, "stale");
    vdat_file *f = vdat_parse(text.data(), text.size(), name, err.data(), size);
    if (f) {
        vdat_free(f);
        return "(parsed)";
    }
    // Going through c_str() ends the result at the first NUL. Returned as it is, the string would
    // keep its full size and equal no expected message.
    return err.c_str();
}

// A whole file text and the complete message it gives, name and line number included.
struct error_case {
    const char *text;
    const char *message;
};

// Several cases fix which complaint wins. "= 1" before any section is a bad key and not a line
// before a section, and "a b" lacks its '=' while "a b = 1" has a key of two words. In a head, '#'
// starts a comment, so [t: # a] has no columns, yet in [k # ] the bracket after it still closes
// the head.
const error_case ERROR_CASES[] = {
    {"x = 1\n", "t.vdat:1: a line before any section"},
    {"# head\n\nname\n", "t.vdat:3: a line before any section"},
    {"[t: a b]\n1 2 3\n", "t.vdat:2: 3 values for 2 columns: a value of several words is quoted (\"two words\"): quote it"},
    {"[t: a]\nx\ny z\n", "t.vdat:3: 2 values for 1 columns: a value of several words is quoted (\"two words\"): quote it"},
    {"[t: a b]\nx = 1\n", "t.vdat:2: a table's row cannot be a key"},
    {"[k]\na b\n", "t.vdat:2: a key = values line is required"},
    // A quote or '#' before the '=' makes the line a row.
    {"[k]\n\"a\" = 1\n", "t.vdat:2: a key = values line is required"},
    {"[k]\nx#= 1\n", "t.vdat:2: a key = values line is required"},
    {"[]\n", "t.vdat:1: a section's name is one word"},
    {"[a b]\n", "t.vdat:1: a section's name is one word"},
    {"[#a]\n", "t.vdat:1: a section's name is one word"},
    {"[: a]\n", "t.vdat:1: a section's name is one word"},
    {"[t:]\n", "t.vdat:1: a table without its columns"},
    {"[t: # a]\n", "t.vdat:1: a table without its columns"},
    {"[k\n", "t.vdat:1: a section without its ]"},
    {"  [k # ]\nx = 1\n", "(parsed)"},
    {"[k]\n[k2\n", "t.vdat:2: a section without its ]"},
    {"[k]\na b = 1\n", "t.vdat:2: a key is one word"},
    {"[k]\n = 1\n", "t.vdat:2: a key is one word"},
    {"= 1\n", "t.vdat:1: a key is one word"},
    {"[k]\nx = \"abc\n", "t.vdat:2: an unclosed string"},
    {"[k]\nx = \"abc\ny = \"\n", "t.vdat:2: an unclosed string"},
    // The head ends at the first ']', so a quote may not run past it.
    {"[\"k]\"]\n", "t.vdat:1: an unclosed string"},
    {"\"\n", "t.vdat:1: an unclosed string"},
    // Line numbers count every line, blank, comment and CRLF ones too.
    {"# head\r\n\r\n   \t\r\n[k]\r\nx y\r\n", "t.vdat:5: a key = values line is required"},
    {"[k]\nx = 1\n[t: a]\n1\n2\n3 4", "t.vdat:6: 2 values for 1 columns: a value of several words is quoted (\"two words\"): quote it"},
};

// Reads every accessor of a file with one index that must fail.
void expect_all_fail(const vdat_file *f, int s, int i)
{
    // Known contents, compared at the end, show that a failed read writes neither text nor number.
    char buf[16] = "keep";
    std::int64_t v[2] = {5, 5};
    // The names "a" and "x" are chosen to be missing from the sample's table section, so they fail
    // there even though the section index is valid.
    EXPECT_EQ(vdat_column(f, s, "a"), -1);
    EXPECT_EQ(vdat_column_name(f, s, i, buf, sizeof buf), 0);
    EXPECT_EQ(vdat_key_name(f, s, i, buf, sizeof buf), 0);
    // Counts fail with -1 because 0 is a real answer, for a key without values. Line numbers start
    // at 1, so 0 can mean none.
    EXPECT_EQ(vdat_key_count(f, s, i), -1);
    EXPECT_EQ(vdat_key_ints(f, s, i, v, 2), -1);
    EXPECT_EQ(vdat_key_value(f, s, i, 0, v, buf, sizeof buf), VDAT_NONE);
    EXPECT_EQ(vdat_has(f, s, "x"), 0);
    EXPECT_EQ(vdat_count(f, s, "x"), -1);
    EXPECT_EQ(vdat_ints(f, s, "x", v, 2), -1);
    // vdat_int has no separate failure result: the caller's default comes back, so a default that
    // is also a possible value hides a missing key.
    EXPECT_EQ(vdat_int(f, s, "x", 77), 77);
    EXPECT_EQ(vdat_text(f, s, "x", buf, sizeof buf), 0);
    EXPECT_EQ(vdat_text_at(f, s, "x", 0, buf, sizeof buf), 0);
    EXPECT_EQ(vdat_key_line(f, s, "x"), 0);
    EXPECT_EQ(vdat_row_ints(f, s, i, v, 2), -1);
    EXPECT_EQ(vdat_row_text(f, s, i, 0, buf, sizeof buf), 0);
    EXPECT_EQ(vdat_row_value(f, s, i, 0, v, buf, sizeof buf), VDAT_NONE);
    EXPECT_EQ(vdat_row_line(f, s, i), 0);
    EXPECT_EQ(vdat_item_line(f, s, i), 0);
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(v[0], 5);
}

// The tests count on the order here. The sections are 0 (stage), 1 (t) and 2 (stage again); the
// keys of the first are x, name, empty, hex, q, x, word, glued and eq, numbered from 0. A line
// added in the middle shifts the expected line numbers and key indices.
const char SAMPLE[] =
    "# a comment head\n"                    // 1
    "   # an indented one\n"                // 2
    "\n"                                    // 3
    "[stage]   words after it are ignored\n" // 4
    "x = 1 2        # comment\n"            // 5
    "name = \"x # y\" # comment\n"          // 6
    "empty =\n"                             // 7
    "hex = 0x10 -7 010 08 +3\n"             // 8
    "q = \"12\"\n"                          // 9
    "x = 9\n"                               // 10
    "word = a#b\n"                          // 11
    "glued = \"a\"b\"c\"\n"                 // 12
    "eq=a=b \"c=d\"\n"                      // 13
    "[t: id \"full name\"]\n"               // 14
    "1 first\n"                             // 15
    "\n"                                    // 16
    "2 \"second one\"\n"                    // 17
    "[stage]\n"                             // 18
    "only = 1\n";                           // 19

} // namespace

TEST(Vdat, ErrorMessages)
{
    for (const error_case &c : ERROR_CASES)
        EXPECT_EQ(parse_error(c.text), c.message) << c.text;
}

TEST(Vdat, MessageNameAndBounds)
{
    // A null name shows as "?", so the message keeps its form of name, line and text.
    EXPECT_EQ(parse_error("x\n", nullptr), "?:1: a line before any section");
    // A file's name is a whole path, kept whole in messages.
    const std::string path = "/" + std::string(300, 'd') + "/mod.vdat";
    EXPECT_EQ(parse_error("x\n", path.c_str(), 1000), path + ":1: a line before any section");
    std::string longname(5000, 'n');
    // The 6000-byte buffer has room for the whole name, so the cut to 4095 characters is the
    // parser's own limit.
    EXPECT_EQ(parse_error("x\n", longname.c_str(), 6000), std::string(4095, 'n') + ":1: a line before any section");

    char small[8];
    // Eight bytes hold seven characters and the terminator: "t.vdat:" and nothing of the line
    // number.
    EXPECT_EQ(vdat_parse("x\n", 2, "t.vdat", small, sizeof small), nullptr);
    EXPECT_STREQ(small, "t.vdat:");
    char none[4] = "abc";
    // A size of 0 means not even a terminator may be written, so the old text survives.
    EXPECT_EQ(vdat_parse("x\n", 2, "t.vdat", none, 0), nullptr);
    EXPECT_STREQ(none, "abc");
    // A null buffer is accepted even with a size that says otherwise; the failure then shows in
    // the result alone.
    EXPECT_EQ(vdat_parse("x\n", 2, "t.vdat", nullptr, 100), nullptr);
}

TEST(Vdat, EmptyTextsHaveNoSections)
{
    char err[64] = "stale";
    // A file without sections is still a file: the result is not null and the message is cleared.
    // Callers cannot take an empty text for an error.
    for (const char *text : {"", "\n\n", "# only a comment", "  \t\r\n  # x\r\n"}) {
        vdat_file *f = vdat_parse(text, strlen(text), "e", err, sizeof err);
        ASSERT_NE(f, nullptr) << text;
        EXPECT_STREQ(err, "");
        EXPECT_EQ(vdat_sections(f), 0);
        vdat_free(f);
    }
    // No text at all is accepted when the length is 0.
    vdat_file *f = vdat_parse(nullptr, 0, "e", err, sizeof err);
    ASSERT_NE(f, nullptr);
    vdat_free(f);
    vdat_free(nullptr);
}

TEST(Vdat, SectionsAndKeys)
{
    char err[128];
    vdat_file *f = vdat_parse(SAMPLE, strlen(SAMPLE), "s.vdat", err, sizeof err);
    ASSERT_NE(f, nullptr) << err;
    char buf[64];
    std::int64_t v[8] = {};

    // The two sections called stage stay separate instead of being merged.
    EXPECT_EQ(vdat_sections(f), 3);
    EXPECT_EQ(vdat_section(f, "stage"), 0);
    EXPECT_EQ(vdat_section(f, "t"), 1);
    EXPECT_EQ(vdat_section(f, "Stage"), -1);
    // The search starts after the given index, so passing each answer back walks through the
    // sections of one name. A negative index starts at the first section, and INT_MAX must give -1
    // although index + 1 would overflow an int.
    EXPECT_EQ(vdat_section_next(f, 0, "stage"), 2);
    EXPECT_EQ(vdat_section_next(f, 2, "stage"), -1);
    EXPECT_EQ(vdat_section_next(f, -9, "stage"), 0);
    EXPECT_EQ(vdat_section_next(f, INT_MAX, "stage"), -1);
    EXPECT_EQ(vdat_section_name(f, 1, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "t");

    const int s = 0;
    EXPECT_EQ(vdat_columns(f, s), 0);
    // Both x lines count, so this is the number of key lines and not of different names.
    EXPECT_EQ(vdat_keys(f, s), 9);
    EXPECT_EQ(vdat_rows(f, s), 0);

    // x = 1 2: two values; the first key line of a name wins over line 10.
    EXPECT_EQ(vdat_count(f, s, "x"), 2);
    // The result is how many integers were stored, limited by the room given: 2 of 5, then 1 of 1,
    // then 0 of 0. A value beyond the room is no error.
    EXPECT_EQ(vdat_ints(f, s, "x", v, 5), 2);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);
    EXPECT_EQ(vdat_ints(f, s, "x", v, 1), 1);
    EXPECT_EQ(vdat_ints(f, s, "x", v, 0), 0);
    EXPECT_EQ(vdat_int(f, s, "x", -1), 1);
    EXPECT_EQ(vdat_key_line(f, s, "x"), 5);
    // Lookup by name never reaches the second x, but its index 5 does.
    EXPECT_EQ(vdat_item_line(f, s, 5), 10);

    // A quoted value keeps '#' and blanks; the comment after it is dropped.
    EXPECT_EQ(vdat_count(f, s, "name"), 1);
    EXPECT_EQ(vdat_key_value(f, s, 1, 0, v, buf, sizeof buf), VDAT_QUOTED);
    EXPECT_STREQ(buf, "x # y");

    // A key without values exists: has is 1 and count 0, where a missing key gives 0 and -1.
    EXPECT_EQ(vdat_has(f, s, "empty"), 1);
    EXPECT_EQ(vdat_count(f, s, "empty"), 0);
    EXPECT_EQ(vdat_ints(f, s, "empty", v, 4), 0);
    // There is no first value to read, so the default is returned as for a missing key.
    EXPECT_EQ(vdat_int(f, s, "empty", 42), 42);
    strcpy(buf, "keep");
    EXPECT_EQ(vdat_text(f, s, "empty", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "keep");

    // 0x10, -7 and 010 are integers; 08 and +3 stay words. The values read
    // before the first word stay stored.
    std::int64_t h[5] = {};
    // Room for five makes the reader reach 08, the fourth value, which is no integer because a
    // leading 0 means octal. A result of -1 therefore does not mean the array is untouched. With
    // room for three, reading stops before the word and succeeds.
    EXPECT_EQ(vdat_ints(f, s, "hex", h, 5), -1);
    EXPECT_EQ(h[0], 16);
    EXPECT_EQ(h[1], -7);
    EXPECT_EQ(h[2], 8);
    EXPECT_EQ(vdat_ints(f, s, "hex", h, 3), 3);
    EXPECT_EQ(vdat_key_ints(f, s, 3, h, 3), 3);
    EXPECT_EQ(vdat_key_ints(f, s, 3, h, 4), -1);
    EXPECT_EQ(vdat_key_value(f, s, 3, 3, v, buf, sizeof buf), VDAT_WORD);
    EXPECT_STREQ(buf, "08");
    // v[0] last took 1 from x, so the 0 was written while reading values that are no numbers.
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(vdat_key_value(f, s, 3, 4, v, buf, sizeof buf), VDAT_WORD);
    EXPECT_STREQ(buf, "+3");
    EXPECT_EQ(vdat_key_value(f, s, 3, 5, v, buf, sizeof buf), VDAT_NONE);

    // A quoted 12 is text, though its value is worked out.
    EXPECT_EQ(vdat_int(f, s, "q", -5), -5);
    EXPECT_EQ(vdat_ints(f, s, "q", v, 1), -1);
    EXPECT_EQ(vdat_key_value(f, s, 4, 0, v, buf, sizeof buf), VDAT_QUOTED);
    EXPECT_EQ(v[0], 12);

    EXPECT_EQ(vdat_count(f, s, "word"), 1);
    // An unquoted '#' starts a comment even in the middle of a word, so a#b is just a.
    EXPECT_EQ(vdat_text(f, s, "word", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "a");

    // A quote ends the word before it and the closing quote ends the string, so "a"b"c" is three
    // values with no blanks between them. The integer pointer may be null when just the text is
    // wanted.
    EXPECT_EQ(vdat_count(f, s, "glued"), 3);
    const vdat_kind glued[] = {VDAT_QUOTED, VDAT_WORD, VDAT_QUOTED};
    const char *glued_text[] = {"a", "b", "c"};
    for (int j = 0; j < 3; j++) {
        EXPECT_EQ(vdat_key_value(f, s, 7, j, nullptr, buf, sizeof buf), glued[j]);
        EXPECT_STREQ(buf, glued_text[j]);
    }

    EXPECT_EQ(vdat_key_name(f, s, 8, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "eq");
    // The first '=' splits key from values; later ones belong to the values, quoted or not.
    EXPECT_EQ(vdat_text_at(f, s, "eq", 0, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "a=b");
    EXPECT_EQ(vdat_text_at(f, s, "eq", 1, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "c=d");
    EXPECT_EQ(vdat_text_at(f, s, "eq", 2, buf, sizeof buf), 0);
    EXPECT_EQ(vdat_text_at(f, s, "eq", -1, buf, sizeof buf), 0);

    // Copies are cut to the buffer; size 0 copies nothing but answers.
    EXPECT_EQ(vdat_text(f, s, "name", buf, 3), 1);
    EXPECT_STREQ(buf, "x ");
    strcpy(buf, "keep");
    EXPECT_EQ(vdat_text(f, s, "name", buf, 0), 1);
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(vdat_text(f, s, "name", nullptr, 0), 1);

    // Missing keys; keys match exactly and by case.
    for (const char *key : {"X", "x ", "", "missing"}) {
        EXPECT_EQ(vdat_has(f, s, key), 0);
        EXPECT_EQ(vdat_count(f, s, key), -1);
        EXPECT_EQ(vdat_ints(f, s, key, v, 2), -1);
        EXPECT_EQ(vdat_key_line(f, s, key), 0);
    }
    EXPECT_EQ(vdat_has(f, s, nullptr), 0);

    // The key is in the second stage section, which a lookup through vdat_section would not reach.
    EXPECT_EQ(vdat_int(f, 2, "only", 0), 1);
    vdat_free(f);
}

TEST(Vdat, TableRows)
{
    char err[128];
    vdat_file *f = vdat_parse(SAMPLE, strlen(SAMPLE), "s.vdat", err, sizeof err);
    ASSERT_NE(f, nullptr) << err;
    char buf[64];
    std::int64_t v[4] = {};
    const int t = 1;

    EXPECT_EQ(vdat_columns(f, t), 2);
    EXPECT_EQ(vdat_column(f, t, "id"), 0);
    // A quoted column name may contain a blank and is matched whole, so "name" on its own finds
    // nothing.
    EXPECT_EQ(vdat_column(f, t, "full name"), 1);
    EXPECT_EQ(vdat_column(f, t, "name"), -1);
    EXPECT_EQ(vdat_column_name(f, t, 1, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "full name");
    EXPECT_EQ(vdat_column_name(f, t, 2, buf, sizeof buf), 0);
    EXPECT_EQ(vdat_rows(f, t), 2);
    // Rows are not keys: the key accessors answer for a table section as if it were empty.
    EXPECT_EQ(vdat_keys(f, t), 0);
    EXPECT_EQ(vdat_key_count(f, t, 0), -1);

    EXPECT_EQ(vdat_row_ints(f, t, 0, v, 1), 1);
    EXPECT_EQ(v[0], 1);
    // The second cell of this row is text, so asking for two integers fails after the 2 has been
    // stored, as with the values of a key.
    EXPECT_EQ(vdat_row_ints(f, t, 1, v, 2), -1);
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ(vdat_row_ints(f, t, 1, v, 0), 0);
    EXPECT_EQ(vdat_row_text(f, t, 1, 1, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "second one");
    EXPECT_EQ(vdat_row_value(f, t, 1, 1, v, buf, sizeof buf), VDAT_QUOTED);
    EXPECT_EQ(vdat_row_value(f, t, 0, 1, v, buf, sizeof buf), VDAT_WORD);
    EXPECT_EQ(vdat_row_value(f, t, 0, 0, v, buf, sizeof buf), VDAT_INT);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(vdat_row_line(f, t, 0), 15);
    EXPECT_EQ(vdat_row_line(f, t, 1), 17);
    EXPECT_EQ(vdat_item_line(f, t, 1), 17);

    // Every accessor fails alike for a null file, bad indices and the wrong
    // kind of section.
    for (int s : {-1, 3, INT_MIN, INT_MAX}) {
        EXPECT_EQ(vdat_section_name(f, s, buf, sizeof buf), 0);
        expect_all_fail(f, s, 0);
    }
    expect_all_fail(nullptr, 0, 0);
    // Here the section is valid and the row is not: 2 is one past the last row, and -1 is before
    // the first.
    expect_all_fail(f, t, 2);
    expect_all_fail(f, t, -1);
    EXPECT_EQ(vdat_sections(nullptr), 0);
    EXPECT_EQ(vdat_section(nullptr, "t"), -1);
    // Unlike the value counts, the numbers of columns and rows are 0 and not -1 for a bad or
    // unsuitable section, so a loop over them simply does not run.
    EXPECT_EQ(vdat_columns(f, 9), 0);
    EXPECT_EQ(vdat_rows(f, 0), 0);
    EXPECT_EQ(vdat_row_text(f, 0, 0, 0, buf, sizeof buf), 0);
    EXPECT_EQ(vdat_column(f, 0, "x"), -1);
    vdat_free(f);
}

TEST(Vdat, LineEnds)
{
    // The text need not be terminated: what follows `len` is not read.
    const char text[] = "[k]\r\nx = 1\r\n\r\ny = 25XYZ";
    char err[64];
    // Taking 3 off the length leaves out XYZ, so y must be 25. The last line also has no line end,
    // and the carriage returns must not become part of a name or value.
    vdat_file *f = vdat_parse(text, strlen(text) - 3, "c", err, sizeof err);
    ASSERT_NE(f, nullptr) << err;
    EXPECT_EQ(vdat_int(f, 0, "x", 0), 1);
    EXPECT_EQ(vdat_int(f, 0, "y", 0), 25);
    EXPECT_EQ(vdat_key_line(f, 0, "y"), 4);
    char buf[8];
    EXPECT_EQ(vdat_section_name(f, 0, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "k");
    vdat_free(f);
}

TEST(Vdat, Numbers)
{
    // One text with its expected answer. value counts only where ok is 1; elsewhere the output
    // must stay as it was.
    struct number_case {
        const char *text;
        int plus; // with the '+' that descriptor arguments allow
        int ok;
        std::int64_t value;
    };
    // The digits are read as an unsigned 64-bit number, so 18446744073709551615 is accepted and
    // stored as -1. A negative number may go no lower than INT64_MIN: -18446744073709551615 would
    // otherwise wrap round to 1. The length limit counts characters, not digits of weight, so 32
    // characters fail even when they are zeros and a 1.
    const number_case cases[] = {
        {"0", 0, 1, 0},
        {"-0", 0, 1, 0},
        {"42", 0, 1, 42},
        {"0x7fffffffffffffff", 0, 1, INT64_MAX},
        {"9223372036854775807", 0, 1, INT64_MAX},
        // Negated in unsigned arithmetic: no signed overflow at the end.
        {"-9223372036854775808", 0, 1, INT64_MIN},
        {"-0x8000000000000000", 0, 1, INT64_MIN},
        // Below the range: a word, never a wrapped positive number.
        {"-9223372036854775809", 0, 0, 0},
        {"-0x8000000000000001", 0, 0, 0},
        {"-18446744073709551615", 0, 0, 0},
        {"-+9223372036854775809", 1, 0, 0},
        {"0xFFFFFFFFFFFFFFFF", 0, 1, -1},
        {"18446744073709551615", 0, 1, -1},
        {"18446744073709551616", 0, 0, 0},
        {"0x10000000000000000", 0, 0, 0},
        {"0X1f", 0, 1, 31},
        {"-0x10", 0, 1, -16},
        {"010", 0, 1, 8},
        {"-010", 0, 1, -8},
        {"08", 0, 0, 0},
        {"0x", 0, 0, 0},
        {"1x", 0, 0, 0},
        {"1.5", 0, 0, 0},
        {"", 0, 0, 0},
        {"-", 0, 0, 0},
        {"--1", 0, 0, 0},
        {"+3", 0, 0, 0},
        {"+3", 1, 1, 3},
        {"-+3", 1, 1, -3},
        {"+", 1, 0, 0},
        {"--3", 1, 0, 0},
        {"+-3", 1, 0, 0},
        {"x1", 1, 0, 0},
        {"0000000000000000000000000000001", 0, 1, 1},  // 31 characters
        {"00000000000000000000000000000001", 0, 0, 0}, // 32
    };
    for (const number_case &c : cases) {
        // 12345 is the result of no case, so finding it afterwards proves that a refused text
        // wrote nothing.
        std::int64_t v = 12345;
        EXPECT_EQ(vdat_number(c.text, strlen(c.text), c.plus, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 12345) << c.text;
    }
    // An embedded NUL ends no number early.
    std::int64_t v = 0;
    // The literal is split because "\03" would be read as one octal escape. The four characters
    // are 1, 2, NUL and 3, and the length given decides, not the NUL.
    EXPECT_EQ(vdat_number("12\0" "3", 4, 0, &v), 0);

    // The same rule in a file.
    const char text[] = "[k]\nmin = -9223372036854775808\nbig = 99999999999999999999\nbelow = -9223372036854775809\n";
    char err[64];
    vdat_file *f = vdat_parse(text, strlen(text), "n", err, sizeof err);
    ASSERT_NE(f, nullptr) << err;
    EXPECT_EQ(vdat_int(f, 0, "min", 0), INT64_MIN);
    // A number out of range turns into a word, not a parse error. vdat_int then returns the
    // default 7, so a caller that wants to report it has to look at the kind.
    EXPECT_EQ(vdat_int(f, 0, "big", 7), 7);
    EXPECT_EQ(vdat_key_value(f, 0, 1, 0, &v, nullptr, 0), VDAT_WORD);
    EXPECT_EQ(vdat_int(f, 0, "below", 7), 7);
    EXPECT_EQ(vdat_key_value(f, 0, 2, 0, &v, nullptr, 0), VDAT_WORD);
    vdat_free(f);
}

TEST(Vdat, FailKeepsTheFirstMessage)
{
    const char text[] = "[k]\nx = 1\n";
    // Parsing without a message buffer works, and the file keeps its name for later messages.
    vdat_file *f = vdat_parse(text, strlen(text), "m.vdat", nullptr, 0);
    ASSERT_NE(f, nullptr);
    char err[64] = "";
    // vdat_fail writes only into an empty message, so err must start as "". A loader can report
    // each problem it meets and still show the first.
    vdat_fail(f, vdat_key_line(f, 0, "x"), err, sizeof err, "x is out of range");
    EXPECT_STREQ(err, "m.vdat:2: x is out of range");
    vdat_fail(f, 3, err, sizeof err, "a later error");
    EXPECT_STREQ(err, "m.vdat:2: x is out of range");
    err[0] = 0;
    vdat_fail(f, 0, err, sizeof err, "no line");
    EXPECT_STREQ(err, "m.vdat: no line");
    err[0] = 0;
    vdat_fail(nullptr, 4, err, sizeof err, "no file");
    EXPECT_STREQ(err, "?:4: no file");
    char tiny[6] = "";
    // Five characters and the terminator fit, so even the name is cut.
    vdat_fail(f, 2, tiny, sizeof tiny, "cut");
    EXPECT_STREQ(tiny, "m.vda");
    vdat_fail(f, 2, nullptr, 0, "nowhere");
    vdat_free(f);
}

TEST(Vdat, Load)
{
    velk_temp_dir dir;
    char err[256] = "stale";
    // A missing file gives null with an empty message, while a broken one gives null with a text.
    // Callers tell the two apart by the message, which is why the stale text has to be cleared.
    EXPECT_EQ(vdat_load(dir.file("missing.vdat").c_str(), err, sizeof err), nullptr);
    EXPECT_STREQ(err, "");
    strcpy(err, "stale");
    // A directory is answered like a missing file.
    EXPECT_EQ(vdat_load(dir.path.c_str(), err, sizeof err), nullptr);
    EXPECT_STREQ(err, "");
    {
        // A named pipe is refused unopened, and said.
        velk_fifo_guard pipe(dir.file("pipe.vdat"));
        ASSERT_TRUE(pipe.made);
        EXPECT_EQ(vdat_load(pipe.path.c_str(), err, sizeof err), nullptr);
        EXPECT_EQ(std::string(err), pipe.path + " is a named pipe, not a file");
        EXPECT_FALSE(pipe.was_opened());
    }

    std::string broken = dir.file("broken.vdat");
    FILE *out = fopen(broken.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fputs("[k]\nx = 1\n[t: a]\n1 2\n", out);
    fclose(out);
    // The loader hands the parser the path as the file's name, so a parse error starts with the
    // full path.
    EXPECT_EQ(vdat_load(broken.c_str(), err, sizeof err), nullptr);
    EXPECT_EQ(std::string(err), broken + ":4: 2 values for 1 columns: a value of several words is quoted (\"two words\"): quote it");

    std::string good = dir.file("good.vdat");
    out = fopen(good.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    // The last line has no line end and still has to be read.
    fputs("[k]\nx = 5", out);
    fclose(out);
    vdat_file *f = vdat_load(good.c_str(), err, sizeof err);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(err, "");
    EXPECT_EQ(vdat_int(f, vdat_section(f, "k"), "x", 0), 5);
    // Data errors a caller finds name the file by its path.
    vdat_fail(f, vdat_key_line(f, 0, "x"), err, sizeof err, "x is too small");
    EXPECT_EQ(std::string(err), good + ":2: x is too small");
    vdat_free(f);
}
