// The guard: the one way the engine calls into a script's Lua, with each
// script's strikes, each mod's share of the frame and the switch-offs.
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>

#include "game/content.h"
#include "script/host.h"
#include "script/host_local.h"
#include "script/script.h"
#include "script/script_env.h"
#include "script/script_lib.h"
#include "util/log.h"

namespace {

// Frames of the game since the start: what the mods' shares drain by.
std::uint64_t g_frames;

// The scripts switched off: the last few, and how many since the start.
constexpr int SWITCHED_KEPT = 16;
struct switched_off {
    char module[sizeof velk_host_script::module];
    char mod[64];
    bool has_mod;
};
switched_off g_switched[SWITCHED_KEPT];
int g_switched_count;

constexpr std::uint32_t WINDOW = (1u << VELK_HOST_STRIKE_CALLS) - 1;
static_assert(VELK_HOST_STRIKE_CALLS < 32 && VELK_HOST_STRIKES <= VELK_HOST_STRIKE_CALLS);

constexpr int INDEX = 2 * VELK_HOST_SCRIPTS;

std::uint32_t name_hash(const char *s)
{
    std::uint32_t h = 2166136261u;
    for (; *s; s++)
        h = (h ^ static_cast<unsigned char>(*s)) * 16777619u;
    return h;
}

// The script's module folder: known once its module is loaded (or known
// to come from no folder at all).
void resolve(velk_script *rt, velk_host_script *who)
{
    lua_State *L = rt->state;
    if (!lua_checkstack(L, 4))
        return;
    const int dir = velk_script_env_owner(L, who->module);
    if (dir >= 0 && dir < VELK_SCRIPT_MAX_DIRS) {
        who->owner = rt->owners[dir][0] ? dir : VELK_HOST_OWNER_NONE;
        return;
    }
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, who->module);
        if (lua_rawget(L, -2) != LUA_TNIL)
            who->owner = VELK_HOST_OWNER_NONE; // preloaded, or set by a script
    }
    lua_settop(L, top);
}

const char *mod_of(const velk_host_script *who)
{
    return who->owner >= 0 ? who->guard->rt->owners[who->owner] : nullptr;
}

const char *blame_of(const velk_host_script *who, char *buf, std::size_t size)
{
    const char *mod = mod_of(who);
    if (mod)
        std::snprintf(buf, size, " (mod %s)", mod);
    else if (size)
        buf[0] = 0;
    return buf;
}

void list_switched_off(const velk_host_script *who)
{
    const char *mod = mod_of(who);
    switched_off &off = g_switched[g_switched_count++ % SWITCHED_KEPT];
    std::snprintf(off.module, sizeof off.module, "%s", who->module);
    std::snprintf(off.mod, sizeof off.mod, "%s", mod ? mod : "");
    off.has_mod = mod != nullptr;
}

// What the outermost timed call just made cost, in nanoseconds: its time
// and what its state allocated.
std::uint64_t call_cost(const velk_script *rt)
{
    return rt->call_ns + rt->call_bytes / VELK_HOST_BYTES_PER_NS;
}

// A share drained by `per_frame` for every frame since it was last seen.
velk_host_share &drained(velk_host_share &s, std::uint64_t per_frame)
{
    const std::uint64_t frames = g_frames - s.frame;
    const std::uint64_t drain = frames > s.sum / per_frame ? s.sum : frames * per_frame;
    s.sum -= drain;
    s.frame = g_frames;
    if (s.sum == 0)
        s.since = g_frames;
    return s;
}

// The sum of all mods, drained; with it drained to nothing, no mod has a
// part in it any more.
velk_host_share &all_now(velk_host_guard_record *g)
{
    velk_host_share &all = drained(g->all, VELK_HOST_ALL_SHARE_NS);
    if (all.sum == 0)
        for (velk_host_share &s : g->shares)
            s.part = 0;
    return all;
}

double ms(std::uint64_t ns)
{
    return static_cast<double>(ns) / 1e6;
}

void switch_off(velk_host_script *who, const char *why)
{
    char blame[96];
    who->off = true;
    velk_log_at(VELK_LOG_ERROR, "script %s%s: switched off for the rest of the round: %s\n", who->module,
                blame_of(who, blame, sizeof blame), why);
    list_switched_off(who);
}

// A mod switched off, with every script of it: the work it spent is
// stopped with it, and goes out of the mods' sum.
void mod_off(velk_host_guard_record *g, int owner, const char *why)
{
    velk_host_share &s = g->shares[owner];
    velk_host_script *who = s.last;
    s.off = true;
    char blame[96];
    velk_log_at(VELK_LOG_ERROR, "script %s%s: switched off for the rest of the round with every script of its mod: %s\n",
                who->module, blame_of(who, blame, sizeof blame), why);
    list_switched_off(who);
    g->all.sum -= s.part < g->all.sum ? s.part : g->all.sum;
    s.part = 0;
    s.sum = 0;
}

// `ns` of work of who's mod: its share, then all mods' share.
void charge(velk_host_script *who, std::uint64_t ns)
{
    velk_host_guard_record *g = who->guard;
    if (who->owner < 0 || g->shares[who->owner].off)
        return;
    velk_host_share &all = all_now(g);
    velk_host_share &s = drained(g->shares[who->owner], VELK_HOST_SHARE_NS);
    s.sum += ns;
    s.part += ns;
    s.last = who;
    all.sum += ns;
    char why[320];
    if (s.sum > VELK_HOST_EXCESS_NS) {
        std::snprintf(why, sizeof why,
                      "they kept the game from its pace (their work past their share of %.1f ms a frame came to "
                      "%.1f ms over %llu frames)",
                      ms(VELK_HOST_SHARE_NS), ms(s.sum), static_cast<unsigned long long>(g_frames - s.since + 1));
        mod_off(g, who->owner, why);
        return;
    }
    // The mods together: the one with the most work in the sum goes first,
    // then the next while the sum stays past its mark, or while the mods
    // left worked past all mods' share at the pace they kept (they would
    // only come to the mark again).
    for (bool went = false;; went = true) {
        if (all.sum <= VELK_HOST_ALL_EXCESS_NS) {
            if (!went)
                break;
            std::uint64_t left = 0;
            for (const velk_host_share &m : g->shares)
                if (!m.off)
                    left += m.part;
            if (left <= VELK_HOST_ALL_SHARE_NS * (g_frames - all.since + 1))
                break;
        }
        int worst = -1;
        for (int i = 0; i < VELK_SCRIPT_MAX_DIRS; i++)
            if (!g->shares[i].off && g->shares[i].last && g->shares[i].part > 0 &&
                (worst < 0 || g->shares[i].part > g->shares[worst].part))
                worst = i;
        if (worst < 0)
            break;
        std::snprintf(why, sizeof why,
                      "the mods together kept the game from its pace (their work past their share of %.1f ms a "
                      "frame came to %.1f ms over %llu frames) and this mod's was the most",
                      ms(VELK_HOST_ALL_SHARE_NS), ms(all.sum), static_cast<unsigned long long>(g_frames - all.since + 1));
        mod_off(g, worst, why);
    }
}

// The record of who's calls of kind `hook` (null: the calls that name none).
velk_host_hook_kind &kind_of(velk_host_script *who, const char *hook)
{
    const char *name = hook ? hook : "";
    for (int i = 0; i < who->kind_count; i++)
        if (std::strncmp(who->kinds[i].hook, name, sizeof who->kinds[i].hook - 1) == 0)
            return who->kinds[i];
    if (who->kind_count == VELK_HOST_KINDS)
        return who->kinds[VELK_HOST_KINDS - 1];
    velk_host_hook_kind &k = who->kinds[who->kind_count++];
    k = velk_host_hook_kind{};
    std::snprintf(k.hook, sizeof k.hook, "%s", name);
    return k;
}

// A call of kind `kind` (null when it did not fail and none of its kinds
// had failed) ended, failed or not.
void count_kind(velk_host_script *who, velk_host_hook_kind *kind, bool failed)
{
    if (!kind)
        return;
    if (failed) {
        kind->fails = static_cast<std::uint8_t>(kind->fails < 255 ? kind->fails + 1 : 255);
        who->failing = true;
        return;
    }
    kind->fails = 0;
    who->failing = false;
    for (int i = 0; i < who->kind_count; i++)
        who->failing |= who->kinds[i].fails != 0;
}

// After an outermost call of `who` of kind `kind`: its strikes, its
// failures in a row (of all its calls, or of that kind's), then its mod's
// share.
void account(velk_script *rt, velk_host_script *who, bool failed, const velk_host_hook_kind *kind)
{
    const bool over = velk_script_over_budget(rt);
    who->calls = (who->calls << 1) | (over ? 1u : 0u);
    who->fails = failed ? who->fails + 1 : 0;
    char why[160];
    if (over && std::popcount(who->calls & WINDOW) >= VELK_HOST_STRIKES) {
        // Over the calls from its oldest strike in the window to this one.
        std::uint32_t bits = who->calls & WINDOW;
        for (int i = 1; i < VELK_HOST_STRIKES; i++)
            bits &= bits - 1;
        const int span = std::countr_zero(bits) + 1;
        if (span == VELK_HOST_STRIKES)
            std::snprintf(why, sizeof why, "it ran past its budget on %d calls in a row", VELK_HOST_STRIKES);
        else
            std::snprintf(why, sizeof why, "it ran past its budget on %d of its last %d calls", VELK_HOST_STRIKES,
                          span);
    } else if (who->fails >= VELK_HOST_FAILS && who->owner >= 0) {
        // A mod's script only: the engine's own report their failures once
        // and fall back to the console's rule themselves.
        std::snprintf(why, sizeof why, "it failed on %d calls in a row", VELK_HOST_FAILS);
    } else if (kind && kind->fails >= VELK_HOST_FAILS && who->owner >= 0) {
        // Its other hooks may run well in between: one that fails every
        // call would fail for good.
        if (kind->hook[0])
            std::snprintf(why, sizeof why, "its %s hook failed on %d calls in a row", kind->hook, VELK_HOST_FAILS);
        else
            std::snprintf(why, sizeof why, "its calls of one kind failed %d times in a row", VELK_HOST_FAILS);
    } else {
        if (who->owner >= 0)
            charge(who, call_cost(rt));
        return;
    }
    switch_off(who, why);
    // What it spent is stopped with it: the rest of its mod starts over.
    if (who->owner >= 0) {
        velk_host_guard_record *g = who->guard;
        velk_host_share &s = drained(g->shares[who->owner], VELK_HOST_SHARE_NS);
        all_now(g).sum -= s.part < g->all.sum ? s.part : g->all.sum;
        s.sum = s.part = 0;
    }
}

} // namespace

void velk_host_charge_script(velk_host_script *who, std::uint64_t ns)
{
    if (who && !velk_host_off(who)) {
        if (who->owner == VELK_HOST_OWNER_UNKNOWN)
            resolve(who->guard->rt, who);
        charge(who, ns);
    }
}

namespace {

// require(name) inside the guard's call: (name, record) -> the module's
// value; a failure, already logged, fails the call with nothing to tell.
int require_in(lua_State *L)
{
    const char *name = static_cast<const char *>(lua_touserdata(L, 1));
    velk_script *rt = static_cast<velk_script *>(lua_touserdata(L, 2));
    lua_settop(L, 0);
    if (!velk_script_require(rt, name)) {
        lua_pushnil(L);
        return lua_error(L);
    }
    return 1;
}

} // namespace

velk_host_script *velk_host_script_of(velk_script *rt, const char *module)
{
    if (!rt || !rt->state)
        return nullptr;
    velk_host_record *h = rt->host ? static_cast<velk_host_record *>(rt->host) : velk_host_record_of(rt);
    if (!h)
        return nullptr;
    velk_host_guard_record *g = &h->guard;
    g->rt = rt;
    char name[sizeof g->scripts[0].module];
    std::snprintf(name, sizeof name, "%s", module && module[0] ? module : "?");
    std::uint32_t at = name_hash(name) % INDEX;
    for (;; at = (at + 1) % INDEX) {
        const int i = g->index[at];
        if (i == 0)
            break;
        if (std::strcmp(g->scripts[i - 1].module, name) == 0)
            return &g->scripts[i - 1];
    }
    // A full table lends its last record to every script it cannot keep.
    if (g->count == VELK_HOST_SCRIPTS)
        return &g->scripts[VELK_HOST_SCRIPTS - 1];
    velk_host_script *who = &g->scripts[g->count++];
    *who = velk_host_script{};
    std::memcpy(who->module, name, sizeof name);
    who->owner = VELK_HOST_OWNER_UNKNOWN;
    who->guard = g;
    g->index[at] = static_cast<std::uint16_t>(g->count);
    resolve(rt, who);
    return who;
}

bool velk_host_switched(const velk_host_script *who)
{
    return who && velk_host_off(who);
}

int velk_host_guard(velk_script *rt, velk_host_script *who, int nargs, int nresults, velk_host_failed failed,
                    void *user)
{
    return velk_host_guard_call(rt, who, nargs, nresults, failed, user);
}

void velk_host_watch_name(const velk_host_script *who, const char *hook)
{
    const char *mod = who ? mod_of(who) : nullptr;
    char blame[96] = "";
    if (who && !mod && who->owner == VELK_HOST_OWNER_UNKNOWN) {
        // Its module is not loaded yet (this call loads it): the mod whose
        // folder holds its file.
        velk_script *rt = who->guard->rt;
        const char *at = std::strrchr(who->module, '@');
        char *end = nullptr;
        const long dir = at ? std::strtol(at + 1, &end, 10) : -1;
        char file[1200];
        if (at && end && !*end && dir >= 0 && dir < VELK_SCRIPT_MAX_DIRS && rt->owners[dir][0])
            mod = rt->owners[dir];
        else if (velk_script_module_file(rt, who->module, file, sizeof file) &&
                 velk_script_path_blame(rt, file, blame, sizeof blame)[0]) {
            // " (mod NAME)"
            blame[std::strlen(blame) - 1] = 0;
            mod = blame + 6;
        }
    }
    velk_script_watch_name(who ? who->module : "?", mod, hook);
}

int velk_host_guard_after(velk_script *rt, velk_host_script *who, int rc, velk_host_failed failed, void *user,
                          const char *hook)
{
    lua_State *L = rt->state;
    // A call made from inside another is counted to the outer one, which
    // shares its budget.
    const bool outer = rt->running == 0;
    if (who && who->owner == VELK_HOST_OWNER_UNKNOWN)
        resolve(rt, who);
    velk_host_hook_kind *kind = who && (rc != LUA_OK || who->failing) ? &kind_of(who, hook) : nullptr;
    if (rc != LUA_OK) {
        // A mod's script's failures are told for the first few of each kind
        // a round, not once a frame: one that fails every call is switched
        // off by then, one that fails now and then is said to go on.
        char blame[96] = "";
        const bool mod = kind && who->owner >= 0;
        if (failed && (!mod || kind->told < VELK_HOST_FAILS))
            failed(L, lua_gettop(L), who ? who->module : "?", who ? blame_of(who, blame, sizeof blame) : blame, user);
        else if (failed && mod && kind->told == VELK_HOST_FAILS)
            velk_log_at(VELK_LOG_ERROR, "script %s%s: %s: further errors are not logged this round\n", who->module,
                        blame_of(who, blame, sizeof blame), kind->hook[0] ? kind->hook : "its calls");
        if (mod && kind->told <= VELK_HOST_FAILS)
            kind->told++;
        lua_pop(L, 1);
    }
    if (who)
        count_kind(who, kind, rc != LUA_OK);
    if (who && outer)
        account(rt, who, rc != LUA_OK, kind);
    else if (who)
        who->calls <<= 1;
    return rc == LUA_OK;
}

int velk_host_require(velk_script *rt, const char *module)
{
    lua_State *L = velk_script_state(rt);
    if (!L || !module || !lua_checkstack(L, 4))
        return 0;
    velk_host_script *who = velk_host_script_of(rt, module);
    if (velk_host_switched(who)) {
        std::snprintf(rt->error, sizeof rt->error, "%s", "the script is switched off for the rest of the round");
        return 0;
    }
    lua_pushcfunction(L, require_in);
    lua_pushlightuserdata(L, const_cast<char *>(module));
    lua_pushlightuserdata(L, rt);
    return velk_host_guard(rt, who, 2, 1, nullptr, nullptr);
}

void velk_host_frames(int frames)
{
    if (frames > 0)
        g_frames += static_cast<std::uint64_t>(frames);
}

void velk_host_round_start()
{
    velk_script *rt = velk_content_runtime();
    if (!rt || !rt->host)
        return;
    velk_host_guard_record *g = &static_cast<velk_host_record *>(rt->host)->guard;
    for (int i = 0; i < g->count; i++) {
        g->scripts[i].off = false;
        g->scripts[i].calls = 0;
        g->scripts[i].fails = 0;
        g->scripts[i].failing = false;
        g->scripts[i].kind_count = 0;
    }
    for (velk_host_share &s : g->shares)
        s = velk_host_share{0, g_frames, g_frames, false, 0, nullptr};
    g->all = velk_host_share{0, g_frames, g_frames, false, 0, nullptr};
}

int velk_host_switched_off_count()
{
    return g_switched_count;
}

const char *velk_host_switched_off(int i, const char **mod)
{
    if (mod)
        *mod = nullptr;
    if (i < 0 || i >= g_switched_count || i < g_switched_count - SWITCHED_KEPT)
        return nullptr;
    const switched_off &off = g_switched[i % SWITCHED_KEPT];
    if (mod && off.has_mod)
        *mod = off.mod;
    return off.module;
}
