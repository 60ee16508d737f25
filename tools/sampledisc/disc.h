// The sample disc generator's parts: the boot executable with its tables,
// the archives, the XA songs and movies, and the whole disc with its
// manifest, written into one folder.
#pragma once

#include <string>
#include <vector>

#include "sampledisc/bytes.h"
#include "sampledisc/design.h"
#include "sampledisc/exe_writer.h"
#include "sampledisc/iso_writer.h"

// Text of the manifest (a .vdat table), grown section by section.
struct sd_manifest {
    std::string text;
};
void sd_manifest_printf(sd_manifest *m, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// The executable's tables at their PAL addresses, the file and its ELF copy.
constexpr std::uint32_t SD_EXE_END = 0x80070000;
struct sd_exe_build {
    sd_bytes file;
    sd_bytes elf;
    std::vector<sd_symbol> symbols;
    int alt_volume[SD_STAGES]; // what the stage volume routine answers for each stage
};
bool sd_build_exe(const char *note, sd_exe_build *out, std::string *reason);

// The game code: the executable's routines and the tables pointing at the
// overlays' routines (false when the linked code is missing or overlaps);
// the dancers' and stages' overlay entries (empty when they do not fit);
// the BIN1 overlays, added to the list.
bool sd_exe_guest(sd_exe *exe);
sd_bytes sd_dancer_overlay(int dancer);
sd_bytes sd_stage_overlay(int stage);
bool sd_build_overlays(std::vector<sd_iso_file> *files, sd_manifest *m, std::string *reason);

// The archives: stages, dancers' texture and mesh files, the common ones.
// Each adds its files to the list and its rows to the manifest.
bool sd_build_archives(std::vector<sd_iso_file> *files, sd_manifest *m, std::string *reason);

// The other PAL languages: a copy of every file whose path carries the
// English letter, under the language's letter (the front end's archive with
// the language's menu words); the [languages] rows name each copy, its
// English file and whether the bytes are the same.
extern const char SD_LANG_LETTERS[SD_LANGS + 1];
std::string sd_lang_path(const std::string &path, int lang); // "" for a path of no language
sd_bytes sd_picture_tim(const sd_picture &p);
sd_bytes sd_front_archive(int lang);
bool sd_build_languages(std::vector<sd_iso_file> *files, sd_manifest *m, std::string *reason);

// The XA songs and test tracks and the STR movies, as raw sectors.
bool sd_build_media(std::vector<sd_iso_file> *files, sd_manifest *m, std::string *reason);

// The whole disc into folder: the PAL image and tree, the NTSC-U and
// Japanese boot-file variants, the ELF copy and the manifest (last).
bool sd_build_disc(const char *folder, std::string *reason);
