// Gameplay modifiers: the default record and the two save blocks, read back
// so that a damaged or hand-edited save never yields a value out of range.
#include "game/modifiers.h"

#include <cstring>

void velk_mods_default(velk_mods *mods)
{
    if (!mods)
        return;
    std::memset(mods, 0, sizeof *mods);
    mods->free_play_curve = 1;
}

void velk_mods_pack(const velk_mods *mods, velk_mods_block *block)
{
    if (!mods || !block)
        return;
    block->bytes[0] = 'M';
    block->bytes[1] = mods->player_attacks;
    block->bytes[2] = mods->cpu_attacks;
    block->bytes[3] = mods->player_start;
    block->bytes[4] = mods->cpu_start;
    block->bytes[5] = mods->player_growth;
    block->bytes[6] = mods->cpu_growth;
    block->bytes[7] = mods->limit;
}

void velk_mods_unpack(velk_mods *mods, const velk_mods_block *block)
{
    if (!mods)
        return;
    velk_mods_default(mods);
    if (!block || block->bytes[0] != 'M')
        return;
    const std::uint8_t *b = block->bytes;
    mods->player_attacks = b[1] <= 2 ? b[1] : 0;
    mods->cpu_attacks = b[2] <= 2 ? b[2] : 0;
    mods->player_start = b[3] != 0;
    mods->cpu_start = b[4] != 0;
    mods->player_growth = b[5] != 0;
    mods->cpu_growth = b[6] != 0;
    mods->limit = b[7] <= 6 ? b[7] : 0;
}

void velk_mods_pack_goofs(const velk_mods *mods, velk_goofs_block *block)
{
    if (!mods || !block)
        return;
    block->bytes[0] = 'G';
    block->bytes[1] = mods->broken;
    block->bytes[2] = static_cast<std::uint8_t>((mods->self_attack & 1) | (mods->giant & 1) << 1);
    block->bytes[3] = static_cast<std::uint8_t>(mods->free_play_curve + 1);
}

void velk_mods_unpack_goofs(velk_mods *mods, const velk_goofs_block *block)
{
    if (!mods)
        return;
    static const velk_goofs_block NONE = {};
    const std::uint8_t *b = (block ? block : &NONE)->bytes;
    if (b[0] == 'G') {
        mods->broken = b[1] != 0;
        mods->self_attack = b[2] & 1;
        mods->giant = (b[2] >> 1) & 1;
    } else {
        mods->broken = 0;
        mods->self_attack = 0;
        mods->giant = 0;
    }
    // The curve byte counts even without the mark: saves from before the
    // extra block have 0 there, which gives the default curve.
    mods->free_play_curve = b[3] >= 1 && b[3] <= 3 ? static_cast<std::uint8_t>(b[3] - 1) : 1;
}
