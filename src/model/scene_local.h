// What the scene render's files share: the stage's node matrices, the
// panorama and the floor, each drawn or computed for one frame's view.
#pragma once

#include <cstdint>

#include "gfx/gfx.h"
#include "util/vecmat.h"

struct velk_scene;

// Each stage node's view matrix (at most 128) after the stage animation's
// overrides, the scripts' node drivers and the smoothing between ticks, and
// the nodes the drivers hid. Returns the node count.
int scene_stage_nodes(velk_scene *scene, const velk_mat4 &view, velk_mat4 *views, std::uint8_t *hidden);
// A polygon of count corners drawn from both sides, everything else zero.
velk_poly scene_two_sided(int count, velk_texture_id texture, int palette_row, int blend);
// The panorama's bands and the stage scripts' quads on them, in group 0.
void scene_panorama(const velk_scene *scene, velk_gfx *gfx, const velk_mat4 &view);
// The stage's floor tiles, in the current group.
void scene_floor(const velk_scene *scene, velk_gfx *gfx, const velk_mat4 &view);
// Frees the floor's GPU mesh buffers and forgets its mesh (the GPU meshes'
// reset calls it).
void scene_floor_gpu_drop();
