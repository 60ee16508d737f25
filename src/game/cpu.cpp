// The CPU dancer's choices. Every draw comes from the battle's random stream
// in a fixed order, so one seed always gives the same battle.
#include "game/cpu.h"

#include <cstdint>

namespace {

int band_of(int level)
{
    return level < 30 ? 0 : level < 50 ? 1 : level < 80 ? 2 : 3;
}

// How far the CPU is along its target score, 4096 being there.
std::int64_t progress(const velk_battle_ctx *ctx, int side)
{
    return static_cast<std::int64_t>(ctx->score[side]) * 4096 / (ctx->cpu_level * 1000 + 1000);
}

bool bad_side(const velk_battle_ctx *ctx, int side)
{
    return !ctx || (side != 0 && side != 1);
}

} // namespace

int velk_ai_decide_move(velk_battle_ctx *ctx, int side)
{
    if (bad_side(ctx, side))
        return -1;
    static const int DODGE_PERCENT[4] = {10, 25, 35, 0};
    velk_player_state *p = &ctx->players[side];
    const int other = 1 - side;
    const velk_player_state *o = &ctx->players[other];
    const int band = band_of(ctx->cpu_level);
    if (p->flags & VELK_PF_INCOMING) {
        if (p->combo < 5 && velk_rand(&ctx->rng) % 100 < DODGE_PERCENT[band])
            return VELK_MOVE_DODGE;
        ctx->cpu_level = static_cast<std::uint8_t>(ctx->cpu_level + 1);
    }
    if (p->attacks > 0 && (velk_rand(&ctx->rng) & 1) == 0) {
        const int their = velk_move_level_needed(o->code);
        if (band <= 1) {
            if (!(ctx->attack_tried[side] & 1) && o->combo > 3 && their > 1) {
                ctx->attack_tried[side] |= 1;
                return VELK_MOVE_ATTACK;
            }
        } else if (ctx->score[side] < ctx->score[other] && their > 2) {
            return VELK_MOVE_ATTACK;
        }
    }
    if (p->combo > ctx->cpu_level / 10) {
        if (velk_rand(&ctx->rng) % 3 == 0)
            return velk_rand(&ctx->rng) % 3 + 1;
        p->flags = static_cast<std::uint16_t>(p->flags | VELK_PF_PRESSED);
        return -1;
    }
    const std::int64_t s = progress(ctx, side);
    int c = velk_move_row_index(p->code);
    if (c < 1)
        c = 1;
    const bool allowed = p->level >= velk_move_level_needed(c);
    if (s < 3072)
        return allowed ? c : c + 1;
    if (s < 4096)
        return (velk_rand(&ctx->rng) & 1) && allowed ? c : c + 1;
    return velk_rand(&ctx->rng) % 10 == 0 ? -1 : c + 1;
}

int velk_ai_continue_move(velk_battle_ctx *ctx, int side)
{
    if (bad_side(ctx, side))
        return -1;
    const velk_player_state *p = &ctx->players[side];
    int code;
    if (p->flags & VELK_PF_CHAIN)
        code = p->chain + 1;
    else if (velk_rand(&ctx->rng) % 20 == 0)
        code = VELK_MOVE_CHAIN_HIDDEN;
    else
        code = progress(ctx, side) >= 2048 ? VELK_MOVE_CHAIN_B : VELK_MOVE_CHAIN_A;
    if (ctx->cpu_level <= 50 && velk_rand(&ctx->rng) % 20 == 0)
        return -1;
    return code;
}
