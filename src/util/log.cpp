// The process-wide log: every message goes to stderr, to the log file until
// it reaches its limit, and into the ring of recent lines. Nothing allocates.
#include "util/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <sys/stat.h>
#include <cstring>
#include <mutex>

#include "util/blob.h"
#include "util/strings.h"

namespace {

struct log_ring {
    char lines[VELK_LOG_RING_LINES][VELK_LOG_LINE_SIZE];
    unsigned char levels[VELK_LOG_RING_LINES];
    std::uint32_t count;
    char cur[VELK_LOG_LINE_SIZE];
    int cur_len;
    int cur_level;
    std::atomic<unsigned char> lock;
};

log_ring g_log;
// The file is written and replaced under its own lock, so that a thread
// moving or closing it never closes the stream under a message being
// written; the pointer is atomic only for velk_log_has_file.
std::mutex g_file_lock;
std::atomic<FILE *> g_log_file{nullptr};
std::atomic<std::uint64_t> g_log_bytes{0};

const char LIMIT_LINE[] = "(the log's size limit: nothing more is written here)\n";

void ring_lock()
{
    while (g_log.lock.exchange(1, std::memory_order_acquire) != 0) {
    }
}

void ring_unlock()
{
    g_log.lock.store(0, std::memory_order_release);
}

void to_file(const char *text, std::size_t len)
{
    if (!g_log_file.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> hold(g_file_lock);
    FILE *f = g_log_file.load(std::memory_order_relaxed);
    if (!f)
        return;
    std::uint64_t before = g_log_bytes.fetch_add(len);
    if (before > VELK_LOG_FILE_LIMIT)
        return;
    if (before + len <= VELK_LOG_FILE_LIMIT)
        fwrite(text, 1, len, f);
    else
        fwrite(LIMIT_LINE, 1, sizeof LIMIT_LINE - 1, f);
    fflush(f);
}

void to_ring(const char *text, std::size_t len, int level)
{
    ring_lock();
    if (len > 0 && level > g_log.cur_level)
        g_log.cur_level = level;
    for (std::size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            if (g_log.cur_len > 0) {
                std::uint32_t slot = g_log.count % VELK_LOG_RING_LINES;
                std::memcpy(g_log.lines[slot], g_log.cur, g_log.cur_len);
                g_log.lines[slot][g_log.cur_len] = 0;
                g_log.levels[slot] = static_cast<unsigned char>(g_log.cur_level);
                g_log.count++;
            }
            g_log.cur_len = 0;
            g_log.cur_level = i + 1 < len ? level : 0;
            continue;
        }
        if (g_log.cur_len > VELK_LOG_LINE_SIZE - 2)
            continue;
        if (c == '\t')
            c = ' ';
        else if (c < 32)
            continue;
        g_log.cur[g_log.cur_len++] = static_cast<char>(c);
    }
    ring_unlock();
}

std::atomic<bool> g_silent{false};

// Where a silenced log's lines go (null: nowhere).
void (*g_silent_tap)(int level, const char *line);

__attribute__((format(printf, 3, 0))) void log_va(int level, bool newline, const char *fmt, va_list ap)
{
    if (g_silent.load(std::memory_order_relaxed) && !g_silent_tap)
        return;
    char buf[2048];
    int n = vsnprintf(buf, sizeof buf - 1, fmt, ap);
    std::size_t len = n < 0 ? 0 : static_cast<std::size_t>(n);
    if (len > sizeof buf - 2)
        len = sizeof buf - 2;
    if (newline)
        buf[len++] = '\n';
    buf[len] = 0;
    if (g_silent.load(std::memory_order_relaxed)) {
        g_silent_tap(level, buf);
        return;
    }
    fwrite(buf, 1, len, stderr);
    to_file(buf, len);
    to_ring(buf, len, level);
}

// Opens the log file through the file layer. Something else at its name (a
// link, a named pipe, a folder) is never written through or waited on: it
// is set aside as "<path>.aside", said in one line on standard error, and
// the run logs to a new file (or to none when it cannot be set aside).
FILE *open_log(const char *path)
{
    FILE *f = velk_fcreate_file(path, "w");
    const char *kind = f ? nullptr : velk_odd_kind(path);
    if (!kind)
        return f;
    // Only what a mistake or another program leaves in the game's folder is
    // moved: a device at the name (a log sent to /dev/null) is never renamed.
    struct stat st;
    const bool movable = lstat(path, &st) == 0 && (S_ISLNK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISDIR(st.st_mode));
    char aside[4200];
    const int n = std::snprintf(aside, sizeof aside, "%s.aside", path);
    if (movable && n > 0 && static_cast<std::size_t>(n) < sizeof aside && rename(path, aside) == 0)
        f = velk_fcreate_file(path, "w");
    if (f)
        std::fprintf(stderr, "log: %s was %s, not a file: set aside as %s; this run's log is a new file\n", path, kind,
                     aside);
    else
        std::fprintf(stderr, "log: %s is %s, not a file: this run keeps no log file\n", path, kind);
    return f;
}

} // namespace

FILE *velk_log_to_file(const char *path)
{
    std::lock_guard<std::mutex> hold(g_file_lock);
    FILE *old = g_log_file.exchange(nullptr);
    if (old)
        fclose(old);
    g_log_bytes.store(0);
    FILE *f = path ? open_log(path) : nullptr;
    g_log_file.store(f);
    return f;
}

void velk_log_silence(int on)
{
    g_silent.store(on != 0);
}

void velk_log_silent_tap(void (*tap)(int level, const char *line))
{
    g_silent_tap = tap;
}

int velk_log_has_file()
{
    return g_log_file.load() != nullptr;
}

void velk_log(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    log_va(VELK_LOG_INFO, true, fmt, ap);
    va_end(ap);
}

void velk_log_at(int level, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    log_va(level, false, fmt, ap);
    va_end(ap);
}

void velk_log_not_written(const char *path, int err)
{
    char why[160];
    velk_log_at(VELK_LOG_ERROR, "cannot write %s: %s\n", path ? path : "", velk_strerror(err, why, sizeof why));
}

std::uint32_t velk_log_count()
{
    ring_lock();
    std::uint32_t n = g_log.count;
    ring_unlock();
    return n;
}

int velk_log_get(std::uint32_t i, char *buf, std::size_t size, int *level)
{
    ring_lock();
    std::uint32_t count = g_log.count;
    if (i >= count || count - i > VELK_LOG_RING_LINES) {
        ring_unlock();
        return 0;
    }
    std::uint32_t slot = i % VELK_LOG_RING_LINES;
    if (buf && size > 0) {
        std::size_t n = strnlen(g_log.lines[slot], VELK_LOG_LINE_SIZE - 1);
        if (n > size - 1)
            n = size - 1;
        std::memcpy(buf, g_log.lines[slot], n);
        buf[n] = 0;
    }
    if (level)
        *level = g_log.levels[slot];
    ring_unlock();
    return 1;
}
