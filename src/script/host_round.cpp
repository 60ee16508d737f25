// The round's fields of the host's ctx tables: the current set-up and battle
// read into plain values, then written into the shared tables in place.
#include "script/host_round.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include <lua.hpp>

#include "game/battle.h"
#include "game/chart.h"
#include "game/content.h"
#include "script/host.h"

namespace {

velk_host_setup_reader g_setup_reader = nullptr;

const char *const NAMES[VELK_HN_COUNT] = {
    nullptr,   "tier",     "tick",     "gate",  "beat",   "dt",     "turn",      "section",
    "section_name", "section_beat", "scores", "human", "camera", "practice", "small", "dancers",
    "codes",   "costumes", "ids",      "velk_host_instances", "velk_host_ctx_stage", "velk_host_ctx_effect",
};

// The names table's registry key: this byte's address.
const char g_names_key = 0;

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

int velk_host_intern(lua_State *L, const void *key, const char *const *names, int count)
{
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, key) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_createtable(L, count, 0);
        for (int i = 1; i < count; i++) {
            lua_pushstring(L, names[i]);
            lua_rawseti(L, -2, i);
        }
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, key);
    }
    return lua_gettop(L);
}

int velk_host_names(lua_State *L)
{
    return velk_host_intern(L, &g_names_key, NAMES, VELK_HN_COUNT);
}

void velk_host_set_setup_reader(velk_host_setup_reader reader)
{
    g_setup_reader = reader;
}

void velk_host_round_read(const velk_setup *setup, const velk_battle *battle, velk_host_round_values *v)
{
    *v = velk_host_round_values{};
    v->section_name = "";
    if (setup && g_setup_reader)
        g_setup_reader(setup, v);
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

namespace {

constexpr std::uint32_t bit(int id)
{
    return 1u << id;
}

} // namespace

void velk_host_image_make(const velk_host_ctx *ctx, const velk_host_round_values *v, velk_host_image *m)
{
    std::memset(m, 0, sizeof *m);
    const bool S = v->has_setup, B = v->has_battle;
    m->battle = B;
    m->setup = S;
    m->scene = S && v->has_scene;
    if (ctx)
        m->tier = ctx->tier >= 0 ? ctx->tier : (m->scene ? v->scene_tier : 0);
    m->section = 1;
    m->section_name = "";
    m->codes[0] = m->codes[1] = "";
    if (B) {
        m->gate = v->gate;
        m->tick = v->tick;
        m->beat = v->beat;
        m->turn = (m->gate >> 2) & 3;
        m->section = v->section + 1;
        if (v->section_name)
            m->section_name = v->section_name;
        m->section_beat = v->section_beat;
        m->practice = v->practice;
        m->small = v->world_div > 1;
        m->human = v->human;
        for (int i = 0; i < 2; i++) {
            m->scores[i] = v->scores[i];
            // A practice battle's other side is no dancer of the player's.
            m->ids[i] = v->practice && i != v->human ? -1 : v->ids[i];
        }
    }
    if (S) {
        std::memcpy(m->camera, v->camera, sizeof m->camera);
        for (int i = 0; i < 2; i++) {
            m->codes[i] = v->codes[i] ? v->codes[i] : "";
            m->costume_b[i] = v->costume_b[i];
        }
    }
    if (m->scene)
        for (int i = 0; i < 2; i++)
            for (int k = 0; k < 3; k++)
                m->pos[i][k] = truncate(v->positions[i][k]);
}

std::uint32_t velk_host_fields_due(const velk_host_image *n, const velk_host_shown *shown, std::uint32_t exposed)
{
    if (!shown->valid) {
        std::uint32_t all = ~0u & ~(bit(VELK_HN_SCORES) | bit(VELK_HN_HUMAN) | bit(VELK_HN_CAMERA));
        if (n->battle)
            all |= bit(VELK_HN_SCORES) | bit(VELK_HN_HUMAN);
        if (n->setup)
            all |= bit(VELK_HN_CAMERA);
        return all & (bit(VELK_HN_IDS + 1) - 2);
    }
    const velk_host_image *w = &shown->img;
    std::uint32_t due = 0;
    // The sub-tables a script was handed are due whenever their record is
    // there; a field that outlived its record is due when it comes back.
    auto held = [&](int id, bool present, bool known) {
        if (present && (!known || (exposed & bit(id))))
            due |= bit(id);
    };
    held(VELK_HN_SCORES, n->battle, shown->scores);
    held(VELK_HN_HUMAN, n->battle, shown->human);
    held(VELK_HN_CAMERA, n->setup, shown->camera);
    held(VELK_HN_DANCERS, n->scene, true);
    held(VELK_HN_CODES, n->setup, true);
    held(VELK_HN_COSTUMES, n->setup, true);
    held(VELK_HN_IDS, n->battle, true);
    const bool texts = same_text(n->section_name, shown->section_name) && same_text(n->codes[0], shown->codes[0]) &&
                       same_text(n->codes[1], shown->codes[1]);
    if (texts && std::memcmp(n, w, offsetof(velk_host_image, section_name)) == 0)
        return due;
    auto check = [&](int id, bool differs) {
        if (differs)
            due |= bit(id);
    };
    check(VELK_HN_TIER, n->tier != w->tier);
    check(VELK_HN_TICK, n->tick != w->tick);
    check(VELK_HN_GATE, n->gate != w->gate);
    check(VELK_HN_BEAT, n->beat != w->beat);
    check(VELK_HN_TURN, n->turn != w->turn);
    check(VELK_HN_SECTION, n->section != w->section);
    check(VELK_HN_SECTION_NAME, !same_text(n->section_name, shown->section_name));
    check(VELK_HN_SECTION_BEAT, n->section_beat != w->section_beat);
    check(VELK_HN_PRACTICE, n->practice != w->practice);
    check(VELK_HN_SMALL, n->small != w->small);
    // A sub-table whose record is there is due when changed; one whose
    // record went is due to become nil.
    auto table = [&](int id, bool present, bool was, bool differs) {
        if (present ? differs || !was : was)
            due |= bit(id);
    };
    if (n->battle) {
        check(VELK_HN_SCORES, n->scores[0] != w->scores[0] || n->scores[1] != w->scores[1]);
        check(VELK_HN_HUMAN, n->human != w->human);
    }
    if (n->setup)
        check(VELK_HN_CAMERA, std::memcmp(n->camera, w->camera, sizeof n->camera) != 0);
    table(VELK_HN_DANCERS, n->scene, shown->dancers, std::memcmp(n->pos, w->pos, sizeof n->pos) != 0);
    table(VELK_HN_CODES, n->setup, shown->codes_held,
          !same_text(n->codes[0], shown->codes[0]) || !same_text(n->codes[1], shown->codes[1]));
    table(VELK_HN_COSTUMES, n->setup, shown->costumes,
          n->costume_b[0] != w->costume_b[0] || n->costume_b[1] != w->costume_b[1]);
    table(VELK_HN_IDS, n->battle, shown->ids, n->ids[0] != w->ids[0] || n->ids[1] != w->ids[1]);
    return due;
}

void velk_host_fields_write(lua_State *L, int t, int subs, const velk_host_image *n, velk_host_shown *shown,
                            std::uint32_t due)
{
    t = lua_absindex(L, t);
    subs = lua_absindex(L, subs);
    const int nm = velk_host_names(L);
    auto is_due = [&](int id) { return (due & bit(id)) != 0; };
    auto set_i = [&](int id, lua_Integer v) {
        if (!is_due(id))
            return;
        lua_rawgeti(L, nm, id);
        lua_pushinteger(L, v);
        lua_rawset(L, t);
    };
    auto set_b = [&](int id, bool v) {
        if (!is_due(id))
            return;
        lua_rawgeti(L, nm, id);
        lua_pushboolean(L, v);
        lua_rawset(L, t);
    };
    // Sub-table `id` of the table at `subs` made nil.
    auto drop = [&](int id) {
        lua_rawgeti(L, nm, id);
        lua_pushnil(L);
        lua_rawset(L, subs);
    };
    if (!shown->valid)
        shown->scores = shown->human = shown->camera = false;
    set_i(VELK_HN_TIER, n->tier);
    set_i(VELK_HN_TICK, n->tick);
    set_i(VELK_HN_GATE, n->gate);
    set_i(VELK_HN_BEAT, n->beat);
    set_i(VELK_HN_DT, 2);
    set_i(VELK_HN_TURN, n->turn);
    set_i(VELK_HN_SECTION, n->section);
    if (is_due(VELK_HN_SECTION_NAME)) {
        lua_rawgeti(L, nm, VELK_HN_SECTION_NAME);
        lua_pushstring(L, n->section_name);
        lua_rawset(L, t);
    }
    set_i(VELK_HN_SECTION_BEAT, n->section_beat);
    if (n->battle && is_due(VELK_HN_SCORES)) {
        int scores = sub(L, subs, nm, VELK_HN_SCORES, 0, 2);
        for (int i = 0; i < 2; i++) {
            lua_pushinteger(L, n->scores[i]);
            lua_rawseti(L, scores, i + 1);
        }
        lua_settop(L, nm);
        shown->scores = true;
    }
    if (n->battle && is_due(VELK_HN_HUMAN)) {
        set_i(VELK_HN_HUMAN, n->human);
        shown->human = true;
    }
    if (n->setup && is_due(VELK_HN_CAMERA)) {
        int camera = sub(L, subs, nm, VELK_HN_CAMERA, 0, 7);
        for (int i = 0; i < 7; i++) {
            lua_pushnumber(L, n->camera[i]);
            lua_rawseti(L, camera, i + 1);
        }
        lua_settop(L, nm);
        shown->camera = true;
    }
    set_b(VELK_HN_PRACTICE, n->practice);
    set_b(VELK_HN_SMALL, n->small);
    if (is_due(VELK_HN_DANCERS)) {
        if (n->scene) {
            int dancers = sub(L, subs, nm, VELK_HN_DANCERS, 0, 2);
            for (int d = 0; d < 2; d++) {
                int p = sub(L, dancers, nm, 0, d + 1, 3);
                for (int i = 0; i < 3; i++) {
                    lua_pushinteger(L, n->pos[d][i]);
                    lua_rawseti(L, p, i + 1);
                }
                lua_settop(L, dancers);
            }
            lua_settop(L, nm);
        } else {
            drop(VELK_HN_DANCERS);
        }
        shown->dancers = n->scene;
    }
    // A sub-table of two texts: made nil without the set-up.
    auto texts = [&](int id, const char *const v[2]) {
        if (n->setup) {
            int t = sub(L, subs, nm, id, 0, 2);
            for (int i = 0; i < 2; i++) {
                lua_pushstring(L, v[i]);
                lua_rawseti(L, t, i + 1);
            }
            lua_settop(L, nm);
        } else {
            drop(id);
        }
    };
    if (is_due(VELK_HN_CODES)) {
        texts(VELK_HN_CODES, n->codes);
        shown->codes_held = n->setup;
        for (int i = 0; i < 2; i++)
            keep_text(shown->codes[i], n->codes[i]);
    }
    if (is_due(VELK_HN_COSTUMES)) {
        const char *const letters[2] = {n->costume_b[0] ? "B" : "A", n->costume_b[1] ? "B" : "A"};
        texts(VELK_HN_COSTUMES, letters);
        shown->costumes = n->setup;
    }
    if (is_due(VELK_HN_IDS)) {
        if (n->battle) {
            int ids = sub(L, subs, nm, VELK_HN_IDS, 0, 2);
            for (int i = 0; i < 2; i++) {
                lua_pushinteger(L, n->ids[i]);
                lua_rawseti(L, ids, i + 1);
            }
            lua_settop(L, nm);
        } else {
            drop(VELK_HN_IDS);
        }
        shown->ids = n->battle;
    }
    if (is_due(VELK_HN_SECTION_NAME))
        keep_text(shown->section_name, n->section_name);
    // What outlived its record holds what it held, no longer the image.
    if (!n->battle)
        shown->scores = shown->human = false;
    if (!n->setup)
        shown->camera = false;
    std::memcpy(&shown->img, n, sizeof *n);
    shown->img.section_name = nullptr;
    shown->img.codes[0] = shown->img.codes[1] = nullptr;
    shown->valid = true;
    lua_settop(L, nm - 1);
}

void velk_host_round_write(lua_State *L, const velk_host_ctx *ctx, const velk_host_round_values *v)
{
    int t = lua_gettop(L);
    velk_host_image now;
    velk_host_image_make(ctx, v, &now);
    velk_host_shown shown{};
    velk_host_fields_write(L, t, t, &now, &shown, velk_host_fields_due(&now, &shown, 0));
    lua_settop(L, t);
}
