// The button pictures follow the device each player used last: keyboard key
// caps, a controller's icons or the console's faces under the touch pad, on
// the front end's bar and on the battle HUD's button faces.
#include "app/play/play.h"

#include <cstdio>
#include <cstring>

#include "app/engine/engine_app.h"
#include "app/options/input_map.h"
#include "app/options/option.h"
#include "app/options/settings.h"
#include "app/saves/slots.h"
#include "fe/fe_bar.h"
#include "game/battle.h"
#include "gfx/gfx.h"
#include "platform/pads.h"
#include "platform/platform.h"
#include "ui/hud.h"
#include "ui/padicons.h"

namespace {

// The keys player 2 has in a two-player versus battle.
constexpr char P2_KEYS[] = "wasdfghty";

struct key_name {
    char text[24];
};

// The name of the first key of an action; empty when it has none.
key_name first_key(const velk_input_map *map, int action)
{
    key_name out{};
    const int code = map ? velk_input_map_key(map, action, 0) : -1;
    const char *name = code >= 0 ? velk_key_name(code) : nullptr;
    std::snprintf(out.text, sizeof out.text, "%s", name ? name : "");
    return out;
}

velk_pad_desc desc_of(const velk_pad *pad)
{
    velk_pad_desc d{};
    std::snprintf(d.type_name, sizeof d.type_name, "%s", pad->type_name);
    d.vendor = pad->vendor;
    d.product = pad->product;
    d.south = pad->face_labels;
    std::snprintf(d.name, sizeof d.name, "%.63s", pad->name);
    return d;
}

// Whether any key of `keys` is pressed, counting only player 2's letters
// (p2 1), the others (p2 0), or every key (p2 -1).
bool any_key(const velk_key_bits *keys, int p2)
{
    for (int code = 0; code < VELK_KEY_COUNT; code++) {
        if (!velk_key_bits_test(keys, code))
            continue;
        const bool theirs = code > 0 && code < 128 && std::strchr(P2_KEYS, code) != nullptr;
        if (p2 < 0 || theirs == (p2 == 1))
            return true;
    }
    return false;
}

// The four HUD faces of a side (triangle, circle, cross, square) under a
// scheme, with the faces a rebind gives the pad's buttons and the keys.
void set_faces(int side, const velk_icon_scheme *scheme, const std::int32_t *faces, const char *const keys[4])
{
    static const std::uint32_t BITS[4] = {VELK_PAD_TRIANGLE, VELK_PAD_CIRCLE, VELK_PAD_CROSS, VELK_PAD_SQUARE};
    int buttons[4];
    for (int i = 0; i < 4; i++)
        buttons[i] = velk_padicons_button_of(BITS[i], faces);
    velk_hud_set_faces(side, scheme, buttons, keys);
}

} // namespace

void velk_play_devices_step(velk_play_devices *d, const int keys[2], const int buttons[2], int pads_now,
                            int touch_device, int touched)
{
    const bool any = keys[0] || keys[1] || buttons[0] || buttons[1];
    for (int i = 0; i < 2; i++)
        if (keys[i] || buttons[i])
            d->controller[i] = buttons[i] ? 1 : 0;
    if (!any && pads_now > 0 && !d->pads_before)
        d->controller[0] = 1;
    d->pads_before = pads_now > 0;
    if (any)
        d->touch_latched = 0;
    if (touch_device && !d->touch_seen) {
        d->touch_seen = 1;
        d->touch_latched = 1;
    } else if (touched && !any) {
        d->touch_latched = 1;
    }
}

void velk_play_glyphs(velk_app *app, const velk_key_bits *pressed_keys, std::uint32_t buttons1, std::uint32_t buttons2)
{
    // A headless run's windowless record has the devices a window on the
    // same machine would have without a pad: its keyboard draws key caps.
    velk_platform *p = velk_app_input(app);
    if (!p)
        return;
    velk_play *g = &g_play;
    const bool two = g->versus && !g->front_end;
    const int keys[2] = {any_key(pressed_keys, two ? 0 : -1) ? 1 : 0, two && any_key(pressed_keys, 1) ? 1 : 0};
    const int buttons[2] = {buttons1 ? 1 : 0, two && buttons2 ? 1 : 0};
    velk_play_devices *d = &g->devices;
    velk_play_devices_step(d, keys, buttons, velk_platform_controller_count(p), p->touch_screen,
                           p->touch_began);

    const velk_pad *active = velk_pad_active(&p->pads);
    const velk_pad_desc pad1 = active ? desc_of(active) : velk_pad_desc{};
    velk_padicons_set_hand(!d->controller[0], active ? &pad1 : nullptr, d->touch_latched && p->touch_screen);
    const velk_icon_prefs prefs = velk_option_icon_prefs(app->settings);
    const velk_icon_scheme scheme = velk_padicons_resolve_now(&prefs);
    velk_padicons_set_scheme(&scheme);

    velk_slot *slot = app->slots ? velk_slots_current(app->slots) : nullptr;
    const velk_input_map *map = slot ? &slot->input_map : velk_settings_input_map(app->settings);
    const std::int32_t *faces = slot ? slot->rebind.button : nullptr;
    const bool japanese = velk_settings_menu_confirm(app->settings) == 1;
    const struct {
        int slot, action;
        std::uint32_t bit;
    } icons[VELK_FE_ICON_SLOTS] = {
        {0, VELK_ACTION_BACK, japanese ? VELK_PAD_CROSS : VELK_PAD_CIRCLE},
        {3, VELK_ACTION_CONFIRM, japanese ? VELK_PAD_CIRCLE : VELK_PAD_CROSS},
        {4, VELK_ACTION_ATTACK, VELK_PAD_TRIANGLE},
        {1, VELK_ACTION_PAUSE, VELK_PAD_START},
        {5, VELK_ACTION_MODE_PREV, VELK_PAD_L1},
        {6, VELK_ACTION_MODE_NEXT, VELK_PAD_R1},
        {2, VELK_ACTION_HELP, VELK_PAD_SELECT},
    };
    for (const auto &icon : icons)
        velk_fe_set_icon(icon.slot, first_key(map, icon.action).text, velk_padicons_button_of(icon.bit, faces));

    // The bar keeps clear of the screen's unsafe edges, in drawing units.
    const int width = p->drawable_w > 0 ? p->drawable_w : p->window_w;
    const int draw_w = velk_gfx_width(app->gfx);
    if (width > 0)
        velk_fe_set_safe_x(p->safe_left * draw_w / width, p->safe_right * draw_w / width);

    const key_name k[4] = {first_key(map, VELK_ACTION_ATTACK), first_key(map, VELK_ACTION_MOVE1),
                           first_key(map, VELK_ACTION_MOVE2), first_key(map, VELK_ACTION_DODGE)};
    const char *const keys1[4] = {k[0].text, k[1].text, k[2].text, k[3].text};
    const int human = g->battle ? g->battle->human & 1 : 0;
    set_faces(human, &scheme, faces, keys1);
    if (!two) {
        set_faces(human ^ 1, &scheme, faces, keys1);
        return;
    }
    // Player 2: the fixed keys, their own pad and the device they used last.
    static const char *const KEYS2[4] = {"H", "G", "T", "F"};
    const int s2 = velk_pad_player(&p->pads, 1);
    const velk_pad_desc pad2 = s2 >= 0 ? desc_of(&p->pads.pads[s2]) : velk_pad_desc{};
    const velk_icon_scheme scheme2 = velk_padicons_resolve(&prefs, !d->controller[1], s2 >= 0 ? &pad2 : nullptr);
    set_faces(human ^ 1, &scheme2, nullptr, KEYS2);
}
