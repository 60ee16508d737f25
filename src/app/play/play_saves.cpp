// The engine's side of the saves screen: opened at boot and from the menu,
// fed the pad bits and typed text, its cues played, the slots saved when it
// asks and the current slot taken after a switch.
#include <cstdio>

#include "app/engine/engine_app.h"
#include "app/options/page_rows.h"
#include "app/play/play.h"
#include "app/saves/slot_screen.h"
#include "app/saves/slots.h"
#include "game/battle.h"
#include "platform/platform.h"
#include "util/log.h"

void velk_play_take_slot(velk_app *app)
{
    velk_play *g = &g_play;
    velk_slot *slot = app->slots ? velk_slots_current(app->slots) : nullptr;
    app->slot = slot;
    velk_battle_set_mods(slot ? &slot->mods : nullptr);
    velk_battle_set_records(slot ? &slot->records : nullptr);
    g->fe.records = slot ? &slot->records : nullptr;
    velk_page_values_set_rebind(slot ? &slot->rebind : nullptr);
    velk_page_values_set_input(slot ? &slot->input_map : nullptr);
}

void velk_play_saves_boot(velk_app *app)
{
    velk_slot_screen *s = &g_play.saves;
    velk_slot_screen_open(s, app->slots);
    if (!app->pick_slot)
        s->open = 0;
    // A direct battle has no front end to show the question in.
    if (g_play.front_end)
        velk_slot_screen_open_restore(s, app->slots, !app->pick_slot);
}

void velk_play_saves_open(velk_app *app)
{
    velk_slot_screen_open(&g_play.saves, app->slots);
}

static void saves_write(velk_app *app)
{
    if (!app->slots)
        return;
    if (velk_slots_save(app->slots, app->slot_dir))
        velk_log("slots: saved in %s", app->slot_dir);
    else
        velk_log_at(VELK_LOG_ERROR, "could not write the slots in %s\n", app->slot_dir);
}

int velk_play_saves_input(velk_app *app, const velk_key_bits *pressed_keys, int ticks)
{
    velk_play *g = &g_play;
    velk_slot_screen *s = &g->saves;
    velk_platform *p = app->platform;
    const int typing = velk_slot_screen_typing(s);
    if (p && typing != g->saves_keyboard) {
        velk_platform_name_keyboard(p, typing);
        g->saves_keyboard = static_cast<std::uint8_t>(typing);
    }
    if (!s->open)
        return 0;
    if (p && s->keyboard_asked && typing) {
        velk_platform_name_keyboard(p, 1);
        s->keyboard_asked = 0;
    }
    // The front end's animations run on under the screen.
    for (int t = 0; t < ticks; t++)
        velk_fe_tick2(&g->fe, 0, 0);
    if (typing) {
        const int enter = velk_key_bits_test(pressed_keys, VELK_KEY_ENTER);
        const int escape = velk_key_bits_test(pressed_keys, VELK_KEY_ESCAPE);
        char *text = p ? p->text : g->typed;
        velk_slot_screen_type(s, text, p ? p->edit_keys & 1 : 0, enter, escape);
        text[0] = 0;
        velk_play_ui_cue(g->fe_sfx, s->cue);
        if (s->save_asked)
            saves_write(app);
        if (enter || escape)
            g->p1_pressed = 0;
    }
    if (velk_slot_screen_input(s, g->p1_pressed)) {
        velk_play_ui_cue(g->fe_sfx, s->cue);
        if (s->save_asked)
            saves_write(app);
        if (s->switched) {
            velk_slots_autosave(app->slots);
            velk_play_take_slot(app);
        }
    }
    g->p1_pressed = g->p1_held = g->p2_pressed = g->p2_held = 0;
    g->fe_acc1 = g->fe_acc2 = 0;
    return 1;
}
