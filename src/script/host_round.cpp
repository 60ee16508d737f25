// The round's fields of the host's ctx tables: the current set-up and battle
// read into plain values, then written into the shared tables in place.
#include "script/host_round.h"

#include <cstring>

#include <lua.hpp>

#include "game/battle.h"
#include "game/chart.h"
#include "game/setup.h"
#include "model/scene.h"
#include "script/content.h"
#include "script/host.h"

namespace {

const char *const NAMES[VELK_HN_COUNT] = {
    nullptr,   "tier",     "tick",     "gate",  "beat",   "dt",     "turn",      "section",
    "section_name", "section_beat", "scores", "human", "camera", "practice", "small", "dancers",
    "codes",   "costumes", "ids",      "velk_host_instances", "velk_host_ctx_stage", "velk_host_ctx_effect",
};

// The names table's registry key: this byte's address.
const char g_names_key = 0;

// Writes go through the names table at `nm`: t[name] = value.
struct writer {
    lua_State *L;
    int t, nm;

    void set_i(int id, lua_Integer v)
    {
        lua_rawgeti(L, nm, id);
        lua_pushinteger(L, v);
        lua_rawset(L, t);
    }
    void set_b(int id, bool v)
    {
        lua_rawgeti(L, nm, id);
        lua_pushboolean(L, v);
        lua_rawset(L, t);
    }
    void set_s(int id, const char *v)
    {
        lua_rawgeti(L, nm, id);
        lua_pushstring(L, v);
        lua_rawset(L, t);
    }
    void set_nil(int id)
    {
        lua_rawgeti(L, nm, id);
        lua_pushnil(L);
        lua_rawset(L, t);
    }
};

// Pushes t[key] (a name from the table at `nm`, or the index `index` when id
// is 0), made a new table when it is not one: the tables are refreshed in
// place, not made anew.
int sub(lua_State *L, int t, int nm, int id, int index, int size)
{
    auto key = [&] {
        if (id)
            lua_rawgeti(L, nm, id);
        else
            lua_pushinteger(L, index);
    };
    key();
    lua_rawget(L, t);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_createtable(L, size, 0);
        key();
        lua_pushvalue(L, -2);
        lua_rawset(L, t);
    }
    return lua_gettop(L);
}

// A float truncated toward zero, clamped into the integers (NaN gives 0).
lua_Integer truncate(double f)
{
    if (f != f)
        return 0;
    if (f >= 9.2e18)
        return LUA_MAXINTEGER;
    if (f <= -9.2e18)
        return LUA_MININTEGER;
    return static_cast<lua_Integer>(f);
}

} // namespace

int velk_host_names(lua_State *L)
{
    lua_rawgetp(L, LUA_REGISTRYINDEX, &g_names_key);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_createtable(L, VELK_HN_COUNT, 0);
        for (int i = 1; i < VELK_HN_COUNT; i++) {
            lua_pushstring(L, NAMES[i]);
            lua_rawseti(L, -2, i);
        }
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &g_names_key);
    }
    return lua_gettop(L);
}

void velk_host_round_read(const velk_setup *setup, const velk_battle *battle, velk_host_round_values *v)
{
    *v = velk_host_round_values{};
    v->section_name = "";
    if (setup) {
        // The set-up's dancers and where the scene has them, the round
        // camera's description and the human side's score tier.
        v->has_setup = true;
        v->has_scene = setup->scene != nullptr;
        const velk_camera_desc &cam = setup->camera;
        const float view[7] = {cam.eye.x, cam.eye.y, cam.eye.z, cam.target.x, cam.target.y, cam.target.z, cam.roll};
        std::memcpy(v->camera, view, sizeof v->camera);
        v->scene_tier = setup->score_tier;
        for (int side = 0; setup->battle && side < 2; side++) {
            const velk_character_rec *c = velk_content_character_id(setup->dancer[side]);
            v->codes[side] = c ? c->code : "";
            v->costume_b[side] = setup->costume_b[side] != 0;
            for (int k = 0; setup->scene && k < 3; k++)
                v->positions[side][k] = setup->scene->dancer_pos[side][k];
        }
    }
    if (!battle)
        return;
    const velk_battle *b = battle;
    v->has_battle = true;
    v->tick = b->clock.tick;
    v->gate = b->ctx.steps;
    v->beat = b->ctx.beat;
    v->section = velk_chart_stream_section(&b->stream, b->chart);
    v->section_name = velk_chart_section_name(b->chart, v->section);
    v->section_beat = velk_chart_stream_section_beat(&b->stream, b->chart);
    v->scores[0] = b->ctx.score[0];
    v->scores[1] = b->ctx.score[1];
    v->human = b->human & 1;
    v->practice = b->practice != 0;
    v->world_div = velk_stage_world_div(b->stage);
    v->ids[0] = b->ctx.dancer[0];
    v->ids[1] = b->ctx.dancer[1];
}

void velk_host_round_write(lua_State *L, const velk_host_ctx *ctx, const velk_host_round_values *v)
{
    int t = lua_gettop(L);
    int nm = velk_host_names(L);
    writer w{L, t, nm};
    const bool S = v->has_setup, B = v->has_battle;
    int tier = 0;
    if (ctx)
        tier = ctx->tier >= 0 ? ctx->tier : (S && v->has_scene ? v->scene_tier : 0);
    std::uint32_t gate = B ? v->gate : 0;
    w.set_i(VELK_HN_TIER, tier);
    w.set_i(VELK_HN_TICK, B ? v->tick : 0);
    w.set_i(VELK_HN_GATE, gate);
    w.set_i(VELK_HN_BEAT, B ? v->beat : 0);
    w.set_i(VELK_HN_DT, 2);
    w.set_i(VELK_HN_TURN, (gate >> 2) & 3);
    w.set_i(VELK_HN_SECTION, (B ? v->section : 0) + 1);
    w.set_s(VELK_HN_SECTION_NAME, B && v->section_name ? v->section_name : "");
    w.set_i(VELK_HN_SECTION_BEAT, B ? v->section_beat : 0);
    if (B) {
        int scores = sub(L, t, nm, VELK_HN_SCORES, 0, 2);
        for (int i = 0; i < 2; i++) {
            lua_pushinteger(L, v->scores[i]);
            lua_rawseti(L, scores, i + 1);
        }
        lua_settop(L, nm);
        w.set_i(VELK_HN_HUMAN, v->human);
    }
    if (S) {
        int camera = sub(L, t, nm, VELK_HN_CAMERA, 0, 7);
        for (int i = 0; i < 7; i++) {
            lua_pushnumber(L, v->camera[i]);
            lua_rawseti(L, camera, i + 1);
        }
        lua_settop(L, nm);
    }
    w.set_b(VELK_HN_PRACTICE, B && v->practice);
    w.set_b(VELK_HN_SMALL, B && v->world_div > 1);
    if (S && v->has_scene) {
        int dancers = sub(L, t, nm, VELK_HN_DANCERS, 0, 2);
        for (int d = 0; d < 2; d++) {
            int p = sub(L, dancers, nm, 0, d + 1, 3);
            for (int i = 0; i < 3; i++) {
                lua_pushinteger(L, truncate(v->positions[d][i]));
                lua_rawseti(L, p, i + 1);
            }
            lua_settop(L, dancers);
        }
        lua_settop(L, nm);
    } else {
        w.set_nil(VELK_HN_DANCERS);
    }
    if (S) {
        int codes = sub(L, t, nm, VELK_HN_CODES, 0, 2);
        for (int i = 0; i < 2; i++) {
            lua_pushstring(L, v->codes[i] ? v->codes[i] : "");
            lua_rawseti(L, codes, i + 1);
        }
        lua_settop(L, nm);
        int costumes = sub(L, t, nm, VELK_HN_COSTUMES, 0, 2);
        for (int i = 0; i < 2; i++) {
            lua_pushstring(L, v->costume_b[i] ? "B" : "A");
            lua_rawseti(L, costumes, i + 1);
        }
        lua_settop(L, nm);
    } else {
        w.set_nil(VELK_HN_CODES);
        w.set_nil(VELK_HN_COSTUMES);
    }
    if (B) {
        int ids = sub(L, t, nm, VELK_HN_IDS, 0, 2);
        for (int i = 0; i < 2; i++) {
            // A practice battle's other side is no dancer of the player's.
            bool absent = v->practice && i != v->human;
            lua_pushinteger(L, absent ? -1 : v->ids[i]);
            lua_rawseti(L, ids, i + 1);
        }
        lua_settop(L, nm);
    } else {
        w.set_nil(VELK_HN_IDS);
    }
    lua_settop(L, t);
}
