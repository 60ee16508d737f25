// A headless run's sound never holds the game: it is mixed on the main
// thread in the game's time and, with SDL's disk driver asked for, written
// by the game itself, so no audio thread waits on the main thread and the
// main thread never waits on one. Rounds started, paused and ended at
// seeded random moments, several runs at once, each with a deadline that
// fails the test rather than hanging it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "app/engine_spawn.h"
#include "support/temp_dir.h"
#include "util/dirs.h"

namespace {

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// Each round starts with a console battle (of one of several kinds), runs a
// random while, and meets one to three random turns: the console's pause
// and resume, the battle's pause menu, the hold, a speed, a restart, single
// steps, an end; the next battle is asked for at a random moment, on the
// loading page or in the round.
const char *const STRESS = R"(
math.randomseed(tonumber(env('STRESS_SEED')))
local rounds = tonumber(env('STRESS_ROUNDS'))
local starts = {'battle single', 'battle', 'battle single announcer on', 'battle 2', 'battle single p1 NOMA p2 LIRE'}
local function r(a, b) return math.random(a, b) end
for round = 1, rounds do
  console(starts[r(1, #starts)])
  wait(r(1, 60))
  for k = 1, r(1, 3) do
    local a = r(1, 7)
    if a == 1 then console('pause') wait(r(1, 15)) console('resume')
    elseif a == 2 then press('start') wait(r(2, 15)) press('start')
    elseif a == 3 then console('hold on') wait(r(1, 15)) console('hold off')
    elseif a == 4 then console('speed ' .. ({'max', '4', '1'})[r(1, 3)])
    elseif a == 5 then console('restart')
    elseif a == 6 then console('step ' .. r(1, 4)) wait(r(1, 8)) console('resume')
    else console('end ' .. ({'win', 'lose', 'fever'})[r(1, 3)]) end
    wait(r(1, 40))
  end
end
log('rounds done: ' .. rounds)
quit()
)";

} // namespace

// 100 rounds in four runs of 25, two runs at a time, each recorded with the
// disk driver; before, a round's start hung one run in a few.
TEST(HeadlessSound, RoundsStartedPausedAndEndedAtRandomNeverHang)
{
    constexpr int RUNS = 4, ROUNDS = 25, AT_ONCE = 2, DEADLINE_MS = 240000;
    std::vector<velk_temp_dir> homes(RUNS);
    for (int first = 0; first < RUNS; first += AT_ONCE) {
        std::vector<velk_engine_child> runs;
        for (int i = first; i < first + AT_ONCE && i < RUNS; i++) {
            const std::string script = homes[i].path + "/stress.lua";
            ASSERT_TRUE(velk_write_file(script.c_str(), STRESS, std::char_traits<char>::length(STRESS), 1));
            runs.push_back(velk_engine_start(homes[i].path, {"--headless", "--auto", script, "--frames", "0"},
                                             {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + homes[i].path + "/sound.raw",
                                              "STRESS_SEED=" + std::to_string(i + 1),
                                              "STRESS_ROUNDS=" + std::to_string(ROUNDS)}));
        }
        for (std::size_t k = 0; k < runs.size(); k++) {
            const int i = first + static_cast<int>(k);
            SCOPED_TRACE("run " + std::to_string(i + 1));
            ASSERT_GT(runs[k].pid, 0);
            const int status = velk_engine_wait(runs[k], DEADLINE_MS);
            const std::string out = velk_engine_output(runs[k]);
            ASSERT_NE(status, -1) << "the run hung (killed after " << DEADLINE_MS << " ms):\n"
                                  << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
            EXPECT_EQ(status, 0) << out;
            EXPECT_TRUE(has(out, "auto: rounds done: " + std::to_string(ROUNDS))) << out;
            // Every round asked for was started.
            const std::regex started("console: battle [A-Z]+, [A-Z]+ vs [A-Z]+");
            EXPECT_EQ(std::distance(std::sregex_iterator(out.begin(), out.end(), started), std::sregex_iterator()),
                      ROUNDS)
                << out;
            EXPECT_TRUE(has(out, "s recorded")) << out;
            struct stat st {};
            ASSERT_EQ(stat((homes[i].path + "/sound.raw").c_str(), &st), 0) << out;
            EXPECT_GT(st.st_size, 0);
            EXPECT_EQ(st.st_size % 4, 0);
        }
    }
}

// A named pipe (or a device, or a folder) is no file to record into: the run
// says so once and plays on, silent, without opening it.
TEST(HeadlessSound, ANamedPipeIsNoRecording)
{
    velk_temp_dir home;
    const std::string pipe = home.path + "/sound.raw";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    velk_engine_child run = velk_engine_start(home.path, {"--headless", "--battle", "--frames", "60"},
                                              {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + pipe});
    ASSERT_GT(run.pid, 0);
    const int status = velk_engine_wait(run, 120000);
    const std::string out = velk_engine_output(run);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(velk_engine_count(out, "is a named pipe, not a file to record into: the run goes on silent"), 1u) << out;
    struct stat st {};
    ASSERT_EQ(stat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe is left as it was";
}
