// A disc folder turned into one .velkpak: archives split into their entries,
// overlays, movies and songs coded losslessly, boot files and content tables.
#pragma once

#include <cstddef>

// Option bits of velk_disc_pack.
constexpr unsigned VELK_DISC_PACK_FLAC_TRACKS = 1u; // every XA track also as FLAC under audio/music/
constexpr unsigned VELK_DISC_PACK_FAST = 2u;        // plain CDS1 movies, songs without a trained model

// Progress: the stage (0 graphics and sounds, 1 movies, 2 songs, 3 finishing),
// the total done in thousandths, and 1000.
using velk_disc_pack_progress = void (*)(void *user, int stage, int done, int total);

// Packs the disc folder `folder` into `pack_path`: 0 when every entry was
// written, 1 on any failure (logged; the pack may still have been finished,
// and the caller removes it). Memory that ran out on the way (the heap's
// refusals rose) is a failure.
int velk_disc_pack(const char *folder, const char *pack_path, unsigned options, velk_disc_pack_progress progress,
                   void *user);

// The names in a folder that do not begin with '.', those ending in `suffix`
// only when one is given, sorted in byte order; null with *count 0 when the
// folder cannot be read. Freed with velk_disc_free_names.
char **velk_disc_list_dir(const char *folder, const char *suffix, int *count);
void velk_disc_free_names(char **names, int count);
