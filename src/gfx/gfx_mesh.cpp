// The GPU mesh pool: up to 16 whole models (336 nodes) kept on the GPU, their
// faces queued among the frame's polygons by sort key, and the per-frame node,
// light and mesh blocks that the mesh vertex shader reads.
#include <algorithm>
#include <cstring>

#include "gfx/gfx_local.h"
#include "gfx/gfx_mesh.h"
#include "gfx/gpu_frame.h"
#include "util/mem.h"

// Keeps meshes for a GPU back end as one pool of face records, where each mesh owns a run of faces
// and a run of nodes. velk_gfx_mesh_create copies a model in and returns its id. Each frame the
// caller sets a mesh's blocks with velk_gfx_mesh_frame and queues faces with velk_gfx_mesh_faces,
// which puts them into the renderer's sort arrays. mesh_pool_end then brings placements and texel
// kinds up to date and uploads what changed, and mesh_pool_run passes sorted runs to the GPU
// frame. Ids and face numbers hold until mesh_pool_empty.
struct mesh_slot {
    std::uint32_t first_face, face_count, first_node, node_count;
};

// The recs and faces arrays run in parallel, both indexed by pool face number: recs is what the
// GPU gets, faces what the processor needs for placing and drawing. face_cap is a capacity that
// both are known to have.
struct mesh_pool {
    velk_mesh_rec *recs;
    velk_gfx_mesh_face *faces;
    std::int32_t face_count, face_cap;
    mesh_slot mesh[VELK_GFX_MESHES];
    std::int32_t mesh_count;
    std::int32_t nodes_used;
    // Records changed since the last upload, as a half-open range; equal ends mean none.
    std::int32_t dirty_lo, dirty_hi;
    std::int32_t atlas_seen;
    std::int32_t texels_seen; // the texel generation seen, plus one; 0 = recompute
    std::uint8_t queued;      // faces were queued this frame
    std::uint8_t not_exact;   // a mesh of another kind than 1 this frame
    // The shader's blocks: Nodes, Lights, and Meshes (integer rows, then floats).
    std::int32_t nodes[VELK_GFX_MESH_NODES * 3 * 4];
    // Three rows of four per node, like nodes: the light matrix fills three columns, and the
    // fourth carries cue, hidden and the mesh's index.
    std::int32_t lights[VELK_GFX_MESH_NODES * 3 * 4];
    std::int32_t params[VELK_GFX_MESHES * 4 * 4];
    float views[VELK_GFX_MESHES * 2 * 4];
};

// Widens the one changed range to cover lo..hi-1. After 10..20, adding 40..41 gives 10..41, so the
// untouched records between are uploaded too; that costs time but does no harm.
static void dirty(mesh_pool *m, int lo, int hi)
{
    if (m->dirty_hi <= m->dirty_lo) {
        m->dirty_lo = lo;
        m->dirty_hi = hi;
    } else {
        m->dirty_lo = std::min(m->dirty_lo, lo);
        m->dirty_hi = std::max(m->dirty_hi, hi);
    }
}

static std::int16_t lo16(std::int32_t w) { return static_cast<std::int16_t>(w & 0xFFFF); }
static std::int16_t hi16(std::int32_t w) { return static_cast<std::int16_t>(static_cast<std::uint32_t>(w) >> 16); }
// The low half is masked so that a negative value cannot spill its sign into the high half:
// pack16(-1, 2) gives 0x0002FFFF.
static std::int32_t pack16(std::int32_t lo, std::int32_t hi)
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(lo) & 0xFFFF) | static_cast<std::uint32_t>(hi) << 16);
}

// Places faces first..end-1: each gets its texture template (group 6) and key.
static void mesh_place(velk_gfx *gfx, int first, int end)
{
    mesh_pool *m = gfx->meshes;
    for (int i = first; i < end; i++) {
        velk_gfx_mesh_face *face = &m->faces[i];
        std::uint16_t lo[4] = {0, 0, 0, 0}, hi[4] = {0, 0, 0, 0};
        const velk_gpu_tex_entry *entry =
            face->texture ? velk_gpu_frame_entry(gfx->gpu, static_cast<int>(face->texture)) : nullptr;
        // A face that cannot be placed is marked rather than removed, so pool numbers stay put and
        // a later placement can succeed.
        face->failed = !(gfx->gpu && velk_gpu_frame_mesh_place(gfx->gpu, entry, face, lo, hi));
        // Set after the placement call, which fills hi and could otherwise overwrite it.
        hi[3] = 1; // mesh faces are scene polygons
        std::int32_t g[4] = {pack16(lo[0], lo[1]), pack16(lo[2], lo[3]), pack16(hi[0], hi[1]), pack16(hi[2], hi[3])};
        // Groups are four words each, so group 6 begins at word 24.
        std::int32_t *w = m->recs[i].w + 24;
        // Comparing first keeps a re-placement that changes nothing from causing an upload.
        if (std::memcmp(w, g, sizeof g) != 0) {
            std::memcpy(w, g, sizeof g);
            dirty(m, i, i + 1);
        }
    }
}

static int mesh_valid(const velk_gfx *gfx, int id)
{
    // Ids start at 1, so setting mesh_count to 0 makes every id handed out before invalid at once.
    return gfx && gfx->meshes && id >= 1 && id <= gfx->meshes->mesh_count;
}

int velk_gfx_mesh_capable(const velk_gfx *gfx)
{
    if (!gfx || !gfx->ops)
        return 0;
    // An OpenGL back end is asked first, and a table without the matching function counts as not
    // capable.
    if (gfx->gl)
        return gfx->ops->gl_mesh_capable ? gfx->ops->gl_mesh_capable(gfx->gl) : 0;
    if (gfx->vk)
        return gfx->ops->vk_mesh_capable ? gfx->ops->vk_mesh_capable(gfx->vk) : 0;
    return 0;
}

// Adds a model and returns its id, or 0 if arguments, back end, space or memory do not allow it.
// The mesh count goes up only at the end, so a failure leaves the existing meshes as they were.
int velk_gfx_mesh_create(velk_gfx *gfx, const velk_mesh_rec *records, const velk_gfx_mesh_desc *descs, int faces,
                         int nodes)
{
    if (!gfx || !records || !descs || faces < 1 || nodes < 1 || !velk_gfx_mesh_capable(gfx))
        return 0;
    if (!gfx->meshes) {
        gfx->meshes = static_cast<mesh_pool *>(velk_calloc(1, sizeof(mesh_pool)));
        if (!gfx->meshes)
            return 0;
    }
    mesh_pool *m = gfx->meshes;
    // The first faces are placed against the present atlas, so its generation is taken as seen;
    // otherwise the next frame's end would place them all again.
    if (m->face_count == 0 && gfx->gpu)
        m->atlas_seen = gfx->gpu->atlas.generation;
    // The face limit is tested by subtraction to avoid overflow, and it also keeps pool numbers
    // below bit 31, which velk_gfx_mesh_faces uses as a mark.
    if (m->mesh_count >= VELK_GFX_MESHES || m->nodes_used + nodes > VELK_GFX_MESH_NODES ||
        faces > INT32_MAX / 2 - m->face_count)
        return 0;
    int need = m->face_count + faces;
    if (need > m->face_cap) {
        // Each array grows with its own copy of the capacity. If the second fails, face_cap keeps
        // the old value, which both arrays still hold.
        std::int32_t cap = m->face_cap;
        if (!velk_grow(&m->recs, &cap, need, 4096))
            return 0;
        std::int32_t cap2 = m->face_cap;
        if (!velk_grow(&m->faces, &cap2, need, 4096))
            return 0;
        m->face_cap = std::min(cap, cap2);
    }
    int first = m->face_count;
    mesh_slot *slot = &m->mesh[m->mesh_count];
    *slot = {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(faces),
             static_cast<std::uint32_t>(m->nodes_used), static_cast<std::uint32_t>(nodes)};
    std::int32_t base = m->nodes_used;
    std::memcpy(m->recs + first, records, static_cast<std::size_t>(faces) * sizeof(velk_mesh_rec));
    for (int i = 0; i < faces; i++) {
        const velk_gfx_mesh_desc *d = &descs[i];
        velk_gfx_mesh_face *face = &m->faces[first + i];
        std::memset(face, 0, sizeof *face);
        face->texture = d->texture;
        face->blend = d->blend;
        // Anything but 3 counts as four corners.
        face->corners = d->corners == 3 ? 3 : 4;
        face->refined = d->refined;
        face->kinds = VELK_TEXEL_ANY;
        std::int32_t *w = m->recs[first + i].w;
        // Node numbers become pool-wide: the corners' nodes and lighting nodes and the face's node.
        for (int c = 0; c < 4; c++) {
            // Node numbers sit in the high halves here. With 20 nodes already in use, the model's
            // node 3 becomes 23.
            w[2 * c + 1] = pack16(lo16(w[2 * c + 1]), hi16(w[2 * c + 1]) + base);
            w[8 + 2 * c + 1] = pack16(lo16(w[8 + 2 * c + 1]), hi16(w[8 + 2 * c + 1]) + base);
        }
        // The face's node is in the low half; the high half is the palette row that
        // velk_gfx_mesh_rows may change.
        w[28] = pack16(lo16(w[28]) + base, hi16(w[28]));
        // The low byte takes the corner count, bits 8 to 15 are kept and the upper half is
        // cleared.
        w[29] = (w[29] & 0xFF00) | face->corners;
        w[30] = w[31] = 0;
        w[24] = w[25] = -1; // the placement always writes the template
    }
    m->face_count = need;
    m->nodes_used += nodes;
    m->texels_seen = 0;
    // The whole run is marked here because mesh_place marks only faces whose template differs.
    dirty(m, first, need);
    mesh_place(gfx, first, need);
    return ++m->mesh_count;
}

void velk_gfx_mesh_frame(velk_gfx *gfx, int mesh, const velk_gfx_mesh_params *params,
                         const velk_gfx_mesh_node *nodes)
{
    if (!mesh_valid(gfx, mesh) || !params || !nodes)
        return;
    mesh_pool *m = gfx->meshes;
    const mesh_slot *s = &m->mesh[mesh - 1];
    for (std::uint32_t i = 0; i < s->node_count; i++) {
        const velk_gfx_mesh_node *n = &nodes[i];
        // Twelve values per node: pool node 5 starts at 60, in both the nodes and the lights
        // block.
        std::size_t at = static_cast<std::size_t>(s->first_node + i) * 12;
        std::memcpy(m->nodes + at, n->m, sizeof n->m);
        std::int32_t *l = m->lights + at;
        // The mesh's index goes along with each node, so that a node's row is enough to find the
        // mesh's own parameters.
        const std::int32_t w[3] = {n->cue, n->hidden, mesh - 1};
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 3; c++)
                l[4 * r + c] = n->light[3 * r + c];
            l[4 * r + 3] = w[r];
        }
    }
    // Sixteen integers per mesh: three rows of matrix plus one bk value each, then a row with
    // kind, h, lit and model.
    std::int32_t *p = m->params + static_cast<std::size_t>(mesh - 1) * 16;
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++)
            p[4 * r + c] = params->lcm[3 * r + c];
        p[4 * r + 3] = params->bk[r];
    }
    p[12] = params->kind;
    p[13] = params->h;
    p[14] = params->lit;
    p[15] = params->model;
    // One mesh of another kind is enough to withdraw the exact flag for the whole frame;
    // mesh_pool_begin clears this again.
    if (params->kind != 1)
        m->not_exact = 1;
    float *v = m->views + static_cast<std::size_t>(mesh - 1) * 8;
    // Without a view mapping these are the identity, scale 1 and top 0, so the shader needs no
    // separate case.
    v[0] = gfx->mapping ? gfx->scale_x : 1.0f;
    v[1] = gfx->mapping ? gfx->scale_y : 1.0f;
    v[2] = gfx->mapping ? static_cast<float>(gfx->top) : 0.0f;
    v[3] = params->x_shift;
    v[4] = params->near;
    // Three bytes share one float: 1, 2, 3 gives 197121. With values up to 255 the sum is at most
    // 16777215, which a float holds exactly.
    v[5] = static_cast<float>(params->own[0] | params->own[1] << 8 | params->own[2] << 16);
    v[6] = v[7] = 0.0f;
}

// Sets one palette row per face of the mesh, in the mesh's face order; rows must hold as many
// entries as the mesh has faces.
void velk_gfx_mesh_rows(velk_gfx *gfx, int mesh, const std::int16_t *rows)
{
    if (!mesh_valid(gfx, mesh) || !rows)
        return;
    mesh_pool *m = gfx->meshes;
    const mesh_slot *s = &m->mesh[mesh - 1];
    for (std::uint32_t i = 0; i < s->face_count; i++) {
        int f = static_cast<int>(s->first_face + i);
        std::int32_t *w = &m->recs[f].w[28];
        if (hi16(*w) == rows[i])
            continue;
        *w = pack16(lo16(*w), rows[i]);
        // The texture itself has not changed, so its generation would still match the stamp and
        // the kinds of the old row would stay. Both resets are needed: this one for the face, the
        // next to start the scan.
        m->faces[f].stamp = 0;
        m->texels_seen = 0;
        dirty(m, f, f + 1);
    }
}

void velk_gfx_mesh_faces(velk_gfx *gfx, int mesh, const std::uint32_t *faces, const float *depths,
                         const std::uint8_t *refined, int n)
{
    // Mesh faces belong to the scene, so nothing is queued during overlays, while the flat layer
    // is drawn or after the frame's end.
    if (!mesh_valid(gfx, mesh) || n < 1 || !faces || !depths || gfx->screen_overlay || gfx->flat_drawing ||
        gfx->ended)
        return;
    // Room for all n is made once, so the loop can append without checks; skipped faces just leave
    // some of it unused.
    if (n > INT32_MAX / 2 - gfx->sort_count || !sort_grow(gfx, gfx->sort_count + n))
        return;
    mesh_pool *m = gfx->meshes;
    const mesh_slot *s = &m->mesh[mesh - 1];
    for (int i = 0; i < n; i++) {
        if (faces[i] >= s->face_count)
            continue;
        std::uint32_t f = s->first_face + faces[i];
        if (refined)
            m->faces[f].refined = refined[i] != 0;
        gfx->keys[gfx->sort_count] = poly_sort_key(static_cast<double>(depths[i]));
        // Bit 31 marks a mesh face and the rest is its pool number: face 5 of a mesh starting at
        // 100 is stored as 0x80000069.
        gfx->ents[gfx->sort_count] = f | 0x80000000u;
        gfx->sort_count++;
        m->queued = 1;
    }
}

int velk_gfx_mesh_drawn(const velk_gfx *gfx) { return gfx ? gfx->mesh_drawn : 0; }

// Forgets all meshes but keeps the arrays and their capacity for the next models.
void mesh_pool_empty(velk_gfx *gfx)
{
    mesh_pool *m = gfx->meshes;
    if (!m)
        return;
    m->face_count = m->mesh_count = m->nodes_used = 0;
    m->dirty_lo = m->dirty_hi = 0;
    m->queued = m->not_exact = 0;
    m->texels_seen = 0;
}

void mesh_pool_begin(velk_gfx *gfx)
{
    if (gfx->meshes)
        gfx->meshes->queued = gfx->meshes->not_exact = 0;
}

void mesh_pool_free(velk_gfx *gfx)
{
    mesh_pool *m = gfx->meshes;
    if (!m)
        return;
    velk_free(m->recs);
    velk_free(m->faces);
    velk_free(m);
    // The null pointer lets a later velk_gfx_mesh_create start a new pool.
    gfx->meshes = nullptr;
}

const velk_gfx_mesh_face *mesh_pool_face(const velk_gfx *gfx, std::uint32_t number)
{
    const mesh_pool *m = gfx->meshes;
    // The pointer is good only until the next velk_gfx_mesh_create, which may move the array.
    return m && number < static_cast<std::uint32_t>(m->face_count) ? &m->faces[number] : nullptr;
}

// The frame's end: re-place faces after an atlas change, refresh the texel
// kinds of faces whose texture changed, upload changed records and hand over
// this frame's blocks.
void mesh_pool_end(velk_gfx *gfx)
{
    mesh_pool *m = gfx->meshes;
    velk_gpu_frame *f = gfx->gpu;
    // In a frame without queued faces nothing is updated; changed records and a new atlas
    // generation wait until mesh faces are drawn again.
    if (!m || !m->queued || !f)
        return;
    // This comes before the upload because placing can mark more records as changed.
    if (f->atlas.generation != m->atlas_seen) {
        m->atlas_seen = f->atlas.generation;
        m->texels_seen = 0;
        mesh_place(gfx, 0, m->face_count);
    }
    std::int32_t gen = f->atlas.texel_counter;
    // The generation is stored plus one so that 0 can stand for a forced scan; a counter of -1
    // skips the scan altogether.
    if (gen != -1 && m->texels_seen != gen + 1) {
        m->texels_seen = gen + 1;
        for (int i = 0; i < m->face_count; i++) {
            velk_gfx_mesh_face *face = &m->faces[i];
            if (face->failed || face->texture == 0)
                continue;
            const velk_gpu_tex_entry *e = velk_gpu_frame_entry(f, static_cast<int>(face->texture));
            std::int32_t stamp = e ? e->texels.generation + 1 : 1;
            if (face->stamp == stamp)
                continue;
            const std::int32_t *w = m->recs[i].w;
            // The box around the corners' texture coordinates, u in the low and v in the high
            // halves of words 20 to 23, limits which texels decide the face's kinds.
            int u0 = lo16(w[20]), u1 = u0, v0 = hi16(w[20]), v1 = v0;
            for (int c = 1; c < 4; c++) {
                u0 = std::min<int>(u0, lo16(w[20 + c]));
                u1 = std::max<int>(u1, lo16(w[20 + c]));
                v0 = std::min<int>(v0, hi16(w[20 + c]));
                v1 = std::max<int>(v1, hi16(w[20 + c]));
            }
            // Without a texture entry the kinds fall back to VELK_TEXEL_ANY, the value a new face
            // starts with.
            face->kinds = static_cast<std::uint8_t>(
                e ? velk_texels_of(&e->texels, e->kind, e->width, e->height, e->rows, hi16(w[28]), u0, v0, u1, v1)
                  : VELK_TEXEL_ANY);
            face->stamp = stamp;
        }
    }
    const velk_gfx_backend_ops *o = gfx->ops;
    if (m->dirty_hi > m->dirty_lo) {
        int first = m->dirty_lo, count = m->dirty_hi - m->dirty_lo;
        if (gfx->gl && o->gl_mesh_records)
            o->gl_mesh_records(gfx->gl, m->recs, first, count, m->face_count);
        if (gfx->vk && o->vk_mesh_records)
            o->vk_mesh_records(gfx->vk, m->recs, first, count, m->face_count);
        m->dirty_lo = m->dirty_hi = 0;
    }
    // The blocks go over every time this point is reached, even when no record changed, since
    // nodes and lights are set anew per frame.
    if (gfx->gl && o->gl_mesh_frame)
        o->gl_mesh_frame(gfx->gl, m->nodes, m->lights, m->params, m->views, !m->not_exact);
    if (gfx->vk && o->vk_mesh_frame)
        o->vk_mesh_frame(gfx->vk, m->nodes, m->lights, m->params, m->views, !m->not_exact);
}

// Hands a run of queued faces (pool face numbers, in draw order) to the GPU frame.
void mesh_pool_run(velk_gfx *gfx, const std::uint32_t *run, int n)
{
    mesh_pool *m = gfx->meshes;
    if (!m || !gfx->gpu || n < 1)
        return;
    velk_gpu_frame_mesh_faces(gfx->gpu, m->faces, m->face_count, run, n);
    // Counts faces handed over, adding up over the runs; velk_gfx_mesh_drawn reports the sum.
    gfx->mesh_drawn += n;
}
