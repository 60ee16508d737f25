// Runs without a window, as a tester's or a CI job's: the command line's
// battle choices, the automation's camera and tick-counted waits, the timing
// log and the loop trace whole, the stop signals, screenshots that fail
// loudly, and the run command's sample disc.
#include <gtest/gtest.h>

#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/engine_run.h"
#include "support/child.h"
#include "support/run.h"
#include "support/temp_dir.h"

extern char **environ;

namespace {

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

} // namespace

// A headless --battle with --single and --p2 plays the free-play round it
// names (not the story's last place against DOVA); the script sees the round
// camera move from the dancers' intro into the dance, and its waits count
// the game's ticks; the console's dancer switches show in what is drawn. The
// timing log and the loop trace carry their battle lines and fields.
TEST(HeadlessRun, BattleChoicesCameraTimingAndTrace)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string trace = home.path + "/trace.txt";
        setenv("VELK_TIMING_LOG", "1", 1);
        setenv("VELK_TRACE", trace.c_str(), 1);
        setenv("VELK_TRACE_DRAW", "1", 1);
        const std::string script = R"(
expect(wait_until(function(s) return s.battle and s.battle.free_play and s.camera end, 600), 'a free-play round')
local s = state()
log('round: free ' .. tostring(s.battle.free_play) .. ', dancers ' .. s.battle.players[1].dancer .. ' ' ..
    s.battle.players[2].dancer)
local intro = s.camera.eye
local tick = s.battle.tick
wait(40)
log('ticks: ' .. (state().battle.tick - tick))
expect(wait_until(function(st) return st.battle.beat >= 6 end, 1200), 'the dance under way')
local dance = state().camera.eye
local moved = math.abs(dance.x - intro.x) + math.abs(dance.y - intro.y) + math.abs(dance.z - intro.z)
log('camera moved ' .. moved)
expect(moved > 10, 'the camera moves between the intro and the dance')
local function drawn(line)
  console(line)
  wait(2)
  local d = state().draw or {}
  log(line .. ': ' .. tostring(d.dancer1 ~= nil) .. ' ' .. tostring(d.dancer2 ~= nil))
end
drawn('dancers off')
drawn('dancers 2')
drawn('dancers on')
quit()
)";
        std::string out, log;
        // Paced by the wall clock, as a plain headless run is: a frame may
        // run several ticks, or none.
        EXPECT_EQ(run_script(home, script, {"--battle", "--single", "--p2", "NOMA", "--frames", "100000"}, &out, &log), 0) << out << log;
        EXPECT_TRUE(has(out, "console: battle DOVA, DOVA vs NOMA (single)")) << out;
        EXPECT_TRUE(has(log, "round: free true, dancers 0 1")) << log;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(log, m, std::regex("ticks: ([0-9]+)"))) << log;
        EXPECT_GE(std::stoi(m[1]), 40) << "wait(40) waits 40 ticks";
        // A frame runs at most a second's ticks (49): a wait that counted
        // frames would run 40 frames of several ticks each on this build.
        EXPECT_LT(std::stoi(m[1]), 40 + 49) << "wait(40) waits 40 ticks, not 40 frames";
        EXPECT_TRUE(std::regex_search(log, std::regex("camera moved [0-9.]+"))) << log;
        EXPECT_FALSE(has(log, "credits")) << log;
        // The console's dancer switches, as drawn.
        EXPECT_TRUE(has(log, "dancers off: false false")) << log;
        EXPECT_TRUE(has(log, "dancers 2: false true")) << log;
        EXPECT_TRUE(has(log, "dancers on: true true")) << log;
        EXPECT_TRUE(std::regex_search(
            log, std::regex("timing: heard clock: output [0-9.]+ ms, input [0-9.]+ ms, picture [0-9.]+ ms; the clock "
                            "-?[0-9]+ ticks past it")))
            << log;
        const std::string lines = velk_test_read(trace);
        for (const char *field : {"\tcam=", "\troot0=", "\troot1=", "\tfb=", "\tbox4=", "\tbox5="})
            EXPECT_TRUE(has(lines, field)) << field;
    });
}

// SIGTERM and SIGINT end a headless run as a window's close does: the slots
// are saved, the exit status is 0 and the console's socket file is gone.
TEST(HeadlessRun, StopSignalsSaveAndRemoveTheSocket)
{
    const std::string exe = std::string(VELK_BINARY_DIR) + "/bin/rivombalatero";
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        velk_temp_dir home;
        const std::string runtime = home.path + "/run", config = home.path + "/config/rivombalatero";
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        std::vector<std::string> env = {"HOME=" + home.path, "XDG_CONFIG_HOME=" + home.path + "/config",
                                        "XDG_DATA_HOME=" + home.path + "/data",
                                        "XDG_STATE_HOME=" + home.path + "/state", "XDG_RUNTIME_DIR=" + runtime,
                                        "VELK_SCRIPTS=" + home.path + "/content", "SDL_AUDIODRIVER=dummy"};
        for (char **e = environ; *e; e++)
            if (!has(*e, "HOME=") && !has(*e, "XDG_") && !has(*e, "VELK_"))
                env.push_back(*e);
        std::vector<std::string> args = {exe, "--headless", "--console", "--frames", "1000000",
                                         std::string(VELK_SAMPLEDISC_DIR) + "/rivombalatero-sample"};
        std::vector<char *> argv, envp;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        const std::string out = home.path + "/out.txt";
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &files, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&files);
        const std::string socket = runtime + "/rivombalatero-" + std::to_string(pid) + ".sock";
        for (int i = 0; i < 600 && !(exists(socket) && has(velk_test_read(out), "stage DOVA")); i++)
            usleep(100000);
        EXPECT_TRUE(exists(socket)) << socket;
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(has(velk_test_read(out), "slots: ")) << velk_test_read(out);
        EXPECT_TRUE(exists(config + "/slot0.bin"));
        EXPECT_FALSE(exists(socket));
    }
}

// A screenshot that cannot be written, or whose frame the run never reaches,
// fails the run with a message; one written leaves it at 0.
TEST(HeadlessRun, ScreenshotsThatFailFailTheRun)
{
    struct shot_case {
        const char *name;
        std::vector<std::string> args; // after --shot PATH
        bool unwritable;
        int status;
        const char *message;
    };
    const shot_case cases[] = {
        {"written", {"--frames", "3"}, false, 0, "wrote "},
        {"no such folder", {"--frames", "3"}, true, 1, "cannot write "},
        {"frame never reached", {"--shot-frame", "60"}, false, 1, "was not written: the run ended before frame 60"},
        {"frame reached", {"--shot-frame", "2", "--frames", "10"}, false, 0, "wrote "},
    };
    for (const shot_case &c : cases) {
        SCOPED_TRACE(c.name);
        velk_test_in_child([&] {
            velk_temp_dir home;
            const std::string shot = home.path + (c.unwritable ? "/none/shot.png" : "/shot.png");
            std::vector<std::string> args = {"--headless", "--shot", shot};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.push_back(std::string(VELK_SAMPLEDISC_DIR) + "/rivombalatero-sample");
            std::string log;
            testing::internal::CaptureStdout();
            const int status = run_engine(home.path, args, &log);
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(status, c.status) << out << log;
            EXPECT_TRUE(has(out + log, c.message)) << out << log;
            EXPECT_EQ(exists(shot), c.status == 0);
        });
    }
}

// The run command adds the sample disc whenever its arguments name no disc,
// whatever the options; with a disc, a pack, a disc of the environment or a
// tool that exits at once it adds nothing. Its README line, run as given,
// writes the sample disc's title screen.
TEST(RunCommand, SampleDiscWheneverNoDiscIsNamed)
{
    velk_temp_dir tmp;
    const std::string sample = tmp.file("sample.cue");
    ASSERT_TRUE(velk_write_file(sample.c_str(), "", 0, 1));
    const std::string tool = std::string(VELK_SOURCE_DIR) + "/tools/run_args.sh";
    struct run_case {
        const char *args;
        const char *env;
        bool adds;
    };
    const run_case cases[] = {
        {"", "", true},
        {"--gl", "", true},
        {"--battle --single --p2 NOMA", "", true},
        {"--headless --frames 200 --shot F.png", "", true},
        {"--autoplay good --stage 2", "", true},
        {"--autoplay --battle", "", true},
        {"--settings /x/slot1.bin --pick-slot", "", true},
        {"--disc /some/tree", "", false},
        {"--pack my.velkpak --gl", "", false},
        {"--gl my-dump.cue", "", false},
        {"--battle", "VELK_DISC=/some/tree", false},
        {"--version", "", false},
        {"--ui-dump system --png x.png", "", false},
    };
    for (const run_case &c : cases) {
        const std::string line = velk_test_run(std::string("env -u VELK_DISC -u VELK_PACK ") + c.env + " '" + tool +
                                               "' '" + sample + "' " + c.args);
        std::string expect, word;
        std::istringstream words(c.args);
        while (words >> word)
            expect += word + "\n";
        if (c.adds)
            expect += sample + "\n";
        EXPECT_EQ(line, expect) << c.args;
    }

    // The README's line: the options alone, headless, write the title.
    velk_test_in_child([&] {
        velk_temp_dir home;
        const std::string shot = home.path + "/F.png";
        const std::string args = velk_test_run("'" + tool + "' '" + sample_cue() + "' --headless --frames 200 --shot '" +
                                               shot + "'");
        std::vector<std::string> argv = velk_test_lines(args);
        ASSERT_EQ(argv.back(), sample_cue());
        std::string log;
        testing::internal::CaptureStdout();
        const int status = run_engine(home.path, argv, &log);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(status, 0) << out << log;
        EXPECT_TRUE(has(log, "disc: ")) << log;
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&img, shot.c_str())) << out << log;
        img.format = PNG_FORMAT_BGRA;
        std::vector<std::uint32_t> px(static_cast<std::size_t>(img.width) * img.height);
        ASSERT_TRUE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr));
        std::size_t lit = 0;
        for (std::uint32_t p : px)
            lit += (p & 0xFFFFFF) != 0;
        EXPECT_GT(lit, px.size() / 2) << "the title's picture fills the frame";
    });
}

// The title and the main menu in a plain headless run (paced by the wall
// clock, frames without a tick between): the menu has its rows, a press
// moves its cursor once, and a short hold moves it as a pad's press does.
TEST(HeadlessRun, MainMenuTakesPressesAndHolds)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = R"(
expect(wait_until(function(s) return s.screen == 'title' end, 300), 'the title')
wait(60)
press('start')
expect(wait_until(function(s) return s.screen == 'menu' and s.menu and s.menu.name end, 600), 'the menu')
-- The menu's intro (about a second) takes no presses, as on the console.
wait(120)
local m = state().menu
log('menu ' .. tostring(m.name) .. ', cursor ' .. m.cursor .. ', rows to ' .. m.last_y)
press('down') wait(10)
log('after a press: ' .. state().menu.cursor)
hold('down') wait(3) release('down') wait(10)
log('after a hold: ' .. state().menu.cursor)
quit()
)";
        std::string out, log;
        EXPECT_EQ(run_script(home, script, {"--frames", "100000"}, &out, &log), 0) << out << log;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(log, m, std::regex("menu main, cursor 1, rows to ([0-9]+)"))) << log;
        EXPECT_GT(std::stoi(m[1]), 0) << "the menu's rows are laid out";
        EXPECT_TRUE(has(log, "after a press: 2")) << log;
        EXPECT_TRUE(has(log, "after a hold: 3")) << log;
    });
}
