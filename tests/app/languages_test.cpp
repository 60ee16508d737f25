// The PAL edition's five languages on the sample disc: a story round played
// to its result in each language beside English, the main menu drawn with
// its words, and a dump that lacks a language's folder: the engine names the
// language and the folder, plays in English with English menus, and the UI
// dump refuses that language.
#include <gtest/gtest.h>

#include <png.h>

#include <dirent.h>
#include <algorithm>
#include <cctype>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/engine_run.h"
#include "app/options/input_map.h"
#include "codec/vdat.h"
#include "extract/lang.h"
#include "game/tutorial.h"
#include "script/tr.h"
#include "support/child.h"
#include "support/golden.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "ui/ui_text.h"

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

const std::string SCRIPTS = std::string(VELK_SOURCE_DIR) + "/scripts";

// Column c of every row of a table section of one of the engine's data files.
std::vector<std::string> column(const char *file, const char *section, int c)
{
    char err[256];
    vdat_file *f = vdat_load((SCRIPTS + "/data/" + file).c_str(), err, sizeof err);
    EXPECT_NE(f, nullptr) << file << ": " << err;
    std::vector<std::string> out;
    const int s = vdat_section(f, section);
    char text[512];
    for (int r = 0; r < vdat_rows(f, s); r++)
        if (vdat_row_text(f, s, r, c, text, sizeof text))
            out.emplace_back(text);
    vdat_free(f);
    return out;
}

// The '%' directives of a text, in order ("%s", "%b"; the key table's
// capitals make "%s" "%S", which the templates' filler takes too).
std::string directives(const char *text)
{
    std::string out;
    for (const char *p = text; *p; p++)
        if (*p == '%' && p[1])
            out += std::string(1, '%') + static_cast<char>(std::tolower(static_cast<unsigned char>(p[1]))), p++;
    return out;
}

class LanguageTables : public testing::TestWithParam<language> {};

// The English words the engine asks the key table for: the texts and labels
// by id, the manual's headings, the menu titles written as keys, the shader
// page's own words and the action names.
std::vector<std::string> engine_words()
{
    std::vector<std::string> keys = column("text.vdat", "text", 1);
    for (const std::string &t : column("labels.vdat", "labels", 1))
        keys.push_back(t);
    const std::vector<std::string> kinds = column("manual.vdat", "manual", 1),
                                   texts = column("manual.vdat", "manual", 4);
    for (std::size_t i = 0; i < kinds.size() && i < texts.size(); i++)
        if (kinds[i] == "title")
            keys.push_back(texts[i]);
    char err[256], tab[64];
    vdat_file *manual = vdat_load((SCRIPTS + "/data/manual.vdat").c_str(), err, sizeof err);
    const int tabs = vdat_section(manual, "tabs");
    for (int t = 0; vdat_text_at(manual, tabs, "names", t, tab, sizeof tab); t++)
        keys.emplace_back(tab);
    vdat_free(manual);
    keys.insert(keys.end(), {"MANUAL", "SHADERS", "PLAY", "STOP", "SCENE", "SCREEN", "SCENE OFF", "SCREEN OFF",
                             "NEEDS THE OPENGL OR VULKAN RENDERER"});
    for (int a = 0; a < VELK_ACTION_COUNT; a++)
        keys.emplace_back(velk_action_name(a));
    return keys;
}

// The keys of a --tr-dump written in language l that no translation
// explains. A key is explained when it is not one of the engine's English
// words and it is: a key binding ("ENTER | C", the keyboard's own names); a
// word already in the language (the list painter translates every row's
// text again, so a translation, alone or with a slot's number, comes back
// as a key); a language's own name; a render scale ("PS1 2X"); or a name
// the disc gives the music and sound tests (a song's dancer code, "SON 01").
std::vector<std::string> unexplained(const std::string &dump, const language &l)
{
    const std::vector<std::string> english = engine_words();
    velk_tr_free();
    velk_lang_choose(l.number[0] - '0');
    velk_tr_load(SCRIPTS.c_str());
    std::vector<std::string> said;
    for (const std::string &k : english)
        said.emplace_back(velk_tr(k.c_str()));
    std::vector<std::string> out;
    const std::string text = velk_test_read(dump);
    EXPECT_EQ(text.rfind("# Strings the port asked for with no translation", 0), 0u) << text;
    std::size_t at = text.find('\n');
    const std::regex numbered("(.+) [0-9]+"), disc_name("[A-Z]{4}|[^ ]+ [0-9]{2}"), scale("PS1 [0-9]+X");
    while (at != std::string::npos && at + 1 < text.size()) {
        const std::size_t end = text.find('\n', at + 1);
        std::string key = text.substr(at + 1, (end == std::string::npos ? text.size() : end) - at - 1);
        at = end;
        if (key.empty() || key.back() != '=')
            continue;
        key.pop_back();
        std::smatch m;
        const bool engine = std::find(english.begin(), english.end(), key) != english.end();
        const auto known = [&](const std::string &k) { return std::find(said.begin(), said.end(), k) != said.end(); };
        bool name = false;
        for (int n = 0; n < 6; n++)
            name = name || key == velk_lang_name(n);
        const bool ok = key.find(" | ") != std::string::npos || known(key) ||
                        (std::regex_match(key, m, numbered) && known(m[1].str())) || name ||
                        std::regex_match(key, scale) || std::regex_match(key, disc_name);
        if (engine || !ok)
            out.push_back(key);
    }
    velk_tr_free();
    velk_lang_choose(VELK_LANG_ENGLISH);
    return out;
}

std::string joined(const std::vector<std::string> &keys)
{
    std::string out;
    for (const std::string &k : keys)
        out += "\"" + k + "\" ";
    return out;
}

class LanguageWalk : public testing::TestWithParam<language> {};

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
                              "--lang", l.number, "--tr-dump", home.file("dump.txt")},
                             &out, &log),
                  0)
            << out << log;
        // The loading page, the HUD and the result ask for no word the
        // language's tables lack.
        EXPECT_EQ(joined(unexplained(home.file("dump.txt"), l)), "");
        EXPECT_TRUE(std::regex_search(out, std::regex("round (won|lost)[^:]*: score [0-9]+ against [0-9]+"))) << out;
        EXPECT_TRUE(has(log, std::string("language ") + l.letter + ": ")) << log;
        EXPECT_FALSE(has(log, "plays in English")) << log;
    });
}

// The engine's own translation tables give the language every text its
// data files and code ask for: the texts and labels by id, the menu titles
// written as keys, the manual's headings and sentences, the help texts, the
// tutorial's boxes and the action names; a translation keeps the English
// text's '%' directives.
TEST_P(LanguageTables, EveryEngineTextIsTranslated)
{
    const language l = GetParam();
    velk_tr_free();
    velk_lang_choose(l.number[0] - '0');
    ASSERT_GT(velk_tr_load(SCRIPTS.c_str()), 200);

    const std::vector<std::string> keys = engine_words();
    const std::vector<std::string> labels = column("manual.vdat", "manual", 3);
    for (const std::string &k : keys) {
        const char *t = velk_tr(k.c_str());
        EXPECT_NE(t, k.c_str()) << l.letter << ": no translation of \"" << k << "\"";
        EXPECT_EQ(directives(t), directives(k.c_str())) << k << " -> " << t;
    }

    for (const std::string &help : column("menus/help.vdat", "help", 2))
        EXPECT_NE(velk_tr_sentence(help.c_str()), help.c_str()) << l.letter << ": no help text for \"" << help << "\"";
    std::vector<std::string> ids = {"manual.dancer.locked", "hud.practice.pause", "hud.count.retry",
                                    "hud.count.faster"};
    for (const std::string &label : labels)
        if (label != "-")
            ids.push_back("manual." + label);
    for (int p = 0; p < VELK_TUTORIAL_PAGES; p++) {
        const velk_tutorial_box *boxes = nullptr;
        for (int b = 0; b < velk_tutorial_page_boxes(p, &boxes); b++) {
            ids.emplace_back(boxes[b].key);
            // The coach's box holds the translation as it holds the English
            // (its 10 lines, the box's width less its margins).
            char lines[10][VELK_UI_LINE];
            int overflow = 0;
            velk_ui_text_wrap(velk_tr_id(boxes[b].key, ""), boxes[b].width - 12, lines, 10, &overflow);
            EXPECT_EQ(overflow, 0) << l.letter << ": " << boxes[b].key;
        }
    }
    for (const char *press : {"continue", "dodge", "attack", "tap"})
        ids.push_back(std::string("tutorial.press.") + press);
    for (const std::string &id : ids)
        EXPECT_NE(velk_tr_id(id.c_str(), nullptr), nullptr) << l.letter << ": no sentence for " << id;
    EXPECT_EQ(directives(velk_tr_id("tutorial.press.dodge", "")), "%b");
    // The coach's calls end as the English ones do, on one mark.
    for (const char *press : {"continue", "dodge", "attack", "tap"}) {
        const std::string t = velk_tr_id((std::string("tutorial.press.") + press).c_str(), "");
        EXPECT_EQ(t.find("!!"), std::string::npos) << l.letter << ": " << t;
        EXPECT_EQ(t.find("¡¡"), std::string::npos) << l.letter << ": " << t;
    }
    velk_tr_free();
    velk_lang_choose(VELK_LANG_ENGLISH);
}

INSTANTIATE_TEST_SUITE_P(PalLanguages, LanguageTables,
                         testing::Values(language{"1", 'F'}, language{"2", 'G'}, language{"3", 'I'},
                                         language{"4", 'S'}),
                         [](const testing::TestParamInfo<language> &i) { return std::string(1, i.param.letter); });

// The menus a player walks in the language: the main menu and its help, the
// options menu and each of its rows (the game, sound, controls and system
// pages scrolled to their ends, the shader page, the saves, the manual's
// tabs and pages). The translation template written at exit lists no word
// of the engine's, and the game page's UI dump carries the language's words.
TEST_P(LanguageWalk, TheMenusAskForNoMissingWord)
{
    const language l = GetParam();
    velk_test_in_child([l] {
        velk_temp_dir home;
        const std::string script = std::string(SCREENS) + R"(
local function row(n)
  for i = 1, 12 do
    if state().menu and state().menu.cursor == n then return end
    press('down') wait(8)
  end
  expect(false, 'menu row ' .. n)
end
reach('menu', 600, 'start')
wait(80)
key('\t') wait(4) key('\t') wait(2)
row(4) press('cross') wait(30)
expect(state().menu and state().menu.name == 'options', 'the options menu')
for r = 1, 7 do
  row(r) press('cross') wait(30)
  for i = 1, 40 do press('down') wait(1) end
  if r == 7 then
    for t = 1, 2 do press('r1') wait(2) press('right') wait(2) end
  end
  for i = 1, 3 do
    if state().screen == 'menu' then break end
    press('circle') wait(30)
  end
  log('walked options row ' .. r .. ', back on ' .. tostring(state().screen))
end
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script,
                             {"--frames", "20000", "--speed", "max", "--lang", l.number, "--tr-dump",
                              home.file("dump.txt")},
                             &out, &log),
                  0)
            << out << log;
        for (int r = 1; r <= 7; r++)
            EXPECT_TRUE(has(log, "walked options row " + std::to_string(r) + ", back on menu")) << log;
        EXPECT_EQ(joined(unexplained(home.file("dump.txt"), l)), "");

        // The game and shader pages as the UI dump draws them: their rows'
        // words are the language's (the shader page's back row too).
        std::string json[2];
        for (int p = 0; p < 2; p++) {
            int status = 0;
            const std::string page = p ? "shaders" : "game", file = home.file(page + ".json");
            velk_test_run("HOME='" + home.path + "' XDG_CONFIG_HOME='" + home.path + "/c' XDG_DATA_HOME='" +
                              home.path + "/d' XDG_STATE_HOME='" + home.path + "/s' VELK_SCRIPTS='" + home.path +
                              "/content' '" + VELK_BINARY_DIR + "/bin/rivombalatero' --ui-dump " + page + " --lang " +
                              std::string(1, l.letter) + " --disc '" + TREE + "' >'" + file + "' 2>/dev/null",
                          &status);
            EXPECT_EQ(status, 0) << page;
            json[p] = velk_test_read(file);
        }
        velk_lang_choose(l.number[0] - '0');
        velk_tr_load(SCRIPTS.c_str());
        const auto shows = [](const std::string &dump, const char *word) {
            return has(dump, std::string("\"text\": \"") + velk_tr(word) + "\"");
        };
        for (const char *word : {"Difficulty", "Normal", "Reset to defaults", "Confirm", "Back"})
            EXPECT_TRUE(shows(json[0], word)) << word << "\n" << json[0];
        for (const char *word : {"SCENE", "SCENE OFF", "SCREEN", "Back"})
            EXPECT_TRUE(shows(json[1], word)) << word << "\n" << json[1];
        EXPECT_FALSE(has(json[1], "menu.back") || has(json[1], "MENU.BACK")) << json[1];
        velk_tr_free();
        velk_lang_choose(VELK_LANG_ENGLISH);
    });
}

INSTANTIATE_TEST_SUITE_P(PalLanguages, LanguageWalk,
                         testing::Values(language{"1", 'F'}, language{"2", 'G'}, language{"3", 'I'},
                                         language{"4", 'S'}),
                         [](const testing::TestParamInfo<language> &i) { return std::string(1, i.param.letter); });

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
