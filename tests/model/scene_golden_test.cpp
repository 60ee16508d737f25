// Golden pictures of the sample disc's stages with two dancers posed at fixed
// clip frames, console-exact and enhanced, drawn by the software rasteriser;
// the same frame with 1, 2 and 8 worker threads. VELK_REBASELINE=1 rewrites.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "model/emit.h"
#include "model/scene_fixture.h"
#include "support/golden.h"

namespace {

struct golden_case {
    int stage;
    int dancer[2], costume[2], clip[2], frame[2];
    int path;
    float t;
    bool enhanced;
};

// Every stage once: the first six console-exact, the others enhanced.
const golden_case CASES[] = {
    {0, {0, 1}, {0, 1}, {5, 12}, {6, 3}, 3, 0.4f, false},
    {1, {2, 3}, {1, 0}, {60, 0}, {0, 10}, 1, 0.2f, false},
    {2, {4, 5}, {0, 0}, {7, 21}, {2, 9}, 4, 0.7f, false},
    {3, {6, 7}, {1, 1}, {33, 40}, {12, 1}, 5, 0.5f, false},
    {4, {8, 9}, {0, 1}, {2, 61}, {4, 8}, 6, 0.3f, false},
    {5, {10, 11}, {1, 0}, {14, 28}, {7, 15}, 7, 0.6f, false},
    {6, {12, 13}, {0, 0}, {3, 9}, {5, 2}, 8, 0.4f, true},
    {7, {0, 2}, {1, 0}, {50, 18}, {11, 4}, 9, 0.8f, true},
    {8, {3, 4}, {0, 1}, {22, 35}, {3, 13}, 10, 0.1f, true},
    {9, {5, 6}, {1, 1}, {44, 60}, {9, 0}, 11, 0.5f, true},
    {10, {7, 8}, {0, 0}, {1, 27}, {16, 6}, 12, 0.9f, true},
    {11, {9, 10}, {1, 0}, {63, 11}, {2, 7}, 13, 0.35f, true},
};

std::string golden(const std::string &name)
{
    return std::string(VELK_TEST_SOURCE_DIR) + "/model/golden/scene_" + name + ".png";
}

// "dova_exact" and so on: the stage's code and the projection.
std::string case_name(const golden_case &c)
{
    std::string name = SD_STAGE_CODES[c.stage];
    for (char &ch : name)
        ch = static_cast<char>(ch - 'A' + 'a');
    return name + (c.enhanced ? "_enhanced" : "_exact");
}

// Renders the scene with the emission and the rasteriser on n threads.
std::vector<std::uint32_t> frame_on(scf::sample_scene &s, int threads)
{
    velk_emit_set_threads(threads);
    setenv("VELK_RASTER_THREADS", std::to_string(threads).c_str(), 1);
    s.render();
    return s.pixels();
}

// The stage has enough faces that emission cuts it into pieces on the pool.
int stage_faces(const velk_stage *stage)
{
    velk_face_texmap texmap;
    velk_stage_face_texmap(stage, &texmap);
    return velk_mesh_faces(&stage->mesh, nullptr, &texmap, nullptr, nullptr, nullptr);
}

void check_threads_and_golden(scf::sample_scene &s, const std::string &name)
{
    const std::vector<std::uint32_t> one = frame_on(s, 1);
    for (int threads : {2, 8}) {
        EXPECT_TRUE(frame_on(s, threads) == one) << name << " differs on " << threads << " threads";
        EXPECT_EQ(velk_emit_threads(), threads);
    }
    velk_emit_set_threads(0);
    unsetenv("VELK_RASTER_THREADS");
    velk_test_golden(golden(name), one.data(), 512, 256);
}

TEST(SceneGolden, SampleStagesWithTwoDancers)
{
    scf::sample_content();
    for (const golden_case &c : CASES) {
        const std::string name = case_name(c);
        SCOPED_TRACE(name);
        scf::sample_scene s;
        s.load_stage(c.stage);
        ASSERT_GE(stage_faces(s.stage), 192);
        for (int side = 0; side < 2; side++) {
            s.load_dancer(side, c.dancer[side], c.costume[side], side ? -70.0f : 70.0f);
            s.pose(side, c.clip[side], c.frame[side]);
        }
        s.projection(c.enhanced);
        s.look_along(c.path, c.t);
        check_threads_and_golden(s, name);
    }
}

// A glTF dancer beside a disc dancer: its skinned body and its shadow go
// through the same posing and emission.
TEST(SceneGolden, GltfDancerBesideADiscDancer)
{
    scf::sample_content();
    for (bool enhanced : {false, true}) {
        scf::sample_scene s;
        s.load_stage(3);
        s.load_dancer(0, 2, 0, 45.0f);
        s.load_gltf_dancer(1, "skinned.glb", 900.0f, 135.0f);
        s.pose(0, 10, 4);
        s.pose(1, 60, 0, 0.5f);
        s.projection(enhanced);
        s.look(v3(200, 1000, 3600), v3(0, 700, 0));
        check_threads_and_golden(s, enhanced ? "gltf_enhanced" : "gltf_exact");
    }
}

} // namespace
