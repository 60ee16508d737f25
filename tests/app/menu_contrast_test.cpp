// The menus' rows read by eye: every option page drawn by the
// executable on the sample disc in each language, and the rows that are not
// highlighted read back from the picture's plain brightness (no colour
// keying), as a player's eye takes them in over the menus' backdrop.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/engine_run.h"
#include "support/ocr.h"
#include "support/run.h"
#include "support/temp_dir.h"

namespace {

const std::string TREE = std::string(VELK_SAMPLEDISC_DIR) + "/rivombalatero-sample";

struct drawn_text {
    std::string text;
    int x0, y0, x1, y1;
};

// The not highlighted labels and values (drawn in palette row 1) of a
// --ui-dump element list, one element a line.
std::vector<drawn_text> plain_rows(const std::string &json)
{
    static const std::regex node(
        R"re("kind": "text", "role": "(label|value)".*"pal": 1, "text": "([^"]*)", "ink": \[(-?\d+), (-?\d+), (-?\d+), (-?\d+)\])re");
    std::vector<drawn_text> out;
    std::istringstream lines(json);
    std::smatch m;
    for (std::string line; std::getline(lines, line);)
        if (std::regex_search(line, m, node) && velk_ocr_letters(m[2]).size() >= 2)
            out.push_back({m[2], std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6])});
    return out;
}

// Accented small letters (as velk_ocr_letters leaves them) folded to their
// base letter: the accents' own reading is the letters test's; here the
// letters must stand out from the ground.
std::string folded(const std::string &s)
{
    static const char BASE[] = "aaaaaaaceeeeiiiidnooooo ouuuuyty";
    std::string out;
    for (std::size_t i = 0; i < s.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0xC3 && i + 1 < s.size()) {
            const unsigned char d = static_cast<unsigned char>(s[++i]);
            if (d == 0x9F)
                out += "ss";
            else if (d >= 0xA0 && d <= 0xBF)
                out += BASE[d - 0xA0];
            continue;
        }
        out += static_cast<char>(c);
    }
    return out;
}

std::size_t distance(const std::string &a, const std::string &b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); j++)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); i++) {
        std::size_t diag = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); j++) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1])});
            diag = up;
        }
    }
    return row[b.size()];
}

} // namespace

// Each option page in each language: the rows not highlighted, cut
// from the whole picture by their boxes and read by their brightness alone,
// come back as written but for a few letters a page (tesseract misreads a
// pixel font's odd letter however clear it stands). Letters darker than the
// backdrop's grain, or lost in it, read as nothing like their words.
TEST(MenuContrast, RowsNotHighlightedReadOverTheBackdropInEveryLanguage)
{
    const std::string exe = std::string(VELK_BINARY_DIR) + "/bin/rivombalatero";
    struct language {
        const char *letter, *ocr;
    };
    const language LANGUAGES[] = {{"E", "eng"}, {"F", "fra"}, {"G", "deu"}, {"I", "ita"}, {"S", "spa"}};
    // The option pages (the options and extras menus are drawn by the same
    // painter over the same backdrop in the game).
    const char *const PAGES[] = {"game", "sound", "controls", "system", "shaders"};
    velk_temp_dir tmp;
    const std::string env = "HOME='" + tmp.path + "' XDG_CONFIG_HOME='" + tmp.path + "/c' XDG_DATA_HOME='" + tmp.path +
                            "/d' XDG_STATE_HOME='" + tmp.path + "/s' VELK_SCRIPTS='" + tmp.path +
                            "/content' VELK_DISC= VELK_PACK= ";
    for (const language &l : LANGUAGES) {
        if (!velk_ocr_available(l.ocr))
            GTEST_SKIP() << "tesseract or its " << l.ocr << " data is missing (tools/deps.sh installs them)";
        std::vector<velk_ocr_line> lines;
        std::vector<std::string> wants, where;
        for (const char *page : PAGES) {
            const std::string png = tmp.file(std::string(page) + l.letter + ".png");
            int status = -1;
            const std::string json = velk_test_run(env + "'" + exe + "' --ui-dump " + page + " --lang " + l.letter +
                                                       " --png '" + png + "' --disc '" + TREE + "' 2>/dev/null",
                                                   &status);
            ASSERT_EQ(status, 0) << page << " " << l.letter;
            const picture pic = read_shot(png);
            ASSERT_GT(pic.w, 0) << png;
            const std::vector<drawn_text> rows = plain_rows(json);
            EXPECT_FALSE(rows.empty()) << page << " " << l.letter << ": no row drawn but the highlighted one";
            for (const drawn_text &r : rows) {
                const int x = std::max(0, r.x0 - 2), y = std::max(0, r.y0 - 2);
                const int w = std::min(pic.w, r.x1 + 3) - x, h = std::min(pic.h, r.y1 + 3) - y;
                lines.push_back(velk_ocr_prepare(pic.px.data(), pic.w, x, y, w, h));
                wants.push_back(velk_ocr_letters(r.text));
                where.push_back(page);
            }
        }
        // The best of every way's readings a line; the misread letters
        // summed a page.
        std::vector<std::size_t> best(lines.size(), SIZE_MAX);
        std::vector<std::string> seen(lines.size());
        for (int way = 0; way < 3; way++) {
            const std::vector<std::vector<std::string>> read = velk_ocr_read(lines, l.ocr, "", way);
            ASSERT_EQ(read.size(), lines.size()) << "tesseract failed";
            for (std::size_t i = 0; i < lines.size(); i++)
                for (const std::string &r : read[i]) {
                    const std::size_t d = distance(folded(velk_ocr_letters(r)), wants[i]);
                    if (d < best[i])
                        best[i] = d, seen[i] = r;
                }
        }
        for (const char *page : PAGES) {
            std::size_t wrong = 0, letters = 0;
            std::string report;
            for (std::size_t i = 0; i < lines.size(); i++)
                if (where[i] == page) {
                    wrong += best[i];
                    letters += wants[i].size();
                    report += "  \"" + wants[i] + "\" read \"" + seen[i] + "\"\n";
                }
            EXPECT_LE(wrong * 100, letters * 15)
                << page << " in " << l.ocr << ": " << wrong << " of " << letters << " letters misread\n"
                << report;
        }
    }
}
