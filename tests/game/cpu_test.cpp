// The CPU dancer: its dodges, attacks, moves and solo routes at each level,
// checked draw by draw against a reference generator of the same stream.
#include "game/cpu.h"

#include <gtest/gtest.h>

#include <vector>

#include "battle_fixture.h"

namespace {

// The draws a state gives, by the C standard's sample generator.
std::vector<int> draws(std::uint32_t seed, int n)
{
    std::vector<int> out;
    unsigned long next = seed;
    for (int i = 0; i < n; i++) {
        next = next * 1103515245 + 12345;
        out.push_back(static_cast<int>(static_cast<unsigned int>(next / 65536) % 32768));
    }
    return out;
}

struct cpu : ::testing::Test {
    velk_game_tables tables;
    velk_battle_ctx ctx;

    void SetUp() override { reset(1, 0); }
    // CPU on side 1 at `level`, no attacks in stock, the random state `seed`.
    void reset(std::uint32_t seed, int level)
    {
        fill_tables(&tables);
        velk_ctx_init(&ctx, &tables, nullptr);
        ctx.rng = seed;
        ctx.cpu_level = static_cast<std::uint8_t>(level);
        ctx.players[1].attacks = 0;
        ctx.players[1].level = 6;
    }
    velk_player_state &me() { return ctx.players[1]; }
    velk_player_state &human() { return ctx.players[0]; }
    // A score that puts the CPU at `s` 4096ths of its target.
    void progress(int s) { ctx.score[1] = s * (ctx.cpu_level * 1000 + 1000) / 4096 + 1; }
};

} // namespace

TEST_F(cpu, DodgesByBandAndOtherwiseGainsALevel)
{
    const struct {
        int level, percent;
    } BANDS[] = {{0, 10}, {10, 10}, {29, 10}, {30, 25}, {49, 25}, {50, 35}, {79, 35}, {80, 0}, {85, 0}, {99, 0}};
    for (const auto &b : BANDS) {
        int dodged = 0;
        for (std::uint32_t seed = 1; seed <= 2000; seed++) {
            reset(seed, b.level);
            me().flags = VELK_PF_INCOMING;
            const int code = velk_ai_decide_move(&ctx, 1);
            const bool want = draws(seed, 1)[0] % 100 < b.percent;
            ASSERT_EQ(code == VELK_MOVE_DODGE, want) << "level " << b.level << " seed " << seed;
            ASSERT_EQ(ctx.cpu_level, want ? b.level : b.level + 1);
            dodged += want;
        }
        EXPECT_NEAR(dodged / 2000.0, b.percent / 100.0, 0.03) << "level " << b.level;
    }
    // A combo of 5 or more never dodges.
    for (std::uint32_t seed = 1; seed <= 200; seed++) {
        reset(seed, 60);
        me().flags = VELK_PF_INCOMING;
        me().combo = 5;
        EXPECT_NE(velk_ai_decide_move(&ctx, 1), VELK_MOVE_DODGE);
    }
}

TEST_F(cpu, AheadOfItsLevelItPlaysEasyOrMisses)
{
    // Level 0 with a combo of 1 (above 0 / 10): one time in three 1..3.
    int easy = 0;
    for (std::uint32_t seed = 1; seed <= 3000; seed++) {
        reset(seed, 0);
        me().combo = 1;
        const int code = velk_ai_decide_move(&ctx, 1);
        const std::vector<int> d = draws(seed, 2);
        if (d[0] % 3 == 0) {
            ASSERT_EQ(code, d[1] % 3 + 1) << seed;
            easy++;
        } else {
            ASSERT_EQ(code, -1) << seed;
            ASSERT_TRUE(me().flags & VELK_PF_PRESSED);
        }
    }
    EXPECT_NEAR(easy / 3000.0, 1 / 3.0, 0.03);
    // At level 40 a combo of 4 is not ahead.
    reset(7, 40);
    me().combo = 4;
    me().code = 7;
    EXPECT_EQ(velk_ai_decide_move(&ctx, 1), 11);
}

TEST_F(cpu, MovesByProgressTowardsTheTargetScore)
{
    // Behind its target: the next tier's move at its place, one easier when
    // its level is short of it. Code 7's next is 11, which needs level 4.
    for (int level : {0, 20, 45, 60, 90}) {
        reset(3, level);
        me().code = 7;
        me().level = 4;
        progress(1000);
        EXPECT_EQ(velk_ai_decide_move(&ctx, 1), 11) << level;
        EXPECT_EQ(ctx.rng, 3u) << level; // no draw
        me().level = 3;
        EXPECT_EQ(velk_ai_decide_move(&ctx, 1), 12) << level;
        me().code = 0; // no last code: move 1
        EXPECT_EQ(velk_ai_decide_move(&ctx, 1), 1) << level;
        me().code = 30; // the top row has no next tier: move 1
        EXPECT_EQ(velk_ai_decide_move(&ctx, 1), 1) << level;
    }
    // Near it: an odd draw keeps the move when the level allows it.
    for (std::uint32_t seed = 1; seed <= 200; seed++) {
        for (int level_ok = 0; level_ok < 2; level_ok++) {
            reset(seed, 50);
            me().code = 7;
            me().level = static_cast<std::int16_t>(level_ok ? 4 : 3);
            progress(3500);
            const bool odd = draws(seed, 1)[0] & 1;
            ASSERT_EQ(velk_ai_decide_move(&ctx, 1), odd && level_ok ? 11 : 12) << seed;
        }
    }
    // Past it: one easier, and one time in ten no press at all.
    int none = 0;
    for (std::uint32_t seed = 1; seed <= 2000; seed++) {
        reset(seed, 70);
        me().code = 7;
        progress(5000);
        const int code = velk_ai_decide_move(&ctx, 1);
        ASSERT_EQ(code, draws(seed, 1)[0] % 10 == 0 ? -1 : 12) << seed;
        none += code == -1;
    }
    EXPECT_NEAR(none / 2000.0, 0.1, 0.02);
}

TEST_F(cpu, AttacksByBand)
{
    // Low bands attack once a round, against a human on a combo above 3 whose
    // last move needs level 2 or more; an even draw decides.
    for (std::uint32_t seed = 1; seed <= 100; seed++) {
        reset(seed, 20);
        me().attacks = 2;
        human().combo = 4;
        human().code = 4; // needs level 2
        const bool even = (draws(seed, 1)[0] & 1) == 0;
        const int code = velk_ai_decide_move(&ctx, 1);
        ASSERT_EQ(code == VELK_MOVE_ATTACK, even) << seed;
        if (even) {
            EXPECT_EQ(ctx.attack_tried[1] & 1, 1);
            ctx.rng = seed;
            EXPECT_NE(velk_ai_decide_move(&ctx, 1), VELK_MOVE_ATTACK); // once a round
        }
    }
    const struct {
        int level, human_combo, human_code, cpu_score, human_score;
        bool attacks;
    } CASES[] = {
        {20, 3, 4, 0, 0, false},    // combo not above 3
        {20, 4, 3, 0, 0, false},    // 3 needs level 0
        {40, 9, 11, 0, 0, true},
        {60, 9, 11, 0, 0, false},   // high bands attack only when behind
        {60, 0, 11, 100, 200, true},
        {90, 0, 11, 100, 200, true},
        {90, 0, 5, 100, 200, false},   // 5 needs only level 1
        {90, 0, 10, 100, 200, false},  // and 10 needs 0
        {90, 0, 8, 100, 200, false},   // 8 needs 2: not above 2
        {90, 0, 7, 100, 200, true},
    };
    for (const auto &c : CASES) {
        // Seed 2's first draw is even.
        ASSERT_EQ(draws(2, 1)[0] & 1, 0);
        reset(2, c.level);
        me().attacks = 1;
        human().combo = static_cast<std::int16_t>(c.human_combo);
        human().code = static_cast<std::uint16_t>(c.human_code);
        ctx.score[1] = c.cpu_score;
        ctx.score[0] = c.human_score;
        EXPECT_EQ(velk_ai_decide_move(&ctx, 1) == VELK_MOVE_ATTACK, c.attacks) << c.level << " " << c.human_code;
    }
}

TEST_F(cpu, SoloRoutes)
{
    // In a chain: the next step.
    reset(1, 90);
    me().flags = VELK_PF_CHAIN;
    me().chain = 61;
    EXPECT_EQ(velk_ai_continue_move(&ctx, 1), 62);
    EXPECT_EQ(ctx.rng, 1u);
    // A route start: the hidden route one time in twenty, else by progress.
    for (int s : {1000, 2048}) {
        int hidden = 0;
        for (std::uint32_t seed = 1; seed <= 2000; seed++) {
            reset(seed, 60);
            progress(s);
            const int code = velk_ai_continue_move(&ctx, 1);
            const bool h = draws(seed, 1)[0] % 20 == 0;
            ASSERT_EQ(code, h ? 50 : s >= 2048 ? 70 : 60) << seed;
            hidden += h;
        }
        EXPECT_NEAR(hidden / 2000.0, 0.05, 0.015);
    }
    // Level 50 and below drops the move one time in twenty.
    for (int level : {50, 51}) {
        int dropped = 0;
        for (std::uint32_t seed = 1; seed <= 2000; seed++) {
            reset(seed, level);
            const int code = velk_ai_continue_move(&ctx, 1);
            const std::vector<int> d = draws(seed, 2);
            const bool drop = level <= 50 && d[1] % 20 == 0;
            ASSERT_EQ(code == -1, drop) << seed;
            dropped += drop;
        }
        if (level == 50) {
            EXPECT_NEAR(dropped / 2000.0, 0.05, 0.015);
        }
    }
}
