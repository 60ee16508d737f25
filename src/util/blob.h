// Whole files: read into memory (blob), and replaced atomically through a
// temporary sibling that is flushed, synchronised and renamed over the
// target; the one door through which the game opens the files of its
// folders (no link it did not make is written through, and nothing that is
// not a regular file is waited on).
#pragma once

#include <cstddef>
#include <cstdio>

// A whole file in memory; data always ends with an extra NUL (not counted).
struct blob {
    unsigned char *data;
    std::size_t length;
};

// Reads `path` whole; 1 on success, 0 (blob untouched) on any failure, a
// path that is no regular file included (it is refused without waiting).
int blob_read_file(blob *b, const char *path);

// Opens a file to read when it is a regular file (or a link to one). A
// folder, named pipe, device or socket is refused before it is opened, and
// the open itself never waits, so a pipe with no writer cannot hold the
// caller. The descriptor (close-on-exec, blocking reads), or -1 with errno
// set; *kind (when given) then names what the path is ("a folder", "a named
// pipe", "a device", "a socket") when that was the reason, else null.
int velk_open_file(const char *path, const char **kind);
// The same as a stream for reading, or null.
FILE *velk_fopen_file(const char *path, const char **kind);
// What `path` is when it exists but is no regular file ("a folder", "a named
// pipe", ...), for a message; null for a file or a path that is not there.
const char *velk_file_kind(const char *path);
// The same for an open descriptor.
const char *velk_fd_kind(int fd);
// Why a file that could not be read was not, for a message: "is a folder,
// not a <what> file", "is missing" or "cannot be read".
void velk_unread_why(const char *path, const char *what, char *why, std::size_t size);
void blob_free(blob *b);

// The atomic replace of a file. Every failure below leaves errno saying why
// (ENOSPC on a full disk, EROFS or EACCES where the folder refuses, ...), for
// the caller's message.
//
// Creates a temporary file of its own beside `path`, "<path>.tmp-<process>-
// <call>" (its name written into buf), exclusively and without following a
// link, and opens it with an fopen mode ("w", "wb" or "w+b"); null when it
// cannot be (ENAMETOOLONG: the name does not fit buf). Two processes writing
// one file at once each write their own; the last rename wins. The rename
// replaces whatever is at `path` (a link is replaced, never written through).
FILE *velk_atomic_open(const char *path, char *buf, std::size_t size, const char *mode);
// Checks, flushes, fsyncs and closes the stream, then renames tmp over path
// when commit is set and syncs the folder, so that the new file survives a
// power cut; on any failure before the rename removes tmp and returns 0 (a
// folder that fails to sync after it also gives 0). errno is then the first
// failure of a write, the sync, the close or the rename, or ECANCELED when
// nothing failed but the caller did not commit.
int velk_atomic_close(FILE *stream, const char *tmp, const char *path, int commit);
// A whole buffer written through the atomic replace; 1, or 0 with errno set.
int velk_atomic_write_file(const char *path, const void *data, std::size_t length);
// Tests: the next `times` atomic writes of exactly `path` fail at their first
// write with `err` (ENOSPC as a full disk, EROFS as a read-only folder), the
// way the system fails them; err 0 turns it off for the path, a null path
// for every path. Several paths may fail at once.
void velk_atomic_test_fail(const char *path, int err, int times);
// Moves `from` over `to` and syncs the folder of `to`; 1 on success.
int velk_replace_file(const char *from, const char *to);

// Opens a file of the game's own making to write it from the start: created
// when missing, truncated when it is a regular file. A link at the name is
// refused (ELOOP), and so is a named pipe, folder or device (ENXIO, EISDIR,
// EINVAL) without waiting: nothing outside the folder is written. The
// descriptor (close-on-exec, blocking writes), or -1 with errno set.
int velk_create_file(const char *path);
// The same as a stream with an fopen mode for writing ("w", "wb").
FILE *velk_fcreate_file(const char *path, const char *mode);
// The same, kept as it is and written at its end (a history file).
FILE *velk_fappend_file(const char *path);
// What stands at `path` when it is there but is no regular file, the name
// itself looked at (a link is "a link"); null for a file or nothing.
const char *velk_odd_kind(const char *path);
// The file a write of the player's own file `path` (the settings, a save)
// replaces: when the player made `path` a link to a regular file (a
// dotfiles folder), the file it leads to, written atomically in its own
// folder so that the link stays; else `path` itself. buf holds a resolved
// name; the result is buf or path.
const char *velk_write_target(const char *path, char *buf, std::size_t size);
// Whether `path` is a regular file (or a link to one) that the player keeps
// read-only: it is read, and never written over nor its mode changed.
int velk_read_only_file(const char *path);
// Removes from `dir` the temporaries of the atomic writer whose process has
// ended, and the files whose names end in one of the `legacy` endings (or
// are one) (a
// null-terminated list, may be null); each path removed is given to `said`
// (may be null). The number removed.
int velk_clear_stale_temps(const char *dir, const char *const *legacy, void (*said)(const char *path));
