// The pointer state machine over the last frame's hit rectangles, and its
// use over the front end's menus, selects and versus screen.
#include "app/pointer.h"

#include <cstdlib>

#include "app/engine_app.h"
#include "app/keys.h"
#include "app/play.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "script/auto.h"
#include "ui/hit.h"

namespace {

// Turns the platform's mouse or touch state into pad presses, scrolling and a pointed row for the
// front end. velk_play_pointer converts the position to drawing coordinates, runs
// velk_pointer_step against the hit rectangles and acts on the result. g_pointer carries the press
// and the rest period from one iteration to the next, so the step has to see each frame's clicks
// and releases in order.
velk_pointer g_pointer;

} // namespace

void velk_pointer_cool(velk_pointer *pt)
{
    pt->cool = VELK_POINTER_COOL;
}

void velk_pointer_step(velk_pointer *pt, const velk_pointer_frame *in, velk_pointer_result *out)
{
    *out = velk_pointer_result{};
    // Resting is read before the ticks come off, so the frame that uses up the last of them still
    // ignores hover and taps. With cool 8 and 4 ticks a frame, two frames rest and the third
    // counts.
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
        pt->moved = pt->swiped = 0;
        pt->press_x = in->x;
        pt->press_y = pt->last_y = in->y;
        pt->press_kind = pk;
        pt->press_id = pid;
    }
    if (pt->down && (in->held & 1)) {
        const int dx = in->x - pt->press_x, dy = in->y - pt->press_y;
        // A travel of 6 pixels can still be a tap, 7 cannot. On the select screen sideways travel
        // does not count, so only vertical movement starts a drag there.
        if (std::abs(dy) > VELK_POINTER_SLOP || (!in->select && std::abs(dx) > VELK_POINTER_SLOP))
            pt->moved = 1;
        // The drag is the step since the last frame, not since the press. A press at y 100 seen at
        // 104 and then 109 gives nothing, then 5.
        if (pt->moved)
            out->drag = in->y - pt->last_y;
        pt->last_y = in->y;
        if (pt->press_kind == VELK_HIT_SWIPE && !pt->swiped && std::abs(dx) >= VELK_POINTER_SWIPE &&
            std::abs(dx) > std::abs(dy)) {
            // The swipe moves the content with the finger: going left by 24 pixels or more brings
            // RIGHT.
            out->pressed |= dx < 0 ? VELK_PAD_RIGHT : VELK_PAD_LEFT;
            pt->swiped = 1;
        }
    }
    bool tap = false;
    if (pt->down && (in->releases & 1)) {
        tap = !pt->moved && !pt->swiped;
        pt->down = 0;
    }

    if (on_hit && !resting) {
        out->hover_kind = kind;
        out->hover_id = id;
        if (tap) {
            out->tapped = 1;
            if (kind == VELK_HIT_PAD)
                out->pressed |= static_cast<std::uint32_t>(id);
            else if (kind == VELK_HIT_SCROLL)
                out->wheel += id;
        }
    }
    if (tap && in->title && !resting)
        out->pressed |= VELK_PAD_START;
    if ((in->clicks & 2) || in->back)
        out->pressed |= VELK_PAD_CIRCLE;
    if (in->clicks & 4)
        out->pressed |= VELK_PAD_TRIANGLE;
    // Rolling away from the user is positive in the input but moves up the rows, hence the
    // subtraction.
    out->wheel -= in->wheel;
}

void velk_play_pointer(velk_app *app, int menus, std::uint32_t *pressed, int ticks)
{
    velk_platform *p = app->platform;
    velk_play *g = &g_play;
    if (!p || !menus || !g->front_end || (velk_auto_active() && !velk_auto_touches()))
        return;
    const int pw = velk_gfx_pixel_width(app->gfx), ph = velk_gfx_pixel_height(app->gfx);
    if (pw < 1 || ph < 1)
        return;
    velk_pointer_frame in{};
    // Frame pixels are scaled to drawing units: pixel 640 of 1280 on a 640 wide drawing gives 320.
    // The check above keeps the divisors from being zero.
    in.x = p->pointer_x * velk_gfx_width(app->gfx) / pw;
    in.y = velk_gfx_view_top(app->gfx) + p->pointer_y * velk_gfx_height(app->gfx) / ph;
    in.inside = p->pointer_inside;
    in.clicks = p->mouse_clicks;
    in.releases = p->mouse_releases;
    in.held = p->mouse_down;
    in.wheel = p->wheel;
    in.back = p->back_pressed;
    in.ticks = ticks;
    in.title = g->fe.screen == VELK_FE_TITLE;
    in.select = g->fe.screen == VELK_FE_SELECT;
    velk_pointer_result out;
    velk_pointer_step(&g_pointer, &in, &out);
    *pressed |= out.pressed;
    if (out.drag)
        velk_hit_add_drag(out.drag);
    if (out.wheel)
        velk_hit_add_wheel(out.wheel);
    const velk_hit_kind kind = static_cast<velk_hit_kind>(out.hover_kind);
    if (kind == VELK_HIT_LIST && g->saves.open) {
        // The saves screen's rows and the name entry's letters and keys.
        if (!p->pointer_moved && !out.tapped && !(in.clicks & 1))
            return;
        const bool typing = velk_slot_screen_typing(&g->saves);
        if (velk_slot_screen_point(&g->saves, out.hover_id) && out.tapped) {
            *pressed |= VELK_PAD_CROSS;
            // While a name is typed the rest is skipped, so letters can be tapped in quick
            // succession.
            if (!typing)
                velk_pointer_cool(&g_pointer);
        }
        return;
    }
    if ((kind != VELK_HIT_MENU && kind != VELK_HIT_SELECT && kind != VELK_HIT_VERSUS) || g->saves.open)
        return;
    if (!velk_hit_points(kind, g_pointer.down, out.tapped) || (!p->pointer_moved && !out.tapped))
        return;
    // A tap on a row the cursor does not hold only sets this target; CROSS is added below when the
    // tapped id already equals the cursor.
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
    if (confirm) {
        *pressed |= VELK_PAD_CROSS;
        velk_pointer_cool(&g_pointer);
    }
}

void velk_app_auto_touch(void *user, int phase, int x, int y)
{
    velk_app *app = static_cast<velk_app *>(user);
    const int dw = velk_gfx_width(app->gfx), dh = velk_gfx_height(app->gfx);
    if (!app->platform || dw < 1 || dh < 1)
        return;
    // The inverse of the scaling in velk_play_pointer, with the view's top taken off before y is
    // scaled.
    const int fx = x * velk_gfx_pixel_width(app->gfx) / dw;
    const int fy = (y - velk_gfx_view_top(app->gfx)) * velk_gfx_pixel_height(app->gfx) / dh;
    velk_platform_inject_mouse(app->platform, phase, fx, fy);
}
