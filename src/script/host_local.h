// The script host's record in a Lua state: its instance table and the two
// ctx tables, which scripts see through proxies so that a call whose round
// did not change, and which no script wrote, rewrites nothing.
#pragma once

#include <cstdint>

#include "script/host.h"
#include "script/host_round.h"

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
};

constexpr int VELK_HOST_ENTRY_SLOTS = 16;

struct velk_host_record {
    int instances; // registry reference of the instances table
    int managed;   // registry reference: round field name -> its velk_host_name
    velk_host_ctx_tables kind[2];
    velk_host_hook_name hooks[VELK_HOST_HOOK_NAMES];
    int next_hook; // the entry the next new name takes
    velk_host_entry_slot entries[VELK_HOST_ENTRY_SLOTS];
};

// The current round's battle tick; -1 without a battle.
std::int64_t velk_host_round_tick();

// The host's record of the runtime `rt` (made on first use, in protected
// mode); null when it cannot be made.
velk_host_record *velk_host_record_of(velk_script *rt);
// The registry reference of hook name `hook` when it is kept interned (the
// address it was asked by, and the same text there); false otherwise.
inline bool velk_host_kept_hook(const velk_host_record *h, const char *hook, int *ref)
{
    for (const velk_host_hook_name &n : h->hooks)
        if (n.at == hook && same_text(hook, n.text)) {
            *ref = n.ref;
            return true;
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
// Whether a call with `ctx` can hand the hook the kind's proxy as it is:
// nothing to rewrite, no caller's fields, still a proxy (a script's
// setmetatable turns it plain at once, its rawset goes through the proxy,
// and the engine writes only the fields table). When so, the proxy is left
// on the stack.
bool velk_host_ctx_ready(const velk_script *rt, velk_host_ctx_tables *k, const velk_host_ctx *ctx);
// A copy of the ctx view at `index` when it is one of the host's proxies:
// pushes the tables holding its fields (fields, subs) and returns 1; else 0
// with nothing pushed.
int velk_host_ctx_view(lua_State *L, int index);
