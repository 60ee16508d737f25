// The mod list: the mods folder read once (zips unpacked into the data
// folder), each mod.vdat, the priority order, the overlay and texture hook.
#include "extract/mods.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "codec/png.h"
#include "codec/texture.h"
#include "codec/texture_png.h"
#include "codec/vdat.h"
#include "codec/zip.h"
#include "extract/assets.h"
#include "util/blob.h"
#include "util/dirs.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/refusal.h"
#include "util/safe_path.h"

namespace {

velk_mod g_mod[VELK_MOD_MAX];
// Each mod's folder with its links resolved: what its files must lie in.
char g_real[VELK_MOD_MAX][PATH_MAX];
int g_count = -1;
char g_root[PATH_MAX];

// Links that lead out of a mod are logged once each (the overlay is asked
// for the same files again and again); the texture hook may ask from the
// disc packer's threads.
std::mutex g_warned_lock;
std::uint32_t g_warned[64];
int g_warned_count;

// A zip may unpack to at most VELK_MOD_UNPACK_RATIO times its size, plus a
// margin: DEFLATE packs text a few times and pictures hardly at all, while a
// zip bomb packs a run of zeros a thousand times.
constexpr std::uint64_t UNPACK_MARGIN = 16ull << 20;

// A file of a mod that a link leads out of the mod's folder.
void warn_link(const char *path, const char *mod)
{
    std::uint32_t h = velk_fnv(VELK_FNV32_BASIS, path, std::strlen(path));
    {
        std::lock_guard<std::mutex> hold(g_warned_lock);
        for (int i = 0; i < g_warned_count; i++)
            if (g_warned[i] == h)
                return;
        if (g_warned_count < 64)
            g_warned[g_warned_count++] = h;
    }
    velk_refuse(VELK_LOG_WARN, "mods", path, 0, "leads out of the mod's folder %s (a link): not used", mod);
}

// `real` (a resolved path) lies in `folder` (a resolved folder).
bool under(const char *folder, const char *real)
{
    std::size_t n = std::strlen(folder);
    if (n == 1 && folder[0] == '/')
        return true;
    return std::strncmp(real, folder, n) == 0 && (real[n] == '/' || real[n] == 0);
}

// The names of a folder but those beginning with ".", in byte order: the
// order is the same on every file system, so the list (and the play key
// built over it) does not change when a mod folder is copied elsewhere.
// False (errno saying why) when the folder cannot be listed whole: a list
// cut short by a failed read would lose files without a word.
bool list_dir(const char *path, std::vector<std::string> *names)
{
    DIR *d = opendir(path);
    if (!d)
        return false;
    errno = 0;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] != '.')
            names->push_back(e->d_name);
        errno = 0;
    }
    const int err = errno;
    closedir(d);
    if (err) {
        errno = err;
        return false;
    }
    std::sort(names->begin(), names->end());
    return true;
}

int walk_folder(const velk_mod_walk *w, const std::string &rel_dir)
{
    const std::string full_dir = rel_dir.empty() ? std::string(w->top) : std::string(w->top) + "/" + rel_dir;
    std::vector<std::string> names;
    if (!list_dir(full_dir.c_str(), &names)) {
        if (rel_dir.empty())
            return 0;
        return w->unreadable ? w->unreadable(w->user, rel_dir.c_str(), errno) : 1;
    }
    for (const std::string &name : names) {
        const std::string rel = rel_dir.empty() ? name : rel_dir + "/" + name;
        if (rel.size() >= VELK_MOD_PATH_MAX) {
            if (w->too_long)
                w->too_long(w->user, rel_dir.empty() ? "." : rel_dir.c_str(), name.c_str());
            continue;
        }
        const std::string full = full_dir + "/" + name;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0) {
            if (w->unreadable && !w->unreadable(w->user, rel.c_str(), errno))
                return 0;
            continue;
        }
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
            // The cap a zip's member has: no reader of a mod's files ever
            // meets a bigger one.
            const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
            if (size > VELK_MOD_FILE_MAX) {
                if (w->too_large && !w->too_large(w->user, rel.c_str(), size))
                    return 0;
            } else if (!w->file(w->user, rel.c_str(), full.c_str())) {
                return 0;
            }
        }
    }
    return 1;
}

struct oversized {
    void (*found)(void *user, const char *rel, std::uint64_t size);
    void *user;
    int count;
};

int take_none(void *, const char *, const char *)
{
    return 1;
}

int note_oversized(void *user, const char *rel, std::uint64_t size)
{
    oversized *o = static_cast<oversized *>(user);
    o->count++;
    if (o->found)
        o->found(o->user, rel, size);
    return 1;
}

// The mod list's line for each file over the cap.
void log_oversized(void *user, const char *rel, std::uint64_t size)
{
    velk_log_at(VELK_LOG_ERROR,
                "mods: %s/%s: %llu bytes, more than the %llu a file of a mod may hold (as in a zip): the mod is left "
                "out\n",
                static_cast<const char *>(user), rel, static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(VELK_MOD_FILE_MAX));
}

struct unpacking {
    const char *dir;
    std::uint64_t written;
    std::uint64_t limit;
    int files;
    bool too_large;
};

int unpack_file(void *user, const char *name, const unsigned char *data, std::size_t size)
{
    unpacking *u = static_cast<unpacking *>(user);
    u->written += size;
    if (u->written > u->limit) {
        u->too_large = true;
        return 0;
    }
    if (!velk_safe_relative_name(name))
        return 0;
    char path[2048];
    int n = std::snprintf(path, sizeof path, "%s/%s", u->dir, name);
    if (n < 0 || n >= static_cast<int>(sizeof path) || !velk_write_file(path, data, size, 1))
        return 0;
    u->files++;
    return 1;
}

// Unpacks the zip into an emptied dir; the file count, or -1 with err.
int unpack(const char *zip, const char *dir, char *err, std::size_t err_size)
{
    if (err && err_size)
        err[0] = 0;
    struct stat st;
    if (!zip || !dir || !dir[0] || stat(zip, &st) != 0) {
        std::snprintf(err, err_size, "%s: cannot be read", zip ? zip : "(null)");
        return -1;
    }
    if (!velk_remove_tree(dir) || !velk_make_dirs(dir)) {
        std::snprintf(err, err_size, "%s: the folder cannot be emptied to unpack %s", dir, zip);
        return -1;
    }
    unpacking u{dir, 0, velk_modfiles_unpack_limit(static_cast<std::uint64_t>(st.st_size)), 0, false};
    int n = velk_zip_read(zip, unpack_file, &u, nullptr, 0, err, err_size);
    if (n < 0) {
        if (u.too_large)
            std::snprintf(err, err_size, "%s: unpacks to more than %llu bytes (%llu times its size): not unpacked",
                          zip, static_cast<unsigned long long>(u.limit),
                          static_cast<unsigned long long>(VELK_MOD_UNPACK_RATIO));
        velk_remove_tree(dir);
        return -1;
    }
    return u.files;
}

bool read_text(const char *path, std::string *out)
{
    blob b{};
    if (!blob_read_file(&b, path))
        return false;
    out->assign(reinterpret_cast<const char *>(b.data), b.length);
    blob_free(&b);
    return true;
}

bool is_dir(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// A zipped mod's folder in the data folder, unpacked unless its stamp says
// the zip is unchanged; false (logged) when it cannot be unpacked.
bool zipped_mod(const char *zip, const char *name, char *dir, std::size_t size)
{
    struct stat st;
    if (stat(zip, &st) != 0)
        return false;
    // A folder name cut short would be another mod's folder: a path that does
    // not fit is refused.
    const int n = std::snprintf(dir, size, "%smods/%.*s", velk_data_dir(), static_cast<int>(std::strlen(name) - 4), name);
    char stamp[1100], text[64];
    if (n < 0 || static_cast<std::size_t>(n) >= size ||
        static_cast<std::size_t>(std::snprintf(stamp, sizeof stamp, "%s.stamp", dir)) >= sizeof stamp) {
        velk_log_at(VELK_LOG_ERROR, "mods: %s: its folder in %smods is longer than %zu characters: not unpacked\n",
                    zip, velk_data_dir(), size - 1);
        return false;
    }
    std::snprintf(text, sizeof text, "%lld %lld\n", static_cast<long long>(st.st_size),
                  static_cast<long long>(st.st_mtime));
    std::string kept;
    if (read_text(stamp, &kept) && kept == text && is_dir(dir))
        return true;
    unlink(stamp);
    char err[1400];
    int files = unpack(zip, dir, err, sizeof err);
    if (files < 0) {
        velk_refuse_message(VELK_LOG_ERROR, "mods", zip, err);
        return false;
    }
    // The stamp goes through the atomic writer: a torn one would only make
    // the next start unpack again, but a wrong one could skip it.
    char tmp[1200];
    FILE *f = velk_atomic_open(stamp, tmp, sizeof tmp, "wb");
    if (!f || std::fputs(text, f) < 0 || !velk_atomic_close(f, tmp, stamp, 1))
        velk_log_at(VELK_LOG_WARN, "mods: cannot write %s: the zip is unpacked again next time\n", stamp);
    velk_log_at(VELK_LOG_INFO, "mods: %s unpacked (%d files) to %s\n", zip, files, dir);
    return true;
}

// A text of mod.vdat (at `path`): several unquoted words are read whole,
// with a warning.
void copy_text(const vdat_file *f, int s, const char *key, char *buf, std::size_t size, const char *path)
{
    char warn[1400];
    velk_mods_one_text(f, s, key, buf, size, warn, sizeof warn);
    if (warn[0])
        velk_refuse_message(VELK_LOG_WARN, "mods", path, warn);
}

} // namespace

int velk_mods_one_text(const vdat_file *f, int s, const char *key, char *buf, std::size_t size, char *warn,
                       std::size_t warn_size)
{
    if (warn && warn_size)
        warn[0] = 0;
    if (size)
        buf[0] = 0;
    const int words = vdat_count(f, s, key);
    if (!vdat_text(f, s, key, buf, size))
        return 0;
    if (words < 2)
        return 1;
    std::string whole;
    for (int j = 0; j < words; j++) {
        char word[256] = "";
        vdat_text_at(f, s, key, j, word, sizeof word);
        whole += (j ? " " : "") + std::string(word);
    }
    std::snprintf(buf, size, "%s", whole.c_str());
    if (warn && warn_size) {
        char message[512];
        std::snprintf(message, sizeof message, "%.31s = %.150s: a text of several words: quote it (%.31s = \"%.150s\")",
                      key, whole.c_str(), key, whole.c_str());
        vdat_fail(f, vdat_key_line(f, s, key), warn, warn_size, message);
    }
    return 1;
}

// A PNG's colour type and bit depth from its header; false when it is no PNG.
static bool png_form(const void *bytes, std::size_t length, int *type, int *depth, std::uint32_t *width)
{
    static const unsigned char SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    if (!p || length < 29 || std::memcmp(p, SIGNATURE, 8) != 0 || std::memcmp(p + 12, "IHDR", 4) != 0)
        return false;
    *width = static_cast<std::uint32_t>(p[16]) << 24 | static_cast<std::uint32_t>(p[17]) << 16 |
             static_cast<std::uint32_t>(p[18]) << 8 | p[19];
    *depth = p[24];
    *type = p[25];
    return true;
}

void velk_mods_texture_refusal(const void *png, std::size_t length, const void *palette, std::size_t palette_length,
                               char *out, std::size_t size)
{
    static const char *const FORMS[7] = {"a grey PNG", "", "an RGB PNG without alpha", "a palette (indexed colour) PNG",
                                         "a grey PNG with alpha", "", "an RGBA PNG"};
    int type = -1, depth = 0, pal_type = -1, pal_depth = 0;
    std::uint32_t width = 0, pal_width = 0;
    const char *why = "it is not a PNG";
    char form[96];
    if (png_form(png, length, &type, &depth, &width)) {
        std::snprintf(form, sizeof form, "it is %s%s", type >= 0 && type <= 6 && FORMS[type][0] ? FORMS[type] : "a PNG",
                      depth != 8 ? " of other than 8 bits a channel" : "");
        why = form;
        if (palette && type == 0 && depth == 8) {
            if (!png_form(palette, palette_length, &pal_type, &pal_depth, &pal_width) || pal_type != 6 ||
                pal_depth != 8 || pal_width != 256)
                why = "its .pal.png is not an RGBA PNG 256 pixels wide";
            else
                why = "it does not decode (a broken PNG)";
        } else if (palette && type == 6 && depth == 8) {
            why = "it is an RGBA PNG, but a .pal.png lies beside it";
        } else if (!palette && type == 0 && depth == 8) {
            why = "it is a grey index picture without its .pal.png palette";
        } else if (type == 6 && depth == 8) {
            why = "it does not decode (a broken PNG)";
        }
        if (depth == 8 && (type == 0 || type == 6) && length > 28 && static_cast<const unsigned char *>(png)[28])
            why = "it is an interlaced PNG: " VELK_PNG_DEINTERLACE;
    }
    std::snprintf(out, size,
                  "%s: the game takes an RGBA PNG, or an 8-bit grey PNG of palette indices with its palette beside it "
                  "as NNN.pal.png (an RGBA PNG 256 pixels wide)",
                  why);
}

namespace {

// Fills mod record m from its mod.vdat; false when the mod is disabled or
// its order is not a whole number (logged: a silent 0 would reorder it).
bool read_info(const vdat_file *f, const char *path, velk_mod *m)
{
    int s = vdat_section(f, "mod");
    if (s < 0)
        velk_refuse(VELK_LOG_WARN, "mods", path, 0, "no [mod] section: the folder's name is used");
    char enabled[64] = "";
    vdat_text(f, s, "enabled", enabled, sizeof enabled);
    if (std::strcmp(enabled, "false") == 0)
        return false;
    // Only "false" turns a mod off: another word meant as off would keep it
    // on without a word.
    if (vdat_has(f, s, "enabled") && std::strcmp(enabled, "true") != 0)
        velk_refuse(VELK_LOG_WARN, "mods", path, vdat_key_line(f, s, "enabled"),
                    "enabled = %s: the game reads only true or false, so the mod is on (write enabled = false to turn "
                    "it off)",
                    enabled);
    // A name longer than the game keeps is not cut (two cut names could be
    // one): the folder's name stands in for it.
    char name[1024] = "";
    copy_text(f, s, "name", name, sizeof name, path);
    if (std::strlen(name) >= sizeof m->name)
        velk_refuse(VELK_LOG_WARN, "mods", path, vdat_key_line(f, s, "name"),
                    "name: %zu characters, more than the %zu a mod's name may have: the game calls the mod %s (its "
                    "folder's name); give it a shorter name",
                    std::strlen(name), sizeof m->name - 1, m->name);
    else if (name[0])
        std::memcpy(m->name, name, std::strlen(name) + 1); // shorter than the field, as just checked
    std::int64_t order = 0;
    if (vdat_has(f, s, "order") && (vdat_count(f, s, "order") != 1 || vdat_ints(f, s, "order", &order, 1) != 1)) {
        velk_refuse(VELK_LOG_ERROR, "mods", path, vdat_key_line(f, s, "order"),
                    "order must be one whole number (order = 2): the mod is left out");
        return false;
    }
    m->order = order;
    copy_text(f, s, "version", m->info.version, sizeof m->info.version, path);
    copy_text(f, s, "author", m->info.author, sizeof m->info.author, path);
    copy_text(f, s, "license", m->info.license, sizeof m->info.license, path);
    copy_text(f, s, "url", m->info.url, sizeof m->info.url, path);
    int c = vdat_section(f, "credits");
    int what = vdat_column(f, c, "what"), who = vdat_column(f, c, "who"), license = vdat_column(f, c, "license");
    for (int r = 0; r < vdat_rows(f, c) && m->info.credit_count < VELK_MOD_CREDITS; r++) {
        velk_mod_credit *cr = &m->info.credits[m->info.credit_count];
        *cr = velk_mod_credit{};
        if (vdat_row_text(f, c, r, what, cr->what, sizeof cr->what) && cr->what[0] &&
            vdat_row_text(f, c, r, who, cr->who, sizeof cr->who) && cr->who[0]) {
            vdat_row_text(f, c, r, license, cr->license, sizeof cr->license);
            m->info.credit_count++;
        } else {
            *cr = velk_mod_credit{};
        }
    }
    return true;
}

// Reads one entry of the mods folder into the next record; true when it is
// a mod that is taken.
bool take(const char *root, const char *entry)
{
    velk_mod *m = &g_mod[g_count];
    *m = velk_mod{};
    std::size_t len = std::strlen(entry);
    // A path cut short would name another folder: one that does not fit is
    // not read.
    const int n = std::snprintf(m->directory, sizeof m->directory, "%s/%s", root, entry);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof m->directory) {
        velk_log_at(VELK_LOG_ERROR, "mods: %s/%s: the path is longer than %zu characters: not read\n", root, entry,
                    sizeof m->directory - 1);
        return false;
    }
    if (len >= 5 && std::strcmp(entry + len - 4, ".zip") == 0) {
        char zip[1024];
        std::snprintf(zip, sizeof zip, "%s", m->directory);
        if (!zipped_mod(zip, entry, m->directory, sizeof m->directory))
            return false;
    }
    char *real = g_real[g_count];
    if (!realpath(m->directory, real))
        return false;
    if (velk_modfiles_oversized(m->directory, log_oversized, m->directory) > 0)
        return false;
    char path[1100];
    std::snprintf(path, sizeof path, "%s/mod.vdat", m->directory); // 1023 and 9 fit
    char resolved[PATH_MAX];
    if (realpath(path, resolved) && !under(real, resolved)) {
        velk_refuse(VELK_LOG_ERROR, "mods", path, 0, "leads out of the mod's folder (a link): not a mod");
        return false;
    }
    char err[1400] = "";
    vdat_file *f = vdat_load(path, err, sizeof err);
    if (!f) {
        if (err[0])
            velk_refuse_message(VELK_LOG_ERROR, "mods", path, err);
        return false;
    }
    std::snprintf(m->name, sizeof m->name, "%.60s", entry);
    bool enabled = read_info(f, path, m);
    vdat_free(f);
    return enabled;
}

// A mod folder outside the mods folder that the scans take as if it were
// installed (the mod check's), "" for none.
std::string g_extra;

// Takes the extra mod in place of an installed copy of it (the same folder,
// or a mod of the same name).
void take_extra()
{
    std::string dir = g_extra;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    const std::size_t slash = dir.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    const std::string entry = slash == std::string::npos ? dir : dir.substr(slash + 1);
    if (g_count >= VELK_MOD_MAX)
        g_count = VELK_MOD_MAX - 1;
    if (entry.empty() || !take(parent == "/" ? "" : parent.c_str(), entry.c_str()))
        return;
    const int k = g_count++;
    for (int i = k - 1; i >= 0; i--)
        if (std::strcmp(g_real[i], g_real[k]) == 0 || std::strcmp(g_mod[i].name, g_mod[k].name) == 0) {
            velk_modfiles_leave_out(i);
            break;
        }
}

void scan()
{
    g_count = 0;
    const char *root = velk_modfiles_root();
    std::vector<std::string> names;
    if (list_dir(root, &names))
        for (const std::string &n : names) {
            if (g_count >= VELK_MOD_MAX)
                break;
            if (take(root, n.c_str()))
                g_count++;
        }
    if (!g_extra.empty())
        take_extra();
    if (g_count == 0)
        return;
    // Highest order first; among equal orders the greater folder name first
    // (a zipped mod's folder is named after its zip), then the greater
    // path. The name, not the whole path: a zip unpacked into the data
    // folder and a mod checked where it is made are ordered as they would
    // be beside the others in the mods folder.
    int order[VELK_MOD_MAX];
    for (int i = 0; i < g_count; i++)
        order[i] = i;
    const auto folder_name = [](int i) {
        const char *slash = std::strrchr(g_mod[i].directory, '/');
        return slash ? slash + 1 : g_mod[i].directory;
    };
    std::sort(order, order + g_count, [&](int a, int b) {
        if (g_mod[a].order != g_mod[b].order)
            return g_mod[a].order > g_mod[b].order;
        if (const int by_name = std::strcmp(folder_name(a), folder_name(b)))
            return by_name > 0;
        return std::strcmp(g_mod[a].directory, g_mod[b].directory) > 0;
    });
    static velk_mod sorted[VELK_MOD_MAX];
    static char sorted_real[VELK_MOD_MAX][PATH_MAX];
    for (int i = 0; i < g_count; i++) {
        sorted[i] = g_mod[order[i]];
        std::memcpy(sorted_real[i], g_real[order[i]], PATH_MAX);
    }
    for (int i = 0; i < g_count; i++) {
        g_mod[i] = sorted[i];
        std::memcpy(g_real[i], sorted_real[i], PATH_MAX);
        const velk_mod *m = &g_mod[i];
        const bool author = m->info.author[0] != 0, license = m->info.license[0] != 0;
        velk_log_at(VELK_LOG_INFO, "mods: %s%s%s%s%s (%s)\n", m->name, author ? " by " : "",
                    author ? m->info.author : "", license ? ", " : "", license ? m->info.license : "",
                    m->directory);
        for (int c = 0; c < m->info.credit_count; c++) {
            const velk_mod_credit *cr = &m->info.credits[c];
            velk_log_at(VELK_LOG_INFO, "mods:   %s: %s%s%s\n", cr->what, cr->who, cr->license[0] ? ", " : "",
                        cr->license);
        }
    }
}

bool valid(int i)
{
    return i >= 0 && i < velk_modfiles_count();
}

} // namespace

const char *velk_modfiles_root()
{
    const char *env = std::getenv("VELK_MODS");
    if (env && env[0])
        std::snprintf(g_root, sizeof g_root, "%s", env);
    else
        std::snprintf(g_root, sizeof g_root, "%smods", velk_config_dir());
    return g_root;
}

int velk_modfiles_count()
{
    if (g_count < 0)
        scan();
    return g_count;
}

const char *velk_modfiles_dir(int i)
{
    return valid(i) ? g_mod[i].directory : nullptr;
}

const char *velk_modfiles_name(int i)
{
    return valid(i) ? g_mod[i].name : nullptr;
}

const velk_mod_info *velk_modfiles_info(int i)
{
    return valid(i) ? &g_mod[i].info : nullptr;
}

const char *velk_modfiles_author_of(const char *relative)
{
    char path[1100];
    int i = velk_modfiles_find(relative, path, sizeof path);
    return i >= 0 ? g_mod[i].info.author : "";
}

void velk_modfiles_reset()
{
    g_count = -1;
}

void velk_modfiles_also(const char *dir)
{
    g_extra = dir ? dir : "";
    g_count = -1;
}

int velk_modfiles_inside(const char *folder, const char *path)
{
    char a[PATH_MAX], b[PATH_MAX];
    if (!folder || !path || !realpath(folder, a) || !realpath(path, b))
        return 0;
    return under(a, b);
}

int velk_modfiles_file(int i, const char *relative, char *buf, std::size_t size)
{
    if (!buf || size == 0)
        return 0;
    buf[0] = 0;
    if (!valid(i) || !velk_safe_relative_name(relative))
        return 0;
    int n = std::snprintf(buf, size, "%s/%s", g_mod[i].directory, relative);
    struct stat st;
    if (n < 0 || n >= static_cast<int>(size) || stat(buf, &st) != 0) {
        buf[0] = 0;
        return 0;
    }
    char real[PATH_MAX];
    if (!realpath(buf, real) || !under(g_real[i], real)) {
        warn_link(buf, g_mod[i].directory);
        buf[0] = 0;
        return 0;
    }
    return 1;
}

int velk_modfiles_names(int i, const char *folder, std::vector<std::string> *names)
{
    char path[1200];
    names->clear();
    return velk_modfiles_file(i, folder, path, sizeof path) && list_dir(path, names);
}

int velk_modfiles_find(const char *relative, char *buf, std::size_t size)
{
    for (int i = 0; i < velk_modfiles_count(); i++)
        if (velk_modfiles_file(i, relative, buf, size))
            return i;
    if (buf && size)
        buf[0] = 0;
    return -1;
}

int velk_modfiles_module_in(int i, const char *module)
{
    if (!valid(i) || !module || !module[0] || std::strlen(module) > 200)
        return 0;
    std::string rel = module;
    for (char &ch : rel)
        if (ch == '.')
            ch = '/';
    char path[1400];
    for (const char *end : {".lua", "/init.lua"}) {
        struct stat st;
        if (velk_modfiles_file(i, (rel + end).c_str(), path, sizeof path) && stat(path, &st) == 0 &&
            S_ISREG(st.st_mode))
            return 1;
    }
    return 0;
}

namespace {

bool ends_with(const char *text, std::size_t n, const char *tail)
{
    const std::size_t k = std::strlen(tail);
    return n >= k && std::strcmp(text + n - k, tail) == 0;
}

// The files that only one mod's copy of can be used: scripts (by their
// module path), data files and replacement textures (through the overlay
// and the texture hook).
int take_shared(void *user, const char *rel, const char *)
{
    auto *list = static_cast<std::vector<std::string> *>(user);
    const std::size_t n = std::strlen(rel);
    // Each mod's custom_stages.lua is read as its own, not through the overlay.
    const bool script = ends_with(rel, n, ".lua") && std::strcmp(rel, "custom_stages.lua") != 0;
    // Every mod's roster and settings are read, each from its own mod.
    const bool data = std::strncmp(rel, "data/", 5) == 0 && std::strcmp(rel, "data/roster.vdat") != 0 &&
                      std::strcmp(rel, "data/settings.vdat") != 0;
    const bool texture = std::strncmp(rel, "textures/", 9) == 0 && ends_with(rel, n, ".png");
    if ((script || data || texture) && list->size() < 4096)
        list->push_back(rel);
    return 1;
}

} // namespace

int velk_modfiles_say_clashes()
{
    const int count = velk_modfiles_count();
    std::vector<std::vector<std::string>> shipped(static_cast<std::size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; i++) {
        velk_mod_walk walk{g_mod[i].directory, &shipped[static_cast<std::size_t>(i)], take_shared, nullptr, nullptr,
                           nullptr};
        velk_mod_walk_files(&walk);
        std::sort(shipped[static_cast<std::size_t>(i)].begin(), shipped[static_cast<std::size_t>(i)].end());
    }
    const auto ships = [&](int k, const std::string &rel) {
        return std::binary_search(shipped[static_cast<std::size_t>(k)].begin(),
                                  shipped[static_cast<std::size_t>(k)].end(), rel);
    };
    int clashes = 0;
    for (int i = 0; i < count; i++)
        for (const std::string &rel : shipped[static_cast<std::size_t>(i)]) {
            // Said once a path, from the first mod that ships it.
            bool earlier = false;
            for (int k = 0; k < i && !earlier; k++)
                earlier = ships(k, rel);
            if (earlier)
                continue;
            std::string others;
            std::vector<int> with;
            for (int k = i + 1; k < count; k++)
                if (ships(k, rel)) {
                    others += std::string(others.empty() ? "" : ", ") + g_mod[k].name;
                    with.push_back(k);
                }
            if (with.empty())
                continue;
            clashes++;
            const std::string first = std::string(g_mod[i].directory) + "/" + rel;
            const bool script = ends_with(rel.c_str(), rel.size(), ".lua");
            with.insert(with.begin(), i);
            for (int k : with) {
                const std::string here = std::string(g_mod[k].directory) + "/" + rel;
                if (script)
                    velk_refuse(VELK_LOG_WARN, "mods", here.c_str(), 0,
                                "mods %s and %s ship this one path: each mod's own stages run their own file; any "
                                "other script that requires it runs mod %s's (the first in the mods' order), %s; give "
                                "a mod's scripts a folder of the mod's own name",
                                g_mod[i].name, others.c_str(), g_mod[i].name, first.c_str());
                else
                    velk_refuse(VELK_LOG_WARN, "mods", here.c_str(), 0,
                                "mods %s and %s ship this one file: the game uses %s's (the first in the mods' "
                                "order), %s, and no other's; a higher [mod] order in a mod's mod.vdat puts it first",
                                g_mod[i].name, others.c_str(), g_mod[i].name, first.c_str());
            }
        }
    return clashes;
}

int velk_modfiles_owner(const char *path)
{
    for (int i = 0; path && i < velk_modfiles_count(); i++) {
        const std::size_t n = std::strlen(g_mod[i].directory);
        if (n > 0 && std::strncmp(path, g_mod[i].directory, n) == 0 && path[n] == '/')
            return i;
    }
    return -1;
}

void velk_modfiles_leave_out(int i)
{
    if (!valid(i))
        return;
    for (int k = i; k + 1 < g_count; k++) {
        g_mod[k] = g_mod[k + 1];
        std::memcpy(g_real[k], g_real[k + 1], PATH_MAX);
    }
    g_count--;
}

int velk_mod_walk_files(const velk_mod_walk *walk)
{
    return walk && walk->top && walk->file ? walk_folder(walk, std::string()) : 0;
}

int velk_modfiles_oversized(const char *dir, void (*found)(void *user, const char *rel, std::uint64_t size),
                            void *user)
{
    oversized o{found, user, 0};
    velk_mod_walk w{dir, &o, take_none, nullptr, nullptr, note_oversized};
    velk_mod_walk_files(&w);
    return o.count;
}

std::uint64_t velk_modfiles_unpack_limit(std::uint64_t zip_size)
{
    return zip_size * VELK_MOD_UNPACK_RATIO + UNPACK_MARGIN;
}

int velk_modfiles_unpack(const char *zip, const char *dir, char *err, std::size_t err_size)
{
    return unpack(zip, dir, err, err_size) >= 0;
}

int velk_modfiles_texture(const char *archive, int index, const velk_texture *disc, velk_texture *out)
{
    if (!archive || !disc || !out || index < 0 || !velk_safe_relative_name(archive))
        return 0;
    char rel[256], pal_rel[256];
    std::snprintf(rel, sizeof rel, "textures/%.200s/%03u.png", archive, static_cast<unsigned>(index));
    std::snprintf(pal_rel, sizeof pal_rel, "textures/%.200s/%03u.pal.png", archive, static_cast<unsigned>(index));
    for (int i = 0; i < velk_modfiles_count(); i++) {
        char path[1200], pal_path[1200];
        if (!velk_modfiles_file(i, rel, path, sizeof path))
            continue;
        blob png{}, pal{};
        velk_texture tex{};
        int ok = blob_read_file(&png, path);
        if (ok && velk_modfiles_file(i, pal_rel, pal_path, sizeof pal_path))
            blob_read_file(&pal, pal_path);
        ok = ok && velk_texture_decode(png.data, png.length, pal.data, pal.length, &tex);
        if (!ok) {
            char why[400] = "it cannot be read";
            if (png.data)
                velk_mods_texture_refusal(png.data, png.length, pal.data, pal.length, why, sizeof why);
            velk_refuse(VELK_LOG_ERROR, "mods", path, 0, "does not decode as a texture (the disc's stays): %s", why);
        }
        blob_free(&png);
        blob_free(&pal);
        if (!ok)
            continue;
        if (tex.width == disc->width && tex.height == disc->height) {
            *out = tex;
            return 1;
        }
        velk_refuse(VELK_LOG_ERROR, "mods", path, 0,
                    "is %ux%u, the original %ux%u: not used (the disc's stays): save it at the original's size",
                    static_cast<unsigned>(tex.width), static_cast<unsigned>(tex.height),
                    static_cast<unsigned>(disc->width), static_cast<unsigned>(disc->height));
        velk_texture_free(&tex);
    }
    return 0;
}

void velk_modfiles_install()
{
    velk_assets_set_texture_hook(velk_modfiles_count() > 0 ? velk_modfiles_texture : nullptr);
}
