// The scene record that everything drawn in three dimensions hangs from, and
// the actors' places in the world: placement, node points, matrix comparison.
#pragma once

#include <cstdint>

#include "gfx/gfx.h"
#include "model/actor.h"
#include "model/camera.h"
#include "model/light.h"
#include "model/panorama.h"
#include "model/projection.h"
#include "model/stage.h"
#include "util/vecmat.h"

constexpr int VELK_SCENE_DRIVERS = 96;
constexpr int VELK_SCENE_DRIVER_MATRICES = 32;
constexpr int VELK_SCENE_REFINE_LISTS = 4;
constexpr int VELK_PANO_QUADS = 48; // quads a slot a band

// A panorama quad as the stage scripts' quads hook writes it: corners as band
// and row indices with blend weights toward the next band and row.
struct velk_pano_quad {
    std::int16_t band[4];
    std::int16_t row[4];
    float lerp;
    float x_weight[4];
    float y_weight[4];
    std::int32_t texture; // index into the panorama texture ids; negative: untextured
    std::int32_t palette_row;
    std::uint8_t u[4], v[4];
    std::uint8_t colour[4][3];
    std::int16_t y_offset;
    std::uint8_t blend;
};

// The stage scripts' hooks: the panorama quads of a band and texture slot
// (returns how many it wrote, at most the capacity), and the stage's own drawing.
using velk_pano_quads_fn = int (*)(void *context, int band, int slot, velk_pano_quad *quads, int capacity);
using velk_stage_draw_fn = void (*)(void *context, velk_gfx *gfx, const velk_mat4 &view);

// A stage script's node driver (kinds 1 hinge, 2 turn_y, 3 set, 4 world,
// 5 hide, 6 spin, 7 subtree, 8 under).
struct velk_node_driver {
    std::uint8_t kind;
    std::int16_t node;
    std::int16_t node2; // -1 when not given
    std::int16_t angles[3];
    std::int32_t translation[3];
    std::int32_t scale[3];
    std::int32_t last; // kind 3 the scale divisor; 4 and 7 the matrix index; 8 angles given
};

// Zeroed by velk_scene_init except where said.
struct velk_scene {
    velk_stage *stage;          // the round's stage, or null: no stage, floor or panorama
    velk_projection main;       // console-exact after init
    std::uint8_t exact;         // the console-exact projection is the main one
    velk_projection overlay;    // console-exact overlay after init
    std::uint8_t enhanced_texturing;
    std::uint8_t gpu_meshes;
    std::uint8_t draw_trace;    // keeps the floor off the GPU
    velk_camera camera;         // the original camera after init
    velk_actor dancers[2];      // side 1, side 2
    std::int32_t dancer_count;  // 0, 1 or 2
    std::uint8_t hide_side[2];
    std::uint8_t hide_dancer[2]; // the console's switches: a side's dancer, companion and shadow
    std::uint8_t hide_shadows;
    std::uint8_t hide_stage;    // stage meshes, floor and the stage draw hook
    std::uint8_t rest_pose;     // actors drawn in their rest pose
    std::uint8_t hide_actors;   // dancers, companions and every shadow
    std::uint8_t freeze;        // posing plays no cues and steps no attacks
    std::uint8_t light_fade[2];
    float dancer_pos[4][3];     // side 1, side 2, then two points the posing keeps
    float dancer_angle[2];      // degrees about the vertical axis
    velk_actor companions[2];
    float companion_pos[2][3];
    std::uint8_t hide_companion[2];
    std::uint8_t hide_companion_side[2]; // a side's dancer, companion and their shadows
    float companion_angle[2];
    velk_camera_view view;
    std::int16_t shadow_dir[3]; // where shadows fall when the sides are not lit
    std::uint8_t shadows_on;
    velk_light lights[2];       // side 1's and side 2's
    std::uint8_t lit;           // the side lights are in force
    velk_light stage_light;
    std::uint8_t stage_light_on;
    velk_light noted_lights[2];
    velk_light base_lights[2];
    velk_light noted_stage_light;
    velk_light base_stage_light;
    std::int32_t last_noted_frame;
    std::int32_t notes_in_a_row;
    std::uint8_t blended;
    std::uint8_t light_switch;  // 1 after init; cleared when lighting is off
    std::int32_t lighting_model; // 1 soft lighting
    std::uint8_t depth_cue;
    // The panorama and the stage scripts' hooks.
    velk_pano_def pano;
    std::uint8_t hold_panorama;
    std::uint8_t hold_clear;    // a stage script keeps the clear black
    std::uint8_t form_given;
    std::int32_t form[3];       // the scripts' defaults for the last two: 2 and 511
    std::uint8_t floor_all_depths;
    velk_pano_quads_fn pano_quads;
    velk_stage_draw_fn stage_draw;
    void *hook_context;
    velk_texture_id pano_textures[8];
    // Handed to mesh emission with the stage mesh.
    velk_mat4 node_override[VELK_MESH_NODES];
    std::uint8_t override_on;
    std::int32_t stage_depth;
    std::int32_t refine_count;  // 0..4
    velk_stage_layer refine[VELK_SCENE_REFINE_LISTS];
    // The stage scripts' node drivers.
    velk_node_driver drivers[VELK_SCENE_DRIVERS];
    std::int32_t driver_count;
    velk_mat4 driver_matrices[VELK_SCENE_DRIVER_MATRICES];
    std::int32_t driver_matrix_count;
    // Whether the stage's lights or node matrices changed: the tick of the
    // last check and of the last change, the hash of both blocks at the last
    // check, and whether a baked node animation poses the stage.
    std::int32_t check_tick, change_tick;
    std::uint32_t change_hash;
    std::uint8_t baked_on;
    // Smoothing of stage poses between ticks.
    std::uint8_t smooth;
    std::int32_t tick;
    std::int32_t stage_pose_tick;
    float fraction;
};

// Clears the record, makes the console-exact projection, overlay and the
// original camera, sets the dancers' posed clip to -1 and the light switch.
void velk_scene_init(velk_scene *scene);
// Destroys the projections and camera, frees every actor's mesh, prop mesh
// and clips; null is ignored.
void velk_scene_free(velk_scene *scene);

// The placement of side 0's or 1's dancer from its position and angle (the
// identity for another side).
velk_mat4 velk_scene_placement(const velk_scene *scene, int side);
// The placement of an actor at (x, y, z) turned by angle degrees: its scale
// (the character's when 0), the deform's depth scale and squash, lowered by
// its ground drop.
void actor_placement(velk_mat4 *out, const velk_actor *actor, float x, float y, float z, float angle);
// The world position of (x, y, z) in node n's space of dancer a (of side's
// companion): 1, or 0 with out untouched when the actor or node is not there.
int velk_scene_node_point(const velk_scene *scene, int a, int n, velk_vec3 *out, float x, float y, float z);
int velk_scene_companion_point(const velk_scene *scene, int side, int n, velk_vec3 *out, float x, float y, float z);
// 1 when the rotations agree within 0.00001 and the translations within 0.05.
int velk_scene_world_same(const velk_mat4 &a, const velk_mat4 &b);

// Writes the character's rig entries of that command into the actor's rig
// (only while its rig is in force).
void velk_actor_rig_command(velk_actor *actor, int command);
// Takes the character's rig when it fits the actor's mesh; else turns it off.
void velk_actor_rig_reset(velk_actor *actor);
// The character's shadow node list (at most 20 entries).
void velk_actor_reset_shadows(velk_actor *actor);
