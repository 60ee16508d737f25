// Refusals: what the game refuses, or reads with a warning, in a file that
// comes from outside it (a mod's tables, models, pictures and sounds), said
// in one place. The game writes each as a log line; the mod check installs a
// sink that collects the very same records instead.
#pragma once

#include <cstddef>
#include <string>

// One refusal or warning. Its line in the log is "who: file:line: text".
struct velk_refusal {
    int level;        // VELK_LOG_WARN: read, with a warning; VELK_LOG_ERROR: refused, the part left out
    const char *who;  // the part being read ("content", "glTF dancer GLOW"); "" for none
    const char *file; // the file it is about, as a path; "" when it names none
    int line;         // the file's line, 0 for none
    const char *text; // what is wrong, and what to write instead
};

// Where the calling thread's refusals go instead of the log: `refused` gets
// each one, `opened` (may be null) each file the readers take meanwhile (a
// file opened for reading, or a script a load finds for later).
struct velk_refusal_sink {
    void (*refused)(void *user, const velk_refusal *r);
    void (*opened)(void *user, const char *path);
    void *user;
};

// Installs a sink for the calling thread (a sink of nulls: the log again) and
// returns the one it replaces.
velk_refusal_sink velk_refusal_set_sink(velk_refusal_sink sink);

// Says a refusal (level VELK_LOG_ERROR) or a warning (VELK_LOG_WARN). A null
// file is the innermost scope's (below), a null who too.
void velk_refuse(int level, const char *who, const char *file, int line, const char *fmt, ...)
    __attribute__((format(printf, 5, 6)));
// The same for a reader's message in the table reader's form, "path:line:
// message" or "path: message" for `file` (a message that does not begin with
// it is said whole, of that file).
void velk_refuse_message(int level, const char *who, const char *file, const char *message);

// Says a refusal record again as it is (to the sink or the log): a caller
// that held refusals back hands them on.
void velk_refusal_say(const velk_refusal *r);

// The log's line of a refusal, without its newline.
std::string velk_refusal_line(const velk_refusal &r);

// While a loader reads a file, the readers below it say their refusals with
// a null file and who: the scope names them. Scopes nest, per thread.
struct velk_refusal_scope {
    velk_refusal_scope(const char *who, const char *file);
    ~velk_refusal_scope();
    velk_refusal_scope(const velk_refusal_scope &) = delete;
    velk_refusal_scope &operator=(const velk_refusal_scope &) = delete;
};

// While one lives on the calling thread, a refusal said again in the same
// words (a file read for both sides of a round) is said once; windows nest.
struct velk_refusal_once {
    velk_refusal_once();
    ~velk_refusal_once();
    velk_refusal_once(const velk_refusal_once &) = delete;
    velk_refusal_once &operator=(const velk_refusal_once &) = delete;
};

// Tells the sink that a file is taken: opened for reading (util's own file
// opening calls it) or found as a script a round will run. Nothing happens
// without a sink.
void velk_refusal_opened(const char *path);

// The refusals (errors) the log was given since the start, for the notices:
// how many, and one of them by its number (false past the end). The texts
// are copied into the caller's buffers, whole or cut at their size.
int velk_refusal_count();
bool velk_refusal_get(int i, char *who, std::size_t who_size, char *file, std::size_t file_size, int *line,
                      char *text, std::size_t text_size);
