// Floor drawing: the stage's grid of textured tiles on y = 0, one polygon a tile
// (or one GPU mesh) with the console's floor depth rules.
#include <cstdlib>
#include <cstring>

#include "model/clip.h"
#include "model/floor.h"
#include "model/gpu_mesh.h"
#include "model/scene.h"
#include "model/scene_local.h"
#include "util/mem.h"

namespace {

constexpr int GRID_POINTS = 4096;
constexpr std::int32_t FAR_DEPTH = 65520;
// Floor quads come in the console's order; the renderer's polygon goes round.
constexpr int RING[4] = {1, 3, 2, 0};

velk_proj_point g_grid[GRID_POINTS];
std::uint8_t g_grid_on[GRID_POINTS];

// VELK_GPU_FLOOR, read once: unset means on, else on unless it starts with "0".
bool gpu_floor_allowed()
{
    static const bool allowed = [] {
        const char *v = std::getenv("VELK_GPU_FLOOR");
        return !v || v[0] != '0';
    }();
    return allowed;
}

// A quad's ordering depth by its sample point's view depth, or -1 when the
// console would not draw it.
std::int32_t quad_depth(const velk_scene *scene, const velk_floor_tiles *t, const velk_mat4 &view, int q, int bias)
{
    const int row = q / t->cols, col = q % t->cols;
    const float x = static_cast<float>(t->x0 + t->step * col);
    const float z = static_cast<float>(t->z0 + t->step * (row + (row & 1)));
    const float vz = view.m[8] * x + view.m[10] * z + view.m[11];
    const std::int32_t zv = !(vz > 0.0f) ? 0 : vz > 65535.0f ? 65535 : static_cast<std::int32_t>(vz);
    const bool drawn = static_cast<std::uint32_t>((zv >> 2) - 96) < 4096u || (scene->floor_all_depths && zv > 0);
    if (!drawn)
        return -1;
    return bias < 0 ? FAR_DEPTH : static_cast<std::int32_t>(((static_cast<std::int64_t>(bias) + (zv >> 2)) * 1364) >> 12);
}

// The floor as one GPU mesh: built once for the tiles and texture, dropped
// with every GPU mesh of the renderer (velk_gpu_mesh_sync).
struct gpu_floor_state {
    const velk_floor_tiles *tiles;
    velk_texture_id texture;
    std::int32_t id;         // the GPU mesh, 0 none
    std::uint8_t built;      // the tiles and texture were tried
    std::int32_t frame;      // the renderer frame it was last sent in
    std::int32_t *quads;     // the quad number of each face
    std::int16_t *rows;      // this frame's palette row of each face
    std::uint32_t *faces;    // this frame's drawn faces and their depths
    float *depths;
    std::int32_t count;
};

gpu_floor_state g_gpu_floor = {nullptr, 0, 0, 0, -1, nullptr, nullptr, nullptr, nullptr, 0};

// Makes the floor's mesh: a face a tile with a picture while every corner so
// far fits 16 bits; no mesh when one does not or no tile has a picture.
void gpu_floor_build(velk_gfx *gfx, const velk_floor_tiles *t, velk_texture_id texture)
{
    gpu_floor_state &g = g_gpu_floor;
    g.tiles = t;
    g.texture = texture;
    g.built = 1;
    const int quads = t->cols * t->rows;
    velk_mesh_rec *recs = static_cast<velk_mesh_rec *>(velk_calloc(static_cast<std::size_t>(quads), sizeof *recs));
    velk_gfx_mesh_desc *descs =
        static_cast<velk_gfx_mesh_desc *>(velk_calloc(static_cast<std::size_t>(quads), sizeof *descs));
    g.quads = static_cast<std::int32_t *>(velk_alloc(static_cast<std::size_t>(quads) * sizeof *g.quads));
    g.rows = static_cast<std::int16_t *>(velk_alloc(static_cast<std::size_t>(quads) * sizeof *g.rows));
    g.faces = static_cast<std::uint32_t *>(velk_alloc(static_cast<std::size_t>(quads) * sizeof *g.faces));
    g.depths = static_cast<float *>(velk_alloc(static_cast<std::size_t>(quads) * sizeof *g.depths));
    bool ok = recs && descs && g.quads && g.rows && g.faces && g.depths;
    int n = 0;
    for (int q = 0; ok && q < quads; q++) {
        velk_floor_quad quad;
        if (!velk_floor_quad_at(t, q, nullptr, 0, &quad))
            continue;
        std::int32_t *w = recs[n].w;
        for (int k = 0; k < 4 && ok; k++) {
            const int c = RING[k]; // the polygon floor's ring, so both split a tile alike
            ok = quad.x[c] >= -32768 && quad.x[c] <= 32767 && quad.z[c] >= -32768 && quad.z[c] <= 32767;
            w[2 * k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(quad.x[c]) & 0xFFFF);
            w[2 * k + 1] = static_cast<std::int32_t>(static_cast<std::uint32_t>(quad.z[c]) & 0xFFFF);
            w[20 + k] = quad.u[c] | quad.v[c] << 16;
        }
        w[29] = 4 | (VELK_MVTX_DOUBLE | VELK_MVTX_SHADED | VELK_MVTX_MESH_COLOUR) << 8;
        descs[n] = velk_gfx_mesh_desc{static_cast<std::uint32_t>(texture), 0, 4, 0, 0};
        g.quads[n++] = q;
    }
    g.count = ok ? n : 0;
    if (g.count > 0)
        g.id = velk_gfx_mesh_create(gfx, recs, descs, g.count, 1);
    velk_free(recs);
    velk_free(descs);
}

// Whether the floor went to the GPU as one mesh: its node matrix and floor
// colour, each tile's palette row, and the tiles the depth rule keeps.
bool gpu_floor(const velk_scene *scene, velk_gfx *gfx, const velk_mat4 &view, velk_texture_id texture,
               const std::uint8_t colour[3])
{
    const velk_projection *proj = &scene->main;
    if (!gpu_floor_allowed() || !scene->gpu_meshes || scene->draw_trace || velk_gfx_poly_dump ||
        proj->kind != VELK_PROJECTION_ORIGINAL || !proj->to_imatrix || velk_gfx_depth_mode(gfx) != VELK_DEPTH_SORT)
        return false;
    if (!velk_gfx_mesh_capable(gfx))
        return false;
    velk_gpu_mesh_sync(gfx);
    const velk_stage *st = scene->stage;
    const velk_floor_tiles *t = st->floor_tiles;
    gpu_floor_state &g = g_gpu_floor;
    if (!g.built)
        gpu_floor_build(gfx, t, texture);
    const int frame = velk_gfx_frame(gfx);
    if (g.id == 0 || g.tiles != t || g.texture != texture || g.frame == frame)
        return false;
    g.frame = frame;

    velk_proj_imatrix im;
    proj->to_imatrix(view, &im);
    velk_gfx_mesh_node node;
    std::memset(&node, 0, sizeof node);
    std::memcpy(node.m, im.m, sizeof node.m);
    velk_gfx_mesh_params params;
    velk_gpu_mesh_params(proj, &params);
    std::memcpy(params.own, colour, 3);
    velk_gfx_mesh_frame(gfx, g.id, &params, &node);
    int drawn = 0;
    for (int i = 0; i < g.count; i++) {
        const int q = g.quads[i];
        velk_floor_quad quad;
        g.rows[i] = velk_floor_quad_at(t, q, st->floor_rows, st->floor_row_base, &quad)
                        ? static_cast<std::int16_t>(quad.texture)
                        : 0;
        const std::int32_t depth = quad_depth(scene, t, view, q, st->floor_bias);
        if (depth < 0)
            continue;
        g.faces[drawn] = static_cast<std::uint32_t>(i);
        g.depths[drawn++] = static_cast<float>(depth);
    }
    velk_gfx_mesh_rows(gfx, g.id, g.rows);
    velk_gfx_mesh_faces(gfx, g.id, g.faces, g.depths, nullptr, drawn);
    return true;
}

} // namespace

void scene_floor_gpu_drop()
{
    gpu_floor_state &g = g_gpu_floor;
    velk_free(g.quads);
    velk_free(g.rows);
    velk_free(g.faces);
    velk_free(g.depths);
    g = gpu_floor_state{nullptr, 0, 0, 0, -1, nullptr, nullptr, nullptr, nullptr, 0};
}

void scene_floor(const velk_scene *scene, velk_gfx *gfx, const velk_mat4 &view)
{
    const velk_stage *st = scene->stage;
    const velk_floor_tiles *t = st ? st->floor_tiles : nullptr;
    if (!t || t->cols == 0 || t->rows == 0)
        return;
    const int index = st->floor_texture;
    if (index < 0 || index >= st->texture_count || index >= VELK_STAGE_TEXTURES || st->texture_ids[index] == 0)
        return;
    const velk_texture_id texture = st->texture_ids[index];
    std::uint8_t colour[3];
    velk_floor_colour(t, scene->stage_light_on && scene->light_switch ? &scene->stage_light : nullptr, colour);
    if (gpu_floor(scene, gfx, view, texture, colour))
        return;

    const velk_projection *proj = &scene->main;
    if (!proj->project)
        return;
    const bool cut = proj->to_view && proj->project_view;
    const int bias = st->floor_bias;
    const int size = t->step;
    const int stride = t->cols + 1;
    const bool grid = size >= 1 && stride * (t->rows + 1) <= GRID_POINTS;
    if (grid)
        std::memset(g_grid_on, 0, sizeof g_grid_on);
    const float width = static_cast<float>(velk_gfx_width(gfx));
    const int quads = t->cols * t->rows;
    for (int q = 0; q < quads; q++) {
        velk_floor_quad quad;
        if (!velk_floor_quad_at(t, q, st->floor_rows, st->floor_row_base, &quad))
            continue;
        velk_proj_point p[4];
        bool left = true, right = true;
        for (int c = 0; c < 4; c++) {
            const int g = grid ? (quad.x[c] - t->x0) / size + ((quad.z[c] - t->z0) / size) * stride : -1;
            if (g >= 0 && g < GRID_POINTS && g_grid_on[g]) {
                p[c] = g_grid[g];
            } else {
                proj->project(proj, view, &p[c], proj->user, static_cast<float>(quad.x[c]), 0.0f,
                              static_cast<float>(quad.z[c]));
                if (g >= 0 && g < GRID_POINTS) {
                    g_grid[g] = p[c];
                    g_grid_on[g] = 1;
                }
            }
            left = left && p[c].x < 0.0f;
            right = right && p[c].x >= width;
        }
        if (left || right)
            continue;
        const std::int32_t depth = quad_depth(scene, t, view, q, bias);
        if (depth < 0)
            continue;
        velk_poly poly = scene_two_sided(4, texture, quad.texture, 0);
        if (cut) {
            velk_clip_corner corners[4];
            for (int k = 0; k < 4; k++) {
                const int c = RING[k];
                velk_vec3 v;
                proj->to_view(proj, view, &v, proj->user, static_cast<float>(quad.x[c]), 0.0f,
                              static_cast<float>(quad.z[c]));
                corners[k] = velk_clip_corner{v.x, v.y, v.z, static_cast<float>(quad.u[c]), static_cast<float>(quad.v[c]),
                                              static_cast<float>(colour[0]), static_cast<float>(colour[1]),
                                              static_cast<float>(colour[2])};
            }
            if (bias < 0)
                velk_near_cut_depth.store(FAR_DEPTH, std::memory_order_relaxed);
            emit_view_poly(gfx, proj, &poly, corners, 4, scene->enhanced_texturing);
            velk_near_cut_depth.store(-1, std::memory_order_relaxed);
            continue;
        }
        for (int k = 0; k < 4; k++) {
            const int c = RING[k];
            poly.x[k] = p[c].x;
            poly.y[k] = p[c].y;
            poly.u[k] = quad.u[c];
            poly.v[k] = quad.v[c];
            poly.r[k] = colour[0];
            poly.g[k] = colour[1];
            poly.b[k] = colour[2];
            poly.depth[k] = depth;
        }
        if (bias >= 0) {
            poly.depth_flags = 1;
            poly.explicit_depth = static_cast<float>(depth);
        }
        velk_gfx_submit(gfx, &poly);
    }
    velk_near_cut_depth.store(-1, std::memory_order_relaxed);
}
