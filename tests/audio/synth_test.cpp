// Synthesised banks: the menu sounds and the announcer's fallback sounds have
// the lengths and, by FFT, the pitches their partials give; levels stay in
// range and builds repeat exactly; the fallback bank takes listed WAVE and
// FLAC files (mixed to mono) before its own sounds and refuses names that
// leave the list's folder.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/synth.h"
#include "codec/flac_oracle.h"
#include "support/temp_dir.h"
#include "util/dirs.h"
#include "util/log.h"

namespace {

// The strongest frequency (Hz) of samples [from, to) of a clip: Hann window,
// zero-padded radix-2 FFT, parabolic interpolation around the peak bin.
double peak_hz(const velk_sound_clip &clip, double from_s, double to_s)
{
    const auto from = static_cast<std::size_t>(from_s * VELK_SYNTH_RATE);
    const auto to = std::min<std::size_t>(static_cast<std::size_t>(to_s * VELK_SYNTH_RATE), clip.frames);
    const std::size_t n = 32768;
    std::vector<std::complex<double>> x(n);
    for (std::size_t i = from; i < to; i++) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * (i - from) / (to - from - 1));
        x[i - from] = clip.pcm[i] * w;
    }
    for (std::size_t i = 1, j = 0; i < n; i++) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> wl = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (std::size_t k = 0; k < len / 2; k++) {
                const std::complex<double> u = x[i + k], v = x[i + k + len / 2] * w;
                x[i + k] = u + v;
                x[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
    std::size_t best = 1;
    for (std::size_t k = 1; k < n / 2 - 1; k++)
        if (std::abs(x[k]) > std::abs(x[best]))
            best = k;
    const double a = std::abs(x[best - 1]), b = std::abs(x[best]), c = std::abs(x[best + 1]);
    const double shift = 0.5 * (a - c) / (a - 2 * b + c);
    return (best + shift) * VELK_SYNTH_RATE / n;
}

const velk_sound_clip *clip_named(const velk_sound_bank &bank, const char *name)
{
    for (int i = 0; i < bank.clip_count; i++)
        if (strcmp(bank.clips[i].name, name) == 0)
            return &bank.clips[i];
    return nullptr;
}

const velk_sound_cue *cue_of(const velk_sound_bank &bank, int id)
{
    for (int i = 0; i < bank.cue_count; i++)
        if (bank.cues[i].id == id)
            return &bank.cues[i];
    return nullptr;
}

struct pitch_case {
    const char *name;
    double from, to, hz;
};

void expect_pitches(const velk_sound_bank &bank, std::initializer_list<pitch_case> cases)
{
    for (const pitch_case &p : cases) {
        const velk_sound_clip *c = clip_named(bank, p.name);
        ASSERT_NE(c, nullptr) << p.name;
        EXPECT_NEAR(peak_hz(*c, p.from, p.to), p.hz, p.hz * 0.01) << p.name << " " << p.from << "-" << p.to;
    }
}

// Every synthesised clip: mono PCM at 22050 Hz held by the clip, a one-shot,
// clipped at 0.98 of full scale, faded out over its last 64 samples.
void expect_synth_clip(const velk_sound_clip &c)
{
    EXPECT_EQ(c.rate, 22050) << c.name;
    EXPECT_EQ(c.loop, -1) << c.name;
    EXPECT_EQ(c.kind, VELK_CLIP_PCM) << c.name;
    EXPECT_EQ(c.data, nullptr) << c.name;
    ASSERT_NE(c.pcm, nullptr) << c.name;
    int peak = 0;
    for (int i = 0; i < c.frames; i++)
        peak = std::max(peak, std::abs(static_cast<int>(c.pcm[i])));
    EXPECT_LE(peak, 32112) << c.name;
    EXPECT_GT(peak, 1000) << c.name;
    EXPECT_LE(std::abs(c.pcm[c.frames - 1]), 32767 / 64 + 1) << c.name;
}

TEST(SynthBanks, MenuSounds)
{
    velk_sound_bank bank;
    ASSERT_EQ(velk_ui_sounds_bank(&bank), 1);
    ASSERT_EQ(bank.clip_count, 6);
    ASSERT_EQ(bank.cue_count, 6);
    const struct {
        const char *name;
        int cue, frames;
    } sounds[] = {{"ui_confirm", 256, 6615}, {"ui_move", 257, 1323},      {"ui_shut", 258, 12127},
                  {"ui_shake", 259, 17640},  {"ui_back", 31, 6615}, {"ui_confirm_menu", 36, 6615}};
    for (int i = 0; i < 6; i++) {
        EXPECT_STREQ(bank.clips[i].name, sounds[i].name);
        EXPECT_EQ(bank.clips[i].frames, sounds[i].frames) << sounds[i].name;
        const velk_sound_cue &q = bank.cues[i];
        EXPECT_EQ(q.id, sounds[i].cue);
        EXPECT_EQ(q.clip, i);
        EXPECT_EQ(q.rate, 22050u);
        EXPECT_EQ(q.volume, 100);
        EXPECT_EQ(q.bank, 0);
        EXPECT_EQ(q.mix, 2048383);
        EXPECT_EQ(q.tone_pan, 64);
        EXPECT_EQ(q.program_pan, 64);
        expect_synth_clip(bank.clips[i]);
    }
    expect_pitches(bank, {{"ui_move", 0, 0.06, 1047},
                          {"ui_confirm", 0, 0.069, 784},
                          {"ui_confirm", 0.075, 0.3, 1175},
                          {"ui_back", 0, 0.069, 1175},
                          {"ui_back", 0.075, 0.3, 784}});
    // The two confirmation sounds are the same sound.
    EXPECT_EQ(memcmp(bank.clips[0].pcm, bank.clips[5].pcm, 6615 * 2), 0);

    // The noise is re-seeded for every build: the same samples again.
    velk_sound_bank again;
    ASSERT_EQ(velk_ui_sounds_bank(&again), 1);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(memcmp(bank.clips[i].pcm, again.clips[i].pcm, static_cast<std::size_t>(bank.clips[i].frames) * 2),
                  0)
            << bank.clips[i].name;
    velk_sound_bank_free(&again);
    velk_sound_bank_free(&bank);
    EXPECT_EQ(bank.clips, nullptr);
}

const int FALLBACK_CUES[] = {0, 1, 2, 3, 4, 15, 16, 17, 18, 21, 31, 32, 35, 36, 8};

TEST(SynthBanks, FallbackWithoutAList)
{
    velk_sound_bank bank;
    ASSERT_EQ(velk_announcer_fallback_bank_from(&bank, nullptr), 1);
    ASSERT_EQ(bank.clip_count, 15);
    ASSERT_EQ(bank.cue_count, 15);
    for (int i = 0; i < 15; i++) {
        EXPECT_EQ(bank.cues[i].id, FALLBACK_CUES[i]);
        EXPECT_EQ(bank.cues[i].clip, i);
        EXPECT_EQ(bank.cues[i].volume, FALLBACK_CUES[i] == 8 ? 127 : 100);
        expect_synth_clip(bank.clips[i]);
    }
    expect_pitches(bank, {{"scale_0", 0, 0.2, 523},
                          {"scale_1", 0, 0.2, 587},
                          {"scale_2", 0, 0.2, 659},
                          {"scale_3", 0, 0.2, 784},
                          {"scale_4", 0, 0.2, 880},
                          {"pause", 0, 0.089, 880},
                          {"pause", 0.15, 0.4, 659},
                          {"result_other", 0, 0.5, 784},
                          {"level_up", 0.3, 1.0, 1047}});
    // "heat" glides an octave up over its second: 523 x 2^t.
    const velk_sound_clip *heat = clip_named(bank, "heat");
    ASSERT_NE(heat, nullptr);
    EXPECT_EQ(heat->frames, 22050);
    EXPECT_NEAR(peak_hz(*heat, 0.1, 0.2), 523 * std::pow(2.0, 0.15), 12);
    EXPECT_NEAR(peak_hz(*heat, 0.6, 0.7), 523 * std::pow(2.0, 0.65), 18);

    // The clap: 0.3 s of noise bursts around 1500 Hz, levelled on its first
    // 40 ms near 5500 RMS and softly saturated below 24000.
    const velk_sound_clip *clap = clip_named(bank, "clap");
    ASSERT_NE(clap, nullptr);
    EXPECT_EQ(clap->frames, 6615);
    double squares = 0;
    int peak = 0;
    for (int i = 0; i < clap->frames; i++) {
        if (i < 882)
            squares += static_cast<double>(clap->pcm[i]) * clap->pcm[i];
        peak = std::max(peak, std::abs(static_cast<int>(clap->pcm[i])));
    }
    EXPECT_NEAR(std::sqrt(squares / 882), 5500, 800);
    EXPECT_LT(peak, 24000);
    const double centre = peak_hz(*clap, 0, 0.1);
    EXPECT_GT(centre, 1000);
    EXPECT_LT(centre, 2200);

    // Built again (the engine's list is absent from its data tree): the same.
    velk_sound_bank again;
    ASSERT_EQ(velk_announcer_fallback_bank(&again), 1);
    ASSERT_EQ(again.clip_count, 15);
    for (int i = 0; i < 15; i++)
        EXPECT_EQ(memcmp(bank.clips[i].pcm, again.clips[i].pcm, static_cast<std::size_t>(bank.clips[i].frames) * 2),
                  0)
            << bank.clips[i].name;
    velk_sound_bank_free(&again);
    velk_sound_bank_free(&bank);
}

// Golden samples of three sounds, one of each kind of synthesis: filtered
// noise under a falling glide (ui_shut, the first noise of the menu bank),
// an octave glide of four partials (heat) and the band-passed noise clap,
// whose noise continues the generator from the sounds built before it. A
// change to the noise generator, the filters, the glide or the levelling
// moves them; VELK_REBASELINE=1 prints the table anew.
TEST(SynthBanks, GoldenSamples)
{
    struct golden {
        const char *name;
        int at[6];
        std::int16_t want[6];
    };
    const golden table[] = {
        {"ui_shut", {0, 40, 300, 2000, 6000, 12000}, {4770, 21138, -8427, 7360, -61, -180}},
        {"heat", {0, 40, 300, 2000, 9000, 21000}, {2726, 6186, 1396, -1679, -3085, -339}},
        {"clap", {0, 40, 300, 700, 2000, 6000}, {-408, 3914, 8661, 1480, 348, 9}},
    };
    velk_sound_bank menu, fallback;
    ASSERT_EQ(velk_ui_sounds_bank(&menu), 1);
    ASSERT_EQ(velk_announcer_fallback_bank_from(&fallback, nullptr), 1);
    const bool rebaseline = getenv("VELK_REBASELINE") && strcmp(getenv("VELK_REBASELINE"), "1") == 0;
    for (const golden &g : table) {
        const velk_sound_clip *c = clip_named(menu, g.name);
        if (!c)
            c = clip_named(fallback, g.name);
        ASSERT_NE(c, nullptr) << g.name;
        std::string line = std::string("{\"") + g.name + "\", {";
        for (int i = 0; i < 6; i++) {
            ASSERT_LT(g.at[i], c->frames) << g.name;
            line += (i ? ", " : "") + std::to_string(g.at[i]);
        }
        line += "}, {";
        for (int i = 0; i < 6; i++) {
            line += (i ? ", " : "") + std::to_string(c->pcm[g.at[i]]);
            if (!rebaseline) {
                EXPECT_EQ(c->pcm[g.at[i]], g.want[i]) << g.name << " sample " << g.at[i];
            }
        }
        if (rebaseline)
            std::printf("        %s}},\n", line.c_str());
    }
    velk_sound_bank_free(&menu);
    velk_sound_bank_free(&fallback);
}

bool logged(const std::string &text)
{
    for (std::uint32_t i = velk_log_count(), n = 0; i > 0 && n < 20; i--, n++) {
        char line[VELK_LOG_LINE_SIZE];
        int level;
        if (velk_log_get(i - 1, line, sizeof line, &level) && std::string(line).find(text) != std::string::npos)
            return true;
    }
    return false;
}

TEST(SynthBanks, FallbackWithListedFiles)
{
    velk_temp_dir dir;
    ASSERT_EQ(velk_make_dirs(dir.file("data/sub").c_str()), 1);
    // A stereo WAVE for cue 15, a mono FLAC (by the flac tool) for cue 8, a
    // missing file for cue 021 (octal 17), a name that leaves the folder.
    ASSERT_TRUE(flac_oracle::write_wav(dir.file("data/heat.wav"), {1000, 3001, -5, -2, 7, 8}, 2, 16000));
    ASSERT_TRUE(flac_oracle::write_wav(dir.file("data/tone.wav"), {1, 2, 3}, 1, 8000));
    ASSERT_TRUE(flac_oracle::write_wav(dir.file("data/sub/clap.wav"), {100, -100, 200, -200, 300}, 1, 11025));
    ASSERT_EQ(flac_oracle::run("flac -s -f -o '" + dir.file("data/sub/clap.flac") + "' '" +
                               dir.file("data/sub/clap.wav") + "'"),
              0);
    ASSERT_TRUE(flac_oracle::write_wav(dir.file("escape.wav"), {1, 2}, 1, 8000));
    const std::string list = dir.file("data/sound_files.vdat");
    const char text[] = "[sounds: cue file volume]\n"
                        "15 heat.wav 90\n"
                        "0x08 sub/clap.flac \"\"\n"
                        "021 nothing.wav 50\n"
                        "99 ../escape.wav 100\n"
                        "3 tone.wav 0x10\n";
    ASSERT_TRUE(flac_oracle::write_file(list, text, sizeof text - 1));

    velk_sound_bank bank;
    ASSERT_EQ(velk_announcer_fallback_bank_from(&bank, list.c_str()), 1);
    EXPECT_TRUE(logged("sound: " + dir.file("data/nothing.wav") + ": the sound file is missing"));
    EXPECT_TRUE(logged("../escape.wav"));
    // Three listed, then the 12 synthesised sounds whose cues they leave; no clap.
    ASSERT_EQ(bank.clip_count, 15);
    EXPECT_STREQ(bank.clips[0].name, "heat.wav");
    EXPECT_EQ(bank.clips[0].rate, 16000);
    ASSERT_EQ(bank.clips[0].frames, 3);
    EXPECT_EQ(bank.clips[0].pcm[0], 2000); // (1000 + 3001) / 2
    EXPECT_EQ(bank.clips[0].pcm[1], -3);   // (-5 - 2) / 2, toward zero
    EXPECT_EQ(bank.clips[0].loop, -1);
    EXPECT_EQ(cue_of(bank, 15)->volume, 90);
    EXPECT_EQ(cue_of(bank, 15)->rate, 16000u);
    EXPECT_EQ(cue_of(bank, 15)->clip, 0);
    EXPECT_STREQ(bank.clips[1].name, "clap.flac");
    EXPECT_EQ(bank.clips[1].rate, 11025);
    ASSERT_EQ(bank.clips[1].frames, 5);
    EXPECT_EQ(bank.clips[1].pcm[4], 300);
    EXPECT_EQ(cue_of(bank, 8)->volume, 100);
    EXPECT_EQ(cue_of(bank, 3)->volume, 16);
    EXPECT_STREQ(bank.clips[cue_of(bank, 3)->clip].name, "tone.wav");
    EXPECT_STREQ(bank.clips[cue_of(bank, 17)->clip].name, "result_ahead");
    EXPECT_EQ(cue_of(bank, 99), nullptr);
    EXPECT_EQ(clip_named(bank, "heat"), nullptr);
    EXPECT_EQ(clip_named(bank, "clap"), nullptr);
    velk_sound_bank_free(&bank);

    // A "sounds" section of 2 or 4 columns is no list at all.
    for (const char *bad : {"[sounds: cue file]\n15 heat.wav\n", "[sounds: cue file volume x]\n15 heat.wav 90 1\n"}) {
        ASSERT_TRUE(flac_oracle::write_file(list, bad, strlen(bad)));
        ASSERT_EQ(velk_announcer_fallback_bank_from(&bank, list.c_str()), 1);
        EXPECT_EQ(bank.clip_count, 15);
        EXPECT_NE(clip_named(bank, "heat"), nullptr);
        EXPECT_NE(clip_named(bank, "clap"), nullptr);
        velk_sound_bank_free(&bank);
    }
}

} // namespace
