// One background import at a time: state, progress and error key in atomic
// words (the key stored before the failed state), part files never left
// over, and memory that runs out a failure like any other.
#include "app/disc/import_thread.h"

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "app/disc/disc_import.h"
#include "app/disc/disc_pack.h"
#include "extract/discimg.h"
#include "extract/import.h"
#include "util/blob.h"
#include "util/dirs.h"
#include "util/mem.h"

namespace {

constexpr std::size_t CHUNK = 1u << 20;
constexpr std::uint64_t PACK_ROOM = 64ull << 20;
constexpr std::uint64_t DISC_ROOM = 400ull << 20;

std::atomic<int> g_state{VELK_IMPORT_IDLE};
std::atomic<int> g_done{0};
std::atomic<int> g_total{0};
std::atomic<const char *> g_error{nullptr};
bool g_running = false;
pthread_t g_thread;

char g_source[1100];
char g_display[256];
char g_dest[1100];
char g_work[1100];
int g_fd = -1;
unsigned char g_copy[CHUNK];
// The heap's refusals when the import began, and the disc tree while it is
// there (so that an import cut short by memory removes it).
std::uint64_t g_refused;
velk_disc_tree *g_tree;

// An import during which memory ran out (an allocation refused, a pack job
// that ran out) failed for that, whatever step noticed.
void fail(const char *key)
{
    if (velk_mem_refusals() != g_refused)
        key = "import.no_memory";
    g_error.store(key);
    g_state.store(VELK_IMPORT_FAILED);
}

// Room in the working folder for `need` bytes; passes when it cannot be told.
bool room_for(std::uint64_t need)
{
    struct statvfs fs;
    if (statvfs(g_work, &fs) != 0)
        return true;
    return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize >= need;
}

bool ends_in_cue(const char *name)
{
    std::size_t len = strlen(name);
    if (len < 4)
        return false;
    const char *tail = name + len - 4;
    return tail[0] == '.' && tolower(static_cast<unsigned char>(tail[1])) == 'c' &&
           tolower(static_cast<unsigned char>(tail[2])) == 'u' && tolower(static_cast<unsigned char>(tail[3])) == 'e';
}

void copy_progress(void *, int done, int total)
{
    g_done.store(done);
    g_total.store(total);
}

void pack_progress(void *, int, int done, int total)
{
    g_done.store(done);
    g_total.store(total);
}

void run_bundled()
{
    g_state.store(VELK_IMPORT_COPYING);
    char bundled[1100];
    std::uint64_t size = 0;
    if (!velk_bundled_pack_find(bundled, sizeof bundled, &size))
        return fail("import.cannot_read");
    if (!room_for(size + PACK_ROOM))
        return fail("import.no_space");
    if (!velk_bundled_pack_copy(bundled, g_dest, copy_progress, nullptr))
        return fail("import.cannot_write");
    g_state.store(VELK_IMPORT_DONE);
}

void run_pack_copy(FILE *in, std::uint64_t size, const char *part)
{
    g_state.store(VELK_IMPORT_COPYING);
    if (!room_for(size + PACK_ROOM))
        return fail("import.no_space");
    // The part file is the import's own scratch: whatever an earlier import
    // left at its name (a link included) is removed, never written through.
    unlink(part);
    FILE *out = velk_fcreate_file(part, "wb");
    if (!out)
        return fail("import.cannot_write");
    g_total.store(static_cast<int>(size >> 20));
    std::uint64_t copied = 0;
    bool short_write = false;
    for (;;) {
        std::size_t n = fread(g_copy, 1, CHUNK, in);
        if (n == 0)
            break;
        if (fwrite(g_copy, 1, n, out) != n) {
            short_write = true;
            break;
        }
        copied += n;
        g_done.store(static_cast<int>(copied >> 20));
    }
    bool closed = fclose(out) == 0;
    if (short_write || !closed || copied != size || !velk_replace_file(part, g_dest)) {
        unlink(part);
        return fail("import.cannot_write");
    }
    g_state.store(VELK_IMPORT_DONE);
}

// An image that opens tells its edition at once: another game's disc, or an
// edition this build cannot play, is refused before anything is extracted,
// as the disc window refuses it. The error key, or null to go on (a folder,
// or an image that does not open: the extraction says what is wrong).
const char *refusal(const char *source)
{
    char reason[VELK_DISCIMG_REASON];
    velk_discimg *img = velk_discimg_open(source, reason, sizeof reason);
    if (!img)
        return nullptr;
    const int edition = velk_disc_recognise(img);
    if (edition == VELK_DISC_OTHER_GAME)
        velk_disc_log_not_the_game("import: ", source, img);
    velk_discimg_close(img);
    if (edition == VELK_DISC_OTHER_GAME)
        return "import.not_a_disc";
    if (edition > 0 && !velk_disc_edition_playable(edition, source))
        return edition == 1 ? "import.cannot_play_ntsc_u" : "import.cannot_play_japanese";
    return nullptr;
}

void run_disc(std::uint64_t size, const char *part)
{
    if (const char *key = refusal(g_source))
        return fail(key);
    if (!room_for(size + DISC_ROOM))
        return fail("import.no_space");
    g_state.store(VELK_IMPORT_READING);
    velk_make_dirs(g_work);
    char base[1200];
    snprintf(base, sizeof base, "%s/import", g_work);
    char note[1200];
    if (!velk_disc_clear_stale(base, part, note, sizeof note))
        return fail("import.cannot_write");
    velk_disc_tree *tree = nullptr;
    const char *folder = velk_disc_resolve(g_source, base, &tree);
    if (!folder)
        return fail("import.not_a_disc");
    g_tree = tree;
    g_state.store(VELK_IMPORT_PACKING);
    int failed = velk_disc_pack(folder, part, 0, pack_progress, nullptr);
    g_tree = nullptr;
    velk_disc_tree_remove(tree);
    if (failed) {
        unlink(part);
        return fail("import.not_a_disc");
    }
    if (!velk_replace_file(part, g_dest)) {
        unlink(part);
        return fail("import.cannot_write");
    }
    g_state.store(VELK_IMPORT_DONE);
}

// The import whose every step failed or finished through the state word.
void import(const char *part, FILE **in)
{
    if (strncmp(g_source, "bundled:", 8) == 0) {
        run_bundled();
    } else if (!(*in = velk_discimg_fopen(g_source))) {
        fail("import.cannot_read");
    } else {
        // The size from the end; a source that cannot seek (a pipe) has none
        // to check a copy against and is refused.
        std::uint64_t size = 0;
        char magic[8] = {};
        off_t end = fseeko(*in, 0, SEEK_END) == 0 ? ftello(*in) : -1;
        bool head = end >= 0 && fseeko(*in, 0, SEEK_SET) == 0;
        bool pack = head && fread(magic, 1, 8, *in) == 8 && memcmp(magic, "VELKPAK1", 8) == 0;
        size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
        if (!head) {
            fail("import.cannot_read");
        } else if (pack) {
            if (fseeko(*in, 0, SEEK_SET) == 0)
                run_pack_copy(*in, size, part);
            else
                fail("import.cannot_read");
        } else if (ends_in_cue(g_display)) {
            fail("import.pick_bin");
        } else {
            run_disc(size, part);
        }
    }
}

void *run(void *)
{
    char part[1200];
    snprintf(part, sizeof part, "%s.part", g_dest);
    FILE *in = nullptr;
    if (!velk_mem_guard("import", "the import stops, and nothing it wrote is kept", [&] { import(part, &in); })) {
        // Cut short wherever it was: what the step under way had written
        // goes, as its own failure would have removed it. A tree that was
        // still being extracted is left to the next import, which clears
        // what an unfinished one left.
        velk_disc_tree_remove(g_tree);
        g_tree = nullptr;
        char content[1300];
        snprintf(content, sizeof content, "%s.content", part);
        velk_remove_tree(content);
        unlink(part);
        fail("import.no_memory");
    }
    if (in)
        fclose(in);
    velk_import_close_fd(g_fd);
    g_fd = -1;
    return nullptr;
}

} // namespace

int velk_import_start(const char *source, int fd, const char *display, const char *dest, const char *work)
{
    int state = g_state.load();
    if (g_running && state != VELK_IMPORT_DONE && state != VELK_IMPORT_FAILED)
        return 0;
    if (g_running) {
        pthread_join(g_thread, nullptr);
        g_running = false;
    }
    snprintf(g_source, sizeof g_source, "%s", source ? source : "");
    snprintf(g_display, sizeof g_display, "%s", display ? display : "");
    snprintf(g_dest, sizeof g_dest, "%s", dest ? dest : "");
    snprintf(g_work, sizeof g_work, "%s", work ? work : "");
    g_fd = fd;
    g_done.store(0);
    g_total.store(0);
    g_error.store(nullptr);
    g_refused = velk_mem_refusals();
    g_tree = nullptr;
    g_state.store(VELK_IMPORT_STARTED);
    if (pthread_create(&g_thread, nullptr, run, nullptr) != 0) {
        g_fd = -1;
        fail("import.cannot_read");
        return 0;
    }
    g_running = true;
    return 1;
}

int velk_import_status(int *done, int *total, const char **error)
{
    int state = g_state.load();
    if (done)
        *done = g_done.load();
    if (total)
        *total = g_total.load();
    if (error)
        *error = g_error.load();
    return state;
}

void velk_import_close_fd(int fd)
{
    if (fd >= 0)
        close(fd);
}

void velk_import_reset()
{
    if (g_running) {
        pthread_join(g_thread, nullptr);
        g_running = false;
    }
    g_state.store(VELK_IMPORT_IDLE);
}
