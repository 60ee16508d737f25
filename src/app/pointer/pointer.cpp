// The pointer state machine over the last frame's hit rectangles, and its
// use over the front end's menus, selects and versus screen.
#include "app/pointer/pointer.h"

#include <cstdlib>
#include <cstring>

#include "app/engine/engine_app.h"
#include "app/engine/paused.h"
#include "app/options/option_pages.h"
#include "app/options/option_screen.h"
#include "app/play/play.h"
#include "app/play/play_modes.h"
#include "app/pointer/touch_play.h"
#include "audio/sfx.h"
#include "fe/calibrate.h"
#include "fe/dview.h"
#include "fe/fe_bar.h"
#include "fe/fe_list.h"
#include "fe/fe_screen.h"
#include "game/keys.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "script/auto.h"
#include "ui/hit.h"
#include "ui/layout.h"

namespace {

// Turns mouse and touch input into pad presses, scrolling, slider moves and pointed rows, for the
// front end and the screens over it. velk_play_pointer gathers the frame, lets a key capture or
// pressed buttons go first, runs velk_pointer_step, and then either hands the hit to act_on_hit or
// points at a front end row itself. g_pointer holds the current press and the rest period between
// frames, while the hit module holds whether the cursor is hidden and whether the pointer owns it.
// Confirming taps end in confirm_tap, which adds CROSS.
velk_pointer g_pointer;

} // namespace

void velk_pointer_cool(velk_pointer *pt)
{
    pt->cool = VELK_POINTER_COOL;
}

void velk_pointer_step(velk_pointer *pt, const velk_pointer_frame *in, velk_pointer_result *out)
{
    *out = velk_pointer_result{};
    // Zero is a real slider and a real row, so "none" has to be -1 and the cleared result is not
    // enough.
    out->slider = out->swipe_row = -1;
    // Resting is sampled before the ticks are taken off, so a frame that brings cool to 0 or below
    // still ignores hover and taps. With cool 8 and ticks 5, the first two frames rest (3, then
    // -2) and the third does not.
    const bool resting = pt->cool > 0;
    if (pt->cool > 0)
        pt->cool -= in->ticks;

    velk_hit_kind kind = VELK_HIT_NONE;
    int id = 0;
    const bool on_hit = in->inside && velk_hit_find(in->x, in->y, &kind, &id);
    if (in->clicks & 1) {
        velk_hit_kind pk = VELK_HIT_NONE;
        int pid = 0;
        velk_hit_find(in->x, in->y, &pk, &pid);
        pt->down = 1;
        pt->moved = pt->swiped = pt->side_swiped = 0;
        pt->press_x = in->x;
        pt->press_y = pt->last_y = in->y;
        pt->press_kind = pk;
        pt->press_id = pid;
        pt->slider = pk == VELK_HIT_SLIDER ? pid : -1;
        // The zone is fixed at the press: a finger that slides into another zone keeps the gesture
        // it began.
        pt->zone = in->zone;
        // Part of a row left over from an earlier drag must not count towards this one.
        pt->row_carry = 0;
        out->pressed_now = 1;
        out->slide_start = pt->slider >= 0;
    }
    if (pt->down && (in->held & 1)) {
        const int dx = in->x - pt->press_x, dy = in->y - pt->press_y;
        if (std::abs(dy) > VELK_POINTER_SLOP || (!in->select && std::abs(dx) > VELK_POINTER_SLOP))
            pt->moved = 1;
        // A held slider takes the movement for itself, so the list under it does not scroll. On
        // the select screen a drag scrolls only if the press began in zone 2, since zones 1 and 3
        // serve the side swipes below.
        if (pt->slider >= 0) {
            out->slider = pt->slider;
            out->slider_x = in->x;
        } else if (pt->moved && (!in->select || pt->zone == 2)) {
            out->drag = in->y - pt->last_y;
        }
        pt->last_y = in->y;
        if (pt->press_kind == VELK_HIT_SWIPE && !pt->swiped && std::abs(dx) >= VELK_POINTER_SWIPE &&
            std::abs(dx) > std::abs(dy)) {
            out->pressed |= dx < 0 ? VELK_PAD_RIGHT : VELK_PAD_LEFT;
            // Swipe areas carry their row plus one: id 3 is row 2, and id 0 belongs to no row and
            // gives -1.
            out->swipe_row = pt->press_id > 0 ? pt->press_id - 1 : -1;
            pt->swiped = 1;
        }
        if (in->select && (pt->zone == 1 || pt->zone == 3) && !pt->side_swiped && !in->prompt &&
            std::abs(dx) >= VELK_POINTER_SWIPE && std::abs(dx) > std::abs(dy)) {
            // Zone 1 reports side 1 and zone 3 side 2. A move of 30 pixels left and 10 down from
            // zone 3 gives side 2 with direction 1; side_swiped then blocks a second one until the
            // next press.
            out->side = pt->zone == 1 ? 1 : 2;
            out->side_dir = dx < 0 ? 1 : -1;
            pt->side_swiped = 1;
        }
    }
    bool tap = false;
    if (pt->down && (in->releases & 1)) {
        // A click is a press and a release on one thing: a list that moved
        // under a still pointer in between gives no click to the row that
        // came under it.
        const bool list_moved = pt->press_kind == VELK_HIT_LIST && on_hit && kind == VELK_HIT_LIST && id != pt->press_id;
        tap = !pt->moved && !pt->swiped && pt->slider < 0 && !list_moved;
        // The last position is reported on release even though the button is no longer held, so
        // the slider ends where it was let go. slide_end tells the caller that the slide is over.
        if (pt->slider >= 0) {
            out->slider = pt->slider;
            out->slider_x = in->x;
            out->slide_end = 1;
        }
        pt->down = 0;
        pt->slider = -1;
    }

    // A held slider stays the hit even when the pointer has left its track, lies over another
    // rectangle or is resting. No tap can be lost here, because a press on a slider never becomes
    // one.
    if (out->slider >= 0) {
        out->hover_kind = VELK_HIT_SLIDER;
        out->hover_id = out->slider;
    } else if (on_hit && !resting) {
        out->hover_kind = kind;
        out->hover_id = id;
        out->hover_cut = static_cast<std::uint8_t>(velk_hit_cut_at(in->x, in->y) != 0);
        if (tap) {
            out->tapped = 1;
            if (kind == VELK_HIT_PAD)
                out->pressed |= static_cast<std::uint32_t>(id);
            else if (kind == VELK_HIT_SCROLL)
                out->wheel += id;
        }
    }
    // On the title a tap needs no hit under it: anywhere on the screen gives START, unless the
    // pointer is resting.
    if (tap && in->title && !resting)
        out->pressed |= VELK_PAD_START;
    if ((in->clicks & 2) || in->back)
        out->pressed |= VELK_PAD_CIRCLE;
    if (in->clicks & 4)
        out->pressed |= VELK_PAD_TRIANGLE;
    out->wheel -= in->wheel;
}

// Runs before the pointer step while an option page is up. During a capture, a press on the bar's
// "back" button or on the negative side of the list area cancels it. A press on the bar or on
// either side also clears the mouse keys, so that the click is not captured as the key; a press
// within the list area and off the bar leaves them set, so a mouse button can be bound. A nonzero
// return means the caller must ignore the pointer this frame.
int velk_pointer_page_capture(velk_option_page *page, int x, int y, int pressed, int busy, const velk_bar_button *bar,
                              int bars, velk_key_bits *keys)
{
    if (!page)
        return 0;
    if (page->capture >= 0 && pressed) {
        bool on_bar = false, on_back = false;
        for (int i = 0; i < bars; i++) {
            const velk_bar_button &b = bar[i];
            // The far edges are exclusive: a button at x 10 with width 20 covers 10 to 29. Entries
            // without a name are skipped.
            if (!b.name || x < b.x || x >= b.x + b.width || y < b.y || y >= b.y + b.height)
                continue;
            on_bar = true;
            on_back = on_back || std::strcmp(b.name, "back") == 0;
        }
        const int side = velk_fe_list_area_side(x);
        if (on_back || side < 0)
            velk_option_page_cancel_capture(page);
        if ((on_bar || side != 0) && keys)
            for (int k = VELK_KEY_MOUSE_L; k <= VELK_KEY_MOUSE8; k++)
                velk_key_bits_set(keys, k, false);
    }
    return velk_option_page_pointer_shut(page, busy);
}

void velk_pointer_buttons_win(std::uint32_t *pressed, int title)
{
    if (!*pressed)
        return;
    // With the cursor hidden, the first CROSS or CIRCLE only brings it back, since the user cannot
    // see what it would act on. Directions and other bits pass, and the next CROSS finds the
    // cursor shown and works. The title is exempt, so one press is enough there.
    if (velk_hit_cursor_hidden() && !title)
        *pressed &= ~static_cast<std::uint32_t>(VELK_PAD_CROSS | VELK_PAD_CIRCLE);
    velk_hit_set_cursor_hidden(0);
    velk_hit_set_pointer_owns(0);
}

// Here resting means that the left button is not held, not the rest period, which is tested
// through cool. A row or similar hit shows the cursor and gives it to the pointer. When a mouse
// then leaves for empty space or a plain button, the cursor is hidden, but only if the pointer
// owned it; a cursor moved by buttons stays visible.
void velk_pointer_hover_cursor(velk_pointer *pt, const velk_pointer_result *out, int resting, int touch)
{
    if (pt->cool > 0)
        return; // hovering rests after a confirming tap
    switch (static_cast<velk_hit_kind>(out->hover_kind)) {
    case VELK_HIT_NONE:
    case VELK_HIT_PAD:
    case VELK_HIT_SWIPE:
    case VELK_HIT_SCROLL:
    case VELK_HIT_TAB:
        break;
    default:
        velk_hit_set_cursor_hidden(0);
        velk_hit_set_pointer_owns(1);
        return;
    }
    if (resting && !touch && velk_hit_pointer_owns())
        velk_hit_set_cursor_hidden(1);
}

namespace {

// The option page's cue after a pointer call, played and cleared.
void page_cue(velk_option_page *page)
{
    velk_play_page_cue(page->cue);
    page->cue = 0;
}

// The prompt that owns the pointer, in the order prompts take input.
velk_pause_menu *owning_prompt(velk_play *g)
{
    velk_pause_menu *const order[] = {&g->import_question, &g->quit_question, &g->end_menu, &g->stage_prompt,
                                      &g->tutorial_pause, &g->versus_result};
    // The first open prompt in this order wins, so a question opened over another menu gets the
    // taps. The loss prompt counts only outside the front end, and the pause gives way to an open
    // manual.
    for (velk_pause_menu *m : order)
        if (m->open)
            return m;
    if (g->loss_prompt.open && !g->front_end)
        return &g->loss_prompt;
    if (g->pause.open && !g->manual.open)
        return &g->pause;
    return nullptr;
}

// What a hit under the pointer does on the screens over or beside the front
// end's own; 1 when a tap confirms (CROSS).
int act_on_hit(velk_app *app, const velk_pointer_result &out, bool touch)
{
    velk_play *g = &g_play;
    velk_option_page *page = velk_option_screen_page();
    velk_calibrate *cal = velk_option_screen_calibration();
    const bool calibrating = cal && cal->open;
    const int id = out.hover_id;
    const bool tapped = out.tapped != 0;
    switch (static_cast<velk_hit_kind>(out.hover_kind)) {
    case VELK_HIT_LIST:
        if (calibrating)
            return velk_calibrate_point(cal, id) && tapped;
        if (g->saves.open)
            return velk_slot_screen_point(&g->saves, id) && tapped;
        if (page) {
            // On key rows a mouse places the cursor by hovering, but a finger only by a tap.
            if (velk_option_page_key_row(page, id) && (!touch || tapped))
                velk_option_page_point_place(page, id, -1);
            if (tapped)
                return velk_option_page_tap(page, id, !touch);
            if (!touch)
                velk_option_page_point(page, id);
            page_cue(page);
            return 0;
        }
        return tapped;
    case VELK_HIT_OPTION:
        if (!page || calibrating)
            return 0;
        if (tapped) {
            // The id packs the row in its low byte and the choice plus one above it: 0x0302 is row
            // 2, choice 2. Nothing above the low byte gives choice -1.
            velk_option_page_choose(page, id & 0xFF, (id >> 8) - 1);
            page_cue(page);
        } else if (!touch) {
            velk_option_page_point(page, id & 0xFF);
        }
        return 0;
    case VELK_HIT_PAUSE:
        if (velk_pause_menu *m = owning_prompt(g)) {
            m->cursor = id;
            return tapped;
        }
        return 0;
    case VELK_HIT_CHOICE:
        if (g->practice != 3)
            return 0;
        // Bit 0x80 of the id picks row 1; without it the tap or hover means row 0.
        g->practice_row = id & 0x80 ? 1 : 0;
        return tapped;
    case VELK_HIT_SLIDER: {
        // Without a held slider this is -1 and nothing is moved, so hovering over a slider leaves
        // its value alone.
        const int permille = out.slider >= 0 ? velk_fe_list_slider_at(out.slider, out.slider_x) : -1;
        if (calibrating) {
            if (permille >= 0)
                velk_calibrate_slide(cal, permille);
        } else if (page && out.slider >= 0) {
            if (permille >= 0)
                velk_option_page_slide(page, out.slider, permille);
            if (out.slide_start || out.slide_end)
                velk_option_page_slide_sound(page, static_cast<std::int64_t>(velk_platform_micros()));
            page_cue(page);
        }
        return 0;
    }
    case VELK_HIT_STAGE:
        if (!g->front_end || g->fe.screen != VELK_FE_VERSUS)
            return 0;
        // A mouse already moves the stage cursor by hovering, so its click on that stage can
        // confirm. A finger has no hover: its tap only selects.
        if (tapped && !touch && id == g->fe.stage_cursor)
            return 1;
        if (!touch || tapped)
            g->fe.stage_cursor = id;
        return 0;
    case VELK_HIT_SWIPE:
        if (page && id > 0 && tapped && velk_option_page_tab(page, id - 1))
            page_cue(page);
        return 0;
    case VELK_HIT_TAB:
        if (tapped) {
            // An open manual takes the tab before the option page does, and the cue plays only if
            // the tab really changed.
            const int switched = g->manual.open ? velk_manual_tab(&g->manual, id)
                                 : page         ? velk_option_page_tab(page, id)
                                                : 0;
            if (switched && g->fe_sfx)
                velk_sfx_play_cue(g->fe_sfx, VELK_CUE_MOVE, -1, -1, -1);
        }
        return 0;
    case VELK_HIT_COSTUME:
        if (tapped && g->front_end)
            velk_fe_costume_toggle(&g->fe);
        return 0;
    case VELK_HIT_DVIEW:
        // The Dance View's control under the pointer takes its cursor; a
        // tap on the last one switches the free camera.
        if (tapped || (!touch && id != VELK_DVIEW_ROW_FREE))
            velk_play_dview_tap(id);
        return 0;
    default:
        return 0;
    }
    (void)app;
}

// A tap confirmed: CROSS, the rest (unless a name is being typed) and the
// cursor shown.
void confirm_tap(std::uint32_t *pressed, bool rest)
{
    *pressed |= VELK_PAD_CROSS;
    // The rest keeps a second quick tap from confirming something on the screen that opens next.
    if (rest)
        velk_pointer_cool(&g_pointer);
    velk_hit_set_cursor_hidden(0);
}

} // namespace

void velk_play_pointer(velk_app *app, int menus, std::uint32_t *pressed, int ticks, velk_key_bits *keys)
{
    velk_platform *p = velk_app_input(app);
    velk_play *g = &g_play;
    // Cleared before any return, so it lasts only while the press on the back button is seen again
    // on each call.
    g->fe.back_touch = 0;
    if (!p || (velk_auto_active() && !velk_auto_touches()))
        return;
    if (app->credits_on) {
        // A press skips the credits.
        if (p->mouse_clicks & 1)
            *pressed |= VELK_PAD_START;
        return;
    }
    // The Dance View takes the wheel whenever it runs without its pause
    // (the move list with its menu open, the free camera's distance
    // otherwise); its panel takes the pointer with the menu open.
    const velk_dview *view = velk_play_dview_on() ? velk_play_dview_view() : nullptr;
    const bool dview_up = view && !velk_play_dview_pause();
    if (!menus && !(dview_up && view->menu)) {
        // Negated to match velk_pointer_step, whose result already has its sign turned when it
        // reaches the same call further down.
        if (dview_up && p->wheel)
            velk_play_dview_wheel(-p->wheel);
        return;
    }
    const int pw = velk_gfx_pixel_width(app->gfx), ph = velk_gfx_pixel_height(app->gfx);
    if (pw < 1 || ph < 1)
        return;
    velk_pointer_frame in{};
    in.x = p->pointer_x * velk_gfx_width(app->gfx) / pw;
    in.y = velk_gfx_view_top(app->gfx) + p->pointer_y * velk_gfx_height(app->gfx) / ph;
    in.inside = p->pointer_inside;
    in.clicks = p->mouse_clicks;
    in.releases = p->mouse_releases;
    in.held = p->mouse_down;
    in.wheel = p->wheel;
    in.back = p->back_pressed;
    in.ticks = ticks;
    // A screen over the front end switches off the title and select rules, although fe.screen
    // still names the one beneath.
    const bool covered = g->saves.open || velk_option_screen_active() || g->manual.open;
    in.title = g->front_end && !covered && g->fe.screen == VELK_FE_TITLE;
    in.select = g->front_end && !covered && g->fe.screen == VELK_FE_SELECT;
    in.zone = in.select ? velk_fe_sel_zone_at(app->gfx, in.x, in.y) : 0;
    in.prompt = velk_hit_under_prompt() != 0;
    const bool touch = p->pointer_is_touch != 0;

    // A key being captured: the pointer may cancel it, and keeps its own
    // buttons from being taken as the key.
    if (velk_option_page *page = velk_option_screen_page()) {
        velk_bar_button bar[VELK_BAR_BUTTONS];
        const int bars = velk_fe_bar_buttons(bar);
        const int busy = (p->mouse_clicks | p->mouse_down | p->mouse_releases) & 1;
        const int shut = velk_pointer_page_capture(page, in.x, in.y, p->mouse_clicks & 1, busy, bar, bars, keys);
        page_cue(page);
        if (shut) {
            // The press is forgotten, or its release would count as a tap on the page once the
            // capture is over.
            g_pointer.down = 0;
            g_pointer.slider = -1;
            return;
        }
    }
    // Buttons win over the pointer: a mouse pointer goes idle until moved.
    if (*pressed) {
        // This has to come before the pointer step: it may strip CROSS and CIRCLE, and must see
        // only bits from buttons and keys, not those a tap adds.
        velk_pointer_buttons_win(pressed, in.title);
        if (!touch && !velk_auto_active()) {
            velk_platform_pointer_idle(p);
            // in.inside was copied before the pointer was set idle, so it is read again for the
            // step.
            in.inside = p->pointer_inside;
        }
    }
    velk_pointer_result out;
    velk_pointer_step(&g_pointer, &in, &out);
    velk_pointer_hover_cursor(&g_pointer, &out, !(p->mouse_down & 1), touch);
    // A press held on the bar's back button of the versus screen holds back.
    if (g->front_end && !covered && g->fe.screen == VELK_FE_VERSUS && g_pointer.down &&
        g_pointer.press_kind == VELK_HIT_PAD && g_pointer.press_id == VELK_PAD_CIRCLE)
        g->fe.back_touch = 1;
    *pressed |= out.pressed;
    if (out.drag)
        velk_hit_add_drag(out.drag);
    if (out.wheel && dview_up)
        velk_play_dview_wheel(out.wheel);
    else if (out.wheel)
        velk_hit_add_wheel(out.wheel);
    if (in.select) {
        // The select list scrolls by rows.
        g->fe.scroll_rows += velk_hit_take_rows(velk_lay_i("select.row_pitch", 0), &g_pointer.row_carry);
        if (out.side)
            g->fe.swipe[out.side - 1] = out.side_dir;
    }
    if (out.swipe_row >= 0)
        if (velk_option_page *page = velk_option_screen_page())
            velk_option_page_point(page, out.swipe_row);

    const velk_hit_kind kind = static_cast<velk_hit_kind>(out.hover_kind);
    // A still pointer does nothing, so a cursor moved by keys is not pulled back to the row under
    // the mouse.
    const bool acts = p->pointer_moved || out.tapped || out.pressed_now || out.slider >= 0;
    if (kind != VELK_HIT_MENU && kind != VELK_HIT_SELECT && kind != VELK_HIT_VERSUS) {
        if (kind == VELK_HIT_NONE || kind == VELK_HIT_PAD || kind == VELK_HIT_SCROLL || !acts)
            return;
        // Resting on (or pressing) a row only partly in view points at
        // nothing: pointing at it would scroll the list under the pointer
        // and the click would land on the row that came there. A tap on it
        // takes that row.
        if (kind == VELK_HIT_LIST && out.hover_cut && !out.tapped)
            return;
        if (act_on_hit(app, out, touch))
            confirm_tap(pressed, !velk_slot_screen_typing(&g->saves));
        return;
    }
    if (!g->front_end || covered)
        return;
    if (!velk_hit_points(kind, g_pointer.down, out.tapped) || (!p->pointer_moved && !out.tapped))
        return;
    // Every pointed row becomes the target, but a tap confirms only where the cursor already is.
    // Tapping row 3 with the cursor on row 1 selects without adding CROSS.
    g->fe.point_target = out.hover_id;
    if (!out.tapped)
        return;
    // A tap chooses a row the menu can choose, or the cell the cursor holds.
    bool confirm = false;
    if (kind == VELK_HIT_MENU)
        confirm = g->fe.screen == VELK_FE_MENU && out.hover_id == g->fe.cursor;
    else if (kind == VELK_HIT_SELECT)
        confirm = out.hover_id == g->fe.sel_cursor;
    else
        confirm = out.hover_id == g->fe.vs_cursor[0];
    if (confirm)
        confirm_tap(pressed, true);
}

int velk_app_pointer_show(velk_app *app, int menus)
{
    velk_platform *p = app->platform;
    if (!p)
        return 0;
    // Mouse look is set first because the decision below reads it: the free camera hides the
    // cursor, and an open console gives it back.
    velk_platform_set_mouse_look(p, app->freecam && !app->headless && !g_paused.console_open);
    const bool wanted = g_play.front_end || app->credits_on || menus || velk_play_dview_on() || p->touch_sim;
    const int shown = wanted && !p->mouse_look && !p->pointer_idle;
    velk_platform_show_cursor(p, shown);
    return shown;
}

// Lists what can be touched by name, never writing more than max entries: named bar buttons, then
// up to 8 sliders, then the app's own items in the space left. With max 16, three buttons and two
// sliders leave room for 11.
int velk_play_touch_items(velk_auto_touch_item *out, int max)
{
    int n = 0;
    velk_bar_button bar[VELK_BAR_BUTTONS];
    const int buttons = velk_fe_bar_buttons(bar);
    for (int i = 0; i < buttons && n < max; i++)
        if (bar[i].name)
            out[n++] = {bar[i].name, bar[i].x, bar[i].y, bar[i].width, bar[i].height};
    velk_list_slider sliders[8];
    const int count = velk_fe_list_sliders(sliders, 8);
    for (int i = 0; i < count && n < max; i++)
        out[n++] = {"slider", sliders[i].x, sliders[i].y, sliders[i].width, sliders[i].height};
    return n + velk_app_touch_items(out + n, max - n);
}

void velk_play_pointer_reset()
{
    g_pointer = velk_pointer{};
    // A zeroed state would name slider 0 as the held one.
    g_pointer.slider = -1;
}

void velk_app_auto_touch(void *user, int phase, int x, int y)
{
    velk_app *app = static_cast<velk_app *>(user);
    const int dw = velk_gfx_width(app->gfx), dh = velk_gfx_height(app->gfx);
    if (!velk_app_input(app) || dw < 1 || dh < 1)
        return;
    // Drawing coordinates go back to frame pixels, the reverse of velk_play_pointer: with a 640
    // wide drawing on 1280 pixels, x 100 becomes 200. The division truncates, so a point may come
    // back slightly off when the scale is not whole.
    const int fx = x * velk_gfx_pixel_width(app->gfx) / dw;
    const int fy = (y - velk_gfx_view_top(app->gfx)) * velk_gfx_pixel_height(app->gfx) / dh;
    velk_platform_inject_mouse(velk_app_input(app), phase, fx, fy);
}
