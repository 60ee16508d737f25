// The prompt after a lost story round as a player meets it: the automation
// state names it, and its heading and rows read back with Tesseract in each
// of the game's five languages, none of them covered by the cursor bar or
// another word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/engine_run.h"
#include "support/child.h"
#include "support/ocr.h"
#include "support/temp_dir.h"

namespace {

// The pause window's words: the ASCII font's white, give or take what 15-bit
// colour makes of it.
constexpr std::uint32_t WORDS = 0xF8F8F8;
constexpr int NEAR = 24;

bool ink(std::uint32_t p)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>(p >> shift & 255) - static_cast<int>(WORDS >> shift & 255)) > NEAR)
            return false;
    return true;
}

// The lines of the words' ink in the window, top to bottom, cut out for
// reading: the window is found by its cursor bar (blue, half over the
// darkened picture), its heading above the bar and its rows from the bar
// down.
std::vector<velk_ocr_line> window_lines(const picture &p)
{
    int x0 = p.w, x1 = -1, y0 = p.h, y1 = -1;
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
            const std::uint32_t c = p.at(x, y);
            if ((c >> 16) < 24 && (c >> 8 & 255) < 24 && (c & 255) >= 100 && (c & 255) <= 150) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
    std::vector<velk_ocr_line> lines;
    if (x1 < x0)
        return lines;
    const int bar = y1 - y0 + 1, top = std::max(0, y0 - 2 * bar), bottom = std::min(p.h, y1 + 2 * bar);
    std::vector<int> rows(static_cast<std::size_t>(p.h), 0);
    for (int y = top; y < bottom; y++)
        for (int x = x0; x <= x1; x++)
            rows[static_cast<std::size_t>(y)] += ink(p.at(x, y));
    for (int y = top; y < bottom;) {
        if (rows[static_cast<std::size_t>(y)] == 0) {
            y++;
            continue;
        }
        int end = y;
        while (end + 1 < bottom && (rows[static_cast<std::size_t>(end + 1)] ||
                                    (end + 2 < bottom && rows[static_cast<std::size_t>(end + 2)])))
            end++;
        if (end - y >= 4)
            lines.push_back(velk_ocr_prepare_ink(p.px.data(), p.w, x0, y, x1 - x0 + 1, end - y + 1, WORDS, NEAR));
        y = end + 1;
    }
    return lines;
}

// The rows are the words the disc's executable gives the battle's windows
// in each language (the sample disc's); the heading is the engine's, through
// the language's key table.
struct language {
    int number;
    const char *ocr, *retry, *quit;
};

TEST(LossPrompt, NamedAndReadInEveryLanguage)
{
    const language LANGUAGES[] = {{0, "eng", "RETRY", "QUIT"},
                                  {1, "fra", "REJOUER", "QUITTER"},
                                  {2, "deu", "NOCHMAL", "ENDE"},
                                  {3, "ita", "RIPROVA", "ESCI"},
                                  {4, "spa", "REINTENTAR", "SALIR"}};
    for (const language &l : LANGUAGES) {
        SCOPED_TRACE(l.ocr);
        if (!velk_ocr_available(l.ocr))
            GTEST_SKIP() << "tesseract or its " << l.ocr << " data is missing (tools/deps.sh installs them)";
        velk_test_in_child([&] {
            velk_temp_dir home;
            const std::string shot = home.path + "/loss.png";
            const std::string script = "local SHOT = '" + shot + "'\n" + R"(
expect(wait_until(function(s) return s.screen == 'battle' end, 600), 'the round')
wait(20)
console('end lose')
expect(wait_until(function(s) return s.screen == 'loss_prompt' end, 3000), 'the loss prompt by its name')
wait(40)
expect(state().screen == 'loss_prompt', 'the prompt waits (at ' .. tostring(state().screen) .. ')')
shot(SHOT)
quit()
)";
            std::string out, log;
            ASSERT_EQ(run_script(home, script, {"--battle", "--lang", std::to_string(l.number)}, &out, &log), 0)
                << out << log;
            const picture p = read_shot(shot);
            ASSERT_GT(p.w, 0) << shot;
            const std::vector<velk_ocr_line> lines = window_lines(p);
            const std::vector<std::string> want = {key_text_in(l.number, "YOU LOSE"), l.retry, l.quit};
            ASSERT_EQ(lines.size(), want.size()) << "lines of words in the window of " << shot;
            std::vector<bool> read(want.size(), false);
            std::vector<std::string> seen(want.size());
            for (int way = 0; way < 3; way++) {
                const std::vector<std::vector<std::string>> readings = velk_ocr_read(lines, l.ocr, "", way);
                ASSERT_EQ(readings.size(), lines.size()) << "tesseract failed";
                for (std::size_t i = 0; i < want.size(); i++)
                    for (const std::string &r : readings[i]) {
                        read[i] = read[i] || velk_ocr_letters(r) == velk_ocr_letters(want[i]);
                        seen[i] += " \"" + r + "\"";
                    }
            }
            for (std::size_t i = 0; i < want.size(); i++)
                EXPECT_TRUE(read[i]) << "\"" << want[i] << "\" read as" << seen[i] << " in " << shot;
        });
    }
}

} // namespace
