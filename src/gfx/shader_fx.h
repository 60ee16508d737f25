// Shader effects: the Lua descriptions of scene and screen effects in the
// engine's and the mods' `shaders` folders, their Vulkan builds, the player's
// choices kept in shaders.txt, and the hand-over to the attached back end.
#pragma once

#include <cstdint>

struct velk_gl;
struct velk_vk;

constexpr int VELK_SHADER_MAX = 24;
constexpr int VELK_SHADER_PARAMS = 8;
constexpr int VELK_SHADER_VALUES = 8;

enum velk_shader_stage : int {
    VELK_SHADER_SHADE = 0,
    VELK_SHADER_POST = 1,
    VELK_SHADER_SCREEN = 2,
};

struct velk_shader_param {
    char id[24];
    char label[40];
    std::int32_t value_count; // 1..8
    float values[VELK_SHADER_VALUES];
    char value_labels[VELK_SHADER_VALUES][16];
    std::int32_t default_index;
};

struct velk_shader_def {
    char file[24]; // the description's name without ".lua": the key in shaders.txt
    char name[40];
    char description[160];
    std::int32_t param_count;
    velk_shader_param params[VELK_SHADER_PARAMS];
    char *glsl[3];              // shade, post, screen (owned, or null)
    std::uint32_t *spirv[3];    // the Vulkan builds of the same stages (owned, or null)
    std::int32_t spirv_words[3];
};

// What the OpenGL back end gets: the stages' texts and the chosen values.
struct velk_shader_stages {
    const char *shade, *post;
    std::int32_t param_count;
    const char *param_ids[VELK_SHADER_PARAMS];
    float values[VELK_SHADER_PARAMS];
    const char *screen;
};

// What the Vulkan back end gets: the stages' SPIR-V words and the values.
struct velk_shader_builds {
    const std::uint32_t *shade, *post, *screen;
    std::int32_t shade_words, post_words, screen_words;
    std::int32_t param_count;
    float values[VELK_SHADER_PARAMS];
};

// 1 when the definition is a screen effect (it has a screen stage).
int velk_shader_is_screen(const velk_shader_def *d);

// Rescans every shaders folder (the engine scripts' and each mod's), reads
// shaders.txt; the number of definitions.
int velk_shaders_scan();
// Scans the given folders (each holding a "shaders" folder) in order: later
// ones replace earlier ones' effects of the same file name.
int velk_shaders_scan_dirs(const char *const *dirs, int count);
const velk_shader_def *velk_shaders_get(int n);
int velk_shaders_count();
int velk_shaders_current_of(int slot);
void velk_shaders_choose(int n);
void velk_shaders_choose_off(int slot);
int velk_shaders_param_of(int slot, int i);
void velk_shaders_set_param_of(int slot, int i, int v);
// Hands what changed to the back end (OpenGL first when both are given) and
// the effect clock in seconds; called once a main-loop iteration.
void velk_shaders_sync(velk_gl *gl, velk_vk *vk, double seconds);
void velk_shaders_forget_backend();
std::uint32_t velk_shaders_fold(std::uint32_t hash);
// The page's status: a back end that runs effects is attached; it is Vulkan
// alone; the OpenGL back end runs ES 2.0.
int velk_shaders_runnable();
int velk_shaders_vulkan_only();
int velk_shaders_es2();
// Frees every definition and forgets the choices (shutdown and tests).
void velk_shaders_clear();

// Vulkan builds: the FNV-1a hash of a stage text (carriage returns skipped),
// and the checked reading of a build file into a definition (1 when it
// attached a build to every stage; 0 leaves the definition without builds).
std::uint32_t velk_shader_text_hash(const char *text);
int velk_shader_build_read(velk_shader_def *d, const unsigned char *data, std::int64_t size);

// Builds the Vulkan builds of `dir`/shaders's effects with the SPIR-V
// compiler `tool` (glslc); the number built, 0 with no effects, -1 when it
// cannot build (told through `report` with 0 for a warning).
int velk_shaders_build_vulkan(const char *tool, const char *dir, void (*report)(void *user, int level, const char *text),
                              void *user);
