// The import in the background: a pack copied into place, or a disc image
// extracted and packed, with its state, progress and error key polled.
#pragma once

// The import's state word.
enum velk_import_state : int {
    VELK_IMPORT_IDLE = 0,
    VELK_IMPORT_STARTED = 1,
    VELK_IMPORT_COPYING = 2, // progress in MiB
    VELK_IMPORT_READING = 3,
    VELK_IMPORT_PACKING = 4, // progress in thousandths of 1000
    VELK_IMPORT_DONE = 5,
    VELK_IMPORT_FAILED = 6,
};

// Starts the import of source (a path, "fd:N" or "bundled:" for the app
// package's pack) into the pack path dest; fd (-1 none) is closed when the
// import ends; display is the picked file's name (may be null); work holds
// the disc tree and serves the free-space checks. 1 when the thread started;
// 0 while one runs (nothing changed) or when the thread cannot be made (state
// failed, "import.cannot_read"); after a 0 the caller closes fd.
int velk_import_start(const char *source, int fd, const char *display, const char *dest, const char *work);
// The state, with the progress and the error key (a translation key) when
// asked. An import during which memory ran out fails with "import.no_memory",
// whichever step noticed it.
int velk_import_status(int *done, int *total, const char **error);
// Closes a descriptor; negative ones are ignored.
void velk_import_close_fd(int fd);
// Joins a finished thread and returns to idle.
void velk_import_reset();
