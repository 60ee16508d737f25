// The engine's Vulkan back end on the window, with the fall-back to OpenGL
// when the window, the device or the surface cannot be had.
#include "app/engine/renderer_vk.h"

#include <cstdint>
#include <cstdio>

#include "app/engine/renderer_gl.h"
#include "gfx/gfx.h"
#include "gfx/gfx_vk.h"
#include "gfx/shader_fx.h"
#include "platform/platform.h"
#include "util/log.h"

int velk_renderer_vk_open(velk_platform *p, velk_gfx *gfx, const char *title, velk_gl **gl)
{
    *gl = nullptr;
    int w = velk_gfx_pixel_width(gfx), h = velk_gfx_pixel_height(gfx);
    if (!velk_platform_open_vulkan(p, title, w, h)) {
        velk_log_at(VELK_LOG_WARN, "Vulkan back end: no Vulkan window; drawing with OpenGL\n");
        return velk_renderer_gl_open(p, gfx, title, gl);
    }
    char err[320] = "";
    if (!velk_renderer_vk_attach(p, gfx, err, sizeof err)) {
        // No other back end is made for a run that is ending.
        if (velk_platform_stop_signalled())
            return 1;
        velk_log_at(VELK_LOG_WARN, "Vulkan back end: %s; drawing with OpenGL\n", err);
        velk_platform_close(p);
        return velk_renderer_gl_open(p, gfx, title, gl);
    }
    return 1;
}

int velk_renderer_vk_attach(velk_platform *p, velk_gfx *gfx, char *err, int err_size)
{
    int w = velk_gfx_pixel_width(gfx), h = velk_gfx_pixel_height(gfx);
    std::uint32_t n = 0;
    const char *const *ext = velk_platform_vk_extensions(p, &n);
    velk_vk *vk = velk_vk_create(velk_platform_vk_getproc(), ext, static_cast<int>(n), w, h, err, err_size);
    if (vk) {
        VkSurfaceKHR_T *surface = velk_platform_vk_surface(p, velk_vk_instance(vk));
        if (!surface)
            snprintf(err, static_cast<std::size_t>(err_size), "no surface for the window");
        if (!surface || !velk_vk_set_surface(vk, surface, err, err_size)) {
            velk_vk_destroy(vk);
            vk = nullptr;
        }
    }
    if (!vk)
        return 0;
    velk_platform_set_backend_ops(velk_vk_ops());
    velk_gfx_attach_vk(gfx, vk);
    velk_log_at(VELK_LOG_INFO, "renderer: %s\n", velk_vk_device_name(vk));
    return 1;
}

void velk_renderer_vk_close(velk_gfx *gfx)
{
    velk_vk *vk = velk_gfx_vk(gfx);
    if (!vk)
        return;
    velk_gfx_attach_vk(gfx, nullptr);
    velk_vk_destroy(vk);
    velk_shaders_forget_backend();
}
