// A glTF dancer's geometry: shade records, triangles carried by joints, the
// hashed skin blends of smooth skinning and the morph targets' deltas.
#include <cmath>
#include <cstring>
#include <utility>

#include "model/gltf_dancer_local.h"
#include "util/log.h"
#include "util/mem.h"
#include "util/refusal.h"

namespace {

// A power of two, so that a mask can pick the slot, and twice VELK_DANCER_BLENDS, so at least half
// the table stays empty and a search always meets a free slot.
constexpr int HASH_SLOTS = 16384;
// Four words for joints and four for weights, as a vertex has at most four influences.
constexpr int KEY_WORDS = 8;
// Triangles a dancer may have in all (a mesh used by many nodes counts each
// time); checked before anything is sized for them.
constexpr std::int64_t MAX_TRIANGLES = std::int64_t(1) << 21;

// Scratch state for one build. The per-vertex arrays are indexed by the mesh's vertex number; skin
// and skin_index change with each node.
struct geom {
    velk_dancer_work *w;
    velk_mesh *mesh;
    const velk_gltf_skin *skin; // the node's skin, or null when rigid
    // rigid is always a joint number. bone is the same for a rigid vertex, but the joint count
    // plus the blend number for a blended one.
    std::int32_t *bone, *rigid;
    // Per vertex: the transform from the file's position to the rest pose
    // mirrors, so its triangles' front is turned over, as glTF does.
    std::uint8_t *mirrored;
    // In the space of its joint for a rigid vertex, or in the file's mesh space for a blended one;
    // scaled to engine units in both cases.
    float (*pos)[3];
    std::int32_t *table;         // blend number + 1 by hash slot, or null
    std::uint32_t (*keys)[KEY_WORDS];
    // The skin each blend's key was made with: two skins may number the same
    // joints apart, so a key is only equal under the same skin.
    std::int32_t *key_skin;
    std::int32_t skin_index;
    std::int32_t morph_capacity;
};

bool valid_mesh(const velk_gltf *g, int node)
{
    return g->nodes[node].mesh >= 0 && g->nodes[node].mesh < g->mesh_count;
}

// A skinned node is kept only when its skin's joints all belong to the rig.
bool kept(const velk_dancer_work *w, int node)
{
    // A node with a mesh but no valid skin is kept, since it can ride rigidly on a joint. joint_of
    // is -1 for nodes outside the rig, which is what rules out a foreign skin.
    const velk_gltf *g = w->g;
    const int skin = g->nodes[node].skin;
    if (!valid_mesh(g, node) || skin < 0 || skin >= g->skin_count)
        return valid_mesh(g, node);
    for (int j = 0; j < g->skins[skin].joint_count; j++)
        if (w->joint_of[g->skins[skin].joints[j]] < 0)
            return false;
    return true;
}

std::uint32_t key_hash(const std::uint32_t *key)
{
    // The words are mixed in order and the unsigned products wrap by design. The caller cuts the
    // result down to the table's size.
    std::uint32_t h = 2166136261u;
    for (int i = 0; i < KEY_WORDS; i++)
        h = (h ^ key[i]) * 16777619u;
    return h;
}

// The blend of a vertex's influences, found or made; -1 when the vertex
// stays rigid (fewer than two influences, or the table is full).
int blend_of(geom *g, const std::uint16_t *joints, const float *weights)
{
    const velk_gltf_skin *skin = g->skin;
    int sj[4];
    float wt[4];
    int count = 0;
    for (int k = 0; k < 4; k++) {
        // Written as a negated comparison so that NaN is dropped along with weights of 1/256 or
        // less.
        if (!(weights[k] > 1.0f / 256.0f) || joints[k] >= skin->joint_count)
            continue;
        // A joint listed twice is merged into one entry with the summed weight, so it can't pass
        // for two influences.
        int at = 0;
        while (at < count && sj[at] != joints[k])
            at++;
        if (at == count) {
            sj[count] = joints[k];
            wt[count++] = 0.0f;
        }
        wt[at] += weights[k];
    }
    float sum = 0.0f;
    for (int k = 0; k < count; k++)
        sum += wt[k];
    if (count < 2 || !(sum > 0.0f))
        return -1;
    // Sorting by joint makes the key independent of the order in the file, so vertices with the
    // same influences share a blend.
    for (int a = 1; a < count; a++)
        for (int b = a; b > 0 && sj[b] < sj[b - 1]; b--) {
            std::swap(sj[b], sj[b - 1]);
            std::swap(wt[b], wt[b - 1]);
        }
    std::uint32_t key[KEY_WORDS] = {};
    for (int k = 0; k < count; k++) {
        // Weights are brought to a sum of 1, then rounded to 1/1024 for the key only. Joints 7 and
        // 3 at 0.25 and 0.75 give 4, 8, 0, 0, 768, 256, 0, 0; the added 1 keeps joint 0 apart from
        // an unused place. Vertices that round alike share the weights of the first.
        wt[k] /= sum;
        key[k] = static_cast<std::uint32_t>(sj[k] + 1);
        key[4 + k] = static_cast<std::uint32_t>(velk_dancer_round(wt[k] * 1024.0));
    }
    std::uint32_t slot = key_hash(key) & (HASH_SLOTS - 1);
    // Steps on to the next slot on a clash and wraps at the end. Entries are never removed, so the
    // first empty slot proves that the key is new.
    while (g->table[slot]) {
        const int b = g->table[slot] - 1;
        if (g->key_skin[b] == g->skin_index && std::memcmp(g->keys[b], key, sizeof key) == 0)
            return b;
        slot = (slot + 1) & (HASH_SLOTS - 1);
    }
    velk_mesh *mesh = g->mesh;
    if (mesh->blend_count >= VELK_DANCER_BLENDS)
        return -1;
    const int b = mesh->blend_count++;
    g->table[slot] = b + 1;
    std::memcpy(g->keys[b], key, sizeof key);
    g->key_skin[b] = g->skin_index;
    velk_skin_blend *blend = &mesh->blends[b];
    std::memset(blend, 0, sizeof *blend);
    blend->count = count;
    // A blended vertex is stored in engine units (the file's position times
    // the vertex scale), as a rigid one is: the console-exact projection cuts
    // model coordinates to whole numbers, and metres would become zeros. The
    // inverse bind matrix takes it in those units: vs · IBM · (1 / vs).
    const float vs = g->w->vs;
    const float back = vs != 0.0f ? 1.0f / vs : 1.0f;
    for (int k = 0; k < count; k++) {
        // Goes from the skin's own numbering through the node index to the rig's joint number,
        // which is what the mesh uses.
        blend->joints[k] = g->w->joint_of[skin->joints[sj[k]]];
        blend->weights[k] = wt[k];
        blend->inv_bind[k] = mat_mul(mat_mul(mat_scale(vs, vs, vs), velk_dancer_gl_matrix(skin->inverse_bind + 16 * sj[k])),
                                     mat_scale(back, back, back));
    }
    return b;
}

std::uint8_t channel(float v)
{
    // A colour of 1 is stored as 128, leaving room for almost twice that before the clamp at 255.
    const std::int32_t c = velk_dancer_round(v * 128.0);
    return static_cast<std::uint8_t>(c < 0 ? 0 : c > 255 ? 255 : c);
}

std::int16_t unit16(float v)
{
    // A length of 1 is stored as 4096. The clamp comes before the cast, so a large value stays at
    // the limit instead of changing sign.
    const std::int32_t c = velk_dancer_round(v * 4096.0);
    return static_cast<std::int16_t>(c < -32768 ? -32768 : c > 32767 ? 32767 : c);
}

// Per-vertex normals of a primitive without its own: the unnormalised face
// normals of the triangles summed at their corners.
float *face_normals(const velk_gltf_prim *p)
{
    // Unnormalised cross products grow with a triangle's area, so large faces weigh more at shared
    // corners and degenerate ones add nothing. The caller normalises the sums and frees the array.
    float *n = static_cast<float *>(velk_calloc(3 * static_cast<std::size_t>(p->vertex_count > 0 ? p->vertex_count : 1), sizeof(float)));
    if (!n)
        return nullptr;
    for (std::int32_t t = 0; t + 2 < p->index_count; t += 3) {
        const std::int32_t i[3] = {p->indices[t], p->indices[t + 1], p->indices[t + 2]};
        const float *a = p->positions + 3 * i[0], *b = p->positions + 3 * i[1], *c = p->positions + 3 * i[2];
        const velk_vec3 f = v3_cross(v3(b[0] - a[0], b[1] - a[1], b[2] - a[2]), v3(c[0] - a[0], c[1] - a[1], c[2] - a[2]));
        for (int k = 0; k < 3; k++) {
            n[3 * i[k]] += f.x;
            n[3 * i[k] + 1] += f.y;
            n[3 * i[k] + 2] += f.z;
        }
    }
    return n;
}

int add_delta(geom *g, std::int32_t vertex, int morph, velk_vec3 d)
{
    velk_mesh *mesh = g->mesh;
    // Grows the shared list as needed; 0 means no memory. Vertex is the number in the whole mesh,
    // not in the primitive.
    if (!velk_grow(&mesh->morphs, &g->morph_capacity, mesh->morph_delta_count + 1, 1024))
        return 0;
    mesh->morphs[mesh->morph_delta_count++] = velk_morph_delta{vertex, static_cast<std::uint16_t>(morph), d.x, d.y, d.z};
    return 1;
}

struct prim_look {
    const velk_gltf_material *material; // or null
    std::int32_t slot;
    float uf, vf;
};

prim_look look_of(const velk_dancer_work *w, const velk_gltf_prim *p)
{
    // These defaults stand for a primitive without a material or image: slot -1 leaves it
    // untextured. With an image, uf and vf turn coordinates of 0..1 into texels when the sizes are
    // given.
    prim_look l{nullptr, -1, 1.0f, 1.0f};
    if (p->material < 0 || p->material >= w->g->material_count)
        return l;
    l.material = &w->g->materials[p->material];
    const int img = l.material->image;
    const velk_dancer_gltf_opts *o = w->opts;
    if (img < 0 || !o)
        return l;
    l.slot = o->texture_slots ? o->texture_slots[img] : -1;
    l.uf = o->texture_widths ? static_cast<float>(o->texture_widths[img]) : 1.0f;
    l.vf = o->texture_heights ? static_cast<float>(o->texture_heights[img]) : 1.0f;
    return l;
}

// One primitive of a node: its vertices from number v0, then its faces.
int add_prim(geom *g, const velk_mat4 &rel, int host, int first_morph, bool shadow, const velk_gltf_prim *p,
             std::int32_t v0)
{
    velk_dancer_work *w = g->w;
    velk_mesh *mesh = g->mesh;
    const prim_look look = look_of(w, p);
    float *own = nullptr;
    const float *normals = p->normals;
    if (!normals && p->index_count > 0) {
        own = face_normals(p);
        if (!own)
            return 0;
        normals = own;
    }
    const bool skinned = g->skin && p->joints && p->weights;
    const bool smooth = skinned && g->table;
    for (std::int32_t v = 0; v < p->vertex_count; v++) {
        const std::int32_t at = v0 + v;
        // Unskinned vertices, and those whose strongest joint number is out of range, keep this
        // start: the node's transform into its host joint.
        velk_mat4 m = rel;
        int joint = host;
        if (skinned) {
            // A rigid vertex follows its strongest influence alone. The comparison is strict, so
            // equal weights leave the earlier one in place.
            int best = 0;
            for (int k = 1; k < 4; k++)
                if (p->weights[4 * v + k] > p->weights[4 * v + best])
                    best = k;
            const int sj = p->joints[4 * v + best];
            if (sj < g->skin->joint_count) {
                joint = w->joint_of[g->skin->joints[sj]];
                // The inverse bind matrix takes the file's position straight into the joint's
                // space, so the node's own transform is not applied as well.
                m = velk_dancer_gl_matrix(g->skin->inverse_bind + 16 * sj);
            }
        }
        const float *gp = p->positions + 3 * v;
        const velk_vec3 placed = v3_scale(mat_transform_point(m, v3(gp[0], gp[1], gp[2])), w->vs);
        g->bone[at] = joint;
        g->rigid[at] = joint;
        // The vertex passes through both matrices, so the sign of the product tells whether it
        // ends up mirrored: two mirrors cancel out.
        g->mirrored[at] = mat_det3(mesh->nodes[joint].rest) * mat_det3(m) < 0.0;
        g->pos[at][0] = placed.x;
        g->pos[at][1] = placed.y;
        g->pos[at][2] = placed.z;
        const int b = smooth ? blend_of(g, p->joints + 4 * v, p->weights + 4 * v) : -1;
        if (b >= 0) {
            // Numbers from the joint count upwards mean blends: with 20 joints, blend 3 is 23. The
            // position is stored again without the joint transform, because each blend entry
            // applies its own inverse bind matrix.
            g->bone[at] = w->joint_count + b;
            for (int k = 0; k < 3; k++)
                g->pos[at][k] = gp[k] * w->vs;
        }
        velk_vec3 n = v3(0.0f, 0.0f, 0.0f);
        if (normals) {
            // Normals go through the transposed inverse, hence the reading of e by columns. The
            // plain matrix would tilt them off the surface under uneven scale.
            const velk_mat4 inv = mat_inverse_affine(m);
            const float *e = inv.m, *s = normals + 3 * v;
            n = v3(e[0] * s[0] + e[4] * s[1] + e[8] * s[2], e[1] * s[0] + e[5] * s[1] + e[9] * s[2],
                   e[2] * s[0] + e[6] * s[1] + e[10] * s[2]);
        }
        const float len = v3_len(n);
        // A normal of length zero, as at a vertex that no face uses, becomes straight up instead
        // of a division by zero.
        n = len > 0.0f ? v3_scale(n, 1.0f / len) : v3(0.0f, 1.0f, 0.0f);
        std::uint32_t colour = 0;
        for (int k = 0; k < 3; k++) {
            const float base = look.material ? look.material->base_colour[k] : 1.0f;
            const float vc = p->colours ? p->colours[4 * v + k] : 1.0f;
            // Red goes into the lowest byte, green and blue above it. The vertex colour's fourth
            // component is not used.
            colour |= static_cast<std::uint32_t>(channel(base * vc)) << (8 * k);
        }
        // The shade record names the vertex's single joint, even when its position is blended.
        mesh->shades[at] = velk_shade_rec{unit16(n.x), unit16(n.y), unit16(n.z), colour, 0,
                                          static_cast<std::int16_t>(joint)};
        for (int t = 0; first_morph >= 0 && t < p->target_count; t++) {
            if (!p->targets[t])
                continue;
            const float *d = p->targets[t] + 3 * v;
            // Vertices that a target does not move get no record, so the list grows with what
            // really changes.
            if (d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f)
                continue;
            velk_vec3 delta = v3(d[0], d[1], d[2]);
            // A delta is a direction, so it takes no translation. It must be in the same space as
            // the stored position: the joint's for a rigid vertex, the scaled file space for a
            // blended one.
            delta = g->bone[at] < w->joint_count ? v3_scale(mat_transform_dir(m, delta), w->vs) : v3_scale(delta, w->vs);
            if (!add_delta(g, at, first_morph + t, delta)) {
                velk_free(own);
                return 0;
            }
        }
    }
    velk_free(own);
    for (std::int32_t t = 0; t + 2 < p->index_count; t += 3) {
        velk_gltf_face *f = &mesh->tris[mesh->tri_count++];
        std::memset(f, 0, sizeof *f);
        // The glTF winding reversed: corners i0, i2, i1; kept where the
        // vertex's transform mirrors.
        const bool flip = g->mirrored[v0 + p->indices[t]] != 0;
        // Indices 4, 5, 6 become 4, 6, 5, or stay as they are when mirrored. The first corner
        // decides for the whole triangle.
        const std::int32_t corner[3] = {p->indices[t], p->indices[flip ? t + 1 : t + 2],
                                        p->indices[flip ? t + 2 : t + 1]};
        std::uint32_t sum[3] = {};
        for (int c = 0; c < 3; c++) {
            const std::int32_t at = v0 + corner[c];
            f->corner_pose[c] = g->bone[at];
            std::memcpy(f->pos[c], g->pos[at], sizeof f->pos[c]);
            f->shade[c] = at;
            // Without texture coordinates or a slot, u and v keep the zeros from the memset.
            if (p->texcoords && look.slot >= 0) {
                f->u[c] = p->texcoords[2 * corner[c]] * look.uf;
                f->v[c] = p->texcoords[2 * corner[c] + 1] * look.vf;
            }
            for (int k = 0; k < 3; k++)
                sum[k] += (mesh->shades[at].colour >> (8 * k)) & 0xFF;
        }
        // Adding 1 before dividing by 3 rounds to the nearest whole number: a sum of 383 gives
        // 128, and so does 385.
        f->r = static_cast<std::uint8_t>((sum[0] + 1) / 3);
        f->g = static_cast<std::uint8_t>((sum[1] + 1) / 3);
        f->b = static_cast<std::uint8_t>((sum[2] + 1) / 3);
        f->texture_slot = look.slot;
        f->blend = static_cast<std::int8_t>(look.material && look.material->alpha_mode == VELK_GLTF_BLEND ? 0 : -1);
        f->double_sided = look.material ? look.material->double_sided : 0;
        f->skip = shadow ? 1 : 0;
        f->node = g->rigid[v0 + corner[0]];
        // Shadow faces are marked to be skipped and only counted; they don't turn their joint into
        // a mesh node.
        if (shadow)
            mesh->shadow_face_count++;
        else
            mesh->nodes[f->node].kind = VELK_NODE_MESH;
    }
    return 1;
}

// The node's morph numbers: the first one, or -1 (none, or past 128).
int morphs_of(velk_dancer_work *w, velk_mesh *mesh, int node)
{
    const velk_gltf_node *gn = &w->g->nodes[node];
    const velk_gltf_mesh *gm = &w->g->meshes[gn->mesh];
    // Primitives of one mesh share their morph numbers, so the mesh needs as many as its longest
    // target list.
    int n = 0;
    for (int p = 0; p < gm->prim_count; p++)
        if (gm->prims[p].target_count > n)
            n = gm->prims[p].target_count;
    if (n == 0)
        return -1;
    // A node's morphs are taken whole or not at all. With -1 its vertices are still added, but
    // add_prim writes no deltas and build_clip skips its weight channels.
    if (mesh->morph_count + static_cast<std::int64_t>(n) > VELK_MESH_MORPHS) {
        velk_refuse(VELK_LOG_WARN, nullptr, nullptr, 0, "mesh %d's morph targets past %d are left out", gn->mesh,
                    VELK_MESH_MORPHS);
        return -1;
    }
    const int first = mesh->morph_count;
    // A weight set on the node comes before the mesh's own; where neither has one, the morph
    // starts at 0.
    for (int m = 0; m < n; m++)
        mesh->morph_default[first + m] = m < gn->weight_count ? gn->weights[m] : m < gm->weight_count ? gm->weights[m] : 0.0f;
    mesh->morph_count += n;
    return first;
}

const char *add_nodes(geom *g)
{
    velk_dancer_work *w = g->w;
    const velk_gltf *gl = w->g;
    velk_mesh *mesh = g->mesh;
    std::int32_t vertices = 0;
    for (int node = 0; node < gl->node_count; node++) {
        if (!valid_mesh(gl, node))
            continue;
        const velk_gltf_node *gn = &gl->nodes[node];
        if (!kept(w, node)) {
            // A file merged from two rigs: only the first skeleton's meshes move.
            velk_refuse(VELK_LOG_WARN, nullptr, nullptr, 0,
                        "mesh %d's skin is not the rig's: the mesh is left out (bind every mesh to one skeleton)",
                        gn->mesh);
            continue;
        }
        g->skin = gn->skin >= 0 && gn->skin < gl->skin_count ? &gl->skins[gn->skin] : nullptr;
        g->skin_index = gn->skin;
        // Falls back from the node itself to the nearest joint above it, and then to the root, so
        // every mesh has a joint to ride on.
        int host = w->is_joint[node] ? node : w->joint_parent[node];
        host = host >= 0 ? host : w->order[0];
        // Goes from the node's space to the scene and back into the host joint's space, both at
        // rest. If the node is the host, this is in effect the identity.
        const velk_mat4 rel = mat_mul(mat_inverse_affine(velk_dancer_node_world(w, host)), velk_dancer_node_world(w, node));
        const bool shadow = std::strncmp(gn->name, "shadow", 6) == 0;
        const int first_morph = morphs_of(w, mesh, node);
        // Kept for the clip builder, which uses it to send the node's weight channels to the right
        // morph tracks.
        w->first_morph[node] = first_morph;
        const velk_gltf_mesh *gm = &gl->meshes[gn->mesh];
        for (int p = 0; p < gm->prim_count; p++) {
            if (!add_prim(g, rel, w->joint_of[host], first_morph, shadow, &gm->prims[p], vertices))
                return "out of memory";
            // The running total is the next primitive's first vertex number, so a mesh used by two
            // nodes gets two separate sets of vertices.
            vertices += gm->prims[p].vertex_count;
        }
    }
    mesh->vertex_count = vertices;
    mesh->shade_count = vertices;
    return nullptr;
}

} // namespace

const char *velk_dancer_geometry(velk_dancer_work *w, velk_mesh *mesh)
{
    const velk_gltf *gl = w->g;
    // Totals are checked before anything is sized for them.
    std::int64_t vertices = 0, triangles = 0;
    // Must pass over the same nodes as add_nodes, because the arrays below are sized from these
    // totals and filled there without a further check.
    for (int node = 0; node < gl->node_count; node++) {
        if (!valid_mesh(gl, node) || !kept(w, node))
            continue;
        const velk_gltf_mesh *gm = &gl->meshes[gl->nodes[node].mesh];
        for (int p = 0; p < gm->prim_count; p++) {
            vertices += gm->prims[p].vertex_count;
            triangles += gm->prims[p].index_count / 3;
        }
        if (vertices > VELK_DANCER_VERTICES)
            return "more than 65536 vertices";
        if (triangles > MAX_TRIANGLES)
            return "more than 2097152 triangles";
    }
    geom g{};
    g.w = w;
    g.mesh = mesh;
    // At least one entry is asked for, so an empty model doesn't depend on what a request for zero
    // bytes returns.
    const std::size_t nv = static_cast<std::size_t>(vertices > 0 ? vertices : 1);
    mesh->shades = static_cast<velk_shade_rec *>(velk_calloc(nv, sizeof(velk_shade_rec)));
    mesh->shade_capacity = static_cast<std::int32_t>(nv);
    mesh->tris = static_cast<velk_gltf_face *>(velk_calloc(static_cast<std::size_t>(triangles > 0 ? triangles : 1), sizeof(velk_gltf_face)));
    g.bone = static_cast<std::int32_t *>(velk_alloc(nv * sizeof(std::int32_t)));
    g.rigid = static_cast<std::int32_t *>(velk_alloc(nv * sizeof(std::int32_t)));
    g.pos = static_cast<float(*)[3]>(velk_alloc(nv * sizeof(float[3])));
    g.mirrored = static_cast<std::uint8_t *>(velk_alloc(nv));
    bool ok = mesh->shades && mesh->tris && g.bone && g.rigid && g.pos && g.mirrored;
    if (ok && w->opts && w->opts->smooth) {
        // Must start as zeros, since 0 marks an empty slot. The table's presence is also what
        // switches add_prim to blended skinning.
        g.table = static_cast<std::int32_t *>(velk_calloc(HASH_SLOTS, sizeof(std::int32_t)));
        g.keys = static_cast<std::uint32_t(*)[KEY_WORDS]>(velk_alloc(VELK_DANCER_BLENDS * sizeof(std::uint32_t[KEY_WORDS])));
        g.key_skin = static_cast<std::int32_t *>(velk_alloc(VELK_DANCER_BLENDS * sizeof(std::int32_t)));
        mesh->blends = static_cast<velk_skin_blend *>(velk_alloc(VELK_DANCER_BLENDS * sizeof(velk_skin_blend)));
        ok = g.table && g.keys && g.key_skin && mesh->blends;
    }
    const char *why = ok ? add_nodes(&g) : "out of memory";
    // Only the scratch arrays are released here, on success and failure alike. What hangs on the
    // mesh stays with it, and velk_dancer_from_gltf frees it after a refusal.
    velk_free(g.bone);
    velk_free(g.rigid);
    velk_free(g.pos);
    velk_free(g.mirrored);
    velk_free(g.table);
    velk_free(g.keys);
    velk_free(g.key_skin);
    return why;
}
