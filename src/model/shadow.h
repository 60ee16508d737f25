// Body shadows: an actor's shadow geometry posed with its body, flattened onto
// the floor along the stage's shadow direction and drawn subtracted at the far end.
#pragma once

#include "gfx/gfx.h"
#include "util/vecmat.h"

struct velk_scene;
struct velk_actor;

// Draws one actor's shadow: a point (x, y, z) of its body lands on the floor
// at (x + a y, 0, z + b y). placement is the actor's model-to-world matrix,
// view the camera's; points go through the scene's main projection.
void emit_body_shadow(velk_gfx *gfx, const velk_scene *scene, const velk_actor *actor, const velk_mat4 &placement,
                      const velk_mat4 &view, float a, float b);
