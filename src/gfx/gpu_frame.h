// The shared GPU frame: the record through which the renderer core hands a
// sorted frame to a GPU back end as vertices, 32-bit indices and batches, with
// the shared index atlas and the console's texels in the GPU alpha coding.
#pragma once

#include <cstdint>

#include "gfx/texels.h"

struct velk_poly;
struct velk_texture;

// GPU alpha of the console's texel kinds.
constexpr std::uint8_t VELK_GPU_ALPHA_TRANSPARENT = 0;
constexpr std::uint8_t VELK_GPU_ALPHA_OPAQUE = 128;
constexpr std::uint8_t VELK_GPU_ALPHA_SEMI = 255;

// Texture keys of a batch besides texture ids (1..).
constexpr std::uint32_t VELK_GPU_KEY_ATLAS = static_cast<std::uint32_t>(-32);
constexpr std::uint32_t VELK_GPU_KEY_PREVIOUS = static_cast<std::uint32_t>(-16);

// State word bits of a batch (the low byte is the blend mode).
constexpr std::uint32_t VELK_GPU_MASK = 0x100;          // draw only where the mask bit is clear, and set it
constexpr std::uint32_t VELK_GPU_REFINED = 0x200;       // depth-tested among refined faces (depth modes 2, 3)
constexpr std::uint32_t VELK_GPU_OVERLAY = 0x400;       // the 2-D overlay pass of depth mode 1
constexpr std::uint32_t VELK_GPU_OPAQUE_TEXELS = 0x800; // discard list: the opaque texels of a blended polygon

// One corner as the polygon vertex shaders read it: 48 bytes, the layout binding.
struct velk_gpu_vertex {
    float x, y, z;    // frame pixels (y from the top); depth 0..1
    float u, v;       // texels, not normalised
    float row;        // palette row of the polygon
    std::uint8_t r, g, b;
    std::uint8_t shaded; // 0xFF: dithered
    float w;             // perspective w, or 0 for affine
    std::uint16_t tex[4]; // atlas x, atlas y, width, height
    std::uint16_t pal[4]; // first palette row, palette rows, kind, scene flag
};
static_assert(sizeof(velk_gpu_vertex) == 48, "the GPU vertex is 48 bytes");

struct velk_gpu_batch {
    std::uint32_t key, state, first, count, kind, mesh;
};

struct velk_gpu_stream {
    velk_gpu_vertex *verts;
    std::int32_t vert_count, vert_cap;
    std::uint32_t *indices;
    std::int32_t index_count, index_cap;
    velk_gpu_batch *batches;
    std::int32_t batch_count, batch_cap;
};

// A reorder list of the ordered frame: indices into the main stream's vertices.
struct velk_gpu_list {
    std::uint32_t *indices;
    std::int32_t index_count, index_cap;
    velk_gpu_batch *batches;
    std::int32_t batch_count, batch_cap;
};

struct velk_gpu_rect {
    std::int16_t x, y, w, h;
    std::uint32_t colour;
};

struct velk_gpu_shelf {
    std::int32_t y, height, used;
};
struct velk_gpu_shelves {
    velk_gpu_shelf *rows;
    std::int32_t count, cap;
    std::int32_t used_height; // the height the shelves take from the top
};

// The head every back end's texture entry starts with.
struct velk_gpu_tex_entry {
    std::int32_t width, height;
    std::int32_t rows;          // palette rows
    std::int32_t kind;          // velk_gpu_tex_kind
    std::uint8_t in_atlas;
    std::int32_t atlas_x, atlas_y;
    std::int32_t pal_row;       // first palette row in the palette texture
    std::int32_t rows_reserved;
    velk_texels texels;
};

struct velk_gpu_atlas {
    std::int32_t width, height;
    std::int32_t pal_rows;          // the palette texture's height
    std::int32_t max_height, max_pal_rows;
    std::uint8_t grow_height, grow_rows, emptied;
    velk_gpu_shelves shelves;
    std::int32_t rows_used;
    std::int64_t freed;
    std::uint8_t full;
    std::int32_t generation;     // bumped when emptied
    std::int32_t texel_counter;  // bumped whenever texel data changes
    // The back end's texture entries: one a texture id, each `entry_size` bytes.
    std::uint8_t *entries;
    std::int32_t entry_size, entry_count;
};

enum velk_gpu_order : std::int32_t {
    VELK_GPU_UNDECIDED = 0,
    VELK_GPU_ORDERED = 1,
    VELK_GPU_UNORDERED = 2,
};

struct velk_gpu_frame {
    std::int32_t width, height;
    std::int32_t depth_mode;
    std::uint32_t clear_colour;
    std::uint8_t late_rects;
    std::uint8_t scene;
    std::uint8_t flip;
    velk_gpu_stream main, layer, flat;
    std::int32_t layer_w, layer_h;
    std::int32_t flat_w, flat_h;
    velk_gpu_rect *rects;
    std::int32_t rect_count, rect_cap;
    velk_gpu_rect *late;
    std::int32_t late_count, late_cap;
    float rect_depth;
    std::uint16_t tmpl[8];      // the current texture template
    std::uint16_t flat_tmpl[8]; // the flat texel's
    std::uint8_t meshes, all_exact, order_on, scene_effect;
    std::int32_t order;         // velk_gpu_order
    std::uint8_t layer_pass;
    std::uint32_t painter, bias;
    velk_gpu_list discard, blend;
    float *mesh_order;
    std::int32_t mesh_order_cap;
    std::int32_t order_lo, order_hi; // dirty range of order values [lo, hi)
    velk_texel_memo memo;
    velk_gpu_atlas atlas;
};

// A GPU mesh face as the pool keeps it beside its record.
struct velk_gfx_mesh_face {
    std::uint32_t texture;
    std::int32_t key;
    std::uint8_t blend, kind, corners, refined, failed, in_atlas, kinds;
    std::int32_t stamp;
};

// Frame life and conversion (gpu_frame.cpp).
void velk_gpu_frame_begin(velk_gpu_frame *f, std::uint32_t clear_colour);
void velk_gpu_frame_poly(velk_gpu_frame *f, const velk_poly *p, const velk_gpu_tex_entry *entry);
void velk_gpu_frame_layer_poly(velk_gpu_frame *f, velk_gpu_stream *stream, const velk_poly *p,
                               const velk_gpu_tex_entry *entry);
void velk_gpu_frame_rect(velk_gpu_frame *f, int x, int y, int w, int h, std::uint32_t colour);
void velk_gpu_frame_quad(velk_gpu_frame *f, int x, int y, int w, int h, std::uint32_t colour);
void velk_gpu_frame_flat_rect(velk_gpu_frame *f, int x, int y, int w, int h, std::uint32_t colour);
int velk_gpu_frame_mesh_place(velk_gpu_frame *f, const velk_gpu_tex_entry *entry, velk_gfx_mesh_face *face,
                              std::uint16_t lo[4], std::uint16_t hi[4]);
void velk_gpu_frame_mesh_faces(velk_gpu_frame *f, const velk_gfx_mesh_face *faces, int face_count,
                               const std::uint32_t *numbers, int n);
void velk_gpu_list_add(velk_gpu_list *list, std::uint32_t first, int count, std::uint32_t key, std::uint32_t state,
                       std::uint32_t kind, std::uint32_t mesh);
void velk_gpu_triangles_reverse(std::uint32_t *indices, int count);
// The depth curve of the GPU meshes (and of polygons in frames with meshes).
float velk_gfx_mesh_depth(int d);
// The texture entry of an id through the frame's entry view, or null.
velk_gpu_tex_entry *velk_gpu_frame_entry(velk_gpu_frame *f, int id);
void velk_gpu_stream_free(velk_gpu_stream *s);
void velk_gpu_frame_trim(velk_gpu_frame *f);
void velk_gpu_frame_free(velk_gpu_frame *f);
// Installs the frame's operations in the renderer core (once is enough).
void velk_gpu_frame_install();

// The atlas and texel conversions (gpu_atlas.cpp).
int velk_gpu_shelves_place(velk_gpu_shelves *shelves, int atlas_w, int atlas_h, int w, int h, int *x, int *y);
int velk_gpu_atlas_put(velk_gpu_atlas *a, velk_gpu_tex_entry *e);
void velk_gpu_atlas_empty(velk_gpu_atlas *a);
void velk_gpu_atlas_free(velk_gpu_atlas *a);
int velk_gpu_frame_flat_place(velk_gpu_frame *f, velk_gpu_atlas *a, std::uint8_t row[1024]);
std::uint8_t *velk_gpu_palette_rgba(const velk_texture *tex);
std::uint8_t *velk_gpu_direct_rgba(const velk_texture *tex);
void velk_gpu_direct_alpha_back(std::uint8_t *pixels, std::int64_t count);
void velk_gpu_tex_keep(velk_gpu_atlas *a, velk_gpu_tex_entry *e, const velk_texture *tex, int x, int y, int w, int h,
                       int palette_changed);
// 1 when the entry holds an indexed texture of the picture's size.
int velk_gpu_tex_same_indexed(const velk_gpu_tex_entry *e, const velk_texture *tex);
// Before a texture is sent again: while the atlas is refilled after emptying,
// a direct texture the back end still holds stays as it is (answers -1: send
// nothing) and an unchanged indexed texture's texel records move to `keep`
// (answers 1); otherwise 0. Unless -1, the atlas's generation moves on and
// the entry's atlas area counts as freed; the back end then drops the entry.
int velk_gpu_tex_resend(velk_gpu_atlas *a, velk_gpu_tex_entry *e, const velk_texture *tex, int direct_held,
                        velk_texels *keep);
// Writes a texture's indices and its RGBA palette rows (null without rows)
// where the back end keeps them.
typedef void (*velk_gpu_tex_write)(void *backend, const velk_gpu_tex_entry *e, const velk_texture *tex,
                                   const std::uint8_t *pal);
// The atlas fast path: the same indexed texture in its atlas place, written
// in place (its row count may change within what its place reserves). 1
// when taken; 0: the back end sends the texture whole.
int velk_gpu_tex_in_place(velk_gpu_frame *f, velk_gpu_tex_entry *e, const velk_texture *tex, velk_gpu_tex_write write,
                          void *backend);
// After a texture was sent whole: the texel records kept by the resend, else
// (in painter's order through the depth buffer) new ones.
void velk_gpu_tex_settle(velk_gpu_frame *f, velk_gpu_tex_entry *e, const velk_texture *tex, int kept,
                         velk_texels *keep);
// New palette rows of the same count for an indexed texture the back end
// holds (`own_rows`: outside the atlas, its own palette image exists),
// written by `write` (null indices). 1 when written; 0: send it whole.
int velk_gpu_tex_palette(velk_gpu_frame *f, velk_gpu_tex_entry *e, const velk_texture *tex, int own_rows,
                         velk_gpu_tex_write write, void *backend);
