// The platform window: opening it for the software picture, OpenGL or Vulkan,
// reopening it, the GPU hooks of the back ends, and closing it.
#include <SDL.h>
#include <SDL_vulkan.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/backend.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

// The window icon, kept across windows and records.
std::uint8_t *g_icon;
// Set together with g_icon by velk_platform_set_icon. The rows are tightly packed, four bytes a
// pixel, so a row takes g_icon_w * 4 bytes.
int g_icon_w, g_icon_h;

// The hidden window and context for off-screen GL work.
SDL_Window *g_side_window;
// Window and context are set together and cleared together; the window alone is the test for
// whether the pair is open.
SDL_GLContext g_side_context;

// Indexed by the version number, which is why make_gl_window skips a version outside 0 to 2 before
// it can log a name.
const char *const GL_NAMES[3] = {"ES 3.0", "3.3 core", "ES 2.0"};

// The longest side, in window units, that velk_platform_window_limits lets through.
constexpr int WINDOW_LIMIT = 16384;

// Runs for each window make_window makes and again when the icon changes. The surface only borrows
// the pixels of g_icon, so these must stay allocated until SDL has taken the icon.
void apply_icon(SDL_Window *window)
{
    if (!window || !g_icon)
        return;
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormatFrom(g_icon, g_icon_w, g_icon_h, 32, g_icon_w * 4,
                                                        SDL_PIXELFORMAT_ABGR8888);
    if (!s)
        return;
    SDL_SetWindowIcon(window, s);
    // SDL_SetWindowIcon keeps its own copy, so the surface can go at once; freeing it leaves
    // g_icon alone, since the surface never owned the pixels.
    SDL_FreeSurface(s);
}

// SDL's shutdown; a device whose thread is stuck would be waited for again
// by SDL's shutdown of its audio: that is left to the process's end.
void sdl_quit()
{
    if (velk_platform_audio_stuck())
        SDL_QuitSubSystem(SDL_INIT_EVERYTHING & ~static_cast<Uint32>(SDL_INIT_AUDIO));
    else
        SDL_Quit();
}

// Video and game controllers are required and their failure ends the start; audio is started by a
// call of its own so that its failure costs only a warning.
int sdl_start()
{
    // Hints come before SDL_Init because the controller drivers read them as they start. Default
    // priority gives way to a value the user set in the environment; the override used for the
    // button labels does not.
    SDL_SetHintWithPriority("SDL_HIDAPI_LIBUSB", "0", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority("SDL_HIDAPI_UDEV", "1", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority("SDL_HIDAPI_ENUMERATE_ONLY_CONTROLLERS", "1", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_HIDAPI_WII, "1", SDL_HINT_DEFAULT);
    // Pads are read by position (south, east, ...), never by the label
    // printed on the button: a Nintendo pad's south button is south.
    SDL_SetHintWithPriority(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0", SDL_HINT_OVERRIDE);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        velk_log_at(VELK_LOG_ERROR, "SDL_Init: %s\n", SDL_GetError());
        return 0;
    }
    // A machine without a sound device still plays, silently.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        velk_log_at(VELK_LOG_WARN, "audio: %s\n", SDL_GetError());
    const char *driver = SDL_GetCurrentVideoDriver();
    velk_log("video: %s", driver ? driver : "(none)");
    return 1;
}

// Does nothing but on Apple systems, where SDL is told which library to load. It has to run before
// a Vulkan window is made or the library is loaded, as SDL reads the hint at that moment.
void vulkan_library_hint()
{
#ifdef __APPLE__
    // The Vulkan loader is the Vulkan-on-Metal framework inside the app.
    char path[1200];
    char *base = SDL_GetBasePath();
    // The base path ends with a separator, so the rest is joined directly. Without a base path the
    // result is relative to the working directory.
    snprintf(path, sizeof path, "%sFrameworks/MoltenVK.framework/MoltenVK", base ? base : "");
    SDL_free(base);
    SDL_SetHint(SDL_HINT_VULKAN_LIBRARY, path);
#endif
}

// Shared by the software, GL and Vulkan windows. The size is first held to the window limits and
// then shrunk to the usable area of display 0. Null comes back when SDL makes no window, and the
// caller logs the error.
SDL_Window *make_window(const char *title, int w, int h, Uint32 extra)
{
    velk_platform_window_limits(&w, &h);
    // Twice the frame can be larger than a small desktop (or than a display
    // without a window manager to shrink it): the picture would be cut off.
    SDL_Rect area{};
    // When the usable area cannot be read, the limited size is used as it is.
    if (SDL_GetDisplayUsableBounds(0, &area) == 0)
        velk_platform_fit_desktop(&w, &h, area.w, area.h);
    // A desktop window: windowed, resizable; the settings' window type
    // makes it full screen afterwards.
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE | extra;
    SDL_Window *window =
        SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    apply_icon(window);
    return window;
}

// SDL keeps these attributes globally and reads them when a window and its context are created, so
// they are set before each attempt. The reset drops what an earlier version's attempt left behind.
void gl_attributes(int version)
{
    SDL_GL_ResetAttributes();
    // Ask for 8 bits a channel: left alone, Mesa may hand out RGB565.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    if (version == VELK_GL_CORE33) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    } else {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        // Every version other than the 3.3 core one is asked for as an ES context: major 2 for
        // VELK_GL_ES20, else 3.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, version == VELK_GL_ES20 ? 2 : 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    }
}

// One window and context for each version in turn; 1 when one was made.
int make_gl_window(velk_platform *p, const char *title, int w, int h, const int *versions, int count)
{
    for (int i = 0; i < count; i++) {
        int v = versions[i];
        if (v < 0 || v > 2)
            continue;
        // The attributes come before the window because they decide its pixel format, which is
        // also why a failed version does not hand its window on to the next.
        gl_attributes(v);
        SDL_Window *window = make_window(title, w, h, SDL_WINDOW_OPENGL);
        if (!window) {
            velk_log_at(VELK_LOG_WARN, "SDL_CreateWindow (GL %s): %s\n", GL_NAMES[v], SDL_GetError());
            continue;
        }
        SDL_GLContext context = SDL_GL_CreateContext(window);
        if (!context) {
            velk_log_at(VELK_LOG_WARN, "SDL_GL_CreateContext (%s): %s\n", GL_NAMES[v], SDL_GetError());
            SDL_DestroyWindow(window);
            continue;
        }
        // The record is written only once both exist, so a failed attempt leaves no half-made pair
        // in it.
        p->window = window;
        p->gl_context = context;
        // The swap interval belongs to the current context, and SDL_GL_CreateContext has just made
        // the new one current.
        SDL_GL_SetSwapInterval(p->vsync ? 1 : 0);
        return 1;
    }
    return 0;
}

// A software window: the window, its 2D renderer and the frame texture.
// Logs SDL's error (prefixed "reopen: " when reopening) and leaves nothing behind.
int make_software_window(velk_platform *p, const char *title, int w, int h, int reopen)
{
    p->window = make_window(title, w, h, 0);
    if (!p->window) {
        velk_log_at(VELK_LOG_ERROR, reopen ? "reopen: %s\n" : "SDL_CreateWindow: %s\n", SDL_GetError());
        return 0;
    }
    // Index -1 lets SDL pick a driver. If that gives nothing, the loop below looks for the driver
    // named "software" and asks for it by its index.
    p->renderer = SDL_CreateRenderer(p->window, -1, 0);
    if (!p->renderer) {
        for (int i = 0, n = SDL_GetNumRenderDrivers(); i < n && !p->renderer; i++) {
            SDL_RendererInfo info;
            if (SDL_GetRenderDriverInfo(i, &info) == 0 && strcmp(info.name, "software") == 0)
                p->renderer = SDL_CreateRenderer(p->window, i, 0);
        }
    }
    if (!p->renderer) {
        velk_log_at(VELK_LOG_ERROR, reopen ? "reopen: %s\n" : "SDL_CreateRenderer: %s\n", SDL_GetError());
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
        return 0;
    }
    // The texture takes its size from the record, so frame_w and frame_h must be set before this;
    // begin_open does that for a first open.
    p->frame_texture = velk_platform_frame_texture(p->renderer, p->frame_w, p->frame_h, p->filter);
    if (!p->frame_texture) {
        velk_log_at(VELK_LOG_ERROR, reopen ? "reopen: %s\n" : "SDL_CreateTexture: %s\n", SDL_GetError());
        // Renderer before window, since the renderer draws into it. Both pointers are cleared so
        // that a later teardown does not destroy them again.
        SDL_DestroyRenderer(p->renderer);
        SDL_DestroyWindow(p->window);
        p->renderer = nullptr;
        p->window = nullptr;
        return 0;
    }
    SDL_RenderSetVSync(p->renderer, p->vsync ? 1 : 0);
    return 1;
}

// Zeroes the record and starts SDL; 0 (the record left zeroed) on failure.
int begin_open(velk_platform *p, int frame_w, int frame_h)
{
    *p = velk_platform{};
    // Set before any window is made, because make_software_window sizes its frame texture from
    // these two fields.
    p->frame_w = frame_w;
    p->frame_h = frame_h;
    p->fit = 1;
    p->music_pos = -1;
    if (sdl_start())
        return 1;
    *p = velk_platform{};
    return 0;
}

// Makes only the window: no 2D renderer and no context. The surface is made later, by
// velk_platform_vk_surface, once the caller has an instance.
SDL_Window *make_vulkan_window(const char *title, int w, int h, int reopen)
{
    vulkan_library_hint();
    SDL_Window *window = make_window(title, w, h, SDL_WINDOW_VULKAN);
    if (!window)
        velk_log_at(VELK_LOG_ERROR, reopen ? "reopen (Vulkan): %s\n" : "SDL_CreateWindow (Vulkan): %s\n",
                    SDL_GetError());
    return window;
}

// Runs only after a window was made. Audio and pads are opened here, once for each open; the
// reopen functions do not come this way and leave both running.
void common_finish(velk_platform *p, int frame_w, int frame_h)
{
    p->music_pos = -1;
    velk_platform_audio_open(p);
    velk_pad_open(&p->pads);
    for (int i = 0; i < p->pads.count; i++)
        velk_platform_log_pad(&p->pads, i);
    p->frame_w = frame_w;
    p->frame_h = frame_h;
    // The stored size is twice the frame within the window limits, without the shrinking to the
    // desktop. While window_type is 0, video_teardown asks the window itself for its size.
    int w = frame_w * 2, h = frame_h * 2;
    velk_platform_window_limits(&w, &h);
    p->window_w = w;
    p->window_h = h;
    p->fit = 1;
    p->window_type = 0;
}

// The end of every open: the common finish after a window, else SDL quit.
int end_open(velk_platform *p, int made, int frame_w, int frame_h)
{
    // SDL was started by begin_open, so a failed window has to shut it down again before the
    // record is zeroed.
    if (!made) {
        sdl_quit();
        *p = velk_platform{};
        return 0;
    }
    common_finish(p, frame_w, frame_h);
    return 1;
}

// Drops the window and what hangs on it; the size for the next window.
void video_teardown(velk_platform *p, int *w, int *h)
{
    *w = p->window_w;
    *h = p->window_h;
    // Only a window of type 0 is asked for its size. For another type the stored window_w and
    // window_h stand, so the next window does not take over a full-screen size.
    if (p->window && p->window_type == 0)
        SDL_GetWindowSize(p->window, w, h);
    // A size below 1 on either side replaces both, so the next window gets a usable shape.
    if (*w < 1 || *h < 1) {
        *w = 1024;
        *h = 768;
    }
    if (p->frame_texture)
        SDL_DestroyTexture(p->frame_texture);
    // The renderer destroys the textures it still owns.
    if (p->renderer)
        SDL_DestroyRenderer(p->renderer);
    // The context goes before the window it was made for.
    if (p->gl_context)
        SDL_GL_DeleteContext(p->gl_context);
    if (p->window)
        SDL_DestroyWindow(p->window);
    p->frame_texture = nullptr;
    p->renderer = nullptr;
    p->gl_context = nullptr;
    p->window = nullptr;
    // These textures belonged to the renderer and went with it above, so their pointers are only
    // forgotten here. Destroying them now would touch freed memory.
    p->prescale_texture = nullptr;
    p->prescale_w = p->prescale_h = 0;
    p->sized_texture = nullptr;
    p->sized_w = p->sized_h = 0;
    for (int i = 0; i < 2; i++) {
        p->spare_textures[i] = nullptr;
        p->spare_w[i] = p->spare_h[i] = 0;
    }
    p->texture_turn = 0;
    // The next window starts as type 0 whatever the last one was.
    p->window_type = 0;
    p->window_type_shown = 0;
}

// Brings the record in line with the new window after a reopen. The mouse position stored is the
// global one, in desktop coordinates, not relative to the window.
void after_reopen(velk_platform *p, int w, int h)
{
    p->window_w = w;
    p->window_h = h;
    int gx = 0, gy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    p->await_mouse_move = 1;
    p->await_x = static_cast<float>(gx);
    p->await_y = static_cast<float>(gy);
    // Read from the new window's flags, as the focus state known for the destroyed window says
    // nothing about this one.
    p->unfocused = (SDL_GetWindowFlags(p->window) & SDL_WINDOW_INPUT_FOCUS) ? 0 : 1;
    p->mouse_swallowed = 0;
}

// Only the pointer is kept, not a copy of the table, so the table must outlive its use. It is null
// until velk_platform_set_backend_ops is called.
const velk_gfx_backend_ops *g_backend;

} // namespace

// Raises each side to at least 1 and scales both down when the longer one passes the limit,
// keeping the shape: 20000 x 10000 becomes 16384 x 8192. The products are 64-bit, and a very thin
// window whose short side would divide to 0 keeps 1.
void velk_platform_window_limits(int *w, int *h)
{
    long long a = *w < 1 ? 1 : *w, b = *h < 1 ? 1 : *h;
    long long larger = a > b ? a : b;
    if (larger > WINDOW_LIMIT) {
        a = a * WINDOW_LIMIT / larger;
        b = b * WINDOW_LIMIT / larger;
    }
    *w = static_cast<int>(a < 1 ? 1 : a);
    *h = static_cast<int>(b < 1 ? 1 : b);
}

// Shrinks a size to fit an area and keeps its shape; it never enlarges. A size that fits, or an
// area below 1, leaves the size alone. For 1280 x 960 in 1024 x 700 the height decides: 1280 * 700
// / 960 gives 933 x 700.
void velk_platform_fit_desktop(int *w, int *h, int area_w, int area_h)
{
    if (area_w < 1 || area_h < 1 || (*w <= area_w && *h <= area_h))
        return;
    // The smaller of the two ratios, in 64-bit integers.
    long long a = *w, b = *h;
    // Compares a / area_w with b / area_h by cross-multiplying, so no fraction is lost. The side
    // that overshoots more is set to the area and the other follows.
    if (a * area_h > b * area_w) {
        b = b * area_w / a;
        a = area_w;
    } else {
        a = a * area_h / b;
        b = area_h;
    }
    *w = static_cast<int>(a < 1 ? 1 : a);
    *h = static_cast<int>(b < 1 ? 1 : b);
}

// Only the first character is looked at: '2' puts ES 2.0 first, while null, an empty string or
// anything else starts with ES 3.0. All three versions are in the order either way, so the setting
// is a preference and the others remain as fallbacks.
void velk_platform_gl_order(const char *velk_gles, int order[3])
{
    if (velk_gles && velk_gles[0] == '2') {
        order[0] = VELK_GL_ES20;
        order[1] = VELK_GL_ES30;
        order[2] = VELK_GL_CORE33;
    } else {
        order[0] = VELK_GL_ES30;
        order[1] = VELK_GL_CORE33;
        order[2] = VELK_GL_ES20;
    }
}

// Asks for a window of twice the frame. begin_open clears the record, so one that still holds an
// open window must be closed first.
int velk_platform_open(velk_platform *p, const char *title, int frame_w, int frame_h)
{
    if (!p || !begin_open(p, frame_w, frame_h))
        return 0;
    return end_open(p, make_software_window(p, title, frame_w * 2, frame_h * 2, 0), frame_w, frame_h);
}

// Tries the versions in the caller's order and stops at the first that gives both a window and a
// context. SDL is started once for all of them.
int velk_platform_open_gl_tries(velk_platform *p, const char *title, int frame_w, int frame_h, const int *versions,
                                int count)
{
    if (!p || !begin_open(p, frame_w, frame_h))
        return 0;
    return end_open(p, make_gl_window(p, title, frame_w * 2, frame_h * 2, versions, count), frame_w, frame_h);
}

int velk_platform_open_gl(velk_platform *p, const char *title, int frame_w, int frame_h)
{
    int order[3];
    velk_platform_gl_order(getenv("VELK_GLES"), order);
    return velk_platform_open_gl_tries(p, title, frame_w, frame_h, order, 3);
}

int velk_platform_open_vulkan(velk_platform *p, const char *title, int frame_w, int frame_h)
{
    if (!p || !begin_open(p, frame_w, frame_h))
        return 0;
    p->window = make_vulkan_window(title, frame_w * 2, frame_h * 2, 0);
    return end_open(p, p->window != nullptr, frame_w, frame_h);
}

// Replaces only the window and what hangs on it; SDL, audio and pads keep running. The old window
// is gone before the new one is tried, so on 0 the record has no window, but another reopen can
// still be attempted.
int velk_platform_reopen_video(velk_platform *p, const char *title, int gl)
{
    if (!p)
        return 0;
    int w, h;
    video_teardown(p, &w, &h);
    int ok;
    if (gl) {
        int order[3];
        velk_platform_gl_order(getenv("VELK_GLES"), order);
        ok = make_gl_window(p, title, w, h, order, 3);
    } else {
        ok = make_software_window(p, title, w, h, 1);
    }
    if (!ok)
        return 0;
    after_reopen(p, w, h);
    return 1;
}

// A surface made from the old window does not carry over: after a successful return the caller
// needs a new one from velk_platform_vk_surface.
int velk_platform_reopen_vulkan(velk_platform *p, const char *title)
{
    if (!p)
        return 0;
    int w, h;
    video_teardown(p, &w, &h);
    p->window = make_vulkan_window(title, w, h, 1);
    if (!p->window)
        return 0;
    after_reopen(p, w, h);
    return 1;
}

// Audio and pads are closed while SDL still runs, then the side context, then the window, and SDL
// last.
void velk_platform_close(velk_platform *p)
{
    if (!p)
        return;
    velk_platform_audio_close(p);
    velk_pad_close(&p->pads);
    // The side context goes with SDL: never keep a window SDL has destroyed.
    if (g_side_window)
        velk_platform_side_gl_close(nullptr);
    // The teardown reports a size for the next window; there is none here, so it is dropped.
    int w, h;
    video_teardown(p, &w, &h);
    sdl_quit();
    *p = velk_platform{};
}

void velk_platform_set_backend_ops(const velk_gfx_backend_ops *ops)
{
    g_backend = ops;
}

const velk_gfx_backend_ops *velk_platform_backend_ops()
{
    return g_backend;
}

// ---- GPU hooks ----

void *velk_platform_gl_getproc(const char *name)
{
    return name ? SDL_GL_GetProcAddress(name) : nullptr;
}

void *velk_platform_vk_getproc()
{
    // Gives a result only while SDL has the Vulkan library loaded, which a Vulkan window or
    // velk_platform_side_vk_open sees to.
    return SDL_Vulkan_GetVkGetInstanceProcAddr();
}

// The array is static: the caller must not free it, and the next call overwrites it. On failure
// the count is 0 and the entries mean nothing.
const char *const *velk_platform_vk_extensions(velk_platform *p, std::uint32_t *count)
{
    static const char *names[32];
    unsigned n = 0;
    SDL_Window *window = p ? p->window : nullptr;
    if (window && !(SDL_GetWindowFlags(window) & SDL_WINDOW_VULKAN))
        window = nullptr;
    // SDL is asked twice, first for the number and then for the names. More than 32 counts as a
    // failure, checked before the fill so that the array is not overrun.
    if (!SDL_Vulkan_GetInstanceExtensions(window, &n, nullptr) || n > 32)
        n = 0;
    else if (!SDL_Vulkan_GetInstanceExtensions(window, &n, names))
        n = 0;
    if (count)
        *count = n;
    return names;
}

// The record keeps no copy of the surface, so the caller holds the only handle and has to destroy
// it before its instance.
VkSurfaceKHR_T *velk_platform_vk_surface(velk_platform *p, VkInstance_T *instance)
{
    VkSurfaceKHR surface = nullptr;
    if (!p || !p->window || !instance) {
        velk_log_at(VELK_LOG_ERROR, "SDL_Vulkan_CreateSurface: %s\n", "no window or instance");
        return nullptr;
    }
    if (!SDL_Vulkan_CreateSurface(p->window, instance, &surface)) {
        velk_log_at(VELK_LOG_ERROR, "SDL_Vulkan_CreateSurface: %s\n", SDL_GetError());
        return nullptr;
    }
    return surface;
}

// Makes a hidden 64 x 64 window with a context and leaves that context current, so GL calls go to
// it until velk_platform_side_gl_close. A second call while it is open returns 1 and changes
// nothing, the current context included.
int velk_platform_side_gl_open(velk_platform *p)
{
    if (g_side_window)
        return 1;
    const int versions[2] = {VELK_GL_ES30, VELK_GL_CORE33};
    for (int v : versions) {
        gl_attributes(v);
        SDL_Window *w = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64,
                                         SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!w)
            continue;
        SDL_GLContext c = SDL_GL_CreateContext(w);
        if (!c) {
            SDL_DestroyWindow(w);
            continue;
        }
        g_side_window = w;
        g_side_context = c;
        SDL_GL_SetSwapInterval(0);
        return 1;
    }
    // An attempt may have changed the current context, so the main window's is made current again
    // before reporting failure.
    if (p && p->window && p->gl_context)
        SDL_GL_MakeCurrent(p->window, p->gl_context);
    return 0;
}

// With a record, the main context becomes current again and gets its swap interval back.
// velk_platform_close passes null, since there the main context is about to go too.
void velk_platform_side_gl_close(velk_platform *p)
{
    if (g_side_context)
        SDL_GL_DeleteContext(g_side_context);
    if (g_side_window)
        SDL_DestroyWindow(g_side_window);
    g_side_context = nullptr;
    g_side_window = nullptr;
    if (p && p->window && p->gl_context) {
        SDL_GL_MakeCurrent(p->window, p->gl_context);
        SDL_GL_SetSwapInterval(p->vsync ? 1 : 0);
    }
}

// Loads the Vulkan library without a window. A non-null result must be paired with
// velk_platform_side_vk_close, because SDL counts the loads; after null nothing is left to unload.
void *velk_platform_side_vk_open()
{
    vulkan_library_hint();
    if (SDL_Vulkan_LoadLibrary(nullptr) != 0)
        return nullptr;
    void *proc = SDL_Vulkan_GetVkGetInstanceProcAddr();
    if (!proc)
        SDL_Vulkan_UnloadLibrary();
    return proc;
}

void velk_platform_side_vk_close()
{
    SDL_Vulkan_UnloadLibrary();
}

// Returns the window's picture as dw * dh pixels of four bytes in a buffer the caller must free
// with velk_free. On null, w and h are left untouched.
std::uint32_t *velk_platform_read_vk(velk_platform *p, velk_vk *vk, int *w, int *h)
{
    if (!p || !p->window || !vk || !g_backend || !g_backend->vk_present_read)
        return nullptr;
    int dw = 0, dh = 0;
    SDL_GetWindowSizeInPixels(p->window, &dw, &dh);
    if (dw < 1 || dh < 1)
        return nullptr;
    // The drawable size goes into the record before the measuring, and the picture rectangle is
    // read from the record only afterwards.
    p->drawable_w = dw;
    p->drawable_h = dh;
    velk_platform_measure(p);
    auto *pixels = static_cast<std::uint32_t *>(
        velk_alloc(static_cast<std::size_t>(dw) * static_cast<std::size_t>(dh) * 4u));
    if (!pixels)
        return nullptr;
    if (!g_backend->vk_present_read(vk, dw, dh, p->filter, p->picture_x, p->picture_y, p->picture_w,
                                    p->picture_h, pixels)) {
        velk_free(pixels);
        return nullptr;
    }
    if (w)
        *w = dw;
    if (h)
        *h = dh;
    return pixels;
}

// ---- Display, icon, files ----

void velk_platform_set_icon(velk_platform *p, const std::uint8_t *rgba, int w, int h)
{
    // A size outside 1 to 4096 is refused and the icon in use stays. The upper bound also keeps
    // the copy to at most 64 MiB (4096 * 4096 * 4 bytes).
    if (!rgba || w < 1 || h < 1 || w > 4096 || h > 4096)
        return;
    std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u;
    auto *copy = static_cast<std::uint8_t *>(velk_alloc(bytes));
    if (!copy)
        return;
    memcpy(copy, rgba, bytes);
    // The old pixels are freed only once the new copy exists, so a failed allocation leaves the
    // previous icon working.
    velk_free(g_icon);
    g_icon = copy;
    g_icon_w = w;
    g_icon_h = h;
    // Without a record the icon is only stored; make_window applies it to the next window.
    if (p)
        apply_icon(p->window);
}

// Fills rows with the distinct modes of the window's display and returns how many were written, at
// most room. The desktop size is reported apart from the rows, and stays 0 when it cannot be read.
int velk_platform_display_modes(velk_platform *p, velk_display_mode *rows, int room, int *desktop_w, int *desktop_h)
{
    if (desktop_w)
        *desktop_w = 0;
    if (desktop_h)
        *desktop_h = 0;
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return 0;
    // Without a window, or when SDL cannot tell its display, display 0 is used.
    int display = p && p->window ? SDL_GetWindowDisplayIndex(p->window) : 0;
    if (display < 0)
        display = 0;
    // SDL2 gives modes in pixels already.
    SDL_DisplayMode desk;
    int have_desk = SDL_GetDesktopDisplayMode(display, &desk) == 0;
    if (have_desk) {
        if (desktop_w)
            *desktop_w = desk.w;
        if (desktop_h)
            *desktop_h = desk.h;
    }
    int count = 0;
    int modes = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < modes && count < room && rows; i++) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(display, i, &m) != 0)
            continue;
        velk_display_mode row = {m.w, m.h, m.refresh_rate};
        // SDL can list one size and rate several times with different pixel formats. These look
        // the same in a row, so 1920 x 1080 at 60 is kept once and the repeats use up no room.
        bool seen = false;
        for (int j = 0; j < count && !seen; j++)
            seen = rows[j].w == row.w && rows[j].h == row.h && rows[j].hz == row.hz;
        if (!seen)
            rows[count++] = row;
    }
    // With no listed mode, the desktop's own mode serves as the single row.
    if (count == 0 && have_desk && room > 0 && rows) {
        rows[0] = {desk.w, desk.h, desk.refresh_rate};
        count = 1;
    }
    return count;
}

// Pixels for each window unit, taken from the widths: 1600 pixels across 800 units gives 2.0. No
// window gives 0, and a width that cannot be read gives 1.
float velk_platform_display_scale(velk_platform *p)
{
    if (!p || !p->window)
        return 0;
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(p->window, &w, &h);
    SDL_GetWindowSizeInPixels(p->window, &pw, &ph);
    return w > 0 && pw > 0 ? static_cast<float>(pw) / static_cast<float>(w) : 1.0f;
}

// Gives 1 for the first display, for no window and for an unknown display, and 2 for a window on
// any other display, whatever its index.
int velk_platform_output(velk_platform *p)
{
    if (!p || !p->window)
        return 1;
    int display = SDL_GetWindowDisplayIndex(p->window);
    return display <= 0 ? 1 : 2;
}

// A non-empty VELK_ORIENTATIONS wins over the argument and is passed to SDL unchanged.
void velk_platform_set_orientation(int portrait)
{
    const char *forced = getenv("VELK_ORIENTATIONS");
    if (forced && forced[0])
        SDL_SetHint(SDL_HINT_ORIENTATIONS, forced);
    else
        SDL_SetHint(SDL_HINT_ORIENTATIONS, portrait ? "Portrait" : "LandscapeLeft LandscapeRight");
}

int velk_platform_mobile()
{
    return 0;
}

// Writes the first two letters of the most preferred locale and a terminator, so out needs room
// for three characters. On 0 it holds an empty string.
int velk_platform_system_language(char *out)
{
    if (!out)
        return 0;
    out[0] = 0;
    SDL_Locale *locales = SDL_GetPreferredLocales();
    int ok = 0;
    if (locales && locales[0].language && strlen(locales[0].language) >= 2) {
        out[0] = locales[0].language[0];
        out[1] = locales[0].language[1];
        out[2] = 0;
        ok = 1;
    }
    SDL_free(locales);
    return ok;
}

// There is no file picker here: the answer is 0, with out emptied so that no stale path can be
// read.
int velk_platform_pick_file(const char *, char *out, std::size_t size, const char *, const char *)
{
    if (out && size > 0)
        out[0] = 0;
    return 0;
}

// Returns the argument itself, so the result lives only as long as the caller's string.
const char *velk_platform_host_path(const char *path)
{
    return path;
}

int velk_platform_present_gl_external(velk_platform *, velk_gl *)
{
    return 0;
}

int velk_platform_external_modes(velk_platform *, velk_display_mode *, int)
{
    return 0;
}

void velk_platform_set_extend(velk_platform *, int, int, int) {}

void velk_platform_set_gesture_exclusion(velk_platform *, const std::int32_t *, int) {}

void velk_platform_pick_game_data(velk_platform *) {}

// Nothing is ever picked here. The descriptor is set to -1 so that a caller does not take a
// leftover number for an open file.
int velk_platform_take_picked(velk_platform *, int *fd, char *name, std::size_t size)
{
    if (fd)
        *fd = -1;
    if (name && size > 0)
        name[0] = 0;
    return 0;
}

int velk_platform_import_paths(char *first, std::size_t first_size, char *second, std::size_t second_size)
{
    if (first && first_size > 0)
        first[0] = 0;
    if (second && second_size > 0)
        second[0] = 0;
    return 0;
}

int velk_platform_restart()
{
    return 0;
}

int velk_platform_screen_size(velk_platform *, int *w, int *h)
{
    if (w)
        *w = 0;
    if (h)
        *h = 0;
    return 0;
}

int velk_platform_extended(velk_platform *)
{
    return 0;
}

void velk_platform_send_to_back(velk_platform *) {}
