// The content load: the content folder made current from the game pack or
// the disc, its versions and data check, and the load that publishes it.
#pragma once

#include <cstddef>

#include "game/content.h"

struct lua_State;
struct velk_assets;
struct velk_pack;

// This engine's content version: 97.
int velk_content_version();
// The content version a game pack holds (its content/version.vdat, else the
// number its content/version.lua returns); -1 when it holds none or for null.
int velk_content_pack_version(velk_pack *pack);
// 1 when nothing needs extracting for the game data of `assets`.
int velk_content_up_to_date(velk_assets *assets);
// The language folder of the last ensure ("<content dir>/language-<letter>"),
// null before the first.
const char *velk_content_dir();
// The findings of the last data check, 0..12.
int velk_content_data_problems();
// The files of the content folders that the last ensure found were no longer
// what was extracted (each named in the log) and extracted again.
int velk_content_mended();
// 1 when the last ensure could not write a content folder because a file of
// the game data that is there did not read, or memory ran out: the folder
// kept what it held (or stays absent), and the run should not go on as if
// the data were whole.
int velk_content_unread();
// The mods left out since the start because a file of theirs did not load:
// how many, and each one's name, file and reason (null past the end).
int velk_content_mods_left_out();
const char *velk_content_mod_left_out(int i, const char **file, const char **why);
// Makes the content folder current (unpacking it from the game pack or
// extracting it from the disc), checks the game data, then loads the
// content in a new runtime whose modules are found in the mods, the
// engine's scripts, the language folder and the content folder, and swaps
// it in: 1 when the content was loaded and published. On failure the old
// runtime and content stay. A given engine folder becomes the engine's
// scripts folder for its data tables too.
int velk_content_ensure(velk_assets *assets, const char *engine_dir, const char *content_dir);
// The content folder the game data of `assets` loads from (its tables:
// stages/<code>.vdat...), extracted first when it is not of this version:
// 1 when it is current, 0 when there is none.
int velk_content_tables_of(velk_assets *assets, char *dir, std::size_t size);
// Clears the published record's loaded flag, then ensures with the default
// content folder and the engine's scripts.
int velk_content_reload(velk_assets *assets);
// 1 at once when content is loaded, else the default ensure.
int velk_content_ensure_default(velk_assets *assets);
// Loads the content folder of the ensure into the staging record, in the
// runtime `script`, and publishes it whole: 1, or 0 (nothing published).
int velk_content_load(velk_script *script);

// The Lua APIs of the layers above this one (attack effects, stage scripts,
// the UI), installed into the runtime at each publish, in that order, before
// the settings API; each layer sets its own when it is built (a null leaves
// that layer's installer as it was).
using velk_content_api_fn = void (*)(lua_State *L);
void velk_content_set_api_installers(velk_content_api_fn effect, velk_content_api_fn stage, velk_content_api_fn ui);
// One layer's installer alone, leaving the others' in place (null removes it).
enum velk_content_api_layer : int { VELK_API_EFFECT = 0, VELK_API_STAGE = 1, VELK_API_UI = 2 };
void velk_content_set_api_installer(velk_content_api_layer layer, velk_content_api_fn install);
