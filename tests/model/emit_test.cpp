// Mesh emission: faces projected into ring-ordered polygons, culled, lit the
// console's way and sorted by their depth pair; actors' hidden and swapped
// nodes; pieces on the pool submitting what one thread would; the cutter's
// process-wide values seen by workers; glTF morphs and far faces when cut.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "model/actor_fixture.h"
#include "model/camera.h"
#include "model/clip.h"
#include "model/draw_capture.h"
#include "model/dump_capture.h"
#include "model/emit.h"
#include "util/pool.h"

namespace {

// Twice the signed area of a triangle of screen points.
float area(const float *x, const float *y, int a, int b, int c)
{
    return (x[b] - x[a]) * (y[c] - y[a]) - (y[b] - y[a]) * (x[c] - x[a]);
}

// One box, seen from above one corner, lit from straight above.
TEST(Emit, FacesBecomeRingOrderedLitSortedPolygons)
{
    sd_model m;
    m.nodes.push_back(sd_mnode_make(-1, SD_NODE_MESH, 0, 0, 0));
    acf::add_box(m.nodes[0], 200);
    for (int blend = 1; blend <= 2; blend++) {
        sd_face q{};
        q.kind = SD_PRIM_CB4;
        const std::uint8_t v[4] = {6, 7, 4, 5}; // over the box's +z face
        std::memcpy(q.v, v, 4);
        q.rgb[0] = 90;
        q.blend = static_cast<std::uint8_t>(blend);
        m.nodes[0].faces.push_back(q);
    }
    acf::model_holder h(m);
    const velk_mat4 view = acf::view_from(v3(700, 900, 1500), v3(0, 0, 0));
    const std::vector<velk_mat4> poses = acf::rest_poses(h.mesh, view);
    const velk_projection proj = velk_projection_original();
    velk_light light{};
    light.l[0][1] = 4096; // light 0 shines along y
    light.lcm[0][0] = light.lcm[1][0] = light.lcm[2][0] = 4096;
    light.bk[0] = light.bk[1] = light.bk[2] = 64;
    std::int16_t node_lights[VELK_MESH_NODES][3][3] = {};
    std::memcpy(node_lights[0], light.l, sizeof light.l); // the node is not turned
    for (int model : {0, 1}) {
        SCOPED_TRACE(model);
        velk_emit_frame frame{};
        frame.lighting_model = model;
        velk_emit_set_frame(&frame);
        draw_capture cap;
        const std::vector<dumped_poly> polys = dump_polys([&] {
            emit_mesh(cap.gfx, &h.mesh, poses.data(), nullptr, &proj, 0, &light, node_lights, 0);
        });
        int drawn = 0;
        for (const dumped_poly &p : polys) {
            if (p.culled)
                continue;
            drawn++;
            // Quads come out going round: both halves turn the same way.
            ASSERT_EQ(p.count, 4);
            EXPECT_GT(area(p.x, p.y, 0, 1, 2) * area(p.x, p.y, 0, 2, 3), 0.0f);
            if (p.face[0] == 0xba) {
                EXPECT_EQ(p.blend, p.face[1] == 0 ? VELK_BLEND_HALF : VELK_BLEND_ADD);
                EXPECT_EQ(p.rgb[0], 0x5a0000u);
                continue;
            }
            // The top face (normal +y) takes the light whole and the back
            // colour (64 -> 1024 / 4096) besides: 5120 / 4096 of the surface's
            // 128; the side faces the back colour only, and under the soft
            // model a quarter of the light at a right angle as well.
            const bool top = p.face[1] == 4;
            const unsigned grey = top ? 160u : model == 1 ? 64u : 32u;
            EXPECT_EQ(p.rgb[0], grey * 0x010101u) << "face " << p.face[1];
        }
        // Of the box's six faces the three facing the eye are drawn.
        EXPECT_EQ(drawn, 3 + 2);
    }
    velk_emit_set_frame(nullptr);
}

TEST(Emit, SortDepthComesFromTheFacesDepthPair)
{
    sd_model m;
    m.nodes.push_back(sd_mnode_make(-1, SD_NODE_MESH, 0, 0, 0));
    acf::add_box(m.nodes[0], 300);
    acf::model_holder h(m);
    const velk_mat4 view = acf::view_from(v3(500, 600, 2500), v3(0, 0, 0));
    const std::vector<velk_mat4> poses = acf::rest_poses(h.mesh, view);
    const velk_projection proj = velk_projection_original();
    for (int offset : {0, 40}) {
        velk_face_texmap stage{};
        stage.flags = VELK_TEXMAP_STAGE;
        draw_capture cap;
        const std::vector<dumped_poly> polys = dump_polys([&] {
            emit_mesh(cap.gfx, &h.mesh, poses.data(), offset ? &stage : nullptr, &proj, 0, nullptr, nullptr, offset);
        });
        ASSERT_FALSE(polys.empty());
        velk_face_texmap walk_map = stage;
        struct want_t {
            std::vector<int> depths;
        } want;
        velk_mesh_faces(&h.mesh, poses.data(), offset ? &walk_map : nullptr, nullptr,
                        [](const velk_mesh_face *f, void *u) {
                            velk_proj_point a{}, b{};
                            const velk_projection p = velk_projection_original();
                            p.project(&p, mat_identity(), &a, nullptr, f->posed[1][0], f->posed[1][1], f->posed[1][2]);
                            p.project(&p, mat_identity(), &b, nullptr, f->posed[3][0], f->posed[3][1], f->posed[3][2]);
                            static_cast<want_t *>(u)->depths.push_back((a.sz + b.sz) >> 3);
                        },
                        &want);
        for (const dumped_poly &p : polys) {
            // Stage faces move back by the depth offset; 4 x 341 / 4096 a unit.
            const int d = want.depths[static_cast<std::size_t>(p.face[1])] + offset;
            EXPECT_EQ(p.explicit_depth, static_cast<int>(std::nearbyint(d * 4.0 * 341.0 / 4096.0 * 3.0)));
        }
    }
}

std::vector<velk_poly> emitted(const velk_mesh &mesh, const std::vector<velk_mat4> &poses, int threads)
{
    velk_emit_set_threads(threads);
    draw_capture cap;
    const velk_projection proj = velk_projection_original();
    emit_mesh(cap.gfx, &mesh, poses.data(), nullptr, &proj, 0, nullptr, nullptr, 0);
    std::vector<velk_poly> out;
    for (int i = 0; i < cap.count(); i++)
        out.push_back(cap.poly(i));
    return out;
}

TEST(Emit, PiecesOnThePoolSubmitWhatOneThreadWould)
{
    acf::model_holder h(acf::crowd());
    ASSERT_GT(velk_mesh_faces(&h.mesh, nullptr, nullptr, nullptr, nullptr, nullptr), 2000);
    const std::vector<velk_mat4> poses = acf::rest_poses(h.mesh, acf::view_from(v3(400, 300, 3000), v3(0, 0, -900)));
    const std::vector<velk_poly> one = emitted(h.mesh, poses, 1);
    ASSERT_GT(one.size(), 500u);
    for (int threads : {2, 8, 16}) {
        const std::vector<velk_poly> many = emitted(h.mesh, poses, threads);
        EXPECT_EQ(velk_emit_threads(), threads);
        ASSERT_EQ(many.size(), one.size()) << threads;
        for (std::size_t i = 0; i < one.size(); i++)
            ASSERT_EQ(std::memcmp(&one[i], &many[i], sizeof one[i]), 0) << threads << " threads, polygon " << i;
    }
    // VELK_MESH_THREADS decides once: 0 and 1 keep one thread, 40 gives 16.
    struct env_case {
        const char *value;
        int threads;
    };
    const env_case cases[] = {{"1", 1}, {"0", 1}, {"40", 16}, {"3", 3}};
    for (const env_case &c : cases) {
        setenv("VELK_MESH_THREADS", c.value, 1);
        velk_emit_set_threads(0);
        EXPECT_EQ(emitted(h.mesh, poses, 0).size(), one.size());
        EXPECT_EQ(velk_emit_threads(), c.threads) << c.value;
    }
    unsetenv("VELK_MESH_THREADS");
    velk_emit_set_threads(0);
    const int cpus = velk_pool_processors();
    EXPECT_EQ(emitted(h.mesh, poses, 0).size(), one.size());
    EXPECT_EQ(velk_emit_threads(), cpus < 5 ? cpus : 4);
    velk_emit_set_threads(0);
}

// The floor's far depth and the emitter's bias are set on the game thread;
// a worker that cuts a polygon sees them. (Kept per thread, a worker saw -1
// and 0 whatever the game thread had set.)
TEST(Emit, CutterValuesSetOnTheGameThreadReachWorkers)
{
    velk_pool *pool = velk_pool_create(4);
    ASSERT_NE(pool, nullptr);
    struct job_t {
        velk_projection proj;
        std::int32_t depth[8];
        std::uint64_t thread[8];
    } job{};
    job.proj = velk_projection_enhanced();
    velk_near_cut_depth.store(65520);
    velk_pool_run(pool, [](void *u, int i) {
        job_t *j = static_cast<job_t *>(u);
        draw_capture cap;
        velk_poly templ{};
        templ.two_sided = 1;
        const velk_clip_corner corners[3] = {{0, 0, 900, 0, 0, 1, 1, 1}, {400, 0, 900, 0, 0, 1, 1, 1}, {0, 300, 900, 0, 0, 1, 1, 1}};
        emit_view_poly(cap.gfx, &j->proj, &templ, corners, 3, 0);
        j->depth[i] = cap.count() == 1 ? cap.poly(0).depth[0] : -2;
    }, &job, 8);
    velk_near_cut_depth.store(-1);
    velk_emit_depth_bias.store(3);
    std::int32_t biased = 0;
    {
        draw_capture cap;
        velk_poly templ{};
        templ.two_sided = 1;
        const velk_clip_corner corners[3] = {{0, 0, 900, 0, 0, 1, 1, 1}, {400, 0, 900, 0, 0, 1, 1, 1}, {0, 300, 900, 0, 0, 1, 1, 1}};
        emit_view_poly(cap.gfx, &job.proj, &templ, corners, 3, 0);
        biased = cap.poly(0).depth[0];
    }
    velk_emit_depth_bias.store(0);
    velk_pool_destroy(pool);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(job.depth[i], 65520) << "job " << i;
    EXPECT_EQ(biased, static_cast<std::int32_t>(900.0 * 341.0 / 4096.0) - 3);
}

// A glTF body cut at the near plane: its morph offsets move the corners, and
// a face flagged for the floor sits at the far depth.
TEST(Emit, GltfMorphsAndFarFacesOnTheCutPath)
{
    velk_actor *a = static_cast<velk_actor *>(velk_calloc(1, sizeof(velk_actor)));
    acf::gltf_body body(a, "morph.glb");
    velk_scene *scene = static_cast<velk_scene *>(velk_calloc(1, sizeof(velk_scene)));
    velk_scene_init(scene);
    velk_projection_destroy(&scene->main);
    scene->main = velk_projection_enhanced();
    for (int i = 0; i < a->mesh.tri_count; i++)
        a->mesh.tris[i].double_sided = 1;
    a->mesh.tris[0].flags = 1;
    const velk_mat4 view = acf::view_from(v3(450, 450, 1500), v3(450, 450, 0));
    const velk_mat4 place = mat_scale(300, 300, 300);
    std::vector<velk_poly> unmorphed;
    for (int frame : {0, 30}) {
        velk_actor_apply_clip(a, 60, frame);
        draw_capture cap;
        emit_actor(cap.gfx, scene, a, place, nullptr, view);
        ASSERT_GE(cap.count(), 2);
        // The floor face's corners take 65520 whatever their distance.
        EXPECT_EQ(cap.poly(cap.count() - 1).depth[0], 65520);
        EXPECT_LT(cap.poly(0).depth[0], 65520);
        if (frame == 0) {
            for (int i = 0; i < cap.count(); i++)
                unmorphed.push_back(cap.poly(i));
            continue;
        }
        // At frame 30 the first face's targets weigh 1 and 0.5: its corners
        // move by 300 x the targets' deltas.
        bool moved = false;
        for (int i = 0; i < cap.count(); i++)
            for (int c = 0; c < 3; c++)
                moved = moved || std::fabs(cap.poly(i).x[c] - unmorphed[static_cast<std::size_t>(i)].x[c]) > 1.0f;
        EXPECT_TRUE(moved);
    }
    velk_scene_free(scene);
    velk_free(scene);
    velk_mesh_free(&a->mesh);
    velk_anim_free(&a->anim);
    velk_free(a);
}

} // namespace
