// The engine's OpenGL back end on the window, with the fall-back to the
// software picture when a context or a program fails, or the context is lost.
#include "app/engine/renderer_gl.h"

#include "gfx/gfx.h"
#include "gfx/gfx_gl.h"
#include "gfx/shader_fx.h"
#include "platform/platform.h"
#include "util/log.h"

int velk_renderer_gl_open(velk_platform *p, velk_gfx *gfx, const char *title, velk_gl **gl)
{
    *gl = nullptr;
    int w = velk_gfx_pixel_width(gfx), h = velk_gfx_pixel_height(gfx);
    if (!velk_platform_open_gl(p, title, w, h)) {
        velk_log_at(VELK_LOG_WARN, "OpenGL back end: no OpenGL context on the window; drawing in software\n");
        return velk_platform_open(p, title, w, h);
    }
    char err[256];
    velk_gl *made = velk_gl_create(velk_platform_gl_getproc, w, h, err, sizeof err);
    // Stopped among its compiles: the window stays as it is for the run's end.
    if (!made && velk_platform_stop_signalled())
        return 1;
    if (!made) {
        velk_log_at(VELK_LOG_WARN, "OpenGL back end: %s; drawing in software\n", err);
        return velk_platform_reopen_video(p, title, 0);
    }
    velk_platform_set_backend_ops(velk_gl_ops());
    velk_gfx_attach_gl(gfx, made);
    velk_log_at(VELK_LOG_INFO, "renderer: %s, %s\n", velk_gl_name(made), velk_gl_driver(made));
    *gl = made;
    return 1;
}

int velk_renderer_gl_check(velk_platform *p, velk_gfx *gfx, const char *title, velk_gl **gl)
{
    if (!*gl || !velk_gl_lost(*gl))
        return 0;
    velk_log_at(VELK_LOG_WARN, "gl: the OpenGL context was lost; drawing in software\n");
    velk_renderer_gl_close(gfx, gl);
    velk_platform_reopen_video(p, title, 0);
    return 1;
}

void velk_renderer_present(velk_platform *p, velk_gfx *gfx, velk_gl *gl)
{
    if (gl) {
        velk_platform_present_gl(p, gl);
        return;
    }
    int w = 0, h = 0;
    const std::uint32_t *pixels = velk_gfx_present_pixels(gfx, &w, &h);
    velk_platform_present_sized(p, pixels, w, h);
}

void velk_renderer_gl_close(velk_gfx *gfx, velk_gl **gl)
{
    if (!*gl)
        return;
    velk_gfx_attach_gl(gfx, nullptr);
    velk_gl_destroy(*gl);
    *gl = nullptr;
    velk_shaders_forget_backend();
}
