// Stage behaviours in a loaded round: made from a mod's behaviour entries,
// their hooks in list order at the tick's phases, draw hooks with the frame
// fraction, the first camera answer, and panorama quads blended between
// their writes.
#include "scene/stage_scripts.h"

#include <gtest/gtest.h>

#include "gfx/gfx.h"
#include "scene/stage_mod_fixture.h"
#include "script/host.h"
#include "script/script.h"
#include "support/log_lines.h"

namespace {

// Every hook appends "<name>.<hook>" (frame: with its dt) to the global list
// `calls`; behaviour `a` fails in init and in its first tick.
const char RECORDER[] = R"(
local M = {}
local function note(self, what) calls[#calls + 1] = self.params.name .. '.' .. what end
function M.init(self, ctx)
  calls = calls or {}
  note(self, 'init')
  if self.params.name == 'a' then error('a breaks in init') end
  if self.params.name == 'c' then
    local big = velk.scene.quads(1)
    velk.scene.quad(big, 1, {-100, -100, 1000}, {100, -100, 1000}, {100, 100, 1000}, {-100, 100, 1000},
                    0, 31, 0, 31, -1, 0, 0, 'additive')
  end
end
function M.tick(self, ctx)
  note(self, 'tick')
  if self.params.name == 'a' and not self.broke then self.broke = true error('a breaks once') end
  if self.params.name == 'c' and pano_x then
    velk.stage.pano(pano_layer or 0, 0, { { bx = { pano_x, pano_x + 8, pano_x, pano_x + 8 }, by = { 0, 0, 4, 4 },
                                         tex = pano_tex or 1, scroll = pano_scroll } })
  end
  if self.params.name == 'a' and a_pano then velk.stage.pano(9, 0, { {} }) end
  if self.params.name == 'b' and b_loops then while true do end end
  if self.params.name == 'c' and c_hogs then
    local t = {}
    for i = 1, math.huge do t[i] = string.rep('x', 4096) .. i end
  end
end
function M.frame(self, ctx, dt) note(self, 'frame' .. dt) end
function M.before_lights(self, ctx) note(self, 'before') end
function M.after_lights(self, ctx) note(self, 'after') end
local screen = { x = {0, 640, 640, 0}, y = {0, 0, 480, 480}, depth = 10, blend = 'additive' }
function M.draw(self, ctx)
  subs[#subs + 1] = ctx.sub
  if self.params.name == 'c' and flood then
    for i = 1, flood do drawn = drawn + 1 velk.immediate.screen_poly(screen) end
  end
end
function M.late_draw(self, ctx) note(self, 'late') end
function M.camera(self, ctx)
  if self.params.name == 'b' then return 1, 2, 3, 4, 5, 6, nil end
  if self.params.name == 'c' then return 9, 9, 9, 9, 9, 9, 9 end
end
return M
)";

const char STAGE[] = R"([behaviour]
script = recorder
name = a

[behaviour]
script = recorder
name = b

[behaviour]
script = recorder
name = c
)";

struct StageScripts : StageModRound {
    void SetUp() override { start({{"data/stages/dova.vdat", STAGE}, {"recorder.lua", RECORDER}}); }
};

TEST_F(StageScripts, HooksRunInListOrderAtTheirPhases)
{
    // The round's load made them: a's init error is only logged.
    ASSERT_EQ(velk_stage_scripts_count(), 3);
    EXPECT_EQ(lua_string("table.concat(calls, ' ')"), "a.init b.init c.init");
    EXPECT_EQ(velk_test_logged(mark, "a breaks in init"), 1);

    lua("calls = {}");
    tick(10); // even: all four phases; a's tick error does not stop b and c
    tick(11); // odd: tick alone
    EXPECT_EQ(lua_string("table.concat(calls, ' ')"),
              "a.tick b.tick c.tick a.frame2 b.frame2 c.frame2 a.before b.before c.before a.after b.after c.after "
              "a.tick b.tick c.tick");
    EXPECT_EQ(velk_test_logged(mark, "a breaks once"), 1);

    // A behaviour that loops is stopped by the call budget the content
    // runtime is made with, one that eats memory by its memory limit (set
    // lower here to keep the test small); the others run and the next tick
    // finds them all again.
    velk_script *rt = velk_content_runtime();
    ASSERT_EQ(rt->budget, VELK_SCRIPT_CALL_BUDGET);
    ASSERT_EQ(rt->limit, VELK_SCRIPT_MEMORY_LIMIT);
    lua("calls = {} b_loops = true");
    tick(31);
    EXPECT_EQ(lua_string("table.concat(calls, ' ')"), "a.tick b.tick c.tick");
    // (A mod's call also meets its time, whichever comes first.)
    EXPECT_EQ(velk_test_logged(mark, "the call ran past its "), 1);
    velk_script_set_memory_limit(rt, 64u << 20);
    lua("calls = {} b_loops = nil c_hogs = true");
    tick(33);
    EXPECT_EQ(lua_string("table.concat(calls, ' ')"), "a.tick b.tick c.tick");
    // (Stopped by the memory limit, or by its time when that comes first.)
    EXPECT_EQ(velk_test_logged(mark, "not enough memory") + velk_test_logged(mark, "recorder.lua:25: the call ran past"),
              1);
    lua("calls = {} c_hogs = nil collectgarbage()");
    tick(35);
    EXPECT_EQ(lua_string("table.concat(calls, ' ')"), "a.tick b.tick c.tick");
    velk_script_set_memory_limit(rt, VELK_SCRIPT_MEMORY_LIMIT);

    // The first behaviour that answers places the camera; a missing seventh
    // value reads as 0.
    float out[7] = {};
    ASSERT_EQ(velk_stage_scripts_camera(r->setup, r->b.get(), 0, out), 1);
    const float want[7] = {1, 2, 3, 4, 5, 6, 0};
    for (int k = 0; k < 7; k++)
        EXPECT_EQ(out[k], want[k]) << k;

    // Draw hooks see the frame fraction only while the scene draws between ticks.
    ASSERT_NE(r->scene->stage_draw, nullptr);
    lua("subs = {} calls = {}");
    r->b->sub_tick = 0.5f;
    r->scene->smooth = 0;
    r->scene->stage_draw(r->scene->hook_context, r->gfx, mat_identity());
    r->scene->smooth = 1;
    r->scene->stage_draw(r->scene->hook_context, r->gfx, mat_identity());
    velk_stage_scripts_draw_late(r->setup, r->gfx);
    EXPECT_EQ(lua_string("table.concat(subs, ' ')"), "0.0 0.0 0.0 0.5 0.5 0.5");
    EXPECT_EQ(lua_string("table.concat(calls, ' ')"), "a.late b.late c.late");

    // A new round starts them afresh.
    lua("calls = {}");
    velk_stage_scripts_init(r->setup, r->b.get());
    EXPECT_EQ(lua_string("table.concat(calls, ' ')"), "a.init b.init c.init");
}

// What the renderer does for a mod's behaviour is its own cost: what its
// draw hook's polygons cover counts to the call's time, so that a flood of
// screen-sized polygons ends at that time as a loop does; and once its mod
// is switched off, the scene lists it made are drawn no more.
TEST_F(StageScripts, AFloodEndsAtItsCallsTimeAndASwitchedOffModsListsGo)
{
    lua("subs = {} drawn = 0 flood = 4000");
    const std::uint32_t at = velk_log_count();
    std::uint64_t area = velk_gfx_area(r->gfx);
    r->scene->stage_draw(r->scene->hook_context, r->gfx, mat_identity());
    EXPECT_EQ(velk_test_logged(at, "draw: "), 1);
    EXPECT_EQ(velk_test_logged(at, "the call ran past its time"), 1);
    EXPECT_EQ(lua_string("tostring(drawn > 0 and drawn < 4000)"), "true") << lua_string("tostring(drawn)");
    // Without the flood, c's list still covers the screen every frame.
    lua("flood = nil");
    area = velk_gfx_area(r->gfx);
    r->scene->stage_draw(r->scene->hook_context, r->gfx, mat_identity());
    EXPECT_GT(velk_gfx_area(r->gfx), area);
    // Its mod past its share: switched off, with everything it drew.
    velk_host_charge(velk_host_stage_key(2), 2 * VELK_HOST_EXCESS_NS);
    ASSERT_TRUE(velk_host_key_switched(velk_host_stage_key(2)));
    for (int frame = 0; frame < 2; frame++) {
        area = velk_gfx_area(r->gfx);
        r->scene->stage_draw(r->scene->hook_context, r->gfx, mat_identity());
        EXPECT_EQ(velk_gfx_area(r->gfx), area) << frame;
    }
}

TEST_F(StageScripts, PanoramaQuadsBlendBetweenTheirWrites)
{
    velk_pano_quad q[VELK_PANO_QUADS];
    auto x_at = [&](std::uint32_t t, float sub) {
        r->b->clock.tick = t;
        r->b->sub_tick = sub;
        const int n = r->scene->pano_quads(r->scene->hook_context, 0, 0, q, VELK_PANO_QUADS);
        return n == 1 ? q[0].band[0] + q[0].x_weight[0] + q[0].lerp : -1000.0f;
    };
    ASSERT_NE(r->scene->pano_quads, nullptr);
    r->scene->smooth = 1;
    lua("pano_x = 0");
    tick(10);
    lua("pano_x = 40");
    tick(12);
    EXPECT_FLOAT_EQ(x_at(12, 0.5f), 10.0f); // a quarter of the way
    EXPECT_FLOAT_EQ(x_at(13, 0.0f), 20.0f); // halfway
    EXPECT_FLOAT_EQ(x_at(14, 0.0f), 40.0f); // the second write
    EXPECT_EQ(q[0].row[2], 4);
    EXPECT_EQ(r->scene->pano_quads(r->scene->hook_context, 1, 0, q, VELK_PANO_QUADS), 0); // no such layer

    // A new look, or a jump of more than 64, shows the new write at once.
    lua("pano_x = 100 pano_tex = 2");
    tick(14);
    EXPECT_FLOAT_EQ(x_at(14, 0.5f), 100.0f);
    lua("pano_x = 300");
    tick(16);
    EXPECT_FLOAT_EQ(x_at(16, 0.5f), 300.0f);

    // Scrolling quads move with the drawn time over their divisor.
    lua("pano_x = 0 pano_scroll = 4");
    tick(18);
    tick(20);
    EXPECT_FLOAT_EQ(x_at(22, 0.0f), 5.0f); // 22 / 4 whole ticks
    EXPECT_FLOAT_EQ(x_at(22, 0.5f), 22.5f / 4);

    // Behaviour a (listed first) writes any panorama at all: c's are not shown.
    lua("a_pano = true");
    tick(24);
    EXPECT_EQ(r->scene->pano_quads(r->scene->hook_context, 0, 0, q, VELK_PANO_QUADS), 0);
    EXPECT_EQ(r->scene->pano_quads(r->scene->hook_context, 9, 0, q, VELK_PANO_QUADS), 1);
}

} // namespace
