// Mod tools: the packer of a mod folder into a zip and the installer of a zip
// or folder into the mods folder.
#include "script/mod_tools.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "codec/crc.h"
#include "codec/zip.h"
#include "extract/mods.h"
#include "script/mod_tools_local.h"
#include "util/blob.h"
#include "util/dirs.h"
#include "util/strings.h"

namespace {

// A zip of a mod is named "<stem>.zip" in at most this many characters: the
// mod list takes no longer name for a zip.
constexpr std::size_t ZIP_NAME_MAX = 100;

bool same_file(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A file as its zip must hold it: the zip read back is checked against
// these, member by member, before it is said to be written.
struct member {
    std::string name;
    std::uint64_t size;
    std::uint32_t crc;
};

struct packing {
    velk_zip_writer *zip;
    struct stat skip[2]; // the zip being written and the one it replaces
    int skips;
    int files;
    char unread[400]; // why the walk stopped, naming the file
    std::vector<member> members;
};

// The walk could not look at an entry: the zip would lack it.
int pack_unreadable(void *user, const char *rel, int err)
{
    packing *p = static_cast<packing *>(user);
    char why[160];
    std::snprintf(p->unread, sizeof p->unread, "%s cannot be read: %s", rel, velk_strerror(err, why, sizeof why));
    return 0;
}

struct readback {
    const std::vector<member> *want;
    std::vector<bool> seen;
    std::string wrong; // the first member that differs, and how
};

int check_member(void *user, const char *name, const unsigned char *data, std::size_t size)
{
    readback *r = static_cast<readback *>(user);
    for (std::size_t i = 0; i < r->want->size(); i++) {
        const member &m = (*r->want)[i];
        if (m.name != name || r->seen[i])
            continue;
        r->seen[i] = true;
        if (m.size != size || m.crc != velk_crc32(0, data, size)) {
            r->wrong = std::string(name) + " differs from the one it was made from";
            return 0;
        }
        return 1;
    }
    r->wrong = std::string(name) + " is not one of the mod's files";
    return 0;
}

// Reads the zip at `path` back: 1 when it holds exactly `want`, each member
// of the same size and CRC-32; else 0 with why in err.
int verify_zip(const char *path, const std::vector<member> &want, char *err, std::size_t err_size)
{
    readback r{&want, std::vector<bool>(want.size(), false), std::string()};
    char why[400] = "";
    const int n = velk_zip_read(path, check_member, &r, nullptr, 0, why, sizeof why);
    if (n < 0 && r.wrong.empty()) {
        std::snprintf(err, err_size, "%s: read back, it does not read: %s", path, why);
        return 0;
    }
    if (!r.wrong.empty()) {
        std::snprintf(err, err_size, "%s: read back, %s", path, r.wrong.c_str());
        return 0;
    }
    for (std::size_t i = 0; i < want.size(); i++)
        if (!r.seen[i]) {
            std::snprintf(err, err_size, "%s: read back, it lacks %s", path, want[i].name.c_str());
            return 0;
        }
    return 1;
}

int pack_file(void *user, const char *rel, const char *full)
{
    packing *p = static_cast<packing *>(user);
    struct stat st;
    const bool known = stat(full, &st) == 0;
    if (known)
        for (int i = 0; i < p->skips; i++)
            if (same_file(st, p->skip[i]))
                return 1; // a zip written inside the folder never holds itself
    blob b{};
    if (!blob_read_file(&b, full)) {
        std::snprintf(p->unread, sizeof p->unread, "%s cannot be read", rel);
        return 0;
    }
    // A read cut short would be packed as the whole file.
    if (!known || static_cast<std::uint64_t>(st.st_size) != b.length) {
        blob_free(&b);
        std::snprintf(p->unread, sizeof p->unread, "%s cannot be read whole", rel);
        return 0;
    }
    const int ok = velk_zip_add(p->zip, rel, b.data, b.length);
    const int err = errno;
    if (ok)
        p->members.push_back({rel, b.length, velk_crc32(0, b.data, b.length)});
    blob_free(&b);
    if (ok) {
        p->files++;
    } else {
        char why[160];
        std::snprintf(p->unread, sizeof p->unread, "%s (at %s)", velk_strerror(err, why, sizeof why), rel);
    }
    return ok;
}

// A file over the cap a zip's member has: the zip would be refused.
int pack_too_large(void *user, const char *rel, std::uint64_t size)
{
    packing *p = static_cast<packing *>(user);
    std::snprintf(p->unread, sizeof p->unread, "%s: %llu bytes, more than the %llu a file of a mod may hold", rel,
                  static_cast<unsigned long long>(size), static_cast<unsigned long long>(VELK_MOD_FILE_MAX));
    return 0;
}

struct listing {
    std::uint64_t bytes, limit;
    bool has_mod, too_large;
    std::vector<member> members;
};

int list_file(void *user, const char *name, const unsigned char *data, std::size_t size)
{
    listing *l = static_cast<listing *>(user);
    if (std::strcmp(name, "mod.vdat") == 0)
        l->has_mod = true;
    l->members.push_back({name, size, velk_crc32(0, data, size)});
    l->bytes += size;
    if (l->bytes > l->limit) {
        l->too_large = true;
        return 0;
    }
    return 1;
}

// Stops the reading at the zip's mod.vdat.
int find_mod_file(void *user, const char *name, const unsigned char *, std::size_t)
{
    if (std::strcmp(name, "mod.vdat") != 0)
        return 1;
    *static_cast<bool *>(user) = true;
    return 0;
}

// Whether the file at `path` is one the packer could have written: a plain
// file (not a link), a zip that holds a mod. Anything else there (a save, a
// settings file, another program's file) is never packed over.
bool packed_mod_zip(const char *path)
{
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    bool found = false;
    char ignored[64];
    velk_zip_read(path, find_mod_file, &found, nullptr, 0, ignored, sizeof ignored);
    return found;
}

// "<stem>.zip" for a name of a folder or a zip, cut so that the whole name
// stays within what the mod list reads.
void zip_name(const char *base, bool has_zip, char *out, std::size_t size)
{
    std::size_t stem = std::strlen(base) - (has_zip ? 4 : 0);
    if (stem > ZIP_NAME_MAX - 4)
        stem = ZIP_NAME_MAX - 4;
    std::snprintf(out, size, "%.*s.zip", static_cast<int>(stem), base);
}

__attribute__((format(printf, 3, 4))) int fail(char *err, std::size_t size, const char *fmt, ...)
{
    if (err && size) {
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(err, size, fmt, args);
        va_end(args);
    }
    return 0;
}

// Moves a zip that was read back whole over its target. When the move was
// made and only the folder's sync failed, the target is that whole zip and
// the move counts; otherwise nothing of the staged zip is left. 1, or 0 with
// errno set.
int place_checked(const char *staged, const char *target)
{
    if (velk_replace_file(staged, target))
        return 1;
    const int e = errno;
    struct stat st;
    if (lstat(staged, &st) != 0 && errno == ENOENT && lstat(target, &st) == 0)
        return 1;
    remove(staged);
    errno = e;
    return 0;
}

// The mod list passes over names beginning with ".": such a mod would be
// installed and never load.
int hidden_name(char *err, std::size_t size, const char *src, const char *target)
{
    return fail(err, size, "%s: it would be installed as %s, and the mods' list passes over names beginning with "
                           "\".\": rename it, not installed",
                src, target);
}

} // namespace

int velk_mod_pack(const char *dir, const char *zip, char *err, std::size_t err_size)
{
    if (err && err_size)
        err[0] = 0;
    if (!dir)
        dir = "";
    if (!zip)
        zip = "";
    char path[1200];
    std::snprintf(path, sizeof path, "%.1000s/mod.vdat", dir);
    struct stat st;
    if (stat(path, &st) != 0 || S_ISDIR(st.st_mode)) {
        fail(err, err_size, "%s: no mod.vdat: not a mod", dir);
        return -1;
    }
    // The zip is written beside the target through the atomic writer and
    // moved over it at the end, so a failed pack never costs the zip that
    // was there.
    char part[1200];
    const int part_len = std::snprintf(part, sizeof part, "%s.tmp", zip);
    if (part_len < 0 || static_cast<std::size_t>(part_len) >= sizeof part) {
        fail(err, err_size, "%.200s...: the zip's path is too long", zip);
        return -1;
    }
    struct stat there;
    if (zip[0] && lstat(zip, &there) == 0 && !packed_mod_zip(zip)) {
        fail(err, err_size, "%s: something that is not a mod's zip is there: not replaced", zip);
        return -1;
    }
    if (lstat(part, &there) == 0 && !S_ISREG(there.st_mode)) {
        fail(err, err_size, "%s: something that is not a file is there: not written", part);
        return -1;
    }
    // The whole zip stands first as "<zip>.new", where it is read back; only
    // a zip that holds every file as read goes over ZIP.
    char staged[1200];
    const int staged_len = std::snprintf(staged, sizeof staged, "%s.new", zip);
    if (staged_len < 0 || static_cast<std::size_t>(staged_len) >= sizeof staged) {
        fail(err, err_size, "%.200s...: the zip's path is too long", zip);
        return -1;
    }
    if (lstat(staged, &there) == 0 && !S_ISREG(there.st_mode)) {
        fail(err, err_size, "%s: something that is not a file is there: not written", staged);
        return -1;
    }
    char why[160];
    packing p{};
    p.zip = zip[0] ? velk_zip_create(staged) : nullptr;
    if (!p.zip) {
        fail(err, err_size, "%s: cannot be written: %s", zip, zip[0] ? velk_strerror(errno, why, sizeof why) : "no name");
        return -1;
    }
    if (stat(p.zip->tmp, &p.skip[0]) == 0)
        p.skips = 1;
    if (stat(zip, &p.skip[p.skips]) == 0)
        p.skips++;
    velk_mod_walk w{dir, &p, pack_file, nullptr, nullptr, pack_too_large, pack_unreadable};
    const int walked = velk_mod_walk_files(&w);
    if (!walked)
        p.zip->failed = 1; // given up: nothing of it is left
    const int finished = velk_zip_finish(p.zip);
    if (!walked) {
        fail(err, err_size, "%s: not written: %s", zip, p.unread[0] ? p.unread : "a file could not be packed");
        return -1;
    }
    if (!finished) {
        // The folder's sync may fail after the zip was moved into place.
        const int e = errno;
        remove(staged);
        errno = e;
        fail(err, err_size, "%s: not written: %s", zip, velk_strerror(errno, why, sizeof why));
        return -1;
    }
    char checked[400];
    if (!verify_zip(staged, p.members, checked, sizeof checked)) {
        remove(staged);
        fail(err, err_size, "%s: not written: %s", zip, checked);
        return -1;
    }
    if (!place_checked(staged, zip)) {
        const int e = errno;
        fail(err, err_size, "%s: not written: %s", zip, velk_strerror(e, why, sizeof why));
        return -1;
    }
    return p.files;
}

int velk_mod_install(const char *path, const char *mods_dir, char *name, std::size_t name_size, char *err,
                     std::size_t err_size)
{
    if (err && err_size)
        err[0] = 0;
    if (name && name_size)
        name[0] = 0;
    char src[1024];
    std::snprintf(src, sizeof src, "%s", path ? path : "");
    for (std::size_t n = std::strlen(src); n > 1 && (src[n - 1] == '/' || src[n - 1] == '\\'); n--)
        src[n - 1] = 0;
    if (!mods_dir || !velk_make_dirs(mods_dir))
        return fail(err, err_size, "%s: cannot be made", mods_dir ? mods_dir : "");
    const char *slash = std::strrchr(src, '/');
    const char *base = slash ? slash + 1 : src;
    const std::size_t len = std::strlen(base);
    char target_name[ZIP_NAME_MAX + 1], target[1200];
    struct stat st;
    if (stat(src, &st) == 0 && S_ISDIR(st.st_mode)) {
        // "." and ".." name the folder by its real name.
        char real[4096];
        if ((!base[0] || !std::strcmp(base, ".") || !std::strcmp(base, "..")) && realpath(src, real)) {
            const char *r = std::strrchr(real, '/');
            base = r && r[1] ? r + 1 : real;
        }
        zip_name(base, false, target_name, sizeof target_name);
        if (target_name[0] == '.')
            return hidden_name(err, err_size, src, target_name);
        std::snprintf(target, sizeof target, "%.1000s/%s", mods_dir, target_name);
        if (velk_mod_pack(src, target, err, err_size) < 0)
            return 0;
    } else if (len > 4 && std::strcmp(base + len - 4, ".zip") == 0 && stat(src, &st) == 0 && S_ISREG(st.st_mode)) {
        listing l{0, velk_modfiles_unpack_limit(static_cast<std::uint64_t>(st.st_size)), false, false, {}};
        if (velk_zip_read(src, list_file, &l, nullptr, 0, err, err_size) < 0) {
            if (l.too_large && err && err_size)
                std::snprintf(err, err_size, "%s: unpacks to more than %llu bytes (%llu times its size): not installed",
                              src, static_cast<unsigned long long>(l.limit),
                              static_cast<unsigned long long>(VELK_MOD_UNPACK_RATIO));
            return 0;
        }
        if (!l.has_mod)
            return fail(err, err_size, "%s: no mod.vdat at its top: not a mod", src);
        zip_name(base, true, target_name, sizeof target_name);
        if (target_name[0] == '.')
            return hidden_name(err, err_size, src, target_name);
        blob b{};
        if (!blob_read_file(&b, src))
            return fail(err, err_size, "%s: cannot be read", src);
        std::snprintf(target, sizeof target, "%.1000s/%s", mods_dir, target_name);
        // Written whole as "<target>.new" and read back against the zip's
        // members as listed before it goes over the target: a failed copy
        // leaves nothing of itself and keeps the mod installed before.
        char staged[1300];
        std::snprintf(staged, sizeof staged, "%s.new", target);
        const int written = velk_atomic_write_file(staged, b.data, b.length);
        const int why_err = errno;
        blob_free(&b);
        char why[400];
        if (!written) {
            // The folder's sync may fail after the copy was moved into place.
            remove(staged);
            return fail(err, err_size, "%s: cannot be written: %s", target, velk_strerror(why_err, why, 160));
        }
        if (!verify_zip(staged, l.members, why, sizeof why)) {
            remove(staged);
            return fail(err, err_size, "%s: not installed: %s", src, why);
        }
        if (!place_checked(staged, target)) {
            const int e = errno;
            return fail(err, err_size, "%s: cannot be written: %s", target, velk_strerror(e, why, 160));
        }
    } else {
        return fail(err, err_size, "%s: not a .zip or a mod's directory", src);
    }
    if (name && name_size)
        std::snprintf(name, name_size, "%s", target_name);
    return 1;
}
