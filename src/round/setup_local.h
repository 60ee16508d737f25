// What the round set-up's sources share and no caller needs.
#pragma once

#include <string>

#include "round/setup.h"

struct velk_archive;

// Decodes an archive picture and uploads it: the texture id, 0 on failure.
velk_texture_id setup_upload_entry(velk_setup *setup, velk_archive *archive, int entry);
// The stage's part of a reset in place: its animation restarted, the script
// clip sets and floor-row override dropped, the panorama rewound.
void setup_restart_stage(velk_setup *setup);

struct velk_gltf_image;
struct velk_gltf;

// The folder of a path ("." without a '/'), whole.
std::string setup_folder_of(const char *path);
// A model's image uploaded as an RGBA texture: stored in the model file at
// `model`, or the file its URI names in the model's folder. Its id with the
// size, or 0 after a refusal said of `who` (the model and "image N" for a
// picture stored in it or a file it names that is missing, else the
// picture's own file).
velk_texture_id setup_model_image(velk_setup *setup, const velk_gltf_image *image, const char *model, int index,
                                  const char *who, int *width, int *height);
// A model's pictures and how its texture coordinates map onto them, by
// image index: the picture slot (-1 when not uploaded) and the factors that
// take a glTF coordinate (0..1 across the picture) to the renderer's texels,
// the picture's width and height. Dancers and stages map through this one
// rule.
constexpr int SETUP_MODEL_IMAGES = 64; // images of a model looked at
struct setup_model_maps {
    std::int32_t slots[SETUP_MODEL_IMAGES];
    std::int32_t widths[SETUP_MODEL_IMAGES], heights[SETUP_MODEL_IMAGES];
    float u_scales[SETUP_MODEL_IMAGES], v_scales[SETUP_MODEL_IMAGES];
};
// Uploads the model's pictures in order while *count (the slots in use) is
// below `limit` (a warning said of `who` then stops them); `place` puts an
// uploaded picture in the next slot and returns that slot.
void setup_model_images(velk_setup *setup, const velk_gltf *gltf, const char *model, const char *who, const int *count,
                        int limit, int (*place)(velk_setup *setup, void *user, velk_texture_id id), void *user,
                        setup_model_maps *maps);
// A picture file uploaded as an RGBA texture, or 0 after a refusal of it said of `who`.
velk_texture_id setup_picture_file(velk_setup *setup, const char *path, const char *who, int *width, int *height);
// Frees a custom stage's baked animation.
void setup_free_baked(velk_setup *setup);
