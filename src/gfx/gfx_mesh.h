// The records of the GPU mesh pool as the scene fills them: face records that
// the mesh vertex shader reads, face descriptors, per-frame nodes and meshes.
#pragma once

#include <cstdint>

// One face: 32 words read as eight groups of four. Groups 0, 1: the corners'
// x, y and z, node (16-bit pairs, low half first); 2, 3: their normals and
// lighting nodes; 4: base colours (r | g << 8 | b << 16 | squarings << 24);
// 5: texels (u | v << 16); 6: the texture's place (the renderer's); 7: the
// face's node | palette row << 16, corner count | flags << 8, two zeros.
struct velk_mesh_rec {
    std::int32_t w[32];
};
static_assert(sizeof(velk_mesh_rec) == 128, "a face record is 128 bytes");

// The face flags of word 29's second byte.
enum velk_mvtx_flags : std::uint8_t {
    VELK_MVTX_DOUBLE = 1,      // two-sided
    VELK_MVTX_LIT = 2,         // lit from its normals
    VELK_MVTX_BIAS = 4,        // drawn one depth unit nearer
    VELK_MVTX_SHADED = 8,      // dithered (textured)
    VELK_MVTX_REC_VARY = 16,   // the corners' normal records differ
    VELK_MVTX_BASE_VARY = 32,  // the corners' base colours differ
    VELK_MVTX_MESH_COLOUR = 64 // the mesh's own colour
};

// What the renderer needs of a face beside its record (8 bytes).
struct velk_gfx_mesh_desc {
    std::uint32_t texture; // 0 untextured
    std::uint8_t blend;    // velk_blend; not 0: semi-transparent
    std::uint8_t corners;  // 3 a triangle, else a quad
    std::uint8_t refined;
    std::uint8_t zero;
};
static_assert(sizeof(velk_gfx_mesh_desc) == 8, "a face descriptor is 8 bytes");

// One node of a mesh for this frame: its transform rows (integers with 4096 =
// 1.0 and the translation x 4096 under the console-exact transform, else the
// float bits of a 3 x 4 matrix), its light matrix, depth cue and hidden flag.
struct velk_gfx_mesh_node {
    std::int32_t m[12];
    std::int16_t light[9];
    std::uint8_t zero[2];
    std::int32_t cue; // 4096 = full fade
    std::uint8_t hidden;
    std::uint8_t zero2[3];
};
static_assert(sizeof(velk_gfx_mesh_node) == 76, "a node record is 76 bytes");

// One mesh for this frame.
struct velk_gfx_mesh_params {
    std::int32_t kind;  // 1 the console-exact integer transform, else float
    std::int32_t h;     // projection distance
    float x_shift;
    float near;
    std::uint8_t lit;   // lit faces use the light matrices
    std::int32_t model; // 1 the soft lighting model
    std::int16_t lcm[9];
    std::uint8_t bk[3];
    std::uint8_t own[3]; // the mesh's own colour
};

constexpr int VELK_GFX_MESHES = 16;
constexpr int VELK_GFX_MESH_NODES = 336;
