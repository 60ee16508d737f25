// The battle tick, in its fixed order: clock, crowd, chart and step flags,
// the intro, the rules of the mode, events, upkeep, the end of the song, the
// clip engines, results and finale, effects and placement.
#include <cmath>
#include <cstring>

#include "extract/region.h"
#include "extract/roster.h"
#include "game/battle_local.h"
#include "game/content.h"
#include "game/cue.h"
#include "game/judge.h"
#include "game/turns.h"

namespace {

using i64 = std::int64_t;

constexpr int INTRO_WINDOW = 475;
constexpr int BANNER_WINDOW = 235;
constexpr int LEADIN_CUE = 0x3000;
constexpr int CONTINUE_CUE = 14;
constexpr int FEVER_SONG = 14;
constexpr int VOICE_WIN = 17, VOICE_LOSE = 18;
constexpr int PRACTICE_WRONG_CUE = 21;
constexpr int PRACTICE_LEVEL_CUE = 0x20;
constexpr int COMBO_CUE = 15;
constexpr int FEVER_SCORE = 50000;
constexpr std::uint32_t SKIP_BUTTONS = 0x10F; // square, circle, triangle, start, cross
constexpr std::uint32_t PAD_CROSS = 0x100, PAD_START = 0x8;

int other(int side)
{
    return (side + 1) & 1;
}

i64 beat_time(const velk_battle *b, i64 n)
{
    return velk_beat_time(&b->clock, static_cast<std::uint32_t>(n < 0 ? 0 : n));
}

// One beat before the first: the lead-in point.
i64 lead_in_point(const velk_battle *b)
{
    return 2 * beat_time(b, 0) - beat_time(b, 1);
}

// n ticks of the chosen intro timing in ticks of the disc's edition.
int window(int n)
{
    if (g_intro_poses < 0)
        return n;
    const double intro = velk_region_vblank_hz_of(g_intro_poses > 0 ? VELK_REGION_NTSC_U : VELK_REGION_PAL);
    return static_cast<int>(std::lround(n * velk_region_vblank_hz() / intro));
}

void flag(velk_player_state *p, std::uint16_t bits)
{
    p->flags = static_cast<std::uint16_t>(p->flags | bits);
}

// --- Step 3: the chart stream and the step flags.

// A tick's step flags from its clock and the chart stream fed to the clock's
// beat, on the battle's own records or on copies run ahead (velk_battle_
// steps_ahead): the stream, the beats fed, the tutorial's hold and release
// follow; *left gets the beats left in the section.
std::uint32_t tick_steps(const velk_battle *b, const velk_beat_clock *clock, velk_chart_stream *stream,
                         std::int32_t *chart_beats, std::uint8_t *tut_hold, std::uint8_t *tut_release,
                         std::int32_t *left)
{
    std::uint32_t steps = 0;
    *left = stream->left;
    if (b->phase == VELK_PHASE_DANCING && b->stage >= 0) {
        bool fed = false, section = false;
        while (*chart_beats < static_cast<i64>(clock->beat)) {
            (*chart_beats)++;
            fed = true;
            section = velk_chart_stream_advance(stream, b->chart) || section;
        }
        *left = stream->left;
        if (fed)
            steps |= VELK_STEPS_BEAT;
        if (section)
            steps |= VELK_STEPS_SECTION | VELK_STEPS_BEAT;
        const bool confirm = velk_beat_confirm(clock);
        if (confirm)
            steps |= VELK_STEPS_CONFIRM;
        steps |= static_cast<std::uint32_t>(stream->turn & 3) << 2;
        if (confirm && clock->beat >= clock->span_beats)
            steps |= VELK_STEPS_SONG_END;
        if (b->tutorial == VELK_TUTORIAL_COACHING) {
            steps &= ~(VELK_STEPS_OWNER | VELK_STEPS_SONG_END);
            *left = 64;
        } else if (b->tutorial == VELK_TUTORIAL_DUEL) {
            if (*tut_release && ((steps & VELK_STEPS_SECTION) || !(steps & VELK_STEPS_OWNER)))
                *tut_hold = *tut_release = 0;
            if (*tut_hold && (steps & (VELK_STEPS_OWNER | VELK_STEPS_SECTION))) {
                steps &= ~(VELK_STEPS_OWNER | VELK_STEPS_SECTION);
                *left = 64;
            }
        }
    }
    return steps;
}

void step_flags(velk_battle *b)
{
    velk_battle_ctx *ctx = &b->ctx;
    std::int32_t left = 0;
    ctx->steps = tick_steps(b, &b->clock, &b->stream, &b->chart_beats, &b->tut_hold, &b->tut_release, &left);
    ctx->beat = static_cast<std::int32_t>(b->clock.beat);
    ctx->beats_left = left;
    ctx->tick = b->clock.tick;
}

// --- Step 4: the intro choreography before the first beat.

// The lead-in cue at L - W(475), by side 0. An intro clip longer than the
// window starts before that point and the side is past its state 2 then:
// the cue still plays while the intro is under way.
void leadin_cue(velk_battle *b, int side)
{
    if (side != 0 || b->leadin_cue_played || static_cast<i64>(b->clock.tick) < lead_in_point(b) - window(INTRO_WINDOW))
        return;
    b->leadin_cue_played = 1;
    velk_cue_play_id(VELK_CUE_ANY, LEADIN_CUE);
    velk_ambience_fall(&b->crowd, 50, 15);
}

void intro_side(velk_battle *b, int side)
{
    velk_battle_side *s = &b->sides[side];
    const i64 tick = b->clock.tick;
    const i64 lead = lead_in_point(b);
    const int w475 = window(INTRO_WINDOW);
    switch (b->intro[side]) {
    case 0:
        velk_ambience_rise(&b->crowd, 6, 45);
        b->intro[side] = 1;
        break;
    case 1:
        if (!(s->clip == VELK_CLIP_IDLE && s->loop))
            set_dancer(b, side, VELK_CLIP_IDLE, 0, 1);
        b->intro[side] = 2;
        break;
    case 2: {
        leadin_cue(b, side);
        const int index = velk_anim_clip_in_context(VELK_CLIP_INTRO, s->anim);
        const i64 length = clip_ticks_estimate(clip_frames(b, side, index));
        const i64 begin = length <= w475 ? lead - w475 : lead + 5 - length;
        if (tick < begin)
            break;
        i64 duration = lead + 5 - tick;
        if (duration < 0)
            duration = 0;
        set_dancer(b, side, VELK_CLIP_INTRO, duration >= length ? 0 : static_cast<int>(duration), 0);
        b->intro[side] = 3;
        break;
    }
    case 3:
        leadin_cue(b, side);
        // Back on the idle clip; a stretched intro does not return to it
        // by itself, so a finished intro clip counts as well.
        if (s->clip == VELK_CLIP_IDLE || s->finished)
            b->intro[side] = 4;
        break;
    case 4:
        leadin_cue(b, side);
        if (tick >= lead + 5) {
            set_dancer(b, side, VELK_CLIP_PLAIN, static_cast<int>(beat_time(b, 4) - beat_time(b, 0)), 0);
            velk_ambience_fall(&b->crowd, 50, 7);
            b->intro[side] = 5;
        }
        break;
    default:
        break;
    }
}

void intro_step(velk_battle *b)
{
    if (b->phase != VELK_PHASE_DANCING || b->stage < 0 || (b->clock.tick & 1))
        return;
    if (static_cast<i64>(b->clock.tick) >= beat_time(b, 0))
        return;
    // A step whose condition already holds follows in the same tick.
    for (int side = 0; side < 2; side++) {
        for (int k = 0; k < 6; k++) {
            const std::uint8_t state = b->intro[side];
            intro_side(b, side);
            if (b->intro[side] == state)
                break;
        }
    }
}

// --- Step 7: the turn updates of the mode.

void human_turn(velk_battle *b, int side)
{
    if (b->autoplay)
        velk_turn_scripted_update(&b->ctx, side, autoplay_move(b, side));
    else
        velk_turn_human_update(&b->ctx, side);
}

void practice_turn(velk_battle *b)
{
    velk_battle_ctx *ctx = &b->ctx;
    const int h = b->human;
    velk_player_state *p = &ctx->players[h];
    if (b->picker_shown && static_cast<i64>(b->clock.tick) >= beat_time(b, 0)) {
        b->picker_shown = 0;
        refresh_hud(b, h);
    }
    p->level = static_cast<std::int16_t>(p->level < 0 ? 0 : p->level > 8 ? 8 : p->level);
    if (!(ctx->steps & VELK_STEPS_CONFIRM)) {
        velk_turn_practice_update(ctx, h);
    } else {
        ctx->score[h] = 0;
        p->attacks = 2;
        b->attempts++;
        if (p->flags & VELK_PF_LOCKED) {
            b->hits++;
            if (p->combo > 6 && p->level <= velk_move_level_needed(p->code)) {
                p->level++;
                velk_cue_play_id(VELK_CUE_VOICE, b->tables.combo_effect[p->level % 10]);
                velk_cue_play_id(VELK_CUE_ANY, PRACTICE_LEVEL_CUE);
                b->levelup_timer = 60;
            }
            b->bonus++;
        }
        velk_turn_practice_update(ctx, h);
        b->points += ctx->score[h];
        if (p->flags & VELK_PF_STEP)
            b->hits++;
    }
    b->levelup_shown = b->levelup_timer >= 0;
    if (b->levelup_timer >= 0)
        b->levelup_timer--;
    if (p->flags & VELK_PF_MISSED) {
        b->miss_kind = p->flags & VELK_PF_PRESSED ? 2 : 0;
        if (b->miss_kind == 2)
            velk_cue_play_id(VELK_CUE_ANY, PRACTICE_WRONG_CUE);
        b->miss_timer = 30;
    } else if (p->flags & VELK_PF_STEP) {
        b->miss_kind = 1;
        b->miss_timer = 29;
        b->miss_shown = 1;
    } else {
        b->miss_shown = b->miss_kind;
        if (b->miss_kind >= 0) {
            if (b->miss_timer <= 0)
                b->miss_kind = -1;
            else
                b->miss_timer--;
        }
    }
    practice_bar_step(b);
}

void turn_updates(velk_battle *b)
{
    // Autoplay reaches human_turn alone: velk_battle_autoplays says where.
    velk_battle_ctx *ctx = &b->ctx;
    const int h = b->human, o = other(h);
    if (b->versus) {
        velk_pad_push(&ctx->pads[o], velk_pad_to_psx(b->pad2));
        velk_attack_promote(ctx);
        velk_turn_human_update(ctx, h);
        velk_turn_human_update(ctx, o);
        velk_steal_transfer(ctx);
    } else if (b->practice) {
        practice_turn(b);
    } else if (b->tutorial == VELK_TUTORIAL_COACHING) {
        ctx->players[0].attacks = ctx->players[1].attacks = 0;
        const std::int32_t cap = b->tables.level_thresh[1];
        if (b->tut_gauge_cap && ctx->gauge[h] >= cap)
            ctx->gauge[h] = cap - 1;
        human_turn(b, h);
        if (ctx->gauge[h] < b->tut_gauge_floor)
            ctx->gauge[h] = b->tut_gauge_floor;
        practice_bar_step(b);
    } else if (b->demo) {
        velk_attack_promote(ctx);
        velk_turn_cpu_update(ctx, 0);
        velk_turn_cpu_update(ctx, 1);
        velk_steal_transfer(ctx);
    } else {
        if (b->tutorial == VELK_TUTORIAL_DUEL)
            for (int side = 0; side < 2; side++)
                if (b->tut_attack_off[side])
                    ctx->players[side].attacks = 0;
        velk_attack_promote(ctx);
        human_turn(b, h);
        velk_turn_cpu_update(ctx, o);
        velk_steal_transfer(ctx);
    }
}

// --- Step 8: the rules' events.

void events(velk_battle *b)
{
    velk_battle_ctx *ctx = &b->ctx;
    for (int i = 0; i < ctx->event_count && i < VELK_EVENTS; i++) {
        const velk_battle_event &e = ctx->events[i];
        const bool side = e.player == 0 || e.player == 1;
        switch (e.kind) {
        case VELK_EVENT_VOICE:
            if (!b->practice)
                b->pending_voice = e.value;
            break;
        case VELK_EVENT_CROWD_RISE:
            velk_ambience_rise(&b->crowd, 20, 20);
            break;
        case VELK_EVENT_EFFECT:
            if (side)
                velk_battle_fx_start(b, e.player, e.value);
            break;
        case VELK_EVENT_COMBO_CUE:
            velk_cue_play_id(VELK_CUE_ANY, COMBO_CUE);
            break;
        case VELK_EVENT_DANCER_VOICE:
            if (side) {
                const velk_character_rec *c = velk_content_character_id(b->ladder.dancers[e.player]);
                if (c && c->special_voice.count > 0)
                    velk_cue_play_id(VELK_CUE_ANY, c->special_voice.first + velk_rand(&ctx->rng) % c->special_voice.count);
            }
            break;
        case VELK_EVENT_TURN_CROWD:
            if (e.value)
                velk_ambience_rise(&b->crowd, 20, 20);
            else
                velk_ambience_fall(&b->crowd, 20, 7);
            break;
        default:
            break;
        }
    }
    ctx->event_count = 0;
    if (b->pending_voice != 0xFFFF && b->clock.beat % 4 == 2) {
        velk_cue_play_id(VELK_CUE_VOICE, b->pending_voice);
        b->pending_voice = 0xFFFF;
    }
}

// --- Step 10: the shortcut of a save that has cleared every dancer.

bool all_cleared_shortcut(velk_battle *b)
{
    if (!story_mode(b) || !g_battle_records || !velk_records_all_cleared(g_battle_records))
        return false;
    const velk_pad_entry *e = velk_pad_entry_back(&b->ctx.pads[b->human], 0);
    if (!(e->state & VELK_PSX_L2) || !(e->pressed & VELK_PSX_SELECT))
        return false;
    flag(&b->ctx.players[b->human], VELK_PF_WINNER);
    b->ladder.level = b->ctx.cpu_level;
    b->outcome = velk_ladder_round_end(&b->ladder, 1, b->ctx.score[b->human]);
    b->phase = VELK_PHASE_OVER;
    return true;
}

// --- Step 11: upkeep.

void upkeep(velk_battle *b)
{
    velk_battle_ctx *ctx = &b->ctx;
    if (!b->demo) {
        b->ladder.level = ctx->cpu_level;
        velk_ladder_clamp(&b->ladder);
        ctx->cpu_level = b->ladder.level;
    }
    const bool even = !(b->clock.tick & 1);
    if (even) {
        for (int side = 0; side < 2; side++) {
            velk_clip_request *r = &ctx->requests[side];
            if (!r->pending)
                continue;
            r->pending = 0;
            b->sides[side].cap = r->blend ? r->blend : 4096;
            if (r->set) {
                const bool loop = (r->clip == VELK_CLIP_IDLE || r->clip == VELK_CLIP_PLAIN) && r->delay < 1;
                set_dancer(b, side, r->clip, r->delay > 0 ? r->delay : 0, loop);
            }
        }
    }
    if (!b->practice)
        for (std::int32_t &g : ctx->gauge)
            g = g < 0 ? 0 : g > VELK_GAUGE_MAX ? VELK_GAUGE_MAX : g;
    refresh_hud(b, 0);
    refresh_hud(b, 1);
    if (b->practice)
        return;
    for (int side = 0; side < 2; side++) {
        if (ctx->players[side].flags & VELK_PF_MISSED) {
            b->notice[side] = b->notice_shown[side] = 1;
            b->notice_timer[side] = 30;
            continue;
        }
        b->notice_shown[side] = b->notice[side];
        if (b->notice[side] && even) {
            if (b->notice_timer[side] <= 0)
                b->notice[side] = 0;
            else
                b->notice_timer[side]--;
        }
    }
}

// --- Step 12: the end of the song.

void song_end(velk_battle *b)
{
    if (!(b->ctx.steps & VELK_STEPS_SONG_END))
        return;
    b->phase = VELK_PHASE_SONG_OVER;
    for (int side = 0; side < 2; side++) {
        velk_player_reset(&b->ctx, side);
        b->prompt_count[side] = 0;
        b->result_state[side] = b->result_voice[side] = 0;
    }
    const i64 beats = b->clock.beat;
    const i64 bar = 4 * (beat_time(b, beats) - beat_time(b, beats - 1));
    const bool by_score = b->versus || b->practice || b->demo;
    for (int side = 0; side < 2; side++) {
        const velk_battle_side *s = &b->sides[side];
        if (by_score) {
            if (s->loop)
                set_dancer(b, side, VELK_CLIP_IDLE, 0, 0);
            continue;
        }
        const bool last = s->length <= static_cast<i64>(b->clock.tick) - s->start + 1;
        if (s->loop || s->finished || last)
            set_dancer(b, side, VELK_CLIP_PLAIN, static_cast<int>(bar > 0 ? bar : 1), 0);
    }
}

// --- Step 14: results, the continue question and the finale.

bool won(const velk_battle *b, int side)
{
    return b->ctx.players[side].flags & VELK_PF_WINNER;
}

void result_clip(velk_battle *b, int side, bool win)
{
    const int clip = win ? VELK_CLIP_WIN + velk_rand(&b->ctx.rng) % 3 : VELK_CLIP_LOSE + (velk_rand(&b->ctx.rng) & 1);
    set_dancer(b, side, clip, 0, 0);
    b->result_state[side] = 2;
}

void enter_results(velk_battle *b)
{
    b->phase = VELK_PHASE_RESULTS;
    b->results_tick = static_cast<std::int32_t>(b->clock.tick);
    b->music_fade = 50;
}

void story_results(velk_battle *b)
{
    const int h = b->human;
    for (int side = 0; side < 2; side++) {
        if (b->result_state[side] != 0 || !b->sides[side].finished)
            continue;
        decide_winner(b);
        if (side == h) {
            velk_cue_play_id(VELK_CUE_VOICE, won(b, h) ? VOICE_WIN : VOICE_LOSE);
            b->voice_playing = 1;
            b->voice_tick = static_cast<std::int32_t>(b->clock.tick);
            b->result_voice[h] = 1;
        }
        set_dancer(b, side, VELK_CLIP_IDLE, 0, 1);
        b->result_state[side] = 1;
    }
    if (!b->result_voice[h] || b->result_state[h] != 1)
        return;
    const i64 since = static_cast<i64>(b->clock.tick) - b->voice_tick;
    const bool go = b->voices_on ? !b->voice_playing && since >= 4 : since > 75;
    if (!go)
        return;
    const bool win = won(b, h);
    result_clip(b, h, win);
    if (win)
        velk_ambience_swell(&b->crowd, 100, 85, 20);
    else
        velk_ambience_fall(&b->crowd, 50, 7);
    if (b->result_state[other(h)] == 1)
        result_clip(b, other(h), won(b, other(h)));
    enter_results(b);
}

void score_results(velk_battle *b)
{
    if (!b->sides[0].finished || !b->sides[1].finished)
        return;
    if (b->practice) {
        b->phase = VELK_PHASE_OVER;
        return;
    }
    enter_results(b);
    const int *score = b->ctx.score;
    if (rules_on(b) && score[0] == score[1]) {
        b->draw = 1;
        b->music_fade = 70;
        velk_ambience_fall(&b->crowd, 50, 0);
        result_clip(b, 0, false);
        result_clip(b, 1, false);
        return;
    }
    int w = won(b, 0) ? 0 : won(b, 1) ? 1 : score[0] > score[1] ? 0 : score[1] > score[0] ? 1 : other(b->human);
    velk_ambience_swell(&b->crowd, 100, 85, 20);
    if (rules_on(b))
        velk_cue_play_id(VELK_CUE_VOICE, b->tables.win_reaction[velk_dancer_row(b->ladder.dancers[w])]);
    result_clip(b, w, true);
    result_clip(b, other(w), false);
}

bool story_loss(const velk_battle *b)
{
    return rules_on(b) && !b->versus && !b->demo && !b->free && !won(b, b->human);
}

void round_end(velk_battle *b)
{
    const int h = b->human;
    if (b->versus || b->free) {
        b->outcome = b->ctx.score[0] > b->ctx.score[1] ? 1 : 0;
    } else if (b->continue_yes && story_loss(b)) {
        b->outcome = VELK_OUTCOME_CONTINUE;
    } else {
        b->ladder.level = b->ctx.cpu_level;
        b->outcome = velk_ladder_round_end(&b->ladder, won(b, h), b->ctx.score[h]);
        b->ctx.cpu_level = b->ladder.level;
    }
    b->phase = VELK_PHASE_OVER;
}

void continue_countdown(velk_battle *b, bool even)
{
    const std::uint32_t fresh = b->pad & ~b->loss_last_pad;
    b->loss_last_pad = b->pad;
    if (b->loss_state == VELK_LOSS_COUNTING) {
        b->loss_presses |= fresh;
        if (!even)
            return;
        const std::uint32_t presses = b->loss_presses;
        b->loss_presses = 0;
        b->loss_timer--;
        if (b->loss_timer % 50 == 0)
            velk_cue_play_id(VELK_CUE_ANY, CONTINUE_CUE);
        if (presses & PAD_CROSS)
            b->loss_timer -= 50;
        if (presses & PAD_START) {
            b->continue_yes = 1;
            b->loss_state = VELK_LOSS_DECIDED;
        } else if (b->continue_yes) {
            b->loss_state = VELK_LOSS_DECIDED;
        } else if (b->loss_timer < 0) {
            b->loss_state = VELK_LOSS_ENDING;
            b->loss_timer = 100;
        }
    } else if (b->loss_state == VELK_LOSS_ENDING && even) {
        if (b->loss_timer <= 0)
            b->loss_state = VELK_LOSS_DECIDED;
        else
            b->loss_timer--;
    }
}

void finale(velk_battle *b, bool ready, bool loss)
{
    const int h = b->human;
    const bool ntsc = velk_region_is_ntsc();
    const bool due = rules_on(b) && !loss && !b->versus && b->ctx.score[h] >= FEVER_SCORE &&
                     b->ctx.players[h].level >= 6 && !b->fever_skip;
    if (due && b->finale == 0)
        b->fever_hold = 1;
    // A skip takes effect from the next tick on.
    const std::uint32_t fresh = b->pad & ~g_finale_last_pad;
    if ((fresh & SKIP_BUTTONS) && velk_battle_in_finale(b)) {
        velk_battle_skip_finale(b);
        return;
    }
    switch (b->finale) {
    case 0:
        if (!(due && ready)) {
            const i64 since = static_cast<i64>(b->clock.tick) - b->results_tick;
            if (ready && (loss || b->draw || since > 59))
                round_end(b);
            break;
        }
        [[fallthrough]];
    case 1:
        b->music_request = FEVER_SONG;
        velk_ambience_fall(&b->crowd, 50, 20);
        b->music_ended = 0;
        b->finale_count = 0;
        b->fever_hold = 0;
        b->finale = 2;
        break;
    case 2:
        if (++b->finale_count >= 3) {
            b->fever_ticks = 0;
            b->finale = 3;
        }
        break;
    case 3:
        if (++b->finale_count >= (ntsc ? 113 : 93)) {
            set_dancer(b, h, VELK_CLIP_FEVER + (velk_rand(&b->ctx.rng) & 1), ntsc ? 895 : 745, 0);
            b->sides[h].cap = 4096;
            b->fever_clip_on = 1;
            b->finale = 4;
        }
        break;
    case 4:
        if (b->sides[h].finished) {
            b->music_fade = 80;
            velk_ambience_swell(&b->crowd, 80, 85, 7);
            b->finale = 5;
        }
        break;
    case 5:
        if (b->music_ended) {
            b->finale = 6;
            round_end(b);
        }
        break;
    case 6:
        round_end(b);
        break;
    case 7:
        if (b->finale_count++ > 23) {
            b->finale = 6;
            round_end(b);
        }
        break;
    default:
        break;
    }
    if (b->finale >= 3 && b->finale <= 5)
        b->fever_ticks++;
}

void results(velk_battle *b)
{
    if (b->phase == VELK_PHASE_SONG_OVER) {
        if (rules_on(b) && !b->versus && !b->practice && !b->demo)
            story_results(b);
        else
            score_results(b);
        return;
    }
    if (b->phase != VELK_PHASE_RESULTS)
        return;
    const bool even = !(b->clock.tick & 1);
    const bool loss = story_loss(b);
    bool ready = true;
    for (const velk_battle_side &s : b->sides)
        ready = ready && (s.finished || s.loop);
    if (loss) {
        if (ready && b->loss_state == VELK_LOSS_NONE) {
            // The count runs from the next tick on.
            if (b->no_loss_countdown) {
                b->loss_state = VELK_LOSS_ASKING;
            } else {
                b->loss_state = VELK_LOSS_COUNTING;
                b->loss_timer = 499;
            }
            b->loss_last_pad = b->pad;
            velk_ambience_fall(&b->crowd, 50, 0);
        } else {
            continue_countdown(b, even);
        }
        ready = b->loss_state == VELK_LOSS_DECIDED;
    }
    finale(b, ready, loss);
}

// --- Step 15: the battle effects, stepped on even ticks with a copy one
// step ahead for drawing between steps.

void effects(velk_battle *b)
{
    if (b->clock.tick & 1)
        return;
    for (int side = 0; side < 2; side++) {
        velk_battle_side *s = &b->sides[side];
        velk_fx *fx = &b->fx[side];
        if (velk_fx_active(fx))
            std::memcpy(fx->anchor, s->pos, sizeof fx->anchor);
        b->fx_count[side] = velk_fx_active(fx) ? velk_fx_frame(fx, 2, &b->ctx.rng, b->fx_sprites[side]) : 0;
        b->fx_tick = static_cast<std::int32_t>(b->clock.tick);
        b->ring_valid[2 * side] = static_cast<std::uint8_t>(velk_fx_ring_get(fx, &b->rings[2 * side]));
        b->fx_ahead_count[side] = 0;
        b->ring_valid[2 * side + 1] = 0;
        if (velk_fx_active(fx)) {
            g_fx_ahead = *fx;
            std::uint32_t rng = b->ctx.rng;
            for (int i = 0; i < 3; i++)
                g_fx_ahead.anchor[i] = 2 * s->pos[i] - s->prev_pos[i];
            b->fx_ahead_count[side] = velk_fx_frame(&g_fx_ahead, 2, &rng, b->fx_ahead[side]);
            b->ring_valid[2 * side + 1] = static_cast<std::uint8_t>(velk_fx_ring_get(&g_fx_ahead, &b->rings[2 * side + 1]));
        }
        if (fx->cue) {
            velk_cue_play_id(VELK_CUE_ANY, fx->cue);
            fx->cue = 0;
        }
    }
}

// The story's result voice after the song: the tick on which the human
// side's clip plays out, as the clip engine will find it, with the voice the
// scores give; 1 when it comes by `until`.
int result_voice_ahead(const velk_battle *b, std::uint32_t until, velk_cue_ahead *out)
{
    const int h = b->human;
    const velk_battle_side *s = &b->sides[h & 1];
    if (!rules_on(b) || b->versus || b->practice || b->demo || b->result_state[h & 1] != 0 || s->finished ||
        s->loop || s->queued >= 0)
        return 0;
    for (std::uint32_t t = b->clock.tick + 1; t <= until && t - b->clock.tick <= 256; t++) {
        if (!(t & 1) && clip_done_at(b, h & 1, t)) {
            *out = {t, VELK_CUE_VOICE, winner_side(b) == h ? VOICE_WIN : VOICE_LOSE};
            return 1;
        }
    }
    return 0;
}

} // namespace

void velk_battle_tick(velk_battle *b)
{
    if (!b || !b->running)
        return;
    velk_battle_ctx *ctx = &b->ctx;
    if (velk_beat_tick(&b->clock))
        b->bar = static_cast<std::int32_t>(velk_beat_bar(&b->clock));
    const int crowd = velk_ambience_update(&b->crowd);
    if (crowd >= 0)
        b->crowd_level = crowd;
    step_flags(b);
    intro_step(b);
    bool shortcut = false;
    if (b->phase == VELK_PHASE_DANCING) {
        // Story and free battles only.
        const bool hooks = rules_on(b) && !b->versus && !b->practice && !b->demo && !b->tutorial &&
                           velk_mods_any(&g_battle_mods);
        if (hooks && !b->mods_started) {
            velk_mods_round_start(ctx, &g_battle_mods, b->human);
            b->mods_started = 1;
        }
        const std::int32_t meters[2] = {ctx->gauge[0], ctx->gauge[1]};
        velk_pad_push(&ctx->pads[b->human], velk_pad_to_psx(b->pad));
        if (rules_on(b)) {
            turn_updates(b);
            events(b);
            if (hooks)
                velk_mods_after_rules(ctx, &g_battle_mods, b->human, meters);
            shortcut = all_cleared_shortcut(b);
            if (!shortcut)
                upkeep(b);
        }
    }
    if (!shortcut) {
        if (b->phase == VELK_PHASE_DANCING)
            song_end(b);
        clip_engine(b, 0, false);
        clip_engine(b, 1, false);
        results(b);
    }
    g_finale_last_pad = b->pad;
    effects(b);
    step_placement(b, 0);
    step_placement(b, 1);
}

int velk_battle_steps_ahead(const velk_battle *b, int n, std::uint32_t *out)
{
    if (!b || !out || n < 1 || !b->running)
        return 0;
    velk_beat_clock clock = b->clock;
    velk_chart_stream stream = b->stream;
    std::int32_t chart_beats = b->chart_beats, left = 0;
    std::uint8_t hold = b->tut_hold, release = b->tut_release;
    for (int k = 0; k < n; k++) {
        velk_beat_tick(&clock);
        out[k] = tick_steps(b, &clock, &stream, &chart_beats, &hold, &release, &left);
    }
    return n;
}

int velk_battle_cues_ahead(const velk_battle *b, std::uint32_t until, velk_cue_ahead *out, int most)
{
    if (!b || !out || most < 1 || !b->running)
        return 0;
    if (b->phase == VELK_PHASE_SONG_OVER)
        return result_voice_ahead(b, until, out);
    if (b->phase != VELK_PHASE_DANCING)
        return 0;
    int count = 0;
    // The lead-in: side 0's intro plays it on the first even tick from its
    // point on, before the first beat, once the intro stands at state 2..4.
    const bool leadin = !b->leadin_cue_played && b->stage >= 0 && b->intro[0] <= 4;
    const i64 leadin_from = lead_in_point(b) - window(INTRO_WINDOW), first_beat = beat_time(b, 0);
    // A voice waiting for its beat: the first tick whose beat is the bar's
    // third; the clock is run on a copy to find it.
    const bool voice = b->pending_voice != 0xFFFF && rules_on(b) && !b->practice;
    bool leadin_found = false, voice_found = false;
    velk_beat_clock clock = b->clock;
    for (int k = 0; k < 256 && clock.tick < until && count < most && !(leadin_found && voice_found); k++) {
        velk_beat_tick(&clock);
        const i64 t = clock.tick;
        if (leadin && !leadin_found && !(t & 1) && t >= leadin_from && t < first_beat) {
            out[count++] = {clock.tick, VELK_CUE_ANY, LEADIN_CUE};
            leadin_found = true;
        }
        if (voice && !voice_found && count < most && clock.beat % 4 == 2) {
            out[count++] = {clock.tick, VELK_CUE_VOICE, b->pending_voice};
            voice_found = true;
        }
    }
    return count;
}

int velk_battle_intro_banner(const velk_battle *b, int show_free)
{
    if (!b || b->phase != VELK_PHASE_DANCING || b->intro[b->human & 1] < 3)
        return 0;
    const i64 tick = b->clock.tick;
    const i64 lead = lead_in_point(b);
    const bool shown = !b->practice && !b->versus && b->tutorial != VELK_TUTORIAL_COACHING && (!b->free || show_free);
    if (shown && tick >= lead - window(INTRO_WINDOW) && tick < lead - window(BANNER_WINDOW))
        return b->free ? 2 : 1;
    if (tick >= lead - INTRO_WINDOW && tick < lead + 5)
        return 3;
    if (tick >= lead + 5 && tick < beat_time(b, 0))
        return 4;
    return 0;
}
