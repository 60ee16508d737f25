// Practice and the tutorial in the battle frame: where the battle resumes
// after a tutorial page (on a table of heard positions), the coach camera's
// ease, and both modes played from the main menu by automation scripts on
// the sample disc with goldens of their overlays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "app/engine_run.h"
#include "app/play_modes.h"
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

// Practice from the main menu: the level picker (up until the song's first
// beat), a song played at level 2 to its result, a retry (which keeps the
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

// The tutorial from the practice select (L1, then the roulette): every page
// closed by the press it asks for (confirm, or the dodge's and the attack's
// own face buttons, found by trying each face: the others leave the page up)
// through the coaching into the duel and its dodge and attack pages (the
// sample songs end before the human's next solo); one frame of the first
// page as a golden.
// The battle pause of a practice battle offers the manual as its middle row
// (a story battle's pause has two rows, its second quits): confirming it
// keeps the battle, opening the manual when the menus have their font; the
// third row quits to the menu.
TEST(PlayPractice, ThePauseOffersTheManual)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = std::string(SCREENS) + TO_PRACTICE_SELECT + R"(
press('cross')
reach('loading', 600)
reach('battle', 3000)
wait(2)
press('cross') wait(200)
press('start')
reach('pause', 10)
press('down') wait(40)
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
    });
}

TEST(PlayTutorial, EveryPageClosedByItsPress)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = std::string(SCREENS) + TO_PRACTICE_SELECT + "local HOME = '" + home.path +
                                   "'\n" + R"(
press('l1') wait(4)
press('cross') wait(10)
press('cross')
reach('loading', 600)
reach('battle', 3000)
local FACES = {'triangle', 'circle', 'square', 'cross'}
local pages, shot_taken = {}, false
local function open_page()
  local t = state().tutorial
  if t and t.page >= 0 and t.fade >= 15 then return t end
end
for i = 1, 60000 do
  local t = open_page()
  if t then
    if not shot_taken and t.page == 0 then shot(HOME .. '/page.png') shot_taken = true wait() end
    pages[#pages + 1] = t.page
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
    if page == 8 then break end
  end
  wait()
end
log('pages ' .. table.concat(pages, ','))
log('part ' .. state().tutorial.part)
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script, {"--frames", "90000", "--speed", "max", "--autoplay"}, &out, &log), 0)
            << out << log;
        EXPECT_TRUE(has(log, "pages 0,1,2,3,4,5,6,7,8")) << log;
        EXPECT_TRUE(has(log, "part 2")) << log;
        EXPECT_TRUE(std::regex_search(log, std::regex("page 7 need 1 closed by (triangle|circle|square|cross)")))
            << log;
        EXPECT_TRUE(std::regex_search(log, std::regex("page 8 need 2 closed by (triangle|circle|square|cross)")))
            << log;
        EXPECT_FALSE(has(log, "closed by nil")) << log;
        expect_shot_golden(home.path + "/page.png", "tutorial_page0.png");
    });
}
