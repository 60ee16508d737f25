// The boot: the save slots and the settings they hold, the choices of the
// command line checked against them, the renderer and the scene; then the
// window with its back end, its settings, the controllers and the console.
#include "app/engine/engine_app.h"

#include <cstdlib>
#include <cstring>

#include "app/console/console.h"
#include "app/console/debugd.h"
#include "app/engine/movies.h"
#include "app/engine/renderer_bench.h"
#include "app/engine/renderer_gl.h"
#include "app/engine/renderer_vk.h"
#include "app/options/display_choices.h"
#include "app/options/page_rows.h"
#include "app/options/settings.h"
#include "app/play/play.h"
#include "app/saves/slots.h"
#include "audio/mixer.h"
#include "extract/region.h"
#include "fe/fe_small.h"
#include "game/content.h"
#include "gfx/gfx.h"
#include "gfx/gfx_gl.h"
#include "gfx/gfx_vk.h"
#include "model/camera.h"
#include "game/cue.h"
#include "platform/platform.h"
#include "script/play_key.h"
#include "util/dirs.h"
#include "util/log.h"

namespace {

const char TITLE[] = "Rivombalatero";
velk_platform g_platform; // the window; the record stays while the run lasts

int named(const char *value, const char *const *names, int count)
{
    for (int i = 0; i < count; i++)
        if (strcmp(value, names[i]) == 0)
            return i;
    return -1;
}

} // namespace

int velk_app_boot_game(velk_app *app)
{
    app->front_end = app->battle ? 0 : 1;
    app->slots = velk_slots_create();
    if (!app->slots) {
        velk_log_at(VELK_LOG_ERROR, "no slots\n");
        return 1;
    }
    snprintf(app->slot_dir, sizeof app->slot_dir, "%s", velk_settings_dir());
    const std::uint64_t key = velk_play_key();
    velk_slots_set_content(app->slots, key);
    if (key)
        velk_log("slots: the modded content's own (content/%016llx)", static_cast<unsigned long long>(key));
    if (!velk_slots_load(app->slots, app->slot_dir, velk_settings_file()))
        velk_log_at(VELK_LOG_ERROR, "could not read the slots in %s\n", app->slot_dir);
    if (const int n = velk_app_settings_slot(app->settings_file); n >= 0)
        velk_slots_select(app->slots, n);
    if (!velk_slots_current(app->slots))
        velk_slots_select(app->slots, 0);

    velk_settings *s = app->slots->settings;
    app->settings = s;
    // Scripts read the engine's settings through the option pages' values.
    velk_page_values_set_settings(s);
    if (app->system_lang >= 1)
        velk_settings_set_language(s, app->system_lang);
    if (app->preset) {
        static const char *const presets[] = {"original", "custom", "enhanced", "performance", "ps1-custom"};
        const int p = named(app->preset, presets, 5);
        if (p < 0) {
            velk_log_at(VELK_LOG_ERROR, "unknown preset '%s'\n", app->preset);
            return 1;
        }
        // The preset's look, drawn by the renderer the player chose; the
        // window opens on these settings, so nothing waits to be applied.
        const int chosen = velk_settings_renderer(s);
        velk_settings_set_preset(s, p);
        velk_settings_keep_renderer(s, chosen);
        velk_settings_take_changes(s);
    }
    if (app->difficulty >= 0) // 0..2: the command line takes no other
        velk_settings_set_difficulty(s, app->difficulty);
    velk_settings_set_device(s, velk_platform_mobile(), 0);

    if (!app->gl_forced)
        app->use_gl = velk_settings_renderer(s) == 2;
    app->use_vulkan = velk_settings_renderer(s) == 3 && !app->use_gl;
    if (const char *r = getenv("VELK_RENDERER"); r && r[0]) {
        app->use_gl = strcmp(r, "gl") == 0 || strcmp(r, "GL") == 0 || strcmp(r, "opengl") == 0;
        app->use_vulkan = strcmp(r, "vulkan") == 0 || strcmp(r, "vk") == 0;
    }
    if (const char *c = getenv("VELK_CONSOLE"); c && c[0] && strcmp(c, "0") != 0 && strcmp(c, "off") != 0)
        velk_debugd_start_socket(atoi(c));

    app->slot = velk_slots_current(app->slots);
    velk_settings_resolution(s, &app->res_w, &app->res_h);
    app->gfx = velk_gfx_create(app->res_w, app->res_h);
    if (!app->gfx) {
        velk_log_at(VELK_LOG_ERROR, "no renderer\n");
        return 1;
    }
    velk_gfx_set_dither(app->gfx, velk_settings_dither(s));
    velk_gfx_set_ps1_colour(app->gfx, velk_settings_ps1_colour(s));
    velk_settings_set_change_handler(s, velk_app_apply_settings, app);

    velk_scene_init(&app->scene);
    static const char *const projections[] = {"original", "enhanced", "perspective"};
    const int projection = named(app->projection, projections, 3);
    if (projection < 0) {
        velk_log_at(VELK_LOG_ERROR, "unknown projection '%s'\n", app->projection);
        return 1;
    }
    app->perspective = projection == 2;
    if (projection == 1)
        velk_slots_run_projection(app->slots, 1);
    static const char *const cameras[] = {"original", "lookat"};
    const int camera = named(app->camera, cameras, 2);
    if (camera < 0) {
        velk_log_at(VELK_LOG_ERROR, "unknown camera '%s'\n", app->camera);
        return 1;
    }
    if (camera == 1) {
        velk_camera_destroy(&app->scene.camera);
        app->scene.camera = velk_camera_lookat();
    }
    if (app->lighting) {
        static const char *const modes[] = {"original", "off", "soft"};
        const int m = named(app->lighting, modes, 3);
        if (m < 0) {
            velk_log_at(VELK_LOG_ERROR, "unknown lighting mode '%s'\n", app->lighting);
            return 1;
        }
        velk_settings_set_lighting(s, m);
    }
    if (app->depth) {
        static const char *const modes[] = {"sort", "buffer", "refined"};
        const int m = named(app->depth, modes, 3);
        if (m < 0) {
            velk_log_at(VELK_LOG_ERROR, "unknown depth mode '%s'\n", app->depth);
            return 1;
        }
        velk_settings_set_depth(s, m);
    }
    const int depth = velk_settings_depth(s);
    velk_gfx_set_depth_mode(app->gfx, depth == 1 ? 1 : depth == 2 ? (velk_settings_projection(s) == 1 ? 3 : 2) : 0);
    velk_app_apply_view(app->gfx, &app->scene, app->perspective, velk_settings_projection(s) == 1);
    return -1;
}

static void draw_logo(void *user, velk_gfx *gfx, int logo, int darkness)
{
    velk_fe_draw_logo(static_cast<const velk_fe_art *>(user), gfx, logo, darkness);
}

// The edition's boot logos from the front end's pictures; nothing without them.
static void play_logos(velk_app *app, const velk_movie_env *env)
{
    velk_fe_art *art = &g_play.fe_art;
    velk_fe_art_ensure_screens(art, app->gfx);
    int any = 0;
    for (std::uint32_t tex : art->logos)
        any |= tex != 0;
    if (!any)
        return;
    const std::uint64_t start = velk_platform_ticks();
    velk_movies_logos(env, draw_logo, art);
    velk_log_at(VELK_LOG_INFO, "logos: shown for %llu ms\n",
                static_cast<unsigned long long>(velk_platform_ticks() - start));
}

// Before the front end in a window: the logo movie (NTSC editions), the boot
// logos and the intro, as the settings show them; the slot's keys skip them.
// --credits opens the roll directly, so it plays none of them.
static void boot_movies(velk_app *app)
{
    if (!app->front_end || app->headless || !app->platform || app->credits)
        return;
    velk_settings *s = app->settings;
    const velk_input_map *map = app->slot ? &app->slot->input_map : velk_settings_input_map(s);
    const velk_movie_env env = {app->platform, app->gfx, map, app->store, s, nullptr, nullptr};
    if (velk_settings_show_logos(s) && velk_region_is_ntsc())
        velk_movies_play(&env, "ZORVALEN");
    if (velk_settings_show_logos(s))
        play_logos(app, &env);
    if (velk_settings_show_intro(s))
        velk_movies_play(&env, "OPENING");
}

// --ending ID: the dancer's ending movie in the window; 0 when it played.
static int play_ending(velk_app *app)
{
    const velk_character_rec *c = velk_content_character_id(app->ending);
    if (!app->platform || !c || !c->ending[0]) {
        velk_log_at(VELK_LOG_ERROR, "ending: %s\n",
                    !app->platform ? "the movie needs a window" : "the dancer has no ending movie");
        return 1;
    }
    velk_settings *s = app->settings;
    const velk_input_map *map = app->slot ? &app->slot->input_map : velk_settings_input_map(s);
    const velk_movie_env env = {app->platform, app->gfx, map, app->store, s, nullptr, nullptr};
    return velk_movies_play(&env, c->ending) ? 0 : 1;
}

// Which GPU back end draws the enhanced preset faster on this machine: a
// kept result for this back end and mode, else one battle frame measured
// under both when the run allows it. The user's own choice is only recorded.
static void bench_at_window_start(velk_app *app)
{
    const char *env = getenv("VELK_RENDERER_BENCH");
    velk_vk *vk = velk_gfx_vk(app->gfx);
    if (app->headless || (env && env[0] == '0') || (!app->gl && !vk))
        return;
    velk_settings *s = app->settings;
    const char *chosen = getenv("VELK_RENDERER");
    const int user_choice = (chosen && chosen[0]) || app->gl_forced;
    const char *driver = getenv("SDL_VIDEODRIVER");
    const int real_driver = !driver || (strcmp(driver, "offscreen") != 0 && strcmp(driver, "dummy") != 0);
    const int enhanced = velk_settings_preset(s) == VELK_PRESET_ENHANCED;
    velk_bench_start bs{};
    bs.platform = &g_platform;
    bs.store = app->store;
    bs.gl = app->gl;
    bs.vk = vk;
    if (enhanced) {
        bs.width = velk_gfx_pixel_width(app->gfx);
        bs.height = velk_gfx_pixel_height(app->gfx);
    } else {
        velk_settings_window_size(s, &bs.width, &bs.height);
    }
    bs.rate = velk_settings_render_hz(s);
    bs.slot_dir = app->slot_dir;
    bs.forced = env && env[0] && env[0] != '0';
    bs.may_measure = enhanced && !app->shot && app->frames == 0 && !app->auto_script && !user_choice && real_driver;
    const int pick = velk_bench_window_start(&bs);
    if (pick && !user_choice)
        velk_settings_set_enhanced_renderer(s, pick);
}

int velk_app_boot_window(velk_app *app)
{
    velk_settings *s = app->settings;
    velk_platform_set_mixer_ops(velk_mixer_platform_ops());
    if (!app->headless) {
        const char *present_gl = getenv("VELK_PRESENT_GL");
        if (!app->use_gl && present_gl && present_gl[0] == '1')
            velk_log_at(VELK_LOG_WARN, "the present through GL: not built in; presenting in software\n");
        int opened;
        if (app->use_vulkan) {
            opened = velk_renderer_vk_open(&g_platform, app->gfx, TITLE, &app->gl);
            app->use_vulkan = velk_gfx_vk(app->gfx) != nullptr;
            app->use_gl = app->gl != nullptr;
        } else if (app->use_gl) {
            opened = velk_renderer_gl_open(&g_platform, app->gfx, TITLE, &app->gl);
            app->use_gl = app->gl != nullptr;
        } else {
            opened = velk_platform_open(&g_platform, TITLE, app->res_w, app->res_h);
        }
        if (!opened) {
            velk_log_at(VELK_LOG_ERROR, "cannot open a window\n");
            return 1;
        }
        app->platform = &g_platform;
        app->window_open = 1;
        // Stopped while the renderer was made (its shaders not all compiled):
        // the run ends as the loop ends it.
        if (velk_platform_stop_signalled())
            return -1;
        velk_platform_set_play_log(&g_platform, velk_cue_debug());
        velk_settings_set_active_renderer(s, app->use_vulkan ? 3 : app->gl ? 2 : 0);
        velk_app_display_modes(app);
        velk_settings_resolution(s, &app->res_w, &app->res_h);
        int ww = 0, wh = 0;
        velk_settings_window_size(s, &ww, &wh);
        velk_platform_set_window(&g_platform, app->res_w, app->res_h, velk_settings_present_mode(s),
                                 velk_settings_window_type(s), ww, wh);
        velk_platform_set_scale_mode(&g_platform, velk_settings_filter(s));
        velk_platform_set_vsync(&g_platform, velk_settings_vsync(s));
        velk_platform_set_render_rate(&g_platform, velk_settings_render_hz(s));
        velk_platform_lock_to_game_rate(&g_platform, velk_settings_lock_rate(s));
        // Measuring the renderers takes a while: not when the run is to end.
        if (!velk_platform_stop_signalled())
            bench_at_window_start(app);
        if (velk_platform_open_controllers(&g_platform) > 0) {
            const char *name = velk_platform_controller_name(&g_platform);
            printf("controller: %s\n", name && name[0] ? name : "unknown");
        }
    } else {
        velk_platform_open_windowless(&g_platform, velk_gfx_pixel_width(app->gfx), velk_gfx_pixel_height(app->gfx));
        app->windowless = &g_platform;
        // Its sound, mixed as a window's in the game's time.
        velk_platform_audio_open_queued(&g_platform);
        velk_platform_set_play_log(&g_platform, velk_cue_debug());
    }

    app->frame = 0;
    app->game_frames = 0;
    app->paused = 0;
    app->steps = 0;
    app->repause = 0;
    velk_console_init(&g_con);
    if (app->speed >= 0)
        g_con.speed = app->speed;
    velk_app_console_wire(app);
    if (!app->headless && !app->auto_script && !app->shot) {
        const char *state = velk_state_dir();
        if (state[0] && velk_make_dirs(state)) {
            char path[600];
            snprintf(path, sizeof path, "%sconsole_history", state);
            velk_console_history_file(&g_con, path);
        }
    }
    if (app->ending >= 0)
        return play_ending(app);
    boot_movies(app);
    return -1;
}

// A window of the kind asked for in place of the current one, with a new
// back end attached for `renderer` (2 OpenGL, 3 Vulkan, else software); 1
// when both worked.
static int reopen_as(velk_app *app, int renderer)
{
    if (renderer == 3) {
        if (!velk_platform_reopen_vulkan(app->platform, TITLE))
            return 0;
        char why[320] = "";
        if (velk_renderer_vk_attach(app->platform, app->gfx, why, sizeof why))
            return 1;
        velk_log_at(VELK_LOG_WARN, "Vulkan back end: %s\n", why);
        return 0;
    }
    const int gl = renderer == 2;
    if (!velk_platform_reopen_video(app->platform, TITLE, gl))
        return 0;
    if (!gl)
        return 1;
    char err[256];
    app->gl = velk_gl_create(velk_platform_gl_getproc, velk_gfx_pixel_width(app->gfx), velk_gfx_pixel_height(app->gfx),
                             err, sizeof err);
    if (!app->gl) {
        velk_log_at(VELK_LOG_WARN, "OpenGL back end: %s; drawing in software\n", err);
        return 0;
    }
    velk_platform_set_backend_ops(velk_gl_ops());
    velk_gfx_attach_gl(app->gfx, app->gl);
    return 1;
}

int velk_app_reopen(velk_app *app, int renderer)
{
    velk_settings *s = app->settings;
    const int before = velk_gfx_vk(app->gfx) ? 3 : app->gl ? 2 : 0;
    velk_renderer_gl_close(app->gfx, &app->gl);
    velk_renderer_vk_close(app->gfx);
    const int ok = reopen_as(app, renderer);
    if (!ok) {
        // The previous back end again; the settings go back to it.
        velk_settings_set_renderer(s, before);
        if (!reopen_as(app, before) && !velk_platform_reopen_video(app->platform, TITLE, 0)) {
            velk_log_at(VELK_LOG_ERROR, "cannot reopen the window\n");
            return 0;
        }
    }
    velk_vk *vk = velk_gfx_vk(app->gfx);
    app->use_vulkan = vk != nullptr;
    app->use_gl = app->gl != nullptr;
    velk_settings_set_active_renderer(s, vk ? 3 : app->gl ? 2 : 0);
    if (vk)
        printf("renderer: %s\n", velk_vk_device_name(vk));
    else if (app->gl)
        printf("renderer: %s, %s\n", velk_gl_name(app->gl), velk_gl_driver(app->gl));
    else
        printf("renderer: software\n");
    fflush(stdout);
    velk_platform_set_scale_mode(app->platform, velk_settings_filter(s));
    velk_platform_set_vsync(app->platform, velk_settings_vsync(s));
    return ok;
}
