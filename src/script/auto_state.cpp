// The snapshot an automation script reads with state(): the loop, screen,
// menu, selects, tutorial, versus screen, battle, camera, help, touch pad and
// the renderer's measurements of the frame, each part only when present.
#include "script/auto_local.h"

#include <lua.hpp>

#include "game/battle.h"
#include "script/auto.h"

namespace {

void set_i(lua_State *L, const char *key, lua_Integer v)
{
    lua_pushinteger(L, v);
    lua_setfield(L, -2, key);
}

void set_n(lua_State *L, const char *key, lua_Number v)
{
    lua_pushnumber(L, v);
    lua_setfield(L, -2, key);
}

void set_b(lua_State *L, const char *key, bool v)
{
    lua_pushboolean(L, v);
    lua_setfield(L, -2, key);
}

void set_s(lua_State *L, const char *key, const char *v)
{
    lua_pushstring(L, v ? v : "");
    lua_setfield(L, -2, key);
}

// Sets t[key] to {x, y, z} of three numbers.
template <typename T> void set_xyz(lua_State *L, const char *key, const T *v)
{
    lua_createtable(L, 0, 3);
    const char *names[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; i++) {
        lua_pushnumber(L, static_cast<lua_Number>(v[i]));
        lua_setfield(L, -2, names[i]);
    }
    lua_setfield(L, -2, key);
}

void push_player(lua_State *L, const velk_battle *b, int s)
{
    lua_createtable(L, 0, 10);
    const velk_battle_ctx &ctx = b->ctx;
    set_i(L, "dancer", ctx.dancer[s]);
    set_i(L, "score", ctx.score[s]);
    set_i(L, "gauge", ctx.gauge[s]);
    set_i(L, "level", ctx.players[s].level);
    set_i(L, "attacks", ctx.players[s].attacks);
    set_i(L, "combo", ctx.players[s].combo);
    set_i(L, "clip", b->sides[s].clip);
    set_i(L, "fx", b->fx[s].kind);
    set_xyz(L, "pos", b->sides[s].pos);
    const int rows = b->prompt_count[s] < 0 ? 0 : b->prompt_count[s] > VELK_PROMPTS ? VELK_PROMPTS : b->prompt_count[s];
    lua_createtable(L, rows, 0);
    for (int r = 0; r < rows; r++) {
        const velk_step_list &steps = b->prompts[s][r].steps;
        const int n = steps.count > VELK_STEPS ? VELK_STEPS : steps.count;
        lua_createtable(L, n, 0);
        for (int k = 0; k < n; k++) {
            lua_pushinteger(L, steps.steps[k]);
            lua_rawseti(L, -2, k + 1);
        }
        lua_rawseti(L, -2, r + 1);
    }
    lua_setfield(L, -2, "rows");
}

void push_battle(lua_State *L, const velk_battle *b)
{
    lua_createtable(L, 0, 14);
    set_i(L, "tick", b->clock.tick);
    set_i(L, "pad", b->pad);
    set_i(L, "phase", b->phase);
    set_i(L, "stage", b->stage);
    set_b(L, "free_play", b->free != 0);
    set_i(L, "beat", b->ctx.beat);
    set_i(L, "gate", b->ctx.steps);
    set_i(L, "fin_state", b->finale);
    set_b(L, "fin_due", b->fever_hold != 0);
    set_i(L, "cd_state", b->loss_state);
    set_i(L, "cd_step", b->loss_timer);
    set_i(L, "result", b->outcome);
    lua_createtable(L, 2, 0);
    for (int s = 0; s < 2; s++) {
        push_player(L, b, s);
        lua_rawseti(L, -2, s + 1);
    }
    lua_setfield(L, -2, "players");
}

void push_touch(lua_State *L, const velk_auto_view *v)
{
    const int n = v->touch_items && v->touch_count > 0 ? v->touch_count : 0;
    lua_createtable(L, n, 2);
    for (int i = 0; i < n; i++) {
        const velk_auto_touch_item &item = v->touch_items[i];
        lua_createtable(L, 0, 5);
        set_s(L, "name", item.name);
        set_i(L, "x", item.x);
        set_i(L, "y", item.y);
        set_i(L, "w", item.w);
        set_i(L, "h", item.h);
        lua_rawseti(L, -2, i + 1);
    }
    set_b(L, "shown", v->touch_shown != 0);
    if (v->touch_screen) {
        lua_createtable(L, 0, 4);
        set_i(L, "x", v->touch_x0);
        set_i(L, "y", v->touch_y0);
        set_i(L, "w", static_cast<lua_Integer>(v->touch_x1) - v->touch_x0);
        set_i(L, "h", static_cast<lua_Integer>(v->touch_y1) - v->touch_y0);
        lua_setfield(L, -2, "screen");
    }
    lua_setfield(L, -2, "touch");
}

void push_draw(lua_State *L, const velk_auto_view *v)
{
    lua_createtable(L, 0, VELK_AUTO_DRAW_GROUPS);
    const int n = v->draw_count < 0 ? 0 : v->draw_count > VELK_AUTO_DRAW_GROUPS ? VELK_AUTO_DRAW_GROUPS : v->draw_count;
    for (int i = 0; i < n; i++) {
        const velk_auto_draw &d = v->draw[i];
        if (d.points <= 0 || !d.name)
            continue;
        lua_createtable(L, 0, 7);
        set_n(L, "x0", d.x0);
        set_n(L, "y0", d.y0);
        set_n(L, "x1", d.x1);
        set_n(L, "y1", d.y1);
        set_n(L, "cx", d.sum_x / d.points);
        set_n(L, "cy", d.sum_y / d.points);
        set_i(L, "n", d.points);
        lua_setfield(L, -2, d.name);
    }
    lua_setfield(L, -2, "draw");
}

} // namespace

void velk_auto_push_state(lua_State *L, const velk_auto_view *v)
{
    lua_createtable(L, 0, 12);
    if (!v)
        return;
    set_i(L, "loop", v->loop);
    set_s(L, "screen", v->screen);
    if (v->menu) {
        lua_createtable(L, 0, 4);
        set_s(L, "name", v->menu);
        set_i(L, "cursor", static_cast<lua_Integer>(v->menu_cursor) + 1);
        set_i(L, "bottom", v->menu_bottom);
        set_i(L, "last_y", v->menu_last_y);
        lua_setfield(L, -2, "menu");
    }
    if (v->select) {
        lua_createtable(L, 0, 5);
        set_i(L, "slot", v->select_slot);
        set_i(L, "opponent", v->select_opponent);
        set_i(L, "top", v->select_top);
        set_b(L, "tutorial", v->select_tutorial != 0);
        set_b(L, "roulette", v->select_roulette != 0);
        lua_setfield(L, -2, "select");
    }
    if (v->tutorial) {
        lua_createtable(L, 0, 6);
        set_i(L, "page", v->tutorial->page);
        set_i(L, "need", v->tutorial->need);
        set_i(L, "fade", v->tutorial->fade);
        set_i(L, "part", v->tutorial->part);
        set_i(L, "hud", v->tutorial->hud);
        set_b(L, "frozen", v->tutorial->frozen != 0);
        lua_setfield(L, -2, "tutorial");
    }
    if (v->versus) {
        lua_createtable(L, 0, 4);
        set_i(L, "phase", v->versus_phase);
        set_i(L, "stage", v->versus_stage);
        set_i(L, "hold", v->versus_hold);
        set_b(L, "tag", v->versus_tag != 0);
        lua_setfield(L, -2, "versus");
    }
    if (v->battle) {
        push_battle(L, v->battle);
        lua_setfield(L, -2, "battle");
    }
    if (v->has_camera) {
        lua_createtable(L, 0, 3);
        set_xyz(L, "eye", v->camera);
        set_xyz(L, "target", v->camera + 3);
        set_n(L, "roll", v->camera[6]);
        lua_setfield(L, -2, "camera");
    }
    set_b(L, "help", v->help != 0);
    if ((v->touch_items && v->touch_count > 0) || v->touch_shown || v->touch_screen)
        push_touch(L, v);
    if (v->draw_count > 0)
        push_draw(L, v);
}
