// The stage behaviours' API in a loaded round: the float maths, the stage
// mesh's rest frames and this frame's pose requests, views and projections,
// immediate drawing from a draw hook only, and the stage-wide switches.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "codec/texture.h"
#include "game/chart.h"
#include "game/cue.h"
#include "scene/stage_mod_fixture.h"
#include "scene/stage_scripts.h"
#include "model/dump_capture.h"
#include "script/api.h"
#include "support/log_lines.h"
#include "util/log.h"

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

    // Every function the content runtime holds is documented for --dump-api.
    const std::string names = lua_string("(function() local out = {} for m, t in pairs(velk) do"
                                         " if type(t) == 'table' then for n, f in pairs(t) do"
                                         " if type(f) == 'function' then out[#out + 1] = m .. ' ' .. n end end end end"
                                         " return table.concat(out, '\\n') end)()");
    int functions = 0;
    for (std::size_t at = 0; at < names.size();) {
        const std::size_t end = names.find('\n', at), space = names.find(' ', at);
        const std::string module = "velk." + names.substr(at, space - at);
        const std::string name = names.substr(space + 1, (end == std::string::npos ? names.size() : end) - space - 1);
        EXPECT_EQ(velk_api_has(module.c_str(), name.c_str()), 1) << module << "." << name;
        functions++;
        at = end == std::string::npos ? names.size() : end + 1;
    }
    EXPECT_GT(functions, 100);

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
                              " velk.stage.floor_row(4) velk.stage.floor_rows({1, 2, 3}) velk.stage.hold_clear()"
                              " velk.stage.set_camera(1, 2, 3, 4, 5, 6) return velk.stage.smooth()"),
              r->scene->smooth ? "true" : "false");
    EXPECT_EQ(r->setup->wind, 1);
    EXPECT_EQ(r->scene->hold_panorama, 1);
    EXPECT_EQ(r->scene->hold_clear, 1);
    EXPECT_EQ(r->scene->form_given, 1);
    EXPECT_EQ(r->scene->form[1], 2);
    EXPECT_EQ(r->scene->form[2], 511);
    EXPECT_EQ(r->setup->stage.floor_row_base, 4);
    ASSERT_NE(r->setup->stage.floor_rows, nullptr);
    EXPECT_EQ(r->setup->stage.floor_rows[2], 3);
    EXPECT_EQ(r->setup->override_on, 1);
    EXPECT_EQ(r->setup->override_view[6], 0.0f);
    // Once stepped, the camera answers the held placement, not the director's.
    velk_setup_step_camera(r->setup, 1);
    EXPECT_EQ(in_hook("tick", "return table.concat({velk.stage.camera()}, ' ')"), "1.0 2.0 3.0 4.0 5.0 6.0 0.0");
    // The mesh projection answers on the console's 512-wide screen, whatever
    // the picture's width.
    const std::string narrow = in_hook("tick", "return velk.view.project_camera(300, -200, 900)");
    r->scene->main.x_shift = 85;
    EXPECT_EQ(in_hook("tick", "return velk.view.project_camera(300, -200, 900)"), narrow);
    r->scene->main.x_shift = 0;
    EXPECT_EQ(in_hook("tick", "velk.stage.release_panorama() velk.stage.release_clear() velk.stage.pano_form() velk.stage.floor_rows(nil)"
                              " velk.stage.set_camera(1, 2, 3, 4, 5) return select('#', velk.stage.camera())"),
              "7");
    EXPECT_EQ(r->scene->hold_panorama, 0);
    EXPECT_EQ(r->scene->hold_clear, 0);
    EXPECT_EQ(r->scene->form_given, 0);
    EXPECT_EQ(r->setup->stage.floor_rows, nullptr);
    EXPECT_EQ(r->setup->override_on, 0);
    EXPECT_EQ(in_hook("tick", "return velk.stage.table('no such table')"), "nil");

    // The round's chart as the battle reads it.
    velk_chart_header h{};
    ASSERT_EQ(velk_chart_header_get(r->b->chart, &h), 1);
    char want[200];
    std::snprintf(want, sizeof want, "%d %d %.4f %.4f %d %d", h.beats, h.total_ticks, velk_chart_bpm(r->b->chart),
                  static_cast<double>(h.total_ticks) / h.beats, velk_chart_section_beats(r->b->chart, 1),
                  velk_chart_section_start(r->b->chart, 1));
    EXPECT_EQ(in_hook("tick", "local c = velk.stage.chart() return string.format('%d %d %.4f %.4f %d %d', c.beats,"
                              " c.total_ticks, c.bpm, c.ticks_per_beat, c.sections[2].beats, c.sections[2].start)"),
              want);
    const int chart = r->b->chart;
    r->b->chart = -1;
    EXPECT_EQ(in_hook("tick", "return velk.stage.chart()"), "nil");
    r->b->chart = chart;
}

std::vector<velk_cue> g_cues;
void record_cue(void *, const velk_cue *c)
{
    g_cues.push_back(*c);
}

// velk.immediate's draws past the frame's cap, all behaviours together, are
// dropped: the first time in a round with one line naming the script; each
// frame starts its count anew. (The quads are small: what large ones cover
// would end the call at its time first.)
TEST_F(StageApi, ImmediateDrawsPastTheFramesCapAreDropped)
{
    auto frame_of = [&](int quads) {
        const std::string body = "for i = 1, " + std::to_string(quads) +
                                 " do velk.immediate.colour_quad({-20, -10, 0}, {20, -10, 0}, {20, -50, 0},"
                                 " {-20, -50, 0}, 10, 20, 30) end";
        return dump_polys([&] {
                   velk_gfx_begin(r->gfx, 0);
                   EXPECT_EQ(in_hook("draw", body), "nil");
                   velk_gfx_end(r->gfx);
               })
            .size();
    };
    const std::size_t under = frame_of(VELK_STAGE_IMMEDIATE_DRAWS - 10), full = frame_of(VELK_STAGE_IMMEDIATE_DRAWS);
    ASSERT_GT(full, under);
    const std::string line = "stage script probe (mod stagetest): more than " +
                             std::to_string(VELK_STAGE_IMMEDIATE_DRAWS) +
                             " immediate draws in a frame: the rest are dropped";
    for (int frame = 0; frame < 2; frame++) {
        const std::uint32_t mark = velk_log_count();
        EXPECT_EQ(frame_of(VELK_STAGE_IMMEDIATE_DRAWS + 500), full) << frame;
        EXPECT_EQ(velk_test_logged(mark, line), frame == 0 ? 1 : 0) << frame;
    }
}

TEST_F(StageApi, DancerOffsetsLightsImagesAndSound)
{
    // Two offsets in one tick keep the one from before the first.
    EXPECT_EQ(in_hook("tick", "velk.dancer.offset(1, 5, 6, 7) velk.dancer.offset(1, 8, 9, 10) velk.dancer.offset(3, 1, 2, 3)"
                              " return table.concat({velk.dancer.offset(1)}, ' ')"),
              "8.0 9.0 10.0");
    EXPECT_EQ(r->setup->dancer_offset_prev[0][0], 0.0f);
    EXPECT_EQ(r->setup->offset_tick[0], 10);
    EXPECT_EQ(r->setup->dancer_offset[1][0], 0.0f);

    // The special dancer: none until a side is the giant (the sample
    // dancers have no special record); player 2's place and height.
    velk_battle_side &two = r->b->sides[1];
    EXPECT_EQ(in_hook("tick", "return velk.dancer.special()"), "nil");
    two.giant = 1;
    two.pos[0] = 100, two.pos[1] = -50, two.pos[2] = 200;
    EXPECT_EQ(in_hook("tick", "return table.concat({velk.dancer.special()}, ' ')"), "100 200 -50");
    EXPECT_EQ(in_hook("tick", "return tostring(velk.dancer.flag5(2))"), "false");
    two.giant_in_force = 1;
    EXPECT_EQ(in_hook("tick", "return table.concat({tostring(velk.dancer.flag5(1)), tostring(velk.dancer.flag5(2)),"
                              " tostring(velk.dancer.flag5(3))}, ' ')"),
              "false true false");
    EXPECT_EQ(in_hook("tick", "return velk.dancer.flag5('x')"),
              "error: bad argument #1 to 'flag5' (number expected, got string)");
    two.giant = two.giant_in_force = 0;

    // Lights: read and written while the scene's lights are in use.
    r->scene->lit = 0;
    EXPECT_EQ(in_hook("tick", "return velk.light.get(1)"), "nil");
    r->scene->lit = 1;
    EXPECT_EQ(in_hook("tick", "velk.light.set(2, {300, 20, -4}, {1, 2, 3, 4, 5, 6, 7, 8, 70000})"
                              " velk.light.column(2, 2, 100, 200, 300) velk.light.column(0, 3, 11, 12, 13)"
                              " velk.light.column(1, 4, 9, 9, 9)"
                              " local bk, m = velk.light.get(2) return table.concat(bk, ' ') .. ' / ' .. table.concat(m, ' ')"),
              "255 20 0 / 1 100 3 4 200 6 7 300 4464");
    EXPECT_EQ(r->setup->stage_light.lcm[2][2], 13);
    EXPECT_EQ(r->scene->stage_light.lcm[0][2], 11);
    EXPECT_EQ(in_hook("tick", "return velk.light.set(1, 5, {})"),
              "error: bad argument #2 to 'set' (table expected, got number)");

    // Images: the palette cyclers stop; a block copy within a stage image.
    EXPECT_EQ(in_hook("tick", "velk.vram.clut_cyclers(false) return velk.vram.composed_texture(999, 0)"), "0");
    EXPECT_EQ(r->setup->stage_anim.stop, 1);
    ASSERT_GT(r->setup->stage.texture_count, 0);
    const velk_texture *t = velk_gfx_texture(r->gfx, r->setup->stage.texture_ids[0]);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->format == VELK_TEXTURE_INDEXED && t->indexed && t->width >= 16 && t->height >= 4);
    const std::vector<std::uint8_t> before(t->indexed, t->indexed + t->width * t->height);
    EXPECT_EQ(in_hook("tick", "velk.vram.copy_block(0, 0, 0, 8, 0, 4, 4)"), "nil");
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(t->indexed[y * t->width + 8 + x], before[y * t->width + x]) << x << "," << y;
    EXPECT_EQ(t->indexed[12], before[12]);

    // Stage cues: the cue's own volume, or a left and right pair.
    g_cues.clear();
    velk_cue_set_sink(record_cue, nullptr);
    EXPECT_EQ(in_hook("tick", "velk.sound.play(-1, 7) velk.sound.play(2, 9, 100, 50)"), "nil");
    velk_cue_set_sink(nullptr, nullptr);
    ASSERT_EQ(g_cues.size(), 2u);
    EXPECT_EQ(g_cues[0].slot, -1);
    EXPECT_EQ(g_cues[0].id, 7);
    EXPECT_EQ(g_cues[0].volume, -1);
    EXPECT_EQ(g_cues[0].pair, 0);
    EXPECT_EQ(g_cues[1].volume, 100);
    EXPECT_EQ(g_cues[1].pair, 1);
    EXPECT_EQ(g_cues[1].volume_right, 50);
}

} // namespace
