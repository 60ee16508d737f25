// Custom stage music: a song made from the stage's chart, or a file.
#include "app/play/round_music.h"

#include <cstdio>
#include <cstring>

#include "audio/chart_song.h"
#include "audio/music.h"
#include "util/log.h"

int velk_round_music_custom(velk_music *player, const char *path, const velk_chart_header *chart, double hz)
{
    if (!player || !path)
        return 0;
    int ok = 0;
    if (strcmp(path, "@chart") == 0) {
        std::uint32_t frames = 0;
        std::int16_t *pcm = velk_chart_song_make(chart, static_cast<int>(VELK_MUSIC_RATE), &frames, hz);
        ok = pcm && velk_music_play_pcm(player, pcm, frames, VELK_MUSIC_RATE);
    } else {
        ok = velk_music_play_file(player, path);
    }
    if (!ok) {
        // A file's refusal was said by its reader.
        if (strcmp(path, "@chart") == 0)
            velk_log_at(VELK_LOG_ERROR, "cannot play %s\n", path);
        return 0;
    }
    printf("music: %s (%.0f s)\n", path, velk_music_duration(player));
    fflush(stdout);
    return 1;
}
