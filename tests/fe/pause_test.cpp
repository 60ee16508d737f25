// The pause menus: each kind driven by scripted presses to its choice and
// cue, and the words and window numbers from the layout and texts or from
// the executable's tables on the editions that have them.
#include "fe/pause.h"

#include <gtest/gtest.h>

#include <vector>

#include "extract/lang.h"
#include "fe/fe_fixture.h"
#include "support/exe_image.h"

namespace {

struct pause_case : testing::Test {
    fe_world world;
};

using builder = void (*)(velk_pause_menu *);

struct press {
    std::uint32_t buttons;
    int times;
};

struct pause_script {
    const char *what;
    builder build;
    std::vector<press> presses; // after opening
    int choice;                 // of the last tick
    int cue;                    // of the last tick
    int open;                   // after it
};

TEST_F(pause_case, choices)
{
    auto battle = [](velk_pause_menu *m) { velk_pause_init(m, nullptr); };
    auto manual = [](velk_pause_menu *m) {
        velk_pause_init(m, nullptr);
        velk_pause_set_manual(m, 1);
    };
    auto view = [](velk_pause_menu *m) { velk_pause_init_view(m, nullptr); };
    auto prompt = [](velk_pause_menu *m) { velk_pause_init_prompt(m, nullptr); };
    auto tutorial = [](velk_pause_menu *m) { velk_pause_init_tutorial(m, nullptr); };
    auto ask = [](velk_pause_menu *m) { velk_pause_init_ask(m, nullptr); };
    auto end = [](velk_pause_menu *m) { velk_pause_init_end(m, nullptr, 0); };
    auto end_skip = [](velk_pause_menu *m) { velk_pause_init_end(m, nullptr, 1); };
    const pause_script scripts[] = {
        {"a question opens on no: confirm answers no", ask, {{P_CROSS, 1}}, VELK_PAUSE_NO, 36, 0},
        {"up to yes and confirm", ask, {{P_UP, 1}, {P_CROSS, 1}}, VELK_PAUSE_YES, 0, 0},
        {"moving plays the move cue", ask, {{P_UP, 1}}, VELK_PAUSE_NOTHING, 31, 1},
        {"back on a question", ask, {{P_BACK, 1}}, VELK_PAUSE_NO, 31, 0},
        {"the battle pause ignores confirms for 30 ticks", battle, {{P_CROSS, 30}}, 0, 0, 1},
        {"then retry", battle, {{0, 30}, {P_CROSS, 1}}, VELK_PAUSE_FIRST, 0, 0},
        {"quit", battle, {{P_DOWN, 1}, {0, 30}, {P_CROSS, 1}}, VELK_PAUSE_QUIT, 0, 0},
        {"back is the engine's", battle, {{P_BACK, 40}}, 0, 0, 1},
        {"the manual row", manual, {{P_DOWN, 1}, {0, 30}, {P_CROSS, 1}}, VELK_PAUSE_MANUAL, 0, 0},
        {"three rows step to the quit row", manual, {{P_DOWN, 3}, {0, 30}, {P_CROSS, 1}}, VELK_PAUSE_QUIT, 0, 0},
        {"exit stage", prompt, {{P_DOWN, 1}, {0, 30}, {P_CROSS, 1}}, VELK_PAUSE_MIDDLE, 0, 0},
        {"two rows stop at row 1, which quits", tutorial, {{P_DOWN, 3}, {0, 30}, {P_CROSS, 1}}, VELK_PAUSE_QUIT,
         0, 0},
        {"the Dance View pause ignores its first tick", view, {{P_CROSS, 1}}, 0, 0, 1},
        {"then resumes with the confirm cue", view, {{0, 1}, {P_CROSS, 1}}, VELK_PAUSE_NOTHING, 36, 0},
        {"or quits", view, {{P_DOWN, 1}, {P_CROSS, 1}}, VELK_PAUSE_QUIT, 0, 0},
        {"end menu: back continues", end, {{P_BACK, 1}}, VELK_PAUSE_CONTINUE, 31, 0},
        {"end menu: continue at once", end, {{P_CROSS, 1}}, VELK_PAUSE_CONTINUE, 36, 0},
        {"end menu: the middle row retries", end, {{P_DOWN, 1}, {P_CROSS, 1}}, VELK_PAUSE_FIRST, 36, 0},
        {"end menu: or skips the finale", end_skip, {{P_DOWN, 1}, {P_CROSS, 1}}, VELK_PAUSE_SKIP, 36, 0},
        {"end menu: up and down together stay", end, {{P_DOWN, 1}, {P_UP | P_DOWN, 1}}, 0, 0, 1},
        {"end menu: quit", end, {{P_DOWN, 5}, {P_CROSS, 1}}, VELK_PAUSE_QUIT, 36, 0},
    };
    for (const pause_script &s : scripts) {
        velk_pause_menu m;
        s.build(&m);
        velk_pause_open(&m);
        EXPECT_EQ(m.cue, 35) << s.what;
        EXPECT_EQ(m.cursor, m.question) << s.what;
        int choice = 0;
        for (const press &p : s.presses)
            for (int i = 0; i < p.times; i++)
                choice = velk_pause_tick(&m, p.buttons);
        EXPECT_EQ(choice, s.choice) << s.what;
        EXPECT_EQ(m.cue, s.cue) << s.what;
        EXPECT_EQ(m.open, s.open) << s.what;
        EXPECT_EQ(velk_pause_tick(&m, 0), 0) << s.what;
    }
    // A closed menu does nothing.
    velk_pause_menu m;
    velk_pause_init(&m, nullptr);
    EXPECT_EQ(velk_pause_tick(&m, P_CROSS), 0);
    EXPECT_EQ(m.cue, 0);
}

TEST_F(pause_case, words_and_windows)
{
    velk_pause_menu m;
    velk_pause_init(&m, nullptr);
    EXPECT_STREQ(m.word1, "RETRY");
    EXPECT_STREQ(m.word2, "QUIT");
    EXPECT_EQ(m.window[0], 184);
    velk_pause_set_manual(&m, 1);
    EXPECT_STREQ(m.word3, "MANUAL");
    velk_pause_set_manual(&m, 0);
    EXPECT_STREQ(m.word3, "");
    EXPECT_EQ(m.three_rows, 0);
    velk_pause_init_view(&m, nullptr);
    EXPECT_STREQ(m.word1, "CANCEL");
    EXPECT_EQ(m.window[2], 30);
    velk_pause_init_end(&m, nullptr, 0);
    EXPECT_STREQ(m.word1, "CONTINUE");
    EXPECT_STREQ(m.word3, "RETRY");
    velk_pause_init_versus(&m, nullptr);
    EXPECT_STREQ(m.word1, "REMATCH");
    EXPECT_STREQ(m.word2, "EXIT");

    // The executable's table for the voice language (here 1): its window
    // numbers and words; the end menu moves its first word to the middle.
    exe_image exe(0x60000);
    exe.u32(0x800555D4 + 4, 0x80060000);
    exe.u32(0x800555AC + 4, 0x80060020);
    exe.text(0x80060000, "Encore");
    exe.text(0x80060020, "Partir");
    exe.u16(0x80054DE0 + 2, 11);
    exe.u16(0x80054DEC + 2, 22);
    exe.u16(0x80054DF8 + 2, 33);
    velk_exe h = exe.handle();
    velk_lang_set(1);
    velk_pause_init(&m, &h);
    EXPECT_STREQ(m.word1, "Encore");
    EXPECT_STREQ(m.word2, "Partir");
    EXPECT_EQ(m.window[1], 22);
    velk_pause_init_end(&m, &h, 0);
    EXPECT_STREQ(m.word3, "Encore");
    EXPECT_STREQ(m.word1, "CONTINUE");
    // An executable too short to hold the table: the layout and texts.
    exe_image small(0x1000);
    velk_exe hs = small.handle();
    velk_pause_init_view(&m, &hs);
    EXPECT_STREQ(m.word1, "CANCEL");
    EXPECT_EQ(m.window[0], 10);
    // A table that holds nothing for the language (here 0, zeros) keeps
    // the layout's window and the texts.
    velk_lang_set(0);
    velk_pause_init(&m, &h);
    EXPECT_STREQ(m.word1, "RETRY");
    EXPECT_STREQ(m.word2, "QUIT");
    EXPECT_EQ(m.window[0], 184);
    velk_lang_set(1);
    // The Japanese edition has no such tables.
    velk_region_set(VELK_REGION_JA);
    velk_pause_init(&m, &h);
    EXPECT_STREQ(m.word1, "RETRY");
    velk_lang_set(0);
}

} // namespace
