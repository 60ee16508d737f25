// The scene render: panorama, stage meshes, floor and the stage scripts' part
// in groups 0 and 1, body shadows in 2 and 3, dancers and companions in 4 to
// 7; and the noting and blending of the light sets between ticks.
#include "model/scene_render.h"

#include <cmath>
#include <cstring>

#include "model/emit.h"
#include "model/floor.h"
#include "model/gpu_mesh.h"
#include "model/scene.h"
#include "model/scene_local.h"
#include "model/shadow.h"

namespace {

// A side's light dimmed by its fade byte: 0 leaves it, 128 and above (a
// negative signed byte) make it black.
velk_light faded(const velk_light &light, std::uint8_t fade)
{
    velk_light out = light;
    if (fade == 0)
        return out;
    const int f = static_cast<std::int8_t>(fade) >= 0 ? 128 - fade : 0;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            out.lcm[i][j] = static_cast<std::int16_t>(light.lcm[i][j] * f / 128);
        out.bk[i] = static_cast<std::uint8_t>((light.bk[i] * f) >> 7);
    }
    return out;
}

bool same_light(const velk_light &a, const velk_light &b)
{
    return std::memcmp(a.l, b.l, sizeof a.l) == 0 && std::memcmp(a.lcm, b.lcm, sizeof a.lcm) == 0 &&
           std::memcmp(a.bk, b.bk, sizeof a.bk) == 0;
}

velk_emit_frame frame_values(const velk_scene *scene, velk_gfx *gfx)
{
    velk_emit_frame f;
    std::memset(&f, 0, sizeof f);
    std::memset(f.node_group, -1, sizeof f.node_group);
    f.lighting_model = scene->lighting_model;
    f.depth_cue = scene->depth_cue;
    f.gpu_meshes = scene->gpu_meshes;
    f.draw_trace = scene->draw_trace;
    const int groups = scene->refine_count < 0 ? 0 : scene->refine_count > VELK_EMIT_REFINE_GROUPS ? VELK_EMIT_REFINE_GROUPS : scene->refine_count;
    const int mode = velk_gfx_depth_mode(gfx);
    f.refine = mode == VELK_DEPTH_REFINED || mode == VELK_DEPTH_SCENE ? groups : 0;
    f.refine_groups = groups;
    // Every listed (1-based) node is marked with its group's number.
    for (int g = 0; g < groups; g++) {
        const velk_stage_layer &l = scene->refine[g];
        const int count = l.over_count < 0 ? 0 : l.over_count > 8 ? 8 : l.over_count;
        for (int k = 0; k < count; k++)
            if (l.over[k] >= 1 && l.over[k] <= VELK_MESH_NODES)
                f.node_group[l.over[k] - 1] = static_cast<std::int8_t>(g);
    }
    return f;
}

// Each stage node's light matrix: the stage light's directions in the node's
// world rotation (its view matrix with the view taken off, columns made unit).
void stage_node_lights(const velk_scene *scene, const velk_mat4 &view, const velk_mat4 *views, int n,
                       std::int16_t (*out)[3][3])
{
    const velk_mat4 inv = mat_inverse_affine(view);
    for (int i = 0; i < n; i++) {
        const velk_mat4 w = mat_mul(inv, views[i]);
        float r[9];
        for (int c = 0; c < 3; c++) {
            velk_vec3 v = v3(w.m[c], w.m[4 + c], w.m[8 + c]);
            const float len = v3_len(v);
            v = len > 0.0f ? v3_scale(v, 1.0f / len) : v3(c == 0 ? 1.0f : 0.0f, c == 1 ? 1.0f : 0.0f, c == 2 ? 1.0f : 0.0f);
            r[c] = v.x;
            r[3 + c] = v.y;
            r[6 + c] = v.z;
        }
        velk_light_node_matrix(scene->stage_light.l, r, out[i]);
    }
}

void draw_stage(velk_scene *scene, velk_gfx *gfx, const velk_mat4 &view)
{
    if (scene->pano.layers > 0 && !scene->hold_panorama)
        scene_panorama(scene, gfx, view);
    static velk_mat4 views[VELK_MESH_NODES];
    static std::uint8_t hidden[VELK_MESH_NODES];
    static std::int16_t lights[VELK_MESH_NODES][3][3];
    const int n = scene_stage_nodes(scene, view, views, hidden);
    const bool lit = scene->stage_light_on && scene->light_switch;
    if (lit)
        stage_node_lights(scene, view, views, n, lights);
    if (scene->hide_stage) {
        velk_emit_set_frame(nullptr);
        return;
    }
    velk_face_texmap texmap;
    velk_stage_face_texmap(scene->stage, &texmap);
    velk_emit_set_hidden(hidden);
    emit_mesh(gfx, &scene->stage->mesh, views, &texmap, &scene->main, scene->enhanced_texturing,
              lit ? &scene->stage_light : nullptr, lit ? lights : nullptr, scene->stage_depth);
    velk_emit_set_hidden(nullptr);
    const velk_floor_tiles *floor = scene->stage->floor_tiles;
    if (floor && !(floor->eye_above && scene->view.desc.eye.y < 0.0f)) {
        velk_gfx_set_group(gfx, VELK_GROUP_FLOOR);
        scene_floor(scene, gfx, view);
    }
}

velk_mat4 companion_placement(const velk_scene *scene, int side)
{
    velk_mat4 m;
    const float *p = scene->companion_pos[side];
    actor_placement(&m, &scene->companions[side], p[0], p[1], p[2], scene->companion_angle[side]);
    return m;
}

bool side_hidden(const velk_scene *scene, int side)
{
    return scene->hide_side[side] || scene->hide_companion_side[side] || scene->hide_dancer[side];
}

bool companion_shown(const velk_scene *scene, int side)
{
    return scene->companions[side].mesh.node_count > 0 && !scene->hide_companion[side];
}

void draw_shadows(velk_scene *scene, velk_gfx *gfx, const velk_mat4 &view)
{
    for (int side = 0; side < 2 && side < scene->dancer_count; side++) {
        // Where the side's first light comes from, else the stage's direction.
        const std::int16_t *src = scene->lit ? scene->lights[side].l[0] : scene->shadow_dir;
        const float y = src[1];
        if (!(y > 0.0f) || side_hidden(scene, side))
            continue;
        velk_gfx_set_group(gfx, VELK_GROUP_SHADOW1 + side);
        const float a = src[0] / y, b = src[2] / y;
        emit_body_shadow(gfx, scene, &scene->dancers[side], velk_scene_placement(scene, side), view, a, b);
        if (companion_shown(scene, side))
            emit_body_shadow(gfx, scene, &scene->companions[side], companion_placement(scene, side), view, a, b);
    }
    velk_gfx_dump_tag = -1;
    for (int &w : velk_gfx_dump_face)
        w = -1;
    for (int &w : velk_gfx_dump_col)
        w = -1;
}

void draw_actors(velk_scene *scene, velk_gfx *gfx, const velk_mat4 &view)
{
    for (int side = 0; side < 2 && side < scene->dancer_count; side++) {
        if (side_hidden(scene, side))
            continue;
        velk_gfx_set_group(gfx, VELK_GROUP_DANCER1 + side);
        const velk_light light = faded(scene->lights[side], scene->light_fade[side]);
        emit_actor(gfx, scene, &scene->dancers[side], velk_scene_placement(scene, side), &light, view);
    }
    for (int side = 0; side < 2 && side < scene->dancer_count; side++) {
        if (!companion_shown(scene, side) || side_hidden(scene, side))
            continue;
        velk_gfx_set_group(gfx, VELK_GROUP_COMPANION1 + side);
        emit_actor(gfx, scene, &scene->companions[side], companion_placement(scene, side), &scene->lights[side], view);
    }
}

} // namespace

void velk_scene_render(velk_scene *scene, velk_gfx *gfx)
{
    if (!scene || !gfx)
        return;
    const velk_mat4 view = scene->view.matrix;
    // GPU meshes of another renderer, mesh generation or pool epoch go first.
    velk_gpu_mesh_sync(gfx);
    const velk_emit_frame frame = frame_values(scene, gfx);
    velk_emit_set_frame(&frame);
    velk_gfx_set_scene(gfx, 1);
    velk_gfx_set_group(gfx, VELK_GROUP_STAGE);
    if (scene->stage)
        draw_stage(scene, gfx, view);
    velk_gfx_set_group(gfx, VELK_GROUP_STAGE);
    if (scene->stage && scene->stage_draw && !scene->hide_stage)
        scene->stage_draw(scene->hook_context, gfx, view);
    const bool eye_above = scene->view.desc.eye.y > 0.0f;
    if (!scene->hide_actors && scene->shadows_on && !scene->hide_shadows && eye_above)
        draw_shadows(scene, gfx, view);
    if (!scene->hide_actors)
        draw_actors(scene, gfx, view);
    velk_gfx_set_group(gfx, VELK_GROUP_NONE);
    velk_gfx_set_scene(gfx, 0);
}

void velk_scene_note_lights(velk_scene *scene, int frame)
{
    if (!scene)
        return;
    for (int s = 0; s < 2; s++) {
        scene->noted_lights[s] = scene->base_lights[s];
        scene->base_lights[s] = scene->lights[s];
    }
    scene->noted_stage_light = scene->base_stage_light;
    scene->base_stage_light = scene->stage_light;
    if (static_cast<std::int64_t>(frame) - scene->last_noted_frame == 2)
        scene->notes_in_a_row = scene->notes_in_a_row < 1 ? scene->notes_in_a_row + 1 : 2;
    else
        scene->notes_in_a_row = 1;
    scene->last_noted_frame = frame;
}

void velk_scene_blend_lights(velk_scene *scene, float x)
{
    if (!scene || !(x >= 0.0f && x < 1.0f) || scene->notes_in_a_row < 2)
        return;
    // Anything that changed the lights since the note suspends blending.
    if (!same_light(scene->lights[0], scene->base_lights[0]) || !same_light(scene->lights[1], scene->base_lights[1]) ||
        !same_light(scene->stage_light, scene->base_stage_light))
        return;
    for (int s = 0; s < 2; s++)
        light_lerp(&scene->lights[s], &scene->noted_lights[s], &scene->base_lights[s], x);
    light_lerp(&scene->stage_light, &scene->noted_stage_light, &scene->base_stage_light, x);
    scene->blended = 1;
}

void velk_scene_unblend_lights(velk_scene *scene)
{
    if (!scene || scene->blended != 1)
        return;
    scene->lights[0] = scene->base_lights[0];
    scene->lights[1] = scene->base_lights[1];
    scene->stage_light = scene->base_stage_light;
    scene->blended = 0;
}

void light_lerp(velk_light *out, const velk_light *from, const velk_light *to, float x)
{
    if (!out || !from || !to)
        return;
    auto mix = [x](float a, float b) { return std::round(std::fma(b - a, x, a)); };
    velk_light r;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            r.l[i][j] = static_cast<std::int16_t>(mix(from->l[i][j], to->l[i][j]));
            r.lcm[i][j] = static_cast<std::int16_t>(mix(from->lcm[i][j], to->lcm[i][j]));
        }
        r.bk[i] = static_cast<std::uint8_t>(mix(from->bk[i], to->bk[i]));
    }
    *out = r;
}
