// Where each effect starts, read from the samples: a battle played in a
// window and recorded with SDL's disk driver at the player's audio delays of
// 0, 100 and 200 ms, on the software picture and under OpenGL, and a
// practice round. The log says, for every sound the battle times, the tick
// it belongs to, that tick's moment in the song and the output frame it was
// meant to start at; the sample disc opens its dancers' clip steps and
// attack sounds with a short ping of their own (9 and 6 kHz, bands its songs
// leave empty), so each start is found in the recording to a fraction of a
// millisecond. The round's own cues carry marks as well: the crowd's start
// (10 kHz), the lead-in, the rules' voices and the result voice after the
// song (7.5 kHz), which the battle decides on its ticks and the look-ahead
// sends ahead. Every clip cue, both dancers' throws and strikes, the crowd,
// the lead-in, the voices and the result voice start within 3 ms of their
// moment (the median) and 8 ms (the worst), leaving out the sounds the loop
// found late beside a stall it logged; the moments themselves are the
// song's, against its clicks in the recording. The crowd, the lead-in (due
// on the round's first ticks) and the result voice are never found late, at
// any delay; another battle cue found late starts on the frame the log
// names as the first still to come.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/engine_run.h"
#include "support/child.h"
#include "support/temp_dir.h"

namespace {

constexpr double RATE = 44100.0;
constexpr double PAL_HZ = 53203425.0 / (3406.0 * 314.0); // the sample disc's edition
constexpr double STEP_BAND = 9000, ATTACK_BAND = 6000, CLICK_BAND = 1320, BAR_CLICK_BAND = 1760;
constexpr double CUE_BAND = 7500, CROWD_BAND = 10000;

// The story's result voice after the song: a win (0x11) or a loss (0x12).
bool result_voice(const std::string &cue)
{
    const long id = std::stol(cue, nullptr, 16);
    return id == 0x11 || id == 0x12;
}

// The battle's cues whose samples carry the 7.5 kHz mark: the lead-in, the
// combo reactions, the rules' voices and the result voices after the song.
bool marked_cue(const std::string &cue)
{
    const long id = std::stol(cue, nullptr, 16);
    return id == 0x3000 || (id >= 0x200 && id <= 0x209) || id == 0x16 || id == 0x19 || id == 0x21 ||
           result_voice(cue);
}
constexpr double BLOCK = 1024; // the device's block of output frames

std::vector<double> mono_of(const std::string &raw)
{
    std::vector<double> m(raw.size() / 4);
    for (std::size_t i = 0; i < m.size(); i++) {
        std::int16_t l, r;
        std::memcpy(&l, raw.data() + 4 * i, 2);
        std::memcpy(&r, raw.data() + 4 * i + 2, 2);
        m[i] = (l + r) / 2.0;
    }
    return m;
}

// The level of one band of the recording, frame by frame: a band-pass
// filter (a biquad of the given centre, Q 4), then the root mean square
// over a third of a millisecond centred on each frame.
std::vector<double> band_level(const std::vector<double> &x, double hz)
{
    const double w = 2 * M_PI * hz / RATE, alpha = std::sin(w) / 8.0, c = std::cos(w);
    const double a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
    std::vector<double> sum(x.size() + 1, 0.0);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (std::size_t i = 0; i < x.size(); i++) {
        const double y = (alpha * x[i] - alpha * x2 - a1 * y1 - a2 * y2) / a0;
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = y;
        sum[i + 1] = sum[i] + y * y;
    }
    constexpr std::size_t HALF = 8;
    std::vector<double> level(x.size());
    for (std::size_t i = 0; i < x.size(); i++) {
        const std::size_t a = i >= HALF ? i - HALF : 0, b = std::min(x.size(), i + HALF);
        level[i] = std::sqrt((sum[b] - sum[a]) / static_cast<double>(b - a));
    }
    return level;
}

// Where a sound starts in [from, to): the first frame whose level reaches
// 30% of the loudest in the stretch; -1 when the stretch holds nothing
// louder than `floor`.
double onset(const std::vector<double> &level, double from, double to, double floor)
{
    const auto a = static_cast<std::size_t>(std::max(0.0, from));
    const auto b = static_cast<std::size_t>(std::min(static_cast<double>(level.size()), std::max(0.0, to)));
    std::size_t loudest = a;
    for (std::size_t i = a; i < b; i++)
        if (level[i] > level[loudest])
            loudest = i;
    if (a >= b || level[loudest] < floor)
        return -1;
    for (std::size_t i = a; i <= loudest; i++)
        if (level[i] >= 0.3 * level[loudest])
            return static_cast<double>(i);
    return -1;
}

// A sound the log says the battle timed: its cue, what asked for it, the
// side, the clock's tick when it was asked for, the tick it is meant for,
// that tick's moment in the song (-1 before the song), the output frame it
// was meant to start at and the one the device started it on.
struct timed_sound {
    std::string cue, what;
    int side;
    double asked, tick, song, frame, started;
};

// The band a timed sound's mark lies in; 0 for a sound without one.
double band_of(const timed_sound &s)
{
    if (s.what == "clip")
        return STEP_BAND;
    if (s.what == "attack")
        return ATTACK_BAND;
    if (s.what == "crowd")
        return CROWD_BAND;
    return s.what == "battle" && marked_cue(s.cue) ? CUE_BAND : 0;
}

// The output frame a sound is meant to start on: its tick's, or for a
// battle cue found late, the one the log says it started on.
double starts_at(const timed_sound &s)
{
    return s.what == "battle" && s.started > s.frame + 0.5 ? s.started : s.frame;
}

std::vector<timed_sound> timed_sounds(const std::string &log)
{
    std::vector<timed_sound> out;
    const std::regex line("sound (0x[0-9a-f]+) \\(([a-z]+), side (-?[0-9]+)\\) at tick ([0-9]+) for tick ([0-9.]+) "
                          "\\((song ([0-9.]+) s|clock)\\) at output frame ([0-9]+)\n"
                          "audio: slot -?[0-9]+, [0-9]+ frames at [0-9]+ Hz from output frame ([0-9]+)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        out.push_back({(*it)[1], (*it)[2], std::stoi((*it)[3]), std::stod((*it)[4]), std::stod((*it)[5]),
                       (*it)[7].matched ? std::stod((*it)[7]) : -1.0, std::stod((*it)[8]), std::stod((*it)[9])});
    return out;
}

// The ticks the loop ran in one go after a stall (first and last): the
// timing log names the battle's tick they ran from and how many there were,
// the loop's due frames (the clock may add a couple to follow the music) or
// the battle's own ticks caught up with the music.
std::vector<std::pair<double, double>> stalls(const std::string &log)
{
    std::vector<std::pair<double, double>> out;
    const std::regex stall("timing: a stall of ([0-9]+) game frames \\(battle tick ([0-9]+)|"
                           "timing: the battle runs ([0-9]+) ticks at once \\(from tick ([0-9]+)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), stall); it != std::sregex_iterator(); ++it) {
        const bool due = (*it)[1].matched;
        const double from = std::stod((*it)[due ? 2 : 4]), count = std::stod((*it)[due ? 1 : 3]);
        out.push_back({from + 1, from + count + (due ? 2 : 0)});
    }
    return out;
}

// The song's click times (seconds) from the sample disc's manifest.
std::vector<double> clicks_of_song(int song)
{
    const std::string manifest = velk_test_read(std::string(VELK_SAMPLEDISC_DIR) + "/manifest.vdat");
    std::smatch m;
    const std::regex row("\n" + std::to_string(song) + " [0-9]+ [0-9]+ [0-9]+ [0-9]+ [0-9]+ ([0-9]+) ([0-9]+) ([0-9]+) [0-9-]+\n");
    std::vector<double> out;
    if (!std::regex_search(manifest, m, row))
        return out;
    const double start = std::stod(m[1]), total = std::stod(m[2]), beats = std::stod(m[3]);
    for (int k = 0; k < static_cast<int>(beats); k++)
        out.push_back((start + k * total / beats) / PAL_HZ);
    return out;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

struct onset_run {
    const char *id;
    int delay;            // the player's audio delay, ms
    const char *renderer; // VELK_RENDERER
    bool practice;
};

// A normal round on TUPA's stage: the player (NOMA, good autoplay) and the
// CPU each throw their attack once the other's (the CPU) or its own (the
// player) combo runs high; the run ends once the song is over and the
// result voice has been heard (the results are shown).
constexpr const char *BATTLE = R"(
local thrown = {}
for i = 1, 30000 do
  local b = state().battle
  if b then
    for k = 1, 2 do
      if not thrown[k] and b.players[k].attacks < 2 then thrown[k] = b.beat log('side ' .. (k - 1) .. ' threw') end
    end
    if b.phase >= 2 then break end
  end
  wait()
end
expect(thrown[1] ~= nil and thrown[2] ~= nil, 'both dancers threw their attacks')
expect(state().battle and state().battle.phase >= 2, 'the results')
wait(5)
quit()
)";

// Practice from the title: its round opens with the dancers' intro clip,
// whose step sounds.
constexpr const char *PRACTICE = R"(
to_practice()
for i = 1, 400 do
  if i % 9 == 0 then press('cross') end
  wait()
end
quit()
)";

const onset_run RUNS[] = {
    {"Software0", 0, "software", false},   {"Software100", 100, "software", false},
    {"Software200", 200, "software", false}, {"OpenGl0", 0, "gl", false},
    {"OpenGl100", 100, "gl", false},         {"OpenGl200", 200, "gl", false},
    {"PracticeSoftware100", 100, "software", true},
};

} // namespace

class SoundOnsets : public testing::TestWithParam<onset_run> {};

TEST_P(SoundOnsets, EveryEffectStartsAtItsMoment)
{
    VELK_NEED_DISPLAY();
    const onset_run &r = GetParam();
    velk_test_in_child([&r] {
        ASSERT_TRUE(pin_video_libraries());
        velk_temp_dir home, conf;
        const std::string settings = background_settings(
            conf.path, "bg_mute 0\nshow_logos 0\nshow_intro 0\nbt_delay " + std::to_string(r.delay) + "\n");
        const std::string file = home.path + "/out.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        setenv("VELK_RENDERER", r.renderer, 1);
        setenv("VELK_TIMING_LOG", "1", 1);
        unsetenv("VELK_BLUETOOTH");
        std::vector<std::string> args = {"--settings", settings, "--cue-debug"};
        if (!r.practice)
            args.insert(args.end(), {"--battle", "--stage", "TUPA", "--p1", "NOMA", "--autoplay", "good"});
        std::string out, log;
        ASSERT_EQ(run_script(home, std::string(SCREENS) + (r.practice ? PRACTICE : BATTLE), args, &out, &log, false),
                  0)
            << out << log;
        if (std::string(r.renderer) == "gl") {
            ASSERT_NE(log.find("timing: GL "), std::string::npos) << "the picture drawn under OpenGL\n" << log;
        }
        const std::vector<double> samples = mono_of(velk_test_read(file));
        const std::vector<timed_sound> sounds = timed_sounds(log);
        const std::vector<std::pair<double, double>> held = stalls(log);

        // Where the song stands in the output by the log's reckoning: the
        // output frame of its start, the same for every sound timed against
        // it (a battle's song runs without a break; practice plays its song
        // again for the next round: the first play counts).
        std::vector<double> offsets;
        for (const timed_sound &s : sounds)
            if (s.song >= 0)
                offsets.push_back(s.frame - s.song * RATE);
        ASSERT_FALSE(offsets.empty()) << log;
        std::vector<double> first_play;
        for (double o : offsets)
            if (std::fabs(o - offsets[0]) <= 2.0)
                first_play.push_back(o);
        if (!r.practice) {
            EXPECT_EQ(first_play.size(), offsets.size()) << "the song's place in the output moved";
        }
        const double song_at = median(first_play);
        // Its clicks in the recording, a beat apart as the manifest says:
        // where the log puts them, give or take the whole blocks of silence
        // the device writes before its first callback (it opens paused),
        // which put everything later in the file by as much.
        std::smatch song;
        ASSERT_TRUE(std::regex_search(out, song, std::regex("music: song ([0-9]+)"))) << out;
        const std::vector<double> times = clicks_of_song(std::stoi(song[1]));
        ASSERT_FALSE(times.empty()) << "song " << song[1] << " in the manifest";
        const std::vector<double> beat_level = band_level(samples, CLICK_BAND);
        const std::vector<double> bar_level = band_level(samples, BAR_CLICK_BAND);
        std::vector<double> clicks;
        for (std::size_t k = 0; k < times.size() && clicks.size() < 24; k++) {
            const double expect = song_at + times[k] * RATE;
            if (expect < 0.01 * RATE || expect + 0.06 * RATE > static_cast<double>(samples.size()))
                continue;
            const double at =
                onset(k % 4 == 0 ? bar_level : beat_level, expect - 0.01 * RATE, expect + 0.06 * RATE, 300.0);
            if (at >= 0)
                clicks.push_back(at - expect);
        }
        ASSERT_GE(clicks.size(), 6u) << "the song's clicks in the recording";
        const double click_at = median(clicks);
        const double shift = BLOCK * std::round(click_at / BLOCK);
        EXPECT_NEAR(click_at - shift, 0.0, 0.0015 * RATE) << "the clicks against the log's reckoning of the song";

        // Each marked sound against its moment, searched for up to 300 ms
        // past it.
        const std::vector<double> steps = band_level(samples, STEP_BAND), attacks = band_level(samples, ATTACK_BAND);
        const std::vector<double> cues = band_level(samples, CUE_BAND), crowds = band_level(samples, CROWD_BAND);
        auto level_of = [&](const timed_sound &s) -> const std::vector<double> & {
            const double band = band_of(s);
            return band == STEP_BAND ? steps : band == ATTACK_BAND ? attacks : band == CUE_BAND ? cues : crowds;
        };
        std::vector<const timed_sound *> effects;
        for (const timed_sound &s : sounds)
            if (band_of(s) > 0)
                effects.push_back(&s);
        std::vector<double> errors;
        int attacks_asked[2] = {0, 0}, attacks_heard[2] = {0, 0}, clips = 0, left_out = 0, crowd = 0, leadin = 0,
            voices = 0, results = 0;
        // Asked for by a loop that had stood still for the ticks it then
        // ran in one go.
        auto beside_stall = [&held](const timed_sound &s) {
            bool stalled = false;
            for (const auto &[first, last] : held)
                stalled = stalled || (s.asked >= first && s.asked <= last);
            return stalled;
        };
        // Never found late: the crowd's start, sent a cue lead into the
        // round; the lead-in, due on the round's first ticks, heard a cue
        // lead after them; the result voice, known as the clip it ends. Only
        // a stall the loop logged, longer than the lead, may make the last
        // two late.
        int late = 0, results_timed = 0;
        for (const timed_sound &s : sounds) {
            const bool cue = s.what == "battle" && (s.cue == "0x3000" || result_voice(s.cue));
            if (s.what == "crowd" || (cue && !beside_stall(s))) {
                EXPECT_LE(s.started, s.frame + 0.5) << s.cue << " (" << s.what << ") found late\n" << log;
            }
            results_timed += s.what == "battle" && result_voice(s.cue);
        }
        for (std::size_t i = 0; i < effects.size(); i++) {
            const timed_sound &s = *effects[i];
            if (s.what == "attack" && (s.side == 0 || s.side == 1))
                attacks_asked[s.side]++;
            const bool found_late = s.what == "battle" && s.started > s.frame + 0.5;
            const double meant = starts_at(s) + shift;
            if (meant + 0.3 * RATE > static_cast<double>(samples.size()))
                continue;
            // Asked for late, beside a stall: left out.
            if (beside_stall(s) && s.started > s.frame + 0.5) {
                left_out++;
                continue;
            }
            // Never past halfway to another marked sound, of any band: the
            // bands lie close enough for a loud mark to show in its neighbour.
            double from = meant - 0.045 * RATE, to = meant + 0.3 * RATE;
            for (std::size_t k = 0; k < effects.size(); k++) {
                const timed_sound &o = *effects[k];
                const double other = starts_at(o), mine = starts_at(s);
                if (k == i || other == mine)
                    continue;
                if (other < mine)
                    from = std::max(from, (other + mine) / 2 + shift);
                else
                    to = std::min(to, (other + mine) / 2 + shift);
            }
            const double at = onset(level_of(s), from, to, 300.0);
            ASSERT_GE(at, 0) << s.cue << " (" << s.what << ", side " << s.side << ") at output frame " << s.frame
                             << ": no start found in frames " << from << " to " << to << " of " << samples.size()
                             << "\n"
                             << log;
            errors.push_back(std::fabs(at - meant) / RATE * 1000.0);
            if (s.what == "attack" && (s.side == 0 || s.side == 1))
                attacks_heard[s.side]++;
            clips += s.what == "clip";
            late += found_late;
            crowd += s.what == "crowd";
            leadin += s.what == "battle" && s.cue == "0x3000";
            results += s.what == "battle" && result_voice(s.cue);
            voices += s.what == "battle" && s.cue != "0x3000" && !result_voice(s.cue);
        }
        ASSERT_GE(errors.size(), r.practice ? 1u : 3u)
            << effects.size() << " effects, " << left_out << " late beside stalls, a recording of " << samples.size()
            << " frames\n"
            << log;
        const double mid = median(errors), worst = *std::max_element(errors.begin(), errors.end());
        // The figures, for a reader who asks for them (VELK_TEST_FIGURES
        // names a file they are added to).
        char figures[300];
        std::snprintf(figures, sizeof figures,
                      "%s: %zu sounds (%d clip, %d crowd, %d lead-in, %d voices, %d result voice, %d battle cues found "
                      "late; %d late beside stalls left out): median %.2f ms, worst %.2f ms\n",
                      r.id, errors.size(), clips, crowd, leadin, voices, results, late, left_out, mid, worst);
        if (const char *to = std::getenv("VELK_TEST_FIGURES")) {
            if (FILE *f = std::fopen(to, "a")) {
                std::fputs(figures, f);
                std::fclose(f);
            }
        }
        EXPECT_LE(mid, 3.0);
        EXPECT_LE(worst, 8.0);
        if (r.practice) {
            EXPECT_NE(log.find("clip cue 0x87 side 0 clip 35: played"), std::string::npos) << log;
            EXPECT_GE(clips, 1) << "the practice's clip cue heard";
        } else {
            // Both dancers' throws and strikes, the clip cues on the way.
            for (int side = 0; side < 2; side++) {
                EXPECT_GE(attacks_asked[side], 2) << "side " << side << "\n" << log;
            }
            EXPECT_GE(attacks_heard[0] + attacks_heard[1], 1) << log;
            EXPECT_GE(clips, 2) << log;
            EXPECT_EQ(crowd, 2) << "the crowd's two sides\n" << log;
            EXPECT_EQ(leadin, 1) << log;
            EXPECT_EQ(results_timed, 1) << "the result voice after the song\n" << log;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Runs, SoundOnsets, testing::ValuesIn(RUNS),
                         [](const testing::TestParamInfo<onset_run> &i) { return std::string(i.param.id); });

namespace {

// A recording's samples (left, right interleaved).
std::vector<std::int16_t> samples_of(const std::string &file)
{
    const std::string raw = velk_test_read(file);
    std::vector<std::int16_t> s(raw.size() / 2);
    std::memcpy(s.data(), raw.data(), s.size() * 2);
    return s;
}

// Runs a headless battle recorded with the disk driver (its sound mixed in
// the game's time); the recording's samples.
std::vector<std::int16_t> record_headless(const velk_temp_dir &home, const std::string &script,
                                          const std::vector<std::string> &args, std::string *log)
{
    const std::string file = home.path + "/out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    std::string out;
    EXPECT_EQ(run_script(home, script, args, &out, log), 0) << out << *log;
    return samples_of(file);
}

} // namespace

// ZUT's stage with GEMI against the CPU: both dancers' steps often start on
// one output frame over the music. Nothing reaches full scale, at the
// default volumes, while the round is loud.
TEST(SoundOutput, TheZutRoundWithGemiNeverClips)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = R"(
expect(wait_until(function(s) return s.battle and s.battle.beat >= 40 or (s.battle and s.battle.phase >= 2) end, 6000),
       'forty beats')
quit()
)";
        std::string log;
        const std::vector<std::int16_t> s =
            record_headless(home, script, {"--battle", "--stage", "ZUT", "--p1", "GEMI", "--autoplay", "good"}, &log);
        ASSERT_GT(s.size(), 2u * 44100 * 10) << log;
        int full = 0, loud = 0;
        for (std::int16_t v : s) {
            full += v == 32767 || v == -32768 || v == -32767;
            loud += v > 24576 || v < -24576;
        }
        EXPECT_EQ(full, 0) << loud << " samples above the knee";
    });
}

// The battle's pause and its end: the output falls silent and comes back
// over a few milliseconds, never in a step. Into the pause's silence, the
// last millisecond holds at most a quarter of the loudest sample a few
// milliseconds before, and its last frames are near zero; out of it, the
// first two frames are near zero (the music and the held voices rise from
// nothing; the pause menu's close sound starts at once, from zero).
// The pause's edges in a recording: the first stretch of a twentieth of a
// second's silence after the round was loud (from two seconds in, or from
// `from` on), and the wave on either side of it: before it at least
// `loud_before` at its loudest. Near zero is 400, or with `to_its_level`
// an eighth of the loudest sample a few milliseconds away (the edge of a
// quiet passage is held to its own level).
static void expect_fades_around_the_pause(const std::vector<std::int16_t> &s, const std::string &log,
                                          std::size_t from, int loud_before, bool to_its_level)
{
    const std::size_t frames = s.size() / 2;
    auto peak = [&](std::size_t a, std::size_t b) {
        int most = 0;
        for (std::size_t i = a; i < b && i < frames; i++)
            most = std::max({most, std::abs(static_cast<int>(s[2 * i])), std::abs(static_cast<int>(s[2 * i + 1]))});
        return most;
    };
    constexpr std::size_t SILENT = 2205, EDGE = 44, NEAR = 4;
    std::size_t at = from, run = 0;
    for (; at < frames && run < SILENT; at++)
        run = peak(at, at + 1) == 0 ? run + 1 : 0;
    ASSERT_EQ(run, SILENT) << "the pause's silence\n" << log;
    at -= SILENT; // its first frame
    std::size_t end = at + SILENT;
    while (end < frames && peak(end, end + 1) == 0)
        end++;
    ASSERT_LT(end + 600, frames) << "sound after the pause";
    const int before = peak(at - 600, at - 300);
    EXPECT_GT(before, loud_before) << "the round was loud before its pause";
    EXPECT_LE(peak(at - EDGE, at), before / 4) << "into the silence at output frame " << at;
    const int after = peak(end + 300, end + 600);
    EXPECT_LE(peak(at - NEAR, at), to_its_level ? std::min(400, before / 8) : 400)
        << "into the silence at output frame " << at;
    EXPECT_LE(peak(end, end + 2), to_its_level ? std::min(400, after / 8) : 400)
        << "out of the silence at output frame " << end;
}

TEST(SoundOutput, PauseAndResumeFade)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = R"(
expect(wait_until(function(s) return s.battle and s.battle.beat >= 12 end, 3000), 'twelve beats')
press('start')
wait(40)
press('start')
wait(60)
quit()
)";
        std::string log;
        const std::vector<std::int16_t> s =
            record_headless(home, script, {"--battle", "--stage", "TUPA", "--p1", "NOMA", "--autoplay", "good"}, &log);
        expect_fades_around_the_pause(s, log, 2 * 44100, 2000, false);
    });
}

// In a window the console's pause stops the device itself (its thread
// plays nothing while the game stands): the output falls to nothing over
// the device's fade first, and rises again from nothing at the resume.
TEST(SoundOutput, AWindowsDevicePauseFades)
{
    VELK_NEED_DISPLAY();
    velk_test_in_child([] {
        ASSERT_TRUE(pin_video_libraries());
        velk_temp_dir home, conf;
        const std::string settings =
            background_settings(conf.path, "bg_mute 0\nshow_logos 0\nshow_intro 0\n");
        const std::string file = home.path + "/out.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        const std::string script = R"(
expect(wait_until(function(s) return s.battle and s.battle.beat >= 12 end, 3000), 'twelve beats')
console('pause')
wait(30)
console('resume')
wait(60)
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script,
                             {"--settings", settings, "--battle", "--stage", "TUPA", "--p1", "NOMA", "--autoplay", "good"},
                             &out, &log, false),
                  0)
            << out << log;
        ASSERT_NE(out.find("console: pause: paused"), std::string::npos) << out;
        const std::vector<std::int16_t> s = samples_of(file);
        // The silence before the battle's sound begins is not the pause's.
        std::size_t loud = 0;
        while (loud < s.size() / 2 && std::abs(static_cast<int>(s[2 * loud])) < 500)
            loud++;
        expect_fades_around_the_pause(s, log, loud + 44100, 150, true);
    });
}

namespace {

// A PulseAudio server of the test's own: a null sink (it plays to nowhere at
// the sink's pace), its socket in a private runtime folder, run as a child
// in the foreground and ended with the test.
struct sound_server {
    pid_t pid = -1;
    std::string socket;

    explicit sound_server(const std::string &dir)
    {
        const std::string runtime = dir + "/runtime";
        mkdir(runtime.c_str(), 0700);
        socket = runtime + "/native";
        pid = fork();
        if (pid == 0) {
            setenv("HOME", dir.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
            if (FILE *quiet = std::freopen((dir + "/server.log").c_str(), "w", stderr))
                (void)quiet;
            const std::string unix_socket = "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket;
            // As root too (the tests' user): a user's server, not the system's.
            execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1",
                   "--use-pid-file=false", "--disable-shm=true", "--load=module-null-sink sink_name=velk_null rate=44100",
                   unix_socket.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ~sound_server()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string ask(const std::string &what) const
    {
        std::string out;
        if (FILE *f = popen(("PULSE_SERVER=unix:" + socket + " pactl " + what + " 2>/dev/null").c_str(), "r")) {
            char buf[4096];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                out.append(buf, n);
            pclose(f);
        }
        return out;
    }
    bool ready() const
    {
        for (int i = 0; i < 100; i++) {
            if (ask("info").find("Server String") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

} // namespace

// Through a real sound server: a battle in a window plays through PulseAudio
// to a null sink, while the test asks the server, many times a second, the
// latency of the game's stream (its buffer and the sink's). The output lag
// the game reports (the heard clock's) is the server's, within 5 ms, and the
// game says where it took it from.
TEST(SoundOutput, TheLagIsTheSoundServers)
{
    VELK_NEED_DISPLAY();
    velk_test_in_child([] {
        ASSERT_TRUE(pin_video_libraries());
        velk_temp_dir home, conf, server_dir;
        const sound_server server(server_dir.path);
        ASSERT_GT(server.pid, 0);
        ASSERT_TRUE(server.ready()) << velk_test_read(server_dir.path + "/server.log");
        setenv("PULSE_SERVER", ("unix:" + server.socket).c_str(), 1);
        setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
        setenv("VELK_RENDERER", "software", 1);
        setenv("VELK_TIMING_LOG", "1", 1);
        const std::string settings = background_settings(conf.path, "bg_mute 0\nshow_logos 0\nshow_intro 0\n");
        std::atomic<bool> done{false};
        std::vector<double> told; // ms, the server's answers
        std::thread asker([&] {
            const std::regex buffer("Buffer Latency: ([0-9]+) usec"), sink("Sink Latency: ([0-9]+) usec");
            while (!done) {
                const std::string list = server.ask("list sink-inputs");
                std::smatch b, k;
                if (std::regex_search(list, b, buffer) && std::regex_search(list, k, sink))
                    told.push_back((std::stod(b[1]) + std::stod(k[1])) / 1000.0);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        const std::string script = R"(
expect(wait_until(function(s) return s.battle and s.battle.beat >= 12 end, 3000), 'twelve beats')
quit()
)";
        std::string out, log;
        const int status = run_script(home, std::string(SCREENS) + script,
                                      {"--settings", settings, "--battle", "--stage", "TUPA", "--p1", "NOMA"}, &out,
                                      &log, false);
        done = true;
        asker.join();
        ASSERT_EQ(status, 0) << out << log;
        EXPECT_NE(log.find("audio: output lag"), std::string::npos) << log;
        EXPECT_NE(log.find("the server's (stream buffer"), std::string::npos) << log;
        // The heard clock's last word.
        const std::regex heard("heard clock: output ([0-9.]+) ms");
        double game = -1;
        for (auto it = std::sregex_iterator(log.begin(), log.end(), heard); it != std::sregex_iterator(); ++it)
            game = std::stod((*it)[1]);
        ASSERT_GE(game, 0) << log;
        // The server's answers while the round ran: their median (a stream
        // opening or closing answers a sink's start-up figure once or twice).
        ASSERT_GE(told.size(), 10u) << "the server's answers";
        std::sort(told.begin(), told.end());
        const double server_lag = told[told.size() / 2];
        std::string all;
        for (double t : told)
            all += " " + std::to_string(t);
        EXPECT_NEAR(game, server_lag, 5.0) << "the game's output lag against the median of the server's answers:" << all
                                           << "\n"
                                           << log;
    });
}
