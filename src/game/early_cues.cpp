// The early-cue walker: examines the side's clip tick by tick ahead of the
// clock and takes the events of a kind whose frames the clip passes.
#include "game/early_cues.h"

#include "game/anim.h"
#include "game/battle_local.h"

namespace {

constexpr int TOO_FAR = 120; // a state further ahead than this starts again

struct taker {
    int kind;
    std::int32_t *values, *ticks;
    int max, count;

    // Every event of the kind with a frame in (lo, hi], at the tick.
    void take(const velk_anim_clip *c, double lo, double hi, std::int64_t tick)
    {
        for (int i = 0; i < c->event_count && i < VELK_ANIM_EVENTS; i++) {
            const velk_anim_event &e = c->events[i];
            if (e.kind == kind && e.frame > lo && e.frame <= hi && count < max) {
                if (ticks)
                    ticks[count] = static_cast<std::int32_t>(tick);
                values[count++] = e.arg;
            }
        }
    }
};

// Walks the side's clip from (tick, frame) through tick `until`, taking the
// events the clip passes; tick and frame follow the walk.
void walk(const velk_battle *b, int side, const velk_anim_clip *c, std::int64_t until, std::int32_t *tick,
          float *frame, taker *t)
{
    const velk_battle_side *s = &b->sides[side];
    const std::int64_t last = s->loop ? -1 : static_cast<std::int64_t>(s->start) + s->length - 1;
    for (std::int64_t at = static_cast<std::int64_t>(*tick) + 1; at <= until; at++) {
        const double now = velk_battle_clip_frame(b, side, static_cast<std::uint32_t>(at), nullptr, nullptr);
        // A step back within the pass (keys running the dance backward)
        // takes nothing; a wrap or restart takes the pass's events again.
        const bool wrapped = velk_clip_new_pass(*frame, static_cast<float>(now)) != 0;
        const bool is_last = at == last;
        if (wrapped || is_last)
            t->take(c, *frame, *frame + 1, at);
        if (!is_last)
            t->take(c, wrapped ? 0 : *frame, now, at);
        *tick = static_cast<std::int32_t>(at);
        *frame = static_cast<float>(now);
    }
}

} // namespace

int velk_early_cues_step(velk_early_cues *state, const velk_battle *b, int side, int ahead, std::int32_t *ids,
                         std::int32_t *ticks, int max, int *active)
{
    if (active)
        *active = state ? state->active : 0;
    if (!state || !b || (side != 0 && side != 1))
        return 0;
    const velk_battle_side *s = &b->sides[side];
    const std::int64_t now = b->clock.tick;
    if (!state->active) {
        if (ahead < 1)
            return 0;
        state->active = 1;
        state->clip = s->anim;
        state->clip_start = static_cast<std::int32_t>(s->start);
        state->last_tick = static_cast<std::int32_t>(now);
        state->last_frame = velk_battle_clip_frame(b, side, static_cast<std::uint32_t>(now), nullptr, nullptr);
        if (active)
            *active = 1;
        return 0;
    }
    if (state->clip != s->anim || state->clip_start != static_cast<std::int32_t>(s->start) ||
        state->last_tick > now + TOO_FAR) {
        state->clip = s->anim;
        state->clip_start = static_cast<std::int32_t>(s->start);
        state->last_tick = static_cast<std::int32_t>(s->start) - 1;
        state->last_frame = 0;
    }
    const velk_anim_clip *c = side_clip(b, side);
    if (!c || !ids || max < 1)
        return 0;
    taker t{VELK_CLIP_EVENT_CUE, ids, ticks, max, 0};
    walk(b, side, c, now + (ahead < VELK_EARLY_CUE_AHEAD ? ahead : VELK_EARLY_CUE_AHEAD), &state->last_tick,
         &state->last_frame, &t);
    return t.count;
}

int velk_clip_events_ahead(const velk_battle *b, int side, int kind, std::int64_t from, std::int64_t to,
                           std::int32_t *values, std::int32_t *ticks, int max)
{
    if (!b || (side != 0 && side != 1) || !values || max < 1)
        return 0;
    const velk_anim_clip *c = side_clip(b, side);
    const std::int64_t now = b->clock.tick;
    if (!c || from < now)
        return 0;
    if (to > now + VELK_EARLY_CUE_AHEAD)
        to = now + VELK_EARLY_CUE_AHEAD;
    // From the clip's own start when it begins later (a clip asked for and
    // not yet begun is not known here), as the walker restarts.
    const std::int64_t start = b->sides[side].start;
    std::int32_t tick = static_cast<std::int32_t>(from);
    float frame = velk_battle_clip_frame(b, side, static_cast<std::uint32_t>(from), nullptr, nullptr);
    if (start > from) {
        tick = static_cast<std::int32_t>(start - 1);
        frame = 0;
    }
    taker t{kind, values, ticks, max, 0};
    walk(b, side, c, to, &tick, &frame, &t);
    return t.count;
}
