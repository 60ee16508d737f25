// The stage behaviours' API in a loaded round: the float maths, the stage
// mesh's rest frames and this frame's pose requests, views and projections,
// immediate drawing from a draw hook only, and the stage-wide switches.
#include <gtest/gtest.h>

#include <string>

#include "game/stage_mod_fixture.h"
#include "model/dump_capture.h"

namespace {

// Runs the global function on_<hook> in that hook; its result (or error) as
// text in <hook>_out.
const char PROBE[] = R"(
local M = {}
local function run(self, ctx, hook)
  local f = _G['on_' .. hook]
  if f then
    local ok, v = pcall(f, self, ctx)
    _G[hook .. '_out'] = ok and tostring(v) or ('error: ' .. tostring(v))
  end
end
function M.init(self, ctx) run(self, ctx, 'init') end
function M.tick(self, ctx) run(self, ctx, 'tick') end
function M.frame(self, ctx) run(self, ctx, 'frame') end
function M.draw(self, ctx) run(self, ctx, 'draw') end
return M
)";

struct StageApi : StageModRound {
    void SetUp() override { start({{"data/stages/dova.vdat", "[behaviour]\nscript = probe\n"}, {"probe.lua", PROBE}}); }

    // Runs body as the hook's function; what it returned, as text.
    std::string in_hook(const std::string &hook, const std::string &body)
    {
        lua("on_" + hook + " = function(self, ctx) " + body + " end " + hook + "_out = 'not run'");
        if (hook == "tick")
            tick(10);
        else if (hook == "frame")
            tick(12);
        else if (hook == "init")
            velk_stage_scripts_init(r->setup, r->b.get());
        else if (hook == "draw")
            r->scene->stage_draw(r->scene->hook_context, r->gfx, r->scene->view.matrix);
        lua("on_" + hook + " = nil");
        // Lua's messages without the chunk's name and line.
        std::string out = lua_string((hook + "_out").c_str());
        const std::size_t at = out.find("]:1: ");
        return at == std::string::npos ? out : "error: " + out.substr(at + 5);
    }
};

TEST_F(StageApi, MathsAndMeshAnswer)
{
    ASSERT_EQ(velk_stage_scripts_count(), 1);
    const auto fmt3 = [](const char *call) {
        return std::string("local function f(v) return string.format('%.2f', math.abs(v) < 0.005 and 0 or v) end "
                           "local x, y, z = ") +
               call + " return f(x) .. ' ' .. f(y) .. ' ' .. f(z)";
    };
    const std::string m = "local m = velk.math.yaw_scale(100, 0, 0, 1024, 8192, 10, 20) ";
    const struct {
        std::string body;
        const char *want;
    } cases[] = {
        {fmt3("velk.math.rotate_f(0, 1024, 0, 100, 0, 0)"), "0.00 0.00 -100.00"},
        // A quarter turn and twice the size about (100, 0, 0), then moved.
        {m + fmt3("velk.math.transform(m, 100, 0, 0)"), "110.00 0.00 20.00"},
        {m + fmt3("velk.math.transform(m, 101, 0, 0)"), "110.00 0.00 18.00"},
        {m + fmt3("velk.math.transform(velk.math.mat_inv(m), 110, 0, 18)"), "101.00 0.00 0.00"},
        {m + "local out = {} return velk.math.mat_mul(m, velk.math.mat_inv(m), out) == out and "
             "string.format('%.2f %.2f', out[1], out[4])",
         "1.00 0.00"},
        {"return table.concat(velk.math.rot_xyz(0, 0, 0, 8192), ' ')", "2.0 0.0 0.0 0.0 0.0 2.0 0.0 0.0 0.0 0.0 2.0 0.0"},
        {fmt3("velk.math.transform({}, 5, 6, 7)"), "0.00 0.00 0.00"},
        {"return velk.math.mat_mul(1, {})", "error: bad argument #1 to 'mat_mul' (table expected, got number)"},
        // The stage's rest frames.
        {"return velk.mesh.node_count() > 0", "true"},
        {"return velk.mesh.node_parent(0)", "-1"},
        {"return velk.mesh.node_parent(velk.mesh.node_count())", "-1"},
        {"return velk.mesh.node_world(-1)", "nil"},
        {"return velk.mesh.node_translation(999)", "nil"},
        {"local w, t = velk.mesh.node_world(0), velk.mesh.node_translation(0) "
         "return math.floor(w[4] + 0.5) == t[1] and math.floor(w[12] + 0.5) == t[3]",
         "true"},
        {"return velk.mesh.root_node(0) >= 0", "true"},
        {"return velk.mesh.clip_count(7)", "0"},
        {"return table.concat({velk.mesh.clip_length(0, 0)}, ' ')", "0 0"},
        {"return velk.mesh.hinge('x')", "error: bad argument #1 to 'hinge' (number expected, got string)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(in_hook("tick", c.body), c.want) << c.body;

    // Pose requests are made afresh by every frame hook: both forms of set
    // give one request; past 96 requests or 32 matrices they are dropped.
    EXPECT_EQ(in_hook("frame", "velk.mesh.set(0, { t = {1, 2, 3}, rot = {4, 5, 6}, scale = {4096, 4096, 4096} }) velk.mesh.set(0, 1, 2, 3, 4, 5, 6)"),
              "nil");
    ASSERT_EQ(r->scene->driver_count, 2);
    const velk_node_driver &a = r->scene->drivers[0], &b = r->scene->drivers[1];
    EXPECT_EQ(a.kind, 3);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(a.scale[0], 4096);
    EXPECT_EQ(a.last, 4096);
    EXPECT_EQ(a.translation[2], 3);
    EXPECT_EQ(a.angles[2], 6);
    EXPECT_EQ(in_hook("frame", "for i = 1, 32 do velk.mesh.world(0, {}) end velk.mesh.subtree(0, {}) "
                               "for i = 1, 70 do velk.mesh.hide(0) end velk.mesh.hinge(0, 1, 2, 3, 0)"),
              "nil");
    EXPECT_EQ(r->scene->driver_count, 96);
    EXPECT_EQ(r->scene->driver_matrix_count, 32);
    EXPECT_EQ(r->scene->drivers[31].kind, 4);
    EXPECT_EQ(r->scene->drivers[32].kind, 5);
    EXPECT_EQ(in_hook("frame", "return 1"), "1");
    EXPECT_EQ(r->scene->driver_count, 0);
}

TEST_F(StageApi, ViewsImmediateDrawingAndStageSwitches)
{
    velk_gfx_resize(r->gfx, 640, 480);
    EXPECT_EQ(in_hook("init", "return table.concat({velk.view.screen_size()}, ' ')"), "512 256");
    EXPECT_EQ(in_hook("tick", "return table.concat({velk.view.screen_size()}, ' ')"), "640 480");
    // A projection is current in frame and draw hooks alone.
    EXPECT_EQ(in_hook("tick", "return velk.view.project(0, 0, 1000)"), "nil");
    EXPECT_EQ(in_hook("frame", "local x, y, d, behind, err, otz = velk.view.project(0, 0, 0) "
                               "return type(x) .. type(d) .. type(behind) .. type(otz)"),
              "numbernumberbooleannumber");
    EXPECT_EQ(in_hook("tick", "return select('#', velk.view.project_camera(0, 0, 0))"), "5");
    EXPECT_EQ(in_hook("tick", "return velk.view.screen_lines()"), velk_region_is_ntsc() ? "240" : "256");

    // Immediate drawing works from a draw hook only.
    const char *quad = "velk.immediate.colour_quad({-200, -100, 0}, {200, -100, 0}, {200, -500, 0}, {-200, -500, 0},"
                       " 300, 20, -5, 'additive')";
    EXPECT_EQ(in_hook("tick", quad), "error: velk.immediate draws from a draw or late_draw hook alone");
    const auto polys = dump_polys([&] {
        velk_gfx_begin(r->gfx, 0);
        EXPECT_EQ(in_hook("draw", quad), "nil");
        EXPECT_EQ(in_hook("draw", "velk.immediate.screen_poly({ x = {0, 10, 10}, y = {0, 0, 10}, depth = 7,"
                                  " colour = { {1, 2, 3}, {4, 5, 6}, {7, 8, 9} } })"),
                  "nil");
        EXPECT_EQ(in_hook("draw", "velk.immediate.screen_poly({ x = {0, 10}, y = {0, 0} })"), "nil");
        velk_gfx_end(r->gfx);
    });
    ASSERT_GE(polys.size(), 2u);
    EXPECT_EQ(polys.front().blend, 1);
    EXPECT_EQ(polys.front().rgb[0], 0xff1400u); // each channel clamped
    const dumped_poly &tri = polys.back();
    EXPECT_EQ(tri.count, 3);
    EXPECT_EQ(tri.depth, 7);
    EXPECT_EQ(tri.rgb[2], 0x070809u);

    // Stage switches.
    EXPECT_EQ(in_hook("tick", "velk.stage.wind(true) velk.stage.hold_panorama() velk.stage.pano_form(3)"
                              " velk.stage.floor_row(4) velk.stage.floor_rows({1, 2, 3})"
                              " velk.stage.set_camera(1, 2, 3, 4, 5, 6) return velk.stage.smooth()"),
              r->scene->smooth ? "true" : "false");
    EXPECT_EQ(r->setup->wind, 1);
    EXPECT_EQ(r->scene->hold_panorama, 1);
    EXPECT_EQ(r->scene->form_given, 1);
    EXPECT_EQ(r->scene->form[1], 2);
    EXPECT_EQ(r->scene->form[2], 511);
    EXPECT_EQ(r->setup->stage.floor_row_base, 4);
    ASSERT_NE(r->setup->stage.floor_rows, nullptr);
    EXPECT_EQ(r->setup->stage.floor_rows[2], 3);
    EXPECT_EQ(r->setup->override_on, 1);
    EXPECT_EQ(r->setup->override_view[6], 0.0f);
    EXPECT_EQ(in_hook("tick", "velk.stage.release_panorama() velk.stage.pano_form() velk.stage.floor_rows(nil)"
                              " velk.stage.set_camera(1, 2, 3, 4, 5) return select('#', velk.stage.camera())"),
              "7");
    EXPECT_EQ(r->scene->hold_panorama, 0);
    EXPECT_EQ(r->scene->form_given, 0);
    EXPECT_EQ(r->setup->stage.floor_rows, nullptr);
    EXPECT_EQ(r->setup->override_on, 0);
    EXPECT_EQ(in_hook("tick", "return velk.stage.table('no such table')"), "nil");
}

} // namespace
