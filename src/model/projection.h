// Projections: a record of hooks that turns a world point and a view matrix into
// screen coordinates, ordering depth and flags; console-exact and float kinds.
#pragma once

#include <cstdint>

#include "util/vecmat.h"

// What every projecting hook fills for one point. The screen is the console's
// 512 x 256 with its centre at (256, 128), y pointing down.
struct velk_proj_point {
    float x, y;             // screen position (x includes the projection's x_shift)
    std::int32_t otz;       // ordering depth: larger is farther
    std::int32_t sz;        // screen depth
    std::uint8_t behind;    // in front of the projection's limit (console-exact: view z below 1)
    std::uint8_t clipped;   // the geometry engine would raise an overflow flag for this vertex
    float view_dist;        // 0 in the console-exact kinds, the clamped view z in the float kinds
};

// A view matrix in the console-exact projection's integer form: three rows of
// the three rotation elements times 4096 and the translation times 4096.
struct velk_proj_imatrix {
    std::int32_t m[3][4];
};

enum velk_projection_kind : int {
    VELK_PROJECTION_OTHER = 0,    // the overlay and the free camera's perspective
    VELK_PROJECTION_ORIGINAL = 1, // console-exact
    VELK_PROJECTION_ENHANCED = 2, // float, with a near plane
};

struct velk_projection;

// Hooks are called through the record: the first argument is the projection
// itself and the user argument its own `user`.
using velk_proj_project_fn = void (*)(const velk_projection *proj, const velk_mat4 &view, velk_proj_point *out,
                                      void *user, float x, float y, float z);
using velk_proj_to_imatrix_fn = void (*)(const velk_mat4 &view, velk_proj_imatrix *out);
using velk_proj_project_im_fn = void (*)(const velk_projection *proj, const velk_proj_imatrix *im,
                                         velk_proj_point *out, float x, float y, float z);
using velk_proj_destroy_fn = void (*)(velk_projection *proj, void *user);
using velk_proj_to_view_fn = void (*)(const velk_projection *proj, const velk_mat4 &view, velk_vec3 *out,
                                      void *user, float x, float y, float z);
using velk_proj_project_view_fn = void (*)(const velk_projection *proj, velk_proj_point *out, void *user, float x,
                                           float y, float z);

// Made and copied by value; every field a constructor does not name is zero.
struct velk_projection {
    velk_proj_project_fn project;           // every kind
    velk_proj_to_imatrix_fn to_imatrix;     // console-exact main projection only
    velk_proj_project_im_fn project_im;     // console-exact main projection only
    velk_proj_destroy_fn destroy;           // or null
    void *user;                             // handed to project, to_view, project_view and destroy
    velk_proj_to_view_fn to_view;           // float kinds with a near plane only
    velk_proj_project_view_fn project_view; // float kinds with a near plane only
    float near;                             // near plane of the float kinds; 0 in the console-exact kinds
    std::int32_t x_shift;                   // whole screen units added to every projected x
    std::int32_t h;                         // projection distance; 0 or less selects 384
    std::int32_t kind;                      // velk_projection_kind
    // The camera's current view and its unit forward vector in world space,
    // for callers that draw with the projection record alone (face tests and
    // flares of scripted objects). Written by velk_camera_aim (model/camera.h).
    velk_mat4 view;
    velk_vec3 forward;
};

// The console-exact main projection (the settings' "original") and its overlay
// twin, whose screen depth is never below 1.
velk_projection velk_projection_original();
velk_projection velk_projection_overlay();
// The float projections: enhanced (the console's camera without integer
// rounding, with a near plane at 192), its overlay twin, and the free camera's
// pinhole perspective (w x hgt pixels, field of view in radians, near plane,
// aspect), which owns a parameter block until velk_projection_destroy.
velk_projection velk_projection_enhanced();
velk_projection velk_projection_enhanced_overlay();
velk_projection velk_projection_perspective_view(int w, int hgt, float fov, float n, float a);
// Nothing for null; calls destroy when present, then clears project, destroy
// and user. Safe on an all-zero record.
void velk_projection_destroy(velk_projection *proj);

// The geometry engine's unsigned Newton-Raphson division of h by the low 16
// bits of sz, in 16.16: 0..0x1FFFF (0x1FFFF when h >= 2 * sz).
std::uint32_t velk_gte_div(std::uint32_t h, std::uint32_t sz);
// The screen depth of a point under an integer matrix, 0..0xFFFF.
std::int32_t velk_projection_sz_im(const velk_proj_imatrix *im, float x, float y, float z);
// The screen depth that the enhanced projection reports at view distance d.
std::int32_t velk_projection_sz_view(const velk_projection *proj, float d);

// The console-exact camera's horizontal stretch (6554/4096 NTSC, 6150/4096
// PAL) and vertical zoom (16/15 NTSC, 1 PAL) of the current edition, as floats.
float velk_orig_x_stretch();
float velk_orig_y_zoom();
