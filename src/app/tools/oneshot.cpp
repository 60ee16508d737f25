// The movie and song tools: a movie's frames played, or one written as a
// PNG, or its soundtrack written as WAVE; a song read from the music player
// into a WAVE file.
#include "app/tools/oneshot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/engine/movies.h"
#include "audio/fmv.h"
#include "audio/mixer.h"
#include "audio/music.h"
#include "audio/wav.h"
#include "platform/platform.h"
#include "util/log.h"
#include "util/mem.h"

int velk_oneshot_fmv(const char *disc, const char *name, const char *shot, int frames, const char *audio_wav,
                     int headless)
{
    if (!disc || !name)
        return 1;
    const std::size_t len = strlen(name);
    const bool suffixed = len >= 5 && strcmp(name + len - 4, ".STR") == 0;
    char path[1600];
    const int n = snprintf(path, sizeof path, "%s/STR/%s%s", disc, name, suffixed ? "" : ".STR");
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) {
        velk_log_at(VELK_LOG_WARN, "the movie's path is too long\n");
        return 1;
    }

    if (audio_wav) {
        std::uint32_t count = 0, rate = 0;
        std::int16_t *pcm = velk_fmv_audio(path, &count, &rate);
        if (!pcm) {
            velk_log_at(VELK_LOG_WARN, "no audio in %s\n", path);
            return 1;
        }
        const int ok = velk_wav_write(audio_wav, pcm, count, rate);
        if (ok)
            printf("wrote %s: %u frames at %u Hz, %.1f s\n", audio_wav, count, rate,
                   static_cast<double>(count) / rate);
        else
            velk_log_not_written(audio_wav, errno);
        velk_free(pcm);
        return ok ? 0 : 1;
    }

    velk_platform window{};
    velk_fmv_sink_ctx ctx{};
    ctx.shot = shot;
    ctx.want = frames > 1 ? static_cast<std::uint32_t>(frames - 1) : 0;
    if (!headless) {
        velk_platform_set_mixer_ops(velk_mixer_platform_ops());
        if (!velk_platform_open(&window, "Rivombalatero", 320, 240))
            return 1;
        velk_platform_set_window(&window, 320, 240, 1, 0, 640, 480);
        ctx.platform = &window;
        ctx.shown = 1;
        std::uint32_t count = 0, rate = 0;
        if (std::int16_t *pcm = velk_fmv_audio(path, &count, &rate)) {
            velk_platform_play_stereo(&window, 256, pcm, count, rate, 128);
            velk_free(pcm);
        }
    }
    ctx.start_ms = velk_platform_ticks();
    velk_fmv_stats stats;
    if (!velk_fmv_play(path, velk_movies_fmv_sink, &ctx, &stats)) {
        velk_log_at(VELK_LOG_ERROR, "cannot read the movie %s\n", path);
        if (!headless)
            velk_platform_close(&window);
        return 1;
    }
    printf("movie %s: %u frames of %ux%u, %.1f s, %u undecodable, audio %u frames at %u Hz\n", path, stats.frames,
           stats.width, stats.height, stats.seconds, stats.undecodable, stats.audio_frames, stats.audio_rate);
    fflush(stdout);
    if (!headless)
        velk_platform_close(&window);
    // A screenshot asked for and not written is a failure too.
    return stats.undecodable || (shot && !ctx.written) ? 1 : 0;
}

int velk_oneshot_music_wav(const char *disc, int song, const char *path)
{
    velk_music *music = disc ? velk_music_create(disc) : nullptr;
    if (!music || !velk_music_play(music, song)) {
        velk_log_at(VELK_LOG_ERROR, "cannot play song %d (are the RAW XA files in %s/XA?)\n", song,
                    disc ? disc : "");
        velk_music_destroy(music);
        return 1;
    }
    const double seconds = velk_music_duration(music) * VELK_MUSIC_RATE;
    const std::uint32_t want = seconds > 0 && seconds < 0xFFFFFFF0u / 4 ? static_cast<std::uint32_t>(seconds) : 0;
    auto *pcm = static_cast<std::int16_t *>(velk_alloc(4 * static_cast<std::size_t>(want ? want : 1)));
    if (!pcm) {
        velk_music_destroy(music);
        return 1;
    }
    std::uint32_t got = 0;
    while (got < want) {
        const std::uint32_t step = want - got < 4096 ? want - got : 4096;
        const std::uint32_t n = velk_music_read(music, pcm + 2 * static_cast<std::size_t>(got), step);
        if (!n)
            break;
        got += n;
    }
    const int ok = velk_wav_write(path, pcm, got, VELK_MUSIC_RATE);
    if (ok)
        printf("wrote %s: song %d, %u frames, %.1f s\n", path, song, got, static_cast<double>(got) / VELK_MUSIC_RATE);
    else
        velk_log_not_written(path, errno);
    velk_free(pcm);
    velk_music_destroy(music);
    return ok ? 0 : 1;
}
