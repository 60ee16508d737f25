// The loading page between the select and a round on the sample disc: both
// dancers' pictures, name plates, labels, the bars and the stage number from
// the two loading archives, and the announcer's calls: player one's name,
// the versus call, player two's name, then the round.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/engine_run.h"
#include "sampledisc/design.h"
#include "support/child.h"
#include "support/temp_dir.h"

namespace {

int dancer_index(const char *code)
{
    for (int d = 0; d < SD_DANCERS; d++)
        if (std::string(SD_DANCER_CODES[d]) == code)
            return d;
    return -1;
}

// The log line of a call played on the announcer's voice slot.
std::string call_line(int cue)
{
    char line[64];
    std::snprintf(line, sizeof line, "cue 0x%x: played by the loading page's player", cue);
    return line;
}

// The page's calls in the log, in order, and nothing more before the
// script's line that the round is on.
void expect_calls(const std::string &log, const std::vector<int> &cues)
{
    std::size_t at = 0;
    for (int cue : cues) {
        const std::size_t found = log.find(call_line(cue), at);
        ASSERT_NE(found, std::string::npos) << "call 0x" << std::hex << cue << " after the previous\n" << log;
        EXPECT_NE(log.find(" on slot 23", found), std::string::npos);
        at = found + call_line(cue).size();
    }
    EXPECT_EQ(log.find("played by the loading page's player", at), std::string::npos)
        << "no further call\n" << log;
    EXPECT_NE(log.find("auto: the round is on", at), std::string::npos) << "the round after the calls\n" << log;
}

} // namespace

// A story round from the title with the announcer on (the settings'
// default): the page shows the picture look (golden: player one's dancer on
// the right above its plate, player two's mirrored on the left, the versus
// mark, the bars, the band of chevrons and "STAGE 1"), calls player one's name,
// the versus call and player two's name, and the round follows.
TEST(LoadingPage, AStoryRoundShowsBothDancersAndCallsTheirNames)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string shot = home.path + "/loading.png";
        const std::string script = std::string(SCREENS) + R"(
reach('menu', 600, 'start')
wait(120)
press('cross')
reach('select', 600)
wait(100)
press('cross')
reach('loading', 600)
wait(2)
shot(')" + shot + R"(')
reach('battle', 3000)
log('the round is on')
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script, {"--cue-debug", "--frames", "5000"}, &out, &log), 0) << out << log;
        EXPECT_NE(log.find("loading page: the pictures of both dancers"), std::string::npos) << log;
        // The story's first round: the default dancer against the ladder's first.
        const int p1 = dancer_index("DOVA"), p2 = dancer_index("NOMA");
        expect_calls(log, {sd_announce_cue(p1, 0), SD_VERSUS_CUE, sd_announce_cue(p2, 1)});
        EXPECT_NE(out.find("round 1: stage NOMA, DOVA vs NOMA"), std::string::npos) << out;
        expect_shot_golden(shot, "loading_page_story.png");
    });
}

// Player two's call: the second name when both sides are the same dancer;
// for a dancer whose data keeps the second name for that case, its first
// name against anyone else; the second name for a dancer that always takes
// it. A single round each, with the announcer asked for.
TEST(LoadingPage, PlayerTwosCallFollowsTheSameDancerRule)
{
    struct round_case {
        const char *p1, *p2;
        int p2_call; // which of player two's names is called
    };
    const round_case cases[] = {
        {"NOMA", "LIRE", 0}, // Lire's data: the second name only against itself
        {"LIRE", "LIRE", 1},
        {"LIRE", "NOMA", 1}, // Noma takes the second name whenever it is called second
    };
    for (const round_case &c : cases) {
        SCOPED_TRACE(std::string(c.p1) + " vs " + c.p2);
        velk_test_in_child([&c] {
            velk_temp_dir home;
            const std::string script = std::string(SCREENS) + "reach('battle', 3000)\nlog('the round is on')\nquit()\n";
            std::string out, log;
            ASSERT_EQ(run_script(home, script,
                                 {"--battle", "--single", "--announcer", "on", "--p1", c.p1, "--p2", c.p2, "--stage",
                                  "DOVA", "--cue-debug", "--frames", "3000"},
                                 &out, &log),
                      0)
                << out << log;
            EXPECT_NE(log.find("loading page: the pictures of both dancers"), std::string::npos) << log;
            expect_calls(log, {sd_announce_cue(dancer_index(c.p1), 0), SD_VERSUS_CUE,
                               sd_announce_cue(dancer_index(c.p2), c.p2_call)});
            EXPECT_NE(out.find(std::string("round 1: stage DOVA, ") + c.p1 + " vs " + c.p2), std::string::npos)
                << out;
        });
    }
}
