// What the stage behaviours' API reads of the hook that calls it: the round,
// the renderer and view of the current call, the behaviour, the drawing flag.
#pragma once

struct lua_State;
struct velk_setup;
struct velk_battle;
struct velk_gfx;
struct velk_mat4;

struct stage_call {
    velk_setup *setup;
    velk_battle *battle;
    velk_gfx *gfx;
    const velk_mat4 *view; // the projection of the current call, or null
    int current;           // the behaviour whose hook runs, -1 none
    int in_draw;           // a draw or late_draw hook runs
    // In a draw hook: the renderer's area (velk_gfx_area) up to which the
    // call's draws were charged to it.
    std::uint64_t area;
};

// Set at the start of each stage entry point and cleared at its end.
extern stage_call g_stage_call;

// Counts one velk.immediate draw of the current behaviour, charged to its
// call like the engine's other work for scripts (and what the call's draws
// so far cover, at the renderer's price, to its time): true while the frame's
// draws are within VELK_STAGE_IMMEDIATE_DRAWS, else false (the draw is
// dropped; the first time in a round, with one log line).
bool stage_immediate_take(lua_State *L);

// Registers the stage's velk.math rows and velk.mesh.
void stage_api_register_mesh(lua_State *L);
// Registers velk.view, velk.immediate and velk.stage's switches and camera.
void stage_api_register_world(lua_State *L);
// Registers velk.dancer's offset, velk.light, velk.vram and velk.sound.play.
void stage_api_register_round(lua_State *L);
