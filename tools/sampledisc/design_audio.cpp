// The sample disc's sound: songs (a click on every beat over a faint
// continuous tone, with a short note of a tune), the extra XA tracks, the
// movies' soundtracks and the samples and cues of every sound bank.
#include "sampledisc/design.h"

#include <cmath>

namespace {

constexpr double TAU = 6.283185307179586;

std::int16_t clamp16(double v)
{
    // Rounds half away from zero.
    const double r = v < 0 ? v - 0.5 : v + 0.5;
    return static_cast<std::int16_t>(r <= -32768 ? -32768 : r >= 32767 ? 32767 : static_cast<int>(r));
}

double note_hz(double note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// A small linear congruential generator for noise, the same on every run.
struct noise {
    std::uint32_t state;
    double next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

// A sine oscillator stepped by rotation: one multiply-add a sample in place
// of a sine (the songs hold millions of samples).
struct osc {
    double re, im, c, s;
    osc(double hz, double phase) : re(std::cos(phase)), im(std::sin(phase)), c(std::cos(TAU * hz / SD_XA_RATE)), s(std::sin(TAU * hz / SD_XA_RATE)) {}
    double next()
    {
        const double v = im;
        const double r = re * c - im * s;
        im = re * s + im * c;
        re = r;
        return v;
    }
};

// Adds a decaying tone (with its octave) at `start` seconds into the two sides.
void add_note(std::vector<double> &l, std::vector<double> &r, double start, double hz, double seconds, double decay,
              double level, double left, double right)
{
    const std::size_t from = static_cast<std::size_t>(std::lround(start * SD_XA_RATE));
    const std::size_t n = static_cast<std::size_t>(seconds * SD_XA_RATE);
    const std::size_t attack = static_cast<std::size_t>(0.003 * SD_XA_RATE);
    const double fall = std::exp(-1.0 / (decay * SD_XA_RATE));
    osc o(hz, 0);
    double env = level;
    for (std::size_t i = 0; i < n && from + i < l.size(); i++, env *= fall) {
        const double sine = o.next(), cosine = o.re;
        const double v = (i < attack ? static_cast<double>(i) / attack : 1.0) * env * sine * (1 + 0.6 * cosine);
        l[from + i] += v * left;
        r[from + i] += v * right;
    }
}

// A mono sample of `seconds` at `rate`.
sd_voice voice(int rate, double seconds, int loop)
{
    sd_voice v;
    v.rate = rate;
    v.loop = loop;
    v.pcm.resize(static_cast<std::size_t>(seconds * rate));
    return v;
}

// A spoken-sounding call: a buzz of harmonics gliding through a few pitches
// (one a syllable) under a moving vowel-like filter of two resonances.
sd_voice call(int rate, double seconds, const std::vector<double> &pitches, std::uint32_t seed)
{
    sd_voice v = voice(rate, seconds, -1);
    const std::size_t n = v.pcm.size();
    double phase = 0;
    noise nz{seed};
    double gain[9] = {};
    for (std::size_t i = 0; i < n; i++) {
        const double t = static_cast<double>(i) / rate;
        const double pos = t / seconds * static_cast<double>(pitches.size());
        const std::size_t syl = static_cast<std::size_t>(pos);
        const double hz = pitches[syl < pitches.size() ? syl : pitches.size() - 1];
        phase += TAU * hz / rate;
        const double within = pos - static_cast<double>(syl);
        const double env = std::sin(M_PI * (within < 1 ? within : 1)) * std::min(1.0, (seconds - t) / 0.02);
        if (i % 32 == 0) {
            // The two resonances move slowly: their gains are renewed every 32 samples.
            const double f1 = 500 + 300 * std::sin(TAU * 3 * t), f2 = 1500 + 500 * std::cos(TAU * 2 * t);
            for (int h = 1; h <= 8; h++) {
                const double a = (hz * h - f1) / 150, b = (hz * h - f2) / 250;
                gain[h] = (1.0 / (1 + a * a) + 0.6 / (1 + b * b)) / h;
            }
        }
        // sin(h x) for h = 1..8 by the recurrence sin((h + 1) x) = 2 cos x sin(h x) - sin((h - 1) x).
        const double s1 = std::sin(phase), c2 = 2 * std::cos(phase);
        double prev = 0, cur = s1, s = 0;
        for (int h = 1; h <= 8; h++) {
            s += gain[h] * cur;
            const double next = c2 * cur - prev;
            prev = cur;
            cur = next;
        }
        v.pcm[i] = clamp16(9000 * env * s + 300 * env * nz.next());
    }
    return v;
}

// A struck tone of a chime: it starts at `at` seconds, glides from f0 to f1
// Hz over the sound and fades with the time constant `decay`, rising over
// `rise` seconds (0: at full strength on its first sample), with its octave
// at `octave` of its level.
struct strike {
    double at, f0, f1, decay, level, rise = 0.002, octave = 0.2;
};

// The marks that open the round's effect sounds: a short high ping with no
// rise, in a band the songs leave empty (their clicks, tunes and bed lie
// below 5 kHz), one band for the clips' steps and one for the attacks, so
// that the moment each sound starts can be read off a recording.
constexpr double STEP_MARK_HZ = 9000, ATTACK_MARK_HZ = 6000;
// The same for the round's own cues that the battle times: the lead-in, the
// voices of the rules and the result voices (7.5 kHz), and the crowd's start
// (10 kHz).
constexpr double CUE_MARK_HZ = 7500, CROWD_MARK_HZ = 10000;
strike mark(double hz)
{
    return {0, hz, hz, 0.004, 7000, 0, 0};
}

// A chime: the strikes summed, each with its rise and its octave faintly.
sd_voice chime(int rate, double seconds, const std::vector<strike> &strikes)
{
    sd_voice v = voice(rate, seconds, -1);
    std::vector<double> mix(v.pcm.size(), 0.0);
    for (const strike &s : strikes) {
        double phase = 0;
        const std::size_t from = static_cast<std::size_t>(s.at * rate);
        for (std::size_t i = from; i < mix.size(); i++) {
            const double t = static_cast<double>(i - from) / rate;
            phase += TAU * (s.f0 + (s.f1 - s.f0) * t / seconds) / rate;
            const double env = (s.rise > 0 ? std::min(1.0, t / s.rise) : 1.0) * std::exp(-t / s.decay);
            mix[i] += s.level * env * (std::sin(phase) + s.octave * std::sin(2 * phase));
        }
    }
    const std::size_t fade = static_cast<std::size_t>(0.005 * rate);
    for (std::size_t i = 0; i < mix.size(); i++) {
        const std::size_t left = mix.size() - i;
        v.pcm[i] = clamp16(mix[i] * (left < fade ? static_cast<double>(left) / fade : 1.0));
    }
    return v;
}

// A sample with a mark laid over its first milliseconds: a ping of `hz`
// starting at full strength on the first sample.
sd_voice marked(sd_voice v, double hz, double level)
{
    double phase = 0;
    for (std::size_t i = 0; i < v.pcm.size(); i++) {
        const double t = static_cast<double>(i) / v.rate;
        if (t > 0.03)
            break;
        phase += TAU * hz / v.rate;
        v.pcm[i] = clamp16(v.pcm[i] + level * std::exp(-t / 0.004) * std::sin(phase));
    }
    return v;
}

// The calibration click: a 2 kHz tick that starts at full strength on its
// first sample and is gone within 30 ms, so its moment is plain to the ear.
sd_voice tick_click()
{
    sd_voice v = voice(22050, 0.03, -1);
    noise nz{0xC11Cu};
    for (std::size_t i = 0; i < v.pcm.size(); i++) {
        const double t = static_cast<double>(i) / 22050;
        v.pcm[i] = clamp16(std::exp(-t / 0.005) * (18000 * std::cos(TAU * 2000 * t) + 3000 * nz.next()));
    }
    return v;
}

// One side of the crowd: a murmur of band-limited noise with slow swells
// and scattered claps, looping after its first 1120 samples.
sd_voice crowd(std::uint32_t seed)
{
    sd_voice v = voice(22050, 2.0, 1120);
    noise nz{seed};
    double lp = 0, band = 0, clap = 0;
    for (std::size_t i = 0; i < v.pcm.size(); i++) {
        const double t = static_cast<double>(i) / 22050;
        lp += 0.15 * (nz.next() - lp);
        band += 0.5 * (lp - band);
        if (i % 1543 == 0 && nz.next() > 0)
            clap = 1;
        clap *= 0.995;
        const double swell = 0.75 + 0.25 * std::sin(TAU * 0.5 * t + seed % 7);
        v.pcm[i] = clamp16(std::min(1.0, t / 0.05) * (9000 * swell * (lp - 0.5 * band) + 4000 * clap * nz.next()));
    }
    return v;
}

// The sounds of a round that the announcer's bank carries besides the calls:
// cue ids with their sounds, in the order the bank lists them.
struct round_sound {
    std::uint16_t id;
    int volume;
};

} // namespace

std::vector<std::int16_t> sd_song_pcm(const sd_song *s)
{
    const std::size_t frames = static_cast<std::size_t>(s->sectors) * SD_FRAMES_PER_SECTOR;
    // The mixing buffers stay with the thread: songs are made one after
    // another on the generator's workers, and fresh pages cost more than
    // the mixing.
    thread_local std::vector<double> l, r;
    l.assign(frames, 0.0);
    r.assign(frames, 0.0);
    // The faint tone under everything: no sector of the song is digital
    // silence (packed songs leave such sectors out, which would shift beats).
    osc bed_l(110, 0), bed_r(110, 0.5);
    for (std::size_t i = 0; i < frames; i++) {
        l[i] = 260 * bed_l.next();
        r[i] = 260 * bed_r.next();
    }
    static const int TUNE[8] = {0, 4, 7, 12, 9, 7, 4, 2};
    const double beat = 60.0 / s->bpm;
    for (int n = 0; n < s->beats; n++) {
        const double at = sd_song_beat_seconds(s, n);
        // The click: higher on the first beat of a bar.
        const double hz = n % 4 == 0 ? 1760 : 1320;
        const std::size_t from = static_cast<std::size_t>(std::lround(at * SD_XA_RATE));
        osc click(hz, 0);
        const double fall = std::exp(-1.0 / (0.004 * SD_XA_RATE));
        double env = 11000;
        for (std::size_t i = 0; i < static_cast<std::size_t>(0.015 * SD_XA_RATE) && from + i < frames; i++, env *= fall) {
            const double t = static_cast<double>(i) / SD_XA_RATE;
            const double v = std::min(1.0, t / 0.0005) * env * click.next();
            l[from + i] += v;
            r[from + i] += v;
        }
        const double note = s->root_note + 12 + TUNE[n % 8];
        add_note(l, r, at, note_hz(note), std::min(0.8 * beat, 0.3), 0.07, 4500, n % 2 ? 0.75 : 1.0, n % 2 ? 1.0 : 0.75);
    }
    std::vector<std::int16_t> pcm(2 * frames);
    for (std::size_t i = 0; i < frames; i++) {
        pcm[2 * i] = clamp16(l[i]);
        pcm[2 * i + 1] = clamp16(r[i]);
    }
    return pcm;
}

std::vector<std::int16_t> sd_xa_track_pcm(const sd_xa_track *t)
{
    const std::size_t samples = static_cast<std::size_t>(t->sectors) * 4032;
    const double rate = t->half_rate ? SD_XA_RATE / 2 : SD_XA_RATE;
    std::vector<std::int16_t> pcm(samples);
    if (t->stereo) {
        for (std::size_t i = 0; i < samples / 2; i++) {
            const double x = static_cast<double>(i) / rate;
            pcm[2 * i] = clamp16(9000 * std::sin(TAU * 330 * x));
            pcm[2 * i + 1] = clamp16(9000 * std::sin(TAU * 495 * x));
        }
    } else {
        for (std::size_t i = 0; i < samples; i++) {
            const double x = static_cast<double>(i) / rate;
            pcm[i] = clamp16(8000 * std::sin(TAU * 440 * x) + 3000 * std::sin(TAU * 660 * x));
        }
    }
    return pcm;
}

std::vector<std::int16_t> sd_movie_sound(const sd_movie *m, std::size_t frames)
{
    std::vector<double> l(frames), r(frames);
    const double root = 48 + (m->hue / 30) % 12;
    static const int CHORD[3] = {0, 4, 7};
    for (int c = 0; c < 3; c++) {
        osc o(note_hz(root + CHORD[c]), 0);
        for (std::size_t i = 0; i < frames; i++) {
            const double v = 1800 * o.next();
            l[i] += v;
            r[i] += c == 1 ? -v : v;
        }
    }
    for (double at = 0; at < static_cast<double>(frames) / SD_XA_RATE; at += 0.5)
        add_note(l, r, at, note_hz(root + 24), 0.2, 0.05, 5000, 1.0, 1.0);
    std::vector<std::int16_t> pcm(2 * frames);
    for (std::size_t i = 0; i < frames; i++) {
        pcm[2 * i] = clamp16(l[i]);
        pcm[2 * i + 1] = clamp16(r[i]);
    }
    return pcm;
}

std::vector<sd_voice> sd_stage_voices(int stage)
{
    std::vector<sd_voice> out;
    noise nz{0x51A6Eu + static_cast<std::uint32_t>(stage)};
    // A crowd's swell of filtered noise, looping after its start.
    sd_voice cheer = voice(22050, 0.4, 1120);
    double lp = 0;
    for (std::size_t i = 0; i < cheer.pcm.size(); i++) {
        const double t = static_cast<double>(i) / 22050;
        lp += 0.2 * (nz.next() - lp);
        cheer.pcm[i] = clamp16(14000 * lp * std::min(1.0, t / 0.05));
    }
    out.push_back(cheer);
    // A whistle gliding up.
    sd_voice whistle = voice(22050, 0.3, -1);
    double phase = 0;
    for (std::size_t i = 0; i < whistle.pcm.size(); i++) {
        const double t = static_cast<double>(i) / 22050;
        phase += TAU * (1200 + 1800 * t + 100 * stage) / 22050;
        whistle.pcm[i] = clamp16(9000 * std::sin(phase) * std::min(1.0, (0.3 - t) / 0.03));
    }
    out.push_back(whistle);
    // A drum: a falling low tone with a noise attack.
    sd_voice drum = voice(22050, 0.2, -1);
    phase = 0;
    for (std::size_t i = 0; i < drum.pcm.size(); i++) {
        const double t = static_cast<double>(i) / 22050;
        phase += TAU * (60 + 120 * std::exp(-t / 0.03)) / 22050;
        drum.pcm[i] = clamp16(16000 * std::exp(-t / 0.06) * std::sin(phase) + 4000 * std::exp(-t / 0.01) * nz.next());
    }
    out.push_back(drum);
    return out;
}

std::vector<sd_cue> sd_stage_cues(int stage, int vab)
{
    // Three banks (VABs) of one voice and two cues each; the stage's cues
    // are 0x4100 up.
    return {{static_cast<std::uint16_t>(0x4100 + 2 * vab), 0, 120 - 4 * (stage % 5), 64},
            {static_cast<std::uint16_t>(0x4101 + 2 * vab), 0, 90, vab == 1 ? 40 : 88}};
}

std::vector<sd_voice> sd_dancer_voices(int dancer, int bank)
{
    std::vector<sd_voice> out;
    const double base = 140 + 12 * dancer + 40 * bank;
    for (int k = 0; k < 3; k++)
        out.push_back(call(11025, 0.25 + 0.05 * k, {base * (1 + 0.1 * k), base * (1.2 + 0.05 * k)},
                           0xD0000u + static_cast<std::uint32_t>(dancer * 16 + bank * 4 + k)));
    if (bank == 0) {
        // The step the dancer's clips sound: a low knock with a slap on top.
        const double low = 90 + 6 * dancer;
        out.push_back(chime(22050, 0.15, {{0, 2 * low, low, 0.04, 14000}, {0, 2400, 1800, 0.008, 5000}, mark(STEP_MARK_HZ)}));
        // The dancer's attack: a zap sweeping up as it is thrown, and the
        // thud with a ring as it strikes (each dancer's a little apart).
        const double pitch = 1 + 0.04 * dancer;
        out.push_back(chime(22050, 0.35, {{0, 500 * pitch, 2000 * pitch, 0.12, 12000}, {0.02, 760 * pitch, 2600 * pitch, 0.1, 6000},
                                          mark(ATTACK_MARK_HZ)}));
        out.push_back(chime(22050, 0.3, {{0, 160 * pitch, 70 * pitch, 0.06, 16000}, {0.01, 1300 * pitch, 1100 * pitch, 0.07, 6000},
                                         mark(ATTACK_MARK_HZ)}));
    }
    return out;
}

std::vector<sd_cue> sd_dancer_cues(int dancer, int bank)
{
    // Dancer d's clip cues are 0x1000 + d x 256 up: six a bank, two a voice.
    std::vector<sd_cue> cues;
    for (int k = 0; k < 6; k++)
        cues.push_back({static_cast<std::uint16_t>(0x1000 + (dancer << 8) + bank * 6 + k), k / 2, k % 2 ? 96 : 127, 64});
    // The first bank also sounds the dancer's clips: cue 100 + c on each
    // clip c that has a sound event.
    for (int c = 0; bank == 0 && c < SD_CLIPS; c++)
        if (sd_clip_sounds(c))
            cues.push_back({static_cast<std::uint16_t>(SD_CLIP_CUE_BASE + c), 3, 120, 64});
    // ... and its attack's two sounds, which its attack effect plays.
    if (bank == 0) {
        cues.push_back({sd_attack_cue(dancer, 0), 4, 120, 64});
        cues.push_back({sd_attack_cue(dancer, 1), 5, 127, 64});
    }
    return cues;
}

std::uint16_t sd_attack_cue(int dancer, int hit)
{
    return static_cast<std::uint16_t>(0x1000 + (dancer << 8) + 0x10 + hit);
}

std::uint16_t sd_announce_cue(int dancer, int player)
{
    return static_cast<std::uint16_t>(0x2000 + 2 * dancer + player);
}

std::vector<sd_voice> sd_announcer_voices()
{
    std::vector<sd_voice> out = sd_announcer_call_voices();
    const std::vector<sd_voice> round = sd_round_voices();
    out.insert(out.end(), round.begin(), round.end());
    return out;
}

std::vector<sd_cue> sd_announcer_cues()
{
    std::vector<sd_cue> cues = sd_announcer_call_cues();
    const int first = static_cast<int>(sd_announcer_call_voices_count());
    for (sd_cue c : sd_round_cues()) {
        c.voice += first;
        cues.push_back(c);
    }
    return cues;
}

std::size_t sd_announcer_call_voices_count()
{
    return 2 * SD_DANCERS + 1;
}

// The voices the rules ask for by number: 0x16 when the player's attack
// lands, 0x21 when the CPU's does, 0x19 for a signature move.
struct rule_voice {
    std::uint16_t id;
    double low, high;
};
constexpr rule_voice RULE_VOICES[] = {{0x16, 200, 300}, {0x21, 180, 120}, {0x19, 240, 320}};

std::vector<sd_voice> sd_round_voices()
{
    std::vector<sd_voice> out;
    // 0..4: the practice scale, one note a step.
    static const double SCALE[5] = {523, 587, 659, 784, 880};
    for (double hz : SCALE)
        out.push_back(chime(22050, 0.2, {{0, hz, hz, 0.08, 9000}}));
    out.push_back(tick_click());                                                               // 5: the click
    out.push_back(marked(crowd(0xC0A1u), CROWD_MARK_HZ, 20000));                               // 6: crowd, left
    out.push_back(marked(crowd(0xC0A2u), CROWD_MARK_HZ, 20000));                               // 7: crowd, right
    out.push_back(call(11025, 0.5, {170, 200, 150}, 0xA1000u));                                // 8: continue
    out.push_back(chime(22050, 0.6, {{0, 523, 1047, 0.3, 5000}, {0, 659, 1319, 0.3, 4500}, {0, 784, 1568, 0.3, 4500}}));
    out.push_back(chime(22050, 0.4, {{0, 784, 784, 0.15, 7000}, {0, 1175, 1175, 0.15, 3500}})); // 10: result
    // 11, 12: the story's result voices after the song, a win and a loss
    // (cues 0x11 and 0x12), marked as the cues the battle times are.
    out.push_back(marked(call(22050, 0.7, {180, 220, 260, 300}, 0xA1001u), CUE_MARK_HZ, 7000));
    out.push_back(marked(call(22050, 0.7, {200, 170, 150, 120}, 0xA1002u), CUE_MARK_HZ, 7000));
    out.push_back(chime(22050, 0.45, {{0, 330, 300, 0.1, 9000}, {0.16, 262, 220, 0.15, 9000}})); // 13: miss
    out.push_back(chime(22050, 0.25, {{0, 1175, 1175, 0.05, 7000}, {0.07, 784, 784, 0.06, 7000}})); // 14: back
    out.push_back(chime(22050, 0.6, {{0, 523, 523, 0.08, 6000}, {0.09, 659, 659, 0.08, 6000}, {0.18, 784, 784, 0.08, 6000},
                                     {0.27, 1047, 1047, 0.2, 7000}}));                         // 15: level up
    out.push_back(chime(22050, 0.3, {{0, 880, 880, 0.05, 7000}, {0.09, 659, 659, 0.08, 7000}})); // 16: pause
    out.push_back(chime(22050, 0.25, {{0, 784, 784, 0.05, 7000}, {0.07, 1175, 1175, 0.06, 7000}})); // 17: confirm
    out.push_back(marked(call(22050, 0.6, {160, 160, 240}, 0xA1003u), CUE_MARK_HZ, 7000));     // 18: the lead-in
    // 19..28: the reactions to a combo, rising with its level.
    for (int k = 0; k < 10; k++)
        out.push_back(marked(call(22050, 0.3, {150.0 + 12 * k, 190.0 + 15 * k}, 0xA1100u + static_cast<std::uint32_t>(k)),
                             CUE_MARK_HZ, 7000));
    // 29..: each dancer's victory call.
    for (int d = 0; d < SD_DANCERS; d++)
        out.push_back(call(11025, 0.45, {140.0 + 9 * d, 210.0 + 9 * d, 170.0 + 9 * d}, 0xA1200u + static_cast<std::uint32_t>(d)));
    // Then the rules' own voices: a landed attack, the player's and the
    // CPU's, and a signature move.
    for (std::size_t k = 0; k < sizeof RULE_VOICES / sizeof RULE_VOICES[0]; k++)
        out.push_back(marked(call(22050, 0.4, {RULE_VOICES[k].low, RULE_VOICES[k].high},
                                  0xA1300u + static_cast<std::uint32_t>(k)),
                             CUE_MARK_HZ, 7000));
    return out;
}

std::vector<sd_cue> sd_round_cues()
{
    std::vector<sd_cue> cues;
    for (int k = 0; k < 5; k++)
        cues.push_back({static_cast<std::uint16_t>(k), k, 110, 64});
    cues.push_back({SD_CLICK_CUE, 5, 127, 64});
    cues.push_back({12, 6, 127, 24});
    cues.push_back({13, 7, 127, 104});
    static const round_sound ONE[] = {{14, 127}, {15, 110}, {16, 110}, {17, 127}, {18, 127}, {21, 110},
                                      {31, 110}, {32, 120}, {35, 110}, {36, 110}, {SD_LEADIN_CUE, 127}};
    for (std::size_t k = 0; k < sizeof ONE / sizeof ONE[0]; k++)
        cues.push_back({ONE[k].id, 8 + static_cast<int>(k), ONE[k].volume, 64});
    for (int k = 0; k < 10; k++)
        cues.push_back({static_cast<std::uint16_t>(0x200 + k), 19 + k, 120, 64});
    for (int d = 0; d < SD_DANCERS; d++)
        cues.push_back({static_cast<std::uint16_t>(0x300 + d), 29 + d, 127, 64});
    for (std::size_t k = 0; k < sizeof RULE_VOICES / sizeof RULE_VOICES[0]; k++)
        cues.push_back({RULE_VOICES[k].id, 29 + SD_DANCERS + static_cast<int>(k), 120, 64});
    return cues;
}

std::vector<sd_voice> sd_announcer_call_voices()
{
    std::vector<sd_voice> out;
    for (int d = 0; d < SD_DANCERS; d++)
        for (int p = 0; p < 2; p++) {
            // One syllable a letter of the code, the pitch from the letter;
            // the call as player two falls at its end.
            std::vector<double> pitches;
            for (const char *c = SD_DANCER_CODES[d]; *c; c++)
                pitches.push_back(110 + 4.0 * (*c - 'A'));
            if (p)
                pitches.push_back(100);
            out.push_back(call(11025, 0.35, pitches, 0xA0000u + static_cast<std::uint32_t>(2 * d + p)));
        }
    out.push_back(call(11025, 0.4, {150, 190, 120}, 0xA0F0u));
    return out;
}

std::vector<sd_cue> sd_announcer_call_cues()
{
    std::vector<sd_cue> cues;
    for (int d = 0; d < SD_DANCERS; d++)
        for (int p = 0; p < 2; p++)
            cues.push_back({sd_announce_cue(d, p), 2 * d + p, 127, 64});
    cues.push_back({SD_VERSUS_CUE, 2 * SD_DANCERS, 127, 64});
    return cues;
}

std::vector<sd_voice> sd_menu_voices()
{
    std::vector<sd_voice> out;
    static const double HZ[4][2] = {{880, 880}, {660, 990}, {700, 350}, {1500, 1500}};
    static const double LEN[4] = {0.06, 0.18, 0.15, 0.03};
    for (int k = 0; k < 4; k++) {
        sd_voice v = voice(22050, LEN[k], -1);
        double phase = 0;
        for (std::size_t i = 0; i < v.pcm.size(); i++) {
            const double t = static_cast<double>(i) / 22050, f = t / LEN[k];
            phase += TAU * (HZ[k][0] + (HZ[k][1] - HZ[k][0]) * f) / 22050;
            v.pcm[i] = clamp16(10000 * std::sin(phase) * (1 - f));
        }
        out.push_back(v);
    }
    return out;
}

std::vector<sd_cue> sd_menu_cues()
{
    // The front end's cues: cursor, confirm, cancel, tick and two more.
    return {{256, 0, 110, 64}, {257, 1, 120, 64}, {258, 2, 120, 64}, {259, 3, 100, 64}, {31, 1, 127, 64}, {36, 2, 127, 64}};
}
