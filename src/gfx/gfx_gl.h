// The OpenGL back end (OpenGL 3.3 core, OpenGL ES 3.0 or ES 2.0): draws the
// renderer's GPU frames into a frame target with the console's rules and
// presents it; entry points come by name from the platform's loader.
#pragma once

#include <cstdint>

struct velk_gl;
struct velk_gpu_frame;
struct velk_texture;
struct velk_gfx_backend_ops;

// The address of a GL function by name, or null.
using velk_gl_loader = void *(*)(const char *name);

// Life. Null with one sentence in `err` on failure.
velk_gl *velk_gl_create(velk_gl_loader loader, int width, int height, char *err, int err_size);
void velk_gl_destroy(velk_gl *gl);
velk_gpu_frame *velk_gl_base(velk_gl *gl);
void velk_gl_set_ps1_colour(velk_gl *gl, int on);
void velk_gl_set_dither(velk_gl *gl, int on);
int velk_gl_resize(velk_gl *gl, int w, int h);
int velk_gl_max_frame(velk_gl *gl);
int velk_gl_is_es2(velk_gl *gl);
int velk_gl_reads_textures(velk_gl *gl);
const char *velk_gl_driver(velk_gl *gl);
const char *velk_gl_name(velk_gl *gl);
// Set once the context reported itself lost; the back end then draws nothing.
int velk_gl_lost(velk_gl *gl);

// Textures.
void velk_gl_texture(velk_gl *gl, int id, const velk_texture *tex);
int velk_gl_texture_palette(velk_gl *gl, int id, const velk_texture *tex);
int velk_gl_texture_rect_texels(velk_gl *gl, int id, const velk_texture *tex, int x, int y, int w, int h);
void velk_gl_texture_rect_upload(velk_gl *gl, int id, const velk_texture *tex, int x, int y, int w, int h);
int velk_gl_texture_read(velk_gl *gl, int id, std::uint8_t *out);
void velk_gl_atlas_clear(velk_gl *gl);

// Drawing, flat bake, present and read-back.
void velk_gl_begin(velk_gl *gl, std::uint32_t clear_colour);
void velk_gl_frame_used(velk_gl *gl);
void velk_gl_end(velk_gl *gl);
void velk_gl_finish(velk_gl *gl);
void velk_gl_flat_bake(velk_gl *gl, int later);
void velk_gl_use_aux(velk_gl *gl, int on);
void velk_gl_upload_frame(velk_gl *gl, const std::uint32_t *picture, int w, int h);
void velk_gl_present(velk_gl *gl, int window_w, int window_h, int smooth, int x, int y, int w, int h);
// What velk_gl_present shows in a window_w x window_h window, drawn into a
// framebuffer of its own and read back as 0x00RRGGBB pixels, first row on
// top; 1 on success. The window's framebuffer is left as it was.
int velk_gl_present_read(velk_gl *gl, int window_w, int window_h, int smooth, int x, int y, int w, int h,
                         std::uint32_t *out);
void velk_gl_set_window_framebuffer(velk_gl *gl, std::uint32_t framebuffer, std::uint32_t renderbuffer);
void velk_gl_read(velk_gl *gl, std::uint32_t *out);
int velk_gl_read_rect(velk_gl *gl, int x, int y, int w, int h, std::uint32_t *out);
void velk_gl_release_readback(velk_gl *gl);
void velk_gl_take_stats(velk_gl *gl, int *draws, int *indices);

// GPU meshes.
int velk_gl_mesh_capable(velk_gl *gl);
void velk_gl_mesh_records(velk_gl *gl, const void *records, int first, int count, int total);
void velk_gl_mesh_frame(velk_gl *gl, const void *nodes, const void *lights, const void *params, const void *views,
                        int all_exact);

// Shader effects: a scene effect (shade and post stages) and a screen
// effect built from their GLSL texts (null: off), 0 with a sentence on
// failure; their values, whether they are on, and their clock in seconds.
struct velk_shader_stages;
int velk_gl_set_effect(velk_gl *gl, const velk_shader_stages *stages, char *err, int err_size);
void velk_gl_set_effect_params(velk_gl *gl, const float *values, int n);
int velk_gl_set_screen_effect(velk_gl *gl, const velk_shader_stages *stages, char *err, int err_size);
void velk_gl_set_screen_effect_params(velk_gl *gl, const float *values, int n);
int velk_gl_effect_on(velk_gl *gl);
int velk_gl_screen_effect_on(velk_gl *gl);
void velk_gl_set_time(velk_gl *gl, float seconds);

// The renderer's and the platform's operations table with the OpenGL rows
// filled; velk_gl_create installs it in the renderer core.
const velk_gfx_backend_ops *velk_gl_ops();

// Test hooks: the next creation fails to compile its first shader; a back
// end behaves as if its context had been lost; shades and texel coordinates
// are nudged by a bias before they are rounded (which shows the pixels whose
// value lies on a rounding boundary).
void velk_gl_test_break_shader(int on);
void velk_gl_test_lose(velk_gl *gl);
void velk_gl_test_tie(velk_gl *gl, float shade, float u, float v);
