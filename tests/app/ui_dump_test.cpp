// The UI dump: each engine page probed with the list painter's text faces,
// its JSON parsed by Python's json, every element box inside the picture and
// every ink box inside its element's box; a golden dump per page
// (VELK_REBASELINE=1 writes them anew). Through the executable: the usage,
// a page that does not exist, and a dump with the sample disc.
#include "app/tools/ui_dump.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/options/option_pages.h"
#include "app/options/page_rows.h"
#include "app/engine_run.h"
#include "app/options/settings.h"
#include "extract/lang.h"
#include "fe/fe_art.h"
#include "game/content.h"
#include "gfx/gfx.h"
#include "support/child.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "ui/data.h"
#include "ui/padicons.h"
#include "ui/text_face.h"
#include "util/dirs.h"

namespace {

const std::string EXE = std::string(VELK_BINARY_DIR) + "/bin/rivombalatero";
const std::string DISC = VELK_SAMPLEDISC_DIR "/rivombalatero-sample";

// The checks of one dump, in Python: "ok" or the faults, one a line.
const char *CHECK = R"(import json, sys
d = json.load(open(sys.argv[1]))
w, h, nodes = d['w'], d['h'], d['nodes']
bad = []
root = nodes[d['root']]
if root['kind'] != 'group': bad.append('root is %s' % root['kind'])
for n in nodes:
    x0, y0, x1, y1 = n['box']
    if not (0 <= x0 <= x1 <= w and 0 <= y0 <= y1 <= h): bad.append('box %d %s' % (n['id'], n['box']))
    if 'ink' in n:
        # The probe looks 2 pixels around a box: the text faces that stand in
        # for the disc's letter sheet draw up to 2 pixels below their boxes.
        a0, b0, a1, b1 = n['ink']
        if not (x0 - 2 <= a0 < a1 <= x1 + 2 and y0 - 2 <= b0 < b1 <= y1 + 2): bad.append('ink %d %s of %s' % (n['id'], n['ink'], n['box']))
texts = [n for n in nodes if n['kind'] == 'text']
if not texts: bad.append('no texts')
if not any('ink' in n for n in texts): bad.append('no text has ink')
print('\n'.join(bad) if bad else 'ok')
)";

// The checks that hold whatever the painter could draw: valid JSON, the root
// a group with the role "page", boxes inside the picture.
const char *CHECK_SHAPE = R"(import json, sys
d = json.load(open(sys.argv[1]))
w, h, nodes = d['w'], d['h'], d['nodes']
bad = []
root = nodes[d['root']]
if root['kind'] != 'group' or root['role'] != 'page': bad.append('root is %s %s' % (root['kind'], root['role']))
for n in nodes:
    x0, y0, x1, y1 = n['box']
    if not (0 <= x0 <= x1 <= w and 0 <= y0 <= y1 <= h): bad.append('box %d %s' % (n['id'], n['box']))
print('\n'.join(bad) if bad else 'ok')
)";

struct UiDump : testing::Test {
    velk_temp_dir tmp;
    void SetUp() override
    {
        struct stat st;
        if (stat(EXE.c_str(), &st) != 0 || stat(DISC.c_str(), &st) != 0)
            GTEST_SKIP() << "needs the engine's executable and the sample disc";
    }
    std::string run(const std::string &args, int *status, const std::string &err = "/dev/null",
                    const std::string &disc = " --disc '" + DISC + "'")
    {
        return velk_test_run("HOME='" + tmp.path + "' XDG_CONFIG_HOME='" + tmp.path + "/c' XDG_DATA_HOME='" +
                                 tmp.path + "/d' XDG_STATE_HOME='" + tmp.path + "/s' VELK_SCRIPTS='" + tmp.path +
                                 "/content' VELK_DISC= VELK_PACK= '" + EXE + "' --ui-dump " + args + disc + " 2>" + err,
                             status);
    }
};

// One text element of a dump: its role, words, box and ink (empty when the
// dump gave none).
struct dumped_text {
    std::string role, text;
    int box[4], ink[4];
};

// The text elements of a dump, one a line as the dump writes them.
std::vector<dumped_text> texts_of(const std::string &json)
{
    std::vector<dumped_text> out;
    std::istringstream lines(json);
    std::string line;
    auto field = [&line](const char *name) {
        const std::size_t at = line.find(std::string("\"") + name + "\": ");
        return at == std::string::npos ? std::string() : line.substr(at + std::strlen(name) + 4);
    };
    while (std::getline(lines, line)) {
        if (line.find("\"kind\": \"text\"") == std::string::npos)
            continue;
        dumped_text t{};
        const std::string role = field("role"), text = field("text"), box = field("box"), ink = field("ink");
        t.role = role.substr(1, role.find('"', 1) - 1);
        t.text = text.substr(1, text.find('"', 1) - 1);
        if (std::sscanf(box.c_str(), "[%d, %d, %d, %d]", &t.box[0], &t.box[1], &t.box[2], &t.box[3]) != 4)
            continue;
        if (ink.empty() || std::sscanf(ink.c_str(), "[%d, %d, %d, %d]", &t.ink[0], &t.ink[1], &t.ink[2], &t.ink[3]) != 4)
            t.ink[0] = t.ink[1] = t.ink[2] = t.ink[3] = 0;
        out.push_back(t);
    }
    return out;
}

bool meet(const int *a, const int *b)
{
    return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

} // namespace

TEST(UiProbe, EachEnginePageIsValidJsonWithBoxesInsideAndAGoldenDump)
{
    const std::string fonts = std::string(VELK_BINARY_DIR) + "/bin/fonts";
    if (access((fonts + "/RubikMonoOne-Regular.ttf").c_str(), R_OK) != 0)
        GTEST_SKIP() << "the text faces are not installed (tools/deps.sh fetches them)";
    velk_temp_dir tmp;
    std::ofstream(tmp.file("check.py")) << CHECK;
    velk_test_in_child([&] {
        velk_menu_files_reset();
        velk_content_set_engine_scripts(VELK_SOURCE_DIR "/scripts");
        velk_font_text_set_dir(fonts.c_str());
        velk_lang_set(0);
        velk_padicons_set_hand(1, nullptr, 0);
        velk_settings *s = velk_settings_create();
        velk_page_values_set_settings(s);
        velk_gfx *gfx = velk_gfx_create(512, 256);
        ASSERT_NE(gfx, nullptr);
        velk_fe_art art{};
        static velk_option_page page;
        static velk_ui_element nodes[1024];
        static velk_ui_ink ink[1024];
        for (const char *name : {"system", "controls", "game", "sound"}) {
            SCOPED_TRACE(name);
            ASSERT_EQ(velk_option_page_open(&page, name, nullptr, nullptr), 1);
            int root = -1;
            const int count = velk_ui_probe_page(&page, gfx, &art, nodes, 1024, ink, &root);
            ASSERT_GT(count, 10);
            const std::string path = tmp.file(std::string(name) + ".json");
            FILE *out = std::fopen(path.c_str(), "w");
            ASSERT_NE(out, nullptr);
            velk_ui_write_json(out, nodes, count, root, 512, 256, ink);
            std::fclose(out);
            EXPECT_EQ(velk_test_run("python3 '" + tmp.file("check.py") + "' '" + path + "' 2>&1"), "ok\n");
            std::ifstream got_in(path);
            const std::string got((std::istreambuf_iterator<char>(got_in)), std::istreambuf_iterator<char>());
            const std::string golden = std::string(VELK_TEST_SOURCE_DIR) + "/app/golden/ui_dump_" + name + ".json";
            const char *re = std::getenv("VELK_REBASELINE");
            if (re && re[0] == '1') {
                std::ofstream(golden) << got;
            } else {
                std::ifstream in(golden);
                ASSERT_TRUE(in.good()) << golden << " is missing; VELK_REBASELINE=1 writes it";
                const std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                EXPECT_EQ(got, want) << "the dump of " << name << " changed; VELK_REBASELINE=1 writes it anew";
            }
            velk_option_page_abandon(&page);
        }
        velk_gfx_destroy(gfx);
        velk_page_values_set_settings(nullptr);
        velk_settings_destroy(s);
    });
}

TEST_F(UiDump, TheExecutableDumpsAPageAsJson)
{
    std::ofstream(tmp.file("check.py")) << CHECK_SHAPE;
    int status = -1;
    const std::string json = run("system --size 1280x720 --cursor 3", &status);
    ASSERT_EQ(status, 0);
    std::ofstream(tmp.file("system.json")) << json;
    EXPECT_EQ(velk_test_run("python3 '" + tmp.file("check.py") + "' '" + tmp.file("system.json") + "' 2>&1"), "ok\n");
    EXPECT_EQ(json.rfind("{\"w\": 1280, \"h\": 720, ", 0), 0u);
}

TEST_F(UiDump, UsageAndAMissingPage)
{
    int status = -1;
    run("--size 640x480", &status, tmp.file("err"));
    EXPECT_EQ(status, 2);
    std::ifstream err(tmp.file("err"));
    std::string line;
    std::getline(err, line);
    EXPECT_EQ(line.rfind("--ui-dump PAGE[:TAB]", 0), 0u) << line;
    EXPECT_EQ(run("no_such_page", &status), "");
    EXPECT_EQ(status, 1);
}

// What the dump cannot do fails it with a sentence and no dump: a page,
// a tab, a language or a number it does not take (the sentence lists the ones there
// are), a picture it cannot write or that would replace a file that is not
// a PNG (left as it was).
TEST_F(UiDump, RefusalsSayWhatThereIs)
{
    const std::string notes = tmp.file("notes.txt");
    ASSERT_TRUE(velk_write_file(notes.c_str(), "mine\n", 5, 1));
    struct refusal {
        std::string args;
        int status;
        std::string said;
        bool dumped; // the page's dump came before the failure
    };
    const refusal cases[] = {
        {"no_such_page", 1, "ui-dump: page \"no_such_page\" does not open; the pages are ", false},
        {"system:NOTAB", 2, "ui-dump: page \"system\" has no tabs (\"NOTAB\" asked for)", false},
        {"system --lang X", 2, "ui-dump: --lang X is no language: E, F, G, I or S", false},
        {"system --lang FR", 2, "ui-dump: --lang FR is no language: E, F, G, I or S", false},
        // Numbers are whole and in range, as the game's options are.
        {"system --size 32x32", 2, "ui-dump: --size takes WIDTHxHEIGHT, each 64..4096, not 32x32", false},
        {"system --size 640x480junk", 2, "ui-dump: --size takes WIDTHxHEIGHT, each 64..4096, not 640x480junk",
         false},
        {"system --cursor x", 2, "ui-dump: --cursor takes a row 0..255, not x", false},
        {"system --cursor 200", 2, "ui-dump: --cursor 200: page \"system\" has rows 0..", false},
        {"system --bench inf", 2, "ui-dump: --bench takes a count of drawings 1..100000, not inf", false},
        {"system --png '" + tmp.file("none/page.png") + "'", 1, "ui-dump: cannot write " + tmp.file("none/page.png"),
         true},
        {"system --png '" + notes + "'", 1, "ui-dump: shot " + notes + " refused: a file that is not a PNG is there",
         false},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.args);
        int status = -1;
        EXPECT_EQ(run(c.args, &status, tmp.file("err")).empty(), !c.dumped);
        EXPECT_EQ(status, c.status);
        const std::string err = velk_test_read(tmp.file("err"));
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
    }
    // The unknown page's sentence names the engine's pages.
    int status = -1;
    run("no_such_page", &status, tmp.file("err"));
    for (const char *page : {"controls", "game", "sound", "system"})
        EXPECT_NE(velk_test_read(tmp.file("err")).find(page), std::string::npos) << page;
    EXPECT_EQ(velk_test_read(notes), "mine\n");
    // A page, a language and a picture it can write.
    const std::string png = tmp.file("page.png");
    EXPECT_EQ(run("system --lang F --png '" + png + "'", &status, tmp.file("err")).rfind("{\"w\": ", 0), 0u);
    EXPECT_EQ(status, 0) << velk_test_read(tmp.file("err"));
    EXPECT_EQ(velk_test_read(png).substr(1, 3), "PNG");
}

// The game data as the game finds it: a disc image given is read from the
// folder it is extracted into; with no disc, the one the game remembers;
// with none at all, "no game data" and status 1.
TEST_F(UiDump, FindsTheGameDataAsTheGameDoes)
{
    const std::string cue = VELK_SAMPLEDISC_DIR "/rivombalatero-sample.cue";
    int status = -1;
    EXPECT_EQ(run("system", &status, tmp.file("err"), " --disc '" + cue + "'").rfind("{\"w\": ", 0), 0u)
        << velk_test_read(tmp.file("err"));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(run("system", &status, tmp.file("err"), ""), "");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(velk_test_read(tmp.file("err")), "ui-dump: no game data\n");
    ASSERT_TRUE(velk_write_file((tmp.path + "/d/rivombalatero/last_disc").c_str(), (DISC + "\n").data(),
                                DISC.size() + 1, 1));
    EXPECT_EQ(run("system", &status, tmp.file("err"), "").rfind("{\"w\": ", 0), 0u) << velk_test_read(tmp.file("err"));
    EXPECT_EQ(status, 0);
}

// The options and extras menus opened as pages give the words the player
// reads in the chosen language, never their label keys ("MENU.GAME").
TEST_F(UiDump, MenusGiveTheirWordsInTheChosenLanguage)
{
    const struct {
        const char *args;
        std::vector<std::string> words;
    } cases[] = {
        {"options --lang E", {"GAME", "SOUND", "CONTROLS", "SYSTEM", "BACK"}},
        {"options --lang F", {"JEU", "SON", "COMMANDES", "SAUVEGARDES", "RETOUR"}},
        {"options --lang I", {"GIOCO", "AUDIO", "COMANDI", "MANUALE", "INDIETRO"}},
        {"extras --lang E", {"QUICK PLAY", "BACK"}},
        {"extras --lang G", {"SCHNELLSTART"}},
        {"extras --lang I", {"PARTITA RAPIDA", "INDIETRO"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        int status = -1;
        const std::vector<dumped_text> texts = texts_of(run(c.args, &status, tmp.file("err")));
        ASSERT_EQ(status, 0) << velk_test_read(tmp.file("err"));
        std::string all;
        for (const dumped_text &t : texts) {
            all += t.text + " | ";
            EXPECT_NE(t.text.rfind("MENU.", 0), 0u) << t.text;
        }
        for (const std::string &w : c.words)
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&w](const dumped_text &t) {
                return t.role == "label" && t.text == w;
            })) << w << " in " << all;
    }
}

// The system page scrolled a few pixels down (the cursor on its tenth row in
// a 455x256 picture, a 16:9 window's): the up cue's arrow and the first
// heading share the list's top. Every heading shown stands whole (as tall as
// at rest) and its letters keep clear of the arrow, in every language.
TEST_F(UiDump, ScrolledPageShowsHeadingsWholeAndClearOfTheUpArrow)
{
    int status = -1;
    int whole = 0;
    for (const dumped_text &t : texts_of(run("system --size 455x256", &status)))
        if (t.role == "heading")
            whole = std::max(whole, t.box[3] - t.box[1]);
    ASSERT_EQ(status, 0);
    ASSERT_GT(whole, 0) << "the page at rest shows its headings";
    for (const char *lang : {"E", "F", "G", "I", "S"})
        for (const char *cursor : {"10", "12"}) {
            SCOPED_TRACE(std::string(lang) + " cursor " + cursor);
            const std::string png = tmp.file(std::string("system_") + lang + cursor + ".png");
            const std::vector<dumped_text> texts = texts_of(run(std::string("system --size 455x256 --lang ") + lang +
                                                                    " --cursor " + cursor + " --png '" + png + "'",
                                                                &status, tmp.file("err")));
            ASSERT_EQ(status, 0) << velk_test_read(tmp.file("err"));
            // The up arrow: the cue's yellow in the list's upper half.
            const picture pic = read_shot(png);
            ASSERT_EQ(pic.w, 455);
            int arrow[4] = {pic.w, pic.h, 0, 0};
            for (int y = 0; y < pic.h / 2; y++)
                for (int x = 0; x < pic.w; x++)
                    if (pic.at(x, y) == 0xFFD040) {
                        arrow[0] = std::min(arrow[0], x);
                        arrow[1] = std::min(arrow[1], y);
                        arrow[2] = std::max(arrow[2], x + 1);
                        arrow[3] = std::max(arrow[3], y + 1);
                    }
            ASSERT_LT(arrow[0], arrow[2]) << "the page shows scrolled, with its up cue";
            const int near[4] = {arrow[0] - 1, arrow[1] - 1, arrow[2] + 1, arrow[3] + 1};
            int shown = 0;
            for (const dumped_text &t : texts) {
                if (t.role != "heading" || t.box[3] <= t.box[1])
                    continue;
                shown++;
                EXPECT_EQ(t.box[3] - t.box[1], whole) << t.text << " cut at " << t.box[1] << ".." << t.box[3];
                EXPECT_FALSE(meet(t.ink, near)) << t.text << " ink " << t.ink[0] << "," << t.ink[1] << ".." << t.ink[2]
                                                << "," << t.ink[3] << " under the arrow at " << arrow[0] << ","
                                                << arrow[1];
            }
            EXPECT_GT(shown, 0) << "a heading lies on the shown part of the page";
        }
}
