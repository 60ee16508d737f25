// The PAL edition's five languages on the sample disc: a story round played
// to its result in each language beside English, the main menu drawn with
// its words, and a dump that lacks a language's folder: the engine names the
// language and the folder, plays in English with English menus, and the UI
// dump refuses that language.
#include <gtest/gtest.h>

#include <png.h>

#include <dirent.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/engine_run.h"
#include "support/child.h"
#include "support/golden.h"
#include "support/run.h"
#include "support/temp_dir.h"

namespace {

const std::string TREE = std::string(VELK_SAMPLEDISC_DIR) + "/rivombalatero-sample";

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// A disc tree of links to the sample disc's files, without one folder: a
// dump that lacks a language.
std::string tree_without(const velk_temp_dir &dir, const char *folder)
{
    const std::string out = dir.file("disc");
    if (mkdir(out.c_str(), 0755) != 0)
        return "";
    DIR *d = opendir(TREE.c_str());
    if (!d)
        return "";
    while (dirent *e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != ".." && n != folder && symlink((TREE + "/" + n).c_str(), (out + "/" + n).c_str()) != 0) {
            closedir(d);
            return "";
        }
    }
    closedir(d);
    return out;
}

// The main menu after Start, shot by the engine on a disc tree in a
// language; its pixels (0x00RRGGBB) and size, empty when the run failed.
std::vector<std::uint32_t> menu_shot(const velk_temp_dir &home, const std::string &tree, const char *lang, int *w,
                                     int *h, std::string *log)
{
    const std::string shot = home.file("menu.png");
    // As the front end's golden run: 200 frames of the title, Start, the
    // menu 200 frames after it shows.
    const std::string script = std::string(SCREENS) + R"(
for i = 1, 200 do wait() end
wait()
press('start')
reach('menu', 400)
for i = 1, 200 do wait() end
shot(')" + shot + R"(')
wait()
quit()
)";
    if (!velk_write_file(home.file("menu.lua").c_str(), script.data(), script.size(), 1))
        return {};
    testing::internal::CaptureStdout();
    const int status = run_engine(home.path,
                                  {"--headless", "--auto", home.file("menu.lua"), "--frames", "2000", "--speed", "max",
                                   "--lang", lang, tree},
                                  log);
    testing::internal::GetCapturedStdout();
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (status != 0 || !png_image_begin_read_from_file(&img, shot.c_str()))
        return {};
    img.format = PNG_FORMAT_BGRA;
    std::vector<std::uint32_t> px(static_cast<std::size_t>(img.width) * img.height);
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr))
        return {};
    for (std::uint32_t &p : px)
        p &= 0xFFFFFF;
    *w = static_cast<int>(img.width);
    *h = static_cast<int>(img.height);
    return px;
}

struct language {
    const char *number;
    char letter;
};

class LanguageRound : public testing::TestWithParam<language> {};

} // namespace

// A story round in the language, straight from --battle with autoplay, to
// its result: the disc's folders of that language load and the text
// language stays it (the translations line names its letter).
TEST_P(LanguageRound, StoryRoundToItsResult)
{
    const language l = GetParam();
    velk_test_in_child([l] {
        velk_temp_dir home;
        const std::string script = std::string(SCREENS) + R"(
reach('battle', 100)
for i = 1, 40000 do
  local b = state().battle
  if b and b.phase == 3 then break end
  wait()
end
expect(state().battle and state().battle.phase == 3, 'the round reaches its result')
quit()
)";
        std::string out, log;
        EXPECT_EQ(run_script(home, script,
                             {"--battle", "--stage", "BAZO", "--autoplay", "--frames", "60000", "--speed", "max",
                              "--lang", l.number},
                             &out, &log),
                  0)
            << out << log;
        EXPECT_TRUE(std::regex_search(out, std::regex("round (won|lost)[^:]*: score [0-9]+ against [0-9]+"))) << out;
        EXPECT_TRUE(has(log, std::string("language ") + l.letter + ": ")) << log;
        EXPECT_FALSE(has(log, "plays in English")) << log;
    });
}

INSTANTIATE_TEST_SUITE_P(PalLanguages, LanguageRound,
                         testing::Values(language{"1", 'F'}, language{"2", 'G'}, language{"3", 'I'},
                                         language{"4", 'S'}),
                         [](const testing::TestParamInfo<language> &i) { return std::string(1, i.param.letter); });

// The main menu in German: the disc's menu sheet of that language carries
// the rows' words (a golden).
TEST(LanguageMenu, RowsCarryTheLanguagesWords)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        int w = 0, h = 0;
        std::string log;
        const std::vector<std::uint32_t> px = menu_shot(home, TREE, "2", &w, &h, &log);
        ASSERT_FALSE(px.empty()) << log;
        velk_test_golden(std::string(VELK_TEST_SOURCE_DIR) + "/app/golden/menu_standby_g.png", px.data(), w, h);
    });
}

// A dump without the French dancers' models: French names the folder and
// plays in English (the round loads, the menu is the English one), and the
// UI dump in French fails with the same words.
TEST(LanguageMissing, NamedAndPlayedInEnglish)
{
    velk_temp_dir disc;
    const std::string tree = tree_without(disc, "PLAYER3F");
    ASSERT_FALSE(tree.empty());
    const std::string said = "language F (French): the game data has no PLAYER3F/";
    velk_test_in_child([&] {
        velk_temp_dir home;
        std::string log;
        testing::internal::CaptureStdout();
        const int status = run_engine(home.path, {"--headless", "--battle", "--frames", "300", "--lang", "1", tree}, &log);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0) << out << log;
        EXPECT_TRUE(has(log, said + ": the game plays in English")) << log;
        EXPECT_FALSE(has(out + log, "cannot load")) << out << log;
        EXPECT_TRUE(has(out, "stage DOVA: id 0")) << out;
    });
    velk_test_in_child([&] {
        velk_temp_dir home;
        int w = 0, h = 0;
        std::string log;
        const std::vector<std::uint32_t> px = menu_shot(home, tree, "1", &w, &h, &log);
        ASSERT_FALSE(px.empty()) << log;
        velk_test_golden(std::string(VELK_TEST_SOURCE_DIR) + "/app/golden/menu_standby.png", px.data(), w, h);
    });
    velk_temp_dir home;
    int status = 0;
    velk_test_run("HOME='" + home.path + "' XDG_CONFIG_HOME='" + home.path + "/c' XDG_DATA_HOME='" + home.path +
                      "/d' XDG_STATE_HOME='" + home.path + "/s' VELK_SCRIPTS='" + home.path + "/content' '" +
                      VELK_BINARY_DIR + "/bin/rivombalatero' --ui-dump system --lang F --disc '" + tree + "' 2>'" +
                      home.file("err") + "' >/dev/null",
                  &status);
    EXPECT_NE(status, 0);
    EXPECT_TRUE(has(velk_test_read(home.file("err")), "ui-dump: " + said)) << velk_test_read(home.file("err"));
}
