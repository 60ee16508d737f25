// Disc import: the edition from SYSTEM.CNF, the image extracted into a tree of
// our own, the pack built under ".part" and moved into place, packs listed.
#include "app/disc/disc_import.h"

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/disc/disc_pack.h"
#include "codec/pack.h"
#include "extract/discimg.h"
#include "extract/extract_needs.h"
#include "extract/region.h"
#include "game/content.h"
#include "script/content_load.h"
#include "util/blob.h"
#include "util/dirs.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

// Room for the packs folder's path with its closing slash. velk_disc_import adds 16 bytes to this
// for its base name, which appends ".import".
constexpr std::size_t DIR_SIZE = 1100;
// Indexed by the packer's stage number masked with 3, so the table must keep exactly four entries,
// in the packer's stage order.
const char *const STAGE_TEXTS[4] = {"Packing the graphics and sounds", "Packing the movies", "Packing the songs",
                                    "Finishing the pack"};

bool is_dir(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Uses lstat, so a symbolic link whose target is gone still counts as existing; is_dir follows
// links instead.
bool exists(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0;
}

// The callback velk_discimg_extract gets from velk_disc_extract. It appends the path, relative to
// the tree's root, to the list velk_disc_tree_remove later works through.
void record_file(void *user, const char *relative)
{
    auto *tree = static_cast<velk_disc_tree *>(user);
    std::size_t len = strlen(relative) + 1;
    // The tree owns this copy; velk_disc_tree_remove frees it together with the list.
    char *copy = static_cast<char *>(velk_alloc(len));
    if (!copy || !velk_grow(&tree->files, &tree->capacity, tree->count + 1, 256)) {
        velk_free(copy);
        return;
    }
    memcpy(copy, relative, len);
    tree->files[tree->count++] = copy;
}

// Carries the caller's hooks through the packer's single user pointer, so that forward_progress
// can reach them.
struct progress_fwd {
    const velk_import_hooks *hooks;
};

void forward_progress(void *user, int stage, int done, int total)
{
    auto *fwd = static_cast<progress_fwd *>(user);
    // The mask keeps the index within 0..3 whatever the packer sends: a stage of 5 would show text
    // 1.
    if (fwd->hooks && fwd->hooks->on_progress)
        fwd->hooks->on_progress(fwd->hooks->user, STAGE_TEXTS[stage & 3], done, total);
}

// 1 when the pack exists and the player keeps it (the replace hook says no).
bool keep_existing(const velk_import_hooks *hooks, const char *pack_path)
{
    velk_pack_info info;
    if (!velk_pack_info_read(pack_path, &info))
        return false;
    // Without hooks, or without an on_replace hook, the existing pack is kept; only a non-zero
    // answer from the hook has it made again.
    return !(hooks && hooks->on_replace && hooks->on_replace(hooks->user, &info));
}

// The owner file of an extraction tree: "<tree>.owner", holding the process
// id and start time of the run that extracts into it.
bool owner_path(const char *tree, char *out, std::size_t size)
{
    const int n = snprintf(out, size, "%s.owner", tree);
    // A name that was cut short is refused, since it would point at some other file than this
    // tree's owner.
    return n > 0 && static_cast<std::size_t>(n) < size;
}

// A process's start time (clock ticks after boot) and whether it is a
// zombie, from /proc/<pid>/stat; 0 when it cannot be read.
unsigned long long process_start(pid_t pid, bool *zombie)
{
    *zombie = false;
    char path[64], text[1024];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE *f = fopen(path, "r");
    if (!f)
        return 0;
    // Reads one byte less than the buffer holds, which leaves room for the terminator set below.
    const std::size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = 0;
    // Fields after the command name (in parentheses, which may hold anything):
    // the state, then the 19 fields before the start time.
    const char *p = strrchr(text, ')');
    // In "812 (velk) S 1 ..." the last parenthesis is followed by a space and then the state
    // letter, so p[2] is 'S'. Searching from the end skips any parentheses inside the command
    // name.
    if (!p || p[1] != ' ')
        return 0;
    *zombie = p[2] == 'Z' || p[2] == 'X';
    p += 2;
    // p stands on field 3, the state. Each turn steps past one space, so the 19 turns from 3 to 21
    // leave it on field 22, the start time. A line that ends sooner gives 0, which owner_alive
    // takes as unknown.
    for (int field = 3; field < 22 && *p; field++) {
        p = strchr(p, ' ');
        if (!p)
            return 0;
        p++;
    }
    return strtoull(p, nullptr, 10);
}

// Whether the process that wrote an owner file still runs (the same
// process: its id alive and, where the system tells, the same start time).
bool owner_alive(long pid, unsigned long long start)
{
    // kill with 0 or a negative id addresses process groups, and a number that does not fit pid_t
    // would name a different process, so both are turned away before the probe.
    if (pid <= 0 || pid != static_cast<pid_t>(pid))
        return false;
    // Signal 0 delivers nothing and only tests the id. Other errors, such as EPERM for another
    // user's process, still mean that a process exists, so only ESRCH counts as gone.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return false;
    bool zombie = false;
    const unsigned long long now = process_start(static_cast<pid_t>(pid), &zombie);
    // A zombie still answers kill until its parent collects it, but it has ended and can extract
    // nothing more.
    if (zombie)
        return false;
    // Guards against a reused id: an owner recorded with start 5000 whose id now belongs to a
    // process started at 9000 is not alive. When either time is unknown (0), the living id alone
    // decides, in favour of the owner.
    return start == 0 || now == 0 || now == start;
}

// Creates the owner file for this process; false when one exists.
bool take_owner(const char *tree)
{
    char path[1100];
    if (!owner_path(tree, path, sizeof path))
        return false;
    // O_EXCL makes the test and the creation one step, so of two imports starting together only
    // one gets the owner file.
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool zombie = false;
    char line[64];
    // The same two numbers, in the same order, are read back by velk_disc_clear_stale. At their
    // longest they take 33 characters, within the buffer.
    const int n = snprintf(line, sizeof line, "%d %llu\n", static_cast<int>(getpid()), process_start(getpid(), &zombie));
    // A short write counts as failure, and the file is removed again so that no half-written owner
    // stays behind.
    const bool ok = write(fd, line, static_cast<std::size_t>(n)) == n;
    close(fd);
    if (!ok)
        unlink(path);
    return ok;
}

// The edition's name in sentences ("PAL", "NTSC-U" or "Japanese"; the
// region table's short names are for files and settings).
const char *edition_name(int edition)
{
    static const char *const NAMES[3] = {"PAL", "NTSC-U", "Japanese"};
    return edition >= 0 && edition < 3 ? NAMES[edition] : "unknown";
}

// 1 when this build plays the edition; else 0 with the sentence that names
// it in message.
bool edition_plays(int edition, const char *source, char *message, std::size_t message_size)
{
    if (velk_disc_edition_playable(edition, source))
        return true;
    // This short sentence is for the caller; velk_disc_edition_playable has already logged the
    // detailed reason.
    snprintf(message, message_size, "This build cannot play the %s edition", edition_name(edition));
    return false;
}

} // namespace

int velk_disc_clear_stale(const char *base, const char *part, char *note, std::size_t note_size)
{
    if (note && note_size)
        note[0] = 0;
    char tree[1100], owner[1100];
    // The ".tree" ending must match the one velk_disc_resolve builds, or the leftovers would be
    // looked for under another name.
    if (!base || snprintf(tree, sizeof tree, "%s.tree", base) >= static_cast<int>(sizeof tree) ||
        !owner_path(tree, owner, sizeof owner))
        return 1; // resolve refuses such a base itself
    // pid stays 0 when the owner file cannot be read or parsed; owner_alive rejects 0, so the tree
    // is then handled as a leftover.
    long pid = 0;
    unsigned long long start = 0;
    const bool owned = exists(owner);
    if (owned) {
        if (FILE *f = velk_fopen_file(owner, nullptr)) {
            // The process id alone is enough: start then remains 0 and owner_alive compares only
            // the id.
            if (fscanf(f, "%ld %llu", &pid, &start) < 1)
                pid = 0;
            fclose(f);
        }
        // An owner file with this process's own id does not block the import; its tree is cleared
        // like one whose process has ended.
        if (pid != getpid() && owner_alive(pid, start)) {
            velk_log_at(VELK_LOG_ERROR, "pack: %s is in use by a running import (process %ld)\n", tree, pid);
            snprintf(note, note_size, "Another import is running");
            return 0;
        }
    }
    // With neither an owner file nor a tree there is nothing to clear: note stays empty and the
    // part file is not looked at.
    if (!owned && !exists(tree))
        return 1;
    // Nothing alive owns the tree: an import that was killed or crashed.
    const bool removed = velk_remove_tree(tree) && (!owned || unlink(owner) == 0 || errno == ENOENT);
    if (part) {
        unlink(part);
        // The part file's temporaries (of processes that ended), and the
        // one name older builds used.
        char folder[2300], legacy[2300];
        // For "/p/X.velkpak.part" the folder becomes "/p" and the older name "X.velkpak.part.tmp".
        // A part without a slash gives the folder ".", through the precision of 1.
        const char *slash = strrchr(part, '/');
        snprintf(folder, sizeof folder, "%.*s", slash ? static_cast<int>(slash - part) : 1, slash ? part : ".");
        snprintf(legacy, sizeof legacy, "%s.tmp", slash ? slash + 1 : part);
        const char *const endings[] = {legacy, nullptr};
        velk_clear_stale_temps(folder, endings, nullptr);
    }
    // Tested only after the part file was dealt with, so that goes even when the tree stays. The 0
    // then keeps velk_disc_import from extracting over the remains.
    if (!removed) {
        velk_log_at(VELK_LOG_ERROR, "pack: %s, left by an import that did not finish, cannot be removed: delete it\n",
                    tree);
        snprintf(note, note_size, "Delete %s: an unfinished import left it", tree);
        return 0;
    }
    if (pid > 0)
        velk_log_at(VELK_LOG_WARN,
                    "pack: removed %s, left by an import that did not finish (its process %ld is no longer running)\n",
                    tree, pid);
    else
        velk_log_at(VELK_LOG_WARN, "pack: removed %s, left by an import that did not finish\n", tree);
    snprintf(note, note_size, "An unfinished import was cleared away");
    return 1;
}

int velk_disc_identify(velk_discimg *img)
{
    if (!img)
        return -1;
    char cnf[2048];
    // The text is not terminated here; its length n goes along to the region lookup instead.
    std::size_t n = velk_discimg_read_root_file(img, "SYSTEM.CNF", cnf, sizeof cnf);
    if (n == 0)
        return -1;
    int e = velk_region_from_system_cnf(cnf, n);
    // Naming a known executable is not enough: the root must hold it too, so a disc whose
    // SYSTEM.CNF only mentions it is refused.
    if (e < 0 || e > 2 || !velk_discimg_has_root_file(img, velk_region_exe_name(e)))
        return -1;
    return e;
}

void velk_disc_not_the_game(velk_discimg *img, char *why, std::size_t size)
{
    if (!why || size == 0)
        return;
    char cnf[2048];
    // The read is limited to one byte less than the buffer, because the string searches below need
    // the terminator that is set at cnf[n].
    const std::size_t n = img && velk_discimg_has_root_file(img, "SYSTEM.CNF")
                              ? velk_discimg_read_root_file(img, "SYSTEM.CNF", cnf, sizeof cnf - 1)
                              : 0;
    cnf[n] = 0;
    // What its boot line names, shown as far as it is printable.
    char boots[80] = "";
    // Finds "BOOT2" as well as "BOOT". A line "BOOT2 = cdrom0:\ABC;1" gives "cdrom0:\ABC;1": the
    // blanks after the equals sign are skipped and the copy stops at the line's end.
    if (const char *b = n ? strstr(cnf, "BOOT") : nullptr) {
        if (const char *eq = strchr(b, '=')) {
            eq++;
            while (*eq == ' ' || *eq == '\t')
                eq++;
            std::size_t k = 0;
            // The bound keeps the last byte for the terminator, so at most 79 characters are
            // shown.
            while (eq[k] && eq[k] != '\r' && eq[k] != '\n' && k + 1 < sizeof boots) {
                const unsigned char c = static_cast<unsigned char>(eq[k]);
                // Control bytes and bytes from 0x7f up become '?', which keeps whatever the disc
                // holds there from disturbing the log's lines.
                boots[k] = c < 0x20 || c >= 0x7f ? '?' : static_cast<char>(c);
                k++;
            }
            boots[k] = 0;
        }
    }
    // Both texts begin so that they read on from "IMAGE is ", which velk_disc_log_not_the_game
    // puts before them; keep that grammar when changing them.
    if (n == 0)
        snprintf(why, size,
                 "a data disc that is not the game's: it holds no SYSTEM.CNF, the file a console game's disc starts "
                 "by: give the dump of your Rivombalatero disc (its SYSTEM.CNF boots %s, %s or %s)",
                 velk_region_exe_name(0), velk_region_exe_name(1), velk_region_exe_name(2));
    else
        snprintf(why, size,
                 "another game's disc: its SYSTEM.CNF boots %s, no edition's executable of the game (%s, %s or %s) "
                 "that the disc holds: give the dump of your Rivombalatero disc",
                 boots[0] ? boots : "nothing", velk_region_exe_name(0), velk_region_exe_name(1),
                 velk_region_exe_name(2));
}

void velk_disc_log_not_the_game(const char *tag, const char *image, velk_discimg *img, char *why, std::size_t size)
{
    // A buffer of its own, so that the log gets the sentence even when the caller passes no why.
    char sentence[400];
    velk_disc_not_the_game(img, sentence, sizeof sentence);
    velk_log_at(VELK_LOG_ERROR, "%s%s is %s\n", tag, image, sentence);
    if (why && size)
        snprintf(why, size, "%s", sentence);
}

int velk_disc_edition_playable(int edition, const char *source)
{
    char why[128];
    // On failure why receives the address the map lacks, which the log line below quotes.
    if (velk_content_maps_edition(edition, why, sizeof why))
        return 1;
    velk_log_at(VELK_LOG_ERROR,
                "%s holds the %s edition of the game (%s), which this build cannot play: its address map of that "
                "edition lacks the PAL address %s; the PAL edition's disc plays\n",
                source, edition_name(edition), velk_region_exe_name(edition), why);
    return 0;
}

int velk_disc_recognise(velk_discimg *img)
{
    const int edition = velk_disc_identify(img);
    if (edition >= 0)
        return edition;
    char byte;
    // velk_disc_identify gives -1 for damage and for a foreign disc alike, so the two are told
    // apart here. Reading a single byte is enough to see whether a listed SYSTEM.CNF gives
    // anything. A null image counts as another game.
    const bool unread = img && (!velk_discimg_root_readable(img) ||
                                (velk_discimg_has_root_file(img, "SYSTEM.CNF") &&
                                 velk_discimg_read_root_file(img, "SYSTEM.CNF", &byte, 1) == 0));
    return unread ? VELK_DISC_UNREADABLE : VELK_DISC_OTHER_GAME;
}

int velk_disc_extract(const char *image, const char *folder, velk_disc_tree *tree)
{
    char reason[VELK_DISCIMG_REASON] = "";
    velk_discimg *img = velk_discimg_open(image, reason, sizeof reason);
    if (!img) {
        velk_log_at(VELK_LOG_ERROR, "pack: %s\n", reason);
        return 0;
    }
    // Checked before extraction, so that a foreign disc writes nothing into the folder.
    if (velk_disc_identify(img) < 0) {
        velk_disc_log_not_the_game("pack: ", image, img);
        velk_discimg_close(img);
        return 0;
    }
    // Only a warning: a cooked image is still extracted.
    if (!velk_discimg_is_raw(img))
        velk_log_at(VELK_LOG_WARN,
                    "pack: %s is a cooked (2048-byte) image: the music and the movies' audio need the .bin / .cue, "
                    "and its sectors keep no check bytes to find damage by\n",
                    image);
    velk_discimg_stats stats{};
    // Without a tree no callback is passed, and the written files are then not recorded for
    // deletion.
    int ok = velk_discimg_extract(img, folder, stderr, tree ? record_file : nullptr, tree, &stats);
    velk_discimg_close(img);
    // Logged whether extraction succeeded or not, so after a failure the counts show how far it
    // came.
    velk_log_at(VELK_LOG_INFO,
                "pack: extracted %d files (%llu bytes) from %s into %s; left out: %d other-locale entries, %d Form 2 "
                "files\n",
                stats.files_written, static_cast<unsigned long long>(stats.bytes_written), image, folder,
                stats.dummies_left_out, stats.form2_skipped);
    return ok;
}

const char *velk_disc_resolve(const char *path, const char *base, velk_disc_tree **tree)
{
    *tree = nullptr;
    if (!path || !base)
        return nullptr;
    // The player's own folder is used in place. *tree stays null, so the later
    // velk_disc_tree_remove does nothing and the folder is never deleted.
    if (is_dir(path))
        return path;
    // Zeroed memory gives the record its empty start: no list, count 0, capacity 0.
    auto *t = static_cast<velk_disc_tree *>(velk_calloc(1, sizeof(velk_disc_tree)));
    if (!t)
        return nullptr;
    if (snprintf(t->path, sizeof t->path, "%s.tree", base) >= static_cast<int>(sizeof t->path)) {
        velk_free(t);
        return nullptr;
    }
    // The owner file comes first: a tree being extracted always has one, so
    // the next run can tell a live import from one that was killed.
    if (exists(t->path) || !take_owner(t->path)) {
        velk_log_at(VELK_LOG_ERROR, "pack: %s exists: remove it or extract the image yourself\n", t->path);
        // Only the record is freed. velk_disc_tree_remove would also unlink the owner file, which
        // here may belong to another import.
        velk_free(t);
        return nullptr;
    }
    if (!velk_disc_extract(path, t->path, t)) {
        // Removes what a partial extraction recorded, and the owner file taken above.
        velk_disc_tree_remove(t);
        return nullptr;
    }
    *tree = t;
    // The result points into the record itself, so it is valid only until velk_disc_tree_remove
    // frees the tree.
    return t->path;
}

// Works from the recorded list only, so a file that something else put into the tree is not
// deleted. Files go first, then the folders they leave empty, then the owner file, then the
// memory.
void velk_disc_tree_remove(velk_disc_tree *tree)
{
    if (!tree)
        return;
    if (tree->count > 0) {
        std::size_t root = strlen(tree->path);
        char full[2200];
        for (int i = 0; i < tree->count; i++) {
            snprintf(full, sizeof full, "%s/%s", tree->path, tree->files[i]);
            unlink(full);
        }
        // Pass number up cuts that many parts off each path, so inner folders go before outer
        // ones. For "A/B/C.DAT" pass 1 tries A/B and pass 2 tries A. rmdir refuses a folder that
        // still has entries, and a later pass tries it again; folders up to eight levels deep are
        // covered.
        for (int up = 1; up <= 8; up++)
            for (int i = 0; i < tree->count; i++) {
                snprintf(full, sizeof full, "%s/%s", tree->path, tree->files[i]);
                for (int k = 0; k < up; k++) {
                    char *slash = strrchr(full, '/');
                    if (!slash)
                        break;
                    *slash = 0;
                }
                // Shallow files run out of folders early: for "C.DAT" pass 1 already reaches the
                // tree's root and later passes go above it. The length test keeps rmdir below the
                // root.
                if (strlen(full) > root)
                    rmdir(full);
            }
        rmdir(tree->path);
    }
    // The owner file goes after the tree, so that a run cut off in the middle still leaves it
    // beside the remains for velk_disc_clear_stale to find.
    char owner[1100];
    if (owner_path(tree->path, owner, sizeof owner))
        unlink(owner);
    for (int i = 0; i < tree->count; i++)
        velk_free(tree->files[i]);
    velk_free(tree->files);
    velk_free(tree);
}

int velk_disc_tree_region(const char *folder)
{
    for (int e = 0; e < 3; e++) {
        char path[1200];
        snprintf(path, sizeof path, "%s/%s", folder, velk_region_exe_name(e));
        const int fd = velk_open_file(path, nullptr);
        if (fd >= 0) {
            close(fd);
            return e;
        }
    }
    // 3 is the "unknown" edition of velk_pack_info, and velk_disc_import tests for it.
    return 3;
}

const char *velk_packs_dir()
{
    static char dir[DIR_SIZE];
    const char *env = getenv("VELK_PACKS_DIR");
    if (env && env[0]) {
        std::size_t len = strlen(env);
        // Callers append file names directly, so a slash is added when the variable lacks one:
        // "/p" becomes "/p/".
        snprintf(dir, sizeof dir, "%s%s", env, env[len - 1] == '/' ? "" : "/");
    } else {
        snprintf(dir, sizeof dir, "%spacks/", velk_data_dir());
    }
    return dir;
}

void velk_pack_path_for(int edition, char *buf, std::size_t size)
{
    if (!buf || size == 0)
        return;
    snprintf(buf, size, "%s%s.velkpak", velk_packs_dir(), velk_region_exe_name(edition));
}

int velk_pack_info_read(const char *path, velk_pack_info *info)
{
    // The defaults are set before the pack is opened, so a failed read still leaves info filled
    // in: the path, edition 3 and version -1.
    memset(info, 0, sizeof *info);
    snprintf(info->path, sizeof info->path, "%s", path ? path : "");
    info->edition = 3;
    info->version = -1;
    velk_pack *pack = path ? velk_pack_open(path) : nullptr;
    if (!pack)
        return 0;
    for (int e = 0; e < 3; e++) {
        char name[64];
        // A pack is recognised by the boot executable it holds under "file/". When none of the
        // three is found the edition stays 3, yet the pack still counts as read.
        snprintf(name, sizeof name, "file/%s", velk_region_exe_name(e));
        if (velk_pack_find(pack, name) >= 0) {
            info->edition = e;
            break;
        }
    }
    info->version = velk_content_pack_version(pack);
    // Only an equal version is up to date; a pack with a higher number than this build's is not.
    info->up_to_date = info->version == velk_content_version();
    velk_pack_close(pack);
    struct stat st;
    if (stat(path, &st) == 0)
        info->size = static_cast<std::uint64_t>(st.st_size);
    return 1;
}

int velk_packs_scan(velk_pack_info *infos, int max)
{
    if (!infos || max <= 0)
        return 0;
    char dir[DIR_SIZE];
    // Copied because velk_packs_dir rebuilds its one shared buffer at every call.
    snprintf(dir, sizeof dir, "%s", velk_packs_dir());
    int count = 0, n = 0;
    char **names = velk_disc_list_dir(dir, ".velkpak", &count);
    for (int i = 0; i < count && n < max; i++) {
        char path[2200];
        snprintf(path, sizeof path, "%s%s", dir, names[i]);
        // n moves on only for a file that opens as a pack, so the next candidate overwrites the
        // slot of one that does not.
        if (velk_pack_info_read(path, &infos[n]))
            n++;
    }
    velk_disc_free_names(names, count);
    // An insertion sort that keeps packs of the same edition in their listed order: editions 2, 0,
    // 1, 0 become 0, 0, 1, 2. Unknown ones (3) come last. The limit max was applied before this,
    // so it picks by listing order, not by edition.
    for (int i = 1; i < n; i++) {
        velk_pack_info held = infos[i];
        int j = i;
        for (; j > 0 && infos[j - 1].edition > held.edition; j--)
            infos[j] = infos[j - 1];
        infos[j] = held;
    }
    return n;
}

// The edition is settled early for an image whose root can be read, and only from the folder's
// contents otherwise; both ways pass the same playable and keep-existing checks before packing.
// Each exit after velk_disc_resolve succeeds must first give the tree to velk_disc_tree_remove.
int velk_disc_import(const char *source, const velk_import_hooks *hooks, char *pack_path, std::size_t pack_size,
                     char *message, std::size_t message_size)
{
    if (message && message_size)
        message[0] = 0;
    char dir[DIR_SIZE];
    snprintf(dir, sizeof dir, "%s", velk_packs_dir());
    // Comes first because the extraction tree, the part file and the pack all live in this folder.
    if (!velk_make_dirs(dir)) {
        snprintf(message, message_size, "cannot make %s", dir);
        return VELK_DISC_FAILED;
    }
    if (hooks && hooks->on_progress)
        hooks->on_progress(hooks->user, "Reading the disc", 0, 0);

    // An image that opens tells its edition at once: another game's disc, or
    // an edition this build cannot play, is refused before anything is
    // extracted or asked. One that does not open is refused here too (a
    // folder is a disc tree), so that nothing waits on a named pipe or a
    // device given as the image or named by its cue sheet.
    int edition = -1;
    char reason[VELK_DISCIMG_REASON];
    velk_discimg *img = velk_discimg_open(source, reason, sizeof reason);
    // A refusal's message is the sentence the window translates, then on a
    // line of its own what the image is and what to do.
    if (!img && !is_dir(source)) {
        velk_log_at(VELK_LOG_ERROR, "pack: %s\n", reason);
        snprintf(message, message_size, "Cannot read the disc image\n%s", reason);
        return VELK_DISC_FAILED;
    }
    if (img) {
        edition = velk_disc_recognise(img);
        // Only another game's disc is refused here. For an image file, VELK_DISC_UNREADABLE goes
        // on with a negative edition, and velk_disc_extract turns it down, which ends as "Cannot
        // read the disc image".
        if (edition == VELK_DISC_OTHER_GAME) {
            char why[512];
            velk_disc_log_not_the_game("pack: ", source, img, why, sizeof why);
            velk_discimg_close(img);
            snprintf(message, message_size, "Not a Rivombalatero disc\n%s", why);
            return VELK_DISC_FAILED;
        }
        velk_discimg_close(img);
        if (edition >= 0 && !edition_plays(edition, source, message, message_size))
            return VELK_DISC_FAILED;
        if (edition >= 0) {
            // pack_path is filled before the question is asked, since VELK_DISC_KEPT also returns
            // the pack's path there.
            velk_pack_path_for(edition, pack_path, pack_size);
            if (keep_existing(hooks, pack_path))
                return VELK_DISC_KEPT;
        }
    }

    // The name is fixed, so all imports into one packs folder share the tree ".import.tree", and
    // its owner file works as their lock.
    char base[DIR_SIZE + 16];
    snprintf(base, sizeof base, "%s.import", dir);
    char early_part[2200];
    // pack_path has been filled only when the edition is known; otherwise null is passed below and
    // no part file is cleared.
    if (edition >= 0)
        snprintf(early_part, sizeof early_part, "%s.part", pack_path);
    char note[1200];
    // note can be set on success too, when leftovers were cleared, so it is shown as progress
    // before the result is tested.
    const int clear = velk_disc_clear_stale(base, edition >= 0 ? early_part : nullptr, note, sizeof note);
    if (note[0] && hooks && hooks->on_progress)
        hooks->on_progress(hooks->user, note, 0, 0);
    if (!clear) {
        snprintf(message, message_size, "%s", note);
        return VELK_DISC_FAILED;
    }
    velk_disc_tree *tree = nullptr;
    const char *folder = velk_disc_resolve(source, base, &tree);
    if (!folder) {
        snprintf(message, message_size, "Cannot read the disc image");
        return VELK_DISC_FAILED;
    }
    // Reached with a disc folder that did not open as an image: the edition comes from the
    // executable at its top.
    if (edition < 0) {
        edition = velk_disc_tree_region(folder);
        if (edition == 3) {
            velk_disc_tree_remove(tree);
            snprintf(message, message_size, "Not a Rivombalatero disc");
            return VELK_DISC_FAILED;
        }
        if (!edition_plays(edition, source, message, message_size)) {
            velk_disc_tree_remove(tree);
            return VELK_DISC_FAILED;
        }
        velk_pack_path_for(edition, pack_path, pack_size);
        if (keep_existing(hooks, pack_path)) {
            velk_disc_tree_remove(tree);
            return VELK_DISC_KEPT;
        }
    }

    char part[2200];
    snprintf(part, sizeof part, "%s.part", pack_path);
    progress_fwd fwd{hooks};
    // Returns non-zero on failure, the reverse of most calls here.
    int failed = velk_disc_pack(folder, part, 0, forward_progress, &fwd);
    // The tree is not needed after packing, whatever the result. folder may point into the freed
    // record, so it must not be used below this line.
    velk_disc_tree_remove(tree);
    if (failed) {
        unlink(part);
        snprintf(message, message_size, "The pack could not be made (the log says why)");
        return VELK_DISC_FAILED;
    }
    // The earlier pack stays in place until the new one is complete; a packing that fails touches
    // only the part file.
    if (!velk_replace_file(part, pack_path)) {
        unlink(part);
        snprintf(message, message_size, "cannot write %s", pack_path);
        return VELK_DISC_FAILED;
    }
    velk_log_at(VELK_LOG_INFO, "pack: %s made from %s\n", pack_path, source);
    return VELK_DISC_IMPORTED;
}
