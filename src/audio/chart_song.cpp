// The chart song: kick, clap, hi-hats, bass, chord pads and arpeggios summed
// in float per layer in a fixed order (the noise generator is stepped in that
// order), then shaped by tanh into 16-bit samples.
#include "audio/chart_song.h"

#include <cmath>

#include "game/chart.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

// Lays a song out along a chart's beats and mixes it down. velk_chart_song_make turns the header's
// ticks into seconds per beat, then walks the beats calling kick, hit, note and pad, which turn
// times into sample positions and accumulate through add into the left and right buffers of song.
// Shaping and interleaving wait until the layers are summed. Hits share the noise state in song,
// so changing the order or length of one changes the noise of those after it.
constexpr double PI = 3.14159265358979323846;

// One chord and one root per bar, bar b taking entry b mod 4 (MIDI notes).
constexpr int CHORD[4][3] = {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}};
constexpr int ROOT[4] = {45, 41, 48, 43};

struct song {
    float *left, *right;
    std::int64_t frames;
    double rate;
    std::uint32_t noise; // the generator's state
};

double note_hz(int m)
{
    return 440.0 * std::pow(2.0, (m - 69) / 12.0);
}

// The next noise value in -1..1.
double noise(song *s)
{
    // Unsigned arithmetic wraps at 2^32, which the sequence relies on; the low 8 bits are dropped,
    // leaving a 24-bit number scaled to -1 up to just below 1.
    s->noise = s->noise * 1664525u + 1013904223u;
    return (s->noise >> 8) * (1.0 / 8388608.0) - 1.0;
}

// The high-pass of one hit's noise: y = (y + r - r_prev) x k.
struct high_pass {
    double y, prev;
};

double hp(song *s, high_pass *f, double k)
{
    const double r = noise(s);
    f->y = (f->y + r - f->prev) * k;
    f->prev = r;
    return f->y;
}

// Positions outside the song are dropped here, so callers may run past the end without checking; l
// and r are the gains of the two sides.
void add(song *s, std::int64_t i, double v, double l, double r)
{
    if (i >= 0 && i < s->frames) {
        s->left[i] += static_cast<float>(v * l);
        s->right[i] += static_cast<float>(v * r);
    }
}

std::int64_t at(const song *s, double seconds)
{
    return static_cast<std::int64_t>(seconds * s->rate);
}

std::int64_t length(const song *s, double seconds)
{
    return static_cast<std::int64_t>(s->rate * seconds);
}

// d1, d3 and d5 are decay times in seconds. The d1 decay also covers the overtones, so they fade
// faster than the fundamental. The 4 ms ramp from 0 avoids a click.
double tone(double f, double t, double d1, double d3, double d5)
{
    const double w = 2 * PI * f * t;
    const double v = std::sin(w) + std::sin(3 * w) / 3 * std::exp(-t / d3) + std::sin(5 * w) / 6 * std::exp(-t / d5);
    return v * std::exp(-t / d1) * (t < 0.004 ? t / 0.004 : 1.0);
}

void note(song *s, int m, double start, double seconds, double d1, double d3, double d5, double gain, double l,
          double r)
{
    const double f = note_hz(m);
    const std::int64_t b = at(s, start), n = length(s, seconds);
    for (std::int64_t k = 0; k < n; k++) {
        const double t = k / s->rate;
        add(s, b + k, tone(f, t, d1, d3, d5) * gain, l, r);
    }
}

// A noise hit: n samples from `start` of hp(k) x gain x the envelope.
template <typename Env>
void hit(song *s, double start, std::int64_t n, double k, double gain, double l, double r, Env envelope)
{
    // Each hit starts with an empty filter. hp runs for each of the n samples even when add drops
    // it, so the generator advances by n whatever the position.
    high_pass f{};
    const std::int64_t b = at(s, start);
    for (std::int64_t j = 0; j < n; j++)
        add(s, b + j, hp(s, &f, k) * gain * envelope(j / s->rate), l, r);
}

// A chord pad: two slightly detuned sines a note, faded in and out over 0.4 s.
void pad(song *s, const int chord[3], double start, double duration, double level)
{
    const std::int64_t b = at(s, start), n = length(s, duration);
    for (std::int64_t j = 0; j < n; j++) {
        const double t = j / s->rate;
        double sum = 0;
        for (int c = 0; c < 3; c++) {
            // For 220 Hz the pair is 220.66 and 219.34 Hz, beating about 1.3 times a second; six
            // sines divided by 6 stay within -1..1.
            const double f = note_hz(chord[c]);
            sum += std::sin(2 * PI * f * 1.003 * t) + std::sin(2 * PI * f * 0.997 * t);
        }
        const double in = t / 0.4 < 1 ? t / 0.4 : 1, out = (duration - t) / 0.4 < 1 ? (duration - t) / 0.4 : 1;
        add(s, b + j, level * in * out * sum / 6, 1, 1);
    }
}

void kick(song *s, double start)
{
    const std::int64_t b = at(s, start), n = length(s, 0.32);
    double phase = 0;
    for (std::int64_t j = 0; j < n; j++) {
        const double t = j / s->rate;
        const double attack = t < 0.002 ? t / 0.002 : 1.0;
        add(s, b + j, attack * std::exp(-t / 0.09) * std::sin(phase) * 0.85, 1, 1);
        // The pitch falls from 150 Hz towards 45 Hz, about 84 Hz after 35 ms. The phase is summed
        // step by step so the wave stays continuous while the frequency changes.
        phase += (45 + 105 * std::exp(-t / 0.035)) * 2 * PI / s->rate;
    }
}

} // namespace

std::int16_t *velk_chart_song_make(const velk_chart_header *header, int rate, std::uint32_t *frames, double hz)
{
    if (frames)
        *frames = 0;
    if (!header || header->beats <= 0 || header->total_ticks < 1 || rate <= 0 || !(hz > 0))
        return nullptr;
    const double n_beats = header->beats;
    const double start = static_cast<std::uint32_t>(header->start_tick);
    // Seconds per beat: 1800 ticks over 60 beats at 60 hz give 0.5; with start tick 120, t0 is 2
    // and the song lasts 30 + 2 + 3 = 35 s.
    const double p = header->total_ticks / n_beats / hz;
    const double t0 = start / hz;
    const double seconds = n_beats * p + t0 + 3;
    if (!(seconds <= VELK_CHART_SONG_MAX_SECONDS)) {
        velk_log_at(VELK_LOG_WARN, "music: a chart song of %.0f s is longer than %.0f s: not made\n", seconds,
                    VELK_CHART_SONG_MAX_SECONDS);
        return nullptr;
    }
    song s{};
    s.rate = rate;
    s.frames = static_cast<std::int64_t>(seconds * rate);
    s.noise = 2654435769u;
    if (s.frames < 1 || s.frames > 0x7FFFFFFF)
        return nullptr;
    const std::size_t count = static_cast<std::size_t>(s.frames);
    s.left = static_cast<float *>(velk_calloc(count, sizeof(float)));
    s.right = static_cast<float *>(velk_calloc(count, sizeof(float)));
    std::int16_t *out = static_cast<std::int16_t *>(velk_alloc(count * 2 * sizeof(std::int16_t)));
    if (!s.left || !s.right || !out) {
        velk_free(s.left);
        velk_free(s.right);
        velk_free(out);
        return nullptr;
    }

    // Count-in: four noise hits on the beats before the first.
    const std::int64_t h = length(&s, 0.05);
    if (h > 0)
        for (int k = 4; k >= 1; k--) {
            // With t0 = 1 and p = 0.5 the hits for k = 4 and 3 would fall at -1 and -0.5 s and are
            // skipped; those at 0 and 0.5 s remain.
            const double when = t0 - k * p;
            if (when >= 0)
                hit(&s, when, h, 0.35, 0.35, 1, 1, [](double t) { return std::exp(-t / 0.012); });
        }
    if (t0 > 0.5)
        pad(&s, CHORD[0], 0, t0 < 8 ? t0 : 8, 0.1);

    const std::int64_t beats = header->beats;
    const std::int64_t short_hat = length(&s, 0.04);
    for (std::int64_t i = 0; i < beats; i++) {
        const double a = t0 + i * p;
        // An intensity rising from 0 to 1 over the first half. In 64 beats, with i from 0, the
        // quarter-beat hats enter at i = 13 (0.406) and the arpeggios at i = 32.
        const double g = 2.0 * i / n_beats < 1 ? 2.0 * i / n_beats : 1.0;
        const int bar = static_cast<int>((i / 4) % 4);
        kick(&s, a);
        // The clap, on every second beat: its envelope restarts every 10 ms for three quick
        // bursts, then decays from 30 ms on.
        if (i & 1)
            hit(&s, a, length(&s, 0.25), 0.6, 0.3, 0.9, 1.1, [](double t) {
                return t < 0.03 ? std::exp(-std::fmod(t, 0.01) / 0.003) : std::exp(-(t - 0.03) / 0.08);
            });
        hit(&s, a + p / 2, length(&s, 0.06), 0.9, 0.16, 1.3, 0.7, [](double t) { return std::exp(-t / 0.018); });
        if (g > 0.4 && short_hat > 0)
            for (int q = 1; q <= 3; q += 2)
                hit(&s, a + q * p / 4, short_hat, 0.95, 0.07, 0.7, 1.3, [](double t) { return std::exp(-t / 0.012); });
        note(&s, ROOT[bar] - 12, a, p * 0.9, 0.22, 0.11, 0.055, 0.3, 1, 1);
        note(&s, ROOT[bar], a + p / 2, p * 0.45, 0.1, 0.05, 0.025, 0.18, 1, 1);
        // Lasts four beats even when fewer remain; the excess rings into the tail, and add cuts
        // what passes the end.
        if (i % 4 == 0)
            pad(&s, CHORD[bar], a, 4 * p, 0.08 + 0.04 * g);
        if (g >= 1) {
            const int arp[4] = {CHORD[bar][0], CHORD[bar][1], CHORD[bar][2], CHORD[bar][0] + 12};
            for (int k = 0; k < 4; k++)
                note(&s, arp[k], a + k * p / 4, p * 0.25, 0.06, 0.03, 0.015, 0.07, (k & 1) ? 0.6 : 1.4,
                     (k & 1) ? 1.4 : 0.6);
        }
    }

    // tanh stays within -1..1, so however many layers pile up, the result is within 26000 and fits
    // 16 bits: a sum of 1.0 gives 18624.
    for (std::size_t i = 0; i < count; i++) {
        out[2 * i] = static_cast<std::int16_t>(std::rint(std::tanh(0.9 * s.left[i]) * 26000));
        out[2 * i + 1] = static_cast<std::int16_t>(std::rint(std::tanh(0.9 * s.right[i]) * 26000));
    }
    velk_free(s.left);
    velk_free(s.right);
    if (frames)
        *frames = static_cast<std::uint32_t>(count);
    return out;
}
