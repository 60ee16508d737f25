// Writer of the console model format: a node table, then one block a node
// (empty, mesh, instance, marker points or shadow piece) with its transform, in the order
// the game's loader visits them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sampledisc/bytes.h"

// Primitive kinds by their slot code (0x8c..0xba); the writer lays out the
// ones below, the others stay empty.
enum sd_prim_kind : int {
    SD_PRIM_F3 = 0x8c,   // flat triangle, one shade
    SD_PRIM_F4 = 0x8e,   // flat quad, one shade
    SD_PRIM_FT3 = 0x90,  // flat textured triangle
    SD_PRIM_FT4 = 0x92,  // flat textured quad
    SD_PRIM_GT3 = 0x94,  // lit textured triangle, a shade a corner
    SD_PRIM_GT4 = 0x96,  // lit textured quad
    SD_PRIM_G3 = 0x98,   // lit triangle
    SD_PRIM_G4 = 0x9a,   // lit quad
    SD_PRIM_GT4S = 0x9e, // lit textured quad with second shades
    SD_PRIM_CT3 = 0xa0,  // coloured textured triangle
    SD_PRIM_CT4 = 0xa2,  // coloured textured quad
    SD_PRIM_GTC4 = 0xa6, // lit quad under a full-colour texture
    SD_PRIM_C3 = 0xac,   // coloured triangle
    SD_PRIM_C4 = 0xae,   // coloured quad
    SD_PRIM_CB4 = 0xba,  // coloured quad with a blend byte
};

// One primitive, corners in drawing order. Shade indices count the node's
// own normals (plain groups first); the writer makes them the model's.
struct sd_face {
    int kind;
    std::uint8_t v[4];      // vertex bytes (own vertices, or import slots above the count)
    std::int16_t shade[4];  // a shade a corner (flat kinds use shade[0])
    std::int16_t shade2[4]; // second shades (0x9e)
    std::uint8_t u[4], t[4];
    std::uint16_t page;     // texture slot (bits 0..4), blend (5..7), palette row (8 up)
    std::uint8_t rgb[3];
    std::uint8_t blend;     // blend byte (0xba): mode + 1, 0 opaque
};

struct sd_shade_group {
    std::uint32_t colour;   // r, g, b in the low bytes; a squared group's squaring count in the top byte
    bool squared;
    std::vector<std::array<std::int16_t, 3>> normals;
};

// A shadow node (kind 4) is a shadow piece: its verts and its faces' vertex
// bytes (SD_PRIM_F3 a triangle, SD_PRIM_F4 a quad), nothing else.
enum sd_node_kind : int { SD_NODE_EMPTY = 0, SD_NODE_MESH = 1, SD_NODE_INSTANCE = 2, SD_NODE_POINTS = 3, SD_NODE_SHADOW = 4 };

struct sd_mnode {
    int parent; // -1 for a root
    int kind;
    int instance_of; // the node whose mesh an instance draws
    std::vector<std::array<std::int16_t, 3>> verts;
    std::vector<sd_shade_group> groups;
    std::vector<std::uint32_t> exports; // global id << 16 | own vertex
    std::vector<std::uint32_t> imports; // slot << 16 | global id
    std::vector<sd_face> faces;
    std::vector<std::array<std::int16_t, 4>> points;
    std::int16_t rot[3];
    std::int32_t scale[3];
    std::int32_t trans[3];
};

struct sd_model {
    std::vector<sd_mnode> nodes;
};

// A node with unit scale at a translation.
sd_mnode sd_mnode_make(int parent, int kind, int tx, int ty, int tz);

// The model's bytes, with the parent, sibling, child and next-root links made
// from the parents in index order; faces out (or null) counts the primitives.
// Empty when a node or face is out of the format's bounds.
sd_bytes sd_model_build(const sd_model &model, int *faces_out);
