// Mods' own globals inside a script record's state: the environments a
// mod's modules run in and the record of which folder each module came from.
#pragma once

struct lua_State;

// Keeps the state's load, require and getmetatable (as the sandbox wrapped
// them) for the mods' environments; run once, when the state is set up.
void velk_script_env_setup(lua_State *L);
// Module `module`, loaded as the function at `chunk` from folder `owner`
// (its place in the record's folder list), is that folder's; with
// `own_globals` the chunk runs with the folder's own globals, over
// read-only views of the state's.
void velk_script_env_loaded(lua_State *L, int chunk, const char *module, int owner, bool own_globals);
// Gives the function at `chunk` folder `owner`'s own globals.
void velk_script_env_give(lua_State *L, int chunk, int owner);
// The folder a module was loaded from; -1 when it came from none.
int velk_script_env_owner(lua_State *L, const char *module);
