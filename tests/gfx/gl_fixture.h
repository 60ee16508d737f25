// The OpenGL back end's tests: a GL context of each level (OpenGL 3.3 core,
// ES 3.0, ES 2.0) on Xvfb or SDL's offscreen (EGL) driver, with every
// KHR_debug message the driver sends kept so that a test can fail on it.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "gfx/gfx_gl.h"
#include "gfx/gpu_compare.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "support/display.h"
#include "support/env_scope.h"
#include "util/log.h"

// One way to get a context: a level and a video driver.
struct gl_way {
    int version; // VELK_GL_*
    int offscreen;
};

inline std::string gl_way_name(const gl_way &w)
{
    std::string s = w.version == VELK_GL_CORE33 ? "Core33" : w.version == VELK_GL_ES30 ? "Es30" : "Es20";
    return s + (w.offscreen ? "Egl" : "X11");
}

inline const std::vector<gl_way> &gl_ways()
{
    static const std::vector<gl_way> ways = {{VELK_GL_CORE33, 0}, {VELK_GL_ES30, 0}, {VELK_GL_ES20, 0},
                                             {VELK_GL_CORE33, 1}, {VELK_GL_ES30, 1}, {VELK_GL_ES20, 1}};
    return ways;
}

// The driver's debug messages, through KHR_debug.
inline std::vector<std::string> &gl_debug_messages()
{
    static std::vector<std::string> messages;
    return messages;
}

using gl_debug_proc = void (*)(unsigned source, unsigned type, unsigned id, unsigned severity, int length,
                               const char *message, const void *user);

inline void gl_debug_listen()
{
    using callback_fn = void (*)(gl_debug_proc, const void *);
    using enable_fn = void (*)(unsigned);
    auto cb = reinterpret_cast<callback_fn>(velk_platform_gl_getproc("glDebugMessageCallback"));
    if (!cb)
        cb = reinterpret_cast<callback_fn>(velk_platform_gl_getproc("glDebugMessageCallbackKHR"));
    auto enable = reinterpret_cast<enable_fn>(velk_platform_gl_getproc("glEnable"));
    ASSERT_TRUE(cb && enable) << "the driver offers no KHR_debug";
    cb(
        [](unsigned, unsigned type, unsigned id, unsigned severity, int, const char *message, const void *) {
            gl_debug_messages().push_back("type 0x" + std::to_string(type) + " id " + std::to_string(id) +
                                          " severity 0x" + std::to_string(severity) + ": " + message);
        },
        nullptr);
    enable(0x92E0); // GL_DEBUG_OUTPUT
    enable(0x8242); // GL_DEBUG_OUTPUT_SYNCHRONOUS
}

// Mesa's driver and its EGL library stay loaded for the life of the test
// program, so that what they keep after the last context closes is still
// theirs when the leak checker looks (tools/lsan.supp names them); unloaded,
// it would be nobody's. (Keeping its GLX library too stops SDL from opening
// X11 a second time in the process.)
inline void gl_keep_drivers()
{
    static const bool kept = [] {
        const char *const libs[] = {"libEGL_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"};
        for (const char *lib : libs)
            dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
        return true;
    }();
    (void)kept;
}

// A window (or offscreen surface) with a current context of the way's level.
struct gl_context {
    velk_platform p{};
    env_scope driver;
    env_scope gles;
    gl_way way;
    bool ok = false;

    explicit gl_context(const gl_way &w, int frame_w = 160, int frame_h = 120)
        : driver("SDL_VIDEODRIVER", w.offscreen ? "offscreen" : getenv("SDL_VIDEODRIVER")),
          gles("VELK_GLES", w.version == VELK_GL_ES20 ? "2" : nullptr), way(w)
    {
        gl_debug_messages().clear();
        gl_keep_drivers();
        if (!w.offscreen && !getenv("DISPLAY"))
            return;
        ok = velk_platform_open_gl_tries(&p, "gl test", frame_w, frame_h, &w.version, 1) == 1;
        if (ok)
            gl_debug_listen();
    }
    ~gl_context()
    {
        if (ok)
            velk_platform_close(&p);
    }
};

#define VELK_NEED_GL(ctx)                                                                                           \
    do {                                                                                                            \
        if (!(ctx).ok && !(ctx).way.offscreen && velk_test_display_missing())                                       \
            VELK_DISPLAY_ABSENT();                                                                                  \
        ASSERT_TRUE((ctx).ok) << "no OpenGL context for " << gl_way_name((ctx).way);                             \
    } while (0)

// No debug message arrived since the context opened.
#define EXPECT_NO_GL_DEBUG()                                                                                        \
    do {                                                                                                            \
        for (const std::string &m : gl_debug_messages())                                                            \
            ADD_FAILURE() << "KHR_debug: " << m;                                                                    \
    } while (0)

struct gl_deleter {
    void operator()(velk_gl *g) const { velk_gl_destroy(g); }
};
using gl_ptr = std::unique_ptr<velk_gl, gl_deleter>;

// A context of a way with a back end of w x h and a renderer attached to it.
struct gl_rig {
    gl_context ctx;
    gl_ptr gl;
    gfx_ptr gfx;
    char err[256] = "";
    gl_rig(const gl_way &w, int width, int height) : ctx(w, width, height)
    {
        if (!ctx.ok)
            return;
        gl.reset(velk_gl_create(velk_platform_gl_getproc, width, height, err, sizeof err));
        gfx.reset(velk_gfx_create(width, height));
        velk_gfx_attach_gl(gfx.get(), gl.get());
    }
    ~gl_rig()
    {
        if (gfx)
            velk_gfx_attach_gl(gfx.get(), nullptr);
    }
};

#define VELK_NEED_RIG(rig)                                                                                          \
    do {                                                                                                            \
        VELK_NEED_GL((rig).ctx);                                                                                    \
        ASSERT_NE((rig).gl, nullptr) << (rig).err;                                                                  \
    } while (0)
