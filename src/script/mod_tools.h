// Mod tools: the checker that reports what a mod folder holds and what is
// wrong with it, the packer of a mod folder into a zip, and the installer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extract/mods.h"

// A finding of the mod and model checks: level 1 information, 2 warning, 3
// error, and one line of text.
using velk_finding_fn = void (*)(void *user, int level, const char *text);

constexpr int VELK_MOD_CHECK_FILES = 2048;   // files a check looks at
constexpr int VELK_MOD_CHECK_PATH = VELK_MOD_PATH_MAX; // a relative path is shorter
constexpr int VELK_FINDING_TEXT = 400;       // a mod finding's text with its NUL

// What a check found, filled by velk_mod_check.
struct velk_mod_report {
    char name[64]; // from mod.vdat
    std::int32_t files, stages, dancers, data_files, scripts, textures, unused, errors, warnings;
};

// A [clips] row of a dancer file: a slot (a number or a slot label) and the
// name of one of the model's animations.
struct velk_clip_row {
    char slot[32];
    char anim[32];
};

// How a dancer's model stands in a battle: the dancer file's [dancer] unit
// (the model's units to the engine's) and scale (4096ths, the battle's
// placement of the dancer).
struct velk_model_stand {
    float unit;
    int scale;
    bool scale_given; // the file gives scale; else a dancer of its own's
    const char *head_joint; // [dancer] head_joint, or null
};

// The dancer model check (velk_model_check of the model library). Models sit
// above the scripts, so the engine hands the checker its model check; until
// it does, dancer models are reported as not checked.
using velk_model_check_fn = int (*)(const char *path, const velk_clip_row *rows, int row_count,
                                    const velk_model_stand *stand, velk_finding_fn report, void *user, int *slots);
void velk_mod_check_set_model_check(velk_model_check_fn fn);

// The stage mesh check (velk_model_check_stage of the model library): a
// custom stage's glTF model and its images read as the round reads them, at
// the definition's unit; refusals at level 3. Handed in as the model check;
// until it is, stage meshes are reported as not checked.
using velk_stage_check_fn = int (*)(const char *path, float unit, velk_finding_fn report, void *user);
void velk_mod_check_set_stage_check(velk_stage_check_fn fn);

// The size of the game's own texture that a replacement stands in for
// (textures/<archive>/<index>.png): 1 with it, 0 when the game data has no
// such texture, with what it has in its place in `missing` ("no texture 9 in
// A: its textures are ..." or "no archive A: ..."). The engine hands the
// checker this when it has game data to read; until it does, sizes are not
// checked.
using velk_texture_size_fn = int (*)(const char *archive, int index, unsigned *width, unsigned *height,
                                     char *missing, std::size_t missing_size);
void velk_mod_check_set_texture_size(velk_texture_size_fn fn);

// The content folder of the game data (its stages/<code>.vdat tables): a
// custom stage with a `base` is read over the disc stage's table as the
// load reads it. Null or "" for none: such stages are said to be unchecked.
void velk_mod_check_set_disc_tables(const char *dir);

// Checks the mod folder `dir` against the engine's script folder `scripts`
// (null or empty: modules are looked for in the mod alone). Every finding
// goes to report; the counts to *report_out. 1 when mod.vdat was read and the
// whole check ran, 0 otherwise (the caller's verdict is then "errors", as it
// is when the report counts errors).
int velk_mod_check(const char *dir, const char *scripts, velk_mod_report *report_out, velk_finding_fn report,
                   void *user);

// Packs the mod folder `dir` into the zip `zip` (no hidden names, at any
// depth). The number of files packed, or -1 with a sentence in err.
int velk_mod_pack(const char *dir, const char *zip, char *err, std::size_t err_size);

// Installs a mod's zip or folder (packed on the way) into `mods_dir`. 1 with
// the installed file's name in name, or 0 with a sentence in err.
int velk_mod_install(const char *path, const char *mods_dir, char *name, std::size_t name_size, char *err,
                     std::size_t err_size);
