// SIGTERM and SIGINT end the game within two seconds in every state, with
// the usual shutdown: the slots are saved, a recording is kept, and a script
// still waiting fails the run; a stop in the first moments of a run is the
// game's as well. Each state is the executable run as a player
// runs it, headless or in a window, brought there and sent the signal; one
// of them has its audio thread stuck in a write nobody reads.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/engine_spawn.h"
#include "platform/screen.h"
#include "app/own_window.h"
#include "support/display.h"
#include "support/temp_dir.h"
#include "util/dirs.h"

namespace {

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// What brings a run to its state before the signal: nothing, the window
// unmapped from outside (the player switched away), or SDL's disk driver
// writing into a pipe the test holds open and never reads.
enum class setting_up { none, unmap, stuck_audio };

struct stop_case {
    const char *name;
    bool window;
    const char *script; // Lua that reaches the state and logs "reached"; null: none
    std::vector<std::string> args;
    const char *settings; // the settings file's lines
    const char *marker;   // in the run's output once the state is reached
    int signal;
    setting_up how;
    const char *renderer = "software"; // VELK_RENDERER
    // Milliseconds each long driver call (a shader's compile or link, a
    // pipeline, a submission) takes more, as on a loaded machine; 0 none.
    int slow_driver_ms = 0;
    std::vector<std::string> env = {}; // more of the run's environment
    int delay_ms = 0;                  // from the marker to the signal
    const char *not_kept = nullptr;    // a file the run must not leave in its slots' folder
};

void PrintTo(const stop_case &c, std::ostream *os)
{
    *os << c.name;
}

const char *const REACH_BATTLE = R"(
expect(wait_until(function(s) return s.screen == 'battle' end, 3000), 'the battle')
)";

const char *const PLAY = "bg_active 1\nshow_logos 0\nshow_intro 0\n";

std::vector<stop_case> cases()
{
    const std::string battle = REACH_BATTLE;
    static const std::string in_battle = battle + "log('reached')\nwait(1000000)\n";
    static const std::string paused = battle + "console('pause')\nlog('reached')\nwait(1000000)\n";
    return {
        {"HeadlessRoundRecorded", false, in_battle.c_str(), {"--battle", "--single"}, PLAY, "auto: reached", SIGTERM,
         setting_up::none},
        {"HeadlessPaused", false, paused.c_str(), {"--battle", "--single"}, PLAY, "auto: reached", SIGINT,
         setting_up::none},
        {"FrontEnd", true,
         "expect(wait_until(function(s) return s.screen == 'title' end, 3000), 'the title')\n"
         "log('reached')\nwait(1000000)\n",
         {}, PLAY, "auto: reached", SIGTERM, setting_up::none},
        {"Movie", true, nullptr, {"--ending", "0"}, PLAY, "movie: the pictures", SIGTERM, setting_up::none},
        {"LoadingPage", true,
         "expect(wait_until(function(s) return s.screen == 'loading' end, 3000), 'the loading page')\n"
         "log('reached')\nwait(1000000)\n",
         {"--battle", "--single"}, PLAY, "auto: reached", SIGTERM, setting_up::none},
        {"Battle", true, in_battle.c_str(), {"--battle", "--single"}, PLAY, "auto: reached", SIGINT,
         setting_up::none},
        {"Paused", true, paused.c_str(), {"--battle", "--single"}, PLAY, "auto: reached", SIGTERM,
         setting_up::none},
        {"BackgroundHold", true, nullptr, {}, "bg_active 0\nshow_logos 0\nshow_intro 0\n", "display: output", SIGTERM,
         setting_up::unmap},
        {"AudioThreadStuck", true, in_battle.c_str(), {"--battle", "--single"}, PLAY, "auto: reached", SIGTERM,
         setting_up::stuck_audio},
        // The window just open under OpenGL, its first frames and shaders to
        // come, the control socket listening: the socket goes with the run.
        {"StartUp", true, nullptr, {"--console"}, PLAY, "display: output", SIGTERM, setting_up::none, "gl"},
        // A slow driver: the OpenGL context made, its programs' compiles
        // under way; and Vulkan's first frames, their pipelines and
        // submissions to come. What is under way is waited for, the rest
        // is not made.
        {"OpenGlCompiles", true, nullptr, {"--console"}, PLAY, "\ngl: ", SIGTERM, setting_up::none, "gl", 300},
        {"VulkanFirstFrames", true, nullptr, {"--console"}, PLAY, "display: output", SIGINT, setting_up::none,
         "vulkan", 300},
        // The renderer benchmark under way as the window opens (its OpenGL
        // programs compiling): a measurement the stop cut short is not kept.
        {"RendererBenchmark", true, nullptr, {"--console", "--preset", "enhanced"}, PLAY, "display: output", SIGTERM,
         setting_up::none, "gl", 300, {"VELK_RENDERER_BENCH=1"}, 1000, "renderer_bench.txt"},
    };
}

// Waits up to `ms` for `part` to show in the run's output (at least `n`
// times); the output.
std::string await(const velk_engine_child &child, const std::string &part, int ms, std::size_t n = 1)
{
    std::string out;
    for (int waited = 0; waited < ms; waited += 10) {
        out = velk_engine_output(child);
        if (velk_engine_count(out, part) >= n)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return out;
}

// Unmaps the top-level window of process `pid` on a connection of the
// test's own, as a player's switch to another program hides it.
bool unmap_window_of(pid_t pid)
{
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return false;
    g_finder = dpy;
    g_other_errors = XSetErrorHandler(finder_errors);
    ::Window w = 0;
    for (int i = 0; i < 1000 && !(w = own_window(dpy, pid)); i++)
        usleep(10000);
    if (w) {
        XUnmapWindow(dpy, w);
        XSync(dpy, False);
    }
    XCloseDisplay(dpy);
    g_finder = nullptr;
    return w != 0;
}

class StopSignal : public testing::TestWithParam<stop_case> {};

} // namespace

TEST_P(StopSignal, EndsTheGameWithinTwoSecondsWithItsSave)
{
    const stop_case &c = GetParam();
    if (c.window)
        VELK_NEED_DISPLAY();
    velk_temp_dir home;
    const std::string settings = home.path + "/settings.txt";
    const std::string text = std::string("# rivombalatero settings\n") + c.settings;
    ASSERT_TRUE(velk_write_file(settings.c_str(), text.data(), text.size(), 1));
    std::vector<std::string> args = {"--settings", settings};
    if (!c.window)
        args.insert(args.begin(), "--headless");
    if (c.script) {
        const std::string path = home.path + "/script.lua", lua = c.script;
        ASSERT_TRUE(velk_write_file(path.c_str(), lua.data(), lua.size(), 1));
        args.insert(args.end(), {"--auto", path});
    }
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string recording = home.path + "/sound.raw";
    std::vector<std::string> env = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + recording};
    // A run with the control socket: the socket goes with the run.
    const bool with_socket = std::find(c.args.begin(), c.args.end(), "--console") != c.args.end();
    const std::string runtime = home.path + "/run";
    if (c.window) {
        // The window's video drivers keep memory the leak checker would count.
        env.insert(env.end(), {std::string("VELK_RENDERER=") + c.renderer, "ASAN_OPTIONS=detect_leaks=0"});
    }
    if (c.slow_driver_ms > 0)
        env.push_back("VELK_SLOW_DRIVER=" + std::to_string(c.slow_driver_ms));
    env.insert(env.end(), c.env.begin(), c.env.end());
    if (with_socket) {
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        env.push_back("XDG_RUNTIME_DIR=" + runtime);
    }
    // The stuck audio thread: SDL's disk driver writes into a pipe whose
    // reading end the test holds and never reads; once the pipe is full,
    // the driver's write waits for ever.
    int reader = -1;
    if (c.how == setting_up::stuck_audio) {
        ASSERT_EQ(mkfifo(recording.c_str(), 0600), 0);
        reader = open(recording.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
    }
    velk_engine_child child = velk_engine_start(home.path, args, env);
    ASSERT_GT(child.pid, 0);
    std::string out = await(child, c.marker, 120000);
    ASSERT_TRUE(has(out, c.marker)) << out;
    ASSERT_FALSE(has(out, "auto: FAIL")) << "the state was not reached:\n" << out;
    if (c.how == setting_up::unmap) {
        // Another test's window on the display may already have taken the
        // focus, which holds the game in the background as well.
        const std::size_t before = velk_engine_count(out, "window: background");
        const bool held = out.rfind("window: background") != std::string::npos &&
                          (out.rfind("window: foreground") == std::string::npos ||
                           out.rfind("window: background") > out.rfind("window: foreground"));
        ASSERT_TRUE(unmap_window_of(child.pid)) << out;
        if (!held) {
            out = await(child, "window: background", 20000, before + 1);
            ASSERT_GT(velk_engine_count(out, "window: background"), before) << out;
        }
    }
    // The pipe fills; the pause takes hold.
    if (c.how == setting_up::stuck_audio || has(c.name, "Paused"))
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::this_thread::sleep_for(std::chrono::milliseconds(c.delay_ms));
    const pid_t pid = child.pid;
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid, c.signal), 0);
    const int status = velk_engine_wait(child, 10000);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
    if (reader >= 0)
        close(reader);
    out = velk_engine_output(child);
    EXPECT_LE(took, 2000) << out;
    RecordProperty("ended_after_ms", static_cast<int>(took));
    // An orderly end: a script cut off fails the run, nothing else does.
    EXPECT_EQ(status, c.script ? 1 : 0) << out;
    if (c.script) {
        EXPECT_TRUE(has(out, "auto: FAIL: the script did not finish (a stop signal)")) << out;
    }
    if (c.how == setting_up::stuck_audio) {
        EXPECT_TRUE(has(out, "did not stop within")) << out;
    }
    if (std::string(c.name) == "Movie") {
        // --ending plays the movie and ends, saving nothing: the movie stopped.
        std::smatch frames;
        ASSERT_TRUE(std::regex_search(out, frames, std::regex("movie END_[A-Z]+: ([0-9]+) frames"))) << out;
        EXPECT_LT(std::stoi(frames[1]), 9) << out;
        return;
    }
    if (with_socket) {
        struct stat gone {};
        EXPECT_NE(stat((runtime + "/rivombalatero-" + std::to_string(pid) + ".sock").c_str(), &gone), 0)
            << "the control socket is left behind\n"
            << out;
    }
    // The slots, saved where the run says.
    std::smatch slots;
    ASSERT_TRUE(std::regex_search(out, slots, std::regex("slots: ([^\n]*)"))) << out;
    struct stat st {};
    EXPECT_EQ(stat((slots[1].str() + "/slot0.bin").c_str(), &st), 0) << out;
    if (c.not_kept) {
        EXPECT_NE(stat((slots[1].str() + "/" + c.not_kept).c_str(), &st), 0)
            << c.not_kept << " is kept from a run the stop cut short\n"
            << out;
    }
    if (!c.window) {
        // The recording, mixed in the game's time, is kept whole.
        ASSERT_EQ(stat(recording.c_str(), &st), 0) << out;
        EXPECT_GT(st.st_size, 0);
        EXPECT_EQ(st.st_size % 4, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryState, StopSignal, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<stop_case> &i) { return std::string(i.param.name); });

// A stop at any moment of the first 200 ms after main begins, on a core
// another program keeps busy, is the game's: the command line being read,
// the window's icon made, the control socket's thread not yet bound, the
// game data being opened. Each run ends by its own shutdown (status 0, or 1
// when the start-up stopped) within moments and leaves no socket behind.
TEST(StopSignal, StopsInTheFirstMomentsAreTheGames)
{
    VELK_NEED_DISPLAY();
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int core = -1;
    for (int i = 0; i < CPU_SETSIZE; i++)
        if (CPU_ISSET(i, &allowed))
            core = i;
    ASSERT_GE(core, 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    // The busy program and the game on one core (both inherit it).
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    pid_t busy = -1;
    char sh[] = "sh", c[] = "-c", loop[] = "while :; do :; done";
    char *busy_argv[] = {sh, c, loop, nullptr};
    const int spawned = posix_spawnp(&busy, "sh", nullptr, nullptr, busy_argv, environ);
    // The test's own core set back, and the busy program gone, however it ends.
    struct restore {
        cpu_set_t set;
        pid_t busy;
        ~restore()
        {
            if (busy > 0) {
                kill(busy, SIGKILL);
                waitpid(busy, nullptr, 0);
            }
            sched_setaffinity(0, sizeof set, &set);
        }
    } restored{allowed, spawned == 0 ? busy : -1};
    ASSERT_EQ(spawned, 0);
    // The content tables made once beforehand: every run starts as a
    // player's second start does (a first start's tables take seconds more).
    velk_temp_dir made;
    {
        velk_engine_child child = velk_engine_start(made.path, {"--headless"}, {});
        ASSERT_EQ(velk_engine_wait(child, 120000), 0) << velk_engine_output(child);
    }
    const std::vector<std::string> env = {"VELK_RENDERER=software", "ASAN_OPTIONS=detect_leaks=0",
                                          "VELK_SCRIPTS=" + made.path + "/content"};
    // Where main begins: the longest of three runs that print the version
    // and end (the program loaded, its main run and left).
    int main_ms = 0;
    for (int i = 0; i < 3; i++) {
        velk_temp_dir home;
        const auto began = std::chrono::steady_clock::now();
        velk_engine_child child = velk_engine_start(home.path, {"--version"}, env);
        ASSERT_EQ(velk_engine_wait(child, 60000), 0) << velk_engine_output(child);
        main_ms = std::max(main_ms, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         std::chrono::steady_clock::now() - began)
                                                         .count()));
    }
    std::mt19937 random(std::random_device{}());
    const int runs = 8;
    for (int run = 0; run < runs; run++) {
        velk_temp_dir home;
        const std::string runtime = home.path + "/run";
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        // Spread over the 200 ms, each at a random moment of its own stretch.
        const int delay =
            main_ms + run * 200 / runs + std::uniform_int_distribution<int>(0, 200 / runs - 1)(random);
        std::vector<std::string> own = env;
        own.push_back("XDG_RUNTIME_DIR=" + runtime);
        // Started with the two signals blocked, as some launchers start a
        // program: one that lands before main (its start is slower on some
        // runs) waits for the game to take it.
        sigset_t stops, before;
        sigemptyset(&stops);
        sigaddset(&stops, SIGTERM);
        sigaddset(&stops, SIGINT);
        ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &stops, &before), 0);
        velk_engine_child child = velk_engine_start(home.path, {"--console"}, own);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        ASSERT_GT(child.pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        ASSERT_EQ(kill(child.pid, run % 2 ? SIGINT : SIGTERM), 0);
        const int status = velk_engine_wait(child, 30000);
        const std::string out = velk_engine_output(child);
        EXPECT_TRUE(status == 0 || status == 1) << "stopped after " << delay << " ms (main at " << main_ms
                                                << " ms): status " << status << "\n"
                                                << out;
        std::vector<std::string> left;
        if (DIR *d = opendir(runtime.c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.')
                    left.push_back(e->d_name);
            closedir(d);
        }
        EXPECT_TRUE(left.empty()) << "stopped after " << delay << " ms: " << left.front() << " is left\n" << out;
    }
}
