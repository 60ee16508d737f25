// Stage meshes from glTF: a read model's scene as a mesh record, its nodes
// parents first with their rest transforms, triangles and marker points.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/gltf.h"
#include "model/mesh.h"

constexpr int VELK_GLTF_STAGE_NODES = 1024; // glTF nodes a stage model may have
// A stage triangle longer than this on a side (game units) is split at load
// into pieces no longer.
constexpr int VELK_GLTF_SPLIT_EDGE = 4096;

// What a build split: the file's triangles split and the pieces they became.
struct velk_gltf_split {
    std::int32_t tris, pieces;
};

// Builds a mesh from the model's scene. The maps are indexed by a material's
// image (any may be null); positions are multiplied by scale. 1, or 0 with
// one sentence in error (the mesh may hold partial data: velk_mesh_free).
int velk_mesh_from_gltf(velk_mesh *mesh, const velk_gltf *gltf, const std::int32_t *image_slots,
                        const float *u_scales, const float *v_scales, char *error, std::size_t error_size, float scale,
                        velk_gltf_split *split = nullptr);
// The scene's node indices parents first (at most max and 128): their number.
int velk_mesh_gltf_order(const velk_gltf *gltf, std::int32_t *out, int max);
