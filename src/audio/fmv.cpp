// Movie playback: the frames of an STR stream decoded one by one into a
// reused picture buffer for the caller's callback; the soundtrack whole.
#include "audio/fmv.h"

#include "audio/mdec.h"
#include "audio/str.h"
#include "util/log.h"
#include "util/mem.h"

// Plays a movie from its start and reports what it counted. velk_fmv_play_str decodes frames into
// one buffer that it owns, overwrites and finally frees, so a callback that wants to keep a
// picture must copy it before returning. The path variants open a stream, hand it to the stream
// work and close it again. The soundtrack is decoded separately from the pictures.
int velk_fmv_play_str(velk_str *str, velk_fmv_frame_fn callback, void *user, velk_fmv_stats *stats)
{
    if (!str)
        return 0;
    velk_fmv_stats local;
    velk_fmv_stats *st = stats ? stats : &local;
    *st = velk_fmv_stats{};
    velk_str_rewind(str);
    st->seconds = velk_str_sector_count(str) / VELK_STR_SECTOR_RATE;

    std::uint32_t *picture = nullptr;
    std::size_t room = 0; // pixels
    std::uint32_t refused = 0;
    velk_str_frame f;
    while (velk_str_next_frame(str, &f)) {
        st->frames++;
        st->width = f.width;
        st->height = f.height;
        const std::size_t area = static_cast<std::size_t>(f.width) * f.height;
        if (!area || f.width > VELK_FMV_MAX_SIDE || f.height > VELK_FMV_MAX_SIDE) {
            // A size no movie has: nothing to show, and no buffer of that size.
            st->undecodable++;
            // Only the first refused frame is logged, so a stream full of them does not flood the
            // log.
            if (!refused++)
                velk_log_at(VELK_LOG_WARN, "movie: frame %u claims %u x %u pixels: not shown\n", f.number,
                            f.width, f.height);
            continue;
        }
        if (area > room) {
            std::uint32_t *bigger = static_cast<std::uint32_t *>(velk_realloc(picture, area * 4));
            // On failure the old buffer is still held in picture and is freed after the loop.
            if (!bigger) {
                velk_log_at(VELK_LOG_ERROR, "movie: no memory for a %u x %u picture\n", f.width, f.height);
                break;
            }
            picture = bigger;
            room = area;
        }
        const int w = static_cast<int>(f.width), h = static_cast<int>(f.height);
        // A failed frame is still shown: the decoder keeps the macroblocks finished before the
        // failure and blacks the rest.
        if (velk_mdec_decode(f.data, static_cast<std::ptrdiff_t>(f.size), w, h, picture) != VELK_MDEC_OK)
            st->undecodable++;
        // The index counts refused frames too: if the second of three is refused, the callback
        // gets 0 and 2. A zero return ends the loop, but the damage log and audio figures still
        // follow.
        if (callback && !callback(user, picture, w, h, st->frames - 1, f.first_sector / VELK_STR_SECTOR_RATE,
                                  VELK_STR_SECTOR_RATE))
            break;
    }
    velk_free(picture);
    const std::uint32_t dropped = velk_str_dropped(str);
    if (dropped || st->undecodable)
        velk_log_at(VELK_LOG_WARN, "movie: %u of %u frames undecodable, %u dropped (damaged sectors)\n",
                    st->undecodable, st->frames, dropped);
    // Decoded only for its frame count and rate; the samples are freed at once.
    velk_free(velk_str_decode_audio(str, &st->audio_frames, &st->audio_rate));
    return 1;
}

int velk_fmv_play(const char *path, velk_fmv_frame_fn callback, void *user, velk_fmv_stats *stats)
{
    velk_str *str = velk_str_open(path);
    if (!str)
        return 0;
    velk_fmv_play_str(str, callback, user, stats);
    velk_str_close(str);
    return 1;
}

std::int16_t *velk_fmv_audio_str(velk_str *str, std::uint32_t *frames, std::uint32_t *rate)
{
    return velk_str_decode_audio(str, frames, rate);
}

std::int16_t *velk_fmv_audio(const char *path, std::uint32_t *frames, std::uint32_t *rate)
{
    velk_str *str = velk_str_open(path);
    std::int16_t *pcm = velk_str_decode_audio(str, frames, rate);
    velk_str_close(str);
    return pcm;
}
