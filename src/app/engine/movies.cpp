// The movie and logo players: loops outside the main loop that decode, draw,
// present and pace each picture against the platform clock (moved on by any
// time held in the background) and stop at a skip press or a quit.
#include "app/engine/movies.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/engine/present.h"
#include "app/engine/shot.h"
#include "app/options/input_map.h"
#include "app/options/settings.h"
#include "audio/fmv.h"
#include "audio/str.h"
#include "codec/texture.h"
#include "extract/assets.h"
#include "extract/region.h"
#include "fe/fe_picture.h"
#include "fe/logos.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

constexpr int MOVIE_SLOT = 256;

struct movie_ctx {
    const velk_movie_env *env;
    std::uint64_t start;  // ms
    int skipped;
    int last_delay;       // ms
};

// The presses that skip, as the platform's last pump saw them. The movies
// take CROSS from a controller too; the logos only START.
bool skip_press(const velk_platform *p, const velk_input_map *map, bool pad_cross)
{
    if (!p)
        return false;
    const std::uint32_t keys = map ? velk_input_map_pad(map, &p->keys_pressed, 1) : 0;
    const std::uint32_t pad = velk_platform_controller_buttons(p);
    return (keys & (VELK_PAD_START | VELK_PAD_CROSS)) || (pad & VELK_PB_START) || (pad_cross && (pad & VELK_PB_SOUTH)) ||
           velk_key_bits_test(&p->keys_pressed, VELK_KEY_ESCAPE) || (p->mouse_clicks & 1) || p->touch_began ||
           p->back_pressed;
}

void wait_until(std::uint64_t ms)
{
    const std::uint64_t now = velk_platform_ticks();
    if (ms > now)
        velk_platform_delay(static_cast<int>(ms - now));
}

// The frame as an RGBA texture: the decoder's B, G, R, A bytes turned round.
velk_texture_id upload(velk_gfx *gfx, const std::uint32_t *pixels, int w, int h)
{
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    velk_texture tex{};
    tex.width = w;
    tex.height = h;
    tex.format = VELK_TEXTURE_RGBA;
    tex.rgba = static_cast<std::uint8_t *>(velk_alloc(n * 4));
    if (!tex.rgba)
        return 0;
    for (std::size_t i = 0; i < n; i++) {
        tex.rgba[4 * i] = static_cast<std::uint8_t>(pixels[i] >> 16);
        tex.rgba[4 * i + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
        tex.rgba[4 * i + 2] = static_cast<std::uint8_t>(pixels[i]);
        tex.rgba[4 * i + 3] = 255;
    }
    return velk_gfx_upload_texture(gfx, &tex);
}

int ending_sink(void *user, const std::uint32_t *pixels, int w, int h, std::uint32_t, double seconds, double)
{
    movie_ctx *c = static_cast<movie_ctx *>(user);
    const velk_movie_env *e = c->env;
    velk_platform *p = e->platform;
    c->start += velk_present_hold(p, e->settings);
    // Pictures wait for the sound to be heard: its lag less the picture's own.
    long delay = std::lround((velk_platform_sound_lag(p) - velk_platform_video_latency(p)) * 1000);
    if (delay < 0)
        delay = 0;
    if (std::labs(delay - c->last_delay) >= 20) {
        velk_log("movie: the pictures %ld ms after the sound is mixed (%s)", delay,
                 velk_platform_bluetooth() ? "Bluetooth" : "not Bluetooth");
        c->last_delay = static_cast<int>(delay);
    }
    wait_until(c->start + static_cast<std::uint64_t>(delay) + static_cast<std::uint64_t>(seconds * 1000));

    const velk_texture_id tex = upload(e->gfx, pixels, w, h);
    velk_gfx_begin(e->gfx, 0);
    velk_fe_draw_picture(e->gfx, tex, w, h);
    if (e->overlay)
        e->overlay(e->user, p, e->gfx);
    velk_gfx_end(e->gfx);
    velk_gfx_free_texture(e->gfx, tex);
    velk_present_frame(p, e->gfx);
    if (skip_press(p, e->map, true)) {
        c->skipped = 1;
        return 0;
    }
    return !velk_platform_quit(p);
}

} // namespace

int velk_movies_play(const velk_movie_env *env, const char *name)
{
    if (!env || !name)
        return 0;
    char path[64];
    const int n = snprintf(path, sizeof path, "STR/%s.STR", name);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof path)
        return 0;
    std::size_t size = 0;
    int packed = 0;
    std::uint8_t *bytes = velk_assets_read_movie(env->store, path, &size, &packed);
    if (!bytes)
        return 0;
    velk_str *str = packed ? velk_str_open_entry(bytes, size) : velk_str_open_owned(bytes, size);
    if (!str)
        return 0;
    velk_platform *p = env->platform;
    velk_platform_set_bluetooth_delay(p, velk_settings_bt_delay(env->settings));
    std::uint32_t frames = 0, rate = 0;
    if (std::int16_t *pcm = velk_fmv_audio_str(str, &frames, &rate)) {
        velk_platform_play_stereo(p, MOVIE_SLOT, pcm, frames, rate, 128);
        velk_free(pcm);
    }
    movie_ctx c{env, velk_platform_ticks(), 0, 0};
    velk_fmv_stats stats;
    const int result = velk_fmv_play_str(str, ending_sink, &c, &stats);
    velk_platform_stop_slot(p, MOVIE_SLOT);
    velk_str_close(str);
    velk_platform_reset_clock();
    printf("movie %s: %u frames%s\n", name, stats.frames, c.skipped ? " (skipped)" : "");
    fflush(stdout);
    return result;
}

void velk_movies_logos(const velk_movie_env *env, velk_logo_draw_fn draw, void *user)
{
    if (!env || !draw)
        return;
    velk_platform *p = env->platform;
    // A press still held in the last pump belongs to the screen before.
    velk_platform_poll_input(p);
    velk_logos state;
    velk_logos_init(&state);
    const double hz = velk_region_vblank_hz();
    std::uint64_t start = velk_platform_ticks();
    // The sequence keeps the edition's time, not the frames drawn: a frame
    // that took longer than a tick (a loaded machine, a slow present) is
    // followed by every tick that fell due meanwhile, at most a second's.
    const std::uint64_t most = static_cast<std::uint64_t>(hz);
    for (std::uint64_t n = 1;;) {
        if (velk_platform_quit(p))
            break;
        const std::uint64_t due = static_cast<std::uint64_t>(
            static_cast<double>(velk_platform_ticks() - start) * hz / 1000.0);
        std::uint64_t ticks = due + 1 >= n ? due + 2 - n : 1; // tick k falls due at (k - 1) / hz
        if (ticks > most)
            ticks = most;
        int skip = skip_press(p, env->map, false);
        for (; ticks > 0 && !velk_logos_done(&state); ticks--, n++) {
            velk_logos_tick(&state, skip);
            skip = 0;
        }
        velk_gfx_begin(env->gfx, 0);
        if (!velk_logos_done(&state))
            draw(user, env->gfx, state.index, velk_logos_fade(&state));
        if (env->overlay)
            env->overlay(env->user, p, env->gfx);
        velk_gfx_end(env->gfx);
        velk_present_frame(p, env->gfx);
        start += velk_present_hold(p, env->settings);
        wait_until(start + static_cast<std::uint64_t>(static_cast<double>(n - 1) * 1000.0 / hz));
        if (velk_logos_done(&state))
            break;
    }
    velk_platform_reset_clock();
}

int velk_movies_fmv_sink(void *ctx, const std::uint32_t *pixels, int width, int height, std::uint32_t index,
                         double seconds, double)
{
    velk_fmv_sink_ctx *c = static_cast<velk_fmv_sink_ctx *>(ctx);
    if (c->shot) {
        if (index != c->want)
            return 1;
        char why[1000];
        if (!velk_shot_may_write(c->shot, why, sizeof why)) {
            velk_log_at(VELK_LOG_ERROR, "%s\n", why);
        } else if (velk_shot_write_png(c->shot, pixels, width, height)) {
            printf("wrote %s (frame %u, %.2f s)\n", c->shot, index, seconds);
            fflush(stdout);
            c->written = 1;
        } else {
            velk_log_not_written(c->shot, errno);
        }
        return 0;
    }
    if (!c->shown)
        return 1;
    wait_until(c->start_ms + static_cast<std::uint64_t>(seconds * 1000));
    velk_platform_present_sized(c->platform, pixels, width, height);
    return !velk_platform_quit(c->platform);
}
