// What a screenshot holds is what the player sees: headless and in a window
// on the same keyboard the menu is the same picture, its button hints the
// keyboard's key caps; in a window, on each back end, a script's shot is the
// picture presented, the console over the running battle included.
#include <gtest/gtest.h>


#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "app/engine_run.h"
#include "support/child.h"
#include "support/display.h"
#include "support/temp_dir.h"

namespace {

// Rows of the picture nearly all of the colour: the console's band.
int rows_of(const picture &p, std::uint32_t colour)
{
    int rows = 0;
    for (int y = 0; y < p.h; y++) {
        int n = 0;
        for (int x = 0; x < p.w; x++)
            n += p.px[static_cast<std::size_t>(y) * p.w + x] == colour;
        rows += n * 20 >= p.w * 19;
    }
    return rows;
}

constexpr std::uint32_t CONSOLE_BAND = 0xC08030;

// A folder the test and its child processes share: a child runs the test
// again from its top, so the test's folder reaches it through the
// environment.
std::string shared_dir(const velk_temp_dir &own)
{
    const char *given = std::getenv("VELK_TEST_SHARED_DIR");
    if (given && given[0])
        return given;
    setenv("VELK_TEST_SHARED_DIR", own.path.c_str(), 1);
    return own.path;
}

} // namespace

// The main menu with its hint bar, shot by a script headless and in a window
// (the software picture, the flat layer off so that the window draws at the
// frame's size), both on a keyboard alone: the two pictures are the same,
// pixel for pixel, the menu's words and the key caps of the hints included.
TEST(Screenshots, TheMenuHeadlessIsTheMenuInAWindow)
{
    VELK_NEED_DISPLAY();
    velk_temp_dir home, conf;
    const std::string settings = background_settings(conf.path, "show_logos 0\nshow_intro 0\n");
    ASSERT_FALSE(settings.empty());
    const std::string dir = shared_dir(home);
    const std::string shots[2] = {dir + "/headless.png", dir + "/window.png"};
    for (int window = 0; window < 2; window++)
        velk_test_in_child([&] {
            if (window) {
                ASSERT_TRUE(pin_video_libraries());
                setenv("VELK_RENDERER", "software", 1);
                setenv("VELK_FLAT_LAYER", "0", 1);
            }
            velk_temp_dir run_home;
            const std::string script =
                std::string(SCREENS) + "reach('menu', 600, 'start')\nwait(90)\nshot('" + shots[window] + "')\nquit()\n";
            std::string out, log;
            EXPECT_EQ(run_script(run_home, script, {"--settings", settings, "--speed", "max", "--frames", "4000"}, &out,
                                 &log, !window),
                      0)
                << out << log;
        });
    unsetenv("VELK_TEST_SHARED_DIR");
    const picture headless = read_shot(shots[0]), windowed = read_shot(shots[1]);
    ASSERT_GT(headless.w, 0);
    ASSERT_EQ(windowed.w, headless.w);
    ASSERT_EQ(windowed.h, headless.h);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < headless.px.size(); i++)
        differ += headless.px[i] != windowed.px[i];
    EXPECT_EQ(differ, 0u) << "pixels of the window's menu that differ from the headless one's";
}

// A script's shots in a window, on each back end, over a running battle:
// the picture presented at the window's size (the flat layer's, not the
// frame's), with the live console over the battle once it is opened.
class WindowShots : public testing::TestWithParam<const char *> {};

TEST_P(WindowShots, HoldTheConsoleOverTheBattle)
{
    VELK_NEED_DISPLAY();
    const char *renderer = GetParam();
    velk_test_in_child([renderer] {
        ASSERT_TRUE(pin_video_libraries());
        setenv("VELK_RENDERER", renderer, 1);
        velk_temp_dir home, conf;
        const std::string settings = background_settings(conf.path, "show_logos 0\nshow_intro 0\n");
        ASSERT_FALSE(settings.empty());
        const std::string before = home.file("battle.png"), over = home.file("console.png");
        const std::string script = std::string(SCREENS) + "reach('battle', 3000)\nwait(100)\nshot('" + before + "')\n" +
                                   R"(
console('live on')
console('pause')
reach('frozen', 30)
key('`')
reach('console', 30)
console('resume')
reach('battle', 30)
wait(2)
)" + "shot('" + over + "')\nwait(2)\nquit()\n";
        std::string out, log;
        ASSERT_EQ(run_script(home, script, {"--settings", settings, "--battle", "--speed", "max"}, &out, &log, false),
                  0)
            << out << log;
        std::smatch layer;
        std::regex_search(log, layer, std::regex("flat layer: the HUD and the menus at ([0-9]+) x ([0-9]+)"));
        ASSERT_FALSE(layer.empty()) << log;
        const picture battle = read_shot(before), console = read_shot(over);
        EXPECT_EQ(battle.w, std::stoi(layer[1])) << "the picture at the window's size, not the frame's";
        EXPECT_EQ(battle.h, std::stoi(layer[2]));
        EXPECT_EQ(console.w, battle.w);
        EXPECT_EQ(console.h, battle.h);
        EXPECT_EQ(rows_of(battle, CONSOLE_BAND), 0);
        EXPECT_GE(rows_of(console, CONSOLE_BAND), 1) << "the console's band across the shot";
    });
}

INSTANTIATE_TEST_SUITE_P(BackEnds, WindowShots, testing::Values("software", "gl", "vulkan"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });
