// The engine's shell: the command line (options, values, usage and exit
// statuses), the start-up on the sample disc (an image extracted once, the
// remembered disc, a bad settings file), the loop's tick count and the
// shutdown's slot save status; and the engine's data folders.
#include "app/engine/engine.h"
#include "app/engine/engine_app.h"
#include "app/engine/engine_dirs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "app/disc/disc_import.h"
#include "app/engine_run.h"
#include "app/options/display_choices.h"
#include "app/options/settings.h"
#include "codec/png.h"
#include "codec/sector_ecc.h"
#include "extract/region.h"
#include "game/content.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "support/child.h"
#include "support/fifo_guard.h"
#include "support/libraries.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "util/dirs.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

// Parses a command line (the program's name first); the status and what
// went to standard output and to standard error.
int parse(velk_app *app, std::vector<const char *> args, std::string *out = nullptr, std::string *err = nullptr)
{
    args.insert(args.begin(), "rivombalatero");
    std::vector<char *> argv;
    for (const char *a : args)
        argv.push_back(const_cast<char *>(a));
    argv.push_back(nullptr);
    velk_app_defaults(app);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = velk_app_options(app, static_cast<int>(args.size()), argv.data());
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string text = testing::internal::GetCapturedStdout();
    if (out)
        *out = text;
    if (err)
        *err = said;
    return status;
}

bool has(const std::string &text, const char *part)
{
    return text.find(part) != std::string::npos;
}

// Runs the game's executable headless on the sample disc with its folders
// under home; its standard output and error, the exit status in *status.
std::string game_run(const std::string &home, const std::vector<std::string> &args, int *status)
{
    return velk_test_run(game_command(home, args) + " 2>&1", status);
}

// Values an option cannot take: each refused before anything runs, in one
// line naming the option and the value, with exit status 1 (a typo never
// runs the game on a number it did not mean, nor forever).
struct bad_value {
    std::vector<const char *> args;
    const char *said;
};
const bad_value BAD_VALUES[] = {
    {{"--frames", "abc"},
     "rivombalatero: --frames takes a count of game frames 0..2147483647 (0: until the game quits), not abc\n"},
    {{"--frames", "-5"},
     "rivombalatero: --frames takes a count of game frames 0..2147483647 (0: until the game quits), not -5\n"},
    {{"--frames", "12x"},
     "rivombalatero: --frames takes a count of game frames 0..2147483647 (0: until the game quits), not 12x\n"},
    // Past the largest count: the refusal names the limit.
    {{"--frames", "2147483648"},
     "rivombalatero: --frames takes a count of game frames 0..2147483647 (0: until the game quits), not "
     "2147483648\n"},
    {{"--shot-frame", "x"}, "rivombalatero: --shot-frame takes a game frame 0..2147483647, not x\n"},
    {{"--difficulty", "x7"}, "rivombalatero: --difficulty takes 0 easy, 1 normal or 2 hard, not x7\n"},
    {{"--difficulty", "3"}, "rivombalatero: --difficulty takes 0 easy, 1 normal or 2 hard, not 3\n"},
    {{"--lang", "F"},
     "rivombalatero: --lang takes 0 English, 1 French, 2 German, 3 Italian, 4 Spanish or 5 Japanese, not F\n"},
    {{"--lang", "9"},
     "rivombalatero: --lang takes 0 English, 1 French, 2 German, 3 Italian, 4 Spanish or 5 Japanese, not 9\n"},
    {{"--music", "40"}, "rivombalatero: --music takes a song 0..39, or -1 for none, not 40\n"},
    {{"--fx", "2"}, "rivombalatero: --fx takes a spark burst 6..8, not 2\n"},
    {{"--dview", "-1"}, "rivombalatero: --dview takes a dancer's number 0..63, not -1\n"},
    {{"--ending", "z"}, "rivombalatero: --ending takes a dancer's number 0..63, not z\n"},
    {{"--speed", "3x"}, "rivombalatero: --speed takes 1..16 or max, not 3x\n"},
    {{"--cam", "1,2,3"},
     "rivombalatero: --cam takes six finite numbers EX,EY,EZ,TX,TY,TZ (each within -3.4e38..3.4e38), not 1,2,3\n"},
    // nan and inf read as numbers, as does a number past a float's range.
    {{"--cam", "nan,0,0,0,0,0"},
     "rivombalatero: --cam takes six finite numbers EX,EY,EZ,TX,TY,TZ (each within -3.4e38..3.4e38), not "
     "nan,0,0,0,0,0\n"},
    {{"--cam", "0,0,-inf,0,0,1"},
     "rivombalatero: --cam takes six finite numbers EX,EY,EZ,TX,TY,TZ (each within -3.4e38..3.4e38), not "
     "0,0,-inf,0,0,1\n"},
    {{"--cam", "0,0,1e39,0,0,1"},
     "rivombalatero: --cam takes six finite numbers EX,EY,EZ,TX,TY,TZ (each within -3.4e38..3.4e38), not "
     "0,0,1e39,0,0,1\n"},
    {{"--autoplay", "worst"},
     "rivombalatero: --autoplay takes low, good or best (or nothing), not worst (nor is it a disc)\n"},
    // An on/off or letter option never runs a word it does not know as off
    // or as A.
    {{"--announcer", "yes"}, "rivombalatero: --announcer takes on, off, 1 or 0, not yes\n"},
    {{"--debug", "maybe"}, "rivombalatero: --debug takes on, off, 1 or 0, not maybe\n"},
    {{"--error-line", "2"}, "rivombalatero: --error-line takes on, off, 1 or 0, not 2\n"},
    {{"--variant", "Z"}, "rivombalatero: --variant takes A or B, not Z\n"},
    {{"--variant", "b"}, "rivombalatero: --variant takes A or B, not b\n"},
};

} // namespace

// A command line the engine cannot take is named in one line on standard
// error (the usage text is for --help): an unknown option, a value option in
// last place, a second disc, a speed out of range; an option that asks for a
// renderer the command line does not choose that way points to the ways that
// do.
TEST(EngineOptions, StatusesOfCommandLines)
{
    const std::string none = "";
    struct row {
        std::vector<const char *> args;
        int status; // -1: the run goes on
        bool usage;
        std::string said;
    };
    const row rows[] = {
        {{"--version"}, 0, false, none},
        // A tool wherever it stands among the options (a launcher puts its
        // own first); as another option's value it is that value.
        {{"--version", "--disc", "x"}, 0, false, none},
        {{"--gl", "--headless", "--version"}, 0, false, none},
        {{"--shot", "--version", "--frobnicate"}, 1, false,
         "rivombalatero: no option --frobnicate (--help lists the options)\n"},
        {{"--disc"}, 1, false, "rivombalatero: --disc needs a value (--help lists the options)\n"},
        {{"--frobnicate"}, 1, false, "rivombalatero: no option --frobnicate (--help lists the options)\n"},
        {{"--software"},
         1,
         false,
         "rivombalatero: no option --software: the renderer is VELK_RENDERER=software|gl|vulkan, --gl, or "
         "OPTIONS > SYSTEM > RENDERER\n"},
        {{"a.cue", "b.cue"}, 1, false, "rivombalatero: one disc at a time (a.cue, then b.cue)\n"},
        {{"--speed", "0"}, 1, false, "rivombalatero: --speed takes 1..16 or max, not 0\n"},
        {{"--speed", "17"}, 1, false, "rivombalatero: --speed takes 1..16 or max, not 17\n"},
        // Help asked for and given, wherever it stands.
        {{"--help"}, 0, true, none},
        {{"--headless", "-h"}, 0, true, none},
        {{"--frobnicate", "--help"}, 0, true, none},
        {{"--frames", "abc", "-h"}, 0, true, none},
        {{"--speed", "max"}, -1, false, none},
        {{"--headless", "--frames", "3", "--shot", "x.png"}, -1, false, none},
        {{}, -1, false, none},
    };
    for (const row &r : rows) {
        velk_app app;
        std::string out, err;
        EXPECT_EQ(parse(&app, r.args, &out, &err), r.status) << (r.args.empty() ? "(none)" : r.args[0]);
        EXPECT_EQ(has(out, "  --version      print the version and exit\n"), r.usage) << out;
        EXPECT_EQ(err, r.said);
    }
    for (const bad_value &b : BAD_VALUES) {
        velk_app app;
        std::string out, err;
        EXPECT_EQ(parse(&app, b.args, &out, &err), 1) << b.said;
        EXPECT_EQ(err, b.said);
        EXPECT_EQ(out, "");
    }
    for (const std::vector<const char *> &args :
         {std::vector<const char *>{"--version"}, std::vector<const char *>{"--gl", "--version", "--disc", "x"}}) {
        velk_app app;
        std::string out;
        parse(&app, args, &out);
        EXPECT_EQ(out, "Morivane v0.2.3\n");
    }
}

// The game itself refuses each of those values at once, whatever follows:
// a headless run that would have gone on forever (--frames abc read as 0)
// ends with status 1 and the line. --autoplay before another option, or
// before the disc, still plays.
TEST(EngineOptions, TheGameRefusesBadValuesAtOnce)
{
    velk_temp_dir home;
    auto game = [&](const std::vector<const char *> &args, int *status) {
        return game_run(home.path, std::vector<std::string>(args.begin(), args.end()), status);
    };
    for (const bad_value &b : BAD_VALUES) {
        int status = -1;
        const std::string out = game(b.args, &status);
        EXPECT_EQ(status, 1) << b.said << out;
        EXPECT_TRUE(has(out, b.said)) << out;
        EXPECT_FALSE(has(out, "Morivane")) << "nothing ran: " << out;
    }
    for (const std::vector<const char *> &args :
         {std::vector<const char *>{"--autoplay", "--battle", "--frames", "3"},
          std::vector<const char *>{"--frames", "3", "--autoplay"}}) {
        int status = -1;
        const std::string out = game(args, &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_TRUE(has(out, "slots: ")) << out;
    }
}

// An empty argument (a shell variable that was not set) is refused by its
// place, wherever it stands: alone, after a flag, as an option's value, in a
// tool's arguments. Run as the executable: the old lookup crashed on it.
TEST(EngineOptions, AnEmptyArgumentIsNamedByItsPlace)
{
    velk_temp_dir home;
    struct row {
        std::vector<std::string> args;
        int place;
    };
    const row rows[] = {
        {{""}, 1},
        {{"--headless", ""}, 2},
        {{"--check-model", "F.glb", "--unit", ""}, 4},
        {{"--disc", "", "--headless"}, 2},
        {{"--headless", "--frames", "1", "--auto", ""}, 5},
    };
    for (const row &r : rows) {
        std::string command = "HOME='" + home.path + "' XDG_CONFIG_HOME='" + home.path + "/c' XDG_STATE_HOME='" +
                              home.path + "/s' timeout -s KILL 60 '" VELK_BINARY_DIR "/bin/rivombalatero'";
        for (const std::string &a : r.args)
            command += " '" + a + "'";
        int status = -1;
        const std::string out = velk_test_run(command + " 2>&1", &status);
        EXPECT_EQ(status, 1) << command << "\n" << out;
        EXPECT_EQ(out, "rivombalatero: argument " + std::to_string(r.place) + " is empty\n") << command;
    }
}

TEST(EngineOptions, ValuesAsRead)
{
    velk_app app;
    ASSERT_EQ(parse(&app, {"--autoplay", "--battle", "--speed", "16", "--announcer", "off", "--variant", "A",
                           "--difficulty", "+2", "--music", "-1", "--p2", "ZED"}),
              -1);
    EXPECT_EQ(app.autoplay_level, 3); // --battle is the next option, not the level
    EXPECT_EQ(app.battle, 1);
    EXPECT_EQ(app.speed, 16);
    EXPECT_EQ(app.announcer, 0);
    EXPECT_EQ(app.variant, 'A');
    EXPECT_EQ(app.cam_given, 0);
    EXPECT_EQ(app.difficulty, 2);
    EXPECT_EQ(app.music, -1);
    EXPECT_EQ(app.p2_given, 1);
    // A disc that exists may follow --autoplay: it is the disc, not a level.
    ASSERT_EQ(parse(&app, {"--autoplay", VELK_SAMPLEDISC_DIR "/rivombalatero-sample.cue"}), -1);
    EXPECT_EQ(app.autoplay_level, 3);
    EXPECT_STREQ(app.bare_arg, VELK_SAMPLEDISC_DIR "/rivombalatero-sample.cue");

    ASSERT_EQ(parse(&app, {"--autoplay", "good", "--announcer", "on", "--variant", "B", "--cam",
                           "1,2,3,4,5,6.5", "--speed", "max", "--music-wav", "s.wav"}),
              -1);
    EXPECT_EQ(app.autoplay_level, 2);
    EXPECT_EQ(app.announcer, 1);
    EXPECT_EQ(app.variant, 'B');
    EXPECT_EQ(app.cam_given, 1);
    EXPECT_FLOAT_EQ(app.cam[5], 6.5f);
    EXPECT_EQ(app.speed, 0);
    EXPECT_EQ(app.music, 0); // --music-wav without --music: song 0

    // One bare argument replaces --disc given before it or after it.
    ASSERT_EQ(parse(&app, {"--disc", "a", "b.cue"}), -1);
    EXPECT_STREQ(app.bare_arg, "b.cue");
    ASSERT_EQ(parse(&app, {"b.cue", "--disc", "a"}), -1);
    EXPECT_STREQ(app.bare_arg, "b.cue");
    // --headless alone renders one frame; with --shot-frame N it runs to
    // its shot, and --frames still ends it.
    struct headless_row {
        std::vector<const char *> args;
        int frames;
    };
    const headless_row headless[] = {
        {{"--headless"}, 1},
        {{"--headless", "--shot", "x.png", "--shot-frame", "30"}, 0},
        {{"--headless", "--shot", "x.png", "--shot-frame", "30", "--frames", "10"}, 10},
        {{"--headless", "--frames", "0"}, 0},
    };
    for (const headless_row &r : headless) {
        ASSERT_EQ(parse(&app, r.args), -1);
        velk_log_to_file("/dev/null");
        velk_app_after_options(&app);
        velk_log_to_file(nullptr);
        EXPECT_EQ(app.frames, r.frames) << r.args.size();
    }
}

// The ticks an iteration runs for the ticks due: speed, max speed, a
// screenshot run, and single steps that pause the game again after the last.
TEST(EngineLoop, TicksForTheTicksDue)
{
    struct row {
        int due, speed, shot, steps;
        int ticks, steps_after;
        bool repause;
    };
    const row rows[] = {
        {1, 1, 0, 0, 1, 0, false},  {3, 1, 0, 0, 3, 0, false}, // a slow frame catches up
        {0, 1, 0, 0, 0, 0, false},  {-2, 1, 0, 0, 0, 0, false}, // the clock went back
        {2, 4, 0, 0, 8, 0, false},  {5, 0, 0, 0, 1, 0, false},  // --speed 4, --speed max
        {0, 1, 1, 0, 1, 0, false},  {49, 1, 0, 0, 49, 0, false}, // a screenshot frame; a stall of a second
        {4, 1, 0, 2, 1, 1, false},  {0, 1, 0, 1, 1, 0, true},
    };
    for (const row &r : rows) {
        velk_app app{};
        app.steps = r.steps;
        EXPECT_EQ(velk_app_loop_ticks(&app, r.due, r.speed, r.shot), r.ticks) << r.due << " " << r.speed;
        EXPECT_EQ(app.steps, r.steps_after);
        EXPECT_EQ(app.repause != 0, r.repause);
    }
    // The iteration after the last step runs nothing and pauses.
    velk_app app{};
    app.steps = 1;
    velk_app_loop_ticks(&app, 1, 1, 0);
    EXPECT_EQ(velk_app_loop_ticks(&app, 3, 1, 0), 0);
    EXPECT_EQ(app.paused, 1);
    EXPECT_EQ(velk_app_loop_ticks(&app, 3, 1, 0), 3);
}

// The ticks due over a run of frame times on a simulated clock, as the loop
// sees them through the platform's wait.
TEST(EngineLoop, TicksDueOnAFakeClock)
{
    static std::uint64_t now_ns;
    const velk_clock_source clock{[](void *) { return now_ns; }, [](void *, std::uint64_t ns) { now_ns += ns; },
                                  [](void *) {}, nullptr};
    velk_platform_set_clock_source(&clock);
    now_ns = 1000000000ull;
    velk_platform_reset_clock();
    velk_platform p{};
    const double period_ms = 1000.0 / 50.0; // the PAL edition's vblank rate, about 50 Hz
    struct row {
        double advance_ms;
        int due;
    };
    const row rows[] = {
        {0, 0},                 // the first wait starts the clock
        {period_ms * 1.01, 1},  // one frame
        {period_ms * 2.02, 2},  // a slow frame
        {2000, 49},             // a stall: at most one second's worth
        {period_ms * 1.01, 1},  // the stall's ticks are not owed
    };
    for (const row &r : rows) {
        now_ns += static_cast<std::uint64_t>(r.advance_ms * 1e6);
        velk_app app{};
        EXPECT_EQ(velk_app_loop_ticks(&app, velk_platform_wait_frame(&p), 1, 0), r.due) << r.advance_ms;
    }
    velk_platform_set_clock_source(nullptr);
}

TEST(Engine, StartUpOnTheSampleDisc)
{
    velk_temp_dir home;
    // An image extracted once: the second run finds the marker.
    velk_test_in_child([&] {
        std::string log;
        EXPECT_EQ(run_engine(home.path, {"--headless", sample_cue()}, &log), 0);
        EXPECT_TRUE(has(log, "extracting ")) << log;
        EXPECT_TRUE(has(log, "disc: PAL")) << log;
        struct stat st;
        EXPECT_EQ(stat((home.path + "/data/rivombalatero/discs/rivombalatero-sample/.extracted").c_str(), &st), 0);
        EXPECT_EQ(run_engine(home.path, {"--headless", "--frames", "3", sample_cue()}, &log), 0);
        EXPECT_FALSE(has(log, "extracting ")) << log;
        EXPECT_TRUE(has(log, "slots: ")) << log;
        // The game data checked: the sample disc is as expected.
        testing::internal::CaptureStdout();
        EXPECT_EQ(run_engine(home.path, {"--check-data", sample_cue()}, &log), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "game data: as expected\n");
    });
    // A run with a window remembers the disc; the next run without one uses
    // it, and a vanished one is reported.
    // (Each child runs the case again from its start: the folders are its own.)
    velk_temp_dir tree;
    const std::string disc = tree.path + "/disc";
    ASSERT_EQ(0, system(("cp -r '" VELK_SAMPLEDISC_DIR "/rivombalatero-sample' '" + disc + "'").c_str()));
    velk_test_in_child([&] {
        velk_test_set_home(home.path, true);
        std::string line = disc + "\n";
        ASSERT_TRUE(velk_write_file((home.path + "/data/rivombalatero/last_disc").c_str(), line.data(), line.size(), 1));
        std::string log;
        EXPECT_EQ(run_engine(home.path, {"--headless"}, &log), 0);
        EXPECT_TRUE(has(log, "disc: PAL")) << log;
        ASSERT_EQ(0, system(("rm -r '" + disc + "'").c_str()));
        EXPECT_EQ(run_engine(home.path, {"--headless"}, &log), 1);
        EXPECT_TRUE(has(log, ("the remembered disc " + disc + " is gone").c_str())) << log;
        // The edition it names is the one this build plays.
        EXPECT_TRUE(has(log, "no disc: give your Rivombalatero dump (the PAL edition; ")) << log;
        EXPECT_FALSE(has(log, "NTSC-U")) << log;
    });
}

// Copies of the game started at once on a disc whose content tables are not
// extracted yet (a second window, two players' copies): one extracts while
// the others wait, and each starts on whole tables. Without the wait the
// others read tables being rewritten: dancers left out, a data problem shown.
TEST(Engine, CopiesStartedAtOnceShareOneExtraction)
{
    velk_temp_dir tree;
    const int copies = 4;
    std::string command;
    for (int i = 0; i < copies; i++) {
        const std::string home = tree.file("home" + std::to_string(i));
        std::string env;
        for (const char *v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            env += std::string(v) + "='" + home + "' ";
        command += "(" + env + "VELK_SCRIPTS='" + tree.file("content") + "' '" VELK_BINARY_DIR
                   "/bin/rivombalatero' --headless --frames 3 '" VELK_SAMPLEDISC_DIR "/rivombalatero-sample' > '" +
                   home + ".out' 2>&1; echo $? > '" + home + ".rc') & ";
    }
    velk_test_run(command + "wait");
    for (int i = 0; i < copies; i++) {
        const std::string home = tree.file("home" + std::to_string(i));
        const std::string out = velk_test_read(home + ".out");
        EXPECT_EQ(velk_test_read(home + ".rc"), "0\n") << out;
        EXPECT_EQ(out.find("DATA PROBLEM"), std::string::npos) << out;
        EXPECT_EQ(out.find("is left out"), std::string::npos) << out;
        EXPECT_NE(out.find("slots: "), std::string::npos) << out;
    }
}

// Only regular files are opened as the game's data, settings and mods: a
// cue sheet whose FILE names a named pipe (at start-up and with
// --check-data), a named pipe given as the pack, in place of settings.txt
// and shaders.txt, and as a zipped mod and a mod's mod.vdat. Each is refused at once with a
// line that says so, nothing opens the pipes, and the runs that have a game
// to play go on.
TEST(Engine, NamedPipesAreRefusedAsGameDataSettingsAndMods)
{
    velk_test_in_child([] {
        velk_temp_dir home, drop;
        ASSERT_TRUE(velk_make_dirs(drop.file("mods/vdat").c_str()));
        ASSERT_TRUE(velk_make_dirs(home.file("config/rivombalatero").c_str()));
        velk_fifo_guard image(drop.file("pipe.bin")), pack(drop.file("pipe.velkpak")),
            settings(home.file("config/rivombalatero/settings.txt")),
            shaders(home.file("config/rivombalatero/shaders.txt")), zip(drop.file("mods/zipped.zip")),
            vdat(drop.file("mods/vdat/mod.vdat"));
        for (const velk_fifo_guard *g : {&image, &pack, &settings, &shaders, &zip, &vdat})
            ASSERT_TRUE(g->made) << g->path;
        const std::string cue = drop.file("game.cue"), sheet = "FILE \"pipe.bin\" BINARY\nTRACK 01 MODE2/2352\n";
        ASSERT_TRUE(velk_write_file(cue.c_str(), sheet.data(), sheet.size(), 1));
        const std::string refused_image =
            "cannot read the disc image " + cue + ": the image is a named pipe, not a file: " + image.path;
        const std::string tree = VELK_SAMPLEDISC_DIR "/rivombalatero-sample";
        setenv("VELK_MODS", drop.file("mods").c_str(), 1);
        struct row {
            const char *name;
            std::vector<std::string> args;
            int status;
            std::vector<std::string> lines;
        };
        // (The first run's save at its end writes settings.txt over the pipe.)
        const row rows[] = {
            {"settings and mods", {"--headless", "--frames", "2", tree}, 0,
             {"settings: " + settings.path + " is a named pipe, not a file: it is not read",
              "shaders: " + shaders.path + " is a named pipe, not a file: it is not read",
              "mods: " + zip.path + ": is a named pipe, not a file",
              "mods: " + vdat.path + ": is a named pipe, not a file", "disc: PAL"}},
            {"start-up", {"--headless", cue}, 1, {refused_image}},
            {"--check-data", {"--check-data", cue}, 1, {refused_image}},
            {"pack", {"--headless", "--pack", pack.path}, 1,
             {"cannot open " + pack.path + ": it is a named pipe, not a file"}},
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.name);
            std::string log;
            EXPECT_EQ(run_engine(home.path, r.args, &log), r.status) << log;
            for (const std::string &line : r.lines)
                EXPECT_TRUE(has(log, line.c_str())) << line << "\n" << log;
        }
        for (const velk_fifo_guard *g : {&image, &pack, &settings, &shaders, &zip, &vdat})
            EXPECT_FALSE(g->was_opened()) << g->path;
    });
}

// The sample disc as other tools write it: genisoimage's image of its tree
// with a hard link (two records on one extent), a folder nine levels deep,
// and a loading picture in two extents (its records joined by hand as
// xorriso writes a file past 4 GiB). The image extracts and plays: the two
// files of the link and the file of two extents come out whole, and the
// deep folder is named once on the error stream.
TEST(Engine, TheSampleDiscAsOtherToolsWriteItExtractsWhole)
{
    velk_temp_dir tmp;
    const std::string sample = VELK_SAMPLEDISC_DIR "/rivombalatero-sample", files = tmp.file("files");
    ASSERT_EQ(system(("cp -r '" + sample + "' '" + files + "'").c_str()), 0);
    const std::string picture = velk_test_read(sample + "/BIN1/ADVER.DBI");
    ASSERT_GT(picture.size(), 40000u);
    ASSERT_TRUE(velk_write_file((files + "/BIN1/ADVER.DB1").c_str(), picture.data(), 40000, 1));
    ASSERT_TRUE(velk_write_file((files + "/BIN1/ADVER.DB2").c_str(), picture.data() + 40000, picture.size() - 40000, 1));
    ASSERT_EQ(unlink((files + "/BIN1/ADVER.DBI").c_str()), 0);
    ASSERT_EQ(link((files + "/BIN1/VIEW.DBI").c_str(), (files + "/BIN1/AVIEW.DBI").c_str()), 0);
    const std::string deep = "/D1/D2/D3/D4/D5/D6/D7/D8/D9";
    ASSERT_TRUE(velk_write_file((files + deep + "/DEEP.TXT").c_str(), "deep", 4, 1));
    const std::string iso = tmp.file("other.iso");
    int made = -1;
    velk_test_run("genisoimage -quiet -D -o '" + iso + "' '" + files + "' 2>&1", &made);
    ASSERT_EQ(made, 0);
    std::string image = velk_test_read(iso);
    auto record = [&](const std::string &id) {
        const std::size_t at = image.find(std::string(1, static_cast<char>(id.size())) + id);
        return at == std::string::npos ? std::string::npos : at - 32;
    };
    const std::size_t first = record("ADVER.DB1;1"), second = record("ADVER.DB2;1");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    image[first + 25] = static_cast<char>(image[first + 25] | 0x80); // more extents follow
    image.replace(first + 33, 11, "ADVER.DBI;1");
    image.replace(second + 33, 11, "ADVER.DBI;1");
    ASSERT_TRUE(velk_write_file(iso.c_str(), image.data(), image.size(), 1));
    velk_test_in_child([&] {
        velk_temp_dir home;
        std::string log;
        testing::internal::CaptureStderr();
        const int status = run_engine(home.path, {"--check-data", iso}, &log);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 0) << log << err;
        const std::string line = "discimg: " + deep + " is nested deeper than 8 folders: it is not extracted\n";
        EXPECT_NE(err.find(line), std::string::npos) << err;
        EXPECT_EQ(err.find(line), err.rfind(line));
        const std::string out = home.path + "/data/rivombalatero/discs/other";
        const std::string view = velk_test_read(sample + "/BIN1/VIEW.DBI");
        const std::pair<std::string, const std::string *> whole[] = {
            {"ADVER.DBI", &picture}, {"AVIEW.DBI", &view}, {"VIEW.DBI", &view}};
        for (const auto &[name, bytes] : whole) {
            const std::string got = velk_test_read(out + "/BIN1/" + name);
            EXPECT_TRUE(got == *bytes) << name << ": " << got.size() << " bytes of " << bytes->size();
        }
        struct stat st;
        EXPECT_EQ(stat((out + "/.extracted").c_str(), &st), 0);
    });
}

// The extraction's marker names the image it came from: another image put
// at the same path is extracted again (into a cleared folder), and the
// marker is only there once the extraction is whole.
TEST(Engine, AnotherImageAtTheSamePathIsExtractedAgain)
{
    velk_temp_dir home, drop;
    const std::string cue = drop.file("game.cue"), bin = drop.file("game.bin");
    const std::string sheet = velk_test_read(VELK_SAMPLEDISC_DIR "/rivombalatero-sample.cue");
    const std::string fixed = std::regex_replace(sheet, std::regex("rivombalatero-sample\\.bin"), "game.bin");
    ASSERT_TRUE(velk_write_file(cue.c_str(), fixed.data(), fixed.size(), 1));
    ASSERT_EQ(0, system(("cp '" VELK_SAMPLEDISC_DIR "/rivombalatero-sample.bin' '" + bin + "'").c_str()));
    const std::string folder = home.path + "/data/rivombalatero/discs/game";
    velk_test_in_child([&] {
        std::string log;
        EXPECT_EQ(run_engine(home.path, {"--headless", "--frames", "2", cue}, &log), 0);
        EXPECT_TRUE(has(log, "extracting ")) << log;
        EXPECT_EQ(velk_test_read(folder + "/.extracted").rfind("image ", 0), 0u);
        EXPECT_EQ(run_engine(home.path, {"--headless", "--frames", "2", cue}, &log), 0);
        EXPECT_FALSE(has(log, "extracting ")) << log;
        // Another image under the same name: its volume descriptor differs
        // (one byte of the volume set's name, the sector's codes made anew,
        // so that it is another disc and not a damaged copy of this one),
        // its size and time do not.
        ASSERT_TRUE(velk_write_file((folder + "/stray.txt").c_str(), "x", 1, 0));
        struct stat before;
        ASSERT_EQ(stat(bin.c_str(), &before), 0);
        FILE *f = fopen(bin.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::uint8_t sector[2352];
        ASSERT_EQ(fseek(f, 16 * 2352, SEEK_SET), 0);
        ASSERT_EQ(fread(sector, 1, sizeof sector, f), sizeof sector);
        sector[24 + 190] = 'Z';
        velk_sector_fill_checks(sector);
        ASSERT_EQ(fseek(f, 16 * 2352, SEEK_SET), 0);
        ASSERT_EQ(fwrite(sector, 1, sizeof sector, f), sizeof sector);
        fclose(f);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, bin.c_str(), times, 0), 0);
        EXPECT_EQ(run_engine(home.path, {"--headless", "--frames", "2", cue}, &log), 0);
        EXPECT_TRUE(has(log, ("was extracted from another image: extracting " + cue + " again").c_str())) << log;
        struct stat st;
        EXPECT_NE(stat((folder + "/stray.txt").c_str(), &st), 0); // the folder was cleared
        EXPECT_EQ(stat((folder + "/PALX_731.46").c_str(), &st), 0);
    });
}

// Game data this build cannot play is refused before anything is extracted,
// with a line that says why: the sample disc's NTSC-U and Japanese images
// and trees (their editions' address maps lack what the game is read
// through), and another game's valid image.
TEST(Engine, DiscsItCannotPlayAreRefusedUpFront)
{
    velk_temp_dir other;
    const std::string cnf = "BOOT = cdrom:\\OTHR_000.01;1\r\n";
    ASSERT_TRUE(velk_write_file(other.file("files/SYSTEM.CNF").c_str(), cnf.data(), cnf.size(), 1));
    ASSERT_TRUE(velk_write_file(other.file("files/OTHR_000.01").c_str(), std::string(4096, 'x').data(), 4096, 1));
    int made = -1;
    velk_test_run("genisoimage -quiet -o '" + other.file("other.iso") + "' '" + other.file("files") + "' 2>&1", &made);
    ASSERT_EQ(made, 0);
    const std::string sample = VELK_SAMPLEDISC_DIR "/rivombalatero-sample";
    const std::string edition = " edition of the game (";
    const std::string refused = "), which this build cannot play: its address map of that edition lacks the PAL "
                                "address 0x80059a50, the stage file names; the PAL edition's disc plays";
    struct row {
        std::string disc, line;
    };
    const row rows[] = {
        {sample + "-ntsc-u.cue", sample + "-ntsc-u.cue holds the NTSC-U" + edition + "NTSU_731.47" + refused},
        {sample + "-ja.cue", sample + "-ja.cue holds the Japanese" + edition + "JPNX_731.48" + refused},
        {sample + "-ntsc-u", sample + "-ntsc-u holds the NTSC-U" + edition + "NTSU_731.47" + refused},
        {other.file("other.iso"), other.file("other.iso") + " is another game's disc: its SYSTEM.CNF boots "
                                                            "cdrom:\\OTHR_000.01;1, no edition's executable of the "
                                                            "game (PALX_731.46, NTSU_731.47 or JPNX_731.48) that the "
                                                            "disc holds: give the dump of your Rivombalatero disc"},
    };
    for (const row &r : rows)
        velk_test_in_child([&] {
            velk_temp_dir home;
            std::string log;
            EXPECT_EQ(run_engine(home.path, {"--headless", "--frames", "2", r.disc}, &log), 1) << log;
            EXPECT_TRUE(has(log, r.line.c_str())) << log;
            EXPECT_FALSE(has(log, "extracting ")) << log;
            EXPECT_FALSE(has(log, "content: ")) << log;
            struct stat st;
            EXPECT_NE(stat((home.path + "/data/rivombalatero/discs").c_str(), &st), 0) << "nothing is extracted";
        });
}

// Dumps of the sample disc's NTSC-U image as other tools make them, named
// on the command line: one that keeps the first track's pregap in its file
// (INDEX 00, then INDEX 01 two seconds in) is read from INDEX 01, so the
// disc is known (here an edition this build refuses by name); one of
// 2336-byte sectors and one whose bytes are swapped in pairs are refused
// with what they are and what to do, in a whole sentence however long the
// image's name.
TEST(Engine, OtherToolsDumpsAreReadOrRefusedForWhatTheyAre)
{
    velk_temp_dir drop;
    const std::string sample = VELK_SAMPLEDISC_DIR "/rivombalatero-sample-ntsc-u";
    const std::string bin = velk_test_read(sample + ".bin");
    ASSERT_EQ(bin.size() % 2352, 0u);
    ASSERT_GT(bin.size(), 2352u * 17);
    std::string pregap = std::string(150 * 2352, '\0') + bin, cut, swapped = bin;
    for (std::size_t at = 0; at < bin.size(); at += 2352)
        cut += bin.substr(at + 16, 2336);
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2)
        std::swap(swapped[i], swapped[i + 1]);
    const std::string swapped_why =
        "the image's bytes are swapped in pairs (a big-endian, MOTOROLA dump of the data track), so no volume "
        "descriptor reads: swap each pair back (dd conv=swab) and name the file BINARY in the cue sheet: ";
    const std::string long_name(200, 'd');
    const struct {
        std::string name, image, sheet, line;
    } rows[] = {
        {"pregap", pregap, "FILE \"pregap.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n",
         drop.file("pregap.cue") + " holds the NTSC-U edition of the game (NTSU_731.47), which this build cannot play"},
        {"m2336", cut, "FILE \"m2336.bin\" BINARY\n  TRACK 01 MODE2/2336\n    INDEX 01 00:00:00\n",
         "cannot read the disc image " + drop.file("m2336.cue") +
             ": the first track is a data track of 2336-byte sectors (Mode 2 without each sector's sync and header), "
             "which cannot be read: dump the disc again with whole 2352-byte sectors (MODE2/2352): TRACK 01 MODE2/2336"},
        {"swapped", swapped, "FILE \"swapped.bin\" MOTOROLA\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n",
         "cannot read the disc image " + drop.file("swapped.cue") + ": " + swapped_why + drop.file("swapped.bin")},
        {long_name, swapped, "FILE \"" + long_name + ".bin\" MOTOROLA\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n",
         "cannot read the disc image " + drop.file(long_name + ".cue") + ": " + swapped_why +
             drop.file(long_name + ".bin") + "\n"},
    };
    for (const auto &r : rows) {
        ASSERT_TRUE(velk_write_file(drop.file(r.name + ".bin").c_str(), r.image.data(), r.image.size(), 1));
        ASSERT_TRUE(velk_write_file(drop.file(r.name + ".cue").c_str(), r.sheet.data(), r.sheet.size(), 1));
        velk_test_in_child([&] {
            velk_temp_dir home;
            std::string log;
            EXPECT_EQ(run_engine(home.path, {"--headless", "--frames", "2", drop.file(r.name + ".cue")}, &log), 1)
                << log;
            EXPECT_TRUE(has(log, r.line.c_str())) << log;
            EXPECT_FALSE(has(log, "primary volume descriptor")) << log;
        });
    }
}

// An automation script drives the loop: its screenshot is written at the
// frame's end, its quit ends the run, a failed expectation makes the exit
// status 1.
TEST(Engine, AutomationDrivesTheLoop)
{
    const std::string tree = std::string(VELK_SAMPLEDISC_DIR) + "/rivombalatero-sample";
    struct row {
        const char *script;
        int status;
        bool shot;
    };
    const row rows[] = {
        {"wait(2) shot('@SHOT@') wait() quit()", 0, true},
        {"wait() expect(false, 'the title shows') quit()", 1, false},
    };
    for (const row &r : rows)
        velk_test_in_child([&] {
            velk_temp_dir home;
            std::string script = r.script;
            const std::string shot = home.path + "/auto.png";
            const std::size_t at = script.find("@SHOT@");
            if (at != std::string::npos)
                script = script.substr(0, at) + shot + script.substr(at + 6);
            const std::string path = home.path + "/script.lua";
            ASSERT_TRUE(velk_write_file(path.c_str(), script.data(), script.size(), 1));
            std::string log;
            testing::internal::CaptureStdout();
            EXPECT_EQ(run_engine(home.path, {"--headless", "--frames", "100", "--auto", path, tree}, &log), r.status);
            const std::string out = testing::internal::GetCapturedStdout();
            struct stat st;
            EXPECT_EQ(stat(shot.c_str(), &st) == 0, r.shot) << r.script;
            EXPECT_EQ(has(out, ("wrote " + shot).c_str()), r.shot) << out;
            EXPECT_TRUE(has(log, "slots: ")) << log; // an orderly shutdown
        });
}

TEST(Engine, BadChoicesAndSettings)
{
    velk_temp_dir home;
    const std::string tree = std::string(VELK_SAMPLEDISC_DIR) + "/rivombalatero-sample";
    struct row {
        std::vector<std::string> args;
        int status;
        const char *line;
    };
    const row rows[] = {
        {{"--preset", "shiny"}, 1, "unknown preset 'shiny'"},
        {{"--projection", "fisheye"}, 1, "unknown projection 'fisheye'"},
        {{"--camera", "drone"}, 1, "unknown camera 'drone'"},
        {{"--lighting", "neon"}, 1, "unknown lighting mode 'neon'"},
        {{"--depth", "deep"}, 1, "unknown depth mode 'deep'"},
        {{"--difficulty", "1", "--preset", "ps1-custom"}, 0, "slots: "},
        {{"--ending", "0"}, 1, "ending: the movie needs a window"},
        // Codes the content does not have are refused with those it has,
        // never replaced by others; a language by its number only.
        {{"--battle", "--stage", "XXXX"}, 1, "--stage XXXX: no such stage; the stages are DOVA, "},
        {{"--battle", "--single", "--p2", "NOPE"}, 1, "--p2 NOPE: no such dancer; the dancers are DOVA, "},
        {{"--p1", "nope"}, 1, "--p1 nope: no such dancer; the dancers are DOVA, "},
        {{"--battle", "--stage", "1", "--p1", "NOMA"}, 0, "slots: "},
    };
    for (const row &r : rows)
        velk_test_in_child([&] {
            std::vector<std::string> args = r.args;
            args.insert(args.end(), {"--headless", tree});
            std::string log;
            EXPECT_EQ(run_engine(home.path, args, &log), r.status) << r.line;
            EXPECT_TRUE(has(log, r.line)) << log;
        });
    // The self-test: F9 pauses, R resets once, the held R waits for its cooldown.
    velk_test_in_child([&] {
        std::string log;
        testing::internal::CaptureStdout();
        EXPECT_EQ(run_engine(home.path, {"--selftest", "--headless", tree}, &log), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "self-test: F9 -> pause\nself-test: paused = yes\nself-test: R -> reset\n"
                  "self-test: R held -> nothing (the cooldown holds)\n");
        EXPECT_FALSE(has(log, "slots: ")) << log; // nothing else ran
    });
    // A pack alone cannot feed the tools that read the disc.
    velk_test_in_child([&] {
        std::string log;
        EXPECT_EQ(run_engine(home.path, {"--pack", "/nowhere.velkpak", "--fmv", "X"}, &log), 1);
        EXPECT_TRUE(has(log, "that option reads the disc: give --disc")) << log;
    });
}

// --settings FILE: FILE itself is the settings file, read and written in
// place, with the saves beside it; its folder must exist and is never made;
// a folder is no settings file; a FILE named slotN.bin picks that slot and
// keeps the settings in the folder's settings.txt. A damaged FILE is kept
// aside before the new one is written, and its run fails.
TEST(Engine, TheSettingsFileIsTheOneNamed)
{
    velk_temp_dir home, conf;
    const std::string mine = conf.path + "/mine.cfg";
    const std::string text = "# rivombalatero settings\nmusic_volume 5\n";
    ASSERT_TRUE(velk_write_file(mine.c_str(), text.data(), text.size(), 1));
    int status = -1;
    std::string out = game_run(home.path, {"--settings", mine}, &status);
    EXPECT_EQ(status, 0) << out;
    const std::string saved = velk_test_read(mine);
    EXPECT_TRUE(has(saved, "\nmusic_volume 5\n")) << saved;
    EXPECT_TRUE(has(saved, "\nbind 0 ")) << saved; // written back whole
    struct stat st;
    EXPECT_NE(stat((conf.path + "/settings.txt").c_str(), &st), 0) << "no settings.txt beside the file named";
    EXPECT_EQ(stat((conf.path + "/slot0.bin").c_str(), &st), 0) << "the saves beside it";
    EXPECT_NE(stat((home.path + "/rivombalatero/settings.txt").c_str(), &st), 0) << "nothing in the configuration folder";

    struct row {
        std::string file;
        int status;
        std::string line;
    };
    const row rows[] = {
        {conf.path + "/missing/deeper/my.cfg", 1,
         "--settings " + conf.path + "/missing/deeper/my.cfg: the folder " + conf.path +
             "/missing/deeper does not exist (the settings, the saves and the game's other files go there; it is "
             "not made)"},
        {conf.path, 1, "--settings " + conf.path + " is a folder: give the settings file (such as " + conf.path +
                           "/settings.txt)"},
        {conf.path + "/slot2.bin", 0, "slots: " + conf.path + "/"},
    };
    for (const row &r : rows) {
        out = game_run(home.path, {"--settings", r.file}, &status);
        EXPECT_EQ(status, r.status) << r.file << out;
        EXPECT_TRUE(has(out, r.line.c_str())) << r.line << "\n" << out;
    }
    EXPECT_NE(stat((conf.path + "/missing").c_str(), &st), 0) << "no folder made";
    EXPECT_EQ(velk_test_read(conf.path + "/last"), "2\n");
    EXPECT_FALSE(velk_test_read(conf.path + "/settings.txt").empty());
    EXPECT_TRUE(has(velk_test_read(mine), "\nmusic_volume 5\n")) << "the slot's run left the other file alone";

    // A damaged settings file is said once, line by line, its readable values
    // are used, its text is kept aside before a new file takes its place,
    // and the run fails; the next run reads the new file and passes.
    const std::string settings = conf.path + "/settings.txt";
    const std::string damaged("\x01\x02garbage = = =\nmusic_volume 7\n\xff");
    ASSERT_TRUE(velk_write_file(settings.c_str(), damaged.data(), damaged.size(), 1));
    out = game_run(home.path, {"--settings", settings}, &status);
    EXPECT_EQ(status, 1) << out;
    for (const std::string &line :
         {"settings: " + settings + " is damaged (cut off in a line, and lines that cannot be read): the values it "
                                    "holds are used",
          "settings: its text is kept as " + settings + ".damaged, a new file is written, and the run fails (exit "
                                                        "status 1)",
          "settings: " + settings + " line 1 is damaged (bytes that are not text)",
          "settings: " + settings + " line 3 is damaged (bytes that are not text)"}) {
        const std::size_t at = out.find(line);
        EXPECT_NE(at, std::string::npos) << line << "\n" << out;
        EXPECT_EQ(out.find(line, at + 1), std::string::npos) << line << "\n" << out;
    }
    EXPECT_TRUE(has(out, "slots: ")) << out;
    EXPECT_EQ(velk_test_read(settings + ".damaged"), damaged);
    const std::string rewritten = velk_test_read(settings);
    EXPECT_EQ(rewritten.rfind("# rivombalatero settings\n", 0), 0u) << rewritten;
    EXPECT_TRUE(has(rewritten, "\nmusic_volume 7\n")) << rewritten;
    out = game_run(home.path, {"--settings", settings}, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_FALSE(has(out, "is damaged")) << out;
    EXPECT_EQ(velk_test_read(settings + ".damaged"), damaged);
}

// A settings file the player made read-only is read and left alone: its
// values are used, its text and mode stay as they were (the superuser's
// runs too), one line says that the settings will not be saved, and the
// run's saves go on beside it (status 0).
TEST(Engine, AReadOnlySettingsFileIsReadAndLeftAlone)
{
    velk_temp_dir home, conf;
    const std::string file = conf.path + "/settings.txt";
    const std::string text = "# rivombalatero settings\nmusic_volume 5\n";
    ASSERT_TRUE(velk_write_file(file.c_str(), text.data(), text.size(), 1));
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    int status = -1;
    const std::string out = game_run(home.path, {"--settings", file, "--battle", "--frames", "3"}, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(velk_test_read(file), text);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    const std::string line = "settings: " + file + " is read-only: the settings will not be saved";
    const std::size_t at = out.find(line);
    EXPECT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "said once\n" << out;
    EXPECT_EQ(stat((conf.path + "/slot0.bin").c_str(), &st), 0) << "the saves beside it\n" << out;
}

// A save that fails at the end makes the exit status 1 and leaves a whole
// slot file behind.
TEST(Engine, FailedSaveAtExit)
{
    velk_test_in_child([] {
        velk_temp_dir home, conf;
        const std::string tree = std::string(VELK_SAMPLEDISC_DIR) + "/rivombalatero-sample";
        const std::string settings = conf.path + "/settings.txt";
        std::string log;
        EXPECT_EQ(run_engine(home.path, {"--headless", "--settings", settings, tree}, &log), 0);
        const std::string slot = velk_test_read(conf.path + "/slot0.bin");
        ASSERT_FALSE(slot.empty());
        // The autosave's place taken by a folder: its write fails.
        ASSERT_EQ(0, remove((conf.path + "/slot0.bin.autosave").c_str()));
        ASSERT_EQ(0, mkdir((conf.path + "/slot0.bin.autosave").c_str(), 0700));
        // A changed difficulty gives the save something to write.
        EXPECT_EQ(run_engine(home.path, {"--headless", "--difficulty", "2", "--settings", settings, tree}, &log), 1);
        EXPECT_TRUE(has(log, ("could not write the slots in " + conf.path).c_str())) << log;
        EXPECT_EQ(velk_test_read(conf.path + "/slot0.bin").size(), slot.size());
    });
}

// The cases with a real window, under Xvfb in the suite.
class EngineWindow : public testing::Test {
  protected:
    void SetUp() override
    {
        VELK_NEED_DISPLAY();
    }
};

// The run command's start: the sample disc in a window, the boot logos and
// the intro, paced
// frames presented, the disc remembered for the next run, the slots saved.
TEST_F(EngineWindow, RunsInAWindow)
{
    velk_test_in_child([] {
        ASSERT_TRUE(pin_video_libraries());
        velk_temp_dir home, conf;
        // Other tests' windows on the same X server take the focus; the game
        // keeps running in the background so that the frames run out.
        const std::string settings = background_settings(conf.path);
        ASSERT_FALSE(settings.empty());
        std::string log;
        testing::internal::CaptureStdout();
        EXPECT_EQ(run_engine(home.path, {"--frames", "30", "--settings", settings, sample_cue()}, &log), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(has(out, "movie OPENING: ")) << out; // the intro before the front end
        EXPECT_TRUE(has(log, "logos: shown for ")) << log; // the disc's logo pictures
        EXPECT_TRUE(has(log, "display: output ")) << log;
        EXPECT_TRUE(has(log, "slots: ")) << log;
        const std::string last = velk_test_read(home.path + "/data/rivombalatero/last_disc");
        EXPECT_TRUE(has(last, "/discs/rivombalatero-sample\n")) << last;
    });
}

// --ending ID in a window: a disc dancer's ending movie (named by the
// engine's data file of the dancer) plays and the run ends with 0; an empty
// roster place, and a dancer whose file a mod replaces without the name,
// have none and end with 1.
TEST_F(EngineWindow, EndingMovieOfADiscDancer)
{
    struct row {
        const char *id;
        bool mod;
        int status;
        const char *out, *log;
    };
    const row rows[] = {
        {"0", false, 0, "movie END_DOVA: ", ""},
        {"40", false, 1, "", "ending: the dancer has no ending movie"},
        {"0", true, 1, "", "ending: the dancer has no ending movie"},
    };
    // One home for the rows: the disc's content is extracted once. Other
    // tests' windows take the focus; the movie plays on in the background.
    velk_temp_dir home;
    const std::string settings = home.file("settings.txt");
    const std::string text = "# rivombalatero settings\nbg_active 1\n";
    ASSERT_TRUE(velk_write_file(settings.c_str(), text.data(), text.size(), 1));
    const char *files[2][2] = {{"mod.vdat", "[mod]\nname = plain\n"},
                               {"data/dancers/dova.vdat", "[dancer]\nstage = DOVA\n"}};
    for (const auto &f : files)
        ASSERT_TRUE(velk_write_file(home.file(std::string("mods/plain/") + f[0]).c_str(), f[1], std::strlen(f[1]), 1));
    for (const row &r : rows)
        velk_test_in_child([&] {
            ASSERT_TRUE(pin_video_libraries());
            setenv("VELK_MODS", home.file(r.mod ? "mods" : "no-mods").c_str(), 1);
            std::string log;
            testing::internal::CaptureStdout();
            EXPECT_EQ(run_engine(home.path,
                                 {"--ending", r.id, "--settings", settings, VELK_SAMPLEDISC_DIR "/rivombalatero-sample"},
                                 &log),
                      r.status)
                << r.id << log;
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_TRUE(has(out, r.out)) << r.id << " " << out;
            EXPECT_TRUE(has(log, r.log)) << r.id << " " << log;
            EXPECT_EQ(has(out, "movie OPENING"), false) << out; // the movie alone, no boot movies
        });
}

// A mod's stage behaviour reads the engine's settings as the option pages
// show them (the volume from the settings file), and its own, in a battle.
TEST(Engine, ModScriptReadsTheEngineSettings)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string settings = home.file("settings.txt");
        const std::string text = "# rivombalatero settings\nmusic_volume 5\n";
        ASSERT_TRUE(velk_write_file(settings.c_str(), text.data(), text.size(), 1));
        const char *files[3][2] = {
            {"mod.vdat", "[mod]\nname = reader\n"},
            {"data/stages/dova.vdat", "[behaviour]\nscript = reader\n"},
            {"reader.lua", "local M = {}\n"
                           "function M.init(self, ctx)\n"
                           "  print('mod reads music_volume ' .. tostring(velk.settings.get('music_volume')))\n"
                           "end\n"
                           "return M\n"}};
        for (const auto &f : files)
            ASSERT_TRUE(
                velk_write_file(home.file(std::string("mods/reader/") + f[0]).c_str(), f[1], std::strlen(f[1]), 1));
        setenv("VELK_MODS", home.file("mods").c_str(), 1);
        std::string log;
        testing::internal::CaptureStdout();
        EXPECT_EQ(run_engine(home.path,
                             {"--headless", "--battle", "--single", "--stage", "DOVA", "--frames", "400", "--settings",
                              settings, VELK_SAMPLEDISC_DIR "/rivombalatero-sample"},
                             &log),
                  0)
            << log;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(has(out, "mod reads music_volume 5")) << out << log;
    });
}

// One bad mod stays one bad mod: a mod whose dancer file has a wrong value
// and one whose stage file does not parse are each left out with a notice
// that names it and the file; the game starts, the disc's stage PIRA stays
// and the good mod beside them is used.
TEST(Engine, BrokenModsAreLeftOutTheGoodOneStays)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const char *files[][3] = {
            {"bad_dancer", "data/dancers/dova.vdat", "[dangle]\nkind = rope\n"},
            {"stage_broken", "data/stages/pira.vdat", "[stage\nthis is not a table\n"},
            {"good", "data/stages/pira.vdat", "[behaviour]\nscript = hello\n"},
            {"good", "hello.lua", "local M = {}\nfunction M.init(self, ctx) print('the good mod runs') end\nreturn M\n"},
        };
        for (const auto &f : files) {
            const std::string dir = home.file(std::string("mods/") + f[0]);
            const std::string info = std::string("[mod]\nname = ") + f[0] + "\n";
            ASSERT_TRUE(velk_write_file((dir + "/mod.vdat").c_str(), info.data(), info.size(), 1));
            ASSERT_TRUE(velk_write_file((dir + "/" + f[1]).c_str(), f[2], std::strlen(f[2]), 1));
        }
        setenv("VELK_MODS", home.file("mods").c_str(), 1);
        std::string log;
        testing::internal::CaptureStdout();
        EXPECT_EQ(run_engine(home.path,
                             {"--headless", "--battle", "--single", "--stage", "PIRA", "--frames", "400",
                              VELK_SAMPLEDISC_DIR "/rivombalatero-sample"},
                             &log),
                  0)
            << log;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(has(log, "mods: bad_dancer is left out: data/dancers/dova.vdat:2: [dangle] kind = rope: \"pendulum\", "
                             "\"tail\" or \"spring\" is required"))
            << log;
        EXPECT_TRUE(has(log, "mods: stage_broken is left out: data/stages/pira.vdat:")) << log;
        EXPECT_TRUE(has(log, "notice: A mod is left out / bad_dancer / data/dancers/dova.vdat")) << log;
        // The battle the command line asks for, on the disc's stage.
        EXPECT_TRUE(has(out, "console: battle PIRA, DOVA vs PIRA (single)")) << out;
        EXPECT_FALSE(has(log, "mods: good is left out")) << log;
        EXPECT_TRUE(has(out, "the good mod runs")) << out;
    });
}

// A custom stage's behaviour written {script = ..., params = {...}} gets
// those parameters as self.params.
TEST(Engine, CustomStageBehaviourParams)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const char *files[][2] = {
            {"mod.vdat", "[mod]\nname = own\n"},
            {"custom_stages.lua",
             "return { HELO = { base = 'DOVA', behaviours = {{script = 'hello', params = {word = 'hi'}}} } }\n"},
            {"hello.lua", "local M = {}\n"
                          "function M.init(self, ctx) print('behaviour word ' .. tostring(self.params.word)) end\n"
                          "return M\n"},
        };
        for (const auto &f : files)
            ASSERT_TRUE(velk_write_file(home.file(std::string("mods/own/") + f[0]).c_str(), f[1], std::strlen(f[1]), 1));
        setenv("VELK_MODS", home.file("mods").c_str(), 1);
        std::string log;
        testing::internal::CaptureStdout();
        EXPECT_EQ(run_engine(home.path,
                             {"--headless", "--battle", "--single", "--stage", "HELO", "--frames", "400",
                              VELK_SAMPLEDISC_DIR "/rivombalatero-sample"},
                             &log),
                  0)
            << log;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(has(out, "behaviour word hi")) << out << log;
    });
}

// A mod's stage pictures made by cjpeg: the one whose colours are coded as
// RGB (`cjpeg -rgb`) is refused with a line that names what it is, where it
// used to show in wrong colours; the usual YCbCr one loads without a word.
TEST(Engine, AnRgbCodedJpegOfAModIsRefusedAndNamed)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string stage = home.file("mods/own/stages/rgb");
        ASSERT_TRUE(velk_make_dirs(stage.c_str()));
        std::string ppm = "P6 16 16 255\n";
        for (int i = 0; i < 16 * 16 * 3; i++)
            ppm += static_cast<char>(i * 7);
        ASSERT_TRUE(velk_write_file(home.file("pic.ppm").c_str(), ppm.data(), ppm.size(), 1));
        for (const char *how : {"-rgb -outfile '" , "-outfile '"}) {
            int made = -1;
            const std::string name = how[1] == 'r' ? "/rgb.jpg" : "/ycc.jpg";
            velk_test_run(std::string("cjpeg ") + how + stage + name + "' '" + home.file("pic.ppm") + "'", &made);
            ASSERT_EQ(made, 0) << "cjpeg is needed";
        }
        const char *files[][2] = {
            {"mod.vdat", "[mod]\nname = own\n"},
            {"stages/rgb/chart.vdat", "[chart]\nbeats = 100\nbpm = 120\n[sections: turn beats name]\nfree 4 -\n"},
            {"custom_stages.lua", "return { RGBJ = { name = 'Rgb', data = 'stages/rgb/chart.vdat',\n"
                                  "  images = {'stages/rgb/ycc.jpg', 'stages/rgb/rgb.jpg'} } }\n"},
        };
        for (const auto &f : files)
            ASSERT_TRUE(velk_write_file(home.file(std::string("mods/own/") + f[0]).c_str(), f[1], std::strlen(f[1]), 1));
        setenv("VELK_MODS", home.file("mods").c_str(), 1);
        std::string log;
        EXPECT_EQ(run_engine(home.path,
                             {"--headless", "--battle", "--single", "--stage", "RGBJ", "--frames", "60",
                              VELK_SAMPLEDISC_DIR "/rivombalatero-sample"},
                             &log),
                  0)
            << log;
        const std::string refused = "stage RGBJ: " + stage +
                                    "/rgb.jpg: is an RGB-coded JPEG, which is not read: save it as a baseline JPEG of "
                                    "YCbCr or grey colours, or an 8-bit RGB or RGBA PNG";
        EXPECT_TRUE(has(log, refused.c_str())) << log;
        EXPECT_FALSE(has(log, "ycc.jpg")) << log;
    });
}

// A first run without game data opens the disc window; the image dropped on
// it is imported into a pack, which the next run will use.
TEST_F(EngineWindow, FirstRunImportsTheDroppedImage)
{
    velk_test_in_child([] {
        ASSERT_TRUE(pin_video_libraries());
        velk_temp_dir home;
        setenv("VELK_PACKS_DIR", (home.path + "/packs/").c_str(), 1);
        setenv("VELK_SETUP_DROP", VELK_SAMPLEDISC_DIR "/rivombalatero-sample.iso", 1);
        std::string log;
        EXPECT_EQ(run_engine(home.path, {}, &log), 0);
        char pack[1100];
        velk_pack_path_for(0, pack, sizeof pack);
        EXPECT_TRUE(has(log, (std::string("setup: imported ") + pack).c_str())) << log;
        EXPECT_EQ(velk_test_read(home.path + "/data/rivombalatero/last_disc"), std::string(pack) + "\n");
        // The pack carries the language's fonts as the start-up's own extraction would.
        EXPECT_FALSE(has(log, "the fonts cannot be extracted")) << log;
    });
}

// A cue sheet dropped on the disc window whose FILE names a named pipe: the
// window says it cannot read the image in the frame after the drop (its
// screenshot hook writes that frame and closes it) and the pipe is never
// opened.
TEST_F(EngineWindow, TheDiscWindowRefusesACueNamingANamedPipe)
{
    velk_test_in_child([] {
        ASSERT_TRUE(pin_video_libraries());
        velk_temp_dir home, drop;
        velk_fifo_guard image(drop.file("pipe.bin"));
        ASSERT_TRUE(image.made);
        const std::string cue = drop.file("game.cue"), sheet = "FILE pipe.bin BINARY\nTRACK 01 MODE2/2352\n";
        ASSERT_TRUE(velk_write_file(cue.c_str(), sheet.data(), sheet.size(), 1));
        setenv("VELK_PACKS_DIR", (home.path + "/packs/").c_str(), 1);
        setenv("VELK_SETUP_DROP", cue.c_str(), 1);
        setenv("VELK_SETUP_SHOT", home.file("shot.png").c_str(), 1);
        std::string log;
        EXPECT_EQ(run_engine(home.path, {}, &log), 0);
        EXPECT_TRUE(has(log, ("pack: the image is a named pipe, not a file: " + image.path).c_str())) << log;
        EXPECT_FALSE(image.was_opened());
        const std::string png = velk_test_read(home.file("shot.png"));
        velk_image shot{};
        ASSERT_EQ(velk_png_decode(png.data(), png.size(), &shot), 1);
        const std::uint8_t *px = shot.pixels + (230 * 480 + 24) * 4; // inside the message's field
        EXPECT_EQ(std::uint32_t(px[0]) << 16 | px[1] << 8 | px[2], 0x400010u);
        velk_free(shot.pixels);
        unsetenv("VELK_SETUP_DROP");
        unsetenv("VELK_SETUP_SHOT");
    });
}

// A disc given at start that is a plain data disc (files, no SYSTEM.CNF):
// the log says what it is and what to do, and the disc window opens with
// that reason in its message, for the player to pick another disc or close
// it (its screenshot hook writes the first frame and closes it; the run
// then ends with 1).
TEST_F(EngineWindow, ARefusedDiscShowsWhyInTheDiscWindow)
{
    velk_test_in_child([] {
        ASSERT_TRUE(pin_video_libraries());
        velk_temp_dir home, drop;
        ASSERT_TRUE(velk_make_dirs(drop.file("tree").c_str()));
        ASSERT_TRUE(velk_write_file(drop.file("tree/NOTES.TXT").c_str(), "notes\n", 6, 1));
        const std::string iso = drop.file("backup.iso");
        ASSERT_EQ(system(("genisoimage -quiet -o '" + iso + "' '" + drop.file("tree") + "'").c_str()), 0);
        setenv("VELK_PACKS_DIR", (home.path + "/packs/").c_str(), 1);
        setenv("VELK_SETUP_SHOT", home.file("shot.png").c_str(), 1);
        std::string log;
        EXPECT_EQ(run_engine(home.path, {iso}, &log), 1);
        unsetenv("VELK_SETUP_SHOT");
        EXPECT_TRUE(has(log, (iso + " is a data disc that is not the game's: it holds no SYSTEM.CNF").c_str())) << log;
        const std::string png = velk_test_read(home.file("shot.png"));
        velk_image shot{};
        ASSERT_EQ(velk_png_decode(png.data(), png.size(), &shot), 1);
        // The message's field, grown upwards to hold the reason's lines.
        for (const int y : {200, 230}) {
            const std::uint8_t *px = shot.pixels + (y * 480 + 24) * 4;
            EXPECT_EQ(std::uint32_t(px[0]) << 16 | px[1] << 8 | px[2], 0x400010u) << y;
        }
        velk_free(shot.pixels);
    });
}

// The renderer chosen in the options while the game runs: the window is
// reopened for it, Vulkan included, and software again.
TEST_F(EngineWindow, RendererSwitchedLive)
{
    velk_test_in_child([] {
        ASSERT_TRUE(pin_video_libraries());
        velk_temp_dir home;
        velk_test_set_home(home.path, true);
        static velk_app app;
        velk_app_defaults(&app);
        app.use_gl = app.gl_forced = 1;
        ASSERT_EQ(velk_app_boot_game(&app), -1);
        ASSERT_EQ(velk_app_boot_window(&app), -1);
        ASSERT_NE(app.gl, nullptr);
        velk_settings *s = app.settings;
        EXPECT_EQ(velk_settings_active_renderer(s), 2);
        struct row {
            int chosen, active, renderer;
            bool gl, vk;
        };
        const row rows[] = {{0, 0, 0, false, false}, {3, 3, 3, false, true}, {2, 2, 2, true, false},
                            {3, 3, 3, false, true}, {0, 0, 0, false, false}};
        for (const row &r : rows) {
            velk_settings_set_renderer(s, r.chosen);
            velk_app_settings(&app, 1, 1);
            EXPECT_EQ(velk_settings_active_renderer(s), r.active) << r.chosen;
            EXPECT_EQ(velk_settings_renderer(s), r.renderer) << r.chosen;
            EXPECT_EQ(app.gl != nullptr, r.gl) << r.chosen;
            EXPECT_EQ(velk_gfx_vk(app.gfx) != nullptr, r.vk) << r.chosen;
            velk_gfx_begin(app.gfx, 0x204060);
            velk_gfx_end(app.gfx);
            EXPECT_EQ(velk_gfx_pixels(app.gfx)[0] & 0xffffff, 0x204060u) << r.chosen;
        }
        EXPECT_EQ(velk_app_close(&app, 1), 0);
    });
}

// The settings' window size is the window's size: as read at start, again
// when the option page changes it, and shrunk to the desktop's room (its
// shape kept) when it is larger; the window reads its size back from the
// display server.
TEST_F(EngineWindow, TheWindowHasTheSettingsSize)
{
    velk_test_in_child([] {
        ASSERT_TRUE(pin_video_libraries());
        velk_temp_dir home;
        velk_test_set_home(home.path, true);
        velk_set_settings_file(nullptr);
        ASSERT_TRUE(velk_make_dirs(velk_settings_dir()));
        ASSERT_FALSE(background_settings(velk_settings_dir(), "window 800 600\n").empty());
        static velk_app app;
        velk_app_defaults(&app);
        ASSERT_EQ(velk_app_boot_game(&app), -1);
        ASSERT_EQ(velk_app_boot_window(&app), -1);
        ASSERT_NE(app.platform, nullptr);
        EXPECT_EQ(app.platform->window_w, 800);
        EXPECT_EQ(app.platform->window_h, 600);
        // The test display is 1280 x 720.
        struct row {
            int w, h, want_w, want_h;
        };
        const row rows[] = {{1024, 576, 1024, 576}, {640, 480, 640, 480}, {2560, 1600, 1152, 720}};
        for (const row &r : rows) {
            velk_settings_set_window_size(app.settings, r.w, r.h);
            velk_app_settings(&app, 1, 1);
            EXPECT_EQ(app.platform->window_w, r.want_w) << r.w << "x" << r.h;
            EXPECT_EQ(app.platform->window_h, r.want_h) << r.w << "x" << r.h;
        }
        EXPECT_EQ(velk_app_close(&app, 0), 0);
    });
}

// The loop allocates nothing that stays: the peak memory of 1,000 headless
// frames is that of 100.
TEST(Engine, FlatMemoryOverAThousandFrames)
{
    const std::string exe = VELK_BINARY_DIR "/bin/rivombalatero";
    struct stat st;
    if (stat("/usr/bin/time", &st) != 0 || stat(exe.c_str(), &st) != 0)
        GTEST_SKIP() << "needs /usr/bin/time and the engine's executable";
    velk_temp_dir home;
    auto peak_kb = [&](int frames) {
        const std::string cmd = "HOME='" + home.path + "' XDG_CONFIG_HOME='" + home.path + "/c' XDG_DATA_HOME='" +
                                home.path + "/d' XDG_STATE_HOME='" + home.path + "/s' VELK_SCRIPTS='" + home.path +
                                "/content' /usr/bin/time -v '" + exe +
                                "' --headless --frames " + std::to_string(frames) + " '" VELK_SAMPLEDISC_DIR
                                "/rivombalatero-sample' 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'";
        int status = -1;
        const std::string out = velk_test_run(cmd, &status);
        EXPECT_EQ(status, 0) << out;
        return atol(out.c_str());
    };
    const long small = peak_kb(100), large = peak_kb(1000);
    ASSERT_GT(small, 0);
    EXPECT_LT(large - small, 2048) << small << " KB after 100 frames, " << large << " KB after 1000";
}

TEST(Engine, ScriptsBesideTheExecutable)
{
    velk_engine_dirs_init("ignored");
    std::string exe = velk_exe_dir(nullptr);
    EXPECT_EQ(std::string(velk_content_engine_scripts()), exe + "../scripts");
    EXPECT_EQ(std::string(velk_engine_fonts_dir()), exe + "fonts");
}

// Starting again runs the file of the program's name in the executable's
// folder, wherever the first start came from.
TEST(Engine, RelaunchStartsTheExecutablesFolderCopy)
{
    const std::string exe = VELK_BINARY_DIR "/bin/rivombalatero";
    struct stat st;
    if (stat(exe.c_str(), &st) != 0)
        GTEST_SKIP() << "needs the engine's executable";
    velk_exe_dir(nullptr);
    int pid = 0;
    ASSERT_EQ(velk_app_relaunch("/no/such/folder/rivombalatero", "--version", &pid), 1);
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(velk_app_relaunch("/elsewhere/no-such-program", nullptr, &pid), 0);
}

// --xa-export writes the disc's XA music as WAVE files with a manifest.
TEST(Engine, XaExportOfTheSampleDisc)
{
    velk_temp_dir home, out;
    velk_test_in_child([&] {
        testing::internal::CaptureStdout();
        std::string log;
        const int status = run_engine(home.path, {"--xa-export", out.path, VELK_SAMPLEDISC_DIR "/rivombalatero-sample"},
                                      &log);
        const std::string text = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0) << log;
        EXPECT_TRUE(has(text, ("tracks to " + out.path + "/music/").c_str())) << text;
        struct stat st;
        EXPECT_EQ(stat((out.path + "/music/manifest.txt").c_str(), &st), 0);
        EXPECT_EQ(stat((out.path + "/music/song00.wav").c_str(), &st), 0);
    });
}

// --shot writes the renderer's picture; VELK_SHOT_SHOWN also the picture as
// presented, here the same frame.
TEST(Engine, ShotAndThePictureShown)
{
    velk_temp_dir home, out;
    velk_test_in_child([&] {
        const std::string shot = out.path + "/frame.png", shown = out.path + "/shown.png";
        setenv("VELK_SHOT_SHOWN", shown.c_str(), 1);
        testing::internal::CaptureStdout();
        std::string log;
        const int status = run_engine(home.path, {"--headless", "--shot", shot, VELK_SAMPLEDISC_DIR "/rivombalatero-sample"},
                                      &log);
        const std::string text = testing::internal::GetCapturedStdout();
        unsetenv("VELK_SHOT_SHOWN");
        EXPECT_EQ(status, 0) << log;
        EXPECT_TRUE(has(text, ("wrote " + shot + "\n").c_str())) << text;
        EXPECT_TRUE(has(text, ("wrote " + shown + " (").c_str())) << text;
        EXPECT_EQ(velk_test_read(shot), velk_test_read(shown));
    });
}

// The timing log: once a second, the game frames that came due at the
// edition's rate (a headless run draws in every iteration), and the loop's
// busy and present times.
TEST(Engine, TimingLogOnceASecond)
{
    velk_temp_dir home;
    velk_test_in_child([&] {
        setenv("VELK_TIMING_LOG", "1", 1);
        std::string log;
        EXPECT_EQ(run_engine(home.path, {"--headless", "--frames", "3000", VELK_SAMPLEDISC_DIR "/rivombalatero-sample"},
                             &log),
                  0);
        unsetenv("VELK_TIMING_LOG");
        // The first window's line (a loaded machine may log a stall before it).
        unsigned ms = 0, frames = 0, draws = 0;
        bool found = false;
        for (std::size_t at = log.find("timing: "); at != std::string::npos && !found; at = log.find("timing: ", at + 1))
            found = sscanf(log.c_str() + at, "timing: %u ms, %u game frames, %u draws", &ms, &frames, &draws) == 3;
        ASSERT_TRUE(found) << log;
        EXPECT_GE(ms, 1000u);
        const double expected = ms * velk_region_vblank_hz() / 1000.0;
        EXPECT_NEAR(frames, expected, 5.0) << ms << " ms";
        // An unpaced headless loop draws as often as it can: on a loaded
        // machine under the sanitizers that may be less than once a frame.
        EXPECT_GT(draws, 0u);
        EXPECT_TRUE(has(log, "timing: busy avg ")) << log;
    });
}
