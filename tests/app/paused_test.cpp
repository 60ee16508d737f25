// The paused frame: the step key's repeat, the debug keys behind the debug
// tools, and a windowed run paused by automation: the round stands, the
// still carries the freeze overlay, steps run exactly their ticks, the game
// resumes and quits from a pause; the console over the still takes
// the log.
#include "app/paused.h"

#include <gtest/gtest.h>

#include <png.h>

#include <regex>
#include <string>
#include <vector>

#include "app/engine_run.h"
#include "app/engine_app.h"
#include "app/keys.h"
#include "platform/platform.h"
#include "support/child.h"
#include "support/display.h"

namespace {

bool has(const std::string &text, const char *part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

// A press runs one tick at once; held, the next comes 300 ms after the
// press and then one every 100 ms; a held key seen before any press runs at
// once.
TEST(PausedFrame, StepKeyRepeats)
{
    velk_paused_state st{};
    const struct {
        int pressed, held;
        std::uint64_t ms;
        int step;
    } polls[] = {
        {1, 1, 1000, 1}, {0, 1, 1100, 0}, {0, 1, 1299, 0}, {0, 1, 1300, 1}, {0, 1, 1350, 0},
        {0, 1, 1400, 1}, {0, 1, 1499, 0}, {0, 1, 1500, 1}, {0, 0, 1700, 0}, {1, 1, 1710, 1},
        {0, 1, 1800, 0}, {0, 1, 2010, 1},
    };
    for (const auto &p : polls)
        EXPECT_EQ(velk_paused_step_key(&st, p.pressed, p.held, p.ms * 1000), p.step) << p.ms << " ms";

    // Held for one second from a press, polled every 16 ms: the press, then
    // one at 304 ms and about every 100 ms after.
    velk_paused_state held{};
    int ticks = 0;
    for (std::uint64_t t = 0; t <= 1000000; t += 16000)
        ticks += velk_paused_step_key(&held, t == 0, 1, t);
    EXPECT_EQ(ticks, 8);
}

// F5 toggles autoplay, F6 steps its level 1, 2, 3 and round, F7 the free
// camera; with the debug tools off none of them does anything.
TEST(PausedFrame, DebugKeysOnlyWithTheTools)
{
    velk_app app{};
    app.autoplay_level = 3;
    velk_key_bits all{};
    for (int f = 4; f <= 6; f++)
        velk_key_bits_set(&all, VELK_KEY_F1 + f, true);
    testing::internal::CaptureStdout();
    EXPECT_EQ(velk_paused_debug_keys(&app, &all, 0), 0);
    EXPECT_EQ(app.auto_on, 0);
    EXPECT_EQ(app.autoplay_level, 3);
    EXPECT_EQ(app.freecam, 0);
    EXPECT_EQ(velk_paused_debug_keys(&app, &all, 1), 1);
    EXPECT_EQ(app.auto_on, 1);
    EXPECT_EQ(app.autoplay_level, 1);
    EXPECT_EQ(app.freecam, 1);
    velk_key_bits f6{};
    velk_key_bits_set(&f6, VELK_KEY_F1 + 5, true);
    velk_paused_debug_keys(&app, &f6, 1);
    app.autoplay_level = 0;
    velk_paused_debug_keys(&app, &f6, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "debug: autoplay on\ndebug: autoplay level LOW \ndebug: autoplay level GOOD \n"
                   "debug: autoplay level LOW \n");
    EXPECT_EQ(app.auto_on, 1);
    EXPECT_EQ(app.freecam, 1);
}

TEST(PausedFrame, AutomationPausesStepsResumesAndQuitsInAWindow)
{
    VELK_NEED_DISPLAY();
    velk_test_in_child([] {
        ASSERT_TRUE(pin_video_libraries());
        velk_temp_dir home, conf;
        const std::string settings = background_settings(conf.path);
        ASSERT_FALSE(settings.empty());
        const std::string still = home.path + "/still.png", live = home.path + "/live.png";
        const std::string hidden = home.path + "/hidden.png";
        const std::string script = std::string(SCREENS) + "local STILL, LIVE, HIDDEN = '" + still + "', '" + live +
                                   "', '" + hidden + "'\n" + R"(
reach('battle', 300)
wait(60)
shot(LIVE)
wait(2)
console('pause')
reach('frozen', 20)
local t = state().battle.tick
wait(40)
expect(state().screen == 'frozen' and state().battle.tick == t, 'the round stands while paused')
shot(STILL)
wait(2)
console('stage off')
wait(3)
shot(HIDDEN)
wait(2)
console('stage on')
console('freecam on')
wait(3)
console('freecam off')
wait(3)
console('step 3')
wait(2)
reach('frozen', 60)
log('stepped ' .. (state().battle.tick - t))
console('resume')
wait(40)
expect(state().screen == 'battle' and state().battle.tick > t + 3, 'the round runs again')
console('pause')
reach('frozen', 20)
log('quitting while paused')
quit()
)";
        std::string out, log;
        EXPECT_EQ(run_script(home, script, {"--battle", "--speed", "max", "--frames", "3000", "--settings", settings}, &out, &log, false),
                  0)
            << out << log;
        EXPECT_TRUE(has(log, "stepped 3\n") || has(log, "stepped 3 ")) << log;
        EXPECT_TRUE(has(log, "quitting while paused")) << log;
        EXPECT_TRUE(has(out, "console: step 3: stepping 3 frames")) << out;

        // The free camera is taken over and let go while paused.
        const std::size_t on = out.find("debug: free camera on\n"), off = out.find("debug: free camera off\n");
        EXPECT_NE(on, std::string::npos) << out;
        EXPECT_NE(off, std::string::npos) << out;
        EXPECT_LT(on, off) << out;

        // The still carries the overlay's yellow title at the top left; the
        // running picture does not. The stage hidden while paused is gone
        // from the picture drawn again.
        std::vector<std::uint32_t> stills[2];
        for (const auto &[file, overlay] : {std::pair{still, true}, std::pair{live, false}, std::pair{hidden, true}}) {
            png_image img{};
            img.version = PNG_IMAGE_VERSION;
            ASSERT_TRUE(png_image_begin_read_from_file(&img, file.c_str())) << file << "\n" << out;
            img.format = PNG_FORMAT_BGRA;
            std::vector<std::uint32_t> px(static_cast<std::size_t>(img.width) * img.height);
            ASSERT_TRUE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr));
            if (file == still || file == hidden)
                stills[file == hidden] = px;
            int yellow = 0, lit = 0;
            for (std::size_t i = 0; i < px.size(); i++) {
                const std::uint32_t c = px[i] & 0xFFFFFF;
                lit += c != 0;
                yellow += c == 0xFFFF60 && i / img.width < 20;
            }
            if (file != hidden) {
                EXPECT_GT(lit, static_cast<int>(px.size() / 4)) << file << ": the battle is in the picture";
            }
            if (overlay)
                EXPECT_GT(yellow, 100) << file;
            else
                EXPECT_EQ(yellow, 0) << file;
        }
        ASSERT_EQ(stills[0].size(), stills[1].size());
        std::size_t changed = 0;
        for (std::size_t i = 0; i < stills[0].size(); i++)
            changed += (stills[0][i] & 0xFFFFFF) != (stills[1][i] & 0xFFFFFF);
        EXPECT_GT(changed, stills[0].size() / 4) << "the stage is gone from the frozen picture";
    });
}

// A game paused from the console (no debug tools here) takes the console
// over its still with the console key, and lines logged while paused reach
// it: the still with the console open changes when a line is logged; the
// key closes it again.
TEST(PausedFrame, ConsoleOverTheStillTakesTheLog)
{
    VELK_NEED_DISPLAY();
    velk_test_in_child([] {
        ASSERT_TRUE(pin_video_libraries());
        // The software picture: the console is composed over its still.
        setenv("VELK_RENDERER", "software", 1);
        velk_temp_dir home, conf;
        const std::string settings = background_settings(conf.path);
        ASSERT_FALSE(settings.empty());
        const std::string frozen = home.path + "/frozen.png", before = home.path + "/before.png",
                          after = home.path + "/after.png";
        const std::string script = std::string(SCREENS) + "local FROZEN, BEFORE, AFTER = '" + frozen + "', '" +
                                   before + "', '" + after + "'\n" + R"(
reach('battle', 300)
wait(30)
console('pause')
reach('frozen', 20)
wait(31)
shot(FROZEN)
key('`')
reach('console', 5)
wait(31)
shot(BEFORE)
log('a line logged while paused, for the console over the still')
wait(31)
shot(AFTER)
key('`')
reach('frozen', 5)
log('console closed')
quit()
)";
        std::string out, log;
        EXPECT_EQ(run_script(home, script, {"--battle", "--speed", "max", "--frames", "3000", "--settings", settings},
                             &out, &log, false),
                  0)
            << out << log;
        EXPECT_TRUE(has(log, "console closed")) << log;
        std::vector<std::uint32_t> px[3];
        const std::string files[3] = {frozen, before, after};
        for (int i = 0; i < 3; i++) {
            png_image img{};
            img.version = PNG_IMAGE_VERSION;
            ASSERT_TRUE(png_image_begin_read_from_file(&img, files[i].c_str())) << files[i] << "\n" << out;
            img.format = PNG_FORMAT_BGRA;
            px[i].resize(static_cast<std::size_t>(img.width) * img.height);
            ASSERT_TRUE(png_image_finish_read(&img, nullptr, px[i].data(), 0, nullptr));
        }
        auto differ = [&](int a, int b) {
            std::size_t n = 0;
            for (std::size_t i = 0; i < px[a].size() && px[a].size() == px[b].size(); i++)
                n += (px[a][i] & 0xFFFFFF) != (px[b][i] & 0xFFFFFF);
            return n;
        };
        EXPECT_GT(differ(0, 1), px[0].size() / 20) << "the console covers the still";
        EXPECT_GT(differ(1, 2), 50u) << "the logged line shows in the console";
    });
}

// The debug keys of a running iteration: with the tools off only the console
// request is dropped; with them on F9 freezes a battle in play (and is taken
// from the bitmap), not the front end; r restarts once in 25 polls and not
// under a prompt; the console key opens the console over a frozen game; F8
// switches the error line.
TEST(PausedFrame, RunningDebugKeys)
{
    velk_platform platform{};
    velk_app app{};
    app.platform = &platform;
    auto press = [&](std::initializer_list<int> codes) {
        platform.keys_pressed = velk_key_bits{};
        for (int c : codes)
            velk_key_bits_set(&platform.keys_pressed, c, true);
    };
    const int F9 = VELK_KEY_F1 + 8, F8 = VELK_KEY_F1 + 7;
    testing::internal::CaptureStdout();

    press({F9, 'r', '`'});
    platform.console_key = 1;
    EXPECT_EQ(velk_app_debug_keys(&app, 0, 1, 0), 0);
    EXPECT_EQ(app.paused, 0);
    EXPECT_EQ(platform.console_key, 0);
    EXPECT_EQ(g_paused.console_open, 0);

    press({F9});
    EXPECT_EQ(velk_app_debug_keys(&app, 1, 0, 0), 0);
    EXPECT_EQ(app.paused, 0) << "no freeze over the front end";
    press({});
    velk_app_debug_keys(&app, 1, 1, 0);
    press({F9});
    EXPECT_EQ(velk_app_debug_keys(&app, 1, 1, 0), 0);
    EXPECT_EQ(app.paused, 1);
    EXPECT_FALSE(velk_key_bits_test(&platform.keys_pressed, F9)) << "F9 is taken from the bitmap";
    app.paused = 0;

    press({'r'});
    EXPECT_EQ(velk_app_debug_keys(&app, 1, 1, 1), 0) << "no reset under a prompt";
    press({});
    for (int i = 0; i < 30; i++)
        velk_app_debug_keys(&app, 1, 1, 0);
    press({'r'});
    EXPECT_EQ(velk_app_debug_keys(&app, 1, 1, 0), 1);
    press({});
    velk_app_debug_keys(&app, 1, 1, 0);
    press({'r'});
    EXPECT_EQ(velk_app_debug_keys(&app, 1, 1, 0), 0) << "within 25 polls";

    press({F8});
    velk_app_debug_keys(&app, 1, 0, 0);
    EXPECT_EQ(app.errors_on, 1);

    press({'`'});
    velk_app_debug_keys(&app, 1, 0, 0);
    EXPECT_EQ(g_paused.console_open, 1);
    EXPECT_EQ(app.paused, 1) << "the console freezes the game unless it is live";
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "debug: error line on\ndebug: console\n");
    velk_app_paused_release(&app);
}
