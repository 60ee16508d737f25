// Practice and the tutorial in the battle frame: where the battle resumes
// after a tutorial page (on a table of heard positions), the coach camera's
// ease, and both modes played from the main menu by automation scripts on
// the sample disc with goldens of their overlays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "app/engine_run.h"
#include "app/play/play.h"
#include "app/play/play_modes.h"
#include "sampledisc/design.h"
#include "support/child.h"
#include "support/temp_dir.h"

namespace {

// The battle goes on at the song time its tick stands for, moved on by whole
// bars until it lies at least a quarter bar past the heard music: never early,
// never more than one bar late, the offset a whole number of bars.
TEST(PlayTutorial, ResumeOnTheNextHeardBarLine)
{
    struct row {
        double song_time, heard, bar;
        int bars; // -1: only the rule's bounds are checked
    };
    const row rows[] = {
        {10.0, 10.0, 2.0, 1},    // closed right on a bar line: the next one
        {10.0, 10.4, 2.0, 1},    // a little after it: the next one, a quarter bar ahead
        {10.0, 12.0, 2.0, 2},    // heard a bar on: two bars
        {10.0, 9.4, 2.0, 0},     // already a quarter bar ahead: no wait
        {10.0, 9.6, 2.0, 1},     // less than a quarter ahead: one bar
        {10.0, 31.9, 2.0, 12},   // the page stayed up over many loops
        {0.5, 0.0, 1.882, 0},    // at the song's start
        {12.3, 40.75, 2.352941, -1},
        {-3.0, 100.0, 1.7, -1},
        {10.0, 10.0, 0.0, 0},    // no bar length: no wait at all
        {10.0, 10.0, -1.0, 0},
    };
    for (const row &r : rows) {
        double resume = 0, step = 0;
        const int bars = velk_play_tutorial_reanchor(r.song_time, r.heard, r.bar, &resume, &step);
        const std::string what = std::to_string(r.song_time) + " heard " + std::to_string(r.heard);
        if (r.bars >= 0) {
            EXPECT_EQ(bars, r.bars) << what;
        }
        EXPECT_NEAR(step, bars * r.bar, 1e-9) << what;
        EXPECT_NEAR(resume, r.song_time + step, 1e-9) << what;
        if (r.bar <= 0)
            continue;
        EXPECT_GE(resume, r.heard + r.bar / 4 - 1e-9) << "never early: " << what;
        if (bars > 0) {
            EXPECT_LT(resume, r.heard + r.bar / 4 + r.bar + 1e-9) << "at most a bar late: " << what;
        }
    }
    // The search gives up after 100000 bars.
    double resume = 0, step = 0;
    EXPECT_EQ(velk_play_tutorial_reanchor(0.0, 1e9, 1.0, &resume, &step), 100000);
    EXPECT_DOUBLE_EQ(step, 100000.0);
}

// The coach camera eases in over its length with a smoothstep: 0 at the
// start, 1 from the end on, rising all the way and never past 1.
TEST(PlayTutorial, CameraEaseWithoutOvershoot)
{
    EXPECT_EQ(velk_tutorial_ease(-0.5), 0.0f);
    EXPECT_EQ(velk_tutorial_ease(0.0), 0.0f);
    EXPECT_FLOAT_EQ(velk_tutorial_ease(0.5), 0.5f);
    EXPECT_FLOAT_EQ(velk_tutorial_ease(0.25), 0.15625f);
    EXPECT_EQ(velk_tutorial_ease(1.0), 1.0f);
    EXPECT_EQ(velk_tutorial_ease(3.0), 1.0f);
    float last = 0;
    for (int i = 1; i <= 90; i++) {
        const float v = velk_tutorial_ease(i / 90.0);
        EXPECT_GE(v, last) << i;
        EXPECT_LE(v, 1.0f) << i;
        last = v;
    }
}

// The waiting picker's own clock under the console look: it counts as
// moving while ticks come and for three iterations after the last one, so
// that a 60 Hz edition skips the pictures of its odd counts only then; a
// negative count of due ticks brings no tick.
TEST(PlayPractice, IdleClockForTheConsoleLook)
{
    struct row {
        int due;
        int moving;
        std::uint32_t ticks;
        int skip; // at 59.94 Hz on iteration 0
    };
    const row rows[] = {
        {1, 1, 1, 1}, {1, 1, 2, 0}, {0, 1, 2, 0},  {0, 1, 2, 0}, {0, 1, 2, 0}, {0, 0, 2, 0},
        {2, 1, 4, 0}, {1, 1, 5, 1}, {-3, 1, 5, 1}, {0, 1, 5, 1}, {0, 1, 5, 1}, {0, 0, 5, 0},
        {0, 0, 5, 0}, {3, 1, 8, 0},
    };
    velk_idle_count c{};
    int i = 0;
    for (const row &r : rows) {
        EXPECT_EQ(velk_play_idle_step(&c, r.due), r.moving) << "row " << i;
        EXPECT_EQ(c.ticks, r.ticks) << "row " << i;
        EXPECT_EQ(velk_play_console_skip(59.94, 60, 0, c.ticks, r.moving), r.skip) << "row " << i;
        i++;
    }
}

} // namespace

namespace {

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// From the title to the main menu's practice row and into its select.
const char *const TO_PRACTICE_SELECT = R"(
reach('title', 100)
reach('menu', 600, 'start')
wait(80)
for i = 1, 20 do
  if state().menu and state().menu.cursor == 3 then break end
  press('down') wait(8)
end
expect(state().menu and state().menu.cursor == 3, 'the practice row')
press('cross')
reach('select', 600)
wait(100)
)";

} // namespace

// Practice from the main menu: the level picker (the round waits on it), a
// song played at level 2 to its result, a retry (which keeps the
// level) raised to level 4 and played to its result, and quit back to the
// menu; one frame of the picker, the play
// overlay and the result as goldens.
TEST(PlayPractice, TwoLevelsToTheirResults)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = std::string(SCREENS) + TO_PRACTICE_SELECT + "local HOME = '" + home.path +
                                   "'\n" + R"(
press('cross')
reach('loading', 600)
reach('battle', 3000)
wait(2)
press('right') wait(3)
shot(HOME .. '/picker.png')
wait(1)
press('cross') wait(4)
log('picked level ' .. state().battle.players[1].level)
wait(400)
shot(HOME .. '/play.png')
reach('practice_result', 40000)
wait(30)
shot(HOME .. '/result.png')
log('result one')
press('cross')
reach('battle', 100)
wait(2)
press('right') wait(2) press('right') wait(2) press('left') wait(2) press('right') wait(2)
press('cross') wait(4)
log('picked level ' .. state().battle.players[1].level)
reach('practice_result', 40000)
log('result two')
wait(30)
press('right') wait(4)
press('cross')
reach('menu', 600)
log('seen: menu again')
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script, {"--frames", "90000", "--speed", "max", "--autoplay"}, &out, &log), 0)
            << out << log;
        EXPECT_TRUE(has(log, "picked level 1") && has(log, "picked level 3")) << log;
        EXPECT_TRUE(has(log, "result one") && has(log, "result two") && has(log, "seen: menu again")) << log;
        expect_shot_golden(home.path + "/picker.png", "practice_picker.png");
        expect_shot_golden(home.path + "/play.png", "practice_play.png");
        expect_shot_golden(home.path + "/result.png", "practice_result.png");
    });
}

// The practice states on a table of inputs: the round waits on the level
// picker with its clock at 0 (however long it stays up) and opens the pause
// over it; the pause's retry shows the picker again with the level kept;
// the confirm lets the round run; the result holds it; the result's retry
// waits on the picker again; the pause's third row quits to the menu.
TEST(PlayPractice, StatesOnATableOfInputs)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = std::string(SCREENS) + TO_PRACTICE_SELECT + R"(
press('cross')
reach('loading', 600)
reach('battle', 3000)
-- button (or none), frames after it (negative: until the screen shows),
-- then the screen, the clock ('waits' at 0, 'runs', 'holds' still, or not
-- looked at) and the human's level
local ROWS = {
  {nil, 300, 'battle', 'waits', 0},
  {'right', 4, 'battle', 'waits', 1},
  {'left', 4, 'battle', 'waits', 0},
  {'left', 4, 'battle', 'waits', 0},
  {'right', 4, 'battle', 'waits', 1},
  {'right', 4, 'battle', 'waits', 2},
  {'start', 40, 'pause', 'waits', 2},
  {'cross', 100, 'battle', 'waits', 2},
  {'cross', 60, 'battle', 'runs', 2},
  {'left', 60, 'battle', 'runs', 2},
  {nil, -40000, 'practice_result', nil, 2},
  {nil, 30, 'practice_result', 'holds', 2},
  {'cross', 200, 'battle', 'waits', 2},
  {'start', 40, 'pause', 'waits', 2},
  {'down', 2, 'pause', 'waits', 2},
  {'down', 2, 'pause', 'waits', 2},
  {'cross', -600, 'menu'},
}
for i, r in ipairs(ROWS) do
  local before = state().battle and state().battle.tick
  if r[1] then press(r[1]) end
  if r[2] < 0 then reach(r[3], -r[2]) else wait(r[2]) end
  local s = state()
  local what = 'row ' .. i .. ' (' .. tostring(r[1]) .. ')'
  expect(s.screen == r[3], what .. ': on ' .. r[3] .. ', not ' .. tostring(s.screen))
  local b = s.battle
  if r[4] == 'waits' then
    expect(b.tick == 0, what .. ': the clock stands at 0 (' .. b.tick .. ')')
  elseif r[4] == 'runs' then
    expect(b.tick > before + 30, what .. ': the clock runs (' .. before .. ' to ' .. b.tick .. ')')
  elseif r[4] == 'holds' then
    expect(b.tick == before, what .. ': the clock holds (' .. before .. ' to ' .. b.tick .. ')')
  end
  if r[5] then
    expect(b.players[1].level == r[5], what .. ': level ' .. r[5] .. ', not ' .. b.players[1].level)
  end
end
log('every row as expected')
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script, {"--frames", "60000", "--speed", "max", "--autoplay"}, &out, &log), 0)
            << out << log;
        EXPECT_TRUE(has(log, "every row as expected")) << log;
        EXPECT_FALSE(has(log, "auto: FAIL")) << log;
    });
}

// Practice in a window as the run command shows it (the menus at full speed,
// the battle at the game's own): while the round waits on the level picker
// its clock stands at 0 and its song is silent (the loop trace's music
// position stays at its start), the confirm starts both; the waiting picture
// (stage, dancers where they stand, the level box) as a golden from the
// software picture.
TEST(PlayPracticeWindow, TheWaitingPickerKeepsTheSongSilent)
{
    VELK_NEED_DISPLAY();
    velk_test_in_child([] {
        ASSERT_TRUE(pin_video_libraries());
        velk_temp_dir home, conf;
        const std::string settings = background_settings(conf.path, "show_logos 0\nshow_intro 0\n");
        ASSERT_FALSE(settings.empty());
        const std::string trace = home.path + "/trace.txt";
        setenv("VELK_RENDERER", "software", 1);
        setenv("VELK_TRACE", trace.c_str(), 1);
        const std::string script = std::string(SCREENS) + TO_PRACTICE_SELECT + "local HOME = '" + home.path +
                                   "'\n" + R"(
press('cross')
reach('loading', 600)
reach('battle', 3000)
console('speed 1')
wait(60)
press('right') wait(4)
press('right') wait(4)
shot(HOME .. '/idle.png')
wait(2)
log('waiting at tick ' .. state().battle.tick .. ', level ' .. state().battle.players[1].level)
press('cross')
-- The clock follows the song, whose start a loaded machine may take a while
-- to hear: wait for the round's ticks, not for a count of frames.
expect(wait_until(function(s) return s.battle and s.battle.tick > 150 end, 3000), 'the round runs')
log('running at tick ' .. state().battle.tick)
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script, {"--settings", settings, "--speed", "max"}, &out, &log, false), 0)
            << out << log;
        EXPECT_TRUE(has(log, "waiting at tick 0, level 2")) << log;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(log, m, std::regex("running at tick ([0-9]+)"))) << log;
        EXPECT_GT(std::stoi(m[1]), 100) << log;
        // The trace: the waiting frames hear nothing of the song, the
        // running ones hear it go on.
        const std::string lines = velk_test_read(trace);
        const std::regex line("frames=([0-9]+)\theld=[0-9]+\tscreen=battle\tmusic=([0-9.-]+)\t[^\n]*\ttick=([0-9]+)\t");
        int waiting = 0, running = 0;
        double waiting_max = 0, running_max = 0;
        // The game ticks of each part, not its lines: a loaded machine draws
        // fewer frames for the same ticks.
        for (auto it = std::sregex_iterator(lines.begin(), lines.end(), line); it != std::sregex_iterator(); ++it) {
            const int ticks = std::stoi((*it)[1]);
            const double music = std::stod((*it)[2]);
            if (std::stoul((*it)[3]) == 0) {
                waiting += ticks;
                waiting_max = std::max(waiting_max, music);
            } else {
                running += ticks;
                running_max = std::max(running_max, music);
            }
        }
        EXPECT_GT(waiting, 20) << "ticks of the waiting picker in the trace";
        EXPECT_LT(waiting_max, 0.05) << "the song is silent while the picker waits";
        EXPECT_GT(running, 40);
        EXPECT_GT(running_max, 1.0) << "the song plays once the round runs";
        expect_shot_golden(home.path + "/idle.png", "practice_idle_window.png");
    });
}

// The battle pause of a practice battle offers the manual as its middle row
// (a story battle's pause has two rows, its second quits), its word in the
// disc's capitals as theirs (a golden of the pause on that row): confirming
// it keeps the battle, opening the manual when the menus have their font;
// the third row quits to the menu.
TEST(PlayPractice, ThePauseOffersTheManual)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = std::string(SCREENS) + TO_PRACTICE_SELECT + "local HOME = '" + home.path +
                                   "'\n" + R"(
press('cross')
reach('loading', 600)
reach('battle', 3000)
wait(2)
press('cross') wait(200)
press('start')
reach('pause', 10)
press('down') wait(40)
shot(HOME .. '/pause.png') wait()
press('cross') wait(3)
local s = state().screen
expect(s == 'manual' or s == 'pause', 'the middle row keeps the battle (at ' .. tostring(s) .. ')')
if s == 'manual' then
  log('manual opened')
  press('circle')
  reach('pause', 30)
end
log('back on the pause')
press('down') wait(2)
press('cross')
reach('menu', 600)
log('quit from the third row')
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script, {"--frames", "20000", "--speed", "max", "--autoplay"}, &out, &log), 0)
            << out << log;
        EXPECT_TRUE(has(log, "back on the pause") && has(log, "quit from the third row")) << log;
        expect_shot_golden(home.path + "/pause.png", "practice_pause_manual.png");
    });
}

namespace {

// Zut, whose song on the sample disc is long enough for every tutorial
// page: after the dodge and the attack pages the duel still has a long solo
// and a short one of the human's.
int tutorial_dancer()
{
    for (int d = 0; d < SD_DANCERS; d++)
        if (std::string(SD_DANCER_CODES[d]) == "ZUT")
            return d;
    return -1;
}

// From the practice select into the tutorial on that dancer (its slot, L1,
// then the roulette); close_page(t) closes an open page by the press it asks
// for (confirm, or the dodge's and the attack's own face buttons, found by
// trying each face: the others leave the page up) and logs it; speed(on)
// runs the battle at the console's speed 16 between the pages.
std::string to_tutorial(int dancer)
{
    return std::string(SCREENS) + TO_PRACTICE_SELECT + "local TUTOR = " + std::to_string(dancer) + "\n" + R"(
for i = 1, 20 do
  if state().select.slot == TUTOR then break end
  press('down') wait(10)
end
press('l1') wait(4)
press('cross') wait(10)
press('cross')
reach('loading', 600)
reach('battle', 3000)
expect(state().battle.players[1].dancer == TUTOR, 'the tutorial on its dancer')
local FACES = {'triangle', 'circle', 'square', 'cross'}
local fast = false
local function speed(on)
  if on ~= fast then console(on and 'speed 16' or 'speed max') wait() fast = on end
end
local function open_page()
  local t = state().tutorial
  if t and t.page >= 0 and t.fade >= 15 then return t end
end
local function close_page(t)
  local page, closed = t.page, nil
  if t.need == 0 then
    press('cross') wait(2)
    closed = 'cross'
  else
    for _, face in ipairs(FACES) do
      press(face) wait(2)
      local now = state().tutorial
      if not (now and now.page == page and now.fade >= 15) then closed = face break end
    end
  end
  log('page ' .. page .. ' need ' .. t.need .. ' closed by ' .. tostring(closed))
  for k = 1, 40 do
    local now = state().tutorial
    if not (now and now.page == page) then break end
    wait()
  end
end
)";
}

// The dancer's hidden route (its chain codes 50 to 53) for a script: four
// steps, each its directions and then the face button that closes it.
std::string hidden_route(int dancer)
{
    static const char *const DIRECTIONS[4] = {"up", "right", "down", "left"}; // 0x10, 0x20, 0x40, 0x80
    static const char *const FACES[4] = {"triangle", "circle", "cross", "square"}; // 1, 2, 4, 8
    std::string lua = "local ROUTE = {";
    for (std::size_t k = 0; k < 4; k++) {
        const std::vector<int> &steps = sd_moveset(dancer)[k].steps;
        lua += "{";
        for (std::size_t j = 0; j < steps.size(); j++) {
            const bool face = j + 1 == steps.size();
            for (int bit = 0; bit < 4; bit++)
                if (steps[j] == (face ? 1 : 0x10) << bit)
                    lua += std::string("'") + (face ? FACES : DIRECTIONS)[bit] + "',";
        }
        lua += "},";
    }
    return lua + "}\n";
}

} // namespace

// The tutorial under autoplay: every page closed by the press it asks for
// through the coaching into the duel, its dodge and attack pages, the solo
// page and the last one (autoplay dances the routes the prompts show, so no
// secret page) to the song's end, where the tutorial pause asks and its
// second row leads to the main menu; one frame of the first page as a
// golden.
TEST(PlayTutorial, EveryPageClosedByItsPress)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = to_tutorial(tutorial_dancer()) + "local HOME = '" + home.path + "'\n" + R"(
local pages, part, shot_taken = {}, nil, false
for i = 1, 60000 do
  if state().screen ~= 'battle' then break end
  local t = open_page()
  if t then
    speed(false)
    if not shot_taken and t.page == 0 then shot(HOME .. '/page.png') shot_taken = true wait() end
    pages[#pages + 1] = t.page
    part = t.part
    close_page(t)
    speed(true)
  end
  wait()
end
speed(false)
log('pages ' .. table.concat(pages, ','))
log('part ' .. tostring(part))
reach('free_prompt', 3000)
wait(40)
press('down') wait(4)
press('cross')
reach('menu', 600)
log('seen: the menu after the tutorial')
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script, {"--frames", "90000", "--speed", "max", "--autoplay"}, &out, &log), 0)
            << out << log;
        EXPECT_TRUE(std::regex_search(log, std::regex("pages 0,1,2,3,4,5,6,7,8(,8)*,9,10\n"))) << log;
        EXPECT_TRUE(has(log, "part 2")) << log;
        EXPECT_TRUE(std::regex_search(log, std::regex("page 7 need 1 closed by (triangle|circle|square|cross)")))
            << log;
        EXPECT_TRUE(std::regex_search(log, std::regex("page 8 need 2 closed by (triangle|circle|square|cross)")))
            << log;
        EXPECT_TRUE(has(log, "page 9 need 0 closed by cross") && has(log, "page 10 need 0 closed by cross")) << log;
        EXPECT_FALSE(has(log, "closed by nil")) << log;
        EXPECT_TRUE(has(log, "seen: the menu after the tutorial")) << log;
        expect_shot_golden(home.path + "/page.png", "tutorial_page0.png");
    });
}

// The route the prompts do not show: autoplay dances the tutorial until the
// solo and last pages close, then the player enters the hidden route's
// steps (its directions in the bar, its face button on the fourth beat) in
// each bar of the human's solos. Chained through the long solo it earns the
// long secret page; chained through the short one, the short page.
TEST(PlayTutorial, TheHiddenRouteEarnsTheSecretPages)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const int dancer = tutorial_dancer();
        const std::string script = to_tutorial(dancer) + hidden_route(dancer) + R"(
local pages, manual, step, entered, last_solo = {}, false, 1, -1, 0
for i = 1, 60000 do
  if state().screen ~= 'battle' then break end
  local t = open_page()
  local b = state().battle
  if t then
    speed(false)
    pages[#pages + 1] = t.page
    if t.page >= 11 then log('secret page ' .. t.page .. ' after ' .. last_solo .. ' steps') end
    close_page(t)
    if t.page == 10 then console('auto off') wait() manual = true end
    if not manual then speed(true) end
  elseif manual and b then
    if (b.gate >> 2) & 3 ~= 1 then
      if step > 1 then last_solo = step - 1 end
      step = 1
    elseif b.beat % 4 == 2 and entered ~= b.beat and step <= #ROUTE then
      -- The directions on the bar's second beat, the face on its fourth
      -- (the bar's confirm comes a few ticks after it).
      entered = b.beat
      local r = ROUTE[step]
      for k = 1, #r - 1 do press(r[k]) wait(3) end
      while state().battle.beat % 4 ~= 0 do wait() end
      press(r[#r])
      step = step + 1
    end
  end
  wait()
end
log('pages ' .. table.concat(pages, ','))
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script, {"--frames", "90000", "--speed", "max", "--autoplay"}, &out, &log), 0)
            << out << log;
        EXPECT_TRUE(std::regex_search(log, std::regex("pages 0,1,2,3,4,5,6,7,8(,8)*,9,10,11,12\n"))) << log;
        EXPECT_TRUE(has(log, "secret page 11 after 4 steps")) << log;
        EXPECT_TRUE(has(log, "secret page 12 after 2 steps")) << log;
        EXPECT_TRUE(has(log, "page 11 need 0 closed by cross") && has(log, "page 12 need 0 closed by cross")) << log;
    });
}
