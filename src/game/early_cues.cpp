// The early-cue walker: examines the side's clip tick by tick ahead of the
// clock and takes the sound-cue events whose frames the clip passes.
#include "game/early_cues.h"

#include "game/anim.h"
#include "game/battle_local.h"

namespace {

constexpr int SOUND_EVENT = 2;
constexpr int TOO_FAR = 120; // a state further ahead than this starts again

struct taker {
    std::int32_t *ids;
    int max, count;

    // Every sound event with a frame in (lo, hi].
    void take(const velk_anim_clip *c, double lo, double hi)
    {
        for (int i = 0; i < c->event_count && i < VELK_ANIM_EVENTS; i++) {
            const velk_anim_event &e = c->events[i];
            if (e.kind == SOUND_EVENT && e.frame > lo && e.frame <= hi && count < max)
                ids[count++] = e.arg;
        }
    }
};

} // namespace

int velk_early_cues_step(velk_early_cues *state, const velk_battle *b, int side, int ahead, std::int32_t *ids,
                         int max, int *active)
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
    const std::int64_t until = now + (ahead < VELK_EARLY_CUE_AHEAD ? ahead : VELK_EARLY_CUE_AHEAD);
    const std::int64_t last = s->loop ? -1 : static_cast<std::int64_t>(s->start) + s->length - 1;
    taker t{ids, max, 0};
    for (std::int64_t tick = static_cast<std::int64_t>(state->last_tick) + 1; tick <= until; tick++) {
        const double frame = velk_battle_clip_frame(b, side, static_cast<std::uint32_t>(tick), nullptr, nullptr);
        // A step back within the pass (keys running the dance backward)
        // takes nothing; a wrap or restart takes the pass's cues again.
        const bool wrapped = velk_clip_new_pass(state->last_frame, static_cast<float>(frame)) != 0;
        const bool is_last = tick == last;
        if (wrapped || is_last)
            t.take(c, state->last_frame, state->last_frame + 1);
        if (!is_last)
            t.take(c, wrapped ? 0 : state->last_frame, frame);
        state->last_tick = static_cast<std::int32_t>(tick);
        state->last_frame = static_cast<float>(frame);
    }
    return t.count;
}
