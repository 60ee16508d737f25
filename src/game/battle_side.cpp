// Dancer clips and placement: clip ids mapped to the clip set, clip starts
// and their crossfades, the keyed timing of stretched clips, the pose and
// root queries, the placement step with the pull toward home, the Dance View.
#include <cmath>
#include <cstring>

#include "extract/region.h"
#include "game/anim.h"
#include "game/battle_local.h"
#include "game/content.h"
#include "util/fixed.h"
#include "util/log.h"

namespace {

using i64 = std::int64_t;

// Ticks to frames: frame = (ticks x k) >> 28.
constexpr i64 K_NTSC = 0x8000000;
// Just under 0.6 frames a tick, where NTSC is exactly 0.5. Five PAL ticks therefore come to
// slightly less than 3 frames and shift down to 2.
constexpr i64 K_PAL = 0x9999999;
constexpr i64 ONE = i64{1} << 28;

i64 tick_rate()
{
    return velk_region_is_ntsc() ? K_NTSC : K_PAL;
}

bool valid_side(const velk_battle *b, int side)
{
    return b && (side == 0 || side == 1);
}

const velk_character_rec *dancer_rec(const velk_battle *b, int side)
{
    return velk_content_character_id(b->ladder.dancers[side]);
}

bool has_special(const velk_battle *b, int side)
{
    const velk_character_rec *c = dancer_rec(b, side);
    return c && c->special.valid;
}

bool single_dancer_stage(const velk_battle *b)
{
    const velk_stage_rec *s = velk_content_stage(b->stage);
    return s && s->single_dancer;
}

// Null without a set or for an index outside it. The -1 of a failed clip lookup may be passed
// straight in.
const velk_anim_clip *clip_of(const velk_battle *b, int side, int index)
{
    const velk_anim *set = b->anims[side];
    if (!set || index < 0 || index >= set->clip_count)
        return nullptr;
    return &set->clips[index];
}

int frames_of(const velk_battle *b, int side, int index)
{
    return clip_frames(b, side, index);
}

int clamp_index(const velk_battle *b, int side, int index)
{
    // The fallback itself is not checked, so with no set bound side_clip still returns null and
    // its callers have to test for that.
    return clip_of(b, side, index) ? index : VELK_CLIP_FALLBACK;
}

std::int16_t sat16(i64 v)
{
    return static_cast<std::int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// ((s16(target) x w, low 12 bits cleared) + s16(current) x (4096 - w)) >> 12.
std::int32_t blend16(std::int32_t current, std::int32_t target, int w)
{
    // Only the low 16 bits of both values take part, so positions must fit in them. From 100
    // toward 200 at weight 1024 the result is 125; a target of 201 gives 125 too, because the
    // cleared bits drop the rest.
    const i64 t = (static_cast<i64>(static_cast<std::int16_t>(target)) * w) & ~i64{0xfff};
    return sat16((t + static_cast<i64>(static_cast<std::int16_t>(current)) * (4096 - w)) >> 12);
}

int weight_of(const velk_battle_side *s)
{
    // A cap below 1 means no cap.
    if (s->cap < 1)
        return s->blend;
    return s->blend < s->cap ? s->blend : s->cap;
}

// The keyed position of a stretched clip after t ticks, in frames: the
// list's n keys are due evenly over the length (the last is the last
// frame); the frame moves linearly from key to key (zero keys skipped).
double timed_clip_pos(const velk_anim_clip *c, std::uint32_t length, i64 t)
{
    const int frames = c->frames;
    if (frames < 1)
        return 0;
    // Entry 0 of the list is the number of keys, held to 1 to 16; the keys start at entry 1. With
    // 31 frames, keys 6 and 15, a count of 3 and a length of 60, the keys are due at ticks 20, 40
    // and 60, and tick 30 lies at frame 10.5.
    int n = c->list[0];
    if (n < 1)
        n = 1;
    if (n > 16)
        n = 16;
    if (t < 0)
        t = 0;
    if (t > length)
        t = length;
    i64 from_tick = 0, from = 0;
    i64 pos = i64{frames - 1} * ONE;
    for (int i = 1; i <= n; i++) {
        i64 key_frame;
        if (i == n) {
            key_frame = i64{frames - 1} * ONE;
        } else {
            // A skipped key leaves from_tick and from alone, so the next key is reached in one
            // straight run from the last valid one.
            if (c->list[i] <= 0)
                continue;
            key_frame = i64{c->list[i]} * ONE;
        }
        const i64 due = static_cast<i64>(length) * i / n;
        if (t <= due) {
            // A length shorter than the key count puts several keys on one tick: length 2 with 4
            // keys gives 0, 1, 1, 2. The test keeps the division below from dividing by zero.
            if (due == from_tick) {
                pos = key_frame;
            } else {
                const i64 step = (key_frame - from) / (due - from_tick);
                pos = from + step * (t - from_tick);
            }
            break;
        }
        from_tick = due;
        from = key_frame;
    }
    const i64 end = i64{frames} * ONE;
    // Reached when a listed key lies at or past the clip's end. With flag2 the position holds just
    // short of the end; without it the position wraps round to the start.
    if (pos >= end)
        pos = c->flag2 ? end - ONE : pos % end;
    return static_cast<double>(pos) / static_cast<double>(ONE);
}

// key0 and key1 count stored keys, not frames; a key stands for c->speed frames. The weight is the
// crossfade in 4096ths.
struct pose {
    int index, key0, key1, weight;
    double fraction;
};

// The pose of a side `ahead` ticks from now plus a fraction h of a tick.
pose pose_of(const velk_battle *b, int side, i64 ahead, double h)
{
    const velk_battle_side *s = &b->sides[side];
    pose p = {s->anim, 0, 0, weight_of(s), 0.0};
    const velk_anim_clip *c = side_clip(b, side);
    if (!c || c->frames < 1)
        return p;
    if (!(h > 0 && h < 1))
        h = 0;
    const int frames = c->frames;
    i64 t = ahead + static_cast<i64>(b->clock.tick) - s->start;
    if (t < 0)
        t = 0;
    const double k = static_cast<double>(tick_rate()) / static_cast<double>(ONE);
    // A clip that does not loop holds at its last tick, length - 1, and the fraction of a tick is
    // dropped there so that the held pose stays still. A loop ignores this limit and wraps
    // instead.
    const i64 last = s->length > 0 ? static_cast<i64>(s->length) - 1 : 0;
    const i64 tp = t < last ? t : last;
    const double hp = t < last ? h : 0;
    double position;
    if (s->loop) {
        position = std::fmod((h + static_cast<double>(t)) * k, frames);
    } else if (s->natural) {
        position = (hp + static_cast<double>(tp)) * k;
        if (position > frames - 1)
            position = frames - 1;
    } else {
        position = timed_clip_pos(c, s->length, tp);
        const double next = timed_clip_pos(c, s->length, tp + 1);
        // Between two whole ticks the stretched position moves in a straight line. If the next
        // position is lower, as after a wrap, it stays put and does not run backwards.
        if (hp > 0 && next >= position)
            position += hp * (next - position);
    }
    if (position > frames - 1)
        position = frames - 1;
    if (position < 0)
        position = 0;
    const int speed = c->speed > 0 ? c->speed : 1;
    // With speed 4 and 31 frames, position 10.5 falls between keys 2 and 3 (frames 8 and 12) at a
    // fraction of 0.625. Near the end the upper key is taken from the last frame, rounded up to a
    // whole key.
    p.key0 = static_cast<int>(std::floor(position)) / speed;
    const int top = p.key0 * speed + speed < frames - 1 ? p.key0 * speed + speed : frames - 1;
    p.key1 = (top + speed - 1) / speed;
    const double span = static_cast<double>(p.key1 * speed - p.key0 * speed);
    p.fraction = span > 0 ? (position - p.key0 * speed) / span : 0;
    if (p.fraction >= 1.0)
        p.fraction = std::nextafter(1.0, 0.0);
    if (p.fraction < 0)
        p.fraction = 0;
    return p;
}

void out_pose(const pose &p, int *index, int *key0, int *key1, float *fraction, int *weight)
{
    if (index)
        *index = p.index;
    if (key0)
        *key0 = p.key0;
    if (key1)
        *key1 = p.key1;
    if (fraction)
        *fraction = static_cast<float>(p.fraction);
    if (weight)
        *weight = p.weight;
}

int log2_floor(int v)
{
    int n = 0;
    while (v > 1) {
        v >>= 1;
        n++;
    }
    return n;
}

// A couple dancer in mirror mode turns its root on its pair clip.
void pair_turn(const velk_battle *b, int side, std::int32_t r[3])
{
    const velk_character_rec *c = dancer_rec(b, side);
    if (!c || c->companion.mode != 2 || b->sides[side].anim != c->companion.pair_clip)
        return;
    const int turn = side == 0 ? -c->companion.pair_turn : c->companion.pair_turn;
    // A full turn is 4096 units and the two sides turn opposite ways. On side 1 a turn of 1024
    // takes x 100, z 0 to x 0, z -100; the height is left alone.
    const double a = turn * 2.0 * M_PI / 4096.0;
    const double x = r[0], z = r[2];
    r[0] = static_cast<std::int32_t>(std::lround(std::cos(a) * x + std::sin(a) * z));
    r[2] = static_cast<std::int32_t>(std::lround(-std::sin(a) * x + std::cos(a) * z));
}

void start_queued(velk_battle *b, int side)
{
    velk_battle_side *s = &b->sides[side];
    s->anim = clamp_index(b, side, s->queued);
    // The new start differs from last_start, which makes step_placement anchor the dancer afresh
    // for the second clip. The clip id stays that of the pair.
    s->start = b->clock.tick;
    s->loop = 0;
    s->natural = 1;
    s->finished = 0;
    s->blend = s->blend_start = 1024;
    s->blend_rate = 256;
    s->length = clip_ticks(frames_of(b, side, s->anim));
    s->queued = -1;
}

// Whether a clip at natural speed has played its last frame: the frame of
// the ticks elapsed less 2, rounded up from a fraction of 0.625 (NTSC) or
// 0.55 (PAL).
bool natural_done(std::uint32_t tick, const velk_battle_side *s, const velk_anim_clip *c)
{
    // A 10-frame NTSC clip needs e = 20, so it is done 22 ticks after its start. There the
    // fraction is only ever 0 or 0.5 and never rounds up. On PAL, e = 16 gives 9.6, which counts
    // as 10, so 18 ticks are enough.
    i64 e = static_cast<i64>(tick) - s->start - 2;
    if (e < 0)
        e = 0;
    const i64 pos = e * tick_rate();
    i64 frame = pos >> 28;
    const i64 up = velk_region_is_ntsc() ? ONE * 5 / 8 : ONE * 55 / 100;
    if ((pos & (ONE - 1)) >= up)
        frame++;
    return frame >= c->frames;
}

} // namespace

// The side with the higher score wins; a tie goes to the side that is not
// the human's.
int winner_side(const velk_battle *b)
{
    const int *score = b->ctx.score;
    return score[0] > score[1] ? 0 : score[1] > score[0] ? 1 : (b->human + 1) % 2;
}

void decide_winner(velk_battle *b)
{
    const int w = winner_side(b);
    b->ctx.players[w].flags = static_cast<std::uint16_t>(b->ctx.players[w].flags | VELK_PF_WINNER);
    // The loser's flag is cleared as well, so deciding again on changed scores still leaves
    // exactly one winner.
    b->ctx.players[1 - w].flags = static_cast<std::uint16_t>(b->ctx.players[1 - w].flags & ~VELK_PF_WINNER);
}

std::uint32_t clip_ticks(int frames)
{
    if (frames < 1)
        return 1;
    const i64 k = tick_rate();
    // Rounded up, so the last frame gets its full time: 3 PAL frames take 6 ticks, as 5 would fall
    // just short.
    const i64 t = (static_cast<i64>(frames) * ONE + k - 1) / k;
    return t < 1 ? 1 : static_cast<std::uint32_t>(t);
}

int clip_ticks_estimate(int frames)
{
    // Rounds down where clip_ticks rounds up: 10 PAL frames give 16 here and 17 there.
    return velk_region_is_ntsc() ? frames * 2 : frames * 10 / 6;
}

int clip_frames(const velk_battle *b, int side, int index)
{
    const velk_anim_clip *c = clip_of(b, side, index);
    return c ? c->frames : 0;
}

const velk_anim_clip *side_clip(const velk_battle *b, int side)
{
    return clip_of(b, side, b->sides[side].anim);
}

int velk_anim_clip_in_context(int clip, int current)
{
    const velk_moves *m = &velk_content_get()->moves;
    if (!(velk_content_get()->loaded & 1) || !m->present)
        return -1;
    int index = -1;
    if (clip >= 0 && clip <= 35) {
        index = m->commands[clip];
        // A command gives way to its alternate when the clip now playing is one of the two named
        // in the row. The index may change during the loop, so a later row can match the replaced
        // one.
        for (const auto &row : m->alternates)
            if (index == row[0] && (current == row[2] || current == row[3]))
                index = row[1];
    } else if ((clip >= 50 && clip <= 52) || (clip >= 60 && clip <= 62) || (clip >= 70 && clip <= 72)) {
        // Three clips to a route, so 61 gives entry 4. The HUD's step tables hold four to a route
        // and must not be indexed this way.
        index = m->solos[(clip / 10 - 5) * 3 + clip % 10];
    } else if (clip >= 100 && clip <= 179) {
        index = m->states[clip - 100];
    } else if (clip >= 200 && clip <= 207) {
        index = m->pairs_first[clip - 200];
    }
    // A table byte of 255 stands for no clip, and an id outside all the ranges also ends as -1.
    return index == 255 ? -1 : index;
}

int velk_anim_pair_first(int clip)
{
    const velk_moves *m = &velk_content_get()->moves;
    if (clip < 200 || clip > 207 || !(velk_content_get()->loaded & 1) || !m->present)
        return -1;
    return m->pairs_first[clip - 200] == 255 ? -1 : m->pairs_first[clip - 200];
}

int velk_anim_pair_second(int clip)
{
    const velk_moves *m = &velk_content_get()->moves;
    if (clip < 200 || clip > 207 || !(velk_content_get()->loaded & 1) || !m->present)
        return -1;
    return m->pairs_second[clip - 200] == 255 ? -1 : m->pairs_second[clip - 200];
}

void set_dancer(velk_battle *b, int side, int clip, int duration, int loop)
{
    velk_battle_side *s = &b->sides[side];
    // A new clip cancels the waiting second half of a pair, which would otherwise cut in later.
    s->queued = -1;
    if (clip == VELK_CLIP_FEVER || clip == VELK_CLIP_FEVER + 1)
        s->fever_clips++;
    // Reads s->anim while it still names the outgoing clip, so this must come before the
    // assignments below. A soft start needs 56 even ticks to go from 512 to full weight, a hard
    // one 12 from 1024.
    const bool soft = clip == VELK_CLIP_IDLE || ((clip == 0 || clip == 1) && s->anim >= 2);
    s->blend = s->blend_start = soft ? 512 : 1024;
    s->blend_rate = soft ? 64 : 256;
    s->start = b->clock.tick;
    s->finished = 0;
    s->clip = clip;
    if (clip >= VELK_CLIP_PAIRS && clip <= 299) {
        const int first = velk_anim_pair_first(clip);
        s->anim = clamp_index(b, side, first < 0 ? VELK_CLIP_FALLBACK : first);
        s->loop = 0;
        s->natural = 1;
        s->blend = s->blend_start = 1024;
        s->blend_rate = 256;
        s->length = clip_ticks(frames_of(b, side, s->anim));
        const int second = velk_anim_pair_second(clip);
        if (second >= 0 && clip_of(b, side, second)) {
            const int own = clip_ticks_estimate(frames_of(b, side, second));
            s->queued = second;
            // The second clip is delayed so that it ends about when the duration does: a duration
            // of 100 and an estimate of 40 wait 60 ticks. When the second clip is as long as the
            // duration or longer, the wait is 1 and it starts at the next even tick after the
            // start.
            s->queue_delay = duration - own > 1 ? duration - own : 1;
        }
        return;
    }
    // The outgoing clip index is the context for the alternates, so the lookup has to run before
    // s->anim is replaced.
    int index = velk_anim_clip_in_context(clip, s->anim);
    const velk_character_rec *c = dancer_rec(b, side);
    if (s->giant && c && c->special.valid && clip == c->special.ready_anim) {
        index = c->special.ready_clip;
        // place_dancer raised the giant's base; the ready clip brings it back down to 0.
        s->base[1] = 0;
    }
    s->anim = clamp_index(b, side, index);
    s->loop = loop ? 1 : 0;
    // A duration of 0 asks for natural speed and takes the length from the clip; any other
    // duration stretches the clip over that many ticks.
    s->natural = duration == 0;
    s->length = s->natural ? clip_ticks(frames_of(b, side, s->anim)) : static_cast<std::uint32_t>(duration);
    if (s->length < 1)
        s->length = 1;
}

int velk_battle_giant_rule(const velk_battle *b, int side)
{
    if (!valid_side(b, side))
        return 0;
    if (single_dancer_stage(b)) {
        const bool mod = g_battle_mods.giant != 0;
        if (b->versus || b->tutorial || b->dview || mod) {
            // On a single-dancer stage these modes allow one giant at most. The mod makes it the
            // lead whatever the character, and the Dance View only a lead with a special record.
            // Otherwise the lead has first claim, and the other side gets it only if the lead has
            // no special record.
            const int lead = b->versus ? (b->lead & 1) : b->human;
            if (mod)
                return side == lead;
            if (b->dview)
                return side == lead && has_special(b, side);
            if (has_special(b, lead))
                return side == lead;
            return has_special(b, side);
        }
    }
    return has_special(b, side) && !b->versus && side != b->human;
}

int velk_battle_dancer_div(const velk_battle *b, int side)
{
    // A giant keeps divisor 1 even on a marker stage, in step with place_dancer, which leaves its
    // scale and roam undivided.
    if (!valid_side(b, side) || !b->markers || velk_battle_giant_rule(b, side))
        return 1;
    return velk_stage_world_div(b->stage);
}

void place_dancer(velk_battle *b, int side)
{
    velk_battle_side *s = &b->sides[side];
    s->cpu_side = !b->versus && side != b->human;
    s->giant = velk_battle_giant_rule(b, side) ? 1 : 0;
    const bool widened = b->versus || b->tutorial || b->dview || g_battle_mods.giant;
    s->giant_in_force = single_dancer_stage(b) && widened ? s->giant : s->cpu_side;
    const velk_character_rec *c = dancer_rec(b, side);
    int div = 1;
    // Home is the stage's marker for a normal dancer, the origin for a giant on a marker stage,
    // and the character's own stand, mirrored for side 0, on a stage without markers.
    if (b->markers && !s->giant) {
        std::memcpy(s->home, b->marker[side], sizeof s->home);
        if (c && c->couple.valid)
            s->home[0] += c->couple.marker_x;
        div = velk_stage_world_div(b->stage);
    } else if (b->markers) {
        s->home[0] = s->home[1] = s->home[2] = 0;
    } else {
        const int x = c ? c->stand.x : 784;
        s->home[0] = side == 0 ? -x : x;
        s->home[1] = c ? c->stand.y : 0;
        s->home[2] = 0;
    }
    std::memcpy(s->base, s->home, sizeof s->base);
    std::memcpy(s->pos, s->home, sizeof s->pos);
    // The roam radius shrinks with the world: a divisor of 4 gives 120. A scale of 128 is full
    // size, matching the shift by 7 in velk_battle_root_world.
    s->roam = s->roam_start = 480 / div;
    const int dancer = b->ladder.dancers[side];
    const int scale = dancer >= VELK_DANCERS || dancer < 0 ? 128 : velk_char_scale(c ? c->code : "");
    s->scale = scale / div;
    s->scale_z = 0;
    // Only base and pos are raised. Home keeps its height, and the pull toward home acts on x and
    // z alone.
    if (s->giant && c && c->special.valid && !b->dview)
        s->base[1] = s->pos[1] = c->special.raise;
    // Makes the next step_placement anchor the dancer and go straight to the target without a
    // crossfade.
    s->placed = 0;
}

void velk_battle_root_world(const velk_battle *b, int side, std::int32_t out[3], int interpolated)
{
    if (!out)
        return;
    // Zeroed first, so a bad side or a missing clip reads as no root movement.
    out[0] = out[1] = out[2] = 0;
    if (!valid_side(b, side))
        return;
    const velk_anim_clip *c = side_clip(b, side);
    if (!c)
        return;
    const velk_battle_side *s = &b->sides[side];
    if (interpolated) {
        const pose p = pose_of(b, side, 0, 0);
        std::int32_t r0[3], r1[3];
        velk_anim_root(c, p.key0, r0);
        velk_anim_root(c, p.key1, r1);
        const int w = static_cast<int>(p.fraction * 4096);
        const int scale_z = s->scale_z ? s->scale_z : s->scale;
        for (int i = 0; i < 3; i++) {
            const i64 v = blend16(r0[i] / 2, r1[i] / 2, w);
            // The halved root is scaled with 128 as one: 200 at scale 64 gives 100. Depth has its
            // own scale when scale_z is set.
            out[i] = static_cast<std::int32_t>((v * (i == 2 ? scale_z : s->scale)) >> 7);
        }
    } else {
        const int speed = c->speed > 0 ? c->speed : 1;
        // The keyframe query answers in frames, so it is rounded up to a key here: frame 9 at
        // speed 4 reads key 3. The shift then halves the root and divides by the world divisor, 3
        // bits for a divisor of 4.
        const int key = (speed + velk_battle_dancer_keyframe(b, side) - 1) / speed;
        velk_anim_root(c, key, out);
        const int shift = 1 + log2_floor(velk_battle_dancer_div(b, side));
        for (int i = 0; i < 3; i++)
            out[i] >>= shift;
    }
    pair_turn(b, side, out);
}

void step_placement(velk_battle *b, int side)
{
    velk_battle_side *s = &b->sides[side];
    const std::uint32_t tick = b->clock.tick;
    // Placement runs on even ticks. An odd tick gets through only for a dancer not yet placed or a
    // clip that started on this very tick.
    if ((tick & 1) && s->placed && s->start != tick)
        return;
    // Saved before anything changes, so that velk_battle_set_scale_z can take this step back and
    // run it again. The tick is stored one higher, and that function compares it the same way.
    b->sides_prev[side] = *s;
    b->sides_prev_tick[side] = static_cast<std::int32_t>(tick + 1);
    std::memcpy(s->prev_pos, s->pos, sizeof s->pos);
    s->step_tick = tick;
    std::int32_t a[3], r[3];
    velk_battle_root_world(b, side, a, 0);
    velk_battle_root_world(b, side, r, 1);
    const int key = velk_battle_dancer_keyframe(b, side);
    const bool first = !s->placed;
    if (first || s->start != s->last_start || velk_clip_wrapped(side_clip(b, side), s->last_key, key)) {
        const std::int32_t *anchor = s->stay_home ? s->home : s->pos;
        i64 az = a[2];
        if (s->scale_z && s->scale_z != s->scale && s->scale)
            az = az * s->scale_z / s->scale;
        // Choosing the base as the anchor less the clip's root keeps the dancer in place when a
        // clip starts or wraps. Standing at x 300 with a root of 40 gives a base of 260; without
        // this the new root would make the dancer jump. With stay_home the clip starts from home
        // instead.
        s->base[0] = anchor[0] - a[0];
        s->base[2] = static_cast<std::int32_t>(anchor[2] - az);
        s->placed = 1;
        s->last_start = s->start;
        s->last_key = key;
    }
    const i64 dx = static_cast<i64>(s->pos[0]) - s->home[0];
    const i64 dz = static_cast<i64>(s->pos[2]) - s->home[2];
    const i64 d2 = dx * dx + dz * dz;
    // The sum is formed in 64 bits; only what fits in 32 goes to the integer root.
    const i64 dist = d2 <= INT32_MAX ? velk_square_root0(static_cast<std::int32_t>(d2))
                                     : static_cast<i64>(std::sqrt(static_cast<double>(d2)));
    int roam = s->roam;
    if (roam == s->roam_start && b->dancer_roam > 0)
        roam = b->dancer_roam < 31 ? roam >> b->dancer_roam : 0;
    if (dist > roam) {
        // The base moves, not the position, so the clip's own motion goes on while the dancer
        // drifts back by a 32nd of the gap a step: 640 units out gives 20.
        s->base[0] += (s->home[0] - s->pos[0]) >> 5;
        s->base[2] += (s->home[2] - s->pos[2]) >> 5;
    }
    const int w = weight_of(s);
    for (int i = 0; i < 3; i++) {
        const std::int32_t target = s->base[i] + r[i];
        // At full weight the target is taken as it is, without passing through the 16-bit blend.
        s->pos[i] = first || w >= 4096 ? target : blend16(s->pos[i], target, w);
    }
}

int clip_done_at(const velk_battle *b, int side, std::uint32_t tick)
{
    const velk_battle_side *s = &b->sides[side];
    const velk_anim_clip *c = side_clip(b, side);
    return s->natural && c ? natural_done(tick, s, c) : static_cast<i64>(tick) - s->start >= s->length;
}

int clip_engine(velk_battle *b, int side, bool dview)
{
    velk_battle_side *s = &b->sides[side];
    const std::uint32_t tick = b->clock.tick;
    const bool even = !(tick & 1);
    if (s->queued >= 0 && even && tick != s->start) {
        // The delay is counted on even ticks, two at a time, so a delay of 60 lasts 30 of them. An
        // odd delay gets down to 1 and starts the clip on the next even tick.
        if (s->queue_delay < 2) {
            start_queued(b, side);
        } else {
            s->queue_delay -= 2;
            if (s->queue_delay == 0)
                start_queued(b, side);
        }
    }
    const velk_anim_clip *c = side_clip(b, side);
    // A wrapped loop fades in again. This reads last_key before step_placement replaces it, so the
    // clip engine has to run first in a tick. Until placement has seen a new clip, last_key
    // belongs to the old one, hence the test on last_start.
    if (s->placed && s->start == s->last_start && velk_clip_wrapped(c, s->last_key, velk_battle_dancer_keyframe(b, side)))
        s->blend = s->blend_start;
    if (even)
        s->blend = s->blend + s->blend_rate > 4096 ? 4096 : s->blend + s->blend_rate;
    if (s->finished || s->loop || s->queued >= 0)
        return 0;
    const i64 elapsed = static_cast<i64>(tick) - s->start;
    // The Dance View checks every tick against the plain length and never falls back to idle, so a
    // finished clip holds its last pose until the next move.
    if (dview) {
        if (elapsed >= s->length)
            s->finished = 1;
        return s->finished;
    }
    if (!even)
        return 0;
    if (!clip_done_at(b, side, tick))
        return 0;
    s->finished = 1;
    if (b->phase == VELK_PHASE_SONG_OVER && (b->versus || b->practice || b->demo))
        decide_winner(b);
    // While dancing, only clips at natural speed go back to idle; a stretched one holds its end
    // until another clip is set. Once the battle is over, the human's dancer also holds from
    // finale 4 on. A clip with flag2 keeps its last pose in either phase.
    const bool returns = b->phase == VELK_PHASE_DANCING ? s->natural != 0
                         : b->phase == VELK_PHASE_OVER ? (b->finale < 4 || side != b->human)
                                                       : false;
    if (returns && !(c && c->flag2))
        set_dancer(b, side, VELK_CLIP_IDLE, 0, 1);
    return 1;
}

int velk_battle_dancer_keyframe(const velk_battle *b, int side)
{
    if (!valid_side(b, side))
        return 0;
    const velk_anim_clip *c = side_clip(b, side);
    if (!c || c->frames < 1)
        return 0;
    const velk_battle_side *s = &b->sides[side];
    i64 t = static_cast<i64>(b->clock.tick) - s->start;
    if (t < 0)
        t = 0;
    // Loops use whole fixed-point ticks and wrap, while other clips stop at the last tick. The
    // result is a frame number, not a key index.
    if (s->loop)
        return static_cast<int>(((t * tick_rate()) >> 28) % c->frames);
    const i64 last = s->length > 0 ? static_cast<i64>(s->length) - 1 : 0;
    if (t > last)
        t = last;
    if (s->natural) {
        const i64 f = (t * tick_rate()) >> 28;
        return static_cast<int>(f < c->frames - 1 ? f : c->frames - 1);
    }
    return static_cast<int>(timed_clip_pos(c, s->length, t));
}

void velk_battle_dancer_pose(const velk_battle *b, int side, int *index, int *key0, int *key1, float *fraction,
                             int *weight)
{
    velk_battle_dancer_pose_at(b, side, 0, index, key0, key1, fraction, weight);
}

void velk_battle_dancer_pose_at(const velk_battle *b, int side, float sub_tick, int *index, int *key0, int *key1,
                                float *fraction, int *weight)
{
    pose p = {0, 0, 0, 0, 0};
    if (valid_side(b, side))
        p = pose_of(b, side, 0, sub_tick);
    out_pose(p, index, key0, key1, fraction, weight);
}

void velk_battle_dancer_pose_ahead(const velk_battle *b, int side, int ticks, int *index, int *key0, int *key1,
                                   float *fraction, int *weight)
{
    pose p = {0, 0, 0, 0, 0};
    if (valid_side(b, side)) {
        p = pose_of(b, side, ticks, 0);
        const velk_battle_side *s = &b->sides[side];
        // The engine raises the blend once every two ticks, so 5 ticks ahead add two steps: 1024
        // at rate 256 becomes 1536. The forecast assumes that the same clip keeps playing.
        i64 w = s->blend + static_cast<i64>(ticks > 0 ? ticks / 2 : 0) * s->blend_rate;
        if (w > 4096)
            w = 4096;
        if (s->cap >= 1 && w > s->cap)
            w = s->cap;
        p.weight = static_cast<int>(w);
    }
    out_pose(p, index, key0, key1, fraction, weight);
}

float velk_battle_clip_frame(const velk_battle *b, int side, std::uint32_t tick, float *key_pos, int *key_span)
{
    if (key_pos)
        *key_pos = 0;
    if (key_span)
        *key_span = 0;
    if (!valid_side(b, side))
        return 0;
    // The tick may lie before the clock's, which makes the offset negative; pose_of holds anything
    // before the clip's start at its first frame.
    const pose p = pose_of(b, side, static_cast<i64>(tick) - b->clock.tick, 0);
    const velk_anim_clip *c = side_clip(b, side);
    const int speed = c && c->speed > 0 ? c->speed : 1;
    const double keys = p.key0 + (p.key1 - p.key0) * p.fraction;
    if (key_pos)
        *key_pos = static_cast<float>(keys);
    if (key_span)
        *key_span = p.key1 - p.key0;
    return static_cast<float>(speed * keys);
}

void velk_battle_bind_anims(velk_battle *b, const velk_anim *set0, const velk_anim *set1)
{
    if (!b)
        return;
    b->anims[0] = set0;
    b->anims[1] = set1;
    for (int side = 0; side < 2; side++) {
        const velk_battle_side &s = b->sides[side];
        const int cap = s.cap;
        // Set again with the same clip id, because the indexes, lengths and fallbacks found with
        // the old sets may not fit the new ones. The clip starts over at the current tick.
        set_dancer(b, side, s.clip, s.natural ? 0 : static_cast<int>(s.length), s.loop);
        b->sides[side].cap = cap;
    }
    velk_battle_fit_intro(b);
}

namespace {

void fit_intro(velk_battle *b, bool say)
{
    if (!b)
        return;
    // Takes back the wait of an earlier fit before measuring, so repeated calls do not add up.
    b->clock.start -= static_cast<std::uint32_t>(b->first_beat_wait);
    b->first_beat_wait = 0;
    if (b->practice || b->stage < 0 || b->chart < 0)
        return;
    int length = 0;
    for (int side = 0; side < 2; side++) {
        const int index = velk_anim_clip_in_context(VELK_CLIP_INTRO, b->sides[side].anim);
        const int l = clip_ticks_estimate(frames_of(b, side, index));
        if (l > length)
            length = l;
    }
    // The first beat's time less one beat: with beats at 100 and 130 the lead-in is 70. A ready
    // clip of 90 ticks then needs a wait of 21, made even as 22. A clip shorter than the lead-in
    // needs none.
    const i64 lead_in = 2 * static_cast<i64>(velk_beat_time(&b->clock, 0)) - velk_beat_time(&b->clock, 1);
    if (length < lead_in)
        return;
    i64 wait = length - lead_in + 1;
    const i64 most = static_cast<i64>(30 * velk_region_vblank_hz());
    if (wait > most)
        wait = most;
    wait += wait & 1;
    b->first_beat_wait = static_cast<std::int32_t>(wait);
    b->clock.start += static_cast<std::uint32_t>(wait);
    if (say)
        velk_log("battle: the first beat waits %d ticks for a ready clip of %d", b->first_beat_wait, length);
}

} // namespace

void velk_battle_fit_intro(velk_battle *b)
{
    fit_intro(b, true);
}

void fit_intro_quietly(velk_battle *b)
{
    fit_intro(b, false);
}

void velk_battle_set_markers(velk_battle *b, const std::int32_t markers[2][3])
{
    if (!b || !markers)
        return;
    // Both must be stored before the placing below, which reads them. Placing also throws away
    // where the dancers had moved to.
    b->markers = 1;
    std::memcpy(b->marker, markers, sizeof b->marker);
    place_dancer(b, 0);
    place_dancer(b, 1);
}

void velk_battle_set_lead(velk_battle *b, int side)
{
    if (!b)
        return;
    b->lead = side & 1;
    // The lead can decide who is the giant, and with it home, scale and roam, so both sides are
    // placed anew.
    place_dancer(b, 0);
    place_dancer(b, 1);
}

void velk_battle_set_dview(velk_battle *b)
{
    if (!b)
        return;
    b->dview = 1;
    place_dancer(b, 0);
    place_dancer(b, 1);
}

void velk_battle_set_scale_z(velk_battle *b, int side, int value, int redo)
{
    if (!valid_side(b, side) || b->sides[side].scale_z == value)
        return;
    // If this tick's placement has already run, the side is put back to its state before it and
    // stepped again with the new depth scale. Stepping on from the current state would apply the
    // pull and the crossfade twice.
    if (redo && b->sides_prev_tick[side] == static_cast<std::int32_t>(b->clock.tick + 1)) {
        b->sides[side] = b->sides_prev[side];
        b->sides[side].scale_z = value;
        step_placement(b, side);
        return;
    }
    b->sides[side].scale_z = value;
}

void velk_battle_dview_place(velk_battle *b)
{
    if (!b)
        return;
    place_dancer(b, 0);
    place_dancer(b, 1);
    for (int side = 0; side < 2; side++) {
        velk_battle_side *s = &b->sides[side];
        const velk_character_rec *c = dancer_rec(b, side);
        std::int32_t x = s->home[0];
        // Couples on a stage without markers use their own Dance View spacing, mirrored between
        // the sides. Base and position are copied from home afterwards, height included, so all
        // three agree.
        if (!b->markers && c && c->couple.valid)
            x = side == 0 ? c->couple.dance_view_x : -c->couple.dance_view_x;
        s->home[0] = x;
        std::memcpy(s->base, s->home, sizeof s->base);
        std::memcpy(s->pos, s->home, sizeof s->pos);
    }
}

void velk_battle_dview_move(velk_battle *b, int side, int clip, int duration, int stay_home)
{
    if (!valid_side(b, side))
        return;
    // step_placement reads this when it next anchors the clip: set, the move starts from home;
    // clear, it starts from where the dancer stands.
    b->sides[side].stay_home = stay_home ? 1 : 0;
    set_dancer(b, side, clip, duration, 0);
}

void velk_battle_dview_step(velk_battle *b, int ticks)
{
    if (!b)
        return;
    for (int t = 0; t < ticks; t++) {
        // The clock moves first, then the clip engine and the placement run for each side, as both
        // read the new tick and the placement needs the clip and weight the engine has just
        // settled.
        velk_beat_tick(&b->clock);
        for (int side = 0; side < 2; side++) {
            clip_engine(b, side, true);
            step_placement(b, side);
        }
    }
}
