// The player's disc dump: cue sheets, raw 2352-byte and cooked 2048-byte
// images and inherited descriptors, and the ISO 9660 file system inside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// One open image; made by velk_discimg_open, freed by velk_discimg_close.
struct velk_discimg {
    FILE *file;
    std::int32_t sector_size;  // 2352 raw, 2048 cooked
    std::int32_t data_offset;  // user data in a sector: 24 Mode 2 raw, 16 Mode 1 raw, 0 cooked
    std::int32_t sector_count; // whole sectors in the file
    std::uint32_t root_extent; // first sector of the root directory
    std::uint32_t root_size;   // its byte length
    // Sectors of the file before the first track's INDEX 01: a pregap that
    // the dump keeps in the file. Sector 0 is the one at INDEX 01.
    std::int32_t track_start;
};

// What an extraction did (zeroed first).
struct velk_discimg_stats {
    std::int32_t files_written;
    std::int32_t dummies_left_out; // DUMMY.BIN files not written
    std::int32_t form2_skipped;    // files a cooked image cannot hold whole
    // Entries left out, each logged: names that would leave the output
    // folder, folders read twice or past the image, files past the image,
    // files whose extents end without their last record, files that failed
    // to write, and the file that met the output bound.
    std::int32_t entries_refused;
    std::uint64_t bytes_written;
    // Raw images: sectors whose EDC failed and that their P and Q codes
    // mended, and Form 2 sectors whose EDC fails (kept as read), each logged
    // with its file and LBA.
    std::int32_t sectors_mended;
    std::int32_t form2_bad;
};

// Called after each file written with its path relative to the output folder.
using velk_discimg_progress = void (*)(void *user, const char *relative_path);

// Opens "fd:N" (a duplicate of inherited descriptor N, rewound, so that
// closing the stream leaves N open) or a path, for binary reading; only a
// regular file opens (a named pipe, device or folder is refused at once).
FILE *velk_discimg_fopen(const char *path);
// Opens a .cue sheet, a raw or cooked image or "fd:N"; null on failure with
// one sentence in reason (when given and size > 0). The sheet and the image
// must be regular files: anything else is refused without waiting on it
// ("the image is a named pipe, not a file: PATH"). A sheet's first track is
// read from its INDEX 01, so a pregap kept in the file is passed over; an
// image that cannot be read says what it is (2336-byte sectors, bytes
// swapped in pairs) and what to do.
velk_discimg *velk_discimg_open(const char *path, char *reason, std::size_t size);
// Room for velk_discimg_open's reason: its longest sentence with the longest
// path it names, so that a refusal is never cut short.
constexpr std::size_t VELK_DISCIMG_REASON = 2048;
void velk_discimg_close(velk_discimg *img);
// 1 when the image keeps whole 2352-byte sectors (music and movies readable).
int velk_discimg_is_raw(const velk_discimg *img);

// A 64-bit hash (FNV-1a) of the primary volume descriptor's 2048 bytes: what
// tells one image from another at the same path; 0 when it cannot be read.
std::uint64_t velk_discimg_volume_hash(velk_discimg *img);

// 1 when every sector of the root directory reads (checked, and mended
// where its codes can): a root file not found in one that does not is not
// known to be absent.
int velk_discimg_root_readable(velk_discimg *img);
// Files of the root directory by their name without the ";1" version.
int velk_discimg_has_root_file(velk_discimg *img, const char *name);
// Copies at most capacity bytes of a root file; the count, 0 on any failure.
std::size_t velk_discimg_read_root_file(velk_discimg *img, const char *name, void *buffer, std::size_t capacity);

// Writes the whole file tree into `folder` (made with its parents). Messages
// go to log (standard error when null); 1 on success, 0 on failure. A file in
// several extents is written whole, and files that share sectors are each
// written in full; folders nested deeper than eight levels are left out with
// a line each. Entries that cannot be extracted are left out (no output of
// theirs remains) and the walk goes on; the result is then 0, with
// everything else written. The files written stop short of four times the
// image's size: the file that would pass it, and the rest, are not written.
// On a raw image every sector a file or folder is read from is checked as a
// drive checks it (sync, mode, EDC) and mended by its P and Q codes where
// they can; one they cannot mend stops the extraction, naming the file and
// the sector (LBA). A cooked image has no check bytes (its callers say so).
int velk_discimg_extract(velk_discimg *img, const char *folder, FILE *log, velk_discimg_progress progress,
                         void *user, velk_discimg_stats *stats);
