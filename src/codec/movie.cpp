// "MOV1" packed movies: the frames of an STR movie re-coded by the mdc coder,
// every other byte kept by the CDS1 stream; unpacked whole or frame by frame.
#include "codec/movie.h"

#include <cstring>

#include "codec/cds.h"
#include "codec/le_bytes.h"
#include "codec/mdc.h"
#include "codec/sector_ecc.h"
#include "util/mem.h"

namespace {

constexpr std::size_t SECTOR = VELK_SECTOR_SIZE;
constexpr std::size_t CHUNK = VELK_CDS_VIDEO_BYTES; // 2016 frame bytes a video sector
// Sizes both the frame buffers (64 x 2016 = 129024 bytes) and the list of sector positions in
// velk_movie_pack; read_header enforces it, so later code copies chunks without further bounds
// checks.
constexpr int MAX_CHUNKS = 64;

// The movie sector header (the first 32 data bytes of a video sector).
struct chunk_header {
    std::uint32_t chunk, count, frame, size, width, height;
};

// Reads a header that carries 0x0160 and 0x8001, a chunk count of 1..64, a
// chunk number below it and a frame size that fits the chunks.
bool read_header(const std::uint8_t *h, chunk_header *out)
{
    // Fails before *out is written; a failure of the range test below leaves it filled with
    // refused values, so callers must not use it after false.
    if (velk_le16(h) != 0x0160 || velk_le16(h + 2) != 0x8001)
        return false;
    out->chunk = velk_le16(h + 4);
    out->count = velk_le16(h + 6);
    out->frame = velk_le32(h + 8);
    out->size = velk_le32(h + 12);
    out->width = velk_le16(h + 16);
    out->height = velk_le16(h + 18);
    // With a count of 5 the size may reach 10080 bytes, and 10081 is refused.
    return out->count >= 1 && out->count <= MAX_CHUNKS && out->chunk < out->count &&
           static_cast<std::uint64_t>(out->size) <= static_cast<std::uint64_t>(out->count) * CHUNK;
}

// The data of a form 1 sector starts at byte 24, after 12 sync, 4 header and 8 subheader bytes.
bool video_sector(const std::uint8_t *sector, chunk_header *h)
{
    return velk_cds_form1(sector) && read_header(sector + 24, h);
}

// An empty range counts as zero, which a frame that fills its chunks exactly needs.
bool all_zero(const std::uint8_t *p, std::size_t n)
{
    for (std::size_t i = 0; i < n; i++)
        if (p[i])
            return false;
    return true;
}

// Splits a packed movie into its CDS1 and mdc parts; false when it is not one.
bool split(const std::uint8_t *data, std::size_t len, const std::uint8_t **cds, std::size_t *lc,
           const std::uint8_t **mdc, std::size_t *lm)
{
    if (!data || len < 12 || std::memcmp(data, "MOV1", 4) != 0)
        return false;
    // The two lengths must account for every byte after the 12-byte head: with len 112 and c 60, m
    // has to be 40. Testing c first keeps the subtraction from wrapping. The results point into
    // data, nothing is copied.
    const std::uint64_t c = velk_le32(data + 4), m = velk_le32(data + 8);
    if (c > len - 12 || m != len - 12 - c)
        return false;
    *cds = data + 12;
    *lc = static_cast<std::size_t>(c);
    *mdc = data + 12 + c;
    *lm = static_cast<std::size_t>(m);
    return true;
}

} // namespace

// The state between velk_movie_unpack_begin and velk_movie_fill_end. The coder reads the mdc part
// in place, so the packed data must outlive the filler.
struct velk_movie_filler {
    velk_mdc *coder;
    std::uint8_t *video; // one flag per sector
    std::uint8_t *frame; // 64 x 2016 bytes
    std::uint32_t count;
    // Sector from which the search for the next frame starts; all sectors below it are final.
    std::uint32_t next;
    // Once set it stays set, because the mdc stream can't be resumed after a lost frame.
    int failed;
};

// Moves the payload of each frame the mdc coder accepts out of the sectors and lets the CDS1
// stream keep the rest, refused frames included. If no frame is accepted the result is a plain
// CDS1 stream without the MOV1 head. Null with *out_len 0 on failure; otherwise the caller owns
// the result.
std::uint8_t *velk_movie_pack(const std::uint8_t *sectors, std::size_t count, std::size_t *out_len)
{
    if (out_len)
        *out_len = 0;
    if (!out_len || (count && !sectors) || count > 0xFFFFFFFFu)
        return nullptr;
    std::uint8_t *video = static_cast<std::uint8_t *>(velk_calloc(count ? count : 1, 1));
    std::uint8_t *frame = static_cast<std::uint8_t *>(velk_alloc(MAX_CHUNKS * CHUNK));
    velk_mdc *coder = velk_mdc_new();
    // Set before the first goto, as C++ forbids jumping over an initialisation, and so that the
    // clean-up at done sees null for whatever was not made.
    std::uint8_t *mdc = nullptr, *cds = nullptr, *out = nullptr;
    std::size_t lm = 0, lc = 0;
    std::size_t accepted = 0;
    if (!video || !frame || !coder)
        goto done;

    for (std::size_t a = 0; a < count;) {
        chunk_header first;
        if (!video_sector(sectors + a * SECTOR, &first) || first.chunk != 0) {
            a++;
            continue;
        }
        // Gather the frame's chunks in order; sound and data sectors between
        // them are passed over, any other video sector gives the frame up.
        std::size_t at[MAX_CHUNKS];
        std::uint32_t got = 0;
        // Starts again at sector a itself, which matches its own header as chunk 0.
        for (std::size_t s = a; s < count && got < first.count; s++) {
            chunk_header h;
            const std::uint8_t *p = sectors + s * SECTOR;
            if (!video_sector(p, &h))
                continue;
            if (h.chunk != got || h.count != first.count || h.frame != first.frame || h.size != first.size ||
                h.width != first.width || h.height != first.height)
                break;
            std::memcpy(frame + got * CHUNK, p + 24 + VELK_CDS_VIDEO_HEADER, CHUNK);
            at[got++] = s;
        }
        // The unpacker gets only first.size bytes from the coder and zeros behind them, so a frame
        // with anything else in its tail must stay in the CDS1 stream. With 5 chunks and size
        // 9000, the last 1080 of 10080 bytes must be zero. Encoding comes last in the condition
        // because a coded frame can't be taken back out of the stream.
        const std::size_t span = static_cast<std::size_t>(first.count) * CHUNK;
        if (got == first.count && all_zero(frame + first.size, span - first.size) &&
            velk_mdc_encode_frame(coder, frame, first.size, static_cast<int>(first.width),
                                  static_cast<int>(first.height))) {
            for (std::uint32_t i = 0; i < got; i++)
                video[at[i]] = 1;
            accepted++;
            // Going on behind the last chunk keeps frames from interleaving, so the unpackers can
            // rebuild them one at a time in sector order.
            a = at[got - 1] + 1;
        } else {
            // Only one sector is skipped, so a new frame that cut this one short is still found;
            // the leftover chunks fail the chunk 0 test.
            a++;
        }
    }

    if (accepted) {
        mdc = velk_mdc_encode_end(coder, &lm);
        if (!mdc)
            goto done;
    }
    cds = velk_cds_pack_apart(sectors, count, &lc, nullptr, nullptr, nullptr, accepted ? video : nullptr);
    if (!cds)
        goto done;
    // The head has only 32 bits for each length. If either part is longer, everything is packed
    // again without the flags and the coded frames are dropped.
    if (accepted && (lc > 0xFFFFFFFFu || lm > 0xFFFFFFFFu)) {
        velk_free(cds);
        cds = velk_cds_pack(sectors, count, &lc);
        accepted = 0;
        if (!cds)
            goto done;
    }
    // Ownership passes to out; cds is cleared so that done doesn't free the result.
    if (!accepted) {
        out = cds;
        cds = nullptr;
        *out_len = lc;
        goto done;
    }
    out = static_cast<std::uint8_t *>(velk_alloc(12 + lc + lm));
    if (!out)
        goto done;
    std::memcpy(out, "MOV1", 4);
    velk_put_le32(out + 4, static_cast<std::uint32_t>(lc));
    velk_put_le32(out + 8, static_cast<std::uint32_t>(lm));
    std::memcpy(out + 12, cds, lc);
    std::memcpy(out + 12 + lc, mdc, lm);
    *out_len = 12 + lc + lm;
// Success and failure both end here; out is still null unless a result was completed.
done:
    velk_free(video);
    velk_free(frame);
    velk_mdc_free(coder);
    velk_free(mdc);
    velk_free(cds);
    return out;
}

// Follows the CDS1 stream sector by sector, decodes a frame when its chunk 0 comes up and hands
// its 2016-byte slices to the sectors that follow. Plain CDS1 data is accepted too, since
// velk_movie_pack may return it.
std::uint8_t *velk_movie_unpack(const std::uint8_t *data, std::size_t len, int recompute, std::size_t *out_len)
{
    if (out_len)
        *out_len = 0;
    if (!out_len)
        return nullptr;
    if (velk_cds_is(data, len))
        return velk_cds_unpack(data, len, recompute, out_len);
    const std::uint8_t *cds, *mdc;
    std::size_t lc, lm;
    velk_cds_reader r;
    if (!split(data, len, &cds, &lc, &mdc, &lm) || !velk_cds_read_begin(&r, cds, lc, recompute))
        return nullptr;
    const std::size_t size = static_cast<std::size_t>(r.count) * SECTOR;
    std::uint8_t *out = static_cast<std::uint8_t *>(velk_alloc(size ? size : 1));
    std::uint8_t *frame = static_cast<std::uint8_t *>(velk_alloc(MAX_CHUNKS * CHUNK));
    velk_mdc *coder = velk_mdc_new();
    bool ok = out && frame && coder && velk_mdc_decode_begin(coder, mdc, lm);
    std::uint32_t frame_chunks = 0, next_chunk = 0; // next_chunk < frame_chunks: a frame is unfinished
    for (std::uint32_t i = 0; ok && i < r.count; i++) {
        std::uint8_t *sector = out + static_cast<std::size_t>(i) * SECTOR;
        const std::uint8_t *hdr = velk_cds_read_video(&r);
        if (!hdr) {
            ok = velk_cds_read_sector(&r, nullptr, sector);
            continue;
        }
        chunk_header h;
        // After chunk 4 of 5, next_chunk equals frame_chunks and a new frame must start with chunk
        // 0; the same holds before the first frame, when both are 0.
        const std::uint32_t expected = next_chunk < frame_chunks ? next_chunk : 0;
        if (!read_header(hdr, &h) || h.chunk != expected) {
            ok = false;
            break;
        }
        if (h.chunk == 0) {
            frame_chunks = h.count;
            // The decoder fills only h.size bytes, so clearing restores the zero tail
            // velk_movie_pack insisted on and removes the previous frame's bytes.
            std::memset(frame, 0, static_cast<std::size_t>(h.count) * CHUNK);
            if (!velk_mdc_decode_frame(coder, static_cast<int>(h.width), static_cast<int>(h.height), frame, h.size)) {
                ok = false;
                break;
            }
        } else if (h.count != frame_chunks) {
            ok = false;
            break;
        }
        ok = velk_cds_read_sector(&r, frame + static_cast<std::size_t>(h.chunk) * CHUNK, sector);
        next_chunk = h.chunk + 1;
    }
    // A frame whose last chunks never came cannot have been packed.
    if (next_chunk < frame_chunks)
        ok = false;
    velk_free(frame);
    velk_mdc_free(coder);
    if (!ok) {
        velk_free(out);
        return nullptr;
    }
    *out_len = size;
    return out;
}

// Lays out all sectors at once and leaves the frames to velk_movie_fill_next. For plain CDS1 data
// the sectors are already complete, and *filler stays null beside a non-null result. The caller
// owns the buffer and must keep data alive while a filler is in use.
std::uint8_t *velk_movie_unpack_begin(const std::uint8_t *data, std::size_t len, std::size_t *out_len,
                                      velk_movie_filler **filler)
{
    if (out_len)
        *out_len = 0;
    if (filler)
        *filler = nullptr;
    if (!out_len || !filler)
        return nullptr;
    if (velk_cds_is(data, len))
        return velk_cds_unpack(data, len, 0, out_len);
    const std::uint8_t *cds, *mdc;
    std::size_t lc, lm;
    velk_cds_reader r;
    if (!split(data, len, &cds, &lc, &mdc, &lm) || !velk_cds_read_begin(&r, cds, lc, 0))
        return nullptr;
    const std::size_t size = static_cast<std::size_t>(r.count) * SECTOR;
    std::uint8_t *out = static_cast<std::uint8_t *>(velk_alloc(size ? size : 1));
    // Zeroed so that velk_movie_fill_end can release a filler of which only some parts were
    // allocated.
    velk_movie_filler *f = static_cast<velk_movie_filler *>(velk_calloc(1, sizeof(velk_movie_filler)));
    if (f) {
        f->video = static_cast<std::uint8_t *>(velk_calloc(r.count ? r.count : 1, 1));
        f->frame = static_cast<std::uint8_t *>(velk_calloc(MAX_CHUNKS, CHUNK));
        f->coder = velk_mdc_new();
    }
    bool ok = out && f && f->video && f->frame && f->coder;
    // Every sector now; the video sectors get zero data until their frame comes.
    for (std::uint32_t i = 0; ok && i < r.count; i++) {
        // The only bytes supplied here are a video chunk's zeros: a stream
        // with set-apart sound cannot be a packed movie.
        if (velk_cds_read_sound(&r)) {
            ok = false;
            break;
        }
        const bool is_video = velk_cds_read_video(&r) != nullptr;
        f->video[i] = is_video;
        // f->frame still holds only zeros here, as no frame is decoded before this loop has ended.
        ok = velk_cds_read_sector(&r, is_video ? f->frame : nullptr, out + static_cast<std::size_t>(i) * SECTOR);
    }
    ok = ok && velk_mdc_decode_begin(f->coder, mdc, lm);
    if (!ok) {
        velk_free(out);
        velk_movie_fill_end(f);
        return nullptr;
    }
    f->count = r.count;
    *filler = f;
    *out_len = size;
    return out;
}

// No (further) frame: every sector counts as final so that no reader waits.
static int fill_stop(const velk_movie_filler *f, std::uint32_t *ready)
{
    if (ready)
        *ready = f->count;
    return 0;
}

// Decodes one frame and writes its chunks into the sectors from velk_movie_unpack_begin, which
// must be that same buffer because the chunk headers are read back from it. Returns 1 with *ready
// one past the frame's last sector; sectors below that are final. Calls must follow one another,
// as the coder and f->next advance together.
int velk_movie_fill_next(velk_movie_filler *f, std::uint8_t *sectors, std::uint32_t *ready)
{
    if (!f) {
        if (ready)
            *ready = 0;
        return 0;
    }
    std::uint32_t s = f->next;
    while (!f->failed && s < f->count && !f->video[s])
        s++;
    if (f->failed || s >= f->count || !sectors) {
        if (s >= f->count)
            f->next = f->count;
        // A missing buffer ends the filling for good, even if a later call supplies one.
        if (!sectors)
            f->failed = 1;
        return fill_stop(f, ready);
    }
    // Set in advance so that each early return below leaves the filler stopped; cleared only when
    // the whole frame is in place.
    f->failed = 1;
    chunk_header first;
    if (!read_header(sectors + static_cast<std::size_t>(s) * SECTOR + 24, &first) || first.chunk != 0)
        return fill_stop(f, ready);
    std::memset(f->frame, 0, static_cast<std::size_t>(first.count) * CHUNK);
    if (!velk_mdc_decode_frame(f->coder, static_cast<int>(first.width), static_cast<int>(first.height), f->frame,
                               first.size))
        return fill_stop(f, ready);
    // Sectors without the video flag are stepped over. With chunks in sectors 3, 4, 6 and 7, s
    // ends at 8, which becomes both f->next and *ready.
    for (std::uint32_t i = 0; i < first.count; i++, s++) {
        while (s < f->count && !f->video[s])
            s++;
        if (s >= f->count)
            return fill_stop(f, ready);
        chunk_header h;
        std::uint8_t *sector = sectors + static_cast<std::size_t>(s) * SECTOR;
        if (!read_header(sector + 24, &h) || h.count != first.count || h.chunk != i)
            return fill_stop(f, ready);
        // Only the payload is replaced; the header in front of it came from the CDS1 stream and
        // stays.
        std::memcpy(sector + 24 + VELK_CDS_VIDEO_HEADER, f->frame + static_cast<std::size_t>(i) * CHUNK, CHUNK);
    }
    f->failed = 0;
    f->next = s;
    if (ready)
        *ready = s;
    return 1;
}

// May be called before all frames are filled. The sector buffer is not the filler's and is left to
// the caller.
void velk_movie_fill_end(velk_movie_filler *f)
{
    if (!f)
        return;
    velk_mdc_free(f->coder);
    velk_free(f->video);
    velk_free(f->frame);
    velk_free(f);
}
