// Mods: the folders and zips of the mods folder, found once, unpacked and
// ordered by priority; the file overlay over the engine's data and scripts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/zip.h"

struct velk_texture;

constexpr int VELK_MOD_MAX = 16;
constexpr int VELK_MOD_CREDITS = 24;

struct velk_mod_credit {
    char what[64];
    char who[96];
    char license[48];
};

// What a mod's mod.vdat says of it.
struct velk_mod_info {
    char version[24];
    char author[96];
    char license[48];
    char url[160];
    velk_mod_credit credits[VELK_MOD_CREDITS];
    std::int32_t credit_count;
};

struct velk_mod {
    char directory[1024]; // the mod's folder, or the folder its zip was unpacked into
    char name[64];
    std::int64_t order;   // higher orders come first
    velk_mod_info info;
};

// The mods folder: $VELK_MODS when set and not empty, else the configuration
// folder's "mods".
const char *velk_modfiles_root();
// The number of mods, scanning the mods folder on first use after start or
// after velk_modfiles_reset.
int velk_modfiles_count();
// Mod i's folder, name and information in priority order; null outside
// 0 .. count - 1.
const char *velk_modfiles_dir(int i);
const char *velk_modfiles_name(int i);
const velk_mod_info *velk_modfiles_info(int i);
// The author of the first mod that has the file, else "".
const char *velk_modfiles_author_of(const char *relative);
// Forgets the scan: the next use scans again.
void velk_modfiles_reset();
// Makes the next scans take the mod folder `dir` as if it were in the mods
// folder, in place of an installed copy of it (the same folder, or a mod of
// the same name); null or "" for none. Forgets the scan.
void velk_modfiles_also(const char *dir);

// 1 with the path of `relative` inside mod i in buf when the mod has that
// file. A name that would leave the mod's folder, and a file that a link
// leads out of it, are not the mod's (the link is logged once).
int velk_modfiles_file(int i, const char *relative, char *buf, std::size_t size);
// The first mod in priority order that has the file: its index, with the
// path in buf; -1 when no mod has it.
int velk_modfiles_find(const char *relative, char *buf, std::size_t size);
// 1 when mod i itself has the Lua module `module` (dots for folders) as
// NAME.lua or NAME/init.lua: where a mod's stage names it, that file runs.
int velk_modfiles_module_in(int i, const char *module);
// Says (a warning of each copy, through the refusals) every script path,
// data file and replacement texture that more than one mod ships: which
// mod's copy the game takes (the first in the mods' order) and where it
// lies; of a script, that each mod's own stages run their own. Their number.
int velk_modfiles_say_clashes();
// The mod whose folder a path (or a message that starts with one) lies in:
// its index, -1 when none.
int velk_modfiles_owner(const char *path);
// Takes mod i out of the list until the mods are scanned again: a mod whose
// files the content cannot load is left out, the others stay.
void velk_modfiles_leave_out(int i);
// The names in the folder `folder` of mod i (none beginning with "."), in
// byte order, so that they come in the same order on every file system; 0
// when the mod has no such folder inside its own.
int velk_modfiles_names(int i, const char *folder, std::vector<std::string> *names);
// 1 when the existing `path` lies inside the existing `folder` once every
// link of both is resolved.
int velk_modfiles_inside(const char *folder, const char *path);

// The most bytes one file of a mod may hold, in a folder as in a zip (whose
// bigger members make the zip refused): a folder mod with a bigger file is
// left out whole, before any of its files is read.
constexpr std::uint64_t VELK_MOD_FILE_MAX = VELK_ZIP_MAX_FILE;
// A relative path inside a mod is shorter than this.
constexpr int VELK_MOD_PATH_MAX = 300;

// The walk of a mod folder's files that the mod list, the checker and the
// packer share: names in byte order at each level, hidden names and links
// out left aside, files over VELK_MOD_FILE_MAX never handed over.
struct velk_mod_walk {
    const char *top; // the mod's folder
    void *user;
    // A file: its path relative to top (parts joined by "/") and its full
    // path. 0 stops the walk.
    int (*file)(void *user, const char *rel, const char *full);
    // An entry whose relative path would be VELK_MOD_PATH_MAX characters or
    // more: its folder's relative path ("." at the top) and its name. May be null.
    void (*too_long)(void *user, const char *folder, const char *name);
    // An entry that a link leads out of the mod's folder: not walked. May be null.
    void (*outside)(void *user, const char *rel);
    // A file over VELK_MOD_FILE_MAX, with its size: not handed to `file`.
    // 0 stops the walk. May be null (the file is passed over).
    int (*too_large)(void *user, const char *rel, std::uint64_t size);
    // An entry that could not be looked at (a folder that could not be
    // listed whole, a failed stat): its relative path and errno. 0 stops the
    // walk. May be null (the entry is passed over).
    int (*unreadable)(void *user, const char *rel, int err) = nullptr;
};

// Walks the mod's tree: every name that begins with "." is skipped at any
// depth, folders are entered (not through links: their real place is walked
// where it lies), files handed over. 1 when the walk went through, 0 when a
// callback stopped it or the top folder cannot be read.
int velk_mod_walk_files(const velk_mod_walk *walk);
// The files of the mod folder `dir` over VELK_MOD_FILE_MAX, each handed to
// `found` (may be null) with its relative path and size; their count. A mod
// with any is not used.
int velk_modfiles_oversized(const char *dir, void (*found)(void *user, const char *rel, std::uint64_t size),
                            void *user);

// A key of section s that takes one text: 1 with it in buf when the key is
// there. A value of several unquoted words is read whole (its words joined by
// one blank), and `warn` (emptied first) then says so with the file's name and
// the line, asking to quote it: the table reader would keep the first word.
struct vdat_file;
int velk_mods_one_text(const vdat_file *f, int s, const char *key, char *buf, std::size_t size, char *warn,
                       std::size_t warn_size);

// Why a replacement picture (png, with its palette picture or null) is not
// a texture the game takes, naming the forms it does take, into out.
void velk_mods_texture_refusal(const void *png, std::size_t length, const void *palette, std::size_t palette_length,
                               char *out, std::size_t size);

// Empties `dir` (links are removed as links, never followed) and unpacks the
// zip into it. 1 on success; 0 with the reason in err and nothing left in
// `dir`. A zip that unpacks to far more than its own size (a zip bomb) is
// refused.
int velk_modfiles_unpack(const char *zip, const char *dir, char *err, std::size_t err_size);
// The most bytes a zip of `zip_size` bytes may unpack to before it counts as
// a zip bomb, and the ratio to its size that the limit allows.
std::uint64_t velk_modfiles_unpack_limit(std::uint64_t zip_size);
constexpr std::uint64_t VELK_MOD_UNPACK_RATIO = 100;

// The asset store's texture hook: the first mod (priority order) with a
// picture "textures/<archive>/<index>.png" (and "<index>.pal.png") that
// decodes to the disc texture's size writes it into out; 1 then.
int velk_modfiles_texture(const char *archive, int index, const velk_texture *disc, velk_texture *out);
// Installs that hook into the asset store when there is a mod, else clears it.
void velk_modfiles_install();
