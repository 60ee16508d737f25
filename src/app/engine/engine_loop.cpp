// The main loop: paced by the platform's frame wait at the edition's vblank
// rate, it serves the console, counts the game ticks due, draws, writes the
// screenshots asked for and presents; then the orderly shutdown.
#include "app/engine/engine_app.h"
#include "app/engine/engine_checks.h"

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "app/console/console.h"
#include "app/console/debugd.h"
#include "app/engine/paused.h"
#include "app/engine/present.h"
#include "app/engine/renderer_gl.h"
#include "app/engine/renderer_vk.h"
#include "app/engine/shot.h"
#include "app/options/display_choices.h"
#include "app/options/option_screen.h"
#include "app/options/page_rows.h"
#include "app/options/settings.h"
#include "app/options/settings_file.h"
#include "app/play/play.h"
#include "app/play/play_modes.h"
#include "app/pointer/pointer.h"
#include "app/pointer/touch_play.h"
#include "app/saves/slots.h"
#include "extract/assets.h"
#include "extract/region.h"
#include "fe/calibrate.h"
#include "fe/dview.h"
#include "fe/fe_screen.h"
#include "game/battle.h"
#include "game/content.h"
#include "gfx/gfx.h"
#include "gfx/gfx_vk.h"
#include "gfx/shader_fx.h"
#include "platform/platform.h"
#include "script/auto.h"
#include "script/host.h"
#include "script/tr.h"
#include "ui/hud.h"
#include "util/log.h"

namespace {


// VELK_SHOT_SHOWN: beside --shot, the picture as presented (without a
// screen layer, the renderer's presented pixels).
void write_shown(velk_app *app)
{
    const char *path = getenv("VELK_SHOT_SHOWN");
    if (!path || !path[0] || velk_gfx_screen_layer(app->gfx))
        return;
    int w = 0, h = 0;
    const std::uint32_t *pixels = velk_gfx_present_pixels(app->gfx, &w, &h);
    if (!pixels)
        return;
    if (velk_shot_write_png(path, pixels, w, h))
        printf("wrote %s (%d x %d)\n", path, w, h);
    else
        velk_log_not_written(path, errno);
    fflush(stdout);
}

// The automation's frame: console lines run, a screenshot kept for the end
// of the frame, and the quit. Pad, key, text and touch input go to the
// screens' input step.
void auto_console(void *, const char *line)
{
    char reply[VELK_DEBUGD_REPLY];
    velk_app_script_console(line, reply, sizeof reply);
}

// A script's screenshot, written at the frame's end under the rule of every
// screenshot (velk_app_write_shot).
void auto_shot(void *user, const char *path)
{
    velk_app *app = static_cast<velk_app *>(user);
    snprintf(app->pending_shot, sizeof app->pending_shot, "%s", path);
}

void auto_pad(void *, std::uint32_t pressed, std::uint32_t held)
{
    velk_play_auto_pad(pressed, held);
}

void auto_key(void *, char key)
{
    velk_play_auto_key(key);
}

void auto_text(void *, const char *text)
{
    velk_play_auto_text(text);
}

void auto_quit(void *user)
{
    static_cast<velk_app *>(user)->quit = 1;
}

// Why the platform asks the loop to end.
const char *quit_reason()
{
    return velk_platform_stop_signalled() ? "a stop signal" : "the window closed, or the program was asked to stop";
}

// The script plays the frames that run the game: a frame without a tick (an
// unpaced run between ticks, a display faster than the game) keeps its held
// buttons down and does not resume it, so that a wait counts ticks and no
// press falls into a frame that takes none.
void run_automation(velk_app *app, int ticks)
{
    static std::uint32_t held = 0;
    if (!velk_auto_active())
        return;
    if (ticks <= 0) {
        velk_play_auto_pad(0, held);
        return;
    }
    velk_auto_view view{};
    view.loop = app->frame;
    view.ticks = ticks;
    view.screen = velk_play_screen();
    view.help = static_cast<std::uint8_t>(velk_play_help_shown());
    view.battle = velk_play_battle();
    view.tutorial = velk_play_tutorial_view();
    velk_auto_dview dview{};
    if (const velk_dview *d = velk_play_dview_view(); d && velk_play_dview_on()) {
        dview = velk_auto_dview{d->cursor, d->preset, d->speed, d->camera, d->shot, d->playing,
                                g_play.battle->sides[0].clip, d->menu, d->free, d->yaw, d->pitch, d->distance, {}};
        for (int i = 0; i < 15; i++)
            dview.program[i] = d->program[i];
        view.dview = &dview;
    }
    if (g_play.front_end && g_play.fe.screen == VELK_FE_MENU) {
        view.menu = g_play.fe.menu_name;
        view.menu_cursor = g_play.fe.cursor;
        int first = 0, count = 0;
        const int pitch = velk_fe_menu_layout(&g_play.fe, &first, &count);
        view.menu_bottom = velk_fe_menu_bottom(&g_play.fe);
        view.menu_last_y = velk_fe_menu_row0(&g_play.fe) + pitch * (count > 0 ? count - 1 : 0);
    }
    // The round camera while a round shows (its set-up has a stage).
    if (!g_play.front_end && !g_play.page_up && g_play.setup.stage_loaded) {
        const velk_camera_desc &c = g_play.setup.camera;
        const float cam[7] = {c.eye.x, c.eye.y, c.eye.z, c.target.x, c.target.y, c.target.z, c.roll};
        view.has_camera = 1;
        for (int i = 0; i < 7; i++)
            view.camera[i] = cam[i];
    }
    // Where each draw group drew in this frame, as the renderer measured it.
    static const char *const GROUPS[VELK_AUTO_DRAW_GROUPS] = {"stage",   "floor",   "shadow1",    "shadow2",
                                                              "dancer1", "dancer2", "companion1", "companion2",
                                                              "effects", "hud"};
    for (int group = 0; group < VELK_AUTO_DRAW_GROUPS; group++) {
        velk_gfx_measure m{};
        if (velk_gfx_measured(app->gfx, group, &m))
            view.draw[group] = velk_auto_draw{GROUPS[group], m.corners, m.x0, m.y0, m.x1, m.y1, m.sum_x, m.sum_y};
    }
    view.draw_count = VELK_AUTO_DRAW_GROUPS;
    velk_auto_touch_item items[16];
    view.touch_count = velk_play_touch_items(items, 16);
    view.touch_items = items;
    view.touch_shown = static_cast<std::uint8_t>(velk_app_touch_shown());
    if (g_play.front_end && g_play.fe.screen == VELK_FE_SELECT) {
        view.select = 1;
        view.select_slot = g_play.fe.sel_cursor;
        view.select_opponent = g_play.fe.sel_state >= 1 ? g_play.fe.sel_cursor2 : -1;
    }
    velk_auto_frame frame;
    velk_auto_step(&view, &frame);
    held = frame.held;
    velk_auto_input input{};
    input.user = app;
    input.pad = auto_pad;
    input.key = auto_key;
    input.text = auto_text;
    input.console = auto_console;
    input.shot = auto_shot;
    input.quit = auto_quit;
    input.touch = velk_app_auto_touch;
    velk_auto_apply(&frame, &input);
}

} // namespace

int velk_app_loop_ticks(velk_app *app, int due, int speed, int shot_now)
{
    int ticks;
    if (shot_now || speed == 0)
        ticks = 1;
    else
        ticks = due * (speed < 1 ? 1 : speed);
    if (ticks < 0)
        ticks = 0;
    if (app->steps > 0) {
        app->steps--;
        ticks = 1;
        if (app->steps == 0)
            app->repause = 1;
    } else if (app->repause) {
        app->repause = 0;
        app->paused = 1;
        velk_platform_reset_clock();
        ticks = 0;
    }
    return ticks;
}

int velk_app_idle_end(const velk_idle_view *v)
{
    if (v->forced || v->input_pending)
        return 0;
    if (v->console_rate)
        return 1;
    return !v->wants_drawing && !v->battle_runs;
}

int velk_app_background_hold(velk_app *app)
{
    velk_platform *p = app->platform;
    // A screenshot run or a script plays on out of focus: nobody is there to
    // bring the window back.
    if (p->in_background && !velk_settings_bg_active(app->settings) && !velk_present_driven(app->shot != nullptr) &&
        !velk_platform_input_pending() && !velk_platform_quit(p)) {
        if (!app->held) {
            app->held = 1;
            app->held_since = velk_platform_ticks();
            velk_platform_set_audio_paused(p, 1);
        }
        velk_platform_drop_motion();
        velk_app_pace_console(app);
        const std::uint64_t now = velk_platform_micros();
        velk_debugd_wait_mark(now, now + 50000, 50000);
        velk_platform_delay(50);
        velk_platform_poll_input(p);
        return 1;
    }
    if (app->held) {
        app->held = 0;
        if (!app->paused)
            velk_platform_set_audio_paused(p, 0);
        velk_platform_reset_clock();
        velk_log("background: frozen %u ms", static_cast<unsigned>(velk_platform_ticks() - app->held_since));
    }
    return 0;
}

int velk_app_fps_step(velk_app *app, int on, std::uint64_t now_ms)
{
    if (!on) {
        app->fps_count = 0;
        app->fps_start = 0;
        app->fps_value = -1;
        return -1;
    }
    if (app->fps_value < 0 && app->fps_count == 0)
        app->fps_start = now_ms;
    const std::uint64_t n = static_cast<std::uint64_t>(app->fps_count);
    const std::uint64_t elapsed = now_ms - app->fps_start;
    if (elapsed >= 1000) {
        app->fps_value = static_cast<int>((n * 1000 + elapsed / 2) / elapsed);
        app->fps_count = 1;
        app->fps_start = now_ms;
    } else {
        app->fps_count++;
    }
    return app->fps_value;
}

int velk_app_loop(velk_app *app)
{
    const int shot_at = app->shot_frame >= 0 ? app->shot_frame
                        : app->front_end && app->frames >= 2 ? app->frames - 1
                                                             : 0;
    std::uint64_t busy_start = 0;
    // Headless, the program's clock is the game's: what the game times in
    // milliseconds falls on the same frame every run.
    if (app->headless)
        velk_platform_set_game_time(1);
    // Why the run ended before a script had finished; none when the game
    // quit by its own menus (the script's input chose it).
    const char *ended = nullptr;
    char frames_out[64];
    for (;;) {
        if (velk_platform_stop_signalled()) {
            ended = quit_reason(); // SIGTERM or SIGINT: the window's close
            break;
        }
        velk_debugd_loop_mark("settings");
        velk_settings *s = app->settings;
        if (app->platform) {
            velk_platform_set_mono(app->platform, velk_settings_mono(s));
            if (velk_app_background_hold(app)) {
                velk_app_timing_held(app);
                continue;
            }
            if (velk_platform_quit(app->platform)) {
                ended = quit_reason();
                break;
            }
            if (app->platform->display_changed) {
                app->platform->display_changed = 0;
                velk_app_display_modes(app);
                int ww = 0, wh = 0;
                velk_settings_window_size(s, &ww, &wh);
                velk_platform_set_window(app->platform, app->res_w, app->res_h, velk_settings_present_mode(s),
                                         velk_settings_window_type(s), ww, wh);
            }
            velk_app_sound_levels(app, app->platform);
            velk_platform_set_hush(app->platform,
                                   velk_present_background_mute(app->platform, s, velk_present_driven(app->shot != nullptr)));
            velk_platform_set_bluetooth_delay(app->platform, velk_settings_bt_delay(s));
            velk_platform_set_vsync(app->platform, velk_settings_vsync(s));
            if (velk_platform_render_rate(app->platform) != velk_settings_render_hz(s))
                velk_platform_set_render_rate(app->platform, velk_settings_render_hz(s));
            velk_platform_lock_to_game_rate(app->platform, velk_settings_lock_rate(s));
        }
        velk_app_pace_console(app);
        const int paused = velk_app_paused_frame(app);
        if (paused >= 0) {
            velk_app_timing_held(app);
            busy_start = 0;
            if (paused == 1)
                break;
            continue;
        }

        if (busy_start) {
            const std::uint64_t busy = velk_platform_wall_micros() - busy_start;
            app->busy_sum_us += busy;
            if (busy > app->busy_max_us)
                app->busy_max_us = busy;
        }
        velk_debugd_loop_mark("wait");
        // Headless, nothing is seen or heard as it runs: the game's frames
        // run back to back, one a loop (times the speed), never waiting on
        // the wall clock, so that a run is the same whatever the machine's
        // load. A window waits for its frame and runs the ticks due.
        const int due = app->headless ? 1 : velk_platform_wait_frame(app->platform);
        // A loop behind its deadline hands the Vulkan submissions to their thread.
        velk_vk_set_late(velk_gfx_vk(app->gfx), app->platform ? app->platform->frame_late : 0);
        velk_app_pointer_show(app, velk_play_menus_up());
        busy_start = velk_platform_wall_micros();
        const int shot_now = app->shot && app->shot_frame >= 0;
        int ticks = velk_app_loop_ticks(app, due, g_con.speed, shot_now);
        // --frames counts game frames: the last loop runs no more than remain.
        if (app->frames > 0 && ticks > 0 && app->game_frames + static_cast<std::uint32_t>(ticks) > static_cast<std::uint32_t>(app->frames))
            ticks = static_cast<int>(static_cast<std::uint32_t>(app->frames) - app->game_frames);
        if (app->platform) {
            const velk_play *g = &g_play;
            velk_idle_view idle{};
            idle.forced = ticks > 0 || app->shot || app->paused || velk_auto_active();
            idle.console_rate = (velk_settings_ps1_look(s) && velk_region_vblank_hz() >= 55) || app->steps > 0 ||
                                g_con.speed != 1;
            idle.input_pending = velk_platform_input_pending() != 0 || velk_play_help_sliding();
            idle.wants_drawing =
                g->front_end || app->credits_on || velk_option_screen_active() || g->manual.open || g->saves.open;
            idle.battle_runs = !g->front_end && !app->credits_on && !g->page_up && g->battle && !app->lang_pending &&
                               g->practice != 1 && g->practice != 3;
            if (velk_app_idle_end(&idle)) {
                velk_app_timing_held(app);
                continue;
            }
        }

        velk_debugd_loop_mark("draw");
        const int drew = !app->paused || app->headless;
        velk_app_settings(app, ticks, drew);
        if (drew) {
            // The mods' shares of the frame drain by the frames the loop
            // runs, whatever the wall clock says.
            velk_host_frames(ticks > 0 ? ticks : 1);
            velk_play_frame(app, ticks);
            const int fps = velk_app_fps_step(app, velk_settings_show_fps(s), velk_platform_ticks());
            if (fps >= 0)
                velk_hud_fps(app->gfx, fps);
        }
        // Stopped during a window's frame: the rest of its drawing was not
        // made (no shader compiled, nothing submitted), so it is neither
        // written nor shown.
        if (app->platform && velk_platform_stop_signalled()) {
            ended = quit_reason();
            break;
        }
        run_automation(app, ticks);
        if (app->pending_shot[0]) {
            velk_app_write_shot(app, app->pending_shot);
            app->pending_shot[0] = 0;
        }
        // The shot's frame is a game frame: the first loop whose ticks reach it.
        if (app->shot && !app->shot_taken && ticks > 0 &&
            app->game_frames + static_cast<std::uint32_t>(ticks) > static_cast<std::uint32_t>(shot_at)) {
            app->shot_taken = 1;
            velk_app_write_shot(app, app->shot);
            write_shown(app);
            if (app->shot_frame >= 0) {
                ended = "the --shot was taken";
                break;
            }
        }
        velk_app_mesh_check(app);
        velk_app_memory_report(app);

        velk_debugd_loop_mark("present");
        if (app->platform) {
            const std::uint64_t before = velk_platform_micros();
            if (velk_renderer_gl_check(app->platform, app->gfx, "Rivombalatero", &app->gl))
                velk_settings_set_active_renderer(s, 0);
            velk_shaders_sync(app->gl, velk_gfx_vk(app->gfx), static_cast<double>(before) / 1e6);
            const std::uint64_t spent = velk_play_present(app) - before;
            app->present_sum_us += spent;
            if (spent > app->present_max_us)
                app->present_max_us = spent;
            // Every present pumps the events: a second pump here would drop
            // the keys and clicks the first one took.
            if (velk_platform_quit(app->platform)) {
                ended = quit_reason();
                break;
            }
        } else if (app->windowless) {
            // Where a window's present pumps its events, the windowless
            // record takes the automation's, at the picture's size now.
            velk_platform_open_windowless(app->windowless, velk_gfx_pixel_width(app->gfx),
                                          velk_gfx_pixel_height(app->gfx));
            velk_platform_poll_input(app->windowless);
        }
        if (app->platform && !app->paused) {
            velk_play_console_live(app);
            const velk_play *g = &g_play;
            const int in_play = !g->front_end && !g->page_up && !g->loading && g->battle;
            const int prompt = g->pause.open || g->stage_prompt.open || g->tutorial_pause.open ||
                               g->versus_result.open || g->loss_prompt.open;
            if (velk_app_debug_keys(app, velk_debug_tools_on(), in_play, prompt)) {
                velk_play_restart_round(app);
                printf("reset\n");
                fflush(stdout);
            }
        }
        if (!app->paused && velk_play_input(app, ticks))
            break;
        app->frame++;
        app->game_frames += static_cast<std::uint32_t>(ticks > 0 ? ticks : 0);
        velk_platform_count_frames(ticks);
        if (app->quit)
            break;
        if (app->frames > 0 && app->game_frames >= static_cast<std::uint32_t>(app->frames)) {
            snprintf(frames_out, sizeof frames_out, "--frames %d ran out", app->frames);
            ended = frames_out;
            break;
        }
    }
    velk_platform_set_game_time(0);
    if (ended)
        velk_auto_unfinished(ended);
    if (app->shot && !app->shot_taken) {
        velk_log_at(VELK_LOG_ERROR, "%s was not written: the run ended before frame %d (give --frames)\n", app->shot,
                    shot_at);
        app->shot_failed = 1;
    }
    return velk_app_close(app, 1);
}

int velk_app_stop_at_start(velk_app *app, int *status)
{
    if (!velk_platform_stop_signalled())
        return 0;
    velk_auto_unfinished(quit_reason());
    *status = velk_app_close(app, 1);
    return 1;
}

int velk_app_close(velk_app *app, int save)
{
    int status = 0;
    velk_renderer_gl_close(app->gfx, &app->gl);
    velk_renderer_vk_close(app->gfx);
    if (app->platform) {
        velk_platform_close_controllers(app->platform);
        velk_platform_close(app->platform);
        app->platform = nullptr;
        app->window_open = 0;
    }
    if (app->windowless && !velk_platform_audio_close_queued(app->windowless))
        status = 1; // the recording asked for is not there
    app->windowless = nullptr;
    velk_option_screen_abandon(); // staged changes not applied are dropped
    if (app->slots && save) {
        if (velk_slots_save(app->slots, app->slot_dir)) {
            velk_log("slots: %s", app->slot_dir);
        } else {
            velk_log_at(VELK_LOG_ERROR, "could not write the slots in %s\n", app->slot_dir);
            status = 1;
        }
    }
    if (app->tr_dump && !velk_tr_dump(app->tr_dump))
        velk_log_not_written(app->tr_dump, errno);
    velk_app_paused_release(app);
    velk_auto_end();
    if (velk_auto_failures() || app->shot_failed)
        status = 1;
    // A damaged settings file was said at its reading and kept aside: the
    // run that read it fails, so that a script or a tester sees it.
    if (velk_settings_damaged())
        status = 1;
    velk_tr_free();
    velk_play_close();
    velk_scene_free(&app->scene);
    velk_gfx_destroy(app->gfx);
    app->gfx = nullptr;
    if (app->store)
        velk_assets_close(app->store);
    app->store = nullptr;
    velk_page_values_set_settings(nullptr);
    if (app->slots)
        velk_slots_destroy(app->slots);
    app->slots = nullptr;
    velk_platform_stop_done();
    return status;
}
