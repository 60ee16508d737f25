// Every front-end page and screen walked on the sample disc in each of the
// game's languages: the saves screen at start (--pick-slot), the main menu,
// the options menu, every option page, the saves screen on a used slot and
// on an empty one, and the extras menu. Each offers its help in the bottom
// bar (read back by OCR) and shows the help box on TAB; a locked setting
// says why; nothing the walk shows asks for a text the engine's tables lack;
// and each heading is written in the title letters, in the language's
// capitals with their accents (read back by OCR), its V's arms apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/engine_run.h"
#include "support/display.h"
#include "extract/lang.h"
#include "script/tr.h"
#include "support/child.h"
#include "support/ocr.h"
#include "support/temp_dir.h"

namespace {

struct language {
    int number;
    const char *tesseract;
};

class PageWalk : public testing::TestWithParam<language> {};

// The screens whose bar the walk reads, with their headings' English words,
// and the pictures it takes of each: NAME_off with the help box hidden,
// NAME_on with it shown.
struct bar_screen {
    const char *name, *heading;
};
const bar_screen BAR_SCREENS[] = {
    {"pick_slot", "Saves"},       {"options", "OPTIONS"},          {"page_game", "Game"},
    {"page_sound", "Sound"},      {"page_controls", "Controls"},   {"page_system", "System"},
    {"page_shaders", "SHADERS"},  {"saves_used_slot", "Saves"},    {"saves_empty_slot", "Saves"},
    {"extras", "EXTRAS"},
};

const char *const WALK = R"(
local function shoot(name) shot(OUT .. '/' .. name .. '.png') wait() end
-- A screen's help: offered with the box hidden, shown on TAB, hidden again.
local function help_here(name)
  wait(30)
  expect(not state().help, name .. ': the help box starts hidden')
  shoot(name .. '_off')
  key('\t') wait(20)
  expect(state().help, name .. ': TAB shows the help box')
  shoot(name .. '_on')
  key('\t') wait(20)
  log('help walked: ' .. name)
end
reach('saves', 600)
help_here('pick_slot')
press('circle')
reach('menu', 600, 'start') wait(80)
help_here('main')
choose_row(4) on_menu('options') wait(40)
help_here('options')
for r, name in ipairs({'game', 'sound', 'controls', 'system', 'shaders'}) do
  choose_row(r) wait(40)
  help_here('page_' .. name)
  if name == 'system' then
    -- Every row with the help box shown, the locked ones among them.
    key('\t') wait(10)
    for i = 1, 40 do press('down') wait(6) shoot('system_row_' .. i) end
    key('\t') wait(10)
  end
  press('circle') wait(40) on_menu('options')
end
choose_row(6) reach('saves', 60)
help_here('saves_used_slot')
press('down') wait(20)
help_here('saves_empty_slot')
press('circle') wait(40) on_menu('options')
press('circle') wait(40) on_menu('main')
choose_row(6) on_menu('extras')
help_here('extras')
quit()
)";

// The rows of a picture that hold `rows` rows of the game's 256 (a window's
// picture is the game's scaled up).
int rows_of(const picture &p, int rows)
{
    return (rows * p.h + 255) / 256;
}

// The bottom bar's letters (white) of a shot, cut out for reading.
velk_ocr_line bar_line(const picture &p)
{
    const int bar = rows_of(p, 24);
    return velk_ocr_prepare_ink(p.px.data(), p.w, 0, p.h - bar, p.w, bar, 0xFFFFFF, 40);
}

// The heading's rows at the top of a screen, and the title letters' face
// colour on the sample disc.
constexpr int HEADING = 34;
constexpr std::uint32_t TITLE_FACE = 0xFFBD00;

bool face(std::uint32_t p)
{
    return p == TITLE_FACE;
}

// The title letters' faces in the heading's rows, cut out for reading.
velk_ocr_line heading_line(const picture &p)
{
    return velk_ocr_prepare_ink(p.px.data(), p.w, 0, 0, p.w, rows_of(p, HEADING), TITLE_FACE, 0);
}

// Whether each V of the heading (its letters' faces told apart by the
// columns between them) opens between its arms: its middle row holds two
// runs of the face apart, not one wedge.
std::string wedged_vs(const picture &p, const std::string &word)
{
    const int heading_rows = rows_of(p, HEADING);
    std::vector<std::pair<int, int>> letters;
    for (int x = 0, from = -1; x <= p.w; x++) {
        bool ink = false;
        for (int y = 0; x < p.w && y < heading_rows && !ink; y++)
            ink = face(p.at(x, y));
        if (ink && from < 0)
            from = x;
        if (!ink && from >= 0) {
            letters.push_back({from, x - 1});
            from = -1;
        }
    }
    std::string bare;
    for (const char c : word)
        if (c != ' ' && (static_cast<unsigned char>(c) < 0x80 || (static_cast<unsigned char>(c) & 0xC0) == 0xC0))
            bare += c;
    if (letters.size() != bare.size())
        return "the heading's " + std::to_string(letters.size()) + " letters are not the " +
               std::to_string(bare.size()) + " of " + word;
    std::string wrong;
    for (std::size_t i = 0; i < bare.size(); i++) {
        if (bare[i] != 'V' && bare[i] != 'v')
            continue;
        int top = heading_rows, bottom = -1;
        for (int y = 0; y < heading_rows; y++)
            for (int x = letters[i].first; x <= letters[i].second; x++)
                if (face(p.at(x, y))) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        const int mid = (top + bottom) / 2;
        int runs = 0;
        for (int x = letters[i].first; x <= letters[i].second; x++)
            runs += face(p.at(x, mid)) && (x == letters[i].first || !face(p.at(x - 1, mid)));
        if (runs != 2)
            wrong += "the V of " + word + " has " + std::to_string(runs) + " runs across its middle; ";
    }
    return wrong;
}

// A screen's pictures with the help box hidden and shown: the help text in
// the bar once shown; with it hidden the bar's help button and the heading
// in the title letters, its V's arms apart, put to be read.
struct to_read {
    std::vector<velk_ocr_line> lines;
    std::vector<std::string> want, names;
};

void add_screen(const std::string &name, const picture &off, const picture &on, const std::string &heading,
                const std::string &help_word, to_read *r)
{
    ASSERT_GT(on.w, 0) << name;
    ASSERT_GT(off.w, 0) << name;
    int ink = 0;
    for (int y = on.h - rows_of(on, 24); y < on.h; y++)
        for (int x = 0; x < on.w; x++)
            ink += on.at(x, y) == 0xEFEFEF;
    EXPECT_GT(ink, 100) << name << ": the help text shows in the bar";
    r->lines.push_back(bar_line(off));
    r->want.push_back(help_word);
    r->names.push_back(name + ": the bar");
    r->lines.push_back(heading_line(off));
    r->want.push_back(velk_ocr_letters(heading));
    r->names.push_back(name + ": the heading");
    EXPECT_GT(r->lines.back().w, 0) << name << ": " << heading << " in the title letters";
    EXPECT_EQ(wedged_vs(off, heading), "") << name;
}

// Reads the lines put (an empty one has failed above) together, those not
// yet read right scaled up the next way: the bar holds its other buttons'
// words too; the heading is the line alone.
void expect_read(const to_read &r, const char *tesseract)
{
    std::vector<std::string> seen(r.lines.size());
    std::vector<bool> found(r.lines.size(), false);
    for (int way = 0; way < 3; way++) {
        std::vector<velk_ocr_line> inked;
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < r.lines.size(); i++)
            if (r.lines[i].w > 0 && !found[i]) {
                inked.push_back(r.lines[i]);
                at.push_back(i);
            }
        if (inked.empty())
            break;
        const std::vector<std::vector<std::string>> read = velk_ocr_read(inked, tesseract, "", way);
        ASSERT_EQ(read.size(), inked.size()) << "tesseract failed";
        for (std::size_t n = 0; n < inked.size(); n++)
            for (const std::string &reading : read[n]) {
                const std::size_t i = at[n];
                const std::string letters = velk_ocr_letters(reading);
                found[i] = found[i] || (i % 2 ? letters == r.want[i] : letters.find(r.want[i]) != std::string::npos);
                seen[i] += " \"" + reading + "\"";
            }
    }
    for (std::size_t i = 0; i < r.lines.size(); i++)
        EXPECT_TRUE(found[i]) << r.names[i] << " \"" << r.want[i] << "\" read as" << seen[i];
}

// The word the bar's help button says in a language.
std::string help_word_in(int lang)
{
    const std::string scripts = std::string(VELK_SOURCE_DIR) + "/scripts";
    velk_tr_free();
    velk_lang_choose(lang);
    velk_tr_load(scripts.c_str());
    const std::string word = velk_ocr_letters(velk_tr("Help"));
    velk_tr_free();
    velk_lang_choose(VELK_LANG_ENGLISH);
    return word;
}

const language LANGUAGES[] = {{VELK_LANG_ENGLISH, "eng"}, {VELK_LANG_FRENCH, "fra"}, {VELK_LANG_GERMAN, "deu"},
                              {VELK_LANG_ITALIAN, "ita"}, {VELK_LANG_SPANISH, "spa"}};

} // namespace

TEST_P(PageWalk, HelpAndHeadingOfEveryPageAndScreen)
{
    const language l = GetParam();
    if (!velk_ocr_available(l.tesseract))
        GTEST_SKIP() << "tesseract with its " << l.tesseract << " data is not installed (tools/deps.sh)";
    velk_test_in_child([l] {
        velk_temp_dir home;
        const std::string script =
            std::string(SCREENS) + "local OUT = '" + home.path + "'\n" + WALK;
        std::string out, log;
        EXPECT_EQ(run_script(home, script,
                             {"--pick-slot", "--frames", "30000", "--speed", "max", "--lang",
                              std::to_string(l.number)},
                             &out, &log),
                  0)
            << out << log;
        for (const char *name : {"pick_slot", "main", "options", "page_game", "page_sound", "page_controls",
                                 "page_system", "page_shaders", "saves_used_slot", "saves_empty_slot", "extras"})
            EXPECT_TRUE(log.find(std::string("help walked: ") + name) != std::string::npos) << name << "\n" << log;
        // Every text the walk showed is in the engine's tables.
        EXPECT_EQ(log.find("text: no "), std::string::npos) << log;

        // The language's words, as the bar and the help box write them.
        const std::string scripts = std::string(VELK_SOURCE_DIR) + "/scripts";
        velk_tr_free();
        velk_lang_choose(l.number);
        velk_tr_load(scripts.c_str());
        const std::string help_word = velk_ocr_letters(velk_tr("Help"));
        std::string reason = velk_tr_sentence("Controller icons is on Auto: the layout follows the controller in use.");
        // Its first three words, which the box's first line holds.
        std::size_t cut = 0;
        for (int words = 0; words < 3 && cut != std::string::npos; words++)
            cut = reason.find(' ', cut + 1);
        reason = reason.substr(0, cut);
        velk_tr_free();
        velk_lang_choose(VELK_LANG_ENGLISH);

        // The help box shown on every screen with TAB; with the box hidden,
        // the bar's help button and the heading in the title letters.
        to_read r;
        for (const bar_screen &b : BAR_SCREENS)
            add_screen(b.name, read_shot(home.file(std::string(b.name) + "_off.png")),
                       read_shot(home.file(std::string(b.name) + "_on.png")), key_text_in(l.number, b.heading),
                       help_word, &r);
        expect_read(r, l.tesseract);

        // A locked row says why: the icon layout follows the controller.
        bool said = false;
        for (int row = 1; row <= 40 && !said; row++) {
            const picture p = read_shot(home.file("system_row_" + std::to_string(row) + ".png"));
            said = p.w > 0 && words_in(p, reason.c_str());
        }
        EXPECT_TRUE(said) << "\"" << reason << "\" on the system page";
    });
}

INSTANTIATE_TEST_SUITE_P(Languages, PageWalk, testing::ValuesIn(LANGUAGES),
                         [](const testing::TestParamInfo<language> &i) { return std::string(i.param.tesseract); });

// The saves screen at start in a window drawn by OpenGL and by Vulkan (the
// walk above draws every language in software): the bar offers help, TAB
// shows the box without a move of the cursor, and the heading stands in the
// title letters, an accented capital's mark and the V's arms apart.
TEST(PageWalkWindow, TheSavesScreenOnTheGpuRenderers)
{
    VELK_NEED_DISPLAY();
    const struct {
        const char *renderer, *line;
        language lang;
    } runs[] = {{"gl", "renderer: OpenGL", LANGUAGES[VELK_LANG_FRENCH]},
                {"vulkan", "(Vulkan ", LANGUAGES[VELK_LANG_GERMAN]}};
    for (const auto &g : runs) {
        if (!velk_ocr_available(g.lang.tesseract))
            GTEST_SKIP() << "tesseract with its " << g.lang.tesseract << " data is not installed (tools/deps.sh)";
        SCOPED_TRACE(g.renderer);
        velk_test_in_child([&g] {
            ASSERT_TRUE(pin_video_libraries());
            setenv("VELK_RENDERER", g.renderer, 1);
            velk_temp_dir home, conf;
            const std::string settings = background_settings(conf.path);
            ASSERT_FALSE(settings.empty());
            const std::string script = std::string(SCREENS) + "local OUT = '" + home.path + "'\n" + R"(
reach('saves', 600) wait(30)
expect(not state().help, 'the help box starts hidden')
shot(OUT .. '/off.png') wait()
key('\t') wait(20)
expect(state().help, 'TAB shows the help box')
shot(OUT .. '/on.png') wait()
quit()
)";
            std::string out, log;
            EXPECT_EQ(run_script(home, script,
                                 {"--pick-slot", "--frames", "30000", "--settings", settings, "--lang",
                                  std::to_string(g.lang.number)},
                                 &out, &log, false),
                      0)
                << out << log;
            EXPECT_NE((out + log).find(g.line), std::string::npos) << out << log;
            to_read r;
            add_screen("pick_slot", read_shot(home.file("off.png")), read_shot(home.file("on.png")),
                       key_text_in(g.lang.number, "Saves"), help_word_in(g.lang.number), &r);
            expect_read(r, g.lang.tesseract);
        });
    }
}
