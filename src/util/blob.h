// Whole files: read into memory (blob), and replaced atomically through a
// ".tmp" sibling that is flushed, synchronised and renamed over the target.
#pragma once

#include <cstddef>
#include <cstdio>

// A whole file in memory; data always ends with an extra NUL (not counted).
struct blob {
    unsigned char *data;
    std::size_t length;
};

// Reads `path` whole; 1 on success, 0 (blob untouched) on any failure.
int blob_read_file(blob *b, const char *path);
void blob_free(blob *b);

// Opens "<path>.tmp" (its name written into buf) with an fopen mode.
FILE *velk_atomic_open(const char *path, char *buf, std::size_t size, const char *mode);
// Checks, flushes, fsyncs and closes the stream, then renames tmp over path
// when commit is set and syncs the folder, so that the new file survives a
// power cut; on any failure before the rename removes tmp and returns 0 (a
// folder that fails to sync after it also gives 0).
int velk_atomic_close(FILE *stream, const char *tmp, const char *path, int commit);
// Moves `from` over `to` and syncs the folder of `to`; 1 on success.
int velk_replace_file(const char *from, const char *to);
