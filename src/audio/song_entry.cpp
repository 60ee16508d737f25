// Packed song entries: the header check shared by the music player's reader,
// and the builder the disc packer uses (training and chunks on a worker pool).
#include "audio/song_entry.h"

#include <atomic>
#include <cstring>

#include "codec/cds.h"
#include "codec/crc.h"
#include "codec/deflate.h"
#include "codec/le_bytes.h"
#include "codec/xac.h"
#include "util/mem.h"
#include "util/pool.h"

namespace {

// Builds packed song entries and checks their headers. The builder cuts the sectors into chunks,
// codes each on a pool worker into its own slot of a shared entry_job, then lays header, chunk
// table, optional model block and chunks into one buffer. For VELK_SONG_XAC3 a model is first
// trained on the whole song, also on the pool, and must be ready before any chunk is coded, since
// the workers read it through the job. Workers report failure through one atomic flag, read after
// each pool run.
constexpr char MAGIC[3][5] = {"XAC1", "XAC2", "XAC3"};
constexpr std::uint32_t TRAIN_STRIDE = 256; // the model learns from the first 64 of every 256 sound sectors
constexpr std::uint32_t TRAIN_TAKE = 64;

// One job serves both pool runs: entry_train uses the training fields, entry_chunk the chunk
// fields. Workers share it without a lock because each index writes only its own element of stats,
// or of chunk and chunk_len.
struct entry_job {
    const std::uint8_t *sectors;
    std::uint32_t count;
    std::size_t sector_size;
    int kind;
    // Training.
    const std::uint8_t *groups; // the whole song's set-apart sound groups
    const std::uint8_t *stereo;
    std::uint32_t sound_count;
    velk_xac_train_stats *stats;
    // Chunks.
    const velk_xac_model *model;
    std::uint8_t **chunk;
    std::size_t *chunk_len;
    // Atomic because several workers may set it at once. It is never cleared, so one failed part
    // or chunk fails the whole entry.
    std::atomic<int> failed;
};

// Part p covers the sound sectors from p * 256. With 800 of them, part 3 starts at 768 and takes
// the remaining 32 instead of 64. The subtraction cannot wrap, because train makes only parts that
// start below sound_count.
void entry_train(void *user, int p)
{
    auto *job = static_cast<entry_job *>(user);
    const std::uint32_t first = static_cast<std::uint32_t>(p) * TRAIN_STRIDE;
    const std::uint32_t n = job->sound_count - first < TRAIN_TAKE ? job->sound_count - first : TRAIN_TAKE;
    if (!velk_xac_train_part(job->groups + static_cast<std::size_t>(first) * VELK_XAC_RECORD, n,
                             job->stereo + first, &job->stats[p]))
        job->failed = 1;
}

// The set-apart CDS1 form deflated, then the sound groups coded with the model.
std::uint8_t *code_xac3(const std::uint8_t *raw, std::uint32_t n, const velk_xac_model *model, std::size_t *len)
{
    // Sized as if all n sectors held sound; velk_cds_pack_sound reports in sound how many were set
    // apart.
    auto *groups = static_cast<std::uint8_t *>(velk_alloc(static_cast<std::size_t>(n) * VELK_XAC_RECORD));
    auto *stereo = static_cast<std::uint8_t *>(velk_alloc(n));
    std::uint8_t *out = nullptr;
    std::size_t cds_len = 0, d_len = 0, x_len = 0;
    std::uint32_t sound = 0;
    // Each step runs only if the one before gave a buffer, so a failure anywhere ends in a null
    // result after the same cleanup.
    std::uint8_t *cds = groups && stereo ? velk_cds_pack_sound(raw, n, &cds_len, groups, stereo, &sound) : nullptr;
    unsigned char *d = cds ? velk_deflate(cds, cds_len, &d_len) : nullptr;
    std::uint8_t *x = d ? velk_xac_encode(groups, sound, stereo, model, &x_len) : nullptr;
    // The coded sound follows the deflated bytes directly and d_len is not stored, so a reader has
    // to find the join from the end of the DEFLATE stream.
    if (x && (out = static_cast<std::uint8_t *>(velk_alloc(d_len + x_len)))) {
        memcpy(out, d, d_len);
        if (x_len)
            memcpy(out + d_len, x, x_len);
        *len = d_len + x_len;
    }
    velk_free(x);
    velk_free(d);
    velk_free(cds);
    velk_free(stereo);
    velk_free(groups);
    return out;
}

void entry_chunk(void *user, int c)
{
    auto *job = static_cast<entry_job *>(user);
    // For 150 sectors there are 3 chunks; chunk 2 starts at sector 128 and holds the last 22.
    const std::uint32_t first = static_cast<std::uint32_t>(c) * VELK_SONG_CHUNK;
    const std::uint32_t n = job->count - first < VELK_SONG_CHUNK ? job->count - first : VELK_SONG_CHUNK;
    const std::uint8_t *raw = job->sectors + first * job->sector_size;
    std::uint8_t *out = nullptr;
    std::size_t len = 0;
    if (job->kind == VELK_SONG_XAC1) {
        out = velk_deflate(raw, n * job->sector_size, &len);
    } else if (job->kind == VELK_SONG_XAC2) {
        std::size_t cds_len = 0;
        std::uint8_t *cds = velk_cds_pack(raw, n, &cds_len);
        out = cds ? velk_deflate(cds, cds_len, &len) : nullptr;
        velk_free(cds);
    } else {
        out = code_xac3(raw, n, job->model, &len);
    }
    if (!out)
        job->failed = 1;
    // Stored even when null: the failed flag keeps a null slot from being copied into the entry.
    job->chunk[c] = out;
    job->chunk_len[c] = len;
}

// Trains the model on the song (parts on the pool), serialises and deflates
// it, and reads it back so that the coder uses exactly what a reader gets.
int train(velk_pool *pool, entry_job *job, velk_xac_model *model, unsigned char **block, std::size_t *block_len)
{
    const std::size_t count = job->count;
    auto *groups = static_cast<std::uint8_t *>(velk_alloc(count * VELK_XAC_RECORD));
    auto *stereo = static_cast<std::uint8_t *>(velk_alloc(count));
    std::size_t cds_len = 0;
    std::uint32_t sound = 0;
    std::uint8_t *cds =
        groups && stereo ? velk_cds_pack_sound(job->sectors, count, &cds_len, groups, stereo, &sound) : nullptr;
    velk_free(cds);
    // Rounds up so that a short tail still gets a part: 800 sound sectors give (800 + 255) / 256 =
    // 4, and none give 0.
    const std::uint32_t parts = (sound + TRAIN_STRIDE - 1) / TRAIN_STRIDE;
    auto *stats = static_cast<velk_xac_train_stats *>(velk_calloc(parts ? parts : 1, sizeof(velk_xac_train_stats)));
    auto *serial = static_cast<std::uint8_t *>(velk_alloc(VELK_XAC_MODEL_BYTES));
    auto *trained = static_cast<velk_xac_model *>(velk_calloc(1, sizeof(velk_xac_model)));
    int ok = cds && stats && serial && trained;
    // A song without sound skips the pool run, but its model is still finished and written,
    // because an XAC3 entry carries a model block regardless.
    if (ok && parts) {
        job->groups = groups;
        job->stereo = stereo;
        job->sound_count = sound;
        job->stats = stats;
        velk_pool_run(pool, entry_train, job, static_cast<int>(parts));
        ok = !job->failed;
    }
    if (ok) {
        velk_xac_train_finish(stats, parts, trained);
        velk_xac_model_write(trained, serial);
        *block = velk_deflate(serial, VELK_XAC_MODEL_BYTES, block_len);
        // The block already belongs to the caller here, who frees it even when the read-back
        // fails.
        ok = *block && velk_xac_model_read(model, serial);
    }
    velk_free(trained);
    velk_free(serial);
    // The job keeps pointers to these buffers, so its training fields must not be used once this
    // returns; entry_chunk reads only the model.
    velk_free(stats);
    velk_free(stereo);
    velk_free(groups);
    return ok;
}

} // namespace

int velk_song_entry_header_read(const std::uint8_t *b, std::uint64_t entry_size, velk_song_entry_header *h)
{
    if (!b || !h || entry_size < VELK_SONG_ENTRY_HEADER)
        return 0;
    int kind = 0;
    // The kind is the magic's index plus one, so MAGIC must keep the order of the enum; the
    // builder relies on the same match when it writes the magic. An unknown magic leaves kind at
    // 0.
    for (int k = 0; k < 3; k++)
        if (memcmp(b, MAGIC[k], 4) == 0)
            kind = k + 1;
    const std::uint32_t size = velk_le16(b + 4);
    const std::uint32_t sectors = velk_le32(b + 8), per = velk_le32(b + 12), chunks = velk_le32(b + 16);
    const std::uint32_t largest = velk_le32(b + 20);
    if (!kind || (size != 2048 && size != 2352) || (size == 2048 && kind != VELK_SONG_XAC1))
        return 0;
    // The reader's buffers hold 64 sectors; a larger chunk is refused.
    if (!sectors || !per || per > VELK_SONG_CHUNK)
        return 0;
    // Widened to 64 bits, since a sector count near the 32-bit limit would wrap when per - 1 is
    // added. 150 sectors at 64 a chunk need 213 / 64 = 3 chunks.
    if (chunks != (static_cast<std::uint64_t>(sectors) + per - 1) / per)
        return 0;
    // Three chunks need 24 + 3 * 12 = 60 bytes before any chunk data. The rows themselves are not
    // read here.
    if (entry_size < VELK_SONG_ENTRY_HEADER + VELK_SONG_ENTRY_ROW * static_cast<std::uint64_t>(chunks) ||
        largest > entry_size)
        return 0;
    *h = {kind, size, sectors, per, chunks, largest};
    return 1;
}

std::uint8_t *velk_music_song_entry(const std::uint8_t *sectors, std::uint32_t count, int raw, int train_model,
                                    std::size_t *length)
{
    if (!sectors || !count || !length)
        return nullptr;
    const std::size_t size = raw ? 2352 : 2048;
    const std::uint32_t chunks = (count + VELK_SONG_CHUNK - 1) / VELK_SONG_CHUNK;
    entry_job job{};
    job.sectors = sectors;
    job.count = count;
    job.sector_size = size;
    // Training applies only to raw sectors; for 2048-byte ones train_model has no effect.
    job.kind = !raw ? VELK_SONG_XAC1 : train_model ? VELK_SONG_XAC3 : VELK_SONG_XAC2;
    job.chunk = static_cast<std::uint8_t **>(velk_calloc(chunks, sizeof(std::uint8_t *)));
    job.chunk_len = static_cast<std::size_t *>(velk_calloc(chunks, sizeof(std::size_t)));
    auto *model = static_cast<velk_xac_model *>(velk_calloc(1, sizeof(velk_xac_model)));
    velk_pool *pool = velk_pool_create(0);
    unsigned char *block = nullptr;
    std::size_t block_len = 0;
    std::uint8_t *out = nullptr;
    int ok = job.chunk && job.chunk_len && model && pool;
    if (ok && job.kind == VELK_SONG_XAC3)
        ok = train(pool, &job, model, &block, &block_len);
    if (ok) {
        job.model = model;
        velk_pool_run(pool, entry_chunk, &job, static_cast<int>(chunks));
        ok = !job.failed;
    }
    // Header, chunk table, the model block ("XAC3"), then the chunks.
    std::uint64_t at = VELK_SONG_ENTRY_HEADER + VELK_SONG_ENTRY_ROW * static_cast<std::uint64_t>(chunks);
    if (job.kind == VELK_SONG_XAC3)
        at += 4 + block_len;
    // Kept because at becomes the running chunk offset below. Three chunks and a 1000-byte model
    // block give 24 + 36 + 4 + 1000 = 1064.
    const std::uint64_t body = at;
    // Summed in 64 bits so that the 32-bit limit is tested against the real total, not a wrapped
    // one.
    std::uint64_t total = at, largest = 0;
    for (std::uint32_t c = 0; ok && c < chunks; c++) {
        total += job.chunk_len[c];
        if (job.chunk_len[c] > largest)
            largest = job.chunk_len[c];
    }
    // Chunk offsets are 32-bit.
    if (ok && total <= 0xFFFFFFFFu && (out = static_cast<std::uint8_t *>(velk_alloc(total)))) {
        memcpy(out, MAGIC[job.kind - 1], 4);
        velk_put_le16(out + 4, static_cast<std::uint32_t>(size));
        velk_put_le16(out + 6, 0);
        velk_put_le32(out + 8, count);
        velk_put_le32(out + 12, VELK_SONG_CHUNK);
        velk_put_le32(out + 16, chunks);
        velk_put_le32(out + 20, static_cast<std::uint32_t>(largest));
        if (job.kind == VELK_SONG_XAC3) {
            std::uint8_t *m = out + VELK_SONG_ENTRY_HEADER + VELK_SONG_ENTRY_ROW * chunks;
            velk_put_le32(m, static_cast<std::uint32_t>(block_len));
            memcpy(m + 4, block, block_len);
        }
        at = body;
        for (std::uint32_t c = 0; c < chunks; c++) {
            const std::uint32_t first = c * VELK_SONG_CHUNK;
            const std::uint32_t n = count - first < VELK_SONG_CHUNK ? count - first : VELK_SONG_CHUNK;
            std::uint8_t *row = out + VELK_SONG_ENTRY_HEADER + VELK_SONG_ENTRY_ROW * c;
            velk_put_le32(row, static_cast<std::uint32_t>(at));
            velk_put_le32(row + 4, static_cast<std::uint32_t>(job.chunk_len[c]));
            velk_put_le32(row + 8, velk_crc32(0, sectors + first * size, n * size));
            memcpy(out + at, job.chunk[c], job.chunk_len[c]);
            at += job.chunk_len[c];
        }
        *length = total;
    }
    // Also runs after a failure, when some slots may be null or the slot array itself is missing.
    for (std::uint32_t c = 0; job.chunk && c < chunks; c++)
        velk_free(job.chunk[c]);
    velk_free(job.chunk);
    velk_free(job.chunk_len);
    velk_free(block);
    velk_free(model);
    if (pool)
        velk_pool_destroy(pool);
    return out;
}
