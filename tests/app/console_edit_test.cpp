// The console's line editor: typing, editing keys, the history and its file
// across runs, lines from the socket, the scroll-back, and Tab completion of
// every word and argument kind.
#include "app/console/console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/options/settings.h"
#include "game/content.h"
#include "support/fifo_guard.h"
#include "support/temp_dir.h"
#include "ui/data.h"
#include "util/dirs.h"

namespace {

struct edit_test : testing::Test {
    velk_console c;
    velk_settings *s = nullptr;
    velk_temp_dir dir;
    void SetUp() override
    {
        velk_console_init(&c);
        velk_menu_files_reset();
        velk_content_set_engine_scripts(VELK_SOURCE_DIR "/scripts");
        s = velk_settings_create();
        c.settings = s;
    }
    void TearDown() override
    {
        velk_settings_destroy(s);
        velk_menu_files_reset();
    }
    void type_line(const char *text)
    {
        velk_console_type(&c, text);
        velk_console_key(&c, 1, 0, 0, 0);
    }
    std::string last(int back = 0) const { return c.lines[c.line_count - 1 - back]; }
    // Sets the input and presses Tab once or twice.
    std::string tab(const char *input, int times = 1)
    {
        std::snprintf(c.input, sizeof c.input, "%s", input);
        c.input_len = static_cast<std::int32_t>(std::strlen(c.input));
        c.dirty++;
        for (int i = 0; i < times; i++)
            velk_console_complete(&c);
        return c.input;
    }
    // The words a double Tab lists (the listing's lines split at blanks).
    std::vector<std::string> listed(const char *input)
    {
        c.line_count = 0;
        tab(input, 2);
        std::vector<std::string> words;
        for (int i = 0; i < c.line_count; i++) {
            std::istringstream in(c.lines[i]);
            for (std::string w; in >> w;)
                words.push_back(w);
        }
        return words;
    }
};

} // namespace

TEST_F(edit_test, TypingKeepsPrintableCharactersUpTo119)
{
    const std::uint32_t d = c.dirty;
    velk_console_type(&c, "");
    EXPECT_EQ(c.dirty, d);
    velk_console_type(&c, "sp\teed\x01 \xc3\xa9");
    EXPECT_STREQ(c.input, "speed ");
    EXPECT_GT(c.dirty, d);
    velk_console_key(&c, 0, 1, 0, 0);
    EXPECT_STREQ(c.input, "speed");
    velk_console_key(&c, 0, 0, 0, 0);
    std::string many(130, 'a');
    velk_console_type(&c, many.c_str());
    EXPECT_EQ(c.input_len, 119);
    EXPECT_EQ(std::string(c.input), "speed" + std::string(114, 'a'));
}

TEST_F(edit_test, EnterRunsTheLineWithItsEchoAndReply)
{
    type_line("speed 2");
    EXPECT_EQ(c.speed, 2);
    EXPECT_EQ(last(1), "> speed 2");
    EXPECT_EQ(last(), "speed 2");
    EXPECT_STREQ(c.input, "");
    // An empty Enter still echoes the prompt; "clear" is not echoed.
    velk_console_key(&c, 1, 0, 0, 0);
    EXPECT_EQ(last(), "> ");
    type_line("help");
    EXPECT_EQ(last(4), "> help");
    type_line("clear");
    EXPECT_EQ(c.line_count, 0);
    // A log line of 300 characters is kept as 119.
    velk_console_log(&c, std::string(300, 'L').c_str());
    EXPECT_EQ(last(), std::string(119, 'L'));
    // The scroll-back keeps the newest 64.
    for (int i = 0; i < 70; i++)
        velk_console_log(&c, ("line " + std::to_string(i)).c_str());
    EXPECT_EQ(c.line_count, 64);
    EXPECT_EQ(std::string(c.lines[0]), "line 6");
    velk_console_scroll(&c, 100);
    EXPECT_EQ(c.scroll, 63);
    velk_console_scroll(&c, -200);
    EXPECT_EQ(c.scroll, 0);
}

TEST_F(edit_test, RemoteLinesAreTrimmedAndEchoedAsNet)
{
    char reply[4096];
    EXPECT_EQ(velk_console_remote(&c, "pause \r\n", reply, sizeof reply), 1);
    EXPECT_STREQ(reply, "paused");
    EXPECT_EQ(last(1), "net> pause");
    EXPECT_EQ(last(), "paused");
    velk_console_scroll(&c, 1);
    EXPECT_EQ(velk_console_remote(&c, "help battle", reply, sizeof reply), 1);
    EXPECT_EQ(c.scroll, 0);
    EXPECT_EQ(last(), "fx 1|2 KIND (an effect on a dancer: 1 the hit's orbit, 2 the rising puffs, 4..8 the bursts)");
    // A reply line longer than the scroll-back's is cut there.
    EXPECT_EQ(std::strlen(c.lines[c.line_count - 3]), 119u);
}

// A line longer than the console takes is refused whole from every source,
// never cut to a line that would run: from the socket or a script with a
// message, and typed (the keys past its room are not taken) at Enter.
TEST_F(edit_test, LinesLongerThanTheConsoleTakesAreRefusedWhole)
{
    char reply[4096];
    const std::string fits = "speed" + std::string(113, ' ') + "2";
    ASSERT_EQ(fits.size(), 119u);
    EXPECT_EQ(velk_console_remote(&c, (fits + "  \r\n").c_str(), reply, sizeof reply), 1);
    EXPECT_STREQ(reply, "speed 2");
    for (const std::size_t length : {120u, 200u, 5000u}) {
        const std::string longer = "speed 5" + std::string(length - 8, ' ') + "9";
        EXPECT_EQ(velk_console_remote(&c, longer.c_str(), reply, sizeof reply), 0) << length;
        EXPECT_EQ(std::string(reply), "console: a line of " + std::to_string(length) +
                                          " characters is longer than the console takes (119): not run");
        EXPECT_EQ(last(), reply);
        EXPECT_EQ(c.speed, 2) << length;
    }
    // Typed: the first 119 characters show, Enter runs nothing.
    velk_console_type(&c, ("speed 5" + std::string(112, ' ')).c_str());
    velk_console_type(&c, "9");
    EXPECT_EQ(c.input_len, 119);
    EXPECT_EQ(last(), "the console takes lines of at most 119 characters: the rest was not typed");
    velk_console_key(&c, 1, 0, 0, 0);
    EXPECT_EQ(last(), "the line is longer than the console takes (119 characters): not run");
    EXPECT_EQ(c.speed, 2);
    EXPECT_STREQ(c.input, "");
    EXPECT_EQ(c.history_count, 0);
    // Emptied, the input takes a line again.
    type_line("speed 3");
    EXPECT_EQ(c.speed, 3);
    // The interpreter itself refuses what its own buffer cannot hold.
    const std::string huge = "speed 4" + std::string(600, ' ');
    EXPECT_EQ(velk_console_exec(&c, huge.c_str(), reply, sizeof reply), 0);
    EXPECT_EQ(std::string(reply), "console: a line of 607 characters is longer than the console takes: not run");
    EXPECT_EQ(c.speed, 3);
}

TEST_F(edit_test, HistoryWalksUpAndDown)
{
    velk_console_key(&c, 0, 0, 1, 0);
    EXPECT_STREQ(c.input, ""); // Up with no history does nothing
    type_line("pause");
    type_line("pause");
    EXPECT_EQ(c.history_count, 1); // the same line twice is kept once
    type_line("resume");
    type_line("step 3");
    velk_console_key(&c, 0, 0, 1, 0);
    EXPECT_STREQ(c.input, "step 3");
    velk_console_key(&c, 0, 0, 1, 0);
    velk_console_key(&c, 0, 0, 1, 0);
    velk_console_key(&c, 0, 0, 1, 0);
    EXPECT_STREQ(c.input, "pause");
    velk_console_key(&c, 0, 0, 0, 1);
    EXPECT_STREQ(c.input, "resume");
    velk_console_key(&c, 0, 0, 0, 1);
    velk_console_key(&c, 0, 0, 0, 1);
    EXPECT_STREQ(c.input, ""); // past the newest the input empties
    EXPECT_EQ(c.history_pos, c.history_count);
    for (int i = 0; i < 70; i++)
        type_line(("step " + std::to_string(i + 10)).c_str());
    EXPECT_EQ(c.history_count, 64);
    EXPECT_STREQ(c.history[0], "step 16");
}

TEST_F(edit_test, HistoryFileIsKeptAcrossRunsAndCapped)
{
    const std::string path = dir.file("console_history");
    // A first run: no file yet; entries are appended as they are entered.
    velk_console_history_file(&c, path.c_str());
    EXPECT_EQ(c.history_count, 0);
    type_line("pause");
    type_line("pause");
    type_line("speed 3");
    EXPECT_EQ(velk_test_read(path), "pause\nspeed 3\n");

    // The next run loads them.
    velk_console next;
    velk_console_init(&next);
    velk_console_history_file(&next, path.c_str());
    ASSERT_EQ(next.history_count, 2);
    EXPECT_STREQ(next.history[1], "speed 3");
    EXPECT_EQ(next.history_pos, 2);

    // 100 distinct lines (with empty lines, repeats and CRLF endings): the
    // newest 64 are loaded and the file rewritten with just those.
    std::string text;
    for (int i = 0; i < 100; i++)
        text += "step " + std::to_string(i + 1) + (i % 10 == 0 ? "\r\n\nstep " + std::to_string(i + 1) : "") + "\n";
    ASSERT_TRUE(velk_write_file(path.c_str(), text.data(), text.size(), 0));
    velk_console third;
    velk_console_init(&third);
    velk_console_history_file(&third, path.c_str());
    ASSERT_EQ(third.history_count, 64);
    EXPECT_STREQ(third.history[0], "step 37");
    EXPECT_STREQ(third.history[63], "step 100");
    std::string want;
    for (int i = 37; i <= 100; i++)
        want += "step " + std::to_string(i) + "\n";
    EXPECT_EQ(velk_test_read(path), want);

    // A line longer than the console takes is left out whole, never kept in
    // pieces that Up would bring back as commands.
    text = "speed 2\nmod pack a " + std::string(300, 'b') + "/slot0.bin\n" + std::string(119, 'c') + "\n";
    ASSERT_TRUE(velk_write_file(path.c_str(), text.data(), text.size(), 0));
    velk_console fourth;
    velk_console_init(&fourth);
    velk_console_history_file(&fourth, path.c_str());
    ASSERT_EQ(fourth.history_count, 2);
    EXPECT_STREQ(fourth.history[0], "speed 2");
    EXPECT_EQ(std::string(fourth.history[1]), std::string(119, 'c'));

    // An empty path turns the file off; an unreadable one is not written.
    velk_console_history_file(&third, "");
    EXPECT_STREQ(third.history_path, "");
    const std::string missing = dir.file("no/such/history");
    velk_console_history_file(&third, missing.c_str());
    EXPECT_EQ(third.history_count, 0);
    EXPECT_EQ(velk_test_read(missing), "");

    // A named pipe in the file's place is neither read nor written.
    velk_fifo_guard pipe(dir.file("piped_history"));
    ASSERT_TRUE(pipe.made);
    velk_console_history_file(&c, pipe.path.c_str());
    EXPECT_STREQ(c.history_path, "");
    type_line("speed 4");
    EXPECT_FALSE(pipe.was_opened());
}

TEST_F(edit_test, TabCompletesOneMatchAndListsSeveralOnTheSecondTab)
{
    EXPECT_EQ(tab("pa"), "pause ");
    EXPECT_EQ(tab("sp"), "speed ");
    const int lines = c.line_count;
    EXPECT_EQ(tab("s"), "s");
    EXPECT_EQ(c.line_count, lines); // the first Tab lists nothing
    velk_console_complete(&c);
    EXPECT_EQ(c.line_count, lines + 1);
    EXPECT_EQ(last(), "system  state  shadows  step  speed  sky  stage");
    velk_console_complete(&c); // a third Tab lists no more
    EXPECT_EQ(c.line_count, lines + 1);
    // A common prefix longer than the word is filled in without a space.
    EXPECT_EQ(tab("sh"), "shadows ");
    EXPECT_EQ(tab("re"), "res");
    EXPECT_EQ(tab("res"), "res");
    EXPECT_EQ(tab("rest"), "restart ");
    EXPECT_EQ(tab("help b"), "help battle ");
    EXPECT_EQ(tab("fx 1 "), "fx 1 ");
    EXPECT_EQ(tab("zzz"), "zzz");
    // Beyond the eleventh word nothing happens.
    EXPECT_EQ(tab("battle 1 2 3 4 5 6 7 8 9 10 s"), "battle 1 2 3 4 5 6 7 8 9 10 s");
    // Listing packs the words into lines below 78 characters.
    std::vector<std::string> all = listed("");
    EXPECT_EQ(all.size(), 32u);
    for (int i = 0; i < c.line_count; i++)
        EXPECT_LT(std::strlen(c.lines[i]), 78u);
}

// Every argument kind the completer knows, listed by a double Tab.
TEST_F(edit_test, EveryArgumentKindCompletes)
{
    using words = std::vector<std::string>;
    const struct {
        const char *input;
        words want;
    } cases[] = {
        {"help ", {"battle", "menu"}},
        {"end ", {"win", "lose", "fever"}},
        {"audio ", {"music", "sfx", "crowd", "cue"}},
        {"dancers ", {"on", "off", "1", "2"}},
        {"auto ", {"on", "off", "low", "good", "best"}},
        {"tier ", {"off", "0", "1", "2"}},
        {"level ", {"0", "1", "2", "3", "4", "5", "6"}},
        {"mod ", {"list", "check", "install", "pack"}},
        {"battle ", {"single", "p1", "p2", "announcer"}},
        {"hud ", {"on", "off"}},
        {"light ", {"on", "off"}},
        {"shadows ", {"on", "off"}},
        {"fog ", {"on", "off"}},
        {"freecam ", {"on", "off"}},
        {"errors ", {"on", "off"}},
        {"hold ", {"on", "off"}},
        {"stage ", {"on", "off"}},
        {"live ", {"on", "off"}},
        {"sky ", {"early", "late", "auto", "0", "1", "2", "3", "4", "5", "6", "only", "all", "gradient", "order",
                  "halves", "interleave", "reset", "help"}},
        {"prof ", {"on", "off", "reset"}},
        {"speed ", {"1", "2", "4", "8", "16", "max"}},
        {"audio music ", {"on", "off"}},
        {"audio crowd o", {"on", "off"}},
        {"audio cue ", {}},
        {"battle announcer ", {"on", "off"}},
        {"battle 3 announcer ", {"on", "off"}},
        {"cheat ", {"player_attacks", "cpu_attacks", "player_start", "cpu_start", "player_growth", "cpu_growth",
                    "limit", "broken", "self_attack", "giant"}},
        {"cheat limit ", {"0", "1", "2", "3", "4", "5", "6"}},
        {"cheat nothing ", {}},
        {"system changes ", {"apply", "revert"}},
        {"system vsync ", {"on", "off", "next", "prev"}},
        {"system show_", {"show_hud", "show_score", "show_fps"}},
        {"step ", {}},
    };
    for (const auto &k : cases) {
        words got = listed(k.input);
        EXPECT_EQ(got, k.want) << "input: '" << k.input << "'";
    }
    // The system rows and "changes" come first in the system command.
    words rows = listed("system ");
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows.front(), "graphics_type");
    EXPECT_EQ(rows.back(), "changes");
    EXPECT_EQ(tab("system changes a"), "system changes apply ");
    EXPECT_EQ(tab("system vs"), "system vsync ");
    EXPECT_EQ(tab("system vsync of"), "system vsync off ");
    EXPECT_EQ(tab("cheat li"), "cheat limit ");
    EXPECT_EQ(tab("cheat limit 6"), "cheat limit 6 ");
    EXPECT_EQ(tab("auto g"), "auto good ");
}
