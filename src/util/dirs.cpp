// Per-user folders (XDG, with the home-folder fall-backs), the executable's
// folder, folder creation and removal, whole-file writes and absolute paths.
#include "util/dirs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "util/blob.h"

namespace {

// An empty first byte means not worked out yet for the executable, config, data and state folders,
// and not set for the settings folder and file. The accessors return pointers into these buffers,
// so a caller that needs g_config_path's or g_settings_default's text past the next call has to
// copy it.
char g_exe_dir[1024];
char g_config_dir[1024];
char g_data_dir[1024];
char g_state_dir[1024];
char g_config_path[1200];
char g_settings_dir[1024];
char g_settings_file[1200];
char g_settings_default[1200];

// The platform's base path: the folder of the running executable.
bool base_path(char *out, std::size_t size)
{
    char exe[1024];
    // readlink writes no terminating NUL, so one byte is held back for it.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return false;
    exe[n] = 0;
    char *slash = strrchr(exe, '/');
    if (!slash)
        return false;
    // Cuts after the last slash and keeps it: "/opt/game/bin" becomes "/opt/game/".
    slash[1] = 0;
    // snprintf returns the length it needed, so a folder that does not fit gives false and
    // velk_exe_dir falls back to argv0.
    return snprintf(out, size, "%s", exe) < static_cast<int>(size);
}

// "<base>/rivombalatero/" with base from `var`, else $HOME (or ".") + `fallback`.
const char *user_dir(char *dir, const char *var, const char *fallback)
{
    // A kept folder is returned without reading the environment again, so later changes to the
    // variable have no effect.
    if (dir[0])
        return dir;
    const char *base = getenv(var);
    int n;
    // A variable set to nothing counts as unset. With HOME=/home/u and the fallback ".config" the
    // result is "/home/u/.config/rivombalatero/".
    if (base && base[0]) {
        n = snprintf(dir, 1024, "%s/%s/", base, VELK_SETTINGS_NAME);
    } else {
        const char *home = getenv("HOME");
        if (!home || !home[0])
            home = ".";
        n = snprintf(dir, 1024, "%s/%s/%s/", home, fallback, VELK_SETTINGS_NAME);
    }
    // A cut path would name some other folder, so it is emptied instead; the next call then tries
    // again.
    if (n < 0 || n > 1023)
        dir[0] = 0;
    return dir;
}

} // namespace

// The base is copied as it stands, with backslashes turned into slashes and no slash added, so it
// must already end in one. Without a base, argv0 "bin/game" gives "bin/", and "game", which has no
// slash, gives "./".
void velk_exe_dir_from(const char *base, const char *argv0, char *out, std::size_t size)
{
    if (size == 0)
        return;
    if (base && base[0]) {
        snprintf(out, size, "%s", base);
        for (char *p = out; *p; p++)
            if (*p == '\\')
                *p = '/';
        return;
    }
    const char *slash = argv0 ? strrchr(argv0, '/') : nullptr;
    if (slash) {
        int len = static_cast<int>(slash - argv0);
        if (len > 1000)
            len = 1000;
        snprintf(out, size, "%.*s/", len, argv0);
        return;
    }
    snprintf(out, size, "./");
}

const char *velk_exe_dir(const char *argv0)
{
    if (!g_exe_dir[0]) {
        char base[1024];
        bool have = base_path(base, sizeof base);
        velk_exe_dir_from(have ? base : nullptr, argv0, g_exe_dir, sizeof g_exe_dir);
    }
    return g_exe_dir;
}

const char *velk_config_dir()
{
    return user_dir(g_config_dir, "XDG_CONFIG_HOME", ".config");
}

const char *velk_data_dir()
{
    return user_dir(g_data_dir, "XDG_DATA_HOME", ".local/share");
}

const char *velk_state_dir()
{
    return user_dir(g_state_dir, "XDG_STATE_HOME", ".local/state");
}

void velk_set_settings_dir(const char *dir)
{
    // Cleared first, so a null, empty or too long folder leaves the configuration folder in force.
    g_settings_dir[0] = 0;
    if (!dir || !dir[0])
        return;
    const std::size_t len = strlen(dir);
    const int n = snprintf(g_settings_dir, sizeof g_settings_dir, "%s%s", dir, dir[len - 1] == '/' ? "" : "/");
    if (n < 0 || n >= static_cast<int>(sizeof g_settings_dir))
        g_settings_dir[0] = 0;
}

const char *velk_settings_dir()
{
    return g_settings_dir[0] ? g_settings_dir : velk_config_dir();
}

void velk_set_settings_file(const char *path)
{
    g_settings_file[0] = 0;
    // A path that does not fit is ignored whole, which leaves the default file in use.
    if (path && strlen(path) < sizeof g_settings_file)
        snprintf(g_settings_file, sizeof g_settings_file, "%s", path);
}

const char *velk_settings_file()
{
    if (g_settings_file[0])
        return g_settings_file;
    // Built anew on each call, because velk_set_settings_dir may have changed the folder since the
    // last one.
    snprintf(g_settings_default, sizeof g_settings_default, "%ssettings.txt", velk_settings_dir());
    return g_settings_default;
}

const char *velk_config_path(const char *name)
{
    snprintf(g_config_path, sizeof g_config_path, "%s%s", velk_settings_dir(), name ? name : "");
    return g_config_path;
}

int velk_make_dirs(const char *path)
{
    if (!path || !path[0])
        return 0;
    char buf[1200];
    snprintf(buf, sizeof buf, "%s", path);
    std::size_t len = strlen(buf);
    // Trailing separators go, but a lone "/" stays.
    while (len > 1 && (buf[len - 1] == '/' || buf[len - 1] == '\\'))
        buf[--len] = 0;
    // Starts at 1 so that a leading slash is never cut to an empty name. For "/a/b/c" the loop
    // makes "/a" and "/a/b", and the mkdir after it makes the last.
    for (std::size_t i = 1; i < len; i++) {
        if (buf[i] != '/' && buf[i] != '\\')
            continue;
        buf[i] = 0;
        mkdir(buf, 0755);
        buf[i] = '/';
    }
    // The results of mkdir are not looked at, since it also fails for a folder that exists; the
    // stat below decides, and it accepts a link to a folder.
    mkdir(buf, 0755);
    struct stat st;
    return stat(buf, &st) == 0 && S_ISDIR(st.st_mode);
}

int velk_remove_tree(const char *path)
{
    struct stat st;
    if (!path || !path[0])
        return 0;
    // lstat looks at the name itself, so a link is unlinked below and its target is not entered. A
    // path that is already gone counts as removed.
    if (lstat(path, &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return unlink(path) == 0;
    DIR *d = opendir(path);
    if (!d)
        return 0;
    // The names are gathered and the folder closed before going down, so a deep tree holds no
    // descriptors open and nothing is deleted while the listing is being read.
    std::vector<std::string> children;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            children.push_back(e->d_name);
    closedir(d);
    int ok = 1;
    // One child that fails does not stop the others; it only keeps the folder itself from being
    // removed.
    for (const std::string &c : children)
        ok &= velk_remove_tree((std::string(path) + "/" + c).c_str());
    return ok && rmdir(path) == 0;
}

int velk_lock_dir(const char *path)
{
    if (!path || !path[0] || !velk_make_dirs(path))
        return -1;
    // The descriptor is the lock. Close-on-exec keeps a program started later from inheriting it
    // and holding the lock on.
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int r;
    while ((r = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (r != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int velk_lock_file(const char *path, int *waited)
{
    if (waited)
        *waited = 0;
    if (!path || !path[0])
        return -1;
    // A link or pipe at the lock's name is never followed or waited on.
    const int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    // Tried without waiting first, only to learn whether another holder exists; the call that
    // waits comes after *waited is set.
    int r = flock(fd, LOCK_EX | LOCK_NB);
    if (r != 0 && errno == EWOULDBLOCK) {
        if (waited)
            *waited = 1;
        while ((r = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
    }
    if (r != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int velk_replace_dir(const char *work, const char *dir)
{
    struct stat st;
    // With nothing at `dir` there is nothing to keep, and a plain rename is enough.
    if (lstat(dir, &st) != 0)
        return errno == ENOENT && rename(work, dir) == 0;
    // One step where the file system allows it: the new folder takes the
    // old one's place and the old one takes the work folder's, to be removed.
    if (renameat2(AT_FDCWD, work, AT_FDCWD, dir, RENAME_EXCHANGE) == 0) {
        // After the exchange `work` names the old folder. The new one is already in place, so a
        // failed removal does not change the result.
        velk_remove_tree(work);
        return 1;
    }
    // Else the old folder is moved aside first, and back if the new one
    // cannot take its place.
    const std::string old = std::string(dir) + ".old";
    // A leftover ".old" folder has to go first, because rename cannot replace a folder that still
    // has files in it.
    if (!velk_remove_tree(old.c_str()) || rename(dir, old.c_str()) != 0)
        return 0;
    if (rename(work, dir) != 0) {
        rename(old.c_str(), dir);
        return 0;
    }
    velk_remove_tree(old.c_str());
    return 1;
}

void velk_unlock_dir(int lock)
{
    // Closing the descriptor releases the flock; a lock file stays on disk. The -1 of a failed
    // lock is accepted and ignored.
    if (lock >= 0)
        close(lock);
}

int velk_write_file(const char *path, const void *data, std::size_t length, int make_dirs)
{
    if (!path || (!data && length > 0))
        return 0;
    if (make_dirs) {
        const char *slash = strrchr(path, '/');
        // A file directly under "/" has no folder to make.
        if (slash && slash != path) {
            char dir[1200];
            int n = snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash - path), path);
            if (n < 0 || n >= static_cast<int>(sizeof dir) || !velk_make_dirs(dir))
                return 0;
        }
    }
    FILE *f = velk_fcreate_file(path, "wb");
    if (!f)
        return 0;
    std::size_t written = length ? fwrite(data, 1, length, f) : 0;
    // fclose writes out what is still buffered, so a full disk may show only here; it therefore
    // counts towards the result.
    int closed = fclose(f) == 0;
    return written == length && closed;
}

int velk_absolute_path(const char *path, char *buf, std::size_t size)
{
    if (!path)
        path = "";
    // A leading backslash or a drive form such as "C:" also counts as absolute and is copied
    // unchanged.
    if (path[0] == '/' || path[0] == '\\' || (path[0] && path[1] == ':'))
        return snprintf(buf, size, "%s", path);
    char cwd[1024];
    if (!getcwd(cwd, sizeof cwd))
        return snprintf(buf, size, "%s", path);
    // Only one leading "./" is dropped and nothing else is resolved: in "/w", "./a" gives "/w/a"
    // and "../a" gives "/w/../a".
    if (path[0] == '.' && (path[1] == '/' || path[1] == '\\'))
        path += 2;
    return snprintf(buf, size, "%s/%s", cwd, path);
}
