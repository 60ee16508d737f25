// Mesh emission cutting a large lit mesh into pieces on the worker pool, under
// the thread sanitiser: every frame submits what one thread would.
#include <gtest/gtest.h>

#include <cstring>

#include "model/actor_fixture.h"
#include "model/draw_capture.h"
#include "model/emit.h"

namespace {

// Emits the mesh once with the given thread count and returns the captured polys in order, so
// calls differing only in threads can be compared directly.
std::vector<velk_poly> frame(const acf::model_holder &h, const std::vector<velk_mat4> &poses, int threads)
{
    velk_emit_set_threads(threads);
    velk_light light{};
    light.l[0][1] = 4096;
    light.l[1][2] = 2896;
    light.lcm[0][0] = light.lcm[1][1] = light.lcm[2][0] = 3000;
    light.bk[0] = 30;
    std::int16_t node_lights[VELK_MESH_NODES][3][3];
    // n is a reference to a whole 3 x 3 array, so sizeof n covers the full matrix, not a pointer.
    for (auto &n : node_lights)
        std::memcpy(n, light.l, sizeof n);
    draw_capture cap;
    const velk_projection proj = velk_projection_original();
    emit_mesh(cap.gfx, &h.mesh, poses.data(), nullptr, &proj, 0, &light, node_lights, 0);
    std::vector<velk_poly> out;
    for (int i = 0; i < cap.count(); i++)
        out.push_back(cap.poly(i));
    return out;
}

TEST(EmitThreads, PiecesOnThePoolMatchOneThread)
{
    acf::model_holder h(acf::crowd());
    const std::vector<velk_mat4> poses = acf::rest_poses(h.mesh, acf::view_from(v3(-300, 500, 2800), v3(0, 0, -900)));
    const std::vector<velk_poly> one = frame(h, poses, 1);
    // With few or no polys the comparisons below would pass while proving little.
    ASSERT_GT(one.size(), 500u);
    for (int round = 0; round < 3; round++) {
        const std::vector<velk_poly> many = frame(h, poses, 8);
        // Must stop here on a mismatch: the memcmp reads one.size() polys from both vectors.
        ASSERT_EQ(many.size(), one.size());
        EXPECT_EQ(std::memcmp(many.data(), one.data(), one.size() * sizeof one[0]), 0) << round;
    }
    // The thread setting outlives frame(), which leaves it at 8.
    velk_emit_set_threads(0);
}

} // namespace
