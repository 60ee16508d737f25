// Every sound cue a mode fires finds its sound on the sample disc: each mode
// is played in a window with the audio open (SDL's dummy driver) under
// --cue-debug, and the log names a player and a sound for every cue asked
// for ("not played" for none).
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "app/engine_run.h"
#include "support/child.h"
#include "support/temp_dir.h"

namespace {

struct mode_run {
    const char *id;
    const char *script; // after SCREENS; logs "reached" once the mode plays
    std::vector<std::string> args;
    const char *player; // a player the mode's own cues go to
};

// The main menu's row `row` chosen from the title.
#define FROM_MENU(row) "reach('menu', 600, 'start')\nwait(80)\nchoose_row(" #row ")\n"

const mode_run MODES[] = {
    {"VersusFromTheTitle",
     FROM_MENU(2) R"(
reach('versus', 300)
versus_to_battle()
log('reached')
for i = 1, 600 do
  if state().screen ~= 'battle' then break end
  if i % 7 == 0 then press('cross') key('t') end
  wait()
end
quit()
)",
     {},
     "the round's player"},
    {"PracticeFromTheTitle",
     R"(
to_practice()
log('reached')
for i = 1, 400 do
  if i % 9 == 0 then press('cross') end
  wait()
end
quit()
)",
     {},
     "the round's player"},
    {"Tutorial",
     R"(
reach('battle', 3000)
console('battle 1 tutorial')
wait(2)
reach('battle', 3000)
wait(10)
expect(state().tutorial ~= nil, 'the tutorial runs')
log('reached')
for i = 1, 500 do
  if i % 11 == 0 then press('cross') end
  wait()
end
quit()
)",
     {"--battle"},
     "the round's player"},
};

} // namespace

class SoundCues : public testing::TestWithParam<mode_run> {};

TEST_P(SoundCues, EveryCueFindsItsSound)
{
    VELK_NEED_DISPLAY();
    const mode_run &m = GetParam();
    velk_test_in_child([&m] {
        ASSERT_TRUE(pin_video_libraries());
        velk_temp_dir home, conf;
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("VELK_RENDERER", "software", 1);
        const std::string settings = background_settings(conf.path, "bg_mute 0\nshow_logos 0\nshow_intro 0\n");
        std::vector<std::string> args = {"--settings", settings, "--cue-debug", "--frames", "20000", "--speed", "max"};
        args.insert(args.end(), m.args.begin(), m.args.end());
        std::string out, log;
        ASSERT_EQ(run_script(home, std::string(SCREENS) + m.script, args, &out, &log, false), 0) << out << log;
        const std::size_t reached = log.find("auto: reached");
        ASSERT_NE(reached, std::string::npos) << log;
        EXPECT_EQ(log.find("not played"), std::string::npos) << log;
        // The mode's own cues played, not only the menus'.
        const std::regex played(std::string("cue 0x[0-9a-f]+: played by ") + m.player);
        EXPECT_TRUE(std::regex_search(log.substr(reached), played)) << log;
    });
}

INSTANTIATE_TEST_SUITE_P(Modes, SoundCues, testing::ValuesIn(MODES), [](const testing::TestParamInfo<mode_run> &i) {
    return std::string(i.param.id);
});
