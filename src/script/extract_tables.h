// The content extraction's top: the disc turned once into the engine's shared
// content tables (stages, dancers, moves, music, edition and version) and
// the language folder, in the .vdat text form the content loader reads.
#pragma once

#include <cstdint>
#include <cstdio>

#include "extract/extract_stage.h"

struct velk_assets;
struct velk_exe;

constexpr int VELK_CONTENT_VERSION = 97;

// The shared tables into `out`, then the voice/data language's folder
// (<out>/language-<letter>): 1 when both were written, else 0.
int velk_content_extract(velk_assets *store, const char *out);
// The shared tables and rules.vdat: 1 when every one was written, else 0
// after a warning naming the stop. The version table is written last, and
// an old one is removed first, so a stopped extraction is never current.
int velk_content_extract_shared(velk_assets *store, const char *out);

// The reads of one extraction, counted from its start. Whole while no file
// of the disc that is there failed to read (the store counts them) and
// the heap refused nothing: a file that did not come is never taken for one
// the disc lacks, and a routine that ran short of memory never for one that
// found nothing.
struct velk_extract_reads {
    const velk_assets *store;
    std::uint32_t errors;
    std::uint64_t refused;
};
velk_extract_reads velk_extract_reads_begin(const velk_assets *store);
// 1 while whole; else 0 after an error line naming `what` (where it was seen).
int velk_extract_reads_whole(const velk_extract_reads *r, const char *what);

// One of the 24 charts (12 stages, then their alternates).
struct velk_xchart {
    std::int32_t start_tick, total_ticks, beats, packed;
    std::uint16_t codes[64];
    std::int32_t count;
};
void read_chart(const velk_exe *exe, int index, velk_xchart *chart);

// <dir>/version.vdat and <dir>/edition.vdat; 1 when written and closed.
int write_version(const char *dir);
int write_edition(const char *dir);
// <dir>/music.vdat from the song table; 1 when written and closed.
int extract_music(const velk_exe *exe, const char *dir);

// Writes a light set section, and a section of page-state rows.
void bd_lights(FILE *file, const char *name, const char *comment, const velk_xlight_set *set);
void bd_opt_states(FILE *file, const char *name, const std::uint16_t (*rows)[4], int count);
