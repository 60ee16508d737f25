// The moves the HUD prompts each side with, the HUD's and the practice
// screen's queries, the effect queries between ticks, and the autoplay that
// enters the prompted moves for the player.
#include <cmath>

#include "game/battle_local.h"
#include "game/content.h"
#include "game/pad_history.h"

namespace {

using i64 = std::int64_t;

constexpr int PICKER_CONFIRM = 36; // cues the practice level picker answers
constexpr int PICKER_MOVE = 31;
constexpr std::uint32_t PAD_LEFT = 0x40, PAD_RIGHT = 0x80, PAD_CROSS = 0x100;
constexpr int BAR_WIDTH = 170;
constexpr std::int32_t AUTOPLAY_TRIED = 2; // attack_tried: autoplay's throw (the CPU's is 1)

bool valid_side(const velk_battle *b, int side)
{
    return b && (side == 0 || side == 1);
}

// The step record of a code: a free move's, a solo step's of the dancer, or
// the free section's dummy for -1.
velk_step_list steps_of(const velk_battle *b, int side, int code)
{
    const velk_game_tables *t = &b->tables;
    if (code >= 0 && code < VELK_MOVES)
        return t->move_steps[code];
    // Codes 50 to 79 whose last digit is 0 to 3 index the dancer's row, four entries to a route:
    // 62 gives (6 - 5) * 4 + 2 = 6. Other codes, 64 for one, fall through to the dummy. The dancer
    // has to be in range already, which refresh_hud checks before it adds a prompt.
    if (code >= 50 && code <= 79 && code % 10 <= 3)
        return t->moveset_steps[velk_dancer_row(b->ladder.dancers[side])][(code / 10 - 5) * 4 + code % 10];
    return t->dummy_steps;
}

void add_prompt(velk_battle *b, int side, int code)
{
    int &n = b->prompt_count[side];
    // A prompt beyond the array's room is dropped silently. The order of adding matters, because
    // autoplay_move takes the first or the last entry.
    if (n >= VELK_PROMPTS)
        return;
    b->prompts[side][n].code = code;
    b->prompts[side][n].steps = steps_of(b, side, code);
    n++;
}

// t0 and t1, the practice bar's beat times; false when the bar has no length.
bool practice_bar(const velk_battle *b, i64 *t0, i64 *t1)
{
    *t0 = velk_beat_time(&b->clock, static_cast<std::uint32_t>(b->bar_end >= 4 ? b->bar_end - 4 : 0));
    *t1 = velk_beat_time(&b->clock, static_cast<std::uint32_t>(b->bar_end > 0 ? b->bar_end : 0));
    // Callers divide by t1 - t0, so they must stop on false. With bar_end under 4 the bar's start
    // is held at beat 0.
    return *t1 > *t0;
}

int bar_place(const velk_battle *b, i64 t0, i64 t1)
{
    // Scaled to 4096ths first, then to the bar's width, cutting down each time: 50 ticks into a
    // bar of 200 is 1024, then 42. Nothing clamps the result, so a tick outside the bar gives a
    // place outside 0 to 170.
    const i64 place = ((static_cast<i64>(b->clock.tick) - t0) * 4096 / (t1 - t0)) * BAR_WIDTH / 4096;
    return static_cast<int>(place);
}

// Half away from zero.
std::int32_t lerp(std::int32_t a, std::int32_t b, double t)
{
    return static_cast<std::int32_t>(std::lround(a + (static_cast<double>(b) - a) * t));
}

// How far the drawing lies between the last effect step and the next.
double fx_fraction(const velk_battle *b)
{
    if (!(b->sub_tick > 0) && !b->interpolate)
        return 0;
    // The half makes one effect step span two ticks: one tick after fx_tick with a sub_tick of 0.5
    // gives 0.75. Past the next step the result stays at 1, so nothing is drawn beyond the ahead
    // state.
    double t = (b->sub_tick + (static_cast<double>(b->clock.tick) - b->fx_tick)) * 0.5;
    return t > 1 ? 1 : t;
}

// A route's worth at the start of the side's own solo: the scores of its
// steps that fit the solo's beats (1, 2, 3 or 4 of them).
int route_value(const velk_battle *b, int side, int route)
{
    const int left = b->ctx.beats_left;
    // With 10 beats left two steps count, and route 60 is then worth the scores of entries 4 and
    // 5.
    const int steps = left < 8 ? 1 : left < 12 ? 2 : left < 16 ? 3 : 4;
    const int row = velk_dancer_row(b->ladder.dancers[side]);
    int value = 0;
    for (int k = 0; k < steps; k++)
        value += b->tables.moveset[row][(route / 10 - 5) * 4 + k].score;
    return value;
}

} // namespace

void refresh_hud(velk_battle *b, int side)
{
    // Cleared before any test, so every early return below leaves the side without prompts instead
    // of with stale ones.
    b->prompt_count[side] = 0;
    const int dancer = b->ladder.dancers[side];
    if (!rules_on(b) || dancer >= VELK_DANCERS || dancer < 0)
        return;
    if (b->tutorial == VELK_TUTORIAL_COACHING && side != b->human)
        return;
    const velk_player_state *p = &b->ctx.players[side];
    const int last = p->code;
    const int next = velk_move_row_index(last);
    if (b->practice) {
        if (side != b->human || b->picker_shown)
            return;
        if (next < 0) {
            add_prompt(b, side, -1);
            return;
        }
        // Practice prompts a single move: the next one if the level reaches it or the last code
        // was above 21, otherwise the one after it.
        const int code = last > 21 || p->level >= velk_move_level_needed(next) ? next : next + 1;
        if (code <= VELK_MOVE_TOP_LAST)
            add_prompt(b, side, code);
        return;
    }
    const int owner = velk_ctx_owner(&b->ctx);
    if (owner == side + 1) {
        if (p->flags & VELK_PF_CHAIN) {
            const int step = p->chain + 1;
            // The last digit is the step within the route. After 62 comes 63; after 63 the sum is
            // 64, which is no step, so nothing is prompted.
            if (step % 10 <= 3)
                add_prompt(b, side, step);
        } else {
            add_prompt(b, side, VELK_MOVE_CHAIN_B);
            add_prompt(b, side, VELK_MOVE_CHAIN_A);
        }
        return;
    }
    // Owner 0 means nobody's solo. Any other value left here is the opponent's solo, during which
    // this side gets no prompts.
    if (owner != 0)
        return;
    if (next < 0) {
        add_prompt(b, side, -1);
        return;
    }
    // After a code above 21 the index is lowered by one, so that d + 1 is next itself and the only
    // prompt: with next at 24, d is 23 and 24 is added. Otherwise d + 1 comes first and d follows
    // if the level allows it.
    const int d = last > 21 ? next - 1 : next;
    if (d <= 34)
        add_prompt(b, side, d + 1);
    if (p->level >= velk_move_level_needed(d) && d <= VELK_MOVE_TOP_LAST && last <= 21)
        add_prompt(b, side, d);
}

void practice_bar_step(velk_battle *b)
{
    if (!b->practice && b->tutorial != VELK_TUTORIAL_COACHING)
        return;
    // A bar lasts many ticks: one step a tick keeps up, also past the song's
    // end, where the clock gives no more beat times.
    if (!b->picker_shown && velk_beat_time(&b->clock, static_cast<std::uint32_t>(b->bar_end)) <= b->clock.tick &&
        b->bar_end < (1 << 30))
        b->bar_end += 4;
    // Only buttons that went down since the last step count, so a held face button marks the bar
    // once. The bar has already moved on above, so a press on the boundary tick is placed in the
    // new bar.
    const std::uint32_t fresh = b->pad & ~b->bar_last_pad;
    b->bar_last_pad = b->pad;
    i64 t0, t1;
    if ((velk_pad_to_psx(fresh) & VELK_PSX_FACES) && practice_bar(b, &t0, &t1))
        b->press_at = bar_place(b, t0, t1);
}

int autoplay_move(velk_battle *b, int side)
{
    const velk_player_state *p = &b->ctx.players[side];
    // An incoming attack is answered before anything else, even during the opponent's solo.
    if (p->flags & VELK_PF_INCOMING)
        return VELK_MOVE_DODGE;
    const int owner = velk_ctx_owner(&b->ctx);
    if (owner != 0 && owner != side + 1)
        return VELK_MOVE_MISS;
    // Good autoplay throws its attack once a round, as a player on a streak
    // does: in a free section with room left for it, once its combo runs
    // above 3 (marked as tried when the bar's judging takes it).
    velk_battle_ctx *ctx = &b->ctx;
    if (b->autoplay == VELK_AUTOPLAY_GOOD && owner == 0 && rules_on(b) && p->attacks > 0 && p->combo > 3 &&
        ctx->beats_left > 4 && !(ctx->attack_tried[side] & AUTOPLAY_TRIED)) {
        // The mark is set only on a confirming step. Calls before that keep answering with the
        // attack, so the choice does not change halfway through its entry. Using its own bit
        // leaves the CPU's mark alone.
        if (ctx->steps & VELK_STEPS_CONFIRM)
            ctx->attack_tried[side] |= AUTOPLAY_TRIED;
        return VELK_MOVE_ATTACK;
    }
    if (owner == 0 || (p->flags & VELK_PF_CHAIN) || !rules_on(b)) {
        const int n = b->prompt_count[side];
        if (n < 1)
            return VELK_MOVE_MISS;
        // This relies on the order in which refresh_hud added the prompts: low autoplay takes the
        // first, the other settings take the last. The dummy's -1 is turned into move 1 below.
        const int code = b->prompts[side][b->autoplay == VELK_AUTOPLAY_LOW ? 0 : n - 1].code;
        return code == -1 ? 1 : code;
    }
    if (b->ladder.dancers[side] >= VELK_DANCERS || b->ladder.dancers[side] < 0)
        return VELK_MOVE_CHAIN_B;
    // The solo's opening picks a route by its worth in the beats left. With v60 at 300 and v70 at
    // 500, low takes CHAIN_A and good takes CHAIN_B; a tie gives both CHAIN_A. The default setting
    // also weighs route 50, which wins when neither of the others is worth more.
    const int v50 = route_value(b, side, 50), v60 = route_value(b, side, 60), v70 = route_value(b, side, 70);
    switch (b->autoplay) {
    case VELK_AUTOPLAY_LOW:
        return v70 < v60 ? VELK_MOVE_CHAIN_B : VELK_MOVE_CHAIN_A;
    case VELK_AUTOPLAY_GOOD:
        return v70 > v60 ? VELK_MOVE_CHAIN_B : VELK_MOVE_CHAIN_A;
    default:
        if (v70 > v60 && v70 > v50)
            return VELK_MOVE_CHAIN_B;
        return v60 > v50 ? VELK_MOVE_CHAIN_A : VELK_MOVE_CHAIN_HIDDEN;
    }
}

int velk_battle_steps_entered(const velk_battle *b, int side, int prompt)
{
    if (!valid_side(b, side) || prompt < 0 || prompt > 1 || prompt >= b->prompt_count[side])
        return 0;
    const velk_battle_ctx *ctx = &b->ctx;
    const i64 early = ctx->press_early < 0 ? 0 : ctx->press_early > VELK_PAD_HISTORY ? VELK_PAD_HISTORY : ctx->press_early;
    const i64 span = ctx->window + early;
    // Ticks since the entry span opened. With a window of 10, 6 early ticks and the confirm at
    // tick 100, the span is 16 and opens at 84; at tick 90 only the last 6 ticks of pad history
    // are matched.
    const i64 open = static_cast<i64>(b->clock.tick) + span - velk_beat_next_confirm(&b->clock);
    if (open <= 0)
        return 0;
    const velk_step_list &s = b->prompts[side][prompt].steps;
    velk_matcher_record record = {};
    record.n = s.n;
    record.count = s.count;
    for (int i = 0; i < VELK_STEPS; i++)
        record.steps[i] = s.steps[i];
    const int found = velk_match_progress(&ctx->pads[side], &record, static_cast<int>(open < span ? open : span));
    // The last step is never reported as entered: 4 found of 4 gives 3, and a record of one step
    // or none gives 0.
    const int most = s.count - 1;
    return found < most ? found : most > 0 ? most : 0;
}

int velk_battle_code_face(const velk_battle *b, int side, int code)
{
    if (!valid_side(b, side) || !rules_on(b) || !b->tables.free_lists)
        return 0;
    const int dancer = b->ladder.dancers[side];
    if (dancer < 0 || dancer >= VELK_DANCERS)
        return 0;
    const velk_matcher_set *set = &b->tables.free_lists[dancer];
    for (int slot = 0; slot < VELK_MATCHER_SLOTS; slot++) {
        const velk_matcher_slot &m = set->slots[slot];
        if (!m.present)
            continue;
        for (int r = 0; r < m.count && r < VELK_MATCHER_RECORDS; r++) {
            if (m.records[r].code != code)
                continue;
            const int mask = b->tables.slot_mask[slot];
            // Keeps the lowest set bit, so a mask of 0x60 gives 0x20. The first slot that holds
            // the code decides; 0 means that no slot does.
            return mask & -mask;
        }
    }
    return 0;
}

int velk_battle_attack_ready(const velk_battle *b, int side)
{
    if (!valid_side(b, side) || b->practice || (b->tutorial && b->tut_attack_off[side]))
        return 0;
    const velk_player_state *p = &b->ctx.players[side];
    // The same limit of more than 4 beats that autoplay's throw uses, and likewise only outside
    // solos.
    return velk_ctx_owner(&b->ctx) == 0 && p->attacks > 0 && b->ctx.beats_left > 4 &&
           !(p->flags & (VELK_PF_LOCKED | VELK_PF_STUNNED));
}

int velk_battle_attack_button_side(const velk_battle *b, int side)
{
    if (!valid_side(b, side) || b->practice)
        return 0;
    return side == b->human || b->versus;
}

int velk_battle_practice_input(velk_battle *b, std::uint32_t bits)
{
    if (!velk_practice_select_shown(b))
        return 0;
    // A reference into the player state, so the change takes effect at once. Left and right
    // together at level 3 go to 2 and back to 3, which counts as no move.
    std::int16_t &level = b->ctx.players[b->human].level;
    const int before = level;
    if ((bits & PAD_LEFT) && level > 0)
        level--;
    if ((bits & PAD_RIGHT) && level < 6)
        level++;
    // A direction pressed along with Cross still changes the level, but only the confirm cue is
    // returned. From then on the picker no longer counts as shown and further input is ignored.
    if (bits & PAD_CROSS) {
        b->picker_confirmed = 1;
        return PICKER_CONFIRM;
    }
    return level != before ? PICKER_MOVE : 0;
}

int velk_practice_select_shown(const velk_battle *b)
{
    return b && b->practice && b->picker_shown && !b->picker_confirmed;
}

int velk_practice_playhead_at(const velk_battle *b, float fraction)
{
    if (!b)
        return 0;
    i64 t0, t1;
    if (!practice_bar(b, &t0, &t1))
        return 0;
    if (fraction > 0) {
        const double at = (fraction + static_cast<double>(b->clock.tick) - t0) / static_cast<double>(t1 - t0) * BAR_WIDTH;
        return static_cast<int>(at);
    }
    return bar_place(b, t0, t1);
}

int velk_practice_rate(const velk_battle *b)
{
    return b && b->attempts > 0 ? b->hits * 100 / b->attempts : 0;
}

int velk_practice_total(const velk_battle *b)
{
    if (!b)
        return 0;
    const int rate = velk_practice_rate(b);
    // Points and bonus are averaged over full sets of nine attempts; below nine the rate stands
    // alone. With 12 hits of 18, 60000 points and a bonus of 1, the rate is 66, n is 2, and the
    // total is 66 + 100 + 50 = 216.
    const int n = b->attempts / 9;
    if (n < 1)
        return rate;
    return rate + (b->points / 24000) * 100 / n + b->bonus * 100 / n;
}

void velk_battle_fx_start(velk_battle *b, int side, int kind)
{
    if (!valid_side(b, side))
        return;
    const velk_battle_side *s = &b->sides[side];
    const velk_character_rec *c = velk_content_character_id(b->ladder.dancers[side]);
    const int companion = c && c->couple.valid ? side + 1 : 0;
    // Small applies only on a marker stage whose world is scaled down, and not to a giant, who
    // keeps full size there.
    const int small = b->markers && !s->giant && velk_stage_world_div(b->stage) > 1;
    velk_fx_start(&b->fx[side], kind, s->pos, s->scale >= 1 ? s->scale : VELK_FX_SIZE, companion, small, &b->ctx.rng);
}

int velk_battle_fx_sprite_at(const velk_battle *b, int side, int i, velk_fx_sprite *out)
{
    if (!valid_side(b, side) || !out || i < 0 || i >= b->fx_count[side])
        return 0;
    *out = b->fx_sprites[side][i];
    const double t = fx_fraction(b);
    // Entry i may be another sprite after the next step. Blending therefore needs equal counts and
    // the same texture place, palette and blend mode; otherwise the sprite stays as the last step
    // left it.
    if (t > 0 && b->fx_ahead_count[side] == b->fx_count[side]) {
        const velk_fx_sprite &a = b->fx_ahead[side][i];
        if (a.u == out->u && a.v == out->v && a.clut == out->clut && a.blend == out->blend) {
            out->x = lerp(out->x, a.x, t);
            out->y = lerp(out->y, a.y, t);
            out->z = lerp(out->z, a.z, t);
            out->brightness = lerp(out->brightness, a.brightness, t);
            out->size = lerp(out->size, a.size, t);
        }
    }
    return 1;
}

int velk_battle_fx_ring_at(const velk_battle *b, int side, velk_fx_ring *out)
{
    if (!valid_side(b, side) || !out || !velk_fx_ring_get(&b->fx[side], out))
        return 0;
    const double t = fx_fraction(b);
    const velk_fx_ring &now = b->rings[2 * side], &ahead = b->rings[2 * side + 1];
    // Each side keeps a pair of rings, side 1 at indexes 2 and 3. If the live ring no longer
    // equals the stored one, the pair is out of date and the live ring goes out unblended.
    const bool same = out->x == now.x && out->y == now.y && out->z == now.z && out->radius == now.radius &&
                      out->red == now.red && out->green == now.green && out->blue == now.blue;
    if (t > 0 && b->ring_valid[2 * side] && b->ring_valid[2 * side + 1] && same) {
        out->x = lerp(now.x, ahead.x, t);
        out->y = lerp(now.y, ahead.y, t);
        out->z = lerp(now.z, ahead.z, t);
        out->radius = lerp(now.radius, ahead.radius, t);
        out->red = lerp(now.red, ahead.red, t);
        out->green = lerp(now.green, ahead.green, t);
        out->blue = lerp(now.blue, ahead.blue, t);
    }
    return 1;
}
