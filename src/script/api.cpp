// Registration of native functions into the `velk` table of a Lua state, and
// the questions the mod checker and --dump-api ask of the documentation.
#include "script/api.h"

#include <cstring>
#include <lua.hpp>

namespace {

// t[name] as a table at the top of the stack, replacing any other value.
// Raw access throughout: a script's metatables on these tables must not run
// outside a protected call.
void ensure_table(lua_State *L, int t, const char *name)
{
    lua_pushstring(L, name);
    lua_rawget(L, t);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushstring(L, name);
    lua_pushvalue(L, -2);
    lua_rawset(L, t);
}

} // namespace

void velk_api_register(lua_State *L, const velk_api_reg *rows, int count)
{
    if (!L || !rows || count <= 0 || !lua_checkstack(L, 6))
        return;
    int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    ensure_table(L, top + 1, "velk");
    int velk = lua_gettop(L);
    for (int i = 0; i < count; i++) {
        ensure_table(L, velk, rows[i].module);
        lua_pushstring(L, rows[i].name);
        lua_pushcfunction(L, rows[i].fn);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    lua_settop(L, top);
}

bool velk_api_installed(lua_State *L, const char *module, const char *name)
{
    if (!L || !module || !name || !lua_checkstack(L, 4))
        return false;
    int top = lua_gettop(L);
    bool found = false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushliteral(L, "velk");
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, module);
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_pushstring(L, name);
            lua_rawget(L, -2);
            found = lua_isfunction(L, -1);
        }
    }
    lua_settop(L, top);
    return found;
}

int velk_api_has(const char *module, const char *name)
{
    if (!module || !name)
        return 0;
    int count = 0;
    const velk_api_doc *docs = velk_api_docs(&count);
    for (int i = 0; i < count; i++)
        if (std::strcmp(docs[i].module, module) == 0 && std::strcmp(docs[i].name, name) == 0)
            return 1;
    return 0;
}

int velk_api_table(const char *module)
{
    if (!module)
        return 0;
    int count = 0;
    const velk_api_doc *docs = velk_api_docs(&count);
    for (int i = 0; i < count; i++)
        if (std::strcmp(docs[i].module, module) == 0)
            return 1;
    return 0;
}

void velk_api_dump(FILE *out)
{
    int count = 0;
    const velk_api_doc *docs = velk_api_docs(&count);
    for (int i = 0; i < count; i++)
        fprintf(out, "%s.%s%s\t%s\n", docs[i].module, docs[i].name, docs[i].signature, docs[i].text);
}
