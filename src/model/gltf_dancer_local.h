// The glTF dancer builder's working state, shared by the rig and clip step and
// the geometry step; lives only during one velk_dancer_from_gltf call.
#pragma once

#include <cstdint>

#include "model/gltf_dancer.h"
#include "util/vecmat.h"

struct velk_dancer_work {
    const velk_gltf *g;
    const velk_dancer_gltf_opts *opts;
    std::uint8_t *is_joint;     // per glTF node
    std::int32_t *joint_parent; // per node: the nearest ancestor that is a joint, -1 none
    std::int32_t *joint_of;     // per node: its joint number, -1 none
    std::int32_t (*chan)[4];    // per node and path: its channel in the clip being baked, -1 none
    std::int32_t *first_morph;  // per node: its first morph number, -1 none
    std::int32_t order[VELK_DANCER_JOINTS]; // node index by joint number
    std::int32_t joint_count;
    float s;  // the model scale
    float f;  // the root's uniform scale
    float vs; // the vertex scale s x f
    const velk_gltf_anim *anim; // being sampled, or null for the rest pose
    float time;
    char why[320]; // a refusal made up of the model's names
};

// A glTF matrix (column-major) in the engine's row-major form.
velk_mat4 velk_dancer_gl_matrix(const float *m);
// A node's rest transform from the top of the hierarchy (its own local matrix
// and its ancestors', at most 256); the identity for a negative node.
velk_mat4 velk_dancer_node_world(const velk_dancer_work *w, int node);
// Adds every kept mesh node's shade records, faces, skin blends and morph
// targets to the mesh: null, or the sentence of the refusal.
const char *velk_dancer_geometry(velk_dancer_work *w, velk_mesh *mesh);
// Rounded half away from zero into the 32-bit range; NaN gives 0.
std::int32_t velk_dancer_round(double v);
