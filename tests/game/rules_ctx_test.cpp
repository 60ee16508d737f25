// The rules context: the random stream against the C standard's sample
// generator, the event queue's limit, the move tables and the level refresh.
#include "game/rules_ctx.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The portable rand() the C standard gives as its example (glibc's rand()
// is another generator), as a program of that time would have written it.
unsigned long g_next = 1;

int standard_rand()
{
    g_next = g_next * 1103515245 + 12345;
    return static_cast<int>(static_cast<unsigned int>(g_next / 65536) % 32768);
}

} // namespace

TEST(rules_ctx, RandomStreamIsTheStandardSampleGenerator)
{
    std::uint32_t state = 1;
    EXPECT_EQ(velk_rand(&state), 16838);
    EXPECT_EQ(velk_rand(&state), 5758);

    velk_rng_seed(&state, 1);
    g_next = 1;
    for (int i = 0; i < 1000000; i++) {
        const int want = standard_rand();
        const int got = velk_rand(&state);
        if (got != want) {
            ADD_FAILURE() << "draw " << i << ": " << got << " against " << want;
            break;
        }
    }
    // The state is the generator's 32 bits, so later seeds follow the same stream.
    EXPECT_EQ(state, static_cast<std::uint32_t>(g_next));
}

TEST(rules_ctx, InitSetsTheDefaultsAndTheWindowOfTheClock)
{
    velk_beat_clock clock = {};
    clock.span_beats = 4;
    clock.span_ticks = 85; // beats at 0, 21, 43, 64, 85
    velk_game_tables tables = {};
    velk_battle_ctx ctx;
    std::memset(&ctx, 0x5a, sizeof ctx);
    velk_ctx_init(&ctx, &tables, &clock);
    EXPECT_EQ(ctx.tables, &tables);
    EXPECT_EQ(ctx.press_scan, 10);
    EXPECT_EQ(ctx.window, (64 - 0) + (85 - 64) / 2);
    EXPECT_EQ(ctx.rng, 1u);
    EXPECT_EQ(ctx.players[0].attacks, 2);
    EXPECT_EQ(ctx.players[1].attacks, 2);
    EXPECT_EQ(ctx.players[1].flags, 0);
    EXPECT_EQ(ctx.pads[0].index, 0);
    EXPECT_EQ(ctx.event_count, 0);

    velk_ctx_init(&ctx, &tables, nullptr);
    EXPECT_EQ(ctx.window, 0);
}

TEST(rules_ctx, FullEventQueueDropsTheEvent)
{
    velk_battle_ctx ctx;
    velk_ctx_init(&ctx, nullptr, nullptr);
    for (int i = 0; i < 33; i++)
        velk_ctx_event(&ctx, VELK_EVENT_VOICE, 0, i);
    EXPECT_EQ(ctx.event_count, 32);
    EXPECT_EQ(ctx.events[31].value, 31);
    ctx.event_count = 0; // the tick drains it
    velk_ctx_event(&ctx, VELK_EVENT_EFFECT, 1, 7);
    EXPECT_EQ(ctx.event_count, 1);
    EXPECT_EQ(ctx.events[0].kind, VELK_EVENT_EFFECT);
    EXPECT_EQ(ctx.events[0].player, 1);
}

TEST(rules_ctx, MoveTables)
{
    const struct {
        int code, level_info, row_index;
    } CASES[] = {
        {-1, -1, -10},  {0, 1, -10},    {1, 0, 2},      {2, 257, 4},    {3, 256, 5},   {4, 514, 7},
        {6, 512, 9},    {7, 771, 11},   {10, 768, 14},  {11, 1028, 16}, {15, 1024, 20}, {16, 1285, 22},
        {21, 1280, 27}, {22, 1542, 29}, {28, 1536, 35}, {29, 1798, -10}, {35, 1792, -10}, {36, 1791, -10},
        {37, -1, -10},  {110, -1, -10}, {170, -1, -10},
    };
    for (const auto &c : CASES) {
        EXPECT_EQ(velk_move_level_info(c.code), c.level_info) << "code " << c.code;
        EXPECT_EQ(velk_move_row_index(c.code), c.row_index) << "code " << c.code;
    }
    // The low byte is the level a move needs; 36's is 255 (the signed
    // remainder keeps it positive), so no level allows it.
    EXPECT_EQ(velk_move_level_needed(22), 6);
    EXPECT_EQ(velk_move_level_needed(28), 0);
    EXPECT_EQ(velk_move_level_needed(36), 255);
    EXPECT_EQ(velk_move_level_needed(124), -1);
}

TEST(rules_ctx, LevelFollowsTheMeterButNotBelowTheFirstThreshold)
{
    velk_game_tables tables = {};
    const std::int16_t thresh[7] = {100, 2000, 4500, 7500, 11000, 15000, 20000};
    std::memcpy(tables.level_thresh, thresh, sizeof thresh);
    velk_battle_ctx ctx;
    velk_ctx_init(&ctx, &tables, nullptr);
    const struct {
        int meter, level;
    } CASES[] = {{100, 0}, {1999, 0}, {2000, 1}, {14999, 4}, {20000, 6}, {25600, 6}, {50, 6}, {-5, 6}};
    for (const auto &c : CASES) {
        ctx.gauge[1] = c.meter;
        velk_refresh_level(&ctx, 1);
        EXPECT_EQ(ctx.players[1].level, c.level) << "meter " << c.meter;
    }
}

TEST(rules_ctx, HousekeepingAndReset)
{
    velk_battle_ctx ctx;
    velk_ctx_init(&ctx, nullptr, nullptr);
    velk_player_state &p = ctx.players[0];
    p.flags = VELK_PF_MISSED | VELK_PF_STEP | VELK_PF_REFUSED | VELK_PF_CHAIN | VELK_PF_LOCKED;
    p.combo = 4;
    p.chain = 62;
    velk_beat_housekeeping(&ctx, 0);
    EXPECT_EQ(p.flags, VELK_PF_CHAIN | VELK_PF_LOCKED);
    EXPECT_EQ(p.combo, 4);
    ctx.steps = VELK_STEPS_BEAT | VELK_STEPS_SECTION;
    velk_beat_housekeeping(&ctx, 0);
    EXPECT_EQ(p.flags, VELK_PF_LOCKED);
    EXPECT_EQ(p.combo, 0);
    EXPECT_EQ(p.chain, 0);

    p.code = 12, p.combo = 3, p.chain = 61, p.flags = VELK_PF_CHAIN | VELK_PF_STEP;
    velk_player_reset(&ctx, 0);
    EXPECT_EQ(p.code, 0);
    EXPECT_EQ(p.combo, 0);
    EXPECT_EQ(p.chain, 0);
    EXPECT_EQ(p.flags, VELK_PF_STEP | VELK_PF_MISSED);
}
