// Mods' own globals: each mod's modules run in an environment of the mod's,
// which sees the state's globals, libraries, velk and other scripts' modules
// through read-only views, so that no mod replaces, wraps or removes what the
// engine's scripts or another mod call.
#include "script/script_env.h"

#include <initializer_list>
#include <lua.hpp>

#include "script/script.h"

namespace {

// Registry keys: the environments by owner (folder index), the owner of each
// module loaded from a folder (name -> index), and the state's own load,
// require and getmetatable (as the sandbox wrapped them).
const char ENVS_KEY = 0;
const char OWNERS_KEY = 0;
const char BASE_KEY = 0;

// An owner record: a table whose slots hold what its views and functions
// share.
enum owner_slot {
    O_GLOBALS = 1, // the state's global table
    O_VIEWS,       // real table -> its view (weak keys)
    O_ENV,         // the mod's own global table
    O_LOAD,        // the mod's load, require and getmetatable
    O_REQUIRE,
    O_GETMETATABLE,
    O_BASE_LOAD, // the state's load, require and getmetatable they stand for
    O_BASE_REQUIRE,
    O_BASE_GETMETATABLE,
    O_INDEX, // the owner's folder index
};

void push_view(lua_State *L, int real, int owner);

// Pushes what a mod reads in place of the value at `v`: a table through its
// view (the state's globals as the mod's own), the state's load, require and
// getmetatable as the mod's. Upvalue-free: `owner` is the owner record.
void push_seen(lua_State *L, int v, int owner)
{
    v = lua_absindex(L, v);
    if (lua_istable(L, v)) {
        lua_rawgeti(L, owner, O_GLOBALS);
        const bool globals = lua_rawequal(L, -1, v);
        lua_pop(L, 1);
        if (globals)
            lua_rawgeti(L, owner, O_ENV);
        else
            push_view(L, v, owner);
        return;
    }
    if (lua_iscfunction(L, v)) {
        for (int slot : {O_BASE_LOAD, O_BASE_REQUIRE, O_BASE_GETMETATABLE}) {
            lua_rawgeti(L, owner, slot);
            const bool same = lua_rawequal(L, -1, v);
            lua_pop(L, 1);
            if (same) {
                lua_rawgeti(L, owner, slot - (O_BASE_LOAD - O_LOAD));
                return;
            }
        }
    }
    lua_pushvalue(L, v);
}

// __index of a view: upvalue 1 the real table, upvalue 2 the owner record.
int view_index(lua_State *L)
{
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    push_seen(L, -1, lua_upvalueindex(2));
    return 1;
}

// __index of a mod's globals (upvalues as a view's): what it finds of the
// state's globals is kept in the mod's table, so that the next read of the
// name costs no call. The mod may set the name over it: a global of its own.
int globals_index(lua_State *L)
{
    view_index(L);
    if (lua_type(L, 2) == LUA_TSTRING && !lua_isnil(L, -1)) {
        lua_pushvalue(L, 2);
        lua_pushvalue(L, -2);
        lua_rawset(L, 1);
    }
    return 1;
}

// Whether the real table at `real` is a library whose fields a view may
// read directly: one of the standard libraries or a module of velk, holding
// no table (the engine adds only functions to them). Its view then reads
// at the speed of a plain table.
bool plain_library(lua_State *L, int real, int owner)
{
    static const char *const LIBS[] = {LUA_MATHLIBNAME, LUA_STRLIBNAME, LUA_TABLIBNAME, LUA_UTF8LIBNAME,
                                       LUA_COLIBNAME};
    bool library = false;
    lua_rawgeti(L, owner, O_GLOBALS);
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    for (const char *name : LIBS) {
        lua_getfield(L, -1, name);
        library = library || lua_rawequal(L, -1, real);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    lua_pushliteral(L, "velk");
    if (!library && lua_rawget(L, -2) == LUA_TTABLE) {
        lua_pushnil(L);
        while (!library && lua_next(L, -2)) {
            library = lua_rawequal(L, -1, real);
            lua_pop(L, 1);
        }
        if (library)
            lua_pop(L, 1); // the key lua_next left
    }
    lua_pop(L, 2);
    if (!library)
        return false;
    lua_pushnil(L);
    while (lua_next(L, real)) {
        const bool table = lua_istable(L, -1);
        lua_pop(L, 1);
        if (table) {
            lua_pop(L, 1);
            return false;
        }
    }
    return true;
}

int view_newindex(lua_State *L)
{
    return luaL_error(L, "the libraries, velk and other scripts' modules are read-only to a mod: '%s' cannot be set",
                      luaL_tolstring(L, 2, nullptr));
}

// What setmetatable calls first on a view: the error, as for a write.
int view_setmetatable(lua_State *L)
{
    return luaL_error(L, "the libraries, velk and other scripts' modules are read-only to a mod: their metatables "
                         "cannot be set");
}

int view_len(lua_State *L)
{
    lua_pushinteger(L, static_cast<lua_Integer>(lua_rawlen(L, lua_upvalueindex(1))));
    return 1;
}

// next(view, key) over the real table, each key and value as the mod sees
// it. Keys that are tables are taken back to the real ones through the
// view's own key map (upvalue 3: view -> real).
int view_next(lua_State *L)
{
    lua_settop(L, 2);
    if (lua_istable(L, 2)) {
        lua_pushvalue(L, 2);
        if (lua_rawget(L, lua_upvalueindex(3)) != LUA_TNIL)
            lua_replace(L, 2);
        else
            lua_pop(L, 1);
    }
    if (!lua_next(L, lua_upvalueindex(1)))
        return 0;
    const int key = lua_gettop(L) - 1;
    if (lua_istable(L, key)) {
        push_seen(L, key, lua_upvalueindex(2));
        lua_pushvalue(L, key);
        lua_rawset(L, lua_upvalueindex(3));
    }
    push_seen(L, key, lua_upvalueindex(2));
    push_seen(L, key + 1, lua_upvalueindex(2));
    return 2;
}

int view_pairs(lua_State *L)
{
    lua_pushvalue(L, lua_upvalueindex(1)); // the view's next
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

// Pushes the owner's view of the real table at `real`, made once.
void push_view(lua_State *L, int real, int owner)
{
    real = lua_absindex(L, real);
    lua_rawgeti(L, owner, O_VIEWS);
    const int views = lua_gettop(L);
    lua_pushvalue(L, real);
    if (lua_rawget(L, views) == LUA_TTABLE) {
        lua_remove(L, views);
        return;
    }
    lua_pop(L, 1);
    lua_newtable(L); // the view
    const int view = lua_gettop(L);
    lua_createtable(L, 0, 8);
    const int meta = view + 1;
    if (plain_library(L, real, owner)) {
        lua_pushvalue(L, real);
    } else {
        lua_pushvalue(L, real);
        lua_pushvalue(L, owner);
        lua_pushcclosure(L, view_index, 2);
    }
    lua_setfield(L, meta, "__index");
    lua_pushcfunction(L, view_newindex);
    lua_setfield(L, meta, "__newindex");
    lua_pushvalue(L, real);
    lua_pushcclosure(L, view_len, 1);
    lua_setfield(L, meta, "__len");
    lua_pushvalue(L, real);
    lua_pushvalue(L, owner);
    lua_newtable(L); // table keys seen -> real ones
    lua_pushcclosure(L, view_next, 3);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, meta, &velk_script_private_next);
    lua_pushcclosure(L, view_pairs, 1);
    lua_setfield(L, meta, "__pairs");
    lua_pushboolean(L, 0);
    lua_setfield(L, meta, "__metatable");
    // getmetatable, rawset, rawget and rawlen go through it; setmetatable
    // fails.
    lua_pushcfunction(L, view_setmetatable);
    lua_rawsetp(L, meta, &velk_script_private_meta);
    lua_setmetatable(L, view);
    lua_pushvalue(L, real);
    lua_pushvalue(L, view);
    lua_rawset(L, views);
    lua_remove(L, views);
}

// The owner index of module `name` (at index), -1 for none.
int module_owner(lua_State *L, int name)
{
    name = lua_absindex(L, name);
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &OWNERS_KEY) != LUA_TTABLE) {
        lua_pop(L, 1);
        return -1;
    }
    lua_pushvalue(L, name);
    lua_rawget(L, -2);
    const int owner = lua_isinteger(L, -1) ? static_cast<int>(lua_tointeger(L, -1)) : -1;
    lua_pop(L, 2);
    return owner;
}

// A mod's load: a chunk without an environment of its own gets the mod's.
// Upvalue 1 is the owner record.
int env_load(lua_State *L)
{
    if (lua_gettop(L) < 4) {
        lua_settop(L, 3);
        lua_rawgeti(L, lua_upvalueindex(1), O_ENV);
    }
    lua_rawgeti(L, lua_upvalueindex(1), O_BASE_LOAD);
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// A mod's require: another owner's module is handed over as a view, the
// mod's own as it is.
int env_require(lua_State *L)
{
    lua_settop(L, 1);
    lua_rawgeti(L, lua_upvalueindex(1), O_BASE_REQUIRE);
    lua_pushvalue(L, 1);
    lua_call(L, 1, 2);
    lua_rawgeti(L, lua_upvalueindex(1), O_INDEX);
    const int own = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    if (module_owner(L, 1) != own) {
        push_seen(L, 2, lua_upvalueindex(1));
        lua_replace(L, 2);
    }
    return 2;
}

// A mod's getmetatable: the strings' and the engine's objects' (userdata)
// metatables as views; a table's as the state's getmetatable gives it.
int env_getmetatable(lua_State *L)
{
    luaL_checkany(L, 1);
    lua_settop(L, 1);
    if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TUSERDATA) {
        if (!lua_getmetatable(L, 1))
            return 0;
        push_seen(L, -1, lua_upvalueindex(1));
        return 1;
    }
    lua_rawgeti(L, lua_upvalueindex(1), O_BASE_GETMETATABLE);
    lua_insert(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

// Pushes owner `index`'s record, made on first use: its globals are a
// table of its own reading the state's through a view.
void push_owner(lua_State *L, int index)
{
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &ENVS_KEY) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &ENVS_KEY);
    }
    const int envs = lua_gettop(L);
    if (lua_rawgeti(L, envs, index) == LUA_TTABLE) {
        lua_remove(L, envs);
        return;
    }
    lua_pop(L, 1);
    lua_createtable(L, O_INDEX, 0);
    const int owner = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    const int globals = lua_gettop(L);
    lua_pushvalue(L, globals);
    lua_rawseti(L, owner, O_GLOBALS);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawseti(L, owner, O_VIEWS);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &BASE_KEY);
    for (int i = 0; i < 3; i++) {
        lua_rawgeti(L, -1, i + 1);
        lua_rawseti(L, owner, O_BASE_LOAD + i);
    }
    lua_pop(L, 1);
    const lua_CFunction own[3] = {env_load, env_require, env_getmetatable};
    for (int i = 0; i < 3; i++) {
        lua_pushvalue(L, owner);
        lua_pushcclosure(L, own[i], 1);
        lua_rawseti(L, owner, O_LOAD + i);
    }
    lua_pushinteger(L, index);
    lua_rawseti(L, owner, O_INDEX);
    lua_newtable(L); // the mod's globals
    lua_createtable(L, 0, 2);
    lua_pushvalue(L, globals);
    lua_pushvalue(L, owner);
    lua_pushcclosure(L, globals_index, 2);
    lua_setfield(L, -2, "__index");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    lua_rawseti(L, owner, O_ENV);
    lua_settop(L, owner);
    lua_pushvalue(L, owner);
    lua_rawseti(L, envs, index);
    lua_remove(L, envs);
}

} // namespace

void velk_script_env_setup(lua_State *L)
{
    lua_createtable(L, 3, 0);
    const char *const names[3] = {"load", "require", "getmetatable"};
    for (int i = 0; i < 3; i++) {
        lua_getglobal(L, names[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_rawsetp(L, LUA_REGISTRYINDEX, &BASE_KEY);
}

void velk_script_env_loaded(lua_State *L, int chunk, const char *module, int owner, bool own_globals)
{
    chunk = lua_absindex(L, chunk);
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &OWNERS_KEY) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &OWNERS_KEY);
    }
    lua_pushstring(L, module);
    lua_pushinteger(L, owner);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    if (own_globals)
        velk_script_env_give(L, chunk, owner);
}

void velk_script_env_give(lua_State *L, int chunk, int owner)
{
    chunk = lua_absindex(L, chunk);
    push_owner(L, owner);
    lua_rawgeti(L, -1, O_ENV);
    if (!lua_setupvalue(L, chunk, 1))
        lua_pop(L, 1);
    lua_pop(L, 1);
}

int velk_script_env_owner(lua_State *L, const char *module)
{
    if (!L || !module)
        return -1;
    lua_pushstring(L, module);
    const int owner = module_owner(L, -1);
    lua_pop(L, 1);
    return owner;
}
