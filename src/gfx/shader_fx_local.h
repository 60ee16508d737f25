// What the shader-effect files share: the module's state (definitions, the
// two slots' choices, the change counter and the back end last synchronised).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/shader_fx.h"

struct velk_shader_slot {
    std::int32_t chosen = -1;
    std::int32_t values[VELK_SHADER_PARAMS] = {};
    std::int32_t sent = -1; // the definition last sent to the back end
};

struct velk_shader_state {
    velk_shader_def defs[VELK_SHADER_MAX] = {};
    std::int32_t count = 0;
    velk_shader_slot slots[2];
    std::uint32_t changes = 1, synced = 0;
    const void *backend = nullptr;
    std::uint8_t runnable = 0, vulkan_only = 0, es2 = 0;
};

extern velk_shader_state g_shaders;

int shader_nearest(const velk_shader_param *p, double v);
void shader_builds_drop(velk_shader_def *d);
// The "<name>.lua" files of a shaders folder by base name (at most 48), sorted.
int shader_list_dir(const char *shaders_dir, std::vector<std::string> *names);
// One description of a shaders folder into `d` (its build too with
// with_build); 0, logged, when it is not an effect.
int shader_load_def(const char *dir, const char *name, velk_shader_def *d, int with_build);
void shader_def_free(velk_shader_def *d);
