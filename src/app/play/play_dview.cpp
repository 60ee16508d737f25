// The engine's side of the Dance View: its round started from the front end
// or --dview, its ticks in place of the battle's, its pause and input, the
// camera it places, its panel, and the way back to its select screen.
#include "app/play/play_modes.h"

#include <cstring>

#include "app/engine/engine_app.h"
#include "app/options/input_map.h"
#include "app/options/settings.h"
#include "app/play/play.h"
#include "app/saves/slots.h"
#include "audio/music.h"
#include "fe/dview.h"
#include "fe/fe_bar.h"
#include "game/battle.h"
#include "game/content.h"
#include "game/keys.h"
#include "platform/platform.h"
#include "round/setup.h"
#include "util/log.h"

namespace {

struct dview_engine {
    velk_dview view;
    velk_pause_menu pause;
    // The panel's buttons from the input step: those held at the last input,
    // and those pressed since the last tick (a press between two ticks still
    // counts once; a hold reads as held on every tick of a frame).
    std::uint32_t held, fresh;
    std::uint8_t pending; // the round is loading: start the view once it is in
    std::uint8_t leave;   // the view asked to be left
    std::uint8_t quit;    // the pause's quit row
    std::uint8_t loaded;  // the font and art are loaded
};

dview_engine g_dv;

bool on()
{
    return g_dv.view.active && g_play.battle && g_play.battle->dview && !g_play.loading && !g_play.page_up;
}

// Back to the Dance View's select screen.
void leave(velk_app *app)
{
    velk_play *g = &g_play;
    g_dv.quit = g_dv.leave = 0;
    g_dv.held = g_dv.fresh = 0;
    g_dv.pause.open = 0;
    g_dv.view.active = 0;
    app->dview_on = 0;
    g->setup.dview = 0;
    g->setup.camera_elsewhere = 0;
    if (g->music)
        velk_music_stop(g->music);
    g->song = -1;
    if (velk_platform *sound = velk_app_sound(app)) {
        velk_platform_stop_voices(sound);
        velk_platform_set_audio_hold(sound, 0, 0);
    }
    velk_slot *slot = app->slots ? velk_slots_current(app->slots) : nullptr;
    velk_fe_init(&g->fe, slot ? &slot->records : nullptr, 1);
    velk_fe_open_dance_view(&g->fe);
    g->front_end = 1;
    velk_menu_music_init(&g->menu_music, 1);
    g->fe_acc1 = g->fe_acc2 = 0;
    g->p1_acc = g->p2_acc = 0;
}

} // namespace

void velk_play_dview_boot(velk_app *app)
{
    if (g_dv.loaded)
        velk_dview_free(&g_dv.view, app->gfx);
    std::memset(&g_dv, 0, sizeof g_dv);
    velk_dview_load(&g_dv.view, app->store, app->gfx);
    g_dv.loaded = 1;
    velk_fe_set_button_sheet(g_dv.view.art);
}

void velk_play_dview_words(const velk_exe *words)
{
    velk_pause_init_view(&g_dv.pause, words);
}

void velk_play_dview_close(velk_app *app)
{
    if (g_dv.loaded) {
        velk_fe_set_button_sheet(0);
        velk_dview_free(&g_dv.view, app ? app->gfx : nullptr);
    }
    g_dv.loaded = 0;
    g_dv.view.active = 0;
    g_dv.pending = 0;
}

int velk_play_dview_begin(velk_app *app, int dancer, int costume)
{
    velk_play *g = &g_play;
    velk_battle *b = g->battle;
    if (!velk_content_character_id(dancer)) {
        velk_log_at(VELK_LOG_ERROR, "dance view: there is no dancer %d\n", dancer);
        return 0;
    }
    if (velk_platform *sound = velk_app_sound(app))
        velk_platform_stop_voices(sound);
    g->dancer = dancer;
    g->difficulty = velk_settings_difficulty(app->settings);
    velk_battle_free(b);
    velk_battle_start(b, app->store, g->seed, dancer, g->difficulty, velk_battle_vs_stage(dancer));
    velk_battle_set_human_costume(b, costume);
    velk_battle_set_dview(b);
    g->setup.dview = 1;
    g->practice = g->versus = g->free_play = 0;
    g_dv.view.active = 0;
    g_dv.pause.open = 0;
    g_dv.quit = g_dv.leave = 0;
    g_dv.held = g_dv.fresh = 0;
    g_dv.pending = 1;
    g->front_end = 0;
    velk_play_round_begin(app, app->music, -1, 0);
    return 1;
}

int velk_play_dview_on()
{
    return on() ? 1 : 0;
}

int velk_play_dview_frame(velk_app *app)
{
    velk_play *g = &g_play;
    velk_battle *b = g->battle;
    if (!b->dview) {
        // Another battle took the record: nothing of the view stays.
        if (g->setup.dview || g_dv.view.active || g_dv.pending) {
            app->dview_on = 0;
            g->setup.dview = 0;
            g_dv.view.active = g_dv.pending = 0;
            g_dv.pause.open = 0;
        }
        return 0;
    }
    if (g_dv.pending && !g->loading && !g->page_up) {
        g_dv.pending = 0;
        velk_dview_start(&g_dv.view, b, &g->setup);
    }
    if (g_dv.view.active && (g_dv.quit || g_dv.leave)) {
        leave(app);
        return 1;
    }
    app->dview_on = static_cast<std::uint8_t>(on());
    g->setup.camera_elsewhere = static_cast<std::uint8_t>(on() && velk_dview_places_camera(&g_dv.view));
    return 0;
}

int velk_play_dview_tick(velk_app *app, velk_battle *b)
{
    velk_play *g = &g_play;
    b->dancer_roam = velk_settings_dancer_roam(app->settings);
    const int left = velk_dview_step(&g_dv.view, g_dv.held | g_dv.fresh, b, &g->setup);
    g_dv.fresh = 0;
    if (left) {
        g_dv.leave = 1;
        return 1;
    }
    if (g->music && !g->music_waits && velk_music_finished(g->music))
        velk_play_round_music(g->music, app->music, b->stage, &g->song);
    return 0;
}

void velk_play_dview_camera(velk_app *app)
{
    if (on() && velk_dview_places_camera(&g_dv.view) && !app->freecam)
        velk_dview_camera(&g_dv.view, &g_play.setup);
}

void velk_play_dview_draw(velk_app *app)
{
    if (on())
        velk_dview_draw(&g_dv.view, app->gfx);
}

int velk_play_dview_input(velk_app *app, const velk_input_map *map, const velk_key_bits *held_keys)
{
    velk_play *g = &g_play;
    if (!on())
        return 0;
    velk_pause_menu *m = &g_dv.pause;
    std::uint32_t panel = 0;
    if (m->open) {
        const int choice = velk_pause_tick(m, g->p1_pressed);
        velk_play_ui_cue(g->fe_sfx, m->cue);
        m->cue = 0;
        if (choice == VELK_PAUSE_QUIT) {
            g_dv.quit = 1;
            velk_play_ui_cue(g->fe_sfx, VELK_PAUSE_CUE_CONFIRM);
        }
    } else if (g->p1_pressed & VELK_PAD_START) {
        velk_pause_open(m);
        velk_play_ui_cue(g->fe_sfx, m->cue ? m->cue : VELK_PAUSE_CUE_OPEN);
        m->cue = 0;
    } else if (!g_dv.quit) {
        const std::uint32_t strip = VELK_PAD_START | VELK_PAD_SELECT | VELK_PAD_L1 | VELK_PAD_R1 | VELK_PAD_L2 |
                                    VELK_PAD_R2;
        std::uint32_t bits = velk_settings_menu_buttons(app->settings, g->p1_held) & ~strip;
        if ((g->p1_held & VELK_PAD_R1) || velk_input_map_action(map, held_keys, VELK_ACTION_MODE_PREV))
            bits |= VELK_DVIEW_OUT;
        if ((g->p1_held & VELK_PAD_R2) || velk_input_map_action(map, held_keys, VELK_ACTION_MODE_NEXT))
            bits |= VELK_DVIEW_IN;
        if (g_dv.view.menu && !g_dv.view.free) {
            static const struct {
                int action;
                std::uint32_t bit;
            } MENU[5] = {{VELK_ACTION_MENU_UP, VELK_PAD_UP},
                         {VELK_ACTION_MENU_DOWN, VELK_PAD_DOWN},
                         {VELK_ACTION_MENU_LEFT, VELK_PAD_LEFT},
                         {VELK_ACTION_MENU_RIGHT, VELK_PAD_RIGHT},
                         {VELK_ACTION_CONFIRM, VELK_PAD_CROSS}};
            for (const auto &k : MENU)
                if (velk_input_map_action(map, held_keys, k.action))
                    bits |= k.bit;
        }
        panel = bits;
    }
    g_dv.fresh |= panel & ~g_dv.held;
    g_dv.held = panel;
    g->p1_pressed = g->p1_held = g->p2_pressed = g->p2_held = 0;
    return 1;
}

void velk_play_dview_wheel(int steps)
{
    if (on() && !g_dv.pause.open)
        velk_dview_wheel(&g_dv.view, steps);
}

void velk_play_dview_tap(int id)
{
    if (on() && !g_dv.pause.open && g_dv.view.menu)
        velk_dview_tap(&g_dv.view, id);
}

const velk_pause_menu *velk_play_dview_pause()
{
    return on() && g_dv.pause.open ? &g_dv.pause : nullptr;
}

const velk_dview *velk_play_dview_view()
{
    return g_dv.view.active ? &g_dv.view : nullptr;
}
