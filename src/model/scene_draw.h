// The scene's drawing primitives for stage scripts, scene objects and effects:
// coloured and textured world quads, sprites, screen polygons, point projection.
#pragma once

#include <cstdint>

#include "gfx/gfx.h"
#include "model/projection.h"
#include "util/vecmat.h"

// What the primitives read of the scene: its overlay projection, its
// enhanced-texturing flag and the stage's texture ids (a null list: no stage).
// The scene record gives one of these for the round in progress.
struct velk_scene_draw_ctx {
    const velk_projection *overlay;
    std::uint8_t enhanced_texturing;
    const velk_texture_id *stage_textures;
    std::int32_t stage_texture_count;
};

// An untextured, two-sided quad of four world points (x, y, z) with a colour
// (r, g, b) a corner.
void velk_scene_colour_quad(const velk_scene_draw_ctx *scene, velk_gfx *gfx, const velk_mat4 &view,
                            const float points[4][3], const std::uint8_t colours[4][3], int blend);
// A textured, two-sided quad of four world points in the stage texture
// `texture` (nothing unless the index is valid), every corner the grey level;
// the nudge moves its ordering depth nudge / 3 toward the eye.
void velk_scene_world_quad(const velk_scene_draw_ctx *scene, velk_gfx *gfx, const velk_mat4 &view,
                           const float points[4][3], const float u[4], const float v[4], int texture,
                           int palette_row, int blend, std::uint8_t grey, std::int32_t nudge);
// A screen-facing quad at the projected world point (x, y, z), its corners
// offset by (dx, dy) in screen units.
void velk_scene_sprite(const velk_scene_draw_ctx *scene, velk_gfx *gfx, const velk_mat4 &view,
                       const std::int32_t dx[4], const std::int32_t dy[4], const float u[4], const float v[4],
                       int texture, float x, float y, float z, int palette_row, int blend, std::uint8_t grey,
                       std::int32_t nudge);
// A two-sided polygon given in screen coordinates: 3 corners when count is
// below 4, else 4. A texture index of 0 or more names a stage texture (an
// invalid one draws nothing); a negative index takes texture_id as it is.
void velk_scene_screen_poly(const velk_scene_draw_ctx *scene, velk_gfx *gfx, int count, const float *x,
                            const float *y, const float *u, const float *v, const std::uint8_t (*colours)[3],
                            const std::int32_t *depths, int texture, velk_texture_id texture_id, int palette_row,
                            int blend);
// The overlay projection's projection of a world point.
void velk_scene_project(const velk_scene_draw_ctx *scene, const velk_mat4 &view, velk_proj_point *out, float x,
                        float y, float z);
// The point's view z divided by 4.
float velk_scene_view_otz(const velk_mat4 &view, float x, float y, float z);
