// The tutorial's coach: its pages, its states over the battle's ticks (the
// coaching part on the looping song, then the duel) and its frame step that
// opens, answers and closes the pages.
#include "game/tutorial.h"

#include <cstring>

#include "game/battle.h"

namespace {

using i64 = std::int64_t;

constexpr std::uint16_t PF_LOCKED = 0x001, PF_MISSED = 0x002, PF_STEP = 0x004, PF_LAUNCHED = 0x008,
                        PF_CHAIN = 0x020, PF_STUNNED = 0x080, PF_PRESSED = 0x800;
constexpr int FIRST_MOVE = 1;

const velk_tutorial_box PAGES[VELK_TUTORIAL_PAGES][3] = {
    {{"tutorial.hud.moves",
      "MOVES: enter the arrows shown here, in order, at your own pace. The bar flashes on beats 1, 2 and 3.", 264,
      22, 236, 1, 1},
     {"tutorial.hud.confirm", "CONFIRM: then finish the move with this button, right on beat 4, when its box flashes.",
      264, 92, 236, 2, 2},
     {"tutorial.hud.bar",
      "BEAT BAR: one bar of music. Land your beat 4 press in the green zone. The white line marks your press.", 264,
      162, 236, 3, 0}},
    {{"tutorial.freeze",
      "FREEZE! You chained moves all the way to the last one. Each move in a chain scores more than the one before, "
      "and the Freeze that ends it scores the most.",
      136, 40, 240, 0, 0}},
    {{"tutorial.gauge",
      "ENTHUSIASM: how far the crowd is behind you, in 7 levels. Moves raise it, misses lower it. Your Freeze took it "
      "to level 2. Higher levels bring harder moves that score more.",
      200, 120, 256, 4, 0}},
    {{"tutorial.second",
      "A SECOND BAR: now you choose. Enter either move. The lower bar is harder and scores more.", 264, 60, 236, 5,
      0}},
    {{"tutorial.attacks", "ATTACKS: each icon is one attack on your opponent. They are switched off for now.", 110, 50,
      250, 6, 0}},
    {{"tutorial.enemy",
      "YOUR OPPONENT has its own display on the right: moves, Enthusiasm, attacks. The higher score when the song "
      "ends wins.",
      20, 30, 250, 7, 0}},
    {{"tutorial.reset",
      "Time for a real battle. The song starts over, without the beat bar: follow the flashing boxes and the music.",
      136, 80, 240, 0, 0}},
    {{"tutorial.dodge",
      "ATTACK INCOMING! If it lands, your opponent takes most of your Enthusiasm and you miss your next moves. Dodge "
      "it on beat 4.",
      116, 34, 280, 0, 0}},
    {{"tutorial.attack",
      "YOUR ATTACKS are on. An attack is entered on beat 4, in place of a move, and uses up one icon.", 110, 50, 250,
      6, 0}},
    {{"tutorial.solo",
      "SOLO: you dance alone while your opponent waits, then you swap. Two routes show: pick one and stay on it. The "
      "lower route scores more. A solo lasts 2 or 4 bars. No attacks or dodges during one.",
      264, 30, 236, 8, 0}},
    {{"tutorial.final",
      "That's everything there is to teach. The rest of the song is yours: give it all you've got!", 136, 80, 240, 0,
      0}},
    {{"tutorial.secret",
      "Well, well... a secret route! Looks like somebody has been here before. Every dancer has a move set all of "
      "their own, secrets included. Go and find the rest!",
      136, 60, 240, 0, 0}},
    {{"tutorial.secret_short",
      "A secret route! So you know about those... but not when to use them. In a short solo it scores far less than "
      "the routes on screen. Save it for a long one, where it beats them both.",
      136, 60, 240, 0, 0}},
};

i64 time_of(const velk_battle *b, i64 beat)
{
    return velk_beat_time(&b->clock, static_cast<std::uint32_t>(beat < 0 ? 0 : beat));
}

void open_page(velk_tutorial *t, velk_battle *b, int page, int wait)
{
    t->showing = 1;
    t->page = page;
    t->timer = 0;
    t->opening = 1;
    t->next = -1;
    t->wait = wait;
    b->tut_freeze = 1;
}

// The meter in the middle of level i's and level i + 1's thresholds.
std::int32_t middle(const velk_battle *b, int i)
{
    return (b->tables.level_thresh[i] + b->tables.level_thresh[i + 1]) / 2;
}

void attacks_step(velk_tutorial *t, velk_battle *b)
{
    b->tut_hud_parts |= 4;
    b->tut_fade[1] = 0;
    open_page(t, b, 4, VELK_TUTORIAL_WAIT_CONFIRM);
    t->state = 7;
}

// The duel's watch for a solo danced wholly on the route the prompts do not
// show; its page opens once the coaching is done.
void secret_watch(velk_tutorial *t, velk_battle *b, int h, bool confirm, std::uint16_t f)
{
    const int owner = static_cast<int>((b->ctx.steps & 0x0C) >> 2);
    if (owner == h + 1) {
        if (!t->in_turn) {
            t->in_turn = 1;
            t->turn_bars = t->chained_bars = 0;
            t->all_chained = 1;
        }
        if (confirm) {
            t->turn_bars++;
            const int chain = b->ctx.players[h].chain;
            if ((f & PF_STEP) && (f & PF_CHAIN) && chain >= 50 && chain <= 59)
                t->chained_bars++;
            else
                t->all_chained = 0;
        }
        return;
    }
    if (!t->in_turn)
        return;
    t->in_turn = 0;
    if (t->state != VELK_TUTORIAL_DONE || !t->all_chained || t->chained_bars < 2)
        return;
    const int which = t->chained_bars >= 3 ? 0 : 1;
    if (t->secret_shown[which])
        return;
    t->secret_shown[which] = 1;
    open_page(t, b, which == 0 ? 11 : 12, VELK_TUTORIAL_WAIT_CONFIRM);
}

void coach_state(velk_tutorial *t, velk_battle *b, int h, int o, bool confirm, std::uint16_t f)
{
    velk_battle_ctx *ctx = &b->ctx;
    velk_player_state *ph = &ctx->players[h], *po = &ctx->players[o];
    const std::uint16_t fo = po->flags;
    const i64 tick = b->clock.tick;
    const i64 beat = ctx->beat;
    const bool locked_rose = !(t->last_flags[h] & PF_LOCKED) && (f & PF_LOCKED);
    switch (t->state) {
    case 0:
        if (tick >= 2 * time_of(b, 0) - time_of(b, 4)) {
            t->started = 1;
            open_page(t, b, 0, VELK_TUTORIAL_WAIT_CONFIRM);
            t->state = 1;
        }
        break;
    case 1:
        if (locked_rose) {
            b->tut_gauge_cap = 0;
            ctx->gauge[h] = middle(b, 1);
            b->tut_gauge_floor = b->tables.level_thresh[1];
            t->state = 2;
        }
        break;
    case 2:
        if (confirm) {
            open_page(t, b, 1, VELK_TUTORIAL_WAIT_CONFIRM);
            t->count = t->bars = 0;
            t->state = 3;
        }
        break;
    case 3:
        if (confirm && ++t->bars % 6 == 0) {
            int i = (ph->level < -1 ? -1 : ph->level) + 1;
            if (i > 5)
                i = 5;
            ctx->gauge[h] = middle(b, i);
        }
        if (b->prompt_count[h] < 2 || (f & (PF_LOCKED | PF_STUNNED))) {
            t->count = 0;
        } else if (t->count > 10) {
            open_page(t, b, 3, VELK_TUTORIAL_WAIT_CONFIRM);
            b->tut_gauge_floor = 0;
            t->bars = t->presses = 0;
            t->state = 4;
        } else {
            t->count++;
        }
        break;
    case 4:
        if (confirm && (f & (PF_PRESSED | PF_STEP)))
            t->presses++;
        if (locked_rose) {
            t->state = 5;
        } else if ((f & PF_MISSED) && t->presses > 5) {
            t->count = 24;
            t->state = 6;
        }
        break;
    case 5:
        if (confirm)
            attacks_step(t, b);
        break;
    case 6:
        if (t->count-- <= 1)
            attacks_step(t, b);
        break;
    case 8:
        if (confirm)
            t->bars++;
        if (t->bars >= t->duel_bars - 1 && !(fo & (PF_LOCKED | PF_STUNNED))) {
            b->tut_attack_off[o] = 0;
            po->attacks = 2;
            ctx->forced[o] = 1;
            ctx->forced_code[o] = VELK_MOVE_ATTACK;
            t->state = 9;
        }
        break;
    case 9:
        if (!confirm)
            break;
        ctx->forced[o] = 0;
        if (fo & PF_LAUNCHED) {
            t->wake = static_cast<std::int32_t>(time_of(b, beat + 3));
            t->state = 10;
        } else {
            ctx->forced[o] = 1;
            ctx->forced_code[o] = VELK_MOVE_ATTACK;
        }
        break;
    case 10:
        if (tick >= t->wake) {
            open_page(t, b, 7, VELK_TUTORIAL_WAIT_DODGE);
            t->state = 11;
        }
        break;
    case 11:
        if (!confirm)
            break;
        ctx->forced[h] = 0;
        b->tut_saved_attacks[o] = po->attacks;
        b->tut_attack_off[o] = 1;
        b->tut_attack_off[h] = 0;
        ph->attacks = 2;
        t->wake = static_cast<std::int32_t>(time_of(b, beat + 3));
        t->state = 12;
        break;
    case 12:
        if (tick < t->wake)
            break;
        if ((f & (PF_LOCKED | PF_STUNNED)) || ph->attacks <= 0) {
            if (ph->attacks <= 0)
                ph->attacks = 1;
            t->wake = static_cast<std::int32_t>(time_of(b, beat - beat % 4 + 7));
        } else {
            open_page(t, b, 8, VELK_TUTORIAL_WAIT_ATTACK);
            t->state = 13;
        }
        break;
    case 13:
        if (!confirm)
            break;
        ctx->forced[h] = 0;
        if (f & PF_LAUNCHED) {
            ctx->forced[o] = 1;
            ctx->forced_code[o] = -1;
            t->state = 14;
        } else {
            t->wake = static_cast<std::int32_t>(time_of(b, beat + 3));
            t->state = 12;
        }
        break;
    case 14:
        if (!confirm)
            break;
        ctx->forced[o] = 0;
        b->tut_saved_attacks[h] = ph->attacks;
        b->tut_attack_off[h] = 1;
        b->tut_release = 1;
        t->count = 0;
        t->state = 15;
        break;
    case 15:
        if (static_cast<int>((ctx->steps & 0x0C) >> 2) != h + 1)
            break;
        if (++t->count >= 10) {
            open_page(t, b, 9, VELK_TUTORIAL_WAIT_CONFIRM);
            for (int s = 0; s < 2; s++) {
                b->tut_attack_off[s] = 0;
                ctx->players[s].attacks =
                    static_cast<std::int16_t>(b->tut_saved_attacks[s] >= 0 ? b->tut_saved_attacks[s] : 2);
                b->tut_saved_attacks[s] = -1;
            }
            t->state = VELK_TUTORIAL_DONE;
        }
        break;
    default: // 7 waits for the duel; 16 is done
        break;
    }
}

} // namespace

int velk_tutorial_page_boxes(int page, const velk_tutorial_box **boxes)
{
    *boxes = nullptr;
    if (page < 0 || page >= VELK_TUTORIAL_PAGES)
        return 0;
    *boxes = PAGES[page];
    int n = 0;
    while (n < 3 && PAGES[page][n].key)
        n++;
    return n;
}

int velk_tutorial_follower(int page)
{
    switch (page) {
    case 1: return 2;
    case 4: return 5;
    case 5: return 6;
    case 9: return 10;
    default: return -1;
    }
}

void velk_tutorial_start(velk_tutorial *t, const velk_battle *b, int variant)
{
    std::memset(t, 0, sizeof *t);
    t->active = 1;
    t->page = t->next = -1;
    t->variant = variant;
    if (b)
        for (int s = 0; s < 2; s++)
            t->last_flags[s] = b->ctx.players[s].flags;
}

void velk_tutorial_duel(velk_tutorial *t, velk_battle *b)
{
    const int variant = t->variant;
    std::memset(t, 0, sizeof *t);
    t->variant = variant;
    t->active = 1;
    t->state = 8;
    t->page = t->next = -1;
    t->duel_bars = (variant / 16) % 3 + 4;
    if (b) {
        b->tut_hold = 1;
        for (int s = 0; s < 2; s++)
            t->last_flags[s] = b->ctx.players[s].flags;
    }
}

void velk_tutorial_tick(velk_tutorial *t, velk_battle *b)
{
    if (!t || !b || !t->active || !b->tutorial || !b->running || b->phase != VELK_PHASE_DANCING || t->showing)
        return;
    const int h = b->human == 1 ? 1 : 0, o = 1 - h;
    const std::uint16_t f = b->ctx.players[h].flags;
    const bool confirm = (b->ctx.steps & 0x02) != 0;
    if (b->tutorial == VELK_TUTORIAL_DUEL)
        secret_watch(t, b, h, confirm, f);
    if (!t->showing)
        coach_state(t, b, h, o, confirm, f);
    t->last_flags[0] = b->ctx.players[0].flags;
    t->last_flags[1] = b->ctx.players[1].flags;
}

std::uint32_t velk_tutorial_face_bit(int face)
{
    switch (face) {
    case 1: return 0x004;
    case 2: return 0x002;
    case 4: return 0x100;
    case 8: return 0x001;
    default: return 0;
    }
}

int velk_tutorial_face(const velk_battle *b, int code)
{
    return b ? velk_battle_code_face(b, b->human == 1 ? 1 : 0, code) : 0;
}

int velk_tutorial_frame(velk_tutorial *t, velk_battle *b, int ticks, std::uint32_t presses, int confirm)
{
    if (!t || !b || !t->active || !b->tutorial)
        return VELK_TUTORIAL_NOTHING;
    const int n = ticks < 0 ? 0 : ticks;
    for (std::uint8_t &fade : b->tut_fade)
        fade = static_cast<std::uint8_t>(fade + 4 * n >= 128 ? 128 : fade + 4 * n);
    if (!t->showing)
        return VELK_TUTORIAL_NOTHING;
    if (t->opening == 1) {
        t->timer += n;
        if (t->timer > 14) {
            t->timer = 15;
            t->opening = 0;
        }
        if (t->timer < 8)
            return VELK_TUTORIAL_NOTHING;
    } else if (t->opening == -1) {
        if (n < t->timer) {
            t->timer -= n;
            return VELK_TUTORIAL_NOTHING;
        }
        t->timer = 0;
        t->opening = 0;
        const int closed = t->page;
        if (t->next < 0) {
            t->page = -1;
            t->showing = 0;
            b->tut_freeze = 0;
            return closed == 6 ? VELK_TUTORIAL_DUEL_NOW : VELK_TUTORIAL_CLOSED;
        }
        const int page = t->next;
        open_page(t, b, page, VELK_TUTORIAL_WAIT_CONFIRM);
        if (page == 2) {
            b->tut_hud_parts |= 2;
            b->tut_fade[0] = 0;
        } else if (page == 5) {
            b->tut_hud_parts |= 8;
            b->tut_fade[2] = 0;
            for (int s = 0; s < 2; s++)
                if (b->prompt_count[s] < 1) {
                    b->prompts[s][0].code = FIRST_MOVE;
                    b->prompts[s][0].steps = b->tables.move_steps[FIRST_MOVE];
                    b->prompt_count[s] = 1;
                }
            b->tut_armed = 1;
            t->armed = 1;
            return VELK_TUTORIAL_ARMED;
        }
        return VELK_TUTORIAL_NOTHING;
    }
    // Open: the asked press answers the page.
    const int h = b->human == 1 ? 1 : 0;
    if (t->wait == VELK_TUTORIAL_WAIT_CONFIRM) {
        if (!confirm)
            return VELK_TUTORIAL_NOTHING;
    } else {
        const int code = t->wait == VELK_TUTORIAL_WAIT_ATTACK ? VELK_MOVE_ATTACK : VELK_MOVE_DODGE;
        const std::uint32_t bit = velk_tutorial_face_bit(velk_tutorial_face(b, code));
        if (!bit || !(presses & bit))
            return VELK_TUTORIAL_NOTHING;
        b->ctx.forced[h] = 1;
        b->ctx.forced_code[h] = code;
    }
    t->opening = -1;
    t->next = velk_tutorial_follower(t->page);
    if (t->next >= 0 || t->page == 6)
        return VELK_TUTORIAL_NOTHING;
    return VELK_TUTORIAL_ANSWERED;
}
