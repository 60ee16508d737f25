// What the end of every frame shows: the notice box's size, the error line
// fed from the log, the help screen and row of the open window.
#include "app/play/play.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/console/console.h"
#include "app/disc/import_thread.h"
#include "app/engine/engine_app.h"
#include "app/options/settings.h"
#include "app/play/notice.h"
#include "fe/pause.h"
#include "gfx/gfx.h"
#include "platform/platform_internal.h"
#include "extract/engine_file.h"
#include "ui/data.h"
#include "ui/view.h"
#include "util/log.h"

namespace {

std::uint64_t g_now_ns;
std::uint64_t now_ns(void *)
{
    return g_now_ns;
}

} // namespace

// The box holds as many lines as the last non-empty one reaches (an empty
// line between texts counts) and is as wide as the longest of them.
TEST(PlayEnd, NoticeLinesAndWidth)
{
    struct row {
        const char *lines[4];
        int count, longest;
    };
    const row rows[] = {
        {{"", "", "", ""}, 0, 0},
        {{"MOD INSTALLED", "", "", ""}, 1, 13},
        {{"A", "", "LONGER LINE", ""}, 3, 11},
        {{"FIRST LINE", "B", "", ""}, 2, 10},
        {{"", "", "", "LAST"}, 4, 4},
    };
    for (const row &r : rows) {
        velk_play_notice n{};
        for (int i = 0; i < 4; i++)
            std::snprintf(n.lines[i], sizeof n.lines[i], "%s", r.lines[i]);
        int longest = -1;
        EXPECT_EQ(velk_play_notice_lines(&n, &longest), r.count) << r.lines[0] << "|" << r.lines[2];
        EXPECT_EQ(longest, r.longest) << r.lines[0] << "|" << r.lines[2];
    }
    // The setter keeps 71 characters a line and empties the fourth.
    const std::string wide(90, 'W');
    std::snprintf(g_play.notice.lines[3], sizeof g_play.notice.lines[3], "stale");
    velk_notice_set(wide.c_str(), nullptr, "third");
    int longest = 0;
    EXPECT_EQ(velk_play_notice_lines(&g_play.notice, &longest), 3);
    EXPECT_EQ(longest, 71);
    EXPECT_STREQ(g_play.notice.lines[1], "");
    EXPECT_STREQ(g_play.notice.lines[3], "");
    EXPECT_GT(g_play.notice.until_us, 0u);
    g_play.notice = velk_play_notice{};
}

// An error is replaced by a later error but not by a warning; a warning of
// the same level replaces a warning unless it continues the line before
// (a leading blank); information never shows; only the first line of a
// message is kept.
TEST(PlayEnd, ErrorLineKeepsTheWorstLine)
{
    struct step {
        const char *text;
        int level;
        int taken;
        const char *shown;
    };
    const step steps[] = {
        {"plain information", 1, 0, ""},
        {"first warning", 2, 1, "first warning"},
        {"  continued", 2, 0, "first warning"},
        {"second warning", 2, 1, "second warning"},
        {"an error\nwith a second line", 3, 1, "an error"},
        {"a later warning", 2, 0, "an error"},
        {"a later error", 3, 1, "a later error"},
    };
    velk_play_error_line e{};
    for (const step &s : steps) {
        EXPECT_EQ(velk_play_error_offer(&e, s.text, s.level, 1000), s.taken) << s.text;
        EXPECT_STREQ(e.text, s.shown) << s.text;
    }
    EXPECT_EQ(e.until_us, 1000u + 10000000u);
}

// The pump hands new log lines to the console and the error line, skips
// what lies more than 128 lines back, and clears the line once its ten
// seconds have passed (a warning may then show again).
TEST(PlayEnd, LogPumpFeedsConsoleAndErrorLine)
{
    velk_play_error_line &e = g_play.error_line;
    e = velk_play_error_line{};
    e.cursor = velk_log_count();
    velk_log_at(VELK_LOG_ERROR, "stage: an old error\n");
    for (int i = 0; i < 130; i++)
        velk_log("filler %d", i);
    velk_play_log_pump(5000);
    EXPECT_STREQ(e.text, "") << "the error lies more than 128 lines back";
    EXPECT_EQ(e.cursor, velk_log_count());
    ASSERT_GT(g_con.line_count, 0);
    EXPECT_STREQ(g_con.lines[g_con.line_count - 1], "filler 129");

    velk_log_at(VELK_LOG_ERROR, "pack: cannot read the archive\n");
    velk_log_at(VELK_LOG_WARN, "pack: a warning after it\n");
    velk_play_log_pump(6000);
    EXPECT_STREQ(e.text, "pack: cannot read the archive");
    velk_play_log_pump(6000 + 10000000);
    EXPECT_STREQ(e.text, "");
    velk_log_at(VELK_LOG_WARN, "pack: a warning on its own\n");
    velk_play_log_pump(6000 + 10000001);
    EXPECT_STREQ(e.text, "pack: a warning on its own");
    e = velk_play_error_line{};
}

// The help row of an open window follows its cursor: yes/no for a question,
// the middle row's word in the three-row layout; the main menu's rows by
// their kind, a script row by its own key; nothing without a window.
TEST(PlayEnd, HelpTargetFollowsTheCursor)
{
    // The help texts are the engine's own tables, wherever the test runs.
    velk_content_set_engine_scripts(VELK_SOURCE_DIR "/scripts");
    velk_pause_menu pause{};
    velk_pause_init(&pause, nullptr);
    velk_pause_open(&pause);
    char row[48];
    EXPECT_EQ(velk_play_help_target(0, nullptr, row, sizeof row), nullptr);
    pause.cursor = 1;
    EXPECT_STREQ(velk_play_help_target(0, &pause, row, sizeof row), "pause");
    EXPECT_STREQ(row, pause.word2);

    velk_pause_menu ask{};
    velk_pause_init_ask(&ask, nullptr);
    velk_pause_open(&ask);
    ASSERT_EQ(ask.cursor, 1) << "a question opens on no";
    velk_play_help_target(0, &ask, row, sizeof row);
    EXPECT_STREQ(row, "NO");
    ask.cursor = 0;
    velk_play_help_target(0, &ask, row, sizeof row);
    EXPECT_STREQ(row, "YES");

    velk_pause_menu end{};
    velk_pause_init_end(&end, nullptr, 1);
    velk_pause_open(&end);
    const char *want[3] = {end.word1, end.word3, end.word2};
    for (int c = 0; c < 3; c++) {
        end.cursor = c;
        velk_play_help_target(0, &end, row, sizeof row);
        EXPECT_STREQ(row, want[c]) << c;
    }
    end.open = 0;
    EXPECT_EQ(velk_play_help_target(0, &end, row, sizeof row), nullptr);

    velk_fe &fe = g_play.fe;
    const velk_fe saved = fe;
    fe.screen = VELK_FE_MENU;
    std::snprintf(fe.menu_name, sizeof fe.menu_name, "main");
    fe.row_count = 2;
    fe.rows[0] = velk_menu_row{};
    fe.rows[0].art_word = 2;
    fe.rows[1] = velk_menu_row{};
    fe.rows[1].art_word = 0xFF;
    std::snprintf(fe.rows[1].label, sizeof fe.rows[1].label, "mods");
    fe.cursor = 0;
    EXPECT_STREQ(velk_play_help_target(1, nullptr, row, sizeof row), "main");
    EXPECT_STREQ(row, "practice");
    fe.cursor = 1;
    velk_play_help_target(1, nullptr, row, sizeof row);
    EXPECT_STREQ(row, "mods");
    EXPECT_EQ(velk_play_help_target(0, nullptr, row, sizeof row), nullptr) << "outside the front end";
    fe.screen = VELK_FE_TITLE;
    EXPECT_EQ(velk_play_help_target(1, nullptr, row, sizeof row), nullptr);
    fe = saved;
}

// The import's progress line: counts while packing or copying with a
// total, a word for every other state.
TEST(PlayEnd, ImportProgressText)
{
    struct row {
        int state, done, total;
        const char *key;
        const char *counts; // appended to the key's text, null none
    };
    const row rows[] = {
        {VELK_IMPORT_PACKING, 250, 1000, "import.packing", " 250 / 1000"},
        {VELK_IMPORT_PACKING, 0, 0, "import.checking", nullptr},
        {VELK_IMPORT_COPYING, 3, 700, "import.copying", " 3 / 700 MB"},
        {VELK_IMPORT_READING, 0, 0, "import.reading", nullptr},
        {VELK_IMPORT_DONE, 5, 5, "import.done", nullptr},
        {VELK_IMPORT_STARTED, 0, 0, "import.checking", nullptr},
    };
    for (const row &r : rows) {
        char text[96];
        velk_play_import_text(r.state, r.done, r.total, text, sizeof text);
        const std::string want = std::string(velk_tr_text(r.key)) + (r.counts ? r.counts : "");
        EXPECT_EQ(text, want) << r.state;
    }
}

// A failed import's question: its title, the reason's text among its
// lines, and the cursor on yes.
TEST(PlayEnd, ImportQuestionNamesTheReason)
{
    velk_play_import_failed("import.no_space");
    const velk_pause_menu &q = g_play.import_question;
    EXPECT_TRUE(q.open);
    EXPECT_EQ(q.cursor, 0);
    EXPECT_EQ(std::string(q.question_text), std::string(velk_tr_text("import.try_again")).substr(0, 47));
    ASSERT_EQ(q.detail_count, 5);
    EXPECT_STREQ(q.detail[0], velk_tr_text("import.failed"));
    EXPECT_STREQ(q.detail[1], velk_tr_text("import.no_space"));
    EXPECT_STREQ(q.detail[4], velk_tr_text("settings.import_game_data"));
    velk_play_import_failed(nullptr);
    EXPECT_STREQ(g_play.import_question.detail[1], "");
    g_play.import_question.open = 0;
}

// The bar shows the volume that changed: the first frame only takes note,
// the music wins when both change, the console's mute counts as a change
// to 0, and levels stay within 0..100.
TEST(PlayEnd, VolumeChangeShowsTheBar)
{
    struct step {
        int music, effects, level;
    };
    const step steps[] = {
        {80, 90, -1}, {80, 90, -1}, {60, 90, 60}, {60, 40, 40}, {10, 20, 10}, {0, 20, 0}, {0, 20, -1}, {0, 250, 100},
    };
    velk_play_volume w{};
    for (const step &s : steps)
        EXPECT_EQ(velk_play_volume_watch(&w, s.music, s.effects), s.level) << s.music << "/" << s.effects;

    // Drawn by the frame's end at the top of the picture once it has slid in.
    static const velk_clock_source clock = {now_ns, nullptr, nullptr, nullptr};
    velk_platform_set_clock_source(&clock);
    velk_settings *settings = velk_settings_create();
    velk_app app{};
    app.settings = settings;
    app.gfx = velk_gfx_create(512, 256);
    g_play.volume = velk_play_volume{};
    velk_volume_bar_hide();
    auto frame = [&](std::uint64_t ms) {
        g_now_ns = ms * 1000000ull;
        velk_gfx_begin(app.gfx, 0);
        velk_play_end_frame(&app);
        return velk_gfx_pixels(app.gfx)[12 * 512 + 205] & 0xFFFFFF;
    };
    EXPECT_EQ(frame(20000), 0u);
    EXPECT_EQ(frame(20500), 0u) << "no change, no bar";
    velk_settings_set_music_volume(settings, 50);
    frame(21000);
    EXPECT_NE(frame(21500), 0u) << "the bar after the change";
    EXPECT_EQ(frame(23000), 0u) << "gone 1.5 s after the change";
    g_con.sfx_off = 1;
    frame(24000);
    EXPECT_NE(frame(24500), 0u) << "the console's mute is a change too";
    g_con.sfx_off = 0;
    velk_volume_bar_hide();
    g_play.volume = velk_play_volume{};
    velk_gfx_destroy(app.gfx);
    velk_settings_destroy(settings);
    velk_platform_set_clock_source(nullptr);
}
