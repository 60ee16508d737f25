// The script host: native records (an attack effect, a stage behaviour)
// driven by instances of Lua modules in the content's runtime state.
#pragma once

#include <cstdint>

#include "script/script.h"

struct lua_State;
struct velk_setup;  // a round's set-up record
struct velk_battle; // the battle record

enum velk_host_kind : std::int32_t {
    VELK_HOST_STAGE = 0,
    VELK_HOST_EFFECT = 1,
};

// How a caller calls one hook: the ctx table of its kind (any other value
// counts as a stage), the tier (below 0: the round's own), a callback adding
// the caller's fields to the ctx table on top of the stack, and one told
// with 1 before the hook runs and 0 after it returned. Callbacks may be null.
// A fill callback writes the same fields on every call (their values may
// differ): the host rewrites the round's fields only where they changed, or
// all of them when the callback is not the one of the kind's last call.
struct velk_host_ctx {
    std::int32_t kind;
    std::int32_t tier;
    void (*fill)(lua_State *L, void *user);
    void (*bind)(void *user, int on);
    void *user;
};

constexpr int VELK_HOST_STAGE_KEYS = 64;

// Every call acts on the content's runtime state and fails (or does
// nothing) when there is none. An instance key is a native record's address.

// Drops key's instance, requires `module` (it must return a table) and makes
// the instance {params = the value at stack index `params`, nil for 0}.
int velk_host_make(const void *key, const char *module, int params);
void velk_host_free(const void *key);
// key gets source's module and a deep copy of its instance table; without a
// source instance key's own is dropped and 0 returned.
int velk_host_copy(const void *key, const void *source);
// Whether key's instance's module has a function named `hook`.
bool velk_host_has(const void *key, const char *hook);
// Pushes key's entry {module, instance, module name} and returns 1, or 0.
int velk_host_push_entry(lua_State *L, const void *key);
// Calls module[hook](self, ctx, arguments...) with the `nargs` arguments on
// top of the stack, which are always consumed; 1 with `nresults` results in
// their place when the hook ran, else 0 with nothing. The call goes through
// the guard (velk_host_guard); an error is logged with the module's and the
// hook's name (and the mod's); a missing hook, or a script switched off,
// fails silently.
int velk_host_call(const void *key, const char *hook, int nargs, int nresults, const velk_host_ctx *ctx);
// module[hook](self) alone, with no ctx and no arguments, failing and
// switched off as a hook call is.
int velk_host_call_self(const void *key, const char *hook, int nresults);

// ---- The guard: every call of the engine into a script's Lua (hooks,
// module loads, menu, page and style functions) goes through
// velk_host_guard, which keeps these rules for all of them.
//
// A script (one module, by its name) that runs past its call budget on
// VELK_HOST_STRIKES of its last VELK_HOST_STRIKE_CALLS calls, whatever ticks
// they run on, is switched off for the rest of the round; so is one whose
// last VELK_HOST_FAILS calls all failed (with an error, out of memory).
//
// A mod's cost, as the player feels it, in nanoseconds: each outermost call
// into one of its scripts is timed by the monotonic clock (library calls
// and collections included) and held to VELK_HOST_CALL_NS, past which it is
// an overrun as a runaway loop's is; what its state allocated in the call
// is charged at VELK_HOST_BYTES_PER_NS bytes a nanosecond (the collector's
// later work on it); and what its draws cover on the screen, immediate or
// kept in lists the engine draws every frame, at what a pixel of the
// console's picture costs the renderer (measured, at least
// VELK_HOST_PIXEL_NS) for every frame drawn (velk_host_charge); an
// immediate draw's pixels count to the time of the call that made it.
// Every frame takes VELK_HOST_SHARE_NS off each mod's sum and
// VELK_HOST_ALL_SHARE_NS off the sum of all mods together: a mod whose sum
// passes VELK_HOST_EXCESS_NS has all its scripts switched off for the rest
// of the round; when the mods' sum passes VELK_HOST_ALL_EXCESS_NS, the mod
// that did the most of it is, then the next while it stays past or while
// the mods left worked past their share at the pace they kept. The
// engine's own scripts are held to the instruction budget and the strikes
// alone (a slow machine never switches the game's own scripts off).
//
// A switch-off logs one line naming the script and its mod, and is listed
// for the engine's notice (velk_host_switched_off).
// The mark is more than two calls that run to the budget, so that a script
// that runs away meets its strikes first.
constexpr int VELK_HOST_STRIKES = 3;
constexpr int VELK_HOST_STRIKE_CALLS = 16;
constexpr int VELK_HOST_FAILS = 3;
// A checked build (the address sanitizer) runs scripts several times slower
// than a player's: its times are as much longer.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t VELK_HOST_CHECKED = 4;
#else
constexpr std::uint64_t VELK_HOST_CHECKED = 1;
#endif
constexpr std::uint64_t VELK_HOST_CALL_NS = 50000000 * VELK_HOST_CHECKED;
// The shares are what a player's frame leaves spare of the engine's own
// work on a headless round, a few milliseconds of processor time a frame:
// a mod that keeps within its share (or mods within theirs together) adds
// at most about a fifth to it. One mod alone may take all mods' share.
constexpr std::uint64_t VELK_HOST_SHARE_NS = 500000 * VELK_HOST_CHECKED;
constexpr std::uint64_t VELK_HOST_EXCESS_NS = 150000000 * VELK_HOST_CHECKED;
constexpr std::uint64_t VELK_HOST_ALL_SHARE_NS = 500000 * VELK_HOST_CHECKED;
constexpr std::uint64_t VELK_HOST_ALL_EXCESS_NS = 150000000 * VELK_HOST_CHECKED;
constexpr std::uint64_t VELK_HOST_BYTES_PER_NS = 8;
constexpr std::uint64_t VELK_HOST_PIXEL_NS = 1;
// What an immediate draw and a scene object or panorama write count
// against the running call's instruction budget (velk_script_spend).
constexpr std::uint64_t VELK_HOST_COST_DRAW = 256;
constexpr std::uint64_t VELK_HOST_COST_WRITE = 32;

// One script as the guard knows it: a module of a runtime, with its mod.
struct velk_host_script;
// The guard's record of module `module` in the runtime `rt` (made on first
// use); null without a runtime.
velk_host_script *velk_host_script_of(velk_script *rt, const char *module);
// Whether the script, or its mod, is switched off.
bool velk_host_switched(const velk_host_script *who);
// How a failed call is told: the error value at stack index `error`, the
// script's module and " (mod NAME)" for a mod's (else ""), and the caller's
// own pointer.
using velk_host_failed = void (*)(lua_State *L, int error, const char *module, const char *blame, void *user);
// Calls the function below the `nargs` arguments on top of rt's stack for
// script `who`: under the call budget and the memory limit, its cost counted
// to its mod, its strikes counted. 1 with `nresults` results in place of the
// function and its arguments; 0 with nothing left, after telling `failed`
// (when given) of an error. A script switched off fails at once: nothing
// runs and nothing is told. A call made from inside another one is counted
// to the outer one.
int velk_host_guard(velk_script *rt, velk_host_script *who, int nargs, int nresults, velk_host_failed failed,
                    void *user);
// require(module) through the guard, logged as velk_script_require logs a
// failure; 1 with the module's value on top, else 0 with nothing.
int velk_host_require(velk_script *rt, const char *module);
// Charges `ns` of the engine's work done for the instance of `key` (the
// screen area its draws cover, by velk_host_pixels_ns) to its mod, which may
// switch the mod off; the engine's own scripts and keys without an instance
// are charged nothing.
void velk_host_charge(const void *key, std::uint64_t ns);
// What `pixels` of the console's picture drawn once cost a mod: at `price`
// ns for 1024 pixels, the renderer's own measure (velk_gfx_pixel_price),
// never less than VELK_HOST_PIXEL_NS a pixel.
inline std::uint64_t velk_host_pixels_ns(std::uint64_t pixels, std::uint64_t price)
{
    return price > 1024 * VELK_HOST_PIXEL_NS ? pixels * price / 1024 : pixels * VELK_HOST_PIXEL_NS;
}
// Whether the instance of `key` belongs to a script switched off (or of a
// mod switched off): what it left to be drawn every frame is to be dropped.
bool velk_host_key_switched(const void *key);
// `frames` frames of the game passed: every mod's sum drains by its share
// for each.
void velk_host_frames(int frames);
// A new round: every script and mod is on again, with no strikes and no
// work counted.
void velk_host_round_start();
// Pushes the ctx table of ctx's kind refreshed with the round's fields and
// then the caller's. Scripts see it as a plain table; it tells the host of
// every write a script makes, so that no hook sees another one's edit of a
// round field.
void velk_host_push_ctx(lua_State *L, const velk_host_ctx *ctx);
// Inside a fill callback: the caller's field named by the string at stack
// index `name` is left out of the ctx table on top, and `make` pushes its
// value (from `arg`) only when a script first reaches it: reads it, walks
// the ctx or copies it; a script's own write of it comes first. A field
// never reached costs nothing. The next fill of the kind drops what is left
// to make. Answers 0 when the ctx cannot defer (a ctx a script turned into
// a plain table, or VELK_HOST_DEFERRED makers already known): the fill then
// writes the field itself. The field must be nil in the table when deferred.
// With no maker it only answers whether the ctx can defer; with name 0 it
// only arms a maker already known (0 when it is not).
using velk_host_maker = void (*)(lua_State *L, void *arg);
int velk_host_defer(lua_State *L, int name, velk_host_maker make, void *arg);
// Inside a fill callback: whether the ctx table holds just what this fill
// callback left there on its last run (no script wrote to the ctx since, no
// round field was rewritten): the fill may then skip fields whose values
// did not change.
bool velk_host_fill_kept();
// A quick check for the fill callback `fill`, asked instead of calling it
// while the ctx is as that fill left it and no round field is due: `idle`
// answers true when the fill would write nothing (it may do work outside
// Lua, e.g. update what its deferred makers read). Without one the fill
// always runs. One check per fill; a few fills at most.
void velk_host_set_fill_check(void (*fill)(lua_State *L, void *user), bool (*idle)(lua_State *L, void *user));
// Sets the integer field `name` of the table on top of the stack.
void velk_host_set_i(lua_State *L, const char *name, std::int64_t value);
// Pushes the table of the texts names[1 .. count - 1], interned by their
// numbers, kept in the registry under `key` (an address of the caller's);
// its index. Made on first use, which takes memory: only inside a
// protected call then.
int velk_host_intern(lua_State *L, const void *key, const char *const *names, int count);

// The round whose fields the ctx tables carry; either may be null.
void velk_host_round(const velk_setup *setup, const velk_battle *battle);
// Clears the round when `setup` is the current set-up record.
void velk_host_round_end(const velk_setup *setup);

// Scripts switched off for running past their budget, since the start: how
// many, and the i-th one's module name with its mod's in *mod (null for the
// engine's own); null for an i no longer kept (the last 16 are).
int velk_host_switched_off_count();
const char *velk_host_switched_off(int i, const char **mod);

// The instance key of stage behaviour i (0..63), null beyond.
const void *velk_host_stage_key(int i);
// The content runtime's Lua state, or null.
lua_State *velk_host_state();
