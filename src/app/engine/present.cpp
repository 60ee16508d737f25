// Presenting and the background hold: the back end attached to the renderer
// decides how a frame reaches the window.
#include "app/engine/present.h"

#include <cstring>

#include "app/options/settings.h"
#include "gfx/gfx.h"
#include "gfx/gfx_gl.h"
#include "gfx/gfx_vk.h"
#include "platform/platform.h"
#include "script/auto.h"
#include "util/log.h"
#include "util/mem.h"

std::uint64_t velk_present_frame(velk_platform *p, velk_gfx *gfx)
{
    if (velk_vk *vk = velk_gfx_vk(gfx)) {
        velk_platform_present_vk(p, vk);
    } else if (velk_gl *gl = velk_gfx_gl(gfx)) {
        velk_platform_present_gl(p, gl);
    } else {
        int w = 0, h = 0;
        const std::uint32_t *pixels = velk_gfx_present_pixels(gfx, &w, &h);
        if (pixels)
            velk_platform_present_sized(p, pixels, w, h);
        else
            velk_platform_poll_input(p);
    }
    return velk_platform_micros();
}

std::uint64_t velk_present_still(velk_platform *p, velk_gfx *gfx, const std::uint32_t *pixels, int w, int h)
{
    if (velk_vk *vk = velk_gfx_vk(gfx)) {
        velk_vk_upload_frame(vk, pixels, w, h);
        velk_platform_present_vk(p, vk);
    } else if (velk_gl *gl = velk_gfx_gl(gfx)) {
        velk_gl_upload_frame(gl, pixels, w, h);
        velk_platform_present_gl(p, gl);
    } else {
        velk_platform_present_sized(p, pixels, w, h);
    }
    return velk_platform_micros();
}

std::uint32_t *velk_present_read(velk_platform *p, velk_gfx *gfx, const std::uint32_t *still, int still_w,
                                 int still_h, int *w, int *h)
{
    std::uint32_t *read = nullptr;
    if (p) {
        if (velk_vk *vk = velk_gfx_vk(gfx)) {
            if (still)
                velk_vk_upload_frame(vk, still, still_w, still_h);
            read = velk_platform_read_vk(p, vk, w, h);
        } else if (velk_gl *gl = velk_gfx_gl(gfx)) {
            if (still)
                velk_gl_upload_frame(gl, still, still_w, still_h);
            read = velk_platform_read_gl(p, gl, w, h);
        }
        if (read)
            return read;
        if (velk_gfx_vk(gfx) || velk_gfx_gl(gfx))
            velk_log_at(VELK_LOG_WARN, "the window's picture cannot be read back: the renderer's is written\n");
    }
    int pw = still_w, ph = still_h;
    const std::uint32_t *pixels = still ? still : velk_gfx_present_pixels(gfx, &pw, &ph);
    if (!pixels || pw < 1 || ph < 1)
        return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(pw) * static_cast<std::size_t>(ph) * sizeof(std::uint32_t);
    read = static_cast<std::uint32_t *>(velk_alloc(bytes));
    if (!read)
        return nullptr;
    std::memcpy(read, pixels, bytes);
    *w = pw;
    *h = ph;
    return read;
}

int velk_present_driven(int shot)
{
    return shot || velk_auto_active();
}

int velk_present_background_mute(const velk_platform *p, const velk_settings *s, int driven)
{
    return p && p->in_background && velk_settings_bg_mute(s) && !driven;
}

std::uint32_t velk_present_hold(velk_platform *p, const velk_settings *s)
{
    if (!p || !s)
        return 0;
    const int driven = velk_present_driven(0);
    velk_platform_set_hush(p, velk_present_background_mute(p, s, driven));
    if (!p->in_background || velk_settings_bg_active(s) || driven)
        return 0;
    const std::uint64_t start = velk_platform_ticks();
    velk_platform_set_audio_paused(p, 1);
    while (p->in_background && !velk_platform_quit(p)) {
        velk_platform_delay(50);
        velk_platform_poll_input(p);
    }
    velk_platform_set_audio_paused(p, 0);
    const std::uint32_t held = static_cast<std::uint32_t>(velk_platform_ticks() - start);
    velk_log("background: frozen %u ms", held);
    velk_platform_set_hush(p, 0);
    return held;
}
