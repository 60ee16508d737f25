// Turn updates: locks, stuns and the other side's solo first, then the code
// of the bar, incoming attacks landing or dodged, and the misses' penalties.
#include "game/turns.h"

#include <cstdlib>

#include "game/cpu.h"
#include "game/judge.h"

namespace {

using u16 = std::uint16_t;

// How a kind of turn treats a miss and a landed attack.
struct turn_rules {
    int landing_voice; // the voice of a landed attack
    bool meter_loss;   // a miss costs level meter
    bool miss_voice;   // a miss after a press may groan (one time in three)
};

constexpr turn_rules HUMAN = {22, true, true};
constexpr turn_rules SCRIPTED = {22, false, true};
constexpr turn_rules CPU = {33, true, false};

void set_flags(velk_player_state *p, unsigned clear, unsigned set)
{
    p->flags = static_cast<u16>((p->flags & ~clear) | set);
}

bool bad_side(const velk_battle_ctx *ctx, int side)
{
    return !ctx || !ctx->tables || (side != 0 && side != 1);
}

bool judging(const velk_battle_ctx *ctx)
{
    return ctx->steps & VELK_STEPS_CONFIRM;
}

const velk_matcher_set *lists_of(const velk_battle_ctx *ctx, int side, bool turns)
{
    const velk_matcher_set *sets = turns ? ctx->tables->turn_lists : ctx->tables->free_lists;
    return sets ? &sets[velk_dancer_row(ctx->dancer[side])] : nullptr;
}

// The press nearest the judging: the first face press going back from
// press_early entries before the latest, over press_scan entries; the beat
// lies five entries before the first one examined. Then the move that ends
// with it in the input window; -1 without a face press.
int press_search(velk_battle_ctx *ctx, int side, const velk_matcher_set *lists)
{
    velk_player_state *p = &ctx->players[side];
    const velk_pad_history *h = &ctx->pads[side];
    // The allowance reaches back at most the whole history.
    const int early = ctx->press_early < 0 ? 0 : ctx->press_early > VELK_PAD_HISTORY ? VELK_PAD_HISTORY : ctx->press_early;
    const int scan = ctx->press_scan < 1 ? 1 : ctx->press_scan > VELK_PAD_HISTORY ? VELK_PAD_HISTORY : ctx->press_scan;
    for (int k = 0; k < scan; k++) {
        const velk_pad_entry *e = velk_pad_entry_back(h, early + k);
        if (!(e->pressed & VELK_PSX_FACES))
            continue;
        p->timing = static_cast<std::int16_t>(std::abs(k - 5));
        set_flags(p, 0, VELK_PF_PRESSED);
        return velk_matcher_find(h, lists, ctx->tables->slot_mask, (e->state >> 4) & 0x0f, ctx->window + early);
    }
    return -1;
}

// The judging's start for every kind of side: 1 when the side may play a
// code this bar (not locked, not stunned, not waiting through the other
// side's solo).
bool open_bar(velk_battle_ctx *ctx, int side, bool human)
{
    velk_player_state *p = &ctx->players[side];
    set_flags(p, VELK_PF_MISS_CLIP | VELK_PF_PRESSED, 0);
    p->timing = 0;
    if (p->flags & VELK_PF_LOCKED) {
        set_flags(p, VELK_PF_INCOMING, 0);
        return false;
    }
    if (p->flags & VELK_PF_STUNNED) {
        if (human && p->stun == 1)
            velk_ctx_event(ctx, VELK_EVENT_DANCER_VOICE, side, 0);
        p->stun--;
        if (p->stun <= 0)
            set_flags(p, VELK_PF_STUNNED | (human ? 0 : VELK_PF_MISS_CLIP | VELK_PF_PRESSED), 0);
        return false;
    }
    const int owner = velk_ctx_owner(ctx);
    return owner == 0 || owner == side + 1;
}

// An incoming attack is dodged by 170 and lands otherwise; a landed attack
// or no code is a miss with its penalties. Returns the code to score.
int resolve(velk_battle_ctx *ctx, int side, int code, const turn_rules &rules)
{
    velk_player_state *p = &ctx->players[side];
    if (p->flags & VELK_PF_INCOMING) {
        if (code == VELK_MOVE_DODGE) {
            set_flags(p, VELK_PF_INCOMING, 0);
            p->stun = 0;
            return code;
        }
        set_flags(p, 0, VELK_PF_STUNNED);
        p->stun--;
        velk_ctx_event(ctx, VELK_EVENT_VOICE, side, rules.landing_voice);
        code = -1;
    }
    if (code != -1)
        return code;
    velk_player_reset(ctx, side);
    if (p->flags & VELK_PF_PRESSED) {
        if (rules.meter_loss)
            ctx->gauge[side] -= ctx->gauge[side] / 5;
        if (rules.miss_voice && !(p->flags & VELK_PF_STUNNED) && velk_rand(&ctx->rng) % 3 == 0)
            velk_ctx_event(ctx, VELK_EVENT_VOICE, side, 21);
    } else if (rules.meter_loss) {
        ctx->gauge[side] -= 768;
    }
    return -1;
}

void score(velk_battle_ctx *ctx, int side, int code, bool section_voice)
{
    if (velk_ctx_owner(ctx) == side + 1) {
        velk_score_active_turn(ctx, side, code);
        if (section_voice && (ctx->steps & VELK_STEPS_SECTION))
            velk_ctx_event(ctx, VELK_EVENT_DANCER_VOICE, side, 0);
    } else {
        velk_score_move_result(ctx, side, code);
    }
}

// A move the tutorial forces replaces the bar's code.
bool take_forced(velk_battle_ctx *ctx, int side, int *code)
{
    if (!ctx->forced[side])
        return false;
    *code = ctx->forced_code[side];
    ctx->forced[side] = 0;
    return true;
}

// The human and scripted updates; `given` is null for the human's pads.
void player_update(velk_battle_ctx *ctx, int side, const int *given)
{
    velk_player_state *p = &ctx->players[side];
    velk_beat_housekeeping(ctx, side);
    velk_refresh_level(ctx, side);
    if (velk_ctx_owner(ctx) == side + 1)
        set_flags(p, VELK_PF_INCOMING, 0);
    int code = -1;
    if (judging(ctx) && open_bar(ctx, side, true)) {
        if (given) {
            code = *given;
        } else {
            const velk_matcher_set *lists = lists_of(ctx, side, velk_ctx_owner(ctx) != 0);
            if (lists)
                code = press_search(ctx, side, lists);
        }
        const bool forced = take_forced(ctx, side, &code);
        if (given ? code != -1 : forced)
            set_flags(p, 0, VELK_PF_PRESSED);
        code = resolve(ctx, side, code, given ? SCRIPTED : HUMAN);
    }
    score(ctx, side, code, true);
}

} // namespace

void velk_turn_human_update(velk_battle_ctx *ctx, int side)
{
    if (!bad_side(ctx, side))
        player_update(ctx, side, nullptr);
}

void velk_turn_scripted_update(velk_battle_ctx *ctx, int side, int code)
{
    if (!bad_side(ctx, side))
        player_update(ctx, side, &code);
}

void velk_turn_cpu_update(velk_battle_ctx *ctx, int side)
{
    if (bad_side(ctx, side))
        return;
    velk_beat_housekeeping(ctx, side);
    velk_refresh_level(ctx, side);
    int code = -1;
    if (judging(ctx) && open_bar(ctx, side, false)) {
        if (!take_forced(ctx, side, &code))
            code = velk_ctx_owner(ctx) == side + 1 ? velk_ai_continue_move(ctx, side) : velk_ai_decide_move(ctx, side);
        code = resolve(ctx, side, code, CPU);
    }
    score(ctx, side, code, false);
}

void velk_turn_practice_update(velk_battle_ctx *ctx, int side)
{
    if (bad_side(ctx, side))
        return;
    velk_player_state *p = &ctx->players[side];
    set_flags(p, VELK_PF_MISSED | VELK_PF_STEP, 0);
    int code = -1;
    if (judging(ctx)) {
        if (p->flags & VELK_PF_LOCKED) {
            set_flags(p, VELK_PF_MISSED | VELK_PF_STEP | VELK_PF_MISS_CLIP | VELK_PF_PRESSED, 0);
        } else {
            set_flags(p, VELK_PF_LOCKED | VELK_PF_MISS_CLIP | VELK_PF_PRESSED, 0);
            p->timing = 0;
            if (const velk_matcher_set *lists = lists_of(ctx, side, false))
                code = press_search(ctx, side, lists);
            if (code == -1)
                velk_player_reset(ctx, side);
        }
    }
    velk_score_move_result(ctx, side, code);
}
