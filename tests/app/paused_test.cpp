// The paused frame: the step key's repeat, the debug keys behind the debug
// tools, and windowed runs: paused by automation the round stands, the still
// carries the freeze overlay, steps run exactly their ticks, the game resumes
// and quits from a pause, the console over the still takes the log; paused
// from the control socket on a GPU back end the console shows in the window.
#include "app/engine/paused.h"

#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/console/console.h"
#include "app/console/debugd.h"
#include "app/debugd_harness.h"
#include "app/engine/engine_app.h"
#include "app/engine_run.h"
#include "app/options/settings.h"
#include "game/keys.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "support/child.h"
#include "support/display.h"
// The X server's headers last: their macros (None, Status, ...) would clash.
#include "platform/screen.h"
#include "app/own_window.h"

namespace {

bool has(const std::string &text, const char *part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

namespace {

void push_key(SDL_Scancode sc, SDL_Keycode sym)
{
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = sym;
        SDL_PushEvent(&e);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void push_text(const char *text)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
    SDL_PushEvent(&e);
}

// Pixels that differ between two grabs of one size, in the rows [y0, y1).
std::size_t differing(const std::vector<std::uint32_t> &a, const std::vector<std::uint32_t> &b, int w, int y0, int y1)
{
    std::size_t n = 0;
    for (std::size_t i = static_cast<std::size_t>(y0) * w; i < static_cast<std::size_t>(y1) * w && i < a.size(); i++)
        n += a[i] != b[i];
    return n;
}

// The window rows of the freeze's first line (from the top of the 256-line
// frame down to line 16), whose frame number goes on counting the presents
// of a frozen battle redrawn through the flat layer: a still picture is
// still below them.
int counter_rows(int window_height)
{
    return window_height * 16 / 256;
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

// The timing log counts every loop, the paused ones too: while the game
// stands, its seconds keep coming, each loop of them held, none drawing, and
// every window's loops add up.
TEST(PausedFrame, TheTimingLogCountsThePausedLoops)
{
    VELK_NEED_DISPLAY();
    velk_test_in_child([] {
        ASSERT_TRUE(pin_video_libraries());
        velk_temp_dir home, conf;
        const std::string settings = background_settings(conf.path);
        ASSERT_FALSE(settings.empty());
        const std::string script = std::string(SCREENS) + R"(
reach('battle', 300)
console('pause')
reach('frozen', 20)
wait(200)
quit()
)";
        setenv("VELK_TIMING_LOG", "1", 1);
        std::string out, log;
        const int status = run_script(home, script, {"--battle", "--frames", "3000", "--settings", settings}, &out, &log,
                                      false);
        unsetenv("VELK_TIMING_LOG");
        EXPECT_EQ(status, 0) << out << log;
        const std::regex line("timing: ([0-9]+) loops: ([0-9]+) drew, ([0-9]+) ran without a new frame, ([0-9]+) held");
        int windows = 0, paused_seconds = 0;
        for (std::sregex_iterator m(log.begin(), log.end(), line), end; m != end; ++m) {
            const int loops = std::stoi((*m)[1]), drew = std::stoi((*m)[2]), ran = std::stoi((*m)[3]),
                      held = std::stoi((*m)[4]);
            windows++;
            EXPECT_EQ(loops, drew + ran + held) << m->str();
            paused_seconds += drew == 0 && held > 0;
        }
        EXPECT_GT(windows, 0) << log;
        EXPECT_GT(paused_seconds, 0) << "a second of the pause, every loop held\n" << log;
    });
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
        // A mod packed by a script's line while paused may go only under the
        // engine's folders, as in play.
        velk_temp_dir elsewhere;
        const std::string mod = home.file("packable"), outside = elsewhere.file("packed.zip");
        ASSERT_TRUE(velk_write_file((mod + "/mod.vdat").c_str(), "[mod]\nname = Packable\n", 22, 1));
        const std::string script = std::string(SCREENS) + "local STILL, LIVE, HIDDEN = '" + still + "', '" + live +
                                   "', '" + hidden + "'\nlocal MOD, OUTSIDE = '" + mod + "', '" + outside + "'\n" +
                                   R"(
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
console('speed 9' .. string.rep(' ', 150) .. '1')
console('mod pack ' .. MOD .. ' ' .. OUTSIDE)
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
        // A line longer than the console takes is refused whole while paused
        // too: cut, it would run as "speed 9".
        EXPECT_TRUE(has(out, ": console: a line of 158 characters is longer than the console takes (119): not run"))
            << out;
        EXPECT_TRUE(has(log, ("console: a script may write only under the engine's folders: " + outside + " refused")
                                 .c_str()))
            << log;
        struct stat st;
        EXPECT_NE(stat(outside.c_str(), &st), 0) << "nothing packed outside the engine's folders";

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

// Every character typed into the console over the still reaches it, also
// those that arrive while an iteration presents the picture (the present
// pumps the events; a second pump after it would drop them).
TEST(PausedFrame, TypingIntoTheConsoleLosesNoCharacter)
{
    velk_test_in_child([] {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        velk_app app{};
        velk_app_defaults(&app);
        app.settings = velk_settings_create();
        app.settings_revision = velk_settings_revision(app.settings);
        app.gfx = velk_gfx_create(64, 48);
        ASSERT_NE(app.gfx, nullptr);
        velk_platform window{}; // events only: the software still goes nowhere
        app.platform = &window;
        velk_console_init(&g_con);
        g_paused.console_open = 1;
        app.paused = 1;
        std::string typed;
        for (int i = 0; i < 65; i++) {
            const char c[2] = {static_cast<char>('a' + i % 26), 0};
            typed += c;
            push_text(c);
            ASSERT_EQ(velk_app_paused_frame(&app), 0) << i;
        }
        ASSERT_EQ(velk_app_paused_frame(&app), 0);
        EXPECT_EQ(std::string(g_con.input), typed) << "three presents ran among these iterations";
        velk_app_paused_release(&app);
        velk_gfx_destroy(app.gfx);
        velk_settings_destroy(app.settings);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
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


// Paused from the control socket (no automation, as a player's debugging
// tool would), a battle on OpenGL and on Vulkan takes the console over its
// frozen picture by the console key, and the window shows it: the top half,
// where the console lies, changes when it opens and again when a line is
// typed, the bottom half stays the frozen battle. With the flat layer the
// battle is drawn again and the console put on the screen layer; without it
// the held still is composed and presented through the GPU.
// (One test a renderer and layer: each is a windowed battle of its own, and
// a loaded machine takes minutes over each.)
struct paused_gpu_run {
    const char *renderer, *flat_layer;
    bool at_layer;
};

class PausedFrameOnAGpu : public testing::TestWithParam<paused_gpu_run> {};

INSTANTIATE_TEST_SUITE_P(Ways, PausedFrameOnAGpu,
                         testing::Values(paused_gpu_run{"gl", "", true}, paused_gpu_run{"gl", "0", false},
                                         paused_gpu_run{"vulkan", "", true}),
                         [](const testing::TestParamInfo<paused_gpu_run> &info) {
                             return std::string(info.param.renderer) + (info.param.at_layer ? "Layer" : "NoLayer");
                         });

TEST_P(PausedFrameOnAGpu, ConsoleShowsOverTheBattle)
{
    VELK_NEED_DISPLAY();
    {
        const paused_gpu_run &r = GetParam();
        SCOPED_TRACE(std::string(r.renderer) + (r.at_layer ? ", flat layer" : ", no flat layer"));
        velk_test_in_child([&r] {
            ASSERT_TRUE(XInitThreads());
            g_other_errors = XSetErrorHandler(finder_errors);
            ASSERT_TRUE(pin_video_libraries());
            setenv("VELK_RENDERER", r.renderer, 1);
            setenv("VELK_FLAT_LAYER", r.flat_layer, 1);
            setenv("VELK_CONSOLE", "1", 1);
            velk_temp_dir home, conf;
            const std::string settings = background_settings(conf.path);
            ASSERT_FALSE(settings.empty());

            // The player's side: the socket pauses the battle, the X server shows
            // the window, SDL's queue takes the keys; the window is closed at the
            // end whatever happened.
            std::vector<std::uint32_t> grabs[3];
            int gw = 0, gh = 0;
            std::string failed;
            std::thread player([&] {
                auto fail = [&](const std::string &why) {
                    failed = why;
                    SDL_Event quit{};
                    quit.type = SDL_QUIT;
                    SDL_PushEvent(&quit);
                };
                auto wait_ms = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
                for (int i = 0; i < 6000 && velk_debugd_state() != 2; i++)
                    wait_ms(50);
                const int fd = velk_debugd_state() == 2 ? debugd_connect_unix(velk_debugd_socket_path()) : -1;
                if (fd < 0)
                    return fail("no control socket");
                Display *dpy = g_finder = XOpenDisplay(nullptr);
                if (!dpy) {
                    close(fd);
                    return fail("no X display");
                }
                // The window redirected to a picture of its own as soon as it
                // shows, before the battle draws (so that other tests' windows,
                // opening over it, never reach that picture); then in play: the
                // battle's tick past 60.
                ::Window xw = 0;
                for (int i = 0; i < 30000 && !(xw = own_window(dpy)); i++)
                    wait_ms(10);
                if (xw) {
                    XCompositeRedirectWindow(dpy, xw, CompositeRedirectAutomatic);
                    XSync(dpy, False);
                }
                bool in_play = false;
                for (int i = 0; i < 3000 && xw && !in_play; i++) {
                    const std::string state = debugd_ask(fd, "state");
                    unsigned tick = 0;
                    const std::size_t at = state.find("  tick ");
                    in_play = at != std::string::npos && std::sscanf(state.c_str() + at, "  tick %u", &tick) == 1 &&
                              tick > 60;
                    wait_ms(100);
                }
                const std::string paused = in_play && xw ? debugd_ask(fd, "pause") : "";
                close(fd);
                if (paused != "paused") {
                    XCloseDisplay(dpy);
                    return fail("not paused in play: " + paused);
                }
                // A paused window presents once every 30 iterations, and a
                // loaded machine takes its time over each: every step waits
                // for the window to show what it asked for (the top half
                // changed as much as the check needs), then for the picture
                // to hold still over two presents, rather than for a fixed
                // time.
                auto top_changed = [&](const std::vector<std::uint32_t> &from, std::size_t enough) {
                    std::vector<std::uint32_t> now;
                    for (int i = 0; i < 600; i++) {
                        now = velk_test_grab_x(dpy, xw, &gw, &gh);
                        if (now.size() == from.size() && differing(from, now, gw, counter_rows(gh), gh / 2) > enough)
                            break;
                        wait_ms(200);
                    }
                    return now;
                };
                // Held still: the same picture over three seconds running (a
                // paused window on a loaded machine can go more than a second
                // between presents, so one equal pair proves nothing), the
                // freeze's frame count aside.
                auto settled = [&](std::vector<std::uint32_t> now) {
                    for (int i = 0, same = 0; i < 120 && same < 3; i++) {
                        wait_ms(1000);
                        std::vector<std::uint32_t> next = velk_test_grab_x(dpy, xw, &gw, &gh);
                        same = next.size() == now.size() && differing(now, next, gw, counter_rows(gh), gh) == 0 ? same + 1 : 0;
                        now = std::move(next);
                    }
                    return now;
                };
                grabs[0] = settled(velk_test_grab_x(dpy, xw, &gw, &gh));
                push_key(SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE);
                const std::size_t half = static_cast<std::size_t>(gw) * static_cast<std::size_t>(gh / 2);
                grabs[1] = settled(top_changed(grabs[0], half / 50));
                push_text("state");
                grabs[2] = settled(top_changed(grabs[1], 20));
                XCloseDisplay(dpy);
                fail("");
            });
            std::string out, log;
            testing::internal::CaptureStdout();
            const int status = run_engine(home.path, {"--battle", "--frames", "20000", "--settings", settings,
                                                      std::string(VELK_SAMPLEDISC_DIR) + "/rivombalatero-sample"},
                                          &log);
            out = testing::internal::GetCapturedStdout();
            player.join();
            EXPECT_EQ(status, 0) << log;
            ASSERT_EQ(failed, "") << out << log;
            EXPECT_EQ(has(log, "flat layer: the HUD and the menus at"), r.at_layer) << log;
            ASSERT_GT(gw, 0);
            ASSERT_EQ(grabs[0].size(), static_cast<std::size_t>(gw) * static_cast<std::size_t>(gh));
            ASSERT_EQ(grabs[1].size(), grabs[0].size());
            ASSERT_EQ(grabs[2].size(), grabs[0].size());
            const std::size_t half = static_cast<std::size_t>(gw) * static_cast<std::size_t>(gh / 2);
            EXPECT_GT(differing(grabs[0], grabs[1], gw, counter_rows(gh), gh / 2), half / 50)
                << "the console opened over the battle";
            EXPECT_GT(differing(grabs[1], grabs[2], gw, counter_rows(gh), gh / 2), 20u) << "the typed line shows";
            EXPECT_LT(differing(grabs[0], grabs[1], gw, gh * 5 / 8, gh), half / 200) << "the battle stays frozen below";
        });
    }
}
