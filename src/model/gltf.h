// glTF 2.0 binary models read from memory into one self-contained record, with
// every accessor converted to floats; channel sampling and TRS matrices.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int VELK_GLTF_NAME = 64;   // names: 63 characters and the terminator
constexpr int VELK_GLTF_URI = 256;
constexpr int VELK_GLTF_MIME = 32;
constexpr int VELK_GLTF_SYNC = 16;
constexpr int VELK_GLTF_EVENTS = 32;
// Nodes the reader makes of a file's GPU instances (EXT_mesh_gpu_instancing), at most.
constexpr int VELK_GLTF_INSTANCES = 1024;
// What the reader read otherwise than a renderer would, or chose how to
// read: at most this many notes a file, each a sentence of this size.
constexpr int VELK_GLTF_NOTES = 16;
constexpr int VELK_GLTF_NOTE = 320;

// What an animation channel drives.
enum velk_gltf_path : std::int32_t {
    VELK_GLTF_TRANSLATION = 0,
    VELK_GLTF_ROTATION = 1,
    VELK_GLTF_SCALE = 2,
    VELK_GLTF_WEIGHTS = 3,
};

enum velk_gltf_interp : std::int32_t {
    VELK_GLTF_LINEAR = 0,
    VELK_GLTF_STEP = 1,
    VELK_GLTF_CUBIC = 2,
};

enum velk_gltf_alpha : std::int32_t {
    VELK_GLTF_OPAQUE = 0,
    VELK_GLTF_MASK = 1,
    VELK_GLTF_BLEND = 2,
};

struct velk_gltf_node {
    char name[VELK_GLTF_NAME];
    std::int32_t parent; // -1 none
    std::int32_t mesh, skin; // as given, -1 when absent
    std::int32_t weight_count;
    float *weights;
    float matrix[16]; // local transform, column-major
    float translation[3], rotation[4], scale[3]; // rotation x, y, z, w
};

struct velk_gltf_prim {
    std::int32_t vertex_count;
    float *positions; // 3 a vertex
    float *texcoords; // 2 a vertex, or null
    float *colours;   // 4 a vertex, or null
    float *normals;   // 3 a vertex, or null
    std::uint16_t *joints; // 4 a vertex, or null
    float *weights;        // 4 a vertex, or null
    std::int32_t target_count;
    float **targets; // per target 3 position deltas a vertex, or null
    std::int32_t index_count;
    std::int32_t *indices;
    std::int32_t material; // -1 none
};

struct velk_gltf_mesh {
    char name[VELK_GLTF_NAME];
    std::int32_t prim_count;
    velk_gltf_prim *prims; // at least one slot
    std::int32_t weight_count;
    float *weights;
};

struct velk_gltf_material {
    char name[VELK_GLTF_NAME];
    float base_colour[4];
    std::int32_t image;      // -1 none
    std::int32_t alpha_mode; // velk_gltf_alpha
    std::uint8_t double_sided;
};

struct velk_gltf_image {
    char uri[VELK_GLTF_URI]; // a file beside the model; empty when the data is inside
    char mime[VELK_GLTF_MIME];
    std::uint8_t *data; // owned, or null when the image names a file
    std::size_t size;
};

struct velk_gltf_skin {
    char name[VELK_GLTF_NAME];
    std::int32_t joint_count;
    std::int32_t *joints;  // node indices
    float *inverse_bind;   // 16 a joint, column-major
    std::int32_t skeleton; // -1 none
};

struct velk_gltf_channel {
    std::int32_t node;
    std::int32_t path;          // velk_gltf_path
    std::int32_t interpolation; // velk_gltf_interp
    std::int32_t key_count;
    std::int32_t components;    // a key's value: 3, 4 or the morph weight count
    float *times;
    float *values; // cubic spline: in-tangent, value, out-tangent a key
};

struct velk_gltf_anim {
    char name[VELK_GLTF_NAME];
    std::int32_t channel_count;
    velk_gltf_channel *channels; // at least one slot
    float duration;              // seconds: the latest last key time
    // From "extras": -1 absent, 0 false, 1 true, else the number.
    std::int32_t frames, rate, phase, no_wrap, hold;
    std::int32_t sync_count;
    std::int16_t sync[VELK_GLTF_SYNC];
    std::int32_t event_count;
    std::int16_t events[VELK_GLTF_EVENTS][3]; // type, frame, argument
};

// Everything is owned by the record; velk_gltf_free releases it.
struct velk_gltf {
    std::int32_t node_count, mesh_count, material_count, image_count, skin_count, anim_count;
    velk_gltf_node *nodes;
    velk_gltf_mesh *meshes;
    velk_gltf_material *materials;
    velk_gltf_image *images;
    velk_gltf_skin *skins;
    velk_gltf_anim *anims;
    std::int32_t root_count;
    std::int32_t *roots; // at least one slot; not checked against the node count
    // Primitives that give a vertex more than four joints (JOINTS_1): only
    // the first set is read.
    std::int32_t extra_joint_sets;
    // Nodes made of the instances of EXT_mesh_gpu_instancing: the last ones,
    // each a child of the node that listed it, which keeps no mesh of its own.
    std::int32_t instance_nodes;
    // Notes for the one who made the file (level 1 told, 2 drawn otherwise
    // than the file says), each naming the fix; velk_gltf_say_notes says them.
    std::int32_t note_count;
    std::int32_t note_level[VELK_GLTF_NOTES];
    char (*notes)[VELK_GLTF_NOTE];
};

// Reads a .glb held in memory into *out (zeroed first). 1, or 0 with one
// sentence in message (when given) and *out empty again. Nothing of data is
// referenced afterwards.
int velk_gltf_read(velk_gltf *out, const void *data, std::size_t length, char *message, std::size_t message_size);
// Releases every array and zeroes the counts; a zeroed or freed record is fine.
void velk_gltf_free(velk_gltf *gltf);
// Says the record's notes as refusals (util/refusal.h) of the innermost
// scope: the game's loaders and the model check say them alike.
void velk_gltf_say_notes(const velk_gltf *gltf);

// The channel's value at `time` seconds: `components` floats into out.
void velk_gltf_sample(const velk_gltf_channel *channel, float *out, float time);
// A local matrix (16 floats, column-major) from a translation, a rotation
// quaternion (x, y, z, w; used as given) and a scale.
void velk_gltf_trs_matrix(float out[16], const float translation[3], const float rotation[4], const float scale[3]);
