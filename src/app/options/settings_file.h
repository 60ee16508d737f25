// settings.txt: the settings record as text between runs, its fingerprint,
// and the reading of every older form of the file.
#pragma once

#include <cstdint>

#include "app/options/settings.h"

// 1 when a settings file is there that its user keeps read-only: by its mode
// (whoever runs the game, the superuser too) or to this user.
int velk_settings_read_only(const char *path);
// Writes the file atomically (a failed save leaves the previous file whole);
// 1 when every write, the sync and the rename succeeded. A read-only file is
// never written over (0, errno EACCES).
int velk_settings_save(const velk_settings *s, const char *path);
// The same with the projection and preset lines carrying the given values
// (when projection is 0 or more).
int velk_settings_save_with_projection(const velk_settings *s, const char *path, int projection, int preset);
// FNV-1a 64 of the text a save would write; projection and preset replace
// the record's when projection is 0 or more. 0 without a record.
std::uint64_t velk_settings_fingerprint(const velk_settings *s, int projection, int preset);
// Reads the file into the record; 1 when it could be opened, whatever it held.
// A damaged file (its last line cut off, lines that cannot be read) is
// said once, its readable values used, and its text kept aside as
// "<path>.damaged" before any save may write over it.
int velk_settings_load(velk_settings *s, const char *path);
// The damaged settings file this run read (the run fails at its end), or null.
const char *velk_settings_damaged();
