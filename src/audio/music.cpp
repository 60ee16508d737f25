// The music player's PCM songs: the song given whole (resampled to 37800 Hz),
// the ring the mixer reads from and the hook that brackets every change.
#include "audio/music.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/audio_file.h"
#include "util/blob.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

void hook(velk_music *m, int event)
{
    if (m->hook)
        m->hook(m->hook_user, m, event);
}

void clear_ring(velk_music *m)
{
    m->ring_count = 0;
    m->ring_read = 0;
    m->ring_write = 0;
}

// Appends frames at the ring's write counter (the ring is known to have room).
void ring_put(velk_music *m, const std::int16_t *frames, std::uint32_t n)
{
    while (n) {
        const auto at = static_cast<std::uint32_t>(m->ring_write % VELK_MUSIC_RING);
        const std::uint32_t run = VELK_MUSIC_RING - at < n ? VELK_MUSIC_RING - at : n;
        memcpy(m->ring + 2 * static_cast<std::size_t>(at), frames, run * 4u);
        m->ring_write += run;
        m->ring_count += run;
        frames += 2 * static_cast<std::size_t>(run);
        n -= run;
    }
}

// Refills the empty ring from the PCM in steps of a quarter second while a
// whole step still fits; the PCM's end marks the song ended.
void refill_pcm(velk_music *m)
{
    std::uint32_t added = 0;
    while (added + VELK_MUSIC_STEP <= VELK_MUSIC_RING) {
        const std::uint32_t left = m->pcm_frames - m->pcm_next;
        const std::uint32_t e = left < VELK_MUSIC_STEP ? left : VELK_MUSIC_STEP;
        if (e == 0) {
            m->ended = 1;
            break;
        }
        ring_put(m, m->pcm + 2 * static_cast<std::size_t>(m->pcm_next), e);
        m->pcm_next += e;
        m->decode_pos += e;
        added += e;
    }
}

// Linear resampling to 37800 Hz, each channel rounded half away from zero.
std::int16_t *resample(const std::int16_t *s, std::uint32_t frames, std::uint32_t rate, std::uint32_t *out_frames)
{
    const std::uint64_t n = static_cast<std::uint64_t>(frames) * VELK_MUSIC_RATE / rate;
    if (n > 0x3FFFFFFFu)
        return nullptr;
    auto *out = static_cast<std::int16_t *>(velk_alloc(4u * static_cast<std::size_t>(n ? n : 1)));
    if (!out)
        return nullptr;
    for (std::uint64_t i = 0; i < n; i++) {
        const double x = static_cast<double>(rate) * static_cast<double>(i) / VELK_MUSIC_RATE;
        const auto c = static_cast<std::uint32_t>(x);
        const std::uint32_t c1 = c + 1 < frames ? c + 1 : c;
        const double f = x - c;
        for (int ch = 0; ch < 2; ch++) {
            const double v = s[2 * static_cast<std::size_t>(c) + ch] * (1 - f) + f * s[2 * static_cast<std::size_t>(c1) + ch];
            out[2 * i + ch] = static_cast<std::int16_t>(std::lround(v));
        }
    }
    *out_frames = static_cast<std::uint32_t>(n);
    return out;
}

} // namespace

velk_music *velk_music_create(const char *folder)
{
    if (!folder)
        return nullptr;
    auto *m = static_cast<velk_music *>(velk_calloc(1, sizeof(velk_music)));
    if (!m)
        return nullptr;
    m->ring = static_cast<std::int16_t *>(velk_alloc(4u * VELK_MUSIC_RING));
    if (!m->ring) {
        velk_free(m);
        return nullptr;
    }
    snprintf(m->folder, sizeof m->folder, "%s", folder);
    for (std::size_t len = strlen(m->folder); len > 1 && m->folder[len - 1] == '/'; len--)
        m->folder[len - 1] = 0;
    velk_xa_decoder_init(&m->xa);
    m->song = -1;
    return m;
}

void velk_music_set_hook(velk_music *player, velk_music_hook fn, void *user)
{
    if (!player)
        return;
    player->hook = fn;
    player->hook_user = user;
}

void velk_music_destroy(velk_music *player)
{
    if (!player)
        return;
    hook(player, 2);
    velk_free(player->pcm);
    velk_free(player->ring);
    velk_free(player);
}

int velk_music_play_pcm(velk_music *player, std::int16_t *samples, std::uint32_t frames, std::uint32_t rate)
{
    if (!player || !samples || rate == 0) {
        velk_free(samples);
        return 0;
    }
    std::int16_t *pcm = samples;
    std::uint32_t n = frames;
    if (rate != VELK_MUSIC_RATE) {
        pcm = resample(samples, frames, rate, &n);
        velk_free(samples);
        if (!pcm)
            return 0;
    }
    hook(player, 0);
    std::int16_t *old = player->pcm;
    player->pcm = pcm;
    player->pcm_frames = n;
    player->pcm_next = 0;
    player->song = -2;
    player->channel = 0;
    player->next_sector = 0;
    player->position = 0;
    player->playing = 1;
    player->ended = 0;
    player->decode_pos = 0;
    clear_ring(player);
    hook(player, 1);
    velk_free(old);
    return 1;
}

int velk_music_play_file(velk_music *player, const char *path)
{
    blob b{};
    if (!path || !blob_read_file(&b, path)) {
        velk_log("music: cannot read %s", path ? path : "");
        return 0;
    }
    std::int16_t *samples = nullptr;
    std::uint32_t frames = 0, rate = 0;
    const int ok = velk_audio_decode(b.data, b.length, &samples, &frames, &rate);
    blob_free(&b);
    if (!ok) {
        velk_log("music: %s is neither a 16-bit FLAC nor a 16-bit PCM WAVE", path);
        return 0;
    }
    return velk_music_play_pcm(player, samples, frames, rate);
}

void velk_music_stop(velk_music *player)
{
    if (!player)
        return;
    hook(player, 0);
    player->playing = 0;
    player->song = -1;
    player->position = 0;
    player->decode_pos = 0;
    clear_ring(player);
    hook(player, 1);
}

std::uint32_t velk_music_read(velk_music *player, std::int16_t *out, std::uint32_t n)
{
    if (!player || !out || n == 0)
        return 0;
    std::uint32_t got = 0;
    while (got < n) {
        if (player->ring_count == 0) {
            if (!player->playing || player->ended || !player->pcm)
                break;
            refill_pcm(player);
            if (player->ring_count == 0)
                break;
        }
        std::uint32_t c = n - got < player->ring_count ? n - got : player->ring_count;
        const std::uint32_t run = VELK_MUSIC_RING - player->ring_read;
        if (c > run)
            c = run;
        memcpy(out + 2 * static_cast<std::size_t>(got), player->ring + 2 * static_cast<std::size_t>(player->ring_read),
               c * 4u);
        player->ring_read = (player->ring_read + c) % VELK_MUSIC_RING;
        player->ring_count -= c;
        player->position += static_cast<double>(c) / VELK_MUSIC_RATE;
        got += c;
    }
    return got;
}

std::uint32_t velk_music_rate()
{
    return VELK_MUSIC_RATE;
}

double velk_music_position(velk_music *player)
{
    if (!player)
        return 0;
    hook(player, 0);
    const double pos = player->position;
    hook(player, 1);
    return pos;
}
