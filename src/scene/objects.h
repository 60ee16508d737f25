// Retained draw lists of the scripted scene: the attack effects' velk.draw
// lists drawn by the battle, and the stage behaviours' velk.scene lists.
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

// ---- the stage behaviours' velk.scene lists

struct velk_setup;
struct velk_battle;
struct velk_gfx;
struct velk_mat4;

// Who owns what velk.scene makes and what a drawing pass draws with: the
// round set-up, the battle (its tick), the renderer, the pass's view, the
// frame fraction, the behaviour (-1 none) and the scene's frame tier.
struct velk_objects_binding {
    velk_setup *setup;
    velk_battle *battle;
    velk_gfx *gfx;
    const velk_mat4 *view;
    float fraction;
    std::int32_t owner;
    std::int32_t tier;
};

// A blend name's code: "opaque" (or none) 0, "additive" 1, "subtractive" 2,
// "quarter" 3, any other name 5.
int velk_blend_named(const char *name);
// A turn by yaw (4096 a turn) about the y axis and a uniform scale by
// scale / 4096, both about the point (rx, ry, rz), then a move by (dx, 0, dz).
velk_mat4 velk_yaw_scale(double rx, double ry, double rz, double yaw, double scale, double dx, double dz);
// Registers velk.scene into a state (the stage API installer calls it).
void velk_objects_register(lua_State *L);
// Copies the binding; a null one unbinds (owner -1, nothing to draw with).
void velk_objects_bind(const velk_objects_binding *binding);
// Drops every list and rig (a round's behaviours start).
void velk_objects_reset();
// Drops the lists of behaviour `owner` (switched off): their handles stay
// taken, empty, and nothing of them is drawn any more.
void velk_objects_drop(int owner);
// Draws the owner's lists of one pass (0 before its draw hook, 1 after it,
// 2 the late pass) with the bound renderer and view. No Lua runs and
// nothing is allocated.
void velk_objects_draw(int owner, int pass);
// How many lists and rigs exist.
int velk_objects_list_count();
int velk_objects_rig_count();
