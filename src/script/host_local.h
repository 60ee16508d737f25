// The script host's record in a Lua state: its instance table and the two
// ctx tables, which scripts see through proxies so that a call whose round
// did not change, and which no script wrote, rewrites nothing.
#pragma once

#include <cstdint>
#include <cstring>
#include <lua.hpp>

#include "script/host.h"
#include "script/host_round.h"
#include "script/script.h"

struct lua_State;
struct velk_host_ctx;
struct velk_script;

// One kind's ctx table. Scripts get `proxy`, an empty table whose metatable
// (`meta`, hidden from getmetatable) reads `fields` (plain fields, and the
// caller's) and, through fields' own metatable, `subs` (the sub-tables),
// and sends every write through the host: a write of a round field makes
// the next call rewrite all of them. A script that puts its own metatable
// on the proxy turns the kind plain: one table refreshed whole each call.
// A field a caller's fill left to be made when a script first reaches it
// (velk_host_defer): its maker, and whether it is still to be made.
struct velk_host_deferred {
    velk_host_maker make;
    void *arg;
    bool pending;
};

constexpr int VELK_HOST_DEFERRED = 4;

struct velk_host_ctx_tables {
    int proxy, meta, fields, subs; // registry references
    int lazy;                      // registry reference: deferred field name -> its slot (1-based)
    const void *meta_ptr;
    bool ready; // the tables are made
    bool plain;
    velk_host_shown shown;
    std::uint32_t exposed; // sub-tables a script was handed (bits of velk_host_name)
    void (*fill)(lua_State *L, void *user); // the fill callback of the last call
    velk_host_deferred deferred[VELK_HOST_DEFERRED];
    int deferred_count;
    // The fields table may not hold what the last fill left there: a script
    // wrote to the ctx, round fields were rewritten, the fill changed, or a
    // fill did not finish.
    bool touched;
};

// A hook name kept interned: the C text it was asked by (its address and
// a copy of it) and the registry reference holding the Lua string.
struct velk_host_hook_name {
    const char *at;
    char text[24];
    int ref;
};

constexpr int VELK_HOST_HOOK_NAMES = 8;

// An instance entry kept at hand for its key: a hook call finds its module
// and its instance by one registry slot each (made with the record, so that
// filling them takes no memory) instead of a look-up by address and two in
// the entry. The host forgets a key's slot whenever it makes, copies, frees
// or switches off that key's instance; the slot keeps what it held till the
// hook calls on it are over.
struct velk_host_entry_slot {
    const void *key;  // null: the slot holds nothing
    int ref;          // registry references: the entry,
    int module;       // its module
    int instance;     // and its instance
    int calls;        // hook calls on it not yet over
    velk_host_script *who; // the guard's record of its module
};

// The guard's record of one script. `owner` is the place of its module's
// folder in the runtime's list (its mod's share), VELK_HOST_OWNER_NONE for
// the engine's own, VELK_HOST_OWNER_UNKNOWN until it is known: the module is
// loaded by its first call at the latest.
constexpr int VELK_HOST_OWNER_NONE = -1;
constexpr int VELK_HOST_OWNER_UNKNOWN = -2;
// One kind of a script's calls (a hook by its name; "" for the calls that
// name none): its calls of that kind that failed in a row, whatever its
// other calls did, and how many of its failures were told this round.
struct velk_host_hook_kind {
    char hook[16];
    std::uint8_t fails;
    std::uint8_t told;
};
constexpr int VELK_HOST_KINDS = 8;
struct velk_host_script {
    char module[96];
    int owner;
    std::uint32_t calls; // its calls' outcomes, the latest in bit 0: 1 ran past the budget
    int fails;           // its last calls that failed, in a row
    bool off;
    bool failing; // a kind of its calls has failures in a row
    std::uint8_t kind_count;
    velk_host_hook_kind kinds[VELK_HOST_KINDS]; // the last lends itself to every kind past the others
    struct velk_host_guard_record *guard;
};

// A mod's share (or all mods'): the work its scripts were counted up to the
// frame `frame` less what the frames took off, the frame since which that
// sum has not drained to nothing, and whether the mod is off; for a mod,
// its part of the work in the all-mods sum since that last drained to
// nothing, and the script it last charged.
struct velk_host_share {
    std::uint64_t sum;
    std::uint64_t frame;
    std::uint64_t since;
    bool off;
    std::uint64_t part;
    struct velk_host_script *last;
};

// Whether the script, or its mod, is switched off (velk_host_switched).
inline bool velk_host_off(const velk_host_script *who);

constexpr int VELK_HOST_SCRIPTS = 256;

struct velk_host_guard_record {
    velk_script *rt;
    velk_host_script scripts[VELK_HOST_SCRIPTS];
    int count;
    std::uint16_t index[2 * VELK_HOST_SCRIPTS]; // open addressing by name: script + 1, 0 free
    velk_host_share shares[VELK_SCRIPT_MAX_DIRS];
    velk_host_share all;
};

inline bool velk_host_off(const velk_host_script *who)
{
    return who->off || (who->owner >= 0 && who->guard->shares[who->owner].off);
}

// The guard's work after a call (velk_host_guard_call) that failed, ran past
// its budget, or was made for a script whose work counts to a mod's share
// (or whose mod is not yet known), or for none.
int velk_host_guard_after(velk_script *rt, velk_host_script *who, int rc, velk_host_failed failed, void *user,
                          const char *hook);
// Names a mod's call, about to start, for the watchdog.
void velk_host_watch_name(const velk_host_script *who, const char *hook);
// Charges `ns` of work to who's mod (nothing for the engine's own scripts).
void velk_host_charge_script(velk_host_script *who, std::uint64_t ns);

// velk_host_guard itself, which the host's hook calls reach without a call
// of their own: an engine script's call that ran within its budget costs a
// few loads and a shift here.
// `hook` names the kind of call (null for none): a script is switched off
// when its calls fail VELK_HOST_FAILS times in a row, or its calls of one
// kind do, and a mod's failures of a kind are logged VELK_HOST_FAILS
// times a round at the most.
inline int velk_host_guard_call(velk_script *rt, velk_host_script *who, int nargs, int nresults,
                                velk_host_failed failed, void *user, const char *hook = nullptr)
{
    if (who && velk_host_off(who)) {
        lua_settop(rt->state, -nargs - 2);
        return 0;
    }
    // The engine's own scripts are held to the instruction budget alone; a
    // mod's call (or one whose mod is not known yet) is timed too.
    const bool own = who && who->owner == VELK_HOST_OWNER_NONE;
    if (!own && rt->running == 0)
        velk_host_watch_name(who, hook);
    const int rc = own ? velk_script_pcall(rt, nargs, nresults, 0)
                       : velk_script_pcall_timed(rt, nargs, nresults, VELK_HOST_CALL_NS);
    if (rc == LUA_OK && own && !(rt->steps_left == 0 && rt->budget)) {
        who->calls <<= 1;
        who->fails = 0;
        return 1;
    }
    return velk_host_guard_after(rt, who, rc, failed, user, hook);
}

constexpr int VELK_HOST_ENTRY_SLOTS = 16;

struct velk_host_record {
    int instances; // registry reference of the instances table
    int managed;   // registry reference: round field name -> its velk_host_name
    velk_host_ctx_tables kind[2];
    velk_host_hook_name hooks[VELK_HOST_HOOK_NAMES];
    int next_hook; // the entry the next new name takes
    velk_host_entry_slot entries[VELK_HOST_ENTRY_SLOTS];
    velk_host_guard_record guard;
};

// The host's record of the runtime `rt` (made on first use, in protected
// mode); null when it cannot be made.
velk_host_record *velk_host_record_of(velk_script *rt);
// The registry reference of hook name `hook` when it is kept interned (the
// address it was asked by, and the same text there); false otherwise.
inline bool velk_host_kept_hook(const velk_host_record *h, const char *hook, int *ref)
{
    for (const velk_host_hook_name &n : h->hooks) {
        if (n.at == hook && std::strcmp(hook, n.text) == 0) {
            *ref = n.ref;
            return true;
        }
    }
    return false;
}
// Pushes the Lua string of hook name `hook`, interned once for the names
// a caller asks by often.
void velk_host_push_hook_name(lua_State *L, velk_host_record *h, const char *hook);
// The ctx tables of the kind a call names (the stage's without a ctx).
inline velk_host_ctx_tables *velk_host_kind_of(velk_host_record *h, const velk_host_ctx *ctx)
{
    return &h->kind[ctx && ctx->kind == VELK_HOST_EFFECT ? 1 : 0];
}
// The current round (velk_host_round): the records its fields come from;
// either may be null.
struct velk_host_round_records {
    const velk_setup *setup;
    const velk_battle *battle;
};
extern velk_host_round_records velk_host_current;

// Whether the kind's table holds the fields a call with `ctx` would write
// while no round is current: every field but the tier is fixed then, and
// no sub-table is there.
inline bool velk_host_ctx_unchanged_without_round(const velk_host_ctx_tables *k, const velk_host_ctx *ctx)
{
    const std::int64_t tier = ctx && ctx->tier >= 0 ? ctx->tier : 0;
    const velk_host_image &was = k->shown.img;
    return !was.battle && !was.setup && was.tier == tier;
}
// velk_host_ctx_ready for every call: with a caller's fill or a round.
bool velk_host_ctx_ready_full(const velk_script *rt, velk_host_ctx_tables *k, const velk_host_ctx *ctx);
// Whether a call with `ctx` can hand the hook the kind's proxy as it is:
// nothing to rewrite, no caller's fields, still a proxy (a script's
// setmetatable turns it plain at once, its rawset goes through the proxy,
// and the engine writes only the fields table). When so, the proxy is left
// on the stack. A call without a fill or a round is answered here, in the
// caller's code.
inline bool velk_host_ctx_ready(const velk_script *rt, velk_host_ctx_tables *k, const velk_host_ctx *ctx)
{
    if ((ctx && ctx->fill) || velk_host_current.setup || velk_host_current.battle)
        return velk_host_ctx_ready_full(rt, k, ctx);
    if (!k->ready || k->plain || !k->shown.valid || k->fill || !velk_host_ctx_unchanged_without_round(k, ctx))
        return false;
    lua_rawgeti(rt->state, LUA_REGISTRYINDEX, k->proxy);
    return true;
}
// A copy of the ctx view at `index` when it is one of the host's proxies:
// pushes the tables holding its fields (fields, subs) and returns 1; else 0
// with nothing pushed.
int velk_host_ctx_view(lua_State *L, int index);
