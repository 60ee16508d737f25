// GPU mesh records: a disc mesh's faces converted once into face records of
// the renderer's GPU mesh pool (kept in a cache of 16 meshes a renderer
// epoch), and each frame the node blocks and one sort depth a face.
#include "model/gpu_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/scene_local.h"
#include "util/mem.h"

namespace {

constexpr int GPU_CACHE = 16;
// Bounds the ids and origins copied into a cache entry; velk_gpu_mesh_emit turns down a binding
// with more slots before it is stored.
constexpr int BINDING_SLOTS = 64;

// A model-space corner and the node whose pose moves it. The narrow fields lose nothing, because
// fill_record has already refused coordinates that are not whole 16-bit numbers.
struct depth_point {
    std::int16_t x, y, z, node;
};

// Indices a and b point into the entry's points; frame() sorts the face by the depths of these two
// points, less the bias.
struct face_depth {
    std::uint32_t a, b;
    std::int16_t node;
    std::uint8_t bias, zero;
};

// One mesh under one texture binding. The binding is stored by value, so a caller's
// velk_face_texmap need not outlive the call; the mesh is matched by pointer only. The entry owns
// points and depths.
struct gpu_entry {
    const velk_mesh *mesh;
    std::uint32_t flags;
    std::int32_t default_id, slot_count, slot1, slot2;
    std::int32_t ids[BINDING_SLOTS];
    velk_tex_origin origins[BINDING_SLOTS];
    std::uint8_t has_ids, has_origins;
    // Frame number of the last use. An entry serves one emit a frame, so a mesh drawn twice in a
    // frame takes two entries, each with its own node blocks.
    std::int32_t frame;
    std::int32_t id; // 0: the mesh cannot be a GPU mesh
    std::int32_t nodes;
    depth_point *points;
    std::int32_t point_count;
    face_depth *depths;
    std::int32_t depth_count;
    // Set when at least one face has a non-zero blend in its descriptor; frame() then computes
    // real sort depths even with a depth buffer.
    std::uint8_t semi;
    std::uint8_t used;
};

// Entries are not evicted singly: they stay, including those that failed to build, until
// velk_gpu_mesh_sync frees them all.
gpu_entry g_cache[GPU_CACHE];
// The renderer, mesh generation and mesh epoch that the cached ids belong to; a change in one of
// them makes the whole cache stale.
struct {
    velk_gfx *gfx;
    std::uint32_t generation;
    std::int32_t epoch;
    std::uint8_t set;
} g_owner;

// Zeroing also clears used, which returns the slot to the pool, and gives binding_keep the blank
// entry it relies on. The GPU mesh is not released here; velk_gpu_mesh_sync resets the renderer's
// meshes afterwards.
void entry_free(gpu_entry *e)
{
    velk_free(e->points);
    velk_free(e->depths);
    std::memset(e, 0, sizeof *e);
}

// Compares by value, with a null texmap counting as all zeros. The slot counts are compared before
// the loop, so the loop stays within the stored arrays.
int binding_equal(const gpu_entry *e, const velk_face_texmap *t)
{
    std::uint32_t flags = t ? t->flags : 0;
    int slots = t ? t->slot_count : 0;
    if (e->flags != flags || e->default_id != (t ? t->default_id : 0) || e->slot_count != slots ||
        e->slot1 != (t ? t->slot1_id : 0) || e->slot2 != (t ? t->slot2_id : 0))
        return 0;
    if (e->has_ids != (t && t->ids) || e->has_origins != (t && t->origins))
        return 0;
    for (int i = 0; i < slots; i++) {
        if (e->has_ids && e->ids[i] != t->ids[i])
            return 0;
        if (e->has_origins && (e->origins[i].u != t->origins[i].u || e->origins[i].v != t->origins[i].v))
            return 0;
    }
    return 1;
}

// Expects a zeroed entry: for a null texmap it writes nothing, and the zeros left behind are what
// binding_equal matches against null.
void binding_keep(gpu_entry *e, const velk_face_texmap *t)
{
    if (!t)
        return;
    e->flags = t->flags;
    e->default_id = t->default_id;
    e->slot_count = t->slot_count;
    e->slot1 = t->slot1_id;
    e->slot2 = t->slot2_id;
    e->has_ids = t->ids != nullptr;
    e->has_origins = t->origins != nullptr;
    for (int i = 0; i < t->slot_count && i < BINDING_SLOTS; i++) {
        if (t->ids)
            e->ids[i] = t->ids[i];
        if (t->origins)
            e->origins[i] = t->origins[i];
    }
}

struct face_list {
    velk_mesh_face *faces;
    std::int32_t count, cap;
    std::uint8_t failed;
};

// Callback of the velk_mesh_faces walk. Once growing the list fails, later faces are dropped too,
// and records_of rejects the whole list rather than use a partial one.
void collect(const velk_mesh_face *f, void *user)
{
    face_list *l = static_cast<face_list *>(user);
    if (l->failed || !velk_grow(&l->faces, &l->cap, l->count + 1, 512)) {
        l->failed = 1;
        return;
    }
    l->faces[l->count++] = *f;
}

// The CPU path's order: from the last face to the first, a companion record
// and the face after it kept together in list order.
int walk_order(const face_list *l, std::int32_t *order)
{
    int n = 0;
    for (int i = l->count - 1; i >= 0;) {
        // A companion is moved ahead of the face that follows it in the list. For companion values
        // 0, 1, 0, 0 the order is 3, 1, 2, 0: faces 1 and 2 stay in list order while the rest run
        // backwards. The test i > 0 keeps i - 1 in range.
        if (i > 0 && l->faces[i].companion == 0 && l->faces[i - 1].companion == 1) {
            order[n++] = i - 1;
            order[n++] = i;
            i -= 2;
        } else {
            order[n++] = i--;
        }
    }
    return n;
}

// True when v survives a cast to a 16-bit integer unchanged; NaN fails the first comparison.
bool whole16(float v) { return v == std::floor(v) && v >= -32768.0f && v <= 32767.0f; }
// Puts lo in the low half and hi in the high half. The mask stops a negative lo from spilling its
// sign bits upwards: pack(-1, 2) is 0x0002FFFF.
std::int32_t pack(std::int32_t lo, std::int32_t hi)
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(lo) & 0xFFFF) | static_cast<std::uint32_t>(hi) << 16);
}

bool node_of(const velk_mesh *m, int n) { return n >= 0 && n < m->node_count; }

// An actor face whose depth is one unit nearer (the console's raised decals).
bool biased(const velk_mesh_face *f, const velk_face_texmap *t)
{
    // Without a texmap the face counts as an actor's, as it does when the stage flag is clear.
    bool actor = !(t && (t->flags & VELK_TEXMAP_STAGE));
    return actor && f->companion == 0 && (f->slot == 0x9c || f->slot == 0x9e || f->slot == 0xa4 || f->slot == 0xa6);
}

// One face's record and descriptor; false when the face cannot be drawn on the GPU.
bool fill_record(const velk_mesh *m, const velk_face_texmap *t, const velk_mesh_face *f, velk_mesh_rec *r,
                 velk_gfx_mesh_desc *d)
{
    int n = f->corners;
    if ((n != 3 && n != 4) || (f->flags & 1) || !node_of(m, f->node))
        return false;
    // build() reads model, vertex and corner_node at these two corners, so they must lie within
    // the face.
    for (int k = 0; k < 2; k++)
        if (f->depth_corners[k] < 0 || f->depth_corners[k] >= n)
            return false;
    std::memset(r, 0, sizeof *r);
    bool lit = f->colour_mode == VELK_FACE_LIT;
    std::int32_t base[4], lnode[4], nrm[4][3];
    for (int c = 0; c < n; c++) {
        // The casts and packing below rely on these checks. One corner out of range rejects the
        // face, and through records_of the whole mesh.
        if (!node_of(m, f->corner_node[c]) || !whole16(f->model[c][0]) || !whole16(f->model[c][1]) ||
            !whole16(f->model[c][2]))
            return false;
        if (f->textured && (!whole16(f->u[c]) || !whole16(f->v[c])))
            return false;
        if (lit) {
            velk_mesh_shade_raw(m, f->shade[c], nrm[c]);
            int sq = velk_mesh_shade_sqr(m, f->shade[c]);
            int ln = velk_mesh_shade_node(m, f->shade[c]);
            // A shade node above 127 names no node of its own, so the corner is lit by the face's
            // node.
            if (ln > 127)
                ln = f->node;
            for (int k = 0; k < 3; k++)
                if (nrm[c][k] < -32768 || nrm[c][k] > 32767)
                    return false;
            if (sq > 4 || !node_of(m, ln))
                return false;
            lnode[c] = ln;
            // The base word has the colour in its low 24 bits and sq in the top byte: colour
            // 0x808080 with sq 2 gives 0x02808080.
            base[c] = static_cast<std::int32_t>((velk_mesh_shade_colour(m, f->shade[c]) & 0xFFFFFF) |
                                                static_cast<std::uint32_t>(sq) << 24);
        } else {
            // An unlit face gets zero normals and its flat colour at every corner; shade is not
            // read.
            nrm[c][0] = nrm[c][1] = nrm[c][2] = 0;
            lnode[c] = f->node;
            base[c] = f->colour[0] | f->colour[1] << 8 | f->colour[2] << 16;
        }
    }
    if (f->textured && (f->palette_row < 0 || f->palette_row >= 32768))
        return false;
    // A quad's corners go round as the renderer draws them (the model lists
    // them top left, top right, bottom left, bottom right); a triangle
    // repeats corner 0.
    static const int RING[4] = {0, 1, 3, 2};
    for (int c = 0; c < 4; c++) {
        int s = n == 4 ? RING[c] : c < n ? c : 0;
        std::int32_t *w = r->w;
        // Words 0 to 7 hold positions with their nodes, 8 to 15 normals with light nodes, 16 to 19
        // base colours and 20 to 23 texture coordinates. Words 24 to 27 stay zero from the memset.
        w[2 * c] = pack(static_cast<std::int32_t>(f->model[s][0]), static_cast<std::int32_t>(f->model[s][1]));
        w[2 * c + 1] = pack(static_cast<std::int32_t>(f->model[s][2]), f->corner_node[s]);
        w[8 + 2 * c] = pack(nrm[s][0], nrm[s][1]);
        w[8 + 2 * c + 1] = pack(nrm[s][2], lnode[s]);
        w[16 + c] = base[s];
        w[20 + c] = f->textured ? pack(static_cast<std::int32_t>(f->u[s]), static_cast<std::int32_t>(f->v[s])) : 0;
    }
    std::uint8_t flags = 0;
    if (f->double_sided)
        flags |= VELK_MVTX_DOUBLE;
    if (lit)
        flags |= VELK_MVTX_LIT;
    if (biased(f, t))
        flags |= VELK_MVTX_BIAS;
    if (f->textured)
        flags |= VELK_MVTX_SHADED;
    // These flags tell whether corners differ from corner 0 in shade record or in colour, and are
    // set for untextured lit faces only. The colour test masks off the top byte, so a difference
    // in sq alone does not count.
    if (!f->textured && lit) {
        for (int c = 1; c < n; c++) {
            if (f->shade[c] != f->shade[0])
                flags |= VELK_MVTX_REC_VARY;
            if ((base[c] & 0xFFFFFF) != (base[0] & 0xFFFFFF))
                flags |= VELK_MVTX_BASE_VARY;
        }
    }
    r->w[28] = pack(f->node, f->textured ? f->palette_row : 0);
    // The corner count takes the low byte and the flags the byte above it.
    r->w[29] = n | flags << 8;
    bool actor = !(t && (t->flags & VELK_TEXMAP_STAGE));
    d->texture = f->textured && f->texture_id > 0 ? static_cast<std::uint32_t>(f->texture_id) : 0;
    // Zero means different things on the two sides: a face's blend 0 becomes VELK_BLEND_HALF, 1 to
    // 3 pass through, and other values become 0, which build() does not count towards semi.
    d->blend = static_cast<std::uint8_t>(f->blend == 0 ? VELK_BLEND_HALF : f->blend >= 1 && f->blend <= 3 ? f->blend : 0);
    d->corners = static_cast<std::uint8_t>(n);
    d->refined = actor ? 1 : 0;
    d->zero = 0;
    return true;
}

// The faces of a mesh under a binding with their records and descriptors in
// the CPU path's walk order; false when the walk failed or a face cannot be
// drawn on the GPU (the arrays are then freed).
struct mesh_records {
    face_list list;
    std::int32_t *order;
    // Equals list.count on success, since walk_order places each face exactly once.
    int count;
    velk_mesh_rec *recs;
    velk_gfx_mesh_desc *descs;
};

// Frees whatever r still holds; a caller that wants to keep an array must null its pointer in r
// first, as velk_gpu_mesh_records does.
void records_free(mesh_records *r)
{
    velk_free(r->list.faces);
    velk_free(r->order);
    velk_free(r->recs);
    velk_free(r->descs);
    std::memset(r, 0, sizeof *r);
}

bool records_of(const velk_mesh *mesh, const velk_face_texmap *t, mesh_records *r)
{
    std::memset(r, 0, sizeof *r);
    // frame() keeps its node blocks and matrices in arrays of 128, so this limit must not rise
    // without them.
    if (mesh->node_count > 128 || mesh->gltf)
        return false;
    velk_mesh_faces(mesh, nullptr, t, nullptr, collect, &r->list);
    std::size_t n = static_cast<std::size_t>(r->list.count);
    r->order = static_cast<std::int32_t *>(velk_alloc(n * 4));
    r->recs = static_cast<velk_mesh_rec *>(velk_alloc(n * sizeof(velk_mesh_rec)));
    r->descs = static_cast<velk_gfx_mesh_desc *>(velk_alloc(n * sizeof(velk_gfx_mesh_desc)));
    bool ok = !r->list.failed && n > 0 && r->order && r->recs && r->descs;
    if (ok)
        r->count = walk_order(&r->list, r->order);
    // Stops at the first face that cannot be converted, so a mesh goes to the GPU whole or not at
    // all.
    for (int i = 0; ok && i < r->count; i++)
        ok = fill_record(mesh, t, &r->list.faces[r->order[i]], &r->recs[i], &r->descs[i]);
    if (!ok)
        records_free(r);
    return ok;
}

// Builds an entry's records and depth points and makes its GPU mesh.
void build(velk_gfx *gfx, gpu_entry *e, const velk_mesh *mesh, const velk_face_texmap *t)
{
    // The id stays 0 if any step below fails. The entry remains in the cache as a remembered
    // refusal, which saves converting the same mesh again every frame.
    e->id = 0;
    mesh_records r;
    if (!records_of(mesh, t, &r))
        return;
    int n = r.count;
    e->depths = static_cast<face_depth *>(velk_alloc(static_cast<std::size_t>(n) * sizeof(face_depth)));
    // Two points a face is the worst case, reached when no point is shared.
    e->points = static_cast<depth_point *>(velk_alloc(static_cast<std::size_t>(n) * 2 * sizeof(depth_point)));
    // The point last made for each vertex number, shared by the faces that name it.
    std::int32_t vmax = 0;
    // vmax ends one above the highest vertex number, or at 0 if none is valid; the table takes one
    // element more, so it is never empty.
    for (int i = 0; i < r.list.count; i++)
        for (int c = 0; c < r.list.faces[i].corners && c < 4; c++)
            vmax = std::max(vmax, r.list.faces[i].vertex[c] + 1);
    std::int32_t *last = static_cast<std::int32_t *>(velk_alloc(static_cast<std::size_t>(vmax + 1) * 4));
    bool ok = e->depths && e->points && last;
    if (last)
        std::fill(last, last + vmax + 1, -1);
    for (int i = 0; ok && i < n; i++) {
        const velk_mesh_face *f = &r.list.faces[r.order[i]];
        if (r.descs[i].blend != 0)
            e->semi = 1;
        std::uint32_t pts[2];
        for (int k = 0; k < 2; k++) {
            int c = f->depth_corners[k];
            int v = f->vertex[c];
            depth_point p = {static_cast<std::int16_t>(f->model[c][0]), static_cast<std::int16_t>(f->model[c][1]),
                             static_cast<std::int16_t>(f->model[c][2]), static_cast<std::int16_t>(f->corner_node[c])};
            // A point is reused only under the same node, because another pose would move the same
            // vertex elsewhere. On a mismatch the new point replaces the old in last. Negative
            // vertex numbers always get a point of their own.
            if (v >= 0 && last[v] >= 0 && e->points[last[v]].node == p.node) {
                pts[k] = static_cast<std::uint32_t>(last[v]);
                continue;
            }
            e->points[e->point_count] = p;
            if (v >= 0)
                last[v] = e->point_count;
            pts[k] = static_cast<std::uint32_t>(e->point_count++);
        }
        e->depths[e->depth_count++] = {pts[0], pts[1], static_cast<std::int16_t>(f->node),
                                       static_cast<std::uint8_t>(biased(f, t) ? 1 : 0), 0};
    }
    if (ok) {
        e->nodes = mesh->node_count;
        // Records and depths were both filled in walk order, so index i names the same face in
        // each; frame() depends on this when it sends face indices.
        e->id = velk_gfx_mesh_create(gfx, r.recs, r.descs, n, mesh->node_count);
    }
    velk_free(last);
    records_free(&r);
    // Without a GPU mesh the depth data has no use, so only the empty entry with id 0 is kept.
    if (e->id == 0) {
        velk_free(e->points);
        velk_free(e->depths);
        e->points = nullptr;
        e->depths = nullptr;
        e->point_count = e->depth_count = 0;
    }
}

// The integer view matrix of a pose (the console-exact projection's form).
void imatrix(const velk_projection *proj, const velk_mat4 &pose, velk_proj_imatrix *out)
{
    if (proj->to_imatrix)
        proj->to_imatrix(pose, out);
    else
        std::memset(out, 0, sizeof *out);
}

// This frame of a GPU mesh: nodes and mesh parameters, then every face not
// on a hidden node with its sort depth and refined flag.
void frame(velk_gfx *gfx, const gpu_entry *e, const velk_mat4 *poses, const velk_projection *proj,
           const velk_light *light, const std::int16_t (*node_lights)[3][3], int depth_offset,
           const velk_gpu_emit_opts *o, bool stage_mode)
{
    int nodes = e->nodes;
    bool exact = proj->kind == VELK_PROJECTION_ORIGINAL;
    bool lit = light && node_lights;
    velk_gfx_mesh_node rec[128];
    velk_proj_imatrix im[128];
    std::memset(rec, 0, sizeof rec);
    for (int i = 0; i < nodes; i++) {
        velk_gfx_mesh_node *r = &rec[i];
        if (exact) {
            // The integer matrices are kept in im as well as sent, so the sort depths below come
            // from the same rounded transform as the drawing.
            imatrix(proj, poses[i], &im[i]);
            std::memcpy(r->m, im[i].m, sizeof r->m);
        } else {
            std::memcpy(r->m, poses[i].m, sizeof r->m);
        }
        if (lit) {
            std::memcpy(r->light, node_lights[i], sizeof r->light);
            r->cue = o && o->cue ? o->cue[i] : 0;
        }
        r->hidden = o && o->hidden ? (o->hidden[i] & 1) : 0;
    }
    velk_gfx_mesh_params p;
    velk_gpu_mesh_params(proj, &p);
    p.lit = lit ? 1 : 0;
    p.model = o ? o->lighting_model : 0;
    if (light) {
        std::memcpy(p.lcm, light->lcm, sizeof p.lcm);
        std::memcpy(p.bk, light->bk, sizeof p.bk);
    }
    velk_gfx_mesh_frame(gfx, e->id, &p, rec);

    // The screen depth of each point, then of each face.
    std::int32_t *z = static_cast<std::int32_t *>(velk_alloc(static_cast<std::size_t>(std::max(e->point_count, 1)) * 4));
    // The sizes are at least one element, so that an empty count does not ask for zero bytes and
    // look like a failed allocation.
    std::uint32_t *idx = static_cast<std::uint32_t *>(velk_alloc(static_cast<std::size_t>(std::max(e->depth_count, 1)) * 4));
    float *depth = static_cast<float *>(velk_alloc(static_cast<std::size_t>(std::max(e->depth_count, 1)) * 4));
    std::uint8_t *flag = static_cast<std::uint8_t *>(velk_alloc(static_cast<std::size_t>(std::max(e->depth_count, 1))));
    if (!z || !idx || !depth || !flag) {
        velk_free(z);
        velk_free(idx);
        velk_free(depth);
        velk_free(flag);
        return;
    }
    // With a depth buffer and no blended faces the order of faces does not matter to the result,
    // so the point transforms are skipped and all points count as depth 0.
    bool zero = velk_gfx_depth_mode(gfx) == VELK_DEPTH_BUFFER && !e->semi;
    for (int i = 0; i < e->point_count; i++) {
        const depth_point &q = e->points[i];
        if (zero) {
            z[i] = 0;
        } else if (exact) {
            z[i] = velk_projection_sz_im(&im[q.node], q.x, q.y, q.z);
        } else {
            const float *m = poses[q.node].m;
            // Poses are stored row by row here: the third row, m[8] to m[11], gives the view-space
            // z.
            float vz = m[8] * q.x + m[9] * q.y + m[10] * q.z + m[11];
            z[i] = velk_projection_sz_view(proj, vz);
        }
    }
    // Refine groups: the nearest face of each, so that its faces sort as one block.
    float nearest[128];
    bool refine = stage_mode && o && o->refine_groups > 0 && o->refine_group;
    // Depth per step of s, equal to the 4 * 341 / 4096 used in the second pass; dividing by it
    // turns a depth difference back into whole steps.
    const float UNIT = 0.3330078f;
    // A negative result means the node belongs to no group, which is also the answer when refining
    // is off or the node is above 127.
    auto group = [&](int node) { return refine && node <= 127 ? o->refine_group[node] : -1; };
    auto hidden = [&](int node) { return o && o->hidden && (o->hidden[node] & 1); };
    if (refine) {
        // Real depths here are never below 0, so -1 marks a group in which no visible face has
        // been seen yet.
        for (int g = 0; g < 128; g++)
            nearest[g] = -1.0f;
        // Faces of hidden nodes are not drawn and place no group, as on the CPU path.
        for (int i = 0; i < e->depth_count; i++) {
            const face_depth &d = e->depths[i];
            if (group(d.node) < 0 || hidden(d.node))
                continue;
            // Half the sum is the mean of the two points, and a further quarter makes the shift 3.
            // Depths 800 and 816 with offset 10 give 202 + 10 = 212, or about 70.6 in units of v.
            int s = depth_offset + ((z[d.a] + z[d.b]) >> 3);
            float v = s < 1 ? 0.0f : static_cast<float>(s) * UNIT;
            float &m = nearest[group(d.node)];
            if (m < 0.0f || v < m)
                m = v;
        }
    }
    int n = 0;
    for (int i = 0; i < e->depth_count; i++) {
        const face_depth &d = e->depths[i];
        if (hidden(d.node))
            continue;
        // The bias brings a face one step nearer. It is set on actor faces only, so in stage mode
        // it is 0 and this s agrees with the first pass.
        int s = (stage_mode ? depth_offset : 0) - d.bias + ((z[d.a] + z[d.b]) >> 3);
        float v = s > 0 ? static_cast<float>(s) * 4.0f * 341.0f / 4096.0f : 0.0f;
        if (group(d.node) >= 0) {
            float m = nearest[group(d.node)];
            if (m >= 0.0f && m < v) {
                // k counts the steps behind the group's nearest depth. Up to 20 they are kept,
                // then five steps shrink to one, with a ceiling of 40: k = 46 becomes 30 / 5 + 20
                // = 26, giving m - 15/128. Moved faces thus land within 40/128 of m, less than one
                // UNIT, so the group holds together against other geometry.
                int k = static_cast<int>(std::lround((v - m) / UNIT));
                if (k > 0) {
                    if (k > 20)
                        k = (k - 16) / 5 + 20;
                    k = std::min(k, 40);
                    v = m - static_cast<float>(41 - k) / 128.0f;
                }
            }
        }
        idx[n] = static_cast<std::uint32_t>(i);
        depth[n] = v;
        // Actor faces are always flagged as refined. Stage faces are flagged only with refine_on
        // set, and then only if their node belongs to no group.
        if (!stage_mode)
            flag[n] = 1;
        else if (!o || !o->refine_on)
            flag[n] = 0;
        else
            flag[n] = (o->refine_groups == 0 || d.node > 127 || !o->refine_group || o->refine_group[d.node] < 0) ? 1 : 0;
        n++;
    }
    // Only the first n elements are filled, as hidden faces were left out; idx maps each back to
    // its record.
    velk_gfx_mesh_faces(gfx, e->id, idx, depth, flag, n);
    velk_free(z);
    velk_free(idx);
    velk_free(depth);
    velk_free(flag);
}

} // namespace

void velk_gpu_mesh_params(const velk_projection *proj, velk_gfx_mesh_params *out)
{
    std::memset(out, 0, sizeof *out);
    out->kind = proj->kind;
    // A height of zero or less falls back to 384.
    out->h = proj->h > 0 ? proj->h : 384;
    out->x_shift = static_cast<float>(proj->x_shift);
    out->near = proj->near;
}

// Must run before the cache is searched or an id is used. It returns at once while renderer,
// generation and epoch all match; otherwise every entry is dropped and the renderer's meshes are
// reset.
void velk_gpu_mesh_sync(velk_gfx *gfx)
{
    if (g_owner.set && g_owner.gfx == gfx && g_owner.generation == velk_mesh_generation &&
        g_owner.epoch == velk_gfx_mesh_epoch(gfx))
        return;
    for (gpu_entry &e : g_cache)
        entry_free(&e);
    scene_floor_gpu_drop();
    velk_gfx_mesh_reset(gfx);
    g_owner.gfx = gfx;
    g_owner.generation = velk_mesh_generation;
    // Read after the reset, so that an epoch changed by the reset itself does not make the next
    // call drop everything again.
    g_owner.epoch = velk_gfx_mesh_epoch(gfx);
    g_owner.set = 1;
}

// Returns 1 when the mesh was handed to the GPU path, and 0 before any of its faces are submitted,
// leaving the drawing to the caller.
int velk_gpu_mesh_emit(velk_gfx *gfx, const velk_mesh *mesh, const velk_mat4 *poses, const velk_face_texmap *texmap,
                       const velk_projection *proj, int enhanced_texturing, const velk_light *light,
                       const std::int16_t (*node_lights)[3][3], int depth_offset, const velk_gpu_emit_opts *opts)
{
    if (!gfx || !mesh || !poses || !proj || !opts || !opts->gpu_on || mesh->gltf || opts->morphs ||
        proj->kind == VELK_PROJECTION_OTHER || velk_gfx_poly_dump ||
        (proj->kind != VELK_PROJECTION_ORIGINAL && !(enhanced_texturing && proj->near == 192.0f)) ||
        !velk_gfx_mesh_capable(gfx))
        return 0;
    velk_gpu_mesh_sync(gfx);
    int f = velk_gfx_frame(gfx);
    gpu_entry *e = nullptr;
    // Entries already used this frame are passed over, because a second frame() call on one id
    // would concern the same mesh's nodes and faces.
    for (gpu_entry &c : g_cache)
        if (c.used && c.mesh == mesh && c.frame != f && binding_equal(&c, texmap)) {
            e = &c;
            break;
        }
    if (e) {
        e->frame = f;
        if (e->id == 0)
            return 0;
    } else {
        // Checked before a slot is claimed, since binding_keep would store only the first 64 slots
        // and later comparisons would read past them.
        if (texmap && texmap->slot_count > BINDING_SLOTS)
            return 0;
        for (gpu_entry &c : g_cache)
            if (!c.used) {
                e = &c;
                break;
            }
        // With all 16 entries taken, new meshes get 0 until a sync empties the cache; in the
        // meantime the cached ones go on working.
        if (!e)
            return 0;
        // The slot is claimed before build() runs, so a mesh that fails is found again next frame
        // and refused without another attempt.
        e->used = 1;
        e->mesh = mesh;
        e->frame = f;
        binding_keep(e, texmap);
        build(gfx, e, mesh, texmap);
        if (e->id == 0)
            return 0;
    }
    bool stage_mode = texmap && (texmap->flags & VELK_TEXMAP_STAGE);
    frame(gfx, e, poses, proj, light, node_lights, depth_offset, opts, stage_mode);
    return 1;
}

int velk_gpu_mesh_records(const velk_mesh *mesh, const velk_face_texmap *texmap, velk_mesh_rec **records,
                          velk_gfx_mesh_desc **descs)
{
    *records = nullptr;
    *descs = nullptr;
    // On success the caller owns both arrays and the result is their length; on failure the result
    // is -1 and both pointers are null.
    mesh_records r;
    if (!mesh || !records_of(mesh, texmap, &r))
        return -1;
    *records = r.recs;
    *descs = r.descs;
    // Clearing these pointers passes ownership on, so records_free releases only the face list and
    // the order.
    r.recs = nullptr;
    r.descs = nullptr;
    int n = r.count;
    records_free(&r);
    return n;
}
