// The dancer extractors: a dancer overlay's load, post-build and command
// routines run on an empty character record, and what they write or copy
// in video memory read back as node maps, shadows, hands, rig and blinks.
#pragma once

#include <cstddef>
#include <cstdint>

// Where a dancer slot's overlay is loaded whole (header included).
constexpr std::uint32_t VELK_DANCER_OVERLAY = 0x801da7e4u;
constexpr int VELK_NODE_MAP = 30;

struct velk_xhand {
    std::uint16_t command;
    std::uint8_t body_node, replacement;
};

struct velk_xshadow_write {
    std::uint32_t command;
    std::uint8_t piece, node;
};

struct velk_xblink {
    std::uint16_t command;
    std::uint8_t source_tim, target_tim;
    std::int16_t x, y, w, h, tx, ty; // x, w and tx in texels
};

struct velk_xpalette_copy {
    std::uint8_t own_tim, source_row, target_row;
};

// One node after the loader: node ids, -1 none, -2 a value that is no node.
struct velk_xrig_node {
    std::int8_t first_child, next_sibling, matrix_from, rest_from;
};

struct velk_xrig_write {
    std::uint32_t command;
    std::uint8_t node, field; // field 0 child, 1 sibling, 2 matrix, 3 rest
    std::int8_t value;        // a node or -1
};

// The attack effect's art.
struct velk_xattack {
    std::int32_t texture; // texture file entry, -1 the shared effects sheet
    std::uint8_t frames[28];
    std::uint8_t origin[2];
    std::int16_t vectors[6];
    std::uint8_t rows[4];
    std::int16_t table[14];
    std::int16_t cells[64];
    std::int16_t points[12];
};

// Each takes the boot executable's file bytes, the dancer's texture file
// (a DFS archive holding its overlay and own pictures) and the slot 0..13.
int velk_extract_node_map(const std::uint8_t *exe, std::size_t exe_length, const std::uint8_t *tex,
                          std::size_t tex_length, int slot, std::int8_t out[VELK_NODE_MAP]);
int velk_extract_companion_node_map(const std::uint8_t *exe, std::size_t exe_length, const std::uint8_t *tex,
                                    std::size_t tex_length, int slot, std::int8_t out[VELK_NODE_MAP]);
int velk_extract_shadow_nodes(const std::uint8_t *exe, std::size_t exe_length, const std::uint8_t *tex,
                              std::size_t tex_length, int slot, std::uint8_t nodes[20], int *count,
                              std::uint8_t head[2]);
// The counting extractors: how many found (at most max), or -1.
int velk_extract_hands(const std::uint8_t *exe, std::size_t exe_length, const std::uint8_t *tex,
                       std::size_t tex_length, int slot, velk_xhand *out, int max);
int velk_extract_shadow_writes(const std::uint8_t *exe, std::size_t exe_length, const std::uint8_t *tex,
                               std::size_t tex_length, int slot, velk_xshadow_write *out, int max);
int velk_extract_blinks(const std::uint8_t *exe, std::size_t exe_length, const std::uint8_t *tex,
                        std::size_t tex_length, int slot, int costume, velk_xblink *out, int max);
int velk_extract_palette_copies(const std::uint8_t *exe, std::size_t exe_length, const std::uint8_t *tex,
                                std::size_t tex_length, int slot, velk_xpalette_copy *out, int max);
// The rig from the mesh file's node list and the command list: the number of
// nodes (their rows in nodes), or 0; the rig writes and their count.
int velk_extract_rig(const std::uint8_t *exe, std::size_t exe_length, const std::uint8_t *tex,
                     std::size_t tex_length, int slot, const std::uint8_t *mesh_nodes, std::size_t mesh_length,
                     const std::uint32_t *commands, int command_count, velk_xrig_node nodes[64],
                     velk_xrig_write *writes, int max, int *write_count);
int velk_extract_attack(const std::uint8_t *exe, std::size_t exe_length, const std::uint8_t *tex,
                        std::size_t tex_length, int slot, velk_xattack *out);

// Why the last extractor's run of game code ended without returning (an
// interpreter error, or the step limit), or "" when none did.
const char *velk_extract_dancer_failure();

// The first address of the slot's own routines and attack art that the
// current edition's map lacks for the calling thread's slot, or 0.
std::uint32_t velk_extract_dancer_missing(int slot);
