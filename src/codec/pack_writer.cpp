// The asset pack writer: a batch of up to 1024 entries (or 32 MiB) is
// compressed on the pool, then written in order on the calling thread, each
// entry compared with earlier ones of the same CRC-32 and sizes so that
// identical data shares one offset.
#include "codec/pack_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codec/crc.h"
#include "codec/deflate.h"
#include "codec/le_bytes.h"
#include "codec/pack.h"
#include "util/blob.h"
#include "util/hash.h"
#include "util/mem.h"
#include "util/pool.h"

namespace {

// Builds a pack in a single pass over a temporary stream: room for the header first, then the
// entries' bytes, then the sorted table, and the header last, once the table's place and CRC-32
// are known. Adding copies the name and data into a batch; a flush has the pool fill in each
// entry's CRC-32 and stored form, then turns the entries into rows in the order they were added. A
// failure sets a flag that stays set, so later adds are refused and finish reports it. The writer
// takes no lock, so one thread must drive it, and finish ends its life.
constexpr int BATCH_ENTRIES = 1024;
// The test against this is "greater than", so a batch is flushed once it holds 33554432 bytes or
// more.
constexpr std::uint64_t BATCH_BYTES = 33554431; // 32 MiB - 1
// The largest length that the table's u16 name length can hold.
constexpr std::size_t MAX_NAME = 65535;
constexpr std::size_t FIRST_ROWS = 256;
constexpr std::size_t COMPARE_CHUNK = 65536;

// One entry waiting in the batch. data and packed are freed after the flush, while name passes to
// the entry's row, or is freed if the entry could not be written.
struct pending {
    char *name;
    unsigned char *data;
    unsigned char *packed; // the DEFLATE form when it is smaller
    std::size_t size;
    std::size_t stored_size;
    std::uint32_t crc;
    std::uint8_t kind;
    std::uint8_t method;
    int compress;
};

// An open-addressing set of names (pointers to the rows' and batch's copies).
struct name_set {
    const char **slots;
    std::size_t cap; // a power of two
    std::size_t used;
};

// The callers keep only the low bits of the hash, which works as a slot number because the
// capacity is a power of two.
std::size_t name_hash(const char *name)
{
    return static_cast<std::size_t>(velk_fnv64(VELK_FNV64_BASIS, name, strlen(name)));
}

bool set_has(const name_set *s, const char *name)
{
    if (!s->cap)
        return false;
    // Linear probing. An empty slot ends the search, and one is always met because set_add keeps
    // at least half of the slots empty.
    for (std::size_t i = name_hash(name) & (s->cap - 1);; i = (i + 1) & (s->cap - 1)) {
        if (!s->slots[i])
            return false;
        if (strcmp(s->slots[i], name) == 0)
            return true;
    }
}

// Stores the pointer, not a copy, so the name must outlive its use in the set. It does not look
// for duplicates; the caller asks set_has first. On failure the set is unchanged.
bool set_add(name_set *s, const char *name)
{
    // Keeps the set at most half full: with 1024 slots, the 513th name makes 2 * 513 = 1026 and
    // doubles it. Every name is placed anew, because its slot depends on the capacity.
    if (2 * (s->used + 1) > s->cap) {
        std::size_t cap = s->cap ? 2 * s->cap : 1024;
        const char **slots = static_cast<const char **>(velk_calloc(cap, sizeof(const char *)));
        if (!slots)
            return false;
        for (std::size_t i = 0; i < s->cap; i++) {
            if (!s->slots[i])
                continue;
            std::size_t k = name_hash(s->slots[i]) & (cap - 1);
            while (slots[k])
                k = (k + 1) & (cap - 1);
            slots[k] = s->slots[i];
        }
        velk_free(s->slots);
        s->slots = slots;
        s->cap = cap;
    }
    std::size_t k = name_hash(name) & (s->cap - 1);
    while (s->slots[k])
        k = (k + 1) & (s->cap - 1);
    s->slots[k] = name;
    s->used++;
    return true;
}

// Rows of the same CRC-32, chained from buckets; remade as the rows grow.
struct crc_index {
    int *heads;
    int *next; // one link a row
    std::size_t buckets;
    std::size_t linked;
};

} // namespace

// offset is where the next entry's bytes go and must match the stream's position whenever an entry
// is written. rows, count and cap form a growing array that owns the names of written entries;
// batch owns those still waiting.
struct velk_pack_writer {
    FILE *stream;
    char tmp[1200];
    char *path;
    velk_pack_entry *rows;
    std::size_t count;
    std::size_t cap;
    std::uint64_t offset;
    int failed;
    pending batch[BATCH_ENTRIES];
    int pending_count;
    std::uint64_t pending_bytes;
    velk_pool *pool;
    name_set names;
    crc_index index;
};

namespace {

// Once failed is set this returns false even if this write went through, so a caller may test only
// the last result.
bool write_bytes(velk_pack_writer *w, const void *data, std::size_t len)
{
    if (len && fwrite(data, 1, len, w->stream) != len)
        w->failed = 1;
    return !w->failed;
}

bool pad_to_8(velk_pack_writer *w)
{
    static const unsigned char zeros[8] = {0};
    // At offset 37 the pad is (8 - 5) % 8 = 3, giving 40; at 40 the outer remainder turns 8 into
    // 0.
    std::size_t pad = static_cast<std::size_t>((8 - w->offset % 8) % 8);
    if (!write_bytes(w, zeros, pad))
        return false;
    w->offset += pad;
    return true;
}

// Runs on the pool and touches only its own batch entry, so the jobs need no lock between them.
void pending_job(void *user, int index)
{
    pending &p = static_cast<velk_pack_writer *>(user)->batch[index];
    p.stored_size = p.size;
    p.method = VELK_PACK_STORED;
    p.crc = velk_crc32(0, p.data, p.size);
    if (!p.compress || p.size == 0)
        return;
    std::size_t n = 0;
    unsigned char *packed = velk_deflate(p.data, p.size, &n);
    // The compressed form is kept only when it is smaller. If velk_deflate gives nothing, the
    // entry is simply stored as it is, which is no failure of the writer.
    if (packed && n < p.size) {
        p.packed = packed;
        p.stored_size = n;
        p.method = VELK_PACK_DEFLATE;
    } else {
        velk_free(packed);
    }
}

bool index_rebuild(crc_index *x, std::size_t rows_cap, const velk_pack_entry *rows, std::size_t count)
{
    std::size_t buckets = 1024;
    // Keeps at least as many buckets as rows, so the chains stay short: a capacity of 256 gets
    // 1024 buckets, and 4096 gets 4096. A power of two lets a mask pick the bucket.
    while (buckets < rows_cap)
        buckets *= 2;
    int *heads = static_cast<int *>(velk_alloc(buckets * sizeof(int)));
    int *next = static_cast<int *>(velk_alloc(rows_cap * sizeof(int)));
    // Both arrays are made before the old ones are freed, so running out of memory leaves the
    // index whole for writer_free.
    if (!heads || !next) {
        velk_free(heads);
        velk_free(next);
        return false;
    }
    velk_free(x->heads);
    velk_free(x->next);
    x->heads = heads;
    x->next = next;
    x->buckets = buckets;
    for (std::size_t i = 0; i < buckets; i++)
        heads[i] = -1;
    // Each row is put at the head of its chain, so later rows come first; -1 ends a chain.
    for (std::size_t i = 0; i < count; i++) {
        std::size_t b = rows[i].crc & (buckets - 1);
        next[i] = heads[b];
        heads[b] = static_cast<int>(i);
    }
    x->linked = count;
    return true;
}

// True when the stored bytes at `offset` in the file equal `data`.
bool same_on_disk(velk_pack_writer *w, std::uint64_t offset, const unsigned char *data, std::size_t len, bool *seek_failed)
{
    // Bytes still in the stream's buffer have to reach the file before they are read back, and C
    // requires a flush or a seek between writing and reading on one stream.
    if (fflush(w->stream) != 0 || fseeko(w->stream, static_cast<off_t>(offset), SEEK_SET) != 0) {
        *seek_failed = true;
        return false;
    }
    unsigned char buf[COMPARE_CHUNK];
    for (std::size_t at = 0; at < len;) {
        std::size_t n = len - at < COMPARE_CHUNK ? len - at : COMPARE_CHUNK;
        // A short read counts as a difference, so the entry is then written out in full rather
        // than shared.
        if (fread(buf, 1, n, w->stream) != n || memcmp(buf, data + at, n) != 0)
            return false;
        at += n;
    }
    return true;
}

// The offset of an earlier entry with the same stored bytes, or -1.
std::int64_t find_copy(velk_pack_writer *w, const velk_pack_entry &r, const unsigned char *stored)
{
    std::int64_t found = -1;
    bool looked = false, seek_failed = false;
    // The index already exists here, because write_entry builds it when it makes room for the
    // first row.
    for (int i = w->index.heads[r.crc & (w->index.buckets - 1)]; i >= 0 && found < 0 && !seek_failed;
         i = w->index.next[i]) {
        const velk_pack_entry &c = w->rows[i];
        // Equal CRC-32s and sizes only pick candidates; different data can share them, so the
        // bytes themselves decide.
        if (c.crc != r.crc || c.size != r.size || c.stored_size != r.stored_size || c.method != r.method)
            continue;
        looked = true;
        if (same_on_disk(w, c.offset, stored, static_cast<std::size_t>(r.stored_size), &seek_failed))
            found = static_cast<std::int64_t>(c.offset);
    }
    // The comparison moved the stream, so it goes back to the end of the written data. Without
    // this the next entry would overwrite earlier ones.
    if (looked && fseeko(w->stream, static_cast<off_t>(w->offset), SEEK_SET) != 0)
        w->failed = 1;
    return found;
}

void release(pending &p)
{
    velk_free(p.data);
    velk_free(p.packed);
    p.data = p.packed = nullptr;
}

// Writes one compressed entry after the earlier ones; false drops it.
bool write_entry(velk_pack_writer *w, pending &p)
{
    if (w->failed)
        return false;
    if (w->count == w->cap) {
        std::size_t cap = w->cap ? 2 * w->cap : FIRST_ROWS;
        velk_pack_entry *rows = static_cast<velk_pack_entry *>(velk_realloc(w->rows, cap * sizeof(velk_pack_entry)));
        if (!rows) {
            w->failed = 1;
            return false;
        }
        w->rows = rows;
        w->cap = cap;
        // Links are per row, so the index grows with the rows. This also runs for the very first
        // entry, when count and cap are both 0.
        if (!index_rebuild(&w->index, cap, w->rows, w->count)) {
            w->failed = 1;
            return false;
        }
    }
    velk_pack_entry r{p.name, p.kind, p.method, 0, p.stored_size, p.size, p.crc};
    const unsigned char *stored = p.packed ? p.packed : p.data;
    // An empty entry has no bytes to share: it skips the search and takes the next aligned offset
    // without writing anything.
    std::int64_t copy = r.stored_size ? find_copy(w, r, stored) : -1;
    if (w->failed)
        return false;
    if (copy >= 0) {
        r.offset = static_cast<std::uint64_t>(copy);
    } else {
        if (!pad_to_8(w))
            return false;
        r.offset = w->offset;
        if (!write_bytes(w, stored, static_cast<std::size_t>(r.stored_size)))
            return false;
        w->offset += r.stored_size;
    }
    // The row now owns the name. It is linked into the index at once, so that later entries of the
    // same batch can share its bytes too.
    std::size_t i = w->count++;
    w->rows[i] = r;
    std::size_t b = r.crc & (w->index.buckets - 1);
    w->index.next[i] = w->index.heads[b];
    w->index.heads[b] = static_cast<int>(i);
    return true;
}

void writer_flush(velk_pack_writer *w)
{
    if (w->pending_count == 0)
        return;
    // After a failure the compression is skipped, but the loop still runs, since write_entry
    // refuses each entry and its buffers have to be freed.
    if (!w->failed)
        velk_pool_run(w->pool, pending_job, w, w->pending_count);
    for (int i = 0; i < w->pending_count; i++) {
        pending &p = w->batch[i];
        if (!write_entry(w, p)) {
            // The name set still points to this name, but velk_pack_writer_add tests failed before
            // it looks in the set.
            velk_free(p.name); // dropped: the writer has failed
            p.name = nullptr;
        }
        release(p);
    }
    // The batch slots still hold the names that passed to the rows; the zero count keeps
    // writer_free from freeing them twice.
    w->pending_count = 0;
    w->pending_bytes = 0;
}

int entry_cmp(const void *a, const void *b)
{
    return strcmp(static_cast<const velk_pack_entry *>(a)->name, static_cast<const velk_pack_entry *>(b)->name);
}

// The sorted table and the header; false when either cannot be written.
bool write_table(velk_pack_writer *w)
{
    // Sorting puts the names in the strcmp order that the reader's binary search needs. It also
    // moves the rows away from the numbers held in the CRC index, so no entry can be added after
    // this.
    if (w->count > 1)
        qsort(w->rows, w->count, sizeof(velk_pack_entry), entry_cmp);
    if (!pad_to_8(w))
        return false;
    std::uint64_t table_off = w->offset;
    std::uint64_t size = 4;
    // Names "a" and "bc" give 4 + (34 + 1) + (34 + 2) = 75 bytes. The header holds the table size
    // as a u32, hence the limit below.
    for (std::size_t i = 0; i < w->count; i++)
        size += VELK_PACK_ROW_FIXED + strlen(w->rows[i].name);
    if (size > 0xFFFFFFFFu || w->count > 0xFFFFFFFFu)
        return false;
    unsigned char *t = static_cast<unsigned char *>(velk_alloc(static_cast<std::size_t>(size)));
    if (!t)
        return false;
    velk_put_le32(t, static_cast<std::uint32_t>(w->count));
    unsigned char *p = t + 4;
    for (std::size_t i = 0; i < w->count; i++) {
        const velk_pack_entry &r = w->rows[i];
        std::size_t n = strlen(r.name);
        velk_put_le16(p, static_cast<unsigned>(n));
        memcpy(p + 2, r.name, n);
        p += 2 + n;
        p[0] = r.kind;
        p[1] = r.method;
        velk_put_le16(p + 2, 0);
        velk_put_le64(p + 4, r.offset);
        velk_put_le64(p + 12, r.stored_size);
        velk_put_le64(p + 20, r.size);
        velk_put_le32(p + 28, r.crc);
        p += 32;
    }
    bool ok = write_bytes(w, t, static_cast<std::size_t>(size));
    unsigned char h[VELK_PACK_HEADER_SIZE] = {0};
    memcpy(h, VELK_PACK_MAGIC, sizeof VELK_PACK_MAGIC);
    velk_put_le32(h + 8, VELK_PACK_VERSION);
    velk_put_le64(h + 16, table_off);
    velk_put_le32(h + 24, static_cast<std::uint32_t>(size));
    velk_put_le32(h + 28, velk_crc32(0, t, static_cast<std::size_t>(size)));
    velk_free(t);
    // Goes back over the zero bytes that velk_pack_writer_create put at the start. Being last, the
    // header appears only after the entries and the table were written without error.
    ok = ok && fseeko(w->stream, 0, SEEK_SET) == 0 && write_bytes(w, h, sizeof h);
    return ok;
}

// Frees the memory and the pool but not the stream, which the caller must have closed before.
void writer_free(velk_pack_writer *w)
{
    for (int i = 0; i < w->pending_count; i++) {
        velk_free(w->batch[i].name);
        release(w->batch[i]);
    }
    for (std::size_t i = 0; i < w->count; i++)
        velk_free(w->rows[i].name);
    velk_free(w->rows);
    velk_free(w->names.slots);
    velk_free(w->index.heads);
    velk_free(w->index.next);
    velk_pool_destroy(w->pool);
    velk_free(w->path);
    velk_free(w);
}

} // namespace

velk_pack_writer *velk_pack_writer_create(const char *path)
{
    if (!path)
        return nullptr;
    velk_pack_writer *w = static_cast<velk_pack_writer *>(velk_calloc(1, sizeof(velk_pack_writer)));
    if (!w)
        return nullptr;
    std::size_t n = strlen(path);
    w->path = static_cast<char *>(velk_alloc(n + 1));
    if (w->path)
        memcpy(w->path, path, n + 1);
    // The mode allows reading as well as writing, because same_on_disk reads earlier entries back.
    w->stream = w->path ? velk_atomic_open(path, w->tmp, sizeof w->tmp, "w+b") : nullptr;
    if (!w->stream) {
        // errno is saved because freeing the writer may change it before the caller looks.
        const int err = w->path ? errno : ENOMEM;
        writer_free(w);
        errno = err;
        return nullptr;
    }
    // Holds the header's place, so the entries' bytes start at offset 32, already a multiple of 8.
    static const unsigned char header[VELK_PACK_HEADER_SIZE] = {0};
    if (!write_bytes(w, header, sizeof header)) {
        velk_atomic_close(w->stream, w->tmp, w->path, 0);
        const int err = errno;
        writer_free(w);
        errno = err;
        return nullptr;
    }
    w->offset = VELK_PACK_HEADER_SIZE;
    return w;
}

// Copies its arguments, so the caller may free them at once. A result of 1 may mean only that the
// entry is queued: a later write error shows in a following add or in finish.
int velk_pack_writer_add(velk_pack_writer *w, const char *name, std::uint8_t kind, const void *data, std::size_t size,
                         int compress)
{
    if (!w || !name || w->failed || (!data && size))
        return 0;
    std::size_t n = strlen(name);
    // A name that is too long or already present is refused without setting failed, so the writer
    // can go on; running out of memory below does set it.
    if (n > MAX_NAME || set_has(&w->names, name))
        return 0;
    if (!w->pool)
        w->pool = velk_pool_create(0);
    pending &p = w->batch[w->pending_count];
    p = pending{};
    p.name = static_cast<char *>(velk_alloc(n + 1));
    p.data = static_cast<unsigned char *>(velk_alloc(size));
    if (p.name)
        memcpy(p.name, name, n + 1);
    // set_add comes last, so a name freed on this path was never left in the set.
    if (!p.name || !p.data || !set_add(&w->names, p.name)) {
        velk_free(p.name);
        velk_free(p.data);
        p = pending{};
        w->failed = 1;
        return 0;
    }
    if (size)
        memcpy(p.data, data, size);
    p.size = size;
    p.kind = kind;
    p.compress = compress == 1;
    w->pending_count++;
    w->pending_bytes += size;
    if (w->pending_count == BATCH_ENTRIES || w->pending_bytes > BATCH_BYTES)
        writer_flush(w);
    return w->failed ? 0 : 1;
}

int velk_pack_writer_finish(velk_pack_writer *w)
{
    if (!w)
        return 0;
    // Writes the last, partly filled batch, which the limits in velk_pack_writer_add did not
    // flush.
    writer_flush(w);
    velk_pool_destroy(w->pool);
    w->pool = nullptr;
    bool ok = !w->failed && write_table(w);
    // Called on failure too, with 0 in place of 1, so the stream is closed either way. The result
    // is 1 only if the table was written and the close also succeeded.
    int done = velk_atomic_close(w->stream, w->tmp, w->path, ok ? 1 : 0);
    const int err = errno;
    writer_free(w);
    errno = err;
    return ok && done ? 1 : 0;
}
