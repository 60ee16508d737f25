// Script records: the sandboxed Lua state (no io, os, debug or native modules;
// text chunks only), its pooled allocator and its budgeted protected calls.
#include "script/script.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <lua.hpp>
#include <cstdlib>
#include <string>
#include <time.h>
#include <unistd.h>

#include "extract/mods.h"
#include "script/script_env.h"
#include "script/script_lib.h"
#include "util/blob.h"
#include "util/log.h"
#include "util/mem.h"

const char velk_script_private_meta = 0;
const char velk_script_private_next = 0;

namespace {

// Every byte any state ever asked for; the profiler takes differences.
std::uint64_t g_alloc_bytes;

// The record whose running call the watchdog stopped (set from its thread):
// the call fails at the next budget step any of the state's threads runs.
std::atomic<const velk_script *> g_stopped{nullptr};

std::uint64_t now_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

int size_class(std::size_t size)
{
    return static_cast<int>((size - 1) / 16);
}

void release(velk_script *s, void *block, std::size_t size)
{
    if (size <= VELK_SCRIPT_POOLED_MAX) {
        int k = size_class(size);
        *static_cast<void **>(block) = s->free_lists[k];
        s->free_lists[k] = block;
    } else {
        velk_free(block);
    }
}

// A block of the request's class: from its free list, else carved from the
// newest 64 KiB block (a new one when the newest cannot hold it; what was
// left of the old one is abandoned until the record goes).
void *take(velk_script *s, std::size_t size)
{
    int k = size_class(size);
    if (void *p = s->free_lists[k]) {
        s->free_lists[k] = *static_cast<void **>(p);
        return p;
    }
    std::size_t full = static_cast<std::size_t>(k + 1) * 16;
    if (s->left < full) {
        void *block = velk_alloc(VELK_SCRIPT_BLOCK);
        if (!block)
            return nullptr;
        *static_cast<void **>(block) = s->blocks;
        s->blocks = block;
        s->bump = static_cast<char *>(block) + VELK_SCRIPT_BLOCK_HEADER;
        s->left = VELK_SCRIPT_BLOCK - VELK_SCRIPT_BLOCK_HEADER;
    }
    void *p = s->bump;
    s->bump += full;
    s->left -= full;
    return p;
}

bool past_time(velk_script *s);

// What counts as large: an allocation or a library call's values from this
// size on are worth a look at the clock.
constexpr std::size_t LARGE = 65536;

void count_hook(lua_State *L, lua_Debug *);

// A request refused by the limits of a call. Lua collects the whole heap
// before it gives up on a refused request, so that a timed call refused
// once ends at its next instruction: a script catching the memory error
// cannot make the collector run again and again.
void *refuse(velk_script *s)
{
    if (s->time_limit && s->running > 0 && !s->refused) {
        s->refused = true;
        if (s->thread)
            lua_sethook(s->thread, count_hook, LUA_MASKCOUNT, 1);
    }
    return nullptr;
}

// The allocation function of every state. Growth past the record's limit is
// refused, so that Lua raises its memory error in the running script; the
// engine's own work on the state between script calls has a little more room.
void *pool_alloc(void *ud, void *ptr, std::size_t osize, std::size_t nsize)
{
    velk_script *s = static_cast<velk_script *>(ud);
    if (!ptr)
        osize = 0; // Lua passes a type tag here
    if (nsize > osize) {
        if (s->running > 0 && nsize > (s->time_limit ? VELK_SCRIPT_TIMED_BLOCK_LIMIT : VELK_SCRIPT_BLOCK_LIMIT))
            return refuse(s);
        // A timed call past its time builds nothing large any more.
        if (nsize - osize >= LARGE && past_time(s))
            return refuse(s);
        if (s->limit) {
            std::uint64_t limit = s->limit + (s->running > 0 ? 0 : VELK_SCRIPT_NATIVE_RESERVE);
            if (nsize - osize > limit || s->in_use - osize > limit - (nsize - osize))
                return nullptr;
        }
        g_alloc_bytes += nsize - osize;
        if (s->running > 0)
            s->call_bytes += nsize - osize;
    }
    bool old_pooled = ptr && osize <= VELK_SCRIPT_POOLED_MAX;
    bool new_pooled = nsize >= 1 && nsize <= VELK_SCRIPT_POOLED_MAX;
    if (nsize == 0) {
        if (ptr) {
            release(s, ptr, osize);
            s->in_use -= osize;
        }
        return nullptr;
    }
    if (old_pooled && new_pooled && ((nsize - 1) ^ (osize - 1)) < 16) {
        s->in_use = s->in_use - osize + nsize;
        return ptr;
    }
    void *p;
    if (ptr && !old_pooled && !new_pooled) {
        p = velk_realloc(ptr, nsize);
        if (p)
            s->in_use = s->in_use - osize + nsize;
        return p;
    }
    p = new_pooled ? take(s, nsize) : velk_alloc(nsize);
    if (!p)
        return nullptr;
    if (ptr) {
        std::memcpy(p, ptr, osize < nsize ? osize : nsize);
        release(s, ptr, osize);
    }
    s->in_use = s->in_use - osize + nsize;
    return p;
}

void free_blocks(velk_script *s)
{
    void *b = s->blocks;
    while (b) {
        void *older = *static_cast<void **>(b);
        velk_free(b);
        b = older;
    }
    s->blocks = nullptr;
}

velk_script *record_of(lua_State *L)
{
    void *ud = nullptr;
    lua_getallocf(L, &ud);
    return static_cast<velk_script *>(ud);
}

void count_hook(lua_State *L, lua_Debug *);

bool budget_spent(const velk_script *s)
{
    return s->out_of_time || s->refused || (s->budget && s->steps_left == 0) ||
           g_stopped.load(std::memory_order_relaxed) == s;
}

// Whether the running timed call is past its time (and from then on it is).
bool past_time(velk_script *s)
{
    if (!s->time_limit || s->running <= 0)
        return false;
    if (!s->out_of_time && now_ns() - s->started > s->time_limit)
        s->out_of_time = true;
    return s->out_of_time;
}

// Fails the running call once its budget is spent, naming the place at
// `level`. From then on the thread's hook runs after every instruction.
int over_budget(lua_State *L, const velk_script *s, int level)
{
    if (lua_gethookcount(L) != 1)
        lua_sethook(L, count_hook, LUA_MASKCOUNT, 1);
    luaL_where(L, level);
    if (s->refused)
        lua_pushliteral(L, "not enough memory (the call asked for more than a call may build)");
    else if (s->out_of_time || g_stopped.load(std::memory_order_relaxed) == s)
        lua_pushfstring(L, "the call ran past its time of %I ms",
                        static_cast<lua_Integer>((s->time_limit + 999999) / 1000000));
    else
        lua_pushfstring(L, "the call ran past its budget of %I instructions", static_cast<lua_Integer>(s->budget));
    lua_concat(L, 2);
    return lua_error(L);
}

// The count hook of every thread of a state: it runs each budget step and
// fails the running call once its steps are spent (or, timed, its time).
// From then on it runs after every instruction of the thread, so that a
// script catching the error with pcall fails again at its next instruction
// and the call unwinds whole; the next call starts with a new budget and the
// step count comes back. A timed call whose last step ran slowly (long
// strings compared or concatenated, library calls over large values) is
// looked at after every instruction until they run quickly again.
void count_hook(lua_State *L, lua_Debug *)
{
    velk_script *s = record_of(L);
    s->thread = L;
    int next = VELK_SCRIPT_BUDGET_STEP;
    if (s->time_limit && s->running > 0 && !past_time(s)) {
        const std::uint64_t now = now_ns();
        const std::uint64_t step = static_cast<std::uint64_t>(lua_gethookcount(L));
        if (now - s->hook_at > VELK_SCRIPT_SLOW_STEP_NS / VELK_SCRIPT_BUDGET_STEP * step)
            next = 1;
        s->hook_at = now;
    }
    if (!budget_spent(s)) {
        if (s->budget)
            s->steps_left--;
        if (lua_gethookcount(L) != next)
            lua_sethook(L, count_hook, LUA_MASKCOUNT, next);
        return;
    }
    over_budget(L, s, 0);
}

// Lua runs a message handler with the hooks off when the error came from a
// hook: xpcall's handler is skipped once the budget is spent (the message
// passes unchanged), so that a handler that never returns cannot outlive
// the call. Upvalue 1 is the script's handler.
int guarded_handler(lua_State *L)
{
    if (budget_spent(record_of(L)))
        return 1;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// The base library's function (upvalue 1 of a guarded one) called with the
// arguments on the stack; its results.
int call_base(lua_State *L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// xpcall(f, handler, ...) with the handler guarded. Upvalue 1 is the base
// library's xpcall.
int xpcall_guarded(lua_State *L)
{
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, guarded_handler, 1);
    lua_replace(L, 2);
    return call_base(L);
}

// Whether the value at `index` is a table with an engine-private metatable.
bool has_private_meta(lua_State *L, int index)
{
    if (!lua_istable(L, index) || !lua_getmetatable(L, index))
        return false;
    const bool hidden = lua_rawgetp(L, -1, &velk_script_private_meta) != LUA_TNIL;
    lua_pop(L, 2);
    return hidden;
}

// setmetatable that refuses a finalizer: Lua runs __gc with the hooks off,
// so no budget could stop one that never returns. Upvalue 1 is the base
// library's setmetatable.
int setmetatable_guarded(lua_State *L)
{
    if (lua_istable(L, 2) && velk_script_finalizer(L, 2))
        return luaL_error(L, "a metatable with __gc: scripts cannot have finalizers");
    if (lua_istable(L, 1) && lua_getmetatable(L, 1)) {
        // An engine's private metatable is about to go: its function at
        // the private key turns the table into a plain one first.
        if (lua_rawgetp(L, -1, &velk_script_private_meta) == LUA_TFUNCTION) {
            lua_pushvalue(L, 1);
            lua_call(L, 1, 0);
            lua_pop(L, 1);
        } else {
            lua_pop(L, 2);
        }
    }
    return call_base(L);
}

// A base library function guarded for tables with a private metatable (the
// script host's ctx tables, whose fields their owner keeps): with at least
// `args` arguments and such a table first, `own` answers one value from the
// first `args` arguments; otherwise the base library's function (upvalue 1)
// answers.
template <int args, void (*own)(lua_State *)>
int private_guarded(lua_State *L)
{
    if (lua_gettop(L) >= args && has_private_meta(L, 1)) {
        lua_settop(L, args);
        own(L);
        return 1;
    }
    return call_base(L);
}

// getmetatable: nil, so that the insides stay the engine's.
void private_getmetatable(lua_State *L)
{
    lua_pushnil(L);
}

// rawset: through __newindex, so that the owner sees every write; answers
// the table.
void private_rawset(lua_State *L)
{
    lua_pushvalue(L, 1);
    lua_insert(L, 2);
    lua_settable(L, 2);
}

// rawget: as an index would read it.
void private_rawget(lua_State *L)
{
    lua_gettable(L, 1);
}

// rawlen: by its __len.
void private_rawlen(lua_State *L)
{
    lua_len(L, 1);
}

// next that walks a table with a private metatable by the metatable's own
// walk, so that next(t) sees what pairs(t) lists. Upvalue 1 is the base
// library's next.
int next_guarded(lua_State *L)
{
    if (lua_gettop(L) >= 1 && has_private_meta(L, 1)) {
        lua_settop(L, 2);
        lua_getmetatable(L, 1);
        if (lua_rawgetp(L, -1, &velk_script_private_next) == LUA_TFUNCTION) {
            lua_insert(L, 1);
            lua_pop(L, 1); // the metatable
            lua_call(L, 2, LUA_MULTRET);
            return lua_gettop(L);
        }
        lua_pop(L, 2);
    }
    return call_base(L);
}

// collectgarbage as a mod's scripts (timed calls), which share a state and
// its collector with others, may use it: "count" and "isrunning" as they
// are; "collect" and "step" make one
// small step (a full collection of a large heap would hold the game for
// as long as the heap is big, where the collector's own steps spread it);
// what would stop or retune the collector for every script is ignored.
int collectgarbage_guarded(lua_State *L)
{
    const char *opt = luaL_optstring(L, 1, "collect");
    if (!record_of(L)->time_limit || std::strcmp(opt, "count") == 0 || std::strcmp(opt, "isrunning") == 0)
        return call_base(L);
    if (std::strcmp(opt, "collect") == 0 || std::strcmp(opt, "step") == 0) {
        const lua_Integer kib = luaL_optinteger(L, 2, 0);
        const int done = lua_gc(L, LUA_GCSTEP, static_cast<int>(kib < 0 ? 0 : kib > 64 ? 64 : kib));
        if (opt[0] == 'c')
            lua_pushinteger(L, 0);
        else
            lua_pushboolean(L, done);
        return 1;
    }
    if (std::strcmp(opt, "incremental") == 0 || std::strcmp(opt, "generational") == 0) {
        lua_pushliteral(L, "generational");
        return 1;
    }
    lua_pushinteger(L, 0);
    return 1;
}

// A new budget for a call, and the main thread's hook back at its step.
void budget_reset(velk_script *s)
{
    s->steps_left = s->budget / VELK_SCRIPT_BUDGET_STEP;
    s->native = 0;
    s->out_of_time = false;
    s->refused = false;
    const velk_script *stopped = s;
    g_stopped.compare_exchange_strong(stopped, nullptr, std::memory_order_relaxed);
    s->thread = s->state;
    lua_sethook(s->state, count_hook, LUA_MASKCOUNT, VELK_SCRIPT_BUDGET_STEP);
}

// Brackets one call of the engine into the state: the outermost one starts
// with a fresh budget (and, timed, its time from now); calls made inside
// it share its budget and its time.
void call_begin(velk_script *s, std::uint64_t ns)
{
    if (s->running++ != 0)
        return;
    budget_reset(s);
    s->call_bytes = 0;
    s->time_limit = ns;
    if (ns) {
        s->started = s->hook_at = now_ns();
        velk_script_watch_begin(s, ns);
    }
}

// The outermost timed call's time: past its time, it ran over even when
// the count could not interrupt the work (one long library call).
[[gnu::noinline]] void timed_call_end(velk_script *s)
{
    velk_script_watch_end();
    s->call_ns = now_ns() - s->started;
    if (s->call_ns > s->time_limit)
        s->out_of_time = true;
    s->time_limit = 0;
}

inline void call_end(velk_script *s)
{
    if (--s->running == 0 && s->time_limit)
        timed_call_end(s);
}

int panic(lua_State *L)
{
    const char *msg = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "error object is not a string";
    velk_log_at(VELK_LOG_ERROR, "PANIC: unprotected error in call to Lua API (%s)\n", msg);
    return 0;
}

// The message handler of protected calls: the error as text and a traceback.
int traceback(lua_State *L)
{
    const char *msg = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : luaL_tolstring(L, 1, nullptr);
    luaL_traceback(L, L, msg, 1);
    return 1;
}

// Takes the error value on top into the record's error field, logs it and
// pops it. A module's failure names the module and its mod, whatever the
// error value (running out of memory has no place in it).
void fail(velk_script *s, const char *module = nullptr)
{
    lua_State *L = s->state;
    velk_script_error_text(L, -1, s->error, sizeof s->error);
    if (module) {
        // Named on the message's first line, before the traceback.
        char blame[96];
        const char *nl = std::strchr(s->error, '\n');
        const int first = nl ? static_cast<int>(nl - s->error) : static_cast<int>(std::strlen(s->error));
        velk_log_at(VELK_LOG_ERROR, "script: %.*s (module %s%s)%s\n", first, s->error, module,
                    velk_script_blame(s, module, blame, sizeof blame), s->error + first);
    } else {
        velk_log_at(VELK_LOG_ERROR, "script: %s\n", s->error);
    }
    lua_pop(L, 1);
}

// Calls the function below the `nargs` arguments on top under the traceback
// handler; 1 with the results in its place, else 0 with nothing left.
int call(velk_script *s, int nargs, int nresults, const char *module = nullptr)
{
    lua_State *L = s->state;
    int base = lua_gettop(L) - nargs;
    lua_pushcfunction(L, traceback);
    lua_insert(L, base);
    int rc = velk_script_pcall(s, nargs, nresults, base);
    lua_remove(L, base);
    if (rc != LUA_OK) {
        fail(s, module);
        return 0;
    }
    s->error[0] = 0;
    return 1;
}

// The global table's field without its metamethods: a script's strict-mode
// metatable on _G must not raise outside a protected call.
void push_global(lua_State *L, const char *name)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

// load() that accepts text chunks alone: the mode argument becomes "t", so a
// precompiled chunk is refused whatever the caller asks. Upvalue 1 is the
// base library's load.
int load_text(lua_State *L)
{
    int n = lua_gettop(L);
    if (n < 3) {
        lua_settop(L, 2);
        lua_pushliteral(L, "t");
        n = 3;
    } else {
        lua_pushliteral(L, "t");
        lua_replace(L, 3);
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, n, LUA_MULTRET);
    return lua_gettop(L);
}

// The module path's file lookup, kept out of the scripts' reach: upvalue 1
// holds the folders the state was made with, upvalue 2 their places in the
// list it was given. find(name) -> file and its folder's place, or nil and
// the list of the files tried, all of them inside those folders. A file that
// is a link leading out of its folder is passed over (and named as such), so
// a mod's require keeps to the mod's own files.
int find_file(lua_State *L)
{
    // A module pinned to a folder ("name@N", velk_script_pin) is looked for
    // there first, then along the path as any other.
    std::string wanted = luaL_checkstring(L, 1);
    int pinned = -1;
    const std::size_t at = wanted.rfind('@');
    if (at != std::string::npos && at + 1 < wanted.size() && at + 4 > wanted.size() - 1 &&
        wanted.find_first_not_of("0123456789", at + 1) == std::string::npos) {
        pinned = std::atoi(wanted.c_str() + at + 1);
        wanted.resize(at);
    }
    const char *name = luaL_gsub(L, wanted.c_str(), ".", "/");
    static const char *const ENDS[] = {".lua", "/init.lua"};
    int count = static_cast<int>(lua_rawlen(L, lua_upvalueindex(1)));
    luaL_checkstack(L, 2 * count + 4, "module path");
    int first = 0; // the list's place of the pinned folder, 0 for none
    for (int i = 1; pinned >= 0 && i <= count && !first; i++) {
        lua_rawgeti(L, lua_upvalueindex(2), i);
        if (lua_tointeger(L, -1) == pinned)
            first = i;
        lua_pop(L, 1);
    }
    int pieces = 0;
    for (int k = first ? 0 : 1; k <= count; k++) {
        if (first && k == first)
            continue;
        const int i = k == 0 ? first : k;
        lua_rawgeti(L, lua_upvalueindex(1), i);
        char dir[PATH_MAX];
        int n = std::snprintf(dir, sizeof dir, "%s", lua_tostring(L, -1));
        lua_pop(L, 1);
        if (n < 0 || n >= static_cast<int>(sizeof dir))
            continue;
        for (const char *end : ENDS) {
            char file[PATH_MAX];
            n = std::snprintf(file, sizeof file, "%s/%s%s", dir, name, end);
            if (n < 0 || n >= static_cast<int>(sizeof file))
                continue;
            const char *why = "";
            // Only a file is a module: a named pipe or a device of that name
            // is refused unopened, so that loading it cannot wait for good.
            const char *kind = nullptr;
            const int fd = velk_open_file(file, &kind);
            if (kind) {
                velk_log_at(VELK_LOG_ERROR, "script: %s is %s, not a file: not loaded\n", file, kind);
                why = " (not a file)";
            }
            if (fd >= 0) {
                close(fd);
                if (velk_modfiles_inside(dir, file)) {
                    lua_pushstring(L, file);
                    lua_rawgeti(L, lua_upvalueindex(2), i);
                    return 2;
                }
                velk_log_at(VELK_LOG_ERROR, "script: %s leads out of its folder (a link): not loaded\n", file);
                why = " (a link out of its folder)";
            }
            lua_pushfstring(L, "%sno file '%s'%s", pieces ? "\n\t" : "", file, why);
            pieces++;
        }
    }
    lua_concat(L, pieces);
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

// The registry key of find_file's closure.
const char FIND_KEY = 0;

void push_find(lua_State *L)
{
    lua_rawgetp(L, LUA_REGISTRYINDEX, &FIND_KEY);
}

// The searcher of Lua files on the module path, loading text chunks alone.
int search_lua_text(lua_State *L)
{
    const char *name = luaL_checkstring(L, 1);
    push_find(L);
    lua_pushvalue(L, 1);
    lua_call(L, 1, 2);
    if (lua_isnil(L, -2))
        return 1; // the list of the files tried
    const char *file = lua_tostring(L, -2);
    const int dir = static_cast<int>(lua_tointeger(L, -1));
    if (luaL_loadfilex(L, file, "t") == LUA_OK) {
        const velk_script *s = record_of(L);
        const bool mod = dir >= 0 && dir < VELK_SCRIPT_MAX_DIRS && s->owners[dir][0];
        velk_script_env_loaded(L, -1, name, dir, mod);
        lua_pushstring(L, file);
        return 2;
    }
    char shown[256];
    return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", velk_script_shown(name, shown, sizeof shown),
                      file, lua_tostring(L, -1));
}

std::string module_path(const char *const *dirs, int count)
{
    std::string path;
    if (count > VELK_SCRIPT_MAX_DIRS)
        count = VELK_SCRIPT_MAX_DIRS;
    for (int i = 0; dirs && i < count; i++) {
        if (!dirs[i] || !dirs[i][0])
            continue;
        if (!path.empty())
            path += ';';
        path += dirs[i];
        path += "/?.lua;";
        path += dirs[i];
        path += "/?/init.lua";
    }
    return path;
}

int read_only(lua_State *L)
{
    return luaL_error(L, "the string metatable is read-only");
}

struct setup_args {
    const char *const *dirs;
    int count;
};

// Opens the libraries and closes every way out of the sandbox; run in
// protected mode so that running out of memory fails the creation.
int setup(lua_State *L)
{
    const setup_args *a = static_cast<const setup_args *>(lua_touserdata(L, 1));
    static const luaL_Reg LIBS[] = {
        {LUA_GNAME, luaopen_base},       {LUA_LOADLIBNAME, luaopen_package}, {LUA_COLIBNAME, luaopen_coroutine},
        {LUA_TABLIBNAME, luaopen_table}, {LUA_STRLIBNAME, luaopen_string},   {LUA_MATHLIBNAME, luaopen_math},
        {LUA_UTF8LIBNAME, luaopen_utf8},
    };
    for (const luaL_Reg &lib : LIBS) {
        luaL_requiref(L, lib.name, lib.func, 1);
        lua_pop(L, 1);
    }
    lua_pushnil(L);
    lua_setglobal(L, "dofile");
    lua_pushnil(L);
    lua_setglobal(L, "loadfile");
    // Base functions replaced by guarded ones that call them (upvalue 1).
    const struct {
        const char *name;
        lua_CFunction guarded;
    } wraps[] = {
        {"load", load_text},
        {"xpcall", xpcall_guarded},
        {"setmetatable", setmetatable_guarded},
        {"getmetatable", private_guarded<1, private_getmetatable>},
        {"rawset", private_guarded<3, private_rawset>},
        {"rawget", private_guarded<2, private_rawget>},
        {"rawlen", private_guarded<1, private_rawlen>},
        {"next", next_guarded},
        {"collectgarbage", collectgarbage_guarded},
    };
    for (const auto &w : wraps) {
        lua_getglobal(L, w.name);
        lua_pushcclosure(L, w.guarded, 1);
        lua_setglobal(L, w.name);
    }
    velk_script_open_library(L);
    // Dumped functions could only be loaded back as bytecode: no use here.
    lua_getglobal(L, LUA_STRLIBNAME);
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    lua_pop(L, 1);
    velk_script_open_patterns(L);
    // Every string of the state shares one metatable: scripts see it through
    // a view they cannot write to, so that no script changes the methods of
    // the strings of every other.
    lua_pushliteral(L, "");
    lua_getmetatable(L, -1);
    lua_newtable(L); // the view
    lua_createtable(L, 0, 3);
    lua_pushvalue(L, -3);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, read_only);
    lua_setfield(L, -2, "__newindex");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_pushboolean(L, 1); // rawset and rawget go through it too
    lua_rawsetp(L, -2, &velk_script_private_meta);
    lua_setmetatable(L, -2);
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 2);

    lua_getglobal(L, LUA_LOADLIBNAME);
    int package = lua_gettop(L);
    std::string path = module_path(a->dirs, a->count);
    lua_pushlstring(L, path.data(), path.size());
    lua_setfield(L, package, "path");
    lua_pushliteral(L, "");
    lua_setfield(L, package, "cpath");
    lua_pushnil(L);
    lua_setfield(L, package, "loadlib");
    // The path is fixed here: package.path only tells scripts what it is,
    // and searchpath, which would probe any file named to it, is gone.
    lua_createtable(L, a->count, 0);
    lua_createtable(L, a->count, 0);
    for (int i = 0, n = 0; a->dirs && i < a->count && i < VELK_SCRIPT_MAX_DIRS; i++) {
        if (!a->dirs[i] || !a->dirs[i][0])
            continue;
        lua_pushstring(L, a->dirs[i]);
        lua_rawseti(L, -3, ++n);
        lua_pushinteger(L, i);
        lua_rawseti(L, -2, n);
    }
    lua_pushcclosure(L, find_file, 2);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &FIND_KEY);
    lua_pushnil(L);
    lua_setfield(L, package, "searchpath");
    lua_getfield(L, package, "searchers");
    lua_pushnil(L);
    lua_rawseti(L, -2, 4);
    lua_pushnil(L);
    lua_rawseti(L, -2, 3);
    lua_pushcfunction(L, search_lua_text);
    lua_rawseti(L, -2, 2);
    lua_pop(L, 2);
    velk_script_env_setup(L);
    return 0;
}

// The loaded table of require (package.loaded, as the registry keeps it
// whatever a script did to the global) has name, or the module path holds a
// file for it; run in protected mode.
int find_module(lua_State *L)
{
    const char *name = static_cast<const char *>(lua_touserdata(L, 1));
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, name);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1)) {
            lua_pushboolean(L, 1);
            return 1;
        }
    }
    push_find(L);
    lua_pushstring(L, name);
    lua_call(L, 1, 1);
    lua_pushboolean(L, lua_type(L, -1) == LUA_TSTRING);
    return 1;
}

} // namespace

velk_script *velk_script_create(const char *const *dirs, int count)
{
    velk_script *s = static_cast<velk_script *>(velk_calloc(1, sizeof(velk_script)));
    if (!s)
        return nullptr;
    s->limit = VELK_SCRIPT_MEMORY_LIMIT;
    lua_State *L = lua_newstate(pool_alloc, s);
    if (!L) {
        free_blocks(s);
        velk_free(s);
        return nullptr;
    }
    s->state = L;
    s->budget = VELK_SCRIPT_CALL_BUDGET;
    // Set before anything runs, so that every coroutine inherits it.
    budget_reset(s);
    lua_atpanic(L, panic);
    lua_gc(L, LUA_GCGEN, 0, 0);
    setup_args args{dirs, count};
    lua_pushcfunction(L, setup);
    lua_pushlightuserdata(L, &args);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        velk_log_at(VELK_LOG_ERROR, "script: cannot create a Lua state (%s)\n",
                    lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "?");
        velk_script_destroy(s);
        return nullptr;
    }
    return s;
}

void velk_script_destroy(velk_script *s)
{
    if (!s)
        return;
    if (s->state)
        lua_close(s->state);
    free_blocks(s);
    velk_free(s);
}

lua_State *velk_script_state(const velk_script *s)
{
    return s ? s->state : nullptr;
}

const char *velk_script_error(const velk_script *s)
{
    return s ? s->error : "";
}

std::uint64_t velk_script_alloc_bytes()
{
    return g_alloc_bytes;
}

void velk_script_set_memory_limit(velk_script *s, std::uint64_t bytes)
{
    if (s)
        s->limit = bytes;
}

int velk_script_finalizer(lua_State *L, int index)
{
    index = lua_absindex(L, index);
    lua_pushliteral(L, "__gc");
    int found = lua_rawget(L, index) != LUA_TNIL;
    lua_pop(L, 1);
    return found;
}

void velk_script_set_call_budget(velk_script *s, std::uint64_t instructions)
{
    if (!s)
        return;
    s->budget = instructions;
    if (s->running == 0)
        budget_reset(s);
}

int velk_script_pcall(velk_script *s, int nargs, int nresults, int handler)
{
    call_begin(s, 0);
    int rc = lua_pcall(s->state, nargs, nresults, handler);
    call_end(s);
    return rc;
}

int velk_script_resume(velk_script *s, lua_State *co, int nargs, int *nresults)
{
    int ignored = 0;
    if (!nresults)
        nresults = &ignored;
    *nresults = 0;
    if (!s || !co)
        return LUA_ERRRUN;
    call_begin(s, 0);
    // A coroutine made before a budget was spent may still run its hook
    // after every instruction: it starts at the step count again.
    lua_sethook(co, count_hook, LUA_MASKCOUNT, VELK_SCRIPT_BUDGET_STEP);
    int rc = lua_resume(co, s->state, nargs, nresults);
    call_end(s);
    return rc;
}

int velk_script_pcall_timed(velk_script *s, int nargs, int nresults, std::uint64_t ns)
{
    call_begin(s, ns);
    int rc = lua_pcall(s->state, nargs, nresults, 0);
    call_end(s);
    return rc;
}

std::uint64_t velk_script_clock_ns()
{
    return now_ns();
}

int velk_script_over_budget(const velk_script *s)
{
    return s && budget_spent(s);
}

void velk_script_spend(lua_State *L, std::uint64_t units)
{
    velk_script *s = record_of(L);
    if (!s)
        return;
    if (past_time(s))
        over_budget(L, s, 1);
    if (!s->budget)
        return;
    s->native += units;
    const std::uint64_t steps = s->native / VELK_SCRIPT_BUDGET_STEP;
    s->native %= VELK_SCRIPT_BUDGET_STEP;
    if (steps < s->steps_left) {
        s->steps_left -= steps;
        return;
    }
    s->steps_left = 0;
    over_budget(L, s, 1);
}

void velk_script_look(lua_State *L)
{
    velk_script *s = record_of(L);
    if (s && past_time(s))
        over_budget(L, s, 1);
}

std::uint64_t velk_script_build_limit(lua_State *L)
{
    const velk_script *s = record_of(L);
    if (!s || s->running <= 0)
        return 0;
    return s->time_limit ? VELK_SCRIPT_TIMED_BLOCK_LIMIT : VELK_SCRIPT_BLOCK_LIMIT;
}

int velk_script_refuse_build(lua_State *L)
{
    refuse(record_of(L));
    return luaL_error(L, "not enough memory (the call asked for more than a call may build)");
}

void velk_script_look_soon(lua_State *L)
{
    if (record_of(L)->time_limit)
        lua_sethook(L, count_hook, LUA_MASKCOUNT, 1);
}

void velk_script_interrupt(velk_script *s)
{
    // Only the main thread's hook is set here: another thread of the state
    // may be gone by now; each meets the flag at its next budget step.
    g_stopped.store(s, std::memory_order_relaxed);
    lua_sethook(s->state, count_hook, LUA_MASKCOUNT, 1);
}

void velk_script_charge_ns(lua_State *L, std::uint64_t ns)
{
    velk_script *s = record_of(L);
    if (!s || !s->time_limit || s->running <= 0 || ns == 0)
        return;
    // The call's time runs from its start: a start that much earlier.
    s->started -= ns < s->started ? ns : s->started;
    if (past_time(s))
        over_budget(L, s, 1);
}

void velk_script_set_owner(velk_script *s, int dir, const char *name)
{
    if (s && dir >= 0 && dir < VELK_SCRIPT_MAX_DIRS)
        std::snprintf(s->owners[dir], sizeof s->owners[dir], "%s", name ? name : "");
}

namespace {

// The place in the record's folder list of the module folder holding the
// file or folder at `path`; -1 when none does.
int folder_of(velk_script *s, const char *path)
{
    if (!s || !path || !lua_checkstack(s->state, 6))
        return -1;
    lua_State *L = s->state;
    const int top = lua_gettop(L);
    int dir = -1;
    push_find(L);
    if (lua_getupvalue(L, -1, 1) && lua_getupvalue(L, -2, 2)) {
        const int dirs = top + 2, places = top + 3;
        const int count = static_cast<int>(lua_rawlen(L, dirs));
        for (int i = 1; i <= count; i++) {
            lua_rawgeti(L, dirs, i);
            const bool inside = velk_modfiles_inside(lua_tostring(L, -1), path);
            lua_pop(L, 1);
            if (!inside)
                continue;
            lua_rawgeti(L, places, i);
            dir = static_cast<int>(lua_tointeger(L, -1));
            break;
        }
    }
    lua_settop(L, top);
    return dir >= 0 && dir < VELK_SCRIPT_MAX_DIRS ? dir : -1;
}

} // namespace

void velk_script_file_env(velk_script *s, int chunk, const char *path)
{
    if (!s || !path)
        return;
    chunk = lua_absindex(s->state, chunk);
    const int dir = folder_of(s, path);
    if (dir >= 0 && s->owners[dir][0] && lua_checkstack(s->state, 6))
        velk_script_env_give(s->state, chunk, dir);
}

const char *velk_script_owner(velk_script *s, const char *module)
{
    if (!s || !module || !lua_checkstack(s->state, 4))
        return nullptr;
    const int dir = velk_script_env_owner(s->state, module);
    return dir >= 0 && dir < VELK_SCRIPT_MAX_DIRS && s->owners[dir][0] ? s->owners[dir] : nullptr;
}

const char *velk_script_error_text(lua_State *L, int index, char *buf, std::size_t size)
{
    if (!buf || !size)
        return "";
    switch (lua_type(L, index)) {
    case LUA_TSTRING:
        std::snprintf(buf, size, "%s", lua_tostring(L, index));
        break;
    case LUA_TNUMBER:
        if (lua_isinteger(L, index))
            std::snprintf(buf, size, "(error object: the number %lld)", static_cast<long long>(lua_tointeger(L, index)));
        else
            std::snprintf(buf, size, "(error object: the number %.14g)", static_cast<double>(lua_tonumber(L, index)));
        break;
    case LUA_TBOOLEAN:
        std::snprintf(buf, size, "(error object: %s)", lua_toboolean(L, index) ? "true" : "false");
        break;
    default:
        std::snprintf(buf, size, "(error object: %s)", luaL_typename(L, index));
        break;
    }
    return buf;
}

namespace {

// " (mod NAME)" for a mod's script, nothing for the engine's own.
const char *blame_text(const char *mod, char *buf, std::size_t size)
{
    if (!buf || !size)
        return "";
    if (mod)
        std::snprintf(buf, size, " (mod %s)", mod);
    else
        buf[0] = 0;
    return buf;
}

} // namespace

const char *velk_script_path_blame(velk_script *s, const char *path, char *buf, std::size_t size)
{
    const int dir = folder_of(s, path);
    return blame_text(dir >= 0 && s->owners[dir][0] ? s->owners[dir] : nullptr, buf, size);
}

const char *velk_script_blame(velk_script *s, const char *module, char *buf, std::size_t size)
{
    const char *owner = velk_script_owner(s, module);
    char file[PATH_MAX];
    // A module that never loaded (one that does not compile) has no owner:
    // the folder its file lies in says whose it is.
    if (!owner && velk_script_module_file(s, module, file, sizeof file))
        return velk_script_path_blame(s, file, buf, size);
    return blame_text(owner, buf, size);
}

const char *velk_script_shown(const char *module, char *buf, std::size_t size)
{
    if (!buf || !size)
        return "";
    std::snprintf(buf, size, "%s", module ? module : "");
    char *at = std::strrchr(buf, '@');
    if (at && at[1] && std::strspn(at + 1, "0123456789") == std::strlen(at + 1))
        *at = 0;
    return buf;
}

namespace {

// The file of a module on the record's path, pushed (nil when none); run in
// protected mode.
int module_path(lua_State *L)
{
    push_find(L);
    lua_pushstring(L, static_cast<const char *>(lua_touserdata(L, 1)));
    lua_call(L, 1, 1);
    return 1;
}

} // namespace

int velk_script_module_file(velk_script *s, const char *name, char *buf, std::size_t size)
{
    if (buf && size)
        buf[0] = 0;
    if (!s || !name || !buf || !size || !lua_checkstack(s->state, 2))
        return 0;
    lua_State *L = s->state;
    const int top = lua_gettop(L);
    lua_pushcfunction(L, module_path);
    lua_pushlightuserdata(L, const_cast<char *>(name));
    const int found = velk_script_pcall(s, 1, 1, 0) == LUA_OK && lua_type(L, -1) == LUA_TSTRING;
    if (found)
        std::snprintf(buf, size, "%s", lua_tostring(L, -1));
    lua_settop(L, top);
    return found;
}

int velk_script_has_module(velk_script *s, const char *name)
{
    if (!s || !name)
        return 0;
    lua_State *L = s->state;
    if (!lua_checkstack(L, 2))
        return 0;
    int top = lua_gettop(L);
    lua_pushcfunction(L, find_module);
    lua_pushlightuserdata(L, const_cast<char *>(name));
    int found = velk_script_pcall(s, 1, 1, 0) == LUA_OK && lua_toboolean(L, -1);
    lua_settop(L, top);
    return found;
}

void velk_script_pin(const char *module, int dir, char *buf, std::size_t size)
{
    if (!buf || !size)
        return;
    if (dir >= 0 && dir < VELK_SCRIPT_MAX_DIRS)
        std::snprintf(buf, size, "%s@%d", module ? module : "", dir);
    else
        std::snprintf(buf, size, "%s", module ? module : "");
}

int velk_script_require(velk_script *s, const char *name)
{
    if (!s || !name)
        return 0;
    lua_State *L = s->state;
    if (!lua_checkstack(L, 3))
        return 0;
    push_global(L, "require");
    lua_pushstring(L, name);
    return call(s, 1, 1, name);
}

int velk_script_run_string(velk_script *s, const char *text, const char *chunk)
{
    if (!s || !text)
        return 0;
    lua_State *L = s->state;
    if (!lua_checkstack(L, 2))
        return 0;
    call_begin(s, 0);
    int rc = luaL_loadbufferx(L, text, std::strlen(text), chunk ? chunk : "=string", "t");
    call_end(s);
    if (rc != LUA_OK) {
        fail(s);
        return 0;
    }
    return call(s, 0, 0);
}

void velk_script_set_int(lua_State *L, const char *key, long long v)
{
    lua_pushinteger(L, static_cast<lua_Integer>(v));
    lua_setfield(L, -2, key);
}

void velk_script_set_number(lua_State *L, const char *key, double v)
{
    lua_pushnumber(L, static_cast<lua_Number>(v));
    lua_setfield(L, -2, key);
}

void velk_script_set_bool(lua_State *L, const char *key, bool v)
{
    lua_pushboolean(L, v);
    lua_setfield(L, -2, key);
}

void velk_script_set_text(lua_State *L, const char *key, const char *v)
{
    lua_pushstring(L, v ? v : "");
    lua_setfield(L, -2, key);
}
