// Where the content folder of the game data in use is, whether it is of this
// engine's version, writing it when not, the data check, and the ensure.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "codec/pack.h"
#include "codec/vdat.h"
#include "extract/assets.h"
#include "extract/lang.h"
#include "extract/mods.h"
#include "extract/region.h"
#include "script/content_load.h"
#include "script/content_local.h"
#include "script/extract_lang.h"
#include "script/extract_tables.h"
#include "script/mod_settings.h"
#include "script/script.h"
#include "util/blob.h"
#include "util/dirs.h"
#include "util/file_record.h"
#include "util/log.h"
#include "util/mem.h"
#include "util/refusal.h"
#include "util/safe_path.h"

namespace {

constexpr int PROBLEMS = 12;
constexpr int PROBLEM_SIZE = 160;

char g_dir[1024];       // the content folder of the last ensure
char g_lang_dir[1100];  // its language folder
bool g_have_dir;
int g_mended; // odd files found by the last ensure
velk_assets *g_loading;
char g_problems[PROBLEMS][PROBLEM_SIZE];
int g_problem_count;

// The refusals of one try at the load, held until it is known which mods
// stand: a try that leaves a mod out hands on only that mod's (why it goes),
// the next try says the rest again without it.
struct held_refusal {
    int level;
    std::string who, file, text;
    int line;
};

struct holding {
    velk_refusal_sink outer;
    std::vector<held_refusal> held;
    std::size_t blamed_at; // the refusals held when the try blamed a mod
};
holding *g_holding; // the try under way

void hold_refusal(void *user, const velk_refusal *r)
{
    static_cast<holding *>(user)->held.push_back(held_refusal{r->level, r->who, r->file, r->text, r->line});
}

void pass_opened(void *user, const char *path)
{
    const holding *h = static_cast<const holding *>(user);
    if (h->outer.opened)
        h->outer.opened(h->outer.user, path);
}

// Hands on the held refusals; with a folder, only its files' until the one
// that left its mod out (what follows may only follow from that).
void hand_on(const holding &h, const char *folder)
{
    const std::size_t n = folder ? std::strlen(folder) : 0;
    for (std::size_t i = 0; i < h.held.size(); i++) {
        const held_refusal &k = h.held[i];
        if (folder && (i > h.blamed_at || k.file.compare(0, n, folder) != 0 || k.file.size() <= n || k.file[n] != '/'))
            continue;
        const velk_refusal r{k.level, k.who.c_str(), k.file.c_str(), k.line, k.text.c_str()};
        velk_refusal_say(&r);
    }
}

// The mod the load under way blames (-1: none yet), and the mods left out.
struct left_out {
    char name[64];
    char file[160];
    char why[300];
};
int g_blamed = -1;
left_out g_blame;
std::vector<left_out> g_left_out;

// The [content] version of a version table (freed here), -1 when none.
int table_version(vdat_file *f)
{
    const int s = vdat_section(f, "content");
    const std::int64_t v = s >= 0 ? vdat_int(f, s, "version", -1) : -1;
    vdat_free(f);
    return v < INT32_MIN || v > INT32_MAX ? -1 : static_cast<int>(v);
}

// The version a folder's version.vdat gives, -1 when it gives none.
int dir_version(const char *dir)
{
    char path[1200], err[256];
    std::snprintf(path, sizeof path, "%s/version.vdat", dir);
    return table_version(vdat_load(path, err, sizeof err));
}

// A version file that is there but does not read now (an I/O error): the
// folder is not written again over it, since what it holds may be whole.
bool version_unread(const char *dir)
{
    char path[1200];
    std::snprintf(path, sizeof path, "%s/version.vdat", dir);
    // Something else in its place (a link, a pipe, a folder) holds nothing
    // of the extraction's: the folder is written again.
    if (velk_odd_kind(path))
        return false;
    struct stat st {};
    if (stat(path, &st) != 0)
        return errno != ENOENT && errno != ENOTDIR;
    blob b{};
    if (!blob_read_file(&b, path))
        return true;
    blob_free(&b);
    return false;
}

// Where a folder is written before it takes the place of `dir`.
std::string work_dir(const char *dir)
{
    return std::string(dir) + ".work";
}

// A work folder of an extraction that did not finish (its process ended):
// removed, and said, by the next run, which holds the lock.
bool clear_work(const char *dir)
{
    const std::string work = work_dir(dir);
    struct stat st {};
    if (lstat(work.c_str(), &st) != 0)
        return true;
    velk_log_at(VELK_LOG_INFO, "content: removing %s, left by an extraction that did not finish\n", work.c_str());
    if (velk_remove_tree(work.c_str()))
        return true;
    velk_log_at(VELK_LOG_ERROR, "content: cannot remove %s: delete it\n", work.c_str());
    return false;
}

// The record of a content folder's files, written last into it.
constexpr char RECORD[] = ".record";
// The language folders inside the shared one keep records of their own.
constexpr char LANGUAGE_PREFIX[] = "language-";

// Writes the record of the files the work folder holds, read back, last.
bool write_record(const char *work)
{
    std::string record;
    const std::string path = std::string(work) + "/" + RECORD;
    return velk_record_folder(&record, work, LANGUAGE_PREFIX) &&
           velk_atomic_write_file(path.c_str(), record.data(), record.size());
}

// The files of a content folder that are not as they were written: not a
// regular file (a link, a pipe, a folder in a file's place), of another
// size or checksum than its record says. In a folder written before records
// were kept, any entry that is neither a file nor a folder, and a version
// file that is not a file.
std::vector<velk_record_finding> odd_files(const char *dir)
{
    const std::string record_path = std::string(dir) + "/" + RECORD;
    blob b{};
    if (!velk_odd_kind(record_path.c_str()) && blob_read_file(&b, record_path.c_str())) {
        const std::string record(reinterpret_cast<const char *>(b.data), b.length);
        blob_free(&b);
        return velk_record_check(dir, record, true);
    }
    std::vector<velk_record_finding> found = velk_record_odd_entries(dir, LANGUAGE_PREFIX);
    const std::string version = std::string(dir) + "/version.vdat";
    const char *kind = velk_odd_kind(version.c_str());
    if (kind && std::strcmp(kind, "a folder") == 0)
        found.push_back(velk_record_finding{version, "is a folder, not a file"});
    return found;
}

// Says the odd files of a folder that is written again because of them.
bool say_odd(const std::vector<velk_record_finding> &found)
{
    g_mended += static_cast<int>(found.size());
    for (const velk_record_finding &f : found)
        velk_log_at(VELK_LOG_WARN, "content: %s %s: it is not what was extracted, and is extracted again\n",
                    f.path.c_str(), f.why.c_str());
    return !found.empty();
}

// After a folder with odd files could not be written again: what to remove.
void say_remove(const std::vector<velk_record_finding> &found)
{
    for (const velk_record_finding &f : found)
        velk_log_at(VELK_LOG_ERROR, "content: %s %s and cannot be extracted again now: remove it, then start the "
                                    "game with its disc\n",
                    f.path.c_str(), f.why.c_str());
}

// Writes the folder `dir` whole or not at all: fill() writes it into a work
// folder, which takes its place (with its record written last) only when
// fill() succeeded; else the work folder is removed and `dir` keeps what it
// held.
template <typename F> bool write_whole(const char *dir, F fill)
{
    if (!clear_work(dir))
        return false;
    const std::string work = work_dir(dir);
    if (!velk_make_dirs(work.c_str()))
        return false;
    if (fill(work.c_str()) && write_record(work.c_str()) && velk_replace_dir(work.c_str(), dir))
        return true;
    velk_remove_tree(work.c_str());
    return false;
}


// The edition a content folder was extracted from (3: none or unknown).
int dir_edition(const char *dir)
{
    char path[1200], err[256], region[32] = "";
    std::snprintf(path, sizeof path, "%s/edition.vdat", dir);
    vdat_file *f = vdat_load(path, err, sizeof err);
    const int s = vdat_section(f, "edition");
    if (s >= 0)
        vdat_text(f, s, "region", region, sizeof region);
    vdat_free(f);
    return velk_region_by_name(region);
}

bool english()
{
    return velk_lang() == VELK_LANG_ENGLISH;
}

void lang_dir_of(const char *dir, char *buf, std::size_t size)
{
    velk_content_language_dir(dir, buf, size);
}

// The content folder for the game data of `assets`.
void default_dir(velk_assets *assets, char *buf, std::size_t size)
{
    buf[0] = 0;
    const char *env = std::getenv("VELK_SCRIPTS");
    if (env && env[0]) {
        std::snprintf(buf, size, "%s", env);
        return;
    }
    const char *root = assets ? velk_assets_root(assets) : "";
    if (root && root[0]) {
        std::string r = root;
        while (r.size() > 1 && r.back() == '/')
            r.pop_back();
        const std::size_t slash = r.rfind('/');
        const std::string parent = slash == std::string::npos ? "." : r.substr(0, slash);
        const std::string name = slash == std::string::npos ? r : r.substr(slash + 1);
        const std::size_t up = parent.rfind('/');
        const std::string last = up == std::string::npos ? parent : parent.substr(up + 1);
        const std::string out = (last == "disc" || last == "discs") && !name.empty()
                                    ? parent + "/../scripts/" + name
                                    : r + "/../scripts";
        if (out.size() <= 1023 && out.size() < size)
            std::snprintf(buf, size, "%s", out.c_str());
        return;
    }
    const char *name = "";
    velk_pack *pack = assets ? velk_assets_pack(assets) : nullptr;
    for (int e = 0; pack && e < 3 && !name[0]; e++) {
        char entry[64];
        std::snprintf(entry, sizeof entry, "file/%s", velk_region_exe_name(e));
        if (velk_pack_find(pack, entry) >= 0)
            name = velk_region_exe_name(e);
    }
    std::snprintf(buf, size, "%sscripts%s%s", velk_data_dir(), name[0] ? "/" : "", name);
}

// Writes the pack's content/ entries into dir: 1 when at least one was
// written and none failed.
int unpack_from_pack(velk_assets *assets, const char *dir, bool force)
{
    velk_pack *pack = assets ? velk_assets_pack(assets) : nullptr;
    const int version = velk_content_pack_version(pack);
    if (!pack || version < 0 || (!force && version != VELK_CONTENT_VERSION))
        return 0;
    int written = 0;
    for (int i = 0; i < velk_pack_count(pack); i++) {
        const char *name = velk_pack_name(pack, i);
        if (!name || std::strncmp(name, "content/", 8) != 0)
            continue;
        const char *relative = name + 8;
        if (!velk_safe_relative_name(relative)) {
            velk_log_at(VELK_LOG_ERROR, "content: the pack's entry %.120s would leave the content folder\n", name);
            return 0;
        }
        char path[1200];
        const int n = std::snprintf(path, sizeof path, "%s/%s", dir, relative);
        std::size_t size = 0;
        unsigned char *data = n > 0 && n < static_cast<int>(sizeof path) ? velk_pack_get(pack, name, &size) : nullptr;
        const bool ok = data && velk_write_file(path, data, size, 1);
        velk_free(data);
        if (!ok)
            return 0;
        written++;
    }
    return written > 0 ? 1 : 0;
}

// Whether the last ensure stopped writing a folder because a file of the
// game data that is there did not read, or memory ran out.
bool g_unread;

// Notes, after a folder failed to be written, whether reads or memory were
// why (the counts rose since `before`).
void note_unread(const velk_extract_reads &before)
{
    g_unread = g_unread || velk_assets_read_errors(before.store) != before.errors ||
               velk_mem_refusals() != before.refused;
}

// The shared tables into `dir` from the pack (or with force whatever version
// it holds) or else from the disc, with the language's folder when asked.
bool refresh_shared(velk_assets *assets, const char *dir, bool force, bool with_language, bool keep_language)
{
    const velk_extract_reads before = velk_extract_reads_begin(assets);
    const bool ok = write_whole(dir, [&](const char *work) {
        // A language folder that is current goes along with the new tables
        // (it is written again only when the edition changed).
        char old_lang[1100], lang[1100];
        lang_dir_of(dir, old_lang, sizeof old_lang);
        lang_dir_of(work, lang, sizeof lang);
        const bool kept = keep_language && dir_version(old_lang) == VELK_CONTENT_VERSION &&
                          rename(old_lang, lang) == 0;
        const bool shared = unpack_from_pack(assets, work, force) ||
                            (!force && velk_content_extract_shared(assets, work));
        if (!shared && kept)
            rename(lang, old_lang);
        if (shared && with_language && dir_version(lang) != VELK_CONTENT_VERSION &&
            !(velk_content_extract_language(assets, lang) && write_record(lang)))
            velk_remove_tree(lang);
        return shared;
    });
    if (!ok)
        note_unread(before);
    return ok;
}

// The lock that one run holds while it writes the content folder `dir`: a
// file beside it, so that the folder itself can be replaced.
int lock_content(const char *dir)
{
    const std::string lock = std::string(dir) + ".lock";
    const std::size_t slash = lock.rfind('/');
    if (slash != std::string::npos && slash > 0)
        velk_make_dirs(lock.substr(0, slash).c_str());
    int waited = 0;
    const int fd = velk_lock_file(lock.c_str(), &waited);
    if (waited)
        velk_log_at(VELK_LOG_INFO, "content: another copy of the game wrote %s; its tables are used\n", dir);
    return fd;
}

void add_problem(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void add_problem(const char *fmt, ...)
{
    if (g_problem_count >= PROBLEMS)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(g_problems[g_problem_count++], PROBLEM_SIZE, fmt, ap);
    va_end(ap);
}

// Counts the files of <dir>/<sub> that lack a line beginning with marker:
// the number examined, the number lacking and the first lacking (by name).
void files_without(const char *dir, const char *sub, const char *skip, const char *marker, int *examined,
                   int *lacking, std::string *first)
{
    *examined = *lacking = 0;
    char folder[1200];
    std::snprintf(folder, sizeof folder, "%s/%s", dir, sub);
    std::vector<std::string> names;
    if (DIR *d = opendir(folder)) {
        while (const dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 5 && n.compare(n.size() - 5, 5, ".vdat") == 0 && n != skip)
                names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    const std::size_t mlen = std::strlen(marker);
    for (const std::string &n : names) {
        char path[1400];
        std::snprintf(path, sizeof path, "%s/%s", folder, n.c_str());
        FILE *f = velk_fopen_file(path, nullptr);
        if (!f)
            continue;
        (*examined)++;
        bool found = false;
        char line[512];
        bool line_start = true;
        while (!found && std::fgets(line, sizeof line, f)) {
            if (line_start && std::strncmp(line, marker, mlen) == 0)
                found = true;
            line_start = std::strchr(line, '\n') != nullptr;
        }
        std::fclose(f);
        if (!found) {
            if ((*lacking)++ == 0)
                *first = n.substr(0, n.size() - 5);
        }
    }
}

void report_problems();

void data_check(velk_assets *assets, const char *dir, const char *lang)
{
    g_problem_count = 0;
    // Files that are there but did not read leave every finding below in
    // doubt (an edition not detected, tables not written): never "as expected".
    if (const std::uint32_t unread = velk_assets_read_errors(assets))
        add_problem("%u files of the game data are there but could not be read: what this check says is not complete",
                    unread);
    velk_pack *pack = assets ? velk_assets_pack(assets) : nullptr;
    if (pack) {
        const int pv = velk_content_pack_version(pack);
        if (pv < 0)
            add_problem("the game data pack holds no content scripts (not made by velkpack's pack or obb, or cut short)");
        else if (pv != VELK_CONTENT_VERSION)
            add_problem("the game data pack was made by %s version of the engine (its content is version %d, this "
                        "engine's is %d)",
                        pv < VELK_CONTENT_VERSION ? "an older" : "a newer", pv, VELK_CONTENT_VERSION);
        static const char *const KINDS[] = {"arc/", "cds/", "content/", "file/", "xa/", "audio/", "entries"};
        unsigned unknown = 0;
        const char *first = nullptr;
        for (int i = 0; i < velk_pack_count(pack); i++) {
            const char *name = velk_pack_name(pack, i);
            bool known = false;
            for (const char *k : KINDS)
                known = known || (name && std::strncmp(name, k, std::strlen(k)) == 0);
            if (!known && unknown++ == 0)
                first = name;
        }
        if (unknown)
            add_problem("the game data pack holds %u entries of a kind this engine does not know (the first: %.63s): "
                        "another pack layout",
                        unknown, first ? first : "");
        if (!velk_assets_root(assets)[0]) {
            int stored = 0;
            for (int i = 0; i < 40; i++) {
                char name[32];
                std::uint64_t offset = 0, size = 0;
                std::snprintf(name, sizeof name, "xa/song%02d.xac", i);
                stored += velk_pack_stored_range(pack, name, &offset, &size);
            }
            if (stored < 40)
                add_problem("the game data pack holds %d of the %d songs in this engine's form: an older pack layout, "
                            "or a pack cut short",
                            stored, 40);
        }
    } else if (!velk_region_detected() && dir_version(dir) < 0) {
        report_problems();
        return;
    }
    const int version = dir_version(dir);
    if (version != VELK_CONTENT_VERSION)
        add_problem("the content scripts in %.60s are version %d, this engine's is %d", dir, version,
                    VELK_CONTENT_VERSION);
    if (!english() && dir_version(lang) != VELK_CONTENT_VERSION)
        add_problem("the language's content scripts are version %d, this engine's is %d", dir_version(lang),
                    VELK_CONTENT_VERSION);
    int examined = 0, lacking = 0;
    std::string first;
    files_without(dir, "dancers", "dancers.vdat", "[rig:", &examined, &lacking, &first);
    if (examined && lacking)
        add_problem("%d of the %d dancers' content files have no rig (the first: %s): the content is not whole", lacking,
                    examined, first.c_str());
    files_without(dir, "stages", "stages.vdat", "[floor", &examined, &lacking, &first);
    if (examined && lacking)
        add_problem("%d of the %d stages' content files have no floor (the first: %s): the content is not whole",
                    lacking, examined, first.c_str());
    report_problems();
}

void report_problems()
{
    if (!g_problem_count)
        return;
    velk_log_at(VELK_LOG_ERROR, "DATA PROBLEM: ==== the game data is not what this engine expects: the picture or the "
                                "game may be wrong ====\n");
    for (int i = 0; i < g_problem_count; i++)
        velk_log_at(VELK_LOG_ERROR, "DATA PROBLEM: %s\n", g_problems[i]);
    velk_log_at(VELK_LOG_ERROR, "DATA PROBLEM: ==== %d found: pack or import the game data again with this version "
                                "(velkpack pack / obb) ====\n",
                g_problem_count);
}

} // namespace

const char *content_tables_dir()
{
    return g_dir;
}

const char *content_lang_dir()
{
    return g_lang_dir;
}

velk_assets *content_loading_assets()
{
    return g_loading;
}

int velk_content_version()
{
    return VELK_CONTENT_VERSION;
}

int velk_content_pack_version(velk_pack *pack)
{
    if (!pack)
        return -1;
    std::size_t size = 0;
    if (unsigned char *data = velk_pack_get(pack, "content/version.vdat", &size)) {
        char err[256];
        vdat_file *f = vdat_parse(data, size, "version.vdat", err, sizeof err);
        velk_free(data);
        return table_version(f);
    }
    char *text = velk_pack_get_text(pack, "content/version.lua", &size);
    if (!text)
        return -1;
    const char *at = nullptr;
    if (size >= 8) {
        if (std::strncmp(text, "return ", 7) == 0)
            at = text + 7;
        else
            for (const char *p = std::strstr(text, "\nreturn "); p && !at; p = std::strstr(p + 1, "\nreturn "))
                at = p + 8;
    }
    int version = -1;
    if (at) {
        char *end = nullptr;
        const long v = std::strtol(at, &end, 10);
        if (end != at && v >= INT32_MIN && v <= INT32_MAX)
            version = static_cast<int>(v);
    }
    velk_free(text);
    return version;
}

int velk_content_up_to_date(velk_assets *assets)
{
    if (velk_content_get()->loaded & 1)
        return 1;
    char dir[1024], lang[1100];
    default_dir(assets, dir, sizeof dir);
    lang_dir_of(dir, lang, sizeof lang);
    const int pv = velk_content_pack_version(assets ? velk_assets_pack(assets) : nullptr);
    if (dir_version(dir) != VELK_CONTENT_VERSION && pv != VELK_CONTENT_VERSION)
        return 0;
    if (dir_version(lang) == VELK_CONTENT_VERSION)
        return 1;
    return pv == VELK_CONTENT_VERSION && english() ? 1 : 0;
}

const char *velk_content_dir()
{
    return g_have_dir ? g_lang_dir : nullptr;
}

int velk_content_unread()
{
    return g_unread ? 1 : 0;
}

int velk_content_data_problems()
{
    return g_problem_count;
}

int velk_content_mended()
{
    return g_mended;
}

int velk_content_mods_left_out()
{
    return static_cast<int>(g_left_out.size());
}

const char *velk_content_mod_left_out(int i, const char **file, const char **why)
{
    if (i < 0 || i >= velk_content_mods_left_out())
        return nullptr;
    if (file)
        *file = g_left_out[static_cast<std::size_t>(i)].file;
    if (why)
        *why = g_left_out[static_cast<std::size_t>(i)].why;
    return g_left_out[static_cast<std::size_t>(i)].name;
}

void content_blame_path(const char *path, const char *why)
{
    const int mod = g_blamed < 0 ? velk_modfiles_owner(path) : -1;
    if (mod < 0)
        return;
    g_blamed = mod;
    if (g_holding)
        g_holding->blamed_at = g_holding->held.size();
    const char *dir = velk_modfiles_dir(mod);
    std::snprintf(g_blame.name, sizeof g_blame.name, "%s", velk_modfiles_name(mod));
    // The file inside the mod: the path up to its end or a ':' (a message).
    const char *rel = path + std::strlen(dir) + 1;
    const std::size_t n = std::strcspn(rel, ":");
    std::snprintf(g_blame.file, sizeof g_blame.file, "%.*s", static_cast<int>(std::min<std::size_t>(n, 150)), rel);
    // What went wrong, from the file inside the mod on ("file:line: ...").
    if (why && velk_modfiles_owner(why) == mod)
        std::snprintf(g_blame.why, sizeof g_blame.why, "%s", why + std::strlen(dir) + 1);
    else
        std::snprintf(g_blame.why, sizeof g_blame.why, "%s: %s", g_blame.file, why ? why : "");
}

void content_blame_relative(const char *relative, const char *why)
{
    char path[1200];
    if (g_blamed < 0 && velk_modfiles_find(relative, path, sizeof path) >= 0)
        content_blame_path(path, why);
}

int velk_content_ensure(velk_assets *assets, const char *engine_dir, const char *content_dir)
{
    // An empty folder (a default that did not fit) would put the tables at
    // the file system's root.
    if (!content_dir || !content_dir[0])
        return 0;
    // The engine's own tables (stage and dancer data, translations) come
    // from the same folder as its modules.
    if (engine_dir && engine_dir[0] && std::strcmp(engine_dir, velk_content_engine_scripts()) != 0)
        velk_content_set_engine_scripts(engine_dir);
    char lang[1100];
    lang_dir_of(content_dir, lang, sizeof lang);
    std::snprintf(g_lang_dir, sizeof g_lang_dir, "%s", lang);
    g_have_dir = true;

    // Another instance of the game extracting into the same folder (a second
    // window, a second player's copy started at once) would rewrite the tables
    // this one is reading: one extracts while the others wait, then find them
    // current.
    const int lock = lock_content(content_dir);
    g_unread = false;
    g_mended = 0;
    // A file of the folder that is not what was extracted (a link, a pipe, a
    // folder in its place, or changed) would fail every start the same way:
    // it is named and the folder extracted again.
    const std::vector<velk_record_finding> odd = odd_files(content_dir);
    bool again = say_odd(odd);
    const int dir_ed = dir_edition(content_dir);
    if (velk_region_detected() && dir_ed < 3 && dir_ed != velk_region_get()) {
        velk_log_at(VELK_LOG_INFO, "content: %s was extracted from the %s edition, the disc is %s: extracting again\n",
                    content_dir, velk_region_name(dir_ed), velk_region_name(velk_region_get()));
        again = true;
    }

    velk_pack *pack = assets ? velk_assets_pack(assets) : nullptr;
    const int pv = velk_content_pack_version(pack);
    bool language = true;
    // Each folder is written whole into a work folder and put in place only
    // then: a stop (a read that failed, memory that ran out, a full disk)
    // leaves the tables that were there.
    if (pack && !velk_assets_root(assets)[0] && pv >= 0 && pv != VELK_CONTENT_VERSION) {
        if (!refresh_shared(assets, content_dir, true, false, true))
            velk_log_at(VELK_LOG_ERROR, "content: cannot write the pack's content into %s: going on with what is there\n",
                        content_dir);
        velk_log_at(VELK_LOG_ERROR,
                    "content: the game data pack holds content of version %d and this engine's is %d: it was made by "
                    "another version of the engine; import or pack the game data again\n",
                    pv, VELK_CONTENT_VERSION);
        language = !english();
    } else if (!again && version_unread(content_dir)) {
        g_unread = true;
        velk_log_at(VELK_LOG_ERROR,
                    "content: %s/version.vdat is there but cannot be read now: the tables are not extracted again over "
                    "it; going on with what is there\n",
                    content_dir);
    } else if (again || dir_version(content_dir) != VELK_CONTENT_VERSION) {
        if (refresh_shared(assets, content_dir, false, language, !again)) {
            again = false; // the language's folder came with the tables
        } else {
            velk_log_at(VELK_LOG_ERROR,
                        "content: cannot extract the content scripts into %s (no disc or no EXE): going on with what "
                        "is there\n",
                        content_dir);
            say_remove(odd);
        }
    }
    const std::vector<velk_record_finding> odd_lang = odd_files(lang);
    const bool lang_odd = say_odd(odd_lang);
    if (language && (again || lang_odd || (dir_version(lang) != VELK_CONTENT_VERSION && !version_unread(lang)))) {
        const velk_extract_reads before = velk_extract_reads_begin(assets);
        if (!write_whole(lang, [&](const char *work) { return velk_content_extract_language(assets, work) != 0; })) {
            note_unread(before);
            velk_log_at(VELK_LOG_ERROR,
                        "content: cannot extract the language's content into %s: going on without it\n", lang);
            say_remove(odd_lang);
        }
    }
    velk_unlock_dir(lock);

    data_check(assets, content_dir, lang);
    if (!velk_region_detected() && dir_edition(content_dir) < 3)
        velk_region_set(dir_edition(content_dir));
    std::snprintf(g_dir, sizeof g_dir, "%s", content_dir);

    // A mod whose file does not load is left out and the content loaded again
    // without it: one bad mod never takes the others or the disc's content
    // with it.
    velk_script *runtime = nullptr;
    int loaded = 0;
    for (;;) {
        const char *dirs[VELK_MOD_MAX + 3];
        int count = 0;
        for (int i = 0; i < velk_modfiles_count() && i < VELK_MOD_MAX; i++)
            dirs[count++] = velk_modfiles_dir(i);
        dirs[count++] = engine_dir;
        dirs[count++] = lang;
        dirs[count++] = content_dir;
        runtime = velk_script_create(dirs, count);
        // Each mod's modules run with globals of the mod's own.
        for (int i = 0; runtime && i < velk_modfiles_count() && i < VELK_MOD_MAX; i++)
            velk_script_set_owner(runtime, i, velk_modfiles_name(i));
        g_blamed = -1;
        g_loading = assets;
        holding h{};
        h.outer = velk_refusal_set_sink(velk_refusal_sink{hold_refusal, pass_opened, &h});
        g_holding = &h;
        loaded = runtime ? velk_content_load(runtime) : 0;
        g_holding = nullptr;
        velk_refusal_set_sink(h.outer);
        g_loading = nullptr;
        if (g_blamed < 0) {
            hand_on(h, nullptr);
            break;
        }
        hand_on(h, velk_modfiles_dir(g_blamed));
        velk_log_at(VELK_LOG_ERROR, "mods: %s is left out: %s\n", g_blame.name, g_blame.why);
        g_left_out.push_back(g_blame);
        velk_modfiles_leave_out(g_blamed);
        velk_script_destroy(runtime);
    }
    // Which mod keeps a contested dancer code is decided by the load that
    // stands; the settings of the mods that stand are read with it.
    content_keep_clashes();
    velk_modfiles_say_clashes();
    velk_modsettings_ensure();
    if (!loaded) {
        velk_script_destroy(runtime);
        return 0;
    }
    velk_script *old = velk_content_runtime();
    velk_content_set_runtime(runtime);
    velk_script_destroy(old);
    return 1;
}

int velk_content_tables_of(velk_assets *assets, char *dir, std::size_t size)
{
    // The folder the game would load from, written as its first start
    // writes it when it is not of this version yet.
    default_dir(assets, dir, size);
    if (!dir[0] || !assets)
        return 0;
    const int lock = lock_content(dir);
    const bool odd = say_odd(odd_files(dir));
    if (odd || (dir_version(dir) != VELK_CONTENT_VERSION && !version_unread(dir)))
        refresh_shared(assets, dir, false, false, !odd);
    velk_unlock_dir(lock);
    return dir_version(dir) == VELK_CONTENT_VERSION ? 1 : 0;
}

int velk_content_reload(velk_assets *assets)
{
    velk_content_unload();
    char dir[1024];
    default_dir(assets, dir, sizeof dir);
    return velk_content_ensure(assets, velk_content_engine_scripts(), dir);
}

int velk_content_ensure_default(velk_assets *assets)
{
    if (velk_content_get()->loaded & 1)
        return 1;
    char dir[1024];
    default_dir(assets, dir, sizeof dir);
    return velk_content_ensure(assets, velk_content_engine_scripts(), dir);
}
