// A record of the files a folder was written with: a checksum and size of
// each file as read back, one line each ("file <hash> <size> <name>"), and
// the check that the files are still those, each of them a regular file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Reads <folder>/<rel> back and appends its line to `record`; 0 when it does
// not read back (or its name holds a line end).
int velk_record_add(std::string *record, const char *folder, const char *rel);
// Appends a line for every regular file under `folder`, in name order, but
// for names beginning with '.' and the subfolders whose names begin with
// `skip` (may be null); 0 when one does not read back.
int velk_record_folder(std::string *record, const char *folder, const char *skip);

// A file of a record that is not as it was written.
struct velk_record_finding {
    std::string path;
    std::string why; // "is missing", "is a link, not a file", "has changed", ...
};
// Checks every file the record lists against <folder>: each one must be a
// regular file there (a link, a named pipe or a folder in its place is
// named, never opened), of its size, and with `hash` set of its checksum.
// The findings, in the record's order.
std::vector<velk_record_finding> velk_record_check(const char *folder, const std::string &record, bool hash);
// For a folder that keeps no record: every entry under it that is neither a
// regular file nor a folder (a link, a named pipe, a device), but for the
// subfolders whose names begin with `skip` (may be null).
std::vector<velk_record_finding> velk_record_odd_entries(const char *folder, const char *skip);
