// STR movie streams: video frames gathered from their chunk sectors, the XA
// soundtrack decoded whole, and the fill thread that rebuilds a packed
// movie's video sectors just ahead of the reader.
#include "audio/str.h"

#include <cstring>

#include <pthread.h>

#include "codec/le_bytes.h"
#include "codec/movie.h"
#include "codec/xa.h"
#include "util/blob.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

// Holds a movie's raw sectors in one buffer and serves video frames and sound from it. For a
// packed movie a thread runs fill_work, which rebuilds sectors in that buffer and publishes under
// the mutex how many leading ones are final. velk_str_next_frame moves a cursor through the
// sectors, waits for that count before it copies a chunk, and joins the chunks in a frame buffer
// reused from call to call. velk_str_decode_audio scans the sectors on its own and leaves the
// cursor alone. Closing has to join the thread before it frees what the thread uses.
constexpr std::size_t FRAME_START = 65536;
// A raw sector opens with 12 sync bytes, a 4-byte header and an 8-byte subheader, so its user data
// starts at 24.
constexpr std::size_t HEADER_AT = 24;
// The chunk header takes 32 bytes, so the frame bytes run from 56 to 56 + 2016 = 2072, the end of
// 2048 bytes of user data.
constexpr std::size_t DATA_AT = 56;
constexpr std::uint8_t SUB_AUDIO = 0x04;
constexpr std::uint8_t SUB_DATA = 0x08;

} // namespace

struct velk_str {
    std::uint8_t *sectors;
    std::size_t bytes;
    std::uint32_t count;
    std::uint32_t cursor;
    std::uint8_t *frame;
    std::size_t frame_cap;
    // A packed movie being unpacked: its bytes and the filler, or none.
    std::uint8_t *packed;
    // Null when nothing is left to fill. It must be ended before packed is freed.
    velk_movie_filler *filler;
    pthread_t thread;
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    int sync_made; // the mutex and condition exist
    int thread_running;
    int stop;                  // under the mutex
    std::uint32_t ready;       // leading sectors the filler completed, under the mutex
    std::uint32_t known_ready; // the reader's copy
    std::uint32_t dropped;     // frames given up since the last rewind
};

namespace {

// Byte 18 is the subheader's submode. Two fixed words at the start of the user data are tested as
// well, so that other data sectors are not taken for video.
bool video_sector(const std::uint8_t *s)
{
    const std::uint8_t sub = s[18];
    return (sub & SUB_DATA) && !(sub & SUB_AUDIO) && velk_le16(s + HEADER_AT) == 0x0160 &&
           velk_le16(s + HEADER_AT + 2) == 0x8001;
}

// Takes the buffer only on success; on null the caller still has to free it. All sectors count as
// final here, which velk_str_open_entry takes back when there is a filler.
velk_str *make(std::uint8_t *sectors, std::size_t bytes)
{
    velk_str *s = static_cast<velk_str *>(velk_calloc(1, sizeof(velk_str)));
    if (!s)
        return nullptr;
    s->sectors = sectors;
    s->bytes = bytes;
    s->count = static_cast<std::uint32_t>(bytes / VELK_STR_SECTOR);
    s->ready = s->known_ready = s->count;
    return s;
}

bool whole_sectors(std::size_t size)
{
    // The last test keeps the sector count within the 32-bit field that holds it.
    return size && size % VELK_STR_SECTOR == 0 && size / VELK_STR_SECTOR <= 0xFFFFFFFFu;
}

// The fill thread's body: one frame at a time until the filler has no more
// or the stream is closed; each step publishes the count of final sectors.
// A step that runs out of memory ends the fill as a failed frame does: every
// sector counts as final, so the reader never waits, and the frames not yet
// rebuilt are given up.
void *fill_work(void *arg)
{
    velk_str *s = static_cast<velk_str *>(arg);
    for (;;) {
        pthread_mutex_lock(&s->mutex);
        // Copied out so that the fill step runs unlocked and the reader can check progress
        // meanwhile. A close request therefore takes effect between steps, not within one.
        const int stop = s->stop;
        pthread_mutex_unlock(&s->mutex);
        if (stop)
            break;
        std::uint32_t ready = 0;
        int more = 0;
        if (!velk_mem_guard("movie", "the frames still packed are not shown",
                            [&] { more = velk_movie_fill_next(s->filler, s->sectors, &ready); })) {
            more = 0;
            ready = s->count;
        }
        pthread_mutex_lock(&s->mutex);
        s->ready = ready;
        pthread_cond_broadcast(&s->cond);
        pthread_mutex_unlock(&s->mutex);
        // Tested after publishing, so that the last step's sectors also reach a waiting reader.
        if (!more)
            break;
    }
    return nullptr;
}

// Waits until sector i is final.
void wait_ready(velk_str *s, std::uint32_t i)
{
    // Sectors below the count last seen need no lock; the mutex is taken only when the reader
    // catches up with its copy.
    if (i < s->known_ready)
        return;
    pthread_mutex_lock(&s->mutex);
    // Loops because a wait can wake spuriously and one step may not reach sector i. ready is a
    // count, so sector 9 is final once it is 10.
    while (s->ready <= i)
        pthread_cond_wait(&s->cond, &s->mutex);
    s->known_ready = s->ready;
    pthread_mutex_unlock(&s->mutex);
}

bool grow_frame(velk_str *s, std::size_t need)
{
    if (need <= s->frame_cap)
        return true;
    // Doubling keeps reallocations few: 32 chunks take 64512 bytes and fit the first 65536, while
    // the 33rd needs 66528 and raises the capacity to 131072.
    std::size_t cap = s->frame_cap ? s->frame_cap : FRAME_START;
    while (cap < need)
        cap *= 2;
    std::uint8_t *bigger = static_cast<std::uint8_t *>(velk_realloc(s->frame, cap));
    if (!bigger)
        return false;
    s->frame = bigger;
    s->frame_cap = cap;
    return true;
}

} // namespace

velk_str *velk_str_open_owned(std::uint8_t *bytes, std::size_t size)
{
    if (!bytes || !whole_sectors(size)) {
        if (bytes)
            velk_log_at(VELK_LOG_WARN, "movie: %zu bytes are not whole 2352-byte sectors\n", size);
        velk_free(bytes);
        return nullptr;
    }
    velk_str *s = make(bytes, size);
    if (!s)
        velk_free(bytes);
    return s;
}

velk_str *velk_str_open(const char *path)
{
    blob b{};
    if (!path || !blob_read_file(&b, path))
        return nullptr;
    if (!whole_sectors(b.length)) {
        velk_log_at(VELK_LOG_WARN, "movie: %s is not whole 2352-byte sectors (%zu bytes)\n", path, b.length);
        blob_free(&b);
        return nullptr;
    }
    // The file's bytes pass to the stream, so the blob is not freed here.
    return velk_str_open_owned(b.data, b.length);
}

velk_str *velk_str_open_entry(std::uint8_t *bytes, std::size_t size)
{
    if (!bytes)
        return nullptr;
    std::size_t out = 0;
    velk_movie_filler *filler = nullptr;
    std::uint8_t *sectors = velk_movie_unpack_begin(bytes, size, &out, &filler);
    if (!sectors || !whole_sectors(out)) {
        velk_log_at(VELK_LOG_WARN, "movie: the packed movie (%zu bytes) does not unpack\n", size);
        velk_free(sectors);
        velk_movie_fill_end(filler);
        velk_free(bytes);
        return nullptr;
    }
    velk_str *s = make(sectors, out);
    if (!s) {
        velk_free(sectors);
        velk_movie_fill_end(filler);
        velk_free(bytes);
        return nullptr;
    }
    // Without a filler the sectors are already complete, so the packed bytes can go and ready
    // stays at the full count.
    if (!filler) {
        velk_free(bytes);
        return s;
    }
    // Set before the thread starts, because fill_work uses the filler and ready at once; until
    // then no lock is needed.
    s->packed = bytes;
    s->filler = filler;
    s->ready = s->known_ready = 0;
    if (pthread_mutex_init(&s->mutex, nullptr) == 0) {
        if (pthread_cond_init(&s->cond, nullptr) == 0) {
            s->sync_made = 1;
            s->thread_running = pthread_create(&s->thread, nullptr, fill_work, s) == 0;
        } else {
            pthread_mutex_destroy(&s->mutex);
        }
    }
    if (!s->thread_running) {
        // No thread: the whole movie is filled now.
        std::uint32_t ready = 0;
        while (velk_movie_fill_next(filler, s->sectors, &ready)) {
        }
        s->ready = s->known_ready = s->count;
    }
    return s;
}

void velk_str_close(velk_str *s)
{
    if (!s)
        return;
    // The join waits out the step in progress. Only then may the filler, the packed bytes and the
    // sectors be released.
    if (s->thread_running) {
        pthread_mutex_lock(&s->mutex);
        s->stop = 1;
        pthread_mutex_unlock(&s->mutex);
        pthread_join(s->thread, nullptr);
    }
    // Tested apart from thread_running, because starting the thread can fail after both objects
    // were made.
    if (s->sync_made) {
        pthread_cond_destroy(&s->cond);
        pthread_mutex_destroy(&s->mutex);
    }
    velk_movie_fill_end(s->filler);
    velk_free(s->packed);
    velk_free(s->sectors);
    velk_free(s->frame);
    velk_free(s);
}

std::uint32_t velk_str_sector_count(const velk_str *s)
{
    return s ? s->count : 0;
}

void velk_str_rewind(velk_str *s)
{
    if (s) {
        // ready is left as it is: sectors already rebuilt stay final, so a second pass does not
        // unpack them again.
        s->cursor = 0;
        s->dropped = 0;
    }
}

std::uint32_t velk_str_dropped(const velk_str *s)
{
    return s ? s->dropped : 0;
}

int velk_str_next_frame(velk_str *s, velk_str_frame *out)
{
    if (!s || !out)
        return 0;
    bool assembling = false;
    std::uint32_t chunks = 0, collected = 0, size = 0;
    std::size_t length = 0;
    velk_str_frame f{};
    while (s->cursor < s->count) {
        const std::uint32_t i = s->cursor++;
        const std::uint8_t *sector = s->sectors + static_cast<std::size_t>(i) * VELK_STR_SECTOR;
        if (!video_sector(sector))
            continue;
        wait_ready(s, i);
        const std::uint8_t *h = sector + HEADER_AT;
        const std::uint32_t number = velk_le32(h + 8);
        if (!assembling) {
            // A frame is taken up only at its chunk 0. Later chunks of a frame whose start was not
            // seen are skipped and do not count as dropped.
            if (velk_le16(h + 4) != 0)
                continue;
            f.number = number;
            f.first_sector = i;
            f.width = velk_le16(h + 16);
            f.height = velk_le16(h + 18);
            size = velk_le32(h + 12);
            chunks = velk_le16(h + 6);
            collected = 0;
            length = 0;
            assembling = true;
        } else if (number != f.number) {
            // Another frame began before this one had all its chunks.
            s->dropped++;
            // Steps back so that this sector is read again as a possible start: if chunk 0 of
            // frame 8 cuts off frame 7, frame 8 begins here.
            s->cursor--;
            assembling = false;
            continue;
        }
        if (!grow_frame(s, length + VELK_STR_CHUNK)) {
            velk_log_at(VELK_LOG_ERROR, "movie: no memory for a frame of %zu bytes\n", length + VELK_STR_CHUNK);
            s->dropped++;
            // Moves to the end so that later calls also return 0 until a rewind.
            s->cursor = s->count;
            return 0;
        }
        std::memcpy(s->frame + length, sector + DATA_AT, VELK_STR_CHUNK);
        length += VELK_STR_CHUNK;
        if (++collected == chunks) {
            // Set only now, because growing the buffer may have moved it.
            f.data = s->frame;
            // Limited to the bytes collected: 10 chunks hold 20160, so a stated 19000 stands but
            // 30000 becomes 20160.
            f.size = size < length ? size : length;
            *out = f;
            return 1;
        }
    }
    if (assembling)
        s->dropped++;
    return 0;
}

std::int16_t *velk_str_decode_audio(velk_str *s, std::uint32_t *frames, std::uint32_t *rate)
{
    if (frames)
        *frames = 0;
    if (rate)
        *rate = 0;
    if (!s)
        return nullptr;
    std::size_t c = 0;
    const std::uint8_t *last = nullptr;
    for (std::uint32_t i = 0; i < s->count; i++) {
        const std::uint8_t *sector = s->sectors + static_cast<std::size_t>(i) * VELK_STR_SECTOR;
        if (sector[18] & SUB_AUDIO) {
            c++;
            last = sector;
        }
    }
    if (!c)
        return nullptr;
    // Counting first lets one buffer hold everything: each sound sector gets room for a mono
    // sector's frames, the same limit the decoder is given, at two samples a frame.
    std::int16_t *pcm =
        static_cast<std::int16_t *>(velk_alloc(c * VELK_XA_MONO_SECTOR_FRAMES * 2 * sizeof(std::int16_t)));
    if (!pcm)
        return nullptr;
    velk_xa_decoder xa;
    velk_xa_decoder_init(&xa);
    std::size_t got = 0;
    // One decoder runs through the sectors in file order. got counts stereo frames, so the next
    // free sample is at 2 * got.
    for (std::uint32_t i = 0; i < s->count; i++) {
        const std::uint8_t *sector = s->sectors + static_cast<std::size_t>(i) * VELK_STR_SECTOR;
        if (sector[18] & SUB_AUDIO)
            got += velk_xa_decode_sector(&xa, sector, pcm + 2 * got, VELK_XA_MONO_SECTOR_FRAMES);
    }
    if (!got) {
        velk_free(pcm);
        return nullptr;
    }
    if (frames)
        *frames = static_cast<std::uint32_t>(got);
    // The coding byte of the last sound sector decides the rate for the whole track.
    if (rate)
        *rate = (last[19] & 0x04) ? 18900 : 37800;
    return pcm;
}
