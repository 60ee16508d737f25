// The scene record: its set-up and release, actors' placement worked by hand,
// node points of dancers and companions, matrix comparison, rig and shadows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "model/model_fixture.h"
#include "model/scene.h"
#include "util/mem.h"

namespace {

void expect_point(velk_vec3 got, float x, float y, float z)
{
    EXPECT_NEAR(got.x, x, 1e-3f);
    EXPECT_NEAR(got.y, y, 1e-3f);
    EXPECT_NEAR(got.z, z, 1e-3f);
}

velk_vec3 placed(const velk_actor *a, float x, float y, float z, float angle, velk_vec3 p)
{
    velk_mat4 m;
    actor_placement(&m, a, x, y, z, angle);
    return mat_transform_point(m, p);
}

TEST(Scene, InitAndFree)
{
    mdt::content_begin(); // no content: the release must not look anything up
    mdt::scene_holder h;
    EXPECT_EQ(h.s->dancers[0].posed_clip, -1);
    EXPECT_EQ(h.s->dancers[1].posed_clip, -1);
    EXPECT_EQ(h.s->companions[0].posed_clip, 0); // the round loader sets companions up
    EXPECT_EQ(h.s->light_switch, 1);
    EXPECT_EQ(h.s->main.kind, VELK_PROJECTION_ORIGINAL);
    EXPECT_EQ(h.s->overlay.kind, VELK_PROJECTION_OTHER);
    EXPECT_NE(h.s->overlay.project, nullptr);
    EXPECT_NE(h.s->main.project, nullptr);
    EXPECT_NE(h.s->camera.build, nullptr);
    EXPECT_EQ(h.s->stage, nullptr);
    EXPECT_EQ(h.s->dancer_count, 0);
    // Meshes, props and clips of every actor are released (the leak checker
    // sees any that are not).
    const auto model = mdt::entry(sd_dancer_mesh_path(0, 0), 0);
    const auto clips = mdt::entry(sd_dancer_mesh_path(0, 0), 1);
    for (velk_actor *a : {&h.s->dancers[0], &h.s->dancers[1], &h.s->companions[1]}) {
        ASSERT_EQ(velk_mesh_load(&a->mesh, model.data(), model.size()), 1);
        ASSERT_EQ(velk_anim_load(&a->anim, clips.data(), clips.size()), 1);
    }
    ASSERT_EQ(velk_mesh_load(&h.s->dancers[1].prop_mesh, model.data(), model.size()), 1);
    velk_scene_free(nullptr);
}

TEST(Scene, PlacementWorkedByHand)
{
    mdt::content_begin();
    velk_content_publish();
    velk_actor *a = static_cast<velk_actor *>(velk_calloc(1, sizeof(velk_actor)));
    a->scale = 4096;
    // Translation lowered by the ground drop.
    a->ground_drop = 5.0f;
    expect_point(placed(a, 10, 20, 30, 0, v3(1, 2, 3)), 11, 17, 33);
    a->ground_drop = 0.0f;
    // Scale 0 takes the character's: 131 for an unknown one.
    a->scale = 0;
    std::memcpy(a->code, "ZZZ", 4);
    expect_point(placed(a, 0, 0, 0, 0, v3(4096, 4096, -4096)), 131, 131, -131);
    a->scale = 8192;
    expect_point(placed(a, 0, 0, 0, 0, v3(1, 1, 1)), 2, 2, 2);
    a->scale = 4096;
    // 90 degrees is 1024 of the console's units; fractions of a unit truncate.
    const velk_mat4 quarter = mat_rotate_ps1(0, 1024, 0);
    const velk_vec3 turned = mat_transform_point(quarter, v3(100, 0, 0));
    EXPECT_NEAR(std::fabs(turned.z), 100.0f, 1e-3f);
    for (float angle : {90.0f, 90.05f})
        expect_point(placed(a, 0, 0, 0, angle, v3(100, 0, 0)), turned.x, turned.y, turned.z);
    for (float angle : {0.05f, -0.05f})
        expect_point(placed(a, 0, 0, 0, angle, v3(100, 0, 0)), 100, 0, 0);
    // The deform: z scale 2 in place of the scale, then a squash of 0.5 that
    // also halves the placed height (100 becomes 50).
    a->deform_on = 1;
    a->deform_z = 8192;
    a->deform_squash = 2048;
    expect_point(placed(a, 0, 100, 0, 0, v3(0, 0, 0)), 0, 50, 0);
    expect_point(placed(a, 0, 100, 0, 0, v3(1, 1, 1)), 1, 50.5f, 2);
    // deform_on must be exactly 1.
    a->deform_on = 2;
    expect_point(placed(a, 0, 100, 0, 0, v3(1, 1, 1)), 1, 101, 1);
    velk_free(a);
}

TEST(Scene, NodePointsOfDancersAndCompanions)
{
    mdt::content_begin();
    velk_content_publish();
    mdt::scene_holder h;
    velk_scene *s = h.s;
    // A two-node body: node 1 rests 10 above node 0.
    for (velk_actor *a : {&s->dancers[0], &s->dancers[1], &s->companions[0]}) {
        a->scale = 4096;
        a->mesh.node_count = 2;
        a->mesh.nodes[0].rest = mat_identity();
        a->mesh.nodes[1].rest = mat_translate(0, 10, 0);
    }
    s->dancer_count = 1;
    s->dancer_pos[0][0] = 100;
    velk_vec3 out = v3(-7, -7, -7);
    ASSERT_EQ(velk_scene_node_point(s, 0, 1, &out, 1, 2, 3), 1);
    expect_point(out, 101, 12, 3);
    // Posed: the node's posed matrix.
    s->dancers[0].posed = 1;
    s->dancers[0].node_world[1] = mat_translate(5, 0, 0);
    ASSERT_EQ(velk_scene_node_point(s, 0, 1, &out, 1, 2, 3), 1);
    expect_point(out, 106, 2, 3);
    // Side 2 while only one dancer is present, bad nodes, no scene: 0 and
    // the point untouched.
    out = v3(-7, -7, -7);
    EXPECT_EQ(velk_scene_node_point(s, 1, 0, &out, 1, 2, 3), 0);
    EXPECT_EQ(velk_scene_node_point(s, -1, 0, &out, 1, 2, 3), 0);
    EXPECT_EQ(velk_scene_node_point(s, 0, 2, &out, 1, 2, 3), 0);
    EXPECT_EQ(velk_scene_node_point(s, 0, -1, &out, 1, 2, 3), 0);
    EXPECT_EQ(velk_scene_node_point(nullptr, 0, 0, &out, 1, 2, 3), 0);
    expect_point(out, -7, -7, -7);
    s->dancer_count = 2;
    s->dancer_pos[1][2] = -40;
    s->dancer_angle[1] = 180;
    ASSERT_EQ(velk_scene_node_point(s, 1, 0, &out, 1, 0, 1), 1);
    expect_point(out, -1, 0, -41); // a half turn about the vertical axis
    const velk_mat4 p = velk_scene_placement(s, 1);
    EXPECT_NEAR(p.m[11], -40.0f, 1e-4f);
    EXPECT_TRUE(velk_scene_world_same(velk_scene_placement(s, 5), mat_identity()));
    // A companion: its own position, angle and scale.
    s->companions[0].scale = 8192;
    s->companion_pos[0][2] = 50;
    ASSERT_EQ(velk_scene_companion_point(s, 0, 1, &out, 1, 1, 1), 1);
    expect_point(out, 2, 22, 52);
    out = v3(-7, -7, -7);
    EXPECT_EQ(velk_scene_companion_point(s, 2, 0, &out, 1, 1, 1), 0);
    EXPECT_EQ(velk_scene_companion_point(s, 1, 0, &out, 1, 1, 1), 0); // no nodes
    EXPECT_EQ(velk_scene_companion_point(s, 0, 2, &out, 1, 1, 1), 0);
    expect_point(out, -7, -7, -7);
}

TEST(Scene, WorldSameTolerances)
{
    const velk_mat4 base = mat_mul(mat_translate(10, 20, 30), mat_rotate_ps1(100, 200, 300));
    const struct {
        int element;
        float delta;
        int same;
    } cases[] = {
        {3, 0.04f, 1},      {7, -0.04f, 1},  {11, 0.06f, 0}, // translations
        {0, 0.000005f, 1},  {5, 0.0001f, 0}, {10, -0.0001f, 0}, {2, 0.0001f, 0}, // rotations
        {12, 5.0f, 1},      {15, -1.0f, 1}, // the last row is not compared
    };
    for (const auto &c : cases) {
        velk_mat4 b = base;
        b.m[c.element] += c.delta;
        EXPECT_EQ(velk_scene_world_same(base, b), c.same) << c.element << " " << c.delta;
        EXPECT_EQ(velk_scene_world_same(b, base), c.same) << c.element << " " << c.delta;
    }
}

TEST(Scene, RigAndShadowsFromTheCharacter)
{
    mdt::content_begin();
    velk_character_rec *d = mdt::add_dancer(0, "RIG");
    d->rig_count = 3;
    for (int i = 0; i < 3; i++)
        d->rig[i] = velk_rig_node{static_cast<std::int8_t>(i + 1), -1, static_cast<std::int8_t>(i), -1};
    const velk_rig_write writes[] = {{7, 1, 0, 2}, {7, 2, 5, 9}, {7, 0x80, 0, 9}, {8, 0, 1, 1}};
    for (const velk_rig_write &w : writes)
        d->rig_writes[d->rig_write_count++] = w;
    d->shadow_node_count = 3;
    d->shadow_nodes[0] = 4;
    d->shadow_nodes[2] = 6;
    velk_content_publish();

    velk_actor *a = static_cast<velk_actor *>(velk_calloc(1, sizeof(velk_actor)));
    std::memcpy(a->code, "RIG", 4);
    a->mesh.node_count = 3;
    velk_actor_rig_reset(a);
    ASSERT_EQ(a->rig_on, 1);
    EXPECT_EQ(a->rig[2][0], 3);
    EXPECT_EQ(a->rig[2][2], 2);
    EXPECT_EQ(a->rig[1][3], -1);
    // Command 7: part 0 of node 1; a part above 2 writes the fourth byte; a
    // negative node slot is skipped.
    velk_actor_rig_command(a, 7);
    EXPECT_EQ(a->rig[1][0], 2);
    EXPECT_EQ(a->rig[2][3], 9);
    EXPECT_EQ(a->rig[0][0], 1);
    EXPECT_EQ(a->rig_hidden[0], 0);
    velk_actor_rig_command(a, 8);
    EXPECT_EQ(a->rig[0][1], 1);
    // A rig whose node count differs from the mesh's is not taken, and then
    // commands do nothing.
    a->mesh.node_count = 4;
    velk_actor_rig_reset(a);
    EXPECT_EQ(a->rig_on, 0);
    a->rig[1][0] = 0;
    velk_actor_rig_command(a, 7);
    EXPECT_EQ(a->rig[1][0], 0);
    std::memcpy(a->code, "WHO", 4);
    a->mesh.node_count = 3;
    velk_actor_rig_reset(a);
    EXPECT_EQ(a->rig_on, 0);

    // Shadows: the character's list, cleared first.
    std::memcpy(a->code, "RIG", 4);
    std::memset(a->shadow_nodes, 0xEE, sizeof a->shadow_nodes);
    velk_actor_reset_shadows(a);
    EXPECT_EQ(a->shadow_node_count, 3);
    EXPECT_EQ(a->shadow_nodes[0], 4);
    EXPECT_EQ(a->shadow_nodes[2], 6);
    EXPECT_EQ(a->shadow_nodes[3], 0);
    std::memcpy(a->code, "WHO", 4);
    velk_actor_reset_shadows(a);
    EXPECT_EQ(a->shadow_node_count, 0);
    EXPECT_EQ(a->shadow_nodes[0], 0);
    velk_free(a);
}

} // namespace
