// The Vulkan back end: draws the renderer's GPU frames on a Vulkan 1.3 device
// with dynamic rendering into a frame target with the console's rules, and
// reads the pictures back; entry points come from the platform's loader.
#pragma once

#include <cstdint>

struct velk_vk;
struct velk_gpu_frame;
struct velk_texture;
struct velk_gfx_backend_ops;
struct VkInstance_T;
struct VkSurfaceKHR_T;

// Life. `loader` is the loader's vkGetInstanceProcAddr; `extensions` the
// instance extensions the window system needs. Null with one sentence in
// `err` on failure.
velk_vk *velk_vk_create(void *loader, const char *const *extensions, int extension_count, int width, int height,
                        char *err, int err_size);
void velk_vk_destroy(velk_vk *vk);
// The instance the platform makes the window's surface with.
VkInstance_T *velk_vk_instance(velk_vk *vk);
const char *velk_vk_device_name(velk_vk *vk);
std::uint32_t velk_vk_driver_version(velk_vk *vk);
int velk_vk_max_frame(velk_vk *vk);
int velk_vk_mesh_capable(velk_vk *vk);
// GPU meshes: face records [first, first + count) of the pool's total, sent
// at the frame's end (null records drop what is pending); this frame's
// blocks (nodes and lights 16128 bytes each, mesh parameters 1024, views 512),
// read at the frame's end.
void velk_vk_mesh_records(velk_vk *vk, const void *records, int first, int count, int total);
// The mesh pipelines made in the background while a loading screen shows:
// started, joined (its pipelines installed), polled (1 when over).
void velk_vk_warm_begin(velk_vk *vk);
void velk_vk_warm_wait(velk_vk *vk);
int velk_vk_warm_done(velk_vk *vk);
void velk_vk_mesh_frame(velk_vk *vk, const void *nodes, const void *lights, const void *params, const void *views,
                        int all_exact);
void velk_vk_resize(velk_vk *vk, int width, int height);
velk_gpu_frame *velk_vk_base(velk_vk *vk);
void velk_vk_set_ps1_colour(velk_vk *vk, int on);
void velk_vk_set_dither(velk_vk *vk, int on);

// Textures.
void velk_vk_texture(velk_vk *vk, int id, const velk_texture *tex);
void velk_vk_texture_rect(velk_vk *vk, int id, const velk_texture *tex, int x, int y, int w, int h);
int velk_vk_texture_palette(velk_vk *vk, int id, const velk_texture *tex);
int velk_vk_texture_read(velk_vk *vk, int id, std::uint8_t *out);
void velk_vk_atlas_clear(velk_vk *vk);

// Frames, flat bake and read-back.
void velk_vk_begin(velk_vk *vk, std::uint32_t clear_colour);
void velk_vk_frame_used(velk_vk *vk);
int velk_vk_end(velk_vk *vk);
void velk_vk_finish(velk_vk *vk);
void velk_vk_flat_bake(velk_vk *vk);
void velk_vk_flat_bake_later(velk_vk *vk, int x, int y, int w, int h);
// The window's surface (the back end owns it; null drops it). 0 with one
// sentence in `err` when the device cannot present to it.
int velk_vk_set_surface(velk_vk *vk, VkSurfaceKHR_T *surface, char *err, int err_size);
// Presents the frame in the window rectangle x, y, w, h of a W x H window
// (w or h below 1: the whole window), with the layers over it.
void velk_vk_present(velk_vk *vk, int W, int H, int linear, int vsync, int x, int y, int w, int h);
// What the present would show, read back as W x H 0xFFRRGGBB pixels; 1 on success.
int velk_vk_present_read(velk_vk *vk, int W, int H, int linear, int x, int y, int w, int h, std::uint32_t *out);
// The same on a surface turned by `turns` quarter turns (0..3): the picture
// the turned image holds, read back upright.
int velk_vk_present_read_turned(velk_vk *vk, int turns, int W, int H, int linear, int x, int y, int w, int h,
                                std::uint32_t *out);
void velk_vk_upload_frame(velk_vk *vk, const std::uint32_t *pixels, int w, int h);
void velk_vk_read(velk_vk *vk, std::uint32_t *out);
int velk_vk_read_rect(velk_vk *vk, int x, int y, int w, int h, std::uint32_t *out);
void velk_vk_frame_size(velk_vk *vk, int *w, int *h);
void velk_vk_release_readback(velk_vk *vk);
// The main loop's pacing result: 1 when the frame reached its deadline late
// (its work then always goes through the submission thread).
void velk_vk_set_late(velk_vk *vk, int late);
void velk_vk_take_stats(velk_vk *vk, int *draws, int *indices);
// Logs the memory the back end holds, pool by pool, and its total.
void velk_vk_memory_report(velk_vk *vk);

// Shader effects from their SPIR-V builds (null: off), 0 with a sentence on
// failure; their values, whether they are on, and their clock in seconds.
struct velk_shader_builds;
int velk_vk_set_effect(velk_vk *vk, const velk_shader_builds *builds, char *err, int err_size);
void velk_vk_set_effect_params(velk_vk *vk, const float *values, int n);
int velk_vk_set_screen_effect(velk_vk *vk, const velk_shader_builds *builds, char *err, int err_size);
void velk_vk_set_screen_effect_params(velk_vk *vk, const float *values, int n);
int velk_vk_effect_on(velk_vk *vk);
int velk_vk_screen_effect_on(velk_vk *vk);
void velk_vk_set_time(velk_vk *vk, float seconds);

// The renderer's operations table with the Vulkan rows filled beside the
// OpenGL ones; velk_vk_create installs it in the renderer core.
const velk_gfx_backend_ops *velk_vk_ops();

// Test hook: shades and texel coordinates nudged by a bias before they are
// rounded (which shows the pixels whose value lies on a rounding boundary).
void velk_vk_test_tie(velk_vk *vk, float shade, float u, float v);
