// Body shadows: a glTF dancer's shadow triangles (or its whole body), or a disc
// dancer's shadow pieces under the nodes its shadow list names, flattened on
// the floor, projected, and drawn as grey polygons subtracted from the picture.
#include "model/shadow.h"

#include <cstring>

#include "codec/le_bytes.h"
#include "model/emit_local.h"
#include "model/scene.h"
#include "util/mem.h"

namespace {

constexpr int SHADOW_GREY = 48;
constexpr int SHADOW_DEPTH = 65504;
constexpr int PIECE_HEADER = 76;
constexpr int PIECE_VERTICES = 256;

velk_mat4 *g_poses; // the shadow's own pose buffer (game thread only)
std::int32_t g_pose_cap;

velk_poly shadow_poly(int count)
{
    velk_poly p;
    std::memset(&p, 0, sizeof p);
    p.count = count;
    for (int i = 0; i < 4; i++) {
        p.r[i] = p.g[i] = p.b[i] = SHADOW_GREY;
        p.depth[i] = SHADOW_DEPTH;
    }
    p.blend = VELK_BLEND_SUB;
    p.two_sided = 1;
    // In the refined depth mode a shadow is depth-tested and written among
    // the refined faces, as the body's own are.
    p.refined = 1;
    return p;
}

// A body point flattened onto the floor along the shadow direction, projected.
velk_proj_point flat_point(const velk_projection *proj, const velk_mat4 &view, velk_vec3 w, float a, float b)
{
    velk_proj_point p{};
    proj->project(proj, view, &p, proj->user, w.x + a * w.y, 0.0f, w.z + b * w.y);
    return p;
}

// Seen from above after flattening: primitives facing down are not drawn.
bool faces_up(const velk_proj_point &p0, const velk_proj_point &p1, const velk_proj_point &p2)
{
    return (p1.x - p0.x) * (p2.y - p0.y) > (p1.y - p0.y) * (p2.x - p0.x);
}

void put(velk_poly *poly, int k, const velk_proj_point &p)
{
    poly->x[k] = p.x;
    poly->y[k] = p.y;
}

void gltf_shadow(velk_gfx *gfx, const velk_scene *scene, const velk_actor *actor, velk_mat4 *poses, const velk_mat4 &view,
                 float a, float b)
{
    const velk_mesh &m = actor->mesh;
    const int pose_count = velk_mesh_pose_count(&m);
    velk_mesh_blend_poses(&m, poses);
    const float (*morph)[3] = actor_morph(actor);
    velk_gfx_dump_tag = 200;
    // A dancer with shadow meshes throws those; otherwise its whole body.
    const int want = m.shadow_face_count > 0 ? 1 : 0;
    for (int i = 0; m.tris && i < m.tri_count; i++) {
        const velk_gltf_face &t = m.tris[i];
        if (t.skip != want)
            continue;
        velk_proj_point p[3];
        bool ok = true;
        for (int c = 0; c < 3 && ok; c++) {
            const int pose = t.corner_pose[c];
            if (pose < 0 || pose >= pose_count) {
                ok = false;
                break;
            }
            velk_vec3 v = v3(t.pos[c][0], t.pos[c][1], t.pos[c][2]);
            const int vi = t.shade[c];
            if (morph && vi >= 0 && vi < m.vertex_count)
                v = v3_add(v, v3(morph[vi][0], morph[vi][1], morph[vi][2]));
            p[c] = flat_point(&scene->main, view, mat_transform_point(poses[pose], v), a, b);
        }
        if (!ok || !faces_up(p[0], p[1], p[2]))
            continue;
        velk_poly poly = shadow_poly(3);
        for (int c = 0; c < 3; c++)
            put(&poly, c, p[c]);
        velk_gfx_submit(gfx, &poly);
    }
}

// A disc dancer's shadow pieces (its kind-4 nodes, in the order their blocks
// lie in the data), each drawn under the body node the shadow list names.
void disc_shadow(velk_gfx *gfx, const velk_scene *scene, const velk_actor *actor, const velk_mat4 *world,
                 const velk_mat4 &view, float a, float b)
{
    const velk_mesh &m = actor->mesh;
    const int n = m.node_count < VELK_MESH_NODES ? m.node_count : VELK_MESH_NODES;
    int pieces[VELK_MESH_NODES];
    int count = 0;
    for (int i = 0; i < n; i++) {
        if (m.nodes[i].kind != VELK_NODE_SHADOW)
            continue;
        int k = count++;
        while (k > 0 && m.nodes[pieces[k - 1]].block > m.nodes[i].block) {
            pieces[k] = pieces[k - 1];
            k--;
        }
        pieces[k] = i;
    }
    const int listed = actor->shadow_node_count < 0 ? 0 : actor->shadow_node_count > VELK_ACTOR_SHADOWS ? VELK_ACTOR_SHADOWS : actor->shadow_node_count;
    const int drawn = count < listed ? count : listed;
    static velk_proj_point points[PIECE_VERTICES];
    for (int i = 0; i < drawn && m.data; i++) {
        const int d = actor->shadow_nodes[i];
        if (d >= n)
            continue;
        const std::uint64_t at = m.nodes[pieces[i]].block;
        if (!velk_fits(m.length, at, PIECE_HEADER))
            continue;
        const std::uint8_t *blk = m.data + at;
        const std::int64_t verts = static_cast<std::int32_t>(velk_le32(blk + 16));
        const std::int64_t tris = velk_le16(blk + 20), quads = velk_le16(blk + 22);
        if (verts < 1 || verts > PIECE_VERTICES ||
            !velk_fits(m.length, at, PIECE_HEADER + 8 * static_cast<std::uint64_t>(verts + tris + quads)))
            continue;
        velk_gfx_dump_tag = 200 + i;
        for (int v = 0; v < verts; v++) {
            const std::uint8_t *p = blk + PIECE_HEADER + 8 * v;
            const velk_vec3 local = v3(velk_le16_signed(p), velk_le16_signed(p + 2), velk_le16_signed(p + 4));
            points[v] = flat_point(&scene->main, view, mat_transform_point(world[d], local), a, b);
        }
        const std::uint8_t *prims = blk + PIECE_HEADER + 8 * verts;
        for (std::int64_t k = 0; k < tris + quads; k++) {
            const std::uint8_t *r = prims + 8 * k;
            const bool quad = k >= tris;
            if (r[1] >= verts || r[2] >= verts || r[3] >= verts || (quad && r[0] >= verts))
                continue;
            if (!faces_up(points[r[1]], points[r[2]], points[r[3]]))
                continue;
            velk_poly poly = shadow_poly(quad ? 4 : 3);
            static const int TRI[3] = {1, 2, 3}, QUAD[4] = {3, 0, 1, 2};
            for (int c = 0; c < poly.count; c++)
                put(&poly, c, points[r[quad ? QUAD[c] : TRI[c]]]);
            velk_gfx_submit(gfx, &poly);
        }
    }
}

} // namespace

void emit_body_shadow(velk_gfx *gfx, const velk_scene *scene, const velk_actor *actor, const velk_mat4 &placement,
                      const velk_mat4 &view, float a, float b)
{
    if (!scene || !actor || !scene->main.project || actor->mesh.node_count <= 0 || (actor->no_shadow & 1))
        return;
    const velk_mesh &m = actor->mesh;
    const int n = m.node_count < VELK_MESH_NODES ? m.node_count : VELK_MESH_NODES;
    const int count = velk_mesh_pose_count(&m);
    if (!velk_grow(&g_poses, &g_pose_cap, count > 0 ? count : 1, 128))
        return;
    const velk_mat4 root = actor->posed ? mat_mul(actor->node_world[0], mat_inverse_affine(m.nodes[0].rest)) : mat_identity();
    for (int i = 0; i < n; i++) {
        const velk_mat4 body = scene->rest_pose ? mat_mul(root, m.nodes[i].rest)
                               : actor->posed   ? actor->node_world[i]
                                                : m.nodes[i].rest;
        g_poses[i] = mat_mul(placement, body);
    }
    if (m.gltf)
        gltf_shadow(gfx, scene, actor, g_poses, view, a, b);
    else
        disc_shadow(gfx, scene, actor, g_poses, view, a, b);
}
