// Synthesised sounds: decaying, gliding sine partials with filtered noise at
// 22050 Hz, a band-passed noise clap, and the banks built from them.
#include "audio/synth.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/audio_file.h"
#include "codec/vdat.h"
#include "extract/engine_file.h"
#include "util/log.h"
#include "util/mem.h"
#include "util/safe_path.h"

namespace {

// Synthesises short sounds and gathers them, together with sounds loaded from files, into banks.
// make mixes gliding sines and noise, make_clap shapes noise into a clap, and each hands its
// buffer to a clip that add_cue ties to a cue number. The announcer bank takes listed files first
// and synthesises only the cues they leave open. The noise generator is shared by the whole file:
// it is reseeded before a bank or click is synthesised so that results repeat, and two builds must
// not run at once.
constexpr int MAX_PARTIALS = 8;
constexpr int MAX_LISTED = 64;
// Sizes both ANNOUNCER_SOUNDS and the announcer bank. Set higher than the number of rows, it would
// leave zeroed rows that are still synthesised.
constexpr int SYNTH_SOUNDS = 14;
constexpr std::uint32_t NOISE_SEED = 625341585u;
constexpr int CLAP_FRAMES = 6615; // 0.3 s
constexpr int CLAP_CUE = 8;

// The noise generator, carried from sound to sound within one bank build.
std::uint32_t lcg;

// A linear congruential generator that relies on 32-bit wraparound. Its low bits repeat soonest,
// so the top 24 are kept: 0 gives -1, 8388608 gives 0 and 16777215 stays just under 1.
double noise_step()
{
    lcg = lcg * 1664525u + 1013904223u;
    return (lcg >> 8) * 0x1p-23 - 1.0;
}

// A row with noise 0 draws nothing from the generator, and its noise_decay is then never divided
// by.
struct sound_desc {
    std::uint16_t cue;
    const char *name;
    double duration;
    double noise, noise_decay;
    const velk_partial *partials;
    int count;
};

// Used by both the menu and the announcer table, so a change here is heard in both.
constexpr velk_partial CONFIRM[] = {
    {0, 784, 784, 0.05, 0.3}, {0, 1568, 1568, 0.03, 0.06}, {0.07, 1175, 1175, 0.08, 0.32}, {0.07, 2350, 2350, 0.04, 0.06}};
constexpr velk_partial MOVE[] = {{0, 1047, 1047, 0.012, 0.32}, {0, 2094, 2094, 0.006, 0.08}};
constexpr velk_partial SHUT[] = {{0, 120, 50, 0.12, 0.55}, {0, 240, 100, 0.05, 0.15}};
constexpr velk_partial SHAKE[] = {{0, 140, 45, 0.18, 0.55}, {0, 280, 90, 0.07, 0.15}, {0.01, 330, 330, 0.2, 0.06}};
constexpr velk_partial BACK[] = {
    {0, 1175, 1175, 0.05, 0.26}, {0, 2350, 2350, 0.03, 0.05}, {0.07, 784, 784, 0.08, 0.28}, {0.07, 1568, 1568, 0.04, 0.05}};

// Five single tones near C5, D5, E5, G5 and A5, one for each of cues 0 to 4.
constexpr velk_partial SCALE0[] = {{0, 523, 523, 0.08, 0.3}};
constexpr velk_partial SCALE1[] = {{0, 587, 587, 0.08, 0.3}};
constexpr velk_partial SCALE2[] = {{0, 659, 659, 0.08, 0.3}};
constexpr velk_partial SCALE3[] = {{0, 784, 784, 0.08, 0.3}};
constexpr velk_partial SCALE4[] = {{0, 880, 880, 0.08, 0.3}};
// The glide is geometric: halfway through the sound the first partial is at sqrt(523 * 1047),
// about 740 Hz.
constexpr velk_partial HEAT[] = {
    {0, 523, 1047, 0.4, 0.16}, {0, 659, 1319, 0.4, 0.14}, {0, 784, 1568, 0.4, 0.14}, {0, 1047, 2093, 0.25, 0.05}};
constexpr velk_partial RESULT_OTHER[] = {{0, 784, 784, 0.2, 0.2}, {0, 1175, 1175, 0.2, 0.1}};
constexpr velk_partial RESULT_AHEAD[] = {{0, 523, 523, 0.12, 0.2},    {0.11, 659, 659, 0.12, 0.2},
                                         {0.22, 784, 784, 0.12, 0.2}, {0.33, 1047, 1047, 0.6, 0.22},
                                         {0.33, 659, 659, 0.6, 0.1},  {0.33, 784, 784, 0.6, 0.1}};
constexpr velk_partial RESULT_BEHIND[] = {
    {0, 392, 392, 0.15, 0.22}, {0.15, 370, 370, 0.15, 0.22}, {0.3, 349, 349, 0.15, 0.22}, {0.45, 330, 320, 0.7, 0.24}};
constexpr velk_partial MISS[] = {
    {0, 330, 300, 0.12, 0.3}, {0, 660, 600, 0.06, 0.06}, {0.16, 262, 220, 0.25, 0.3}, {0.16, 524, 440, 0.1, 0.06}};
constexpr velk_partial LEVEL_UP[] = {{0, 523, 523, 0.1, 0.22},
                                     {0.09, 659, 659, 0.1, 0.22},
                                     {0.18, 784, 784, 0.1, 0.22},
                                     {0.27, 1047, 1047, 0.45, 0.26},
                                     {0.27, 2093, 2093, 0.2, 0.05}};
constexpr velk_partial PAUSE[] = {{0, 880, 880, 0.06, 0.28}, {0.09, 659, 659, 0.12, 0.28}};

// Gives the pointer and the count together, so a row cannot disagree with its array. It works on
// arrays only; a pointer would give a wrong count.
#define PARTIALS(a) a, static_cast<int>(sizeof(a) / sizeof(a[0]))

const sound_desc MENU_SOUNDS[] = {
    {256, "ui_confirm", 0.3, 0, 0, PARTIALS(CONFIRM)},
    {257, "ui_move", 0.06, 0, 0, PARTIALS(MOVE)},
    {258, "ui_shut", 0.55, 0.35, 0.03, PARTIALS(SHUT)},
    {259, "ui_shake", 0.8, 0.4, 0.05, PARTIALS(SHAKE)},
    {31, "ui_back", 0.3, 0, 0, PARTIALS(BACK)},
    {36, "ui_confirm_menu", 0.3, 0, 0, PARTIALS(CONFIRM)},
};

// The order matters for noise: heat is the one row here that draws it, so it moves the generator
// on before the clap is made.
const sound_desc ANNOUNCER_SOUNDS[SYNTH_SOUNDS] = {
    {0, "scale_0", 0.2, 0, 0, PARTIALS(SCALE0)},
    {1, "scale_1", 0.2, 0, 0, PARTIALS(SCALE1)},
    {2, "scale_2", 0.2, 0, 0, PARTIALS(SCALE2)},
    {3, "scale_3", 0.2, 0, 0, PARTIALS(SCALE3)},
    {4, "scale_4", 0.2, 0, 0, PARTIALS(SCALE4)},
    {15, "heat", 1.0, 0.2, 0.15, PARTIALS(HEAT)},
    {16, "result_other", 0.5, 0, 0, PARTIALS(RESULT_OTHER)},
    {17, "result_ahead", 1.2, 0, 0, PARTIALS(RESULT_AHEAD)},
    {18, "result_behind", 1.4, 0, 0, PARTIALS(RESULT_BEHIND)},
    {21, "miss", 0.6, 0, 0, PARTIALS(MISS)},
    {31, "menu_back", 0.3, 0, 0, PARTIALS(BACK)},
    {32, "level_up", 1.0, 0, 0, PARTIALS(LEVEL_UP)},
    {35, "pause", 0.4, 0, 0, PARTIALS(PAUSE)},
    {36, "menu_confirm", 0.3, 0, 0, PARTIALS(CONFIRM)},
};

#undef PARTIALS

std::int16_t to_sample(double value)
{
    value = value < -0.98 ? -0.98 : value > 0.98 ? 0.98 : value;
    return static_cast<std::int16_t>(std::nearbyint(value * 32767));
}

// The clip takes over pcm without copying it; a name too long for the field is cut.
void set_clip(velk_sound_clip *clip, const char *name, std::int16_t *pcm, std::int32_t frames, std::int32_t rate)
{
    *clip = velk_sound_clip{};
    snprintf(clip->name, sizeof clip->name, "%s", name);
    clip->pcm = pcm;
    clip->frames = frames;
    clip->rate = rate;
    clip->loop = -1;
    clip->kind = VELK_CLIP_PCM;
}

// Synthesises one sound into a clip: the partials' sines under their decays
// (with a 2 ms attack), filtered noise, a fade over the last 64 samples.
int make(velk_sound_clip *clip, const char *name, const velk_partial *partials, int count, double duration,
         double noise, double noise_decay)
{
    const auto n = static_cast<std::int32_t>(duration * VELK_SYNTH_RATE);
    auto *pcm = static_cast<std::int16_t *>(velk_alloc(static_cast<std::size_t>(n > 0 ? n : 1) * 2));
    if (!pcm)
        return 0;
    // Keeps the index within phase; partials after the eighth are dropped.
    if (count > MAX_PARTIALS)
        count = MAX_PARTIALS;
    double phase[MAX_PARTIALS] = {};
    double filtered = 0;
    for (std::int32_t i = 0; i < n; i++) {
        const double t = static_cast<double>(i) / VELK_SYNTH_RATE;
        double value = 0;
        for (int k = 0; k < count; k++) {
            const velk_partial &p = partials[k];
            if (t < p.start)
                continue;
            // The glide spans the whole sound, not the partial's own life, so a late partial
            // enters partway. In MISS the one from 262 to 220 starts at 0.16 of 0.6 s, already
            // down at about 250 Hz.
            const double freq = p.f0 * std::pow(p.f1 / p.f0, t / duration);
            // Summing phase steps keeps the wave unbroken while the frequency changes, which the
            // sine of freq * t would not.
            phase[k] += freq * 2 * M_PI / VELK_SYNTH_RATE;
            const double since = t - p.start;
            const double attack = since < 0.002 ? since / 0.002 : 1.0;
            value += p.amplitude * attack * std::exp(-since / p.decay) * std::sin(phase[k]);
        }
        if (noise > 0) {
            // A one-pole low-pass: each sample moves 18% of the way towards the new noise value.
            filtered += 0.18 * (noise_step() - filtered);
            value += noise * std::exp(-t / noise_decay) * filtered * 3;
        }
        // Falls from 63/64 to 1/64 on the last sample, so the sound ends near zero without a
        // click.
        if (n < i + 64)
            value *= static_cast<double>(n - i) / 64;
        pcm[i] = to_sample(value);
    }
    set_clip(clip, name, pcm, n, VELK_SYNTH_RATE);
    return 1;
}

// Three bursts of band-passed noise 9 ms apart with a longer tail, levelled
// on its first 40 ms and softly saturated.
int make_clap(velk_sound_clip *clip)
{
    // Static to keep 52920 bytes off the stack. All calls share it, so they must not overlap.
    static double raw[CLAP_FRAMES];
    auto *pcm = static_cast<std::int16_t *>(velk_alloc(CLAP_FRAMES * 2));
    if (!pcm)
        return 0;
    // This is 2 * sin(pi * 1500 / 22050), so it has to be worked out again if the rate changes.
    const double f = 0.42418130283107336; // a band-pass at 1500 Hz
    double low = 0, band = 0;
    for (int i = 0; i < CLAP_FRAMES; i++) {
        const double t = static_cast<double>(i) / VELK_SYNTH_RATE;
        // At 0.010 s k is 1 and the envelope is exp(-0.001 / 0.006), about 0.85. From 0.018 s the
        // third burst decays more slowly and forms the tail.
        const int k = t < 0.009 ? 0 : t < 0.018 ? 1 : 2;
        const double envelope = t < 0.018 ? std::exp(-(t - 0.009 * k) / 0.006) : std::exp(-(t - 0.018) / 0.035);
        const double r = noise_step();
        // A state-variable filter: low is updated before band, which uses the new value, and 0.9
        // is the damping.
        low += f * band;
        band += f * (r - low - 0.9 * band);
        raw[i] = envelope * band;
    }
    double squares = 0;
    for (int i = 0; i < 882; i++)
        squares += raw[i] * raw[i];
    // Brings the root mean square of the first 882 samples to 5500; pure silence gets 0 instead of
    // a division by zero.
    const double g = squares != 0 ? 5500 / std::sqrt(squares / 882) : 0;
    for (int i = 0; i < CLAP_FRAMES; i++) {
        const double fade = i > 6551 ? static_cast<double>(CLAP_FRAMES - i) / 64 : 1.0;
        // Quiet samples pass almost unchanged while loud ones bend to stay under 24000: 5500
        // becomes about 5406, and 24000 about 18278.
        pcm[i] = static_cast<std::int16_t>(std::rint(std::tanh(raw[i] * g * fade / 24000) * 24000));
    }
    set_clip(clip, "clap", pcm, CLAP_FRAMES, VELK_SYNTH_RATE);
    return 1;
}

void add_cue(velk_sound_bank *bank, std::uint16_t id, std::int32_t clip, std::uint32_t rate, std::int32_t volume)
{
    // Appends without a bounds check, so the count passed to alloc_bank has to cover each cue
    // added.
    velk_sound_cue &c = bank->cues[bank->cue_count++];
    c = velk_sound_cue{};
    c.id = id;
    c.clip = clip;
    c.rate = rate;
    c.volume = volume;
    c.mix = VELK_MIX_UNITY;
    c.tone_pan = VELK_PAN_CENTRE;
    c.program_pan = VELK_PAN_CENTRE;
}

bool has_cue(const velk_sound_bank *bank, std::uint16_t id)
{
    for (std::int32_t i = 0; i < bank->cue_count; i++)
        if (bank->cues[i].id == id)
            return true;
    return false;
}

int make_into(velk_sound_bank *bank, const sound_desc &d, std::int32_t volume)
{
    if (!make(&bank->clips[bank->clip_count], d.name, d.partials, d.count, d.duration, d.noise, d.noise_decay))
        return 0;
    // The cue stores the clip's index, so it is added before clip_count moves on. After a failed
    // sound neither count has changed.
    add_cue(bank, d.cue, bank->clip_count, VELK_SYNTH_RATE, volume);
    bank->clip_count++;
    return 1;
}

bool alloc_bank(velk_sound_bank *bank, int n)
{
    *bank = velk_sound_bank{};
    bank->clips = static_cast<velk_sound_clip *>(velk_calloc(static_cast<std::size_t>(n), sizeof(velk_sound_clip)));
    bank->cues = static_cast<velk_sound_cue *>(velk_calloc(static_cast<std::size_t>(n), sizeof(velk_sound_cue)));
    return bank->clips && bank->cues;
}

int fail(velk_sound_bank *bank)
{
    velk_sound_bank_free(bank);
    return 0;
}

struct listed_sound {
    std::uint16_t cue;
    std::int32_t volume;
    char path[1100];
};

// The rows of the list's "sounds" table (cue, file, volume), at most 64;
// each file joined to the list's folder. Returns how many were taken.
int read_list(const char *list, listed_sound *out)
{
    if (!list)
        return 0;
    char err[300] = "";
    vdat_file *f = vdat_load(list, err, sizeof err);
    if (!f) {
        if (err[0])
            velk_log("sound: %s", err);
        return 0;
    }
    const int s = vdat_section(f, "sounds");
    // A list without this table, or with another number of columns, counts as empty, so
    // synthesised sounds take over.
    int rows = s >= 0 && vdat_columns(f, s) == 3 ? vdat_rows(f, s) : 0;
    if (rows > MAX_LISTED)
        rows = MAX_LISTED;
    const char *slash = strrchr(list, '/');
    // A list named without a folder gives "./file"; one in the root has length 0 and gives
    // "/file".
    const int folder_len = slash ? static_cast<int>(slash - list) : 1;
    const char *folder = slash ? list : ".";
    int n = 0;
    for (int r = 0; r < rows; r++) {
        char cue[16], file[512], volume[16] = "";
        if (!vdat_row_text(f, s, r, 0, cue, sizeof cue) || !vdat_row_text(f, s, r, 1, file, sizeof file))
            continue;
        vdat_row_text(f, s, r, 2, volume, sizeof volume);
        // The list names files beside it: nothing it names may leave its folder.
        if (!velk_safe_relative_name(file)) {
            velk_log("sound: %s: %s is not a file name inside its folder", list, file);
            continue;
        }
        listed_sound &l = out[n++];
        // Base 0 also accepts hexadecimal and octal: 0x100 is 256 and 010 is 8.
        l.cue = static_cast<std::uint16_t>(strtol(cue, nullptr, 0));
        l.volume = volume[0] ? static_cast<std::int32_t>(strtol(volume, nullptr, 0)) : 100;
        snprintf(l.path, sizeof l.path, "%.*s/%s", folder_len, folder, file);
    }
    vdat_free(f);
    return n;
}

// A listed file as a mono clip: (left + right) / 2 of its stereo decode.
// 0 when it does not decode (or holds nothing) or memory fails; *bad tells which.
int load_listed(velk_sound_clip *clip, const listed_sound &l, bool *bad)
{
    std::int16_t *stereo = nullptr;
    std::uint32_t frames = 0, rate = 0;
    *bad = false;
    // Only this failure sets *bad and costs just the one row; lack of memory for the mono copy
    // fails the whole bank.
    if (!velk_audio_file_load(l.path, "sound", &stereo, &frames, &rate)) {
        *bad = true;
        return 0;
    }
    auto *mono = static_cast<std::int16_t *>(velk_alloc(static_cast<std::size_t>(frames) * 2));
    if (!mono) {
        velk_free(stereo);
        return 0;
    }
    // The sum is made in int, so two samples of 32767 do not overflow. Halves are dropped towards
    // zero: -3 / 2 is -1.
    for (std::size_t i = 0; i < frames; i++)
        mono[i] = static_cast<std::int16_t>((stereo[2 * i] + stereo[2 * i + 1]) / 2);
    velk_free(stereo);
    const char *base = strrchr(l.path, '/');
    set_clip(clip, base ? base + 1 : l.path, mono, static_cast<std::int32_t>(frames),
             static_cast<std::int32_t>(rate));
    return 1;
}

} // namespace

int velk_ui_sounds_bank(velk_sound_bank *bank)
{
    if (!bank)
        return 0;
    const int n = static_cast<int>(sizeof MENU_SOUNDS / sizeof MENU_SOUNDS[0]);
    if (!alloc_bank(bank, n))
        return fail(bank);
    lcg = NOISE_SEED;
    for (const sound_desc &d : MENU_SOUNDS)
        if (!make_into(bank, d, 100))
            return fail(bank);
    return 1;
}

int velk_announcer_fallback_bank_from(velk_sound_bank *bank, const char *list)
{
    if (!bank)
        return 0;
    // On the heap because 64 entries with 1100-byte paths exceed 70000 bytes.
    auto *listed = static_cast<listed_sound *>(velk_alloc(MAX_LISTED * sizeof(listed_sound)));
    if (!listed) {
        *bank = velk_sound_bank{};
        return 0;
    }
    const int rows = read_list(list, listed);
    // Room for the fullest case: all listed rows, all table sounds and the clap. The arrays do not
    // grow later.
    if (!alloc_bank(bank, rows + SYNTH_SOUNDS + 1)) {
        velk_free(listed);
        return fail(bank);
    }
    for (int r = 0; r < rows; r++) {
        bool bad = false;
        velk_sound_clip *clip = &bank->clips[bank->clip_count];
        // A bad file leaves clip_count alone, so the next sound reuses its slot.
        if (!load_listed(clip, listed[r], &bad)) {
            if (bad)
                continue; // the synthesised sound for its cue fills in
            velk_free(listed);
            return fail(bank);
        }
        add_cue(bank, listed[r].cue, bank->clip_count, static_cast<std::uint32_t>(clip->rate), listed[r].volume);
        bank->clip_count++;
    }
    velk_free(listed);
    lcg = NOISE_SEED;
    for (const sound_desc &d : ANNOUNCER_SOUNDS)
        if (!has_cue(bank, d.cue) && !make_into(bank, d, 100))
            return fail(bank);
    // The clap has no table row, as it is not built from partials; it also gets volume 127 instead
    // of 100.
    if (!has_cue(bank, CLAP_CUE)) {
        if (!make_clap(&bank->clips[bank->clip_count]))
            return fail(bank);
        add_cue(bank, CLAP_CUE, bank->clip_count, VELK_SYNTH_RATE, 127);
        bank->clip_count++;
    }
    return 1;
}

int velk_announcer_fallback_bank(velk_sound_bank *bank)
{
    char list[1200];
    velk_engine_file("data/sound_files.vdat", list, sizeof list);
    // An empty path goes on as null, which read_list treats as no listed files.
    return velk_announcer_fallback_bank_from(bank, list[0] ? list : nullptr);
}

std::int16_t *velk_synth_click(std::uint32_t *frames, std::uint32_t *rate)
{
    // Starting from the seed makes the click the same on each call. It can differ from the bank's
    // clap, which may follow other noise.
    lcg = NOISE_SEED;
    velk_sound_clip clip{};
    if (!make_clap(&clip))
        return nullptr;
    if (frames)
        *frames = static_cast<std::uint32_t>(clip.frames);
    if (rate)
        *rate = static_cast<std::uint32_t>(clip.rate);
    // The clip is local but its samples are not: the caller receives the velk_alloc'd buffer and
    // has to free it.
    return clip.pcm;
}
