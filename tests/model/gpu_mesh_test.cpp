// GPU mesh records: the sample disc's dancers drawn as GPU meshes by the
// OpenGL back end give the same frame as their faces projected, lit and
// submitted on the CPU (the emitter's CPU path, written here after its rules),
// and that frame equals the software rasteriser's; the records themselves
// against the faces walk; the cache's limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "gfx/gfx_fixture.h"
#include "gfx/gl_fixture.h"
#include "gfx/gpu_frame.h"
#include "gfx/vk_fixture.h"
#include "model/gpu_mesh.h"
#include "model/model_fixture.h"
#include "util/mem.h"

namespace {

using mdt::mesh_holder;

std::vector<velk_mesh_face> walk(const velk_mesh *m, const velk_face_texmap *t)
{
    std::vector<velk_mesh_face> out;
    velk_mesh_faces(
        m, nullptr, t, nullptr,
        [](const velk_mesh_face *f, void *u) { static_cast<std::vector<velk_mesh_face> *>(u)->push_back(*f); }, &out);
    return out;
}

// The CPU path's order: from the last face, a companion record kept before its face.
std::vector<int> walk_order(const std::vector<velk_mesh_face> &faces)
{
    std::vector<int> order;
    for (int i = static_cast<int>(faces.size()) - 1; i >= 0;) {
        if (i > 0 && faces[i].companion == 0 && faces[i - 1].companion == 1) {
            order.push_back(i - 1);
            order.push_back(i);
            i -= 2;
        } else {
            order.push_back(i--);
        }
    }
    return order;
}

// One dancer to draw: its mesh, poses, binding, lights and emission switches.
struct dancer {
    std::vector<std::uint8_t> data; // the model's bytes, which the mesh reads in place
    mesh_holder mesh;
    std::vector<velk_mat4> poses;
    velk_face_texmap texmap{};
    velk_light light{};
    std::vector<velk_light> node_lights;
    std::unique_ptr<std::int16_t[][3][3]> node_dirs; // node_lights' directions, as emission hands them
    std::vector<std::int32_t> cue;
    std::vector<std::uint8_t> hidden;
    velk_gpu_emit_opts opts{};
};

// Emits a mesh the way the CPU path does under the console-exact projection:
// each face projected through its nodes' integer matrices, culled, lit and
// submitted with its sort depth. With `blends_only` only the faces blended in
// modes 3 and 5 are drawn, each adding 1: how many times a pixel went through
// a blend whose rounding in OpenGL may differ from the console's.
void cpu_emit(velk_gfx *g, const dancer &d, const velk_projection &proj, bool blends_only = false)
{
    const velk_mesh *m = d.mesh.m;
    std::vector<velk_mesh_face> faces = walk(m, &d.texmap);
    bool stage = d.texmap.flags & VELK_TEXMAP_STAGE;
    for (int i : walk_order(faces)) {
        const velk_mesh_face &f = faces[static_cast<std::size_t>(i)];
        if (d.hidden[static_cast<std::size_t>(f.node)] & 1)
            continue;
        velk_poly p{};
        p.count = f.corners;
        p.two_sided = f.double_sided;
        p.winding = 1;
        p.refined = stage ? 0 : 1;
        int bias = !stage && f.companion == 0 && (f.slot == 0x9c || f.slot == 0x9e || f.slot == 0xa4 || f.slot == 0xa6);
        // A quad's corners go round as emission hands them over (0, 1, 3, 2).
        const int ring[4] = {0, 1, f.corners == 4 ? 3 : 2, 2};
        std::int32_t sz[4];
        for (int k = 0; k < f.corners; k++) {
            const int c = ring[k];
            velk_proj_imatrix im;
            proj.to_imatrix(d.poses[static_cast<std::size_t>(f.corner_node[c])], &im);
            velk_proj_point pt;
            proj.project_im(&proj, &im, &pt, f.model[c][0], f.model[c][1], f.model[c][2]);
            p.x[k] = pt.x;
            p.y[k] = pt.y;
            p.depth[k] = std::max(pt.otz - bias, 0);
            sz[c] = pt.sz;
        }
        if (velk_gfx_culled(g, &p) || velk_gfx_offscreen(g, &p))
            continue;
        for (int k = 0; k < f.corners; k++) {
            const int c = ring[k];
            std::uint8_t out[3];
            if (f.colour_mode == VELK_FACE_FIXED) {
                std::memcpy(out, f.colour, 3);
            } else {
                std::uint32_t b = velk_mesh_shade_colour(m, f.shade[c]);
                std::uint8_t base[3] = {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(b >> 8),
                                        static_cast<std::uint8_t>(b >> 16)};
                int n = velk_mesh_shade_node(m, f.shade[c]);
                if (n > 127)
                    n = f.node;
                std::int32_t nrm[3];
                velk_mesh_shade_raw(m, f.shade[c], nrm);
                int sq = velk_mesh_shade_sqr(m, f.shade[c]);
                const velk_light *dir = &d.node_lights[static_cast<std::size_t>(n)];
                if (d.opts.lighting_model == 1)
                    velk_light_ncd_soft(dir, &d.light, nrm[0], nrm[1], nrm[2], sq, base, out);
                else
                    velk_light_ncd_sqr(dir, &d.light, nrm[0], nrm[1], nrm[2], sq, base, out);
                for (int k = 0; k < 3; k++)
                    out[k] = static_cast<std::uint8_t>(out[k] - out[k] * d.cue[static_cast<std::size_t>(n)] / 4096);
            }
            p.r[k] = out[0];
            p.g[k] = out[1];
            p.b[k] = out[2];
        }
        if (f.textured) {
            p.texture = f.texture_id;
            p.palette_row = f.palette_row;
            for (int k = 0; k < f.corners; k++) {
                p.u[k] = f.u[ring[k]];
                p.v[k] = f.v[ring[k]];
            }
        }
        p.blend = f.blend == 0 ? VELK_BLEND_HALF : f.blend >= 1 && f.blend <= 3 ? f.blend : 0;
        int s = ((sz[f.depth_corners[0]] + sz[f.depth_corners[1]]) >> 3) - bias;
        p.depth_flags = 1;
        p.explicit_depth = s > 0 ? static_cast<float>(s) * 4.0f * 341.0f / 4096.0f : 0.0f;
        if (blends_only) {
            if (p.blend != VELK_BLEND_HALF && p.blend != VELK_BLEND_QUARTER)
                continue;
            p.texture = 0;
            p.blend = VELK_BLEND_ADD;
            std::memset(p.r, 1, 4);
            std::memset(p.g, 1, 4);
            std::memset(p.b, 1, 4);
        }
        velk_gfx_submit_front(g, &p);
    }
}

// A dancer of the sample disc in its rest pose, placed `shift` units across,
// with a light and per-node lights, depth cues and one hidden node.
void load_dancer(dancer *d, int index, int costume, float shift, int texture, int model)
{
    d->data = mdt::entry(sd_dancer_mesh_path(index, costume), 0);
    ASSERT_EQ(velk_mesh_load(d->mesh.m, d->data.data(), d->data.size()), 1);
    const velk_mesh *m = d->mesh.m;
    int n = m->node_count;
    // The rest pose seen from the front, about 180 pixels tall.
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    std::vector<velk_mat4> rest(static_cast<std::size_t>(n));
    for (int i = 0; i < n; i++)
        rest[static_cast<std::size_t>(i)] = m->nodes[i].rest;
    d->texmap.default_id = d->texmap.slot1_id = d->texmap.slot2_id = texture;
    for (const velk_mesh_face &f : walk(m, &d->texmap))
        for (int c = 0; c < f.corners; c++) {
            velk_vec3 p = mat_transform_point(rest[static_cast<std::size_t>(f.corner_node[c])],
                                              v3(f.model[c][0], f.model[c][1], f.model[c][2]));
            const float q[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; k++) {
                lo[k] = std::min(lo[k], q[k]);
                hi[k] = std::max(hi[k], q[k]);
            }
        }
    float size = std::max(hi[1] - lo[1], 1.0f);
    float dist = size * 384.0f / 180.0f;
    velk_mat4 view = mat_translate(-(lo[0] + hi[0]) / 2 + shift * size, -(lo[1] + hi[1]) / 2, dist - lo[2]);
    for (int i = 0; i < n; i++)
        d->poses.push_back(mat_mul(view, rest[static_cast<std::size_t>(i)]));
    const std::int16_t l[3][3] = {{2200, -2900, 1600}, {-1300, 700, 3500}, {300, 3900, -900}};
    const std::int16_t lcm[3][3] = {{3100, 1200, 500}, {900, 2600, 1100}, {400, 800, 3300}};
    std::memcpy(d->light.l, l, sizeof l);
    std::memcpy(d->light.lcm, lcm, sizeof lcm);
    d->light.bk[0] = 34;
    d->light.bk[1] = 22;
    d->light.bk[2] = 48;
    d->node_lights.resize(static_cast<std::size_t>(n));
    d->node_dirs.reset(new std::int16_t[static_cast<std::size_t>(n)][3][3]);
    d->cue.resize(static_cast<std::size_t>(n));
    d->hidden.assign(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; i++) {
        float r[9];
        const float *pm = d->poses[static_cast<std::size_t>(i)].m;
        for (int k = 0; k < 9; k++)
            r[k] = pm[4 * (k / 3) + k % 3] / 0.375f;
        d->node_lights[static_cast<std::size_t>(i)] = d->light;
        velk_light_node_matrix(d->light.l, r, d->node_lights[static_cast<std::size_t>(i)].l);
        std::memcpy(d->node_dirs[i], d->node_lights[static_cast<std::size_t>(i)].l, sizeof d->node_dirs[i]);
        d->cue[static_cast<std::size_t>(i)] = (i * 397) % 1800;
    }
    d->hidden[static_cast<std::size_t>(n > 3 ? 3 : 0)] = 1;
    d->opts.gpu_on = 1;
    d->opts.hidden = d->hidden.data();
    d->opts.cue = d->cue.data();
    d->opts.lighting_model = model;
}

// An indexed texture of 64 x 64 with 32 palette rows: transparent, opaque and
// semi-transparent colours by row.
velk_texture dancer_texture()
{
    std::vector<std::vector<std::uint16_t>> rows;
    for (int r = 0; r < 32; r++) {
        std::vector<std::uint16_t> row(256);
        for (int i = 0; i < 256; i++)
            row[static_cast<std::size_t>(i)] =
                fx_c15((i * 37 + r * 11) & 255, (i * 13 + r * 29) & 255, (i * 7 + r * 53) & 255, (i + r) % 5 == 0);
        row[static_cast<std::size_t>(r % 7)] = 0;
        rows.push_back(row);
    }
    return fx_indexed(64, 64, [](int x, int y) { return (x * 3 + y * 5 + ((x / 8) ^ (y / 8)) * 17) & 255; }, rows);
}

struct frame_setup {
    int gpu;        // the dancers as GPU meshes (else the CPU path)
    int blends;     // only the mode 3 and 5 faces, opaque white
};

// A backdrop, two dancers and a sprite among them, drawn one way.
std::vector<std::uint32_t> draw(velk_gfx *g, dancer *a, dancer *b, const frame_setup &s, int *gpu_drawn)
{
    velk_gfx_set_ps1_colour(g, !s.blends);
    velk_gfx_set_dither(g, 1);
    velk_texture t = dancer_texture();
    int id = velk_gfx_upload_texture(g, &t);
    a->texmap.default_id = a->texmap.slot1_id = a->texmap.slot2_id = id;
    b->texmap.default_id = b->texmap.slot1_id = b->texmap.slot2_id = id;
    velk_projection proj = velk_projection_original();
    velk_gfx_begin(g, s.blends ? 0 : 0x101820);
    if (!s.blends) {
        velk_poly back = fx_poly({0, 0, 512, 0, 512, 256, 0, 256}, 0x304060, 5000);
        back.b[2] = 200;
        back.r[3] = 150;
        velk_gfx_submit(g, &back);
        velk_poly sprite = fx_sprite(200, 60, 48, 48, id, 3, 5, 9);
        sprite.blend = VELK_BLEND_ADD;
        sprite.depth_flags = 1;
        sprite.explicit_depth = 1500;
        velk_gfx_submit(g, &sprite);
    }
    int drawn = 0;
    for (dancer *d : {a, b}) {
        if (s.gpu && velk_gpu_mesh_emit(g, d->mesh.m, d->poses.data(), &d->texmap, &proj, 0, &d->light,
                                        d->node_dirs.get(), 0, &d->opts))
            drawn++;
        else
            cpu_emit(g, *d, proj, s.blends);
    }
    velk_gfx_end(g);
    if (gpu_drawn)
        *gpu_drawn = drawn;
    return fx_frame(g);
}

// A GPU back end as the comparison sees it: a renderer attached to it or
// detached again, and its rounding-tie nudge.
struct gpu_side {
    std::function<void(velk_gfx *, bool)> attach;
    std::function<void(float, float, float)> tie;
};

// Both lighting models: the dancers as GPU meshes give the frame of the CPU
// path on the same back end (`meshes`: the back end draws them at all), and
// that frame equals the software rasteriser's but where a value lies on a
// rounding boundary (either neighbour) and, where faces blend in modes 3 and
// 5, within 1 a channel for each such blend.
void equal_cpu_path_and_software(const gpu_side &side, bool meshes)
{
    for (int model = 0; model < 2; model++) {
        SCOPED_TRACE(model ? "soft lighting" : "console lighting");
        dancer a, b;
        load_dancer(&a, 3, 0, -0.45f, 0, model);
        load_dancer(&b, 7, 1, 0.45f, 0, model);

        // The dancers as GPU meshes, then through the CPU path.
        std::vector<std::uint32_t> frames[2];
        for (int gpu = 1; gpu >= 0; gpu--) {
            gfx_ptr g(velk_gfx_create(512, 256));
            side.attach(g.get(), true);
            int drawn = 0;
            frames[gpu] = draw(g.get(), &a, &b, {gpu, 0}, &drawn);
            if (gpu) {
                EXPECT_EQ(drawn, meshes ? 2 : 0);
                EXPECT_EQ(velk_gfx_mesh_drawn(g.get()) > 100, meshes);
            }
            side.attach(g.get(), false);
        }
        int differ = 0, covered = 0;
        for (std::size_t i = 0; i < frames[0].size(); i++) {
            differ += (frames[0][i] & 0xFFFFFF) != (frames[1][i] & 0xFFFFFF);
            covered += (frames[0][i] & 0xFFFFFF) != (frames[0][0] & 0xFFFFFF);
        }
        EXPECT_EQ(differ, 0) << "GPU meshes against the CPU path";
        EXPECT_GT(covered, 20000) << "the dancers and backdrop cover the frame";

        gfx_ptr s(velk_gfx_create(512, 256));
        std::vector<std::uint32_t> soft = draw(s.get(), &a, &b, {0, 0}, nullptr);
        gfx_ptr sm(velk_gfx_create(512, 256));
        std::vector<std::uint32_t> slack = draw(sm.get(), &a, &b, {0, 1}, nullptr);
        std::vector<std::vector<std::uint32_t>> variants;
        for (const std::vector<float> &v : gpu_ties()) {
            side.tie(v[0], v[1], v[2]);
            gfx_ptr g(velk_gfx_create(512, 256));
            side.attach(g.get(), true);
            variants.push_back(draw(g.get(), &a, &b, {1, 0}, nullptr));
            side.attach(g.get(), false);
        }
        side.tie(0, 0, 0);
        int bad = 0;
        std::string first;
        for (std::size_t i = 0; i < soft.size(); i++) {
            int allow = static_cast<int>(slack[i] & 0xFF);
            int best = 256;
            for (const auto &v : variants)
                best = std::min(best, channel_gap(soft[i], v[i]));
            if (best > allow && bad++ == 0)
                first = std::to_string(i % 512) + "," + std::to_string(i / 512);
        }
        EXPECT_EQ(bad, 0) << "against the software frame, first at " << first;
    }
}

class GpuMeshes : public testing::TestWithParam<gl_way> {};

TEST_P(GpuMeshes, EqualTheCpuPathAndTheSoftwareFrame)
{
    gl_context ctx(GetParam(), 512, 256);
    VELK_NEED_GL(ctx);
    char err[256];
    gl_ptr gl(velk_gl_create(velk_platform_gl_getproc, 512, 256, err, sizeof err));
    ASSERT_NE(gl, nullptr) << err;
    // OpenGL ES 2.0 has no GPU meshes: both dancers take the CPU path.
    const bool es2 = GetParam().version == VELK_GL_ES20;
    equal_cpu_path_and_software({[&](velk_gfx *g, bool on) { velk_gfx_attach_gl(g, on ? gl.get() : nullptr); },
                                 [&](float s, float u, float v) { velk_gl_test_tie(gl.get(), s, u, v); }},
                                !es2);
    EXPECT_NO_GL_DEBUG();
}

// The same on Vulkan, under the validation layer, in painter's order through
// the depth buffer and without.
TEST(GpuMeshesVk, EqualTheCpuPathAndTheSoftwareFrame)
{
    for (const char *order : {"1", "0"}) {
        SCOPED_TRACE(std::string("VELK_VK_ORDER=") + order);
        setenv("VELK_VK_ORDER", order, 1);
        char err[256] = "";
        vk_ptr vk = vk_make(512, 256, err, sizeof err);
        unsetenv("VELK_VK_ORDER");
        VELK_NEED_VK(vk, err);
        ASSERT_EQ(velk_vk_mesh_capable(vk.get()), 1);
        // The mesh pipelines as a loading screen leaves them: made in the
        // background, joined by the first frame that needs one.
        velk_vk_warm_begin(vk.get());
        equal_cpu_path_and_software(
            {[&](velk_gfx *g, bool on) { velk_gfx_attach_vk(g, on ? vk.get() : nullptr); },
             [&](float s, float u, float v) { velk_vk_test_tie(vk.get(), s, u, v); }},
            true);
        EXPECT_NO_VK_MESSAGES();
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, GpuMeshes, testing::ValuesIn(gl_ways()),
                         [](const testing::TestParamInfo<gl_way> &i) { return gl_way_name(i.param); });

// The records of a dancer against its faces walk, in the CPU path's order:
// positions and nodes, texels, base words, the face's node, row, corner
// count and flags, and the descriptors' blends.
TEST(GpuMeshRecords, FollowTheFacesWalk)
{
    dancer d;
    load_dancer(&d, 3, 0, 0, 0, 0);
    d.texmap.default_id = d.texmap.slot1_id = d.texmap.slot2_id = 9;
    velk_mesh_rec *recs = nullptr;
    velk_gfx_mesh_desc *descs = nullptr;
    int n = velk_gpu_mesh_records(d.mesh.m, &d.texmap, &recs, &descs);
    std::vector<velk_mesh_face> faces = walk(d.mesh.m, &d.texmap);
    std::vector<int> order = walk_order(faces);
    ASSERT_EQ(n, static_cast<int>(faces.size()));
    auto lo = [](std::int32_t w) { return static_cast<std::int16_t>(w & 0xFFFF); };
    auto hi = [](std::int32_t w) { return static_cast<std::int16_t>(static_cast<std::uint32_t>(w) >> 16); };
    int biased = 0, lit = 0, quads = 0;
    for (int i = 0; i < n; i++) {
        const velk_mesh_face &f = faces[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
        quads += f.corners == 4;
        const std::int32_t *w = recs[i].w;
        for (int c = 0; c < 4; c++) {
            // A quad goes round (model corners 0, 1, 3, 2); a triangle repeats corner 0.
            const int ring[4] = {0, 1, 3, 2};
            int s = f.corners == 4 ? ring[c] : c < f.corners ? c : 0;
            ASSERT_EQ(lo(w[2 * c]), f.model[s][0]);
            ASSERT_EQ(hi(w[2 * c]), f.model[s][1]);
            ASSERT_EQ(lo(w[2 * c + 1]), f.model[s][2]);
            ASSERT_EQ(hi(w[2 * c + 1]), f.corner_node[s]);
            ASSERT_EQ(w[20 + c], f.textured ? (static_cast<int>(f.u[s]) | static_cast<int>(f.v[s]) << 16) : 0);
        }
        ASSERT_EQ(lo(w[28]), f.node);
        ASSERT_EQ(hi(w[28]), f.textured ? f.palette_row : 0);
        ASSERT_EQ(w[29] & 255, f.corners);
        int flags = w[29] >> 8;
        ASSERT_EQ((flags & VELK_MVTX_SHADED) != 0, f.textured != 0);
        ASSERT_EQ((flags & VELK_MVTX_LIT) != 0, f.colour_mode == VELK_FACE_LIT);
        bool bias = f.companion == 0 && (f.slot == 0x9c || f.slot == 0x9e || f.slot == 0xa4 || f.slot == 0xa6);
        ASSERT_EQ((flags & VELK_MVTX_BIAS) != 0, bias);
        biased += bias;
        lit += (flags & VELK_MVTX_LIT) != 0;
        if (f.colour_mode == VELK_FACE_FIXED) {
            ASSERT_EQ(w[16], f.colour[0] | f.colour[1] << 8 | f.colour[2] << 16);
        }
        const int blends[4] = {VELK_BLEND_HALF, VELK_BLEND_ADD, VELK_BLEND_SUB, VELK_BLEND_QUARTER};
        ASSERT_EQ(descs[i].blend, f.blend >= 0 && f.blend <= 3 ? blends[f.blend] : 0);
        ASSERT_EQ(descs[i].texture, f.textured ? 9u : 0u);
        ASSERT_EQ(descs[i].refined, 1); // a dancer's own faces
    }
    EXPECT_GT(biased, 0);
    EXPECT_GT(lit, 0);
    EXPECT_GT(quads, 0);
    velk_free(recs);
    velk_free(descs);
}

// When a mesh is not a GPU mesh, and the cache's entries: one a draw, so a
// mesh drawn twice in a frame takes two, and the seventeenth mesh goes to
// the CPU path.
TEST(GpuMeshRecords, CacheAndRefusals)
{
    mesh_fake be;
    gfx_ptr g(velk_gfx_create(512, 256));
    velk_gfx_set_backend_ops(mesh_ops());
    velk_gpu_frame_install();
    velk_gfx_attach_gl(g.get(), reinterpret_cast<velk_gl *>(static_cast<fake_backend *>(&be)));
    velk_projection proj = velk_projection_original();
    dancer d;
    load_dancer(&d, 2, 0, 0, 0, 0);
    auto emit = [&](const velk_mesh *m, const velk_projection *p, int enhanced) {
        return velk_gpu_mesh_emit(g.get(), m, d.poses.data(), &d.texmap, p, enhanced, &d.light,
                                  d.node_dirs.get(), 0, &d.opts);
    };
    velk_gfx_begin(g.get(), 0);
    EXPECT_EQ(emit(d.mesh.m, &proj, 0), 1);
    EXPECT_EQ(emit(d.mesh.m, &proj, 0), 1); // the same mesh again: a second entry
    velk_gfx_end(g.get());
    EXPECT_GT(velk_gfx_mesh_drawn(g.get()), 0);
    // Refusals: the switch off, morphs, the overlay projection, the float one
    // without enhanced texturing, the polygon dump.
    velk_gfx_begin(g.get(), 0);
    d.opts.gpu_on = 0;
    EXPECT_EQ(emit(d.mesh.m, &proj, 0), 0);
    d.opts.gpu_on = 1;
    d.opts.morphs = 1;
    EXPECT_EQ(emit(d.mesh.m, &proj, 0), 0);
    d.opts.morphs = 0;
    velk_projection overlay = velk_projection_overlay(), enhanced = velk_projection_enhanced();
    EXPECT_EQ(emit(d.mesh.m, &overlay, 0), 0);
    EXPECT_EQ(emit(d.mesh.m, &enhanced, 0), 0);
    EXPECT_EQ(emit(d.mesh.m, &enhanced, 1), 1); // a new entry: the frame's others are taken
    velk_gfx_poly_dump = stderr;
    EXPECT_EQ(emit(d.mesh.m, &proj, 0), 0);
    velk_gfx_poly_dump = nullptr;
    velk_gfx_end(g.get());
    // Loading meshes starts the cache again; then distinct meshes fill it
    // while fewer than sixteen are made and the next one's nodes fit the
    // pool's; one that does not fit is drawn on the CPU.
    std::vector<std::unique_ptr<dancer>> more;
    for (int i = 0; i < 17; i++) {
        more.push_back(std::make_unique<dancer>());
        load_dancer(more.back().get(), i % 14, i / 14, 0, 0, 0);
    }
    velk_gfx_begin(g.get(), 0);
    int gpu = 0, nodes = 0;
    bool refused = false;
    for (int i = 0; i < 17; i++) {
        dancer *m = more[static_cast<std::size_t>(i)].get();
        const int drawn = velk_gpu_mesh_emit(g.get(), m->mesh.m, m->poses.data(), &m->texmap, &proj, 0, nullptr,
                                             nullptr, 0, &m->opts);
        const bool fits = gpu < VELK_GFX_MESHES && nodes + m->mesh.m->node_count <= VELK_GFX_MESH_NODES;
        refused = refused || !fits;
        EXPECT_EQ(drawn, fits ? 1 : 0) << "mesh " << i << " after " << gpu << " meshes of " << nodes << " nodes";
        if (drawn) {
            gpu++;
            nodes += m->mesh.m->node_count;
        }
    }
    velk_gfx_end(g.get());
    EXPECT_TRUE(refused) << "seventeen dancers pass the pool";
    EXPECT_GE(gpu, 12);
    velk_gfx_attach_gl(g.get(), nullptr);
}

} // namespace
