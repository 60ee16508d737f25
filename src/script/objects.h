// Retained draw lists of the scripted scene: the attack effects' velk.draw
// lists, owned by an attack record and drawn by the battle as screen quads.
#pragma once

#include <cstdint>

#include "game/attack.h"

struct lua_State;

// Registers velk.draw into a state (the effect API installer calls it).
void velk_objects_register_draw(lua_State *L);
// The record whose hook is running owns what velk.draw makes; null unbinds.
void velk_objects_bind_fx(const void *owner);
// Frees every list of the owner; its next list gets handle 1 again.
void velk_objects_fx_free(const void *owner);
// dst gets the same lists as src; when their shapes already match, dst's
// element arrays are reused, so a steady copy allocates nothing.
void velk_objects_fx_copy(const void *dst, const void *src);
// Draws the owner's shown elements into quads[first..capacity): the index
// after the last record written. No Lua runs and nothing is allocated.
int velk_objects_fx_draw(const void *owner, velk_attack_project_fn project, velk_attack_project_fn project_view,
                         void *user, velk_attack_quad *quads, int first, int capacity);
