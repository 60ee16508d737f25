// Posing an actor from its clips: clip events, crossfades, morph weights and
// spins, the character's rig walk or the plain node tree with hand swaps,
// per-node light rotations and the ground drop of the waiting pose.
#include "model/actor.h"

#include <cmath>
#include <cstring>

#include "model/actor_local.h"
#include "model/floor.h"
#include "model/scene.h"
#include "util/mem.h"

velk_mat4 g_rig_local[VELK_MESH_NODES];

namespace {

// Scratch of the pose being built (game thread only).
velk_mat4 g_rot[VELK_MESH_NODES];       // each node's rotation
velk_mat4 g_alt_local[VELK_MESH_NODES]; // locals a hand swap moves under its body node

constexpr int QUEUE_CUES = 8, QUEUE_ATTACKS = 4, QUEUE_COMMANDS = 8;
constexpr int EVENT_COMMAND = 1, EVENT_CUE = 2, EVENT_ATTACK = 16;

int nodes_of(const velk_actor *a)
{
    return a->mesh.node_count < VELK_MESH_NODES ? a->mesh.node_count : VELK_MESH_NODES;
}

bool valid_node(const velk_actor *a, int i)
{
    return i >= 0 && i < nodes_of(a);
}

void push(std::int16_t *queue, std::int32_t *count, int capacity, int value)
{
    if (*count < 0)
        *count = 0;
    if (*count < capacity) // a full queue drops the event
        queue[(*count)++] = static_cast<std::int16_t>(value);
}

velk_vec3 row_of(const velk_mat4 &m, int r)
{
    return v3(m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]);
}

velk_vec3 unit_if_long(velk_vec3 v)
{
    const float len = v3_len(v);
    return len > 1e-6f ? v3_scale(v, 1.0f / len) : v;
}

velk_mat4 rows_matrix(velk_vec3 x, velk_vec3 y, velk_vec3 z)
{
    velk_mat4 m = mat_identity();
    const velk_vec3 r[3] = {x, y, z};
    for (int i = 0; i < 3; i++) {
        m.m[4 * i] = r[i].x;
        m.m[4 * i + 1] = r[i].y;
        m.m[4 * i + 2] = r[i].z;
    }
    return m;
}

// The rotation s of the way from y to x: the second and third rows mixed,
// then made orthonormal again.
velk_mat4 blend_rot(const velk_mat4 &x, const velk_mat4 &y, float s)
{
    const velk_vec3 ry = v3_add(v3_scale(row_of(x, 1), s), v3_scale(row_of(y, 1), 1.0f - s));
    const velk_vec3 rz = v3_add(v3_scale(row_of(x, 2), s), v3_scale(row_of(y, 2), 1.0f - s));
    const velk_vec3 nx = unit_if_long(v3_cross(ry, rz));
    const velk_vec3 ny = unit_if_long(ry);
    const velk_vec3 nz = unit_if_long(v3_cross(nx, ny));
    return rows_matrix(nx, ny, nz);
}

velk_mat4 rotate(const std::int16_t a[3])
{
    return mat_rotate_ps1(a[0], a[1], a[2]);
}

// The clip group that drives node j, or -1.
int group_of(const velk_actor *a, int j)
{
    if (j == 0)
        return a->node_map && a->node_map_len > 0 && a->node_map[0] >= 0 ? a->node_map[0] : 0;
    if (a->node_map && j < a->node_map_len && valid_node(a, a->mesh.nodes[j].parent) && a->node_map[j] >= 0)
        return a->node_map[j];
    return -1;
}

// Which keyframes and fraction a pose uses: the second frame and the
// fraction count only when the fraction is above 0 (and, for the fraction,
// when the frames differ).
struct frames {
    int a, b;
    float f;
};

frames frames_in_use(int a, int b, float fraction)
{
    frames u;
    u.a = a;
    u.b = fraction > 0.0f ? b : a;
    u.f = fraction > 0.0f && b != a ? fraction : 0.0f;
    return u;
}

// Every node's rotation at the frames into g_rot (and, for the tick pose,
// the first keyframe's angles into node_euler).
void build_rotations(velk_actor *a, const velk_anim_clip *clip, const frames &u, bool keep_euler)
{
    for (int j = 0; j < nodes_of(a); j++) {
        std::int16_t ea[3], eb[3];
        const int g = group_of(a, j);
        if (g < 0 || !velk_anim_node_euler(clip, g, u.a, ea) || !velk_anim_node_euler(clip, g, u.b, eb)) {
            std::memcpy(ea, a->mesh.nodes[j].rot, sizeof ea);
            std::memcpy(eb, a->mesh.nodes[j].rot, sizeof eb);
        }
        if (keep_euler)
            std::memcpy(a->node_euler[j], ea, sizeof ea);
        const velk_mat4 ra = rotate(ea);
        g_rot[j] = u.f > 0.0f ? blend_rot(rotate(eb), ra, u.f) : ra;
    }
}

// A track value at a frame, the frame held to the track's ends.
float track_at(const velk_anim_track &t, int frame)
{
    if (!t.values || t.count <= 0)
        return 0.0f;
    const int i = frame < 0 ? 0 : frame >= t.count ? t.count - 1 : frame;
    return static_cast<float>(t.values[i]);
}

void morph_weights(velk_actor *a, const velk_anim_clip *clip, const frames &u, float t, const float *source)
{
    const velk_mesh &m = a->mesh;
    if (!m.gltf || m.morph_count <= 0)
        return;
    const int n = m.morph_count < VELK_MESH_MORPHS ? m.morph_count : VELK_MESH_MORPHS;
    for (int i = 0; i < n; i++) {
        float w = m.morph_default[i];
        if (clip->extra && i < clip->extra_count && clip->extra[i].values && clip->extra[i].count > 0) {
            const float va = track_at(clip->extra[i], u.a), vb = track_at(clip->extra[i], u.b);
            w = (va + u.f * (vb - va)) / 4096.0f;
        }
        if (t < 1.0f && a->morph_valid)
            w = (1.0f - t) * source[i] + t * w;
        a->morph_weight[i] = w;
    }
    a->morph_valid = 1;
}

// The clip's root motion at the frames, in model units (16 x the track).
velk_vec3 root_motion(const velk_anim_clip *clip, const frames &u)
{
    std::int32_t ra[3], rb[3];
    velk_anim_root(clip, u.a, ra);
    velk_anim_root(clip, u.b, rb);
    float r[3];
    for (int k = 0; k < 3; k++)
        r[k] = 16.0f * (static_cast<float>(ra[k]) + (static_cast<float>(rb[k]) - static_cast<float>(ra[k])) * u.f);
    return v3(r[0], r[1], r[2]);
}

// A node's translation at rest: a root's at 0.375 of its offset.
velk_vec3 node_offset(const velk_actor *a, int j)
{
    const velk_mesh_node &n = a->mesh.nodes[j];
    const float k = valid_node(a, n.parent) ? 1.0f : 0.375f;
    return v3(k * static_cast<float>(n.trans[0]), k * static_cast<float>(n.trans[1]),
              k * static_cast<float>(n.trans[2]));
}

velk_mat4 node_scale(const velk_actor *a, int j)
{
    const std::int32_t *s = a->mesh.nodes[j].scale;
    return mat_scale(static_cast<float>(s[0]) / 4096.0f, static_cast<float>(s[1]) / 4096.0f,
                     static_cast<float>(s[2]) / 4096.0f);
}

velk_mat4 translate(velk_vec3 t)
{
    return mat_translate(t.x, t.y, t.z);
}

// The node tree through the character's rig: a node may take its rotation
// from another node (matrix-from) and its offset and scale from a third
// (rest-from), and the walk follows the rig's own child and sibling links.
void rig_pose(velk_actor *a, velk_vec3 root)
{
    const int n = nodes_of(a);
    const int m0 = a->rig[0][2] >= 0 && a->rig[0][2] < n ? a->rig[0][2] : 0;
    g_rig_local[0] = mat_mul(translate(root), g_rot[m0]);
    for (int j = 1; j < n; j++) {
        const int m = a->rig[j][2] >= 0 && a->rig[j][2] < n ? a->rig[j][2] : j;
        const int r = a->rig[j][3] >= 0 && a->rig[j][3] < n ? a->rig[j][3] : j;
        g_rig_local[j] = mat_mul(translate(node_offset(a, r)), mat_mul(g_rot[m], node_scale(a, r)));
    }
    bool reached[VELK_MESH_NODES] = {};
    a->node_world[0] = g_rig_local[0];
    reached[0] = true;
    struct pair {
        int node, parent;
    };
    pair stack[256];
    int top = 0, pops = 0;
    stack[top++] = {a->rig[0][0], 0};
    while (top > 0 && pops < 511) {
        const pair p = stack[--top];
        pops++;
        if (p.node < 0 || p.node >= n)
            continue;
        a->node_world[p.node] = mat_mul(a->node_world[p.parent], g_rig_local[p.node]);
        const bool first = !reached[p.node];
        reached[p.node] = true;
        if (first && top + 2 <= 256) {
            stack[top++] = {a->rig[p.node][1], p.parent};
            stack[top++] = {a->rig[p.node][0], p.node};
        }
    }
    // Nodes the rig does not reach take the plain tree, in build order.
    for (int o = 0; o < a->mesh.order_count && o < VELK_MESH_NODES; o++) {
        const int j = a->mesh.order[o];
        if (!valid_node(a, j) || reached[j])
            continue;
        const velk_mat4 local = mat_mul(translate(node_offset(a, j)), mat_mul(g_rot[j], node_scale(a, j)));
        const int parent = a->mesh.nodes[j].parent;
        a->node_world[j] = valid_node(a, parent) ? mat_mul(a->node_world[parent], local) : local;
    }
    for (int j = 0; j < n; j++)
        a->rig_hidden[j] = reached[j] ? 0 : 1;
}

// The plain node tree: locals from the offsets and scales (or a glTF clip's
// own translation and scale tracks), composed parent first; a swapped hand
// takes its default part's place under the body node.
void pose_plain(velk_actor *a, const velk_anim_clip *clip, const frames &u, velk_vec3 root, const char *code)
{
    const int n = nodes_of(a);
    velk_mat4 *local = a->node_world;
    local[0] = mat_mul(translate(root), g_rot[0]);
    for (int j = 1; j < n; j++) {
        velk_vec3 t = node_offset(a, j);
        velk_mat4 s = node_scale(a, j);
        const int g = group_of(a, j);
        std::int32_t ta[3], sa[3], tb[3], sb[3];
        if (g >= 0 && velk_anim_node_trs(clip, g, u.a, ta, sa) && velk_anim_node_trs(clip, g, u.b, tb, sb)) {
            float tt[3], ss[3];
            for (int k = 0; k < 3; k++) {
                tt[k] = static_cast<float>(ta[k]) + (static_cast<float>(tb[k]) - static_cast<float>(ta[k])) * u.f;
                ss[k] = (static_cast<float>(sa[k]) + (static_cast<float>(sb[k]) - static_cast<float>(sa[k])) * u.f) /
                        4096.0f;
            }
            t = v3(tt[0], tt[1], tt[2]);
            s = mat_scale(ss[0], ss[1], ss[2]);
        }
        local[j] = mat_mul(translate(t), mat_mul(g_rot[j], s));
    }
    for (int j = 0; j < n; j++) {
        const int d = a->hand_override[j] ? velk_hand_default(code, j) : -1;
        if (d >= 0 && d < n)
            g_alt_local[j] = local[d];
    }
    for (int j = 0; j < n; j++) {
        const int parent = a->mesh.nodes[j].parent;
        if (valid_node(a, parent))
            local[j] = mat_mul(local[parent], local[j]);
    }
    for (int j = 0; j < n; j++) {
        const int x = a->hand_override[j];
        if (!x || x >= n)
            continue;
        const int d = velk_hand_default(code, j);
        if (d >= 0 && d < n)
            a->node_world[x] = mat_mul(a->node_world[j], g_alt_local[j]);
    }
}

void rig_writes(velk_actor *a, int command)
{
    if (a->rig_on)
        velk_actor_rig_command(a, command);
}

// What a clip's start does: hand swaps back to their defaults, the shadow
// list to its default switches, the rig's default writes, and the
// character's clip-start commands.
void clip_start(velk_actor *a, const velk_character_rec *c, const char *code)
{
    std::memset(a->hand_override, 0, sizeof a->hand_override);
    if (a->shadow_node_count != 0)
        velk_shadow_clip_start(code, a->shadow_nodes);
    else
        velk_actor_reset_shadows(a);
    rig_writes(a, 1);
    rig_writes(a, 4);
    if (!c)
        return;
    const int count = c->clip_start.count < 0 ? 0 : c->clip_start.count > 4 ? 4 : c->clip_start.count;
    for (int i = 0; i < count; i++) {
        const int command = c->clip_start.commands[i];
        rig_writes(a, command);
        velk_shadow_apply(code, command, a->shadow_nodes);
        push(a->command_queue, &a->command_count, QUEUE_COMMANDS, command);
    }
}

// A command event: queued for the battle, and the rig writes, spins, shadow
// switches and hand swap that carry its number.
void command_event(velk_actor *a, const velk_character_rec *c, const char *code, int arg)
{
    push(a->command_queue, &a->command_count, QUEUE_COMMANDS, arg);
    rig_writes(a, arg);
    const int spins = c ? (c->spin.count < 0 ? 0 : c->spin.count > 2 ? 2 : c->spin.count) : 0;
    for (int i = 0; i < spins; i++) {
        const std::int32_t *row = c->spin.rows[i];
        if (arg == row[0]) {
            a->spin_on[i] = 1;
            a->spin_phase[i] = 0;
            a->spin_node[i] = row[2];
        }
        if (arg == row[1])
            a->spin_on[i] = 0;
    }
    velk_shadow_apply(code, arg, a->shadow_nodes);
    int from = 0, to = 0;
    if (velk_hand_swap_lookup(code, arg, &from, &to) && from < VELK_MESH_NODES)
        a->hand_override[from] = static_cast<std::uint8_t>(to == velk_hand_default(code, from) ? 0 : to);
}

// Walks the clip's events up to the position: the events due since the last
// walk fire, a clip change, wrap or restart starts over. A clip whose timing
// keys run the dance backward steps back within its pass: nothing fires on
// the way back, and each event fires again only where the dance passes its
// frame forward again (never once a pose while it goes back).
void walk_events(velk_actor *a, int clip, float pos, const velk_character_rec *c, const char *code)
{
    const int e = a->event_clip;
    const float last = a->event_pos;
    if (clip == e && pos < last && !velk_clip_new_pass(last, pos)) {
        a->event_pos = pos;
    } else if (!(clip == e && pos >= last)) {
        // The cues due within one frame past the last position are not lost.
        if (e >= 0 && e < a->anim.clip_count && last > 0.0f) {
            const velk_anim_clip &old = a->anim.clips[e];
            for (int i = 0; i < old.event_count && i < VELK_ANIM_EVENTS; i++) {
                const float f = static_cast<std::uint16_t>(old.events[i].frame);
                if (old.events[i].kind == EVENT_CUE && last < f && f <= last + 1.0f)
                    push(a->cue_queue, &a->cue_count, QUEUE_CUES, static_cast<std::uint16_t>(old.events[i].arg));
            }
        }
        if (clip != e) {
            clip_start(a, c, code);
            a->event_clip = clip;
        }
        a->event_pos = -1.0f;
    }
    const float l = a->event_pos;
    const velk_anim_clip &k = a->anim.clips[clip];
    for (int i = 0; i < k.event_count && i < VELK_ANIM_EVENTS; i++) {
        const velk_anim_event &ev = k.events[i];
        const float f = static_cast<std::uint16_t>(ev.frame);
        const int arg = static_cast<std::uint16_t>(ev.arg);
        if (ev.kind == EVENT_COMMAND && l < f && f <= pos)
            command_event(a, c, code, arg);
        else if ((ev.kind == EVENT_CUE || ev.kind == EVENT_ATTACK) && (l > 0.0f ? l : 0.0f) < f && f <= pos) {
            if (ev.kind == EVENT_CUE)
                push(a->cue_queue, &a->cue_count, QUEUE_CUES, arg);
            else
                push(a->attack_queue, &a->attack_count, QUEUE_ATTACKS, arg);
        }
    }
    a->event_pos = pos;
}

// Spinning nodes turn about their own x axis by a running angle, advanced
// once a step.
void spins(velk_actor *a, const velk_character_rec *c)
{
    if (a->dangle_step != a->spin_last_step) {
        a->spin_last_step = a->dangle_step;
        const int count = c ? (c->spin.count < 0 ? 0 : c->spin.count > 2 ? 2 : c->spin.count) : 0;
        for (int i = 0; i < count; i++)
            if (a->spin_on[i]) {
                a->spin_angle[i] = static_cast<std::int16_t>(a->spin_phase[i]);
                a->spin_phase[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(a->spin_phase[i]) +
                                                             2u * static_cast<std::uint32_t>(c->spin.rows[i][3]));
            }
    }
    for (int i = 0; i < 2; i++) {
        const int node = a->spin_node[i];
        if (a->spin_on[i] && node > 0 && node < nodes_of(a))
            g_rot[node] = mat_mul(mat_rotate_ps1(a->spin_angle[i], 0.0f, 0.0f), rotate(a->mesh.nodes[node].rot));
    }
}

} // namespace

void velk_actor_apply_pose(velk_actor *a, int clip, int frame_a, int frame_b, int weight, float fraction)
{
    if (!a || clip < 0 || a->mesh.node_count <= 0 || clip >= a->anim.clip_count || clip >= VELK_ANIM_CLIPS)
        return;
    const actor_code code = actor_code_of(a);
    const velk_character_rec *c = velk_content_character(code.s);
    const velk_anim_clip *k = &a->anim.clips[clip];
    const int n = nodes_of(a);

    const float speed = k->speed ? static_cast<float>(k->speed) : 1.0f;
    const float pos = (static_cast<float>(frame_a) +
                       static_cast<float>(frame_b - frame_a) * (fraction > 0.0f ? fraction : 0.0f)) * speed;
    walk_events(a, clip, pos, c, code.s);

    float t = weight < 0 ? 0.0f : weight > 4095 ? 1.0f : static_cast<float>(weight) / 4096.0f;
    std::int32_t key = static_cast<std::int32_t>(a->fade_smooth ? a->fade_tick : a->fade_tick >> 1);
    const velk_mat4 *rot_source = a->node_rot;
    const float *morph_source = a->morph_weight;
    if (a->fade_on) {
        if (a->fade_smooth && t < 1.0f)
            t = 1.0f - std::sqrt(1.0f - t);
        // A crossfade runs from the pose as it stood when the tick began,
        // however often the actor is posed within it.
        if (!a->fade_key_valid || static_cast<std::uint32_t>(key) != a->fade_key) {
            std::memcpy(a->fade_rot, a->node_rot, sizeof a->fade_rot);
            std::memcpy(a->fade_morph, a->morph_weight, sizeof a->fade_morph);
            a->fade_key = static_cast<std::uint32_t>(key);
            a->fade_key_valid = 1;
        }
        rot_source = a->fade_rot;
        morph_source = a->fade_morph;
    }

    const frames tick = frames_in_use(frame_a, frame_b, fraction);
    const bool between = a->fade_on && a->tick_share > 0.0f && a->tick_share < 1.0f;
    const bool repeat = between && a->memo_fade_on && a->rot_valid && a->memo_key == key && a->memo_clip == clip &&
                        a->memo_frame_a == tick.a && a->memo_frame_b == tick.b && a->memo_fraction == tick.f &&
                        a->memo_weight == weight;
    if (!repeat) {
        build_rotations(a, k, tick, true);
        morph_weights(a, k, tick, t, morph_source);
        if (t < 1.0f && a->rot_valid)
            for (int j = 0; j < n; j++)
                g_rot[j] = blend_rot(g_rot[j], rot_source[j], t);
        std::memcpy(a->node_rot, g_rot, static_cast<std::size_t>(n) * sizeof g_rot[0]);
        a->memo_rot_valid = a->rot_valid;
        a->rot_valid = 1;
        a->memo_fade_on = a->fade_on;
        a->memo_key = key;
        a->memo_clip = clip;
        a->memo_frame_a = tick.a;
        a->memo_frame_b = tick.b;
        a->memo_fraction = tick.f;
        a->memo_weight = weight;
    }

    frames used = tick;
    if (between) {
        const float f = a->tick_share;
        a->dangle_blend = (f + static_cast<float>(a->fade_tick & 1)) / 2.0f;
        a->tick_share = 0.0f;
        used = frames_in_use(a->next_frame_a, a->next_frame_b, a->next_fraction);
        build_rotations(a, k, used, false);
        // The crossfade advances by the share of a tick that has passed;
        // node_rot keeps the tick pose.
        if (t < 1.0f && a->memo_rot_valid) {
            const float s = 1.0f - std::pow(1.0f - t, f);
            for (int j = 0; j < n; j++)
                g_rot[j] = blend_rot(g_rot[j], a->node_rot[j], s);
        }
    } else {
        a->dangle_blend = -1.0f;
        a->tick_share = 0.0f;
    }

    const velk_vec3 root = root_motion(k, used);
    spins(a, c);
    if (a->rig_on == 1) {
        rig_pose(a, root);
        if (c && c->dangle.piece_count > 0 && a->dangle_on == 1)
            actor_dangle_step(a, c);
    } else {
        pose_plain(a, k, used, root, code.s);
    }
    a->posed = 1;
    a->posed_clip = clip;
    a->posed_frame = frame_a;
}

void velk_actor_apply_clip(velk_actor *actor, int clip, int frame)
{
    velk_actor_apply_pose(actor, clip, frame, frame, 4096, 0.0f);
}

void velk_actor_node_lights(const velk_actor *a, const velk_light *light, std::int16_t out[][3][3])
{
    if (!a || !light || !out)
        return;
    const int n = nodes_of(a);
    float w[VELK_MESH_NODES][9];
    for (int i = 0; i < n; i++) {
        if (a->posed) {
            const velk_mat4 &r = a->node_rot[i];
            const int parent = a->mesh.nodes[i].parent;
            if (parent >= 0 && parent < i) {
                for (int row = 0; row < 3; row++)
                    for (int col = 0; col < 3; col++)
                        w[i][3 * row + col] = w[parent][3 * row] * r.m[col] + w[parent][3 * row + 1] * r.m[4 + col] +
                                              w[parent][3 * row + 2] * r.m[8 + col];
            } else {
                for (int row = 0; row < 3; row++)
                    for (int col = 0; col < 3; col++)
                        w[i][3 * row + col] = r.m[4 * row + col];
            }
        } else {
            // The rest matrix's rotation: its columns made unit length.
            const velk_mat4 &m = a->mesh.nodes[i].rest;
            for (int col = 0; col < 3; col++) {
                velk_vec3 v = v3(m.m[col], m.m[4 + col], m.m[8 + col]);
                const float len = v3_len(v);
                v = len > 0.0f ? v3_scale(v, 1.0f / len) : v3(col == 0 ? 1.0f : 0.0f, col == 1 ? 1.0f : 0.0f, col == 2 ? 1.0f : 0.0f);
                w[i][col] = v.x;
                w[i][3 + col] = v.y;
                w[i][6 + col] = v.z;
            }
        }
        velk_light_node_matrix(light->l, w[i], out[i]);
    }
    const actor_code code = actor_code_of(a);
    for (int j = 0; j < n; j++) {
        const int x = a->hand_override[j];
        if (!x || x >= n)
            continue;
        const int d = velk_hand_default(code.s, j);
        if (d >= 0 && d < n)
            std::memcpy(out[x], out[d], sizeof out[x]);
    }
}

float velk_actor_ground_drop(velk_actor *a, float offset)
{
    if (!a || a->mesh.node_count <= 0 || a->anim.clip_count < 61)
        return 0.0f;
    const actor_code code = actor_code_of(a);
    std::uint8_t hidden[VELK_MESH_NODES] = {};
    velk_char_hidden_nodes(&a->mesh, code.s, hidden);
    a->placement = mat_identity();
    a->dangle_on = 1;
    velk_actor_apply_pose(a, 60, 0, 1, 4096, 0.0f);
    const velk_mesh &m = a->mesh;
    const int n = nodes_of(a);
    bool seen = false;
    float low = 0.0f;
    auto take = [&](velk_vec3 p) {
        if (!seen || p.y < low)
            low = p.y;
        seen = true;
    };
    if (m.gltf) {
        const int count = velk_mesh_pose_count(&m);
        velk_mat4 *poses = static_cast<velk_mat4 *>(velk_calloc(static_cast<std::size_t>(count > 0 ? count : 1),
                                                               sizeof(velk_mat4)));
        if (poses) {
            std::memcpy(poses, a->node_world, static_cast<std::size_t>(n) * sizeof(velk_mat4));
            velk_mesh_blend_poses(&m, poses);
            for (int i = 0; m.tris && i < m.tri_count; i++) {
                const velk_gltf_face &f = m.tris[i];
                if (f.node < 0 || f.node >= n || hidden[f.node])
                    continue;
                for (int c = 0; c < 3; c++)
                    if (f.corner_pose[c] >= 0 && f.corner_pose[c] < count)
                        take(velk_mesh_corner_point(&m, poses, f.corner_pose[c], f.pos[c][0], f.pos[c][1],
                                                    f.pos[c][2]));
            }
            velk_free(poses);
        }
    } else {
        for (int j = 0; j < n; j++) {
            if (hidden[j] || m.nodes[j].kind != VELK_NODE_MESH)
                continue;
            for (int i = 0; i < m.parts[j].vert_count; i++) {
                const std::uint64_t v = velk_mesh_vert(&m, j, i);
                const float x = static_cast<std::int16_t>(v & 0xFFFF);
                const float y = static_cast<std::int16_t>((v >> 16) & 0xFFFF);
                const float z = static_cast<std::int16_t>((v >> 32) & 0xFFFF);
                take(mat_transform_point(a->node_world[j], v3(x, y, z)));
            }
        }
    }
    a->dangle_on = 0;
    if (!seen)
        return 0.0f;
    const float drop = offset + low * static_cast<float>(velk_char_scale(code.s)) / 4096.0f;
    return drop > 8.0f ? drop : 0.0f;
}
