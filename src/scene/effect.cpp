// Scripted attack effects: instances made, copied and freed with the attack
// records, the hooks called with their ctx tables, and the art tables.
#include "scene/effect.h"

#include <cstring>
#include <lua.hpp>

#include "game/attack.h"
#include "game/content.h"
#include "scene/effect_local.h"
#include "scene/objects.h"
#include "script/content_load.h"
#include "script/host.h"
#include "script/script.h"

namespace {

// The console's picture: no quad covers more of it than this.
constexpr std::uint64_t SCREEN_PIXELS = 512 * 256;

velk_effect_call g_call;
std::uint32_t *g_shared_rng;

// What one hook call binds: the record, its art and the small flag.
struct effect_ctx {
    velk_attack *attack;
    const velk_attack_art *art;
    std::uint8_t small;
};

// The art tables handed out, so one art record keeps one table.
constexpr int ART_CACHE = 8;
struct art_entry {
    bool valid;
    velk_attack_art art;
    int ref;
};
struct art_cache {
    art_entry entries[ART_CACHE];
    int cursor;
    lua_State *L;
    int generation;
};
art_cache g_art;

bool live(const velk_attack *attack)
{
    return attack && attack->scripted && velk_host_state();
}

void clear_call()
{
    g_call = velk_effect_call{};
}

// The names the ctx fill writes on every call, interned once a state in a
// table of the registry (under this byte's address) and looked up there by
// number: pushing a C string costs far more than that.
const char g_names_key = 0;
enum fill_name : int {
    FN_WHICH = 1,
    FN_POS,
    FN_HOME,
    FN_FLAGS,
    FN_COUNTDOWN,
    FN_SCALE,
    FN_HEAD,
    FN_CHEST,
    FN_DANCER,
    FN_PAIR_SHIFT,
    FN_BEAM_GROUND,
    FN_HEAD_OFFSET,
    FN_PROP_SCALE_ADD,
    FN_SQUASH_COMPANION,
    FN_COMPANION_Z,
    FN_SQUASH_FLOOR,
    FN_SIDE,
    FN_GATE,
    FN_SMALL,
    FN_BODY,
    FN_TARGET,
    FN_COMPANION,
    FN_ART,
    FN_COUNT,
};
const char *const FILL_NAMES[FN_COUNT] = {
    nullptr,     "which",         "pos",           "home",   "flags",  "countdown",      "scale",
    "head",      "chest",         "dancer",        "pair_shift",       "beam_ground",    "head_offset",
    "prop_scale_add", "squash_companion", "companion_z", "squash_floor", "side", "gate", "small",
    "body",      "target",        "companion",     "art",
};

// Pushes the table of those names; its index.
int push_fill_names(lua_State *L)
{
    return velk_host_intern(L, &g_names_key, FILL_NAMES, FN_COUNT);
}

// The ctx fill's writes into the table on top, by interned name (the names
// table at `nm`); each works as its by-text form below.
void set_i_named(lua_State *L, int nm, int name, std::int64_t value)
{
    lua_rawgeti(L, nm, name);
    lua_pushinteger(L, static_cast<lua_Integer>(value));
    lua_rawset(L, -3);
}

void set_bool_named(lua_State *L, int nm, int name, bool v)
{
    lua_rawgeti(L, nm, name);
    lua_pushboolean(L, v);
    lua_settable(L, -3);
}

// Pushes the table at field `name` of the table on top, made when it is not
// a table yet: the ctx tables are reused from call to call.
void push_reused_named(lua_State *L, int nm, int name, int narr, int nrec)
{
    lua_rawgeti(L, nm, name);
    if (lua_gettable(L, -2) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_createtable(L, narr, nrec);
        lua_rawgeti(L, nm, name);
        lua_pushvalue(L, -2);
        lua_settable(L, -4);
    }
}

void set_vec_named(lua_State *L, int nm, int name, const std::int32_t v[3])
{
    push_reused_named(L, nm, name, 3, 0);
    for (int i = 0; i < 3; i++) {
        lua_pushinteger(L, v[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_pop(L, 1);
}

void set_bool(lua_State *L, const char *name, bool v)
{
    lua_pushboolean(L, v);
    lua_setfield(L, -2, name);
}

// The side's fields but its vectors, written into the table on top.
void write_scalars(lua_State *L, int nm, int which, const velk_effect_side *s)
{
    set_i_named(L, nm, FN_WHICH, which);
    set_i_named(L, nm, FN_FLAGS, s->flags);
    set_i_named(L, nm, FN_COUNTDOWN, s->countdown);
    set_i_named(L, nm, FN_SCALE, s->scale);
    set_i_named(L, nm, FN_HEAD, s->head);
    set_i_named(L, nm, FN_CHEST, s->chest);
    set_i_named(L, nm, FN_DANCER, s->dancer);
    set_i_named(L, nm, FN_PAIR_SHIFT, s->pair_shift);
    set_bool_named(L, nm, FN_BEAM_GROUND, s->beam_ground != 0);
    set_i_named(L, nm, FN_PROP_SCALE_ADD, s->prop_scale_add);
    set_bool_named(L, nm, FN_SQUASH_COMPANION, s->squash_companion != 0);
    set_i_named(L, nm, FN_COMPANION_Z, s->companion_z);
    set_i_named(L, nm, FN_SQUASH_FLOOR, s->squash_floor);
}

// The side's view written into the table on top.
void write_side(lua_State *L, int nm, int which, const velk_effect_side *s)
{
    write_scalars(L, nm, which, s);
    set_vec_named(L, nm, FN_POS, s->pos);
    set_vec_named(L, nm, FN_HOME, s->home);
    set_vec_named(L, nm, FN_HEAD_OFFSET, s->head_offset);
}

// A side's view as scripts hold it: an empty table P whose metatable reads
// the fields from a table B of the engine's and sends every write through
// view_newindex, so that the engine knows when a script changed it; its
// vectors are made the same way. While no script wrote to it, a call
// rewrites only the values that changed. The metatables are private (as the
// ctx's): getmetatable shows none, rawget/rawset/next act on the fields, and
// a script's own setmetatable turns the view into a plain table first, which
// is then rewritten whole on every call.
struct view_objects {
    lua_State *L;                  // the state its references are of
    bool live, dirty, plain;
    int p, b, vp[3], vb[3];        // registry references
    velk_effect_side last;         // the values B and the vectors hold
};
view_objects g_objs[3];

const int VIEW_VECTORS[3] = {FN_POS, FN_HOME, FN_HEAD_OFFSET};

const std::int32_t *vector_of(const velk_effect_side *s, int v)
{
    return v == 0 ? s->pos : v == 1 ? s->home : s->head_offset;
}

bool view_live(lua_State *L, int which)
{
    return g_objs[which].live && g_objs[which].L == L;
}

// __newindex of a view or a vector (t, key, value); upvalues: its fields
// table, the side's number.
int view_newindex(lua_State *L)
{
    const lua_Integer which = lua_tointeger(L, lua_upvalueindex(2));
    if (which >= 0 && which < 3)
        g_objs[which].dirty = true;
    lua_settop(L, 3);
    lua_rawset(L, lua_upvalueindex(1));
    return 0;
}

// next over the fields (t, key); upvalue: the fields table.
int view_next(lua_State *L)
{
    lua_settop(L, 2);
    if (lua_next(L, lua_upvalueindex(1)))
        return 2;
    lua_pushnil(L);
    return 1;
}

int view_pairs(lua_State *L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushcclosure(L, view_next, 1);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

int view_len(lua_State *L)
{
    lua_pushinteger(L, static_cast<lua_Integer>(lua_rawlen(L, lua_upvalueindex(1))));
    return 1;
}

// A script's setmetatable on the view (the argument): the fields go into
// it, and the side is rewritten whole from now on. Upvalues: the fields
// table, an empty table (a copy of the view reads both), the side.
int view_unwrap(lua_State *L)
{
    const lua_Integer which = lua_tointeger(L, lua_upvalueindex(3));
    if (!lua_istable(L, 1))
        return 0;
    lua_pushnil(L);
    while (lua_next(L, lua_upvalueindex(1))) {
        lua_pushvalue(L, -2);
        if (lua_rawget(L, 1) == LUA_TNIL) {
            lua_pop(L, 1);
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, 1);
        } else {
            lua_pop(L, 2);
        }
    }
    if (which >= 0 && which < 3)
        g_objs[which].plain = true;
    return 0;
}

// Pushes a new view object (P) over the fields table at `fields`.
void push_view_proxy(lua_State *L, int fields, int which)
{
    fields = lua_absindex(L, fields);
    lua_createtable(L, 0, 0);
    lua_createtable(L, 0, 6);
    lua_pushvalue(L, fields);
    lua_setfield(L, -2, "__index");
    lua_pushvalue(L, fields);
    lua_pushinteger(L, which);
    lua_pushcclosure(L, view_newindex, 2);
    lua_setfield(L, -2, "__newindex");
    lua_pushvalue(L, fields);
    lua_pushcclosure(L, view_pairs, 1);
    lua_setfield(L, -2, "__pairs");
    lua_pushvalue(L, fields);
    lua_pushcclosure(L, view_len, 1);
    lua_setfield(L, -2, "__len");
    lua_pushvalue(L, fields);
    lua_pushcclosure(L, view_next, 1);
    lua_rawsetp(L, -2, &velk_script_private_next);
    lua_pushvalue(L, fields);
    lua_newtable(L);
    lua_pushinteger(L, which);
    lua_pushcclosure(L, view_unwrap, 3);
    lua_rawsetp(L, -2, &velk_script_private_meta);
    lua_setmetatable(L, -2);
}

void unref_view(lua_State *L, int which)
{
    view_objects &o = g_objs[which];
    if (view_live(L, which)) {
        luaL_unref(L, LUA_REGISTRYINDEX, o.p);
        luaL_unref(L, LUA_REGISTRYINDEX, o.b);
        for (int v = 0; v < 3; v++) {
            luaL_unref(L, LUA_REGISTRYINDEX, o.vp[v]);
            luaL_unref(L, LUA_REGISTRYINDEX, o.vb[v]);
        }
    }
    o = view_objects{};
}

// Writes every field of the side into the view's tables (names at `nm`):
// the vectors' own tables back in place when a script replaced them.
void view_write_all(lua_State *L, int nm, int which, const velk_effect_side *s)
{
    view_objects &o = g_objs[which];
    lua_rawgeti(L, LUA_REGISTRYINDEX, o.b);
    const int b = lua_gettop(L);
    write_scalars(L, nm, which, s);
    for (int v = 0; v < 3; v++) {
        lua_rawgeti(L, nm, VIEW_VECTORS[v]);
        lua_rawgeti(L, LUA_REGISTRYINDEX, o.vp[v]);
        lua_rawset(L, b);
        lua_rawgeti(L, LUA_REGISTRYINDEX, o.vb[v]);
        const std::int32_t *x = vector_of(s, v);
        for (int i = 0; i < 3; i++) {
            lua_pushinteger(L, x[i]);
            lua_rawseti(L, -2, i + 1);
        }
        lua_pop(L, 1);
    }
    lua_settop(L, b - 1);
    o.last = *s;
    o.dirty = false;
}

// The fields that changed since the view's tables were written, written.
void view_write_changed(lua_State *L, int nm, int which, const velk_effect_side *s)
{
    view_objects &o = g_objs[which];
    const velk_effect_side &was = o.last;
    int b = 0;
    auto table = [&] {
        if (!b) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, o.b);
            b = lua_gettop(L);
        }
    };
    auto num = [&](int name, std::int64_t now, std::int64_t then) {
        if (now != then) {
            table();
            set_i_named(L, nm, name, now);
        }
    };
    auto flag = [&](int name, bool now, bool then) {
        if (now != then) {
            table();
            set_bool_named(L, nm, name, now);
        }
    };
    num(FN_FLAGS, s->flags, was.flags);
    num(FN_COUNTDOWN, s->countdown, was.countdown);
    num(FN_SCALE, s->scale, was.scale);
    num(FN_HEAD, s->head, was.head);
    num(FN_CHEST, s->chest, was.chest);
    num(FN_DANCER, s->dancer, was.dancer);
    num(FN_PAIR_SHIFT, s->pair_shift, was.pair_shift);
    flag(FN_BEAM_GROUND, s->beam_ground != 0, was.beam_ground != 0);
    num(FN_PROP_SCALE_ADD, s->prop_scale_add, was.prop_scale_add);
    flag(FN_SQUASH_COMPANION, s->squash_companion != 0, was.squash_companion != 0);
    num(FN_COMPANION_Z, s->companion_z, was.companion_z);
    num(FN_SQUASH_FLOOR, s->squash_floor, was.squash_floor);
    if (b)
        lua_settop(L, b - 1);
    for (int v = 0; v < 3; v++) {
        const std::int32_t *now = vector_of(s, v), *then = vector_of(&was, v);
        if (std::memcmp(now, then, 3 * sizeof *now) == 0)
            continue;
        lua_rawgeti(L, LUA_REGISTRYINDEX, o.vb[v]);
        for (int i = 0; i < 3; i++) {
            lua_pushinteger(L, now[i]);
            lua_rawseti(L, -2, i + 1);
        }
        lua_pop(L, 1);
    }
    o.last = *s;
}

// Whether the view's tables already hold the side's values.
bool view_current(int which, const velk_effect_side *s)
{
    const velk_effect_side &a = g_objs[which].last;
    return a.flags == s->flags && a.countdown == s->countdown && a.scale == s->scale && a.head == s->head &&
           a.chest == s->chest && a.dancer == s->dancer && a.pair_shift == s->pair_shift &&
           (a.beam_ground != 0) == (s->beam_ground != 0) && a.prop_scale_add == s->prop_scale_add &&
           (a.squash_companion != 0) == (s->squash_companion != 0) && a.companion_z == s->companion_z &&
           a.squash_floor == s->squash_floor && std::memcmp(a.pos, s->pos, sizeof a.pos) == 0 &&
           std::memcmp(a.home, s->home, sizeof a.home) == 0 &&
           std::memcmp(a.head_offset, s->head_offset, sizeof a.head_offset) == 0;
}

// Makes side `which`'s view objects with the side's values and pushes P.
void make_view(lua_State *L, int nm, int which, const velk_effect_side *s)
{
    unref_view(L, which);
    view_objects &o = g_objs[which];
    lua_createtable(L, 0, 18);
    const int b = lua_gettop(L);
    for (int v = 0; v < 3; v++) {
        lua_createtable(L, 3, 0);
        push_view_proxy(L, -1, which);
        o.vp[v] = luaL_ref(L, LUA_REGISTRYINDEX);
        o.vb[v] = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_pushvalue(L, b);
    o.b = luaL_ref(L, LUA_REGISTRYINDEX);
    o.p = LUA_NOREF;
    o.L = L;
    o.live = true;
    view_write_all(L, nm, which, s);
    push_view_proxy(L, b, which);
    lua_pushvalue(L, -1);
    o.p = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_remove(L, b);
}

// Refreshes the held view at the top of the stack, when it is this side's
// view object: true; false for another table, which the caller rewrites.
bool refresh_view(lua_State *L, int nm, int which, const velk_effect_side *s)
{
    view_objects &o = g_objs[which];
    if (!view_live(L, which) || o.plain)
        return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, o.p);
    const bool ours = lua_rawequal(L, -1, -2);
    lua_pop(L, 1);
    if (!ours)
        return false;
    if (o.dirty)
        view_write_all(L, nm, which, s);
    else
        view_write_changed(L, nm, which, s);
    return true;
}

// A side's view as the last fill saw it, for a view made when a script
// first reaches it: the battle's record may be gone by then.
struct side_view {
    int which;
    velk_effect_side side;
};
side_view g_views[3];

// What the ctx table holds at a side's name, as the last fill left it.
// SIDE_VIEW: the side's own view object; SIDE_HELD: another table.
enum side_state : std::uint8_t { SIDE_NIL, SIDE_DEFERRED, SIDE_HELD, SIDE_VIEW };

// What the last fill wrote, so that a fill into a table as it left it skips
// what did not change (valid for the Lua state `L` only).
struct fill_memory {
    lua_State *L;
    std::int32_t side, gate;
    bool small;
    bool art; // ctx.art holds a table
    side_state sides[3];
};
fill_memory g_left;
bool g_made[3]; // a deferred view was made since (a script holds it)

// Pushes a new view table of the side_view at `arg`.
void make_side(lua_State *L, void *arg)
{
    const side_view *v = static_cast<const side_view *>(arg);
    const int nm = push_fill_names(L);
    make_view(L, nm, v->which, &v->side);
    lua_remove(L, nm);
    g_made[v->which] = true;
}

// What the ctx holds at a side's name: from the fill's memory when the
// table is as it left it, else read raw from the table at `t`.
side_state side_held(lua_State *L, int t, int nm, int which, bool kept, bool *other)
{
    *other = false;
    if (kept) {
        const side_state was = g_left.sides[which];
        return was == SIDE_VIEW || (was == SIDE_DEFERRED && g_made[which]) ? SIDE_HELD : was;
    }
    lua_rawgeti(L, nm, FN_BODY + which);
    const int type = lua_rawget(L, t);
    lua_pop(L, 1);
    *other = type != LUA_TNIL && type != LUA_TTABLE;
    return type == LUA_TTABLE ? SIDE_HELD : SIDE_NIL;
}

// ctx[name] = the side's view, or nil, into the ctx table on top (names at
// `nm`). A view table a script holds (it sits in the ctx) is refreshed in
// place; else the view is made only when a script reaches for it, and most
// hooks never do.
side_state fill_side(lua_State *L, int nm, int which, const velk_effect_side *s, bool kept)
{
    const int t = lua_gettop(L);
    const int name = FN_BODY + which;
    bool other;
    const side_state held = side_held(L, t, nm, which, kept, &other);
    if (s && held != SIDE_HELD) {
        g_views[which] = side_view{which, *s};
        g_made[which] = false;
        if (velk_host_defer(L, 0, make_side, &g_views[which])) {
            if (held != SIDE_NIL || other) {
                lua_rawgeti(L, nm, name);
                lua_pushnil(L);
                lua_rawset(L, t);
            }
            return SIDE_DEFERRED;
        }
        lua_rawgeti(L, nm, name);
        const int made = velk_host_defer(L, -1, make_side, &g_views[which]);
        lua_pop(L, 1);
        if (made) {
            if (held != SIDE_NIL || other) {
                lua_rawgeti(L, nm, name);
                lua_pushnil(L);
                lua_rawset(L, t);
            }
            return SIDE_DEFERRED;
        }
    }
    if (!s) {
        // A plain ctx (one a script gave its own metatable) takes the write
        // as it always did, whatever it holds.
        if (held != SIDE_NIL || other || !velk_host_defer(L, 0, nullptr, nullptr)) {
            lua_rawgeti(L, nm, name);
            lua_pushnil(L);
            lua_settable(L, -3);
        }
        unref_view(L, which);
        return SIDE_NIL;
    }
    push_reused_named(L, nm, name, 0, 18);
    side_state now = SIDE_VIEW;
    if (!refresh_view(L, nm, which, s)) {
        write_side(L, nm, which, s);
        now = SIDE_HELD;
    }
    lua_pop(L, 1);
    return now;
}

void push_ints(lua_State *L, const std::int16_t *v, int n)
{
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; i++) {
        lua_pushinteger(L, v[i]);
        lua_rawseti(L, -2, i + 1);
    }
}

void push_art(lua_State *L, const velk_attack_art *a)
{
    lua_createtable(L, 0, 9);
    lua_createtable(L, 14, 0);
    for (int i = 0; i < 14; i++) {
        lua_createtable(L, 2, 0);
        lua_pushinteger(L, a->frames[i][0]);
        lua_rawseti(L, -2, 1);
        lua_pushinteger(L, a->frames[i][1]);
        lua_rawseti(L, -2, 2);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "uv");
    velk_host_set_i(L, "tex_u", a->tex_u);
    velk_host_set_i(L, "tex_v", a->tex_v);
    lua_createtable(L, 2, 0);
    for (int i = 0; i < 2; i++) {
        push_ints(L, a->vectors[i], 3);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "vec");
    set_bool(L, "common", a->common != 0);
    lua_createtable(L, 4, 0);
    for (int i = 0; i < 4; i++) {
        lua_pushinteger(L, a->rows[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "rows");
    push_ints(L, a->table, 14);
    lua_setfield(L, -2, "tab");
    lua_createtable(L, 16, 0);
    for (int i = 0; i < 16; i++) {
        push_ints(L, a->cells[i], 4);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "cells");
    lua_createtable(L, 4, 0);
    for (int i = 0; i < 4; i++) {
        push_ints(L, a->points[i], 3);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "points");
}

// Pushes the art's cached table, building it when the art is new.
void push_art_cached(lua_State *L, const velk_attack_art *art)
{
    const int gen = velk_content_runtime_gen();
    if (g_art.L != L || g_art.generation != gen) {
        // The old state's references went with it: forget them.
        g_art = art_cache{};
        g_art.L = L;
        g_art.generation = gen;
    }
    for (art_entry &e : g_art.entries)
        if (e.valid && std::memcmp(&e.art, art, sizeof *art) == 0) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, e.ref);
            return;
        }
    art_entry &e = g_art.entries[g_art.cursor];
    g_art.cursor = (g_art.cursor + 1) % ART_CACHE;
    if (e.valid)
        luaL_unref(L, LUA_REGISTRYINDEX, e.ref);
    push_art(L, art);
    lua_pushvalue(L, -1);
    e.ref = luaL_ref(L, LUA_REGISTRYINDEX);
    e.art = *art;
    e.valid = true;
}

void effect_fields(lua_State *L, void *user)
{
    const effect_ctx *c = static_cast<const effect_ctx *>(user);
    const bool kept = velk_host_fill_kept() && g_left.L == L;
    const int nm = push_fill_names(L);
    lua_pushvalue(L, nm - 1); // the ctx table on top again
    // Numbers and booleans overwrite in place: the round's own `gate` and
    // `small`, which these cover, were written just before.
    if (!kept || g_left.side != c->attack->side)
        set_i_named(L, nm, FN_SIDE, c->attack->side);
    if (!kept || g_left.gate != c->attack->gate)
        set_i_named(L, nm, FN_GATE, c->attack->gate);
    if (!kept || g_left.small != (c->small != 0))
        set_bool_named(L, nm, FN_SMALL, c->small != 0);
    g_left.L = nullptr; // until this fill is done
    side_state sides[3];
    for (int i = 0; i < 3; i++)
        sides[i] = fill_side(L, nm, i, g_call.side[i], kept);
    if (c->art || !kept || g_left.art) {
        lua_rawgeti(L, nm, FN_ART);
        if (c->art)
            push_art_cached(L, c->art);
        else
            lua_pushnil(L);
        lua_settable(L, -3);
    }
    lua_pop(L, 2);
    g_left = fill_memory{L, c->attack->side, c->attack->gate, c->small != 0, c->art != nullptr,
                         {sides[0], sides[1], sides[2]}};
}

// The quick check of effect_fields for a ctx as it left it: true when it
// would write nothing; the views it would defer then take the new values.
bool effect_fields_idle(lua_State *L, void *user)
{
    const effect_ctx *c = static_cast<const effect_ctx *>(user);
    if (g_left.L != L || c->art || g_left.art || g_left.side != c->attack->side || g_left.gate != c->attack->gate ||
        g_left.small != (c->small != 0))
        return false;
    for (int i = 0; i < 3; i++) {
        const velk_effect_side *s = g_call.side[i];
        const bool view = g_left.sides[i] == SIDE_VIEW || (g_left.sides[i] == SIDE_DEFERRED && g_made[i]);
        if (!s) {
            if (g_left.sides[i] != SIDE_NIL)
                return false;
        } else if (view) {
            // Only this side's own view, which no script wrote to and which
            // holds these values already.
            const view_objects &o = g_objs[i];
            if (!view_live(L, i) || o.plain || o.dirty || !view_current(i, s))
                return false;
        } else if (g_left.sides[i] != SIDE_DEFERRED) {
            return false;
        }
    }
    for (int i = 0; i < 3; i++)
        if (g_call.side[i])
            g_views[i] = side_view{i, *g_call.side[i]};
    return true;
}

// The record whose hook runs owns what velk.draw makes.
void effect_bind(void *user, int on)
{
    velk_objects_bind_fx(on ? static_cast<const effect_ctx *>(user)->attack : nullptr);
}

// Calls the hook with the nargs arguments on top; the per-call block is set
// around it. Leaves nresults results on success.
int call_hook(velk_attack *attack, const char *hook, int nargs, int nresults, const velk_attack_art *art, int small,
              const velk_effect_side *body, const velk_effect_side *target, std::uint32_t *rng)
{
    g_call.attack = attack;
    g_call.side[0] = body;
    g_call.side[1] = target;
    g_call.side[2] = attack->companion_present ? &attack->companion : nullptr;
    g_call.rng = rng;
    effect_ctx binding{attack, art, static_cast<std::uint8_t>(small ? 1 : 0)};
    velk_host_ctx how{VELK_HOST_EFFECT, -1, effect_fields, effect_bind, &binding};
    const int ok = velk_host_call(attack, hook, nargs, nresults, &how);
    clear_call();
    return ok;
}

void push_point(lua_State *L, const char *name, const std::int32_t *p)
{
    if (!p)
        return;
    lua_createtable(L, 3, 0);
    for (int i = 0; i < 3; i++) {
        lua_pushinteger(L, p[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, name);
}

} // namespace

velk_effect_call *velk_effect_call_block()
{
    return &g_call;
}

std::uint32_t *velk_effect_shared_rng()
{
    return g_shared_rng;
}

void velk_effect_set_shared_rng(std::uint32_t *rng)
{
    g_shared_rng = rng;
}

void velk_effect_api_install(lua_State *L)
{
    if (L)
        velk_effect_api_register(L);
    velk_host_set_fill_check(effect_fields, effect_fields_idle);
}

int velk_effect_make(velk_attack *attack, const char *module, const char *dancer_code)
{
    if (!attack)
        return 0;
    attack->scripted = 0;
    lua_State *L = velk_host_state();
    if (!module || !module[0] || !L)
        return 0;
    velk_effect_api_install(L);
    velk_objects_fx_free(attack);
    const int top = lua_gettop(L);
    lua_pushnil(L); // the params
    const int params = lua_gettop(L);
    velk_script *rt = velk_content_runtime();
    if (velk_script_has_module(rt, "character_modules") && velk_host_require(rt, "character_modules")) {
        if (lua_istable(L, -1) && dancer_code) {
            lua_getfield(L, -1, dancer_code);
            if (lua_istable(L, -1)) {
                lua_getfield(L, -1, "attack_effect");
                lua_replace(L, params);
            }
        }
    }
    lua_settop(L, params);
    const int made = velk_host_make(attack, module, params);
    lua_settop(L, top);
    if (!made)
        return 0;
    if (velk_host_push_entry(L, attack)) {
        lua_rawgeti(L, -1, 2);
        lua_pushinteger(L, attack->side);
        lua_setfield(L, -2, "side");
    }
    lua_settop(L, top);
    attack->scripted = 1;
    clear_call(); // init runs with no records bound: it only sets up
    effect_ctx binding{attack, nullptr, 0};
    velk_host_ctx how{VELK_HOST_EFFECT, -1, effect_fields, effect_bind, &binding};
    velk_host_call(attack, "init", 0, 0, &how);
    return 1;
}

void velk_effect_free(velk_attack *attack)
{
    if (!attack)
        return;
    velk_objects_fx_free(attack);
    if (attack->scripted && velk_host_state())
        velk_host_free(attack);
    attack->scripted = 0;
}

int velk_effect_copy(velk_attack *dst, const velk_attack *src)
{
    if (!dst || !src || dst == src)
        return dst ? dst->scripted : 0;
    if (!velk_host_state() || !src->scripted) {
        velk_effect_free(dst);
        return 0;
    }
    velk_objects_fx_copy(dst, src);
    dst->scripted = velk_host_copy(dst, src) ? 1 : 0;
    if (!dst->scripted)
        velk_objects_fx_free(dst);
    return dst->scripted;
}

void velk_effect_frame(velk_attack *attack, int n, std::uint32_t *rng, int small, const velk_effect_side *body,
                       const velk_effect_side *target)
{
    lua_State *L = velk_host_state();
    if (!live(attack))
        return;
    const int top = lua_gettop(L);
    lua_pushinteger(L, n);
    call_hook(attack, "frame", 1, 0, nullptr, small, body, target, rng);
    lua_settop(L, top);
}

int velk_effect_event(velk_attack *attack, const velk_attack_art *art, int a, int b, const std::int32_t *own,
                      const std::int32_t *other, int other_scale, int small, const velk_effect_side *body,
                      const velk_effect_side *target, std::uint32_t *rng)
{
    lua_State *L = velk_host_state();
    if (!live(attack))
        return -1;
    const int top = lua_gettop(L);
    lua_pushinteger(L, a);
    lua_pushinteger(L, b);
    lua_createtable(L, 0, 3);
    push_point(L, "own", own);
    push_point(L, "other", other);
    velk_host_set_i(L, "other_scale", other_scale);
    int answer = -1;
    if (call_hook(attack, "event", 3, 1, art, small, body, target, rng) && lua_isinteger(L, -1))
        answer = static_cast<int>(lua_tointeger(L, -1));
    lua_settop(L, top);
    return answer;
}

void velk_effect_hand(velk_attack *attack, const velk_attack_art *art, int command, const velk_effect_side *body,
                      std::uint32_t *rng)
{
    lua_State *L = velk_host_state();
    if (!live(attack))
        return;
    const int top = lua_gettop(L);
    lua_pushinteger(L, command);
    call_hook(attack, "hand", 1, 0, art, 0, body, nullptr, rng);
    lua_settop(L, top);
}

int velk_effect_active(velk_attack *attack)
{
    lua_State *L = velk_host_state();
    if (!live(attack) || !lua_checkstack(L, 6))
        return 0;
    const int top = lua_gettop(L);
    // Under the call budget like every hook: an active that never returns is
    // switched off with the rest of its script.
    const int on = velk_host_call_self(attack, "active", 1) && lua_toboolean(L, -1);
    lua_settop(L, top);
    return on;
}

int velk_effect_draw(velk_attack *attack, velk_attack_project_fn project, velk_attack_project_fn project_view,
                     void *user, velk_attack_quad *quads, int capacity)
{
    if (!live(attack))
        return 0;
    // An effect switched off draws nothing more: its lists go with it.
    if (velk_host_key_switched(attack)) {
        velk_objects_fx_free(attack);
        return 0;
    }
    const std::uint64_t start = velk_script_clock_ns();
    const int n = velk_objects_fx_draw(attack, project, project_view, user, quads, 0, capacity);
    const std::uint64_t spent = velk_script_clock_ns() - start;
    // The time making the quads and what they cover on the screen are
    // charged to the effect's mod.
    std::uint64_t pixels = 0;
    for (int i = 0; i < n; i++) {
        const velk_attack_quad &q = quads[i];
        // Corners 0, 1, 3, 2 go round the quad.
        static const int ROUND[4] = {0, 1, 3, 2};
        std::int64_t twice = 0;
        for (int k = 0; k < 4; k++) {
            const int a = ROUND[k], b = ROUND[(k + 1) % 4];
            twice += static_cast<std::int64_t>(q.x[a]) * q.y[b] - static_cast<std::int64_t>(q.x[b]) * q.y[a];
        }
        const std::uint64_t area = static_cast<std::uint64_t>(twice < 0 ? -twice : twice) / 2;
        pixels += area < SCREEN_PIXELS ? area : SCREEN_PIXELS;
    }
    velk_host_charge(attack, spent + velk_host_pixels_ns(pixels, 0));
    return n;
}

void velk_effect_layer_install()
{
    velk_attack_effects fx{};
    fx.make = velk_effect_make;
    fx.active = velk_effect_active;
    fx.event = velk_effect_event;
    fx.frame = velk_effect_frame;
    fx.hand = velk_effect_hand;
    fx.draw = [](velk_attack *attack, const velk_attack_art *, velk_attack_project_fn project,
                 velk_attack_project_fn project_view, void *user, velk_attack_quad *quads, int capacity) {
        return velk_effect_draw(attack, project, project_view, user, quads, capacity);
    };
    fx.copy = velk_effect_copy;
    fx.free = velk_effect_free;
    fx.shared_rng = velk_effect_set_shared_rng;
    velk_attack_set_effects(&fx);
    velk_content_set_api_installer(VELK_API_EFFECT, velk_effect_api_install);
}
