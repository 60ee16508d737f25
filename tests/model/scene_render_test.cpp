// The scene render's parts on small hand-made scenes: floor tiles and their
// depth rules, panorama slots and quad order, stage node drivers and smoothing,
// draw groups and hide switches, light fades and the blending between ticks.
#include <gtest/gtest.h>

#include <cmath>

#include "model/actor_fixture.h"
#include "model/clip.h"
#include "model/draw_capture.h"
#include "model/dump_capture.h"
#include "model/floor.h"
#include "model/scene_local.h"
#include "model/scene_render.h"
#include "model/stage.h"

namespace {

// A scene with an empty stage record beside it.
struct scene_holder : mdt::scene_holder {
    velk_stage *stage;
    scene_holder() : stage(static_cast<velk_stage *>(velk_calloc(1, sizeof(velk_stage)))) { s->exact = s->camera.exact = 1; }
    ~scene_holder()
    {
        velk_stage_free(stage);
        velk_free(stage);
    }
    scene_holder(const scene_holder &) = delete;
    scene_holder &operator=(const scene_holder &) = delete;
    void enhance()
    {
        velk_projection_destroy(&s->main);
        s->main = velk_projection_enhanced();
        s->exact = 0;
    }
};

// A view looking along -z from an eye at (0, eye_y, eye_z): world x to the
// right, world y up on the screen.
velk_mat4 straight_view(float eye_y, float eye_z)
{
    velk_mat4 v = mat_identity();
    v.m[5] = -1.0f;  // screen y goes down
    v.m[10] = -1.0f; // looking along -z
    v.m[7] = eye_y;
    v.m[11] = eye_z;
    return v;
}

// ---------------------------------------------------------------------------
// Floor

struct floor_scene : scene_holder {
    velk_floor_tiles tiles{};
    floor_scene(int cols, int rows, int step)
    {
        tiles.x0 = -static_cast<std::int16_t>(cols * step / 2);
        tiles.z0 = -400;
        tiles.step = static_cast<std::int16_t>(step);
        tiles.cols = static_cast<std::uint8_t>(cols);
        tiles.rows = static_cast<std::uint8_t>(rows);
        tiles.colour[0] = 100;
        tiles.colour[1] = 120;
        tiles.colour[2] = 140;
        for (int t = 0; t < cols * rows; t++) {
            const std::uint8_t uv[8] = {0, 0, 31, 0, 0, 31, 31, 31};
            std::memcpy(tiles.tiles[t], uv, 8);
            tiles.tiles[t][8] = static_cast<std::uint8_t>(t % 3);
        }
        stage->texture_count = 1;
        stage->texture_ids[0] = 7;
        stage->floor_tiles = &tiles;
        stage->floor_texture = 0;
        s->stage = stage;
    }
};

TEST(SceneFloor, TilesInFrontOfTheConsolesNearLimitAreDropped)
{
    // A single tile whose sample point (its far-left corner, row 0) lies at
    // view depth 383 or 384: (zv >> 2) - 96 must be 0..4095.
    for (int zv : {383, 384}) {
        for (int bias : {-1, 10}) {
            floor_scene f(1, 1, 200);
            f.stage->floor_bias = bias;
            f.s->view.matrix = straight_view(150.0f, static_cast<float>(zv - 400));
            f.s->view.desc.eye = v3(0, 150, static_cast<float>(zv - 400));
            draw_capture cap;
            velk_scene_render(f.s, cap.gfx);
            SCOPED_TRACE(testing::Message() << "depth " << zv << " bias " << bias);
            if (zv == 383) {
                EXPECT_EQ(cap.count(), 0);
                continue;
            }
            ASSERT_EQ(cap.count(), 1);
            const velk_poly &p = cap.poly(0);
            EXPECT_EQ(p.texture, 7);
            EXPECT_EQ(p.palette_row, 0);
            EXPECT_EQ(p.r[0], 100);
            if (bias < 0) {
                EXPECT_EQ(p.depth[0], 65520);
                EXPECT_EQ(p.depth_flags, 0);
            } else {
                EXPECT_EQ(p.depth[0], ((bias + 96) * 1364) >> 12);
                EXPECT_EQ(p.depth_flags, 1);
                EXPECT_EQ(p.explicit_depth, static_cast<float>(p.depth[0]));
            }
        }
    }
}

TEST(SceneFloor, QuadsGoRoundAndOffscreenOnesAreDropped)
{
    floor_scene f(4, 3, 150);
    f.s->view.matrix = straight_view(300.0f, 1500.0f);
    f.s->view.desc.eye = v3(0, 300, 1500);
    draw_capture cap;
    velk_scene_render(f.s, cap.gfx);
    ASSERT_EQ(cap.count(), 12);
    for (int i = 0; i < cap.count(); i++) {
        const velk_poly &p = cap.poly(i);
        // Near-right, far-right, far-left, near-left: a ring.
        EXPECT_LT(p.y[2], p.y[3]);
        EXPECT_GT(p.x[0], p.x[3]);
        EXPECT_EQ(p.palette_row, i % 3);
        EXPECT_EQ(p.u[0], 31.0f);
        EXPECT_EQ(p.v[0], 31.0f);
    }
    // Moved far to the left of the picture the tiles are not drawn, and with
    // the eye under a floor seen only from above the floor is skipped.
    f.s->view.matrix.m[3] = -5000.0f;
    draw_capture left;
    velk_scene_render(f.s, left.gfx);
    EXPECT_EQ(left.count(), 0);
    f.s->view.matrix.m[3] = 0.0f;
    f.tiles.eye_above = 1;
    f.s->view.desc.eye.y = -10.0f;
    draw_capture below;
    velk_scene_render(f.s, below.gfx);
    EXPECT_EQ(below.count(), 0);
}

TEST(SceneFloor, EnhancedTilesAreCutWithTheFarDepth)
{
    floor_scene f(2, 2, 300);
    f.enhance();
    f.stage->floor_bias = -1;
    // The eye stands over the floor's near edge: the tiles reach behind it.
    f.s->view.matrix = straight_view(200.0f, 100.0f);
    f.s->view.desc.eye = v3(0, 200, 100);
    f.s->floor_all_depths = 1;
    draw_capture cap;
    velk_scene_render(f.s, cap.gfx);
    ASSERT_GT(cap.count(), 0);
    for (int i = 0; i < cap.count(); i++)
        for (int c = 0; c < cap.poly(i).count; c++) {
            EXPECT_EQ(cap.poly(i).depth[c], 65520);
            EXPECT_EQ(cap.poly(i).view_dist[c], 0.0f);
        }
    EXPECT_EQ(velk_near_cut_depth.load(), -1);
}

// ---------------------------------------------------------------------------
// Panorama

struct pano_calls {
    std::vector<std::pair<int, int>> asked; // band, slot
    int textured = 1;
};
pano_calls g_pano;

// Three quads a slot, each marked by its number in u.
int pano_hook(void *, int band, int slot, velk_pano_quad *quads, int capacity)
{
    g_pano.asked.push_back({band, slot});
    EXPECT_EQ(capacity, VELK_PANO_QUADS);
    for (int q = 0; q < 3; q++) {
        velk_pano_quad &p = quads[q];
        std::memset(&p, 0, sizeof p);
        const std::int16_t across[4] = {0, 256, 0, 256}, down[4] = {0, 0, 256, 256};
        std::memcpy(p.band, across, sizeof across);
        std::memcpy(p.row, down, sizeof down);
        p.texture = q == 0 && !g_pano.textured ? -1 : (q == 2 ? 1 : 0);
        for (int c = 0; c < 4; c++)
            p.u[c] = static_cast<std::uint8_t>(10 * slot + q);
    }
    return 3;
}

struct pano_scene : scene_holder {
    explicit pano_scene(int by_index)
    {
        s->stage = stage;
        s->pano.layers = 2;
        s->pano.dist[0] = 4;
        s->pano.dist[1] = 3;
        s->pano.by_index = static_cast<std::uint8_t>(by_index);
        s->pano.bands[0] = velk_pano_form{0, 2, 511};
        s->pano.bands[1] = velk_pano_form{0, 2, 511};
        s->pano_quads = pano_hook;
        s->pano_textures[0] = 11;
        s->pano_textures[1] = 12;
        s->view.matrix = straight_view(500.0f, 3000.0f);
        g_pano = pano_calls{};
    }
};

TEST(ScenePanorama, SlotsAndTheOrderOfTheirQuads)
{
    // Columns 5..0 with the first at -4 use slots (h - 4) & 3 by index, else & 1;
    // each slot is asked once a band.
    for (int by_index : {1, 0}) {
        pano_scene p(by_index);
        draw_capture cap;
        const std::vector<dumped_poly> polys = dump_polys([&] { velk_scene_render(p.s, cap.gfx); });
        const std::vector<std::pair<int, int>> want =
            by_index ? std::vector<std::pair<int, int>>{{0, 1}, {0, 0}, {0, 3}, {0, 2}, {1, 1}, {1, 0}, {1, 3}, {1, 2}}
                     : std::vector<std::pair<int, int>>{{0, 1}, {0, 0}, {1, 1}, {1, 0}};
        EXPECT_EQ(g_pano.asked, want);
        ASSERT_EQ(polys.size(), 2u * 6 * 3);
        // Rows interleave over the visible columns; a textured list is drawn
        // from its end; band 0 sorts behind band 1.
        for (int i = 0; i < static_cast<int>(polys.size()); i++) {
            const dumped_poly &poly = polys[static_cast<std::size_t>(i)];
            const int band = i / 18, row = (i % 18) / 6, column = 5 - (i % 6);
            const int slot = (column - 4) & (by_index ? 3 : 1);
            EXPECT_EQ(static_cast<int>(poly.u[0]), 10 * slot + (2 - row)) << i;
            EXPECT_EQ(poly.depth, 0xFFFE - band);
            EXPECT_EQ(poly.texture, row == 0 ? 12 : 11);
            EXPECT_EQ(poly.group, "stage");
        }
    }
    // An untextured first quad is a background drawn first (0, 2, 1); a
    // texture whose id is 0 is not drawn; without interleaving each column's
    // rows come together.
    pano_scene p(0);
    g_pano.textured = 0;
    p.s->pano_textures[1] = 0;
    velk_scene_pano_interleave = 0;
    draw_capture cap;
    const std::vector<dumped_poly> polys = dump_polys([&] { velk_scene_render(p.s, cap.gfx); });
    velk_scene_pano_interleave = 1;
    ASSERT_EQ(polys.size(), 2u * 6 * 2);
    for (int i = 0; i < static_cast<int>(polys.size()); i++) {
        const int column = 5 - (i % 12) / 2, order = i % 2;
        EXPECT_EQ(static_cast<int>(polys[static_cast<std::size_t>(i)].u[0]), 10 * ((column - 4) & 1) + order) << i;
    }
}

// ---------------------------------------------------------------------------
// Stage nodes

// A stage of a root, an arm of two parts and a lamp, boxes on each.
sd_model stage_model()
{
    sd_model m;
    const int parents[4] = {-1, 0, 1, 0};
    const int trans[4][3] = {{0, 0, 0}, {0, 300, 0}, {0, 400, 200}, {500, 0, 0}};
    for (int i = 0; i < 4; i++) {
        m.nodes.push_back(sd_mnode_make(parents[i], SD_NODE_MESH, trans[i][0], trans[i][1], trans[i][2]));
        acf::add_box(m.nodes.back(), 60);
    }
    m.nodes[1].rot[1] = 100;
    return m;
}

struct stage_scene : scene_holder {
    sd_bytes data;
    stage_scene() : data(sd_model_build(stage_model(), nullptr))
    {
        EXPECT_EQ(velk_mesh_load(&stage->mesh, data.data(), data.size()), 1);
        s->stage = stage;
        s->view.matrix = straight_view(300.0f, 2500.0f);
        s->view.desc.eye = v3(0, 300, 2500);
    }
    // The stage's faces by node, as drawn.
    std::vector<int> drawn_nodes()
    {
        draw_capture cap;
        std::vector<int> nodes;
        for (const dumped_poly &p : dump_polys([&] { velk_scene_render(s, cap.gfx); }))
            if (p.group == "stage" && !p.culled)
                nodes.push_back(p.tag);
        return nodes;
    }
};

bool quantised(const velk_mat4 &m)
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            if (std::fabs(m.m[4 * r + c] * 4096.0f - std::round(m.m[4 * r + c] * 4096.0f)) > 1e-3f)
                return false;
    return true;
}

// The stage's view matrix of a node as the render computes it.
velk_mat4 node_view(stage_scene &st, int node)
{
    velk_mat4 views[VELK_MESH_NODES];
    std::uint8_t hidden[VELK_MESH_NODES];
    scene_stage_nodes(st.s, st.s->view.matrix, views, hidden);
    return views[node];
}

TEST(SceneNodes, DriversInOrder)
{
    stage_scene st;
    // The console's own hinge (about x, no pivot) keeps to 4.12 integers;
    // with a z turn too the float hinge takes over.
    st.s->drivers[0] = velk_node_driver{1, 1, -1, {300, 0, 0}, {}, {}, 0};
    st.s->driver_count = 1;
    EXPECT_TRUE(quantised(node_view(st, 2)));
    st.s->drivers[0].angles[2] = 1;
    EXPECT_FALSE(quantised(node_view(st, 2)));
    // Two world drivers on one node: the later wins; an index past the driver
    // matrices does nothing.
    st.s->driver_matrices[0] = mat_translate(10, 20, 30);
    st.s->driver_matrices[1] = mat_translate(-40, 50, 60);
    st.s->driver_matrix_count = 2;
    st.s->drivers[0] = velk_node_driver{4, 3, -1, {}, {}, {}, 0};
    st.s->drivers[1] = velk_node_driver{4, 3, -1, {}, {}, {}, 1};
    st.s->drivers[2] = velk_node_driver{4, 3, -1, {}, {}, {}, 2};
    st.s->driver_count = 3;
    acf::expect_near(node_view(st, 3), [&] {
        acf::dmat d;
        const velk_mat4 m = mat_mul(st.s->view.matrix, st.s->driver_matrices[1]);
        for (int e = 0; e < 16; e++)
            d.m[e] = m.m[e];
        return d;
    }(), 1e-3, "world driver");
    // A re-parented node follows its new parent's driven placement: the lamp
    // under the arm's tip after the arm was set somewhere else.
    st.s->drivers[0] = velk_node_driver{3, 2, -1, {0, 512, 0}, {100, 200, 300}, {4096, 4096, 4096}, 0};
    st.s->drivers[1] = velk_node_driver{8, 3, 2, {}, {}, {}, 0};
    st.s->driver_count = 2;
    const velk_mat4 tip = mat_mul(mat_rotate_ps1(0, 512, 0), [&] {
        velk_mat4 r = st.stage->mesh.nodes[2].rest;
        r.m[3] = r.m[7] = r.m[11] = 0.0f;
        return r;
    }());
    velk_mat4 placed_tip = tip;
    placed_tip.m[3] = 100;
    placed_tip.m[7] = 200;
    placed_tip.m[11] = 300;
    const velk_mat4 lamp = mat_mul(st.s->view.matrix, mat_mul(placed_tip, velk_mesh_local(&st.stage->mesh, 3)));
    acf::dmat want;
    for (int e = 0; e < 16; e++)
        want.m[e] = lamp.m[e];
    acf::expect_near(node_view(st, 3), want, 1e-2, "re-parented");
    // A hidden node's faces are not drawn.
    st.s->drivers[0] = velk_node_driver{5, 3, -1, {}, {}, {}, 0};
    st.s->driver_count = 1;
    for (int node : st.drawn_nodes())
        EXPECT_NE(node, 3);
}

TEST(SceneNodes, MovesBetweenTwoPoseTicksAreSmoothed)
{
    // A lamp turned 60 degrees about y around the stage's centre between two
    // poses: half way the screw motion keeps it on the circle, where blending
    // elements would cut the corner.
    const velk_mat4 a = mat_translate(1000, 0, 0);
    const velk_mat4 b = mat_mul(mat_rotate_ps1(0, 4096.0f / 6, 0), a);
    velk_mat4 mid;
    ASSERT_EQ(velk_scene_stage_node_between(0.5f, a, b, &mid), 1);
    const velk_vec3 at = v3(mid.m[3], mid.m[7], mid.m[11]);
    EXPECT_NEAR(v3_len(at), 1000.0f, 0.5f);
    EXPECT_NEAR(at.x, 1000.0f * std::cos(M_PI / 6), 0.5f);
    const velk_mat4 turned = mat_rotate_ps1(0, 4096.0f / 12, 0);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(mid.m[4 * r + c], turned.m[4 * r + c], 1e-4f);
    // A turn under about 1.1 degrees blends element by element; a jump of
    // more than 2000 units is not smoothed.
    const velk_mat4 nudged = mat_mul(mat_rotate_ps1(0, 10, 0), a);
    ASSERT_EQ(velk_scene_stage_node_between(0.5f, a, nudged, &mid), 1);
    EXPECT_NEAR(mid.m[11], nudged.m[11] / 2, 1e-3f);
    EXPECT_EQ(velk_scene_stage_node_between(0.5f, a, mat_translate(3100, 0, 0), &mid), 0);

    // In a scene: a script moves the lamp between pose ticks two apart;
    // drawn half way through the tick after, it stands a quarter of the way
    // from its last pose but one; three ticks apart it stays where the last
    // pose put it.
    for (int gap : {2, 3}) {
        stage_scene st;
        st.enhance();
        st.s->smooth = 1;
        st.s->drivers[0] = velk_node_driver{4, 3, -1, {}, {}, {}, 0};
        st.s->driver_count = 1;
        st.s->driver_matrix_count = 1;
        st.s->driver_matrices[0] = mat_translate(500, 0, 100);
        st.s->stage_pose_tick = st.s->tick = 10;
        node_view(st, 3);
        st.s->driver_matrices[0] = mat_translate(500, 0, 300);
        st.s->stage_pose_tick = st.s->tick = 10 + gap;
        st.s->fraction = 0.5f;
        const velk_mat4 world = mat_mul(mat_inverse_affine(st.s->view.matrix), node_view(st, 3));
        EXPECT_NEAR(world.m[11], gap == 2 ? 100.0f + 200.0f * 0.25f : 300.0f, 0.05f) << gap;
    }
}

// ---------------------------------------------------------------------------
// The frame: groups, hide switches, fades and light blending

struct actor_scene : stage_scene {
    sd_bytes body;
    actor_scene() : body(sd_model_build(stage_model(), nullptr))
    {
        for (velk_actor *a : {&s->dancers[0], &s->dancers[1], &s->companions[0], &s->companions[1]}) {
            EXPECT_EQ(velk_mesh_load(&a->mesh, body.data(), body.size()), 1);
            a->scale = 4096;
        }
        s->dancer_count = 2;
        s->dancer_pos[0][0] = -600;
        s->dancer_pos[1][0] = 600;
        s->companion_pos[0][0] = -1200;
        s->companion_pos[1][0] = 1200;
        s->shadows_on = 1;
        s->shadow_dir[1] = 4096;
        s->shadow_dir[0] = 1000;
    }
    std::vector<std::string> groups()
    {
        draw_capture cap;
        std::vector<std::string> out;
        for (const dumped_poly &p : dump_polys([&] { velk_scene_render(s, cap.gfx); }))
            if (out.empty() || out.back() != p.group)
                out.push_back(p.group);
        return out;
    }
};

TEST(SceneRender, GroupsAndHideSwitches)
{
    // Shadows need pieces to draw: none in these bodies, so the shadow groups
    // stay empty and the hook marks the stage's scripted part.
    actor_scene sc;
    static int hook_calls;
    hook_calls = 0;
    sc.s->stage_draw = [](void *, velk_gfx *, const velk_mat4 &) { hook_calls++; };
    EXPECT_EQ(sc.groups(), (std::vector<std::string>{"stage", "dancer1", "dancer2", "companion1", "companion2"}));
    EXPECT_EQ(hook_calls, 1);
    sc.s->dancer_count = 1;
    EXPECT_EQ(sc.groups(), (std::vector<std::string>{"stage", "dancer1", "companion1"}));
    sc.s->hide_stage = 1;
    sc.s->hide_companion[0] = 1;
    EXPECT_EQ(sc.groups(), (std::vector<std::string>{"dancer1"}));
    EXPECT_EQ(hook_calls, 2);
    sc.s->hide_actors = 1;
    EXPECT_TRUE(sc.groups().empty());
    sc.s->stage = nullptr;
    sc.s->hide_actors = 0;
    sc.s->hide_companion_side[0] = 1;
    EXPECT_TRUE(sc.groups().empty());
}

TEST(SceneRender, FadedSidesAndLitActors)
{
    actor_scene sc;
    sc.s->stage = nullptr;
    sc.s->lit = 1;
    for (velk_light &l : sc.s->lights) {
        l.l[0][1] = 4096;
        l.l[1][0] = 4096;
        l.lcm[0][0] = l.lcm[1][0] = l.lcm[2][0] = 4096;
        l.bk[0] = l.bk[1] = l.bk[2] = 200;
    }
    auto colours = [&](const char *group) {
        draw_capture cap;
        std::vector<unsigned> out;
        for (const dumped_poly &p : dump_polys([&] { velk_scene_render(sc.s, cap.gfx); }))
            if (p.group == group && !p.culled)
                out.push_back(p.rgb[0] >> 16);
        return out;
    };
    const std::vector<unsigned> full = colours("dancer1"), companion = colours("companion1");
    ASSERT_FALSE(full.empty());
    // Fade 64 halves the colour matrix and the back colour; 200 (negative
    // as a signed byte) is black; the companion keeps its side's light whole.
    sc.s->light_fade[0] = 64;
    const std::vector<unsigned> half = colours("dancer1");
    ASSERT_EQ(half.size(), full.size());
    for (std::size_t i = 0; i < full.size(); i++)
        EXPECT_NEAR(half[i], full[i] / 2.0, 1.0) << i;
    EXPECT_EQ(colours("companion1"), companion);
    sc.s->light_fade[0] = 200;
    for (unsigned c : colours("dancer1"))
        EXPECT_EQ(c, 0u);
}

TEST(SceneLights, BlendOnlyBetweenRegularNotes)
{
    scene_holder sc;
    velk_scene *s = sc.s;
    auto set = [&](int v) {
        for (velk_light *l : {&s->lights[0], &s->lights[1], &s->stage_light}) {
            l->lcm[0][0] = static_cast<std::int16_t>(v);
            l->bk[0] = static_cast<std::uint8_t>(v / 16);
        }
    };
    set(1000);
    velk_scene_note_lights(s, 10);
    set(2001);
    velk_scene_note_lights(s, 12);
    ASSERT_EQ(s->notes_in_a_row, 2);
    velk_scene_blend_lights(s, 1.0f);
    EXPECT_EQ(s->blended, 0);
    velk_scene_blend_lights(s, 0.5f);
    EXPECT_EQ(s->blended, 1);
    EXPECT_EQ(s->lights[0].lcm[0][0], 1501); // 1500.5 rounds away from zero
    EXPECT_EQ(s->stage_light.bk[0], 94);     // 62 + (125 - 62) / 2 = 93.5
    velk_scene_unblend_lights(s);
    EXPECT_EQ(s->lights[1].lcm[0][0], 2001);
    // Lights changed after the note, or notes three frames apart: no blend.
    s->lights[0].lcm[0][0] = 7;
    velk_scene_blend_lights(s, 0.5f);
    EXPECT_EQ(s->blended, 0);
    set(2001);
    velk_scene_note_lights(s, 15);
    velk_scene_blend_lights(s, 0.5f);
    EXPECT_EQ(s->blended, 0);
    velk_scene_unblend_lights(s);
    EXPECT_EQ(s->lights[0].lcm[0][0], 2001);
}

} // namespace
