// What the renderer core calls on an attached GPU back end, and on the shared
// GPU frame that back end hands it. The back ends install these tables.
#pragma once

#include <cstdint>

struct velk_texture;
struct velk_poly;
struct velk_gpu_frame;
struct velk_gpu_tex_entry;

// One table per back-end kind; the first argument is the back end itself
// (velk_gl or velk_vk). Rows that exist on one side only stay null on the other.
struct velk_gfx_backend_ops {
    velk_gpu_frame *(*base)(void *be);
    void (*set_ps1_colour)(void *be, int on);
    void (*set_dither)(void *be, int on);
    void (*resize)(void *be, int width, int height);
    int (*max_frame)(void *be);
    int (*mesh_capable)(void *be);
    // The back end's copy of the whole texture is (re)made; null frees it.
    void (*texture)(void *be, int id, const velk_texture *tex);
    // 1 when the palette rows were updated in place; 0: the core sends the whole texture.
    int (*texture_palette)(void *be, int id, const velk_texture *tex);
    // 1 when buf holds w x h index bytes, or w x h RGBA bytes for a direct texture.
    int (*texture_read)(void *be, int id, std::uint8_t *buf);
    // OpenGL only: whether textures can be read back (Vulkan always can).
    int (*reads_textures)(void *be);
    // OpenGL only: 1 queues the rectangle for upload; 0: the whole texture was sent.
    int (*texture_rect_texels)(void *be, int id, const velk_texture *tex, int x, int y, int w, int h);
    // OpenGL only: uploads the indexed texels of a queued rectangle.
    void (*texture_rect_upload)(void *be, int id, const velk_texture *tex, int x, int y, int w, int h);
    // Vulkan only: a changed rectangle, updated and uploaded by the back end.
    void (*texture_rect)(void *be, int id, const velk_texture *tex, int x, int y, int w, int h);
    void (*atlas_clear)(void *be);
    void (*begin)(void *be, std::uint32_t clear_colour);
    // The previous frame's picture is sampled: keep a copy of this frame for the next.
    void (*frame_used)(void *be);
    void (*mesh_records)(void *be, const void *records, int first, int count, int total);
    void (*mesh_frame)(void *be, const void *nodes, const void *lights, const void *params, const void *views,
                       int all_exact);
    void (*end)(void *be);
    // Composes the flat layer over the picture; later: at the next frame, over
    // the rectangle x, y, w, h (0 x 0: the whole picture).
    void (*flat_bake)(void *be, int later, int x, int y, int w, int h);
    void (*read)(void *be, std::uint32_t *out);
    // Vulkan only: the target's size.
    void (*frame_size)(void *be, int *w, int *h);
    int (*read_rect)(void *be, int x, int y, int w, int h, std::uint32_t *out);
    void (*release_readback)(void *be);
    // Vulkan only: the pipeline warm-up.
    void (*warm_begin)(void *be);
    void (*warm_wait)(void *be);
    int (*warm_done)(void *be);
};

enum velk_gfx_backend_kind : int {
    VELK_BACKEND_GL = 0,
    VELK_BACKEND_VK = 1,
};

// Installed once by each back end before it is attached; null removes it.
void velk_gfx_set_backend_ops(velk_gfx_backend_kind kind, const velk_gfx_backend_ops *ops);

// The shared GPU frame's operations that the core calls while it walks a
// finished frame; installed once by the code that owns the frame record.
enum velk_gpu_stream_kind : int {
    VELK_GPU_STREAM_LAYER = 0, // screen overlays
    VELK_GPU_STREAM_FLAT = 1,  // the flat layer
};
struct velk_gpu_frame_ops {
    void (*poly)(velk_gpu_frame *frame, const velk_poly *poly, const velk_gpu_tex_entry *entry);
    void (*layer_poly)(velk_gpu_frame *frame, int stream, const velk_poly *poly, const velk_gpu_tex_entry *entry);
    void (*rect)(velk_gpu_frame *frame, int x, int y, int w, int h, std::uint32_t colour);
    void (*flat_rect)(velk_gpu_frame *frame, int x, int y, int w, int h, std::uint32_t colour);
    void (*set_depth_mode)(velk_gpu_frame *frame, int mode);
    void (*set_scene)(velk_gpu_frame *frame, int flag);
    void (*set_layer_size)(velk_gpu_frame *frame, int w, int h);
    void (*set_flat_size)(velk_gpu_frame *frame, int w, int h);
    // The texture entry of an id (1-based), or null beyond the entry view.
    const velk_gpu_tex_entry *(*tex_entry)(velk_gpu_frame *frame, int id);
    // The atlas is full with area freed, or asks to grow; repack_done clears the emptied flag.
    int (*repack_wanted)(velk_gpu_frame *frame);
    void (*repack_done)(velk_gpu_frame *frame);
};
void velk_gfx_set_gpu_frame_ops(const velk_gpu_frame_ops *ops);
