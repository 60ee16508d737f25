// Whole battles on the sample disc's content, headless and tick by tick in
// every mode: their traces (results, scores, the events in order) against
// golden files, rewritten with VELK_REBASELINE=1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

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

// The step flags the ticks ahead will have, asked of a battle without
// changing it, are the flags its ticks then bring: through sections, the
// bars' judgings and turns, in a story and in the tutorial's duel (whose
// holds take turns and sections back).
TEST(BattleSteps, AheadAreWhatTheTicksBring)
{
    for (int m : {sb::STORY, sb::TUTORIAL}) {
        SCOPED_TRACE(sb::mode_name(m));
        sb::reset_statics();
        ASSERT_EQ(sb::load_disc_content(), 1);
        sb::battle_ptr b = sb::new_battle();
        ASSERT_TRUE(sb::start(b.get(), m, 777));
        b->autoplay = VELK_AUTOPLAY_GOOD;
        sb::bind_clips(b.get());
        if (m == sb::TUTORIAL)
            velk_battle_tutorial_duel(b.get());
        constexpr int AHEAD = 61;
        int checked = 0;
        std::uint32_t seen = 0;
        while (checked < 5000 && b->phase == VELK_PHASE_DANCING) {
            std::uint32_t want[AHEAD];
            std::vector<unsigned char> before(sizeof(velk_battle));
            std::memcpy(before.data(), b.get(), sizeof(velk_battle));
            ASSERT_EQ(velk_battle_steps_ahead(b.get(), AHEAD, want), AHEAD);
            ASSERT_EQ(std::memcmp(before.data(), b.get(), sizeof(velk_battle)), 0) << "the battle changed";
            for (int k = 0; k < AHEAD && b->phase == VELK_PHASE_DANCING; k++, checked++) {
                velk_battle_tick(b.get());
                ASSERT_EQ(b->ctx.steps, want[k]) << "tick " << b->clock.tick;
                seen |= b->ctx.steps;
            }
        }
        EXPECT_GE(checked, 1000);
        EXPECT_TRUE(seen & VELK_STEPS_SECTION);
        EXPECT_TRUE(seen & VELK_STEPS_CONFIRM);
        EXPECT_TRUE(seen & VELK_STEPS_OWNER);
    }
    sb::battle_ptr idle = sb::new_battle();
    std::uint32_t none[1];
    EXPECT_EQ(velk_battle_steps_ahead(idle.get(), 1, none), 0); // not running
}

// The cues the battle says it will play ahead (the lead-in, a voice waiting
// for its beat, the result voice after the song) are played, each by the
// very tick it names, with its slot; looking changes nothing of the battle.
// Whole story battles to their results, from every tick up to a second
// ahead; the result voice is always said ahead.
TEST(BattleCues, AheadArePlayedByTheirTicks)
{
    struct played_cue {
        std::uint32_t tick;
        std::int32_t slot, id;
    };
    static std::vector<played_cue> played;
    static const velk_battle *playing;
    velk_cue_set_sink([](void *, const velk_cue *c) { played.push_back({playing->clock.tick, c->slot, c->id}); },
                      nullptr);
    int leadins = 0, voices = 0, results = 0;
    for (std::uint32_t seed : {777u, 4242u}) {
        sb::reset_statics();
        ASSERT_EQ(sb::load_disc_content(), 1);
        sb::battle_ptr b = sb::new_battle();
        ASSERT_TRUE(sb::start(b.get(), sb::STORY, seed));
        b->autoplay = VELK_AUTOPLAY_GOOD;
        sb::bind_clips(b.get());
        playing = b.get();
        played.clear();
        std::vector<velk_cue_ahead> said;
        for (int t = 0; t < 20000 && (b->phase == VELK_PHASE_DANCING || b->phase == VELK_PHASE_SONG_OVER); t++) {
            velk_cue_ahead ahead[4];
            std::vector<unsigned char> before(sizeof(velk_battle));
            std::memcpy(before.data(), b.get(), sizeof(velk_battle));
            const int n = velk_battle_cues_ahead(b.get(), b->clock.tick + 50, ahead, 4);
            ASSERT_EQ(std::memcmp(before.data(), b.get(), sizeof(velk_battle)), 0) << "the battle changed";
            for (int k = 0; k < n; k++) {
                ASSERT_GT(ahead[k].tick, b->clock.tick);
                ASSERT_LE(ahead[k].tick, b->clock.tick + 50);
                said.push_back(ahead[k]);
            }
            velk_battle_tick(b.get());
        }
        // Every prediction, once its tick has run, is a cue of that tick.
        for (const velk_cue_ahead &a : said) {
            if (a.tick > b->clock.tick)
                continue;
            bool found = false, replaced = false;
            for (const played_cue &p : played) {
                found = found || (p.tick == a.tick && p.id == a.id && p.slot == a.slot);
                // A later event's voice may take the waiting one's place.
                replaced = replaced || (p.tick == a.tick && p.slot == a.slot && a.slot == VELK_CUE_VOICE);
            }
            EXPECT_TRUE(found || replaced) << "cue 0x" << std::hex << a.id << std::dec << " said for tick " << a.tick;
            leadins += a.id == 0x3000;
            voices += a.slot == VELK_CUE_VOICE;
        }
        EXPECT_NE(b->phase, VELK_PHASE_DANCING) << "seed " << seed << ": the song ended";
        for (const played_cue &p : played) {
            if (p.id != 0x11 && p.id != 0x12)
                continue;
            bool said_ahead = false;
            for (const velk_cue_ahead &a : said)
                said_ahead = said_ahead || (a.tick == p.tick && a.id == p.id && a.slot == p.slot);
            EXPECT_TRUE(said_ahead) << "the result voice 0x" << std::hex << p.id << std::dec << " of tick " << p.tick;
            results++;
        }
    }
    velk_cue_set_sink(nullptr, nullptr);
    EXPECT_GE(leadins, 2);
    EXPECT_GE(voices, 2);
    EXPECT_EQ(results, 2);
}

INSTANTIATE_TEST_SUITE_P(Modes, WholeBattle,
                         testing::Values(mode_case{sb::STORY, VELK_AUTOPLAY_BEST}, mode_case{sb::VERSUS, 0},
                                         mode_case{sb::FREE, VELK_AUTOPLAY_GOOD},
                                         mode_case{sb::TUTORIAL, VELK_AUTOPLAY_LOW}, mode_case{sb::DEMO, 0},
                                         mode_case{sb::PRACTICE, 0}),
                         [](const testing::TestParamInfo<mode_case> &i) { return std::string(sb::mode_name(i.param.mode)); });

} // namespace
