// STR movie writer: video sectors (Form 1, submode data) carry the movie
// sector header and a frame's chunk; sound sectors are XA Form 2.
#include "sampledisc/str_writer.h"

#include <cstdlib>
#include <cstring>

#include "codec/le_bytes.h"
#include "codec/sector_ecc.h"

// Grows one buffer of raw sectors, where each new sector takes its address from first_lba plus the
// number already written. The movie functions cut frames into chunks and mix in sound sectors,
// which share the encoder history in w->xa and so must be added in playing order. Call sd_str_init
// first, sd_str_end after the last sector and sd_str_free to release the buffer. After a failure,
// the sectors already written stay in the writer.
void sd_str_init(sd_str_writer *w, std::uint32_t first_lba)
{
    *w = sd_str_writer{};
    w->first_lba = first_lba;
    w->channel = 1;
}

void sd_str_free(sd_str_writer *w)
{
    std::free(w->sectors);
    *w = sd_str_writer{};
}

std::uint8_t *sd_str_append(sd_str_writer *w)
{
    if (w->count == w->cap) {
        const std::size_t cap = w->cap ? w->cap * 2 : 64;
        // Growing may move the buffer, so pointers from earlier calls must not be kept. On failure
        // the old buffer still belongs to w and sd_str_free releases it.
        void *grown = std::realloc(w->sectors, cap * SD_SECTOR);
        if (!grown)
            return nullptr;
        w->sectors = static_cast<std::uint8_t *>(grown);
        w->cap = cap;
    }
    return w->sectors + SD_SECTOR * w->count++;
}

bool sd_str_add_chunk(sd_str_writer *w, const std::uint8_t *frame, std::size_t size, std::uint32_t frame_no,
                      int width, int height, int chunk, int chunks)
{
    std::uint8_t data[SD_FORM1_DATA] = {};
    velk_put_le16(data, 0x0160);
    velk_put_le16(data + 2, 0x8001);
    velk_put_le16(data + 4, static_cast<std::uint32_t>(chunk));
    velk_put_le16(data + 6, static_cast<std::uint32_t>(chunks));
    velk_put_le32(data + 8, frame_no);
    velk_put_le32(data + 12, static_cast<std::uint32_t>(size));
    velk_put_le16(data + 16, static_cast<std::uint32_t>(width));
    velk_put_le16(data + 18, static_cast<std::uint32_t>(height));
    // The further header bytes repeat the frame's own header, as movie
    // encoders commonly do.
    if (size >= 8)
        std::memcpy(data + 20, frame, 8);
    // For a 5000-byte frame, chunk 2 starts at 4032 and copies 968 bytes; chunk 3 would start past
    // the end and stays zero.
    const std::size_t from = static_cast<std::size_t>(chunk) * SD_STR_CHUNK;
    if (from < size)
        std::memcpy(data + 32, frame + from, size - from < SD_STR_CHUNK ? size - from : SD_STR_CHUNK);
    // Read before sd_str_append raises the count, or the sector would carry the next one's
    // address.
    const std::uint32_t lba = w->first_lba + static_cast<std::uint32_t>(w->count);
    std::uint8_t *out = sd_str_append(w);
    if (!out)
        return false;
    const sd_subheader sub = {1, w->channel, SD_SUB_DATA | SD_SUB_REALTIME, 0};
    sd_sector_form1(out, lba, sub, data);
    return true;
}

bool sd_str_add_frame(sd_str_writer *w, const std::uint8_t *frame, std::size_t size, std::uint32_t frame_no,
                      int width, int height)
{
    // Rounds up, so 2017 bytes take two chunks; an empty frame still gets one sector, with no data
    // in it.
    const int chunks = static_cast<int>((size + SD_STR_CHUNK - 1) / SD_STR_CHUNK);
    for (int c = 0; c < (chunks ? chunks : 1); c++)
        if (!sd_str_add_chunk(w, frame, size, frame_no, width, height, c, chunks ? chunks : 1))
            return false;
    return true;
}

std::size_t sd_str_add_sound(sd_str_writer *w, const std::int16_t *pcm, std::size_t samples, bool stereo)
{
    const std::uint32_t lba = w->first_lba + static_cast<std::uint32_t>(w->count);
    std::uint8_t *out = sd_str_append(w);
    if (!out)
        return 0;
    // The audio and Form 2 bits and the coding byte are filled in by sd_xa_sector.
    const sd_subheader sub = {1, w->channel, SD_SUB_REALTIME, 0};
    return sd_xa_sector(&w->xa, pcm, samples, stereo, false, sub, lba, out, nullptr);
}

bool sd_str_movie(sd_str_writer *w, const sd_str_frame *frames, std::size_t count, int width, int height,
                  const std::int16_t *pcm, std::size_t pcm_frames)
{
    // left counts single samples, two a stereo frame, so pcm_frames * 2 - left is the index of the
    // next one to write.
    std::size_t left = pcm ? pcm_frames * 2 : 0, video = 0;
    for (std::size_t f = 0; f < count; f++) {
        const std::size_t size = frames[f].size;
        const int chunks = static_cast<int>((size + SD_STR_CHUNK - 1) / SD_STR_CHUNK);
        for (int c = 0; c < chunks; c++) {
            if (!sd_str_add_chunk(w, frames[f].data, size, static_cast<std::uint32_t>(f + 1), width, height, c, chunks))
                return false;
            // video counts across frames, so the spacing of the sound does not restart with each
            // frame.
            if (++video % 7 == 0 && left) {
                const std::size_t used = sd_str_add_sound(w, pcm + (pcm_frames * 2 - left), left, true);
                if (!used)
                    return false;
                left -= used;
            }
        }
    }
    while (left) {
        const std::size_t used = sd_str_add_sound(w, pcm + (pcm_frames * 2 - left), left, true);
        if (!used)
            return false;
        left -= used;
    }
    return true;
}

std::size_t sd_str_paced_sound_sectors(std::size_t count, int per_frame)
{
    // Only full runs of eight hold a sound sector: 10 frames of 10 sectors make 100 sectors, 12 of
    // them sound.
    return count * static_cast<std::size_t>(per_frame) / 8;
}

bool sd_str_movie_paced(sd_str_writer *w, const sd_str_frame *frames, std::size_t count, int width, int height,
                        int per_frame, const std::int16_t *pcm, std::size_t pcm_frames)
{
    const std::size_t total = count * static_cast<std::size_t>(per_frame);
    std::size_t used = 0; // stereo frames of sound written
    for (std::size_t s = 0; s < total; s++) {
        if (s % 8 == 7) {
            const std::size_t left = used < pcm_frames ? pcm_frames - used : 0;
            // A sound slot is filled even when the sound has run out, with silence, to keep the
            // pace. The result is then 0 without being a failure, hence the test of left.
            const std::size_t n = sd_str_add_sound(w, pcm ? pcm + 2 * used : nullptr, pcm ? 2 * left : 0, true);
            if (!n && left)
                return false;
            // Catches a failed append in a silent slot, where n is 0 either way. It also means the
            // writer must be empty at the start, as sector s has to sit at index s.
            if (w->count != s + 1)
                return false;
            used += n / 2;
            continue;
        }
        const std::size_t f = s / static_cast<std::size_t>(per_frame);
        const std::size_t first = f * static_cast<std::size_t>(per_frame), end = first + static_cast<std::size_t>(per_frame);
        int chunk = 0, chunks = 0;
        // Counts the video slots in the frame's span, and those before s. With 10 sectors a frame,
        // frame 0 spans 0..9 and loses slot 7 to sound, so it has 9 chunks and sector 8 carries
        // chunk 7.
        for (std::size_t k = first; k < end; k++)
            if (k % 8 != 7) {
                if (k < s)
                    chunk++;
                chunks++;
            }
        if (frames[f].size > static_cast<std::size_t>(chunks) * SD_STR_CHUNK)
            return false;
        if (!sd_str_add_chunk(w, frames[f].data, frames[f].size, static_cast<std::uint32_t>(f + 1), width, height, chunk,
                              chunks))
            return false;
    }
    return true;
}

void sd_str_end(sd_str_writer *w)
{
    if (!w->count)
        return;
    std::uint8_t *last = w->sectors + (w->count - 1) * SD_SECTOR;
    // Both copies of the submode byte must stay equal, and the checks are made again because they
    // cover the subheader.
    last[18] = last[22] = static_cast<std::uint8_t>(last[18] | SD_SUB_EOR | SD_SUB_EOF);
    velk_sector_fill_checks(last);
}
