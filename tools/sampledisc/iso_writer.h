// The disc image writer: an ISO 9660 file system with CD-ROM XA records laid
// out over raw Mode 2 sectors, written as a .bin/.cue pair, a cooked .iso
// (bytes 24..2071 of every sector) and the extracted tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sampledisc/bytes.h"

struct sd_iso_file {
    std::string path; // "FOLDER/NAME.EXT", upper case, "/" between folders
    sd_bytes data;    // a file of Form 1 sectors: its bytes
    sd_bytes raw;     // a file of whole raw sectors (XA sound, movies); any LBA in them is replaced
    bool left_out;    // not in the extracted tree (as an extraction leaves out DUMMY.BIN)
};

// Where a file landed.
struct sd_iso_entry {
    std::string path;
    std::uint32_t lba;
    std::uint32_t sectors;
    std::uint32_t size; // the directory record's length (sectors x 2048 for raw files)
    bool raw;
};

struct sd_iso_result {
    std::uint32_t sectors;
    std::vector<sd_iso_entry> files;
};

// Lays the files out and writes <folder>/<base>.bin, .cue and .iso and the
// tree <folder>/<base>/ (removed first). False with a sentence in reason.
bool sd_iso_write(const std::vector<sd_iso_file> &files, const char *volume, const char *folder, const char *base,
                  sd_iso_result *result, char *reason, std::size_t reason_size);

// Removes a folder and everything in it; true when it is gone.
bool sd_remove_tree(const std::string &path);
