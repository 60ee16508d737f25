// GPU mesh records: a disc mesh's faces turned once into the renderer's GPU
// mesh pool, then each frame only its node matrices, lights and face depths.
#pragma once

#include <cstdint>

#include "gfx/gfx.h"
#include "gfx/gfx_mesh.h"
#include "model/light.h"
#include "model/mesh.h"
#include "model/projection.h"

// What mesh emission knows of a draw beside its arguments.
struct velk_gpu_emit_opts {
    std::uint8_t gpu_on;             // the GPU-mesh switch
    const std::uint8_t *hidden;      // a byte a node, bit 0: not drawn (null: none)
    std::uint8_t morphs;             // the actor's morph offsets are active
    const std::int32_t *cue;         // the per-node depth cue (4096 = full), null when off
    std::int32_t lighting_model;     // 1 the soft model
    std::int32_t refine_groups;      // groups of the stage's refine list, 0 when it is empty
    const std::int8_t *refine_group; // the refine group of each of 128 nodes, -1 none
    std::uint8_t refine_on;          // the "refined" depth mode's refine flag
};

// The GPU attempt of a mesh's emission: 1 when the mesh was drawn as a GPU
// mesh this frame, 0 when the CPU path must draw it. light and node_lights
// (one light matrix a node) are both given for lit faces or both null.
int velk_gpu_mesh_emit(velk_gfx *gfx, const velk_mesh *mesh, const velk_mat4 *poses, const velk_face_texmap *texmap,
                       const velk_projection *proj, int enhanced_texturing, const velk_light *light,
                       const std::int16_t (*node_lights)[3][3], int depth_offset, const velk_gpu_emit_opts *opts);
// Drops every GPU mesh (the floor's too) when the renderer, the mesh
// generation or the renderer's mesh epoch changed since the last call.
void velk_gpu_mesh_sync(velk_gfx *gfx);
// The mesh parameters a projection gives (kind, distance, shift, near plane);
// lighting and colours zero.
void velk_gpu_mesh_params(const velk_projection *proj, velk_gfx_mesh_params *out);

// The records and face descriptors of a mesh under a binding, in the CPU
// path's walk order (for tests and tools): the face count, or -1 when the
// mesh cannot be a GPU mesh. The arrays are velk_alloc'd.
int velk_gpu_mesh_records(const velk_mesh *mesh, const velk_face_texmap *texmap, velk_mesh_rec **records,
                          velk_gfx_mesh_desc **descs);
