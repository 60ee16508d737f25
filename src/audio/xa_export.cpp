// XA track export: every channel of the five XA files decoded whole, cut at
// a second of silence, tracks over two seconds named by the song table.
#include "audio/xa_export.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/wav.h"
#include "codec/xa.h"
#include "util/blob.h"
#include "util/dirs.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

constexpr int FILES = 5;
constexpr int CHANNELS = 8;
constexpr std::size_t SECTOR = 2352;
constexpr std::uint32_t FIRST_FRAMES = 1048576;
constexpr std::uint32_t MAX_SECTOR_FRAMES = 4032;
constexpr std::uint32_t SILENCE = VELK_XA_TRACK_RATE - 1; // frames after the last sound that end a track
// Compared with a strict >, so the shortest piece kept is 75600 frames, two seconds at 37800 Hz.
constexpr std::uint32_t SHORTEST = 2 * VELK_XA_TRACK_RATE - 1;

// The sound of one channel of one file. Both counts are in stereo frames of 4 bytes, and run_xa
// frees the samples once the channel has been cut.
struct channel_buf {
    std::int16_t *samples; // interleaved stereo
    std::uint32_t frames;
    std::uint32_t capacity;
};

// Either side above 4 in magnitude makes the frame sound; a low noise floor of up to 4 still
// counts as silence.
bool loud(const std::int16_t *frame)
{
    return abs(frame[0]) > 4 || abs(frame[1]) > 4;
}

bool append(channel_buf *c, const std::int16_t *frames, std::uint32_t n)
{
    // The capacity doubles from 1048576 frames until the new ones fit: a full first buffer plus
    // 4032 frames grows to 2097152. The sum is taken in 64 bits so it cannot wrap, and the limit
    // below stops growth at 536870912 frames. On failure c keeps its old fields, so run_xa can
    // still free the buffer.
    if (static_cast<std::uint64_t>(c->frames) + n > c->capacity) {
        std::uint64_t want = c->capacity ? c->capacity : FIRST_FRAMES;
        while (want < static_cast<std::uint64_t>(c->frames) + n)
            want *= 2;
        if (want > UINT32_MAX / 4)
            return false;
        auto *bigger = static_cast<std::int16_t *>(velk_realloc(c->samples, static_cast<std::size_t>(want) * 4));
        if (!bigger)
            return false;
        c->samples = bigger;
        c->capacity = static_cast<std::uint32_t>(want);
    }
    memcpy(c->samples + 2 * static_cast<std::size_t>(c->frames), frames, static_cast<std::size_t>(n) * 4);
    c->frames += n;
    return true;
}

// The song-table index naming file n (1..5) channel ch, or -1.
int song_of(int n, int ch)
{
    // The table ends at the first null entry. Its file numbers count from 0 while n counts from 1,
    // hence the n - 1.
    for (int i = 0;; i++) {
        const velk_xa_song *song = velk_xa_song_of(i);
        if (!song)
            return -1;
        if (song->file == n - 1 && song->channel == ch)
            return i;
    }
}

// Cuts one channel; the number of tracks taken.
int cut_channel(const channel_buf *c, int n, int ch, FILE *manifest, velk_xa_track_fn fn, void *user)
{
    std::uint32_t end = c->frames;
    std::uint32_t loud_count = 0, last_loud = 0;
    // This pass only gathers figures for the manifest's channel line; the cutting below scans the
    // samples again.
    for (std::uint32_t f = 0; f < end; f++)
        if (loud(c->samples + 2 * static_cast<std::size_t>(f))) {
            loud_count++;
            last_loud = f;
        }
    if (manifest)
        fprintf(manifest, "# XA %d channel %d: %.1f s decoded, %.1f s of sound, last sound at %.1f s\n", n, ch,
                end / double(VELK_XA_TRACK_RATE), loud_count / double(VELK_XA_TRACK_RATE),
                last_loud / double(VELK_XA_TRACK_RATE));
    int song = song_of(n, ch);
    unsigned track = 0;
    int taken_count = 0;
    std::uint32_t d = 0;
    // One pass takes one piece: d is its start, e its last loud frame so far, f the scan position.
    // Sound in frames 0 to 99999 followed by silence stops the scan at f = 137799, and the piece
    // is 100000 frames long. Shorter gaps stay inside the piece, while the silence that ended it
    // is left out.
    while (d < end) {
        std::uint32_t e = d, f = d;
        while (f < end && f - e <= SILENCE) {
            if (loud(c->samples + 2 * static_cast<std::size_t>(f)))
                e = f;
            f++;
        }
        std::uint32_t length = e + 1 - d;
        if (length > end - d)
            length = end - d;
        if (length > SHORTEST) {
            char name[64];
            // Only the channel's first long piece can take the song's name; with song index 3 it
            // is "song03", and the next long piece of channel 0 in file 1 is "extra_xa1_ch0_t1".
            if (track == 0 && song >= 0)
                snprintf(name, sizeof name, "song%02d", song);
            else
                snprintf(name, sizeof name, "extra_xa%d_ch%d_t%u", n, ch, track);
            // Only a track that was taken is listed and counted.
            const int taken = !fn || fn(user, name, c->samples + 2 * static_cast<std::size_t>(d), length,
                                        VELK_XA_TRACK_RATE);
            if (manifest && taken)
                fprintf(manifest, "%s, %d, %d, %u, %.1f, %.1f, %s\n", name, n, ch, track,
                        d / double(VELK_XA_TRACK_RATE), length / double(VELK_XA_TRACK_RATE),
                        track == 0 && song >= 0 ? "song" : "extra");
            // The number advances for a refused track too, so names do not depend on what the
            // callback took. Pieces that are too short use up no number.
            track++;
            taken_count += taken;
        }
        // The next start is the first sound after the stop point.
        while (f < end && !loud(c->samples + 2 * static_cast<std::size_t>(f)))
            f++;
        // The scan has moved at least one frame past the old d, so the outer loop ends.
        d = f;
    }
    return taken_count;
}

int run_xa(const char *root, FILE *manifest, velk_xa_track_fn fn, void *user)
{
    // Files are handled one at a time: decoded into eight channel buffers, cut, then freed. Tracks
    // already handed out stay handed out when a later file makes the walk return -1.
    int total = 0;
    for (int n = 1; n <= FILES; n++) {
        char path[1200];
        snprintf(path, sizeof path, "%s/XA/VEVUDER%d.XA", root, n);
        // The probe tells a missing file from an unreadable one. A missing file after the first
        // ends the walk with the count so far; one that opens but cannot be read fails it.
        FILE *probe = velk_fopen_file(path, nullptr);
        if (!probe)
            return n == 1 ? -1 : total;
        fclose(probe);
        blob file{};
        if (!blob_read_file(&file, path)) {
            velk_log_at(VELK_LOG_ERROR, "xa: cannot read %s\n", path);
            return -1;
        }
        channel_buf channels[CHANNELS] = {};
        velk_xa_decoder decoder;
        velk_xa_decoder_init(&decoder);
        std::int16_t frames[2 * MAX_SECTOR_FRAMES];
        bool ok = true;
        // An incomplete sector at the end of the file is ignored.
        for (std::size_t s = 0; ok && (s + 1) * SECTOR <= file.length; s++) {
            const std::uint8_t *sector = file.data + s * SECTOR;
            std::uint32_t got = velk_xa_decode_sector(&decoder, sector, frames, MAX_SECTOR_FRAMES);
            // Byte 17 is the channel number of the XA subheader. The remainder keeps the index
            // inside the eight buffers, so channel 9 would land in buffer 1.
            if (got)
                ok = append(&channels[sector[17] % CHANNELS], frames, got);
        }
        blob_free(&file);
        if (!ok)
            velk_log_at(VELK_LOG_ERROR, "xa: out of memory decoding %s\n", path);
        // Cutting waits until the whole file is decoded, because the sectors of the channels may
        // be interleaved.
        for (int ch = 0; ok && ch < CHANNELS; ch++)
            total += cut_channel(&channels[ch], n, ch, manifest, fn, user);
        for (channel_buf &c : channels)
            velk_free(c.samples);
        if (!ok)
            return -1;
    }
    return total;
}

struct export_ctx {
    const char *dir;
    int failed; // tracks not written
};

int write_wav_track(void *user, const char *name, const std::int16_t *samples, std::uint32_t frames,
                    std::uint32_t rate)
{
    // Returning 0 keeps a failed track out of the manifest and the count while the walk goes on;
    // ctx->failed lets the export report it at the end.
    auto *ctx = static_cast<export_ctx *>(user);
    char path[1400];
    snprintf(path, sizeof path, "%s/music/%s.wav", ctx->dir, name);
    if (velk_wav_write(path, samples, frames, rate))
        return 1;
    velk_log_not_written(path, errno);
    ctx->failed++;
    return 0;
}

} // namespace

int velk_audio_for_each_xa_track(const char *root, velk_xa_track_fn fn, void *user)
{
    // With a null fn, tracks are counted without being handed over.
    return root ? run_xa(root, nullptr, fn, user) : -1;
}

int velk_audio_export_xa(const char *root, const char *dir)
{
    if (!root || !dir)
        return -1;
    char music[1200], path[1300];
    snprintf(music, sizeof music, "%s/music", dir);
    if (!velk_make_dirs(music))
        return -1;
    snprintf(path, sizeof path, "%s/manifest.txt", music);
    char tmp[1400];
    FILE *manifest = velk_atomic_open(path, tmp, sizeof tmp, "w");
    if (!manifest) {
        velk_log_not_written(path, errno);
        return -1;
    }
    fprintf(manifest, "# name, XA file, channel, track, start (s), length (s), song-table index or extra\n");
    export_ctx ctx{dir, 0};
    int count = run_xa(root, manifest, write_wav_track, &ctx);
    // The manifest says what was written, also when that is nothing.
    if (!velk_atomic_close(manifest, tmp, path, 1)) {
        velk_log_not_written(path, errno);
        return -1;
    }
    return ctx.failed ? -2 : count;
}
