// Where the program finds its own files and keeps the player's: the
// executable's folder and the per-user configuration, data and state folders.
#pragma once

#include <cstddef>

// The name of the per-user folders.
#define VELK_SETTINGS_NAME "rivombalatero"

// The executable's folder, always ending in '/'. Worked out on the first call;
// later calls return the kept value and ignore argv0.
const char *velk_exe_dir(const char *argv0);
// The rule velk_exe_dir follows, on a given base path (null or empty: none).
void velk_exe_dir_from(const char *base, const char *argv0, char *out, std::size_t size);

// Per-user folders, each ending in '/', worked out once a run ("" when too long).
const char *velk_config_dir();
const char *velk_data_dir();
const char *velk_state_dir();
// Where the files the game writes beside its settings live (shaders.txt,
// mod_settings.txt): the configuration folder, or the folder of the file
// --settings names once velk_set_settings_dir has been told it (null or ""
// goes back to the configuration folder). Always ends in '/'.
void velk_set_settings_dir(const char *dir);
const char *velk_settings_dir();
// The settings file: the one velk_set_settings_file was told (--settings),
// else settings.txt in the settings folder (null or "" goes back to that).
void velk_set_settings_file(const char *path);
const char *velk_settings_file();
// The settings folder followed by `name`, in a buffer each call overwrites.
const char *velk_config_path(const char *name);

// Creates a folder and its missing parents; 1 when it is a folder afterwards.
int velk_make_dirs(const char *path);
// Removes a file, a link (never what it points to) or a folder with
// everything in it; 1 when nothing is left at the path.
int velk_remove_tree(const char *path);
// Takes an exclusive lock on a folder (made when missing) that other
// processes asking for the same folder wait on; returns what
// velk_unlock_dir releases, -1 when the folder cannot be locked.
int velk_lock_dir(const char *path);
void velk_unlock_dir(int lock);
// The same on a lock file (made when missing, its folder must exist); *waited
// (when given) says whether another process held it first. The lock dies
// with its process, so a run that ended early never leaves it held. Released
// with velk_unlock_dir.
int velk_lock_file(const char *path, int *waited);
// Puts the folder `work` at `dir` (both on one file system), replacing what
// was there in one step where the system allows it and removing the old
// folder; 1 when `dir` holds the work folder's files. On failure `dir` keeps
// what it held.
int velk_replace_dir(const char *work, const char *dir);
// Writes a whole buffer (not atomically); with make_dirs, creates the folder first.
int velk_write_file(const char *path, const void *data, std::size_t length, int make_dirs);
// An absolute form of `path` in buf; returns the formatted length.
int velk_absolute_path(const char *path, char *buf, std::size_t size);
