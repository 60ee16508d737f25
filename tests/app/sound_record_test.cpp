// What is heard: the game in a window with SDL's disk audio driver writing
// its output to a file, held against the run's sound log (--cue-debug): the
// battle's music clicks fall on the battle clock's beats, every cue played
// sounds in the recording at the output frame the log names, the dancers'
// clip cues sound at the same place against the beat whatever the player's
// audio delay and once a pass through their frame, and the latency
// calibration screen's clicks sound every 1.5 seconds. A headless battle is
// recorded the same way, its sound mixed in the game's time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/engine_run.h"
#include "extract/region.h"
#include "sampledisc/design.h"
#include "support/child.h"
#include "support/temp_dir.h"

namespace {

constexpr double RATE = 44100.0;
constexpr int BIN = 44; // about a millisecond

// The recording's mono level in bins of BIN frames (root mean square).
struct recording {
    std::vector<std::int16_t> mono;
    std::vector<double> level;

    explicit recording(const std::string &path)
    {
        const std::string raw = velk_test_read(path);
        const std::size_t frames = raw.size() / 4;
        mono.resize(frames);
        for (std::size_t i = 0; i < frames; i++) {
            std::int16_t l, r;
            memcpy(&l, raw.data() + 4 * i, 2);
            memcpy(&r, raw.data() + 4 * i + 2, 2);
            mono[i] = static_cast<std::int16_t>((l + r) / 2);
        }
        for (std::size_t b = 0; (b + 1) * BIN <= frames; b++)
            level.push_back(rms(b * BIN, BIN));
    }

    double rms(std::size_t from, std::size_t n) const
    {
        double s = 0;
        for (std::size_t i = from; i < from + n && i < mono.size(); i++)
            s += static_cast<double>(mono[i]) * mono[i];
        return n ? std::sqrt(s / static_cast<double>(n)) : 0.0;
    }

    // Frames where a sound starts: a bin three times louder than the
    // loudest of the 36 before the last few (and above a floor).
    std::vector<std::size_t> onsets(std::size_t from_frame, double floor) const
    {
        std::vector<std::size_t> out;
        for (std::size_t b = std::max<std::size_t>(40, from_frame / BIN); b < level.size(); b++) {
            const double before = *std::max_element(level.begin() + static_cast<long>(b - 40),
                                                    level.begin() + static_cast<long>(b - 4));
            if (level[b] > 3 * std::max(before, floor) && (out.empty() || b * BIN - out.back() > 100 * BIN))
                out.push_back(b * BIN);
        }
        return out;
    }
};

struct logged_sound {
    std::size_t frame;
    std::size_t frames, rate; // the sound's length at its rate
    std::string cue;          // the played line after it, empty when none
};

// The sounds started ("audio: ... from output frame F") with the cue line
// that followed each.
std::vector<logged_sound> sounds_of(const std::string &log)
{
    std::vector<logged_sound> out;
    const std::regex start("audio: slot -?[0-9]+, ([0-9]+) frames at ([0-9]+) Hz from output frame ([0-9]+)\n(cue [^\n]*)?");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), start); it != std::sregex_iterator(); ++it)
        out.push_back({std::stoull((*it)[3]), std::stoull((*it)[1]), std::stoull((*it)[2]), (*it)[4]});
    return out;
}

// The dancers' clip cues the log reports played: where each starts in the
// output, its length in output frames, its id and side.
struct clip_sound {
    double frame, length;
    std::string cue;
    int side;
};

std::vector<clip_sound> clip_sounds_of(const std::string &log)
{
    std::vector<clip_sound> out;
    const std::regex line("audio: slot -?[0-9]+, ([0-9]+) frames at ([0-9]+) Hz from output frame ([0-9]+)\n"
                          "cue [^\n]*\nclip cue (0x[0-9a-f]+) side ([01]) clip [0-9]+: played");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        out.push_back({std::stod((*it)[3]), std::stod((*it)[1]) * RATE / std::stod((*it)[2]), (*it)[4],
                       std::stoi((*it)[5])});
    return out;
}

// The battle clock's beats as the log gives them: the tick of each and the
// output frame it was due to be heard at.
struct clock_beat {
    double tick, frame;
};

std::vector<clock_beat> beats_of(const std::string &log)
{
    std::vector<clock_beat> out;
    const std::regex beat("beat [0-9]+: tick ([0-9]+), heard at output frame (-?[0-9]+),");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), beat); it != std::sregex_iterator(); ++it)
        out.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
    return out;
}

// The ticks the loop ran in one go while it caught up after a stall (the
// timing log's lines): first and last.
std::vector<std::pair<double, double>> stalls_of(const std::string &log)
{
    std::vector<std::pair<double, double>> out;
    const std::regex stall("timing: a stall of ([0-9]+) game frames \\(battle tick ([0-9]+)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), stall); it != std::sregex_iterator(); ++it) {
        const double last = std::stod((*it)[2]);
        out.push_back({last - std::stod((*it)[1]) + 1, last});
    }
    return out;
}

// The clock tick an output frame is heard at, from the last beat logged
// before it (-1 when none is).
double tick_heard_at(const std::vector<clock_beat> &beats, double frame, double hz)
{
    const clock_beat *at = nullptr;
    for (const clock_beat &b : beats)
        if (b.frame <= frame)
            at = &b;
    return at ? at->tick + (frame - at->frame) * hz / RATE : -1.0;
}

// The recordings run in a window beside other tests' windows, which take the
// focus: the game keeps playing and sounding in the background.
constexpr const char *HEARD_IN_BACKGROUND = "bg_mute 0\n";

bool has_text(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

std::string disk_audio(const velk_temp_dir &home)
{
    const std::string file = home.path + "/out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("VELK_RENDERER", "software", 1);
    return file;
}

// A script that plays until the battle reaches `beat` (within `frames`
// frames); `checked`: it fails the run short of it, then runs `then` (by
// default 30 frames more).
std::string beat_script(int beat, int frames, bool checked, const std::string &then = "wait(30)\n")
{
    const std::string b = std::to_string(beat);
    std::string script = "for i = 1, " + std::to_string(frames) + " do\n"
                         "  if state().battle and state().battle.beat and state().battle.beat >= " + b + " then break end\n"
                         "  wait()\nend\n";
    if (checked)
        script += "expect(state().battle and state().battle.beat >= " + b + ", 'the battle reached beat " + b + "')\n" + then;
    return script + "quit()\n";
}

} // namespace

// A short battle: 14 beats of the first song, with a delay of 100 ms set as
// the calibration sets it. Each beat the clock reached while following the
// heard music is logged with the output frame it was due to be heard at; the
// song's clicks start there: the median within 30 ms (a tick of the clock is
// 20 ms, a block of the device 23 ms), each within 150 ms (a frame drawn
// late on a loaded machine holds the clock back). Every cue the log reports
// is played by a player, and the recording grows louder at the output frame
// the log gives it (the crowd starts quietly, at level 7).
TEST(SoundRecording, ABattleSoundsOnTheClockAndEveryCueAtItsMoment)
{
    VELK_NEED_DISPLAY();
    velk_test_in_child([] {
        ASSERT_TRUE(pin_video_libraries());
        velk_temp_dir home, conf;
        // A delay the player calibrated: it counts on this route too (the
        // disk driver, no Bluetooth), so the clock hears the music later.
        const std::string settings = background_settings(conf.path, std::string(HEARD_IN_BACKGROUND) + "show_logos 0\nshow_intro 0\nbt_delay 100\n");
        const std::string file = disk_audio(home);
        unsetenv("VELK_BLUETOOTH");
        // The run ends 15 ticks after the beat that follows beat 14: the clock
        // follows the heard music, so the recording then holds at least that
        // much after the last beat logged, however far a loaded machine held
        // the sound thread back.
        const std::string script = beat_script(14, 3000, true,
                                               "local b = state().battle.beat\n"
                                               "expect(wait_until(function(s) return s.battle.beat > b end, 120), 'the next beat')\n"
                                               "local t = state().battle.tick\n"
                                               "expect(wait_until(function(s) return s.battle.tick >= t + 15 end, 120), '15 ticks on')\n");
        std::string out, log;
        ASSERT_EQ(run_script(home, script, {"--settings", settings, "--battle", "--cue-debug"}, &out, &log, false), 0)
            << out << log;
        const recording rec(file);

        // The clock's beats against the song's clicks.
        std::vector<double> beats;
        const std::regex beat("beat [0-9]+: tick [0-9]+, heard at output frame (-?[0-9]+), ([0-9]+) ms behind");
        for (auto it = std::sregex_iterator(log.begin(), log.end(), beat); it != std::sregex_iterator(); ++it) {
            beats.push_back(std::stod((*it)[1]));
            EXPECT_GE(std::stoi((*it)[2]), 100) << "the player's delay in the lag";
        }
        ASSERT_GE(beats.size(), 10u) << log;
        ASSERT_GT(static_cast<double>(rec.mono.size()), beats.back() + RATE / 4) << "the recording holds the last beat";
        const std::vector<std::size_t> clicks = rec.onsets(static_cast<std::size_t>(std::max(0.0, beats[0] - RATE)), 200);
        std::vector<double> off;
        for (double b : beats) {
            double nearest = 1e9;
            for (std::size_t c : clicks) {
                const double d = static_cast<double>(c) - b;
                nearest = std::fabs(d) < std::fabs(nearest) ? d : nearest;
            }
            off.push_back(nearest / RATE);
            EXPECT_LT(std::fabs(nearest) / RATE, 0.150) << "the beat due at output frame " << b;
        }
        std::sort(off.begin(), off.end());
        EXPECT_LT(std::fabs(off[off.size() / 2]), 0.030) << "the clock's median beat against the clicks";

        // Every cue asked for was played, and sounds where the log says.
        EXPECT_EQ(log.find("not played"), std::string::npos) << log;
        for (const char *cue : {"cue 0x3000: played", "cue 0xc: played", "cue 0xd: played", "cue 0x6f: played"})
            EXPECT_NE(log.find(cue), std::string::npos) << cue << "\n" << log;
        const double period = (beats.back() - beats.front()) / static_cast<double>(beats.size() - 1);
        int checked = 0, crowded_out = 0;
        const std::vector<logged_sound> started = sounds_of(log);
        for (const logged_sound &s : started) {
            if (s.cue.empty() || s.frame + 4096 > rec.mono.size())
                continue;
            // Louder than just before it, and than the same moment of the
            // beat before (the song's clicks repeat every beat); unless
            // another sound began just before it (the crowd's loop) or still
            // sounds over it (a quiet sound under a loud one's tail, as when
            // a sound found late at the battle's start runs on past it).
            bool crowded = false;
            for (const logged_sound &o : started) {
                const double heard = static_cast<double>(o.frames) * RATE / static_cast<double>(o.rate);
                crowded = crowded || (o.frame < s.frame && (o.frame + 4096 > s.frame ||
                                                           static_cast<double>(o.frame) + heard > static_cast<double>(s.frame)));
            }
            if (crowded) {
                crowded_out++;
                continue;
            }
            const double at = rec.rms(s.frame, 2048);
            const double before = rec.rms(s.frame - 2048, 2048);
            const auto back = static_cast<std::size_t>(period);
            const double beat_before = s.frame > back ? rec.rms(s.frame - back, 2048) : 0.0;
            EXPECT_GT(at, 2 * std::max({before, beat_before, 3.0})) << s.cue << " at output frame " << s.frame;
            checked++;
        }
        EXPECT_GE(checked, 2) << log;
        EXPECT_GE(checked + crowded_out, 4) << log;
    });
}

// NOMA's and its twin's battle to beat 44 with the player's audio delay at
// 0 and at 200 ms, the clip cues' schedule and where they are heard. The
// clock follows the music as heard, the sound lag (the output's and the
// delay) behind what is mixed: each run finds its clip cues more than that
// lag ahead of the clock (the log's lead against its lag), the same cues for
// the same ticks in both runs, so the 200 ms run ten ticks sooner. In the
// recordings each cue is then heard where the clock's music is at the same
// tick in both runs, within four ticks (the clock keeps within a tick or two
// of the music it hears); played on their frame, the 200 ms run's cues
// sounded seven to ten ticks later. A loop held up on a loaded machine catches its ticks up
// at once and plays their cues late: the timing log names those stalls, and
// only the cues heard clear of one in both runs are held to the recording.
// Each run is a child of its own; they leave what they found in a folder of
// the parent's.
TEST(SoundRecording, ClipCuesKeepTheirPlaceAgainstTheBeatAtAnyAudioDelay)
{
    VELK_NEED_DISPLAY();
    std::unique_ptr<velk_temp_dir> own;
    const char *given = std::getenv("VELK_TEST_SHARED");
    if (!given) {
        own = std::make_unique<velk_temp_dir>();
        setenv("VELK_TEST_SHARED", own->path.c_str(), 1);
    }
    const std::string shared = given ? given : own->path;
    const int delays[2] = {0, 200};
    for (int delay : delays)
        velk_test_in_child([&shared, delay] {
            ASSERT_TRUE(pin_video_libraries());
            velk_temp_dir home, conf;
            const std::string settings = background_settings(
                conf.path, std::string(HEARD_IN_BACKGROUND) + "show_logos 0\nshow_intro 0\nbt_delay " +
                               std::to_string(delay) + "\n");
            disk_audio(home);
            unsetenv("VELK_BLUETOOTH");
            setenv("VELK_TIMING_LOG", "1", 1);
            const std::string script = beat_script(44, 6000, false);
            std::string out, log;
            ASSERT_EQ(run_script(home, script,
                                 {"--settings", settings, "--battle", "--p1", "NOMA", "--p2", "NOMA", "--autoplay",
                                  "best", "--cue-debug"},
                                 &out, &log, false),
                      0)
                << out << log;
            const double hz = velk_region_vblank_hz();
            std::smatch lag;
            ASSERT_TRUE(std::regex_search(log, lag, std::regex("([0-9]+) ms behind the mixer"))) << log;
            const double lag_ticks = std::stod(lag[1]) / 1000.0 * hz;
            // The schedule: each cue, its side and the tick it was due at, a
            // line a cue; each found more than the lag ahead of the clock.
            std::string found;
            const std::regex early(
                "early cue (0x[0-9a-f]+) of side ([01]) found at tick ([0-9]+) for tick ([0-9]+), ([0-9.]+) ticks ahead");
            for (auto it = std::sregex_iterator(log.begin(), log.end(), early); it != std::sregex_iterator(); ++it) {
                const double lead = std::stod((*it)[5]);
                EXPECT_GT(lead, lag_ticks) << "the lead at a lag of " << lag[1] << " ms";
                EXPECT_GE(std::stoi((*it)[4]) - std::stoi((*it)[3]), lag_ticks) << (*it)[0];
                found += std::string((*it)[2]) + " " + std::string((*it)[1]) + " " + std::string((*it)[4]) + "\n";
            }
            // Where each was heard, and whether clear of a stall.
            const std::vector<clock_beat> beats = beats_of(log);
            ASSERT_GE(beats.size(), 20u) << log;
            const std::vector<std::pair<double, double>> stalls = stalls_of(log);
            std::string heard;
            for (const clip_sound &c : clip_sounds_of(log)) {
                // Played up to a dozen ticks ahead of where it is heard;
                // the intro's step, before the first beat, has no beat to be
                // held against.
                const double tick = tick_heard_at(beats, c.frame, hz);
                if (tick < 0)
                    continue;
                bool clear = true;
                for (const auto &[first, last] : stalls)
                    clear = clear && (last < tick - 20 || first > tick + 3);
                heard += c.cue + " " + std::to_string(c.side) + " " + std::to_string(tick) + " " +
                         (clear ? "1" : "0") + "\n";
            }
            const std::string at = shared + "/" + std::to_string(delay);
            ASSERT_TRUE(velk_write_file((at + "-found").c_str(), found.data(), found.size(), 1));
            ASSERT_TRUE(velk_write_file((at + "-heard").c_str(), heard.data(), heard.size(), 1));
        });
    if (given)
        return;
    unsetenv("VELK_TEST_SHARED");
    const std::string found0 = velk_test_read(shared + "/0-found"), found200 = velk_test_read(shared + "/200-found");
    EXPECT_FALSE(found0.empty()) << "clip cues found ahead of the clock";
    EXPECT_EQ(found0, found200) << "the sides, counts and due ticks of the cues found";
    // Each line: a clip cue heard (its id, side, tick and whether it was
    // heard clear of a stall).
    const std::vector<std::string> at0 = velk_test_lines(velk_test_read(shared + "/0-heard"));
    const std::vector<std::string> at200 = velk_test_lines(velk_test_read(shared + "/200-heard"));
    ASSERT_GE(at0.size(), 2u) << "the clip cues heard";
    ASSERT_EQ(at0.size(), at200.size());
    int compared = 0;
    for (std::size_t i = 0; i < at0.size(); i++) {
        std::istringstream a(at0[i]), b(at200[i]);
        std::string cue_a, cue_b;
        int side_a = -1, side_b = -1, clear_a = 0, clear_b = 0;
        double tick_a = -1, tick_b = -1;
        a >> cue_a >> side_a >> tick_a >> clear_a;
        b >> cue_b >> side_b >> tick_b >> clear_b;
        ASSERT_EQ(cue_a + " " + std::to_string(side_a), cue_b + " " + std::to_string(side_b)) << "cue " << i;
        ASSERT_GE(tick_a, 0.0);
        ASSERT_GE(tick_b, 0.0);
        if (!clear_a || !clear_b)
            continue;
        compared++;
        EXPECT_LE(std::fabs(tick_b - tick_a), 4.0)
            << cue_a << " of side " << side_a << ": heard at tick " << tick_a << " of the music at 0 ms, " << tick_b
            << " at 200 ms";
    }
    if (compared == 0)
        std::printf("the loop stalled over every clip cue in one run or the other: the recordings were not compared\n");
}

// NOMA's clip 11 runs its dance backward over the frame of its cue for a
// while (its timing keys go to frame 11, back to 10, on to the end). A
// recorded battle to beat 16: the cue sounds for each dancer, once for the
// pass, never again over a copy of itself still sounding; the recording never
// reaches full scale. The cue once sounded again every tick of the way back,
// up to seven copies over one another.
TEST(SoundRecording, AClipCueSoundsOncePerPassThroughItsFrame)
{
    VELK_NEED_DISPLAY();
    velk_test_in_child([] {
        ASSERT_TRUE(pin_video_libraries());
        velk_temp_dir home, conf;
        const std::string settings =
            background_settings(conf.path, std::string(HEARD_IN_BACKGROUND) + "show_logos 0\nshow_intro 0\n");
        const std::string file = disk_audio(home);
        const std::string script = beat_script(16, 3000, false);
        std::string out, log;
        ASSERT_EQ(run_script(home, script,
                             {"--settings", settings, "--battle", "--p1", "NOMA", "--p2", "NOMA", "--autoplay", "best",
                              "--cue-debug"},
                             &out, &log, false),
                  0)
            << out << log;
        int sides[2] = {0, 0};
        const clip_sound *last[2] = {nullptr, nullptr};
        const std::vector<clip_sound> sounds = clip_sounds_of(log);
        for (const clip_sound &c : sounds) {
            if (c.cue != "0x6f")
                continue;
            sides[c.side]++;
            if (last[c.side]) {
                EXPECT_GE(c.frame, last[c.side]->frame + last[c.side]->length)
                    << "side " << c.side << ": cue 0x6f again at output frame " << c.frame << " over the one at "
                    << last[c.side]->frame;
            }
            last[c.side] = &c;
        }
        EXPECT_GE(sides[0], 1) << log;
        EXPECT_GE(sides[1], 1) << log;
        const std::string raw = velk_test_read(file);
        ASSERT_GT(raw.size(), 4 * static_cast<std::size_t>(RATE)) << "a recording";
        int loudest = 0;
        for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
            std::int16_t v;
            memcpy(&v, raw.data() + i, 2);
            loudest = std::max(loudest, std::abs(static_cast<int>(v)));
        }
        EXPECT_LT(loudest, 32767) << "the output at full scale";
    });
}

// The calibration screen opened from the sound options: each click it
// schedules (a buffer of silence, then the click, so that the click sounds on
// time) is in the recording, loud, at the end of the buffer the log names.
// The run is headless, in the game's own time: in a window a frame drawn
// more than 20 ms late skips its click by design, so what a window records
// in a given time depends on the machine's load.
TEST(SoundRecording, TheCalibrationScreenClicks)
{
    velk_test_in_child([] {
        velk_temp_dir home, conf;
        const std::string settings = background_settings(conf.path, std::string(HEARD_IN_BACKGROUND) + "show_logos 0\nshow_intro 0\n");
        const std::string file = disk_audio(home);
        const std::string script = std::string(SCREENS) + R"(
reach('title', 100)
reach('menu', 600, 'start')
wait(80)
choose_row(4) wait(30)
press('down') wait(8)
press('cross')
reach('page', 60)
for i = 1, 3 do press('down') wait(4) end
press('cross')
wait(20)
log('calibrating')
wait(300)
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script, {"--settings", settings, "--cue-debug"}, &out, &log), 0) << out << log;
        ASSERT_NE(log.find("calibrating"), std::string::npos) << log;
        const recording rec(file);
        const std::size_t opened = log.find("calibrating");
        int heard = 0;
        for (const logged_sound &s : sounds_of(log.substr(opened))) {
            const std::size_t end = s.frame + static_cast<std::size_t>(s.frames * RATE / static_cast<double>(s.rate));
            if (end + 2048 > rec.mono.size())
                continue;
            // The click's onset between the buffer's start and its end (one
            // device block of slack), loud.
            const std::vector<std::size_t> onsets = rec.onsets(s.frame, 100);
            ASSERT_FALSE(onsets.empty()) << "a click from output frame " << s.frame;
            EXPECT_LE(onsets[0], end + 1024) << "the click of the buffer at output frame " << s.frame;
            EXPECT_GT(rec.rms(onsets[0], 441), 1000.0) << "a click one hears, at output frame " << onsets[0];
            heard++;
        }
        EXPECT_GE(heard, 2) << log;
    });
}

// The loading page's calls with the announcer on: player one's name, the
// versus call and player two's name each start once the one before has
// sounded to its end (one device block of slack), and each is heard where
// the log says.
TEST(SoundRecording, TheLoadingPagesCallsFollowOneAnother)
{
    VELK_NEED_DISPLAY();
    velk_test_in_child([] {
        ASSERT_TRUE(pin_video_libraries());
        velk_temp_dir home, conf;
        const std::string settings = background_settings(conf.path, std::string(HEARD_IN_BACKGROUND) + "show_logos 0\nshow_intro 0\n");
        const std::string file = disk_audio(home);
        const std::string script = std::string(SCREENS) + "reach('battle', 3000)\nwait(10)\nquit()\n";
        std::string out, log;
        ASSERT_EQ(run_script(home, script,
                             {"--settings", settings, "--battle", "--single", "--announcer", "on", "--p1", "NOMA",
                              "--p2", "LIRE", "--cue-debug"},
                             &out, &log, false),
                  0)
            << out << log;
        const recording rec(file);
        std::vector<logged_sound> calls;
        for (const logged_sound &s : sounds_of(log))
            if (s.cue.find("played by the loading page's player") != std::string::npos)
                calls.push_back(s);
        ASSERT_EQ(calls.size(), 3u) << log;
        // Each call is heard over what played before the first one (a call
        // may start as the one before it ends, so its own lead-in can hold
        // that call's tail).
        const double floor = calls[0].frame >= 2048 ? rec.rms(calls[0].frame - 2048, 2048) : 0.0;
        for (std::size_t i = 0; i < calls.size(); i++) {
            if (i > 0) {
                const logged_sound &p = calls[i - 1];
                const auto end = p.frame + static_cast<std::size_t>(p.frames * RATE / static_cast<double>(p.rate));
                EXPECT_GE(calls[i].frame + 1024, end) << calls[i].cue << " waits for " << p.cue;
            }
            ASSERT_LT(calls[i].frame + 2048, rec.mono.size()) << "the recording holds " << calls[i].cue;
            EXPECT_GT(rec.rms(calls[i].frame, 2048), 2 * std::max(floor, 3.0))
                << calls[i].cue << " at output frame " << calls[i].frame;
        }
    });
}

// A normal round: the story's battle on TUPA's stage at the default
// difficulty, the player (NOMA) dancing well (autoplay). The CPU (TUPA)
// throws its attack once the player's combo runs high; the throw and the
// strike of its effect (TUPA's star volley) sound from the dancer's own
// sound bank and are heard in the recording where the log says; and the player's score reaches the first
// score tier, at which TUPA's stage turns its background deep red, seen
// through the stage's sky (its picture is added to the background).
TEST(SoundRecording, ANormalRoundsAttackIsSeenAndHeardAndItsTierReached)
{
    VELK_NEED_DISPLAY();
    velk_test_in_child([] {
        ASSERT_TRUE(pin_video_libraries());
        velk_temp_dir home, conf;
        const std::string settings = background_settings(conf.path, std::string(HEARD_IN_BACKGROUND) + "show_logos 0\nshow_intro 0\n");
        const std::string file = disk_audio(home);
        setenv("VELK_TEST_DIR", home.path.c_str(), 1);
        // Shots: one before any score, and a few once the tier is reached
        // (the camera shows the background over the walls in most).
        const std::string script = R"(
local dir = env('VELK_TEST_DIR')
local thrown, tier, early, after = nil, nil, false, 0
for i = 1, 20000 do
  local s = state()
  local b = s.battle
  if b and b.phase >= 2 then break end
  if b then
    if not early and b.beat >= 2 then shot(dir .. '/early.png') early = true end
    if not thrown and b.players[2].attacks < 2 then thrown = b.tick log('cpu threw at tick ' .. b.tick) end
    if not tier and b.players[1].score >= 15000 then tier = i log('tier 1 at ' .. b.players[1].score) end
    if tier and after < 6 and (i - tier) % 20 == 10 then after = after + 1 shot(dir .. '/tier' .. after .. '.png') end
  end
  wait()
end
local b = state().battle
log('scores ' .. b.players[1].score .. ' ' .. b.players[2].score)
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script,
                             {"--settings", settings, "--battle", "--stage", "TUPA", "--p1", "NOMA", "--autoplay",
                              "good", "--cue-debug"},
                             &out, &log, false),
                  0)
            << out << log;
        ASSERT_NE(log.find("cpu threw"), std::string::npos) << log;
        EXPECT_NE(log.find("tier 1 at "), std::string::npos) << log;
        EXPECT_EQ(log.find("script fx."), std::string::npos) << log;

        // The throw's sound and the strike's (in TUPA's bank), where the log
        // says each starts: louder than just before it and than the same
        // moment a beat before.
        const recording rec(file);
        std::vector<double> beats;
        const std::regex beat("beat [0-9]+: tick [0-9]+, heard at output frame (-?[0-9]+)");
        for (auto it = std::sregex_iterator(log.begin(), log.end(), beat); it != std::sregex_iterator(); ++it)
            beats.push_back(std::stod((*it)[1]));
        ASSERT_GE(beats.size(), 10u) << log;
        const auto period = static_cast<std::size_t>((beats.back() - beats.front()) / static_cast<double>(beats.size() - 1));
        const std::vector<logged_sound> started = sounds_of(log);
        // Another sound begun in the stretch before (the rules' voice of a
        // landed attack) says nothing of this one.
        auto begun_in = [&](std::size_t from, std::size_t to) {
            for (const logged_sound &o : started)
                if (o.frame >= from && o.frame < to)
                    return true;
            return false;
        };
        for (const char *cue : {"cue 0x1210: played", "cue 0x1211: played"}) {
            int heard = 0;
            for (const logged_sound &s : started) {
                if (s.cue.find(cue) == std::string::npos || s.frame + 4096 > rec.mono.size() || s.frame < period)
                    continue;
                if (begun_in(s.frame - 4096, s.frame) || begun_in(s.frame - period - 2048, s.frame - period + 2048)) {
                    heard++;
                    continue;
                }
                const double at = rec.rms(s.frame, 2048);
                EXPECT_GT(at, 2 * std::max({rec.rms(s.frame - 2048, 2048), rec.rms(s.frame - period, 2048), 3.0}))
                    << cue << " at output frame " << s.frame;
                heard++;
            }
            EXPECT_GE(heard, 1) << cue << "\n" << log;
        }

        // The stage's sky over the walls: its picture's colours before the
        // tier; once the tier is reached, those colours plus the tier colour.
        int tupa = 0;
        while (tupa < SD_STAGES && std::string(SD_STAGE_CODES[tupa]) != "TUPA")
            tupa++;
        ASSERT_LT(tupa, SD_STAGES);
        const sd_picture art = sd_stage_picture(tupa, 2);
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(art.width) * art.height * 3);
        sd_picture_rgb(&art, 0, rgb.data());
        std::set<std::uint32_t> sky, tinted;
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            sky.insert(static_cast<std::uint32_t>(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]));
            tinted.insert(static_cast<std::uint32_t>(std::min(255, rgb[i] + 0x50) << 16 |
                                                     std::min(255, rgb[i + 1] + 0x18) << 8 |
                                                     std::min(255, rgb[i + 2] + 0x28)));
        }
        auto count_in = [](const std::string &png, const std::set<std::uint32_t> &colours) {
            const picture p = read_shot(png);
            if (p.w == 0)
                return -1;
            return static_cast<int>(
                std::count_if(p.px.begin(), p.px.end(), [&](std::uint32_t c) { return colours.count(c) != 0; }));
        };
        const std::string early = home.path + "/early.png";
        EXPECT_GT(count_in(early, sky), 5000) << "the sky over the walls before the tier";
        EXPECT_EQ(count_in(early, tinted), 0);
        int most = 0;
        for (int k = 1; k <= 6; k++)
            most = std::max(most, count_in(home.path + "/tier" + std::to_string(k) + ".png", tinted));
        EXPECT_GT(most, 5000) << "the background turns deep red through the sky over the walls";
    });
}

// A headless battle with the disk driver: its sound is mixed as a window's,
// in the game's time, and handed to the driver whole. The recording holds
// the song (its clicks, one a beat at the chart's tempo) and every cue the
// log says was played, loud at the output frame the log gives it. With no
// driver to be had, the run says so once and plays on, silent.
TEST(SoundRecording, AHeadlessBattleIsRecorded)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string file = home.path + "/out.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        const std::string script = beat_script(10, 3000, true);
        std::string out, log;
        ASSERT_EQ(run_script(home, script, {"--battle", "--cue-debug", "--frames", "5000"}, &out, &log), 0)
            << out << log;
        EXPECT_TRUE(has_text(log, "audio: disk, the sound mixed in the game's time")) << log;
        const recording rec(file);

        // The song's clicks, a beat apart.
        std::smatch tempo;
        ASSERT_TRUE(std::regex_search(out, tempo, std::regex("tempo ([0-9.]+) BPM"))) << out;
        const double beat = RATE * 60.0 / std::stod(tempo[1]);
        const std::vector<std::size_t> clicks = rec.onsets(0, 50);
        int on_beat = 0;
        for (std::size_t i = 1; i < clicks.size(); i++) {
            const double gap = static_cast<double>(clicks[i] - clicks[i - 1]);
            on_beat += std::fabs(gap / beat - std::round(gap / beat)) < 0.03 && std::round(gap / beat) >= 1;
        }
        EXPECT_GE(on_beat, 6) << "clicks a whole number of beats apart, of " << clicks.size();

        // Every cue played sounds where the log says.
        EXPECT_EQ(log.find("not played"), std::string::npos) << log;
        int heard = 0;
        for (const logged_sound &s : sounds_of(log)) {
            if (s.cue.empty() || s.frame < 2048 || s.frame + 2048 > rec.mono.size())
                continue;
            EXPECT_GT(rec.rms(s.frame, 2048), 2 * std::max(rec.rms(s.frame - 2048, 2048), 3.0))
                << s.cue << " at output frame " << s.frame;
            heard++;
        }
        EXPECT_GE(heard, 1) << log;
    });
    velk_test_in_child([] {
        velk_temp_dir home;
        setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
        std::string out, log;
        EXPECT_EQ(run_script(home, "wait(20)\nquit()\n", {"--battle", "--frames", "100"}, &out, &log), 0) << log;
        const std::size_t said = log.find("the run goes on silent");
        EXPECT_NE(said, std::string::npos) << log;
        EXPECT_EQ(log.find("the run goes on silent", said + 1), std::string::npos) << log;
    });
}
