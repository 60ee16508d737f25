// Near-plane clipping and the cutter that the float-projection drawing paths
// (scene primitives, floor, meshes) share: cut in view space, project, submit.
#pragma once

#include <atomic>
#include <cstdint>

#include "gfx/gfx.h"
#include "model/projection.h"

// One corner in view space with its texel and colour (colours as 0..255 floats).
struct velk_clip_corner {
    float x, y, z;
    float u, v;
    float r, g, b;
};

// Input corners accepted by velk_clip_near, and the most it can give back.
constexpr int VELK_CLIP_MAX_IN = 7;
constexpr int VELK_CLIP_MAX_OUT = VELK_CLIP_MAX_IN + 1;

// The polygon cut to z >= near, in ring order, into out (room for count + 1
// corners): the corner count (3 or more), or 0 when fewer remain or when
// count is not 3..7.
int velk_clip_near(const velk_clip_corner *corners, int count, velk_clip_corner *out, float near);

// Values the cutter reads, process-wide: set on the game thread around a call
// (the floor, mesh emission, the scene primitives) and read by whichever
// thread cuts.
// The near-cut depth override: -1 none; otherwise every emitted corner takes
// it as its ordering depth and no view distance.
extern std::atomic<std::int32_t> velk_near_cut_depth;
// The emitter's depth bias, subtracted from each corner's ordering depth.
extern std::atomic<std::int32_t> velk_emit_depth_bias;

// Cuts the view-space polygon at the projection's near plane, projects it with
// the projection's project_view and submits one polygon (3 or 4 corners) or a
// fan of triangles (more corners) built on the template's texture, palette
// row, blend mode and flags. A cut polygon larger on the screen than the
// GPU's size limit (VELK_GFX_POLY_MAX_W x _H) is cut again to a band of that
// size about the drawing space, whose part inside is drawn. With the
// texturing flag each corner's w is its view distance (perspective-correct
// texturing). Returns the cut corner count (0: nothing drawn, also when the
// projection has no project_view).
int emit_view_poly(velk_gfx *gfx, const velk_projection *proj, const velk_poly *templ,
                   const velk_clip_corner *corners, int count, int texturing);
