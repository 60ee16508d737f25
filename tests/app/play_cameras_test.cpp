// The round camera on the sample disc never films from inside a dancer: the
// Dance View's opening sweep, its settling shot and every one of its chosen
// shots, and the winner's shots at the end of versus rounds won by either
// player, watched frame by frame through the camera and the drawn dancers.
#include <gtest/gtest.h>

#include <string>

#include "app/engine_run.h"
#include "support/child.h"
#include "support/temp_dir.h"

namespace {

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// watch(n, what) looks at n frames: the camera's eye, seen from above, stays
// beyond a dancer's reach of each dancer's body, and no dancer is drawn
// wider than most of the picture's height or taller than a quarter more
// than it (the picture is 256 high, whatever its width); clear(what) logs
// what was seen.
const char *const WATCH = R"(
local near, wide, tall, frames, faults = 1e9, 0, 0, 0, 0
local function watch(n, what)
  for i = 1, n do
    local s = state()
    if s.camera and s.battle then
      frames = frames + 1
      local e = s.camera.eye
      for k = 1, 2 do
        local p = s.battle.players[k].pos
        local d = math.sqrt((e.x - p.x) ^ 2 + (e.z - p.z) ^ 2)
        local b = s.draw and s.draw['dancer' .. k]
        local w, h = b and b.x1 - b.x0 or 0, b and b.y1 - b.y0 or 0
        near, wide, tall = math.min(near, d), math.max(wide, w), math.max(tall, h)
        if (d < 1600 or w > 243 or h > 320) and faults < 5 then
          faults = faults + 1
          expect(false, string.format('%s at tick %d: the eye %.0f from dancer %d, drawn %.0f x %.0f', what,
                                      s.battle.tick, d, k, w, h))
        end
      end
    end
    wait()
  end
end
local function clear(what)
  expect(frames > 0, what .. ': frames with a camera')
  log(string.format('%s: %d frames, the eye at least %.0f from a dancer, a dancer at most %.0f x %.0f', what, frames,
                    near, wide, tall))
  near, wide, tall, frames = 1e9, 0, 0, 0
end
)";

} // namespace

// --dview opens on the round's opening sweep, which settles on the Dance
// View's standing shot; then the camera row steps through the generic
// shots, each put on the watched dancer.
TEST(PlayCameras, TheDanceViewFilmsItsDancerFromOutside)
{
    velk_test_in_child([] {
        velk_temp_dir home, conf;
        const std::string settings = background_settings(conf.path, "show_logos 0\nshow_intro 0\n");
        ASSERT_FALSE(settings.empty());
        const std::string script = std::string(SCREENS) + WATCH + R"(
reach('dance_view', 3000)
watch(330, 'the opening')
clear('the opening')
expect(state().camera.eye.z == 4000, 'the standing shot after the opening')
press('up') wait(16)
press('up') wait(16)
for shot = 1, 21 do
  press('right')
  watch(30, 'shot ' .. shot)
end
expect(state().dview.camera == 21, 'the 21 generic shots chosen')
clear('the shots')
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script, {"--frames", "20000", "--settings", settings, "--dview", "0"}, &out, &log), 0)
            << out << log;
        EXPECT_TRUE(has(log, "auto: the opening: ")) << log;
        EXPECT_TRUE(has(log, "auto: the shots: ")) << log;
    });
}

// Two players on one keyboard: player two wins the first round, player one
// the retried one; each winner's shot is watched from the round's end
// through its prompt.
TEST(PlayCameras, VersusWinnersAreFilmedFromOutside)
{
    velk_test_in_child([] {
        velk_temp_dir home, conf;
        const std::string settings = background_settings(conf.path, "show_logos 0\nshow_intro 0\n");
        ASSERT_FALSE(settings.empty());
        const std::string script = std::string(SCREENS) + WATCH + R"(
reach('title', 100)
reach('menu', 600, 'start')
wait(120)
choose_row(2)
reach('versus', 600)
versus_to_battle()
local function round(ticks, ending, who)
  wait(ticks)
  console(ending)
  for i = 1, 600 do
    if state().screen == 'versus_prompt' then break end
    watch(1, who .. "'s win")
  end
  watch(150, who .. "'s win")
  clear(who .. "'s win")
end
round(430, 'end lose', 'player two')
key('t') wait(10)
reach('battle', 600)
round(490, 'end win', 'player one')
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script, {"--frames", "20000", "--settings", settings}, &out, &log), 0) << out << log;
        EXPECT_TRUE(has(log, "auto: player two's win: ")) << log;
        EXPECT_TRUE(has(log, "auto: player one's win: ")) << log;
    });
}
