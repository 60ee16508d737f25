// The GPU back ends' operations as the platform layer and the renderer core
// call them: one table of function pointers that the back ends fill.
#pragma once

#include <cstdint>

struct velk_gl;
struct velk_vk;
struct velk_texture;
struct velk_gpu_frame;

// Installed with velk_platform_set_backend_ops (platform/platform.h) for the
// presents and with velk_gfx_set_backend_ops (below) for the renderer core.
// A null entry is skipped: the platform still measures, swaps or reads
// nothing, and the core does without (a row marked "OpenGL only" or "Vulkan
// only" exists on one side).
struct velk_gfx_backend_ops {
    // The window framebuffer and renderbuffer the OpenGL back end presents to
    // (0 and 0: the window's default framebuffer).
    void (*gl_set_window_framebuffer)(velk_gl *gl, std::uint32_t framebuffer, std::uint32_t renderbuffer);
    // Draws the frame into the picture rectangle of a drawable_w x drawable_h
    // window framebuffer; the platform swaps the window afterwards.
    void (*gl_present)(velk_gl *gl, int drawable_w, int drawable_h, int linear, int x, int y, int w, int h);
    // Acquires a swapchain image, scales the frame into the picture rectangle
    // and queues the present.
    void (*vk_present)(velk_vk *vk, int drawable_w, int drawable_h, int linear, int vsync, int x, int y, int w,
                       int h);
    // Reads the presented picture back as w x h 0x00RRGGBB pixels; 1 on success.
    int (*vk_present_read)(velk_vk *vk, int w, int h, int linear, int x, int y, int picture_w, int picture_h,
                           std::uint32_t *pixels);
    int (*gl_present_read)(velk_gl *gl, int w, int h, int linear, int x, int y, int picture_w, int picture_h,
                           std::uint32_t *pixels);

    // What the renderer core calls on the attached back end. Texture ids are
    // 1-based; pixels are 0x00RRGGBB.
    // The back end's shared GPU frame.
    velk_gpu_frame *(*gl_base)(velk_gl *gl);
    velk_gpu_frame *(*vk_base)(velk_vk *vk);
    // The console colour and dither switches, stored for the fragment shading.
    void (*gl_set_ps1_colour)(velk_gl *gl, int on);
    void (*vk_set_ps1_colour)(velk_vk *vk, int on);
    void (*gl_set_dither)(velk_gl *gl, int on);
    void (*vk_set_dither)(velk_vk *vk, int on);
    // The target made again at the frame's size when it differs.
    void (*gl_resize)(velk_gl *gl, int width, int height);
    void (*vk_resize)(velk_vk *vk, int width, int height);
    // The largest frame side; whether GPU meshes can be drawn.
    int (*gl_max_frame)(velk_gl *gl);
    int (*vk_max_frame)(velk_vk *vk);
    int (*gl_mesh_capable)(velk_gl *gl);
    int (*vk_mesh_capable)(velk_vk *vk);
    // The back end's copy of the whole texture is (re)made; null frees it.
    void (*gl_texture)(velk_gl *gl, int id, const velk_texture *tex);
    void (*vk_texture)(velk_vk *vk, int id, const velk_texture *tex);
    // 1 when the palette rows were updated in place; 0: the core sends the whole texture.
    int (*gl_texture_palette)(velk_gl *gl, int id, const velk_texture *tex);
    int (*vk_texture_palette)(velk_vk *vk, int id, const velk_texture *tex);
    // 1 when buf holds w x h index bytes, or w x h RGBA bytes for a direct texture.
    int (*gl_texture_read)(velk_gl *gl, int id, std::uint8_t *buf);
    int (*vk_texture_read)(velk_vk *vk, int id, std::uint8_t *buf);
    // OpenGL only: whether textures can be read back (Vulkan always can).
    int (*gl_reads_textures)(velk_gl *gl);
    // OpenGL only: 1 queues the changed rectangle for upload; 0: the back end
    // has sent the whole texture itself.
    int (*gl_texture_rect_texels)(velk_gl *gl, int id, const velk_texture *tex, int x, int y, int w, int h);
    // OpenGL only: the indexed texels of a queued rectangle go up.
    void (*gl_texture_rect_upload)(velk_gl *gl, int id, const velk_texture *tex, int x, int y, int w, int h);
    // Vulkan only: a changed rectangle, updated and uploaded by the back end.
    void (*vk_texture_rect)(velk_vk *vk, int id, const velk_texture *tex, int x, int y, int w, int h);
    // The atlas emptied (and grown when it was full); the core sends every texture again.
    void (*gl_atlas_clear)(velk_gl *gl);
    void (*vk_atlas_clear)(velk_vk *vk);
    // A frame begins: the GPU frame's lists are reset.
    void (*gl_begin)(velk_gl *gl, std::uint32_t clear_colour);
    void (*vk_begin)(velk_vk *vk, std::uint32_t clear_colour);
    // The previous frame's picture is sampled: keep a copy of this frame for the next.
    void (*gl_frame_used)(velk_gl *gl);
    void (*vk_frame_used)(velk_vk *vk);
    // GPU mesh face records first..first+count-1 of the pool's total; Vulkan
    // with (null, 0, 0, 0) drops them all.
    void (*gl_mesh_records)(velk_gl *gl, const void *records, int first, int count, int total);
    void (*vk_mesh_records)(velk_vk *vk, const void *records, int first, int count, int total);
    // This frame's GPU mesh uniform data.
    void (*gl_mesh_frame)(velk_gl *gl, const void *nodes, const void *lights, const void *params, const void *views,
                          int all_exact);
    void (*vk_mesh_frame)(velk_vk *vk, const void *nodes, const void *lights, const void *params, const void *views,
                          int all_exact);
    // The GPU frame's lists drawn into the target.
    void (*gl_end)(velk_gl *gl);
    void (*vk_end)(velk_vk *vk);
    // The flat layer composed over the picture; later: at the next frame, over
    // the rectangle x, y, w, h (0 x 0: the whole picture; OpenGL takes none).
    void (*gl_flat_bake)(velk_gl *gl, int later);
    void (*vk_flat_bake)(velk_vk *vk);
    void (*vk_flat_bake_later)(velk_vk *vk, int x, int y, int w, int h);
    // The target's pixels into the frame array (width x height).
    void (*gl_read)(velk_gl *gl, std::uint32_t *out);
    void (*vk_read)(velk_vk *vk, std::uint32_t *out);
    // Vulkan only: the target's size.
    void (*vk_frame_size)(velk_vk *vk, int *w, int *h);
    // A rectangle of at most 64 columns; 1 on success.
    int (*gl_read_rect)(velk_gl *gl, int x, int y, int w, int h, std::uint32_t *out);
    int (*vk_read_rect)(velk_vk *vk, int x, int y, int w, int h, std::uint32_t *out);
    // The read-back buffers freed.
    void (*gl_release_readback)(velk_gl *gl);
    void (*vk_release_readback)(velk_vk *vk);
    // Vulkan only: the pipeline warm-up started, joined, polled.
    void (*vk_warm_begin)(velk_vk *vk);
    void (*vk_warm_wait)(velk_vk *vk);
    int (*vk_warm_done)(velk_vk *vk);
};

// The renderer core's copy of the table (null: no GPU back end can attach).
void velk_gfx_set_backend_ops(const velk_gfx_backend_ops *ops);
