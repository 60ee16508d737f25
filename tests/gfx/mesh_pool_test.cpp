// The GPU mesh pool on a fake back end that can draw meshes: its limits,
// epochs, the faces queued among the polygons, the records uploaded only
// where they changed, and the node blocks of a frame.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "gfx/gfx_fixture.h"
#include "gfx/gfx_mesh.h"

namespace {

struct gfx_deleter {
    void operator()(velk_gfx *g) const { velk_gfx_destroy(g); }
};
using gfx_ptr = std::unique_ptr<velk_gfx, gfx_deleter>;

struct pool_fixture {
    mesh_fake be;
    gfx_ptr g{velk_gfx_create(64, 64)};
    pool_fixture()
    {
        velk_gfx_set_backend_ops(mesh_ops());
        velk_gpu_frame_install();
        velk_gfx_attach_gl(g.get(), reinterpret_cast<velk_gl *>(static_cast<fake_backend *>(&be)));
    }
    ~pool_fixture() { velk_gfx_attach_gl(g.get(), nullptr); }
    // A mesh of `faces` untextured quads on `nodes` nodes.
    int make(int faces, int nodes)
    {
        std::vector<velk_mesh_rec> recs(static_cast<std::size_t>(faces));
        std::vector<velk_gfx_mesh_desc> descs(static_cast<std::size_t>(faces));
        for (int i = 0; i < faces; i++) {
            std::memset(&recs[static_cast<std::size_t>(i)], 0, sizeof(velk_mesh_rec));
            recs[static_cast<std::size_t>(i)].w[28] = i % nodes; // the face's node
            recs[static_cast<std::size_t>(i)].w[29] = 0x7F00;    // flags kept, count written
            descs[static_cast<std::size_t>(i)] = {0, 0, 4, 0, 0};
        }
        return velk_gfx_mesh_create(g.get(), recs.data(), descs.data(), faces, nodes);
    }
};

TEST(MeshPool, LimitsOfMeshesAndNodes)
{
    gfx_ptr soft(velk_gfx_create(8, 8));
    velk_mesh_rec r{};
    velk_gfx_mesh_desc d{};
    EXPECT_EQ(velk_gfx_mesh_create(soft.get(), &r, &d, 1, 1), 0); // no back end that draws meshes
    pool_fixture x;
    EXPECT_EQ(velk_gfx_mesh_capable(x.g.get()), 1);
    for (int i = 1; i <= 16; i++)
        ASSERT_EQ(x.make(2, 1), i);
    EXPECT_EQ(x.make(2, 1), 0); // the 17th
    velk_gfx_mesh_reset(x.g.get());
    EXPECT_EQ(x.make(1, 40), 1);
    EXPECT_EQ(x.make(1, 300), 0); // 340 nodes
    EXPECT_EQ(x.make(1, 296), 2);
}

TEST(MeshPool, RecordsNodesAndEpochs)
{
    pool_fixture x;
    int epoch = velk_gfx_mesh_epoch(x.g.get());
    int a = x.make(3, 2), b = x.make(2, 5);
    ASSERT_EQ(b, 2);
    velk_gfx_begin(x.g.get(), 0);
    velk_gfx_mesh_node nodes[5]{};
    for (int i = 0; i < 5; i++) {
        nodes[i].light[0] = static_cast<std::int16_t>(-100 - i);
        nodes[i].cue = 1000 + i;
        nodes[i].hidden = i == 4;
    }
    velk_gfx_mesh_params p{};
    p.kind = 1;
    velk_gfx_mesh_frame(x.g.get(), b, &p, nodes);
    const std::uint32_t faces[3] = {1, 0, 9}; // 9 is past the mesh's faces
    const float depths[3] = {100, 200, 300};
    velk_gfx_mesh_faces(x.g.get(), b, faces, depths, nullptr, 3);
    velk_gfx_set_flat_layer(x.g.get(), 64, 64);
    ASSERT_TRUE(velk_gfx_flat_begin(x.g.get())); // mesh faces stay out of the flat layer
    velk_gfx_mesh_faces(x.g.get(), a, faces, depths, nullptr, 2);
    velk_gfx_flat_end(x.g.get());
    velk_gfx_end(x.g.get());
    EXPECT_EQ(velk_gfx_mesh_drawn(x.g.get()), 2);
    ASSERT_EQ(x.be.uploads.size(), 1u);
    EXPECT_EQ(x.be.uploads[0], "0+5/5");
    EXPECT_EQ(x.be.all_exact, 1);
    // Mesh b's nodes follow mesh a's two: pool node 2 is b's node 0.
    ASSERT_FALSE(x.be.lights.empty());
    EXPECT_EQ(x.be.lights[2 * 12 + 0], -100);
    EXPECT_EQ(x.be.lights[2 * 12 + 3], 1000);  // row 0's w: the depth cue
    EXPECT_EQ(x.be.lights[6 * 12 + 7], 1);     // node 4's hidden flag in row 1
    EXPECT_EQ(x.be.lights[2 * 12 + 11], b - 1); // row 2's w: the mesh

    // One face's palette row changes: only its record goes up again.
    x.be.uploads.clear();
    velk_gfx_begin(x.g.get(), 0);
    const std::int16_t rows[2] = {0, 7};
    velk_gfx_mesh_rows(x.g.get(), b, rows);
    velk_gfx_mesh_faces(x.g.get(), b, faces, depths, nullptr, 1);
    velk_gfx_end(x.g.get());
    ASSERT_EQ(x.be.uploads.size(), 1u);
    EXPECT_EQ(x.be.uploads[0], "4+1/5");

    // A new back end: a new epoch, and the old ids draw nothing.
    mesh_fake other;
    velk_gfx_attach_gl(x.g.get(), reinterpret_cast<velk_gl *>(static_cast<fake_backend *>(&other)));
    EXPECT_NE(velk_gfx_mesh_epoch(x.g.get()), epoch);
    velk_gfx_begin(x.g.get(), 0);
    velk_gfx_mesh_faces(x.g.get(), b, faces, depths, nullptr, 2);
    velk_gfx_end(x.g.get());
    EXPECT_EQ(velk_gfx_mesh_drawn(x.g.get()), 0);
    EXPECT_TRUE(other.uploads.empty());
}

} // namespace
