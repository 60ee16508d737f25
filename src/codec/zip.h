// Zip archives of mods: a reader that hands every file to a callback with its
// name checked (nothing may land outside the folder it is unpacked to), and a
// writer of stored or deflated entries. Plain zip only: no ZIP64, no
// encryption, no methods but stored and DEFLATE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Receives one file: its name (without the archive's common top folder) and
// its bytes, which are freed when the call returns. 0 stops the reading.
using velk_zip_file_fn = int (*)(void *user, const char *name, const unsigned char *data, std::size_t size);

// The most bytes one file of a zip holds, read or written: a bigger member
// makes the whole archive refused.
constexpr std::uint64_t VELK_ZIP_MAX_FILE = 256ull << 20;

// Reads the archive at `path` and hands over every file in central-directory
// order. Returns the number of files handed over, or -1 with "path: reason"
// (and ": name" for a reason about one entry) in err. `root` (when given)
// receives the common top folder, or "" when there is none.
int velk_zip_read(const char *path, velk_zip_file_fn callback, void *user, char *root, std::size_t root_size,
                  char *err, std::size_t err_size);

// A zip being written, beside its path through the atomic writer: the
// central directory grows in memory until finish moves the whole zip over
// the path (a zip that was there stays until then, and after a failure).
struct velk_zip_writer {
    FILE *stream;
    char path[4096];
    char tmp[4100]; // where the zip is written until finish
    unsigned char *dir;
    std::size_t dir_len;
    std::size_t dir_cap;
    std::uint32_t offset; // where the next local header goes
    std::uint32_t count;
    int failed; // set by the first failure; every later call respects it
};

// Opens a zip to write at `path`; null (errno saying why) when it cannot be
// created.
velk_zip_writer *velk_zip_create(const char *path);
// Appends one file, deflated when that is smaller. 0 (and the writer failed,
// errno saying why) for a name that is not safe or longer than 700 bytes,
// data over 256 MiB, a 65535th entry, an archive that would pass 4 GiB, or a
// failed write.
int velk_zip_add(velk_zip_writer *w, const char *name, const void *data, std::size_t size);
// Writes the central directory and the end record, closes the file and frees
// the writer; 1 when every add, write and the close succeeded and the zip
// stands at its path. Otherwise 0, errno saying why when a write, the sync or
// the rename failed, and nothing written is left (a writer marked failed is
// given up this way).
int velk_zip_finish(velk_zip_writer *w);
