// .vdat sections as Lua tables: key lines as (dotted, appended) fields, rows
// as an array of row tables, and @kind(...) words as disc descriptor tables.
#pragma once

#include <cstddef>

struct lua_State;
struct vdat_file;

// Pushes section s as a new table and returns 1: a keyed section (or a bad
// index) through vdat_set_section, a table section as rows keyed by column
// name. On failure 0, the stack as it was and the first message in err.
int vdat_push_section(lua_State *L, const vdat_file *file, int s, char *err, std::size_t size);
// Sets the key lines of keyed section s, in file order, as fields of the
// table at `index`. 1, also when nothing is set; on failure 0 with the stack
// top as it was (fields of earlier lines stay set) and the message in err.
int vdat_set_section(lua_State *L, int index, const vdat_file *file, int s, char *err, std::size_t size);
