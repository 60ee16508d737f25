// What an extraction of a disc image wrote, file by file: a checksum of each
// file as read back from the disk, kept in the extraction's marker, and the
// check that the files are still those.
#pragma once

#include <string>

// Reads <folder>/<rel> back and appends its line ("file <hash> <size> <rel>")
// to `manifest`; 0 when it does not read back.
int velk_disc_manifest_add(std::string *manifest, const char *folder, const char *rel);
// Checks every file the marker text lists against <folder>: each one changed
// or missing is logged as a data problem naming it; the number of them.
int velk_disc_manifest_check(const char *folder, const std::string &marker);
