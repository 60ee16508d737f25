// The asset pack reader. Every size and offset of the file is checked in
// subtraction form against what the file holds before anything is allocated;
// a compressed entry may claim no more than its stored bytes can expand to.
#include "codec/pack.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "codec/crc.h"
#include "codec/inflate.h"
#include "codec/le_bytes.h"
#include "util/blob.h"
#include "util/mem.h"
#include "util/slow_io.h"

namespace {

// DEFLATE's greatest expansion: a 258-byte match in two bits.
constexpr std::uint64_t DEFLATE_MAX_RATIO = 1032;

// One prefetched entry. data is the checked buffer that read_entry made, and size leaves out the
// NUL after it. The cache owns data until get takes the slot out or velk_pack_prefetch_drop frees
// it.
struct cache_slot {
    int index;
    unsigned char *data;
    std::size_t size;
};

// The user pointer behind a pack opened by path. It owns the descriptor and a copy of the path,
// which is kept so that each read can be reported under it.
struct file_reader {
    int fd;
    char *path;
};

std::size_t file_read_at(void *user, std::uint64_t offset, void *buffer, std::size_t length)
{
    file_reader *f = static_cast<file_reader *>(user);
    std::size_t got = 0;
    // pread may return less than asked before the end of the file, so the loop goes on from got
    // until the request is full.
    while (got < length && offset <= static_cast<std::uint64_t>(LLONG_MAX) - length) {
        ssize_t r = pread(f->fd, static_cast<unsigned char *>(buffer) + got, length - got,
                          static_cast<off_t>(offset + got));
        // A signal can interrupt the read before any byte arrives; without the retry this would
        // pass for the end of the file.
        if (r < 0 && errno == EINTR)
            continue;
        // The end of the file and a read error both stop here, so a caller learns of either only
        // by comparing the returned count with the length it asked for.
        if (r <= 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    velk_slow_io(f->path, offset, got);
    return got;
}

void file_close(void *user)
{
    file_reader *f = static_cast<file_reader *>(user);
    close(f->fd);
    velk_free(f->path);
    velk_free(f);
}

} // namespace

// The io, the entries and count stay as they are once opening has succeeded, so lookups read them
// without the lock. The lock guards cached and the first cached slots of cache, which are in no
// particular order.
struct velk_pack {
    velk_pack_io io;
    velk_pack_entry *entries;
    int count;
    std::atomic<unsigned char> lock;
    int cached;
    cache_slot cache[VELK_PACK_CACHE_SLOTS];
};

namespace {

// A spin lock: a waiting thread burns processor time, so the holders here do no file read or
// inflating while they have it. Acquire pairs with the release in unlock, which makes the last
// holder's cache changes visible to the next.
void lock(velk_pack *pack)
{
    while (pack->lock.exchange(1, std::memory_order_acquire)) {
    }
}

void unlock(velk_pack *pack)
{
    pack->lock.store(0, std::memory_order_release);
}

// Parses the table; false when an entry does not fit it whole.
bool pack_toc_read(velk_pack *pack, const unsigned char *t, std::uint64_t size)
{
    if (size < 4)
        return false;
    std::uint64_t count = velk_le32(t);
    // Each row takes at least 34 bytes, so the table's own size bounds the count before anything
    // is allocated: a table of 72 bytes may claim at most (72 - 4) / 34 = 2 rows.
    if (count > (size - 4) / VELK_PACK_ROW_FIXED)
        return false;
    pack->entries = static_cast<velk_pack_entry *>(velk_calloc(static_cast<std::size_t>(count), sizeof(velk_pack_entry)));
    if (!pack->entries)
        return false;
    std::uint64_t pos = 4;
    for (std::uint64_t i = 0; i < count; i++) {
        // pos never passes size, so these subtractions cannot wrap. The name length must fit
        // before it is read, then the name and the 32 fixed bytes after it.
        if (size - pos < 2)
            return false;
        std::uint64_t n = velk_le16(t + pos);
        if (size - pos - 2 < n + 32)
            return false;
        const unsigned char *row = t + pos + 2;
        velk_pack_entry &e = pack->entries[i];
        e.name = static_cast<char *>(velk_alloc(static_cast<std::size_t>(n) + 1));
        if (!e.name)
            return false;
        // Raised as soon as the name exists, so that when a later row fails velk_pack_close frees
        // exactly the names made so far.
        pack->count = static_cast<int>(i + 1);
        memcpy(e.name, row, static_cast<std::size_t>(n));
        e.name[n] = 0;
        row += n;
        e.kind = row[0];
        e.method = row[1];
        // Bytes 2 and 3 of the fixed part are the format's zero field, so the offset starts at 4.
        e.offset = velk_le64(row + 4);
        e.stored_size = velk_le64(row + 12);
        e.size = velk_le64(row + 20);
        e.crc = velk_le32(row + 28);
        pos += 2 + n + 32;
    }
    return true;
}

// An entry's data with a NUL after it, checked: within the file, a size its
// stored bytes can hold, inflated to exactly its size, the right CRC-32.
unsigned char *read_entry(velk_pack *pack, int index, std::size_t *size_out)
{
    const velk_pack_entry &e = pack->entries[index];
    const std::uint64_t file = pack->io.size;
    // With a file of 100 bytes and 40 stored, the offset may be at most 60; adding offset and
    // stored size instead could wrap. A size of SIZE_MAX is refused because size + 1 below would
    // become 0.
    if (e.stored_size > file || e.offset > file - e.stored_size || e.size >= SIZE_MAX)
        return nullptr;
    if (e.method == VELK_PACK_STORED) {
        if (e.stored_size != e.size)
            return nullptr;
    } else if (e.method == VELK_PACK_DEFLATE) {
        // The division rounds down: 10 stored bytes may claim up to 11351 bytes (11351 / 1032 =
        // 10), while 11352 gives 11 and is refused before the buffer is allocated.
        if (e.size / DEFLATE_MAX_RATIO > e.stored_size)
            return nullptr;
    } else {
        return nullptr;
    }
    const std::size_t size = static_cast<std::size_t>(e.size);
    const std::size_t stored = static_cast<std::size_t>(e.stored_size);
    unsigned char *data = static_cast<unsigned char *>(velk_alloc(size + 1));
    if (!data)
        return nullptr;
    bool ok;
    if (e.method == VELK_PACK_STORED) {
        ok = pack->io.read_at(pack->io.user, e.offset, data, stored) == stored;
    } else {
        unsigned char *packed = static_cast<unsigned char *>(velk_alloc(stored));
        std::size_t got = 0;
        // Each step runs only if the one before it succeeded. got must equal size, or a stream
        // that ends early would leave the tail of data unwritten.
        ok = packed && pack->io.read_at(pack->io.user, e.offset, packed, stored) == stored &&
             velk_inflate(packed, stored, data, size, &got, nullptr) && got == size;
        velk_free(packed);
    }
    // The CRC-32 is of the uncompressed data, so this one check serves both methods.
    if (!ok || velk_crc32(0, data, size) != e.crc) {
        velk_free(data);
        return nullptr;
    }
    data[size] = 0;
    *size_out = size;
    return data;
}

// Gives the caller a buffer to own, from the cache when the entry was prefetched and otherwise
// from the file. A second get of the same name reads the file again unless another prefetch came
// between.
unsigned char *get(velk_pack *pack, const char *name, std::size_t *size)
{
    int index = velk_pack_find(pack, name);
    if (index < 0)
        return nullptr;
    lock(pack);
    for (int i = 0; i < pack->cached; i++) {
        if (pack->cache[i].index != index)
            continue;
        // Taking the slot out passes ownership of its buffer to the caller. The last slot fills
        // the hole: with 3 cached and a hit at 0, slot 2 moves to 0 and cached becomes 2.
        cache_slot slot = pack->cache[i];
        pack->cache[i] = pack->cache[--pack->cached];
        unlock(pack);
        if (size)
            *size = slot.size;
        return slot.data;
    }
    // Released before the slow read, so that a prefetch on another thread can go on storing
    // entries meanwhile.
    unlock(pack);
    std::size_t n = 0;
    unsigned char *data = read_entry(pack, index, &n);
    if (data && size)
        *size = n;
    return data;
}

} // namespace

velk_pack *velk_pack_open(const char *path)
{
    if (!path)
        return nullptr;
    // Only a regular file: a named pipe in its place must not hold the caller.
    int fd = velk_open_file(path, nullptr);
    if (fd < 0)
        return nullptr;
    struct stat st;
    file_reader *f = nullptr;
    std::size_t n = strlen(path);
    // fstat asks about the open descriptor, not the path, so the size belongs to the very file
    // that will be read. The allocation comes last in the condition, which leaves only the
    // descriptor to undo.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !(f = static_cast<file_reader *>(velk_alloc(sizeof(file_reader))))) {
        close(fd);
        return nullptr;
    }
    f->fd = fd;
    f->path = static_cast<char *>(velk_alloc(n + 1));
    if (!f->path) {
        close(fd);
        velk_free(f);
        return nullptr;
    }
    memcpy(f->path, path, n + 1);
    // From here the descriptor, path and file_reader belong to the io. velk_pack_open_io calls
    // file_close if it fails, so nothing is freed here afterwards.
    velk_pack_io io{f, file_read_at, file_close, static_cast<std::uint64_t>(st.st_size)};
    return velk_pack_open_io(&io);
}

velk_pack *velk_pack_open_io(const velk_pack_io *reader)
{
    if (!reader || !reader->read_at)
        return nullptr;
    void *mem = velk_calloc(1, sizeof(velk_pack));
    if (!mem) {
        if (reader->close)
            reader->close(reader->user);
        return nullptr;
    }
    // Value-initialization leaves count, cached and entries at zero, which lets velk_pack_close
    // clean up a pack that failed at any later step.
    velk_pack *pack = new (mem) velk_pack();
    pack->io = *reader;
    unsigned char h[VELK_PACK_HEADER_SIZE];
    const std::uint64_t file = reader->size;
    bool ok = reader->read_at(reader->user, 0, h, sizeof h) == sizeof h &&
              memcmp(h, VELK_PACK_MAGIC, sizeof VELK_PACK_MAGIC) == 0 && velk_le32(h + 8) == VELK_PACK_VERSION;
    std::uint64_t table_off = velk_le64(h + 16);
    std::uint64_t table_size = velk_le32(h + 24);
    ok = ok && table_size <= file && table_off <= file - table_size;
    unsigned char *table = ok ? static_cast<unsigned char *>(velk_alloc(static_cast<std::size_t>(table_size))) : nullptr;
    // The table's CRC-32 is compared before its rows are parsed. pack_toc_read copies the names
    // out, so the table can be freed straight after.
    ok = ok && table && reader->read_at(reader->user, table_off, table, table_size) == table_size &&
         velk_crc32(0, table, table_size) == velk_le32(h + 28) && pack_toc_read(pack, table, table_size);
    velk_free(table);
    if (!ok) {
        velk_pack_close(pack);
        return nullptr;
    }
    return pack;
}

// Also the clean-up path for a failed open. It takes the lock only to empty the cache, so no other
// thread may still be using the pack.
void velk_pack_close(velk_pack *pack)
{
    if (!pack)
        return;
    velk_pack_prefetch_drop(pack);
    for (int i = 0; i < pack->count; i++)
        velk_free(pack->entries[i].name);
    velk_free(pack->entries);
    if (pack->io.close)
        pack->io.close(pack->io.user);
    pack->~velk_pack();
    velk_free(pack);
}

int velk_pack_count(const velk_pack *pack)
{
    return pack ? pack->count : 0;
}

const char *velk_pack_name(const velk_pack *pack, int i)
{
    return pack && i >= 0 && i < pack->count ? pack->entries[i].name : nullptr;
}

// Binary search by strcmp, which finds a name only if the table is in byte order, as the writer
// sorts it.
int velk_pack_find(const velk_pack *pack, const char *name)
{
    if (!pack || !name)
        return -1;
    int lo = 0, hi = pack->count - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int c = strcmp(pack->entries[mid].name, name);
        if (c == 0)
            return mid;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

unsigned char *velk_pack_get(velk_pack *pack, const char *name, std::size_t *size)
{
    return get(pack, name, size);
}

char *velk_pack_get_text(velk_pack *pack, const char *name, std::size_t *len)
{
    // Every entry is read with a NUL after its data.
    return reinterpret_cast<char *>(get(pack, name, len));
}

// For callers that read the entry's bytes straight from the file. The range is checked against the
// file size, but the data is not compared with its CRC-32 as velk_pack_get does.
int velk_pack_stored_range(const velk_pack *pack, const char *name, std::uint64_t *offset, std::uint64_t *size)
{
    int i = velk_pack_find(pack, name);
    if (i < 0)
        return 0;
    const velk_pack_entry &e = pack->entries[i];
    if (e.method != VELK_PACK_STORED || e.stored_size != e.size || e.size > pack->io.size ||
        e.offset > pack->io.size - e.size)
        return 0;
    if (offset)
        *offset = e.offset;
    if (size)
        *size = e.size;
    return 1;
}

std::size_t velk_pack_read_at(velk_pack *pack, std::uint64_t offset, void *buffer, std::size_t length)
{
    if (!pack || (!buffer && length))
        return 0;
    return pack->io.read_at(pack->io.user, offset, buffer, length);
}

void velk_pack_read_ahead(velk_pack *pack, std::uint64_t offset, std::uint64_t length)
{
    (void)pack;
    (void)offset;
    (void)length;
}

int velk_pack_prefetch(velk_pack *pack, const char *prefix)
{
    if (!pack || !prefix)
        return 0;
    std::size_t plen = strlen(prefix);
    // Names with the prefix are one run of the sorted table.
    int lo = 0, hi = pack->count;
    // Finds the first name not below the prefix. For "a/1", "b/1", "b/2", "c" and the prefix "b/",
    // hi goes 4, 2, 1, then lo becomes 1; the run below takes rows 1 and 2 and stops at "c". An
    // empty prefix takes every row.
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (strcmp(pack->entries[mid].name, prefix) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    int read = 0;
    for (int i = lo; i < pack->count && strncmp(pack->entries[i].name, prefix, plen) == 0; i++) {
        lock(pack);
        bool skip = pack->cached >= VELK_PACK_CACHE_SLOTS;
        for (int k = 0; k < pack->cached && !skip; k++)
            skip = pack->cache[k].index == i;
        unlock(pack);
        if (skip)
            continue;
        std::size_t size = 0;
        unsigned char *data = read_entry(pack, i, &size);
        if (!data)
            continue;
        lock(pack);
        // Tested again because the lock was free during the read and the cache may have filled.
        // Setting data to null marks the buffer as the cache's; otherwise it is freed below,
        // though the entry still counts as read.
        if (pack->cached < VELK_PACK_CACHE_SLOTS) {
            pack->cache[pack->cached++] = {i, data, size};
            data = nullptr;
        }
        unlock(pack);
        velk_free(data);
        read++;
    }
    return read;
}

// Buffers already handed out by get have left the cache, so this does not touch them.
void velk_pack_prefetch_drop(velk_pack *pack)
{
    if (!pack)
        return;
    lock(pack);
    for (int i = 0; i < pack->cached; i++)
        velk_free(pack->cache[i].data);
    pack->cached = 0;
    unlock(pack);
}
