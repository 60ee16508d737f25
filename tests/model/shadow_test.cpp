// Body shadows: a disc dancer's shadow pieces (written here byte by byte) under
// the nodes its shadow list names, flattened along the light and drawn grey and
// subtracted; a glTF dancer's shadow triangles or its whole body.
#include <gtest/gtest.h>

#include "model/actor_fixture.h"
#include "model/draw_capture.h"
#include "model/dump_capture.h"
#include "model/scene.h"
#include "model/shadow.h"
#include "support/bytes.h"
#include "util/mem.h"

namespace {

using bytes = std::vector<std::uint8_t>;

struct piece {
    std::vector<std::array<int, 3>> verts;
    std::vector<std::array<int, 4>> tris;  // unused byte, i0, i1, i2
    std::vector<std::array<int, 4>> quads; // i0..i3
    int stated_verts = -1;                 // the count the header claims, when not the real one
};

void put16(bytes &b, int v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A model of an empty body node 0 and kind-4 pieces, every node a root; the
// next-root chain visits them in `chain` order, which lays their blocks out.
bytes shadow_model(const std::vector<piece> &pieces, const std::vector<int> &chain)
{
    const int n = static_cast<int>(pieces.size()) + 1;
    bytes b;
    velk_test_le32(b, static_cast<std::uint32_t>(n));
    std::vector<int> next_root(static_cast<std::size_t>(n), -1);
    int at = 0;
    for (int c : chain) {
        next_root[static_cast<std::size_t>(at)] = c;
        at = c;
    }
    for (int i = 0; i < n; i++) {
        for (int k = 0; k < 3; k++)
            velk_test_le32(b, 0xFFFFFFFFu);
        velk_test_le32(b, static_cast<std::uint32_t>(next_root[static_cast<std::size_t>(i)]));
    }
    std::vector<int> order = {0};
    order.insert(order.end(), chain.begin(), chain.end());
    for (int node : order) {
        if (node == 0) {
            velk_test_le32(b, 0);
        } else {
            const piece &p = pieces[static_cast<std::size_t>(node - 1)];
            const std::size_t start = b.size();
            velk_test_le32(b, 4);
            b.resize(start + 76, 0);
            const int stated = p.stated_verts >= 0 ? p.stated_verts : static_cast<int>(p.verts.size());
            for (int k = 0; k < 4; k++)
                b[start + 16 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(stated >> (8 * k));
            b[start + 20] = static_cast<std::uint8_t>(p.tris.size());
            b[start + 22] = static_cast<std::uint8_t>(p.quads.size());
            for (const auto &v : p.verts) {
                put16(b, v[0]);
                put16(b, v[1]);
                put16(b, v[2]);
                put16(b, 0);
            }
            for (int fill = static_cast<int>(p.verts.size()); fill < stated; fill++)
                for (int k = 0; k < 8; k++)
                    b.push_back(0);
            // Primitives of 8 bytes, their indices in the first four.
            for (const auto *list : {&p.tris, &p.quads})
                for (const auto &r : *list)
                    for (int k = 0; k < 8; k++)
                        b.push_back(static_cast<std::uint8_t>(k < 4 ? r[static_cast<std::size_t>(k)] : 0));
        }
        // The transform block: no turn, unit scale, no offset.
        const std::size_t t = b.size();
        b.resize(t + 40, 0);
        for (int k = 0; k < 3; k++)
            b[t + 8 + 4 * static_cast<std::size_t>(k) + 1] = 0x10;
    }
    return b;
}

velk_mat4 top_view()
{
    // Looking straight down from 3000 units above, x to the right.
    velk_mat4 v = mat_identity();
    v.m[5] = 0.0f;
    v.m[6] = 1.0f;
    v.m[9] = -1.0f;
    v.m[10] = 0.0f;
    v.m[11] = 3000.0f;
    return v;
}

TEST(BodyShadow, DiscPiecesUnderTheListedNodes)
{
    // A square at height 100 (quad corners going round, facing up) with a
    // triangle; an empty piece; a triangle facing down and one facing up; a
    // piece claiming 257 vertices; another square.
    piece square, empty, flips, many;
    square.verts = {{{0, 100, 0}}, {{200, 100, 0}}, {{200, 100, 200}}, {{0, 100, 200}}};
    square.tris.push_back({{0, 0, 1, 2}});
    square.quads.push_back({{1, 2, 3, 0}});
    flips.verts = {{{0, 0, 0}}, {{100, 0, 0}}, {{0, 0, 100}}};
    flips.tris.push_back({{0, 0, 2, 1}});
    flips.tris.push_back({{0, 0, 1, 2}});
    many.verts = flips.verts;
    many.tris.push_back({{0, 0, 1, 2}});
    many.stated_verts = 257;
    // Blocks lie in the order nodes 2, 1, 3, 4, 5: the pieces are numbered so.
    const bytes data = shadow_model({empty, square, flips, many, square}, {2, 1, 3, 4, 5});
    mdt::scene_holder sc;
    velk_actor *a = &sc.s->dancers[0];
    ASSERT_EQ(velk_mesh_load(&a->mesh, data.data(), data.size()), 1);
    ASSERT_EQ(a->mesh.node_count, 6);
    const std::uint8_t list[5] = {0, 0, 0, 0, 9};
    std::memcpy(a->shadow_nodes, list, sizeof list);
    a->shadow_node_count = 5;
    const velk_mat4 view = top_view();
    const float sa = 0.5f, sb = -0.25f;
    draw_capture cap;
    const std::vector<dumped_poly> polys = dump_polys([&] { emit_body_shadow(cap.gfx, sc.s, a, mat_identity(), view, sa, sb); });
    // Piece 0 (node 2's square): its triangle and quad; piece 1 is empty;
    // piece 2 only its upward triangle; piece 3 claims too many vertices;
    // piece 4's list entry names no node.
    ASSERT_EQ(polys.size(), 3u);
    EXPECT_EQ(polys[0].tag, 200);
    EXPECT_EQ(polys[1].tag, 200);
    EXPECT_EQ(polys[2].tag, 202);
    EXPECT_EQ(polys[0].count, 3);
    EXPECT_EQ(polys[1].count, 4);
    for (const dumped_poly &p : polys) {
        EXPECT_EQ(p.blend, VELK_BLEND_SUB);
        EXPECT_EQ(p.depth, 65504);
        EXPECT_EQ(p.texture, 0);
        for (int c = 0; c < p.count; c++)
            EXPECT_EQ(p.rgb[c], 0x303030u);
    }
    // Two-sided and depth-tested among the refined faces.
    ASSERT_EQ(cap.count(), 3);
    for (int i = 0; i < cap.count(); i++) {
        EXPECT_EQ(cap.poly(i).two_sided, 1) << i;
        EXPECT_EQ(cap.poly(i).refined, 1) << i;
    }
    // A corner (x, y, z) of the body (the root's rest at 0.375) lands at
    // (x + 0.5 y, 0, z - 0.25 y); the quad's corners are (i3, i0, i1, i2).
    const int quad_corners[4] = {3, 0, 1, 2};
    for (int c = 0; c < 4; c++) {
        const auto &v = square.verts[static_cast<std::size_t>(square.quads[0][static_cast<std::size_t>(quad_corners[c])])];
        const velk_vec3 w = mat_transform_point(a->mesh.nodes[0].rest, v3(static_cast<float>(v[0]), static_cast<float>(v[1]),
                                                                           static_cast<float>(v[2])));
        velk_proj_point want{};
        sc.s->main.project(&sc.s->main, view, &want, sc.s->main.user, w.x + sa * w.y, 0.0f, w.z + sb * w.y);
        EXPECT_FLOAT_EQ(polys[1].x[c], want.x) << c;
        EXPECT_FLOAT_EQ(polys[1].y[c], want.y) << c;
    }
    // An actor that casts no shadow draws nothing.
    a->no_shadow = 1;
    draw_capture none;
    emit_body_shadow(none.gfx, sc.s, a, mat_identity(), view, sa, sb);
    EXPECT_EQ(none.count(), 0);
}

TEST(BodyShadow, GltfShadowMeshesOrTheWholeBody)
{
    mdt::scene_holder sc;
    velk_actor *a = &sc.s->dancers[0];
    velk_dancer_gltf_opts opts{};
    opts.smooth = 1;
    for (std::int32_t &slot : opts.slots)
        slot = -1;
    acf::gltf_body body(a, "skinned.glb", &opts);
    ASSERT_GT(a->mesh.shadow_face_count, 0);
    int shadow = 0, whole = 0;
    for (int i = 0; i < a->mesh.tri_count; i++)
        (a->mesh.tris[i].skip == 1 ? shadow : whole)++;
    // A flattened triangle is drawn only when it faces up: of a body and its
    // mirror image each triangle is drawn once, tagged 200.
    auto drawn = [&](float flip) {
        velk_mat4 view = top_view();
        draw_capture cap;
        const std::vector<dumped_poly> polys = dump_polys([&] {
            emit_body_shadow(cap.gfx, sc.s, a, mat_scale(400.0f * flip, 400.0f, 400.0f), view, 0.3f, 0.7f);
        });
        for (const dumped_poly &p : polys)
            EXPECT_EQ(p.tag, 200);
        return static_cast<int>(polys.size());
    };
    const int with_shadow_meshes = drawn(1.0f) + drawn(-1.0f);
    EXPECT_EQ(with_shadow_meshes, shadow);
    a->mesh.shadow_face_count = 0;
    EXPECT_EQ(drawn(1.0f) + drawn(-1.0f), whole);
}

} // namespace
