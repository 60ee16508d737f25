// Dancers from glTF: the slot vocabulary and its name rules, the rig (joints,
// their order and rest pose) and the 84 clips baked at 30 frames a second.
#include "model/gltf_dancer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "model/gltf_dancer_local.h"
#include "util/log.h"
#include "util/mem.h"
#include "util/refusal.h"

namespace {

// A slot without an animation plays this: one frame of the rest pose.
const velk_gltf_anim EMPTY_ANIM = [] {
    // Every slot without an animation points at this one record, so build_clips bakes it once and
    // copies it for the others. With no channels and a duration of zero, shape_of gives it a
    // single key.
    velk_gltf_anim a{};
    a.frames = 1;
    a.rate = 1;
    return a;
}();

// This is 4096 / (2 * pi): a quarter turn of 1.5708 radians comes out as 1024.
constexpr double TURN_UNITS = 651.8986; // 4096ths of a turn a radian
constexpr int MAX_KEYS = 65536;          // a clip never has more frames than this
// The most values all 84 baked clips may hold (256 MiB); a model asking more
// is refused rather than allowed to exhaust the memory.
constexpr std::int64_t MAX_CLIP_VALUES = std::int64_t(1) << 26;

// Gives back 0 so that a caller can report and return in one statement. The sentence is copied,
// cut to the buffer if need be, so it may come from memory that is about to go.
int fail(char *message, std::size_t size, const char *sentence)
{
    if (message && size)
        std::snprintf(message, size, "%s", sentence);
    return 0;
}

// A node's local matrix: at rest, or with its animated parts sampled.
velk_mat4 gl_local(const velk_dancer_work *w, int node)
{
    const velk_gltf_node *n = &w->g->nodes[node];
    // The channel table is filled only by build_clip, so it may be read only while w->anim is set.
    // With w->anim null every call answers for the rest pose, which rest_pose and build rely on.
    const std::int32_t *ch = w->anim ? w->chan[node] : nullptr;
    if (!ch || (ch[VELK_GLTF_TRANSLATION] < 0 && ch[VELK_GLTF_ROTATION] < 0 && ch[VELK_GLTF_SCALE] < 0))
        return velk_dancer_gl_matrix(n->matrix);
    // The rest values are loaded first and only the animated parts are overwritten, so a node with
    // just a rotation channel keeps its own translation and scale. The array order must match the
    // channel paths, since p indexes both.
    float t[3], q[4], s[3];
    std::memcpy(t, n->translation, sizeof t);
    std::memcpy(q, n->rotation, sizeof q);
    std::memcpy(s, n->scale, sizeof s);
    float *parts[3] = {t, q, s};
    for (int p = 0; p < 3; p++)
        if (ch[p] >= 0)
            velk_gltf_sample(&w->anim->channels[ch[p]], parts[p], w->time);
    float m[16];
    velk_gltf_trs_matrix(m, t, q, s);
    return velk_dancer_gl_matrix(m);
}

// Local matrices from `node` up to (not including) `stop`, multiplied from
// the top down; at most `limit` nodes.
velk_mat4 chain(const velk_dancer_work *w, int node, int stop, int limit)
{
    // Each parent is multiplied on the left, so a point goes through the node's own matrix first
    // and the topmost one last. A stop of -1 is never met, and the walk then runs to the top of
    // the scene.
    velk_mat4 m = mat_identity();
    for (int steps = 0; node >= 0 && node != stop && steps < limit; steps++) {
        m = mat_mul(gl_local(w, node), m);
        node = w->g->nodes[node].parent;
    }
    return m;
}

// A joint's transform relative to its joint parent (at the sampling time).
velk_mat4 joint_rel(const velk_dancer_work *w, int node)
{
    // Plain nodes between two joints are folded into the lower joint's transform, so their
    // animation is not lost. For the root the joint parent is -1, so the nodes above it are folded
    // in as well.
    if (node < 0)
        return mat_identity();
    return chain(w, node, w->joint_parent[node], 64);
}

// A matrix taken apart as translation, then rotation about z, y and x, then scale. A mirror shows
// as a negative first scale, because angles alone can't express it.
struct split_parts {
    double t[3], scale[3], angle[3]; // angles in 4096ths of a turn, unwrapped
};

// Matrices are row major here: the translation stands in the fourth column, and each of the first
// three columns is an axis whose length is the scale. A column of length zero is replaced by its
// unit axis, so that no division by zero reaches the angles.
split_parts split(const velk_mat4 &m)
{
    split_parts out{};
    velk_vec3 c[3];
    for (int k = 0; k < 3; k++) {
        out.t[k] = m.m[4 * k + 3];
        c[k] = v3(m.m[k], m.m[4 + k], m.m[8 + k]);
        out.scale[k] = v3_len(c[k]);
        if (out.scale[k] > 0.0)
            c[k] = v3_scale(c[k], static_cast<float>(1.0 / out.scale[k]));
        else
            c[k] = v3(k == 0, k == 1, k == 2);
    }
    // A negative determinant means the axes are mirrored. Turning over the first axis leaves a
    // proper rotation: for diag(-1, 1, 1) the scale becomes (-1, 1, 1) and all the angles are 0.
    if (v3_dot(c[0], v3_cross(c[1], c[2])) < 0.0f) {
        out.scale[0] = -out.scale[0];
        c[0] = v3_scale(c[0], -1.0f);
    }
    // For a rotation Rz * Ry * Rx the first column ends in -sin(ry). The clamp keeps rounding,
    // such as 1.0000001, from taking asin out of its domain and giving NaN.
    const double ry = std::asin(std::fmax(-1.0, std::fmin(1.0, -static_cast<double>(c[0].z))));
    double rx, rz;
    // Near a quarter turn about y, from about 89.74 degrees, the x and z turns act about the same
    // axis and the usual terms all shrink towards 0. The other branch then sets x to 0 and reads
    // the whole turn from the second column as z.
    if (std::fabs(std::sin(ry)) < 0.99999) {
        rx = std::atan2(c[1].z, c[2].z);
        rz = std::atan2(c[0].y, c[0].x);
    } else {
        rz = std::atan2(-c[1].x, c[1].y);
        rx = 0.0;
    }
    out.angle[0] = rx * TURN_UNITS;
    out.angle[1] = ry * TURN_UNITS;
    out.angle[2] = rz * TURN_UNITS;
    return out;
}

// Brings an angle into -2048..2047 by adding half a turn, masking and taking it off again: 3072
// gives 5120 & 4095 = 1024, then -1024. Exactly 2048 becomes -2048.
std::int16_t wrap12(double angle)
{
    return static_cast<std::int16_t>(((velk_dancer_round(angle) + 2048) & 4095) - 2048);
}

// Takes the angles unrounded, so the float matrices keep precision that the whole numbers in the
// node records lose.
velk_mat4 rotation(const split_parts &p)
{
    return mat_rotate_ps1(static_cast<float>(p.angle[0]), static_cast<float>(p.angle[1]), static_cast<float>(p.angle[2]));
}

// Numbers the joints depth first from the root, children in node order.
const char *order_joints(velk_dancer_work *w, int root)
{
    // One block holds two tables of n entries, first child and next sibling, so there is a single
    // allocation to check and free. -1 ends a list in both.
    const int n = w->g->node_count;
    std::int32_t *first = static_cast<std::int32_t *>(velk_alloc(sizeof(std::int32_t) * 2 * static_cast<std::size_t>(n)));
    if (!first)
        return "out of memory";
    std::int32_t *next = first + n;
    for (int i = 0; i < n; i++)
        first[i] = next[i] = -1;
    // Children lists in increasing node index: built from the highest down.
    for (int i = n - 1; i >= 0; i--)
        if (w->is_joint[i] && w->joint_parent[i] >= 0) {
            // Each joint is put at the head of its parent's list, so going downwards leaves the
            // lowest index first: children 5 and then 3 of one parent are later visited as 3, 5.
            next[i] = first[w->joint_parent[i]];
            first[w->joint_parent[i]] = i;
        }
    const char *why = nullptr;
    // A walk through first child and next sibling, no stack needed beyond
    // the way back up through joint parents.
    int j = root;
    // A joint is numbered when it is first reached, so a parent's number is lower than its
    // children's. rest_pose needs this, as it reads the parent's finished matrix.
    while (j >= 0 && !why) {
        // Tested before the write, so exactly 128 joints pass and a 129th is refused before
        // w->order is overrun.
        if (w->joint_count == VELK_DANCER_JOINTS) {
            why = "more than 128 joints";
            break;
        }
        // The two tables are inverses: joint_of goes from node index to joint number, order from
        // joint number to node index. Nodes that are never reached keep the -1 set by find_rig.
        w->joint_of[j] = w->joint_count;
        w->order[w->joint_count++] = j;
        if (first[j] >= 0) {
            j = first[j];
            continue;
        }
        // Climbs until a joint has a sibling left, or stops at the root, whose own sibling is not
        // followed. With root 0, children 1 and 4, and 2 under 1, the visits are 0, 1, 2, 4; after
        // 4 the climb ends at 0 and j becomes -1.
        while (j >= 0 && j != root && next[j] < 0)
            j = w->joint_parent[j];
        j = j >= 0 && j != root ? next[j] : -1;
    }
    velk_free(first);
    return why;
}

// Rest pose of every joint into the mesh's nodes, locals and rest matrices.
void rest_pose(velk_dancer_work *w, velk_mesh *mesh)
{
    // Must run with w->anim null, so that joint_rel gives the rest pose, and after w->s and w->vs
    // are set. Each joint is stored twice: as rounded whole numbers in the node and as an
    // unrounded float matrix in locals.
    for (int n = 0; n < w->joint_count; n++) {
        const split_parts p = split(joint_rel(w, w->order[n]));
        velk_mesh_node *node = &mesh->nodes[n];
        for (int k = 0; k < 3; k++)
            node->rot[k] = wrap12(p.angle[k]);
        velk_mat4 local;
        if (n == 0) {
            // The root's offset is measured outside its own scale, so it takes the plain unit
            // w->s, and its scale is fixed at 4096, which is 1. With s = 100 and a root scale of
            // 0.01, a root height of 0.9 becomes 90.
            for (int k = 0; k < 3; k++) {
                node->scale[k] = 4096;
                node->trans[k] = velk_dancer_round(p.t[k] * w->s);
            }
            local = mat_mul(mat_translate(static_cast<float>(p.t[0] * w->s), static_cast<float>(p.t[1] * w->s),
                                          static_cast<float>(p.t[2] * w->s)),
                            rotation(p));
        } else {
            // Offsets below the root lie inside the root's scale, which has been moved into w->vs.
            // With s = 100 and f = 0.01, vs is 1, so a child offset of 50 file units stays 50.
            for (int k = 0; k < 3; k++) {
                node->scale[k] = velk_dancer_round(p.scale[k] * 4096.0);
                node->trans[k] = velk_dancer_round(p.t[k] * w->vs);
            }
            local = mat_mul(mat_mul(mat_translate(static_cast<float>(p.t[0] * w->vs), static_cast<float>(p.t[1] * w->vs),
                                                  static_cast<float>(p.t[2] * w->vs)),
                                    rotation(p)),
                            mat_scale(static_cast<float>(p.scale[0]), static_cast<float>(p.scale[1]),
                                      static_cast<float>(p.scale[2])));
        }
        mesh->locals[n] = local;
        // A parent has a lower number than its child, so its rest matrix is already complete here.
        node->rest = n == 0 ? local : mat_mul(mesh->nodes[node->parent].rest, local);
    }
}

// The size of a baked clip: each track holds exactly keys values, so the clip's pool needs tracks
// * keys of them.
struct clip_shape {
    std::int32_t keys;
    bool trs, morph;
    std::int64_t tracks;
};

// Used both to total the memory beforehand and to size the pool in build_clip, so the two always
// agree. It reads w->first_morph, so the geometry must have been built first.
clip_shape shape_of(const velk_dancer_work *w, const velk_mesh *mesh, const velk_gltf_anim *a)
{
    clip_shape c{};
    const double speed = a->rate >= 1 && a->rate <= 255 ? a->rate : 1;
    // One key stands for speed frames of 1/30 second. A duration of 2 seconds gives 60 + 1 = 61
    // keys at speed 1 and 31 at speed 2. The 0.001 saves a last key that float rounding puts just
    // below a whole number.
    const double keys = std::floor(static_cast<double>(a->duration) * 30.0 / speed + 0.001);
    // The negated test also catches NaN, so a bad or negative duration gives one key. The upper
    // bound is tested before the cast, which would be undefined for a value out of range.
    c.keys = !(keys >= 0.0) ? 1 : keys >= MAX_KEYS ? MAX_KEYS : static_cast<std::int32_t>(keys) + 1;
    const int root = w->order[0];
    for (int i = 0; i < a->channel_count; i++) {
        const velk_gltf_channel *ch = &a->channels[i];
        const int x = ch->node;
        // Extra tracks are needed only when a joint below the root, or a plain node hanging under
        // some joint, moves or scales. Translation of the root, and of nodes above it, already
        // goes into the three root channels.
        if ((ch->path == VELK_GLTF_TRANSLATION || ch->path == VELK_GLTF_SCALE) && x != root &&
            (w->is_joint[x] || w->joint_parent[x] >= 0))
            c.trs = true;
        if (ch->path == VELK_GLTF_WEIGHTS && mesh->morph_count > 0 && w->first_morph[x] >= 0)
            c.morph = true;
    }
    // Three root translation tracks and three angles a joint are always there; movement adds six a
    // joint. With 20 joints, movement and 5 morphs this is 3 + 60 + 120 + 5 = 188 tracks, or 11468
    // values at 61 keys.
    c.tracks = 3 + 3 * static_cast<std::int64_t>(w->joint_count) + (c.trs ? 6 * w->joint_count : 0) +
               (c.morph ? mesh->morph_count : 0);
    return c;
}

// Adds whole turns to v until it lies within half a turn of prev. From 2000 to -2000 the
// difference is 4000, one turn is added and the result is 2096, a step of 96 instead of -4000. An
// exact half turn goes upwards from either side. The sums are 64-bit and the result is clamped to
// 32.
std::int32_t nearest_turn(std::int64_t v, std::int64_t prev)
{
    const std::int64_t diff = prev - v;
    const std::int64_t turns = diff >= 0 ? (diff + 2048) / 4096 : -((-diff + 2047) / 4096);
    const std::int64_t out = v + 4096 * turns;
    return static_cast<std::int32_t>(out > INT32_MAX ? INT32_MAX : out < INT32_MIN ? INT32_MIN : out);
}

// Bakes animation a into clip c (zeroed); 0 when memory runs out.
int build_clip(velk_dancer_work *w, const velk_mesh *mesh, velk_anim_clip *c, const velk_gltf_anim *a)
{
    // Fills the header, allocates and divides the pool, then samples the rig key by key. On
    // failure the arrays made so far stay in c, for velk_dancer_from_gltf to release through
    // velk_anim_free.
    const int joints = w->joint_count;
    const clip_shape sh = shape_of(w, mesh, a);
    // The stated frame count wins over the duration. It is the clip's length in frames and is
    // separate from the number of keys, which shape_of takes from the duration and the speed.
    const std::int32_t frames = a->frames > 0 ? a->frames : velk_dancer_round(static_cast<double>(a->duration) * 30.0);
    c->frames = static_cast<std::uint16_t>(frames < 1 ? 1 : frames > 65535 ? 65535 : frames);
    c->speed = static_cast<std::uint8_t>(a->rate >= 1 && a->rate <= 255 ? a->rate : 1);
    c->node_count = static_cast<std::uint8_t>(joints);
    for (int n = 0; n < joints; n++)
        c->node_ids[n] = static_cast<std::uint8_t>(n);
    c->flag2 = a->hold > 0;
    c->no_wrap = a->no_wrap > 0;
    c->wrap = static_cast<std::uint16_t>(a->phase < 0 ? 0 : a->phase > 65535 ? 65535 : a->phase);
    // The first entry counts itself: 3 sync values give 4, followed by the values in entries 1 to
    // 3. The cap of 16 leaves room for 15 values; later ones are dropped.
    c->list[0] = static_cast<std::int16_t>(a->sync_count + 1 < 16 ? a->sync_count + 1 : 16);
    for (int i = 0; i + 1 < c->list[0]; i++)
        c->list[1 + i] = a->sync[i];
    for (int e = 0; e < a->event_count && c->event_count < VELK_ANIM_EVENTS; e++) {
        velk_anim_event *ev = &c->events[c->event_count++];
        ev->kind = a->events[e][0];
        ev->frame = a->events[e][1];
        ev->arg = a->events[e][2];
    }
    const std::int32_t keys = sh.keys;
    c->channel_count = 3 + 3 * joints;
    c->channels = static_cast<velk_anim_channel *>(velk_calloc(static_cast<std::size_t>(c->channel_count), sizeof(velk_anim_channel)));
    c->pool = static_cast<std::int32_t *>(velk_alloc(static_cast<std::size_t>(sh.tracks * keys) * sizeof(std::int32_t)));
    if (sh.trs)
        c->trs = static_cast<velk_anim_track *>(velk_calloc(6 * static_cast<std::size_t>(joints), sizeof(velk_anim_track)));
    if (sh.morph) {
        c->extra = static_cast<velk_anim_track *>(velk_calloc(static_cast<std::size_t>(mesh->morph_count), sizeof(velk_anim_track)));
        c->extra_count = mesh->morph_count;
    }
    if (!c->channels || !c->pool || (sh.trs && !c->trs) || (sh.morph && !c->extra))
        return 0;
    // The pool is handed out in the order angles and root channels, movement, morphs. The three
    // loops must take exactly sh.tracks pieces of keys values each, or the last tracks would run
    // past the pool.
    std::int32_t *next = c->pool;
    for (int i = 0; i < c->channel_count; i++, next += keys)
        c->channels[i] = velk_anim_channel{0, next, keys};
    for (int i = 0; sh.trs && i < 6 * joints; i++, next += keys)
        c->trs[i] = velk_anim_track{next, keys};
    for (int i = 0; sh.morph && i < c->extra_count; i++, next += keys)
        c->extra[i] = velk_anim_track{next, keys};

    // The table is shared by all clips, so entries of the clip baked before must be cleared, or
    // its channel numbers would be read against this animation.
    const int nodes = w->g->node_count;
    for (int i = 0; i < nodes; i++)
        for (int p = 0; p < 4; p++)
            w->chan[i][p] = -1;
    // If two channels drive the same part of the same node, the later one is used.
    for (int i = 0; i < a->channel_count; i++)
        w->chan[a->channels[i].node][a->channels[i].path] = i;
    // From here until it is set back to null, gl_local samples this animation at w->time instead
    // of giving the rest pose. The channel table must be ready before this.
    w->anim = a;
    for (std::int32_t k = 0; k < keys; k++) {
        // Key k stands at k * speed frames: at speed 2, key 10 is frame 20, or 0.667 seconds.
        w->time = static_cast<float>(c->speed * static_cast<double>(k) / 30.0);
        if (sh.morph) {
            // Every morph gets its default first, so morphs that this animation leaves alone still
            // hold a value at each key. A weight of 1 is stored as 4096.
            for (int m = 0; m < c->extra_count; m++)
                c->extra[m].values[k] = velk_dancer_round(mesh->morph_default[m] * 4096.0);
            for (int i = 0; i < nodes; i++) {
                const int ch = w->chan[i][VELK_GLTF_WEIGHTS];
                // The sampler writes all of a channel's components into the local array below, so
                // a channel wider than that array is skipped.
                if (ch < 0 || w->first_morph[i] < 0 || a->channels[ch].components > VELK_MESH_MORPHS)
                    continue;
                float weights[VELK_MESH_MORPHS];
                velk_gltf_sample(&a->channels[ch], weights, w->time);
                for (int m = 0; m < a->channels[ch].components && w->first_morph[i] + m < c->extra_count; m++)
                    c->extra[w->first_morph[i] + m].values[k] = velk_dancer_round(weights[m] * 4096.0);
            }
        }
        for (int n = 0; n < joints; n++) {
            const split_parts p = split(joint_rel(w, w->order[n]));
            if (n == 0) {
                // The root's translation is kept in steps of 16 engine units, unlike the movement
                // tracks: a height of 800 is stored as 50.
                for (int j = 0; j < 3; j++)
                    c->channels[j].values[k] = velk_dancer_round(p.t[j] * w->s / 16.0);
                // The root's movement tracks hold its rest offset and a scale of 1 at every key,
                // because its motion is already in channels 0 to 2.
                for (int j = 0; sh.trs && j < 3; j++) {
                    c->trs[j].values[k] = mesh->nodes[0].trans[j];
                    c->trs[3 + j].values[k] = 4096;
                }
            } else if (sh.trs) {
                // A joint has six tracks in a row, translation and then scale: the y scale of
                // joint 2 is track 12 + 3 + 1 = 16.
                for (int j = 0; j < 3; j++) {
                    c->trs[6 * n + j].values[k] = velk_dancer_round(p.t[j] * w->vs);
                    c->trs[6 * n + 3 + j].values[k] = velk_dancer_round(p.scale[j] * 4096.0);
                }
            }
            for (int j = 0; j < 3; j++) {
                // The angles follow the three root channels: joint 2's y angle is channel 3 + 6 +
                // 1 = 10.
                std::int32_t *v = c->channels[3 + 3 * n + j].values;
                const std::int32_t raw = velk_dancer_round(p.angle[j]);
                // Follows on from the key before, so the stored angles may grow past a full turn
                // but don't jump where the measured angle wraps. This needs the keys baked in
                // rising order.
                v[k] = k == 0 ? raw : nearest_turn(raw, v[k - 1]);
            }
        }
    }
    // Puts the rig back at rest, so that later calls don't read an animation that is no longer
    // current.
    w->anim = nullptr;
    for (int i = 0; i < c->channel_count; i++) {
        const std::int32_t v = c->channels[i].values[0];
        c->channels[i].initial = static_cast<std::int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
    return 1;
}

// A deep copy of a baked clip (slots that play the same animation).
int copy_clip(velk_anim_clip *dst, const velk_anim_clip *src, std::int64_t values)
{
    *dst = *src;
    // The struct copy above left dst with the source's pointers. They are cleared before anything
    // can fail, or releasing both clips after a failure would free the same arrays twice.
    dst->channels = nullptr;
    dst->trs = nullptr;
    dst->extra = nullptr;
    dst->pool = static_cast<std::int32_t *>(velk_alloc(static_cast<std::size_t>(values) * sizeof(std::int32_t)));
    dst->channels = static_cast<velk_anim_channel *>(velk_alloc(static_cast<std::size_t>(src->channel_count) * sizeof(velk_anim_channel)));
    const std::size_t trs = src->trs ? 6 * static_cast<std::size_t>(src->node_count) : 0;
    if (trs)
        dst->trs = static_cast<velk_anim_track *>(velk_alloc(trs * sizeof(velk_anim_track)));
    if (src->extra)
        dst->extra = static_cast<velk_anim_track *>(velk_alloc(static_cast<std::size_t>(src->extra_count) * sizeof(velk_anim_track)));
    if (!dst->pool || !dst->channels || (trs && !dst->trs) || (src->extra && !dst->extra))
        return 0;
    std::memcpy(dst->pool, src->pool, static_cast<std::size_t>(values) * sizeof(std::int32_t));
    for (int i = 0; i < src->channel_count; i++) {
        dst->channels[i] = src->channels[i];
        // A track keeps its offset into the pool, not its address: one that began 122 values into
        // the source's pool begins 122 values into the new one.
        dst->channels[i].values = dst->pool + (src->channels[i].values - src->pool);
    }
    for (std::size_t i = 0; i < trs; i++)
        dst->trs[i] = velk_anim_track{dst->pool + (src->trs[i].values - src->pool), src->trs[i].count};
    for (int i = 0; src->extra && i < src->extra_count; i++)
        dst->extra[i] = velk_anim_track{dst->pool + (src->extra[i].values - src->pool), src->extra[i].count};
    return 1;
}

const char *build_clips(velk_dancer_work *w, const velk_mesh *mesh, velk_anim *anim)
{
    // The caller's choices are copied, since velk_dancer_gltf_slots completes the table in place
    // and the options are read only.
    std::int32_t slots[VELK_CLIP_SLOTS];
    for (int i = 0; i < VELK_CLIP_SLOTS; i++)
        slots[i] = w->opts ? w->opts->slots[i] : -1;
    velk_dancer_gltf_slots(w->g, slots);
    const velk_gltf_anim *source[VELK_CLIP_SLOTS];
    std::int64_t total = 0;
    for (int i = 0; i < VELK_CLIP_SLOTS; i++) {
        // An index outside the model's animations falls back to the rest pose instead of reading
        // past the array.
        source[i] = slots[i] >= 0 && slots[i] < w->g->anim_count ? &w->g->anims[slots[i]] : &EMPTY_ANIM;
        const clip_shape sh = shape_of(w, mesh, source[i]);
        // Repeated animations are counted each time, because every slot gets its own pool. The
        // whole sum is checked before the first clip is allocated.
        total += sh.tracks * sh.keys;
        if (total > MAX_CLIP_VALUES)
            return "the clips are too long to bake";
    }
    for (int i = 0; i < VELK_CLIP_SLOTS; i++) {
        // The slot is counted before it is built, so that a half-built clip is already part of the
        // count if memory runs out.
        anim->clip_count++;
        int same = -1;
        // Equal pointers mean the same animation, and so the same shape. Copying the earliest such
        // slot saves sampling the whole rig again.
        for (int p = 0; p < i && same < 0; p++)
            if (source[p] == source[i])
                same = p;
        const clip_shape sh = shape_of(w, mesh, source[i]);
        const int ok = same >= 0 ? copy_clip(&anim->clips[i], &anim->clips[same], sh.tracks * sh.keys)
                                 : build_clip(w, mesh, &anim->clips[i], source[i]);
        if (!ok)
            return "out of memory";
    }
    return nullptr;
}

// Marks the joints that move some vertex: those a skinned vertex weighs, and
// the joint a mesh without a skin rides on.
void mark_used(const velk_dancer_work *w, std::uint8_t *used)
{
    const velk_gltf *g = w->g;
    for (int i = 0; i < g->node_count; i++) {
        const velk_gltf_node *n = &g->nodes[i];
        if (n->mesh < 0 || n->mesh >= g->mesh_count)
            continue;
        const velk_gltf_skin *skin = n->skin >= 0 && n->skin < g->skin_count ? &g->skins[n->skin] : nullptr;
        const velk_gltf_mesh *m = &g->meshes[n->mesh];
        for (int p = 0; p < m->prim_count; p++) {
            const velk_gltf_prim *pr = &m->prims[p];
            if (!skin || !pr->joints) {
                // A primitive without skin data follows the node itself if that is a joint, else
                // the nearest joint above. With no joint above, nothing is marked.
                const int host = w->is_joint[i] ? i : w->joint_parent[i];
                if (host >= 0 && pr->vertex_count > 0)
                    used[host] = 1;
                continue;
            }
            for (std::int64_t k = 0; k < 4 * static_cast<std::int64_t>(pr->vertex_count); k++)
                if (pr->weights[k] > 0.0f && pr->joints[k] < skin->joint_count)
                    used[skin->joints[pr->joints[k]]] = 1;
        }
    }
}

// Of several root joints, the one whose joints move the vertices: a root
// that moves none (an extra bone an exporter adds beside the skeleton) is
// read as a child of it, which changes nothing drawn. Null, or the refusal
// naming the roots and what to do.
const char *one_root(velk_dancer_work *w, int *root)
{
    const velk_gltf *g = w->g;
    const int n = g->node_count;
    // Bit 1 marks a joint that moves vertices, bit 2 a root with such a joint at or below it.
    std::uint8_t *used = static_cast<std::uint8_t *>(velk_calloc(static_cast<std::size_t>(n), 1));
    if (!used)
        return "out of memory";
    mark_used(w, used);
    // A used joint makes its root used.
    for (int i = 0; i < n; i++) {
        if (!w->is_joint[i] || !used[i])
            continue;
        int top = i;
        for (int steps = 0; w->joint_parent[top] >= 0 && steps < n; steps++)
            top = w->joint_parent[top];
        used[top] |= 2;
    }
    int moving = 0, mover = -1;
    bool neutral = false;
    std::string names;
    for (int i = 0; i < n; i++) {
        if (!w->is_joint[i] || w->joint_parent[i] >= 0)
            continue;
        if (used[i] & 2) {
            moving++;
            mover = i;
        }
        neutral = neutral || std::strcmp(g->nodes[i].name, "neutral_bone") == 0;
        // The list stops growing once it has reached 120 characters, which keeps a model with many
        // roots from filling the message with names.
        if (names.size() < 120)
            names += std::string(names.empty() ? "" : ", ") + (g->nodes[i].name[0] ? g->nodes[i].name : "(no name)");
    }
    if (moving == 1) {
        for (int i = 0; i < n; i++)
            if (w->is_joint[i] && w->joint_parent[i] < 0 && i != mover) {
                // Only joint_parent changes. order_joints runs afterwards and so numbers these
                // roots as children of the chosen one.
                w->joint_parent[i] = mover;
                velk_refuse(VELK_LOG_INFO, nullptr, nullptr, 0,
                            "joint %s is a second root joint that moves no vertex: the rig is read with %s as its "
                            "root",
                            g->nodes[i].name[0] ? g->nodes[i].name : "(no name)",
                            g->nodes[mover].name[0] ? g->nodes[mover].name : "(no name)");
            }
        *root = mover;
    }
    velk_free(used);
    // No moving root, or two and more, leaves no clear choice, so both cases end in the refusal
    // below.
    if (moving == 1)
        return nullptr;
    const char *fix =
        neutral ? "Blender adds neutral_bone for the vertices no bone weighs: give every vertex a weight (Weight "
                  "Paint: Weights > Assign Automatic From Bones, or Normalize All), and export again"
                : "parent the root bones to one bone (one armature, one root), and export again";
    // The text is built in the work record, not in a local buffer, because the returned pointer is
    // read after this function has ended.
    std::snprintf(w->why, sizeof w->why, "the joints have more than one root (%s): %s", names.c_str(), fix);
    return w->why;
}

// The rig: which nodes are joints, their joint parents and the one root.
const char *find_rig(velk_dancer_work *w, int *root)
{
    const velk_gltf *g = w->g;
    // The first node with both a valid mesh and a valid skin decides the rig. If there is none,
    // every node counts as a joint, so that a model of rigid parts can still move.
    int rig = -1;
    for (int i = 0; i < g->node_count && rig < 0; i++)
        if (g->nodes[i].mesh >= 0 && g->nodes[i].mesh < g->mesh_count && g->nodes[i].skin >= 0 &&
            g->nodes[i].skin < g->skin_count)
            rig = g->nodes[i].skin;
    for (int i = 0; i < g->node_count; i++)
        w->is_joint[i] = rig < 0;
    for (int j = 0; rig >= 0 && j < g->skins[rig].joint_count; j++)
        w->is_joint[g->skins[rig].joints[j]] = 1;
    int roots = 0;
    for (int i = 0; i < g->node_count; i++) {
        // Worked out for plain nodes too: the geometry and shape_of use it to find the joint such
        // a node hangs from.
        int p = g->nodes[i].parent;
        while (p >= 0 && !w->is_joint[p])
            p = g->nodes[p].parent;
        w->joint_parent[i] = p;
        w->joint_of[i] = -1;
        w->first_morph[i] = -1;
        if (w->is_joint[i] && p < 0) {
            roots++;
            *root = i;
        }
    }
    if (roots == 0)
        return "no root joint";
    return roots > 1 ? one_root(w, root) : nullptr;
}

// True when `name` holds "head" in any case.
bool names_head(const char *name)
{
    // Tries each starting position, so "Bip_Head" matches, but so does "Forehead".
    for (const char *p = name; *p; p++)
        if (strncasecmp(p, "head", 4) == 0)
            return true;
    return false;
}

// The head joint: the one the data file names; else the first joint whose
// name holds "head"; else the highest joint at rest (glTF's y is up). Its
// parent joint serves as the chest.
void pick_head(const velk_dancer_work *w, velk_mesh *mesh)
{
    const char *named = w->opts ? w->opts->head_joint : nullptr;
    int head = -1, by_name = -1, highest = 0;
    float top = 0.0f;
    for (int n = 0; n < w->joint_count; n++) {
        const char *name = w->g->nodes[w->order[n]].name;
        if (named && named[0] && std::strcmp(name, named) == 0 && head < 0)
            head = n;
        if (by_name < 0 && names_head(name))
            by_name = n;
        // Element 7 is the y translation of a row-major matrix. The first joint always sets the
        // mark, so a model lying wholly below zero still gets a highest joint.
        const float y = velk_dancer_node_world(w, w->order[n]).m[7];
        if (n == 0 || y > top) {
            top = y;
            highest = n;
        }
    }
    if (head < 0)
        head = by_name >= 0 ? by_name : highest;
    // head_node is a joint number, head_source the node index in the file. A head without a parent
    // serves as its own chest.
    mesh->head_node = head;
    mesh->head_source = w->order[head];
    mesh->chest_node = mesh->nodes[head].parent >= 0 ? mesh->nodes[head].parent : head;
}

const char *build(velk_dancer_work *w, velk_mesh *mesh, velk_anim *anim)
{
    // The steps depend on each other: numbering needs the rig, the rest pose needs the numbering
    // and the scale, the geometry needs the rest matrices, and the clips need the morph numbers
    // that the geometry hands out.
    int root = -1;
    const char *why = find_rig(w, &root);
    if (!why)
        why = order_joints(w, root);
    if (why)
        return why;
    const int joints = w->joint_count;
    mesh->locals = static_cast<velk_mat4 *>(velk_alloc(static_cast<std::size_t>(joints) * sizeof(velk_mat4)));
    if (!mesh->locals)
        return "out of memory";
    mesh->node_count = joints;
    int root_tail = -1;
    for (int n = 0; n < joints; n++) {
        velk_mesh_node *node = &mesh->nodes[n];
        node->index = n;
        const int jp = w->joint_parent[w->order[n]];
        // Parents are stored as joint numbers, not node indices. The parent was numbered earlier,
        // so its entry is already filled.
        node->parent = jp >= 0 ? w->joint_of[jp] : -1;
        node->next = node->child = node->next_root = node->link = -1;
        velk_mesh_link_node(mesh->nodes, n, &root_tail);
        mesh->order[n] = n;
    }
    mesh->order_count = joints;
    mesh->gltf = 1;
    mesh->scale = 1.0f;
    velk_mesh_generation++;
    // The root's uniform scale (a centimetre model's 0.01) moves into the
    // vertices and the joint offsets; the root itself keeps scale 1.
    const double det = mat_det3(joint_rel(w, root));
    w->f = std::fabs(det) > 1e-12 ? static_cast<float>(std::cbrt(std::fabs(det))) : 1.0f;
    w->vs = w->s * w->f;
    rest_pose(w, mesh);
    pick_head(w, mesh);
    why = velk_dancer_geometry(w, mesh);
    if (why)
        return why;
    if (mesh->vertex_count > VELK_DANCER_VERTICES)
        return "more than 65536 vertices";
    return build_clips(w, mesh, anim);
}

} // namespace

// glTF stores matrices by column, the engine by row, so this transposes: the translation in
// elements 12, 13 and 14 lands in 3, 7 and 11.
velk_mat4 velk_dancer_gl_matrix(const float *m)
{
    velk_mat4 out;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            out.m[4 * r + c] = m[4 * c + r];
    return out;
}

// Reads the nodes' own matrices and so gives the rest pose even while a clip is being baked.
velk_mat4 velk_dancer_node_world(const velk_dancer_work *w, int node)
{
    velk_mat4 m = mat_identity();
    for (int steps = 0; node >= 0 && steps < 256; steps++) {
        m = mat_mul(velk_dancer_gl_matrix(w->g->nodes[node].matrix), m);
        node = w->g->nodes[node].parent;
    }
    return m;
}

std::int32_t velk_dancer_round(double v)
{
    // NaN and values beyond 32 bits are dealt with before the cast, which would be undefined for
    // them. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (std::isnan(v))
        return 0;
    const double r = std::round(v);
    return r >= 2147483647.0 ? INT32_MAX : r <= -2147483648.0 ? INT32_MIN : static_cast<std::int32_t>(r);
}

int velk_dancer_from_gltf(velk_mesh *mesh, velk_anim *anim, const velk_gltf *gltf, const velk_dancer_gltf_opts *opts,
                          char *message, std::size_t message_size)
{
    if (!mesh || !anim)
        return fail(message, message_size, "out of memory");
    // Whatever the records held is overwritten, not freed, so they must not own anything on entry.
    // Zeroing comes before the first refusal that could leave them half filled.
    std::memset(mesh, 0, sizeof *mesh);
    std::memset(anim, 0, sizeof *anim);
    if (!gltf || gltf->node_count <= 0 || !gltf->nodes)
        return fail(message, message_size, "no nodes");
    velk_dancer_work w{};
    w.g = gltf;
    w.opts = opts;
    w.s = opts && opts->scale > 0.0f ? opts->scale : 1.0f;
    const std::size_t n = static_cast<std::size_t>(gltf->node_count);
    w.is_joint = static_cast<std::uint8_t *>(velk_calloc(n, 1));
    w.joint_parent = static_cast<std::int32_t *>(velk_alloc(n * sizeof(std::int32_t)));
    w.joint_of = static_cast<std::int32_t *>(velk_alloc(n * sizeof(std::int32_t)));
    w.first_morph = static_cast<std::int32_t *>(velk_alloc(n * sizeof(std::int32_t)));
    w.chan = static_cast<std::int32_t(*)[4]>(velk_alloc(n * sizeof(std::int32_t[4])));
    const char *why = w.is_joint && w.joint_parent && w.joint_of && w.first_morph && w.chan ? build(&w, mesh, anim)
                                                                                            : "out of memory";
    velk_free(w.is_joint);
    velk_free(w.joint_parent);
    velk_free(w.joint_of);
    velk_free(w.first_morph);
    velk_free(w.chan);
    if (!why)
        return 1;
    // A refusal can come at any stage, so both records are released whole. The message is copied
    // while w still exists, as why may point into it.
    velk_mesh_free(mesh);
    velk_anim_free(anim);
    return fail(message, message_size, why);
}

void velk_dancer_gltf_slots(const velk_gltf *gltf, std::int32_t *slots)
{
    if (!slots)
        return;
    std::int32_t named[VELK_CLIP_SLOTS];
    for (int s = 0; s < VELK_CLIP_SLOTS; s++)
        named[s] = -1;
    const int anims = gltf ? gltf->anim_count : 0;
    for (int a = 0; a < anims; a++) {
        // The first animation in file order wins a slot that several names lead to.
        const int s = velk_dancer_clip_slot(gltf->anims[a].name);
        if (s >= 0 && named[s] < 0)
            named[s] = a;
    }
    for (int s = 0; s < VELK_CLIP_SLOTS; s++)
        if (slots[s] < 0)
            slots[s] = named[s];
    // The last resort is the wait slot's animation, then the model's first, then -1 for a model
    // without any.
    const std::int32_t fallback = slots[VELK_CLIP_WAIT] >= 0 ? slots[VELK_CLIP_WAIT] : anims > 0 ? 0 : -1;
    // Goes upwards, so that slots[s - 1] is already complete when a variant borrows from it, even
    // if that slot was itself filled by a fallback. The label of slot 0 must not be a variant's.
    for (int s = 0; s < VELK_CLIP_SLOTS; s++) {
        if (slots[s] >= 0)
            continue;
        const char *label = velk_dancer_clip_label(s);
        const std::size_t len = std::strlen(label);
        const bool alt = len >= 5 && std::strcmp(label + len - 4, "_alt") == 0;
        const bool second = std::strncmp(label, "DOWN", 4) == 0 && label[len - 1] == 'b';
        slots[s] = (alt || second) && slots[s - 1] >= 0 ? slots[s - 1] : fallback;
    }
}
