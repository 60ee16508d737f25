// Live settings: every iteration the settings that the renderer, the scene
// and the window read are pushed to them, their change bits are turned into
// effects, and the optional timing log is written.
#include "app/engine/engine_app.h"
#include "app/play/play.h"

#include <cstdlib>
#include <cstring>

#include "app/console/console.h"
#include "app/options/display_choices.h"
#include "app/options/option_screen.h"
#include "app/options/page_rows.h"
#include "app/options/settings.h"
#include "extract/lang.h"
#include "extract/lang_files.h"
#include "extract/region.h"
#include "fe/calibrate.h"
#include "fe/fe_style.h"
#include "game/battle.h"
#include "game/content.h"
#include "gfx/gfx.h"
#include "gfx/gfx_gl.h"
#include "gfx/gfx_vk.h"
#include "platform/platform.h"
#include "script/content_load.h"
#include "script/tr.h"
#include "ui/data.h"
#include "util/log.h"

namespace {

int timing_on = -1;        // VELK_TIMING_LOG, read once
std::uint64_t window_ms;   // the timing window's start, 0 before the first
std::uint32_t window_ticks, window_draws;
// Every loop of the window: those that ran the frame, and those held before
// it (paused, idle with nothing due, in the background).
std::uint32_t window_loops, window_held;
int gpu_mesh_override = -2; // VELK_GPU_MESH: -1 unset, 0 or 1
int draw_trace = -1;        // VELK_TRACE_DRAW

int env_on(const char *name)
{
    const char *v = getenv(name);
    return v && v[0] && v[0] != '0';
}

void timing_log(velk_app *app, int ticks, int drew, bool held)
{
    if (timing_on < 0)
        timing_on = getenv("VELK_TIMING_LOG") && getenv("VELK_TIMING_LOG")[0];
    if (!timing_on)
        return;
    const std::uint64_t now = velk_platform_ticks();
    if (window_ms == 0)
        window_ms = now;
    window_ticks += static_cast<std::uint32_t>(ticks);
    window_draws += drew ? 1 : 0;
    window_loops++;
    window_held += held ? 1 : 0;
    // The battle's tick and the music's position, for lining a stall up
    // with what was heard.
    const unsigned tick = g_con.battle ? static_cast<unsigned>(g_con.battle->clock.tick) : 0u;
    double music = -1.0;
    if (app->platform && !velk_platform_music_heard(app->platform, &music))
        music = -1.0;
    if (ticks >= 3)
        velk_log_at(VELK_LOG_WARN, "timing: a stall of %d game frames (battle tick %u, music %.2f s)\n", ticks, tick,
                    music);
    if (now - window_ms < 1000)
        return;
    velk_log_at(VELK_LOG_INFO, "timing: %u ms, %u game frames, %u draws, battle tick %u, music %.2f s\n",
                static_cast<unsigned>(now - window_ms), window_ticks, window_draws, tick, music);
    velk_log_at(VELK_LOG_INFO, "timing: %u loops: %u drew, %u ran without a new frame, %u held (paused, idle or in the "
                "background)\n", window_loops, window_draws, window_loops - window_draws - window_held, window_held);
    // The battle's clock against the music the player hears.
    const velk_play *g = &g_play;
    if (!g->front_end && g->battle && g->battle->running)
        velk_log_at(VELK_LOG_INFO,
                    "timing: heard clock: output %.1f ms, input %.1f ms, picture %.1f ms; the clock %d ticks past it\n",
                    velk_platform_output_latency(app->platform) * 1000.0,
                    velk_platform_input_latency(app->platform) * 1000.0,
                    velk_platform_video_latency(app->platform) * 1000.0, g->clock_lead);
    const double draws = window_draws ? window_draws : 1;
    velk_log_at(VELK_LOG_INFO, "timing: busy avg %.2f max %.2f ms, present avg %.2f max %.2f ms\n",
                app->busy_sum_us / 1000.0 / draws, app->busy_max_us / 1000.0, app->present_sum_us / 1000.0 / draws,
                app->present_max_us / 1000.0);
    if (app->platform && !app->gl) {
        std::uint64_t upload = 0, copy = 0, flip = 0;
        velk_platform_present_times(app->platform, &upload, &copy, &flip);
        velk_log_at(VELK_LOG_INFO, "timing: present split: upload %.2f, copy %.2f, flip %.2f ms\n",
                    upload / 1000.0 / draws, copy / 1000.0 / draws, flip / 1000.0 / draws);
    }
    if (app->gl) {
        int calls = 0, indices = 0;
        velk_gl_take_stats(app->gl, &calls, &indices);
        velk_log_at(VELK_LOG_INFO, "timing: GL %.1f draw calls and %.0f vertices a frame, frame %d x %d\n",
                    calls / draws, indices / draws, velk_gfx_pixel_width(app->gfx), velk_gfx_pixel_height(app->gfx));
    }
    if (const int faces = velk_gfx_mesh_drawn(app->gfx); faces > 0)
        velk_log_at(VELK_LOG_INFO, "timing: %d mesh faces on the GPU in the last frame\n", faces);
    if (velk_vk *vk = velk_gfx_vk(app->gfx)) {
        int calls = 0, indices = 0;
        velk_vk_take_stats(vk, &calls, &indices);
        velk_log_at(VELK_LOG_INFO, "timing: Vulkan %.1f draw calls and %.0f vertices a frame, frame %d x %d\n",
                    calls / draws, indices / draws, velk_gfx_pixel_width(app->gfx), velk_gfx_pixel_height(app->gfx));
    }
    app->busy_sum_us = app->busy_max_us = app->present_sum_us = app->present_max_us = 0;
    window_ticks = window_draws = window_loops = window_held = 0;
    window_ms = now;
}

} // namespace

int velk_app_ui_reload()
{
    const int count = velk_tr_reload(velk_content_engine_scripts());
    velk_menu_files_reset();
    velk_style_reset();
    velk_page_script_reset();
    return count;
}

int velk_app_language_on_disc(velk_assets *store)
{
    char missing[64];
    if (!velk_lang_missing_files(store, missing, sizeof missing))
        return 0;
    velk_log_at(VELK_LOG_WARN, "language %c (%s): the game data has no %s: the game plays in English\n",
                velk_lang_letter(), velk_lang_english_name(velk_lang()), missing);
    velk_lang_set(VELK_LANG_ENGLISH);
    return 1;
}

int velk_app_language_apply(velk_app *app)
{
    velk_settings *s = app->settings;
    app->lang_applied = velk_settings_language(s);
    const int voice = velk_lang(), text = velk_lang_text();
    velk_lang_choose(app->lang_applied);
    if (!velk_region_has_lang(velk_lang()))
        velk_lang_set(0);
    velk_app_language_on_disc(app->store);
    if (velk_lang() == voice && velk_lang_text() == text)
        return 0;
    const std::uint64_t start = velk_platform_ticks();
    if (app->store && !velk_content_reload(app->store))
        velk_log_at(VELK_LOG_ERROR, "language %c: the content did not load\n", velk_lang_text_letter());
    const int count = velk_app_ui_reload();
    velk_play_init_words(app); // the pause menus' words in the new language
    if (velk_platform *sound = velk_app_sound(app))
        velk_platform_stop_voices(sound);
    velk_log("language %c: loaded in %u ms, %d translations", velk_lang_text_letter(),
             static_cast<unsigned>(velk_platform_ticks() - start), count);
    return 1;
}

void velk_app_language_step(velk_app *app)
{
    const int want = velk_settings_language(app->settings);
    if (app->lang_applied < 0)
        app->lang_applied = want;
    if (app->lang_pending) {
        velk_app_language_apply(app);
        app->lang_pending = 0;
    } else if (want != app->lang_applied && app->front_end) {
        app->lang_pending = 1;
    }
}

void velk_app_sound_levels(velk_app *app, velk_platform *p)
{
    velk_settings *s = app->settings;
    if (!p || !s)
        return;
    velk_platform_set_mono(p, velk_settings_mono(s));
    // The calibration's clicks are heard alone.
    const int music = g_con.music_off || velk_option_screen_calibration()->open ? 0 : velk_settings_music_volume(s);
    const int effects = g_con.sfx_off ? 0 : velk_settings_sfx_volume(s);
    velk_platform_set_gains(p, music, effects);
}

void velk_app_timing_held(velk_app *app)
{
    timing_log(app, 0, 0, true);
}

void velk_app_settings(velk_app *app, int ticks, int drew)
{
    // The paused frame applies changed settings too: its loop is counted
    // as held, once, by the main loop.
    if (!app->paused || app->headless)
        timing_log(app, ticks, drew, false);
    // A headless run's sound is mixed in the game's time: the levels, then
    // the sound of the ticks this iteration runs (the window's device takes
    // its sound as it plays).
    if (!app->platform && app->windowless) {
        velk_app_sound_levels(app, app->windowless);
        velk_platform_audio_advance(app->windowless, ticks > 0 ? ticks : 0, velk_region_vblank_hz());
    }
    velk_app_language_step(app);
    velk_settings *s = app->settings;
    velk_gfx *gfx = app->gfx;
    velk_scene *scene = &app->scene;

    velk_gfx_set_ps1_colour(gfx, velk_settings_ps1_colour(s));
    velk_gfx_set_dither(gfx, velk_settings_dither(s));
    const int projection = velk_settings_projection(s), lighting = velk_settings_lighting(s);
    scene->enhanced_texturing = velk_settings_texturing(s) == 1 && projection == 1;
    scene->light_switch = !g_con.light_off && lighting != 1;
    scene->lighting_model = lighting == 2;
    velk_settings_set_frame_limit(s, velk_gfx_max_frame(gfx));
    if (gpu_mesh_override == -2) {
        const char *v = getenv("VELK_GPU_MESH");
        gpu_mesh_override = !v || !v[0] ? -1 : v[0] == '0' ? 0 : 1;
    }
    scene->gpu_meshes = gpu_mesh_override >= 0 ? gpu_mesh_override : !velk_settings_ps1_look(s);
    if (draw_trace < 0)
        draw_trace = env_on("VELK_TRACE_DRAW");
    scene->draw_trace = static_cast<std::uint8_t>(draw_trace);
    scene->hide_shadows = g_con.shadows_off;
    scene->hide_dancer[0] = g_con.dancer_hidden[0];
    scene->hide_dancer[1] = g_con.dancer_hidden[1];
    scene->hide_stage = g_con.stage_off;
    scene->depth_cue = velk_settings_fog(s) != 0 && !g_con.fog_off;
    const int depth = velk_settings_depth(s);
    velk_gfx_set_depth_mode(gfx, depth == 1 ? 1 : depth == 2 ? (projection == 1 ? 3 : 2) : 0);

    if (app->platform) {
        velk_platform_set_aspect(app->platform, velk_settings_aspect(s) == 1 ? 4.0f / 3.0f : 0.0f);
        velk_platform_set_scale_mode(app->platform, velk_settings_filter(s));
    }

    std::uint32_t bits = velk_settings_take_changes(s);
    if ((bits & VELK_CHANGE_RENDERER) && app->platform &&
        velk_settings_renderer(s) != velk_settings_active_renderer(s)) {
        velk_app_reopen(app, velk_settings_renderer(s));
        bits |= VELK_CHANGE_WINDOW;
    }
    if (velk_settings_revision(s) != app->settings_revision)
        app->settings_revision = velk_settings_revision(s);
    if (bits & (VELK_CHANGE_WINDOW | VELK_CHANGE_PICTURE)) {
        velk_settings_resolution(s, &app->res_w, &app->res_h);
        if (app->platform) {
            int ww = 0, wh = 0;
            velk_settings_window_size(s, &ww, &wh);
            velk_platform_set_window(app->platform, app->res_w, app->res_h, velk_settings_present_mode(s),
                                     velk_settings_window_type(s), ww, wh);
        }
    }
    velk_app_view_step(app);
}
