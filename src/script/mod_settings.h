// Mods' own settings (a choice among texts or a number in a range, declared
// in a mod's data/settings.vdat, kept in mod_settings.txt) and velk.settings.
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;
struct vdat_file;

constexpr int VELK_MODSETTINGS_MAX = 64;
constexpr int VELK_MODSETTING_CHOICES = 8;

// One mod setting. The record is hashed whole (velk_modsettings_fold): it
// has no padding and is zeroed before it is filled.
struct velk_modsetting_rec {
    char name[64];  // "<mod>.<setting>", lower case, blanks as "_"
    char label[40];
    char choices[VELK_MODSETTING_CHOICES][16];
    std::int32_t choice_count; // 0 for a range
    std::int32_t lo, hi, step;
    std::int32_t default_value;
    std::int32_t value;
};

// The loaded setting of that full name (names without "." are never mod
// settings), or null. The first call loads every mod's settings and
// mod_settings.txt.
const velk_modsetting_rec *velk_modsetting(const char *name);
// Clamps the value to lo .. hi, snaps it down to lo + k x step and stores
// it; 1 when the value changed (the settings are then due to be saved).
int velk_modsetting_set(const char *name, int value);
// Writes mod_settings.txt atomically when a setting changed since the last
// save; 1 when the file is up to date, 0 when it could not be written (it is
// tried again at the next save).
int velk_modsettings_save();
// Continues a 32-bit FNV-1a hash over the setting count and every loaded
// setting record.
std::uint32_t velk_modsettings_fold(std::uint32_t hash);
// Reads the [setting] section `section` of mod `mod`'s data/settings.vdat
// into *out (zeroed first) as the game loads it: 1, or 0 when the game
// refuses it. Its warnings (level 2) and the refusal (level 3) go to report,
// one line each naming the file and line.
int velk_modsetting_read(const vdat_file *f, int section, const char *mod, velk_modsetting_rec *out,
                         void (*report)(void *user, int level, const char *text), void *user);
// Loads the mods' settings and mod_settings.txt unless they are loaded (the
// content load does, so that what it refuses is said at start-up).
void velk_modsettings_ensure();
// Forgets everything loaded; the next use loads again.
void velk_modsettings_reset();

// Registers velk.settings.get in a Lua state (once a state).
void velk_settings_api_install(lua_State *L);

// How the option pages give an engine setting's value as they show it (a
// choice index from 0, or the number): 1 with *value set, 0 when they have
// no settings record. The option pages install it; until they do, scripts
// read nil for the engine's settings.
typedef int (*velk_engine_setting_fn)(const char *name, int *value);
void velk_settings_api_set_engine(velk_engine_setting_fn fn);
// 1 when `name` is one of the engine settings that scripts may read.
int velk_settings_api_readable(const char *name);
