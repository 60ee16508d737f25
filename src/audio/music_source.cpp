// Song sources in memory, in packed entries and in the disc's XA file, with
// read-ahead threads that meet their reader only at two chunk buffers.
#include "audio/music_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "audio/music.h"
#include "codec/crc.h"
#include "codec/inflate.h"
#include "codec/le_bytes.h"
#include "codec/pack.h"
#include "codec/xa.h"
#include "codec/xac.h"
#include "extract/assets.h"
#include "util/blob.h"
#include "util/log.h"
#include "util/mem.h"
#include "util/slow_io.h"

namespace {

constexpr std::uint8_t SYNC[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::uint64_t RESUME_NONE = ~0ull;

// What one unlocked step of the thread came to.
enum step_result { PRODUCED, FAILED, SCANNED, FILE_END };

velk_music_source *alloc_source(int kind)
{
    auto *s = static_cast<velk_music_source *>(velk_calloc(1, sizeof(velk_music_source)));
    if (!s)
        return nullptr;
    s->kind = kind;
    s->fd = -1;
    s->per_chunk = VELK_SONG_CHUNK;
    s->dec_chunk = -1;
    s->decoded_chunk = -1;
    s->wanted = -1;
    s->cur.chunk = -1;
    s->next.chunk = -1;
    return s;
}

bool threaded(const velk_music_source *s)
{
    return s->kind == VELK_SOURCE_FILE || (s->kind == VELK_SOURCE_ENTRY && s->entry_kind == VELK_SONG_XAC3);
}

std::uint32_t chunk_sectors(const velk_music_source *s, std::int64_t c)
{
    const std::uint64_t first = static_cast<std::uint64_t>(c) * s->per_chunk;
    if (c < 0 || first >= s->sector_count)
        return 0;
    const std::uint64_t left = s->sector_count - first;
    return static_cast<std::uint32_t>(left < s->per_chunk ? left : s->per_chunk);
}

void assign(velk_music_source *s, velk_source_buffer *b, std::int32_t chunk)
{
    b->chunk = chunk;
    b->ready = 0;
    b->failed = 0;
    b->expected = chunk_sectors(s, chunk);
    b->resume = RESUME_NONE;
}

bool done(const velk_source_buffer *b)
{
    return b->failed || b->ready >= b->expected;
}

// The thread's next piece of work, under the mutex: the chunk the reader
// wants, else one chunk ahead of it once the current one is done.
velk_source_buffer *choose(velk_music_source *s)
{
    velk_source_buffer *cur = &s->cur, *next = &s->next;
    if (s->wanted >= 0 && s->wanted != cur->chunk && static_cast<std::uint32_t>(s->wanted) < s->chunk_count) {
        assign(s, cur, s->wanted);
        return cur;
    }
    if (cur->chunk < 0)
        return nullptr;
    if (!done(cur))
        return cur;
    if (static_cast<std::uint32_t>(cur->chunk) + 1 >= s->chunk_count)
        return nullptr;
    if (next->chunk != cur->chunk + 1) {
        assign(s, next, cur->chunk + 1);
        return next;
    }
    return done(next) ? nullptr : next;
}

// The folder file ended or failed after `found` sectors of the song: the
// song is cut there, and so are the buffers' expected counts.
void cut(velk_music_source *s, std::uint32_t found)
{
    if (found < s->sector_count) {
        s->sector_count = found;
        s->chunk_count = (found + s->per_chunk - 1) / s->per_chunk;
    }
    for (velk_source_buffer *b : {&s->cur, &s->next}) {
        if (b->chunk < 0)
            continue;
        const std::uint32_t limit = chunk_sectors(s, b->chunk);
        if (b->expected > limit)
            b->expected = limit;
    }
}

// ---- Packed entries ----

bool read_chunk_bytes(velk_music_source *s, std::uint32_t c)
{
    const velk_song_chunk &ch = s->chunks[c];
    return velk_pack_read_at(s->pack, s->entry_offset + ch.offset, s->chunk_bytes, ch.size) == ch.size;
}

// "XAC1" and "XAC2": a whole chunk into raw sectors, checked by its CRC-32.
bool decode_chunk(velk_music_source *s, std::uint32_t c)
{
    const std::uint32_t n = chunk_sectors(s, c);
    const std::size_t bytes = static_cast<std::size_t>(n) * s->sector_size;
    std::size_t out = 0;
    if (!read_chunk_bytes(s, c))
        return false;
    const std::uint32_t size = s->chunks[c].size;
    if (s->entry_kind == VELK_SONG_XAC1) {
        if (!velk_inflate(s->chunk_bytes, size, s->decoded, bytes, &out, nullptr) || out != bytes)
            return false;
    } else if (!velk_inflate(s->chunk_bytes, size, s->cds, VELK_SONG_CDS_CAP, &out, nullptr) ||
               velk_cds_sectors(s->cds, out) != n || !velk_cds_unpack_into(s->cds, out, 1, s->decoded, bytes)) {
        return false;
    }
    return velk_crc32(0, s->decoded, bytes) == s->chunks[c].crc;
}

// "XAC3": the chunk's CDS1 form inflated, a sector reader on it and the
// sound decoder on the bytes after the DEFLATE stream.
bool start_chunk(velk_music_source *s, std::uint32_t c)
{
    s->dec_chunk = -1;
    std::size_t out = 0, used = 0;
    if (!read_chunk_bytes(s, c))
        return false;
    const std::uint32_t size = s->chunks[c].size;
    if (!velk_inflate(s->chunk_bytes, size, s->cds, VELK_SONG_CDS_CAP, &out, &used) ||
        !velk_cds_read_begin(&s->reader, s->cds, out, 1) || s->reader.count != chunk_sectors(s, c))
        return false;
    velk_xac_decode_begin(s->xac, s->chunk_bytes + used, size - used, s->model);
    s->crc = 0;
    s->dec_chunk = static_cast<std::int32_t>(c);
    s->dec_done = 0;
    return true;
}

// The decoder's next sector; the chunk's CRC is checked at its last sector.
bool decode_one(velk_music_source *s, std::uint8_t *out)
{
    const std::uint32_t n = chunk_sectors(s, s->dec_chunk);
    if (s->dec_done >= n)
        return false;
    const int sound = velk_cds_read_sound(&s->reader);
    bool ok;
    if (sound)
        ok = velk_xac_decode_sector(s->xac, sound == 2, s->groups) && velk_cds_read_sector(&s->reader, s->groups, out);
    else
        ok = velk_cds_read_sector(&s->reader, nullptr, out);
    if (!ok)
        return false;
    s->crc = velk_crc32(s->crc, out, VELK_XA_RAW_SECTOR);
    if (++s->dec_done == n && s->crc != s->chunks[s->dec_chunk].crc)
        return false;
    return true;
}

// One sector of an "XAC3" chunk, decoded unlocked. A chunk can only be
// decoded from its start: a buffer continued at another place than the
// decoder's (the reader came back to a chunk it had left) is decoded again
// from the chunk's start up to that place.
step_result ahead_work(velk_music_source *s, std::int32_t c, std::uint32_t r, std::uint8_t *out)
{
    if (s->dec_chunk != c || s->dec_done > r) {
        if (!start_chunk(s, static_cast<std::uint32_t>(c)))
            return FAILED;
    }
    while (s->dec_done < r)
        if (!decode_one(s, s->scratch)) {
            s->dec_chunk = -1;
            return FAILED;
        }
    if (!decode_one(s, out)) {
        s->dec_chunk = -1;
        return FAILED;
    }
    return PRODUCED;
}

// ---- Folder files ----

bool read_file_sector(velk_music_source *s, std::uint64_t index, std::uint8_t *out)
{
    if (index >= s->file_sectors)
        return false;
    const std::uint64_t offset = index * s->sector_size;
    std::size_t got = 0;
    while (got < s->sector_size) {
        const ssize_t n = pread(s->fd, out + got, s->sector_size - got, static_cast<off_t>(offset + got));
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    velk_slow_io(s->path, offset, got);
    return got == s->sector_size;
}

// One step of the folder file's thread, unlocked: extend the chunk start
// table by one chunk when the buffer's chunk lies beyond it, else read the
// chunk's next kept sector.
step_result file_work(velk_music_source *s, std::int32_t c, std::uint32_t r, std::uint8_t *out,
                      std::uint64_t *resume, std::uint32_t *found)
{
    const auto chunk = static_cast<std::uint32_t>(c);
    if (*resume == RESUME_NONE && chunk >= s->starts_known) {
        const std::uint32_t k = s->starts_known - 1;
        std::uint64_t index = s->starts[k];
        for (std::uint32_t kept = 0; kept < s->per_chunk; index += 8) {
            if (!read_file_sector(s, index, s->scratch)) {
                *found = k * s->per_chunk + kept;
                return FILE_END;
            }
            kept += keep_sector(s->scratch, index, s->channel, s->raw);
        }
        s->starts[s->starts_known++] = index;
        return SCANNED;
    }
    std::uint64_t index = *resume != RESUME_NONE ? *resume : s->starts[chunk];
    for (;; index += 8) {
        if (!read_file_sector(s, index, out)) {
            *found = chunk * s->per_chunk + r;
            return FILE_END;
        }
        if (keep_sector(out, index, s->channel, s->raw))
            break;
    }
    *resume = index + 8;
    if (r + 1 == s->per_chunk && chunk + 1 == s->starts_known)
        s->starts[s->starts_known++] = index + 8;
    return PRODUCED;
}

// ---- The thread ----

void *thread_main(void *arg)
{
    auto *s = static_cast<velk_music_source *>(arg);
    pthread_mutex_lock(&s->mutex);
    while (!s->stop) {
        velk_source_buffer *b = choose(s);
        if (!b) {
            pthread_cond_wait(&s->work, &s->mutex);
            continue;
        }
        const std::int32_t chunk = b->chunk;
        const std::uint32_t ready = b->ready;
        std::uint8_t *data = b->data;
        std::uint64_t resume = b->resume;
        std::uint32_t found = 0;
        pthread_mutex_unlock(&s->mutex);

        std::uint8_t *out = data + static_cast<std::size_t>(ready) * s->sector_size;
        // A step that runs out of memory fails its chunk as a read error
        // does (the decoder starts the chunk afresh when it is wanted again).
        step_result res = FAILED;
        if (!velk_mem_guard("music", "a stretch of the song is left silent", [&] {
                res = s->kind == VELK_SOURCE_FILE ? file_work(s, chunk, ready, out, &resume, &found)
                                                  : ahead_work(s, chunk, ready, out);
            })) {
            res = FAILED;
            s->dec_chunk = -1;
        }

        pthread_mutex_lock(&s->mutex);
        // The data buffers travel with the bookkeeping when the reader swaps
        // them: publish only into the record that still holds this chunk at
        // this count.
        velk_source_buffer *now = s->cur.data == data ? &s->cur : &s->next;
        const bool same = now->chunk == chunk && now->ready == ready;
        if (res == PRODUCED && same) {
            now->ready++;
            now->resume = resume;
        } else if (res == FAILED && same) {
            now->failed = 1;
        } else if (res == FILE_END) {
            cut(s, found);
        }
        pthread_cond_broadcast(&s->ready);
    }
    pthread_mutex_unlock(&s->mutex);
    return nullptr;
}

bool start_thread(velk_music_source *s)
{
    const std::size_t bytes = static_cast<std::size_t>(s->per_chunk) * s->sector_size;
    s->cur.data = static_cast<std::uint8_t *>(velk_alloc(bytes));
    s->next.data = static_cast<std::uint8_t *>(velk_alloc(bytes));
    s->scratch = static_cast<std::uint8_t *>(velk_alloc(s->sector_size));
    if (!s->cur.data || !s->next.data || !s->scratch)
        return false;
    if (pthread_mutex_init(&s->mutex, nullptr) != 0)
        return false;
    if (pthread_cond_init(&s->work, nullptr) != 0) {
        pthread_mutex_destroy(&s->mutex);
        return false;
    }
    if (pthread_cond_init(&s->ready, nullptr) != 0) {
        pthread_cond_destroy(&s->work);
        pthread_mutex_destroy(&s->mutex);
        return false;
    }
    s->sync_made = 1;
    if (pthread_create(&s->thread, nullptr, thread_main, s) != 0)
        return false;
    s->thread_running = 1;
    return true;
}

const std::uint8_t *threaded_sector(velk_music_source *s, std::uint32_t i)
{
    const auto c = static_cast<std::int32_t>(i / s->per_chunk);
    const std::uint32_t k = i % s->per_chunk;
    const std::uint8_t *p = nullptr;
    pthread_mutex_lock(&s->mutex);
    for (;;) {
        if (i >= s->sector_count)
            break;
        bool changed = false;
        if (s->cur.chunk != c && s->next.chunk == c) {
            const velk_source_buffer t = s->cur;
            s->cur = s->next;
            s->next = t;
            s->next.chunk = -1;
            changed = true; // the emptied buffer can take the chunk after
        }
        if (s->wanted != c) {
            s->wanted = c;
            changed = true;
        }
        if (changed)
            pthread_cond_signal(&s->work);
        if (s->cur.chunk == c && k < s->cur.ready) {
            p = s->cur.data + static_cast<std::size_t>(k) * s->sector_size;
            break;
        }
        if (s->cur.chunk == c && s->cur.failed) {
            s->cur.chunk = -1;
            break;
        }
        // Signalled on every wait, not only when the wanted chunk changes: a
        // chunk emptied after a failure is wanted again by the same number.
        pthread_cond_signal(&s->work);
        pthread_cond_wait(&s->ready, &s->mutex);
    }
    pthread_mutex_unlock(&s->mutex);
    return p;
}

// The song's sectors picked out of a whole XA file in memory.
velk_music_source *pick_sectors(const unsigned char *bytes, std::size_t size, int channel)
{
    const bool raw = size >= VELK_XA_RAW_SECTOR && size % VELK_XA_RAW_SECTOR == 0 && memcmp(bytes, SYNC, 12) == 0;
    const std::size_t ssize = raw ? VELK_XA_RAW_SECTOR : VELK_XA_LOGICAL_SECTOR;
    const std::uint64_t total = size / ssize;
    if (channel < 0 || static_cast<std::uint64_t>(channel) >= total)
        return nullptr;
    const std::uint64_t most = (total - channel + 7) / 8;
    auto *sectors = static_cast<std::uint8_t *>(velk_alloc(most * ssize));
    if (!sectors)
        return nullptr;
    std::uint32_t n = 0;
    for (std::uint64_t i = static_cast<std::uint64_t>(channel); i < total; i += 8)
        if (keep_sector(bytes + i * ssize, i, channel, raw))
            memcpy(sectors + static_cast<std::size_t>(n++) * ssize, bytes + i * ssize, ssize);
    velk_music_source *s = n ? src_open_memory(sectors, n, raw) : nullptr;
    if (!s)
        velk_free(sectors);
    return s;
}

} // namespace

int keep_sector(const std::uint8_t *sector, std::uint64_t index, int channel, int raw)
{
    if (!sector || channel < 0 || index % 8 != static_cast<std::uint64_t>(channel))
        return 0;
    if (raw && !(sector[18] & 0x04))
        return 0;
    const int groups = raw ? 18 : 16;
    const std::uint8_t *base = sector + (raw ? 24 : 0);
    for (int g = 0; g < groups; g++) {
        const std::uint8_t *data = base + 128 * g + 16;
        for (int j = 0; j < 112; j++)
            if (data[j])
                return 1;
    }
    return 0;
}

velk_music_source *src_open_memory(std::uint8_t *sectors, std::uint32_t count, int raw)
{
    if (!sectors || !count)
        return nullptr;
    velk_music_source *s = alloc_source(VELK_SOURCE_MEMORY);
    if (!s)
        return nullptr;
    s->sectors = sectors;
    s->sector_count = count;
    s->raw = raw ? 1 : 0;
    s->sector_size = raw ? VELK_XA_RAW_SECTOR : VELK_XA_LOGICAL_SECTOR;
    s->chunk_count = (count + VELK_SONG_CHUNK - 1) / VELK_SONG_CHUNK;
    return s;
}

velk_music_source *src_open_entry(velk_pack *pack, const char *name)
{
    std::uint64_t offset = 0, size = 0;
    std::uint8_t head[VELK_SONG_ENTRY_HEADER];
    velk_song_entry_header h{};
    if (!pack || !name || !velk_pack_stored_range(pack, name, &offset, &size) || size < sizeof head ||
        velk_pack_read_at(pack, offset, head, sizeof head) != sizeof head || !velk_song_entry_header_read(head, size, &h))
        return nullptr;
    velk_pack_read_ahead(pack, offset, size);
    velk_music_source *s = alloc_source(VELK_SOURCE_ENTRY);
    if (!s)
        return nullptr;
    s->pack = pack;
    s->entry_offset = offset;
    s->entry_size = size;
    s->entry_kind = h.kind;
    s->sector_size = h.sector_size;
    s->raw = h.sector_size == VELK_XA_RAW_SECTOR;
    s->sector_count = h.sectors;
    s->per_chunk = h.per_chunk;
    s->chunk_count = h.chunks;
    const std::size_t table_bytes = VELK_SONG_ENTRY_ROW * static_cast<std::size_t>(h.chunks);
    auto *table = static_cast<std::uint8_t *>(velk_alloc(table_bytes));
    s->chunks = static_cast<velk_song_chunk *>(velk_alloc(sizeof(velk_song_chunk) * h.chunks));
    bool ok = table && s->chunks &&
              velk_pack_read_at(pack, offset + VELK_SONG_ENTRY_HEADER, table, table_bytes) == table_bytes;
    for (std::uint32_t c = 0; ok && c < h.chunks; c++) {
        const std::uint8_t *row = table + VELK_SONG_ENTRY_ROW * c;
        s->chunks[c] = {velk_le32(row), velk_le32(row + 4), velk_le32(row + 8)};
        ok = s->chunks[c].size <= h.largest && static_cast<std::uint64_t>(s->chunks[c].offset) + s->chunks[c].size <= size;
    }
    velk_free(table);
    if (ok && h.kind == VELK_SONG_XAC3) {
        // The trained model: its length, then its DEFLATE stream, which must
        // give exactly the serialised model.
        const std::uint64_t at = VELK_SONG_ENTRY_HEADER + table_bytes;
        std::uint8_t len_bytes[4];
        ok = size >= at + 4 && velk_pack_read_at(pack, offset + at, len_bytes, 4) == 4;
        const std::uint64_t len = ok ? velk_le32(len_bytes) : 0;
        ok = ok && size - at - 4 >= len;
        auto *packed = ok ? static_cast<std::uint8_t *>(velk_alloc(len ? len : 1)) : nullptr;
        auto *serial = static_cast<std::uint8_t *>(velk_alloc(VELK_XAC_MODEL_BYTES + 1));
        s->model = static_cast<velk_xac_model *>(velk_calloc(1, sizeof(velk_xac_model)));
        std::size_t out = 0;
        ok = ok && packed && serial && s->model && velk_pack_read_at(pack, offset + at + 4, packed, len) == len &&
             velk_inflate(packed, len, serial, VELK_XAC_MODEL_BYTES + 1, &out, nullptr) &&
             out == VELK_XAC_MODEL_BYTES && velk_xac_model_read(s->model, serial);
        velk_free(packed);
        velk_free(serial);
    }
    if (ok) {
        s->chunk_bytes = static_cast<std::uint8_t *>(velk_alloc(h.largest ? h.largest : 1));
        ok = s->chunk_bytes != nullptr;
    }
    if (ok && h.kind != VELK_SONG_XAC1) {
        s->cds = static_cast<std::uint8_t *>(velk_alloc(VELK_SONG_CDS_CAP));
        ok = s->cds != nullptr;
    }
    if (ok && h.kind != VELK_SONG_XAC3) {
        s->decoded = static_cast<std::uint8_t *>(velk_alloc(static_cast<std::size_t>(h.per_chunk) * h.sector_size));
        ok = s->decoded != nullptr;
    }
    if (ok && h.kind == VELK_SONG_XAC3) {
        s->xac = static_cast<velk_xac_decoder *>(velk_calloc(1, sizeof(velk_xac_decoder)));
        ok = s->xac && start_thread(s);
    }
    if (!ok) {
        src_free(s);
        return nullptr;
    }
    return s;
}

velk_music_source *src_open_file(const char *folder, const char *name, int channel)
{
    if (!folder || !name || channel < 0)
        return nullptr;
    velk_music_source *s = alloc_source(VELK_SOURCE_FILE);
    if (!s)
        return nullptr;
    const int len = snprintf(s->path, sizeof s->path, "%s/%s", folder, name);
    struct stat st {};
    bool ok = len > 0 && static_cast<std::size_t>(len) < sizeof s->path;
    // Only a file: a named pipe of the disc folder's would hold the open.
    if (ok)
        s->fd = velk_open_file(s->path, nullptr);
    ok = ok && s->fd >= 0 && fstat(s->fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (ok) {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        std::uint8_t head[12];
        const ssize_t got = pread(s->fd, head, sizeof head, 0);
        velk_slow_io(s->path, 0, got > 0 ? static_cast<std::size_t>(got) : 0);
        s->raw = size >= VELK_XA_RAW_SECTOR && size % VELK_XA_RAW_SECTOR == 0 && got == 12 &&
                 memcmp(head, SYNC, 12) == 0;
        s->sector_size = s->raw ? VELK_XA_RAW_SECTOR : VELK_XA_LOGICAL_SECTOR;
        s->file_sectors = size / s->sector_size;
        s->channel = channel;
        ok = static_cast<std::uint64_t>(channel) < s->file_sectors;
    }
    const std::uint64_t most = ok ? (s->file_sectors - channel + 7) / 8 : 0;
    ok = ok && most <= 0x7FFFFFFFu;
    if (ok) {
        s->sector_count = static_cast<std::uint32_t>(most);
        s->chunk_count = (s->sector_count + VELK_SONG_CHUNK - 1) / VELK_SONG_CHUNK;
        s->starts = static_cast<std::uint64_t *>(velk_calloc(s->chunk_count + 1u, sizeof(std::uint64_t)));
        ok = s->starts != nullptr;
    }
    if (ok) {
        s->starts[0] = static_cast<std::uint64_t>(channel);
        s->starts_known = 1;
        ok = start_thread(s);
    }
    if (!ok) {
        src_free(s);
        return nullptr;
    }
    return s;
}

const std::uint8_t *src_sector(velk_music_source *s, std::uint32_t i)
{
    if (!s)
        return nullptr;
    if (threaded(s))
        return threaded_sector(s, i);
    if (i >= s->sector_count)
        return nullptr;
    if (s->kind == VELK_SOURCE_MEMORY)
        return s->sectors + static_cast<std::size_t>(i) * s->sector_size;
    const auto c = static_cast<std::int32_t>(i / s->per_chunk);
    if (s->decoded_chunk != c) {
        s->decoded_chunk = -1;
        if (!decode_chunk(s, static_cast<std::uint32_t>(c)))
            return nullptr;
        s->decoded_chunk = c;
    }
    return s->decoded + static_cast<std::size_t>(i % s->per_chunk) * s->sector_size;
}

std::uint32_t src_count(velk_music_source *s)
{
    if (!s)
        return 0;
    if (!s->thread_running)
        return s->sector_count;
    pthread_mutex_lock(&s->mutex);
    const std::uint32_t n = s->sector_count;
    pthread_mutex_unlock(&s->mutex);
    return n;
}

void src_free(velk_music_source *s)
{
    if (!s)
        return;
    if (s->thread_running) {
        pthread_mutex_lock(&s->mutex);
        s->stop = 1;
        pthread_cond_signal(&s->work);
        pthread_mutex_unlock(&s->mutex);
        pthread_join(s->thread, nullptr);
    }
    if (s->sync_made) {
        pthread_cond_destroy(&s->ready);
        pthread_cond_destroy(&s->work);
        pthread_mutex_destroy(&s->mutex);
    }
    if (s->fd >= 0)
        close(s->fd);
    velk_free(s->sectors);
    velk_free(s->chunks);
    velk_free(s->chunk_bytes);
    velk_free(s->cds);
    velk_free(s->model);
    velk_free(s->xac);
    velk_free(s->scratch);
    velk_free(s->decoded);
    velk_free(s->cur.data);
    velk_free(s->next.data);
    velk_free(s->starts);
    velk_free(s);
}

velk_music_source *music_read_song(velk_music *player, int i)
{
    const velk_xa_song *e = velk_xa_song_of(i);
    if (!player || !e || i > 39)
        return nullptr;
    char name[32], entry[32];
    snprintf(name, sizeof name, "XA/VEVUDER%u.XA", e->file + 1u);
    velk_music_source *s = nullptr;
    if (player->folder[0] && (s = src_open_file(player->folder, name, e->channel)))
        return s;
    velk_pack *pack = player->assets ? velk_assets_pack(player->assets) : nullptr;
    if (pack) {
        snprintf(entry, sizeof entry, "xa/song%02d.xac", i);
        if ((s = src_open_entry(pack, entry)))
            return s;
        // The song's own sectors, raw or 2048-byte, whole in memory.
        const struct {
            const char *ext;
            std::size_t size;
        } forms[] = {{"raw", VELK_XA_RAW_SECTOR}, {"iso", VELK_XA_LOGICAL_SECTOR}};
        for (const auto &f : forms) {
            snprintf(entry, sizeof entry, "xa/song%02d.%s", i, f.ext);
            std::size_t size = 0;
            unsigned char *bytes = velk_pack_get(pack, entry, &size);
            if (bytes && size && size % f.size == 0 && size / f.size <= 0xFFFFFFFFu &&
                (s = src_open_memory(bytes, static_cast<std::uint32_t>(size / f.size), f.size == VELK_XA_RAW_SECTOR)))
                return s;
            velk_free(bytes);
        }
    }
    if (player->assets) {
        std::size_t size = 0;
        unsigned char *bytes = velk_assets_read(player->assets, name, &size);
        if (bytes)
            s = pick_sectors(bytes, size, e->channel);
        velk_free(bytes);
        if (s)
            return s;
    }
    velk_log("music: no %s", name);
    return nullptr;
}

int velk_music_song_sectors(velk_music *player, int i, std::uint8_t **sectors, std::uint32_t *count, int *raw)
{
    if (!player || i < 0 || i > 39 || !sectors || !count || !raw)
        return 0;
    velk_music_source *s = music_read_song(player, i);
    if (!s)
        return 0;
    const std::size_t size = s->sector_size;
    auto *out = static_cast<std::uint8_t *>(velk_alloc(static_cast<std::size_t>(src_count(s)) * size));
    std::uint32_t n = 0;
    bool ok = out != nullptr;
    for (; ok; n++) {
        const std::uint8_t *p = src_sector(s, n);
        if (!p) {
            // A folder file's count shrinks to the sectors it really holds.
            ok = n >= src_count(s) && n > 0;
            break;
        }
        memcpy(out + n * size, p, size);
    }
    if (ok) {
        *sectors = out;
        *count = n;
        *raw = s->raw;
    } else {
        velk_free(out);
    }
    src_free(s);
    return ok ? 1 : 0;
}
