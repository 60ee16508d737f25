// The music player: table songs through their sources or the pack's FLAC, PCM
// given whole, the ring with loops and crossfades, the hook around each change.
#include "audio/music.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/audio_file.h"
#include "audio/music_source.h"
#include "codec/flac_decode.h"
#include "codec/pack.h"
#include "extract/assets.h"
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

// Clears what a loop left behind: the flag, the captured crossfade frames,
// the checkpoint and the skipping. The crossfade buffer is kept.
void clear_loop(velk_music *m)
{
    m->loop = 0;
    m->xfade_captured = 0;
    m->checkpoint = 0;
    m->skipping = 0;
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

// A song starts from its beginning: playing, the ring empty, no loop and
// no crossfade (the caller frees the crossfade buffer it took).
void start_state(velk_music *m)
{
    m->next_sector = 0;
    m->position = 0;
    m->playing = 1;
    m->ended = 0;
    clear_ring(m);
    clear_loop(m);
    m->xfade = nullptr;
    m->xfade_length = 0;
    m->decode_pos = 0;
}

enum loop_verdict { APPEND, DROP, JUMP };

// One frame at song index o under a loop: dropped while skipping to the loop
// start, captured when it lies in the crossfade window before the loop
// start, blended with the captured frames when it lies in the last frames
// before the loop end, and the loop end itself makes the jump back.
loop_verdict loop_frame(velk_music *m, std::uint64_t o, std::int16_t *frame)
{
    const std::uint64_t s = m->loop_start, e = m->loop_end, l = m->xfade_length;
    if (m->skipping) {
        if (o < s)
            return DROP;
        m->skipping = 0;
    }
    if (l && o < s && o + l >= s) {
        const auto w = static_cast<std::uint32_t>(o + l - s);
        m->xfade[2 * w] = frame[0];
        m->xfade[2 * w + 1] = frame[1];
        if (m->xfade_captured < w + 1)
            m->xfade_captured = w + 1;
    }
    if (o >= e)
        return JUMP;
    if (l && m->xfade_captured == l && o + l >= e) {
        const auto w = static_cast<std::uint32_t>(o + l - e);
        const auto u = static_cast<std::int32_t>((static_cast<std::uint64_t>(w) + 1) * 4096 / (l + 1));
        for (int c = 0; c < 2; c++)
            frame[c] = static_cast<std::int16_t>((m->xfade[2 * w + c] * u + (4096 - u) * frame[c]) >> 12);
    }
    return APPEND;
}

// Refills the empty ring from the PCM in steps of a quarter second while a
// whole step still fits; the PCM's end marks the song ended.
void refill_pcm(velk_music *m)
{
    std::uint32_t added = 0;
    while (added + VELK_MUSIC_STEP <= VELK_MUSIC_RING) {
        const std::uint32_t left = m->pcm_next < m->pcm_frames ? m->pcm_frames - m->pcm_next : 0;
        const std::uint32_t e = left < VELK_MUSIC_STEP ? left : VELK_MUSIC_STEP;
        if (e == 0) {
            m->ended = 1;
            break;
        }
        if (!m->loop) {
            ring_put(m, m->pcm + 2 * static_cast<std::size_t>(m->pcm_next), e);
            m->pcm_next += e;
            m->decode_pos += e;
            added += e;
            continue;
        }
        for (std::uint32_t k = 0; k < e; k++) {
            std::int16_t frame[2];
            memcpy(frame, m->pcm + 2 * static_cast<std::size_t>(m->pcm_next), sizeof frame);
            if (loop_frame(m, m->decode_pos, frame) == JUMP) {
                // A loop start past the song's end ends it.
                m->pcm_next = m->loop_start < m->pcm_frames ? static_cast<std::uint32_t>(m->loop_start) : m->pcm_frames;
                m->decode_pos = m->loop_start;
                break;
            }
            ring_put(m, frame, 1);
            m->pcm_next++;
            m->decode_pos++;
            added++;
        }
    }
}

// Refills the empty ring sector by sector from the current source until it
// holds more than 3.75 s; a sector that cannot be had or gives no sound ends
// the song.
void refill_xa(velk_music *m)
{
    velk_music_source *src = m->source;
    while (m->ring_count <= VELK_MUSIC_RING - VELK_MUSIC_STEP) {
        if (m->loop && !m->checkpoint && m->loop_start < m->decode_pos + VELK_MUSIC_STEP) {
            m->checkpoint = 1;
            m->checkpoint_sector = m->next_sector;
            m->checkpoint_pos = m->decode_pos;
            m->checkpoint_xa = m->xa;
        }
        const std::uint8_t *sector = src_sector(src, m->next_sector);
        if (!sector) {
            m->ended = 1;
            break;
        }
        m->next_sector++;
        std::int16_t *pcm = m->sector_pcm;
        const std::uint32_t n = src->raw ? velk_xa_decode_sector(&m->xa, sector, pcm, VELK_MUSIC_STEP)
                                         : velk_xa_decode_logical(&m->xa, m->channel, sector, pcm, VELK_MUSIC_STEP);
        if (n == 0) {
            m->ended = 1;
            break;
        }
        if (!m->loop) {
            ring_put(m, pcm, n);
            m->decode_pos += n;
            continue;
        }
        for (std::uint32_t i = 0; i < n; i++) {
            const std::uint64_t o = m->decode_pos;
            const loop_verdict v = loop_frame(m, o, pcm + 2 * i);
            m->decode_pos = o + 1;
            if (v == DROP)
                continue;
            if (v == JUMP) {
                if (m->checkpoint) {
                    m->next_sector = m->checkpoint_sector;
                    m->decode_pos = m->checkpoint_pos;
                    m->xa = m->checkpoint_xa;
                    m->skipping = 1;
                    break;
                }
                continue; // no way back: the frames past the end are dropped
            }
            ring_put(m, pcm + 2 * i, 1);
        }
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

// The pack's FLAC song for song i, as stereo PCM; 0 (logged when the entry
// is missing or damaged) otherwise.
int pack_flac(velk_music *m, int i, std::int16_t **samples, std::uint32_t *frames)
{
    velk_pack *pack = m->assets ? velk_assets_pack(m->assets) : nullptr;
    if (!pack)
        return 0;
    char name[40];
    snprintf(name, sizeof name, "audio/music/song%02d.flac", i);
    std::size_t size = 0;
    unsigned char *bytes = velk_pack_get(pack, name, &size);
    velk_pcm pcm{};
    const int ok = bytes && velk_flac_decode(bytes, size, &pcm);
    velk_free(bytes);
    if (!ok) {
        velk_log("music: no %s in the pack", name);
        return 0;
    }
    if (pcm.channels != 2) {
        velk_free(pcm.samples);
        return 0;
    }
    *samples = pcm.samples;
    *frames = pcm.frames;
    return 1;
}

// Song seconds frames, kept far inside 64 bits.
std::uint64_t frames_of(double seconds)
{
    const double f = seconds * VELK_MUSIC_RATE + 0.5;
    return f >= 9.0e15 ? 9000000000000000ull : static_cast<std::uint64_t>(f);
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
    m->source_song = -1;
    m->prepared_song = -1;
    return m;
}

velk_music *velk_music_create_assets_disc(velk_assets *assets, const char *folder)
{
    velk_music *m = velk_music_create(folder ? folder : "");
    if (m)
        m->assets = assets;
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
    src_free(player->source);
    src_free(player->prepared);
    velk_free(player->ring);
    velk_free(player->xfade);
    velk_free(player);
}

int velk_music_prepare(velk_music *player, int i)
{
    if (!player || i > 39 || (!player->folder[0] && !player->assets))
        return 0;
    if ((player->source && player->source_song == i) || (player->prepared && player->prepared_song == i))
        return 1;
    velk_music_source *s = music_read_song(player, i);
    if (!s)
        return 0;
    src_free(player->prepared);
    player->prepared = s;
    player->prepared_song = i;
    return 1;
}

int velk_music_play(velk_music *player, int i)
{
    const velk_xa_song *entry = velk_xa_song_of(i);
    if (!player || i > 39 || !entry)
        return 0;
    // Reading a source or decoding a FLAC may block: it is done before the
    // bracket, and what is replaced is freed after it.
    velk_music_source *src = nullptr;
    std::int16_t *pcm = nullptr;
    std::uint32_t pcm_frames = 0;
    const bool restart = player->source && player->source_song == i;
    bool took_prepared = false;
    if (!restart) {
        if (player->prepared && player->prepared_song == i) {
            src = player->prepared;
            took_prepared = true;
        } else if (player->folder[0] || player->assets) {
            src = music_read_song(player, i);
        }
        if (!src && !pack_flac(player, i, &pcm, &pcm_frames)) {
            velk_music_stop(player);
            return 0;
        }
    }
    hook(player, 0);
    std::int16_t *old_pcm = player->pcm;
    std::int16_t *old_xfade = player->xfade;
    velk_music_source *old_src = nullptr;
    player->pcm = pcm;
    player->pcm_frames = pcm_frames;
    player->pcm_next = 0;
    if (!restart) {
        old_src = player->source;
        player->source = src;
        player->source_song = src ? i : -1;
    }
    if (took_prepared) {
        player->prepared = nullptr;
        player->prepared_song = -1;
    }
    player->song = i;
    player->channel = entry->channel;
    start_state(player);
    velk_xa_decoder_init(&player->xa);
    hook(player, 1);
    velk_free(old_pcm);
    velk_free(old_xfade);
    src_free(old_src);
    return 1;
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
    std::int16_t *old_xfade = player->xfade;
    velk_music_source *old_src = player->source;
    player->pcm = pcm;
    player->pcm_frames = n;
    player->pcm_next = 0;
    player->source = nullptr;
    player->source_song = -1;
    player->song = -2;
    player->channel = 0;
    start_state(player);
    hook(player, 1);
    velk_free(old);
    velk_free(old_xfade);
    src_free(old_src);
    return 1;
}

int velk_music_play_file(velk_music *player, const char *path)
{
    // A file the game does not play is refused, saying what to export it as.
    std::int16_t *samples = nullptr;
    std::uint32_t frames = 0, rate = 0;
    if (!velk_audio_file_load(path, "music", &samples, &frames, &rate))
        return 0;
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
    clear_ring(player);
    clear_loop(player);
    player->decode_pos = 0;
    hook(player, 1);
}

void velk_music_set_loop(velk_music *player, double start, double end, double crossfade)
{
    if (!player)
        return;
    const bool looping = end > start && start >= 0;
    const std::uint64_t s = looping ? frames_of(start) : 0, e = looping ? frames_of(end) : 0;
    // The crossfade's room is made before the bracket at its largest; the
    // decode position inside it may only shorten it.
    std::uint64_t most = 0;
    if (looping && crossfade > 0) {
        const double f = crossfade * VELK_MUSIC_RATE;
        most = f >= 9.0e15 ? 9000000000000000ull : static_cast<std::uint64_t>(f);
        if (most > s)
            most = s;
    }
    std::int16_t *room = nullptr;
    if (most && most <= 0x3FFFFFFFu)
        room = static_cast<std::int16_t *>(velk_alloc(4u * static_cast<std::size_t>(most)));
    hook(player, 0);
    std::int16_t *old = player->xfade;
    player->xfade = nullptr;
    player->xfade_length = 0;
    player->xfade_captured = 0;
    player->checkpoint = 0;
    player->skipping = 0;
    // A start and end that round to the same frame would jump back forever
    // without giving a frame: such a loop is no loop.
    player->loop = looping && e > s;
    if (player->loop) {
        player->loop_start = s;
        player->loop_end = e;
        std::uint64_t l = room ? most : 0;
        if (s < l + player->decode_pos)
            l = 0; // the frames to capture are already behind
        if (l) {
            player->xfade = room;
            player->xfade_length = static_cast<std::uint32_t>(l);
            room = nullptr;
        }
        if (!player->pcm && s < player->decode_pos + VELK_MUSIC_STEP) {
            player->checkpoint = 1;
            player->checkpoint_sector = 0;
            player->checkpoint_pos = 0;
            velk_xa_decoder_init(&player->checkpoint_xa);
        }
    }
    hook(player, 1);
    velk_free(old);
    velk_free(room);
}

std::uint32_t velk_music_read(velk_music *player, std::int16_t *out, std::uint32_t n)
{
    if (!player || !out || n == 0)
        return 0;
    std::uint32_t got = 0;
    while (got < n) {
        if (player->ring_count == 0) {
            if (!player->playing || player->ended)
                break;
            if (player->pcm)
                refill_pcm(player);
            else if (player->source)
                refill_xa(player);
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

void velk_music_skip_to(velk_music *player, double t)
{
    std::int16_t scratch[2 * 4096]; // per call: players on other threads skip at once
    if (!player)
        return;
    hook(player, 0);
    while (t > player->position) {
        const double want = (t - player->position) * VELK_MUSIC_RATE;
        const std::uint32_t n = want >= 4095 ? 4096 : static_cast<std::uint32_t>(want) + 1;
        if (velk_music_read(player, scratch, n) == 0)
            break;
    }
    hook(player, 1);
}

double velk_music_duration(velk_music *player)
{
    if (!player)
        return 0;
    hook(player, 0);
    const int song = player->song;
    const double pcm_seconds = static_cast<double>(player->pcm_frames) / VELK_MUSIC_RATE;
    hook(player, 1);
    if (song == -2)
        return pcm_seconds;
    const velk_xa_song *entry = song >= 0 ? velk_xa_song_of(song) : nullptr;
    return entry ? entry->seconds : 0;
}

int velk_music_finished(velk_music *player)
{
    if (!player)
        return 1;
    hook(player, 0);
    const velk_xa_song *entry = player->song >= 0 ? velk_xa_song_of(player->song) : nullptr;
    const double length = entry                ? entry->seconds
                          : player->song == -2 ? static_cast<double>(player->pcm_frames) / VELK_MUSIC_RATE
                                               : 0;
    // The ended flag is set when the refill exhausts the song, which may be
    // seconds before the ring's last frames are heard: the song has ended
    // once the ring is empty too.
    const int finished = (player->ended && player->ring_count == 0) || (!player->loop && player->position >= length);
    hook(player, 1);
    return finished;
}

void velk_music_fade_start(velk_music_fade *fade, int n)
{
    if (!fade)
        return;
    fade->total = static_cast<std::uint8_t>(n);
    fade->remaining = static_cast<std::uint8_t>(n);
    fade->running = 1;
}

void velk_music_fade_reset(velk_music_fade *fade)
{
    if (fade)
        *fade = {};
}

int velk_music_fade_tick(velk_music_fade *fade, int volume, int *out)
{
    if (!fade || !fade->running)
        return 0;
    if (fade->remaining == 0) {
        *fade = {};
        return 2;
    }
    fade->remaining--;
    if (out) {
        const std::uint32_t scaled =
            fade->total ? (static_cast<std::uint32_t>(fade->remaining) * static_cast<std::uint32_t>(volume) * 4096u) /
                              fade->total
                        : 0;
        *out = static_cast<int>((scaled >> 12) & 0xFF);
    }
    return 1;
}
