// The Dance View on the sample disc driven by an automation script: opened
// with --dview, its program filled from a preset and changed, danced, the
// free camera turned, left through its pause to its select screen and
// opened again from there; goldens of the panel and the free camera.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "app/engine_run.h"
#include "app/saves/slots.h"
#include "support/child.h"
#include "support/temp_dir.h"
#include "util/dirs.h"

namespace {

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// A first slot whose records have every dancer cleared: the Dance View's
// select opens only those.
bool all_cleared_slot(const std::string &home)
{
    const std::string dir = home + "/config/rivombalatero";
    velk_slots *slots = velk_slots_create();
    if (!slots || !velk_make_dirs(dir.c_str()))
        return false;
    for (std::uint8_t &c : slots->slot[0].records.cleared)
        c = 1;
    slots->slot[0].used = 1;
    const int saved = velk_slots_save(slots, dir.c_str());
    velk_slots_destroy(slots);
    return saved == 1;
}

} // namespace

TEST(PlayDanceView, ProgramPlayedChangedLeftAndOpenedAgain)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        ASSERT_TRUE(all_cleared_slot(home.path));
        const std::string script = std::string(SCREENS) + "local HOME = '" + home.path + "'\n" + R"(
local function dv() return state().dview end
local function tap(button, n)
  for i = 1, (n or 1) do press(button) wait(16) end
end
reach('dance_view', 3000)
wait(30)
expect(dv().menu and not dv().free and dv().speed == 30 and dv().cursor == 0, 'the start values')
expect(dv().clip == 106, 'the idle clip first')
shot(HOME .. '/panel.png')
tap('up', 4)
expect(dv().cursor == 15, 'the preset row above line 0')
tap('right')
log('preset ' .. dv().preset .. ' program ' .. table.concat(dv().program, ','))
tap('down')
tap('right', 2)
log('speed ' .. dv().speed)
tap('up', 2)
tap('left')
log('last line ' .. dv().program[15])
local before = dv().playing
local function next_line(from)
  for k = 1, 15 do
    local i = (from + k) % 15
    if dv().program[i + 1] >= 0 then return i end
  end
end
local want = next_line(before)
tap('cross')
expect(dv().playing == want, 'CROSS moves on to the next line')
log('cross moved on from ' .. before .. ' to ' .. dv().playing .. ', clip ' .. dv().clip)
want = next_line(dv().playing)
local now = dv().playing
for i = 1, 4000 do
  if dv().playing ~= now then break end
  wait()
end
expect(dv().playing == want, 'the finished move hands on to the next line')
log('the move ended, next ' .. dv().playing)
tap('down', 4)
expect(dv().cursor == 18, 'the free-camera row')
tap('cross')
expect(dv().free, 'the free camera')
hold('left') wait(60) release('left')
hold('up') wait(30) release('up')
wait(8)
log('yaw ' .. dv().yaw .. ' pitch ' .. dv().pitch)
shot(HOME .. '/free.png')
press('start') wait(2)
reach('dview_pause', 10)
tap('down')
tap('cross')
reach('select', 100)
log('back on the select')
reach('loading', 3000, 'cross')
reach('dance_view', 3000)
log('opened again from the select, speed ' .. dv().speed)
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script, {"--frames", "20000", "--speed", "max", "--dview", "0"}, &out, &log), 0) << out << log;
        // The sample disc's presets are 1 3 5 8 12 17 23 30.
        EXPECT_TRUE(has(log, "preset 1 program 1,3,5,8,12,17,23,30,-1,-1,-1,-1,-1,-1,-1")) << log;
        EXPECT_TRUE(has(log, "speed 32")) << log;
        EXPECT_TRUE(has(log, "last line 65")) << log;
        EXPECT_TRUE(has(log, "cross moved on")) << log;
        EXPECT_TRUE(has(log, "the move ended, next")) << log;
        EXPECT_TRUE(std::regex_search(log, std::regex("yaw -[1-9][0-9]+ pitch -[1-9][0-9]+"))) << log;
        EXPECT_TRUE(has(log, "back on the select")) << log;
        EXPECT_TRUE(has(log, "opened again from the select, speed 30")) << log;
        expect_shot_golden(home.path + "/panel.png", "dview_panel.png");
        expect_shot_golden(home.path + "/free.png", "dview_free.png");
    });
}

// The pointer works the panel, headless as in a window: a tap on a program
// line takes the cursor there, a tap on the free-camera row switches the
// free camera.
class PlayDanceViewRun : public ScriptedTouches {};
VELK_SCRIPTED_TOUCHES(PlayDanceViewRun);

TEST_P(PlayDanceViewRun, TapsOnThePanel)
{
    in_child_both_ways([](bool headless) {
        velk_temp_dir home, conf;
        const std::string settings = background_settings(conf.path, "show_logos 0\nshow_intro 0\n");
        ASSERT_FALSE(settings.empty());
        const std::string script = std::string(SCREENS) + R"(
local function dv() return state().dview end
reach('dance_view', 3000)
wait(30)
touch(500, 126) wait(2) lift() wait(12)
log('line tapped: cursor ' .. dv().cursor)
touch(600, 76) wait(2) lift() wait(12)
log('free row tapped: free ' .. tostring(dv().free))
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script, {"--frames", "20000", "--speed", "max", "--settings", settings, "--dview", "0"},
                             &out, &log, headless),
                  0)
            << out << log;
        EXPECT_TRUE(has(log, "line tapped: cursor 3")) << log;
        EXPECT_TRUE(has(log, "free row tapped: free true")) << log;
    });
}

// A dancer the game's data does not have: a clear error before the window.
TEST(PlayDanceView, UnknownDancerIsRefused)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        std::string out, log;
        EXPECT_EQ(run_script(home, "quit()", {"--frames", "400", "--dview", "63"}, &out, &log), 1) << out << log;
        EXPECT_TRUE(has(log, "dview: there is no dancer 63 in this game's data")) << out << log;
    });
}
