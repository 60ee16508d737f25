// Dangling parts: hair, tails and ribbons that follow the body with a lag. After
// the rig walk each piece's node is re-aimed at a moving point and its subtree re-posed.
#include <cmath>
#include <cstring>

#include "model/actor_local.h"
#include "util/fixed.h"

namespace {

constexpr float PI = 3.14159265358979f;

enum dangle_kind : int { PENDULUM = 1, TAIL = 2, SPRING = 3 };

velk_vec3 axis(const velk_mat4 &m, int c)
{
    return v3(m.m[c], m.m[4 + c], m.m[8 + c]);
}

velk_vec3 origin(const velk_mat4 &m)
{
    return v3(m.m[3], m.m[7], m.m[11]);
}

void set_axis(velk_mat4 *m, int c, velk_vec3 v)
{
    m->m[c] = v.x;
    m->m[4 + c] = v.y;
    m->m[8 + c] = v.z;
}

// 4096ths of a turn of a direction in the floor plane.
float heading_of(velk_vec3 v)
{
    return std::atan2(v.z, v.x) * 2048.0f / PI;
}

velk_vec3 from3(const float *p)
{
    return v3(p[0], p[1], p[2]);
}

void to3(float *p, velk_vec3 v)
{
    p[0] = v.x;
    p[1] = v.y;
    p[2] = v.z;
}

// Re-aims one node (its world matrix N) along a direction with a side hint,
// keeping its axes' lengths and its place, then re-poses its rig subtree.
void dangle_set(velk_actor *a, const velk_mat4 &pinv, velk_mat4 n_world, int node, velk_vec3 direction, velk_vec3 side)
{
    const velk_vec3 n = v3_norm(direction);
    velk_vec3 s = v3_cross(side, n);
    if (v3_len(s) < 1e-6f)
        return;
    s = v3_norm(s);
    const velk_vec3 f = v3_norm(v3_cross(n, s));
    const float lx = v3_len(axis(n_world, 0)), ly = v3_len(axis(n_world, 1)), lz = v3_len(axis(n_world, 2));
    set_axis(&n_world, 0, v3_scale(f, lx));
    set_axis(&n_world, 1, v3_scale(n, ly));
    set_axis(&n_world, 2, v3_scale(s, lz));
    a->node_world[node] = mat_mul(pinv, n_world);
    const int count = a->mesh.node_count < VELK_MESH_NODES ? a->mesh.node_count : VELK_MESH_NODES;
    struct pair {
        int node, parent;
    };
    pair stack[256];
    int top = 0, pops = 0;
    stack[top++] = {a->rig[node][0], node};
    while (top > 0 && pops < 511) {
        const pair p = stack[--top];
        pops++;
        if (p.node < 0 || p.node >= count)
            continue;
        a->node_world[p.node] = mat_mul(a->node_world[p.parent], g_rig_local[p.node]);
        if (top + 2 <= 256) {
            stack[top++] = {a->rig[p.node][1], p.parent};
            stack[top++] = {a->rig[p.node][0], p.node};
        }
    }
}

// The stage's wind as the pieces feel it: a sample of the quarter-wave sine
// by the wind phase, shifted and pushed.
int wind_of(const velk_actor *a, const velk_dangle &d)
{
    if (!a->wind_on || !d.wind)
        return 0;
    const std::int16_t *sine = velk_sin_table();
    const int q = a->wind_phase & 3;
    int v = !(a->wind_phase & 4) ? sine[q * 256] : q == 0 ? 4096 : sine[1024 - q * 256];
    if (a->wind_phase & 8)
        v = -v;
    const int shift = d.wind_shift < 0 ? 0 : d.wind_shift > 31 ? 31 : d.wind_shift;
    return (static_cast<std::int16_t>(v) >> shift) + d.wind_push;
}

} // namespace

void actor_dangle_step(velk_actor *a, const velk_character_rec *c)
{
    const velk_dangle &d = c->dangle;
    const int pieces = d.piece_count < 0 ? 0 : d.piece_count > VELK_ACTOR_DANGLES ? VELK_ACTOR_DANGLES : d.piece_count;
    const int count = a->mesh.node_count < VELK_MESH_NODES ? a->mesh.node_count : VELK_MESH_NODES;
    const velk_mat4 &place = a->placement;
    const velk_mat4 pinv = mat_inverse_affine(place);
    const bool live = a->dangle_live != 0;
    const bool step = !live || a->dangle_step != a->dangle_last_step;
    a->dangle_last_step = a->dangle_step;
    if (step) {
        std::memcpy(a->dangle_aim_prev, a->dangle_aim, sizeof a->dangle_aim);
        std::memcpy(a->dangle_aim_prev_valid, a->dangle_aim_valid, sizeof a->dangle_aim_valid);
    }
    const float wind = static_cast<float>(wind_of(a, d));
    const int ref = d.ref >= 0 && d.ref < count ? d.ref : 0;
    const velk_vec3 h = v3_norm(axis(mat_mul(place, a->node_world[ref]), 2));
    const float heading_now = heading_of(h);
    if (d.kind == SPRING && step && live) {
        // The body turning fast makes a spring piece sway wider.
        const long turn = std::lround(heading_now - a->heading);
        const int t12 = static_cast<int>(((static_cast<unsigned long>(turn) & 0xFFF) ^ 0x800)) - 0x800;
        a->sway = t12 >= -149 && t12 <= 149 ? (a->sway > 0 ? a->sway - 1 : 0) : (a->sway < 6 ? a->sway + 1 : 6);
    }
    const float g = -static_cast<float>(d.tip) / 32.0f;
    const bool clamp = (d.kind == PENDULUM || d.kind == TAIL) && !d.floor_first;
    auto clamped = [&](velk_vec3 p) {
        if (clamp && p.y < 0.0f)
            p.y = 0.0f;
        return p;
    };
    auto takes_part = [&](int n) { return n > 0 && n < count && !a->rig_hidden[n]; };

    for (int k = 0; k < pieces; k++) {
        const int n = d.pieces[k][0];
        if (!takes_part(n))
            continue;
        const velk_mat4 nw = mat_mul(place, a->node_world[n]);
        if (live && !step) {
            // Between steps the last aim is laid on the fresh pose.
            if (a->dangle_aim_valid[k])
                dangle_set(a, pinv, nw, n, from3(a->dangle_aim[k]), from3(a->dangle_aim[k] + 3));
            continue;
        }
        const velk_vec3 base = origin(nw);
        const velk_vec3 y = v3_norm(axis(nw, 1));
        velk_vec3 pos = from3(a->dangle_pos[k]);
        if (!live) {
            to3(a->dangle_pos[k], clamped(v3_add(base, v3_scale(y, g))));
            to3(a->dangle_vel[k], v3(0, 0, 0));
            continue;
        }
        if (d.kind == SPRING) {
            a->dangle_aim_valid[k] = 0;
            velk_vec3 vel = v3_add(from3(a->dangle_vel[k]), v3_scale(v3_sub(v3_add(base, v3_scale(y, g)), pos), 1.0f / 32.0f));
            if (v3_dot(vel, vel) > 1024.0f)
                vel = v3_scale(vel, 32.0f / v3_len(vel));
            pos = v3_add(pos, vel);
            if (pos.y < 0.0f)
                pos.y = 0.0f;
            to3(a->dangle_vel[k], vel);
            to3(a->dangle_pos[k], pos);
            const velk_vec3 dd = v3_sub(v3_sub(pos, base), v3(wind, 0, 0));
            const float sway = static_cast<float>(a->sway * a->sway * 64);
            const velk_vec3 dir = v3(h.x * sway - dd.x, -dd.y, h.z * sway - dd.z);
            if (v3_len(dir) >= 0.001f) {
                const velk_vec3 side = v3_norm(axis(nw, 0));
                if (std::fabs(v3_dot(v3_norm(dir), side)) < 0.7301569f) {
                    dangle_set(a, pinv, nw, n, dir, side);
                    to3(a->dangle_aim[k], dir);
                    to3(a->dangle_aim[k] + 3, side);
                    a->dangle_aim_valid[k] = 1;
                }
            }
            continue;
        }
        if (d.kind != PENDULUM && d.kind != TAIL)
            continue;
        a->dangle_aim_valid[k] = 0;
        if (wind != 0.0f)
            pos.x -= wind;
        if (d.floor_first && pos.y < 0.0f)
            pos.y = 0.0f;
        const int m = d.pieces[k][1];
        if (m >= 0 && m < count) {
            // A plane the piece may not pass: the point is put back onto it.
            const velk_mat4 am = mat_mul(place, a->node_world[m]);
            const velk_vec3 an = v3_norm(axis(am, 2));
            const float plane_step = static_cast<float>(d.pieces[k][2] >= 1 ? d.pieces[k][2] : 1);
            const velk_vec3 p0 = v3_sub(origin(am), v3_scale(an, 4096.0f / plane_step));
            const float e = v3_dot(an, v3_sub(p0, pos));
            if (e < 0.0f)
                pos = v3_add(pos, v3_scale(an, e));
        }
        velk_vec3 t;
        if (d.kind == TAIL) {
            const float turn = std::fabs(heading_of(v3_norm(axis(nw, 2))) - a->heading);
            a->dangle_vel[k][0] = turn;
            t = v3(h.x * turn / 32.0f + (base.x - pos.x) / 2.0f, (base.y - pos.y + 32.0f) / 2.0f,
                   h.z * turn / 32.0f + (base.z - pos.z) / 2.0f);
            if (t.y < 0.0f) {
                t.x *= 2.0f;
                t.z *= 6.0f;
                t.y = 0.0f;
            }
        } else {
            const float up = base.y - pos.y + 32.0f;
            t = v3(base.x - pos.x, up > 0.0f ? up : 0.0f, base.z - pos.z);
        }
        if (v3_len(t) >= 0.001f) {
            const velk_mat4 q = mat_mul(place, a->node_world[n - 1]);
            const float lean = static_cast<float>(d.chain * k + 4);
            const velk_vec3 dir = v3_add(v3_norm(t), v3_scale(v3_norm(axis(q, 1)), lean != 0.0f ? 1.0f / lean : 0.0f));
            const velk_vec3 side = v3_norm(axis(q, 0));
            dangle_set(a, pinv, nw, n, dir, side);
            to3(a->dangle_aim[k], dir);
            to3(a->dangle_aim[k] + 3, side);
            a->dangle_aim_valid[k] = 1;
        }
        const velk_vec3 y2 = v3_norm(axis(mat_mul(place, a->node_world[n]), 1));
        to3(a->dangle_pos[k], clamped(v3_add(base, v3_scale(y2, g))));
    }

    // Between two steps the last two aims are mixed by the pose's place.
    if (live && a->dangle_blend >= 0.0f && a->dangle_blend < 1.0f) {
        const float b = a->dangle_blend;
        for (int k = 0; k < pieces; k++) {
            const int n = d.pieces[k][0];
            if (!takes_part(n) || !a->dangle_aim_prev_valid[k] || !a->dangle_aim_valid[k])
                continue;
            const velk_vec3 dir = v3_add(v3_scale(v3_norm(from3(a->dangle_aim_prev[k])), 1.0f - b),
                                         v3_scale(v3_norm(from3(a->dangle_aim[k])), b));
            const velk_vec3 side = v3_add(v3_scale(from3(a->dangle_aim_prev[k] + 3), 1.0f - b),
                                          v3_scale(from3(a->dangle_aim[k] + 3), b));
            if (v3_len(dir) >= 0.001f && v3_len(side) >= 0.001f)
                dangle_set(a, pinv, mat_mul(place, a->node_world[n]), n, dir, v3_norm(side));
        }
    }
    a->dangle_blend = -1.0f;
    if (!live || (step && d.kind == SPRING))
        a->heading = heading_now;
    a->dangle_live = 1;
}
