// The OpenGL back end against the software rasteriser in the same run: the
// heavy console-exact frame at 1x and 4x (llvmpipe draws on the CPU, so only
// the ratio says anything).
#include "bench.h"
#include "gfx_scene.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gfx/gfx_gl.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

using namespace bench_gfx;

double frame_seconds(int scale, velk_gl *gl)
{
    scene s;
    velk_gfx *g = make_renderer(scale, gl, &s);
    draw_frame(g, s); // programs and textures warm
    double sec = velk_bench_seconds(15, [&] { draw_frame(g, s); });
    velk_gfx_attach_gl(g, nullptr);
    velk_gfx_destroy(g);
    return sec;
}

// One level on an offscreen context through EGL: no display needed.
void run_on(int scale, int version)
{
    const char *old = getenv("SDL_VIDEODRIVER");
    std::string keep = old ? old : "";
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    velk_platform p{};
    if (!velk_platform_open_gl_tries(&p, "bench", 512 * scale, 240 * scale, &version, 1)) {
        printf("no OpenGL context: skipped\n");
    } else {
        char err[256];
        velk_gl *gl = velk_gl_create(velk_platform_gl_getproc, 512 * scale, 240 * scale, err, sizeof err);
        if (!gl) {
            printf("no OpenGL back end (%s): skipped\n", err);
        } else {
            double hard = frame_seconds(scale, gl);
            double soft = frame_seconds(scale, nullptr);
            char figure[80];
            snprintf(figure, sizeof figure, "%dx frame, 3000 polygons, %s", scale, velk_gl_name(gl));
            velk_bench_report(figure, hard * 1000.0, soft * 1000.0, "ms");
            velk_gl_destroy(gl);
        }
        velk_platform_close(&p);
    }
    if (old)
        setenv("SDL_VIDEODRIVER", keep.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
}

// OpenGL ES 3.0 (the ordered frame through the depth buffer) and OpenGL 3.3
// (painter's order).
void run(int scale)
{
    for (int version : {VELK_GL_ES30, VELK_GL_CORE33})
        run_on(scale, version);
}

} // namespace

// Baseline: the software rasteriser on its own thread count for the frame.
VELK_BENCH(gl_frame_1x) { run(1); }
VELK_BENCH(gl_frame_4x) { run(4); }
