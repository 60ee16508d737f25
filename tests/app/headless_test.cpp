// Runs without a window, as a tester's or a CI job's: the command line's
// battle choices, the automation's camera and tick-counted waits, the timing
// log and the loop trace whole, the stop signals, screenshots that fail
// loudly, and the run command's sample disc.
#include <gtest/gtest.h>

#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/engine_run.h"
#include "app/engine_spawn.h"
#include "app/saves/slots.h"
#include "support/child.h"
#include "support/run.h"
#include "support/temp_dir.h"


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
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        velk_temp_dir home;
        const std::string runtime = home.path + "/run", config = home.path + "/config/rivombalatero";
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        velk_engine_child child =
            velk_engine_start(home.path, {"--headless", "--console", "--frames", "1000000"}, {"XDG_RUNTIME_DIR=" + runtime});
        ASSERT_GT(child.pid, 0);
        const pid_t pid = child.pid;
        const std::string out = child.out_path;
        const std::string socket = runtime + "/rivombalatero-" + std::to_string(pid) + ".sock";
        for (int i = 0; i < 600 && !(exists(socket) && has(velk_test_read(out), "stage DOVA")); i++)
            usleep(100000);
        EXPECT_TRUE(exists(socket)) << socket;
        kill(pid, sig);
        EXPECT_EQ(velk_engine_wait(child, -1), 0) << velk_test_read(out);
        EXPECT_TRUE(has(velk_test_read(out), "slots: ")) << velk_test_read(out);
        EXPECT_TRUE(exists(config + "/slot0.bin"));
        EXPECT_FALSE(exists(socket));
    }
}

// A screenshot that cannot be written, whose frame the run never reaches,
// or whose path holds a file that is not a PNG (left as it was), fails the
// run with a message; one written (also over an earlier PNG) leaves it at 0.
TEST(HeadlessRun, ScreenshotsThatFailFailTheRun)
{
    struct shot_case {
        const char *name;
        std::vector<std::string> args; // after --shot PATH
        bool unwritable;
        int status;
        const char *message;
        const char *there; // a file at the path before the run, null none
    };
    static const char PNG_BEFORE[] = "\x89PNG\r\n\x1a\nan earlier shot";
    const shot_case cases[] = {
        {"written", {"--frames", "3"}, false, 0, "wrote ", nullptr},
        {"no such folder", {"--frames", "3"}, true, 1, "cannot write ", nullptr},
        {"frame never reached", {"--shot-frame", "60", "--frames", "10"}, false, 1,
         "was not written: the run ended before frame 60", nullptr},
        // Headless, a later frame asked for is run to.
        {"headless to its frame", {"--shot-frame", "60"}, false, 0, "wrote ", nullptr},
        {"frame reached", {"--shot-frame", "2", "--frames", "10"}, false, 0, "wrote ", nullptr},
        {"over an earlier PNG", {"--frames", "3"}, false, 0, "wrote ", PNG_BEFORE},
        {"over notes", {"--frames", "3"}, false, 1, "refused: a file that is not a PNG is there", "my notes\n"},
    };
    for (const shot_case &c : cases) {
        SCOPED_TRACE(c.name);
        velk_test_in_child([&] {
            velk_temp_dir home;
            const std::string shot = home.path + (c.unwritable ? "/none/shot.png" : "/shot.png");
            if (c.there) {
                ASSERT_TRUE(velk_write_file(shot.c_str(), c.there, std::strlen(c.there), 0));
            }
            std::vector<std::string> args = {"--headless", "--shot", shot};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.push_back(std::string(VELK_SAMPLEDISC_DIR) + "/rivombalatero-sample");
            std::string log;
            testing::internal::CaptureStdout();
            const int status = run_engine(home.path, args, &log);
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(status, c.status) << out << log;
            EXPECT_TRUE(has(out + log, c.message)) << out << log;
            if (c.there && c.status != 0) {
                EXPECT_EQ(velk_test_read(shot), c.there);
            } else {
                EXPECT_EQ(exists(shot), c.status == 0);
            }
            if (c.there && c.status == 0) {
                EXPECT_NE(velk_test_read(shot), c.there) << "written over";
            }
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
        // A tool after the run's options is a tool all the same.
        {"--gl --version", "", false},
        {"--headless --check-mod my-mod", "", false},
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

// The title and the main menu in a plain headless run (one game frame a
// loop, back to back): the menu has its rows, a press moves its cursor once,
// and a short hold moves it as a pad's press does.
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

namespace {

// From the title to the main menu, whose intro takes no presses; to_row(n)
// moves the cursor of the menu shown to its n-th row.
const char *const FROM_THE_TITLE = R"(
local function to_row(n)
  for i = 1, 20 do
    if state().menu and state().menu.cursor == n then return end
    press('down') wait(8)
  end
  expect(false, 'row ' .. n .. ' of the menu ' .. tostring(state().menu and state().menu.name))
  quit()
end
reach('title', 100)
reach('menu', 600, 'start')
wait(120)
)";

// One mode played from the title as a player plays it: the script after
// FROM_THE_TITLE, the run's options, the lines its standard output and log
// must hold, and a check of the saves it leaves in `conf`.
struct title_mode {
    const char *name;
    std::vector<std::string> args;
    const char *script;
    std::vector<std::string> out_has, log_has;
    std::function<void(const std::string &conf)> saves;
};

const title_mode TITLE_MODES[] = {
    // The story's ladder (its rounds at the console's speed 16, autoplayed)
    // to the credits and the title; then the Dance View, which opens on a
    // dancer whose story is cleared: its cursor, its pause and the way out.
    {"story_then_dance_view",
     {"--speed", "max", "--autoplay"},
     R"(
press('cross')
reach('select', 600)
wait(100)
press('cross')
reach('loading', 600)
console('speed 16')
for i = 1, 20000 do
  if state().screen == 'credits' then break end
  -- A round the CPU draws level is lost: the player continues.
  local b = state().battle
  if b and b.cd_state == 4 and i % 8 == 0 then press('cross') end
  wait()
end
console('speed max')
reach('credits', 10)
log('seen: the credits')
wait(300)
press('start')
reach('title', 100)
log('seen: the title after the credits')
reach('menu', 600, 'start')
wait(120)
to_row(5)
press('cross')
reach('select', 600)
wait(100)
press('cross')
reach('dance_view', 3000)
wait(60)
local at = state().dview.cursor
press('down') wait(12)
log('dance view: ' .. (state().dview.cursor - at) .. ' line a press')
press('start')
reach('dview_pause', 30)
wait(20)
press('down') wait(4)
press('cross')
reach('select', 600)
log('seen: the select after the Dance View')
quit()
)",
     {"round 12: stage DOVA, DOVA vs DOVA", "run cleared: dancer DOVA, 12 rounds won"},
     {"seen: the credits", "seen: the title after the credits", "dance view: 1 line a press",
      "seen: the select after the Dance View"},
     [](const std::string &conf) {
         velk_slots *slots = velk_slots_create();
         ASSERT_TRUE(velk_slots_load(slots, conf.c_str()));
         EXPECT_EQ(slots->slot[0].story_wins, 12);
         EXPECT_EQ(slots->slot[0].songs_cleared, 12);
         EXPECT_TRUE(slots->slot[0].records.cleared[0]) << "DOVA's story is cleared";
         velk_slots_destroy(slots);
     }},
    // Two players (player 2 on the keyboard's second set): a round played
    // out by neither ends level, which goes to player 2, who answers its
    // result while player 1's presses do nothing; the retry; a round that
    // player 1 wins is player 1's to answer; its quit row leads to the
    // versus screen, and holding back there to the main menu.
    {"versus",
     {"--speed", "max"},
     R"(
to_row(2)
press('cross')
reach('versus', 600)
versus_to_battle()
local b = state().battle
log('versus: dancers ' .. b.players[1].dancer .. ' and ' .. b.players[2].dancer .. ', free play ' .. tostring(b.free_play))
local function answer(what, winner)
  local loser = winner == 'p1' and 'p2' or 'p1'
  local function push(who) if who == 'p1' then press('cross') else key('t') end wait(10) end
  wait(40)
  b = state().battle
  log(what .. ': ' .. b.players[1].score .. ' to ' .. b.players[2].score)
  push(loser)
  log(what .. ': ' .. loser .. ' leaves it at ' .. state().screen)
end
console('speed 16')
reach('versus_prompt', 20000)
console('speed max')
answer('level', 'p2')
key('t') wait(10)
log('level: p2 answers, at ' .. state().screen)
reach('battle', 600)
wait(300)
console('end win')
reach('versus_prompt', 3000)
answer('won', 'p1')
press('down') wait(4)
press('down') wait(4)
press('cross')
reach('versus', 600)
log('seen: the versus screen')
wait(60)
hold('circle') wait(150) release('circle')
reach('menu', 600)
log('seen: the menu')
quit()
)",
     {},
     {"versus: dancers 1 and 2, free play false", "level: 0 to 0", "level: p1 leaves it at versus_prompt",
      "level: p2 answers, at battle", "won: p2 leaves it at versus_prompt", "seen: the versus screen",
      "seen: the menu"},
     nullptr},
    // OPTIONS: every row opened and left with back, the cursor kept on the
    // row, then back to the main menu.
    {"options_walked",
     {"--speed", "max"},
     R"(
to_row(4)
press('cross')
on_menu('options')
wait(30)
for row = 1, 7 do
  to_row(row)
  press('cross')
  for i = 1, 120 do if state().screen ~= 'menu' then break end wait() end
  local opened = state().screen
  wait(30)
  press('circle')
  on_menu('options')
  wait(30)
  log('row ' .. row .. ': ' .. opened .. ', left at row ' .. state().menu.cursor)
end
press('circle')
on_menu('main')
log('seen: the main menu')
quit()
)",
     {},
     {"row 1: page, left at row 1", "row 2: page, left at row 2", "row 3: options, left at row 3",
      "row 4: options, left at row 4", "row 5: page, left at row 5", "row 6: saves, left at row 6",
      "row 7: manual, left at row 7", "seen: the main menu"},
     nullptr},
    // OPTIONS > SAVES: a new game in the empty third slot, named with typed
    // text; back to the options menu. The files hold it.
    {"saves",
     {"--speed", "max"},
     R"(
to_row(4)
press('cross')
on_menu('options')
wait(30)
to_row(6)
press('cross')
reach('saves', 60)
wait(5)
press('down') wait(2)
press('down') wait(2)
press('cross') wait(2)
press('cross') wait(2)
press('cross') wait(2)
press('cross') wait(2)
type_text('no#va') wait(2)
key('\r') wait(4)
press('circle') wait(2)
press('circle')
on_menu('options')
log('seen: the options menu')
quit()
)",
     {},
     {"seen: the options menu"},
     [](const std::string &conf) {
         EXPECT_EQ(velk_test_read(conf + "/last"), "2\n");
         velk_slots *slots = velk_slots_create();
         ASSERT_TRUE(velk_slots_load(slots, conf.c_str()));
         EXPECT_EQ(slots->current, 2);
         EXPECT_TRUE(slots->slot[2].used);
         EXPECT_STREQ(slots->slot[2].name, "NOVA");
         velk_slots_destroy(slots);
     }},
};

void PrintTo(const title_mode &m, std::ostream *os)
{
    *os << m.name;
}

class HeadlessFromTheTitle : public testing::TestWithParam<title_mode> {};

} // namespace

// Each mode played headless from the title through the menus, as a CI job
// plays it: where the run got to, from its state and its log. (Practice and
// the tutorial from the title: PlayPractice and PlayTutorial.)
TEST_P(HeadlessFromTheTitle, PlaysTheMode)
{
    const title_mode &m = GetParam();
    velk_test_in_child([&] {
        velk_temp_dir home, conf;
        const std::string settings = conf.path + "/settings.txt";
        std::vector<std::string> args = m.args;
        args.insert(args.end(), {"--frames", "300000", "--settings", settings});
        std::string out, log;
        EXPECT_EQ(run_script(home, std::string(SCREENS) + FROM_THE_TITLE + m.script, args, &out, &log), 0)
            << out << log;
        EXPECT_FALSE(has(log, "auto: FAIL")) << log;
        for (const std::string &line : m.out_has)
            EXPECT_TRUE(has(out, line)) << line << "\n" << out;
        for (const std::string &line : m.log_has)
            EXPECT_TRUE(has(log, "auto: " + line)) << line << "\n" << log;
        if (m.saves)
            m.saves(conf.path);
    });
}

INSTANTIATE_TEST_SUITE_P(Modes, HeadlessFromTheTitle, testing::ValuesIn(TITLE_MODES),
                         [](const testing::TestParamInfo<title_mode> &info) { return std::string(info.param.name); });
