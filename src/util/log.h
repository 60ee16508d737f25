// The process-wide log: standard error, an optional log file capped at 1 MiB,
// and a ring of the last 128 lines for the debug console and the error line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum velk_log_level : int {
    VELK_LOG_INFO = 1,
    VELK_LOG_WARN = 2,
    VELK_LOG_ERROR = 3,
};

// The most bytes the log file takes before it is closed off with one line.
constexpr std::uint64_t VELK_LOG_FILE_LIMIT = 1048576;
constexpr int VELK_LOG_RING_LINES = 128;
constexpr int VELK_LOG_LINE_SIZE = 200;

// Closes the open log file, then opens `path` for writing (truncating it).
// A null path leaves no file open. Returns the new stream or null.
FILE *velk_log_to_file(const char *path);
int velk_log_has_file();

// An information line; a newline is appended.
void velk_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// A message at `level` with nothing appended: several calls may build one line.
void velk_log_at(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Silences the whole log (nothing is written or kept, no lock is taken), for
// a forked child process that reports through a pipe of its own.
void velk_log_silence(int on);
// While the log is silenced, each piece of text it is given goes to `tap`
// (on the calling thread, with no lock taken) with its level; null: none.
void velk_log_silent_tap(void (*tap)(int level, const char *line));

// The error line of a file that was not written: "cannot write PATH: WHY",
// the reason being the system's text for err (an errno value).
void velk_log_not_written(const char *path, int err);

// Lines committed to the ring so far; line n lives in slot n mod 128.
std::uint32_t velk_log_count();
// Copies ring line i and its level; 0 when the line is not (or no longer) held.
int velk_log_get(std::uint32_t i, char *buf, std::size_t size, int *level);
