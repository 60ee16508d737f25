// Stage behaviours: one instance of a Lua module per behaviour a stage
// lists, made at each round's start and called at fixed points of the
// battle's tick, of the frame's drawing and of the camera step.
#pragma once

#include <cstdint>

#include "round/stage_fx.h"

struct lua_State;
struct velk_setup;
struct velk_battle;
struct velk_gfx;

constexpr int VELK_STAGE_BEHAVIOURS = 64;
constexpr int VELK_STAGE_PANO_ENTRIES = 16;
// velk.immediate's draws a frame, all behaviours together; the rest of a
// frame's are dropped.
constexpr int VELK_STAGE_IMMEDIATE_DRAWS = 4096;


// Installs the stage behaviours' Lua functions into a state once.
void velk_stage_api_install(lua_State *L);
// Hands the content loader that installer, beside the other layers', and the
// round its calls into the behaviours (velk_stage_round_install).
void velk_stage_layer_install();
// Hands the round the behaviours' init, tick points, camera and count.
void velk_stage_round_install();
// Drops the last round's behaviours and makes the battle's stage's own,
// running each one's init; installs the scene's stage draw and panorama
// hooks when there is any.
void velk_stage_scripts_init(velk_setup *setup, velk_battle *battle);
// Calls one tick hook on every behaviour in order (frame with dt = 2).
void velk_stage_scripts_run(velk_setup *setup, velk_battle *battle, velk_gfx *gfx, int tier, int hook);
// The late pass: every behaviour's late_draw hook, after the attack sprites.
void velk_stage_scripts_draw_late(velk_setup *setup, velk_gfx *gfx);
// Asks the behaviours' camera hooks in order: 1 with eye x, y, z, target x,
// y, z and roll in out from the first that answers, else 0.
int velk_stage_scripts_camera(velk_setup *setup, velk_battle *battle, int tier, float out[7]);
// How many behaviours the round runs.
int velk_stage_scripts_count();
