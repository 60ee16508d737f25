// Posing actors on small models written in the console's formats: crossfade
// weights and their keys, clip events, the rig's re-parenting, hand swaps,
// dangling parts after a jerk and morph weights, against matrices worked out
// in the test.
#include <gtest/gtest.h>

#include "model/actor_fixture.h"
#include "model/actor_local.h"

namespace {

using acf::dmat;

// Hips, an arm and its hand, the other arm, and a finger on the hand.
constexpr int NODES = 5;
const int PARENT[NODES] = {-1, 0, 1, 0, 2};
const int TRANS[NODES][3] = {{0, 200, 0}, {300, 100, 0}, {0, 400, 0}, {-300, 100, 0}, {0, 150, 50}};

sd_model body()
{
    sd_model m;
    for (int i = 0; i < NODES; i++) {
        m.nodes.push_back(sd_mnode_make(PARENT[i], SD_NODE_MESH, TRANS[i][0], TRANS[i][1], TRANS[i][2]));
        acf::add_box(m.nodes.back(), 20 + 5 * i);
    }
    m.nodes[1].scale[1] = 8192;
    return m;
}

using pose_angles = std::vector<std::array<int, 3>>;
const pose_angles POSE_A = {{0, 100, 0}, {200, 0, 50}, {0, 0, 300}, {-150, 40, 0}, {60, 60, 60}};
const pose_angles POSE_B = {{0, -200, 30}, {-100, 300, 0}, {400, 0, -80}, {0, -90, 120}, {-30, 0, 200}};
const std::array<int, 3> ROOT = {10, 40, -5};

std::vector<sd_clip> two_clips()
{
    return {acf::held_clip(NODES, {POSE_A, POSE_A}, {ROOT, ROOT}), acf::held_clip(NODES, {POSE_B, POSE_B}, {ROOT, ROOT})};
}

dmat rot(const pose_angles &p, int j)
{
    return acf::rotation(p[static_cast<std::size_t>(j)][0], p[static_cast<std::size_t>(j)][1], p[static_cast<std::size_t>(j)][2]);
}

// The plain tree: the root at 16 x its motion, every other node at its
// offset with its rotation and scale, parent first.
std::vector<dmat> plain_world(const std::vector<dmat> &r)
{
    std::vector<dmat> w(NODES);
    for (int j = 0; j < NODES; j++) {
        const dmat local = j == 0 ? acf::mul(acf::translate(16.0 * ROOT[0], 16.0 * ROOT[1], 16.0 * ROOT[2]), r[0])
                                  : acf::mul(acf::translate(TRANS[j][0], TRANS[j][1], TRANS[j][2]),
                                             acf::mul(r[static_cast<std::size_t>(j)], acf::scale(1, j == 1 ? 2 : 1, 1)));
        w[static_cast<std::size_t>(j)] = j == 0 ? local : acf::mul(w[static_cast<std::size_t>(PARENT[j])], local);
    }
    return w;
}

void expect_pose(const velk_actor *a, const std::vector<dmat> &r, const char *what)
{
    const std::vector<dmat> w = plain_world(r);
    for (int j = 0; j < NODES; j++) {
        SCOPED_TRACE(j);
        acf::expect_near(a->node_rot[j], r[static_cast<std::size_t>(j)], 1e-4, what);
        acf::expect_near(a->node_world[j], w[static_cast<std::size_t>(j)], 0.05, what);
    }
}

// The rotations of pose b blended s of the way from pose a.
std::vector<dmat> blended(const pose_angles &b, const std::vector<dmat> &from, double s)
{
    std::vector<dmat> r;
    for (int j = 0; j < NODES; j++)
        r.push_back(acf::blend(rot(b, j), from[static_cast<std::size_t>(j)], s));
    return r;
}

std::vector<dmat> rots(const pose_angles &p)
{
    std::vector<dmat> r;
    for (int j = 0; j < NODES; j++)
        r.push_back(rot(p, j));
    return r;
}

TEST(ActorPose, CrossfadeWeightsBlendFromThePoseKept)
{
    // Blending from the last call: weight 4096 takes the new pose whole, less
    // keeps that share of the previous pose; the first pose is never blended.
    for (int weight : {0, 1024, 2048, 4096}) {
        SCOPED_TRACE(weight);
        acf::actor_holder h("XF", body(), two_clips());
        velk_actor_apply_pose(h.a, 0, 0, 0, 1000, 0.0f);
        expect_pose(h.a, rots(POSE_A), "first pose");
        velk_actor_apply_pose(h.a, 1, 0, 0, weight, 0.0f);
        expect_pose(h.a, weight == 4096 ? rots(POSE_B) : blended(POSE_B, rots(POSE_A), weight / 4096.0), "blend");
        EXPECT_EQ(h.a->posed, 1);
        EXPECT_EQ(h.a->posed_clip, 1);
    }
    // Keyed crossfades run from the pose as it stood when the key began: with
    // fade_smooth 0 the key is every second tick, so a second call in the same
    // key blends from the same source, not from the first call's result.
    acf::actor_holder k("XF", body(), two_clips());
    k.a->fade_on = 1;
    k.a->fade_tick = 12;
    velk_actor_apply_pose(k.a, 0, 0, 0, 4096, 0.0f);
    const std::vector<dmat> half = blended(POSE_B, rots(POSE_A), 0.5);
    for (std::uint32_t tick : {14u, 15u}) {
        k.a->fade_tick = tick;
        velk_actor_apply_pose(k.a, 1, 0, 0, 2048, 0.0f);
        expect_pose(k.a, half, "keyed");
    }
    // With fade_smooth the weight eases: t = 1 - sqrt(1 - 0.5).
    k.a->fade_smooth = 1;
    k.a->fade_tick = 16;
    velk_actor_apply_pose(k.a, 0, 0, 0, 2048, 0.0f);
    expect_pose(k.a, [&] {
        std::vector<dmat> r;
        for (int j = 0; j < NODES; j++)
            r.push_back(acf::blend(rot(POSE_A, j), half[static_cast<std::size_t>(j)], 1 - std::sqrt(0.5)));
        return r;
    }(), "eased");
}

TEST(ActorPose, ClipEventsFireOnceAndAgainAfterARewind)
{
    sd_clip c = acf::held_clip(NODES, std::vector<pose_angles>(10, POSE_A));
    c.speed = 1;
    c.events = {{1, 0, 7}, {2, 0, 100}, {2, 2, 101}, {16, 3, 50}, {1, 4, 8}, {2, 5, 102}, {2, 7, 103}};
    sd_clip loud = acf::held_clip(NODES, std::vector<pose_angles>(12, POSE_A));
    for (int f = 1; f <= 10; f++)
        loud.events.push_back({2, static_cast<std::uint16_t>(f), static_cast<std::uint16_t>(200 + f)});
    for (int f = 1; f <= 5; f++)
        loud.events.push_back({16, static_cast<std::uint16_t>(f), static_cast<std::uint16_t>(300 + f)});
    acf::actor_holder h("EV", body(), {c, loud});
    struct step {
        int clip, frame;
        std::vector<int> commands, cues, attacks;
    };
    const step steps[] = {
        {0, 0, {7}, {}, {}},                // kind 1 at frame 0 fires; cues at frame 0 never do
        {0, 3, {}, {101}, {50}},
        {0, 3, {}, {}, {}},                 // nothing twice
        {0, 6, {8}, {102}, {}},
        {0, 1, {7}, {103}, {}},             // a rewind: the cue just past the old place, then from the start
        // Another clip: the old clip's cue of the next frame, then the new
        // clip's events from its start; full queues drop the rest.
        {1, 10, {}, {101, 201, 202, 203, 204, 205, 206, 207}, {301, 302, 303, 304}},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(testing::Message() << "clip " << s.clip << " frame " << s.frame);
        velk_actor_apply_clip(h.a, s.clip, s.frame);
        EXPECT_EQ(std::vector<int>(h.a->command_queue, h.a->command_queue + h.a->command_count), s.commands);
        EXPECT_EQ(std::vector<int>(h.a->cue_queue, h.a->cue_queue + h.a->cue_count), s.cues);
        EXPECT_EQ(std::vector<int>(h.a->attack_queue, h.a->attack_queue + h.a->attack_count), s.attacks);
        h.a->command_count = h.a->cue_count = h.a->attack_count = 0;
    }
}

// A clip whose timing keys run the dance backward steps back within its
// pass: nothing fires on the way back, however many poses it takes, and an
// event fires again only where the dance passes its frame forward again. A
// step back to the first half of the way is a new pass (a wrap or restart).
TEST(ActorPose, ClipEventsStayQuietWhileTheDanceRunsBackward)
{
    sd_clip c = acf::held_clip(NODES, std::vector<pose_angles>(12, POSE_A));
    c.speed = 1;
    c.events = {{1, 0, 7}, {2, 2, 101}, {16, 3, 50}, {1, 4, 8}, {2, 5, 102}, {2, 7, 103}};
    acf::actor_holder h("EV", body(), {c});
    struct step {
        int frame;
        std::vector<int> commands, cues, attacks;
    };
    const step steps[] = {
        {0, {7}, {}, {}},
        {8, {8}, {101, 102, 103}, {50}},
        {7, {}, {}, {}}, // back over 103's frame
        {6, {}, {}, {}},
        {5, {}, {}, {}}, // and over 102's
        {5, {}, {}, {}},
        {7, {}, {103}, {}}, // forward again over 103 only: 102 stands at 5
        {4, {}, {}, {}},    // back three frames, short of half the way to the start
        {6, {}, {102}, {}},
        // Back to half the way: a new pass, the cue just past the old place
        // first, then the events from the start.
        {3, {7}, {103, 101}, {50}},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(testing::Message() << "frame " << s.frame);
        velk_actor_apply_clip(h.a, 0, s.frame);
        EXPECT_EQ(std::vector<int>(h.a->command_queue, h.a->command_queue + h.a->command_count), s.commands);
        EXPECT_EQ(std::vector<int>(h.a->cue_queue, h.a->cue_queue + h.a->cue_count), s.cues);
        EXPECT_EQ(std::vector<int>(h.a->attack_queue, h.a->attack_queue + h.a->attack_count), s.attacks);
        h.a->command_count = h.a->cue_count = h.a->attack_count = 0;
    }
}

// The rig's own links: the hand (2) hangs under the other arm (3) and the
// finger takes the arm's rotation (matrix-from 1); a command unhooks the hand.
void rig_content()
{
    mdt::content_begin();
    velk_character_rec *d = mdt::add_dancer(0, "RIG");
    d->rig_count = NODES;
    const velk_rig_node rows[NODES] = {{1, -1, 0, 0}, {-1, 3, 1, 1}, {4, -1, 2, 2}, {2, -1, 3, 3}, {-1, -1, 1, 4}};
    std::memcpy(d->rig, rows, sizeof rows);
    d->rig_writes[0] = velk_rig_write{9, 3, 0, -1};
    d->rig_write_count = 1;
    velk_character_rec *hand = mdt::add_dancer(1, "HND");
    hand->hand_swaps[0] = velk_hand_swap{1, 1, 2};
    hand->hand_swaps[1] = velk_hand_swap{30, 1, 3};
    hand->hand_swap_count = 2;
    velk_character_rec *dangle = mdt::add_dancer(2, "DNG");
    dangle->rig_count = NODES;
    const velk_rig_node tree[NODES] = {{1, -1, 0, 0}, {2, 3, 1, 1}, {4, -1, 2, 2}, {-1, -1, 3, 3}, {-1, -1, 4, 4}};
    std::memcpy(dangle->rig, tree, sizeof tree);
    dangle->dangle = velk_dangle{1, 2, {{2, -1, 1}, {4, -1, 1}}, 0, 0, 6281, 4, 0, 60, 8};
    velk_content_publish();
}

dmat node_local(const std::vector<dmat> &r, int rotation_from, int rest_from)
{
    return acf::mul(acf::translate(TRANS[rest_from][0], TRANS[rest_from][1], TRANS[rest_from][2]),
                    acf::mul(r[static_cast<std::size_t>(rotation_from)], acf::scale(1, rest_from == 1 ? 2 : 1, 1)));
}

TEST(ActorPose, TheRigReparentsAHand)
{
    rig_content();
    sd_clip c = acf::held_clip(NODES, {POSE_A, POSE_A}, {ROOT, ROOT});
    c.events = {{1, 1, 9}};
    acf::actor_holder h("RIG", body(), {c});
    velk_actor_rig_reset(h.a);
    ASSERT_EQ(h.a->rig_on, 1);
    velk_actor_apply_clip(h.a, 0, 0);
    const std::vector<dmat> r = rots(POSE_A);
    const dmat w0 = acf::mul(acf::translate(16.0 * ROOT[0], 16.0 * ROOT[1], 16.0 * ROOT[2]), r[0]);
    const dmat w3 = acf::mul(w0, node_local(r, 3, 3));
    const dmat w2 = acf::mul(w3, node_local(r, 2, 2));
    acf::expect_near(h.a->node_world[3], w3, 0.05, "arm");
    acf::expect_near(h.a->node_world[2], w2, 0.05, "hand under the other arm");
    acf::expect_near(h.a->node_world[4], acf::mul(w2, node_local(r, 1, 4)), 0.05, "finger with the arm's turn");
    for (int j = 0; j < NODES; j++)
        EXPECT_EQ(h.a->rig_hidden[j], 0) << j;
    // Command 9 cuts the other arm's child link: the hand and its finger fall
    // back to the plain tree and are hidden.
    velk_actor_apply_clip(h.a, 0, 1);
    EXPECT_EQ(h.a->rig[3][0], -1);
    EXPECT_EQ(h.a->rig_hidden[2], 1);
    EXPECT_EQ(h.a->rig_hidden[4], 1);
    EXPECT_EQ(h.a->rig_hidden[3], 0);
    const dmat w1 = acf::mul(w0, node_local(r, 1, 1));
    acf::expect_near(h.a->node_world[2], acf::mul(w1, node_local(r, 2, 2)), 0.05, "hand back on its arm");
}

TEST(ActorPose, AHandSwapPutsTheReplacementInItsDefaultsPlace)
{
    rig_content();
    sd_clip c = acf::held_clip(NODES, {POSE_A, POSE_A, POSE_A}, {ROOT, ROOT, ROOT});
    c.events = {{1, 1, 30}, {1, 2, 1}};
    acf::actor_holder h("HND", body(), {c, c});
    velk_actor_apply_clip(h.a, 0, 1);
    ASSERT_EQ(h.a->hand_override[1], 3);
    const std::vector<dmat> r = rots(POSE_A);
    const std::vector<dmat> plain = plain_world(r);
    // Node 3 stands where the default replacement (node 2) would, under body node 1.
    acf::expect_near(h.a->node_world[3], acf::mul(plain[1], node_local(r, 2, 2)), 0.05, "replacement");
    acf::expect_near(h.a->node_world[2], plain[2], 0.05, "default part");
    velk_light light{};
    light.l[0][1] = 4096;
    light.l[1][0] = 4096;
    light.l[2][2] = -4096;
    std::int16_t out[VELK_MESH_NODES][3][3];
    velk_actor_node_lights(h.a, &light, out);
    EXPECT_EQ(std::memcmp(out[3], out[2], sizeof out[2]), 0);
    // The default command swaps back, and a new clip clears every swap.
    velk_actor_apply_clip(h.a, 0, 2);
    EXPECT_EQ(h.a->hand_override[1], 0);
    h.a->hand_override[1] = 3;
    velk_actor_apply_clip(h.a, 1, 0);
    EXPECT_EQ(h.a->hand_override[1], 0);
}

velk_vec3 axis(const velk_mat4 &m, int c)
{
    return v3(m.m[c], m.m[4 + c], m.m[8 + c]);
}

velk_vec3 origin(const velk_mat4 &m)
{
    return v3(m.m[3], m.m[7], m.m[11]);
}

TEST(ActorDangle, AChainFollowsAJerkOfItsParent)
{
    rig_content();
    acf::actor_holder h("DNG", body(), {acf::held_clip(NODES, {POSE_A, POSE_A}, {ROOT, ROOT})});
    velk_actor_rig_reset(h.a);
    h.a->dangle_on = 1;
    velk_actor_apply_clip(h.a, 0, 0);
    // The first pass only places the moving points, tip / 32 below each node.
    const velk_mat4 rest2 = h.a->node_world[2];
    const velk_vec3 y2 = v3_norm(axis(rest2, 1));
    const float g = -6281.0f / 32.0f;
    EXPECT_NEAR(h.a->dangle_pos[0][0], rest2.m[3] + y2.x * g, 0.01f);
    EXPECT_NEAR(h.a->dangle_pos[0][1], std::max(0.0f, rest2.m[7] + y2.y * g), 0.01f);
    EXPECT_EQ(h.a->dangle_live, 1);
    const float pos[3] = {h.a->dangle_pos[0][0], h.a->dangle_pos[0][1], h.a->dangle_pos[0][2]};

    // The body jerks 600 units along x: on the next step the piece leans back
    // toward the point it left, leaning toward its parent's axis by 1/4.
    h.a->placement = mat_translate(600, 0, 0);
    h.a->dangle_step = 1;
    velk_actor_apply_clip(h.a, 0, 0);
    const velk_mat4 n = mat_mul(h.a->placement, rest2);
    const velk_mat4 q = mat_mul(h.a->placement, h.a->node_world[1]);
    const velk_vec3 base = origin(n);
    const velk_vec3 t = v3(base.x - pos[0], std::max(base.y - pos[1] + 32.0f, 0.0f), base.z - pos[2]);
    const velk_vec3 dir = v3_norm(v3_add(v3_norm(t), v3_scale(v3_norm(axis(q, 1)), 0.25f)));
    const velk_mat4 world2 = mat_mul(h.a->placement, h.a->node_world[2]);
    const velk_vec3 y = v3_norm(axis(world2, 1));
    EXPECT_NEAR(y.x, dir.x, 1e-4f);
    EXPECT_NEAR(y.y, dir.y, 1e-4f);
    EXPECT_NEAR(y.z, dir.z, 1e-4f);
    EXPECT_GT(y.x, 0.5f) << "the piece trails behind the jerk";
    EXPECT_NEAR(v3_len(axis(world2, 1)), v3_len(axis(n, 1)), 1e-3f) << "axes keep their lengths";
    EXPECT_NEAR(origin(world2).x, base.x, 1e-3f);
    // The finger hangs from the re-aimed node: its place follows the new
    // matrix, and it leans on its own after that.
    const velk_vec3 finger = origin(mat_mul(h.a->node_world[2], g_rig_local[4]));
    EXPECT_NEAR(origin(h.a->node_world[4]).x, finger.x, 0.05f);
    EXPECT_NEAR(origin(h.a->node_world[4]).y, finger.y, 0.05f);
    EXPECT_EQ(h.a->dangle_aim_valid[0], 1);
    EXPECT_EQ(h.a->dangle_aim_valid[1], 1);

    // Between steps the stored aims are laid on the fresh pose again.
    const velk_mat4 stepped = h.a->node_world[2];
    velk_actor_apply_clip(h.a, 0, 0);
    acf::expect_near(h.a->node_world[2], [&] {
        dmat d;
        for (int e = 0; e < 16; e++)
            d.m[e] = stepped.m[e];
        return d;
    }(), 1e-3, "between steps");
}

TEST(ActorPose, MorphWeightsFollowTheClipAndCrossfade)
{
    velk_actor *a = static_cast<velk_actor *>(velk_calloc(1, sizeof(velk_actor)));
    acf::gltf_body body(a, "morph.glb");
    ASSERT_EQ(a->mesh.morph_count, 4);
    // WAIT (clip 60) runs the first face's weights from (0, 0) to (1, 0.5) in
    // a second; the second face keeps its node's weights (0, 1).
    velk_actor_apply_clip(a, 60, 15);
    EXPECT_NEAR(a->morph_weight[0], 0.5f, 1e-3f);
    EXPECT_NEAR(a->morph_weight[1], 0.25f, 1e-3f);
    EXPECT_NEAR(a->morph_weight[2], 0.0f, 1e-6f);
    EXPECT_NEAR(a->morph_weight[3], 1.0f, 1e-6f);
    velk_actor_apply_pose(a, 60, 30, 30, 2048, 0.0f);
    EXPECT_NEAR(a->morph_weight[0], 0.75f, 1e-3f);
    EXPECT_NEAR(a->morph_weight[1], 0.375f, 1e-3f);
    velk_mesh_free(&a->mesh);
    velk_anim_free(&a->anim);
    velk_free(a);
}

} // namespace
