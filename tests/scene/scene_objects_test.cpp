// The stage behaviours' velk.scene lists: what the constructors and setters
// refuse, moves drawn between their tick positions, each kind's polygons,
// the drawing passes and rigs.
#include "scene/objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <lua.hpp>
#include <string>
#include <vector>

#include "game/battle.h"
#include "model/dump_capture.h"
#include "model/scene.h"
#include "round/setup.h"
#include "script/script.h"
#include "support/sample_battle.h"
#include "util/mem.h"

namespace {

struct SceneObjects : testing::Test {
    velk_script *rt = velk_script_create(nullptr, 0);
    lua_State *L = velk_script_state(rt);
    velk_gfx *gfx = velk_gfx_create(512, 256);
    velk_scene *scene = static_cast<velk_scene *>(velk_calloc(1, sizeof(velk_scene)));
    velk_setup *setup = static_cast<velk_setup *>(velk_calloc(1, sizeof(velk_setup)));
    sample_battle::battle_ptr b = sample_battle::new_battle();
    velk_mat4 view = mat_identity();

    void SetUp() override
    {
        velk_scene_init(scene);
        setup->scene = scene;
        setup->battle = b.get();
        velk_objects_register(L);
        velk_objects_reset();
        bind(0, 0.0f);
    }
    void TearDown() override
    {
        velk_objects_reset();
        velk_objects_bind(nullptr);
        velk_scene_free(scene);
        velk_free(scene);
        velk_free(setup);
        velk_gfx_destroy(gfx);
        velk_script_destroy(rt);
    }

    void bind(int owner, float fraction, int tier = 0)
    {
        const velk_objects_binding binding{setup, b.get(), gfx, &view, fraction, owner, tier};
        velk_objects_bind(&binding);
    }
    // Runs code; "" on success, else Lua's message.
    std::string run(const std::string &code)
    {
        std::string err;
        if (luaL_dostring(L, code.c_str()) != LUA_OK)
            err = lua_tostring(L, -1);
        lua_settop(L, 0);
        return err;
    }
    std::string value(const std::string &expr)
    {
        if (luaL_dostring(L, ("return tostring(" + expr + ")").c_str()) != LUA_OK) {
            std::string e = lua_tostring(L, -1);
            lua_settop(L, 0);
            const std::size_t at = e.find("]:1: ");
            return "error: " + (at == std::string::npos ? e : e.substr(at + 5));
        }
        std::string v = lua_tostring(L, -1);
        lua_settop(L, 0);
        return v;
    }
    std::vector<dumped_poly> draw(int owner = 0, int pass = 0)
    {
        return dump_polys([&] {
            velk_gfx_begin(gfx, 0);
            velk_objects_draw(owner, pass);
            velk_gfx_end(gfx);
        });
    }
    void at_tick(std::uint32_t t, float fraction)
    {
        b->clock.tick = t;
        bind(0, fraction);
    }
};

// Where a billboard's top left corner lands.
float left_of(const dumped_poly &p)
{
    return p.x[0];
}

TEST_F(SceneObjects, ConstructorsAndSettersRefuseWhatTheyCannotHold)
{
    const struct {
        const char *expr;
        const char *want;
    } cases[] = {
        {"velk.scene.billboards(0)", "nil"},
        {"velk.scene.billboards(4097)", "nil"},
        {"velk.scene.billboards(4096)", "1"},
        {"velk.scene.quads(2, 7)", "2"},
        {"velk.scene.lines(2, { style = 'taper', width = 300 })", "3"},
        {"velk.scene.quads(2, { bins = 1.5 })", "error: bad argument #2 to 'quads' (option bins must be an integer)"},
        {"velk.scene.billboard(1, 1, 'x', 0, 0, 0, 0, 8, 8, 128, 0, -1, 0)",
         "error: bad argument #3 to 'billboard' (number expected, got string)"},
        {"velk.scene.quad(2, 1, {0, 0, 1000}, 5)", "error: bad argument #4 to 'quad' (table expected, got number)"},
        {"velk.scene.billboards(2, { style = 'taper', near = 'x' })",
         "error: bad argument #2 to 'billboards' (option near must be an integer)"},
        {"velk.scene.rig(0)", "nil"}, // no stage is loaded
    };
    for (const auto &c : cases)
        EXPECT_EQ(value(c.expr), c.want) << c.expr;

    // A billboard setter on a quad list, an index outside the list, or a
    // handle that is no list does nothing.
    EXPECT_EQ(run("velk.scene.billboard(2, 1, 0, 0, 1000, 0, 0, 8, 8, 128, 0, -1, 0)"
                  "velk.scene.billboard(1, 0, 0, 0, 1000, 0, 0, 8, 8, 128, 0, -1, 0)"
                  "velk.scene.billboard(1, 4097, 0, 0, 1000, 0, 0, 8, 8, 128, 0, -1, 0)"
                  "velk.scene.billboard(nil, 1, 0, 0, 1000, 0, 0, 8, 8, 128, 0, -1, 0)"
                  "velk.scene.billboard_at(99, 1, 0, 0, 0)"),
              "");
    EXPECT_TRUE(draw().empty());

    // Up to 32 lists; none while no behaviour is current.
    EXPECT_EQ(run("for i = 4, 32 do assert(velk.scene.tris(1) == i) end"), "");
    EXPECT_EQ(value("velk.scene.tris(1)"), "nil");
    velk_objects_reset();
    velk_objects_bind(nullptr);
    EXPECT_EQ(value("velk.scene.tris(1)"), "nil");
    bind(0, 0.0f);
    EXPECT_EQ(value("velk.scene.tris(1)"), "1");
}

TEST_F(SceneObjects, MovesAreDrawnBetweenTheirTickPositions)
{
    scene->smooth = 1;
    // Billboard 1 moves; billboard 2 is placed anew where 1 should be drawn.
    at_tick(10, 0.0f);
    ASSERT_EQ(run("set = velk.scene.billboards(2)"
                  "velk.scene.billboard(set, 1, 0, 0, 1000, 0, 0, 8, 8, 256, 0, -1, 0)"),
              "");
    at_tick(12, 0.0f);
    ASSERT_EQ(run("velk.scene.billboard_at(set, 1, 80, 0, 1000)"), "");
    const struct {
        std::uint32_t tick;
        float fraction;
        int smooth;
        double want_x;
    } frames[] = {
        {12, 0.5f, 1, 20.0}, // a quarter of the way over the two ticks
        {13, 0.0f, 1, 40.0}, // halfway
        {14, 0.0f, 1, 80.0}, // there
        {12, 0.5f, 0, 80.0}, // no smoothing: the current place
    };
    for (const auto &f : frames) {
        scene->smooth = static_cast<std::uint8_t>(f.smooth);
        at_tick(f.tick, f.fraction);
        ASSERT_EQ(run("velk.scene.billboard(set, 2, " + std::to_string(f.want_x) + ", 0, 1000, 0, 0, 8, 8, 256, 0, -1, 0)"),
                  "");
        const auto polys = draw();
        ASSERT_EQ(polys.size(), 2u) << f.tick;
        EXPECT_FLOAT_EQ(left_of(polys[0]), left_of(polys[1])) << f.tick << " " << f.fraction;
        EXPECT_GT(left_of(polys[1]), 0.0f);
    }
    scene->smooth = 1;

    // Placed anew with billboard(), it never blends from where it was.
    at_tick(20, 0.0f);
    ASSERT_EQ(run("velk.scene.billboard(set, 1, 0, 0, 1000, 0, 0, 8, 8, 256, 0, -1, 0)"), "");
    at_tick(21, 0.0f);
    ASSERT_EQ(run("velk.scene.billboard(set, 1, 80, 0, 1000, 0, 0, 8, 8, 256, 0, -1, 0)"
                  "velk.scene.billboard(set, 2, 80, 0, 1000, 0, 0, 8, 8, 256, 0, -1, 0)"),
              "");
    at_tick(21, 0.5f);
    auto polys = draw();
    ASSERT_EQ(polys.size(), 2u);
    EXPECT_FLOAT_EQ(left_of(polys[0]), left_of(polys[1]));

    // A spawn after a move two ticks ago: the next move blends from the
    // spawn point over the ticks since that move.
    at_tick(30, 0.0f);
    ASSERT_EQ(run("velk.scene.billboard_at(set, 1, 100, 0, 1000)"), "");
    at_tick(32, 0.0f);
    ASSERT_EQ(run("velk.scene.billboard_spawn(set, 1, 0, 0, 1000) velk.scene.billboard_at(set, 1, 40, 0, 1000)"
                  "velk.scene.billboard(set, 2, 10, 0, 1000, 0, 0, 8, 8, 256, 0, -1, 0)"),
              "");
    at_tick(32, 0.5f);
    polys = draw();
    ASSERT_EQ(polys.size(), 2u);
    EXPECT_FLOAT_EQ(left_of(polys[0]), left_of(polys[1]));
}

TEST_F(SceneObjects, EachKindDrawsItsPolygons)
{
    // A quad seen from its front (clockwise on screen) and from behind.
    const char *front = "{-100, -100, 1000}, {100, -100, 1000}, {100, 100, 1000}, {-100, 100, 1000}";
    const char *back = "{-100, -100, 1000}, {-100, 100, 1000}, {100, 100, 1000}, {100, -100, 1000}";
    const struct {
        std::string make;
        int pass;
        std::size_t polys;
        int corners; // of the first polygon
        int texture; // of the first polygon, -1: not checked
        float u0;    // of the first polygon's first corner, -1: not checked
    } cases[] = {
        {std::string("s = velk.scene.quads(1) velk.scene.quad(s, 1, ") + front + ", 0, 31, 0, 31, -1, 'frame', 0, 'opaque')",
         0, 1, 4, VELK_TEXTURE_PREVIOUS, 0.0f},
        {std::string("s = velk.scene.quads(1, { cull = true }) velk.scene.quad(s, 1, ") + back +
             ", 0, 31, 0, 31, -1, 0, 0, 'opaque')",
         0, 0, 0, -1, -1.0f},
        {std::string("s = velk.scene.quads(1) velk.scene.quad(s, 1, ") + back + ", 0, 31, 0, 31, -1, 0, 0, 'opaque', 40, 71)",
         0, 1, 4, -1, 40.0f},
        {std::string("s = velk.scene.quads(1) velk.scene.quad(s, 1, ") + front + ", 0, 31, 0, 31, -1, 0, 0, 'opaque', 40, 71)",
         0, 1, 4, -1, 0.0f},
        {std::string("s = velk.scene.quads(1, { tri = true }) velk.scene.quad(s, 1, ") + front +
             ", 0, 31, 0, 31, -1, 0, 0, 'opaque')",
         0, 1, 3, -1, -1.0f},
        // A line shorter than half a pixel draws nothing; a longer one is a
        // quad of width 1; a tapered one a triangle.
        {"s = velk.scene.lines(1) velk.scene.line(s, 1, 0, 0, 1000, 0.1, 0, 1000, 'additive', 255, 0, 0)", 0, 0, 0, -1,
         -1.0f},
        {"s = velk.scene.lines(1) velk.scene.line(s, 1, 0, 0, 1000, 200, 0, 1000, 'additive', 255, 0, 0)", 0, 1, 4, 0,
         -1.0f},
        {"s = velk.scene.lines(1, { style = 'taper', width = 2500 }) "
         "velk.scene.line(s, 1, 0, 0, 1000, 0, 200, 1000, 'opaque', 255, 0, 0)",
         0, 1, 3, 0, -1.0f},
        {"s = velk.scene.tris(1) velk.scene.tri(s, 1, 0, 0, 1000, 100, 0, 1000, 0, 100, 1000, 'opaque',"
         " 255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9)",
         0, 2, 3, 0, -1.0f},
        // The flare's light straight ahead (the view looks along +z).
        {"s = velk.scene.flares(2, { light = {0, 0, 4096} }) velk.scene.flare_point(s, 1, 0, 0, 2000)", 0, 3, 4, 0,
         0.0f},
        {"s = velk.scene.flares(2, { light = {0, 0, -4096} }) velk.scene.flare_point(s, 1, 0, 0, 2000)", 0, 0, 0, -1,
         -1.0f},
        {"s = velk.scene.flares(2, { light = {0, 0, 3000} }) velk.scene.flare_point(s, 1, 0, 0, 2000)", 0, 0, 0, -1,
         -1.0f},
        // Lists drawn after the draw hook or in the late pass.
        {"s = velk.scene.lines(1, { after = true }) velk.scene.line(s, 1, 0, 0, 1000, 200, 0, 1000, 'opaque', 1, 2, 3)",
         1, 1, 4, 0, -1.0f},
        {"s = velk.scene.lines(1, { late = true, after = true }) "
         "velk.scene.line(s, 1, 0, 0, 1000, 200, 0, 1000, 'opaque', 1, 2, 3)",
         2, 1, 4, 0, -1.0f},
    };
    for (const auto &c : cases) {
        velk_objects_reset();
        ASSERT_EQ(run(c.make), "") << c.make;
        for (int pass = 0; pass < 3; pass++) {
            const auto polys = draw(0, pass);
            if (pass != c.pass) {
                EXPECT_TRUE(polys.empty()) << c.make << " pass " << pass;
                continue;
            }
            ASSERT_EQ(polys.size(), c.polys) << c.make;
            if (polys.empty())
                continue;
            EXPECT_EQ(polys[0].count, c.corners) << c.make;
            if (c.texture != -1) {
                EXPECT_EQ(polys[0].texture, c.texture) << c.make;
            }
            if (c.u0 >= 0.0f) {
                EXPECT_EQ(polys[0].u[0], c.u0) << c.make;
            }
        }
        // Another behaviour's passes never draw them.
        EXPECT_TRUE(draw(1, c.pass).empty()) << c.make;
        // Its behaviour switched off, they go with it; another's dropping
        // leaves them.
        velk_objects_drop(1);
        EXPECT_EQ(draw(0, c.pass).size(), c.polys) << c.make;
        velk_objects_drop(0);
        EXPECT_TRUE(draw(0, c.pass).empty()) << c.make;
    }

    // The tapered line's base is width / otz + 1 either side of end a.
    velk_objects_reset();
    ASSERT_EQ(run("s = velk.scene.lines(1, { style = 'taper', width = 2500 }) "
                  "velk.scene.line(s, 1, 0, 0, 1000, 0, 200, 1000, 'opaque', 255, 0, 0)"),
              "");
    auto polys = draw();
    ASSERT_EQ(polys.size(), 1u);
    EXPECT_FLOAT_EQ(polys[0].x[1] - polys[0].x[0], 2.0f * (2500 / 250 + 1));
    EXPECT_EQ(polys[0].rgb[0], 0xff0000u);

    // A cone draws additive bands and its floor spot, only from its tier on.
    velk_objects_reset();
    ASSERT_EQ(run("s = velk.scene.cones(2, { tier = 1 }) velk.scene.cone_show(s, 1, true)"), "");
    view.m[7] = -2000.0f; // the cone hangs in front of the eye
    view.m[11] = 3000.0f;
    EXPECT_TRUE(draw().empty());
    bind(0, 0.0f, 1);
    polys = draw();
    ASSERT_GT(polys.size(), 16u);
    for (const auto &p : polys)
        EXPECT_EQ(p.blend, 1);
}

TEST_F(SceneObjects, RigsCarryTheirLists)
{
    setup->stage_loaded = 1;
    setup->stage.mesh.node_count = 2;
    setup->stage.mesh.nodes[1].rest = mat_translate(0.0f, 0.0f, 1000.0f);
    ASSERT_EQ(value("velk.scene.rig(2)"), "nil");
    ASSERT_EQ(value("velk.scene.rig(1)"), "1");
    ASSERT_EQ(run("for i = 2, 8 do assert(velk.scene.rig(0) == i) end"), "");
    EXPECT_EQ(value("velk.scene.rig(0)"), "nil");
    EXPECT_EQ(velk_objects_rig_count(), 8);

    // A rig list's point (0, 0, 0) is the node's rest point, moved by the
    // rig; a follow list's points are moved back to the blended rig. The
    // plain list holds where each should land.
    scene->smooth = 1;
    at_tick(10, 0.0f);
    ASSERT_EQ(run("on = velk.scene.billboards(1, { rig = 1 }) follow = velk.scene.billboards(1, { rig = 1, follow = 1 })"
                  "plain = velk.scene.billboards(2)"
                  "velk.scene.billboard(on, 1, 0, 0, 0, 0, 0, 8, 8, 256, 0, -1, 0)"
                  "velk.scene.billboard(follow, 1, 100, 0, 1000, 0, 0, 8, 8, 256, 0, -1, 0)"
                  "velk.scene.rig_yaw_scale(1, 0, 4096, 0, 0)"),
              "");
    at_tick(12, 0.0f);
    ASSERT_EQ(run("velk.scene.rig_yaw_scale(1, 0, 4096, 100, 0)"
                  "velk.scene.billboard(plain, 1, 25, 0, 1000, 0, 0, 8, 8, 256, 0, -1, 0)"
                  "velk.scene.billboard(plain, 2, 25, 0, 1000, 0, 0, 8, 8, 256, 0, -1, 0)"),
              "");
    at_tick(12, 0.5f); // the rig is a quarter of the way: dx 25
    auto polys = draw();
    ASSERT_EQ(polys.size(), 4u);
    EXPECT_FLOAT_EQ(left_of(polys[0]), left_of(polys[2]));
    EXPECT_FLOAT_EQ(left_of(polys[1]), left_of(polys[3]));

    // A yaw from 4000 to 100 turns through 0: halfway it is 2, so the point
    // (0, 0, 200) in the rig's frame lands just beside the rest point + 200.
    at_tick(20, 0.0f);
    ASSERT_EQ(run("velk.scene.rig_yaw_scale(1, 4000, 4096, 0, 0) velk.scene.billboard(on, 1, 0, 0, 200, 0, 0, 8, 8, 256, 0, -1, 0)"),
              "");
    at_tick(21, 0.0f);
    ASSERT_EQ(run("velk.scene.rig_yaw_scale(1, 100, 4096, 0, 0)"), "");
    at_tick(21, 0.5f);
    const double a = 2.0 * 6.283185307179586 / 4096.0;
    ASSERT_EQ(run("velk.scene.billboard(plain, 1, " + std::to_string(200.0 * std::sin(a)) + ", 0, " +
                  std::to_string(1000.0 + 200.0 * std::cos(a)) + ", 0, 0, 8, 8, 256, 0, -1, 0)"),
              "");
    polys = draw();
    ASSERT_EQ(polys.size(), 4u);
    EXPECT_NEAR(left_of(polys[0]), left_of(polys[2]), 0.01f);
}

} // namespace
