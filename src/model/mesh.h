// The scene's one model record: console model data kept in place with its node
// tree, shade records and vertex imports, glTF geometry, and the faces walk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/fixed.h"
#include "util/vecmat.h"

constexpr int VELK_MESH_NODES = 128;
constexpr int VELK_MESH_SLOTS = 24;     // primitive kinds, slot codes 0x8c..0xba
constexpr int VELK_MESH_IMPORTS = 256;  // import slots a node
constexpr int VELK_MESH_MORPHS = 128;

// What a node block holds.
enum velk_mesh_kind : std::int32_t {
    VELK_NODE_EMPTY = 0,
    VELK_NODE_MESH = 1,
    VELK_NODE_INSTANCE = 2,
    VELK_NODE_POINTS = 3,
    VELK_NODE_SHADOW = 4, // a body shadow piece
};

struct velk_mesh_node {
    std::int32_t index;
    std::int32_t parent, next, child, next_root; // -1 none
    std::int32_t kind;                           // velk_mesh_kind
    std::int32_t link;                           // instance: the node whose mesh it draws; else -1
    std::uint32_t block, body_size, xform;       // offsets in the model data and the body's size
    std::int16_t rot[3];                         // 4096ths of a turn
    std::int32_t scale[3];                       // 4096 = 1.0
    std::int32_t trans[3];
    velk_mat4 rest;                              // the float rest matrix
};

// One primitive array of a mesh block.
struct velk_mesh_slot {
    std::uint32_t offset; // in the model data
    std::int32_t count;
    std::int32_t stride;
};

// The layout of a kind-1 node's mesh block.
struct velk_mesh_part {
    std::uint32_t verts; // the vertex array's offset
    std::int32_t vert_count;
    std::int32_t export_count, import_count;
    std::uint32_t *exports; // owned copies (at least one element each)
    std::uint32_t *imports;
    velk_mesh_slot slots[VELK_MESH_SLOTS]; // in slot-code order
    std::uint32_t end;
    // The shade groups, plain ones first (read for the shade records).
    std::uint32_t shades;
    std::int32_t plain_groups, squared_groups;
};

// A normal with its colour: 4096 = unit length; colour r, g, b from the low
// byte up; the squaring count of a squared group (0 for plain groups).
struct velk_shade_rec {
    std::int16_t nx, ny, nz;
    std::uint32_t colour;
    std::uint8_t sqr;
    std::int16_t node;
};

// A vertex named by its node and index there; -1, -1 for none.
struct velk_vertex_ref {
    std::int32_t node;
    std::int32_t vertex;
};

// A triangle of a mesh built from glTF (or a custom stage's geometry).
struct velk_gltf_face {
    std::int32_t node;
    std::int32_t corner_pose[3];
    float pos[3][3];
    std::int32_t shade[3]; // -1 none
    float u[3], v[3];
    std::int32_t texture_slot; // -1 none
    std::uint8_t r, g, b;
    std::int8_t blend;          // -1 opaque
    std::uint8_t double_sided;
    std::uint8_t skip;          // bit 0: not drawn (a shadow mesh's face)
    std::uint8_t flags;         // bit 0: a floor face (drawn at the far depth)
};

struct velk_skin_blend {
    std::int32_t count; // joints, at most 4
    std::int32_t joints[4];
    float weights[4];
    velk_mat4 inv_bind[4];
};

struct velk_morph_delta {
    std::int32_t vertex;
    std::uint16_t target;
    float dx, dy, dz;
};

struct velk_mesh {
    const std::uint8_t *data; // not owned: the archive keeps it
    std::size_t length;
    std::int32_t node_count;
    velk_mesh_node nodes[VELK_MESH_NODES];
    velk_mesh_part parts[VELK_MESH_NODES];
    std::int32_t part_count; // mesh nodes
    std::int32_t order[VELK_MESH_NODES];
    std::int32_t order_count;
    velk_gte_matrix gte_scaled[VELK_MESH_NODES];
    velk_gte_matrix gte_unscaled[VELK_MESH_NODES];
    std::int32_t gte_scale[VELK_MESH_NODES][3];
    float scale;
    velk_vertex_ref *import_table; // node_count x 256, or null
    velk_shade_rec *shades;
    std::int32_t shade_count;
    std::int32_t shade_capacity;
    std::uint8_t gltf;
    // Meshes from glTF.
    velk_gltf_face *tris;
    std::int32_t tri_count;
    velk_mat4 *locals; // one a node
    std::int16_t (*points)[3];
    std::int32_t point_count;
    std::int32_t point_start[VELK_MESH_NODES];
    std::int32_t node_points[VELK_MESH_NODES];
    velk_skin_blend *blends;
    std::int32_t blend_count;
    std::int32_t morph_count;
    float morph_default[VELK_MESH_MORPHS];
    velk_morph_delta *morphs;
    std::int32_t morph_delta_count;
    std::int32_t shadow_face_count;
    std::int32_t vertex_count; // glTF vertices (shade records a vertex)
    std::int32_t head_node, chest_node; // glTF bodies: the head joint and the joint it hangs from
    std::int32_t head_source;           // the head's node in the glTF file
};

// Raised by every load, build and free; caches of mesh data compare it.
extern std::uint32_t velk_mesh_generation;

// The texture binding of a faces walk.
enum velk_texmap_flags : std::uint32_t {
    VELK_TEXMAP_STAGE = 1,
};

struct velk_tex_origin {
    std::int16_t u, v;
};

struct velk_face_texmap {
    std::uint32_t flags;              // velk_texmap_flags
    std::int32_t default_id;          // dancers
    std::int32_t slot_count;
    const std::int32_t *ids;          // by slot, or null
    const velk_tex_origin *origins;   // by slot (stages), or null
    std::int32_t slot1_id, slot2_id;  // dancers
};

// Colour modes of a face.
enum velk_face_colour : std::int32_t {
    VELK_FACE_LIT = 1,   // per-corner shade records
    VELK_FACE_FIXED = 2, // the face's colour
};

// One face as the walk hands it over.
struct velk_mesh_face {
    std::int32_t node;
    std::int32_t slot;      // primitive kind 0x8c..0xba; 0 for glTF triangles
    std::int32_t number;    // index in its kind's array (the triangle list for glTF)
    std::int32_t companion; // 1: a record made beside the face
    std::int32_t corners;
    std::int32_t corner_node[4];
    float model[4][3];
    float posed[4][3];
    std::int32_t vertex[4]; // -1 for glTF
    std::uint8_t textured;
    float u[4], v[4];
    std::int32_t texture_slot; // -1 none
    std::int32_t texture_id;
    std::int32_t palette_row;
    std::int32_t blend; // -1 opaque
    std::int32_t colour_mode;
    std::int16_t shade[4];
    std::uint8_t colour[3];
    std::uint8_t double_sided;
    std::int32_t gltf_shade[3];
    std::int8_t depth_corners[2];
    std::uint8_t flags; // bit 0: a floor face (glTF and custom geometry only)
};

using velk_mesh_face_fn = void (*)(const velk_mesh_face *face, void *user);

// Loads console model data with the dancer body's scale 0.375; 1 or 0.
int velk_mesh_load(velk_mesh *mesh, const void *data, std::size_t length);
// Loads console model data; the scale multiplies the roots' scale only (root
// translations are always 0.375). 1, or 0 on bad data.
int velk_mesh_load_scaled(velk_mesh *mesh, const void *data, std::size_t length, float scale);
// Appends node n to its parent's child list, or a root to the next-root chain
// after *root_tail (when it names a node); *root_tail then becomes n.
void velk_mesh_link_node(velk_mesh_node *nodes, int n, int *root_tail);
// Frees the record's own buffers (never the model data) and clears it.
void velk_mesh_free(velk_mesh *mesh);

// Node's own vertex i as x | y << 16 | z << 32 (16 bits each); 0 when bad.
std::uint64_t velk_mesh_vert(const velk_mesh *mesh, int node, int i);
std::uint32_t velk_mesh_shade_colour(const velk_mesh *mesh, int i);
void velk_mesh_shade_raw(const velk_mesh *mesh, int i, std::int32_t out[3]);
int velk_mesh_shade_node(const velk_mesh *mesh, int i);
int velk_mesh_shade_sqr(const velk_mesh *mesh, int i);
// The k-th root (node 0 first), -1 past the chain.
int velk_mesh_root_node(const velk_mesh *mesh, int k);
// Copies up to max marker points (x, y, z, w) of a kind-3 node and returns
// its point count; 0 for any other node.
int velk_mesh_points(const velk_mesh *mesh, int node, std::int16_t (*out)[4], int max);
// The node's local transform (the identity for a bad node).
velk_mat4 velk_mesh_local(const velk_mesh *mesh, int node);
// Hands every face to the callback (may be null) and returns the records
// produced. poses (by pose index), texmap and hidden (bit 0: skip) may be null.
int velk_mesh_faces(const velk_mesh *mesh, const velk_mat4 *poses, const velk_face_texmap *texmap,
                    const std::uint8_t *hidden, velk_mesh_face_fn callback, void *user);
// The highest texture slot of a disc mesh's textured faces (0 when none).
int velk_mesh_char_materials(const velk_mesh *mesh);
// Pose matrices a mesh needs: its nodes, then a glTF mesh's skin blends.
int velk_mesh_pose_count(const velk_mesh *mesh);
// Fills poses[node count + i] with skin blend i of a glTF mesh.
void velk_mesh_blend_poses(const velk_mesh *mesh, velk_mat4 *poses);
// The point moved by pose index `index` (a node, or a glTF skin blend).
velk_vec3 velk_mesh_corner_point(const velk_mesh *mesh, const velk_mat4 *poses, int index, float x, float y,
                                 float z);

// Marks the second root's subtree, a byte per node (the middle argument is
// not read); returns the number marked.
int velk_char_hidden_nodes(const velk_mesh *mesh, const char *ignored, std::uint8_t *out);
// The node's and its descendants' fixed-point transforms (with scale) with the
// node turned about its X axis; marks (a byte per node) say which were written.
void velk_mesh_gte_hinge_x(const velk_mesh *mesh, int node, int angle, velk_gte_matrix *transforms,
                           std::uint8_t *marks);
