// Dancers from glTF: the clip slot names, table and fall-backs; the rig and
// the clips baked from it; skinned and morphing models posed at known times
// against positions worked out by hand; skin blends and the geometry rules.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <algorithm>

#include "model/gltf_dancer.h"
#include "model/gltf_fixture.h"
#include "support/log_lines.h"
#include "util/log.h"

namespace {

constexpr float UNIT = 1600.0f; // engine units a metre in these tests

struct dancer {
    velk_mesh mesh{};
    velk_anim anim{};
    int ok = 0;
    std::string error;
    dancer(const velk_gltf &g, const velk_dancer_gltf_opts *opts)
    {
        char msg[VELK_GLTF_NOTE] = "";
        ok = velk_dancer_from_gltf(&mesh, &anim, &g, opts, msg, sizeof msg);
        error = msg;
    }
    ~dancer()
    {
        velk_mesh_free(&mesh);
        velk_anim_free(&anim);
    }
};

velk_dancer_gltf_opts options(float scale, bool smooth)
{
    velk_dancer_gltf_opts o{};
    o.scale = scale;
    o.smooth = smooth;
    for (int &s : o.slots)
        s = -1;
    return o;
}

std::int32_t value(const std::int32_t *v, std::int32_t count, int key)
{
    return v[key < count ? key : count - 1];
}

// The joints posed from a baked clip at one key, as the engine's plain pose
// does: root motion times 16, each joint's angles, and its translation and
// scale from the clip's tracks when it has them, else from the rest pose.
std::vector<velk_mat4> pose(const velk_mesh &mesh, const velk_anim_clip &c, int key)
{
    std::vector<velk_mat4> w(static_cast<std::size_t>(velk_mesh_pose_count(&mesh)));
    for (int j = 0; j < mesh.node_count; j++) {
        float a[3];
        for (int k = 0; k < 3; k++) {
            const velk_anim_channel &ch = c.channels[3 + 3 * j + k];
            a[k] = static_cast<float>(value(ch.values, ch.count, key));
        }
        const velk_mat4 r = mat_rotate_ps1(a[0], a[1], a[2]);
        velk_mat4 local;
        if (j == 0) {
            float t[3];
            for (int k = 0; k < 3; k++)
                t[k] = 16.0f * static_cast<float>(value(c.channels[k].values, c.channels[k].count, key));
            local = mat_mul(mat_translate(t[0], t[1], t[2]), r);
        } else {
            float t[3], s[3];
            for (int k = 0; k < 3; k++) {
                t[k] = static_cast<float>(c.trs ? value(c.trs[6 * j + k].values, c.trs[6 * j + k].count, key) : mesh.nodes[j].trans[k]);
                s[k] = static_cast<float>(c.trs ? value(c.trs[6 * j + 3 + k].values, c.trs[6 * j + 3 + k].count, key)
                                                : mesh.nodes[j].scale[k]) / 4096.0f;
            }
            local = mat_mul(mat_mul(mat_translate(t[0], t[1], t[2]), r), mat_scale(s[0], s[1], s[2]));
        }
        w[j] = mesh.nodes[j].parent >= 0 ? mat_mul(w[mesh.nodes[j].parent], local) : local;
    }
    velk_mesh_blend_poses(&mesh, w.data());
    return w;
}

struct posed_vertex {
    bool seen = false;
    velk_vec3 p{};
};

// Every drawn corner's posed position by vertex number, morph offsets added.
std::vector<posed_vertex> posed_vertices(const velk_mesh &mesh, const std::vector<velk_mat4> &poses,
                                         const velk_anim_clip *clip, int key)
{
    std::vector<velk_vec3> offset(static_cast<std::size_t>(mesh.vertex_count), v3(0, 0, 0));
    for (int i = 0; i < mesh.morph_delta_count; i++) {
        const velk_morph_delta &d = mesh.morphs[i];
        float w = mesh.morph_default[d.target];
        if (clip && clip->extra && d.target < clip->extra_count)
            w = static_cast<float>(value(clip->extra[d.target].values, clip->extra[d.target].count, key)) / 4096.0f;
        offset[static_cast<std::size_t>(d.vertex)] = v3_add(offset[static_cast<std::size_t>(d.vertex)], v3(w * d.dx, w * d.dy, w * d.dz));
    }
    std::vector<posed_vertex> out(static_cast<std::size_t>(mesh.vertex_count));
    for (int i = 0; i < mesh.tri_count; i++) {
        const velk_gltf_face &f = mesh.tris[i];
        for (int c = 0; c < 3; c++) {
            const velk_vec3 m = v3_add(v3(f.pos[c][0], f.pos[c][1], f.pos[c][2]), offset[static_cast<std::size_t>(f.shade[c])]);
            posed_vertex &pv = out[static_cast<std::size_t>(f.shade[c])];
            pv.seen = true;
            pv.p = velk_mesh_corner_point(&mesh, poses.data(), f.corner_pose[c], m.x, m.y, m.z);
        }
    }
    return out;
}

void expect_posed(const std::vector<posed_vertex> &got, const std::vector<velk_vec3> &metres, const std::string &what)
{
    ASSERT_GE(got.size(), metres.size()) << what;
    for (std::size_t v = 0; v < metres.size(); v++) {
        ASSERT_TRUE(got[v].seen) << what << " vertex " << v;
        EXPECT_NEAR(got[v].p.x, metres[v].x * UNIT, 0.5f) << what << " vertex " << v;
        EXPECT_NEAR(got[v].p.y, metres[v].y * UNIT, 0.5f) << what << " vertex " << v;
        EXPECT_NEAR(got[v].p.z, metres[v].z * UNIT, 0.5f) << what << " vertex " << v;
    }
}

TEST(GltfDancerSlots, NamesSelectSlots)
{
    const struct {
        const char *name;
        int slot;
    } table[] = {
        {"clip7", 7},    {"clip07", 7},    {"clip7_jump", 7}, {"clip83", 83},     {"clip84", -1},  {"clip7x", -1},
        {"clip", -1},    {"Clip7", -1},    {"clip00000000012", 12}, {"clip1000_x", -1}, {"clip0012", 12}, {"wait", 60}, {"Wait", 60},
        {"WAIT2", -1},   {"e_ALT", 6},     {"down1B", 72},    {"solo_16_c", 59},  {"", -1},        {"FEVER2", 83},
    };
    for (const auto &r : table)
        EXPECT_EQ(velk_dancer_clip_slot(r.name), r.slot) << r.name;
    EXPECT_EQ(velk_dancer_clip_slot(nullptr), -1);
    EXPECT_STREQ(velk_dancer_clip_label(0), "NEUTRAL");
    EXPECT_STREQ(velk_dancer_clip_label(60), "WAIT");
    EXPECT_STREQ(velk_dancer_clip_label(83), "FEVER2");
    EXPECT_EQ(velk_dancer_clip_label(84), nullptr);
    EXPECT_EQ(velk_dancer_clip_label(-1), nullptr);
    for (int s = 0; s < VELK_CLIP_SLOTS; s++)
        EXPECT_EQ(velk_dancer_clip_slot(velk_dancer_clip_label(s)), s);
}

velk_gltf named_anims(std::vector<velk_gltf_anim> &storage, std::initializer_list<const char *> names)
{
    for (const char *n : names) {
        velk_gltf_anim a{};
        std::snprintf(a.name, sizeof a.name, "%s", n);
        storage.push_back(a);
    }
    velk_gltf g{};
    g.anim_count = static_cast<int>(storage.size());
    g.anims = storage.data();
    return g;
}

TEST(GltfDancerSlots, TableAndFallBacks)
{
    std::vector<velk_gltf_anim> a1;
    const velk_gltf wait_e = named_anims(a1, {"WAIT", "E"});
    std::int32_t slots[VELK_CLIP_SLOTS];
    std::fill(slots, slots + VELK_CLIP_SLOTS, -1);
    velk_dancer_gltf_slots(&wait_e, slots);
    EXPECT_EQ(slots[5], 1);  // E
    EXPECT_EQ(slots[6], 1);  // E_alt takes E
    EXPECT_EQ(slots[71], 0); // DOWN1: the fallback, WAIT
    EXPECT_EQ(slots[72], 0); // DOWN1b: what DOWN1 plays
    for (int s = 0; s < VELK_CLIP_SLOTS; s++)
        EXPECT_EQ(slots[s], s == 5 || s == 6 ? 1 : 0) << s;

    std::vector<velk_gltf_anim> a2;
    const velk_gltf runs = named_anims(a2, {"clip12_run", "run", "H", "H", "down2"});
    std::fill(slots, slots + VELK_CLIP_SLOTS, -1);
    slots[3] = 1; // the caller's choice (a [clips] row) stays
    slots[60] = 4;
    velk_dancer_gltf_slots(&runs, slots);
    EXPECT_EQ(slots[12], 0);
    EXPECT_EQ(slots[3], 1);
    EXPECT_EQ(slots[9], 2);  // the first animation named H
    EXPECT_EQ(slots[10], 2); // H_alt
    EXPECT_EQ(slots[73], 4); // DOWN2
    EXPECT_EQ(slots[74], 4); // DOWN2b
    EXPECT_EQ(slots[0], 4);  // the caller's WAIT is the fallback

    std::vector<velk_gltf_anim> a3;
    const velk_gltf unnamed = named_anims(a3, {"clip12_run", "run"});
    std::fill(slots, slots + VELK_CLIP_SLOTS, -1);
    velk_dancer_gltf_slots(&unnamed, slots);
    for (int s = 0; s < VELK_CLIP_SLOTS; s++)
        EXPECT_EQ(slots[s], 0) << s; // no WAIT: animation 0 for every slot

    velk_gltf none{};
    std::fill(slots, slots + VELK_CLIP_SLOTS, -1);
    velk_dancer_gltf_slots(&none, slots);
    EXPECT_EQ(slots[0], -1);
    EXPECT_EQ(slots[83], -1);
}

TEST(GltfDancerPose, SkinnedModelsInMetresAndCentimetres)
{
    const std::vector<velk_vec3> rest = {{0, 1, 0.1f}, {0, 1.5f, 0.1f}, {0.5f, 1.5f, 0.1f},
                                         {0.25f, 1.5f, 0.1f}, {0.5f, 1.5f, -0.1f}, {0.25f, 1.25f, 0}};
    // WAIT turns the spine about z around (0, 1.5, 0): 45 degrees at 0.5 s, 90 at 1 s.
    const std::vector<velk_vec3> smooth15 = {{0, 1, 0.1f}, {0, 1.5f, 0.1f}, {0.353553f, 1.853553f, 0.1f},
                                             {0.213388f, 1.588388f, 0.1f}, {0.353553f, 1.853553f, -0.1f},
                                             {0.301777f, 1.375f, 0}};
    const std::vector<velk_vec3> smooth30 = {{0, 1, 0.1f}, {0, 1.5f, 0.1f}, {0, 2, 0.1f},
                                             {0.125f, 1.625f, 0.1f}, {0, 2, -0.1f}, {0.25f, 1.5f, 0}};
    std::vector<velk_vec3> rigid15 = smooth15;
    rigid15[3] = {0.25f, 1.5f, 0.1f};       // all on the hips (the first of equal weights)
    rigid15[5] = {0.353553f, 1.5f, 0};      // all on the spine
    // walk moves the hips 1 m along x over 1 s, at two frames a key.
    std::vector<velk_vec3> walked = rest;
    for (velk_vec3 &v : walked)
        v.x += 1.0f;
    // clip05_reach steps the arm up 0.25 m at 0.5 s.
    std::vector<velk_vec3> reached = rest;
    reached[2] = {0.5f, 1.75f, 0.1f};
    reached[4] = {0.5f, 1.6875f, -0.1f};
    for (const char *file : {"skinned.glb", "skinned_cm.glb"}) {
        gft::model m(gft::fixture(file));
        ASSERT_TRUE(m.ok) << m.error;
        for (bool smooth : {true, false}) {
            const std::string what = std::string(file) + (smooth ? " smooth" : " rigid");
            velk_dancer_gltf_opts o = options(UNIT, smooth);
            dancer d(m.g, &o);
            ASSERT_TRUE(d.ok) << what << ": " << d.error;
            ASSERT_EQ(d.mesh.node_count, 3) << what;
            // The root keeps scale 1 and its place in metres; the centimetre
            // model's 0.01 moved into the offsets.
            EXPECT_EQ(d.mesh.nodes[0].scale[0], 4096) << what;
            EXPECT_EQ(d.mesh.nodes[0].trans[1], 1600) << what;
            EXPECT_EQ(d.mesh.nodes[1].trans[1], 800) << what;
            EXPECT_EQ(d.mesh.nodes[2].trans[0], 800) << what;
            EXPECT_EQ(d.mesh.nodes[1].scale[1], 4096) << what;
            EXPECT_EQ(d.mesh.blend_count, smooth ? 2 : 0) << what; // v3 and v5 share one
            ASSERT_EQ(d.anim.clip_count, VELK_CLIP_SLOTS) << what;
            const velk_anim_clip &wait = d.anim.clips[VELK_CLIP_WAIT];
            EXPECT_EQ(wait.frames, 30) << what;
            EXPECT_EQ(wait.channels[0].count, 31) << what;
            EXPECT_EQ(wait.channels[3 + 3 * 1 + 2].values[15], 512) << what; // 45 degrees
            expect_posed(posed_vertices(d.mesh, pose(d.mesh, wait, 0), nullptr, 0), rest, what + " rest");
            expect_posed(posed_vertices(d.mesh, pose(d.mesh, wait, 15), nullptr, 0), smooth ? smooth15 : rigid15,
                         what + " WAIT 0.5 s");
            if (smooth)
                expect_posed(posed_vertices(d.mesh, pose(d.mesh, wait, 30), nullptr, 0), smooth30, what + " WAIT 1 s");
            const velk_anim_clip &walk = d.anim.clips[61];
            EXPECT_EQ(walk.speed, 2) << what;
            EXPECT_EQ(walk.channels[0].count, 16) << what;
            EXPECT_EQ(walk.channels[0].values[15], 100) << what; // 1 m / 16 in engine units
            EXPECT_EQ(walk.trs, nullptr) << what;                // only the root moves
            EXPECT_EQ(walk.flag2, 1) << what;
            EXPECT_EQ(walk.wrap, 5) << what;
            EXPECT_EQ(walk.list[0], 3) << what;
            EXPECT_EQ(walk.list[2], 20) << what;
            ASSERT_EQ(walk.event_count, 1) << what;
            EXPECT_EQ(walk.events[0].frame, 10) << what;
            expect_posed(posed_vertices(d.mesh, pose(d.mesh, walk, 15), nullptr, 0), walked, what + " walk 1 s");
            const velk_anim_clip &reach = d.anim.clips[5];
            ASSERT_NE(reach.trs, nullptr) << what;
            if (smooth)
                expect_posed(posed_vertices(d.mesh, pose(d.mesh, reach, 15), nullptr, 0), reached, what + " reach");
            // E_alt plays what E plays; every other slot plays WAIT.
            EXPECT_EQ(d.anim.clips[6].channels[0].count, reach.channels[0].count) << what;
            EXPECT_EQ(d.anim.clips[6].channels[1].values, d.anim.clips[6].pool + (reach.channels[1].values - reach.pool)) << what;
            EXPECT_EQ(d.anim.clips[0].channels[3 + 3 + 2].values[15], 512) << what;
            // The shadow piece: skipped faces hosted by the hips.
            EXPECT_EQ(d.mesh.shadow_face_count, 1) << what;
            EXPECT_EQ(d.mesh.tri_count, 3) << what;
            EXPECT_EQ(d.mesh.tris[2].skip, 1) << what;
            EXPECT_EQ(d.mesh.tris[2].node, 0) << what;
        }
    }
}

// The head joint (joints hips 0, spine 1, arm 2): the one the data file
// names; else one whose name holds "head"; else the highest at rest (spine
// and arm stand at 1.5 m, the first wins); the chest is the head's parent.
TEST(GltfDancerRig, HeadJointNamedFoundOrHighest)
{
    gft::model m(gft::fixture("skinned.glb"));
    ASSERT_TRUE(m.ok) << m.error;
    struct row {
        const char *named;
        int head, chest;
    };
    for (const row &r : {row{nullptr, 1, 0}, row{"arm", 2, 1}, row{"hips", 0, 0}, row{"no_such_joint", 1, 0}}) {
        velk_dancer_gltf_opts o = options(UNIT, true);
        o.head_joint = r.named;
        dancer d(m.g, &o);
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.mesh.head_node, r.head) << (r.named ? r.named : "none");
        EXPECT_EQ(d.mesh.chest_node, r.chest) << (r.named ? r.named : "none");
    }
    // A joint named for the head wins over height.
    std::vector<std::uint8_t> bytes = gft::fixture("skinned.glb");
    const std::string from = "\"name\":\"hips\"", to = "\"name\":\"Head\"";
    auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    ASSERT_NE(at, bytes.end());
    std::copy(to.begin(), to.end(), at);
    gft::model renamed(bytes);
    ASSERT_TRUE(renamed.ok) << renamed.error;
    velk_dancer_gltf_opts o = options(UNIT, true);
    dancer d(renamed.g, &o);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.mesh.head_node, 0);
}

TEST(GltfDancerPose, MorphTargetsPosedAtKnownTimes)
{
    gft::model m(gft::fixture("morph.glb"));
    ASSERT_TRUE(m.ok) << m.error;
    velk_dancer_gltf_opts o = options(UNIT, false);
    dancer d(m.g, &o);
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.mesh.node_count, 3); // without a skin every node is a joint
    ASSERT_EQ(d.mesh.morph_count, 4); // the two faces get their own numbers
    EXPECT_EQ(d.mesh.morph_default[0], 0.25f); // the mesh's weights
    EXPECT_EQ(d.mesh.morph_default[3], 1.0f);  // face2's own weights
    EXPECT_EQ(d.mesh.morph_delta_count, 6);    // zero deltas are left out
    const velk_anim_clip &wait = d.anim.clips[VELK_CLIP_WAIT];
    ASSERT_EQ(wait.extra_count, 4);
    EXPECT_EQ(wait.extra[0].values[15], 2048);
    EXPECT_EQ(wait.extra[1].values[15], 1024);
    EXPECT_EQ(wait.extra[3].values[15], 4096); // no channel: the default
    const std::vector<velk_vec3> at_half = {{0, 1, 0.5f}, {1.25f, 1, 0}, {1, 2, -0.25f}, {0, 2, 0},
                                            {2, 1, 0},    {4, 1, 0},     {3, 2, -1},      {2, 2, 0}};
    expect_posed(posed_vertices(d.mesh, pose(d.mesh, wait, 15), &wait, 15), at_half, "WAIT 0.5 s");
    // Cubic spline with zero tangents: halfway between the keys at 0.5 s.
    const velk_anim_clip &a = d.anim.clips[1];
    EXPECT_EQ(a.extra[0].values[15], 2048);
    EXPECT_EQ(a.extra[1].values[15], 2048);
    EXPECT_EQ(a.extra[1].values[30], 4096);
}

// A dancer as three.js's exporter writes it (a skinned mesh that is not a
// root, its bones under a group, morph weights on the mesh's node): the
// three bones are the joints with the head found by name, the morph target
// and the three clips come through, and a bent spine bends the blended
// trunk while the legs, on the hips alone, stay where they stood.
TEST(GltfDancerPose, ThreeJsExportSkinMorphAndClips)
{
    gft::model m(gft::fixture("threejs_dancer.glb"));
    ASSERT_TRUE(m.ok) << m.error;
    ASSERT_EQ(m.g.anim_count, 3);
    EXPECT_STREQ(m.g.anims[2].name, "breathe");
    velk_dancer_gltf_opts o = options(UNIT, true);
    o.slots[VELK_CLIP_WAIT + 1] = 2; // WALK plays "breathe"
    dancer d(m.g, &o);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.mesh.node_count, 3);
    EXPECT_EQ(d.mesh.head_node, 2);
    EXPECT_GT(d.mesh.blend_count, 0);
    ASSERT_EQ(d.mesh.morph_count, 1);
    EXPECT_EQ(d.mesh.morph_default[0], 0.0f);
    EXPECT_GT(d.mesh.morph_delta_count, 0);
    const velk_anim_clip &breathe = d.anim.clips[VELK_CLIP_WAIT + 1];
    ASSERT_EQ(breathe.extra_count, 1);
    EXPECT_EQ(breathe.extra[0].values[0], 0);
    EXPECT_EQ(breathe.extra[0].values[30], 4096); // breathed in at 1 s
    const std::vector<posed_vertex> rest = posed_vertices(d.mesh, pose(d.mesh, breathe, 0), &breathe, 0);
    const std::vector<posed_vertex> in = posed_vertices(d.mesh, pose(d.mesh, breathe, 0), &breathe, 30);
    const velk_anim_clip &wait = d.anim.clips[VELK_CLIP_WAIT];
    const std::vector<posed_vertex> bent = posed_vertices(d.mesh, pose(d.mesh, wait, 0), &wait, 0);
    float widest[2] = {0, 0}, lean = 0;
    for (std::size_t v = 0; v < rest.size(); v++) {
        if (!rest[v].seen)
            continue;
        const float y = rest[v].p.y / UNIT;
        if (y < 0.85f) { // the legs: on the hips alone, which WAIT leaves still
            EXPECT_NEAR(bent[v].p.x, rest[v].p.x, 0.5f) << "vertex " << v;
        }
        if (y > 1.15f && y < 1.45f) {
            widest[0] = std::max(widest[0], std::fabs(rest[v].p.x));
            widest[1] = std::max(widest[1], std::fabs(in[v].p.x));
        }
        if (y > 1.8f)
            lean = std::max(lean, std::fabs(bent[v].p.x - rest[v].p.x));
    }
    EXPECT_NEAR(widest[0], 0.18f * UNIT, 0.02f * UNIT) << "the chest at rest";
    EXPECT_GT(widest[1], widest[0] * 1.4f) << "breathed in";
    EXPECT_GT(lean, 0.25f * UNIT) << "the head's top follows the bent spine";
}

// A chain of n nodes, each the child of the one before (no meshes).
std::string chain_json(int n, const std::string &extra = "")
{
    std::string nodes;
    for (int i = 0; i < n; i++)
        nodes += std::string(i ? "," : "") + "{\"translation\":[0,1,0]" + (i + 1 < n ? ",\"children\":[" + std::to_string(i + 1) + "]" : "") + "}";
    return "{\"nodes\":[" + nodes + "]" + extra + "}";
}

TEST(GltfDancerRig, JointLimitsRootsAndEmptyClips)
{
    {
        gft::model m(gft::glb(chain_json(128)));
        ASSERT_TRUE(m.ok) << m.error;
        dancer d(m.g, nullptr);
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.mesh.node_count, 128);
        EXPECT_EQ(d.mesh.nodes[127].parent, 126);
        EXPECT_EQ(d.mesh.nodes[126].child, 127);
        // No animations: 84 one-frame clips of the rest pose.
        ASSERT_EQ(d.anim.clip_count, VELK_CLIP_SLOTS);
        for (int s = 0; s < VELK_CLIP_SLOTS; s++) {
            EXPECT_EQ(d.anim.clips[s].frames, 1);
            EXPECT_EQ(d.anim.clips[s].channels[0].count, 1);
        }
        EXPECT_NEAR(d.mesh.nodes[127].rest.m[7], 128.0f, 1e-3); // 128 steps of 1 up
    }
    const struct {
        std::string json;
        const char *message;
    } refused[] = {
        {chain_json(129), "more than 128 joints"},
        {R"({"nodes":[{"name":"a"},{}]})", "the joints have more than one root (a, (no name)): parent the root "
                                            "bones to one bone (one armature, one root), and export again"},
        {"{}", "no nodes"},
    };
    for (const auto &r : refused) {
        gft::model m(gft::glb(r.json));
        ASSERT_TRUE(m.ok) << m.error;
        dancer d(m.g, nullptr);
        EXPECT_FALSE(d.ok) << r.message;
        EXPECT_EQ(d.error, r.message);
        EXPECT_EQ(d.mesh.node_count, 0);
        EXPECT_EQ(d.anim.clip_count, 0);
    }
}

TEST(GltfDancerRig, ClipLengthsRatesAndUnwrappedAngles)
{
    // Joint 1 turns steadily about x, four turns in 2 s (keys every 30 degrees).
    std::vector<std::uint8_t> bin;
    const int keys = 49;
    for (int k = 0; k < keys; k++)
        gft::put_floats(bin, {2.0f * k / (keys - 1)});
    for (int k = 0; k < keys; k++) {
        const float half = static_cast<float>(M_PI) * k / 12.0f; // 30 degrees a key, halved
        gft::put_floats(bin, {std::sin(half), 0, 0, std::cos(half)});
    }
    const std::string views = R"(,"bufferViews":[{"byteLength":196},{"byteOffset":196,"byteLength":784}],)"
                              R"("accessors":[{"bufferView":0,"componentType":5126,"count":49,"type":"SCALAR"},)"
                              R"({"bufferView":1,"componentType":5126,"count":49,"type":"VEC4"}],)";
    const std::string spin = R"("channels":[{"sampler":0,"target":{"node":1,"path":"rotation"}}],)"
                             R"("samplers":[{"input":0,"output":1}])";
    gft::model m(gft::glb(chain_json(2, views + R"("animations":[{"name":"WAIT",)" + spin +
                                            R"(},{"name":"A","extras":{"rate":2},)" + spin + "}]"),
                          bin));
    ASSERT_TRUE(m.ok) << m.error;
    dancer d(m.g, nullptr);
    ASSERT_TRUE(d.ok) << d.error;
    const velk_anim_clip &wait = d.anim.clips[VELK_CLIP_WAIT];
    EXPECT_EQ(wait.frames, 60);
    EXPECT_EQ(wait.speed, 1);
    ASSERT_EQ(wait.channels[6].count, 61);
    EXPECT_EQ(wait.channels[6].values[0], 0);
    EXPECT_EQ(wait.channels[6].values[30], 8192);  // two turns at 1 s, not wrapped
    EXPECT_EQ(wait.channels[6].values[60], 16384); // four at 2 s
    for (int k = 1; k < 61; k++)
        EXPECT_GT(wait.channels[6].values[k], wait.channels[6].values[k - 1]) << k;
    const velk_anim_clip &a = d.anim.clips[1];
    EXPECT_EQ(a.speed, 2);
    ASSERT_EQ(a.channels[6].count, 31);
    EXPECT_EQ(a.channels[6].values[15], 8192); // key 15 at 2 x 15 / 30 = 1 s
    EXPECT_EQ(a.channels[6].initial, 0);
}

// A skinned model made in the test: joints 0..joints-1 (node 0 the root, the
// others its children), one mesh node with the given vertices, and extras.
struct skinned_build {
    int joints;
    std::vector<float> positions, weights, colours;
    std::vector<std::uint8_t> joint_bytes;
    std::vector<std::uint16_t> indices;

    std::string json(const std::string &material = "", const std::string &more_nodes = "",
                     const std::string &more_meshes = "", std::vector<std::uint8_t> *bin = nullptr) const
    {
        const std::size_t v = positions.size() / 3;
        std::vector<std::uint8_t> &b = *bin;
        auto view = [&](const std::string &kind, std::size_t at, std::size_t len) {
            return "{\"byteOffset\":" + std::to_string(at) + ",\"byteLength\":" + std::to_string(len) + "}" + kind;
        };
        std::string views = "[";
        const std::size_t p0 = b.size();
        for (float f : positions)
            gft::put_floats(b, {f});
        views += view(",", p0, b.size() - p0);
        const std::size_t j0 = b.size();
        b.insert(b.end(), joint_bytes.begin(), joint_bytes.end());
        views += view(",", j0, b.size() - j0);
        const std::size_t w0 = b.size();
        for (float f : weights)
            gft::put_floats(b, {f});
        views += view(",", w0, b.size() - w0);
        const std::size_t c0 = b.size();
        for (float f : colours)
            gft::put_floats(b, {f});
        views += view(",", c0, b.size() - c0 ? b.size() - c0 : 4);
        const std::size_t i0 = b.size();
        for (std::uint16_t i : indices)
            velk_test_le16(b, i);
        while (b.size() % 4)
            b.push_back(0);
        views += view("]", i0, indices.empty() ? 4 : indices.size() * 2);
        const std::string n = std::to_string(v);
        std::string accessors = R"([{"bufferView":0,"componentType":5126,"type":"VEC3","count":)" + n + "}," +
                                R"({"bufferView":1,"componentType":5121,"type":"VEC4","count":)" + n + "}," +
                                R"({"bufferView":2,"componentType":5126,"type":"VEC4","count":)" + n + "}," +
                                R"({"bufferView":3,"componentType":5126,"type":"VEC4","count":)" + n + "}," +
                                R"({"bufferView":4,"componentType":5123,"type":"SCALAR","count":)" +
                                std::to_string(indices.size()) + "}]";
        std::string nodes = "[";
        std::string children, skin;
        for (int j = 0; j < joints; j++) {
            skin += std::string(j ? "," : "") + std::to_string(j);
            if (j)
                children += std::string(j > 1 ? "," : "") + std::to_string(j);
        }
        nodes += R"({"name":"root","children":[)" + children + (joints > 1 ? "," : "") + std::to_string(joints) + "]}";
        for (int j = 1; j < joints; j++)
            nodes += R"(,{"translation":[)" + std::to_string(j) + ",0,0]}";
        nodes += R"(,{"name":"body","mesh":0,"skin":0})" + more_nodes + "]";
        const std::string attrs = R"("POSITION":0,"JOINTS_0":1,"WEIGHTS_0":2)" + std::string(colours.empty() ? "" : R"(,"COLOR_0":3)");
        const std::string prim = R"({"attributes":{)" + attrs + "}" + (indices.empty() ? "" : R"(,"indices":4)") +
                                 (material.empty() ? "" : R"(,"material":0)") + "}";
        return R"({"bufferViews":)" + views + R"(,"accessors":)" + accessors + R"(,"nodes":)" + nodes +
               R"(,"skins":[{"joints":[)" + skin + R"(]}],"meshes":[{"primitives":[)" + prim + "]}" + more_meshes + "]" +
               (material.empty() ? "" : R"(,"materials":[)" + material + "]") + "}";
    }

    void vertex(float x, std::initializer_list<int> j, std::initializer_list<float> w, float colour = -1)
    {
        positions.insert(positions.end(), {x, 0, 0});
        for (int k : j)
            joint_bytes.push_back(static_cast<std::uint8_t>(k));
        weights.insert(weights.end(), w);
        if (colour >= 0)
            colours.insert(colours.end(), {colour, colour, colour, 1});
    }
};

TEST(GltfDancerGeometry, FacesBlendsColoursAndShadows)
{
    skinned_build s{5, {}, {}, {}, {}, {}};
    s.vertex(0, {3, 1, 0, 0}, {0.5f, 0.5f, 0, 0}, 1);
    s.vertex(1, {1, 3, 0, 0}, {0.5f, 0.5f, 0, 0}, 2);
    s.vertex(2, {2, 0, 0, 0}, {1, 0, 0, 0}, 1);
    s.vertex(3, {2, 4, 0, 0}, {0.999f, 0.001f, 0, 0}, 0);
    s.indices = {0, 1, 2, 1, 2, 3};
    // A second skin that names a node outside the rig: its mesh is left out.
    const std::string extra_nodes = R"(,{"name":"shadow_feet","mesh":1},{"name":"stray","mesh":0,"skin":1},{"name":"loose"})";
    const std::string extra_meshes = R"(,{"primitives":[{"attributes":{"POSITION":0},"indices":4}]})";
    std::vector<std::uint8_t> bin;
    std::string json = s.json(R"({"alphaMode":"BLEND","doubleSided":true})", extra_nodes, extra_meshes, &bin);
    json.insert(json.find(R"(]}],"meshes")") + 2, R"(,{"joints":[0,8]})");
    gft::model m(gft::glb(json, bin));
    ASSERT_TRUE(m.ok) << m.error;
    for (bool smooth : {true, false}) {
        velk_dancer_gltf_opts o = options(10.0f, smooth);
        const std::uint32_t mark = velk_log_count();
        dancer d(m.g, &o);
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(velk_test_logged(mark, "mesh 0's skin is not the rig's: the mesh is left out"), 1);
        ASSERT_EQ(d.mesh.node_count, 5);
        EXPECT_EQ(d.mesh.vertex_count, 8); // the body and the shadow
        ASSERT_EQ(d.mesh.tri_count, 4);
        const velk_gltf_face &f = d.mesh.tris[0];
        // Indices 0, 1, 2 become corners 0, 2, 1.
        EXPECT_EQ(f.shade[0], 0);
        EXPECT_EQ(f.shade[1], 2);
        EXPECT_EQ(f.shade[2], 1);
        EXPECT_EQ(f.blend, 0);
        EXPECT_EQ(f.double_sided, 1);
        // Colours: 1 stores 128, 2 clamps to 255; the face takes the mean.
        EXPECT_EQ(d.mesh.shades[0].colour, 0x808080u);
        EXPECT_EQ(d.mesh.shades[1].colour, 0xFFFFFFu);
        EXPECT_EQ(d.mesh.shades[3].colour, 0u);
        EXPECT_EQ(f.r, (128 + 128 + 255 + 1) / 3);
        if (smooth) {
            // Joints 3 and 1 at a half each, listed either way round: one blend.
            ASSERT_EQ(d.mesh.blend_count, 1);
            const velk_skin_blend &b = d.mesh.blends[0];
            EXPECT_EQ(b.count, 2);
            EXPECT_EQ(b.joints[0], 1);
            EXPECT_EQ(b.joints[1], 3);
            EXPECT_EQ(b.weights[0], 0.5f);
            EXPECT_EQ(f.corner_pose[0], 5);
            EXPECT_EQ(f.corner_pose[2], 5);
            // Blended vertices are stored in engine units (x 1 at scale 10),
            // so that the console-exact projection's whole numbers keep them.
            EXPECT_EQ(f.pos[0][0], 0.0f);
            EXPECT_EQ(f.pos[2][0], 10.0f);
            // The blend's matrices take them in those units: the inverse bind
            // with its translation scaled (identity here).
            EXPECT_EQ(b.inv_bind[0].m[0], 1.0f);
        } else {
            EXPECT_EQ(d.mesh.blend_count, 0);
            EXPECT_EQ(f.corner_pose[0], 3); // the first of the equal heaviest
            EXPECT_EQ(f.corner_pose[2], 1);
        }
        // (1, 0, 0, 0) and (0.999, 0.001) stay rigid on joint 2.
        EXPECT_EQ(f.corner_pose[1], 2);
        EXPECT_EQ(d.mesh.tris[1].corner_pose[1], 2);
        EXPECT_EQ(d.mesh.tris[1].pos[1][0], 30.0f); // rigid: scaled into the joint's space
        // The shadow mesh: skipped faces that change no node's kind.
        EXPECT_EQ(d.mesh.shadow_face_count, 2);
        EXPECT_EQ(d.mesh.tris[3].skip, 1);
        EXPECT_EQ(d.mesh.tris[3].blend, -1); // no material: 255
        // A face belongs to its first corner's rigid joint: 3 and 1 here.
        EXPECT_EQ(d.mesh.nodes[0].kind, VELK_NODE_EMPTY);
        EXPECT_EQ(d.mesh.nodes[1].kind, VELK_NODE_MESH);
        EXPECT_EQ(d.mesh.nodes[2].kind, VELK_NODE_EMPTY);
        EXPECT_EQ(d.mesh.nodes[3].kind, VELK_NODE_MESH);
        // Face normals summed for a mesh without normals: unit y for a line of x.
        EXPECT_EQ(d.mesh.shades[0].ny, 4096);
    }
}

TEST(GltfDancerGeometry, BlendTableFillsAt8192)
{
    skinned_build s{16, {}, {}, {}, {}, {}};
    int made = 0;
    for (int a = 0; a < 16 && made < 9003; a++)
        for (int b = a + 1; b < 16 && made < 9003; b++)
            for (int k = 0; k < 80 && made < 9003; k++, made++) {
                const float w = static_cast<float>(k + 10) / 1024.0f;
                s.vertex(static_cast<float>(made), {a, b, 0, 0}, {w, 1 - w, 0, 0});
            }
    std::vector<std::uint8_t> bin;
    const std::string json = s.json("", "", "", &bin);
    gft::model m(gft::glb(json, bin));
    ASSERT_TRUE(m.ok) << m.error;
    velk_dancer_gltf_opts o = options(1.0f, true);
    dancer d(m.g, &o);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.mesh.blend_count, VELK_DANCER_BLENDS);
    ASSERT_EQ(d.mesh.tri_count, 3001);
    // Vertex 8191 made the last blend; vertex 8192 on stays rigid.
    const velk_gltf_face &last = d.mesh.tris[8191 / 3];
    EXPECT_EQ(last.corner_pose[0], 16 + 8190);
    const velk_gltf_face &after = d.mesh.tris[8193 / 3];
    for (int c = 0; c < 3; c++)
        EXPECT_LT(after.corner_pose[c], 16);
}

TEST(GltfDancerGeometry, MorphTargetsPast128AreLeftOut)
{
    // Mesh 0 has 100 targets and mesh 1 has 40; each node's targets all point
    // at one accessor of deltas.
    std::string targets100, targets40;
    for (int t = 0; t < 100; t++)
        targets100 += std::string(t ? "," : "") + R"({"POSITION":1})";
    for (int t = 0; t < 40; t++)
        targets40 += std::string(t ? "," : "") + R"({"POSITION":1})";
    std::vector<std::uint8_t> bin = gft::triangle_bin();
    gft::put_floats(bin, {0, 0, 1, 0, 0, 0, 0, 0, 0});
    const std::string json =
        R"({"bufferViews":[{"byteLength":36},{"byteOffset":36,"byteLength":36}],"accessors":[)"
        R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},{"bufferView":1,"componentType":5126,"count":3,"type":"VEC3"}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"targets":[)" + targets100 + R"(]}]},)"
        R"({"primitives":[{"attributes":{"POSITION":0},"targets":[)" + targets40 + R"(]}]}],)"
        R"("nodes":[{"children":[1,2]},{"mesh":0},{"mesh":1}]})";
    gft::model m(gft::glb(json, bin));
    ASSERT_TRUE(m.ok) << m.error;
    const std::uint32_t mark = velk_log_count();
    dancer d(m.g, nullptr);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.mesh.morph_count, 100);
    EXPECT_EQ(velk_test_logged(mark, "mesh 1's morph targets past 128 are left out"), 1);
    EXPECT_EQ(d.mesh.morph_delta_count, 100); // one non-zero delta a target of the first node
    EXPECT_EQ(d.mesh.morphs[99].target, 99);
    EXPECT_EQ(d.mesh.tri_count, 2); // the second node keeps its geometry
}

TEST(GltfDancerGeometry, SamplesWithInfinitesAndTooManyVertices)
{
    const std::vector<std::uint8_t> bytes =
        gft::read_file("/usr/share/assimp/models/glTF2/BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb");
    if (bytes.empty()) {
        ADD_FAILURE() << "assimp-testmodels is not installed (tools/deps.sh installs it)";
    } else {
        // Infinite positions never reach the builder: the reader refuses them.
        gft::model m(bytes);
        EXPECT_FALSE(m.ok);
        EXPECT_EQ(m.error, "mesh Mesh: 24 of 24 positions are infinite or not a number: mend the model and export it "
                           "again");
    }
    // A mesh of 40000 vertices drawn by two nodes is refused before it is sized.
    std::vector<std::uint8_t> bin(12 * 40000, 0);
    const std::string json = R"({"bufferViews":[{"byteLength":480000}],"accessors":[{"bufferView":0,"componentType":5126,)"
                             R"("count":40000,"type":"VEC3"}],"meshes":[{"primitives":[{"attributes":{"POSITION":0},"mode":0}]}],)"
                             R"("nodes":[{"children":[1,2]},{"mesh":0},{"mesh":0}]})";
    gft::model m(gft::glb(json, bin));
    ASSERT_TRUE(m.ok) << m.error;
    dancer d(m.g, nullptr);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error, "more than 65536 vertices");
}

} // namespace

// A rig with a second root joint: Blender's default export adds
// neutral_bone beside Hips for the vertices no bone weighs, and the rig is
// refused once, naming both roots and how to weigh every vertex (it was once
// refused with no way forward). A second root that moves no vertex is read
// as a child of the one that does, and the log says so.
TEST(GltfDancerRig, ASecondRootIsReadWhenNoVertexUsesIt)
{
    const gft::model blender(gft::fixture("blender/rig.glb"));
    ASSERT_TRUE(blender.ok) << blender.error;
    dancer refused(blender.g, nullptr);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "the joints have more than one root (Hips, neutral_bone): Blender adds neutral_bone for "
                             "the vertices no bone weighs: give every vertex a weight (Weight Paint: Weights > Assign "
                             "Automatic From Bones, or Normalize All), and export again");

    // Hips and Spine weigh every vertex; neutral_bone, a root of its own,
    // none (its weights are 0).
    std::vector<std::uint8_t> bin = gft::triangle_bin();
    for (std::uint8_t j : {0, 2, 0, 0, 1, 2, 0, 0, 1, 0, 0, 0})
        bin.push_back(j);
    gft::put_floats(bin, {1, 0, 0, 0, 1, 0, 0, 0, 0.5f, 0.5f, 0, 0});
    const gft::model m(gft::glb(R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":96}],)"
                                R"("bufferViews":[{"byteLength":36},{"byteOffset":36,"byteLength":12},)"
                                R"({"byteOffset":48,"byteLength":48}],"accessors":[)"
                                R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
                                R"({"bufferView":1,"componentType":5121,"count":3,"type":"VEC4"},)"
                                R"({"bufferView":2,"componentType":5126,"count":3,"type":"VEC4"}],)"
                                R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"JOINTS_0":1,)"
                                R"("WEIGHTS_0":2}}]}],"nodes":[{"name":"Body","mesh":0,"skin":0},)"
                                R"({"name":"Hips","children":[2]},{"name":"Spine","translation":[0,1,0]},)"
                                R"({"name":"neutral_bone"}],"skins":[{"joints":[1,2,3]}]})",
                                bin));
    ASSERT_TRUE(m.ok) << m.error;
    const std::uint32_t mark = velk_log_count();
    dancer d(m.g, nullptr);
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.mesh.node_count, 3);
    EXPECT_EQ(d.mesh.nodes[0].parent, -1);
    for (int n = 1; n < 3; n++)
        EXPECT_EQ(d.mesh.nodes[n].parent, 0) << n;
    EXPECT_EQ(velk_test_logged(mark, "joint neutral_bone is a second root joint that moves no vertex: the rig is read "
                                     "with Hips as its root"),
              1);
    EXPECT_EQ(d.mesh.tri_count, 1);
}

// A mesh under a node that mirrors it (a negative scale, as Blender writes a
// mirrored object) keeps its front toward the same side as the mesh it
// mirrors: glTF turns a mirrored triangle's winding over. Such a mesh was
// once drawn from behind, and a one-sided face not at all.
TEST(GltfDancerGeometry, AMirroredMeshKeepsItsFront)
{
    // The same triangle twice: as it is, and mirrored in x twice over (its
    // mesh, winding and all, and its node), so it stands and faces where the
    // first does.
    std::vector<std::uint8_t> bin;
    gft::put_floats(bin, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, -1, 0, 0});
    const gft::model m(gft::glb(R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":72}],)"
                                R"("bufferViews":[{"byteLength":36},{"byteOffset":36,"byteLength":36}],"accessors":[)"
                                R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
                                R"({"bufferView":1,"componentType":5126,"count":3,"type":"VEC3"}],)"
                                R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]},)"
                                R"({"primitives":[{"attributes":{"POSITION":1}}]}],)"
                                R"("nodes":[{"name":"body","mesh":0,"children":[1]},)"
                                R"({"name":"mirror","mesh":1,"scale":[-1,1,1]}]})",
                                bin));
    ASSERT_TRUE(m.ok) << m.error;
    dancer d(m.g, nullptr);
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.mesh.tri_count, 2);
    std::vector<velk_mat4> poses(static_cast<std::size_t>(velk_mesh_pose_count(&d.mesh)));
    for (int n = 0; n < d.mesh.node_count; n++)
        poses[static_cast<std::size_t>(n)] = d.mesh.nodes[n].rest;
    velk_vec3 normal[2];
    for (int t = 0; t < 2; t++) {
        const velk_gltf_face &f = d.mesh.tris[t];
        velk_vec3 c[3];
        for (int k = 0; k < 3; k++)
            c[k] = velk_mesh_corner_point(&d.mesh, poses.data(), f.corner_pose[k], f.pos[k][0], f.pos[k][1], f.pos[k][2]);
        normal[t] = v3_cross(v3_sub(c[1], c[0]), v3_sub(c[2], c[0]));
        EXPECT_NEAR(std::fabs(normal[t].z), 1.0f, 1e-4) << t;
    }
    EXPECT_GT(normal[0].z * normal[1].z, 0.0f) << "the mirrored triangle faces the other way";
}
