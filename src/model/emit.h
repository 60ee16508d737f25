// Mesh emission: posed meshes (actors, props, stage meshes) turned into the
// renderer's polygons, projected, culled, lit and submitted in painter's order.
#pragma once

#include <cstdint>

#include "gfx/gfx.h"
#include "model/light.h"
#include "model/mesh.h"
#include "model/projection.h"
#include "util/vecmat.h"

struct velk_scene;
struct velk_actor;

constexpr int VELK_EMIT_REFINE_GROUPS = 4;

// What the scene render hands to emission before each frame.
struct velk_emit_frame {
    std::int32_t lighting_model;  // 1 soft lighting
    std::uint8_t depth_cue;       // lit colours fade with a node's distance
    std::uint8_t gpu_meshes;      // meshes may go to the GPU whole
    std::uint8_t draw_trace;      // draws are traced: GPU meshes are measured on the CPU too
    std::int32_t refine;          // the refine flag: stage faces take part in the refined order
    std::int32_t refine_groups;   // groups of the stage's refine list (0: empty)
    std::int8_t node_group[VELK_MESH_NODES]; // each stage node's refine group, -1 none
};

// Sets the frame's values (null: all off, no refine list).
void velk_emit_set_frame(const velk_emit_frame *frame);
// The nodes the next stage meshes leave out (a byte a node, bit 0 set), or null.
void velk_emit_set_hidden(const std::uint8_t *hidden);

// Emits one actor (dancer or companion) placed in the world: its body, and its
// prop up to twice. light may be null; view is the camera's view matrix.
void emit_actor(velk_gfx *gfx, const velk_scene *scene, velk_actor *actor, const velk_mat4 &placement,
                const velk_light *light, const velk_mat4 &view);
// Emits a mesh whose pose matrices (node to view space, then a glTF mesh's
// skin blends) are given. light and node_lights (one light matrix a node) are
// both given for lit faces or both null; depth_offset moves stage faces back.
void emit_mesh(velk_gfx *gfx, const velk_mesh *mesh, const velk_mat4 *poses, const velk_face_texmap *texmap,
               const velk_projection *proj, int enhanced_texturing, const velk_light *light,
               const std::int16_t (*node_lights)[3][3], int depth_offset);

// Fixes the number of threads that cut large meshes (1..16, counting the
// calling thread), as VELK_MESH_THREADS does; 0 or less lets the next large
// mesh decide again from the environment and the processor count.
void velk_emit_set_threads(int threads);
// The thread count in use, or -1 before the first large mesh decided it.
int velk_emit_threads();
