// The rules context: its set-up, the random stream every rule draws from,
// the event queue and the small per-side rules that the turn updates share.
#include "game/rules_ctx.h"

#include <cstring>

namespace {

// The first code of each free tier (tiers 1..7) and the end of tier 7.
constexpr int TIER_START[8] = {1, 2, 4, 7, 11, 16, 22, 29};

// The tier 1..7 of a free code 1..28, else 0.
int tier_of(int code)
{
    for (int t = 0; t < 7; t++)
        if (code >= TIER_START[t] && code < TIER_START[t + 1])
            return t + 1;
    return 0;
}

bool side_ok(const velk_battle_ctx *ctx, int side)
{
    return ctx && (side == 0 || side == 1);
}

} // namespace

void velk_ctx_init(velk_battle_ctx *ctx, const velk_game_tables *tables, const velk_beat_clock *clock)
{
    if (!ctx)
        return;
    std::memset(ctx, 0, sizeof *ctx);
    ctx->tables = tables;
    ctx->clock = clock;
    ctx->press_scan = 10;
    if (clock)
        ctx->window = velk_ctx_match_param(clock);
    ctx->rng = 1;
    for (int s = 0; s < 2; s++) {
        velk_pad_history_init(&ctx->pads[s]);
        ctx->players[s].attacks = 2;
    }
}

void velk_rng_seed(std::uint32_t *state, std::uint32_t value)
{
    if (state)
        *state = value;
}

int velk_rand(std::uint32_t *state)
{
    if (!state)
        return 0;
    *state = *state * 1103515245u + 12345u;
    return static_cast<int>((*state >> 16) & 0x7fff);
}

void velk_ctx_event(velk_battle_ctx *ctx, int kind, int player, int value)
{
    if (!ctx || ctx->event_count < 0 || ctx->event_count >= VELK_EVENTS)
        return;
    ctx->events[ctx->event_count++] = velk_battle_event{kind, player, value};
}

void velk_player_reset(velk_battle_ctx *ctx, int side)
{
    if (!side_ok(ctx, side))
        return;
    velk_player_state &p = ctx->players[side];
    p.code = 0;
    p.combo = 0;
    p.chain = 0;
    p.flags = static_cast<std::uint16_t>((p.flags & ~VELK_PF_CHAIN) | VELK_PF_MISSED);
}

void velk_beat_housekeeping(velk_battle_ctx *ctx, int side)
{
    if (!side_ok(ctx, side))
        return;
    velk_player_state &p = ctx->players[side];
    p.flags &= static_cast<std::uint16_t>(~(VELK_PF_MISSED | VELK_PF_STEP | VELK_PF_REFUSED));
    if (ctx->steps & VELK_STEPS_SECTION) {
        p.combo = 0;
        p.chain = 0;
        p.flags &= static_cast<std::uint16_t>(~VELK_PF_CHAIN);
    }
}

void velk_refresh_level(velk_battle_ctx *ctx, int side)
{
    if (!side_ok(ctx, side) || !ctx->tables)
        return;
    for (int i = 6; i >= 0; i--) {
        if (ctx->gauge[side] >= ctx->tables->level_thresh[i]) {
            ctx->players[side].level = static_cast<std::int16_t>(i);
            return;
        }
    }
}

int velk_move_row_index(int code)
{
    int t = tier_of(code);
    return t ? code + t : -10;
}

int velk_move_level_info(int code)
{
    if (code == 0 || code == 1)
        return 1 - code;
    if (code >= 2 && code <= 28) {
        int t = tier_of(code);
        return (t - 1) * 256 + (TIER_START[t] - 1 - code);
    }
    if (code >= 29 && code <= 36)
        return 1827 - code;
    return -1;
}
