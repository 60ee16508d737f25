// Gameplay modifiers by name, which of them count as in use, and their two
// rule hooks on the battle context: attack stocks, the top-level start, the
// held meter and the level limit, each on the right side.
#include "game/modifiers.h"

#include <gtest/gtest.h>

#include "battle_fixture.h"

TEST(mods_rules, NamesValuesAndCounts)
{
    const struct {
        const char *name;
        int count;
        int byte;
    } NAMES[] = {
        {"player_attacks", 3, 0}, {"cpu_attacks", 3, 1}, {"player_start", 2, 2},    {"cpu_start", 2, 3},
        {"player_growth", 2, 4},  {"cpu_growth", 2, 5},  {"limit", 7, 6},           {"broken", 2, 7},
        {"self_attack", 2, 8},    {"giant", 2, 11},      {"free_play_curve", 3, 9}, {"stage_order", 2, 10},
    };
    for (const auto &n : NAMES) {
        velk_mods m;
        velk_mods_default(&m);
        EXPECT_EQ(velk_mods_count(n.name), n.count) << n.name;
        EXPECT_EQ(velk_mods_set(&m, n.name, n.count), 0) << n.name; // one past the last value
        EXPECT_EQ(velk_mods_set(&m, n.name, -1), 0) << n.name;
        ASSERT_EQ(velk_mods_set(&m, n.name, n.count - 1), 1) << n.name;
        EXPECT_EQ(velk_mods_get(&m, n.name), n.count - 1) << n.name;
        EXPECT_EQ(reinterpret_cast<const std::uint8_t *>(&m)[n.byte], n.count - 1) << n.name;
    }
    velk_mods m;
    velk_mods_default(&m);
    EXPECT_EQ(velk_mods_get(&m, "free_play_curve"), 1);
    for (const char *bad : {"", "Limit", "limits", static_cast<const char *>(nullptr)}) {
        EXPECT_EQ(velk_mods_get(&m, bad), -1);
        EXPECT_EQ(velk_mods_set(&m, bad, 0), 0);
        EXPECT_EQ(velk_mods_count(bad), 0);
    }
}

TEST(mods_rules, OnlyRuleModifiersCountAsInUse)
{
    velk_mods m;
    velk_mods_default(&m);
    EXPECT_EQ(velk_mods_any(&m), 0); // although the free-play curve is 1
    const struct {
        const char *name;
        int any;
    } CASES[] = {
        {"player_attacks", 1}, {"cpu_attacks", 1}, {"player_start", 1},    {"cpu_start", 1},
        {"player_growth", 1},  {"cpu_growth", 1},  {"limit", 1},           {"self_attack", 1},
        {"broken", 0},         {"giant", 0},       {"free_play_curve", 0}, {"stage_order", 0},
    };
    for (const auto &c : CASES) {
        velk_mods_default(&m);
        velk_mods_set(&m, c.name, velk_mods_count(c.name) - 1);
        EXPECT_EQ(velk_mods_any(&m), c.any) << c.name;
    }
    EXPECT_EQ(velk_mods_any(nullptr), 0);
}

namespace {

struct mods_hooks : ::testing::Test {
    velk_game_tables tables;
    velk_battle_ctx ctx;
    velk_mods mods;

    void SetUp() override
    {
        fill_tables(&tables); // thresholds 0, 2000, 4500, 7500, 11000, 15000, 20000
        velk_ctx_init(&ctx, &tables, nullptr);
        velk_mods_default(&mods);
        ctx.gauge[0] = 9000;
        ctx.gauge[1] = 16000;
        velk_refresh_level(&ctx, 0);
        velk_refresh_level(&ctx, 1);
    }
};

} // namespace

TEST_F(mods_hooks, RoundStartBySide)
{
    // The human is side 1: the player's modifiers act there.
    mods.player_attacks = 2;
    mods.cpu_attacks = 1;
    mods.player_start = 1;
    mods.self_attack = 1;
    ctx.players[0].attacks = 0;
    velk_mods_round_start(&ctx, &mods, 1);
    EXPECT_EQ(ctx.players[1].attacks, 0);
    EXPECT_EQ(ctx.players[0].attacks, 2);
    EXPECT_EQ(ctx.gauge[1], 20000);
    EXPECT_EQ(ctx.players[1].level, 6);
    EXPECT_EQ(ctx.gauge[0], 9000);
    EXPECT_EQ(ctx.self_attack, 1);

    // The limit caps both sides at its threshold, after the top-level start.
    SetUp();
    mods.cpu_start = 1;
    mods.limit = 3;
    ctx.self_attack = 1;
    velk_mods_round_start(&ctx, &mods, 1);
    EXPECT_EQ(ctx.gauge[0], 7500);
    EXPECT_EQ(ctx.players[0].level, 3);
    EXPECT_EQ(ctx.gauge[1], 7500);
    EXPECT_EQ(ctx.players[1].level, 3);
    EXPECT_EQ(ctx.self_attack, 0);
    EXPECT_EQ(ctx.players[0].attacks, 2); // as the rules play

    // Without tables the hook does nothing.
    SetUp();
    mods.limit = 1;
    ctx.tables = nullptr;
    velk_mods_round_start(&ctx, &mods, 0);
    EXPECT_EQ(ctx.gauge[1], 16000);
}

TEST_F(mods_hooks, AfterTheRulesEveryTick)
{
    // The human (side 0) does not grow: its meter goes back to where it was
    // before this tick's rules; the CPU's moves as the rules moved it.
    mods.player_growth = 1;
    const std::int32_t before[2] = {9000, 16000};
    ctx.gauge[0] = 12500;
    ctx.gauge[1] = 21000;
    ctx.players[1].attacks = 0;
    velk_mods_after_rules(&ctx, &mods, 0, before);
    EXPECT_EQ(ctx.gauge[0], 9000);
    EXPECT_EQ(ctx.gauge[1], 21000);
    EXPECT_EQ(ctx.players[1].level, 6);
    EXPECT_EQ(ctx.players[1].attacks, 0);

    // The limit still caps a held meter; limit 0 caps nothing.
    mods.limit = 2;
    mods.cpu_attacks = 1;
    ctx.gauge[0] = 12500;
    velk_mods_after_rules(&ctx, &mods, 0, before);
    EXPECT_EQ(ctx.gauge[0], 4500);
    EXPECT_EQ(ctx.players[0].level, 2);
    EXPECT_EQ(ctx.gauge[1], 4500);
    EXPECT_EQ(ctx.players[1].attacks, 2);
    mods.limit = 0;
    mods.player_growth = 0;
    ctx.gauge[0] = ctx.gauge[1] = 25600;
    velk_mods_after_rules(&ctx, &mods, 0, before);
    EXPECT_EQ(ctx.gauge[0], 25600);
    EXPECT_EQ(ctx.gauge[1], 25600);
}
