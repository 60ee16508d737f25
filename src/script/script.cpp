// Script records: the sandboxed Lua state (no io, os, debug or native
// modules; text chunks only), its pooled allocator and its protected calls.
#include "script/script.h"

#include <cstdio>
#include <cstring>
#include <lua.hpp>
#include <string>

#include "util/log.h"
#include "util/mem.h"

namespace {

// Every byte any state ever asked for; the profiler takes differences.
std::uint64_t g_alloc_bytes;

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

// The allocation function of every state. Growth past the record's limit is
// refused, so that Lua raises its memory error in the running script; the
// engine's own work on the state between script calls has a little more room.
void *pool_alloc(void *ud, void *ptr, std::size_t osize, std::size_t nsize)
{
    velk_script *s = static_cast<velk_script *>(ud);
    if (!ptr)
        osize = 0; // Lua passes a type tag here
    if (nsize > osize) {
        if (s->limit) {
            std::uint64_t limit = s->limit + (s->running > 0 ? 0 : VELK_SCRIPT_NATIVE_RESERVE);
            if (nsize - osize > limit || s->in_use - osize > limit - (nsize - osize))
                return nullptr;
        }
        g_alloc_bytes += nsize - osize;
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
// pops it.
void fail(velk_script *s)
{
    lua_State *L = s->state;
    const char *msg = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object)";
    snprintf(s->error, sizeof s->error, "%s", msg);
    velk_log_at(VELK_LOG_ERROR, "script: %s\n", s->error);
    lua_pop(L, 1);
}

// Calls the function below the `nargs` arguments on top under the traceback
// handler; 1 with the results in its place, else 0 with nothing left.
int call(velk_script *s, int nargs, int nresults)
{
    lua_State *L = s->state;
    int base = lua_gettop(L) - nargs;
    lua_pushcfunction(L, traceback);
    lua_insert(L, base);
    int rc = velk_script_pcall(s, nargs, nresults, base);
    lua_remove(L, base);
    if (rc != LUA_OK) {
        fail(s);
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

// The searcher of Lua files on package.path, loading text chunks alone.
// Upvalue 1 is the package table, upvalue 2 the library's searchpath.
int search_lua_text(lua_State *L)
{
    const char *name = luaL_checkstring(L, 1);
    lua_getfield(L, lua_upvalueindex(1), "path");
    if (!lua_isstring(L, -1))
        return luaL_error(L, "'package.path' must be a string");
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_pushvalue(L, 1);
    lua_pushvalue(L, -3);
    lua_call(L, 2, 2);
    if (lua_isnil(L, -2))
        return 1; // searchpath's list of the files tried
    const char *file = lua_tostring(L, -2);
    if (luaL_loadfilex(L, file, "t") == LUA_OK) {
        lua_pushstring(L, file);
        return 2;
    }
    return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, file, lua_tostring(L, -1));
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
    lua_getglobal(L, "load");
    lua_pushcclosure(L, load_text, 1);
    lua_setglobal(L, "load");
    // Dumped functions could only be loaded back as bytecode: no use here.
    lua_getglobal(L, LUA_STRLIBNAME);
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    lua_pop(L, 1);

    lua_getglobal(L, LUA_LOADLIBNAME);
    int package = lua_gettop(L);
    std::string path = module_path(a->dirs, a->count);
    lua_pushlstring(L, path.data(), path.size());
    lua_setfield(L, package, "path");
    lua_pushliteral(L, "");
    lua_setfield(L, package, "cpath");
    lua_pushnil(L);
    lua_setfield(L, package, "loadlib");
    lua_getfield(L, package, "searchers");
    lua_pushnil(L);
    lua_rawseti(L, -2, 4);
    lua_pushnil(L);
    lua_rawseti(L, -2, 3);
    lua_pushvalue(L, package);
    lua_getfield(L, package, "searchpath");
    lua_pushcclosure(L, search_lua_text, 2);
    lua_rawseti(L, -2, 2);
    lua_pop(L, 2);
    return 0;
}

// package.loaded[name] set, or package.searchpath(name, package.path) finds
// a file; run in protected mode.
int find_module(lua_State *L)
{
    const char *name = static_cast<const char *>(lua_touserdata(L, 1));
    push_global(L, LUA_LOADLIBNAME);
    if (!lua_istable(L, -1)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    int package = lua_gettop(L);
    lua_pushliteral(L, "loaded");
    lua_rawget(L, package);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, name);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1)) {
            lua_pushboolean(L, 1);
            return 1;
        }
    }
    lua_getfield(L, package, "searchpath");
    lua_pushstring(L, name);
    lua_getfield(L, package, "path");
    lua_call(L, 2, 1);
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

int velk_script_pcall(velk_script *s, int nargs, int nresults, int handler)
{
    s->running++;
    int rc = lua_pcall(s->state, nargs, nresults, handler);
    s->running--;
    return rc;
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
    int found = lua_pcall(L, 1, 1, 0) == LUA_OK && lua_toboolean(L, -1);
    lua_settop(L, top);
    return found;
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
    return call(s, 1, 1);
}

int velk_script_run_string(velk_script *s, const char *text, const char *chunk)
{
    if (!s || !text)
        return 0;
    lua_State *L = s->state;
    if (!lua_checkstack(L, 2))
        return 0;
    s->running++;
    int rc = luaL_loadbufferx(L, text, std::strlen(text), chunk ? chunk : "=string", "t");
    s->running--;
    if (rc != LUA_OK) {
        fail(s);
        return 0;
    }
    return call(s, 0, 0);
}
