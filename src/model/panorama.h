// A stage's panorama settings and the screen lattice of a backdrop band: the
// projected horizon ahead of the camera, its sideways and upward steps, the scroll.
#pragma once

#include <cstdint>

// Debug switches of the late sky's halves, set by the debug console: the
// halves' order (0 last to first, 1 first to last) and whether their strips
// interleave (1, the default) or each half is drawn whole.
extern int velk_scene_pano_halves_flip;
extern int velk_scene_pano_interleave;

// A band's form: its scale (0 means 256), the yaw divisor and the yaw mask.
struct velk_pano_form {
    std::int32_t scale;
    std::int32_t yaw_div;
    std::int32_t yaw_mask;
};

struct velk_pano_def {
    std::int32_t layers; // 0 when the stage lacks the panorama
    std::int32_t dist[2];
    velk_pano_form bands[2];
    std::int32_t tex[8];
    std::int32_t tex_count;
    std::uint8_t after_wall;
    std::uint8_t by_index;
    std::uint8_t yaw_window_present;
    std::int32_t yaw_window[3]; // step, offset, width
};

// One column of a band's lattice: its corner, the step of one column (du, dv)
// and of one row, negated (minus vu, minus vv), and the rows' scale.
struct velk_pano_column {
    float x, y;
    float du, dv;
    float mvu, mvv;
    std::int32_t scale;
};

struct velk_pano_band {
    velk_pano_column columns[6];
    std::int32_t first; // the first column's index, -4
    std::int32_t yaw;   // 4096ths of a turn
};

// The current projection's point function: a view-space point to screen x, y.
using velk_pano_project_fn = void (*)(const std::int32_t view[3], float *x, float *y, void *user);

// Fills out from stage module 0's parameters; 1 when the stage enables the
// panorama, else 0 (out then holds the defaults with layers 0).
int velk_pano_def_for(const char *code, velk_pano_def *out);
// Builds a band from the camera's rotation (rows: its axes in world space,
// 4096 = 1.0) and translation, the layer's distance, the band's scale and yaw
// divisor, and its yaw mask.
void velk_pano_band_build(const std::int16_t rotation[3][3], const std::int32_t translation[3], int distance,
                          const velk_pano_form *band, int mask, velk_pano_project_fn project, void *user,
                          velk_pano_band *out);
// A lattice point: a along the strip (256 = one column), b down it (scale = one row).
void velk_pano_point(const velk_pano_column *column, int a, int b, float *x, float *y);
// Whether half a of the strip lies inside the stage's yaw window.
int velk_pano_half_visible(const velk_pano_def *def, const velk_pano_band *band, int a);
