// How a run counts its frames and how it ends: --frames counts the game's
// frames, so that one command ends on the same tick with the same picture
// whatever the machine does; a script the run cuts off fails it and says
// where it stood; Lua's own globals stay beside the runner's; a window that
// a script drives plays on out of focus, and plays a round as headless does.
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/engine_run.h"
#include "app/engine_spawn.h"
#include "script/api.h"
#include "support/child.h"
#include "support/display.h"
#include "support/temp_dir.h"


namespace {

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// Runs the engine's executable on the sample disc with its folders under
// `home` and the environment's other variables with `extra` over them; the
// exit status (-1 when it did not run), its standard output and error in *out.
int spawn_run(const std::string &home, std::vector<std::string> args, const std::vector<std::string> &extra,
              std::string *out)
{
    velk_engine_child child = velk_engine_start(home, std::move(args), extra);
    const int status = velk_engine_wait(child, -1);
    *out = velk_engine_output(child);
    return status > 255 ? -1 : status;
}

// Busy processes that load the machine while they live.
struct busy_load {
    std::vector<pid_t> pids;
    explicit busy_load(int n)
    {
        for (int i = 0; i < n; i++) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile unsigned spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (pid > 0)
                pids.push_back(pid);
        }
    }
    ~busy_load()
    {
        for (pid_t pid : pids) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

} // namespace

// The same headless command run three times, plainly, with a slow disc under
// the round loader's thread and on a loaded machine, ends on the same tick
// with the same picture: a round through its loading page shot at its 240th
// frame, and the title at the 400th. Headless never waits on the wall clock,
// so each frame runs one tick, whatever the machine does.
TEST(RunFrames, HeadlessRunsAreTheSameWhateverTheMachine)
{
    velk_temp_dir home;
    const struct {
        const char *name;
        std::vector<std::string> args;
        bool battle;
    } commands[] = {
        {"round", {"--battle", "--single", "--p2", "LIRE", "--frames", "240", "--shot-frame", "239"}, true},
        {"title", {"--frames", "400"}, false},
    };
    for (const auto &c : commands) {
        SCOPED_TRACE(c.name);
        std::string pictures[3];
        long ticks[3] = {-1, -1, -1};
        for (int run = 0; run < 3; run++) {
            const std::string shot = home.path + "/shot.png", trace = home.path + "/trace.txt";
            std::vector<std::string> args = {"--headless", "--shot", shot};
            args.insert(args.end(), c.args.begin(), c.args.end());
            std::vector<std::string> env = {"VELK_TRACE=" + trace};
            if (run == 1)
                env.push_back("VELK_SLOW_IO=2,30");
            std::string out;
            int status = -1;
            {
                busy_load load(run == 2 ? 2 : 0);
                status = spawn_run(home.path, args, env, &out);
            }
            EXPECT_EQ(status, 0) << out;
            pictures[run] = velk_test_read(shot);
            const std::string lines = velk_test_read(trace);
            const std::regex tick("\ttick=([0-9]+)\t");
            for (auto it = std::sregex_iterator(lines.begin(), lines.end(), tick); it != std::sregex_iterator(); ++it)
                ticks[run] = std::stol((*it)[1]);
            std::remove(shot.c_str());
        }
        ASSERT_FALSE(pictures[0].empty());
        for (int run = 1; run < 3; run++) {
            EXPECT_TRUE(pictures[run] == pictures[0]) << "the picture of run " << run << " differs";
            EXPECT_EQ(ticks[run], ticks[0]) << "run " << run;
        }
        if (c.battle)
            EXPECT_GT(ticks[0], 60) << "the round runs after its loading page";
        else
            EXPECT_EQ(ticks[0], -1);
    }
}

// A script that has not finished when the run ends (its frames ran out, the
// --shot ended it, a stop signal) fails the run with a line saying where it
// stood; one that ends or quits leaves the status at 0, and one that errs
// fails. Headless with a script and no --frames runs until the script ends,
// and --frames 0 until the game or the script does. Lua's type() is Lua's.
TEST(RunFrames, AScriptCutOffFailsTheRun)
{
    struct script_case {
        const char *name, *script;
        std::vector<std::string> args;
        int status;
        const char *logged; // "%s" stands for the script's path
    };
    const script_case cases[] = {
        {"frames ran out", "wait(10) expect(false)", {"--frames", "5"}, 1,
         "auto: FAIL: the script did not finish (--frames 5 ran out): %s:1, in wait(10) with 6 frames to go"},
        {"the shot ended it", "wait(50) quit()", {"--shot", "SHOT", "--shot-frame", "10", "--frames", "100"}, 1,
         "auto: FAIL: the script did not finish (the --shot was taken): %s:1, in wait(50)"},
        {"ended", "wait(3) log('ended')", {"--frames", "100"}, 0, "auto: ended"},
        {"quit", "wait(3) log('quits') quit() log('never')", {"--frames", "100"}, 0, "auto: quits"},
        {"an error", "wait(2) error('broken')", {"--frames", "100"}, 1, "%s:1: broken"},
        {"no --frames", "wait(30) log('frame ' .. state().loop)", {}, 0, "auto: frame 30"},
        {"--frames 0", "wait(40) log('still on')", {"--frames", "0"}, 0, "auto: still on"},
        {"Lua's globals", "log(type(1), type(''), type(type_text), type(wait)) quit()", {"--frames", "5"}, 0,
         "auto: number string function function"},
    };
    for (const script_case &c : cases) {
        SCOPED_TRACE(c.name);
        velk_test_in_child([&c] {
            velk_temp_dir home;
            std::vector<std::string> args = c.args;
            for (std::string &a : args)
                if (a == "SHOT")
                    a = home.path + "/shot.png";
            std::string out, log;
            EXPECT_EQ(run_script(home, c.script, args, &out, &log), c.status) << out << log;
            std::string line = c.logged;
            if (const std::size_t at = line.find("%s"); at != std::string::npos)
                line.replace(at, 2, home.path + "/script.lua");
            EXPECT_TRUE(has(log, line)) << line << "\n" << log;
            EXPECT_FALSE(has(log, "auto: never")) << log;
        });
    }
}

// SIGTERM ends a headless run whose script still waits: the run fails and
// says where the script stood.
TEST(RunFrames, AStopSignalFailsAScriptThatWaits)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string log_path = home.path + "/state/rivombalatero/last_run.log";
        std::atomic<bool> done{false};
        std::thread stopper([&] {
            for (int i = 0; i < 12000 && !done && !has(velk_test_read(log_path), "auto: begun"); i++)
                usleep(10000);
            if (!done)
                kill(getpid(), SIGTERM);
        });
        std::string out, log;
        const int status = run_script(home, "log('begun') wait(1000000)", {"--frames", "0"}, &out, &log);
        done = true;
        stopper.join();
        EXPECT_EQ(status, 1) << out << log;
        EXPECT_TRUE(has(log, "auto: FAIL: the script did not finish (a stop signal): " + home.path +
                                 "/script.lua:1, in wait(1000000)"))
            << log;
    });
}

namespace {

// A round asked for on the command line (a single free-play round), played
// by autoplay, headless or in a window of its own.
class ScriptedRound : public ScriptedTouches {
protected:
    static std::vector<std::string> round_args()
    {
        return {"--battle", "--single", "--p1", "DOVA", "--p2", "LIRE", "--stage", "DOVA", "--autoplay"};
    }
};

} // namespace

// The first look a script takes at a run that asks for a round is that
// round's loading page, never the battle the engine boots with.
TEST_P(ScriptedRound, TheFirstLookIsTheRoundAskedFor)
{
    in_child_both_ways([](bool headless) {
        velk_temp_dir home, conf;
        const std::string settings = background_settings(conf.path, "show_logos 0\nshow_intro 0\n");
        const std::string script = R"(
local s = state()
log('first look: ' .. tostring(s.screen) .. ', player two ' .. tostring(s.battle and s.battle.players[2].dancer))
quit()
)";
        std::vector<std::string> args = round_args();
        args.insert(args.end(), {"--settings", settings, "--frames", "100", "--speed", "max"});
        std::string out, log;
        EXPECT_EQ(run_script(home, script, args, &out, &log, headless), 0) << out << log;
        EXPECT_TRUE(has(log, "auto: first look: loading, player two ")) << log;
        EXPECT_TRUE(has(out, "console: battle DOVA, DOVA vs LIRE")) << out;
    });
}
VELK_SCRIPTED_TOUCHES(ScriptedRound);

// One game, one clock: a free-play round reaches its end-of-round prompt on
// the same tick, with the same scores and every judgement alike, headless,
// headless at --speed max, and in a software, an OpenGL and a Vulkan window.
// The window's clock follows the music it hears during the dance, but what
// the round waits for at its end (the result call) lasts its length in game
// ticks, and the frame's ticks stop on the tick the round ends; before, the
// windows ended a few ticks, and under load tens of ticks, apart.
TEST(RunFrames, ARoundEndsOnTheSameTickHeadlessAndInAWindow)
{
    VELK_NEED_DISPLAY();
    const std::string script = R"(
expect(wait_until(function(s) return s.screen == 'battle' end, 3000), 'the round')
expect(wait_until(function(s) return s.screen == 'free_prompt' end, 6000), 'the prompt')
local b = state().battle
log('prompt at tick ' .. b.tick .. ', scores ' .. b.players[1].score .. ' ' .. b.players[2].score)
quit()
)";
    const struct {
        const char *name;
        bool window;
        std::vector<std::string> more;
    } ways[] = {
        {"headless", false, {}},
        {"headless at --speed max", false, {"--speed", "max"}},
        {"software window", true, {"VELK_RENDERER=software"}},
        {"OpenGL window", true, {"VELK_RENDERER=gl"}},
        {"Vulkan window", true, {"VELK_RENDERER=vulkan"}},
    };
    constexpr std::size_t WAYS = sizeof ways / sizeof ways[0];
    std::vector<velk_temp_dir> homes(WAYS);
    std::vector<velk_engine_child> runs;
    for (std::size_t i = 0; i < WAYS; i++) {
        const std::string &home = homes[i].path;
        const std::string path = home + "/script.lua", settings = home + "/settings.txt";
        const std::string text = "# rivombalatero settings\nbg_active 1\nshow_logos 0\nshow_intro 0\n";
        ASSERT_TRUE(velk_write_file(path.c_str(), script.data(), script.size(), 1));
        ASSERT_TRUE(velk_write_file(settings.c_str(), text.data(), text.size(), 1));
        std::vector<std::string> args = {"--battle", "--single", "--p1",   "DOVA", "--p2",       "LIRE", "--stage",
                                         "DOVA",     "--autoplay", "--auto", path,  "--settings", settings};
        // The window's video drivers keep memory the leak checker would count.
        std::vector<std::string> env = {"VELK_INPUT_LOG=" + home + "/input.log", "ASAN_OPTIONS=detect_leaks=0"};
        if (ways[i].window)
            env.insert(env.end(), ways[i].more.begin(), ways[i].more.end());
        else
            args.insert(args.end(), ways[i].more.begin(), ways[i].more.end());
        if (!ways[i].window)
            args.insert(args.begin(), "--headless");
        runs.push_back(velk_engine_start(home, args, env));
    }
    const std::regex line("prompt at tick ([0-9]+), scores ([0-9]+) ([0-9]+)");
    std::string first, first_judged;
    for (std::size_t i = 0; i < WAYS; i++) {
        SCOPED_TRACE(ways[i].name);
        ASSERT_EQ(velk_engine_wait(runs[i], 300000), 0) << velk_engine_output(runs[i]);
        const std::string out = velk_engine_output(runs[i]);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, line)) << out;
        // Every judgement of the round (what the input log says of each),
        // without the wall clock's microseconds.
        std::string judged;
        for (const std::string &l : velk_test_lines(velk_test_read(homes[i].path + "/input.log")))
            if (l.rfind("judge\t", 0) == 0)
                judged += std::regex_replace(l, std::regex("\tus=[0-9]+"), "") + "\n";
        EXPECT_GT(judged.size(), 0u);
        if (i == 0) {
            first = m[0];
            first_judged = judged;
            continue;
        }
        EXPECT_EQ(m[0], first) << "against " << ways[0].name;
        EXPECT_EQ(judged, first_judged) << "against " << ways[0].name;
    }
}

// A window that a script drives plays on when it goes to the background
// (another window takes the focus), whatever the settings say: nobody is
// there to bring it back. Its hidden report is pushed once the script asks;
// were the run held, the push of its return after a long while lets it end.
TEST(RunFrames, AScriptedWindowIsNeverHeldInTheBackground)
{
    VELK_NEED_DISPLAY();
    velk_test_in_child([] {
        ASSERT_TRUE(pin_video_libraries());
        velk_temp_dir home, conf;
        const std::string settings = conf.path + "/settings.txt";
        const std::string text = "# rivombalatero settings\nbg_active 0\nshow_logos 0\nshow_intro 0\n";
        ASSERT_TRUE(velk_write_file(settings.c_str(), text.data(), text.size(), 1));
        const std::string log_path = home.path + "/state/rivombalatero/last_run.log";
        std::atomic<bool> done{false};
        std::thread focus([&] {
            auto window_event = [](Uint8 what) {
                SDL_Event e{};
                e.type = SDL_WINDOWEVENT;
                e.window.event = what;
                SDL_PushEvent(&e);
            };
            for (int i = 0; i < 60000 && !done && !has(velk_test_read(log_path), "auto: hide the window"); i++)
                usleep(10000);
            window_event(SDL_WINDOWEVENT_HIDDEN);
            for (int i = 0; i < 12000 && !done && !has(velk_test_read(log_path), "auto: played on"); i++)
                usleep(10000);
            if (!done)
                window_event(SDL_WINDOWEVENT_SHOWN);
        });
        const std::string script = R"(
expect(wait_until(function(s) return s.screen == 'title' end, 600), 'the title')
log('hide the window')
wait(600)
log('played on')
quit()
)";
        std::string out, log;
        const int status = run_script(home, script, {"--settings", settings}, &out, &log, false);
        done = true;
        focus.join();
        EXPECT_EQ(status, 0) << out << log;
        const std::size_t hidden = log.find("window: background");
        ASSERT_NE(hidden, std::string::npos) << log;
        EXPECT_NE(log.find("auto: played on", hidden), std::string::npos) << log;
        EXPECT_FALSE(has(log, "background: frozen")) << log;
    });
}

// --dump-api prints the documented Lua API and nothing else: one line a
// row of the table, in its order, 180 in all (the automation's functions
// are the automation guide's to list).
TEST(RunFrames, DumpApiPrintsTheDocumentedApi)
{
    const std::string command = std::string(VELK_BINARY_DIR) + "/bin/rivombalatero --dump-api";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char chunk[4096];
    for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        out.append(chunk, n);
    ASSERT_EQ(pclose(pipe), 0) << out;
    const std::vector<std::string> lines = velk_test_lines(out);
    ASSERT_EQ(lines.size(), 180u) << out;
    int count = 0;
    const velk_api_doc *docs = velk_api_docs(&count);
    ASSERT_EQ(count, 180);
    for (int i = 0; i < count; i++)
        EXPECT_EQ(lines[static_cast<std::size_t>(i)],
                  std::string(docs[i].module) + "." + docs[i].name + docs[i].signature + "\t" + docs[i].text);
    EXPECT_EQ(lines[15].substr(0, 22), "velk.math.shared_rng()") << "the attack-effect installer's last row";
}
