// Mod tools: the checker that reports what a mod folder holds and what is
// wrong with it, the packer of a mod folder into a zip, and the installer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extract/mods.h"

// A finding of the mod and model checks: level 1 information, 2 warning, 3
// error, and one line of text, whole at any length.
using velk_finding_fn = void (*)(void *user, int level, const char *text);

constexpr int VELK_MOD_CHECK_FILES = 2048;   // files a check looks at
constexpr int VELK_MOD_CHECK_PATH = VELK_MOD_PATH_MAX; // a relative path is shorter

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

// The check's load of a mod: the mod loaded as the game loads it at start-up
// and at a round's set-up, with the engine's scripts `scripts`. Every refusal and warning of the game's readers
// goes to report as a finding ("file:line: text", a file of the mod named
// by its path inside it), each file of the mod they read to used (its path
// inside the mod), and the stages and dancers the mod brings to *loaded.
// Models and rounds sit above the scripts, so the engine hands the checker
// its loader; until it does, the mod is said not to be loaded here.
struct velk_mod_loaded {
    int stages, dancers;
};
using velk_mod_used_fn = void (*)(void *user, const char *rel);
using velk_mod_loader_fn = int (*)(const char *dir, const char *scripts, velk_finding_fn report,
                                   velk_mod_used_fn used, void *user, velk_mod_loaded *loaded);
void velk_mod_check_set_loader(velk_mod_loader_fn fn);

// Checks the mod folder `dir` with the engine's script folder `scripts` (null
// or empty: the engine's own, as the game runs). Every finding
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
