// Scene drawing primitives: world points go through the overlay projection,
// and under the float projections through the near-plane cutter.
#include "model/scene_draw.h"

#include <cstring>

#include "model/clip.h"
#include "model/scene.h"
#include "model/scene_local.h"

velk_poly scene_two_sided(int count, velk_texture_id texture, int palette_row, int blend)
{
    velk_poly p;
    std::memset(&p, 0, sizeof p);
    p.count = count;
    p.texture = texture;
    p.palette_row = palette_row;
    p.blend = blend;
    p.two_sided = 1;
    return p;
}

namespace {

// The stage texture id of an index, or 0 when the index names none.
velk_texture_id stage_texture(const velk_scene *scene, int index)
{
    const velk_stage *stage = scene ? scene->stage : nullptr;
    if (!stage || index < 0 || index >= stage->texture_count || index >= VELK_STAGE_TEXTURES)
        return 0;
    return stage->texture_ids[index];
}

const velk_projection *overlay_of(const velk_scene *scene)
{
    return scene && scene->overlay.project ? &scene->overlay : nullptr;
}

void project(const velk_projection *proj, const velk_mat4 &view, velk_proj_point *out, const float p[3])
{
    proj->project(proj, view, out, proj->user, p[0], p[1], p[2]);
}

std::int32_t clamp_i32(std::int64_t v)
{
    return static_cast<std::int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}

// The ordering depth moved toward the eye by a nudge in thirds, not below 0.
std::int32_t nudged(std::int32_t depth, std::int32_t nudge)
{
    std::int64_t d = static_cast<std::int64_t>(depth) - nudge / 3;
    return d > 0 ? clamp_i32(d) : 0;
}

// A quad of four world points on the template. The console-exact kinds
// project each point and take its ordering depth, nudged; the float kinds
// take the points to view space and cut them, with the emitter's depth bias
// raised by the nudge for this call only.
void world_quad(const velk_projection *proj, velk_gfx *gfx, const velk_mat4 &view, velk_poly poly,
                const float points[4][3], const float u[4], const float v[4], const std::uint8_t colours[4][3],
                int texturing, std::int32_t nudge)
{
    if (proj->to_view && proj->project_view) {
        velk_clip_corner corners[4];
        for (int i = 0; i < 4; i++) {
            velk_vec3 p;
            proj->to_view(proj, view, &p, proj->user, points[i][0], points[i][1], points[i][2]);
            corners[i] = velk_clip_corner{p.x,
                                          p.y,
                                          p.z,
                                          u ? u[i] : 0.0f,
                                          v ? v[i] : 0.0f,
                                          static_cast<float>(colours[i][0]),
                                          static_cast<float>(colours[i][1]),
                                          static_cast<float>(colours[i][2])};
        }
        const std::int32_t saved = velk_emit_depth_bias.load(std::memory_order_relaxed);
        velk_emit_depth_bias.store(clamp_i32(static_cast<std::int64_t>(saved) + nudge / 3), std::memory_order_relaxed);
        emit_view_poly(gfx, proj, &poly, corners, 4, texturing);
        velk_emit_depth_bias.store(saved, std::memory_order_relaxed);
        return;
    }
    for (int i = 0; i < 4; i++) {
        velk_proj_point p;
        project(proj, view, &p, points[i]);
        poly.x[i] = p.x;
        poly.y[i] = p.y;
        poly.u[i] = u ? u[i] : 0.0f;
        poly.v[i] = v ? v[i] : 0.0f;
        poly.r[i] = colours[i][0];
        poly.g[i] = colours[i][1];
        poly.b[i] = colours[i][2];
        poly.depth[i] = nudged(p.otz, nudge);
    }
    velk_gfx_submit(gfx, &poly);
}

} // namespace

void velk_scene_colour_quad(const velk_scene *scene, velk_gfx *gfx, const velk_mat4 &view,
                            const float points[4][3], const std::uint8_t colours[4][3], int blend)
{
    const velk_projection *proj = overlay_of(scene);
    if (!proj || !points || !colours)
        return;
    world_quad(proj, gfx, view, scene_two_sided(4, 0, 0, blend), points, nullptr, nullptr, colours,
               scene->enhanced_texturing, 0);
}

void velk_scene_world_quad(const velk_scene *scene, velk_gfx *gfx, const velk_mat4 &view,
                           const float points[4][3], const float u[4], const float v[4], int texture,
                           int palette_row, int blend, std::uint8_t grey, std::int32_t nudge)
{
    const velk_projection *proj = overlay_of(scene);
    velk_texture_id id = stage_texture(scene, texture);
    if (!proj || id == 0 || !points || !u || !v)
        return;
    const std::uint8_t greys[4][3] = {{grey, grey, grey}, {grey, grey, grey}, {grey, grey, grey},
                                      {grey, grey, grey}};
    world_quad(proj, gfx, view, scene_two_sided(4, id, palette_row, blend), points, u, v, greys,
               scene->enhanced_texturing, nudge);
}

void velk_scene_sprite(const velk_scene *scene, velk_gfx *gfx, const velk_mat4 &view,
                       const std::int32_t dx[4], const std::int32_t dy[4], const float u[4], const float v[4],
                       int texture, float x, float y, float z, int palette_row, int blend, std::uint8_t grey,
                       std::int32_t nudge)
{
    const velk_projection *proj = overlay_of(scene);
    velk_texture_id id = stage_texture(scene, texture);
    if (!proj || id == 0 || !dx || !dy || !u || !v)
        return;
    velk_proj_point a;
    const float at[3] = {x, y, z};
    project(proj, view, &a, at);
    std::int32_t depth = nudge != 0 ? nudged(a.otz, nudge) : a.otz;
    velk_poly poly = scene_two_sided(4, id, palette_row, blend);
    for (int i = 0; i < 4; i++) {
        poly.x[i] = a.x + static_cast<float>(dx[i]);
        poly.y[i] = a.y + static_cast<float>(dy[i]);
        poly.u[i] = u[i];
        poly.v[i] = v[i];
        poly.r[i] = poly.g[i] = poly.b[i] = grey;
        poly.depth[i] = depth;
    }
    velk_gfx_submit(gfx, &poly);
}

void velk_scene_screen_poly(const velk_scene *scene, velk_gfx *gfx, int count, const float *x,
                            const float *y, const float *u, const float *v, const std::uint8_t (*colours)[3],
                            const std::int32_t *depths, int texture, velk_texture_id texture_id, int palette_row,
                            int blend)
{
    if (!x || !y || !u || !v || !colours || !depths)
        return;
    velk_texture_id id = texture_id;
    if (texture >= 0) {
        id = stage_texture(scene, texture);
        if (id == 0)
            return;
    }
    int n = count < 4 ? 3 : 4;
    velk_poly poly = scene_two_sided(n, id, palette_row, blend);
    for (int i = 0; i < n; i++) {
        poly.x[i] = x[i];
        poly.y[i] = y[i];
        poly.u[i] = u[i];
        poly.v[i] = v[i];
        poly.r[i] = colours[i][0];
        poly.g[i] = colours[i][1];
        poly.b[i] = colours[i][2];
        poly.depth[i] = depths[i];
    }
    velk_gfx_submit(gfx, &poly);
}

void velk_scene_project(const velk_scene *scene, const velk_mat4 &view, velk_proj_point *out, float x,
                        float y, float z)
{
    if (!out)
        return;
    const velk_projection *proj = overlay_of(scene);
    if (!proj) {
        // No projection to ask: a point that nothing draws.
        std::memset(out, 0, sizeof *out);
        out->behind = 1;
        out->clipped = 1;
        return;
    }
    const float at[3] = {x, y, z};
    project(proj, view, out, at);
}

float velk_scene_view_otz(const velk_mat4 &view, float x, float y, float z)
{
    return mat_transform_point(view, v3(x, y, z)).z / 4.0f;
}
