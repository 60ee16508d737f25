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

// The folder of a path ("." without a '/'), whole.
std::string setup_folder_of(const char *path);
// A model's image uploaded as an RGBA texture: stored in the model file at
// `model`, or the file its URI names in the model's folder. Its id with the
// size, or 0 after a refusal said of `who` (the model and "image N" for a
// picture stored in it or a file it names that is missing, else the
// picture's own file).
velk_texture_id setup_model_image(velk_setup *setup, const velk_gltf_image *image, const char *model, int index,
                                  const char *who, int *width, int *height);
// A picture file uploaded as an RGBA texture, or 0 after a refusal of it said of `who`.
velk_texture_id setup_picture_file(velk_setup *setup, const char *path, const char *who, int *width, int *height);
// Frees a custom stage's baked animation.
void setup_free_baked(velk_setup *setup);
