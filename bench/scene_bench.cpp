// The scene render's cost: a full scene of the sample disc's design (a stage,
// two dancers with shadow pieces and their companions, floor tiles and a
// panorama) emitted and rasterised at 1x and 4x against the 20 ms PAL frame,
// and emission alone per 1,000 faces against a plain projection of the corners.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "codec/texture.h"
#include "gfx/gfx.h"
#include "model/emit.h"
#include "model/floor.h"
#include "model/scene.h"
#include "model/scene_render.h"
#include "model/stage.h"
#include "sampledisc/design.h"
#include "util/mem.h"

namespace {

constexpr double PAL_FRAME_MS = 20.0;
constexpr int SHADOW_PIECES = 6;

velk_texture texture_of(const sd_picture &p)
{
    velk_texture t{};
    t.width = p.width;
    t.height = p.height;
    if (p.bits == 16) {
        t.format = VELK_TEXTURE_RGBA;
        t.rgba = static_cast<std::uint8_t *>(velk_alloc(static_cast<std::size_t>(p.width) * p.height * 4));
        for (std::size_t i = 0; i < p.direct.size(); i++)
            velk_colour_to_rgba(p.direct[i], t.rgba + 4 * i);
        return t;
    }
    t.format = VELK_TEXTURE_INDEXED;
    t.indexed = static_cast<std::uint8_t *>(velk_alloc(p.indices.size()));
    std::memcpy(t.indexed, p.indices.data(), p.indices.size());
    t.palette_rows = p.palette_rows;
    t.palette = static_cast<std::uint16_t *>(velk_calloc(static_cast<std::size_t>(p.palette_rows) * VELK_PALETTE_ROW, 2));
    for (int r = 0; r < p.palette_rows; r++)
        for (int i = 0; i < p.palette_width; i++)
            t.palette[r * VELK_PALETTE_ROW + i] = p.palette[static_cast<std::size_t>(r * p.palette_width + i)];
    return t;
}

void put32(sd_bytes &b, std::size_t at, std::uint32_t v)
{
    for (int k = 0; k < 4; k++)
        b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
}

// A model's bytes with shadow pieces (kind-4 nodes) added as the last roots:
// an octagon under the body 60 units up, six triangles each.
sd_bytes with_shadow_pieces(const sd_model &m, int pieces)
{
    const sd_bytes base = sd_model_build(m, nullptr);
    const int n = static_cast<int>(m.nodes.size());
    sd_bytes out(base.begin(), base.begin() + 4 + 16 * static_cast<std::ptrdiff_t>(n));
    put32(out, 0, static_cast<std::uint32_t>(n + pieces));
    int last_root = 0;
    for (int i = 0; i < n; i++)
        if (m.nodes[static_cast<std::size_t>(i)].parent < 0)
            last_root = i;
    put32(out, 4 + 16 * static_cast<std::size_t>(last_root) + 12, static_cast<std::uint32_t>(n));
    for (int p = 0; p < pieces; p++)
        for (std::uint32_t v : {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                p + 1 < pieces ? static_cast<std::uint32_t>(n + p + 1) : 0xFFFFFFFFu})
            for (int k = 0; k < 4; k++)
                out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    out.insert(out.end(), base.begin() + 4 + 16 * static_cast<std::ptrdiff_t>(n), base.end());
    for (int p = 0; p < pieces; p++) {
        const std::size_t at = out.size();
        out.resize(at + 76 + 8 * (8 + 6) + 40, 0);
        put32(out, at, 4);
        put32(out, at + 16, 8);
        out[at + 20] = 6;
        for (int v = 0; v < 8; v++) {
            static const int X[8] = {2, 1, -1, -2, -2, -1, 1, 2}, Z[8] = {1, 2, 2, 1, -1, -2, -2, -1};
            const std::size_t o = at + 76 + 8 * static_cast<std::size_t>(v);
            const int coords[3] = {X[v] * 1800, 1800, Z[v] * 1800};
            for (int k = 0; k < 3; k++) {
                out[o + 2 * static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(coords[k]);
                out[o + 2 * static_cast<std::size_t>(k) + 1] = static_cast<std::uint8_t>(coords[k] >> 8);
            }
        }
        for (int t = 0; t < 6; t++) {
            const std::size_t o = at + 76 + 64 + 8 * static_cast<std::size_t>(t);
            out[o + 1] = 0;
            out[o + 2] = static_cast<std::uint8_t>(t + 1);
            out[o + 3] = static_cast<std::uint8_t>(t + 2);
        }
        for (int k = 0; k < 3; k++)
            out[at + 76 + 112 + 9 + 4 * static_cast<std::size_t>(k)] = 0x10; // unit scale
    }
    return out;
}

// The stage scripts' part of the panorama: a background and two picture strips.
int pano_quads(void *, int, int slot, velk_pano_quad *quads, int capacity)
{
    if (capacity < 3)
        return 0;
    std::memset(quads, 0, 3 * sizeof *quads);
    for (int q = 0; q < 3; q++) {
        const std::int16_t across[4] = {0, 256, 0, 256}, down[4] = {0, 0, 256, 256};
        std::memcpy(quads[q].band, across, sizeof across);
        std::memcpy(quads[q].row, down, sizeof down);
        quads[q].texture = q == 0 ? -1 : 0;
        for (int c = 0; c < 4; c++) {
            quads[q].u[c] = static_cast<std::uint8_t>(c & 1 ? 127 : 0);
            quads[q].v[c] = static_cast<std::uint8_t>(c & 2 ? 63 : 0);
            quads[q].colour[c][2] = static_cast<std::uint8_t>(60 + 30 * slot);
        }
    }
    return 3;
}

struct bench_scene {
    velk_gfx *gfx;
    velk_scene *scene;
    velk_stage *stage;
    velk_floor_tiles floor{};
    std::vector<sd_bytes> data; // kept for the meshes that point into it
    std::int8_t map[VELK_MESH_NODES];

    bench_scene(int width, int height)
    {
        gfx = velk_gfx_create(width, height);
        velk_gfx_set_view(gfx, 512, 256);
        velk_gfx_set_ps1_colour(gfx, 1);
        scene = static_cast<velk_scene *>(velk_calloc(1, sizeof(velk_scene)));
        stage = static_cast<velk_stage *>(velk_calloc(1, sizeof(velk_stage)));
        velk_scene_init(scene);
        scene->exact = scene->camera.exact = 1;
        for (int i = 0; i < VELK_MESH_NODES; i++)
            map[i] = static_cast<std::int8_t>(i);
        load_stage(0);
        load_actor(&scene->dancers[0], 1, 0, -700, 5, 6);
        load_actor(&scene->dancers[1], 4, 1, 700, 12, 3);
        load_actor(&scene->companions[0], 7, 0, -1400, 20, 8);
        load_actor(&scene->companions[1], 9, 1, 1400, 33, 11);
        scene->dancer_count = 2;
        // Lit from the front right and above: every body throws a shadow.
        for (velk_light *l : {&scene->lights[0], &scene->lights[1], &scene->stage_light}) {
            const std::int16_t dir[3][3] = {{600, 3800, -900}, {-2000, 2500, 1500}, {0, -4096, 0}};
            std::memcpy(l->l, dir, sizeof dir);
            for (int c = 0; c < 3; c++) {
                l->lcm[c][0] = 3200;
                l->lcm[c][1] = 1200;
                l->bk[c] = 40;
            }
        }
        scene->lit = scene->stage_light_on = scene->shadows_on = 1;
        scene->shadow_dir[1] = 4096;
        sd_cam_path path = sd_stage_paths(0)[3];
        velk_camera_desc desc{};
        const sd_cam_key &k = path.keys[path.keys.size() / 2];
        desc.eye = v3(k.eye[0], k.eye[1], k.eye[2]);
        desc.target = v3(k.target[0], k.target[1], k.target[2]);
        velk_camera_build(&scene->view, &scene->camera, &desc);
    }
    ~bench_scene()
    {
        velk_scene_free(scene);
        velk_free(scene);
        velk_stage_free(stage);
        velk_free(stage);
        velk_gfx_destroy(gfx);
    }
    bench_scene(const bench_scene &) = delete;
    bench_scene &operator=(const bench_scene &) = delete;

    velk_texture_id upload(const sd_picture &p)
    {
        velk_texture t = texture_of(p);
        return velk_gfx_upload_texture(gfx, &t);
    }

    void load_stage(int s)
    {
        data.push_back(sd_model_build(sd_stage_model(s), nullptr));
        velk_mesh_load(&stage->mesh, data.back().data(), data.back().size());
        stage->texture_count = sd_stage_picture_count(s);
        for (int k = 0; k < stage->texture_count; k++) {
            const sd_picture p = sd_stage_picture(s, k);
            stage->texture_ids[k] = upload(p);
            const int shift = p.bits == 4 ? 2 : p.bits == 8 ? 1 : 0;
            stage->origins[k] = velk_tex_origin{static_cast<std::int16_t>((p.x & 63) << shift),
                                                static_cast<std::int16_t>(p.y & 255)};
        }
        // The dance floor in the middle, behind everything else.
        floor.x0 = floor.z0 = -600;
        floor.step = 200;
        floor.cols = floor.rows = 6;
        floor.colour[0] = floor.colour[1] = floor.colour[2] = 128;
        for (int t = 0; t < 36; t++) {
            const std::uint8_t uv[8] = {0, 0, 31, 0, 0, 31, 31, 31};
            std::memcpy(floor.tiles[t], uv, 8);
            floor.tiles[t][8] = static_cast<std::uint8_t>(t % 2);
        }
        stage->floor_tiles = &floor;
        stage->floor_bias = -1;
        scene->stage = stage;
        scene->pano.layers = 1;
        scene->pano.dist[0] = 6;
        scene->pano.bands[0] = velk_pano_form{0, 2, 511};
        scene->pano_quads = pano_quads;
        scene->pano_textures[0] = stage->texture_ids[2];
    }

    void load_actor(velk_actor *a, int dancer, int costume, float x, int clip, int frame)
    {
        const sd_model body = sd_dancer_model(dancer, costume);
        data.push_back(with_shadow_pieces(body, SHADOW_PIECES));
        velk_mesh_load(&a->mesh, data.back().data(), data.back().size());
        data.push_back(sd_anim_build(sd_dancer_clips(dancer, costume, static_cast<int>(body.nodes.size()))));
        velk_anim_load(&a->anim, data.back().data(), data.back().size());
        a->node_map = map;
        a->node_map_len = static_cast<int>(body.nodes.size());
        a->body_texture = upload(sd_dancer_atlas(dancer, costume, 0));
        const std::uint8_t nodes[SHADOW_PIECES] = {0, 1, 2, 6, 12, 15};
        std::memcpy(a->shadow_nodes, nodes, sizeof nodes);
        a->shadow_node_count = SHADOW_PIECES;
        const bool dancer_side = a == &scene->dancers[0] || a == &scene->dancers[1];
        float *pos = dancer_side ? scene->dancer_pos[x < 0 ? 0 : 1] : scene->companion_pos[x < 0 ? 0 : 1];
        pos[0] = x;
        actor_placement(&a->placement, a, x, 0.0f, 0.0f, 0.0f);
        velk_actor_apply_clip(a, clip, frame);
    }

    void frame()
    {
        velk_gfx_begin(gfx, 0x101820);
        velk_scene_render(scene, gfx);
        velk_gfx_end(gfx);
    }
};

// Every face record the render's meshes hand over.
int face_records(const bench_scene &b)
{
    velk_face_texmap stage_map;
    velk_stage_face_texmap(b.stage, &stage_map);
    int faces = velk_mesh_faces(&b.stage->mesh, nullptr, &stage_map, nullptr, nullptr, nullptr);
    for (const velk_actor *a : {&b.scene->dancers[0], &b.scene->dancers[1], &b.scene->companions[0], &b.scene->companions[1]})
        faces += velk_mesh_faces(&a->mesh, nullptr, nullptr, nullptr, nullptr, nullptr);
    return faces;
}

// The least the render must do for those faces: walk them posed and project
// every corner through the projection.
void plain_projection(const bench_scene &b)
{
    struct walk {
        const velk_projection *proj;
        float sum;
    } w{&b.scene->main, 0.0f};
    auto corners = [](const velk_mesh_face *f, void *user) {
        walk *w = static_cast<walk *>(user);
        for (int c = 0; c < f->corners; c++) {
            velk_proj_point p;
            w->proj->project(w->proj, mat_identity(), &p, w->proj->user, f->posed[c][0], f->posed[c][1], f->posed[c][2]);
            w->sum += p.x;
        }
    };
    std::vector<velk_mat4> poses(VELK_MESH_NODES);
    const velk_mat4 &view = b.scene->view.matrix;
    for (int i = 0; i < b.stage->mesh.node_count; i++)
        poses[static_cast<std::size_t>(i)] = mat_mul(view, b.stage->mesh.nodes[i].rest);
    velk_face_texmap stage_map;
    velk_stage_face_texmap(b.stage, &stage_map);
    velk_mesh_faces(&b.stage->mesh, poses.data(), &stage_map, nullptr, corners, &w);
    for (const velk_actor *a : {&b.scene->dancers[0], &b.scene->dancers[1], &b.scene->companions[0], &b.scene->companions[1]}) {
        for (int i = 0; i < a->mesh.node_count; i++)
            poses[static_cast<std::size_t>(i)] = mat_mul(view, mat_mul(a->placement, a->node_world[i]));
        velk_mesh_faces(&a->mesh, poses.data(), nullptr, nullptr, corners, &w);
    }
    if (w.sum == 12345.678f)
        std::printf(" ");
}

void threads(int n)
{
    setenv("VELK_RASTER_THREADS", std::to_string(n).c_str(), 1);
    velk_emit_set_threads(n);
}

} // namespace

VELK_BENCH(scene_render)
{
    {
        bench_scene one(512, 256);
        threads(1);
        one.frame();
        const double ms = 1000.0 * velk_bench_seconds(20, [&] { one.frame(); });
        velk_bench_report("scene frame 1x, one core (ms of the PAL frame)", ms, PAL_FRAME_MS, "ms");
        const int faces = face_records(one);
        const double emit = 1000.0 * velk_bench_seconds(20, [&] {
            velk_gfx_begin(one.gfx, 0);
            velk_scene_render(one.scene, one.gfx);
        });
        const double plain = 1000.0 * velk_bench_seconds(20, [&] { plain_projection(one); });
        velk_bench_report("emission per 1000 faces vs plain projection", emit * 1000.0 / faces, plain * 1000.0 / faces,
                          "ms");
        velk_gfx_end(one.gfx);
    }
    {
        bench_scene four(2048, 1024);
        threads(2);
        four.frame();
        const double ms = 1000.0 * velk_bench_seconds(10, [&] { four.frame(); });
        velk_bench_report("scene frame 4x, two cores (ms of the PAL frame)", ms, PAL_FRAME_MS, "ms");
    }
    unsetenv("VELK_RASTER_THREADS");
    velk_emit_set_threads(0);
}
