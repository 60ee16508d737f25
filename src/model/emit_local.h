// What mesh emission's files share: the emission context of one call (one copy
// a piece on the pool), the per-thread projection and lighting caches.
#pragma once

#include <cstdint>

#include "model/actor.h"
#include "model/emit.h"

// A projected vertex and a lit shade record of the calling thread's current
// emission (stamp), by vertex number and shade index.
struct emit_vertex {
    std::uint32_t stamp;
    std::int32_t node;
    velk_proj_point p;
};

struct emit_shade {
    std::uint32_t stamp;
    std::int32_t node;
    std::uint8_t rgb[3];
};

// One thread's caches; cleared whenever the process-wide cache generation
// moves on (the emission stamp wrapped).
struct emit_cache {
    std::uint32_t generation;
    std::uint32_t stamp;
    emit_vertex *verts;
    std::int32_t vert_cap;
    emit_shade *shades;
    std::int32_t shade_cap;
    velk_proj_imatrix im[VELK_MESH_NODES];
    std::uint32_t im_stamp[VELK_MESH_NODES];
    ~emit_cache();
};

// A piece's polygons, submitted in order on the calling thread afterwards.
struct emit_out {
    velk_poly *polys;
    std::int32_t count;
    std::int32_t cap;
};

struct emit_ctx {
    velk_gfx *gfx;
    const velk_mesh *mesh;
    const velk_mat4 *poses;
    const velk_projection *proj;
    std::uint8_t enhanced_texturing;
    std::uint8_t stage_mode;   // the binding's stage flag
    std::uint8_t cut;          // the projection cuts at its near plane
    std::uint8_t dumping;      // the polygon dump is open
    const velk_light *light;
    const std::int16_t (*node_lights)[3][3];
    const std::int32_t *cue;   // per node, 4096 = full fade; null when off
    emit_cache *cache;
    emit_out *out;             // null: submit directly
    std::int32_t depth_offset;
    const float *group_depth;  // nearest depth of each refine group, or null
    std::uint32_t stamp;
    std::int32_t lighting_model;
    std::int32_t refine;
    std::int32_t refine_groups;
    const std::int8_t *node_group;
    const std::uint8_t *hidden;        // a byte a node, bit 0: leave out
    const float (*morph)[3];           // per glTF vertex, or null
    std::int32_t morph_count;
};

// The actor's per-vertex morph offsets (a glTF body with morph targets and
// computed weights), or null; valid until the next call.
const float (*actor_morph(const velk_actor *actor))[3];

// The calling thread's caches, readied for an emission of the mesh.
emit_cache *cache_begin(const velk_mesh *mesh, std::uint32_t stamp);
// Projects, culls, lights and submits (or collects) one face.
void emit_face(const velk_mesh_face *face, emit_ctx *ctx);
// The console's sort depth of two screen depths: d x 4 x 341 / 4096, 0 below 1.
float emit_sort_depth(std::int32_t d);
// The step that turns a refine group's depth difference into whole units.
constexpr float EMIT_REFINE_UNIT = 0.3330078f;
