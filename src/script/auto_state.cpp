// The snapshot an automation script reads with state(): the loop, screen,
// menu, selects, tutorial, versus screen, battle, camera, help, touch pad and
// the renderer's measurements of the frame, each part only when present.
#include "script/auto_local.h"

#include <lua.hpp>

#include "game/battle.h"
#include "script/auto.h"
#include "script/script.h"

namespace {

// Sets t[key] to {x, y, z} of three numbers.
template <typename T> void set_xyz(lua_State *L, const char *key, const T *v)
{
    // Expects the receiving table on top of the stack. The new table sits above it while it is
    // filled, and the last setfield pops it into the receiver, so the stack ends as it began.
    lua_createtable(L, 0, 3);
    const char *names[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; i++) {
        lua_pushnumber(L, static_cast<lua_Number>(v[i]));
        lua_setfield(L, -2, names[i]);
    }
    lua_setfield(L, -2, key);
}

// Leaves the finished table on the stack for push_battle to store. The side s counts from 0 and
// must be 0 or 1, as in push_battle's loop.
void push_player(lua_State *L, const velk_battle *b, int s)
{
    lua_createtable(L, 0, 10);
    const velk_battle_ctx &ctx = b->ctx;
    velk_script_set_int(L, "dancer", ctx.dancer[s]);
    velk_script_set_int(L, "score", ctx.score[s]);
    velk_script_set_int(L, "gauge", ctx.gauge[s]);
    velk_script_set_int(L, "level", ctx.players[s].level);
    velk_script_set_int(L, "attacks", ctx.players[s].attacks);
    velk_script_set_int(L, "combo", ctx.players[s].combo);
    velk_script_set_int(L, "clip", b->sides[s].clip);
    velk_script_set_int(L, "fx", b->fx[s].kind);
    set_xyz(L, "pos", b->sides[s].pos);
    // A negative count gives no rows and one above VELK_PROMPTS is cut to it, so the loop below
    // stays inside b->prompts[s].
    const int rows = b->prompt_count[s] < 0 ? 0 : b->prompt_count[s] > VELK_PROMPTS ? VELK_PROMPTS : b->prompt_count[s];
    lua_createtable(L, rows, 0);
    for (int r = 0; r < rows; r++) {
        const velk_step_list &steps = b->prompts[s][r].steps;
        // Cut to VELK_STEPS so that a larger count does not read past the row's steps.
        const int n = steps.count > VELK_STEPS ? VELK_STEPS : steps.count;
        lua_createtable(L, n, 0);
        for (int k = 0; k < n; k++) {
            lua_pushinteger(L, steps.steps[k]);
            // Lua sequences start at 1, so steps[0] becomes the row's entry 1. Scripts can then
            // use # and ipairs on it.
            lua_rawseti(L, -2, k + 1);
        }
        lua_rawseti(L, -2, r + 1);
    }
    lua_setfield(L, -2, "rows");
}

// Leaves its table on the stack, and the caller names it. push_touch and push_draw differ here:
// they store their own table into the one below.
void push_battle(lua_State *L, const velk_battle *b)
{
    lua_createtable(L, 0, 14);
    velk_script_set_int(L, "tick", b->clock.tick);
    velk_script_set_int(L, "pad", b->pad);
    velk_script_set_int(L, "phase", b->phase);
    velk_script_set_int(L, "stage", b->stage);
    velk_script_set_bool(L, "free_play", b->free != 0);
    velk_script_set_int(L, "beat", b->ctx.beat);
    velk_script_set_int(L, "gate", b->ctx.steps);
    velk_script_set_int(L, "fin_state", b->finale);
    velk_script_set_bool(L, "fin_due", b->fever_hold != 0);
    velk_script_set_int(L, "cd_state", b->loss_state);
    velk_script_set_int(L, "cd_step", b->loss_timer);
    velk_script_set_int(L, "result", b->outcome);
    lua_createtable(L, 2, 0);
    for (int s = 0; s < 2; s++) {
        push_player(L, b, s);
        // Side 0 becomes players[1] and side 1 becomes players[2].
        lua_rawseti(L, -2, s + 1);
    }
    lua_setfield(L, -2, "players");
}

// Builds one table that is both a list and a record: the items are at 1..n, with "shown" and
// perhaps "screen" beside them.
void push_touch(lua_State *L, const velk_auto_view *v)
{
    // A null item array or a count of zero or less gives no items. The table is still made, since
    // the caller also comes here for the shown flag or the screen rectangle alone.
    const int n = v->touch_items && v->touch_count > 0 ? v->touch_count : 0;
    lua_createtable(L, n, 2);
    for (int i = 0; i < n; i++) {
        const velk_auto_touch_item &item = v->touch_items[i];
        lua_createtable(L, 0, 5);
        velk_script_set_text(L, "name", item.name);
        velk_script_set_int(L, "x", item.x);
        velk_script_set_int(L, "y", item.y);
        velk_script_set_int(L, "w", item.w);
        velk_script_set_int(L, "h", item.h);
        lua_rawseti(L, -2, i + 1);
    }
    velk_script_set_bool(L, "shown", v->touch_shown != 0);
    if (v->touch_screen) {
        lua_createtable(L, 0, 4);
        velk_script_set_int(L, "x", v->touch_x0);
        velk_script_set_int(L, "y", v->touch_y0);
        // The view holds two corners and the script gets a size: x0 = 10 and x1 = 330 give w =
        // 320. Widening before the subtraction keeps far apart corners from overflowing an int.
        velk_script_set_int(L, "w", static_cast<lua_Integer>(v->touch_x1) - v->touch_x0);
        velk_script_set_int(L, "h", static_cast<lua_Integer>(v->touch_y1) - v->touch_y0);
        lua_setfield(L, -2, "screen");
    }
    lua_setfield(L, -2, "touch");
}

void push_draw(lua_State *L, const velk_auto_view *v)
{
    lua_createtable(L, 0, VELK_AUTO_DRAW_GROUPS);
    // Limits the count to the groups that the view's draw array is walked for, whatever the
    // renderer's count says.
    const int n = v->draw_count < 0 ? 0 : v->draw_count > VELK_AUTO_DRAW_GROUPS ? VELK_AUTO_DRAW_GROUPS : v->draw_count;
    for (int i = 0; i < n; i++) {
        const velk_auto_draw &d = v->draw[i];
        // Without points the mean below would divide by zero, and without a name there is no key
        // to store under. A script finds nil for such a group, so it must test before it reads.
        if (d.points <= 0 || !d.name)
            continue;
        lua_createtable(L, 0, 7);
        velk_script_set_number(L, "x0", d.x0);
        velk_script_set_number(L, "y0", d.y0);
        velk_script_set_number(L, "x1", d.x1);
        velk_script_set_number(L, "y1", d.y1);
        // The centre is the mean of the measured points, not the middle of the box: a sum of 300
        // over 4 points gives 75.
        velk_script_set_number(L, "cx", d.sum_x / d.points);
        velk_script_set_number(L, "cy", d.sum_y / d.points);
        velk_script_set_int(L, "n", d.points);
        lua_setfield(L, -2, d.name);
    }
    lua_setfield(L, -2, "draw");
}

} // namespace

void velk_auto_push_state(lua_State *L, const velk_auto_view *v)
{
    // Pushed before the null test, so that exactly one value is left on the stack on either path.
    // The sizes given to lua_createtable only reserve room and do not limit the number of fields.
    lua_createtable(L, 0, 12);
    if (!v)
        return;
    velk_script_set_int(L, "loop", v->loop);
    velk_script_set_text(L, "screen", v->screen);
    // The menu's name doubles as its presence flag: a null name leaves "menu" nil in the script.
    if (v->menu) {
        lua_createtable(L, 0, 4);
        velk_script_set_text(L, "name", v->menu);
        // The engine's cursor counts from 0 and the script's from 1, so the first entry reads as
        // 1. The value is widened before the addition, so the largest int does not overflow.
        velk_script_set_int(L, "cursor", static_cast<lua_Integer>(v->menu_cursor) + 1);
        velk_script_set_int(L, "bottom", v->menu_bottom);
        velk_script_set_int(L, "last_y", v->menu_last_y);
        lua_setfield(L, -2, "menu");
    }
    if (v->select) {
        lua_createtable(L, 0, 5);
        velk_script_set_int(L, "slot", v->select_slot);
        velk_script_set_int(L, "opponent", v->select_opponent);
        velk_script_set_int(L, "top", v->select_top);
        velk_script_set_bool(L, "tutorial", v->select_tutorial != 0);
        velk_script_set_bool(L, "roulette", v->select_roulette != 0);
        lua_setfield(L, -2, "select");
    }
    if (v->tutorial) {
        lua_createtable(L, 0, 6);
        velk_script_set_int(L, "page", v->tutorial->page);
        velk_script_set_int(L, "need", v->tutorial->need);
        velk_script_set_int(L, "fade", v->tutorial->fade);
        velk_script_set_int(L, "part", v->tutorial->part);
        velk_script_set_int(L, "hud", v->tutorial->hud);
        velk_script_set_bool(L, "frozen", v->tutorial->frozen != 0);
        lua_setfield(L, -2, "tutorial");
    }
    if (v->dview) {
        const velk_auto_dview *d = v->dview;
        lua_createtable(L, 0, 13);
        velk_script_set_int(L, "cursor", d->cursor);
        velk_script_set_int(L, "preset", d->preset);
        velk_script_set_int(L, "speed", d->speed);
        velk_script_set_int(L, "camera", d->camera);
        velk_script_set_int(L, "shot", d->shot);
        velk_script_set_int(L, "playing", d->playing);
        velk_script_set_int(L, "clip", d->clip);
        velk_script_set_bool(L, "menu", d->menu != 0);
        velk_script_set_bool(L, "free", d->free != 0);
        velk_script_set_int(L, "yaw", d->yaw);
        velk_script_set_int(L, "pitch", d->pitch);
        velk_script_set_int(L, "distance", d->distance);
        lua_createtable(L, 15, 0);
        for (int i = 0; i < 15; i++) {
            lua_pushinteger(L, d->program[i]);
            lua_rawseti(L, -2, i + 1);
        }
        lua_setfield(L, -2, "program");
        lua_setfield(L, -2, "dview");
    }
    if (v->versus) {
        lua_createtable(L, 0, 4);
        velk_script_set_int(L, "phase", v->versus_phase);
        velk_script_set_int(L, "stage", v->versus_stage);
        velk_script_set_int(L, "hold", v->versus_hold);
        velk_script_set_bool(L, "tag", v->versus_tag != 0);
        lua_setfield(L, -2, "versus");
    }
    if (v->battle) {
        push_battle(L, v->battle);
        lua_setfield(L, -2, "battle");
    }
    if (v->has_camera) {
        lua_createtable(L, 0, 3);
        set_xyz(L, "eye", v->camera);
        // The camera is seven numbers in a row: 0..2 the eye, 3..5 the target and 6 the roll.
        set_xyz(L, "target", v->camera + 3);
        velk_script_set_number(L, "roll", v->camera[6]);
        lua_setfield(L, -2, "camera");
    }
    velk_script_set_bool(L, "help", v->help != 0);
    // One of the three is enough for a "touch" table. An item count without an item array does not
    // count as items, which matches the test in push_touch.
    if ((v->touch_items && v->touch_count > 0) || v->touch_shown || v->touch_screen)
        push_touch(L, v);
    if (v->draw_count > 0)
        push_draw(L, v);
}
