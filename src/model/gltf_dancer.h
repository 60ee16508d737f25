// Dancers from glTF: a read model turned into the mesh and the 84 clip slots
// the engine animates, the slot vocabulary and its name rules and fall-backs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/anim.h"
#include "model/gltf.h"
#include "model/mesh.h"

constexpr int VELK_DANCER_JOINTS = 128;
constexpr int VELK_DANCER_VERTICES = 65536;
constexpr int VELK_DANCER_BLENDS = 8192;

// The caller's options; a null pointer means every default.
struct velk_dancer_gltf_opts {
    float scale;        // the model unit; 0 or less means 1
    std::uint8_t smooth; // 1: blended skinning, else rigid
    const std::int32_t *texture_slots; // by image index (-1 none), or null
    const std::int32_t *texture_widths, *texture_heights; // by image index, or null (1)
    std::int32_t slots[VELK_CLIP_SLOTS]; // the animation chosen for each slot, -1 none
    const char *head_joint; // the head joint's name, or null: the first joint named "head", else the highest
};

// Builds the dancer's mesh and clips from a read model (only read; the caller
// frees it). 1, or 0 with one sentence in message and both records freed.
int velk_dancer_from_gltf(velk_mesh *mesh, velk_anim *anim, const velk_gltf *gltf, const velk_dancer_gltf_opts *opts,
                          char *message, std::size_t message_size);
// Completes an 84-entry table of animation indices in place: entries of 0 or
// more stay; the others take the model's named animations and the fall-backs.
void velk_dancer_gltf_slots(const velk_gltf *gltf, std::int32_t *slots);
