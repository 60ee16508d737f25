// The Vulkan back end against OpenGL and the software rasteriser in the same
// run: the heavy console-exact frame at 1x and 4x (lavapipe and llvmpipe draw
// on the CPU, so only the ratios say anything).
#include "bench.h"
#include "gfx_scene.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gfx/gfx_gl.h"
#include "gfx/gfx_vk.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

using namespace bench_gfx;

double frame_seconds(int scale, velk_gl *gl, velk_vk *vk)
{
    scene s;
    velk_gfx *g = make_renderer(scale, gl, &s);
    if (vk)
        velk_gfx_attach_vk(g, vk);
    draw_frame(g, s); // pipelines and textures warm
    double sec = velk_bench_seconds(15, [&] { draw_frame(g, s); });
    velk_gfx_attach_gl(g, nullptr);
    velk_gfx_attach_vk(g, nullptr);
    velk_gfx_destroy(g);
    return sec;
}

// OpenGL ES 3.0 on an offscreen context through EGL; 0 when none opens.
double gl_seconds(int scale)
{
    const char *old = getenv("SDL_VIDEODRIVER");
    std::string keep = old ? old : "";
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    double sec = 0;
    velk_platform p{};
    int version = VELK_GL_ES30;
    if (velk_platform_open_gl_tries(&p, "bench", 512 * scale, 240 * scale, &version, 1)) {
        char err[256];
        if (velk_gl *gl = velk_gl_create(velk_platform_gl_getproc, 512 * scale, 240 * scale, err, sizeof err)) {
            sec = frame_seconds(scale, gl, nullptr);
            velk_gl_destroy(gl);
        }
        velk_platform_close(&p);
    }
    if (old)
        setenv("SDL_VIDEODRIVER", keep.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
    return sec;
}

void run(int scale)
{
    void *lib = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    void *loader = lib ? dlsym(lib, "vkGetInstanceProcAddr") : nullptr;
    char err[320] = "no Vulkan loader";
    velk_vk *vk = loader ? velk_vk_create(loader, nullptr, 0, 512 * scale, 240 * scale, err, sizeof err) : nullptr;
    if (!vk) {
        printf("no Vulkan back end (%s): skipped\n", err);
        return;
    }
    double hard = frame_seconds(scale, nullptr, vk);
    velk_vk_destroy(vk);
    double soft = frame_seconds(scale, nullptr, nullptr);
    double gl = gl_seconds(scale);
    char figure[96];
    snprintf(figure, sizeof figure, "%dx frame, 3000 polygons, Vulkan against software", scale);
    velk_bench_report(figure, hard * 1000.0, soft * 1000.0, "ms");
    if (gl > 0) {
        snprintf(figure, sizeof figure, "%dx frame, 3000 polygons, Vulkan against OpenGL ES 3.0", scale);
        velk_bench_report(figure, hard * 1000.0, gl * 1000.0, "ms");
    } else {
        printf("no OpenGL back end: the OpenGL ratio is skipped\n");
    }
}

} // namespace

// Baselines: the software rasteriser and the OpenGL back end on the same frame.
VELK_BENCH(vk_frame_1x) { run(1); }
VELK_BENCH(vk_frame_4x) { run(4); }
