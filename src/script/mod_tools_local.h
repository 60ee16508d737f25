// The walk of a mod folder's files that the checker and the packer share:
// names in byte order at each level, hidden names and links out left aside.
#pragma once

#include "script/mod_tools.h"

struct velk_mod_walk {
    const char *top; // the mod's folder
    void *user;
    // A file: its path relative to top (parts joined by "/") and its full
    // path. 0 stops the walk.
    int (*file)(void *user, const char *rel, const char *full);
    // An entry whose relative path would be VELK_MOD_CHECK_PATH characters or
    // more: its folder's relative path ("." at the top) and its name. May be null.
    void (*too_long)(void *user, const char *folder, const char *name);
    // An entry that a link leads out of the mod's folder: not walked. May be null.
    void (*outside)(void *user, const char *rel);
};

// Walks the mod's tree: every name that begins with "." is skipped at any
// depth, folders are entered (not through links: their real place is walked
// where it lies), files handed over. 1 when the walk went through, 0 when a
// file callback stopped it or the top folder cannot be read.
int velk_mod_walk_files(const velk_mod_walk *walk);
