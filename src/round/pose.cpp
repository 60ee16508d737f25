// Posing the dancers: the frame's entry (prop blending between attack steps,
// the posings of a frame, the attack steps at half rate) and the per-side
// posing with root pinning, clip cues, attack events and hand commands.
#include "round/pose.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "audio/sfx.h"
#include "game/battle.h"
#include "game/content.h"
#include "game/cue.h"
#include "model/floor.h"
#include "model/scene.h"
#include "round/pose_local.h"
#include "util/log.h"

namespace {

constexpr int STEP_CAP = 64;   // attack steps caught up in one call
constexpr int CUE_LEAD_MAX = 60;

std::int32_t blend_int(std::int32_t a, std::int32_t b, float f)
{
    return a + static_cast<std::int32_t>(std::lround(f * static_cast<float>(b - a)));
}

std::int16_t blend_angle(std::int16_t a, std::int16_t b, float f)
{
    int d = (b - a) & 4095;
    if (d >= 2048)
        d -= 4096;
    return static_cast<std::int16_t>((a + static_cast<int>(std::lround(f * static_cast<float>(d)))) & 4095);
}

// The attack's prop values between two records, written into the actor.
void blend_props(velk_actor *a, const velk_attack *x, const velk_attack *y, float f)
{
    const bool one = x->prop_on && y->prop_on && f > 0.0f;
    const bool two = x->prop2_on && y->prop2_on && f > 0.0f;
    for (int k = 0; k < 3; k++) {
        a->prop_pos[k] = one ? blend_int(x->prop_pos[k], y->prop_pos[k], f) : x->prop_pos[k];
        a->prop_scale[k] = one ? blend_int(x->prop_scale[k], y->prop_scale[k], f) : x->prop_scale[k];
        a->prop_angle[k] = one ? blend_angle(x->prop_rot[k], y->prop_rot[k], f) : x->prop_rot[k];
        a->prop2_pos[k] = two ? blend_int(x->prop2_pos[k], y->prop2_pos[k], f) : x->prop2_pos[k];
        a->prop2_scale[k] = two ? blend_int(x->prop2_scale[k], y->prop2_scale[k], f) : x->prop2_scale[k];
    }
}

void draw_props(velk_setup *s, const velk_battle *b, int side, float fraction)
{
    const int length = s->step_length < 1 ? 2 : s->step_length;
    const std::uint32_t since = b->clock.tick - static_cast<std::uint32_t>(s->step_tick);
    float e = (static_cast<float>(since) + fraction) / static_cast<float>(length);
    e = e < 0.0f ? 0.0f : e > 1.0f ? 1.0f : e;
    const velk_attack *rec = &s->attacks[side];
    const velk_attack *one = &s->attacks_ahead[side][0];
    const velk_attack *half = &s->attacks_ahead[side][1];
    const velk_attack *x = rec, *y = one;
    float f = e;
    if (s->half_valid[side] && half->prop_on == rec->prop_on && half->prop2_on == rec->prop2_on) {
        if (e < 0.5f) {
            y = half;
            f = 2.0f * e;
        } else {
            x = half;
            f = 2.0f * e - 1.0f;
        }
    }
    if (e == 0.0f || !s->attack_on[side])
        f = 0.0f;
    blend_props(&s->scene->dancers[side], x, y, f);
}

void copy_props(velk_actor *a, const velk_attack *at)
{
    a->prop_on = at->prop_on;
    a->prop2_on = at->prop2_on;
    std::memcpy(a->prop_pos, at->prop_pos, sizeof a->prop_pos);
    std::memcpy(a->prop_scale, at->prop_scale, sizeof a->prop_scale);
    std::memcpy(a->prop_angle, at->prop_rot, sizeof a->prop_angle);
    std::memcpy(a->prop2_pos, at->prop2_pos, sizeof a->prop2_pos);
    std::memcpy(a->prop2_scale, at->prop2_scale, sizeof a->prop2_scale);
}

void hand_voices(velk_setup *s, velk_attack *at)
{
    for (int i = 0; i < at->voice_count && i < VELK_ATTACK_QUEUE; i++)
        if (s->voice)
            s->voice(s->voice_user, at->voices[i].slot, at->voices[i].left, at->voices[i].right);
    at->voice_count = 0;
}

// Whether the side's attack sound `id` was found ahead for a tick within
// `slack` of `tick` (it plays from there: the step or event reaching it
// plays it no more).
bool found_ahead(const velk_setup *s, int side, std::int64_t tick, int id, int slack)
{
    for (int i = 0; i < s->found_count[side]; i++) {
        const velk_setup_found &f = s->found[side][i];
        if (f.id == id && f.tick >= tick - slack && f.tick <= tick + slack)
            return true;
    }
    return false;
}

// An attack sound the run ahead found for `tick`: played (to start there)
// unless it was found before. The list keeps the sounds not yet reached.
void found_sound(velk_setup *s, int side, std::int64_t tick, int id, int slot)
{
    if (found_ahead(s, side, tick, id, 0))
        return;
    int &n = s->found_count[side];
    if (n == VELK_SETUP_FOUND) {
        // Full (sounds more than a window apart): the earliest gives way.
        int first = 0;
        for (int i = 1; i < n; i++)
            if (s->found[side][i].tick < s->found[side][first].tick)
                first = i;
        s->found[side][first] = s->found[side][--n];
    }
    s->found[side][n++] = velk_setup_found{static_cast<std::int32_t>(tick), id};
    pose_sound(s, id, -1, slot, static_cast<double>(tick), side, "attack");
}

// Drops the found sounds the clock has passed (an event may fire a tick
// before the walk's tick when posed between ticks).
void forget_found(velk_setup *s, int side, std::int64_t now)
{
    int &n = s->found_count[side];
    for (int i = 0; i < n;)
        if (s->found[side][i].tick < now - 2)
            s->found[side][i] = s->found[side][--n];
        else
            i++;
}

// The attack's outputs on the other side o.
void attack_outputs(velk_setup *s, velk_battle *b, int attacker, int o)
{
    velk_attack *at = &s->attacks[attacker];
    velk_scene *sc = s->scene;
    if (at->deform1_on && o < sc->dancer_count) {
        velk_actor *a = &sc->dancers[o];
        a->deform_on = 1;
        a->deform_z = at->deform1_a;
        a->deform_squash = at->deform1_b;
        velk_battle_set_scale_z(b, o, at->deform1_a, attacker == 0);
    }
    if (at->deform2_on && sc->companions[o].mesh.node_count > 0) {
        velk_actor *a = &sc->companions[o];
        a->deform_on = 1;
        a->deform_z = at->deform2_a;
        a->deform_squash = at->deform2_b;
    }
    if (at->pins[0])
        b->sides[o].roam = at->pins[0] == 1 ? INT32_MAX : b->sides[o].roam_start;
    if (at->pins[1])
        s->follow[o].leash_off = at->pins[1] == 1;
}

void attack_step(velk_setup *s, velk_battle *b)
{
    s->attack_tick += 2;
    for (int side = 0; side < 2; side++) {
        pose_blinks(s, b, side);
        const velk_character_rec *c = velk_content_character_id(s->dancer[side]);
        for (int i = 0; c && i < c->frame_rands && i < 8; i++)
            velk_rand(&b->ctx.rng);
    }
    const int small = pose_small(s);
    for (int side = 0; side < 2; side++) {
        const int target = b->ctx.self_attack ? side : 1 - side;
        velk_effect_side own{}, other{};
        velk_body_ref own_ref{}, other_ref{};
        velk_attack_body_of(&own, s, b, side, &own_ref);
        velk_attack_body_of(&other, s, b, target, &other_ref);
        own_ref.step = other_ref.step = s->attack_tick / 2 + 1;
        velk_attack *at = &s->attacks[side];
        at->gate = static_cast<std::int32_t>(s->merged_steps);
        at->companion_present = static_cast<std::uint8_t>(
            velk_attack_companion_of(s, b, target, &s->companion_refs[side][0], &at->companion));
        s->companion_refs[side][0].step = s->attack_tick / 2 + 1;
        velk_attack_frame(at, 2, &b->ctx.rng, small, &own, &other);
        for (int i = 0; i < at->cue_count && i < VELK_ATTACK_QUEUE; i++) {
            const int id = at->cue_ids[i] & 0xFFFF;
            if (!found_ahead(s, side, s->attack_tick, id, 0))
                pose_sound(s, id, -1, at->cue_slots[i], s->attack_tick, side, "attack");
        }
        if (side < s->scene->dancer_count)
            copy_props(&s->scene->dancers[side], at);
        attack_outputs(s, b, side, target);
        hand_voices(s, at);
    }
    for (int side = 0; side < 2; side++)
        s->attack_on[side] = static_cast<std::uint8_t>(velk_attack_active(&s->attacks[side]));
    s->half_valid[0] = s->half_valid[1] = 0;
    s->step_tick = s->attack_tick;
    s->step_length = s->pose_between ? 2 : s->scene->smooth ? 1 : 2;
    if (s->attack_on[0] || s->attack_on[1])
        pose_attacks_ahead(s, b);
    s->merged_steps = 0;
}

// The attacks run ahead of the clock for their sounds: each side's attack
// copied and stepped through the next cue-lead ticks (and one step more) as
// the real one will be, with the step flags those ticks will have and the
// attack events its clip will pass, so that every sound it asks for there
// is played to start at its own tick. The copies' other outputs are dropped,
// and their random draws come from a copy of the battle's state.
void attack_sounds_ahead(velk_setup *s, velk_battle *b)
{
    const double lead = s->cue_lead > CUE_LEAD_MAX ? CUE_LEAD_MAX : s->cue_lead;
    if (!(lead >= 1.0) || s->scene->freeze)
        return;
    const std::int64_t now = b->clock.tick;
    const int span = static_cast<int>(std::ceil(lead)) + 1;
    std::uint32_t steps[CUE_LEAD_MAX + 2];
    if (velk_battle_steps_ahead(b, span, steps) != span)
        return;
    const int small = pose_small(s);
    for (int side = 0; side < 2; side++) {
        forget_found(s, side, now);
        const velk_attack *real = &s->attacks[side];
        if (!real->scripted)
            continue;
        const int target = b->ctx.self_attack ? side : 1 - side;
        velk_attack *copy = &s->attacks_sound[side];
        velk_attack_copy(copy, real);
        velk_effect_side own{}, other{};
        velk_body_ref own_ref{}, other_ref{};
        velk_body_ref *cref = &s->sound_companion_refs[side];
        velk_attack_body_of(&own, s, b, side, &own_ref);
        velk_attack_body_of(&other, s, b, target, &other_ref);
        copy->companion_present =
            static_cast<std::uint8_t>(velk_attack_companion_of(s, b, target, cref, &copy->companion));
        for (velk_body_ref *r : {&own_ref, &other_ref, cref}) {
            r->ahead = 1;
            r->step = s->attack_tick / 2 + 1;
            r->no_extrapolate = 1;
        }
        std::uint32_t rng = b->ctx.rng;
        std::int32_t values[8], ticks[8];
        const bool events = !b->practice && !s->dview;
        const int count =
            events ? velk_clip_events_ahead(b, side, VELK_CLIP_EVENT_ATTACK, now, now + span, values, ticks, 8) : 0;
        const velk_battle_side &bs = b->sides[side];
        const velk_battle_side &ts = b->sides[target];
        std::uint32_t gate = s->merged_steps;
        for (std::int64_t tick = now + 1; tick <= now + span; tick++) {
            for (int i = 0; i < count; i++) {
                if (ticks[i] != tick)
                    continue;
                std::int64_t left = static_cast<std::int64_t>(bs.start) + bs.length - ((tick & ~1) + 2);
                left = left < 1 ? 1 : left;
                const int cue = velk_attack_event(copy, &s->attack_art[side], values[i], static_cast<int>(left), bs.pos,
                                                  ts.pos, ts.scale ? ts.scale : 132, small, &own, &other, &rng);
                copy->voice_count = 0;
                if (cue >= 0)
                    found_sound(s, side, tick, cue & 0xFFFF, -1);
            }
            gate |= steps[tick - now - 1];
            if ((tick & 1) || tick <= s->attack_tick)
                continue;
            copy->gate = static_cast<std::int32_t>(gate);
            gate = 0;
            velk_attack_frame(copy, 2, &rng, small, &own, &other);
            for (int i = 0; i < copy->cue_count && i < VELK_ATTACK_QUEUE; i++)
                found_sound(s, side, tick, copy->cue_ids[i] & 0xFFFF, copy->cue_slots[i]);
        }
    }
}

} // namespace

int pose_sound(velk_setup *s, int id, int owner, int slot, double tick, int side, const char *what)
{
    if (s->sound) {
        const velk_setup_sound sound{id, owner, slot, tick, side, what};
        return s->sound(s->sound_user, s->sfx, &sound);
    }
    return velk_sfx_play_cue(s->sfx, id, owner, slot, -1);
}

void velk_setup_pose_dancers(velk_setup *setup, velk_battle *battle)
{
    velk_setup *s = setup;
    velk_battle *b = battle;
    if (!s || !s->scene || !b)
        return;
    velk_scene *sc = s->scene;
    const std::uint32_t tick = b->clock.tick;
    const float f = b->sub_tick;
    bool again = false;
    if (!(f > 0.0f) && !sc->smooth) {
        s->seen_tick[0] = static_cast<std::int32_t>(tick);
        s->pose_between = 0;
        velk_setup_pose_actors(s, b, 0, 0.0f);
    } else {
        for (int side = 0; side < sc->dancer_count && side < 2; side++)
            draw_props(s, b, side, f > 0.0f ? f : 0.0f);
        if (sc->smooth && f > 0.0f) {
            s->pose_between = 1;
            if (s->seen_tick[0] != static_cast<std::int32_t>(tick)) {
                s->seen_tick[0] = static_cast<std::int32_t>(tick);
                velk_setup_pose_actors(s, b, 1, 0.0f);
                again = true;
            } else {
                velk_setup_pose_actors(s, b, 1, f);
            }
        } else {
            s->seen_tick[0] = static_cast<std::int32_t>(tick);
            s->pose_between = sc->smooth ? s->draw_between : 0;
            velk_setup_pose_actors(s, b, s->pose_between, 0.0f);
        }
    }
    if (s->seen_tick[1] != static_cast<std::int32_t>(tick)) {
        s->merged_steps |= b->ctx.steps;
        s->seen_tick[1] = static_cast<std::int32_t>(tick);
    }
    const std::int32_t target = static_cast<std::int32_t>(tick & ~1u);
    const bool stepped = !sc->freeze && s->attack_tick < target;
    if (!sc->freeze)
        for (int n = 0; n < STEP_CAP && s->attack_tick < target; n++)
            attack_step(s, b);
    s->attack_tick = target;
    if (stepped)
        attack_sounds_ahead(s, b);
    if (again)
        velk_setup_pose_actors(s, b, 1, f);
}

namespace {

// Decides a clip cue of a side and, with play set, has it heard at `tick`.
int clip_cue(velk_setup *s, const velk_battle *battle, int side, const velk_actor *actor, int cue, std::uint32_t *rng,
             int play, double tick)
{
    if (!s || side < 0 || side > 1 || !rng)
        return 0;
    const velk_content *content = velk_content_get();
    const velk_stage_rec *stage = s->stage_index >= 0 ? velk_content_stage(s->stage_index) : nullptr;
    if (content && content->loaded == 1 && stage) {
        for (int i = 0; i < stage->cue_remap_count && i < 16; i++)
            if (stage->cue_remaps[i].cue == (cue & 0xFFFF)) {
                cue = stage->cue_remaps[i].replacement;
                break;
            }
    }
    const velk_character_rec *c = velk_content_character_id(s->dancer[side]);
    bool keep = true;
    for (int i = 0; c && i < c->cue_chance_count && i < 4; i++) {
        const velk_cue_chance &ch = c->cue_chances[i];
        if (ch.cue != (cue & 0xFFFF) || ch.one_in == 0)
            continue;
        if (velk_rand(rng) % ch.one_in != 0)
            keep = false;
    }
    if (s->dview && c)
        for (int i = 0; i < c->cue_dview_count && i < 4; i++)
            if (c->cue_dview_off[i] == cue)
                keep = false;
    if (!play)
        return keep;
    const char *what = "skipped";
    if (keep)
        what = pose_sound(s, cue, side, -1, tick, side, "clip") ? "played" : "no bank has it";
    if (velk_cue_debug())
        velk_log("clip cue 0x%x side %d clip %d: %s\n", static_cast<unsigned>(cue), side,
                 actor ? actor->posed_clip : (battle ? battle->sides[side].anim : -1), what);
    return keep;
}

} // namespace

int velk_setup_clip_cue(velk_setup *setup, const velk_battle *battle, int side, const velk_actor *actor, int cue,
                        std::uint32_t *rng, int play)
{
    return clip_cue(setup, battle, side, actor, cue, rng, play, battle ? static_cast<double>(battle->clock.tick) : -1.0);
}

// Steps 7 to 10 of a side's posing at `now` (the tick, and the fraction
// when posed between ticks): its clip cues, attack events and hand
// commands, then its actor's queues emptied.
void pose_events(velk_setup *s, velk_battle *b, int side, velk_actor *a, double now)
{
    velk_scene *sc = s->scene;
    std::int32_t ids[16], ticks[16];
    int active = 0;
    const double lead = s->cue_lead < 0 ? 0 : s->cue_lead > CUE_LEAD_MAX ? CUE_LEAD_MAX : s->cue_lead;
    const int ahead = static_cast<int>(std::ceil(lead));
    const int early = velk_early_cues_step(&s->early[side], b, side, ahead, ids, ticks, 16, &active);
    const bool miss = !s->dview && (b->ctx.players[side].flags & VELK_PF_MISS_CLIP);
    if (!sc->freeze && s->sfx && !miss) {
        // Cue debugging says where the cues were found and for which tick,
        // to line them up with the music as heard.
        for (int i = 0; i < early && velk_cue_debug(); i++)
            velk_log("early cue 0x%x of side %d found at tick %u for tick %d, %.2f ticks ahead\n",
                     static_cast<unsigned>(ids[i]), side, b->clock.tick, ticks[i], lead);
        for (int i = 0; i < early; i++)
            clip_cue(s, b, side, a, ids[i], &s->rng2, 1, ticks[i]);
        for (int i = 0; i < a->cue_count && i < 8; i++)
            clip_cue(s, b, side, a, a->cue_queue[i], &b->ctx.rng, !active, now);
    }
    const velk_character_rec *c = velk_content_character_id(s->dancer[side]);
    const int target = b->ctx.self_attack ? side : 1 - side;
    velk_effect_side own{}, other{};
    velk_body_ref own_ref{}, other_ref{};
    velk_attack_body_of(&own, s, b, side, &own_ref);
    velk_attack *at = &s->attacks[side];
    if (!b->practice && !s->dview && !sc->freeze) {
        velk_attack_body_of(&other, s, b, target, &other_ref);
        const velk_battle_side &bs = b->sides[side];
        const velk_battle_side &ts = b->sides[target];
        const int small = pose_small(s);
        const std::int64_t next_even = static_cast<std::int64_t>(b->clock.tick & ~1u) + 2;
        std::int64_t left = static_cast<std::int64_t>(bs.start) + bs.length - next_even;
        left = left < 1 ? 1 : left;
        for (int i = 0; i < a->attack_count && i < 4; i++) {
            const int cue = velk_attack_event(at, &s->attack_art[side], a->attack_queue[i], static_cast<int>(left),
                                              bs.pos, ts.pos, ts.scale ? ts.scale : 132, small, &own, &other,
                                              &b->ctx.rng);
            // Found ahead, it plays from its tick already (posed between
            // ticks, an event may come a tick before the walk's).
            if (cue >= 0 && !found_ahead(s, side, static_cast<std::int64_t>(now), cue & 0xFFFF, 1))
                pose_sound(s, cue & 0xFFFF, -1, -1, now, side, "attack");
            hand_voices(s, at);
        }
    }
    for (int i = 0; i < a->command_count && i < 8; i++) {
        const int cmd = a->command_queue[i];
        velk_attack_hand_command(at, &s->attack_art[side], cmd, &own, &b->ctx.rng);
        if (!c)
            continue;
        if (c->camera_shake.valid && c->camera_shake.cmd == cmd)
            s->camdir.shake = c->camera_shake.amount;
        const auto &rel = c->companion.release;
        if (c->companion.valid && c->companion.release_present && s->companion_held[side] && cmd == rel.cmd &&
            !s->dview && b->ctx.players[side].combo >= rel.combo)
            pose_release(s, side, a, c, now);
        for (int k = 0; k < c->palette_swap.count && k < 8; k++) {
            const auto &row = c->palette_swap.rows[k];
            std::uint16_t colours[16];
            if (row.cmd == cmd && velk_gfx_texture_clut_row(s->gfx, a->body_texture, row.source, colours, 16))
                velk_gfx_texture_set_clut_row(s->gfx, a->body_texture, row.target, colours, 16);
        }
    }
    a->cue_count = a->attack_count = a->command_count = 0;
}

void pose_release(velk_setup *s, int side, velk_actor *a, const velk_character_rec *c, double now)
{
    const auto &rel = c->companion.release;
    s->companion_held[side] = 0;
    velk_actor_rig_command(a, rel.rig);
    velk_shadow_apply(a->code, rel.rig, a->shadow_nodes);
    velk_vec3 p{};
    if (velk_scene_node_point(s->scene, side, rel.node, &p, 0.0f, 0.0f, 0.0f)) {
        velk_setup_follow *fw = &s->follow[side];
        const float q[3] = {std::round(p.x), std::round(p.y), std::round(p.z)};
        std::memcpy(fw->world, q, sizeof q);
        std::memcpy(fw->root, q, sizeof q);
    }
    s->follow[side].dropping = 1;
    s->follow[side].drop_count = 0;
    s->follow[side].rebase = 1;
    if (rel.cue >= 1)
        pose_sound(s, rel.cue, -1, -1, now, side, "release");
}

void velk_setup_pose_actors(velk_setup *setup, velk_battle *battle, int between, float fraction)
{
    velk_setup *s = setup;
    velk_battle *b = battle;
    if (!s || !s->scene || !b)
        return;
    velk_scene *sc = s->scene;
    const std::uint32_t tick = b->clock.tick;
    for (int side = 0; side < sc->dancer_count && side < 2; side++) {
        velk_actor *a = &sc->dancers[side];
        if (a->mesh.node_count <= 0)
            continue;
        pose_choice p{};
        velk_battle_dancer_pose(b, side, &p.clip, &p.key0, &p.key1, &p.fraction, &p.weight);
        pose_choice q = p;
        if (fraction > 0.0f)
            velk_battle_dancer_pose_at(b, side, fraction, &q.clip, &q.key0, &q.key1, &q.fraction, &q.weight);
        const velk_battle_side &bs = b->sides[side];
        float body[3];
        pose_body_position(s, b, side, between, fraction, 0, body);
        if (p.clip < 0 || p.clip >= a->anim.clip_count) {
            if (a->anim.clip_count <= VELK_CLIP_FALLBACK)
                continue;
            p.clip = VELK_CLIP_FALLBACK;
            p.key0 = p.key1 = 0;
            p.fraction = 0.0f;
        }
        sc->hide_side[side] = b->fever_clip_on && side != b->human;
        a->scale = bs.scale;
        a->dangle_on = 1;
        a->wind_on = s->wind;
        a->wind_phase = 0;
        a->dangle_step = static_cast<std::int32_t>(tick / 2);
        a->fade_on = 1;
        a->fade_smooth = sc->smooth;
        a->fade_tick = tick;
        if (!(fraction > 0.0f)) {
            a->tick_share = 0.0f;
        } else if (q.clip == p.clip) {
            a->tick_share = fraction;
            a->next_frame_a = q.key0;
            a->next_frame_b = q.key1;
            a->next_fraction = q.fraction;
        }
        p.share = a->tick_share;
        p.next_a = a->next_frame_a;
        p.next_b = a->next_frame_b;
        p.next_fraction = a->next_fraction;
        pose_pinned(s, b, side, a, p, body);
        pose_events(s, b, side, a, static_cast<double>(tick) + (fraction > 0.0f ? fraction : 0.0f));
        pose_companion(s, b, side, p, fraction);
    }
}

// The body position of a side for drawing, `ahead` ticks after the battle's
// tick (0: now); the scripted offset included.
void pose_body_position(const velk_setup *s, const velk_battle *b, int side, int between, float fraction, int ahead,
                        float out[3])
{
    const velk_battle_side &bs = b->sides[side];
    const std::int64_t tick = static_cast<std::int64_t>(b->clock.tick) + ahead;
    const std::int64_t m = bs.step_tick;
    float factor = 1.0f;
    bool blend = false;
    if (ahead == 0) {
        blend = s->scene->smooth && bs.placed && (tick == m || tick == m + 1);
        factor = between ? (fraction + static_cast<float>(tick - m)) / 2.0f : tick == m ? 0.5f : 1.0f;
    } else {
        blend = s->scene->smooth && bs.placed && static_cast<std::int64_t>(b->clock.tick) - m <= 1;
        factor = between ? static_cast<float>(tick - m) / 2.0f : tick == m + 1 ? 1.0f : 1.5f;
    }
    for (int k = 0; k < 3; k++) {
        const float pos = static_cast<float>(bs.pos[k]);
        out[k] = blend ? static_cast<float>(bs.prev_pos[k]) + (pos - static_cast<float>(bs.prev_pos[k])) * factor
                       : pos;
        float off = s->dancer_offset[side][k];
        if (s->offset_tick[side] == static_cast<std::int32_t>(b->clock.tick) && between)
            off = s->dancer_offset_prev[side][k] + (off - s->dancer_offset_prev[side][k]) * fraction;
        out[k] += off;
    }
}

// Poses the actor at the placement origin of the side, then moves the
// origin so that the posed root stands on the body position.
void pose_pinned(velk_setup *s, const velk_battle *b, int side, velk_actor *a, const pose_choice &p,
                 const float body[3])
{
    velk_scene *sc = s->scene;
    float origin[3];
    for (int k = 0; k < 3; k++)
        origin[k] = static_cast<float>(b->sides[side].base[k]);
    const float angle = sc->dancer_angle[side];
    actor_placement(&a->placement, a, origin[0], origin[1], origin[2], angle);
    velk_actor_apply_pose(a, p.clip, p.key0, p.key1, p.weight, p.fraction);
    const velk_vec3 root = mat_transform_point(mat_mul(a->placement, a->node_world[0]), v3(0.0f, 0.0f, 0.0f));
    origin[0] += body[0] - root.x;
    origin[1] += body[1] - root.y - a->ground_drop;
    origin[2] += body[2] - root.z;
    actor_placement(&a->placement, a, origin[0], origin[1], origin[2], angle);
    for (int k = 0; k < 3; k++) {
        sc->dancer_pos[side][k] = origin[k];
        sc->dancer_pos[2 + side][k] = body[k];
    }
}

int pose_small(const velk_setup *s)
{
    return s->stage_index >= 0 && velk_stage_world_div(s->stage_index) > 1;
}

int pose_div_steps(const velk_battle *b, int side)
{
    int steps = 0;
    for (int d = velk_battle_dancer_div(b, side); d > 1; d >>= 1)
        steps++;
    return steps;
}
