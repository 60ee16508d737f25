// Disc packing: archives 32 a batch and movies 6 at a time on worker pools,
// every entry reaching the pack writer from the driving thread in a fixed order.
#include "app/disc/disc_pack.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/music.h"
#include "audio/song_entry.h"
#include "audio/xa_export.h"
#include "codec/cds.h"
#include "codec/flac_encode.h"
#include "codec/movie.h"
#include "codec/pack_writer.h"
#include "codec/texture.h"
#include "codec/texture_png.h"
#include "extract/assets.h"
#include "extract/region.h"
#include "extract/sound_bank.h"
#include "script/extract_tables.h"
#include "util/blob.h"
#include "util/dirs.h"
#include "util/log.h"
#include "util/mem.h"
#include "util/pool.h"

namespace {

// Archives open at one time: each batch is opened, coded, written and dropped before the next, so
// this bounds how many parsed archives and queued entries sit in memory.
constexpr int BATCH = 32;
constexpr int MOVIE_GROUP = 6;
// A raw CD sector with its sync, header and error-correction bytes. Movies are coded only when
// their size is a whole multiple of it.
constexpr std::size_t SECTOR = 2352;
// Counts the terminator, so an entry name has at most 399 characters. Names built from paths cap
// the path part (%.200s, %.299s, %.290s) to stay below it.
constexpr int NAME_SIZE = 400;

// The order here is the order the archives take in the pack, so moving a name changes the pack's
// layout.
const char *const ARCHIVE_FOLDERS[] = {"DFS1",     "PLAYER1E", "PLAYER1F", "PLAYER1G", "PLAYER1I", "PLAYER1S",
                                       "PLAYER2",  "PLAYER3E", "PLAYER3F", "PLAYER3G", "PLAYER3I", "PLAYER3S",
                                       "PLAYER4",  "STAGEE",   "STAGEF",   "STAGEG",   "STAGEI",   "STAGES"};
const char *const BOOT_FILES[] = {"PALX_731.46", "NTSU_731.47", "JPNX_731.48"};

// Thousandths of the whole by stage, normal and fast.
constexpr int SHARES[2][4] = {{120, 210, 650, 20}, {280, 120, 570, 30}};

// An entry waiting in a job until the driving thread hands it to the pack writer. With `owned`
// set, `data` is freed after that; otherwise it points into the open archive, which has to stay
// open until then.
struct pack_entry {
    char name[NAME_SIZE];
    std::uint8_t kind;
    const void *data;
    std::size_t size;
    int compress;
    bool owned;
};

// One archive's work. A worker touches only its own job, so no locks are needed; `path` is
// borrowed from the list in pack_archives, and `error` is carried over to run->failed once the
// batch is back on the driving thread.
struct archive_job {
    const char *path;
    velk_archive *archive;
    pack_entry *entries;
    std::int32_t count;
    std::int32_t capacity;
    int textures, banks, clips, raws;
    bool error;
};

// Counts for the closing log line only; no decision rests on them.
struct totals {
    int archives, textures, banks, clips, raws, files, songs;
};

// What the stages share. `share` is the row of SHARES for the chosen mode, and `failed` only ever
// goes from false to true, so one failure anywhere makes velk_disc_pack return 1 though later
// stages still run.
struct run_state {
    velk_disc_pack_progress progress;
    void *user;
    const int *share;
    bool failed;
};

// snprintf into a fixed buffer; false when the text did not fit.
bool format_into(char *buf, std::size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
bool format_into(char *buf, std::size_t size, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n >= 0 && static_cast<std::size_t>(n) < size;
}

// `done` is in thousandths of the whole run, not of the stage, so callers add the shares of the
// stages before their own.
void report(run_state *run, int stage, int done)
{
    if (run->progress)
        run->progress(run->user, stage, done, 1000);
}

// qsort passes pointers to the elements, which are themselves char pointers, hence the extra
// dereference.
int compare_names(const void *a, const void *b)
{
    return strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

// A growing text; false once memory ran out.
struct text_buf {
    char *data;
    std::size_t length, capacity;
    bool failed;
};

void text_add(text_buf *t, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void text_add(text_buf *t, const char *fmt, ...)
{
    // Failure sticks: later calls do nothing, so a caller can add many lines and look at `failed`
    // once at the end.
    if (t->failed)
        return;
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    // A line of 512 bytes or more fails the whole text instead of being cut, since a shortened
    // line would read as a different record.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof line) {
        t->failed = true;
        return;
    }
    // Doubled whenever fewer than 80 bytes would be left.
    while (!t->data || t->capacity - t->length < static_cast<std::size_t>(n) + 80) {
        // With capacity 256, length 170 and a 10-byte line, 86 bytes are free but 90 are wanted,
        // so the buffer grows to 512. A text with no buffer yet starts at 256.
        std::size_t want = t->capacity ? t->capacity * 2 : 256;
        char *bigger = static_cast<char *>(velk_realloc(t->data, want));
        if (!bigger) {
            t->failed = true;
            return;
        }
        t->data = bigger;
        t->capacity = want;
    }
    // The terminator is copied too but not counted in `length`, so the next line overwrites it.
    memcpy(t->data + t->length, line, static_cast<std::size_t>(n) + 1);
    t->length += static_cast<std::size_t>(n);
}

// Queues an entry whose name is formatted here; false (owned data freed, the
// job failed) when the name does not fit or memory runs out.
bool job_add(archive_job *job, std::uint8_t kind, const void *data, std::size_t size, int compress, bool owned,
             const char *fmt, ...) __attribute__((format(printf, 7, 8)));
bool job_add(archive_job *job, std::uint8_t kind, const void *data, std::size_t size, int compress, bool owned,
             const char *fmt, ...)
{
    char name[NAME_SIZE];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(name, sizeof name, fmt, ap);
    va_end(ap);
    bool fits = n >= 0 && static_cast<std::size_t>(n) < sizeof name;
    if (!fits)
        velk_log_at(VELK_LOG_ERROR, "pack: cannot add %s\n", name);
    // The name is checked before the array grows, so a failed call leaves `count` and the queued
    // entries as they were.
    if (!fits || !velk_grow(&job->entries, &job->capacity, job->count + 1, 32)) {
        job->error = true;
        // Owned data is freed on failure as well, so a caller gives it up by calling and must not
        // free it afterwards, whatever the result.
        if (owned)
            velk_free(const_cast<void *>(data));
        return false;
    }
    pack_entry *e = &job->entries[job->count++];
    memcpy(e->name, name, static_cast<std::size_t>(n) + 1);
    e->kind = kind;
    e->data = data;
    e->size = size;
    e->compress = compress;
    e->owned = owned;
    return true;
}

void *copy_bytes(const void *data, std::size_t size)
{
    // At least one byte is asked for, so a null result means memory ran out even when size is 0.
    void *copy = velk_alloc(size ? size : 1);
    if (copy && size)
        memcpy(copy, data, size);
    return copy;
}

// A texture entry: the TIM bytes of an archive of the disc folder as they
// stand, or else its PNG pair; false when it does not convert.
bool pack_texture(archive_job *job, const char *base, int j)
{
    std::size_t size = 0;
    // The bytes are borrowed from the archive, hence `owned` false below; pack_archives drops the
    // archives only after the entries are written.
    const unsigned char *raw = velk_archive_from_tree(job->archive) ? velk_archive_raw(job->archive, j, &size) : nullptr;
    if (raw && size > 0)
        return job_add(job, 3, raw, size, 1, false, "%s/%03u.tim", base, static_cast<unsigned>(j));
    velk_texture tex{};
    velk_texture_png png{};
    bool ok = velk_archive_texture(job->archive, j, &tex) && velk_texture_encode(&tex, &png);
    // Reached whether the read or the encoding failed; `tex` starts zeroed so there is always a
    // defined value to free.
    velk_texture_free(&tex);
    if (!ok) {
        velk_log_at(VELK_LOG_ERROR, "pack: texture %s entry %u does not convert\n", job->path,
                    static_cast<unsigned>(j));
        return false;
    }
    bool added =
        job_add(job, 1, png.image, png.image_length, 0, true, "%s/%03u.png", base, static_cast<unsigned>(j));
    // The palette is a second allocation beside the image. If the image was refused, the palette
    // was never handed to job_add and has to be freed here; otherwise job_add takes it over, even
    // when it fails.
    if (png.palette) {
        if (!added)
            velk_free(png.palette);
        else
            added = job_add(job, 1, png.palette, png.palette_length, 0, true, "%s/%03u.pal.png", base,
                            static_cast<unsigned>(j));
    }
    return added;
}

// A sound-bank entry: its clips (VAG as they are, others as FLAC) and its text.
bool pack_sounds(archive_job *job, const char *base, int j)
{
    velk_sound_bank bank{};
    if (!velk_archive_sounds(job->archive, j, &bank)) {
        velk_log_at(VELK_LOG_ERROR, "pack: sounds %s entry %u\n", job->path, static_cast<unsigned>(j));
        return false;
    }
    // Collects one line a clip and then one a cue; it becomes the .snd entry after all the clips
    // are queued.
    text_buf text{};
    for (int k = 0; k < bank.clip_count; k++) {
        const velk_sound_clip *clip = &bank.clips[k];
        bool written = false;
        if (clip->kind == VELK_CLIP_VAG && clip->data) {
            // The clip's bytes belong to the bank, which is freed at the end of this function,
            // long before the entry is written, so the entry needs its own copy.
            void *copy = copy_bytes(clip->data, clip->size);
            written = copy && job_add(job, 3, copy, clip->size, 1, true, "%s/%03u.%d.vag", base,
                                      static_cast<unsigned>(j), k);
        } else {
            std::int16_t *owned = nullptr;
            const std::int16_t *pcm = velk_sound_samples(clip, &owned);
            std::size_t length = 0;
            // Frames and rate are checked to be above zero before they are cast to unsigned, where
            // a negative value would turn into a huge one. Clips are coded as one channel.
            std::uint8_t *flac = pcm && clip->frames > 0 && clip->rate > 0
                                     ? velk_flac_encode(pcm, static_cast<std::uint32_t>(clip->frames), 1,
                                                        static_cast<std::uint32_t>(clip->rate), &length)
                                     : nullptr;
            // Set only when velk_sound_samples had to make a buffer of its own; the encoder is
            // done with the samples by now.
            velk_free(owned);
            written = flac && job_add(job, 2, flac, length, 0, true, "%s/%03u.%d.flac", base,
                                      static_cast<unsigned>(j), k);
        }
        if (!written) {
            velk_log_at(VELK_LOG_ERROR, "pack: clip %d of %s entry %u does not encode\n", k, job->path,
                        static_cast<unsigned>(j));
            // The job is marked here because the function goes on and may still return true.
            // Carrying on lets every bad clip of the bank be logged in one run.
            job->error = true;
            continue;
        }
        text_add(&text, "%s %u %d\n", clip->name, static_cast<unsigned>(clip->rate), clip->loop);
        job->clips++;
    }
    for (int c = 0; c < bank.cue_count; c++) {
        const velk_sound_cue *q = &bank.cues[c];
        text_add(&text, "cue %x %d %u %d %d %d %d %d\n", q->id, q->clip, q->rate, q->volume, q->bank, q->mix,
                 q->tone_pan, q->program_pan);
    }
    // Nothing queued points into the bank: VAG clips were copied, FLAC data is new, and the text
    // holds formatted values.
    velk_sound_bank_free(&bank);
    if (text.failed) {
        velk_free(text.data);
        job->error = true;
        return false;
    }
        // A bank with no clips and no cues has no text buffer; a one-byte allocation stands in so
        // that null still means out of memory, and an empty .snd entry is added.
        void *snd = text.data ? text.data : copy_bytes("", 0);
    return snd && job_add(job, 3, snd, text.length, 1, true, "%s/%03u.snd", base, static_cast<unsigned>(j));
}

// Codes one archive of the batch into its job's entry list. It runs on a pool thread or directly
// on the driving thread, and never calls the pack writer, so the order of the pack is settled
// later by pack_archives.
void archive_job_run(void *user, int index)
{
    archive_job *job = static_cast<archive_job *>(user) + index;
    // The archive did not open; pack_archives has already logged it and marked the run, and the
    // zeroed job adds nothing.
    if (!job->archive)
        return;
    int count = velk_archive_count(job->archive);
    char base[NAME_SIZE];
    // At most 204 characters, which leaves room in NAME_SIZE for the entry number and suffix.
    format_into(base, sizeof base, "arc/%.200s", job->path);
    text_buf index_text{};
    // Room for about 32 bytes an entry plus the heading, so 10 entries start with 384 bytes;
    // text_add still grows it when lines run longer.
    index_text.capacity = static_cast<std::size_t>(count) * 32 + 64;
    index_text.data = static_cast<char *>(velk_alloc(index_text.capacity));
    if (!index_text.data) {
        job->error = true;
        return;
    }
    index_text.data[0] = 0;
    text_add(&index_text, "VELKARC 1\n");
    for (int j = 0; j < count; j++) {
        int kind = velk_archive_kind(job->archive, j);
        if (kind == VELK_ARCHIVE_TEXTURE) {
            job->textures++;
            if (!pack_texture(job, base, j)) {
                job->error = true;
                // Entries keep their archive number j in names and in the index, so one left out
                // does not shift those after it.
                continue;
            }
            // The index line has two forms: with flags and four place values when the archive
            // gives them, otherwise only the number, kind and size. Textures and sound banks carry
            // 0 as size; raw entries carry their real one.
            std::uint32_t flags = 0;
            std::uint16_t place[4] = {};
            if (velk_archive_tim_place(job->archive, j, &flags, place))
                text_add(&index_text, "%u tex %zu %u %u %u %u %u\n", static_cast<unsigned>(j), std::size_t{0}, flags,
                         place[0], place[1], place[2], place[3]);
            else
                text_add(&index_text, "%u tex %zu\n", static_cast<unsigned>(j), std::size_t{0});
        } else if (kind == VELK_ARCHIVE_SOUNDS) {
            if (!pack_sounds(job, base, j)) {
                job->error = true;
                continue;
            }
            job->banks++;
            text_add(&index_text, "%u snd %zu\n", static_cast<unsigned>(j), std::size_t{0});
        } else {
            std::size_t size = 0;
            const unsigned char *raw = velk_archive_raw(job->archive, j, &size);
            if (!raw && size != 0)
                continue;
            // An entry of size 0 may have no bytes; it is still packed, with a non-null pointer,
            // so that it keeps its place in the index. The archive owns the bytes, so the job must
            // not free them.
            if (!job_add(job, 3, raw ? raw : reinterpret_cast<const unsigned char *>(""), size, 1, false,
                         "%s/%03u.raw", base, static_cast<unsigned>(j)))
                continue;
            job->raws++;
            text_add(&index_text, "%u raw %zu\n", static_cast<unsigned>(j), size);
        }
    }
    // A failed text may have lost lines, so no index is queued at all.
    if (index_text.failed) {
        velk_free(index_text.data);
        job->error = true;
        return;
    }
    // Queued last because its lines are known only once every entry was tried. job_add now owns
    // the text and sets job->error itself if it fails.
    job_add(job, 3, index_text.data, index_text.length, 1, true, "%s/index", base);
}

// Adds an entry whose name is formatted here; failures are logged and marked.
void add_entry(velk_pack_writer *w, run_state *run, std::uint8_t kind, const void *data, std::size_t size,
               int compress, const char *fmt, ...) __attribute__((format(printf, 7, 8)));
void add_entry(velk_pack_writer *w, run_state *run, std::uint8_t kind, const void *data, std::size_t size,
               int compress, const char *fmt, ...)
{
    char name[NAME_SIZE];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(name, sizeof name, fmt, ap);
    va_end(ap);
    // The data stays the caller's. Callers free it straight after this returns, whether or not the
    // entry went in.
    bool fits = n >= 0 && static_cast<std::size_t>(n) < sizeof name;
    if (!fits || !velk_pack_writer_add(w, name, kind, data, size, compress)) {
        velk_log_at(VELK_LOG_ERROR, "pack: cannot add %s\n", name);
        run->failed = true;
    }
}

// Every .DFS then every .BPE archive of the archive folders.
char **archive_list(const char *folder, int *count, run_state *run)
{
    char **list = nullptr;
    std::int32_t n = 0, capacity = 0;
    for (const char *sub : ARCHIVE_FOLDERS) {
        char dir[1200];
        format_into(dir, sizeof dir, "%s/%s", folder, sub);
        for (const char *suffix : {".DFS", ".BPE"}) {
            int found = 0;
            char **names = velk_disc_list_dir(dir, suffix, &found);
            for (int i = 0; i < found; i++) {
                // The slash and the terminator are the two extra bytes: "DFS1" with "A.DFS" takes
                // 4 + 1 + 5 + 1 = 11.
                std::size_t len = strlen(sub) + 1 + strlen(names[i]) + 1;
                char *path = static_cast<char *>(velk_alloc(len));
                if (!path || !velk_grow(&list, &capacity, n + 1, 512)) {
                    velk_free(path);
                    run->failed = true;
                    // Ends this suffix only. Paths already listed stay valid and are still packed,
                    // but the run counts as failed.
                    break;
                }
                snprintf(path, len, "%s/%s", sub, names[i]);
                list[n++] = path;
            }
            velk_disc_free_names(names, found);
        }
    }
    *count = n;
    return list;
}

void pack_archives(velk_assets *store, velk_pack_writer *w, run_state *run, totals *sum, const char *folder)
{
    int count = 0;
    char **list = archive_list(folder, &count, run);
    velk_pool *pool = count > 0 ? velk_pool_create(0) : nullptr;
    archive_job jobs[BATCH];
    for (int first = 0; first < count; first += BATCH) {
        int n = std::min(BATCH, count - first);
        // Zeroed for each batch: the entry lists were freed after the last one, and the counters
        // must start at 0.
        memset(jobs, 0, sizeof jobs);
        bool all_files = true;
        for (int s = 0; s < n; s++) {
            jobs[s].path = list[first + s];
            jobs[s].archive = velk_assets_archive(store, jobs[s].path);
            if (!jobs[s].archive) {
                velk_log_at(VELK_LOG_ERROR, "pack: cannot pack %s\n", jobs[s].path);
                run->failed = true;
            } else if (velk_archive_from_tree(jobs[s].archive)) {
                all_files = false;
            }
        }
        // One archive read from the disc folder's tree puts the whole batch on the driving thread,
        // one job after another. The same path serves when the pool could not be made.
        if (all_files && pool) {
            velk_pool_run(pool, archive_job_run, jobs, n);
        } else {
            for (int s = 0; s < n; s++)
                archive_job_run(jobs, s);
        }
        // Jobs may finish in any sequence, but their entries are written by slot and then in
        // queued order, so the pack comes out the same on each run.
        for (int s = 0; s < n; s++) {
            archive_job *job = &jobs[s];
            for (int e = 0; e < job->count; e++) {
                pack_entry *entry = &job->entries[e];
                add_entry(w, run, entry->kind, entry->data, entry->size, entry->compress, "%s", entry->name);
                if (entry->owned)
                    velk_free(const_cast<void *>(entry->data));
            }
            velk_free(job->entries);
            if (job->error)
                run->failed = true;
            if (job->archive)
                sum->archives++;
            sum->textures += job->textures;
            sum->banks += job->banks;
            sum->clips += job->clips;
            sum->raws += job->raws;
        }
        // Must follow the loop above: entries that are not owned point into these archives until
        // the writer has taken them.
        velk_assets_drop_archives(store);
        // With 100 archives in normal mode, the second batch reports 120 * 64 / 100 = 76
        // thousandths.
        report(run, 0, run->share[0] * std::min(first + n, count) / count);
    }
    velk_pool_destroy(pool);
    velk_disc_free_names(list, count);
}

// A disc file read through the store and added under "file/"; false when
// the folder does not hold it.
bool add_file(velk_assets *store, velk_pack_writer *w, run_state *run, totals *sum, const char *path)
{
    std::size_t size = 0;
    unsigned char *bytes = velk_assets_read(store, path, &size);
    // A file that cannot be read is not marked as a failure here; the caller decides what its
    // absence means.
    if (!bytes)
        return false;
    add_entry(w, run, 3, bytes, size, 1, "file/%.299s", path);
    velk_free(bytes);
    sum->files++;
    return true;
}

void pack_bin1(velk_assets *store, velk_pack_writer *w, run_state *run, totals *sum, const char *folder)
{
    char dir[1200];
    format_into(dir, sizeof dir, "%s/BIN1", folder);
    int count = 0;
    char **names = velk_disc_list_dir(dir, nullptr, &count);
    for (int i = 0; i < count; i++) {
        char path[NAME_SIZE];
        if (format_into(path, sizeof path, "BIN1/%s", names[i]))
            add_file(store, w, run, sum, path);
    }
    velk_disc_free_names(names, count);
}

struct movie_job {
    unsigned char *bytes;
    std::size_t size;
    std::uint8_t *packed;
    std::size_t packed_size;
    bool fast;
};

// Leaves `packed` null for a movie that was not read, is empty or is not whole sectors, and also
// when coding fails; pack_movies tells these cases apart by looking at `bytes` and `size` again.
void movie_job_run(void *user, int index)
{
    movie_job *job = static_cast<movie_job *>(user) + index;
    if (!job->bytes || job->size == 0 || job->size % SECTOR != 0)
        return;
    // 4704 bytes make 2 sectors; 5000 leave a remainder of 296 and are not coded.
    std::size_t sectors = job->size / SECTOR;
    // Where the image put the movie is no part of it.
    velk_cds_renumber(job->bytes, sectors);
    job->packed = job->fast ? velk_cds_pack(job->bytes, sectors, &job->packed_size)
                            : velk_movie_pack(job->bytes, sectors, &job->packed_size);
}

void pack_movies(velk_assets *store, velk_pack_writer *w, run_state *run, totals *sum, const char *folder, bool fast)
{
    char dir[1200];
    format_into(dir, sizeof dir, "%s/STR", folder);
    int count = 0;
    char **names = velk_disc_list_dir(dir, nullptr, &count);
    velk_pool *pool = count > 0 ? velk_pool_create(MOVIE_GROUP) : nullptr;
    movie_job jobs[MOVIE_GROUP];
    for (int first = 0; first < count; first += MOVIE_GROUP) {
        // With 20 movies in normal mode, the second group starts at 120 + 210 * 6 / 20 = 183.
        report(run, 1, run->share[0] + run->share[1] * first / count);
        int n = std::min(MOVIE_GROUP, count - first);
        memset(jobs, 0, sizeof jobs);
        for (int s = 0; s < n; s++) {
            char path[NAME_SIZE];
            // The names come from the directory listing, so the slot s of a group always matches
            // names[first + s], here and when the results are added.
            format_into(path, sizeof path, "STR/%s", names[first + s]);
            jobs[s].bytes = velk_assets_read(store, path, &jobs[s].size);
            jobs[s].fast = fast;
        }
        velk_pool_run(pool, movie_job_run, jobs, n);
        for (int s = 0; s < n; s++) {
            movie_job *job = &jobs[s];
            if (!job->bytes) {
                // unreadable: skipped
            } else if (job->packed) {
                add_entry(w, run, 3, job->packed, job->packed_size, 1, "cds/STR/%.290s", names[first + s]);
                // Whole sectors that did not code are an error, while a file of any other size is
                // kept as it stands under file/STR.
                sum->files++;
            } else if (job->size > 0 && job->size % SECTOR == 0) {
                velk_log_at(VELK_LOG_ERROR, "pack: STR/%s does not pack\n", names[first + s]);
                run->failed = true;
            } else {
                add_entry(w, run, 3, job->bytes, job->size, 0, "file/STR/%.290s", names[first + s]);
                sum->files++;
            }
            // Both buffers belong to the job and are released before the next group is read, so at
            // most six movies are held at once.
            velk_free(job->packed);
            velk_free(job->bytes);
        }
    }
    velk_pool_destroy(pool);
    velk_disc_free_names(names, count);
}

// One song's sectors coded into its entry, as a job of the song pool.
struct song_job {
    std::uint8_t *sectors;
    std::uint32_t count;
    int raw;
    bool fast;
    std::uint8_t *entry;
    std::size_t length;
};

void song_job_run(void *user, int i)
{
    song_job *job = static_cast<song_job *>(user) + i;
    // Nor where the image put the song's sectors.
    if (job->sectors && job->raw)
        velk_cds_renumber(job->sectors, job->count);
    if (job->sectors)
        job->entry = velk_music_song_entry(job->sectors, job->count, job->raw, job->fast ? 0 : 1, &job->length);
    // Freed inside the job, so a song's sectors go as soon as it is coded and do not wait for the
    // rest of the group. `count` is kept, as pack_songs still needs it.
    velk_free(job->sectors);
    job->sectors = nullptr;
}

// Songs are independent: a group of them is read on this thread, then coded
// on the pool one job a song (each song's own chunks on a pool of their own),
// and added in song order, so the pack does not depend on timing.
constexpr int SONG_GROUP = 8;

void pack_songs(velk_pack_writer *w, run_state *run, totals *sum, const char *folder, bool fast)
{
    char dir[1200];
    format_into(dir, sizeof dir, "%s/XA", folder);
    int present = 0;
    char **names = velk_disc_list_dir(dir, nullptr, &present);
    // The listing only answers whether XA holds anything. A folder without songs skips this stage
    // and is not a failure.
    velk_disc_free_names(names, present);
    if (present == 0)
        return;
    velk_music *music = velk_music_create(folder);
    velk_pool *pool = music ? velk_pool_create(SONG_GROUP) : nullptr;
    if (!pool) {
        if (music)
            velk_music_destroy(music);
        run->failed = true;
        return;
    }
    const velk_edition *edition = velk_edition_get();
    int songs = edition ? edition->song_count : 0;
    for (int first = 0; first < songs; first += SONG_GROUP) {
        const int n = std::min(SONG_GROUP, songs - first);
        // Zeroed for each group, so a null `entry` after the pool run means that song gave no
        // result.
        song_job jobs[SONG_GROUP] = {};
        report(run, 2, run->share[0] + run->share[1] + run->share[2] * first / songs);
        for (int s = 0; s < n; s++) {
            song_job *job = &jobs[s];
            job->fast = fast;
            // A song that was not read gets null sectors, which makes song_job_run pass over it.
            if (!velk_music_song_sectors(music, first + s, &job->sectors, &job->count, &job->raw))
                job->sectors = nullptr;
        }
        velk_pool_run(pool, song_job_run, jobs, n);
        for (int s = 0; s < n; s++) {
            const int i = first + s;
            song_job *job = &jobs[s];
            // The group's first song was already reported before the reading began. With 40 songs
            // in normal mode, song 9 reports 330 + 650 * 9 / 40 = 476.
            if (s > 0)
                report(run, 2, run->share[0] + run->share[1] + run->share[2] * i / songs);
            // No count means that nothing was read; a count without an entry means that the coding
            // failed. Either one fails the run, but the other songs are still added.
            if (!job->count) {
                velk_log_at(VELK_LOG_ERROR, "pack: song %d has no sectors\n", i);
                run->failed = true;
            } else if (!job->entry) {
                velk_log_at(VELK_LOG_ERROR, "pack: song %d does not pack\n", i);
                run->failed = true;
            } else {
                add_entry(w, run, 3, job->entry, job->length, 0, "xa/song%02d.xac", i);
                sum->songs++;
            }
            velk_free(job->entry);
        }
    }
    velk_pool_destroy(pool);
    velk_music_destroy(music);
}

void pack_boot_files(velk_assets *store, velk_pack_writer *w, run_state *run, totals *sum)
{
    bool any = false;
    for (const char *boot : BOOT_FILES) {
        // `|=` does not short-circuit, so every boot file present is added, not just the first one
        // found.
        any |= add_file(store, w, run, sum, boot);
    }
    if (!any)
        velk_log_at(VELK_LOG_ERROR, "pack: no boot file (PALX_731.46, NTSU_731.47 or JPNX_731.48)\n");
}

// Carries the writer and run state through the void pointer of velk_audio_for_each_xa_track to
// flac_track.
struct track_sink {
    velk_pack_writer *w;
    run_state *run;
    int songs;
};

// Codes one XA track as two-channel FLAC, adds it at once and frees it, so only one coded track is
// held at a time.
int flac_track(void *user, const char *name, const std::int16_t *samples, std::uint32_t frames, std::uint32_t rate)
{
    auto *sink = static_cast<track_sink *>(user);
    std::size_t length = 0;
    std::uint8_t *flac = velk_flac_encode(samples, frames, 2, rate, &length);
    if (!flac) {
        velk_log_at(VELK_LOG_ERROR, "pack: %s does not encode\n", name);
        sink->run->failed = true;
        return 0;
    }
    add_entry(sink->w, sink->run, 2, flac, length, 0, "audio/music/%s.flac", name);
    velk_free(flac);
    sink->songs++;
    return 1;
}

// Adds every file under root/rel depth first in sorted order, removing each
// once added; the count of files added.
int add_content(velk_pack_writer *w, run_state *run, const char *root, const char *rel)
{
    char dir[1400];
    // `rel` is empty at the top, and the slash is then left out: names there become "a", and "a/b"
    // one level down.
    format_into(dir, sizeof dir, "%s%s%s", root, rel[0] ? "/" : "", rel);
    int count = 0, added = 0;
    char **names = velk_disc_list_dir(dir, nullptr, &count);
    for (int i = 0; i < count; i++) {
        char sub[1400], full[1400];
        struct stat st;
        // An entry that cannot be named or looked up fails the run, but the walk goes on with its
        // neighbours.
        if (!format_into(sub, sizeof sub, "%s%s%s", rel, rel[0] ? "/" : "", names[i]) ||
            !format_into(full, sizeof full, "%s/%s", root, sub) || stat(full, &st) != 0) {
            run->failed = true;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            added += add_content(w, run, root, sub);
            // rmdir removes only an empty directory, so one that still holds a failed file stays;
            // velk_disc_pack removes the whole tree afterwards.
            rmdir(full);
            continue;
        }
        blob b{};
        if (!blob_read_file(&b, full)) {
            run->failed = true;
            continue;
        }
        // Only the path below root enters the pack, so the temporary folder's name leaves no trace
        // in it.
        add_entry(w, run, 3, b.data, b.length, 1, "content/%s", sub);
        blob_free(&b);
        unlink(full);
        added++;
    }
    velk_disc_free_names(names, count);
    return added;
}

} // namespace

char **velk_disc_list_dir(const char *folder, const char *suffix, int *count)
{
    *count = 0;
    DIR *dir = folder ? opendir(folder) : nullptr;
    // Null stands for a folder that cannot be read. An empty one gives a non-null array with
    // *count 0, which still has to be freed.
    if (!dir)
        return nullptr;
    char **names = static_cast<char **>(velk_alloc(64 * sizeof(char *)));
    std::int32_t n = 0, capacity = names ? 64 : 0;
    std::size_t suffix_len = suffix ? strlen(suffix) : 0;
    bool failed = !names;
    while (!failed) {
        dirent *d = readdir(dir);
        if (!d)
            break;
        // Drops "." and ".." along with hidden names; without this add_content would recurse into
        // the folder itself.
        if (d->d_name[0] == '.')
            continue;
        // The length is checked first, so a name shorter than the suffix does not put the compare
        // before its start. The match is case-sensitive.
        std::size_t len = strlen(d->d_name);
        if (suffix && (len < suffix_len || strcmp(d->d_name + len - suffix_len, suffix) != 0))
            continue;
        char *copy = static_cast<char *>(copy_bytes(d->d_name, len + 1));
        if (!copy || !velk_grow(&names, &capacity, n + 1, 64)) {
            velk_free(copy);
            failed = true;
            break;
        }
        names[n++] = copy;
    }
    closedir(dir);
    // A partial list is not returned, as callers would take it for the whole folder.
    if (failed) {
        velk_disc_free_names(names, n);
        return nullptr;
    }
    // readdir promises no order, and the order of entries in the pack follows these lists.
    qsort(names, static_cast<std::size_t>(n), sizeof *names, compare_names);
    *count = n;
    return names;
}

void velk_disc_free_names(char **names, int count)
{
    if (!names)
        return;
    for (int i = 0; i < count; i++)
        velk_free(names[i]);
    velk_free(names);
}

int velk_disc_pack(const char *folder, const char *pack_path, unsigned options, velk_disc_pack_progress progress,
                   void *user)
{
    velk_assets *store = velk_assets_open(folder);
    if (!store) {
        velk_log_at(VELK_LOG_ERROR, "pack: cannot open %s\n", folder ? folder : "(null)");
        return 1;
    }
    velk_pack_writer *w = velk_pack_writer_create(pack_path);
    if (!w) {
        // errno is read before the store is closed, since closing could change it.
        velk_log_not_written(pack_path, errno);
        velk_assets_close(store);
        return 1;
    }
    // A part left out for want of memory (an allocation refused, a job that
    // ran out) is never packed as though the disc lacked it.
    const std::uint64_t refused = velk_mem_refusals();
    bool fast = (options & VELK_DISC_PACK_FAST) != 0;
    // The stages run one after another on this thread and share `run` and `sum`; the order of the
    // calls below is the order of the pack.
    run_state run{progress, user, SHARES[fast ? 1 : 0], false};
    totals sum{};
    velk_assets_set_real_names(store, 1);
    pack_archives(store, w, &run, &sum, folder);
    pack_bin1(store, w, &run, &sum, folder);
    pack_movies(store, w, &run, &sum, folder, fast);
    pack_songs(w, &run, &sum, folder, fast);
    pack_boot_files(store, w, &run, &sum);
    // Optional extras beside the song entries. They count as files in the summary, and finding no
    // tracks gives only a warning.
    if (options & VELK_DISC_PACK_FLAC_TRACKS) {
        track_sink sink{w, &run, 0};
        if (velk_audio_for_each_xa_track(folder, flac_track, &sink) < 0)
            velk_log_at(VELK_LOG_WARN, "pack: no RAW XA files in %s/XA: no FLAC songs\n", folder);
        sum.files += sink.songs;
    }

    // The content tables read the disc as the game does, through its language.
    velk_assets_set_real_names(store, 0);
    const int *share = run.share;
    // 980 in normal mode and 970 in fast mode; each row of SHARES adds up to 1000.
    report(&run, 3, share[0] + share[1] + share[2]);
    char content[1200];
    bool named = format_into(content, sizeof content, "%s.content", pack_path);
    // Clears what an interrupted run may have left, which add_content would otherwise pack along
    // with the new scripts. The folder sits next to the pack as "<pack_path>.content".
    if (named)
        velk_remove_tree(content);
    int scripts = 0;
    if (named && velk_content_extract(store, content)) {
        // add_content deletes files as it goes; the second velk_remove_tree takes whatever is
        // left, also after a failed extraction.
        scripts = add_content(w, &run, content, "");
    } else {
        velk_log_at(VELK_LOG_ERROR, "pack: the content scripts do not extract\n");
        run.failed = true;
    }
    if (named)
        velk_remove_tree(content);
    velk_log_at(VELK_LOG_INFO, "pack: packed %d content scripts\n", scripts);
    report(&run, 3, share[0] + share[1] + share[2] + share[3] / 2);

    // Called even when the run has failed, so a finished pack may exist although the result is 1.
    bool finished = velk_pack_writer_finish(w) != 0;
    if (!finished)
        velk_log_not_written(pack_path, errno);
    // Compared after finishing, so memory refused while the pack was being completed counts too.
    // The counter is checked for change, so refusals from before this call do not matter.
    if (velk_mem_refusals() != refused) {
        velk_log_at(VELK_LOG_ERROR, "pack: memory ran out while packing: the pack is not used\n");
        run.failed = true;
    }
    velk_assets_close(store);
    report(&run, 3, 1000);
    velk_log_at(VELK_LOG_INFO,
                "pack: packed %d archives (%d textures, %d sound banks of %d clips, %d raw entries), %d files, %d "
                "songs\n",
                sum.archives, sum.textures, sum.banks, sum.clips, sum.raws, sum.files, sum.songs);
    return finished && !run.failed ? 0 : 1;
}
