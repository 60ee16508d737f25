// What the round set-up's sources share and no caller needs.
#pragma once

#include "round/setup.h"

struct velk_archive;

// Decodes an archive picture and uploads it: the texture id, 0 on failure.
velk_texture_id setup_upload_entry(velk_setup *setup, velk_archive *archive, int entry);
// The stage's part of a reset in place: its animation restarted, the script
// clip sets and floor-row override dropped, the panorama rewound.
void setup_restart_stage(velk_setup *setup);

struct velk_gltf_image;

// The folder of a path ("." without a '/'; at most 1000 characters kept).
int setup_folder_of(const char *path, char *out, std::size_t size);
// A model's image, stored in the file or read from "<folder>/<uri>", uploaded
// as an RGBA texture: its id with the size, 0 when it is no readable picture.
// Why a model's image did not load, as the end of a sentence ("is not a
// readable PNG or JPEG"; a PNG or JPEG of a kind the readers lack is named).
void setup_image_refusal(const velk_gltf_image *image, const char *folder, char *out, std::size_t size);
// The same for a picture file's bytes (null when it could not be read).
void setup_picture_refusal(const void *bytes, std::size_t size, char *out, std::size_t out_size);
velk_texture_id setup_model_image(velk_setup *setup, const velk_gltf_image *image, const char *folder, int *width,
                                  int *height);
// Frees a custom stage's baked animation.
void setup_free_baked(velk_setup *setup);
