// The script host: module instances keyed by native records in the runtime
// state's registry, hook calls with the shared ctx tables, and deep copies.
#include "script/host.h"

#include <cstdio>
#include <initializer_list>
#include <lua.hpp>

#include "game/content.h"
#include "script/host_local.h"
#include "script/prof.h"
#include "script/script.h"
#include "util/log.h"

namespace {

// Stage behaviours have no record of their own: their keys are these bytes.
unsigned char g_stage_slot[VELK_HOST_STAGE_KEYS];

// The slots of an instance entry: {module, instance, name} and the guard's
// record of its module.
enum entry_slot { E_MODULE = 1, E_INSTANCE, E_NAME, E_GUARD };

// The registry tables every call needs, kept at hand in one table of their
// own (under this byte's address) by their name numbers: a hook call looks
// them up once instead of through their names each time.
const char g_cache_key = 0;

// Pushes the registry table of name `id` (velk_host_name); with `make` a
// missing one is created.
bool push_registry_table_named(lua_State *L, int id, bool make, int size)
{
    int nm = velk_host_names(L);
    lua_rawgeti(L, nm, id);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        if (!make) {
            lua_pop(L, 1);
            return false;
        }
        lua_createtable(L, 0, size);
        lua_rawgeti(L, nm, id);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_remove(L, nm);
    return true;
}

// The same table through the cache: the registry stays the tables' home, the
// cache only remembers the one found there (a new state has a new cache).
bool push_registry_table(lua_State *L, int id, bool make, int size)
{
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &g_cache_key) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_createtable(L, VELK_HN_COUNT, 0);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &g_cache_key);
    }
    if (lua_rawgeti(L, -1, id) == LUA_TTABLE) {
        lua_remove(L, -2);
        return true;
    }
    lua_pop(L, 1);
    if (!push_registry_table_named(L, id, make, size)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushvalue(L, -1);
    lua_rawseti(L, -3, id);
    lua_remove(L, -2);
    return true;
}

velk_host_entry_slot &entry_slot(velk_host_record *h, const void *key)
{
    const auto at = reinterpret_cast<std::uintptr_t>(key);
    return h->entries[((at >> 3) ^ (at >> 11)) % VELK_HOST_ENTRY_SLOTS];
}

// The guard's record kept in the entry at `entry`.
velk_host_script *entry_who(lua_State *L, int entry)
{
    lua_rawgeti(L, entry, E_GUARD);
    velk_host_script *who = static_cast<velk_host_script *>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return who;
}

// Keeps the entry on top of the stack (popped) in `key`'s slot.
void fill_slot(lua_State *L, velk_host_entry_slot &slot, const void *key)
{
    lua_rawgeti(L, -1, E_MODULE);
    lua_rawseti(L, LUA_REGISTRYINDEX, slot.module);
    lua_rawgeti(L, -1, E_INSTANCE);
    lua_rawseti(L, LUA_REGISTRYINDEX, slot.instance);
    slot.who = entry_who(L, -1);
    lua_rawseti(L, LUA_REGISTRYINDEX, slot.ref);
    slot.key = key;
}

void clear_slot(lua_State *L, const velk_host_entry_slot &slot)
{
    for (int ref : {slot.ref, slot.module, slot.instance}) {
        lua_pushboolean(L, 0);
        lua_rawseti(L, LUA_REGISTRYINDEX, ref);
    }
}

// A hook call on the slot is over: one forgotten during the calls on it
// lets its entry go now.
void slot_done(lua_State *L, velk_host_entry_slot *slot)
{
    if (slot && --slot->calls == 0 && !slot->key)
        clear_slot(L, *slot);
}

// The instance of `key` changes: its slot lets the old entry go, once no
// hook call is on it.
void forget_entry(lua_State *L, const void *key)
{
    velk_script *rt = velk_content_runtime();
    if (!rt || rt->state != L || !rt->host)
        return;
    velk_host_entry_slot &slot = entry_slot(static_cast<velk_host_record *>(rt->host), key);
    if (slot.key != key)
        return;
    slot.key = nullptr;
    if (!slot.calls)
        clear_slot(L, slot);
}

int get_field(lua_State *L)
{
    lua_gettable(L, 1);
    return 1;
}

// The rest of push_hook for a module whose raw field is nil and which has
// a metatable (on top, above that nil): the field as the metatable supplies
// it, through the guard, as the script's own call (nil when that fails).
[[gnu::noinline]] bool push_hook_by_meta(velk_script *rt, velk_host_script *who, const char *hook)
{
    lua_State *L = rt->state;
    lua_pop(L, 2);
    lua_pushcfunction(L, get_field);
    lua_pushvalue(L, -2);
    lua_pushstring(L, hook);
    if (!velk_host_guard_call(rt, who, 2, 1, nullptr, nullptr))
        lua_pushnil(L);
    return lua_isfunction(L, -1);
}

// Pushes module[hook] for the module on top of the stack: a plain field at
// once, one that the module's metatable supplies by push_hook_by_meta.
inline bool push_hook(velk_script *rt, velk_host_script *who, const char *hook)
{
    lua_State *L = rt->state;
    velk_host_record *h = static_cast<velk_host_record *>(rt->host);
    int ref;
    if (h && velk_host_kept_hook(h, hook, &ref))
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    else if (h)
        velk_host_push_hook_name(L, h, hook);
    else
        lua_pushstring(L, hook);
    const int type = lua_rawget(L, -2);
    if (type == LUA_TFUNCTION)
        return true;
    if (type != LUA_TNIL || !lua_getmetatable(L, -2))
        return false;
    return push_hook_by_meta(rt, who, hook);
}

// A copy of the value at `index` pushed: tables through the table of those
// already copied (at `seen`), new ones queued on the list at `work`.
void push_copy(lua_State *L, int index, int seen, int work, int *queued)
{
    if (!lua_istable(L, index)) {
        lua_pushvalue(L, index);
        return;
    }
    lua_pushvalue(L, index);
    lua_rawget(L, seen);
    if (!lua_isnil(L, -1))
        return;
    lua_pop(L, 1);
    lua_createtable(L, static_cast<int>(lua_rawlen(L, index)), 0);
    if (velk_host_ctx_view(L, index)) {
        // A ctx table is copied as what a script sees in it: its fields and
        // sub-tables into a plain table.
        const int copy = lua_gettop(L) - 2;
        for (int from = copy + 1; from <= copy + 2; from++) {
            lua_pushvalue(L, from);
            lua_pushvalue(L, copy);
            lua_rawset(L, seen);
            lua_pushvalue(L, from);
            lua_rawseti(L, work, ++*queued);
        }
        lua_settop(L, copy);
    } else if (lua_getmetatable(L, index)) {
        // A metatable that gained a finalizer after it was set would give
        // the copy one that no budget can stop: the copy goes without.
        if (velk_script_finalizer(L, -1))
            lua_pop(L, 1);
        else
            lua_setmetatable(L, -2);
    }
    lua_pushvalue(L, index);
    lua_pushvalue(L, -2);
    lua_rawset(L, seen);
    lua_pushvalue(L, index);
    lua_rawseti(L, work, ++*queued);
}

// deep_copy(v): v with every table in it copied once (cycles and shared
// tables kept, metatables shared); a work list in place of recursion, so
// that deeply nested tables cannot run the C stack out.
int deep_copy(lua_State *L)
{
    lua_settop(L, 1);
    lua_newtable(L); // 2: source table -> its copy
    lua_newtable(L); // 3: sources whose contents are still to copy
    int queued = 0;
    push_copy(L, 1, 2, 3, &queued); // 4: the result
    for (int i = 1; i <= queued; i++) {
        lua_rawgeti(L, 3, i);
        int src = lua_gettop(L);
        lua_pushvalue(L, src);
        lua_rawget(L, 2);
        int dst = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, src)) {
            int value = lua_gettop(L);
            push_copy(L, value - 1, 2, 3, &queued);
            push_copy(L, value, 2, 3, &queued);
            lua_rawset(L, dst);
            lua_settop(L, value - 1);
        }
        lua_settop(L, 4);
    }
    return 1;
}

// Tells of a failed hook (its name the user pointer) with its module's
// name and its mod's, whatever the error value.
void hook_failed(lua_State *L, int error, const char *module, const char *blame, void *user)
{
    char msg[1024];
    velk_script_error_text(L, error, msg, sizeof msg);
    velk_log_at(VELK_LOG_ERROR, "script %s%s: %s: %s\n", module, blame, static_cast<const char *>(user), msg);
}

// What a hook call hands to run_hook through the protected call.
struct hook_call {
    const velk_host_ctx *ctx;
    int nresults;
    velk_script_prof_token token;
    bool bound;
};

// Runs inside the protected call: (hook, self, call record, arguments...).
// Refreshes the ctx table in the record's place, starts the sample, binds
// the caller's record and calls the hook.
int run_hook(lua_State *L)
{
    hook_call *c = static_cast<hook_call *>(lua_touserdata(L, 3));
    velk_host_push_ctx(L, c->ctx);
    lua_replace(L, 3);
    c->token = velk_script_prof_begin();
    if (c->ctx && c->ctx->bind) {
        c->ctx->bind(c->ctx->user, 1);
        c->bound = true;
    }
    lua_call(L, lua_gettop(L) - 1, c->nresults);
    return c->nresults;
}

} // namespace

lua_State *velk_host_state()
{
    return velk_script_state(velk_content_runtime());
}

const void *velk_host_stage_key(int i)
{
    return i >= 0 && i < VELK_HOST_STAGE_KEYS ? &g_stage_slot[i] : nullptr;
}

int velk_host_push_entry(lua_State *L, const void *key)
{
    if (!L || !key || !lua_checkstack(L, 4))
        return 0;
    velk_script *rt = velk_content_runtime();
    if (rt && rt->state == L && rt->host)
        lua_rawgeti(L, LUA_REGISTRYINDEX, static_cast<velk_host_record *>(rt->host)->instances);
    else if (!push_registry_table(L, VELK_HN_INSTANCES, false, 0))
        return 0;
    if (lua_rawgetp(L, -1, key) != LUA_TTABLE) {
        lua_pop(L, 2);
        return 0;
    }
    lua_remove(L, -2);
    return 1;
}

namespace {

// The guard's record of the instance of `key`; null without one.
velk_host_script *key_who(const void *key)
{
    velk_script *rt = velk_content_runtime();
    lua_State *L = velk_script_state(rt);
    if (!L || !key || !rt->host)
        return nullptr;
    const velk_host_entry_slot &slot = entry_slot(static_cast<velk_host_record *>(rt->host), key);
    if (slot.key == key)
        return slot.who;
    velk_host_script *who = nullptr;
    if (velk_host_push_entry(L, key)) {
        who = entry_who(L, lua_gettop(L));
        lua_pop(L, 1);
    }
    return who;
}

} // namespace

void velk_host_charge(const void *key, std::uint64_t ns)
{
    if (ns != 0)
        velk_host_charge_script(key_who(key), ns);
}

bool velk_host_key_switched(const void *key)
{
    return velk_host_switched(key_who(key));
}

void velk_host_free(const void *key)
{
    lua_State *L = velk_host_state();
    if (!L || !key || !lua_checkstack(L, 4))
        return;
    int top = lua_gettop(L);
    forget_entry(L, key);
    if (push_registry_table(L, VELK_HN_INSTANCES, false, 0)) {
        lua_rawgetp(L, -1, key);
        if (!lua_isnil(L, -1)) {
            lua_pushnil(L);
            lua_rawsetp(L, top + 1, key);
        }
    }
    lua_settop(L, top);
}

int velk_host_make(const void *key, const char *module, int params)
{
    velk_script *rt = velk_content_runtime();
    lua_State *L = velk_script_state(rt);
    if (!L || !key || !module || !module[0])
        return 0;
    if (params != 0)
        params = lua_absindex(L, params);
    int top = lua_gettop(L);
    velk_host_free(key);
    if (!lua_checkstack(L, 8))
        return 0;
    char blame[96];
    velk_host_script *who = velk_host_script_of(rt, module);
    if (!who || velk_host_switched(who))
        return 0;
    char shown[256];
    velk_script_shown(module, shown, sizeof shown);
    if (!velk_host_require(rt, module)) {
        velk_log_at(VELK_LOG_ERROR, "script %s%s: %s\n", shown, velk_script_blame(rt, module, blame, sizeof blame),
                    velk_script_error(rt));
        lua_settop(L, top);
        return 0;
    }
    if (!lua_istable(L, -1)) {
        velk_log_at(VELK_LOG_ERROR, "script %s%s: %s\n", shown, velk_script_blame(rt, module, blame, sizeof blame),
                    "the module does not return a table");
        lua_settop(L, top);
        return 0;
    }
    int mod = lua_gettop(L);
    push_registry_table(L, VELK_HN_INSTANCES, true, 0);
    int instances = lua_gettop(L);
    lua_createtable(L, 3, 0);
    lua_pushvalue(L, mod);
    lua_rawseti(L, -2, 1);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "params");
    if (params != 0)
        lua_pushvalue(L, params);
    else
        lua_pushnil(L);
    lua_rawset(L, -3);
    lua_rawseti(L, -2, 2);
    lua_pushstring(L, module);
    lua_rawseti(L, -2, 3);
    lua_pushlightuserdata(L, who);
    lua_rawseti(L, -2, E_GUARD);
    lua_rawsetp(L, instances, key);
    lua_settop(L, top);
    return 1;
}

int velk_host_copy(const void *key, const void *source)
{
    velk_script *rt = velk_content_runtime();
    lua_State *L = velk_script_state(rt);
    if (!L || !key)
        return 0;
    int top = lua_gettop(L);
    if (!lua_checkstack(L, 8) || !velk_host_push_entry(L, source)) {
        velk_host_free(key);
        return 0;
    }
    int src = lua_gettop(L);
    lua_pushcfunction(L, deep_copy);
    lua_rawgeti(L, src, 2);
    if (velk_script_pcall(rt, 1, 1, 0) != LUA_OK) {
        char msg[1024], blame[96];
        velk_script_error_text(L, -1, msg, sizeof msg);
        lua_rawgeti(L, src, E_NAME);
        const char *name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "?";
        velk_log_at(VELK_LOG_ERROR, "script %s%s: %s\n", name, velk_script_blame(rt, name, blame, sizeof blame), msg);
        lua_settop(L, top);
        velk_host_free(key);
        return 0;
    }
    int copy = lua_gettop(L);
    forget_entry(L, key);
    push_registry_table(L, VELK_HN_INSTANCES, true, 0);
    lua_createtable(L, 3, 0);
    lua_rawgeti(L, src, 1);
    lua_rawseti(L, -2, 1);
    lua_pushvalue(L, copy);
    lua_rawseti(L, -2, 2);
    lua_rawgeti(L, src, 3);
    lua_rawseti(L, -2, 3);
    lua_rawgeti(L, src, E_GUARD);
    lua_rawseti(L, -2, E_GUARD);
    lua_rawsetp(L, -2, key);
    lua_settop(L, top);
    return 1;
}

bool velk_host_has(const void *key, const char *hook)
{
    velk_script *rt = velk_content_runtime();
    lua_State *L = velk_script_state(rt);
    if (!L || !hook || !lua_checkstack(L, 6))
        return false;
    int top = lua_gettop(L);
    bool found = false;
    if (velk_host_push_entry(L, key)) {
        velk_host_script *who = entry_who(L, -1);
        lua_rawgeti(L, -1, E_MODULE);
        if (who && !velk_host_switched(who) && lua_istable(L, -1))
            found = push_hook(rt, who, hook);
    }
    lua_settop(L, top);
    return found;
}

int velk_host_call(const void *key, const char *hook, int nargs, int nresults, const velk_host_ctx *ctx)
{
    velk_script *rt = velk_content_runtime();
    lua_State *L = rt ? rt->state : nullptr;
    if (!L)
        return 0;
    if (nargs < 0)
        nargs = 0;
    if (nresults < 0)
        nresults = 0;
    velk_host_record *h = rt->host ? static_cast<velk_host_record *>(rt->host) : velk_host_record_of(rt);
    if (!h || !hook || !key || !lua_checkstack(L, nargs + nresults + 16)) {
        lua_pop(L, nargs);
        return 0;
    }
    // Stack, above the arguments: (the entry,) the module, the hook, self,
    // the ctx (or the call record for run_hook), the arguments again; the
    // places are counted from the top, which a hook call needs no look-up
    // for. The key's slot holds its entry, its module and its instance, and
    // keeps them till the calls on it are over; a slot held by another key's
    // call leaves the entry on the stack. `below` counts what stays above
    // the arguments once the call is over: the module (and the entry).
    velk_host_entry_slot *slot = &entry_slot(h, key);
    int below = 1;
    if (slot->key != key) {
        if (!velk_host_push_entry(L, key)) {
            lua_pop(L, nargs);
            return 0;
        }
        if (slot->calls) {
            slot = nullptr;
            below = 2;
        } else {
            fill_slot(L, *slot, key);
        }
    }
    velk_host_script *who = slot ? slot->who : entry_who(L, -1);
    if (slot)
        slot->calls++;
    const bool module = lua_rawgeti(L, slot ? LUA_REGISTRYINDEX : -1, slot ? slot->module : E_MODULE) == LUA_TTABLE;
    if (!module || !push_hook(rt, who, hook)) {
        slot_done(L, slot);
        lua_pop(L, nargs + below + (module ? 1 : 0));
        return 0;
    }
    lua_rawgeti(L, slot ? LUA_REGISTRYINDEX : -3, slot ? slot->instance : E_INSTANCE);
    // When the kind's ctx needs no work the hook is called at once with it;
    // else through run_hook, which prepares it in protected mode.
    hook_call c{ctx, nresults, {}, false};
    const bool direct = velk_host_ctx_ready(rt, velk_host_kind_of(h, ctx), ctx);
    if (!direct)
        lua_pushlightuserdata(L, &c);
    // The arguments, below the module, the hook, self and the ctx (and
    // the entry), each as many places down as the copies before it.
    const int from = -(nargs + below + 3);
    for (int i = 0; i < nargs; i++)
        lua_pushvalue(L, from);
    if (direct) {
        c.token = velk_script_prof_begin();
        if (ctx && ctx->bind) {
            ctx->bind(ctx->user, 1);
            c.bound = true;
        }
    } else {
        lua_pushcfunction(L, run_hook);
        lua_rotate(L, -(nargs + 4), 1);
    }
    const int ok =
        velk_host_guard_call(rt, who, nargs + (direct ? 2 : 3), nresults, hook_failed, const_cast<char *>(hook), hook);
    if (c.bound)
        ctx->bind(ctx->user, 0);
    slot_done(L, slot);
    if (!ok) {
        lua_pop(L, nargs + below);
        return 0;
    }
    if (c.token.on)
        velk_script_prof_end(c.token, who ? who->module : nullptr, hook);
    // The results move down over the arguments and what stayed above them.
    const int down = nargs + below;
    for (int i = -nresults; i < 0; i++)
        lua_copy(L, i, i - down);
    lua_pop(L, down);
    return 1;
}

int velk_host_call_self(const void *key, const char *hook, int nresults)
{
    velk_script *rt = velk_content_runtime();
    lua_State *L = velk_script_state(rt);
    if (!L || !hook || !key || !velk_host_record_of(rt) || !lua_checkstack(L, nresults + 8))
        return 0;
    const int base = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, static_cast<velk_host_record *>(rt->host)->instances);
    if (lua_rawgetp(L, -1, key) != LUA_TTABLE || lua_rawgeti(L, base + 2, E_MODULE) != LUA_TTABLE) {
        lua_settop(L, base);
        return 0;
    }
    const int entry = base + 2;
    velk_host_script *who = entry_who(L, entry);
    if (!who || velk_host_switched(who) || !push_hook(rt, who, hook)) {
        lua_settop(L, base);
        return 0;
    }
    const int fn = lua_gettop(L);
    lua_rawgeti(L, entry, E_INSTANCE);
    if (!velk_host_guard_call(rt, who, 1, nresults, hook_failed, const_cast<char *>(hook), hook)) {
        lua_settop(L, base);
        return 0;
    }
    for (int i = 0; i < nresults; i++)
        lua_copy(L, fn + i, base + 1 + i);
    lua_settop(L, base + nresults);
    return 1;
}

void velk_host_set_i(lua_State *L, const char *name, std::int64_t value)
{
    lua_pushstring(L, name);
    lua_pushinteger(L, static_cast<lua_Integer>(value));
    lua_rawset(L, -3);
}
