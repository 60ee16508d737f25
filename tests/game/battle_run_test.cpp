// Whole battles on the sample disc's content, headless and tick by tick in
// every mode: their traces (results, scores, the events in order) against
// golden files, rewritten with VELK_REBASELINE=1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/sample_battle.h"

namespace {

namespace sb = sample_battle;

std::string golden_path(int mode)
{
    return std::string(VELK_TEST_SOURCE_DIR) + "/game/golden/battle_" + sb::mode_name(mode) + ".txt";
}

struct mode_case {
    int mode;
    int autoplay;
};

class WholeBattle : public testing::TestWithParam<mode_case> {};

TEST_P(WholeBattle, MatchesItsGoldenTraceAndRepeats)
{
    const mode_case c = GetParam();
    const sb::result first = sb::play(c.mode, 12345, c.autoplay);
    ASSERT_FALSE(first.trace.empty());
    EXPECT_EQ(first.phase, VELK_PHASE_OVER) << first.trace;
    const sb::result again = sb::play(c.mode, 12345, c.autoplay);
    EXPECT_EQ(first.trace, again.trace);

    const std::string path = golden_path(c.mode);
    const char *re = std::getenv("VELK_REBASELINE");
    if (re && re[0] == '1') {
        std::ofstream(path) << first.trace;
        return;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in) << path << " cannot be read; VELK_REBASELINE=1 writes it";
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(first.trace, want.str());
}

INSTANTIATE_TEST_SUITE_P(Modes, WholeBattle,
                         testing::Values(mode_case{sb::STORY, VELK_AUTOPLAY_BEST}, mode_case{sb::VERSUS, 0},
                                         mode_case{sb::FREE, VELK_AUTOPLAY_GOOD},
                                         mode_case{sb::TUTORIAL, VELK_AUTOPLAY_LOW}, mode_case{sb::DEMO, 0},
                                         mode_case{sb::PRACTICE, 0}),
                         [](const testing::TestParamInfo<mode_case> &i) { return std::string(sb::mode_name(i.param.mode)); });

} // namespace
