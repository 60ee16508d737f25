// Gameplay modifiers in the save record: the default record, the two blocks
// written and read back, and the out-of-range values a damaged save may hold.
#include "game/modifiers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

velk_mods defaults()
{
    velk_mods m;
    std::memset(&m, 0x5a, sizeof m);
    velk_mods_default(&m);
    return m;
}

velk_mods through_blocks(const velk_mods &in)
{
    velk_mods_block block;
    velk_goofs_block goofs;
    velk_mods_pack(&in, &block);
    velk_mods_pack_goofs(&in, &goofs);
    velk_mods out;
    std::memset(&out, 0x5a, sizeof out);
    velk_mods_unpack(&out, &block);
    velk_mods_unpack_goofs(&out, &goofs);
    return out;
}

} // namespace

TEST(mods, DefaultIsAllZeroButTheFreePlayCurve)
{
    velk_mods m = defaults();
    const std::uint8_t *b = reinterpret_cast<const std::uint8_t *>(&m);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(b[i], i == 9 ? 1 : 0) << "byte " << i;
}

TEST(mods, BlocksHoldTheirBytesInOrder)
{
    velk_mods m = defaults();
    m.player_attacks = 1, m.cpu_attacks = 2, m.player_start = 1, m.cpu_start = 0;
    m.player_growth = 0, m.cpu_growth = 1, m.limit = 6, m.broken = 1, m.self_attack = 1;
    m.free_play_curve = 2, m.giant = 1;
    velk_mods_block block;
    velk_goofs_block goofs;
    velk_mods_pack(&m, &block);
    velk_mods_pack_goofs(&m, &goofs);
    const std::uint8_t want_block[8] = {'M', 1, 2, 1, 0, 0, 1, 6};
    const std::uint8_t want_goofs[4] = {'G', 1, 3, 3};
    EXPECT_EQ(std::memcmp(block.bytes, want_block, 8), 0);
    EXPECT_EQ(std::memcmp(goofs.bytes, want_goofs, 4), 0);
}

// Every value of every saved modifier survives the two blocks; the stage
// order is in neither block.
TEST(mods, EverySavedValueSurvivesTheBlocks)
{
    static const struct {
        std::size_t offset;
        int count;
    } FIELDS[] = {
        {offsetof(velk_mods, player_attacks), 3}, {offsetof(velk_mods, cpu_attacks), 3},
        {offsetof(velk_mods, player_start), 2},   {offsetof(velk_mods, cpu_start), 2},
        {offsetof(velk_mods, player_growth), 2},  {offsetof(velk_mods, cpu_growth), 2},
        {offsetof(velk_mods, limit), 7},          {offsetof(velk_mods, broken), 2},
        {offsetof(velk_mods, self_attack), 2},    {offsetof(velk_mods, free_play_curve), 3},
        {offsetof(velk_mods, giant), 2},
    };
    for (const auto &f : FIELDS)
        for (int v = 0; v < f.count; v++) {
            velk_mods m = defaults();
            reinterpret_cast<std::uint8_t *>(&m)[f.offset] = static_cast<std::uint8_t>(v);
            velk_mods out = through_blocks(m);
            EXPECT_EQ(std::memcmp(&out, &m, sizeof m), 0) << "offset " << f.offset << " value " << v;
        }
    velk_mods m = defaults();
    m.stage_order = 1;
    EXPECT_EQ(through_blocks(m).stage_order, 0);
}

TEST(mods, DamagedBlocksGiveValuesInRange)
{
    static const struct {
        std::uint8_t block[8];
        std::uint8_t want[7];
    } CASES[] = {
        {{'M', 5, 3, 200, 1, 255, 0, 9}, {0, 0, 1, 1, 1, 0, 0}},
        {{'M', 2, 1, 0, 0, 0, 7, 6}, {2, 1, 0, 0, 0, 1, 6}},
        {{'m', 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0}}, // no mark: defaults
    };
    for (const auto &c : CASES) {
        velk_mods m = defaults();
        m.broken = 1, m.giant = 1, m.free_play_curve = 2;
        velk_mods_block block;
        std::memcpy(block.bytes, c.block, 8);
        velk_mods_unpack(&m, &block);
        EXPECT_EQ(std::memcmp(&m, c.want, 7), 0);
        EXPECT_EQ(m.broken, 0); // the modifier block resets what the extra block sets
        EXPECT_EQ(m.giant, 0);
        EXPECT_EQ(m.free_play_curve, 1);
    }
}

TEST(mods, ExtraBlockWithAndWithoutItsMark)
{
    static const struct {
        std::uint8_t block[4];
        int broken, self_attack, giant, curve;
    } CASES[] = {
        {{0, 0, 0, 0}, 0, 0, 0, 1},     // a save from before the block
        {{0, 1, 3, 3}, 0, 0, 0, 2},     // no mark: the curve still counts
        {{'G', 7, 2, 1}, 1, 0, 1, 0},
        {{'G', 0, 0xfd, 9}, 0, 1, 0, 1}, // only bits 0 and 1; a bad curve gives 1
    };
    for (const auto &c : CASES) {
        velk_mods m = defaults();
        m.broken = 1, m.self_attack = 1, m.giant = 1;
        velk_goofs_block goofs;
        std::memcpy(goofs.bytes, c.block, 4);
        velk_mods_unpack_goofs(&m, &goofs);
        EXPECT_EQ(m.broken, c.broken);
        EXPECT_EQ(m.self_attack, c.self_attack);
        EXPECT_EQ(m.giant, c.giant);
        EXPECT_EQ(m.free_play_curve, c.curve);
    }
}
