// Custom stages: the custom_stages.lua files of the mods and the engine
// merged into one table of definitions, and single definitions read natively.
#pragma once

#include <cstddef>
#include <cstdint>

struct velk_script;

constexpr int VELK_CUSTOM_CAMERAS = 24;
constexpr int VELK_CUSTOM_CAMERA_RECORDS = 512;

// A definition as native code reads it.
struct velk_custom_stage {
    char mesh[1024];          // the model file, or empty
    char dir[1024];           // the definition's folder (the mesh's, when it has one)
    float unit;               // world units of the model
    std::uint8_t has_behaviours;
    char music[1024];         // a path, an "@" song or a path as given; empty for none
    std::uint8_t no_base;     // no disc stage under it
    std::uint8_t has_geometry; // a geometry function builds it
    std::uint8_t builtin;     // the engine's DEBUG stage
    char animation[64];
    char select_image[1024];
    char file[1100];          // the definitions file that gave it
};

// Pushes the merged definitions table of the record's state: built on first
// use in each state (VELK_CUSTOM_STAGES alone when set, else the mods'
// custom_stages.lua in priority order and then the engine's, with DEBUG
// from stages/debug/stage.lua) and kept in its registry. Always pushes one
// table; 0 when it had to be an empty one because the merge failed.
int velk_custom_stage_push_defs(velk_script *s);
// The definition's folder: its `_dir`, else the folder of the first
// definitions file, else "."; a buffer of this module that the next call
// overwrites.
const char *velk_custom_stage_dir_in(velk_script *s, const char *name);
// Pushes the definition's `behaviours` value, or nil: always one value.
void velk_custom_stage_push_behaviours(velk_script *s, const char *name);
// A file a definition names, as a path: a value beginning with "/" as it
// is, else the definition's folder, "/" and the value. For a definition of a
// mod, only names inside the mod's folder are given (others are logged and
// give 0 with an empty path).
int velk_custom_stage_file(velk_script *s, const char *name, const char *value, char *buf, std::size_t size);

// The content runtime's definition of `name` into rec (zeroed first); 0
// without a runtime, for a null name or one not defined (rec untouched).
int velk_custom_stage_get(const char *name, velk_custom_stage *rec);
// The stage's cameras packed for the round set-up (velk_free), with their
// size in bytes; null when it has no usable camera.
unsigned char *velk_custom_stage_camera(const char *name, std::size_t *size);
// The stage's picture files: the count written (up to capacity).
int velk_custom_stage_images(const char *name, char (*paths)[1024], int capacity);
// The stage's sounds: cue ids, files and volumes 0..127; the count written.
int velk_custom_stage_sounds(const char *name, std::uint16_t *cues, char (*paths)[1024], int *volumes, int capacity);
