// Whole-file reads and the atomic replace of a file.
#include "util/blob.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

FILE *velk_atomic_open(const char *path, char *buf, std::size_t size, const char *mode)
{
    if (!path || !buf || size == 0)
        return nullptr;
    int n = snprintf(buf, size, "%s.tmp", path);
    if (n < 0 || static_cast<std::size_t>(n) >= size)
        return nullptr;
    return fopen(buf, mode);
}

int velk_atomic_close(FILE *stream, const char *tmp, const char *path, int commit)
{
    if (!stream)
        return 0;
    if (ferror(stream) || fflush(stream) != 0 || fsync(fileno(stream)) != 0) {
        fclose(stream);
        remove(tmp);
        return 0;
    }
    bool closed = fclose(stream) == 0;
    if (commit && closed && rename(tmp, path) == 0)
        return sync_folder(path);
    remove(tmp);
    return 0;
}

int velk_replace_file(const char *from, const char *to)
{
    return from && to && rename(from, to) == 0 && sync_folder(to);
}
