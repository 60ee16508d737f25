// The 24-voice mixer: linear interpolation per voice, the music resampled
// from 37800 Hz, integer gains truncating toward zero, output limited softly
// above a knee; stops, silent holds and their ends ramp over 5 ms.
#include "audio/mixer.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "audio/music.h"
#include "platform/platform.h"
#include "util/mem.h"

namespace {

// Voices are mixed a chunk of frames at a time, voice by voice, into sums
// that the per-frame pass then scales; the integer sums are the same as
// frame-by-frame mixing would give.
constexpr std::uint32_t CHUNK = 256;

template <typename T> T load(T &word)
{
    return std::atomic_ref<T>(word).load(std::memory_order_relaxed);
}

template <typename T> void store(T &word, T value)
{
    std::atomic_ref<T>(word).store(value, std::memory_order_relaxed);
}

int clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// a is older than b: the signed 32-bit difference of the stamps (they wrap).
bool older(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b)) < 0;
}

// The oldest voice that passes the filter (0: any, 1: one-shot, 2: one-shot
// without a slot), lowest index among equal ages; -1 when none passes.
int oldest(const velk_mixer *m, int filter)
{
    int best = -1;
    for (int i = 0; i < VELK_MIXER_VOICES; i++) {
        const velk_mixer_voice &v = m->voices[i];
        if (filter >= 1 && v.loop_start >= 0)
            continue;
        if (filter == 2 && v.slot >= 0)
            continue;
        if (best < 0 || older(v.age, m->voices[best].age))
            best = i;
    }
    return best;
}

int choose_voice(const velk_mixer *m, int slot)
{
    if (slot >= 0)
        for (int i = 0; i < VELK_MIXER_VOICES; i++)
            if (m->voices[i].active && m->voices[i].slot == slot)
                return i; // a slot replays on its own voice
    // A free voice, one whose stop has faded out before one still fading.
    for (int i = 0; i < VELK_MIXER_VOICES; i++)
        if (!m->voices[i].active && m->voices[i].fade == 0)
            return i;
    for (int i = 0; i < VELK_MIXER_VOICES; i++)
        if (!m->voices[i].active)
            return i;
    int i = oldest(m, 2);
    if (i < 0)
        i = oldest(m, 1);
    return i >= 0 ? i : oldest(m, 0);
}

// Mixes n frames of one voice into sum (left, right pairs): each frame's
// contribution is the gain times the interpolated sample over 128, truncated.
// A one-shot voice ends at its last frame; a looping one wraps to its loop.
// A voice on a fade has each contribution scaled by its ramp (out of the
// fade's `span` frames): a released one ends with it, a held one stops there
// and keeps its place, a resumed one plays on at its gains.
void mix_voice(velk_mixer_voice *v, std::int64_t *sum, std::uint32_t n, std::uint32_t span)
{
    const std::int16_t *s = v->samples;
    const std::uint32_t frames = v->frames;
    const std::int64_t lg = v->left_gain, rg = v->right_gain;
    const int ch = v->stereo ? 2 : 1;
    const int right = v->stereo ? 1 : 0;
    double pos = v->position;
    for (std::uint32_t i = 0; i < n; i++) {
        const auto i0 = static_cast<std::uint32_t>(pos);
        std::uint32_t i1 = i0 + 1;
        if (i1 >= frames)
            i1 = v->loop_start >= 0 ? static_cast<std::uint32_t>(v->loop_start) : i0;
        const double frac = pos - i0;
        const std::int32_t a0 = s[static_cast<std::size_t>(i0) * ch], a1 = s[static_cast<std::size_t>(i1) * ch];
        const std::int32_t b0 = s[static_cast<std::size_t>(i0) * ch + right];
        const std::int32_t b1 = s[static_cast<std::size_t>(i1) * ch + right];
        const std::int32_t l = a0 + static_cast<std::int32_t>(frac * (a1 - a0));
        const std::int32_t r = b0 + static_cast<std::int32_t>(frac * (b1 - b0));
        std::int64_t cl = lg * l / 128, cr = rg * r / 128;
        if (v->fade > 0) {
            const std::int64_t k = v->fade_kind == VELK_FADE_IN ? span - v->fade : v->fade;
            cl = cl * k / span;
            cr = cr * k / span;
        }
        sum[2 * i] += cl;
        sum[2 * i + 1] += cr;
        pos += v->step;
        if (pos >= frames) {
            if (v->loop_start < 0) {
                v->active = 0;
                v->fade = 0;
                v->fade_kind = VELK_FADE_NONE;
                break;
            }
            // Repeated subtraction of the loop's length, in few steps: every
            // subtraction of a whole number here is exact.
            const double len = static_cast<double>(frames - static_cast<std::uint32_t>(v->loop_start));
            const double k = std::floor((pos - frames) / len);
            if (k >= 1)
                pos -= (k - 1) * len;
            while (pos >= frames)
                pos -= len;
        }
        if (v->fade > 0 && --v->fade == 0) {
            if (v->fade_kind != VELK_FADE_HOLD)
                v->fade_kind = VELK_FADE_NONE;
            if (v->fade_kind == VELK_FADE_HOLD || !v->active)
                break; // faded out: released, or held where it is
        }
    }
    v->position = pos;
}

// Stops a voice: one that sounds fades out from the gain it has now; one
// still waiting, or held silent where it is, just ends.
void release(const velk_mixer *m, velk_mixer_voice &v)
{
    const std::uint32_t span = velk_mixer_fade_frames(m);
    const bool sounding = v.active && v.wait == 0 && !(v.fade_kind == VELK_FADE_HOLD && v.fade == 0);
    v.active = 0;
    if (!sounding) {
        v.fade = 0;
        v.fade_kind = VELK_FADE_NONE;
        return;
    }
    v.fade = v.fade == 0 ? span : v.fade_kind == VELK_FADE_IN ? span - v.fade : v.fade;
    v.fade_kind = VELK_FADE_RELEASE;
}

// The music's next output frame into total (before this frame's advance),
// then the phase steps on, pulling frames from the player as it crosses them.
void mix_music(velk_mixer *m, std::int64_t *total, double ratio, std::int32_t volume, std::int32_t gain,
               std::int32_t hold_gain)
{
    for (int c = 0; c < 2; c++) {
        std::int64_t v = m->prev[c] + static_cast<std::int32_t>((m->cur[c] - m->prev[c]) * m->phase);
        v = v * volume / 128;
        v = v * gain / 100;
        v = v * hold_gain / 100;
        total[c] += v;
    }
    m->phase += ratio;
    while (m->phase >= 1) {
        m->phase -= 1;
        if (m->pull_next == m->pull_count) {
            m->pull_count = velk_music_read(m->music, m->pull, VELK_MIXER_PULL);
            m->pull_next = 0;
        }
        m->prev[0] = m->cur[0];
        m->prev[1] = m->cur[1];
        if (m->pull_next < m->pull_count) {
            m->cur[0] = m->pull[2 * m->pull_next];
            m->cur[1] = m->pull[2 * m->pull_next + 1];
            m->pull_next++;
        } else {
            m->cur[0] = m->cur[1] = 0;
        }
    }
}

} // namespace

std::uint32_t velk_mixer_fade_frames(const velk_mixer *mixer)
{
    const std::uint32_t n = mixer ? mixer->rate / 200 : 220;
    return n > 0 ? n : 1;
}

// Exact below the knee; above it the excess is bent toward full scale, which
// no sum reaches (x R / (x + R) stays below R), with the slope 1 at the knee
// so that the bend adds no corner of its own.
std::int16_t velk_mixer_limit(std::int64_t sum)
{
    constexpr std::int64_t KNEE = VELK_MIXER_KNEE, ROOM = 32767 - VELK_MIXER_KNEE;
    const std::int64_t mag = sum < 0 ? -sum : sum;
    if (mag <= KNEE)
        return static_cast<std::int16_t>(sum);
    const std::int64_t x = mag - KNEE;
    const std::int64_t y = KNEE + x * ROOM / (x + ROOM);
    return static_cast<std::int16_t>(sum < 0 ? -y : y);
}

void velk_mixer_init(velk_mixer *mixer, std::uint32_t rate)
{
    if (!mixer)
        return;
    *mixer = velk_mixer{};
    mixer->rate = rate ? rate : 44100;
    mixer->music_volume = 100;
    mixer->music_gain = 100;
    mixer->sound_gain = 100;
    for (velk_mixer_voice &v : mixer->voices)
        v.slot = -1;
}

void velk_mixer_free(velk_mixer *mixer)
{
    if (!mixer)
        return;
    for (velk_mixer_voice &v : mixer->voices) {
        velk_free(v.samples);
        v.samples = nullptr;
        v.active = 0;
        v.fade = 0;
        v.fade_kind = VELK_FADE_NONE;
    }
}

std::int16_t *velk_mixer_play(velk_mixer *mixer, int slot, std::int16_t *samples, std::uint32_t frames,
                              std::uint32_t rate, int stereo, std::int32_t loop_start, std::int32_t left,
                              std::int32_t right)
{
    return velk_mixer_play_after(mixer, slot, samples, frames, rate, stereo, loop_start, left, right, 0);
}

std::int16_t *velk_mixer_play_after(velk_mixer *mixer, int slot, std::int16_t *samples, std::uint32_t frames,
                                    std::uint32_t rate, int stereo, std::int32_t loop_start, std::int32_t left,
                                    std::int32_t right, std::uint32_t wait)
{
    if (!mixer || !samples || frames == 0)
        return samples;
    velk_mixer_voice &v = mixer->voices[choose_voice(mixer, slot)];
    std::int16_t *old = v.samples;
    v.active = 0;
    v.age = mixer->age_counter;
    mixer->age_counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(mixer->age_counter) + 1);
    v.samples = samples;
    v.frames = frames;
    v.rate = rate ? rate : mixer->rate;
    v.position = 0;
    v.step = static_cast<double>(v.rate) / mixer->rate;
    v.left_gain = left;
    v.right_gain = right;
    v.loop_start = loop_start >= 0 && static_cast<std::uint32_t>(loop_start) < frames ? loop_start : -1;
    v.slot = slot;
    v.held = 0;
    v.wait = wait;
    v.fade = 0;
    v.fade_kind = VELK_FADE_NONE;
    v.stereo = stereo ? 1 : 0;
    v.active = 1;
    // A caller that hands back the buffer the voice plays must not free it.
    return old == samples ? nullptr : old;
}

void velk_mixer_set_slot_volume(velk_mixer *mixer, int slot, std::int32_t left, std::int32_t right)
{
    if (!mixer)
        return;
    for (velk_mixer_voice &v : mixer->voices)
        if (v.active && v.slot == slot) {
            v.left_gain = left;
            v.right_gain = right;
        }
}

void velk_mixer_stop_slot(velk_mixer *mixer, int slot)
{
    if (!mixer)
        return;
    for (velk_mixer_voice &v : mixer->voices)
        if (v.active && v.slot == slot)
            release(mixer, v);
}

void velk_mixer_stop_voices(velk_mixer *mixer)
{
    if (!mixer)
        return;
    for (velk_mixer_voice &v : mixer->voices)
        if (v.active && v.slot != VELK_SLOT_MOVIE)
            release(mixer, v);
}

int velk_mixer_active(const velk_mixer *mixer, int slot)
{
    if (!mixer)
        return 0;
    int n = 0;
    for (const velk_mixer_voice &v : mixer->voices)
        if (v.active && (slot == VELK_MIXER_ALL_SLOTS || v.slot == slot))
            n++;
    return n;
}

void velk_mixer_set_music(velk_mixer *mixer, velk_music *music)
{
    if (!mixer)
        return;
    // What the music last gave falls to zero instead of stopping dead.
    const std::uint32_t span = velk_mixer_fade_frames(mixer);
    for (int c = 0; c < 2; c++) {
        mixer->tail[c] = static_cast<std::int32_t>(mixer->last_music[c] +
                                                   static_cast<std::int64_t>(mixer->tail[c]) * mixer->tail_left / span);
        mixer->last_music[c] = 0;
    }
    mixer->tail_left = mixer->tail[0] || mixer->tail[1] ? span : 0;
    mixer->music_fade = 0;
    mixer->music_fade_kind = VELK_FADE_NONE;
    mixer->music = music;
    mixer->prev[0] = mixer->prev[1] = 0;
    mixer->cur[0] = mixer->cur[1] = 0;
    mixer->phase = 0;
    mixer->pull_count = mixer->pull_next = 0;
}

void velk_mixer_set_hold(velk_mixer *mixer, int mode, int level)
{
    if (!mixer)
        return;
    const std::uint32_t span = velk_mixer_fade_frames(mixer);
    const bool was_silent = mixer->hold_mode == VELK_HOLD_SILENCE, silent = mode == VELK_HOLD_SILENCE;
    // Out of a silent hold the held voices and the music rise from where
    // their fall stands (from nothing once it has ended).
    auto rise = [span](std::uint32_t &fade, std::uint8_t &kind) {
        if (kind != VELK_FADE_HOLD)
            return;
        fade = fade > 0 ? span - fade : span;
        kind = VELK_FADE_IN;
    };
    if (was_silent && !silent) {
        for (velk_mixer_voice &v : mixer->voices)
            if (v.held && v.active)
                rise(v.fade, v.fade_kind);
        rise(mixer->music_fade, mixer->music_fade_kind);
    }
    if (mode == VELK_HOLD_NONE) {
        for (velk_mixer_voice &v : mixer->voices)
            v.held = 0;
    } else if (mixer->hold_mode == VELK_HOLD_NONE) {
        // Exactly the voices playing now are held; later ones play normally.
        for (velk_mixer_voice &v : mixer->voices)
            v.held = v.active;
    }
    // Into a silent hold the held voices that sound and the music fall over
    // the fade, then stand where they are.
    if (!was_silent && silent) {
        for (velk_mixer_voice &v : mixer->voices)
            if (v.held && v.wait == 0) {
                v.fade = v.fade_kind == VELK_FADE_IN ? span - v.fade : span;
                v.fade_kind = VELK_FADE_HOLD;
            }
        mixer->music_fade = mixer->music_fade_kind == VELK_FADE_IN ? span - mixer->music_fade : span;
        mixer->music_fade_kind = VELK_FADE_HOLD;
    }
    mixer->hold_mode = mode;
    mixer->hold_level = clamp(level, 0, 100);
}

void velk_mixer_set_levels(velk_mixer *mixer, int music_volume, int music_gain, int sound_gain, int hush, int mono)
{
    if (!mixer)
        return;
    store(mixer->music_volume, clamp(music_volume, 0, 128));
    store(mixer->music_gain, clamp(music_gain, 0, 100));
    store(mixer->sound_gain, clamp(sound_gain, 0, 100));
    store(mixer->hush, static_cast<std::uint8_t>(hush ? 1 : 0));
    store(mixer->mono, static_cast<std::uint8_t>(mono ? 1 : 0));
}

void velk_mixer_mix(velk_mixer *mixer, std::int16_t *out, std::uint32_t frames)
{
    if (!mixer || !out)
        return;
    const double ratio = static_cast<double>(velk_music_rate()) / mixer->rate;
    const std::int32_t hold = mixer->hold_mode, level = mixer->hold_level;
    const std::uint32_t span = velk_mixer_fade_frames(mixer);
    std::int64_t unscaled[2 * CHUNK], sounds[2 * CHUNK], held[2 * CHUNK];
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t n = frames - done < CHUNK ? frames - done : CHUNK;
        memset(unscaled, 0, sizeof unscaled);
        memset(sounds, 0, sizeof sounds);
        memset(held, 0, sizeof held);
        for (velk_mixer_voice &v : mixer->voices) {
            const bool releasing = v.fade_kind == VELK_FADE_RELEASE && v.fade > 0;
            if ((!v.active && !releasing) || !v.samples)
                continue;
            if (v.active && v.held && hold == VELK_HOLD_SILENCE && !(v.fade_kind == VELK_FADE_HOLD && v.fade > 0))
                continue; // keeps its place
            // A voice timed to a later frame starts on it, inside this
            // chunk or a later one.
            if (v.wait >= n) {
                v.wait -= n;
                continue;
            }
            const std::uint32_t from = v.wait;
            v.wait = 0;
            std::int64_t *sum = v.held && hold == VELK_HOLD_DUCK ? held : v.slot == VELK_SLOT_MOVIE ? unscaled : sounds;
            mix_voice(&v, sum + 2 * from, n - from, span);
        }
        for (std::uint32_t i = 0; i < n; i++) {
            const std::int64_t gain = load(mixer->sound_gain);
            std::int64_t total[2];
            for (int c = 0; c < 2; c++)
                total[c] = unscaled[2 * i + c] + sounds[2 * i + c] * gain / 100 +
                           (held[2 * i + c] * gain / 100) * level / 100;
            const bool falling = mixer->music_fade_kind == VELK_FADE_HOLD && mixer->music_fade > 0;
            if (mixer->music && (hold != VELK_HOLD_SILENCE || falling)) {
                std::int64_t share[2] = {0, 0};
                mix_music(mixer, share, ratio, load(mixer->music_volume), load(mixer->music_gain),
                          hold == VELK_HOLD_DUCK ? level : 100);
                if (mixer->music_fade > 0) {
                    const std::int64_t k =
                        mixer->music_fade_kind == VELK_FADE_IN ? span - mixer->music_fade : mixer->music_fade;
                    share[0] = share[0] * k / span;
                    share[1] = share[1] * k / span;
                    if (--mixer->music_fade == 0 && mixer->music_fade_kind == VELK_FADE_IN)
                        mixer->music_fade_kind = VELK_FADE_NONE;
                }
                for (int c = 0; c < 2; c++) {
                    mixer->last_music[c] =
                        static_cast<std::int32_t>(share[c] < -65536 ? -65536 : share[c] > 65536 ? 65536 : share[c]);
                    total[c] += share[c];
                }
            } else {
                mixer->last_music[0] = mixer->last_music[1] = 0;
            }
            if (mixer->tail_left > 0) {
                for (int c = 0; c < 2; c++)
                    total[c] += static_cast<std::int64_t>(mixer->tail[c]) * mixer->tail_left / span;
                if (--mixer->tail_left == 0)
                    mixer->tail[0] = mixer->tail[1] = 0;
            }
            if (load(mixer->hush)) {
                total[0] = total[1] = 0;
            } else if (load(mixer->mono)) {
                total[0] = total[1] = (total[0] + total[1]) / 2;
            }
            out[2 * (done + i)] = velk_mixer_limit(total[0]);
            out[2 * (done + i) + 1] = velk_mixer_limit(total[1]);
        }
        done += n;
    }
}

double velk_mixer_music_time(const velk_mixer *mixer)
{
    if (!mixer || !mixer->music || mixer->hold_mode == VELK_HOLD_SILENCE || mixer->rate == 0)
        return -1.0;
    // The next frame interpolates from `prev`, the frame before `cur`, the
    // last one taken from the pull buffer: two behind the frames the player
    // handed out less those still unread in the buffer.
    const double rate = velk_music_rate();
    const double handed = mixer->music->position * rate;
    const double unread = static_cast<double>(mixer->pull_count - mixer->pull_next);
    return (handed - unread - 2.0 + mixer->phase) / rate;
}

namespace {

velk_mixer *op_create(std::uint32_t rate)
{
    auto *m = static_cast<velk_mixer *>(velk_alloc(sizeof(velk_mixer)));
    velk_mixer_init(m, rate);
    return m;
}

void op_destroy(velk_mixer *m)
{
    velk_mixer_free(m);
    velk_free(m);
}

int op_active(velk_mixer *m, int slot)
{
    return velk_mixer_active(m, slot);
}

// The platform asks from inside the audio callback, which holds the lock the
// player's hook would take.
double op_music_position(velk_music *music)
{
    return music ? music->position : -1.0;
}

const velk_mixer_ops OPS = {
    op_create,
    op_destroy,
    velk_mixer_mix,
    velk_mixer_play_after,
    velk_mixer_set_slot_volume,
    velk_mixer_stop_slot,
    velk_mixer_stop_voices,
    op_active,
    velk_mixer_set_music,
    velk_mixer_set_hold,
    velk_mixer_set_levels,
    op_music_position,
    velk_music_set_hook,
    velk_mixer_music_time,
};

} // namespace

const velk_mixer_ops *velk_mixer_platform_ops()
{
    return &OPS;
}
