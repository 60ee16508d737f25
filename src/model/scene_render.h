// The scene render: the stage with its panorama, node matrices, floor and
// scripted parts, the body shadows and the actors, each in its draw group,
// and the light sets blended between ticks around it.
#pragma once

#include <cstdint>

#include "gfx/gfx.h"
#include "model/light.h"
#include "util/vecmat.h"

struct velk_scene;

// Draws one frame of the scene into the renderer's polygon stream (between
// velk_gfx_begin and the flat 2-D pass): groups 0 to 7, then none.
void velk_scene_render(velk_scene *scene, velk_gfx *gfx);

// Every second tick: the base light set becomes the noted one, the current
// one the base, and regular notes (two frames apart) are counted.
void velk_scene_note_lights(velk_scene *scene, int frame);
// Replaces the current lights by the blend from the noted to the base set at
// x (0 <= x < 1) when two regular notes came and nothing else changed them.
void velk_scene_blend_lights(velk_scene *scene, float x);
// Restores the current lights from the base set after a blend.
void velk_scene_unblend_lights(velk_scene *scene);
// Every colour matrix element and back colour byte of a light x of the way
// from one light to another, rounded half away from zero.
void light_lerp(velk_light *out, const velk_light *from, const velk_light *to, float x);

// A stage node's world matrix t (0..1) of the way from a to b: as a screw
// motion when the rotations differ enough, else element by element. 0 when
// the matrices are too far apart (a jump of more than 2000 units).
int velk_scene_stage_node_between(float t, const velk_mat4 &a, const velk_mat4 &b, velk_mat4 *out);
