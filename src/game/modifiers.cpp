// Gameplay modifiers: names and values, the two save blocks (read back so a
// damaged save never yields a value out of range) and the battle's rule hooks.
#include "game/modifiers.h"

#include <cstddef>
#include <cstring>

#include "game/rules_ctx.h"

namespace {

// The names, bytes and value counts, searched in this order.
const struct {
    const char *name;
    std::size_t offset;
    int count;
} MODS[] = {
    {"player_attacks", offsetof(velk_mods, player_attacks), 3},
    {"cpu_attacks", offsetof(velk_mods, cpu_attacks), 3},
    {"player_start", offsetof(velk_mods, player_start), 2},
    {"cpu_start", offsetof(velk_mods, cpu_start), 2},
    {"player_growth", offsetof(velk_mods, player_growth), 2},
    {"cpu_growth", offsetof(velk_mods, cpu_growth), 2},
    {"limit", offsetof(velk_mods, limit), 7},
    {"broken", offsetof(velk_mods, broken), 2},
    {"self_attack", offsetof(velk_mods, self_attack), 2},
    {"giant", offsetof(velk_mods, giant), 2},
    {"free_play_curve", offsetof(velk_mods, free_play_curve), 3},
    {"stage_order", offsetof(velk_mods, stage_order), 2},
};

int find(const char *name)
{
    if (!name)
        return -1;
    for (int i = 0; i < static_cast<int>(sizeof MODS / sizeof MODS[0]); i++)
        if (std::strcmp(MODS[i].name, name) == 0)
            return i;
    return -1;
}

// The level threshold the meters of a limit are capped at.
void apply_limit(velk_battle_ctx *ctx, int side, int limit)
{
    if (limit >= 1 && limit <= 6 && ctx->gauge[side] > ctx->tables->level_thresh[limit])
        ctx->gauge[side] = ctx->tables->level_thresh[limit];
}

void apply_attacks(velk_battle_ctx *ctx, int side, int attacks)
{
    if (attacks == 1)
        ctx->players[side].attacks = 2;
    else if (attacks == 2)
        ctx->players[side].attacks = 0;
}

// The modifiers of one side: the player's for the human side, else the CPU's.
struct side_mods {
    int attacks, start, growth;
};

side_mods of_side(const velk_mods *m, int side, int human)
{
    if (side == human)
        return {m->player_attacks, m->player_start, m->player_growth};
    return {m->cpu_attacks, m->cpu_start, m->cpu_growth};
}

} // namespace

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

int velk_mods_get(const velk_mods *mods, const char *name)
{
    const int i = find(name);
    if (!mods || i < 0)
        return -1;
    return reinterpret_cast<const std::uint8_t *>(mods)[MODS[i].offset];
}

int velk_mods_set(velk_mods *mods, const char *name, int value)
{
    const int i = find(name);
    if (!mods || i < 0 || value < 0 || value >= MODS[i].count)
        return 0;
    reinterpret_cast<std::uint8_t *>(mods)[MODS[i].offset] = static_cast<std::uint8_t>(value);
    return 1;
}

int velk_mods_count(const char *name)
{
    const int i = find(name);
    return i < 0 ? 0 : MODS[i].count;
}

int velk_mods_any(const velk_mods *mods)
{
    if (!mods)
        return 0;
    return mods->player_attacks || mods->cpu_attacks || mods->player_start || mods->cpu_start ||
                   mods->player_growth || mods->cpu_growth || mods->limit || mods->self_attack
               ? 1
               : 0;
}

void velk_mods_round_start(velk_battle_ctx *ctx, const velk_mods *mods, int human)
{
    if (!ctx || !mods || !ctx->tables)
        return;
    ctx->self_attack = mods->self_attack ? 1 : 0;
    for (int s = 0; s < 2; s++) {
        const side_mods m = of_side(mods, s, human);
        apply_attacks(ctx, s, m.attacks);
        if (m.start == 1)
            ctx->gauge[s] = ctx->tables->level_thresh[6];
        apply_limit(ctx, s, mods->limit);
        velk_refresh_level(ctx, s);
    }
}

void velk_mods_after_rules(velk_battle_ctx *ctx, const velk_mods *mods, int human, const std::int32_t *meters_before)
{
    if (!ctx || !mods || !ctx->tables)
        return;
    for (int s = 0; s < 2; s++) {
        const side_mods m = of_side(mods, s, human);
        apply_attacks(ctx, s, m.attacks);
        if (m.growth == 1 && meters_before)
            ctx->gauge[s] = meters_before[s];
        apply_limit(ctx, s, mods->limit);
        velk_refresh_level(ctx, s);
    }
}
