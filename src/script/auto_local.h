// The automation runner's snapshot of the engine: the view record of the
// current frame turned into the table that state() gives a script.
#pragma once

struct lua_State;
struct velk_auto_view;

// Pushes the snapshot table of the view (an empty table for none).
void velk_auto_push_state(lua_State *L, const velk_auto_view *view);
