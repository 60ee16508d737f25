// Mod tools: the walk of a mod folder's files, the packer of a mod folder
// into a zip and the installer of a zip or folder into the mods folder.
#include "script/mod_tools.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "codec/zip.h"
#include "extract/mods.h"
#include "script/mod_tools_local.h"
#include "util/blob.h"
#include "util/dirs.h"

namespace {

// A zip of a mod is named "<stem>.zip" in at most this many characters: the
// mod list takes no longer name for a zip.
constexpr std::size_t ZIP_NAME_MAX = 100;

int walk_folder(const velk_mod_walk *w, const std::string &rel_dir)
{
    const std::string full_dir = rel_dir.empty() ? std::string(w->top) : std::string(w->top) + "/" + rel_dir;
    DIR *d = opendir(full_dir.c_str());
    if (!d)
        return rel_dir.empty() ? 0 : 1;
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        const std::string rel = rel_dir.empty() ? name : rel_dir + "/" + name;
        if (rel.size() >= VELK_MOD_CHECK_PATH) {
            if (w->too_long)
                w->too_long(w->user, rel_dir.empty() ? "." : rel_dir.c_str(), name.c_str());
            continue;
        }
        const std::string full = full_dir + "/" + name;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            // A link is the mod's only when it leads to a place inside it; a
            // linked folder is walked where it really lies, not twice.
            if (stat(full.c_str(), &st) != 0)
                continue;
            if (!velk_modfiles_inside(w->top, full.c_str())) {
                if (w->outside)
                    w->outside(w->user, rel.c_str());
                continue;
            }
            if (S_ISDIR(st.st_mode))
                continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (!walk_folder(w, rel))
                return 0;
        } else if (S_ISREG(st.st_mode)) {
            if (!w->file(w->user, rel.c_str(), full.c_str()))
                return 0;
        }
    }
    return 1;
}

bool same_file(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct packing {
    velk_zip_writer *zip;
    struct stat skip[2]; // the zip being written and the one it replaces
    int skips;
    int files;
};

int pack_file(void *user, const char *rel, const char *full)
{
    packing *p = static_cast<packing *>(user);
    struct stat st;
    if (stat(full, &st) == 0)
        for (int i = 0; i < p->skips; i++)
            if (same_file(st, p->skip[i]))
                return 1; // a zip written inside the folder never holds itself
    blob b{};
    if (!blob_read_file(&b, full))
        return 0;
    const int ok = velk_zip_add(p->zip, rel, b.data, b.length);
    blob_free(&b);
    if (ok)
        p->files++;
    return ok;
}

struct listing {
    std::uint64_t bytes, limit;
    bool has_mod, too_large;
};

int list_file(void *user, const char *name, const unsigned char *, std::size_t size)
{
    listing *l = static_cast<listing *>(user);
    if (std::strcmp(name, "mod.vdat") == 0)
        l->has_mod = true;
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

// The mod list passes over names beginning with ".": such a mod would be
// installed and never load.
int hidden_name(char *err, std::size_t size, const char *src, const char *target)
{
    return fail(err, size, "%s: it would be installed as %s, and the mods' list passes over names beginning with "
                           "\".\": rename it, not installed",
                src, target);
}

} // namespace

int velk_mod_walk_files(const velk_mod_walk *walk)
{
    return walk && walk->top && walk->file ? walk_folder(walk, std::string()) : 0;
}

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
    // Written beside the target and moved over it at the end, so a failed
    // pack never costs the zip that was there.
    char part[1200];
    const int part_len = std::snprintf(part, sizeof part, "%s.part", zip);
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
    packing p{};
    p.zip = zip[0] ? velk_zip_create(part) : nullptr;
    if (!p.zip) {
        fail(err, err_size, "%s: cannot be written", zip);
        return -1;
    }
    if (fstat(fileno(p.zip->stream), &p.skip[0]) == 0)
        p.skips = 1;
    if (stat(zip, &p.skip[p.skips]) == 0)
        p.skips++;
    velk_mod_walk w{dir, &p, pack_file, nullptr, nullptr};
    const int walked = velk_mod_walk_files(&w);
    const int finished = velk_zip_finish(p.zip);
    if (!walked || !finished || !velk_replace_file(part, zip)) {
        std::remove(part);
        fail(err, err_size, "%s: writing failed", zip);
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
        listing l{0, velk_modfiles_unpack_limit(static_cast<std::uint64_t>(st.st_size)), false, false};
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
        // Through the atomic writer: a failed copy keeps the mod installed
        // before under that name.
        char tmp[1300];
        FILE *f = velk_atomic_open(target, tmp, sizeof tmp, "wb");
        const bool written = f && std::fwrite(b.data, 1, b.length, f) == b.length;
        blob_free(&b);
        if (!f || !velk_atomic_close(f, tmp, target, written))
            return fail(err, err_size, "%s: cannot be written", target);
    } else {
        return fail(err, err_size, "%s: not a .zip or a mod's directory", src);
    }
    if (name && name_size)
        std::snprintf(name, name_size, "%s", target_name);
    return 1;
}
