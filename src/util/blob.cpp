// Whole-file reads and the atomic replace of a file.
#include "util/blob.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <signal.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "util/mem.h"
#include "util/refusal.h"
#include "util/slow_io.h"

namespace {

const char *kind_of(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a file";
}

int refuse_kind(mode_t mode, const char **kind)
{
    if (kind)
        *kind = kind_of(mode);
    errno = S_ISDIR(mode) ? EISDIR : EINVAL;
    return -1;
}

} // namespace

int velk_open_file(const char *path, const char **kind)
{
    if (kind)
        *kind = nullptr;
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    struct stat st;
    if (stat(path, &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode))
        return refuse_kind(st.st_mode, kind);
    // The path may change between the look and the open: the open does not
    // wait, and what it opened is looked at again.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return refuse_kind(st.st_mode, kind);
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    // The mod check learns which of a mod's files the game's readers took.
    velk_refusal_opened(path);
    return fd;
}

FILE *velk_fopen_file(const char *path, const char **kind)
{
    const int fd = velk_open_file(path, kind);
    if (fd < 0)
        return nullptr;
    FILE *f = fdopen(fd, "rb");
    if (!f)
        close(fd);
    return f;
}

const char *velk_file_kind(const char *path)
{
    struct stat st;
    if (!path || stat(path, &st) != 0 || S_ISREG(st.st_mode))
        return nullptr;
    return kind_of(st.st_mode);
}

void velk_unread_why(const char *path, const char *what, char *why, std::size_t size)
{
    struct stat st;
    if (const char *kind = path ? velk_file_kind(path) : nullptr)
        std::snprintf(why, size, "is %s, not a %s file", kind, what);
    else
        std::snprintf(why, size, "%s", path && stat(path, &st) != 0 ? "is missing" : "cannot be read");
}

const char *velk_fd_kind(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISREG(st.st_mode))
        return nullptr;
    return kind_of(st.st_mode);
}

int blob_read_file(blob *b, const char *path)
{
    if (!b || !path)
        return 0;
    FILE *f = velk_fopen_file(path, nullptr);
    if (!f)
        return 0;
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0)
        size = ftell(f);
    if (size < 0 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return 0;
    }
    std::size_t n = static_cast<std::size_t>(size);
    unsigned char *data = static_cast<unsigned char *>(velk_alloc(n + 1));
    if (!data) {
        fclose(f);
        return 0;
    }
    std::size_t got = n ? fread(data, 1, n, f) : 0;
    bool bad = got != n || ferror(f);
    fclose(f);
    if (bad) {
        velk_free(data);
        return 0;
    }
    velk_slow_io(path, 0, got);
    data[n] = 0;
    b->data = data;
    b->length = n;
    return 1;
}

void blob_free(blob *b)
{
    if (!b)
        return;
    velk_free(b->data);
    b->data = nullptr;
    b->length = 0;
}

namespace {

// Makes a rename in the folder of `path` durable: until the folder itself is
// synchronised, a power cut can bring back the old entry (or none). A folder
// that cannot be opened is left as it is (the rename stands); a failed sync
// is a failure. Some file systems cannot sync a folder at all (EINVAL).
int sync_folder(const char *path)
{
    char dir[4096];
    const char *slash = strrchr(path, '/');
    if (!slash)
        std::snprintf(dir, sizeof dir, ".");
    else if (slash == path)
        std::snprintf(dir, sizeof dir, "/");
    else if (static_cast<std::size_t>(slash - path) < sizeof dir)
        std::snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash - path), path);
    else
        return 1;
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 1;
    int ok = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return ok;
}

// A file being written through the atomic writer: its descriptor, the first
// error any step met (kept for the caller's message), and the failure a test
// asked for.
struct atomic_cookie {
    int fd;
    int err;
    int fault;
};

// The error of the last atomic stream closed on this thread.
thread_local int t_closed_err;

ssize_t cookie_write(void *c, const char *buf, std::size_t size)
{
    atomic_cookie *k = static_cast<atomic_cookie *>(c);
    if (!k->err && k->fault)
        k->err = k->fault;
    std::size_t done = 0;
    while (!k->err && done < size) {
        const ssize_t n = write(k->fd, buf + done, size - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n == 0)
            k->err = ENOSPC;
        else if (errno != EINTR)
            k->err = errno;
    }
    if (k->err)
        errno = k->err;
    return static_cast<ssize_t>(done);
}

ssize_t cookie_read(void *c, char *buf, std::size_t size)
{
    ssize_t n;
    do
        n = read(static_cast<atomic_cookie *>(c)->fd, buf, size);
    while (n < 0 && errno == EINTR);
    return n;
}

int cookie_seek(void *c, off64_t *offset, int whence)
{
    const off64_t at = lseek64(static_cast<atomic_cookie *>(c)->fd, *offset, whence);
    if (at < 0)
        return -1;
    *offset = at;
    return 0;
}

// Synchronises and closes the file; what went wrong first is left for
// velk_atomic_close in t_closed_err.
int cookie_close(void *c)
{
    atomic_cookie *k = static_cast<atomic_cookie *>(c);
    if (!k->err && fsync(k->fd) != 0)
        k->err = errno;
    if (close(k->fd) != 0 && !k->err)
        k->err = errno;
    t_closed_err = k->err;
    velk_free(k);
    if (t_closed_err)
        errno = t_closed_err;
    return t_closed_err ? -1 : 0;
}

// The failures tests ask of the writes to given paths.
struct asked_fault {
    std::string path;
    int err;
    int times;
};
std::mutex g_fault_lock;
std::vector<asked_fault> g_faults;

int fault_for(const char *path)
{
    std::lock_guard<std::mutex> hold(g_fault_lock);
    for (asked_fault &f : g_faults)
        if (f.times > 0 && f.path == path) {
            f.times--;
            return f.err;
        }
    return 0;
}


// The atomic writer's temporaries: "<target>.tmp-<process>-<call>".
constexpr char TEMP_MARK[] = ".tmp-";
std::atomic<unsigned> g_temp_calls;

// Creates a temporary file of this process beside `path`, exclusively and
// without following a link, its name in buf; the descriptor or -1.
int create_temp(const char *path, char *buf, std::size_t size, int access)
{
    for (int attempt = 0; attempt < 100; attempt++) {
        const unsigned call = g_temp_calls.fetch_add(1) + 1;
        const int n = snprintf(buf, size, "%s%s%ld-%u", path, TEMP_MARK, static_cast<long>(getpid()), call);
        if (n < 0 || static_cast<std::size_t>(n) >= size) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const int fd = open(buf, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // A name taken (left by an earlier process of the same number):
        // the next call's name.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// The process a temporary name was made by (0: not such a name).
long temp_owner(const char *name)
{
    const char *at = std::strstr(name, TEMP_MARK);
    if (!at)
        return 0;
    char *end = nullptr;
    const long pid = std::strtol(at + sizeof TEMP_MARK - 1, &end, 10);
    return pid > 0 && end && *end == '-' && std::isdigit(static_cast<unsigned char>(end[1])) ? pid : 0;
}

} // namespace

FILE *velk_atomic_open(const char *path, char *buf, std::size_t size, const char *mode)
{
    if (!path || !buf || size == 0 || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    // A device at the name (a save or a picture sent to /dev/null) is never
    // renamed over: the new file would take the device's place for every
    // program. A pipe or a link left there is replaced by the new file.
    struct stat st;
    if (lstat(path, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
        errno = EINVAL;
        return nullptr;
    }
    // A name of this process and call: two copies of the game saving at
    // once each write their own file, and nothing left at a name (a link, a
    // pipe) is ever followed or written through.
    const int fd = create_temp(path, buf, size, std::strchr(mode, '+') ? O_RDWR : O_WRONLY);
    if (fd < 0)
        return nullptr;
    atomic_cookie *k = static_cast<atomic_cookie *>(velk_calloc(1, sizeof(atomic_cookie)));
    if (!k) {
        close(fd);
        unlink(buf);
        errno = ENOMEM;
        return nullptr;
    }
    *k = atomic_cookie{fd, 0, fault_for(path)};
    FILE *f = fopencookie(k, mode, cookie_io_functions_t{cookie_read, cookie_write, cookie_seek, cookie_close});
    if (!f) {
        close(fd);
        velk_free(k);
        unlink(buf);
        errno = ENOMEM;
        return nullptr;
    }
    // Whole blocks to the file: a large picture or sound is a few calls.
    setvbuf(f, nullptr, _IOFBF, 1 << 16);
    return f;
}

int velk_atomic_close(FILE *stream, const char *tmp, const char *path, int commit)
{
    if (!stream) {
        errno = EINVAL;
        return 0;
    }
    // A stream of the atomic writer syncs as it closes (it has no
    // descriptor of its own to show); any other is synchronised here.
    int err = 0;
    const int fd = fileno(stream);
    const bool failed = fflush(stream) != 0 || ferror(stream);
    if (!failed && fd >= 0 && fsync(fd) != 0)
        err = errno;
    t_closed_err = 0;
    const bool closed = fclose(stream) == 0;
    if (!err)
        err = t_closed_err;
    if (!err && (failed || !closed))
        err = EIO;
    if (!err && !commit)
        err = ECANCELED;
    if (!err && rename(tmp, path) != 0)
        err = errno;
    if (err) {
        unlink(tmp);
        errno = err;
        return 0;
    }
    return sync_folder(path);
}

int velk_atomic_write_file(const char *path, const void *data, std::size_t length)
{
    if (!path || (!data && length)) {
        errno = EINVAL;
        return 0;
    }
    char tmp[4200];
    FILE *f = velk_atomic_open(path, tmp, sizeof tmp, "wb");
    if (!f)
        return 0;
    const bool written = !length || fwrite(data, 1, length, f) == length;
    return velk_atomic_close(f, tmp, path, written);
}

void velk_atomic_test_fail(const char *path, int err, int times)
{
    std::lock_guard<std::mutex> hold(g_fault_lock);
    if (!path) {
        g_faults.clear();
        return;
    }
    for (asked_fault &f : g_faults)
        if (f.path == path) {
            f.err = err;
            f.times = err ? times : 0;
            return;
        }
    if (err && times > 0)
        g_faults.push_back(asked_fault{path, err, times});
}

int velk_replace_file(const char *from, const char *to)
{
    return from && to && rename(from, to) == 0 && sync_folder(to);
}

namespace {

// Opens a file of the game's own making to write (from the start, or at its
// end with `append`); see velk_create_file.
int open_own(const char *path, bool append)
{
    if (!path || !path[0]) {
        errno = EINVAL;
        return -1;
    }
    // O_NOFOLLOW: a link at the name is refused (ELOOP), never written
    // through; O_NONBLOCK: a pipe with no reader is refused (ENXIO) rather
    // than waited on. The truncation waits until the file is known to be one.
    const int fd = open(path, O_WRONLY | O_CREAT | (append ? O_APPEND : 0) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY |
                                  O_CLOEXEC,
                        0666);
    if (fd < 0)
        return -1;
    struct stat st;
    int err = fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? (S_ISDIR(st.st_mode) ? EISDIR : EINVAL) : 0;
    const int flags = err ? 0 : fcntl(fd, F_GETFL);
    if (!err && (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || (!append && ftruncate(fd, 0) != 0)))
        err = errno;
    if (err) {
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

} // namespace

int velk_create_file(const char *path)
{
    return open_own(path, false);
}

FILE *velk_fappend_file(const char *path)
{
    const int fd = open_own(path, true);
    FILE *f = fd >= 0 ? fdopen(fd, "a") : nullptr;
    if (fd >= 0 && !f)
        close(fd);
    return f;
}

FILE *velk_fcreate_file(const char *path, const char *mode)
{
    const int fd = velk_create_file(path);
    if (fd < 0)
        return nullptr;
    FILE *f = fdopen(fd, mode ? mode : "wb");
    if (!f) {
        const int err = errno;
        close(fd);
        errno = err;
    }
    return f;
}

const char *velk_odd_kind(const char *path)
{
    struct stat st;
    if (!path || lstat(path, &st) != 0 || S_ISREG(st.st_mode))
        return nullptr;
    return S_ISLNK(st.st_mode) ? "a link" : kind_of(st.st_mode);
}

const char *velk_write_target(const char *path, char *buf, std::size_t size)
{
    struct stat st;
    if (!path || !buf || lstat(path, &st) != 0 || !S_ISLNK(st.st_mode) || stat(path, &st) != 0 ||
        !S_ISREG(st.st_mode))
        return path;
    char *real = realpath(path, nullptr);
    const bool fits = real && std::strlen(real) < size;
    if (fits)
        std::snprintf(buf, size, "%s", real);
    std::free(real);
    return fits ? buf : path;
}

int velk_clear_stale_temps(const char *dir, const char *const *legacy, void (*said)(const char *path))
{
    DIR *d = dir && dir[0] ? opendir(dir) : nullptr;
    if (!d)
        return 0;
    std::vector<std::string> names;
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        bool stale = false;
        if (const long pid = temp_owner(name.c_str()))
            stale = kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        for (const char *const *l = legacy; l && *l && !stale; l++) {
            const std::size_t n = std::strlen(*l);
            stale = name.size() >= n && name.compare(name.size() - n, n, *l) == 0;
        }
        if (stale)
            names.push_back(name);
    }
    closedir(d);
    int removed = 0;
    const std::size_t len = std::strlen(dir);
    for (const std::string &name : names) {
        const std::string path = std::string(dir) + (len && dir[len - 1] == '/' ? "" : "/") + name;
        struct stat st;
        // Only what a writer leaves (a file, or a link a writer was once
        // fooled by): a folder by such a name is the player's.
        if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || unlink(path.c_str()) != 0)
            continue;
        removed++;
        if (said)
            said(path.c_str());
    }
    return removed;
}

int velk_read_only_file(const char *path)
{
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode) && (!(st.st_mode & S_IWUSR) || access(path, W_OK) != 0);
}
