// The touch pad in the running game: each iteration the fingers go to the
// pad (or its layout editor) in the pad's own space, its buttons become
// player 1's pad bits, and the frame's end draws the touch bar, the pad and
// the editor; the editor's blocks are kept in the settings.
#include "app/pointer/touch_play.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/engine/engine_app.h"
#include "app/options/display_choices.h"
#include "app/options/option_screen.h"
#include "app/options/settings.h"
#include "app/play/play.h"
#include "app/pointer/pointer.h"
#include "app/saves/slots.h"
#include "fe/fe_bar.h"
#include "game/battle.h"
#include "game/keys.h"
#include "gfx/gfx.h"
#include "platform/pads.h"
#include "platform/platform.h"
#include "script/auto.h"
#include "ui/data.h"
#include "util/log.h"

namespace {

// Applies only on the screen layer; without it the touch space takes the drawing's own size (see
// space_of).
constexpr int SPACE = 256; // touch units across the drawable's shorter side

// The single state behind all the velk_app_touch_* functions below; the velk_touch_play_*
// functions never name it and work on whichever state they are handed.
velk_touch_play g_touch;
bool g_request;        // the option page asked for the editor
// Set in the step that closes the editor and cleared in the first later step that finds neither
// the mouse nor a finger down.
bool g_wait_up;        // the editor closed: the pointer rests until all is up
// -1 means not read yet, so velk_app_touch_reset makes the next step read both variables again.
int g_env_edit = -1;   // VELK_TOUCH_EDIT, read once
int g_env_log = -1;    // VELK_TOUCH_LOG, read once
// -1 equals no real value, so the first step after a reset always reports. The third entry is the
// orientation last seen, 1 for portrait.
int g_device[3] = {-1, -1, -1}; // kind, controller, what the settings were told

bool env_one(const char *name)
{
    // An unset variable and any text other than exactly "1" both count as off.
    const char *v = std::getenv(name);
    return v && std::strcmp(v, "1") == 0;
}

// Touch space to drawable pixels, and back.
float to_drawable_x(const velk_touch_play *t, float x)
{
    const velk_touch_frame &g = t->geo;
    // On the layer the touch space spans the whole drawable, so a plain ratio is enough. Off it
    // the space spans only the picture, so the picture's offset has to be added as well. The max
    // with 1 keeps a size of zero from dividing.
    if (t->on_layer)
        return x * static_cast<float>(g.drawable_w) / static_cast<float>(std::max(t->space_w, 1));
    return g.pic_x + x * static_cast<float>(g.pic_w) / static_cast<float>(std::max(g.draw_w, 1));
}

float to_drawable_y(const velk_touch_play *t, float y)
{
    const velk_touch_frame &g = t->geo;
    if (t->on_layer)
        return y * static_cast<float>(g.drawable_h) / static_cast<float>(std::max(t->space_h, 1));
    return g.pic_y + y * static_cast<float>(g.pic_h) / static_cast<float>(std::max(g.draw_h, 1));
}

// Has to run before margins, take_fingers and the editor, which all read on_layer, portrait and
// the space's size.
void space_of(velk_touch_play *t, const velk_touch_frame *in)
{
    const int dw = in->drawable_w, dh = in->drawable_h;
    // Only a phone can be portrait; a square drawable counts as landscape.
    t->portrait = in->phone && dh > dw;
    // Every size must be positive, which is what allows the divisions by dw and dh below to go
    // without a guard.
    t->on_layer = in->layer && dw > 0 && dh > 0 && in->pic_w > 0 && in->pic_h > 0 && in->window_w > 0 &&
                  in->window_h > 0;
    if (t->on_layer) {
        // The shorter side gets 256 units and the longer one grows in proportion, cut to a whole
        // number. A 1920x1080 drawable gives 256 * 1920 / 1080 = 455 by 256; a portrait phone of
        // 1080x2400 gives 256 by 568.
        t->space_w = t->portrait ? SPACE : SPACE * dw / dh;
        t->space_h = t->portrait ? SPACE * dh / dw : SPACE;
        // Drawable pixels per touch unit: 1080 / 256 is about 4.22.
        t->scale = static_cast<float>(std::min(dw, dh)) / SPACE;
    } else {
        // Without the layer the pad is drawn into the game's own picture, so one touch unit is one
        // drawing pixel.
        t->space_w = in->draw_w;
        t->space_h = in->draw_h;
        t->scale = 1.0f;
    }
}

// The reserved band, the density and the insets, all in touch space.
void margins(const velk_touch_play *t, const velk_touch_frame *in)
{
    const int dw = std::max(in->drawable_w, 1), dh = std::max(in->drawable_h, 1);
    // The band is measured from the top down and 0 reserves nothing. In portrait it ends at the
    // picture's lower edge: with a 1080x2400 drawable and a picture ending at pixel 910, 910 * 568
    // / 2400 gives 215 units. In landscape only a hinge across the screen reserves one.
    int area = 0;
    if (t->on_layer) {
        if (t->portrait)
            area = (in->pic_y + in->pic_h) * t->space_h / dh;
        else if (in->hinge_bottom > 0)
            area = in->hinge_bottom * t->space_h / dh;
    }
    velk_touch_overlay_set_area(area);
    velk_touch_overlay_set_density(in->mobile && t->on_layer ? in->display_scale * SPACE / std::min(dw, dh) : 0.0f);
    if (t->on_layer) {
        velk_touch_overlay_set_insets(in->safe[0] * t->space_w / dw, in->safe[1] * t->space_h / dh,
                                      in->safe[2] * t->space_w / dw, in->safe[3] * t->space_h / dh);
    } else if (in->pic_w > 0 && in->pic_h > 0) {
        // The insets that reach past the picture into the game's drawing.
        const int sw = t->space_w, sh = t->space_h;
        // Each inset is measured from the drawable's edge, so the margin between that edge and the
        // picture is taken off first. With a left inset of 100, the picture at 60 and 1440 wide,
        // and a space 640 wide, 40 pixels reach in and become 40 * 640 / 1440 = 17 units. Where
        // the margin is wider than the inset the result is zero or negative.
        velk_touch_overlay_set_insets((in->safe[0] - in->pic_x) * sw / in->pic_w,
                                      (in->safe[1] - in->pic_y) * sh / in->pic_h,
                                      (in->pic_x + in->pic_w + in->safe[2] - in->drawable_w) * sw / in->pic_w,
                                      (in->pic_y + in->pic_h + in->safe[3] - in->drawable_h) * sh / in->pic_h);
    } else {
        velk_touch_overlay_set_insets(0, 0, 0, 0);
    }
}

void take_fingers(velk_touch_play *t, const velk_touch_frame *in)
{
    // The list is rebuilt every step. Fingers past the array's VELK_TOUCH_MENU_TOUCHES entries are
    // dropped, and a null finger list leaves it empty.
    t->point_count = 0;
    for (int i = 0; i < in->finger_count && i < VELK_TOUCH_MENU_TOUCHES && in->fingers; i++) {
        const velk_touch &f = in->fingers[i];
        velk_touch_point &p = t->points[t->point_count++];
        p.id = static_cast<std::int64_t>(f.id);
        velk_touch_play_to_space(t, in, f.x, f.y, &p.x, &p.y);
        // Phase 1 marks a finger that is new in this iteration, 0 one that was there before.
        p.phase = f.is_new ? 1 : 0;
    }
}

// The blocks of one orientation from the settings.
void settings_blocks(const velk_settings *s, int portrait, velk_touch_place out[VELK_TOUCH_PLACES])
{
    for (int i = 0; i < VELK_TOUCH_PLACES; i++) {
        // The order is x, y, size; editor_close writes the same order back, so the two have to
        // change together.
        float v[3];
        velk_settings_touch_block(s, portrait, i, v);
        out[i] = {v[0], v[1], v[2]};
    }
}

void editor_open(velk_touch_play *t, const velk_settings *s)
{
    velk_touch_place place[VELK_TOUCH_PLACES];
    settings_blocks(s, t->portrait, place);
    // The orientation is remembered apart from t->portrait because the device may be turned while
    // the editor is open, and the blocks must still be stored under the orientation they were
    // arranged in.
    t->edit_portrait = t->portrait;
    velk_touch_edit_open(&t->edit, place);
    velk_log("touch: the layout editor is open (%s)", t->portrait ? "portrait" : "landscape");
}

void editor_close(velk_touch_play *t, velk_settings *s)
{
    // All blocks are written, moved or not, under the orientation the editor was opened in.
    for (int i = 0; i < VELK_TOUCH_PLACES; i++) {
        const velk_touch_place &e = t->edit.placement[i];
        const float v[3] = {e.x, e.y, e.size};
        velk_settings_set_touch_block(s, t->edit_portrait, i, v);
    }
    t->edit.open = 0;
    t->edit.done = 0;
    // Lasts for one step only, as the next one clears it. velk_app_touch_step reads it to save the
    // settings and to begin the wait for the release.
    t->closed = 1;
    velk_log("touch: the layout editor closed; the %s layout is kept", t->edit_portrait ? "portrait" : "landscape");
}

// The editor's game view: the picture in portrait, a 4:3 area of the full
// height in the middle in landscape.
void editor_area(velk_touch_play *t, const velk_touch_frame *in)
{
    if (t->portrait) {
        // The picture's rectangle is in drawable pixels, so each axis is scaled by its own ratio
        // of space to drawable.
        const float sx = static_cast<float>(t->space_w) / std::max(in->drawable_w, 1);
        const float sy = static_cast<float>(t->space_h) / std::max(in->drawable_h, 1);
        t->area[0] = static_cast<int>(in->pic_x * sx);
        t->area[1] = static_cast<int>(in->pic_y * sy);
        t->area[2] = static_cast<int>(in->pic_w * sx);
        t->area[3] = static_cast<int>(in->pic_h * sy);
    } else {
        // In a 455x256 space the width is 4 * 256 / 3 = 341 and the left edge (455 - 341) / 2 =
        // 57.
        t->area[2] = 4 * t->space_h / 3;
        t->area[3] = t->space_h;
        t->area[0] = (t->space_w - t->area[2]) / 2;
        t->area[1] = 0;
    }
}

// The pad's laid-out items as drawable-pixel rectangles, so that the
// system's edge gestures leave them alone.
void exclusion(velk_touch_play *t)
{
    // Leaving with a count of 0 matters too: the engine still passes the empty list on, which
    // replaces the rectangles of an earlier frame.
    t->exclusion_count = 0;
    if (t->context <= 1 || !velk_touch_overlay_visible(&t->pad, t->buttons))
        return;
    velk_touch_item items[VELK_TOUCH_ITEMS];
    // On the layer units are square, so the layout needs no stretching; in the drawing the widths
    // take the pad's x_factor.
    const int n = velk_touch_overlay_layout_xs(t->pad.mode, t->pad.pause, t->space_w, t->space_h, items,
                                               t->on_layer ? 1.0f : t->pad.x_factor);
    for (int i = 0; i < n && i < VELK_TOUCH_EXCLUSIONS; i++) {
        const float x0 = to_drawable_x(t, static_cast<float>(items[i].x));
        const float y0 = to_drawable_y(t, static_cast<float>(items[i].y));
        const float x1 = to_drawable_x(t, static_cast<float>(items[i].x + items[i].w));
        const float y1 = to_drawable_y(t, static_cast<float>(items[i].y + items[i].h));
        // Four numbers to a rectangle: x, y, width, height.
        std::int32_t *r = &t->exclusion[4 * t->exclusion_count++];
        r[0] = static_cast<int>(x0);
        r[1] = static_cast<int>(y0);
        // The left and top edges are cut down and the right and bottom ones rounded up, so that a
        // partly covered pixel still belongs to the item. Edges at 10.4 and 20.2 give x 10 and
        // width 21 - 10 = 11.
        r[2] = static_cast<int>(x1 + 0.999f) - r[0];
        r[3] = static_cast<int>(y1 + 0.999f) - r[1];
    }
}

} // namespace

void velk_touch_play_to_space(const velk_touch_play *t, const velk_touch_frame *in, int x, int y, int *out_x,
                              int *out_y)
{
    // The input is in frame pixels, the platform's unit for fingers and the mouse. t supplies only
    // on_layer and the space's size, so space_of must have run for this geometry.
    const int fw = std::max(in->frame_w, 1), fh = std::max(in->frame_h, 1);
    if (t->on_layer) {
        // Frame pixels to drawable pixels, then to touch units.
        const float dx = static_cast<float>(x) * in->pic_w / fw + in->pic_x;
        const float dy = static_cast<float>(y) * in->pic_h / fh + in->pic_y;
        *out_x = static_cast<int>(dx * t->space_w / std::max(in->drawable_w, 1));
        *out_y = static_cast<int>(dy * t->space_h / std::max(in->drawable_h, 1));
        return;
    }
    *out_x = x * in->draw_w / fw;
    *out_y = y * in->draw_h / fh;
}

// The order is fixed: first the geometry, then the fingers in touch space, then the editor, which
// may take over the input, then the overlay's setup and update, and last the pad's bits merged
// into the caller's. pressed and held come in with the other devices' buttons and are added to,
// except around the editor, where they are emptied.
void velk_touch_play_step(velk_touch_play *t, const velk_touch_frame *in, velk_settings *settings,
                          std::uint32_t *pressed, std::uint32_t *held)
{
    // Cleared ahead of the early return, so no result of an earlier step outlives it.
    t->acted = 0;
    t->closed = 0;
    t->exclusion_count = 0;
    if (!t->ready) {
        // Nothing is set up until a touch device or a first finger turns up. From then on ready
        // stays set, even when no finger is down.
        if (!in->touch_device && in->finger_count <= 0)
            return;
        velk_touch_overlay_init(&t->pad, 0);
        t->ready = 1;
    }
    // Drawing and the automation read this copy after the step has returned. Its pointers are
    // emptied because the fingers and the screen's name belong to the caller and may not last that
    // long.
    t->geo = *in;
    t->geo.fingers = nullptr;
    t->geo.finger_count = 0;
    t->geo.screen = nullptr;
    space_of(t, in);
    margins(t, in);
    take_fingers(t, in);
    velk_touch_overlay_set_confirm(static_cast<int>(velk_settings_menu_buttons(settings, VELK_PAD_CROSS)));

    // The layout editor.
    bool open_it = false;
    // env_done is set only once the layer is there, so the variable waits for a usable layer and
    // then opens the editor a single time until the next reset.
    if (in->edit_env && !t->env_done && t->on_layer && t->space_w > 0) {
        t->env_done = 1;
        open_it = true;
    }
    if (in->edit_request) {
        if (t->on_layer)
            open_it = true;
        else
            velk_log("touch: the layout editor needs the picture on a GPU back end");
    }
    // A request while the editor is already open is ignored; opening again would replace the
    // blocks being arranged with the saved ones.
    if (open_it && !t->edit.open)
        editor_open(t, settings);
    if (t->edit.open) {
        // Turning the device or pressing CROSS, CIRCLE or START on another device ends the editor,
        // and what has been arranged so far is kept.
        bool done = t->portrait != t->edit_portrait || (*pressed & (VELK_PAD_CROSS | VELK_PAD_CIRCLE | VELK_PAD_START));
        if (!done) {
            // Touches that began while the pad hid belong to a menu.
            velk_touch_point mine[VELK_TOUCH_MENU_TOUCHES];
            // The overlay is updated further down, so menu_touches still holds the previous step's
            // list here. mine cannot overflow, as point_count is limited to the same size.
            int n = 0;
            for (int i = 0; i < t->point_count; i++) {
                bool menu = false;
                for (int k = 0; k < t->pad.menu_count; k++)
                    menu = menu || t->pad.menu_touches[k] == t->points[i].id;
                if (!menu)
                    mine[n++] = t->points[i];
            }
            velk_touch_edit_update(&t->edit, mine, n, t->space_w, t->space_h);
            editor_area(t, in);
            done = t->edit.done != 0;
        }
        // The button that closed the editor is swallowed, so that it does not also act on the game
        // or the menu.
        if (done) {
            editor_close(t, settings);
            *pressed = *held = 0;
        }
    }
    // Read after a possible close: in the closing step the pad already works normally again, with
    // the blocks just stored.
    const bool editing = t->edit.open != 0;

    // Blocks, the controller layout, visibility and context.
    if (editing) {
        // While editing, the pad is laid out from the blocks in progress, so that it follows the
        // fingers. Off the layer there are no custom blocks at all.
        velk_touch_overlay_set_blocks(t->edit.placement);
    } else if (t->on_layer) {
        velk_touch_place place[VELK_TOUCH_PLACES];
        settings_blocks(settings, t->portrait, place);
        velk_touch_overlay_set_blocks(place);
    } else {
        velk_touch_overlay_set_blocks(nullptr);
    }
    float aspect = 1.0f;
    // How much wider than tall an item must be drawn to look square. A 640x240 drawing shown at
    // 1440x1080 has pixels 2.25 wide and 4.5 tall, so the factor is 1080 * 640 / (1440 * 240) = 2.
    // With a size missing it stays 1.
    if (in->pic_w > 0 && in->pic_h > 0 && in->draw_w > 0 && in->draw_h > 0)
        aspect = static_cast<float>(in->pic_h) * in->draw_w / (static_cast<float>(in->pic_w) * in->draw_h);
    t->pad.x_factor = aspect;
    t->pad.screen_pass = t->on_layer;
    t->pad.screen_scale = t->scale;
    t->pad.side = in->side;
    // In portrait on the layer the pad becomes a controller that stays up in menus as well,
    // whatever the setting for the buttons says.
    t->controller = t->on_layer && t->portrait;
    velk_touch_overlay_set_controller(t->controller, 1.0f);
    const bool always = t->controller || editing;
    t->buttons = always ? VELK_TOUCH_ALWAYS : velk_settings_touch_buttons(settings);
    // Context 2 is the running game's, so the controller and the editor get the full pad even when
    // a menu would otherwise give 0 or 1.
    t->context = always ? 2 : in->context;
    velk_touch_overlay_set_on_menu(in->menus);
    const bool hints_off = editing || in->pause_possible || t->controller;
    // The editor owns the fingers while it is open: the overlay gets none, so dragging a block
    // never presses its button.
    velk_touch_overlay_update(&t->pad, t->buttons, editing ? nullptr : t->points, editing ? 0 : t->point_count,
                              in->touched, (*pressed | *held) != 0, t->context, hints_off, t->space_w, t->space_h);
    // Comes after the update, so that the rectangles follow the mode and visibility of this step's
    // pad.
    exclusion(t);

    // The pad's buttons.
    const std::uint32_t fresh = t->pad.bits & ~t->pad.prev_bits;
    // Like fresh, true only in the step the button goes down; holding it does not pause again.
    const bool pause_press = t->pad.pause_pressed && !t->pad.prev_pause_pressed;
    // Context 1 adds new presses but nothing held, and on the title CROSS brings START with it.
    // Contexts above 1 add both, sent through the settings' menu mapping while menus are up.
    // Context 0 adds nothing.
    if (editing) {
        *pressed = *held = 0;
    } else if (t->context == 1) {
        *pressed |= fresh | (in->title && (fresh & VELK_PAD_CROSS) ? VELK_PAD_START : 0u);
    } else if (t->context > 1) {
        *pressed |= in->menus ? velk_settings_menu_buttons(settings, fresh) : fresh;
        *held |= in->menus ? velk_settings_menu_buttons(settings, t->pad.bits) : t->pad.bits;
    }
    // Pausing arrives as START. The portrait controller may send it at any time, the ordinary pad
    // only where the game can be paused.
    if (!editing && pause_press && (t->controller || in->pause_possible))
        *pressed |= VELK_PAD_START;
    // Uses the buttons down now, not just the new ones, so the pointer stays off for as long as
    // one is held.
    t->acted = t->pad.bits != 0 || t->pad.pause_pressed;

    if (t->log && (t->point_count > 0 || t->pad.bits || t->pad.pause_pressed))
        velk_log("touch: screen %s ctx %d shown %d space %dx%d xs %.3f fingers %d (%d,%d) pressed %x held %x pause %d",
                 in->screen ? in->screen : "-", t->context, velk_touch_overlay_visible(&t->pad, t->buttons),
                 t->space_w, t->space_h, static_cast<double>(t->pad.x_factor), t->point_count,
                 t->point_count ? t->points[0].x : -1, t->point_count ? t->points[0].y : -1, fresh, t->pad.bits,
                 t->pad.pause_pressed);
}

int velk_touch_play_bar(const velk_touch_play *t, int latched)
{
    // The bar belongs to context 1 alone; the portrait controller forces context 2 and so never
    // shows it.
    if (!t->ready || t->context != 1)
        return 0;
    // A latched touch brings the bar up even while the overlay is not visible, unless the buttons
    // are set to never show.
    return (latched && t->buttons != VELK_TOUCH_NEVER) || velk_touch_overlay_visible(&t->pad, t->buttons);
}

// ---------------------------------------------------------------------------
// The engine's

namespace {

// Sorts the screen into 0 no pad, 1 a menu with the touch bar, 2 the running game, 3 the practice
// selection. The first match wins, so the order of the tests is part of the result.
int context_of(const velk_app *app, int menus)
{
    const velk_play *g = &g_play;
    const bool prompt = g->pause.open || g->stage_prompt.open || g->tutorial_pause.open || g->versus_result.open ||
                        g->loss_prompt.open ||
                        g->quit_question.open || g->end_menu.open || g->import_question.open;
    // Tested ahead of menus, which would otherwise turn the practice selection into context 1. An
    // open prompt or the manual drops it to the tests below.
    if (g->practice == 2 && g->battle && velk_practice_select_shown(g->battle) && !prompt && !g->manual.open)
        return 3;
    // The bare title gets no pad; with the quit question, the options, the saves or the manual
    // over it, the tests below decide.
    if (g->front_end && g->fe.screen == VELK_FE_TITLE && !g->quit_question.open && !velk_option_screen_active() &&
        !g->saves.open && !g->manual.open)
        return 0;
    if (app->credits_on || g->page_up)
        return 0;
    if (menus || g->manual.open || velk_option_screen_active())
        return 1;
    // Without menus the front end has no pad, and anything else counts as the running game.
    return g->front_end ? 0 : 2;
}

velk_touch_frame frame_of(velk_app *app, int menus)
{
    const velk_platform *p = velk_app_input(app);
    const velk_play *g = &g_play;
    velk_touch_frame in{};
    in.layer = static_cast<std::uint8_t>(velk_gfx_screen_layer(app->gfx) != 0);
    in.drawable_w = p->drawable_w;
    in.drawable_h = p->drawable_h;
    in.window_w = p->window_w;
    in.window_h = p->window_h;
    in.pic_x = p->picture_x;
    in.pic_y = p->picture_y;
    in.pic_w = p->picture_w;
    in.pic_h = p->picture_h;
    // Until the platform knows its frame size, the renderer's pixel size stands in, since fingers
    // are scaled by it.
    in.frame_w = p->frame_w > 0 ? p->frame_w : velk_gfx_pixel_width(app->gfx);
    in.frame_h = p->frame_h > 0 ? p->frame_h : velk_gfx_pixel_height(app->gfx);
    in.draw_w = velk_gfx_width(app->gfx);
    in.draw_h = velk_gfx_height(app->gfx);
    in.view_top = velk_gfx_view_top(app->gfx);
    // The hinge's lower edge, its top plus its height; 0 when it does not run across or has no
    // height.
    in.hinge_bottom = p->hinge_across && p->hinge[3] > 0 ? p->hinge[1] + p->hinge[3] : 0;
    in.safe[0] = p->safe_left;
    in.safe[1] = p->safe_top;
    in.safe[2] = p->safe_right;
    in.safe[3] = p->safe_bottom;
    in.phone = static_cast<std::uint8_t>(velk_settings_phone(app->settings) != 0);
    in.mobile = static_cast<std::uint8_t>(velk_settings_mobile(app->settings) != 0);
    in.display_scale = velk_platform_display_scale(velk_app_input(app));
    in.touch_device = p->touch_screen;
    in.fingers = p->touches;
    in.finger_count = p->touch_count;
    in.touched = p->touch_began;
    in.context = context_of(app, menus);
    // Wider than the menus argument: the manual and the option screen count too, so their presses
    // go through the menu mapping.
    in.menus = static_cast<std::uint8_t>(menus || g->manual.open || velk_option_screen_active());
    in.pause_possible = static_cast<std::uint8_t>(!g->front_end && !menus && velk_play_pause_possible());
    in.title = static_cast<std::uint8_t>(g->front_end && g->fe.screen == VELK_FE_TITLE);
    in.edit_request = g_request;
    in.edit_env = static_cast<std::uint8_t>(g_env_edit == 1);
    // Outside a battle there is no human side to ask for, so side 0 is used.
    in.side = g->battle ? g->battle->human : 0;
    in.screen = velk_play_screen();
    return in;
}

// The settings learn the device: touch, a keyboard, controllers and its kind.
void learn_device(velk_app *app)
{
    const velk_platform *p = velk_app_input(app);
    const int pads = velk_platform_controller_count(p);
    velk_settings_set_has_touch(app->settings, p->touch_screen);
    velk_settings_set_has_input(app->settings, velk_platform_has_keyboard(), pads > 0);
    const int kind = velk_platform_mobile(), controller = pads > 0;
    // The touch and input flags are passed on every step, the device only when it changes.
    // controller is just 0 or 1, so plugging in a second controller does not count as a change.
    if (g_device[0] != kind || g_device[1] != controller) {
        g_device[0] = kind;
        g_device[1] = controller;
        velk_settings_set_device(app->settings, kind, controller);
    }
}

} // namespace

void velk_app_touch_reset()
{
    g_touch = velk_touch_play{};
    g_request = g_wait_up = false;
    g_env_edit = g_env_log = -1;
    g_device[0] = g_device[1] = g_device[2] = -1;
    // These overlay values are kept outside g_touch, so emptying the state does not clear them.
    velk_touch_overlay_set_blocks(nullptr);
    velk_touch_overlay_set_controller(0, 1.0f);
    velk_touch_overlay_set_area(0);
    velk_touch_overlay_set_density(0.0f);
    velk_touch_overlay_set_insets(0, 0, 0, 0);
}

void velk_app_touch_request_editor()
{
    g_request = true;
}

// Returns 1 when the touch side claims the pointer for this iteration: the editor is open, its
// closing touch is not yet lifted, a pad button is down, or the pointer lies on the pad. pressed
// and held may be changed even when it returns 0.
int velk_app_touch_step(velk_app *app, int menus, std::uint32_t *pressed, std::uint32_t *held)
{
    velk_platform *p = velk_app_input(app);
    // Taken and cleared before the checks, so a request made while the step cannot run is dropped
    // instead of opening the editor later.
    const bool request = g_request;
    g_request = false;
    // An automation run without touches leaves the pad out altogether.
    if (!p || !app->gfx || !app->settings || (velk_auto_active() && !velk_auto_touches()))
        return 0;
    if (g_env_edit < 0) {
        g_env_edit = env_one("VELK_TOUCH_EDIT");
        g_env_log = env_one("VELK_TOUCH_LOG");
    }
    g_touch.log = static_cast<std::uint8_t>(g_env_log == 1);
    // Goes before frame_of, which reads from the settings whether this is a phone or a mobile
    // device.
    learn_device(app);
    velk_touch_frame in = frame_of(app, menus);
    in.edit_request = request;
    velk_touch_play_step(&g_touch, &in, app->settings, pressed, held);
    if (g_touch.ready) {
        velk_platform_set_gesture_exclusion(p, g_touch.exclusion, g_touch.exclusion_count);
        const int portrait = g_touch.portrait;
        // The platform hears of the orientation only when it changes, and only on a phone.
        if (g_device[2] != portrait) {
            g_device[2] = portrait;
            if (velk_settings_phone(app->settings))
                velk_platform_set_orientation(portrait);
        }
    }
    // The new layout is saved at once when there are save slots. The wait keeps the touch that
    // ended the editor from becoming a tap on the screen below.
    if (g_touch.closed) {
        g_wait_up = true;
        if (app->slots)
            velk_slots_autosave(app->slots);
    }
    if (g_touch.edit.open)
        return 1;
    if (g_wait_up) {
        bool fingers = false;
        for (int i = 0; i < p->touch_count; i++)
            fingers = fingers || p->touches[i].down;
        if (p->mouse_down || p->mouse_clicks || fingers)
            return 1;
        // Everything is up: the pointer's state is forgotten as well, so that a press begun before
        // or during the editor does not end as a tap now.
        g_wait_up = false;
        velk_play_pointer_reset();
    }
    if (!g_touch.ready)
        return 0;
    if (g_touch.acted)
        return 1;
    int x, y;
    // The stored geometry has no fingers, but the conversion reads only sizes and offsets.
    velk_touch_play_to_space(&g_touch, &g_touch.geo, p->pointer_x, p->pointer_y, &x, &y);
    return velk_touch_overlay_covers(&g_touch.pad, g_touch.buttons, x, y);
}

int velk_app_touch_bar_shows(const velk_app *app)
{
    const velk_platform *p = app ? velk_app_input(app) : nullptr;
    // A latched touch counts only while the platform reports a touch screen.
    return velk_touch_play_bar(&g_touch, g_play.devices.touch_latched && p && p->touch_screen);
}

void velk_app_touch_draw(velk_app *app, int back_label)
{
    velk_gfx *gfx = app->gfx;
    if (!g_touch.ready || !gfx)
        return;
    // Drawn from back to front: the bar, the editor's lower part, the pad, then the editor's upper
    // part over the pad.
    if (velk_app_touch_bar_shows(app))
        velk_fe_draw_bar_ex(&g_play.fe_art, gfx, nullptr, back_label ? velk_text("bar.back") : "", 0);
    const int *a = g_touch.area;
    velk_touch_edit_draw_under(&g_touch.edit, gfx, g_touch.space_w, g_touch.space_h, a[0], a[1], a[2], a[3]);
    velk_touch_overlay_draw(&g_touch.pad, g_touch.buttons, gfx, &g_play.fe_art.ascii_font);
    // The last argument is touch units per drawable pixel, the inverse of scale: about 0.24 on a
    // 1080 pixel shorter side. A scale of 0 falls back to 1.
    velk_touch_edit_draw_over(&g_touch.edit, gfx, g_touch.points, g_touch.point_count, g_touch.space_w,
                              g_touch.space_h, g_touch.scale > 0.0f ? 1.0f / g_touch.scale : 1.0f);
}

int velk_app_touch_shown()
{
    return g_touch.ready && velk_touch_overlay_visible(&g_touch.pad, g_touch.buttons);
}

int velk_app_touch_items(velk_auto_touch_item *out, int max)
{
    const velk_touch_play *t = &g_touch;
    if (!t->ready || max <= 0 || !velk_touch_overlay_visible(&t->pad, t->buttons))
        return 0;
    velk_touch_item items[VELK_TOUCH_ITEMS];
    // The same layout call as in exclusion, so the automation touches the rectangles the pad
    // really uses.
    const int n = velk_touch_overlay_layout_xs(t->pad.mode, t->pad.pause, t->space_w, t->space_h, items,
                                               t->on_layer ? 1.0f : t->pad.x_factor);
    const velk_touch_frame &g = t->geo;
    int count = 0;
    for (int i = 0; i < n && count < max; i++) {
        const velk_touch_item &it = items[i];
        // Code -1 is the direction pad and 0 the pause button; any code not listed ends up as
        // "pad.select". The names are string literals, so out may keep the pointers.
        const char *name = it.code == -1                 ? "pad.dpad"
                           : it.code == 0                ? "pad.pause"
                           : it.code == VELK_PAD_SQUARE   ? "pad.square"
                           : it.code == VELK_PAD_CIRCLE   ? "pad.circle"
                           : it.code == VELK_PAD_TRIANGLE ? "pad.triangle"
                           : it.code == VELK_PAD_CROSS    ? "pad.cross"
                                                          : "pad.select";
        if (t->on_layer) {
            // Touch units to drawable pixels to the drawing.
            const float pw = static_cast<float>(std::max(g.pic_w, 1)), ph = static_cast<float>(std::max(g.pic_h, 1));
            // The picture's offset comes off before scaling to the drawing. Unit 300 of 455 is
            // pixel 1265.9 of 1920; less 240 and times 640 / 1440 that gives 455. An item beside
            // the picture gets a coordinate below 0 or past the drawing's width.
            const int x0 = static_cast<int>((to_drawable_x(t, static_cast<float>(it.x)) - g.pic_x) * g.draw_w / pw);
            const int y0 =
                g.view_top + static_cast<int>((to_drawable_y(t, static_cast<float>(it.y)) - g.pic_y) * g.draw_h / ph);
            // The far edge is converted by itself and the size taken as the difference, so both
            // edges are cut to whole pixels in the same way.
            const int x1 =
                static_cast<int>((to_drawable_x(t, static_cast<float>(it.x + it.w)) - g.pic_x) * g.draw_w / pw);
            const int y1 = g.view_top + static_cast<int>((to_drawable_y(t, static_cast<float>(it.y + it.h)) - g.pic_y) *
                                                         g.draw_h / ph);
            out[count++] = {name, x0, y0, x1 - x0, y1 - y0};
        } else {
            // Touch units are drawing pixels here, so only y moves, by view_top as in the other
            // branch.
            out[count++] = {name, it.x, g.view_top + it.y, it.w, it.h};
        }
    }
    return count;
}
