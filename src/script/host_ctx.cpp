// The script host's ctx tables: per kind an empty proxy that reads the round's
// fields from tables of the host and reports every write, so that a call
// rewrites only what changed, and the current round they describe.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include <lua.hpp>

#include "game/content.h"
#include "script/host.h"
#include "script/host_local.h"
#include "script/script.h"

velk_host_round_records velk_host_current;

namespace {

// The kind whose fill callback runs, for velk_host_defer, and whether its
// table holds what the last fill left there.
velk_host_ctx_tables *g_filling;
bool g_filling_kept;

// The fill callbacks' quick checks (velk_host_set_fill_check).
constexpr int FILL_CHECKS = 4;
struct fill_check {
    void (*fill)(lua_State *L, void *user);
    bool (*idle)(lua_State *L, void *user);
};
fill_check g_checks[FILL_CHECKS];

// The record's registry key: this byte's address.
const char g_record_key = 0;

constexpr std::uint32_t bit(int id)
{
    return 1u << id;
}

constexpr std::uint32_t SUB_TABLES = bit(VELK_HN_SCORES) | bit(VELK_HN_CAMERA) | bit(VELK_HN_DANCERS) |
                                     bit(VELK_HN_CODES) | bit(VELK_HN_COSTUMES) | bit(VELK_HN_IDS);

// The round's fields that hold numbers or booleans, always there once the
// fields are written (a script's write of one makes them all due at once).
constexpr std::uint32_t NUMBER_FIELDS = bit(VELK_HN_TIER) | bit(VELK_HN_TICK) | bit(VELK_HN_GATE) |
                                        bit(VELK_HN_BEAT) | bit(VELK_HN_TURN) | bit(VELK_HN_SECTION) |
                                        bit(VELK_HN_SECTION_BEAT) | bit(VELK_HN_PRACTICE) | bit(VELK_HN_SMALL);

// The round field the key at `key` names (a velk_host_name), 0 for others.
int managed_id(lua_State *L, int managed, int key)
{
    lua_pushvalue(L, key);
    lua_rawget(L, managed);
    const int id = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return id;
}

bool any_deferred(const velk_host_ctx_tables *k)
{
    for (int i = 0; i < k->deferred_count; i++)
        if (k->deferred[i].pending)
            return true;
    return false;
}

// The deferred slot of the key at `key`, or null.
velk_host_deferred *deferred_of(lua_State *L, velk_host_ctx_tables *k, int key)
{
    key = lua_absindex(L, key);
    lua_rawgeti(L, LUA_REGISTRYINDEX, k->lazy);
    lua_pushvalue(L, key);
    lua_rawget(L, -2);
    const lua_Integer slot = lua_isinteger(L, -1) ? lua_tointeger(L, -1) : 0;
    lua_pop(L, 2);
    return slot >= 1 && slot <= k->deferred_count ? &k->deferred[slot - 1] : nullptr;
}

// Makes the deferred field named by the key at `key` when it is still to be
// made: its value is set in the fields table at `fields` and left on top
// (true); false with nothing pushed otherwise.
bool make_deferred(lua_State *L, velk_host_ctx_tables *k, int fields, int key)
{
    velk_host_deferred *d = deferred_of(L, k, key);
    if (!d || !d->pending)
        return false;
    key = lua_absindex(L, key);
    fields = lua_absindex(L, fields);
    d->pending = false; // made once, even when its maker fails
    d->make(L, d->arg);
    lua_pushvalue(L, key);
    lua_pushvalue(L, -2);
    lua_rawset(L, fields);
    return true;
}

// Makes every deferred field still to be made, before the ctx is walked or
// copied whole.
void make_all_deferred(lua_State *L, velk_host_ctx_tables *k, int fields)
{
    if (!any_deferred(k))
        return;
    fields = lua_absindex(L, fields);
    lua_rawgeti(L, LUA_REGISTRYINDEX, k->lazy);
    const int lazy = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, lazy)) {
        lua_pop(L, 1);
        if (make_deferred(L, k, fields, -1))
            lua_pop(L, 1);
    }
    lua_settop(L, lazy - 1);
}

// Sets t[key] on a new table: raises Lua's error for a key no table takes.
int bad_key(lua_State *L)
{
    lua_newtable(L);
    lua_pushvalue(L, 1);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    return 0;
}

// ctx[key] = value as a script wrote it: sub-tables into `subs`, the rest into
// `fields`; a round field written makes the next call rewrite them all.
void store_field(lua_State *L, velk_host_ctx_tables *k, int fields, int subs, int managed, int key, int value)
{
    key = lua_absindex(L, key);
    value = lua_absindex(L, value);
    if (lua_isnil(L, key) ||
        (lua_type(L, key) == LUA_TNUMBER && !lua_isinteger(L, key) && std::isnan(lua_tonumber(L, key)))) {
        // Lua's own message for a plain table, where the script wrote it.
        luaL_where(L, 1);
        lua_pushcfunction(L, bad_key);
        lua_pushvalue(L, key);
        lua_pcall(L, 1, 0, 0);
        lua_concat(L, 2);
        lua_error(L);
    }
    if (any_deferred(k)) {
        // The script's value stands in place of one still to be made.
        if (velk_host_deferred *d = deferred_of(L, k, key))
            d->pending = false;
    }
    k->touched = true;
    const int id = managed_id(L, managed, key);
    const bool sub = id && (SUB_TABLES & bit(id));
    if (sub && lua_istable(L, value))
        k->exposed |= bit(id);
    if (id)
        k->shown.valid = false;
    lua_pushvalue(L, key);
    lua_pushvalue(L, value);
    lua_rawset(L, sub ? subs : fields);
}

// __newindex of a proxy (P, key, value); upvalues: fields, subs, the
// managed names, the kind.
int ctx_newindex(lua_State *L)
{
    velk_host_ctx_tables *k = static_cast<velk_host_ctx_tables *>(lua_touserdata(L, lua_upvalueindex(4)));
    store_field(L, k, lua_upvalueindex(1), lua_upvalueindex(2), lua_upvalueindex(3), 2, 3);
    return 0;
}

// __index of the fields table (fields, key): the sub-tables, and the
// caller's deferred fields, made now. A sub-table handed out may be changed
// by the script at any time, so it is rewritten on every later call.
// Upvalues: subs, the managed names, the kind.
int ctx_index(lua_State *L)
{
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    velk_host_ctx_tables *k = static_cast<velk_host_ctx_tables *>(lua_touserdata(L, lua_upvalueindex(3)));
    const int type = lua_rawget(L, lua_upvalueindex(1));
    if (type == LUA_TTABLE)
        k->exposed |= bit(managed_id(L, lua_upvalueindex(2), 2));
    else if (type == LUA_TNIL && any_deferred(k) && make_deferred(L, k, 1, 2))
        lua_remove(L, -2);
    return 1;
}

int ctx_len(lua_State *L)
{
    lua_pushinteger(L, static_cast<lua_Integer>(lua_rawlen(L, lua_upvalueindex(1))));
    return 1;
}

// The walk's sub-table part, from the key on top of the stack: the next
// sub-table whose name no field hides (key and table pushed, 2), or nil (1).
int next_sub(lua_State *L, int fields, int subs)
{
    while (lua_next(L, subs)) {
        lua_pushvalue(L, -2);
        if (lua_rawget(L, fields) == LUA_TNIL) {
            lua_pop(L, 1);
            return 2;
        }
        lua_pop(L, 2);
    }
    lua_pushnil(L);
    return 1;
}

// The iterator of pairs(ctx): the fields, then the sub-tables that no field
// of the same name hides. Upvalues: fields, subs, the phase (0 fields).
int ctx_next(lua_State *L)
{
    lua_settop(L, 2);
    if (lua_tointeger(L, lua_upvalueindex(3)) == 0) {
        lua_pushvalue(L, 2);
        if (lua_next(L, lua_upvalueindex(1)))
            return 2;
        lua_pushinteger(L, 1);
        lua_replace(L, lua_upvalueindex(3));
        lua_pushnil(L);
    } else {
        lua_pushvalue(L, 2);
    }
    return next_sub(L, lua_upvalueindex(1), lua_upvalueindex(2));
}

// next(ctx, key) for a proxy: the same walk as pairs lists, without its
// state: the fields, then the sub-tables no field of the same name hides.
// Upvalues: fields, subs, the kind.
int ctx_next_raw(lua_State *L)
{
    lua_settop(L, 2);
    const int fields = lua_upvalueindex(1), subs = lua_upvalueindex(2);
    velk_host_ctx_tables *k = static_cast<velk_host_ctx_tables *>(lua_touserdata(L, lua_upvalueindex(3)));
    k->exposed |= SUB_TABLES;
    make_all_deferred(L, k, fields);
    // A key the walk has passed may have been cleared since (as in a plain
    // table): only a sub-table's name that no field hides walks on there.
    bool in_subs = false;
    if (!lua_isnil(L, 2)) {
        lua_pushvalue(L, 2);
        const bool sub = lua_rawget(L, subs) != LUA_TNIL;
        lua_pushvalue(L, 2);
        in_subs = sub && lua_rawget(L, fields) == LUA_TNIL;
        lua_settop(L, 2);
    }
    lua_pushvalue(L, 2);
    if (!in_subs) {
        if (lua_next(L, fields))
            return 2;
        lua_pushnil(L);
    }
    return next_sub(L, fields, subs);
}

// __pairs of a proxy; upvalues: fields, subs, the kind.
int ctx_pairs(lua_State *L)
{
    velk_host_ctx_tables *k = static_cast<velk_host_ctx_tables *>(lua_touserdata(L, lua_upvalueindex(3)));
    k->exposed |= SUB_TABLES;
    make_all_deferred(L, k, lua_upvalueindex(1));
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, ctx_next, 3);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

// The fields and sub-tables (tables at `fields` and `subs`) copied raw into
// the proxy at `p`, where it has no field of that name.
void copy_view(lua_State *L, int fields, int subs, int p)
{
    for (int from : {fields, subs}) {
        lua_pushnil(L);
        while (lua_next(L, from)) {
            lua_pushvalue(L, -2);
            if (lua_rawget(L, p) == LUA_TNIL) {
                lua_pushvalue(L, -3);
                lua_pushvalue(L, -3);
                lua_rawset(L, p);
            }
            lua_pop(L, 2);
        }
    }
}

// A script puts its own metatable on the proxy (the argument): it keeps
// every field in itself from then on, refreshed whole on each call, as a
// plain table. The sandbox's setmetatable calls this first. Upvalues:
// fields, subs, the kind.
int ctx_unwrap(lua_State *L)
{
    velk_host_ctx_tables *k = static_cast<velk_host_ctx_tables *>(lua_touserdata(L, lua_upvalueindex(3)));
    if (!lua_istable(L, 1) || k->plain)
        return 0;
    make_all_deferred(L, k, lua_upvalueindex(1));
    copy_view(L, lua_upvalueindex(1), lua_upvalueindex(2), 1);
    k->plain = true;
    return 0;
}

// The engine's own metatable went from the proxy at `p` some other way.
void make_plain(lua_State *L, velk_host_ctx_tables *k, int p)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, k->fields);
    lua_rawgeti(L, LUA_REGISTRYINDEX, k->subs);
    make_all_deferred(L, k, p + 1);
    copy_view(L, p + 1, p + 2, p);
    lua_settop(L, p);
    k->plain = true;
}

void ref_of(lua_State *L, int index, int *ref)
{
    lua_pushvalue(L, index);
    *ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

// Makes kind `which`'s tables; the proxy is also the registry's ctx table of
// that kind.
void make_kind(lua_State *L, velk_host_record *h, velk_host_ctx_tables *k, int which)
{
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, h->managed);
    const int managed = lua_gettop(L);
    lua_createtable(L, 0, 8);
    const int subs = lua_gettop(L);
    lua_createtable(L, 0, 24);
    const int fields = lua_gettop(L);
    lua_pushlightuserdata(L, k);
    const int kind = lua_gettop(L);
    lua_createtable(L, 0, VELK_HOST_DEFERRED);
    ref_of(L, -1, &k->lazy);
    lua_pop(L, 1);
    k->deferred_count = 0;
    // A closure of f over the values at `ups`, set as field `name` of the
    // table at `t` (raw at the private key when name is null).
    auto closure = [&](int t, const char *name, lua_CFunction f, std::initializer_list<int> ups) {
        for (int up : ups)
            lua_pushvalue(L, up);
        lua_pushcclosure(L, f, static_cast<int>(ups.size()));
        if (name)
            lua_setfield(L, t, name);
        else
            lua_rawsetp(L, t, &velk_script_private_meta);
    };
    lua_createtable(L, 0, 2);
    const int fields_meta = lua_gettop(L);
    closure(fields_meta, "__index", ctx_index, {subs, managed, kind});
    lua_pushboolean(L, 1);
    lua_rawsetp(L, fields_meta, &velk_script_private_meta);
    lua_setmetatable(L, fields);

    lua_createtable(L, 0, 5);
    const int meta = lua_gettop(L);
    lua_pushvalue(L, fields);
    lua_setfield(L, meta, "__index");
    closure(meta, "__newindex", ctx_newindex, {fields, subs, managed, kind});
    closure(meta, "__len", ctx_len, {fields});
    closure(meta, "__pairs", ctx_pairs, {fields, subs, kind});
    closure(meta, nullptr, ctx_unwrap, {fields, subs, kind});
    lua_pushvalue(L, fields);
    lua_pushvalue(L, subs);
    lua_pushvalue(L, kind);
    lua_pushcclosure(L, ctx_next_raw, 3);
    lua_rawsetp(L, meta, &velk_script_private_next);

    lua_createtable(L, 0, 0);
    const int proxy = lua_gettop(L);
    lua_pushvalue(L, meta);
    lua_setmetatable(L, proxy);
    const int nm = velk_host_names(L);
    lua_rawgeti(L, nm, which ? VELK_HN_CTX_EFFECT : VELK_HN_CTX_STAGE);
    lua_pushvalue(L, proxy);
    lua_rawset(L, LUA_REGISTRYINDEX);

    ref_of(L, proxy, &k->proxy);
    ref_of(L, meta, &k->meta);
    ref_of(L, fields, &k->fields);
    ref_of(L, subs, &k->subs);
    k->meta_ptr = lua_topointer(L, meta);
    k->shown = velk_host_shown{};
    k->exposed = 0;
    k->fill = nullptr;
    k->plain = false;
    k->touched = true;
    k->ready = true;
    lua_settop(L, top);
}

// Fields a script set raw in the proxy at `p` move to where its writes go.
void take_raw_fields(lua_State *L, velk_host_record *h, velk_host_ctx_tables *k, int p)
{
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, k->fields);
    lua_rawgeti(L, LUA_REGISTRYINDEX, k->subs);
    lua_rawgeti(L, LUA_REGISTRYINDEX, h->managed);
    for (;;) {
        lua_pushnil(L);
        if (!lua_next(L, p))
            break;
        store_field(L, k, top + 1, top + 2, top + 3, -2, -1);
        lua_pop(L, 1);
        lua_pushnil(L);
        lua_rawset(L, p);
    }
    lua_settop(L, top);
}

// Whether the proxy at `p` is as the host left it: its own metatable, no
// field of its own.
bool proxy_intact(lua_State *L, const velk_host_ctx_tables *k, int p)
{
    bool ours = lua_getmetatable(L, p) && lua_topointer(L, -1) == k->meta_ptr;
    lua_settop(L, p);
    if (!ours)
        return false;
    lua_pushnil(L);
    if (lua_next(L, p)) {
        lua_settop(L, p);
        return false;
    }
    return true;
}

// Runs the caller's fill for kind k; velk_host_defer answers for k meanwhile (a
// fill that raised leaves it set: the next ctx refresh clears it, and the
// table counts as touched until a fill returns).
void run_fill(lua_State *L, velk_host_ctx_tables *k, const velk_host_ctx *ctx)
{
    g_filling = k;
    g_filling_kept = !k->touched && !k->plain;
    k->touched = true;
    ctx->fill(L, ctx->user);
    k->touched = false;
    g_filling = nullptr;
}

bool (*idle_of(void (*fill)(lua_State *, void *)))(lua_State *, void *)
{
    for (const fill_check &c : g_checks)
        if (c.fill == fill)
            return c.idle;
    return nullptr;
}

int build_record(lua_State *L)
{
    velk_script *rt = static_cast<velk_script *>(lua_touserdata(L, 1));
    velk_host_record *h = static_cast<velk_host_record *>(lua_newuserdatauv(L, sizeof(velk_host_record), 0));
    *h = velk_host_record{};
    h->instances = h->managed = LUA_NOREF;
    lua_rawsetp(L, LUA_REGISTRYINDEX, &g_record_key);
    const int nm = velk_host_names(L);
    lua_createtable(L, 0, VELK_HN_IDS);
    for (int id = VELK_HN_TIER; id <= VELK_HN_IDS; id++) {
        lua_rawgeti(L, nm, id);
        lua_pushinteger(L, id);
        lua_rawset(L, -3);
    }
    h->managed = luaL_ref(L, LUA_REGISTRYINDEX);
    // The instances table stays the registry's, under its name.
    lua_rawgeti(L, nm, VELK_HN_INSTANCES);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_rawgeti(L, nm, VELK_HN_INSTANCES);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    h->instances = luaL_ref(L, LUA_REGISTRYINDEX);
    // The hook names' registry slots, made now so that filling one later
    // takes no new memory.
    for (velk_host_hook_name &n : h->hooks) {
        lua_pushboolean(L, 0);
        n.ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    for (velk_host_entry_slot &e : h->entries)
        for (int *ref : {&e.ref, &e.module, &e.instance}) {
            lua_pushboolean(L, 0);
            *ref = luaL_ref(L, LUA_REGISTRYINDEX);
        }
    rt->host = h;
    return 0;
}

} // namespace

void velk_host_round(const velk_setup *setup, const velk_battle *battle)
{
    velk_host_current.setup = setup;
    velk_host_current.battle = battle;
}

void velk_host_round_end(const velk_setup *setup)
{
    if (setup != velk_host_current.setup)
        return;
    velk_host_current.setup = nullptr;
    velk_host_current.battle = nullptr;
}

velk_host_record *velk_host_record_of(velk_script *rt)
{
    if (!rt || !rt->state)
        return nullptr;
    if (rt->host)
        return static_cast<velk_host_record *>(rt->host);
    lua_State *L = rt->state;
    if (!lua_checkstack(L, 8))
        return nullptr;
    const int top = lua_gettop(L);
    lua_pushcfunction(L, build_record);
    lua_pushlightuserdata(L, rt);
    velk_script_pcall(rt, 1, 0, 0);
    lua_settop(L, top);
    return static_cast<velk_host_record *>(rt->host);
}

void velk_host_push_hook_name(lua_State *L, velk_host_record *h, const char *hook)
{
    int ref;
    if (velk_host_kept_hook(h, hook, &ref)) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        return;
    }
    lua_pushstring(L, hook);
    if (std::strlen(hook) >= sizeof h->hooks[0].text)
        return;
    velk_host_hook_name &n = h->hooks[h->next_hook];
    h->next_hook = (h->next_hook + 1) % VELK_HOST_HOOK_NAMES;
    n.at = hook;
    keep_text(n.text, hook);
    lua_pushvalue(L, -1);
    lua_rawseti(L, LUA_REGISTRYINDEX, n.ref);
}

namespace {

// The round's part of velk_host_ctx_ready: false when a field other than a
// number is due, or any is while a caller's fill runs; due numbers are
// written in place.
bool round_fields_ready(lua_State *L, velk_host_ctx_tables *k, const velk_host_ctx *ctx, bool fill)
{
    velk_host_round_values v;
    velk_host_round_read(velk_host_current.setup, velk_host_current.battle, &v);
    velk_host_image now;
    velk_host_image_make(ctx, &v, &now);
    const std::uint32_t due = velk_host_fields_due(&now, &k->shown, k->exposed);
    if ((due & ~NUMBER_FIELDS) || (due && fill))
        return false;
    if (due) {
        // Numbers into fields the table holds: no memory is taken, so
        // nothing can fail outside a protected call.
        lua_rawgeti(L, LUA_REGISTRYINDEX, k->fields);
        velk_host_fields_write(L, -1, -1, &now, &k->shown, due);
        lua_pop(L, 1);
    }
    return true;
}

} // namespace

bool velk_host_ctx_ready_full(const velk_script *rt, velk_host_ctx_tables *k, const velk_host_ctx *ctx)
{
    void (*fill)(lua_State *, void *) = ctx ? ctx->fill : nullptr;
    if (!k->ready || k->plain || !k->shown.valid || fill != k->fill)
        return false;
    // A caller's fill may be skipped only when it says it would write nothing
    // into a table as it left it, and no round field is due (it may cover
    // some of them).
    bool (*idle)(lua_State *, void *) = nullptr;
    if (fill && (k->touched || !(idle = idle_of(fill))))
        return false;
    if (!velk_host_current.setup && !velk_host_current.battle) {
        if (!velk_host_ctx_unchanged_without_round(k, ctx))
            return false;
    } else if (!round_fields_ready(rt->state, k, ctx, fill != nullptr)) {
        return false;
    }
    if (fill && !idle(rt->state, ctx->user))
        return false;
    lua_rawgeti(rt->state, LUA_REGISTRYINDEX, k->proxy);
    return true;
}

int velk_host_ctx_view(lua_State *L, int index)
{
    index = lua_absindex(L, index);
    if (!lua_getmetatable(L, index))
        return 0;
    if (lua_rawgetp(L, -1, &velk_script_private_meta) != LUA_TFUNCTION || !lua_getupvalue(L, -1, 1)) {
        lua_pop(L, 2);
        return 0;
    }
    lua_getupvalue(L, -2, 2);
    // A copy holds every field a script could reach: the deferred ones too.
    if (lua_getupvalue(L, -3, 3) && lua_islightuserdata(L, -1))
        make_all_deferred(L, static_cast<velk_host_ctx_tables *>(lua_touserdata(L, -1)), -3);
    lua_pop(L, 1);
    lua_remove(L, -3);
    lua_remove(L, -3);
    return 1;
}

void velk_host_push_ctx(lua_State *L, const velk_host_ctx *ctx)
{
    luaL_checkstack(L, 16, "the ctx table");
    velk_script *rt = velk_content_runtime();
    velk_host_record *h = rt && rt->state == L ? velk_host_record_of(rt) : nullptr;
    if (!h) {
        luaL_error(L, "the script host has no record in this state");
        return;
    }
    g_filling = nullptr;
    velk_host_ctx_tables *k = velk_host_kind_of(h, ctx);
    if (!k->ready)
        make_kind(L, h, k, ctx && ctx->kind == VELK_HOST_EFFECT ? 1 : 0);
    lua_rawgeti(L, LUA_REGISTRYINDEX, k->proxy);
    const int p = lua_gettop(L);
    if (!k->plain && !proxy_intact(L, k, p)) {
        if (lua_getmetatable(L, p) && lua_topointer(L, -1) == k->meta_ptr) {
            lua_settop(L, p);
            take_raw_fields(L, h, k, p);
        } else {
            lua_settop(L, p);
            make_plain(L, k, p);
        }
    }
    velk_host_round_values v;
    velk_host_round_read(velk_host_current.setup, velk_host_current.battle, &v);
    void (*fill)(lua_State *, void *) = ctx ? ctx->fill : nullptr;
    // What the last fill left to make goes: this fill says anew.
    for (int i = 0; i < k->deferred_count; i++)
        k->deferred[i].pending = false;
    if (k->plain) {
        velk_host_round_write(L, ctx, &v);
        if (fill) {
            run_fill(L, k, ctx);
            lua_settop(L, p);
        }
        return;
    }
    // A caller's fields may cover round fields: another caller's (or none)
    // finds them all rewritten.
    if (fill != k->fill) {
        k->shown.valid = false;
        k->fill = fill;
        k->touched = true;
    }
    velk_host_image now;
    velk_host_image_make(ctx, &v, &now);
    const std::uint32_t due = velk_host_fields_due(&now, &k->shown, k->exposed);
    if (due)
        k->touched = true; // round fields rewritten: a fill may cover some
    if (!due && !fill)
        return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, k->fields);
    const int fields = lua_gettop(L);
    if (due) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, k->subs);
        const int subs = lua_gettop(L);
        if (!k->shown.valid) {
            // A sub-table a caller's fill set in the fields table moves to
            // the sub-tables, to be refreshed there (reused, as always).
            const int nm = velk_host_names(L);
            for (int id = VELK_HN_TIER; id <= VELK_HN_IDS; id++) {
                if (!(SUB_TABLES & bit(id)))
                    continue;
                lua_rawgeti(L, nm, id);
                if (lua_rawget(L, fields) != LUA_TNIL) {
                    lua_rawgeti(L, nm, id);
                    lua_insert(L, -2);
                    lua_rawset(L, subs);
                    lua_rawgeti(L, nm, id);
                    lua_pushnil(L);
                    lua_rawset(L, fields);
                } else {
                    lua_pop(L, 1);
                }
            }
            lua_settop(L, subs);
        }
        velk_host_fields_write(L, fields, subs, &now, &k->shown, due);
        lua_settop(L, fields);
    }
    if (fill)
        run_fill(L, k, ctx);
    lua_settop(L, p);
}

int velk_host_defer(lua_State *L, int name, velk_host_maker make, void *arg)
{
    velk_host_ctx_tables *k = g_filling;
    if (!k || k->plain)
        return 0;
    if (!make)
        return 1;
    for (int i = 0; i < k->deferred_count; i++)
        if (k->deferred[i].make == make && k->deferred[i].arg == arg) {
            k->deferred[i].pending = true;
            return 1;
        }
    if (k->deferred_count == VELK_HOST_DEFERRED || name == 0)
        return 0;
    name = lua_absindex(L, name);
    lua_rawgeti(L, LUA_REGISTRYINDEX, k->lazy);
    lua_pushvalue(L, name);
    lua_pushinteger(L, k->deferred_count + 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    k->deferred[k->deferred_count++] = velk_host_deferred{make, arg, true};
    return 1;
}

bool velk_host_fill_kept()
{
    return g_filling && g_filling_kept;
}

void velk_host_set_fill_check(void (*fill)(lua_State *L, void *user), bool (*idle)(lua_State *L, void *user))
{
    for (fill_check &c : g_checks)
        if (c.fill == fill || !c.fill) {
            c = fill_check{fill, idle};
            return;
        }
}
