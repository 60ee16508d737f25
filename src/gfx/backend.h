// The GPU back ends' present operations as the platform layer calls them: a
// table of function pointers that the OpenGL and Vulkan back ends install.
#pragma once

#include <cstdint>

struct velk_gl;
struct velk_vk;

// Installed with velk_platform_set_backend_ops (platform/platform.h). A null
// entry is skipped: the platform still measures, swaps or reads nothing.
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
};
