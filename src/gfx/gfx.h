// The renderer: one object a window through which the engine draws. It owns the
// software frame, the texture table, the frame's polygon list and its sort.
#pragma once

#include <cstdint>
#include <cstdio>

struct velk_texture;
struct velk_gfx;
struct velk_gl;
struct velk_vk;

// How polygons are ordered and depth-tested.
enum velk_depth_mode : int {
    VELK_DEPTH_SORT = 0,    // painter's order of the sort keys, no depth buffer
    VELK_DEPTH_BUFFER = 1,  // depth buffer for everything; opaque, then blended far to near, then 2-D
    VELK_DEPTH_REFINED = 2, // painter's order plus a depth test among a dancer's own faces
    VELK_DEPTH_SCENE = 3,   // as 2 with depths from view distances (GPU back ends only)
};

// 1.. index the texture table; 0 is untextured.
using velk_texture_id = std::int32_t;
// The frame as it stood at the end of the previous frame.
constexpr velk_texture_id VELK_TEXTURE_PREVIOUS = -16;

// Draw groups: each is measured on its own so that tools can tell where it drew.
enum velk_gfx_group : int {
    VELK_GROUP_NONE = -1,
    VELK_GROUP_STAGE = 0,
    VELK_GROUP_FLOOR = 1,
    VELK_GROUP_SHADOW1 = 2,
    VELK_GROUP_SHADOW2 = 3,
    VELK_GROUP_DANCER1 = 4,
    VELK_GROUP_DANCER2 = 5,
    VELK_GROUP_COMPANION1 = 6,
    VELK_GROUP_COMPANION2 = 7,
    VELK_GROUP_EFFECTS = 8,
    VELK_GROUP_HUD = 9,
};
constexpr int VELK_GFX_GROUPS = 10;
extern const char *const velk_gfx_group_names[VELK_GFX_GROUPS];

// Blend modes of a polygon (B the picture under it, F the polygon). The
// console's semi-transparency modes 0, 1, 2, 3 are given as 5, 1, 2, 3.
enum velk_blend : int {
    VELK_BLEND_OPAQUE = 0,
    VELK_BLEND_ADD = 1,      // B + F
    VELK_BLEND_SUB = 2,      // B - F
    VELK_BLEND_QUARTER = 3,  // B + F / 4
    VELK_BLEND_HALF = 5,     // (B + F) / 2
};

// One polygon of 3 or 4 corners in the drawing space. Quad corners go round
// (0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left for an upright
// rectangle) and are drawn as the triangles (0, 1, 2) and (0, 2, 3).
struct velk_poly {
    std::int32_t count;          // 3 or 4; anything else is ignored
    float x[4], y[4];            // drawing space, y from the drawing space's top
    float u[4], v[4];            // texels; any value, the texture wraps
    float w[4];                  // perspective w; every corner > 0: perspective-correct
    std::uint8_t r[4], g[4], b[4]; // with a texture 128 leaves the texel as it is
    std::int32_t depth[4];       // the console's ordering depth (larger is farther)
    float view_dist[4];          // view-space distance (GPU depth mode 3)
    std::int32_t texture;        // velk_texture_id
    std::int32_t palette_row;    // of an indexed texture; past the last row draws nothing
    std::int32_t blend;          // velk_blend; other values draw opaque
    std::uint8_t two_sided;      // never culled
    std::uint8_t winding;        // 0: culled when the signed area >= 0; 1: when <= 0
    std::uint8_t mask;           // draw only where no masked polygon drew this frame, and mark
    std::uint8_t refined;        // depth-tested among refined polygons (modes 2 and 3)
    std::uint8_t pass;           // set by the renderer (2-D overlay pass in mode 1)
    std::uint8_t depth_flags;    // bit 0: sort by explicit_depth
    float explicit_depth;
};

// The console GPU's size limit, which velk_gfx_submit keeps: a polygon wider
// or taller than this (drawing space) is dropped.
constexpr float VELK_GFX_POLY_MAX_W = 1023.0f;
constexpr float VELK_GFX_POLY_MAX_H = 511.0f;

// Where one draw group drew in a frame (drawing space, after clipping).
struct velk_gfx_measure {
    std::int32_t corners; // corners of every polygon measured
    float x0, y0, x1, y1;
    double sum_x, sum_y;
};

// The engine's polygon dump stream: the engine opens and closes it; while it
// is open the renderer writes a "G" line a group change and a "P" line a
// polygon. The scene sets the dump words before it submits, so that each line
// names its source: a tag, three face words and four colour words.
extern FILE *velk_gfx_poly_dump;
extern int velk_gfx_dump_tag;
extern int velk_gfx_dump_face[3];
extern int velk_gfx_dump_col[4];

// Life and settings. Every operation accepts a null renderer and then does nothing.
velk_gfx *velk_gfx_create(int width, int height);
void velk_gfx_destroy(velk_gfx *gfx);
void velk_gfx_resize(velk_gfx *gfx, int width, int height);
void velk_gfx_set_depth_mode(velk_gfx *gfx, int mode);
int velk_gfx_depth_mode(const velk_gfx *gfx);
void velk_gfx_set_ps1_colour(velk_gfx *gfx, int on);
void velk_gfx_set_dither(velk_gfx *gfx, int on);
int velk_gfx_ps1_colour(const velk_gfx *gfx);
void velk_gfx_attach_gl(velk_gfx *gfx, velk_gl *gl);
void velk_gfx_attach_vk(velk_gfx *gfx, velk_vk *vk);
velk_gl *velk_gfx_gl(const velk_gfx *gfx);
velk_vk *velk_gfx_vk(const velk_gfx *gfx);
void velk_gfx_load_begin(velk_gfx *gfx);
void velk_gfx_load_wait(velk_gfx *gfx);
int velk_gfx_load_done(velk_gfx *gfx);
int velk_gfx_max_frame(const velk_gfx *gfx);

// Sizes and view: a view is a fixed drawing size scaled onto the frame.
int velk_gfx_pixel_width(const velk_gfx *gfx);
int velk_gfx_pixel_height(const velk_gfx *gfx);
int velk_gfx_width(const velk_gfx *gfx);
int velk_gfx_height(const velk_gfx *gfx);
void velk_gfx_set_view(velk_gfx *gfx, int w, int h);
void velk_gfx_set_view_y0(velk_gfx *gfx, int top);
int velk_gfx_view_top(const velk_gfx *gfx);
int velk_gfx_view_bottom(const velk_gfx *gfx);
// The console's 512 x 256 picture centred in the drawing space.
int velk_gfx_origin_x(const velk_gfx *gfx);
int velk_gfx_origin_y(const velk_gfx *gfx);

// Frame.
void velk_gfx_begin(velk_gfx *gfx, std::uint32_t clear_colour);
void velk_gfx_end(velk_gfx *gfx);
int velk_gfx_ended(const velk_gfx *gfx);
int velk_gfx_frame(const velk_gfx *gfx);
int velk_gfx_screen_layer(const velk_gfx *gfx);

// Pixels (0x00RRGGBB, owned by the renderer).
std::uint32_t *velk_gfx_pixels(velk_gfx *gfx);
std::uint32_t *velk_gfx_present_pixels(velk_gfx *gfx, int *width, int *height);
int velk_gfx_read_rect(velk_gfx *gfx, int x, int y, int w, int h, std::uint32_t *out);
void velk_gfx_release_readback(velk_gfx *gfx);

// Textures and palette rows. The renderer takes over every uploaded record.
velk_texture_id velk_gfx_upload_texture(velk_gfx *gfx, velk_texture *tex);
velk_texture *velk_gfx_texture(velk_gfx *gfx, velk_texture_id id);
void velk_gfx_free_texture(velk_gfx *gfx, velk_texture_id id);
int velk_gfx_texture_write_block(velk_gfx *gfx, velk_texture_id id, int x, int y, const std::uint8_t *src,
                                 int src_step, int w, int h);
int velk_gfx_texture_copy_block(velk_gfx *gfx, velk_texture_id id, int sx, int sy, int dx, int dy, int w, int h);
int velk_gfx_texture_clut_row(velk_gfx *gfx, velk_texture_id id, int row, std::uint16_t *out, int n);
int velk_gfx_texture_set_clut_row(velk_gfx *gfx, velk_texture_id id, int row, const std::uint16_t *colours, int n);
int velk_gfx_texture_revert(velk_gfx *gfx, velk_texture_id id);

// Polygon submission.
void velk_gfx_submit(velk_gfx *gfx, const velk_poly *poly);
void velk_gfx_submit_front(velk_gfx *gfx, const velk_poly *poly);
// The screen area, in pixels of the picture's frame, of every polygon
// submitted so far (cut to the picture): it only grows.
std::uint64_t velk_gfx_area(const velk_gfx *gfx);
// What a pixel of that area costs to draw, as measured: the processor time
// (all its threads') the software renderer's frames took over the area they
// drew, in nanoseconds for 1024 pixels, a running mean; 0 when not measured
// (a GPU draws the frames, or none with area enough to tell was drawn yet).
std::uint64_t velk_gfx_pixel_price(const velk_gfx *gfx);
void velk_gfx_tile(velk_gfx *gfx, float x, float y, float w, float h, std::uint32_t colour, int depth, int blend);
// A flat two-sided quad of four corners (drawn round) in 0xRRGGBB.
void velk_gfx_quad(velk_gfx *gfx, const float xs[4], const float ys[4], std::uint32_t colour, int depth, int blend);
int velk_gfx_culled(const velk_gfx *gfx, const velk_poly *poly);
int velk_gfx_offscreen(const velk_gfx *gfx, const velk_poly *poly);
void velk_gfx_set_clip_y(velk_gfx *gfx, int low, int high);
void velk_gfx_set_clip_x(velk_gfx *gfx, int low, int high);
void velk_gfx_set_group(velk_gfx *gfx, int group);
void velk_gfx_set_measure_only(velk_gfx *gfx, int on);
int velk_gfx_measured(const velk_gfx *gfx, int group, velk_gfx_measure *out);
void velk_gfx_set_scene(velk_gfx *gfx, int flag);

// Flat layers, rectangles and screen overlays.
void velk_gfx_set_flat_layer(velk_gfx *gfx, int w, int h);
int velk_gfx_flat_begin(velk_gfx *gfx);
void velk_gfx_flat_end(velk_gfx *gfx);
void velk_gfx_unit_pixels(const velk_gfx *gfx, float *x, float *y);
void velk_gfx_draw_rect(velk_gfx *gfx, int x, int y, int w, int h, std::uint32_t colour);
int velk_gfx_screen_begin(velk_gfx *gfx, int w, int h);
void velk_gfx_screen_end(velk_gfx *gfx);

// GPU meshes: whole models kept on the GPU and queued face by face. Mesh ids
// are valid within one epoch; attaching or detaching a back end starts a new one.
struct velk_mesh_rec;
struct velk_gfx_mesh_desc;
struct velk_gfx_mesh_node;
struct velk_gfx_mesh_params;
int velk_gfx_mesh_capable(const velk_gfx *gfx);
int velk_gfx_mesh_epoch(const velk_gfx *gfx);
int velk_gfx_mesh_create(velk_gfx *gfx, const velk_mesh_rec *records, const velk_gfx_mesh_desc *descs, int faces,
                         int nodes);
void velk_gfx_mesh_frame(velk_gfx *gfx, int mesh, const velk_gfx_mesh_params *params,
                         const velk_gfx_mesh_node *nodes);
void velk_gfx_mesh_rows(velk_gfx *gfx, int mesh, const std::int16_t *rows);
void velk_gfx_mesh_faces(velk_gfx *gfx, int mesh, const std::uint32_t *faces, const float *depths,
                         const std::uint8_t *refined, int n);
int velk_gfx_mesh_drawn(const velk_gfx *gfx);
void velk_gfx_mesh_reset(velk_gfx *gfx);
