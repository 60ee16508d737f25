// Scene drawing primitives under the console-exact overlay and the float
// overlay: corners, colours, depths with nudges, texture validity, screen polygons.
#include <gtest/gtest.h>

#include <cstring>

#include "model/clip.h"
#include "model/draw_capture.h"
#include "model/scene.h"
#include "model/scene_draw.h"
#include "util/mem.h"

namespace {

// Runs the scene's drawing calls against a small made-up scene and reads back the polygons that a
// capture recorded in place of a renderer. Expected corners come from projecting the same points
// directly through the scene's own overlay, so the two paths must agree on position and depth. The
// fixture's flag picks the console or the float overlay; a test that needs another scene setting
// changes it before drawing. The emitter's depth bias is the one state shared beyond a fixture, so
// the test that sets it also puts it back.
const velk_texture_id STAGE_TEXTURES[3] = {11, 0, 13};

// A scene (and its stage with three textures, the second of id 0) on the heap.
struct scene_fixture {
    // References are bound in declaration order, and overlay refers to a member of scene, so scene
    // has to stay declared before overlay.
    velk_scene &scene;
    velk_stage &stage;
    velk_projection &overlay;

    explicit scene_fixture(bool enhanced)
        : scene(*static_cast<velk_scene *>(velk_calloc(1, sizeof(velk_scene)))),
          stage(*static_cast<velk_stage *>(velk_calloc(1, sizeof(velk_stage)))), overlay(scene.overlay)
    {
        overlay = enhanced ? velk_projection_enhanced_overlay() : velk_projection_overlay();
        scene.stage = &stage;
        stage.texture_count = 3;
        std::memcpy(stage.texture_ids, STAGE_TEXTURES, sizeof STAGE_TEXTURES);
    }
    ~scene_fixture()
    {
        // The overlay lives inside the scene's block, so it must be destroyed before that block is
        // freed.
        velk_projection_destroy(&overlay);
        velk_free(&scene);
        velk_free(&stage);
    }
    // A copy would refer to the same heap blocks, and both destructors would free them.
    scene_fixture(const scene_fixture &) = delete;
    scene_fixture &operator=(const scene_fixture &) = delete;
};

// A camera 2000 units back, looking down +z.
velk_mat4 view_back()
{
    velk_mat4 v = mat_identity();
    // Element 11 is the z translation, so QUAD's corners at z 0 and 200 land at view depths 2000
    // and 2200, well beyond the near plane at 192.
    v.m[11] = 2000.0f;
    return v;
}

// The last two corners lie 200 units deeper, so the depths differ within one quad: (2000 x 341) >>
// 12 = 166 and (2200 x 341) >> 12 = 183. A single depth used for all four corners would be
// noticed.
const float QUAD[4][3] = {{-100, -100, 0}, {100, -100, 0}, {100, 100, 200}, {-100, 100, 200}};
const float U[4] = {0, 31, 31, 0}, V[4] = {0, 0, 15, 15};

// Computes the expected corner without going through the scene's drawing functions.
velk_proj_point project(const velk_projection &p, const velk_mat4 &view, const float pt[3])
{
    velk_proj_point r;
    p.project(&p, view, &r, p.user, pt[0], pt[1], pt[2]);
    return r;
}

} // namespace

TEST(SceneDraw, ColourQuadUnderTheConsoleOverlay)
{
    scene_fixture f(false);
    draw_capture cap;
    const std::uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 8, 7}};
    velk_scene_colour_quad(&f.scene, cap.gfx, view_back(), QUAD, colours, VELK_BLEND_HALF);
    ASSERT_EQ(cap.count(), 1);
    const velk_poly &q = cap.poly(0);
    EXPECT_EQ(q.count, 4);
    EXPECT_EQ(q.texture, 0);
    EXPECT_EQ(q.blend, VELK_BLEND_HALF);
    EXPECT_EQ(q.two_sided, 1);
    for (int i = 0; i < 4; i++) {
        velk_proj_point p = project(f.overlay, view_back(), QUAD[i]);
        EXPECT_EQ(q.x[i], p.x);
        EXPECT_EQ(q.y[i], p.y);
        EXPECT_EQ(q.depth[i], p.otz);
        EXPECT_EQ(q.r[i], colours[i][0]);
        EXPECT_EQ(q.g[i], colours[i][1]);
        EXPECT_EQ(q.b[i], colours[i][2]);
        EXPECT_EQ(q.w[i], 0.0f);
    }
}

// Under the float overlay the quad goes through the cutter: a corner behind the
// near plane makes a pentagon, drawn as three triangles.
TEST(SceneDraw, ColourQuadUnderTheFloatOverlayIsCut)
{
    scene_fixture f(true);
    // Has to be set before the draw: with the flag off, w stays 0, as the nudge test under this
    // overlay checks.
    f.scene.enhanced_texturing = 1;
    const std::uint8_t colours[4][3] = {{255, 255, 255}, {255, 255, 255}, {0, 0, 0}, {0, 0, 0}};
    velk_mat4 near_view = mat_identity();
    near_view.m[11] = 150.0f; // corners at view z 150, 150, 350, 350: the first two behind
    draw_capture whole, cut;
    velk_scene_colour_quad(&f.scene, whole.gfx, view_back(), QUAD, colours, 0);
    ASSERT_EQ(whole.count(), 1);
    for (int i = 0; i < 4; i++) {
        velk_proj_point p = project(f.overlay, view_back(), QUAD[i]);
        EXPECT_EQ(whole.poly(0).x[i], p.x);
        EXPECT_EQ(whole.poly(0).depth[i], p.otz);
        EXPECT_EQ(whole.poly(0).w[i], p.view_dist); // the texturing flag is handed on
    }
    velk_scene_colour_quad(&f.scene, cut.gfx, near_view, QUAD, colours, 0);
    // Cutting drops the two near corners and adds a point on each of the two edges that cross the
    // near plane: 2 + 2 = 4.
    ASSERT_EQ(cut.count(), 1); // two corners behind: still four corners
    for (int i = 0; i < 4; i++)
        EXPECT_GE(cut.poly(0).view_dist[i], 192.0f);
    // With the 150 offset the view depths are 150, 250, 350 and 350, so only the first corner is
    // nearer than 192. Three corners stay and two crossings are added, which makes the five.
    const float tilted[4][3] = {{-100, -100, 0}, {100, -100, 100}, {100, 100, 200}, {-100, 100, 200}};
    draw_capture fan;
    velk_scene_colour_quad(&f.scene, fan.gfx, near_view, tilted, colours, 0);
    EXPECT_EQ(fan.count(), 3); // one corner behind: a pentagon
}

TEST(SceneDraw, WorldQuadDepthsAndTextures)
{
    scene_fixture f(false);
    velk_mat4 v = mat_identity();
    // Corners at view z 121: the overlay's otz is (121 x 341) >> 12 = 10.
    const float flat[4][3] = {{-10, -10, 121}, {10, -10, 121}, {10, 10, 121}, {-10, 10, 121}};
    struct nudge_case {
        std::int32_t nudge, depth;
    };
    // A third of the nudge, without its fraction, comes off the depth of 10: 29 gives 10 - 9 = 1
    // and 30 gives 0. 300 would give -90 but stops at 0, while -30 pushes the quad back to 20.
    for (const nudge_case &c : {nudge_case{0, 10}, nudge_case{29, 1}, nudge_case{30, 0}, nudge_case{300, 0},
                                nudge_case{-30, 20}}) {
        draw_capture cap;
        velk_scene_world_quad(&f.scene, cap.gfx, v, flat, U, V, 2, 5, VELK_BLEND_ADD, 128, c.nudge);
        ASSERT_EQ(cap.count(), 1);
        const velk_poly &q = cap.poly(0);
        EXPECT_EQ(q.texture, 13);
        EXPECT_EQ(q.palette_row, 5);
        EXPECT_EQ(q.blend, VELK_BLEND_ADD);
        EXPECT_EQ(q.two_sided, 1);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(q.depth[i], c.depth) << "nudge " << c.nudge;
            EXPECT_EQ(q.u[i], U[i]);
            EXPECT_EQ(q.v[i], V[i]);
            EXPECT_EQ(q.r[i], 128);
            EXPECT_EQ(q.g[i], 128);
            EXPECT_EQ(q.b[i], 128);
        }
    }
    // Indices that name no texture: negative, beyond the count, an id of 0, no stage.
    draw_capture none;
    for (int index : {-1, 1, 3})
        velk_scene_world_quad(&f.scene, none.gfx, v, flat, U, V, index, 0, 0, 128, 0);
    // Index 0 names a valid texture, so only the missing stage can stop this draw. The fixture
    // keeps its own reference to the stage and still frees it.
    f.scene.stage = nullptr;
    velk_scene_world_quad(&f.scene, none.gfx, v, flat, U, V, 0, 0, 0, 128, 0);
    EXPECT_EQ(none.count(), 0);
}

// Under the float overlay the nudge raises the emitter's depth bias for the
// call only.
TEST(SceneDraw, WorldQuadNudgeUnderTheFloatOverlay)
{
    scene_fixture f(true);
    // A bias other than 0 shows that the call adds to what is there and then restores it, rather
    // than resetting it to 0.
    velk_emit_depth_bias = 4;
    draw_capture cap;
    velk_scene_world_quad(&f.scene, cap.gfx, view_back(), QUAD, U, V, 0, 0, 0, 200, 31);
    EXPECT_EQ(velk_emit_depth_bias.load(), 4);
    // Reset before the ASSERT below, which leaves the test on failure and would otherwise carry
    // the bias into later tests.
    velk_emit_depth_bias = 0;
    ASSERT_EQ(cap.count(), 1);
    for (int i = 0; i < 4; i++) {
        velk_proj_point p = project(f.overlay, view_back(), QUAD[i]);
        // The nudge of 31 counts as 10, on top of the bias of 4: a corner with otz 166 is drawn at
        // 152.
        EXPECT_EQ(cap.poly(0).depth[i], p.otz - 4 - 10);
        EXPECT_EQ(cap.poly(0).texture, 11);
        EXPECT_EQ(cap.poly(0).r[i], 200);
        EXPECT_EQ(cap.poly(0).u[i], U[i]);
        EXPECT_EQ(cap.poly(0).w[i], 0.0f); // the scene's texturing flag is off
    }
}

// Only the anchor point is projected. The corner offsets are added in screen pixels, unscaled by
// distance, and all four corners share the anchor's depth.
TEST(SceneDraw, SpriteAroundAProjectedPoint)
{
    for (bool enhanced : {false, true}) {
        scene_fixture f(enhanced);
        const std::int32_t dx[4] = {-8, 8, 8, -8}, dy[4] = {-16, -16, 0, 0};
        const float at[3] = {50, -30, 500};
        velk_proj_point a = project(f.overlay, view_back(), at);
        draw_capture cap;
        velk_scene_sprite(&f.scene, cap.gfx, view_back(), dx, dy, U, V, 0, at[0], at[1], at[2], 2, VELK_BLEND_SUB, 90,
                          0);
        velk_scene_sprite(&f.scene, cap.gfx, view_back(), dx, dy, U, V, 0, at[0], at[1], at[2], 2, 0, 90, 60);
        velk_scene_sprite(&f.scene, cap.gfx, view_back(), dx, dy, U, V, 3, at[0], at[1], at[2], 2, 0, 90, 0);
        ASSERT_EQ(cap.count(), 2); // index 3 of 3 textures draws nothing
        const velk_poly &q = cap.poly(0);
        EXPECT_EQ(q.texture, 11);
        EXPECT_EQ(q.palette_row, 2);
        EXPECT_EQ(q.blend, VELK_BLEND_SUB);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(q.x[i], a.x + dx[i]);
            EXPECT_EQ(q.y[i], a.y + dy[i]);
            EXPECT_EQ(q.depth[i], a.otz);
            EXPECT_EQ(q.r[i], 90);
            // The second sprite's nudge of 60 brings it 20 nearer in the ordering.
            EXPECT_EQ(cap.poly(1).depth[i], a.otz - 20);
        }
    }
}

TEST(SceneDraw, ScreenPolygons)
{
    scene_fixture f(false);
    const float x[4] = {10, 60, 60, 10}, y[4] = {10, 10, 40, 40}, u[4] = {0, 1, 2, 3}, v[4] = {4, 5, 6, 7};
    const std::uint8_t colours[4][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    const std::int32_t depths[4] = {100, 200, 300, 400};
    draw_capture cap;
    // A corner count of 2 is raised to 3, and the 9 further down is lowered to 4.
    velk_scene_screen_poly(&f.scene, cap.gfx, 2, x, y, u, v, colours, depths, 2, 99, 1, 0);
    // A negative stage index makes the call use the texture id given after it, here the marker for
    // the previous texture. The next call passes id 0 this way and still draws, without a texture.
    velk_scene_screen_poly(&f.scene, cap.gfx, 4, x, y, u, v, colours, depths, -1, VELK_TEXTURE_PREVIOUS, 0, 1);
    velk_scene_screen_poly(&f.scene, cap.gfx, 9, x, y, u, v, colours, depths, -5, 0, 0, 0);
    // Index 1 is a stage index whose id is 0, so the polygon is dropped; it doesn't fall back to
    // the 99 beside it.
    velk_scene_screen_poly(&f.scene, cap.gfx, 4, x, y, u, v, colours, depths, 1, 99, 0, 0); // id 0: nothing
    ASSERT_EQ(cap.count(), 3);
    EXPECT_EQ(cap.poly(0).count, 3);
    EXPECT_EQ(cap.poly(0).texture, 13); // a stage index; the id beside it is not used
    EXPECT_EQ(cap.poly(0).palette_row, 1);
    EXPECT_EQ(cap.poly(1).count, 4);
    EXPECT_EQ(cap.poly(1).texture, VELK_TEXTURE_PREVIOUS);
    EXPECT_EQ(cap.poly(1).blend, 1);
    EXPECT_EQ(cap.poly(2).count, 4);
    EXPECT_EQ(cap.poly(2).texture, 0);
    for (int k = 0; k < 3; k++) {
        const velk_poly &q = cap.poly(k);
        EXPECT_EQ(q.two_sided, 1);
        for (int i = 0; i < q.count; i++) {
            EXPECT_EQ(q.x[i], x[i]);
            EXPECT_EQ(q.y[i], y[i]);
            EXPECT_EQ(q.u[i], u[i]);
            EXPECT_EQ(q.v[i], v[i]);
            EXPECT_EQ(q.r[i], colours[i][0]);
            EXPECT_EQ(q.b[i], colours[i][2]);
            // The caller's depths arrive unchanged, with no projection or nudge applied.
            EXPECT_EQ(q.depth[i], depths[i]);
        }
    }
}

TEST(SceneDraw, ProjectAndViewDepth)
{
    scene_fixture f(false);
    velk_proj_point r;
    velk_scene_project(&f.scene, view_back(), &r, 100, 0, 0);
    EXPECT_EQ(r.x, 256.0f + 19.0f); // 100 x 384 / 2000 = 19.2
    EXPECT_EQ(r.y, 128.0f);
    EXPECT_EQ(r.otz, (2000 * 341) >> 12);
    // This depth is a plain quarter of the view z and keeps its fraction: 100 / 4 = 25 and (2000 -
    // 1) / 4 = 499.75. The projected otz above uses 341 / 4096 and whole numbers, so the two
    // aren't interchangeable.
    EXPECT_EQ(velk_scene_view_otz(mat_identity(), 5, 5, 100), 25.0f);
    EXPECT_EQ(velk_scene_view_otz(view_back(), 0, 0, -1), 499.75f);
}
