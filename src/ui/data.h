// The engine's data tables for the UI: one cache of parsed .vdat files found
// through the mod overlay, and the texts, labels, help texts and art keys.
#pragma once

#include <cstddef>
#include <cstdint>

struct vdat_file;
struct velk_assets;
struct velk_archive;

constexpr int VELK_MENU_FILES = 18;

// One file of a menu's list: the table and the mod that brings it (null for
// the engine).
struct velk_menu_file_entry {
    const vdat_file *table;
    const char *mod;
};

// data/<name>.vdat, assets/<name>.vdat and data/menus/<name>.vdat through the
// overlay, parsed once; null when missing, broken or the name would leave
// its folder. A table stays valid until velk_menu_files_reset or the first
// lookup after a content load (the load raised the content generation):
// hold none across a load.
const vdat_file *velk_data_file(const char *name);
const vdat_file *velk_asset_file(const char *name);
const vdat_file *velk_menu_file(const char *name);
// The menu's own file, then data/menus/extend/<name>.vdat of the engine and
// of each mod from the lowest priority up (a later file overrides an earlier
// one); the number of entries, 0 when the menu's own file is missing.
int velk_menu_files(const char *name, velk_menu_file_entry list[VELK_MENU_FILES]);
// Frees every parsed table and empties the layout numbers read from them: the
// live settings call it on a change of language or edition, and a change of
// mods without a content load calls it. A content load empties them by itself.
void velk_menu_files_reset();
// Raised each time the parsed tables are emptied (by the reset or a content
// load): the layout numbers' cache is emptied when it moves.
std::uint32_t velk_ui_tables_epoch();

// The text of an id from data/text.vdat, else the id (logged once); "" for
// null. Valid for the life of the process.
const char *velk_text(const char *id);
// A text id through the engine's text table, then translated.
const char *velk_tr_text(const char *id);
// A label's text translated, or untranslated; the key when it has none.
// Valid until eight more labels have been looked up.
const char *velk_label(const char *key);
const char *velk_label_raw(const char *key);
// The help text of a screen and key (null: the screen's fallback) copied
// into out; 1 when one was copied.
int velk_script_help(const char *screen, const char *key, char *out, int size);

// The entry indices of an art key (at most max), its archive name copied into
// name when given; 0 for a missing key or the archive "none".
int velk_art_entries(const char *key, char *name, std::size_t size, int *indices, int max);
// Index i of an art key; 1 when the key has an index i.
int velk_art_entry(const char *key, int i, char *name, std::size_t size, int *index);
// The open archive of an art key with its index i, or null.
velk_archive *velk_art_archive(velk_assets *assets, const char *key, int i, int *index);
// Up to max (at most 16) values of an art key that holds integers only.
int velk_art_ints(const char *key, int *out, int max);
