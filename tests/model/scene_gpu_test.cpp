// The scene render on the OpenGL and Vulkan back ends: a sample stage with
// its floor and two dancers drawn as GPU meshes gives the picture of the CPU
// path; the
// pool's meshes are made once and kept across frames, and another renderer
// drops them (the floor's with the meshes').
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gfx/gfx_mesh.h"
#include "gfx/gl_fixture.h"
#include "gfx/vk_fixture.h"
#include "model/scene_fixture.h"

namespace {

// The ways with GPU meshes (OpenGL ES 2.0 has none).
std::vector<gl_way> mesh_ways()
{
    std::vector<gl_way> out;
    for (const gl_way &w : gl_ways())
        if (w.version != VELK_GL_ES20)
            out.push_back(w);
    return out;
}

// The id the pool gives a new one-face mesh: one more than the meshes it
// holds. The probe stays in the pool.
int next_mesh_id(velk_gfx *gfx)
{
    velk_mesh_rec rec{};
    rec.w[29] = 3;
    velk_gfx_mesh_desc desc{0, 0, 3, 0, 0};
    return velk_gfx_mesh_create(gfx, &rec, &desc, 1, 1);
}

// A sample scene (stage 0 with its floor, two posed dancers) on a renderer
// attached to the back end.
std::unique_ptr<scf::sample_scene> attached_scene(velk_gl *gl, velk_vk *vk = nullptr)
{
    auto s = std::make_unique<scf::sample_scene>();
    if (vk)
        velk_gfx_attach_vk(s->gfx, vk);
    else
        velk_gfx_attach_gl(s->gfx, gl);
    s->load_stage(0);
    s->load_dancer(0, 0, 0, 70.0f);
    s->load_dancer(1, 1, 1, -70.0f);
    s->pose(0, 5, 6);
    s->pose(1, 12, 3);
    s->projection(false);
    s->look_along(3, 0.4f);
    return s;
}

struct gpu_scene {
    gl_context ctx;
    gl_ptr gl;
    std::unique_ptr<scf::sample_scene> s;
    char err[256] = "";

    explicit gpu_scene(const gl_way &way) : ctx(way, 512, 256)
    {
        if (!ctx.ok)
            return;
        gl.reset(velk_gl_create(velk_platform_gl_getproc, 512, 256, err, sizeof err));
        if (!gl)
            return;
        scf::sample_content();
        s = attached_scene(gl.get());
    }
    ~gpu_scene()
    {
        if (s)
            velk_gfx_attach_gl(s->gfx, nullptr);
    }
};

// One frame of a scene, its meshes given to the pool or drawn on the CPU.
std::vector<std::uint32_t> frame(scf::sample_scene &s, bool gpu, int *mesh_faces = nullptr)
{
    s.scene->gpu_meshes = gpu ? 1 : 0;
    velk_gfx_begin(s.gfx, 0x101820);
    velk_scene_render(s.scene, s.gfx);
    velk_gfx_end(s.gfx);
    if (mesh_faces)
        *mesh_faces = velk_gfx_mesh_drawn(s.gfx);
    return s.pixels();
}

#define VELK_NEED_SCENE(g)                                                                                          \
    do {                                                                                                            \
        VELK_NEED_GL((g).ctx);                                                                                      \
        ASSERT_NE((g).gl, nullptr) << (g).err;                                                                      \
        ASSERT_NE((g).s, nullptr);                                                                                  \
    } while (0)

std::string first_difference(const std::vector<std::uint32_t> &a, const std::vector<std::uint32_t> &b, int *count)
{
    std::string first;
    *count = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); i++)
        if ((a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF) && (*count)++ == 0)
            first = std::to_string(i % 512) + "," + std::to_string(i / 512);
    return first;
}

// The scene drawn through the pool against the CPU path, console-exact or
// under the enhanced projection; the faces the pool drew.
int gpu_equals_cpu(scf::sample_scene &s, bool enhanced)
{
    s.projection(enhanced);
    s.look_along(3, 0.4f);
    int cpu_faces = -1, gpu_faces = 0;
    const std::vector<std::uint32_t> cpu = frame(s, false, &cpu_faces);
    const std::vector<std::uint32_t> gpu = frame(s, true, &gpu_faces);
    EXPECT_EQ(cpu_faces, 0);
    EXPECT_GT(gpu_faces, 300) << "the stage and the dancers went to the pool";
    int differ = 0;
    const std::string at = first_difference(cpu, gpu, &differ);
    // Console-exact the shader places every corner with the CPU path's
    // integer arithmetic: the same picture. The float transform computes in
    // another order on the GPU, so a corner a hair from a 1/16 pixel step
    // may snap the other way: scattered edge and texel pixels (about 0.9%
    // of this frame) may differ.
    if (!enhanced)
        EXPECT_EQ(differ, 0) << "first at " << at;
    else
        EXPECT_LT(differ, static_cast<int>(gpu.size() / 50)) << "first at " << at;
    int covered = 0;
    for (std::uint32_t p : gpu)
        covered += (p & 0xFFFFFF) != 0x101820;
    EXPECT_GT(covered, 60000) << "the scene covers the frame";
    return gpu_faces;
}

class SceneGpu : public testing::TestWithParam<gl_way> {};

// The stage, its floor and both dancers through the pool against the CPU
// path; console-exact, the floor is one of the pool's meshes, and under the
// enhanced projection (float transform) it stays tile by tile.
TEST_P(SceneGpu, StageFloorAndDancersEqualTheCpuPath)
{
    gpu_scene g(GetParam());
    VELK_NEED_SCENE(g);
    for (bool enhanced : {false, true}) {
        SCOPED_TRACE(enhanced ? "enhanced" : "console-exact");
        const int gpu_faces = gpu_equals_cpu(*g.s, enhanced);

        // The floor's share of the pool: its tiles in front of the eye when
        // console-exact, none under the float transform.
        const velk_floor_tiles *floor = g.s->stage->floor_tiles;
        ASSERT_NE(floor, nullptr);
        g.s->stage->floor_tiles = nullptr;
        int without_floor = 0;
        frame(*g.s, true, &without_floor);
        g.s->stage->floor_tiles = floor;
        if (enhanced) {
            EXPECT_EQ(gpu_faces, without_floor);
        } else {
            EXPECT_GT(gpu_faces - without_floor, 0);
            EXPECT_LE(gpu_faces - without_floor, floor->cols * floor->rows);
        }
    }
    EXPECT_NO_GL_DEBUG();
}

// Frames after the first make no mesh (the records are built once); another
// renderer drops them all, the floor's too, and each renderer's pictures stay
// those of the CPU path.
TEST_P(SceneGpu, PoolKeptAcrossFramesAndDroppedByAnotherRenderer)
{
    gpu_scene g(GetParam());
    VELK_NEED_SCENE(g);
    frame(*g.s, true);
    const int probe = next_mesh_id(g.s->gfx);
    ASSERT_GE(probe, 5) << "the stage, the floor and two dancers are in the pool";
    for (int f = 0; f < 3; f++) {
        g.s->pose(0, 5, 7 + f);
        frame(*g.s, true);
    }
    EXPECT_EQ(next_mesh_id(g.s->gfx), probe + 1) << "a frame after the first made meshes";

    // The same scene on a second renderer of the same back end: its pool is
    // filled anew, its floor its own mesh (a floor kept from the first
    // renderer would name another mesh of this pool); then back again.
    std::unique_ptr<scf::sample_scene> other = attached_scene(g.gl.get());
    for (scf::sample_scene *s : {other.get(), g.s.get()}) {
        SCOPED_TRACE(s == g.s.get() ? "back on the first renderer" : "the second renderer");
        const std::vector<std::uint32_t> want = frame(*s, false);
        int faces = 0;
        const std::vector<std::uint32_t> got = frame(*s, true, &faces);
        EXPECT_GT(faces, 300);
        int differ = 0;
        const std::string at = first_difference(want, got, &differ);
        EXPECT_EQ(differ, 0) << "first at " << at;
        EXPECT_EQ(next_mesh_id(s->gfx), probe) << "the pool holds the scene's meshes once";
    }
    velk_gfx_attach_gl(other->gfx, nullptr);
    EXPECT_NO_GL_DEBUG();
}

// Vulkan: console-exact (an ordered frame: the meshes' order values through
// the depth buffer) the same picture as the CPU path, under the enhanced
// projection (an unordered frame) within the float transform's slack; the
// pool kept across frames.
TEST(SceneGpuVk, StageFloorAndDancersEqualTheCpuPath)
{
    char err[256] = "";
    vk_ptr vk = vk_make(512, 256, err, sizeof err);
    VELK_NEED_VK(vk, err);
    scf::sample_content();
    std::unique_ptr<scf::sample_scene> s = attached_scene(nullptr, vk.get());
    for (bool enhanced : {false, true}) {
        SCOPED_TRACE(enhanced ? "enhanced" : "console-exact");
        gpu_equals_cpu(*s, enhanced);
    }
    const int probe = next_mesh_id(s->gfx);
    for (int f = 0; f < 3; f++) {
        s->pose(0, 5, 7 + f);
        int faces = 0;
        const std::vector<std::uint32_t> want = frame(*s, false);
        const std::vector<std::uint32_t> got = frame(*s, true, &faces);
        int differ = 0;
        const std::string at = first_difference(want, got, &differ);
        EXPECT_LT(differ, static_cast<int>(got.size() / 50)) << "frame " << f << ", first at " << at;
    }
    EXPECT_EQ(next_mesh_id(s->gfx), probe + 1) << "a frame after the first made meshes";
    velk_gfx_attach_vk(s->gfx, nullptr);
    s.reset();
    EXPECT_NO_VK_MESSAGES();
}

INSTANTIATE_TEST_SUITE_P(Ways, SceneGpu, testing::ValuesIn(mesh_ways()),
                         [](const testing::TestParamInfo<gl_way> &i) { return gl_way_name(i.param); });

} // namespace
