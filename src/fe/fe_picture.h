// Full-height pictures drawn in the console's 512 x 256 picture outside the
// front-end screens (the ending pictures, a movie's frames).
#pragma once

#include "gfx/gfx.h"

// A framed picture ("picture.frame": x, width) of a texture of width x height,
// its height capped at 256 and centred vertically; nothing without a texture.
void velk_fe_draw_picture(velk_gfx *gfx, velk_texture_id texture, int width, int height);
