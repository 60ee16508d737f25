// Floor drawing: the stage's grid of textured tiles on y = 0, one polygon a tile
// with the console's floor depth rules, through a cache of projected grid points.
#include <cstdlib>
#include <cstring>

#include "model/clip.h"
#include "model/floor.h"
#include "model/scene.h"
#include "model/scene_local.h"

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

// Whether the floor goes to the GPU as one mesh. The renderer's mesh pool
// comes with the GPU back ends: until a back end can draw meshes
// (velk_gfx_mesh_capable answers 0) the floor is drawn tile by tile.
bool gpu_floor(const velk_scene *scene, velk_gfx *gfx)
{
    if (!gpu_floor_allowed() || !scene->gpu_meshes || scene->draw_trace || velk_gfx_poly_dump ||
        scene->main.kind != VELK_PROJECTION_ORIGINAL || velk_gfx_depth_mode(gfx) != VELK_DEPTH_SORT)
        return false;
    if (!velk_gfx_mesh_capable(gfx))
        return false;
    // Here the floor goes to the pool as one mesh (built once for the tiles
    // and texture; then a palette row, a depth and a face a tile each frame).
    return false;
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

} // namespace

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
    if (gpu_floor(scene, gfx))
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
