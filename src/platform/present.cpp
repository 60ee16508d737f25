// Presentation: the picture rectangle inside the drawable (aspect, integer
// steps, safe area, hinge), the software, OpenGL and Vulkan presents. Once a
// stop is asked nothing more is presented: the run is ending.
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
#include "util/stop.h"

namespace {

// The last hinge written to standard error.
int g_logged_hinge[4];
int g_logged_w = -1, g_logged_h = -1;
bool g_logged_any;

const char *hinge_text()
{
    static bool read;
    static char text[128];
    if (!read) {
        read = true;
        const char *v = getenv("VELK_HINGE");
        snprintf(text, sizeof text, "%s", v ? v : "");
    }
    return text;
}

// w x h of aspect a fitted inside A x B.
void fit_into(double a, int A, int B, int *w, int *h)
{
    if (static_cast<double>(A) / B > a) {
        *w = static_cast<int>(a * B + 0.5);
        *h = B;
    } else {
        *w = A;
        *h = static_cast<int>(A / a + 0.5);
    }
}

void log_hinge(const velk_platform *p, int W, int H, int have)
{
    if (have) {
        bool same = g_logged_any && g_logged_w == W && g_logged_h == H &&
                    memcmp(g_logged_hinge, p->hinge, sizeof g_logged_hinge) == 0;
        if (same)
            return;
        fprintf(stderr, "hinge: %s at %d,%d %dx%d in %dx%d, picture %d,%d %dx%d\n",
                p->hinge_across ? "across" : "along", p->hinge[0], p->hinge[1], p->hinge[2], p->hinge[3], W, H,
                p->picture_x, p->picture_y, p->picture_w, p->picture_h);
        memcpy(g_logged_hinge, p->hinge, sizeof g_logged_hinge);
        g_logged_w = W;
        g_logged_h = H;
        g_logged_any = true;
    } else if (g_logged_any) {
        fprintf(stderr, "hinge: none in %dx%d\n", W, H);
        g_logged_any = false;
    }
}

void set_scale(SDL_Texture *t, int linear)
{
    if (t)
        SDL_SetTextureScaleMode(t, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

void apply_filter(velk_platform *p)
{
    if (!p->renderer)
        return;
    set_scale(p->frame_texture, p->filter);
    set_scale(p->spare_textures[0], p->filter);
    set_scale(p->spare_textures[1], p->filter);
}

// Gives the live window the settings' size w x h, within the window limits
// and, for a window on the desktop (`windowed`), within the desktop's room;
// centred again there; logs the size the window has afterwards, and what
// was asked when that differs.
void resize_window(velk_platform *p, int w, int h, bool windowed)
{
    p->window_asked_w = w;
    p->window_asked_h = h;
    int tw = w, th = h;
    velk_platform_window_limits(&tw, &th);
    SDL_Rect area{};
    const int display = SDL_GetWindowDisplayIndex(p->window);
    if (windowed && SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, &area) == 0)
        velk_platform_fit_desktop(&tw, &th, area.w, area.h);
    SDL_SetWindowSize(p->window, tw, th);
    if (windowed) {
        const int at = SDL_WINDOWPOS_CENTERED_DISPLAY(display < 0 ? 0 : display);
        SDL_SetWindowPosition(p->window, at, at);
    }
    int lw = 0, lh = 0;
    SDL_GetWindowSize(p->window, &lw, &lh);
    if (lw == w && lh == h)
        velk_log("window: %dx%d", lw, lh);
    else if (windowed)
        velk_log("window: %dx%d (%dx%d asked; the desktop has room for %dx%d)", lw, lh, w, h, area.w, area.h);
    else
        velk_log("window: %dx%d (%dx%d asked)", lw, lh, w, h);
}

// Draws texture `tex` of tw x th into the picture rectangle; through the
// integer prescale when `prescale` and the filter is linear.
void draw_picture(velk_platform *p, SDL_Texture *tex, int tw, int th, bool prescale)
{
    SDL_FRect dst = {static_cast<float>(p->picture_x), static_cast<float>(p->picture_y),
                     static_cast<float>(p->picture_w), static_cast<float>(p->picture_h)};
    int k = 0;
    if (prescale && p->filter && tw > 0 && th > 0) {
        int kx = p->picture_w / tw, ky = p->picture_h / th;
        k = kx < ky ? kx : ky;
    }
    if (k > 1) {
        // Sharp pixel edges under linear filtering: scale by a whole number
        // with nearest filtering first, then the small remainder linearly.
        int pw = tw * k, ph = th * k;
        if (p->prescale_texture && (p->prescale_w != pw || p->prescale_h != ph)) {
            SDL_DestroyTexture(p->prescale_texture);
            p->prescale_texture = nullptr;
        }
        if (!p->prescale_texture) {
            p->prescale_texture =
                SDL_CreateTexture(p->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, pw, ph);
            p->prescale_w = p->prescale_texture ? pw : 0;
            p->prescale_h = p->prescale_texture ? ph : 0;
            set_scale(p->prescale_texture, 1);
        }
        if (p->prescale_texture && SDL_SetRenderTarget(p->renderer, p->prescale_texture) == 0) {
            set_scale(tex, 0);
            SDL_RenderCopy(p->renderer, tex, nullptr, nullptr);
            SDL_SetRenderTarget(p->renderer, nullptr);
            set_scale(tex, 1);
            SDL_RenderCopyF(p->renderer, p->prescale_texture, nullptr, &dst);
            return;
        }
    }
    SDL_RenderCopyF(p->renderer, tex, nullptr, &dst);
}

// Uploads w x h pixels into tex, draws it into the picture rectangle and
// presents; the time of each step (from t0) goes to the record's counters.
void show(velk_platform *p, SDL_Texture *tex, const std::uint32_t *pixels, int w, int h, bool prescale,
          std::uint64_t t0)
{
    SDL_UpdateTexture(tex, nullptr, pixels, w * 4);
    std::uint64_t t1 = velk_platform_micros();
    SDL_SetRenderDrawColor(p->renderer, 0, 0, 0, 255);
    SDL_RenderClear(p->renderer);
    velk_platform_measure(p);
    draw_picture(p, tex, w, h, prescale);
    std::uint64_t t2 = velk_platform_micros();
    SDL_RenderPresent(p->renderer);
    std::uint64_t t3 = velk_platform_micros();
    p->upload_us += t1 - t0;
    p->draw_us += t2 - t1;
    p->present_us += t3 - t2;
}

int present_texture_count()
{
    const char *v = getenv("VELK_PRESENT_TEXTURES");
    int n = v && v[0] ? atoi(v) : 3;
    return n < 1 ? 1 : n > 3 ? 3 : n;
}

} // namespace

SDL_Texture *velk_platform_frame_texture(SDL_Renderer *renderer, int w, int h, int filter)
{
    SDL_Texture *t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    set_scale(t, filter);
    return t;
}

int velk_hinge_parse(const char *text, int W, int H, std::int32_t band[4], std::uint8_t *across)
{
    band[0] = band[1] = band[2] = band[3] = 0;
    *across = 0;
    if (!text || !text[0])
        return 0;
    float pos = 0, thick = 0;
    int x, y, w, h;
    const bool word_across = strncmp(text, "across", 6) == 0;
    if (word_across || strncmp(text, "along", 5) == 0) {
        // A band at a fraction of the height (across) or width (along),
        // optionally with a thickness.
        if (sscanf(text + (word_across ? 6 : 5), " %f , %f", &pos, &thick) < 1)
            return 0;
        const int t = static_cast<int>(thick);
        const int centre = static_cast<int>(pos * (word_across ? H : W)) - t / 2;
        x = word_across ? 0 : centre;
        y = word_across ? centre : 0;
        w = word_across ? W : t;
        h = word_across ? t : H;
    } else if (sscanf(text, "%d , %d , %d , %d", &x, &y, &w, &h) != 4) {
        return 0;
    }
    bool valid;
    std::uint8_t is_across;
    if (w < h) {
        valid = static_cast<long long>(h) * 10 >= static_cast<long long>(H) * 9 && x > 0 &&
                static_cast<long long>(x) + w < W;
        is_across = 0;
    } else {
        valid = static_cast<long long>(w) * 10 >= static_cast<long long>(W) * 9 && y > 0 &&
                static_cast<long long>(y) + h < H;
        is_across = 1;
    }
    if (!valid)
        return 0;
    band[0] = x;
    band[1] = y;
    band[2] = w;
    band[3] = h;
    *across = is_across;
    return 1;
}

void velk_platform_picture_rect(velk_platform *p, int W, int H, const char *hinge)
{
    int x = 0, y = 0, w = W, h = H;
    double a = p->aspect > 0 ? p->aspect : (p->frame_h >= 1 ? static_cast<double>(p->frame_w) / p->frame_h : 0.0);
    bool shaped = W > 0 && H > 0 && p->fit != 2 && a > 0;
    if (shaped) {
        fit_into(a, W, H, &w, &h);
        int unit = p->unit_h >= 1 ? p->unit_h : p->frame_h;
        if (p->fit == 1 && unit > 0) {
            int k = h / unit;
            if (k > 0) {
                h = k * unit;
                w = static_cast<int>(a * h + 0.5);
            }
        }
        x = (W - w) / 2;
        y = (H - h) / 2;
        // An upright phone keeps the room under the picture for the touch
        // controller; a desktop window taller than wide has nothing there
        // and centres the picture as it does a wide one.
        if ((p->top_align || (W < H && velk_platform_mobile())) && h < H)
            y = p->safe_top < H - h ? p->safe_top : H - h;
    }
    int have = velk_hinge_parse(hinge, W, H, p->hinge, &p->hinge_across);
    if (have && shaped) {
        // A folding screen: the picture goes into the part before the hinge.
        int A = p->hinge_across ? W : p->hinge[0];
        int B = p->hinge_across ? p->hinge[1] : H;
        fit_into(a, A, B, &w, &h);
        x = (A - w) / 2;
        y = p->hinge_across ? (B - h < p->safe_top ? B - h : p->safe_top) : (B - h) / 2;
    }
    p->picture_x = x;
    p->picture_y = y;
    p->picture_w = w;
    p->picture_h = h;
    p->picture_area_w = W;
    p->picture_area_h = H;
    log_hinge(p, W, H, have);
}

void velk_platform_measure(velk_platform *p)
{
    int W = 0, H = 0;
    if (p->renderer)
        SDL_GetRendererOutputSize(p->renderer, &W, &H);
    else if (p->window)
        SDL_GetWindowSizeInPixels(p->window, &W, &H);
    p->drawable_w = W;
    p->drawable_h = H;
    int ww = 0, wh = 0;
    if (p->window)
        SDL_GetWindowSize(p->window, &ww, &wh);
    // SDL2 reports no safe area: a desktop window has none.
    p->safe_left = p->safe_top = p->safe_right = p->safe_bottom = 0;
    velk_platform_picture_rect(p, W, H, hinge_text());
    p->pixels_per_point_x = ww >= 1 ? static_cast<float>(W) / static_cast<float>(ww) : 1.0f;
    p->pixels_per_point_y = wh >= 1 ? static_cast<float>(H) / static_cast<float>(wh) : 1.0f;
}

void velk_platform_present(velk_platform *p, const std::uint32_t *pixels)
{
    if (!p)
        return;
    velk_platform_pump(p);
    if (!p->renderer || !p->frame_texture || !pixels || p->frame_w < 1 || p->frame_h < 1 || velk_stop_asked())
        return;
    std::uint64_t t0 = velk_platform_micros();
    if (p->texture_count == 0)
        p->texture_count = present_texture_count();
    int turn = p->texture_turn % p->texture_count;
    p->texture_turn = (turn + 1) % p->texture_count;
    SDL_Texture *tex = p->frame_texture;
    if (turn > 0) {
        // A second and third texture, so that an upload never waits for the
        // one the GPU is still showing.
        int i = turn - 1;
        if (p->spare_textures[i] && (p->spare_w[i] != p->frame_w || p->spare_h[i] != p->frame_h)) {
            SDL_DestroyTexture(p->spare_textures[i]);
            p->spare_textures[i] = nullptr;
        }
        if (!p->spare_textures[i]) {
            p->spare_textures[i] = velk_platform_frame_texture(p->renderer, p->frame_w, p->frame_h, p->filter);
            p->spare_w[i] = p->spare_textures[i] ? p->frame_w : 0;
            p->spare_h[i] = p->spare_textures[i] ? p->frame_h : 0;
        }
        if (p->spare_textures[i])
            tex = p->spare_textures[i];
    }
    show(p, tex, pixels, p->frame_w, p->frame_h, true, t0);
}

void velk_platform_present_sized(velk_platform *p, const std::uint32_t *pixels, int w, int h)
{
    if (!p || !pixels || w < 1 || h < 1)
        return;
    if (w == p->frame_w && h == p->frame_h) {
        velk_platform_present(p, pixels);
        return;
    }
    velk_platform_pump(p);
    if (!p->renderer || velk_stop_asked())
        return;
    std::uint64_t t0 = velk_platform_micros();
    if (w != p->sized_w || h != p->sized_h) {
        if (p->sized_texture)
            SDL_DestroyTexture(p->sized_texture);
        p->sized_texture = velk_platform_frame_texture(p->renderer, w, h, 0);
        // Remembered even when the texture could not be made, so that a
        // failing size is not tried again every frame.
        p->sized_w = w;
        p->sized_h = h;
    }
    if (!p->sized_texture)
        return;
    show(p, p->sized_texture, pixels, w, h, false, t0);
}

std::uint32_t *velk_platform_read_gl(velk_platform *p, velk_gl *gl, int *w, int *h)
{
    if (!p || !p->window || !p->gl_context || !gl)
        return nullptr;
    const velk_gfx_backend_ops *ops = velk_platform_backend_ops();
    if (!ops || !ops->gl_present_read)
        return nullptr;
    velk_platform_measure(p);
    const int W = p->drawable_w, H = p->drawable_h;
    if (W < 1 || H < 1)
        return nullptr;
    auto *pixels = static_cast<std::uint32_t *>(velk_alloc(static_cast<std::size_t>(W) * static_cast<std::size_t>(H) * 4u));
    if (!pixels)
        return nullptr;
    if (!ops->gl_present_read(gl, W, H, p->filter, p->picture_x, p->picture_y, p->picture_w, p->picture_h, pixels)) {
        velk_free(pixels);
        return nullptr;
    }
    *w = W;
    *h = H;
    return pixels;
}

void velk_platform_present_gl(velk_platform *p, velk_gl *gl)
{
    if (!p)
        return;
    velk_platform_pump(p);
    if (!p->window || !p->gl_context || velk_stop_asked())
        return;
    velk_platform_measure(p);
    const velk_gfx_backend_ops *ops = velk_platform_backend_ops();
    if (ops && gl) {
        // A desktop window's own framebuffer is the default one (0).
        if (ops->gl_set_window_framebuffer)
            ops->gl_set_window_framebuffer(gl, 0, 0);
        if (ops->gl_present)
            ops->gl_present(gl, p->drawable_w, p->drawable_h, p->filter, p->picture_x, p->picture_y, p->picture_w,
                            p->picture_h);
    }
    SDL_GL_SwapWindow(p->window);
}

void velk_platform_present_vk(velk_platform *p, velk_vk *vk)
{
    if (!p)
        return;
    velk_platform_pump(p);
    if (!p->window || velk_stop_asked())
        return;
    velk_platform_measure(p);
    const velk_gfx_backend_ops *ops = velk_platform_backend_ops();
    if (ops && ops->vk_present && vk)
        ops->vk_present(vk, p->drawable_w, p->drawable_h, p->filter, p->vsync, p->picture_x, p->picture_y,
                        p->picture_w, p->picture_h);
}

void velk_platform_present_times(velk_platform *p, std::uint64_t *upload_us, std::uint64_t *draw_us,
                                 std::uint64_t *present_us)
{
    if (upload_us)
        *upload_us = p ? p->upload_us : 0;
    if (draw_us)
        *draw_us = p ? p->draw_us : 0;
    if (present_us)
        *present_us = p ? p->present_us : 0;
    if (p)
        p->upload_us = p->draw_us = p->present_us = 0;
}

void velk_platform_set_frame_size(velk_platform *p, int w, int h)
{
    if (!p)
        return;
    if (p->renderer && p->frame_texture && (w != p->frame_w || h != p->frame_h)) {
        SDL_Texture *t = velk_platform_frame_texture(p->renderer, w, h, p->filter);
        if (!t) {
            velk_log_at(VELK_LOG_ERROR, "SDL_CreateTexture: %s\n", SDL_GetError());
        } else {
            SDL_DestroyTexture(p->frame_texture);
            p->frame_texture = t;
        }
    }
    p->frame_w = w;
    p->frame_h = h;
}

void velk_platform_set_window(velk_platform *p, int frame_w, int frame_h, int fit, int window_type, int window_w,
                              int window_h)
{
    if (!p)
        return;
    velk_platform_set_frame_size(p, frame_w, frame_h);
    p->unit_h = frame_h;
    p->fit = fit;
    p->window_type = window_type;
    // A new size from the settings is given to the window once: a window
    // the player has dragged to another size keeps it until the setting
    // changes. A full-screen window takes it as its display mode (set
    // before it goes full screen); a borderless one covers the desktop.
    const bool new_size = p->window && window_w >= 1 && window_h >= 1 && window_type != 1 &&
                          (window_w != p->window_asked_w || window_h != p->window_asked_h);
    if (new_size && window_type == 2)
        resize_window(p, window_w, window_h, false);
    if (p->window && window_type != p->window_type_shown) {
        // A desktop window shows the settings' window type: windowed,
        // borderless over the desktop, or full screen.
        Uint32 mode = window_type == 1 ? SDL_WINDOW_FULLSCREEN_DESKTOP
                      : window_type == 2 ? SDL_WINDOW_FULLSCREEN
                                         : 0;
        if (SDL_SetWindowFullscreen(p->window, mode) == 0)
            p->window_type_shown = window_type;
        else
            velk_log_at(VELK_LOG_WARN, "window: type %d: %s\n", window_type, SDL_GetError());
    }
    if (new_size && window_type == 0)
        resize_window(p, window_w, window_h, true);
    if (p->window) {
        SDL_GetWindowSize(p->window, &p->window_w, &p->window_h);
    } else {
        p->window_w = window_w >= 1 ? window_w : frame_w;
        p->window_h = window_h >= 1 ? window_h : frame_h;
    }
}

void velk_platform_set_scale_mode(velk_platform *p, int mode)
{
    if (!p || (mode != 0 && mode != 1))
        return;
    p->filter_wanted = mode;
    p->filter = p->flat ? 0 : mode;
    apply_filter(p);
}

void velk_platform_set_flat(velk_platform *p, int flag)
{
    if (!p)
        return;
    std::uint8_t f = flag ? 1 : 0;
    if (f == p->flat)
        return;
    p->flat = f;
    p->filter = f ? 0 : p->filter_wanted;
    apply_filter(p);
}

void velk_platform_set_aspect(velk_platform *p, float aspect)
{
    if (p)
        p->aspect = aspect > 0 ? aspect : 0;
}

void velk_platform_set_vsync(velk_platform *p, int flag)
{
    if (!p)
        return;
    p->vsync = flag ? 1 : 0;
    if (p->gl_context)
        SDL_GL_SetSwapInterval(p->vsync);
    if (p->renderer)
        SDL_RenderSetVSync(p->renderer, p->vsync);
}
