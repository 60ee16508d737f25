// The engine's functions in Lua: registration rows installed as
// velk.<module>.<name>, and the table documenting every function installed.
#pragma once

#include <cstdio>

struct lua_State;
typedef int (*lua_CFunction)(lua_State *L);

// One registration row: module without the "velk." prefix, function name,
// native function.
struct velk_api_reg {
    const char *module;
    const char *name;
    lua_CFunction fn;
};

// One documented function: module with its prefix ("velk.math"), name,
// signature as written after the name, one-line description.
struct velk_api_doc {
    const char *module;
    const char *name;
    const char *signature;
    const char *text;
};

// Makes sure the global `velk` and each row's `velk[module]` are tables (a
// new table replaces any other value) and sets velk[module][name] to the
// row's function, overwriting what was there. The stack is left as found.
void velk_api_register(lua_State *L, const velk_api_reg *rows, int count);
// Whether velk[module][name] is a function in this state.
bool velk_api_installed(lua_State *L, const char *module, const char *name);

// The documentation table: every function that any installer registers, in
// module order and each module in installation order.
const velk_api_doc *velk_api_docs(int *count);
// 1 when the table documents `name` of `module` (with its prefix).
int velk_api_has(const char *module, const char *name);
// 1 when the table documents any function of `module` (with its prefix).
int velk_api_table(const char *module);
// Writes every documented function as "module.name(signature)\tdescription".
void velk_api_dump(FILE *out);
