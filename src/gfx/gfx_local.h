// The renderer object and what its files (frame life, textures, submission,
// sort, flat layers, software rasteriser) share among themselves.
#pragma once

#include <cstdint>

#include "codec/texture.h"
#include "gfx/backend.h"
#include "gfx/gfx.h"
#include "gfx/gfx_gpu.h"
#include "util/mem.h"

struct velk_pool;
struct mesh_pool;
struct velk_gfx_mesh_face;

// One queued polygon: the caller's record with corners in frame pixels.
struct poly_entry {
    velk_poly p;
    std::uint32_t number;      // submission number
    std::uint8_t flat;         // submitted while drawing into the flat layer
    std::uint8_t overlay;      // submitted in the 2-D overlay pass without a flat layer
    std::uint8_t drawable;     // software: drawn at all
    const velk_texture *tex;   // software: the texture record, null when untextured
    const std::uint32_t *lut;  // software: the colour look-up table of an indexed texture
    std::int32_t row0, row1;   // software: rows the polygon can touch
    std::int32_t scene;
};

// A rectangle of the flat layer: drawing units, y relative to the view's top.
struct flat_rect {
    std::int32_t x, y, w, h;
    std::uint32_t colour;
};

// A polygon drawn after the frame's end, and how many flat rectangles came before it.
struct late_poly {
    velk_poly p;
    std::int32_t rects_before;
};

// A texture's revert copy: what it held before its first change.
struct tex_orig {
    std::int32_t width, height;
    std::uint8_t *indexed;
    std::uint16_t *palette;
    std::int32_t rows;
    std::uint8_t kept;
};

struct tex_rect_slot {
    std::int32_t id, x0, y0, x1, y1;
};

// Texture flags: the texels live only on the GPU; bits 1..2 count read-backs.
constexpr std::uint8_t TEX_GPU_ONLY = 1;
constexpr int TEX_READS_SHIFT = 1;
constexpr int TEX_GL_RECTS = 16;

// Where the rasteriser draws: the frame, or the flat picture in its place.
struct raster_target {
    std::uint32_t *pixels;
    int width, height;
    std::uint8_t *mask;
    std::uint32_t *depth; // null: no depth test
    int depth_mode;
};

struct raster_tri; // the rasteriser's per-triangle set-up

struct velk_gfx {
    // Frame.
    std::uint32_t *pixels;
    std::int32_t width, height;
    std::uint32_t *depth;
    std::uint8_t *mask;
    std::int64_t mask_size;
    std::uint8_t mask_set; // a polygon may have set mask bytes since the last clear
    std::int32_t depth_mode;

    // Texture table (parallel arrays by id - 1).
    velk_texture *tex;
    tex_orig *orig;
    std::uint32_t **lut;
    std::uint8_t *tex_flags;
    std::uint32_t *tex_stamp;
    std::int32_t tex_count, tex_cap;
    std::uint32_t tex_clock;
    std::uint8_t tex_keep;
    std::uint64_t tex_freed;

    // Polygon list, in submission order.
    poly_entry *polys;
    std::int32_t poly_count, poly_cap;

    std::uint8_t screen_overlay;
    // The screen area of every polygon submitted (cut to the picture): what
    // a script's draws cover is the difference around them.
    std::uint64_t area;
    // What the software renderer's frames cost a pixel of that area: the
    // processor time (every raster thread's) of a frame's drawing over the
    // area it drew, in ns for 1024 pixels, kept as a running mean; 0 before
    // a frame with area enough to tell. area_drawn: the area up to the last
    // frame's end.
    std::uint64_t pixel_price;
    std::uint64_t area_drawn;

    // Changed texture rectangles waiting for an OpenGL upload.
    tex_rect_slot gl_rects[TEX_GL_RECTS];
    std::int32_t gl_rect_count;

    std::int32_t group;
    velk_gfx_measure measure[VELK_GFX_GROUPS];
    velk_gfx_measure measure_last[VELK_GFX_GROUPS];

    // Sort arrays: key and entry per slot, four scratch words per slot.
    std::uint32_t *keys;
    std::uint32_t *ents;
    std::uint32_t *scratch;
    std::int32_t sort_count, sort_cap;

    // GPU meshes.
    struct mesh_pool *meshes; // the pool, made on first use
    std::int32_t mesh_epoch;
    std::int32_t frame_no;
    std::uint8_t measure_only;
    std::int32_t mesh_drawn;

    // Attached back ends and the GPU frame of the one in use.
    velk_gl *gl;
    velk_vk *vk;
    const velk_gfx_backend_ops *ops; // the table the back ends installed, taken at attach
    velk_gpu_frame *gpu;

    // Software rasteriser.
    velk_pool *pool;
    std::int32_t pool_threads;
    raster_tri *tris;
    std::int32_t tri_cap;
    std::int32_t *tri_rows; // each triangle slot's first and last row (none: first > last)
    std::int32_t tri_rows_cap;

    std::uint8_t ps1_colour;
    std::uint8_t no_dither;

    // View.
    std::int32_t view_w, view_h;
    std::uint8_t mapping;
    float scale_x, scale_y;
    std::int32_t top;

    // Flat layer, clip bands and overlays.
    std::int32_t flat_w, flat_h;
    std::uint8_t flat_drawing;
    float clip_y0, clip_y1, clip_x0, clip_x1;
    std::uint8_t overlay_2d;
    std::uint8_t flat_used;
    std::uint8_t flat_baked;
    std::uint8_t ended;
    std::uint8_t late_flat; // a GPU back end's flat layer made for late polygons
    std::int32_t late_polys;
    velk_poly *flat_polys;
    std::int32_t flat_poly_count, flat_poly_cap;
    flat_rect *flat_rects;
    std::int32_t flat_rect_count, flat_rect_cap, flat_rects_before_end;
    late_poly *lates;
    std::int32_t late_count, late_cap;
    std::uint32_t *flat_pixels;
    std::uint8_t *flat_mask;
    std::int64_t flat_pixel_count;

    // The previous frame's picture (texture -16).
    velk_texture prev;
    std::uint8_t prev_used;
    std::int32_t prev_rect[4];
    std::int32_t prev_rect_last[4];

    std::int32_t scene;
};

// Frame life (gfx.cpp).
int gfx_drawing_w(const velk_gfx *gfx);
int gfx_drawing_h(const velk_gfx *gfx);
int gfx_has_gpu(const velk_gfx *gfx);
// The GPU frame's atlas entry of a texture id, null for none.
const velk_gpu_tex_entry *gfx_gpu_entry(velk_gfx *gfx, int texture);
extern const velk_gpu_frame_ops *g_gpu_frame_ops;

// Textures (gfx_texture.cpp).
int tex_valid(const velk_gfx *gfx, int id);
int tex_fetch(velk_gfx *gfx, int id, int counted);
const std::uint32_t *tex_lut(velk_gfx *gfx, int id);
void tex_fetch_all(velk_gfx *gfx);
void tex_upload_gl_rects(velk_gfx *gfx);
void tex_repack(velk_gfx *gfx);
void tex_end_frame(velk_gfx *gfx);
void tex_free_all(velk_gfx *gfx);

// Submission (gfx_poly.cpp).
int poly_grow(velk_gfx *gfx, int need);
int sort_grow(velk_gfx *gfx, int need);
std::uint32_t poly_sort_key(double depth);

// Sort and the frame's end (gfx_sort.cpp).
int sort_entries(velk_gfx *gfx, std::uint32_t **perm);
int prepare_entry(velk_gfx *gfx, poly_entry *e);

// Flat layers (gfx_flat.cpp).
void flat_reset(velk_gfx *gfx);
void flat_flush(velk_gfx *gfx);
void flat_bake_in(velk_gfx *gfx, int later, int x, int y, int w, int h);
void flat_bake_for_previous(velk_gfx *gfx);
void flat_late_poly(velk_gfx *gfx, const velk_poly *p);
int flat_append_poly(velk_gfx *gfx, const velk_poly *p);
void prev_capture(velk_gfx *gfx);
void flat_free(velk_gfx *gfx);

// GPU mesh pool (gfx_mesh.cpp).
void mesh_pool_begin(velk_gfx *gfx);
void mesh_pool_end(velk_gfx *gfx);
void mesh_pool_empty(velk_gfx *gfx);
void mesh_pool_free(velk_gfx *gfx);
const velk_gfx_mesh_face *mesh_pool_face(const velk_gfx *gfx, std::uint32_t number);
void mesh_pool_run(velk_gfx *gfx, const std::uint32_t *run, int n);

// Software rasteriser (gfx_soft.cpp).
void soft_tables_build();
void draw_software(velk_gfx *gfx, const raster_target *target, const poly_entry *list, const std::uint32_t *order,
                   int count);
void soft_fill_rect(std::uint32_t *pixels, int width, int height, int x0, int y0, int x1, int y1,
                    std::uint32_t colour);
void soft_free(velk_gfx *gfx);
// Fills the frame with `colour`, zeroes `mask` and fills `depth` with the
// farthest depth (each frame-sized, or null).
void soft_clear(velk_gfx *gfx, std::uint32_t colour, std::uint8_t *mask, std::uint32_t *depth);
