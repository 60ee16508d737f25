// The bodies the attack effects see: a dancer's and its companion's
// descriptions, node points with the step-keyed point cache that lets an
// attack stepped ahead extrapolate, hand nodes and view-space points.
#include <cmath>
#include <cstring>

#include "game/anim.h"
#include "game/battle.h"
#include "game/content.h"
#include "model/scene.h"
#include "round/pose_local.h"

namespace {

struct cache_entry {
    std::uint8_t valid, prev_valid;
    std::int32_t side;
    std::uint8_t companion;
    std::int16_t node;
    std::int16_t offset[3];
    std::int32_t step;
    std::int32_t point[3], prev[3];
};

constexpr int CACHE = 64;
cache_entry g_cache[CACHE]; // main thread only; keyed by step numbers, replaced by age

std::int32_t round_half_away(float v)
{
    return static_cast<std::int32_t>(std::lround(v));
}

bool same_key(const cache_entry &e, const velk_body_ref *r, int node, const std::int16_t offset[3])
{
    return e.valid && e.side == r->side && e.companion == r->companion && e.node == node &&
           std::memcmp(e.offset, offset, sizeof e.offset) == 0;
}

cache_entry *find(const velk_body_ref *r, int node, const std::int16_t offset[3])
{
    for (cache_entry &e : g_cache)
        if (same_key(e, r, node, offset))
            return &e;
    return nullptr;
}

void remember(const velk_body_ref *r, int node, const std::int16_t offset[3], const std::int32_t p[3])
{
    cache_entry *e = find(r, node, offset);
    if (!e) {
        for (cache_entry &f : g_cache)
            if (!f.valid) {
                e = &f;
                break;
            }
        if (!e) {
            e = &g_cache[0];
            for (cache_entry &f : g_cache)
                if (f.step < e->step)
                    e = &f;
        }
        std::memset(e, 0, sizeof *e);
        e->valid = 1;
        e->side = r->side;
        e->companion = r->companion;
        e->node = static_cast<std::int16_t>(node);
        std::memcpy(e->offset, offset, sizeof e->offset);
        e->step = r->step - 2; // a fresh key has no previous point
    }
    e->prev_valid = e->step + 1 == r->step;
    if (e->prev_valid)
        std::memcpy(e->prev, e->point, sizeof e->prev);
    std::memcpy(e->point, p, sizeof e->point);
    e->step = r->step;
}

void attack_values(velk_effect_side *out, const velk_character_rec *c)
{
    out->pair_shift = c->couple.valid ? c->couple.pair_shift : 0;
    out->beam_ground = c->target.beam_ground;
    std::memcpy(out->head_offset, c->target.head_offset, sizeof out->head_offset);
    out->prop_scale_add = c->target.prop_scale_add;
    out->squash_companion = c->target.squash_companion;
    out->squash_floor = c->target.squash_floor;
    out->companion_z = c->companion.valid ? velk_char_scale(c->companion.rig) : 0;
}

void set_ref(velk_body_ref *ref, velk_scene *scene, int side, int companion)
{
    std::memset(ref, 0, sizeof *ref);
    ref->scene = scene;
    ref->side = side;
    ref->companion = static_cast<std::uint8_t>(companion);
}

void set_callbacks(velk_effect_side *out, velk_body_ref *ref)
{
    out->point = velk_attack_body_point;
    out->hand = velk_attack_body_hand;
    out->to_view = velk_attack_body_to_view;
    out->context = ref;
}

} // namespace

int velk_attack_body_point(void *context, int node, const std::int16_t offset[3], std::int32_t out[3])
{
    const velk_body_ref *r = static_cast<const velk_body_ref *>(context);
    if (!r || !r->scene || !out)
        return 0;
    static const std::int16_t zero[3] = {0, 0, 0};
    const std::int16_t *o = offset ? offset : zero;
    if (r->ahead && !r->no_extrapolate) {
        const cache_entry *e = find(r, node, o);
        if (e && e->step == r->step && e->prev_valid) {
            for (int k = 0; k < 3; k++)
                out[k] = 2 * e->point[k] - e->prev[k];
            return 1;
        }
    }
    velk_vec3 p{};
    const float x = o[0], y = o[1], z = o[2];
    const int ok = r->companion ? velk_scene_companion_point(r->scene, r->side, node, &p, x, y, z)
                                : velk_scene_node_point(r->scene, r->side, node, &p, x, y, z);
    if (!ok)
        return 0;
    out[0] = round_half_away(p.x);
    out[1] = round_half_away(p.y);
    out[2] = round_half_away(p.z);
    if (r->step != 0 && !r->ahead)
        remember(r, node, o, out);
    return 1;
}

std::int32_t velk_attack_body_hand(void *context, int node)
{
    const velk_body_ref *r = static_cast<const velk_body_ref *>(context);
    if (!r || !r->scene || r->companion || node < 0 || node > 127 || node >= VELK_MESH_NODES || r->side < 0 ||
        r->side >= r->scene->dancer_count || r->side >= 2)
        return 0;
    const velk_actor *a = &r->scene->dancers[r->side];
    if (a->rig_on)
        return a->rig[node][0] < 0 ? 0 : a->rig[node][0];
    return a->hand_override[node];
}

int velk_attack_body_to_view(void *context, const std::int32_t point[3], std::int32_t out[3])
{
    const velk_body_ref *r = static_cast<const velk_body_ref *>(context);
    if (!r || !r->scene || !point || !out)
        return 0;
    const velk_vec3 v = mat_transform_point(r->scene->view.matrix, v3(static_cast<float>(point[0]),
                                                                      static_cast<float>(point[1]),
                                                                      static_cast<float>(point[2])));
    out[0] = round_half_away(v.x);
    out[1] = round_half_away(v.y);
    out[2] = round_half_away(v.z);
    return 1;
}

const velk_character_rec *velk_attack_body_of(velk_effect_side *out, velk_setup *setup, const velk_battle *battle,
                                              int side, velk_body_ref *ref)
{
    if (!out || !setup || !battle || !ref || side < 0 || side > 1)
        return nullptr;
    std::memset(out, 0, sizeof *out);
    set_ref(ref, setup->scene, side, 0);
    set_callbacks(out, ref);
    const velk_character_rec *actor_rec =
        setup->scene ? velk_content_character(setup->scene->dancers[side].code) : nullptr;
    const velk_mesh *body = setup->scene ? &setup->scene->dancers[side].mesh : nullptr;
    out->head = velk_body_node(body, actor_rec, 0);
    out->chest = velk_body_node(body, actor_rec, 1);
    const velk_battle_side &bs = battle->sides[side];
    std::memcpy(out->pos, bs.pos, sizeof out->pos);
    std::memcpy(out->home, bs.home, sizeof out->home);
    out->flags = battle->ctx.players[side].flags;
    out->countdown = battle->ctx.players[side].stun;
    out->dancer = setup->dancer[side];
    out->scale = bs.scale;
    const velk_character_rec *c = velk_content_character_id(setup->dancer[side]);
    if (c)
        attack_values(out, c);
    return c;
}

int velk_attack_companion_of(velk_setup *setup, const velk_battle *battle, int side, velk_body_ref *ref,
                             velk_effect_side *out)
{
    if (!setup || !setup->scene || !battle || !ref || !out || side < 0 || side > 1)
        return 0;
    const velk_actor *comp = &setup->scene->companions[side];
    const velk_character_rec *c = velk_content_character_id(setup->dancer[side]);
    if (comp->mesh.node_count <= 0 || setup->companion_held[side] || !c || !c->companion.valid)
        return 0;
    set_ref(ref, setup->scene, side, 1);
    std::memset(out, 0, sizeof *out);
    set_callbacks(out, ref);
    const velk_character_rec *cc = velk_content_character(comp->code);
    out->head = velk_body_node(&comp->mesh, cc, 0);
    out->chest = velk_body_node(&comp->mesh, cc, 1);
    const velk_battle_side &bs = battle->sides[side];
    if (c->companion.offset_flag) {
        for (int k = 0; k < 3; k++) {
            out->pos[k] = static_cast<std::int32_t>(setup->companion_pos[side][k]);
            out->home[k] = static_cast<std::int32_t>(setup->companion_home[side][k]);
        }
    } else {
        const std::int32_t shift = (side == 0 ? -c->companion.shift : c->companion.shift) >> pose_div_steps(battle, side);
        std::memcpy(out->pos, bs.pos, sizeof out->pos);
        std::memcpy(out->home, bs.home, sizeof out->home);
        out->pos[0] += shift;
        out->home[0] += shift;
    }
    out->flags = battle->ctx.players[side].flags;
    out->countdown = battle->ctx.players[side].stun;
    if (cc) {
        out->dancer = cc->id;
        out->scale = velk_char_scale(comp->code);
        attack_values(out, cc);
    } else {
        out->dancer = -1;
        out->scale = comp->scale;
    }
    return 1;
}
