// The paused frame: the frozen picture captured once with and without the
// debug overlay and shown as a still (or, over a battle on a GPU screen layer,
// drawn again at the flat layer's size), the console over it, automation
// while paused, single steps from the console or the step key, the way out.
#include "app/engine/paused.h"

#include <cstdio>
#include <cstring>

#include "app/console/console.h"
#include "app/console/debugd.h"
#include "app/engine/engine_app.h"
#include "app/engine/present.h"
#include "app/engine/shot.h"
#include "app/options/input_map.h"
#include "app/options/settings.h"
#include "app/play/debug_freeze.h"
#include "app/play/freecam.h"
#include "app/play/notice.h"
#include "app/play/play.h"
#include "app/pointer/pointer.h"
#include "app/saves/slots.h"
#include "game/keys.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "script/auto.h"
#include "ui/data.h"
#include "util/log.h"
#include "util/mem.h"

velk_paused_state g_paused;

namespace {

constexpr int PRESENT_EVERY = 30;
constexpr int KEY_CONSOLE = '`';
constexpr int KEY_F5 = VELK_KEY_F1 + 4;
constexpr int KEY_F6 = VELK_KEY_F1 + 5;
constexpr int KEY_F7 = VELK_KEY_F1 + 6;
constexpr int KEY_F8 = VELK_KEY_F1 + 7;
constexpr int KEY_F9 = VELK_KEY_F1 + 8;
constexpr std::uint64_t ERROR_LINE_NOTICE_US = 2000000;
constexpr std::uint64_t STEP_FIRST_US = 300000, STEP_NEXT_US = 100000;

velk_debug_freeze g_freeze;

const velk_input_map *input_map(const velk_app *app)
{
    velk_slot *slot = app->slots ? velk_slots_current(app->slots) : nullptr;
    return slot ? &slot->input_map : velk_settings_input_map(app->settings);
}

// The pressed keys less every key the input map gives to a game action.
velk_key_bits debug_keys_of(const velk_app *app, const velk_key_bits *pressed)
{
    velk_key_bits k = *pressed;
    const velk_input_map *map = input_map(app);
    for (int code = 0; code < VELK_KEY_COUNT; code++)
        if (velk_key_bits_test(&k, code) && map && velk_input_map_bound(map, code))
            velk_key_bits_set(&k, code, false);
    return k;
}

void free_pictures(velk_paused_state *st)
{
    velk_free(st->picture);
    velk_free(st->layered);
    velk_free(st->composed);
    st->picture = st->layered = st->composed = nullptr;
    st->width = st->height = 0;
}

// The three pictures for the renderer's size; 0 when they cannot be had.
int ensure_pictures(velk_paused_state *st, int w, int h)
{
    if (st->picture && st->width == w && st->height == h)
        return 1;
    free_pictures(st);
    if (w < 1 || h < 1)
        return 0;
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    st->picture = static_cast<std::uint32_t *>(velk_calloc(n, sizeof(std::uint32_t)));
    st->layered = static_cast<std::uint32_t *>(velk_calloc(n, sizeof(std::uint32_t)));
    st->composed = static_cast<std::uint32_t *>(velk_calloc(n, sizeof(std::uint32_t)));
    if (!st->picture || !st->layered || !st->composed) {
        free_pictures(st);
        return 0;
    }
    st->width = w;
    st->height = h;
    return 1;
}

// The picture chosen for showing: plain when the overlay is hidden or the
// plain picture asked for, else the one with the overlay.
const std::uint32_t *chosen(const velk_paused_state *st)
{
    return st->layer_hidden || st->plain ? st->picture : st->layered;
}

// Whether the frozen picture is presented at the flat layer's size: over a
// battle (not the front end), without automation (its views and screenshots
// read the held pictures), on a renderer with a screen layer and a flat layer
// of a known size. The battle is then drawn again for each present, the
// console in the screen layer at the window's own resolution.
bool at_layer_size(const velk_app *app, const velk_paused_state *st, bool front_end)
{
    int lw = 0, lh = 0;
    velk_app_flat_layer(&lw, &lh);
    return !front_end && !st->layer_refused && !velk_auto_active() && !app->headless &&
           velk_gfx_screen_layer(app->gfx) && lw >= 1 && lh >= 1;
}

void draw_layer(velk_app *app)
{
    const velk_battle *b = velk_play_battle();
    velk_debug_layer_draw(app->gfx, b, b ? &app->scene.view.desc : nullptr, !g_play.front_end, g_play.fe.screen,
                          static_cast<int>(app->frame));
}

// The capture: audio paused and the picture presented at once; unless it is
// presented at the layer's size, the renderer's picture is held plain and
// with the debug overlay drawn onto it.
void capture(velk_app *app, velk_paused_state *st)
{
    st->captured = 1;
    st->present_countdown = 0;
    if (app->platform)
        velk_platform_set_audio_paused(app->platform, 1);
    if (st->at_layer)
        return;
    velk_gfx *gfx = app->gfx;
    const int w = velk_gfx_pixel_width(gfx), h = velk_gfx_pixel_height(gfx);
    const std::uint32_t *now = velk_gfx_pixels(gfx);
    if (!now || !ensure_pictures(st, w, h))
        return;
    const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * sizeof(std::uint32_t);
    std::memcpy(st->picture, now, bytes);
    draw_layer(app);
    const std::uint32_t *layered = velk_gfx_pixels(gfx);
    if (layered)
        std::memcpy(st->layered, layered, bytes);
}

void close_console(velk_app *app, velk_paused_state *st)
{
    st->console_open = 0;
    if (st->plain) {
        st->plain = 0;
        app->paused = 0;
    }
}

// The console over the frozen picture: opened and closed by its key (its
// own, not the debug keys: a game paused from the console or the control
// socket gets it without the debug tools), edited and fed the log while
// open; with it closed, h (a debug key) hides the overlay.
void console_keys(velk_app *app, velk_paused_state *st, const velk_key_bits *keys)
{
    velk_platform *p = app->platform;
    if (!p)
        return;
    const velk_input_map *map = input_map(app);
    const bool esc = velk_key_bits_test(&p->keys_pressed, VELK_KEY_ESCAPE);
    const bool console_key = velk_key_bits_test(&p->keys_pressed, KEY_CONSOLE) &&
                             !(map && velk_input_map_bound(map, KEY_CONSOLE));
    if (console_key || p->console_key) {
        if (st->console_open) {
            close_console(app, st);
        } else if (!esc) {
            st->console_open = 1;
            velk_console_scroll(&g_con, -g_con.scroll);
        }
        p->console_key = 0;
        p->text[0] = 0;
        return;
    }
    if (st->console_open) {
        if (esc) {
            close_console(app, st);
            return;
        }
        if (velk_key_bits_test(&p->keys_pressed, KEY_F9) && !(map && velk_input_map_bound(map, KEY_F9))) {
            if (g_con.live) {
                st->console_open = 0;
                app->paused = 0;
            } else {
                st->plain = static_cast<std::uint8_t>(!st->plain);
            }
            return;
        }
        velk_play_console_edit(app);
        velk_play_log_pump(velk_platform_micros());
        return;
    }
    if (velk_key_bits_test(keys, 'h'))
        st->layer_hidden = static_cast<std::uint8_t>(!st->layer_hidden);
}

// Every 30 iterations the picture is presented (each present pumps the
// events); the others only poll input. At the layer's size the battle is
// drawn again, its frame's end putting the open console into the screen
// layer, with the debug overlay unless hidden; where no battle picture can be
// drawn (credits, a loading page) the whole picture is captured instead.
// Otherwise the held still is presented through the back end in use, the
// console composed onto it while open.
void present(velk_app *app, velk_paused_state *st)
{
    velk_platform *p = app->platform;
    if (!p)
        return;
    if (st->present_countdown > 0) {
        st->present_countdown--;
        velk_platform_poll_input(p);
        return;
    }
    st->present_countdown = PRESENT_EVERY - 1;
    if (st->at_layer) {
        if (velk_play_battle_picture(app)) {
            if (!st->layer_hidden && !st->plain)
                draw_layer(app);
            velk_present_frame(p, app->gfx);
            return;
        }
        st->at_layer = 0;
        st->layer_refused = 1;
        capture(app, st);
        st->present_countdown = PRESENT_EVERY - 1;
    }
    if (!st->picture) {
        velk_present_frame(p, app->gfx);
        return;
    }
    const std::uint32_t *shown = chosen(st);
    if (st->console_open) {
        std::memcpy(st->composed, shown,
                    static_cast<std::size_t>(st->width) * static_cast<std::size_t>(st->height) * sizeof(std::uint32_t));
        velk_console_compose(&g_con, st->composed, st->width, st->height);
        shown = st->composed;
    }
    velk_present_still(p, app->gfx, shown, st->width, st->height);
}

// The picture presented while paused, read back as the live loop's shots are
// (velk_present_read): the held still, with the console while it is open,
// else the frame drawn again.
void write_still(velk_app *app, const velk_paused_state *st, const char *path)
{
    const std::uint32_t *still =
        st->at_layer || !st->picture ? nullptr : st->console_open && st->composed ? st->composed : chosen(st);
    int w = 0, h = 0;
    std::uint32_t *pixels = velk_present_read(app->platform, app->gfx, still, st->width, st->height, &w, &h);
    velk_app_save_shot(app, path, pixels, w, h);
}

// Automation while paused: the view names the picture "frozen" (or
// "console"); console lines run, keys go into the pressed keys, text into
// the typed text, a screenshot is written from the still. 1 to quit.
int automation(velk_app *app, velk_paused_state *st)
{
    if (!velk_auto_active())
        return 0;
    velk_auto_view view{};
    view.loop = app->frame;
    view.screen = st->console_open ? "console" : "frozen";
    view.battle = velk_play_battle();
    velk_auto_frame frame;
    velk_auto_step(&view, &frame);
    for (const char *line = frame.console; *line;) {
        const char *end = std::strchr(line, '\n');
        const std::size_t len = end ? static_cast<std::size_t>(end - line) : std::strlen(line);
        // Run as the live loop runs a script's line: whole or not at all (a
        // line longer than the console takes is refused, never cut and
        // run), and writing only under the engine's folders.
        char text[sizeof frame.console];
        std::snprintf(text, sizeof text, "%.*s", static_cast<int>(len), line);
        char reply[VELK_DEBUGD_REPLY];
        velk_app_script_console(text, reply, sizeof reply);
        line += len + (end ? 1 : 0);
    }
    std::fflush(stdout);
    velk_platform *p = app->platform;
    if (p) {
        for (int i = 0; i < 8 && frame.keys[i]; i++)
            velk_key_bits_set(&p->keys_pressed, static_cast<unsigned char>(frame.keys[i]), true);
        const std::size_t have = std::strlen(p->text), add = std::strlen(frame.text);
        if (add && have + add < sizeof p->text)
            std::memcpy(p->text + have, frame.text, add + 1);
    }
    if (frame.touch_phase != VELK_AUTO_TOUCH_NONE)
        velk_app_auto_touch(app, frame.touch_phase, frame.touch_x, frame.touch_y);
    if (frame.shot[0])
        write_still(app, st, frame.shot);
    return frame.quit;
}

// Leaving the pause: after a step request only the capture is let go (the
// audio stays paused, the pictures kept for the next capture); otherwise the
// console's freeze closes unless it is live, the audio resumes and the
// pictures and the renderer's read-back are freed.
void leave(velk_app *app, velk_paused_state *st)
{
    st->layer_refused = 0;
    if (app->steps > 0) {
        st->captured = 0;
        return;
    }
    if (!g_con.live)
        st->console_open = 0;
    st->plain = 0;
    st->captured = 0;
    if (app->platform)
        velk_platform_set_audio_paused(app->platform, 0);
    free_pictures(st);
    velk_gfx_release_readback(app->gfx);
    velk_platform_reset_clock();
}

} // namespace

std::uint32_t velk_paused_console_mask()
{
    const std::uint8_t bits[7] = {g_con.dancer_hidden[0], g_con.dancer_hidden[1], g_con.hud_off, g_con.light_off,
                                  g_con.shadows_off,      g_con.fog_off,          g_con.stage_off};
    std::uint32_t mask = 0;
    for (int i = 0; i < 7; i++)
        mask |= bits[i] ? 1u << i : 0u;
    return mask;
}

int velk_paused_debug_keys(velk_app *app, const velk_key_bits *keys, int tools_on)
{
    if (!tools_on)
        return 0;
    int changed = 0;
    if (velk_key_bits_test(keys, KEY_F5)) {
        app->auto_on = static_cast<std::uint8_t>(!app->auto_on);
        std::printf("debug: autoplay %s\n", app->auto_on ? "on" : "off");
        changed = 1;
    }
    if (velk_key_bits_test(keys, KEY_F6)) {
        app->autoplay_level = app->autoplay_level >= 1 && app->autoplay_level < 3 ? app->autoplay_level + 1 : 1;
        static const char *const NAMES[3] = {"LOW ", "GOOD ", "BEST "};
        std::printf("debug: autoplay level %s\n", NAMES[app->autoplay_level - 1]);
        changed = 1;
    }
    if (velk_key_bits_test(keys, KEY_F7)) {
        app->freecam = static_cast<std::uint8_t>(!app->freecam);
        changed = 1;
    }
    std::fflush(stdout);
    return changed;
}

int velk_paused_step_key(velk_paused_state *st, int pressed, int held, std::uint64_t now_us)
{
    if (pressed) {
        st->step_repeat_us = now_us + STEP_FIRST_US;
        return 1;
    }
    if (held && now_us >= st->step_repeat_us) {
        st->step_repeat_us = now_us + STEP_NEXT_US;
        return 1;
    }
    return 0;
}

void velk_app_paused_release(velk_app *)
{
    free_pictures(&g_paused);
    g_paused.captured = 0;
    g_paused.at_layer = 0;
    g_paused.layer_refused = 0;
    g_paused.console_open = 0;
    g_paused.plain = 0;
}

int velk_app_debug_keys(velk_app *app, int tools_on, int battle_in_play, int prompt_up)
{
    velk_platform *p = app->platform;
    if (!p)
        return 0;
    if (!tools_on) {
        p->console_key = 0;
        return 0;
    }
    const velk_input_map *map = input_map(app);
    if (!app->paused && (p->console_key || (velk_key_bits_test(&p->keys_pressed, KEY_CONSOLE) &&
                                            !(map && velk_input_map_bound(map, KEY_CONSOLE))))) {
        g_paused.console_open = 1;
        if (!g_con.live)
            app->paused = 1;
        velk_console_scroll(&g_con, -g_con.scroll);
        p->text[0] = 0;
        p->console_key = 0;
        std::printf("debug: console\n");
        std::fflush(stdout);
        return 0;
    }
    velk_key_bits keys = debug_keys_of(app, &p->keys_pressed);
    if (!battle_in_play) {
        velk_key_bits_set(&keys, KEY_F9, false);
        velk_key_bits_set(&keys, 'r', false);
        app->paused = 0;
    } else if (prompt_up) {
        velk_key_bits_set(&keys, 'r', false);
    }
    const int polled = velk_debug_poll(&g_freeze, &keys, VELK_KEY_COUNT, &app->paused);
    if (velk_key_bits_test(&keys, KEY_F9))
        velk_key_bits_set(&p->keys_pressed, KEY_F9, false);
    if (battle_in_play)
        velk_paused_debug_keys(app, &keys, 1);
    if (velk_key_bits_test(&keys, KEY_F8)) {
        app->errors_on = static_cast<std::uint8_t>(!app->errors_on);
        std::printf("debug: error line %s\n", app->errors_on ? "on" : "off");
        std::fflush(stdout);
        velk_notice_set(velk_tr_text(app->errors_on ? "notice.error_line_on" : "notice.error_line_off"), nullptr,
                        nullptr);
        g_play.notice.until_us = velk_platform_micros() + ERROR_LINE_NOTICE_US;
    }
    return polled == 1 && battle_in_play && !prompt_up;
}

int velk_app_paused_frame(velk_app *app)
{
    velk_paused_state *st = &g_paused;
    if (!app->paused || app->headless) {
        if (st->captured || st->picture)
            leave(app, st);
        return -1;
    }
    velk_platform *p = app->platform;
    const int tools = velk_debug_tools_on();

    // Settings changed while paused are applied; the picture wants drawing again.
    if (velk_settings_revision(app->settings) != app->settings_revision) {
        velk_app_settings(app, 0, 0);
        st->redraw_request = 1;
    }
    const bool fe = g_play.front_end != 0;
    // How the picture is presented; a change of it takes the picture anew.
    const bool layer = at_layer_size(app, st, fe);
    if (st->captured && layer != (st->at_layer != 0))
        st->captured = 0;
    st->at_layer = layer;

    // Keys while captured: the debug keys behind the debug tools; the free
    // camera taken over or let go outside the front end.
    velk_key_bits keys{};
    if (p && tools)
        keys = debug_keys_of(app, &p->keys_pressed);
    bool redraw = false;
    if (st->captured && !st->console_open && !fe)
        redraw = velk_paused_debug_keys(app, &keys, tools) != 0;
    if (!fe && velk_app_freecam_switch(app))
        redraw = true;

    // A redraw over the front end takes the picture again; a change of the
    // console's display switches applies the settings.
    if (st->redraw_request && st->captured) {
        if (fe)
            st->captured = 0;
        redraw = true;
    }
    const std::uint32_t mask = velk_paused_console_mask();
    if (mask != st->console_mask && st->captured) {
        velk_app_settings(app, 0, 0);
        redraw = true;
    }
    st->console_mask = mask;
    st->redraw_request = 0;

    // The mouse's look, and the free camera flying over the frozen round
    // (not while the console takes the keys).
    velk_app_pointer_show(app, velk_play_menus_up());
    const bool flew = st->captured && !fe && app->freecam && !st->console_open && velk_app_freecam_step(app);
    redraw = redraw || flew;
    // The battle's picture drawn again where it changed: at the layer's size
    // presented at once, else taken anew.
    if (st->captured && !fe && redraw) {
        if (st->at_layer)
            st->present_countdown = 0;
        else if (velk_play_battle_picture(app))
            st->captured = 0;
    }

    if (!st->captured)
        capture(app, st);

    console_keys(app, st, &keys);
    present(app, st);
    if (automation(app, st))
        return 1;

    // Pause requests: F9 through the poller (the debug keys only), the
    // console's resume and steps.
    if (!st->console_open && tools)
        velk_debug_poll(&g_freeze, &keys, VELK_KEY_COUNT, &app->paused);
    if (g_con.pause_request == 0) {
        app->paused = 0;
        st->captured = 0;
        g_con.pause_request = -1;
    }
    if (g_con.step_request > 0) {
        app->paused = 0;
        st->captured = 0;
        app->steps += g_con.step_request;
        g_con.step_request = 0;
    }
    if (p && velk_platform_quit(p))
        return 1;

    // The step key.
    if (app->paused && tools && p &&
        velk_paused_step_key(st, velk_key_bits_test(&keys, 'n'), velk_key_bits_test(&p->keys_held, 'n'),
                             velk_platform_micros())) {
        app->paused = 0;
        st->captured = 0;
        app->steps = 1;
    }
    if (!app->paused)
        leave(app, st);
    app->frame++;
    velk_platform_delay(st->at_layer && flew ? 1 : 16);
    return 0;
}
