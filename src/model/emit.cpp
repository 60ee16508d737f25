// Mesh emission: actors posed into view space with their props, a mesh's faces
// decoded once per binding, and large meshes cut into pieces on the worker
// pool whose polygons are submitted afterwards in single-thread order.
#include "model/emit.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "model/actor_local.h"
#include "model/emit_local.h"
#include "model/floor.h"
#include "model/gpu_mesh.h"
#include "model/scene.h"
#include "util/mem.h"
#include "util/pool.h"

// Raised by next_stamp when the emission stamp wraps back to 1, so that a stamp from before the
// wrap can be told from the same number after it.
std::atomic<std::uint32_t> g_emit_cache_generation{1};

namespace {

constexpr int FACE_LISTS = 6;
// Bindings with more slots get no cached list: the key could not hold the rest, and two bindings
// differing only there would look equal.
constexpr int MAX_SLOTS = 64;
constexpr int MAX_PIECES = 16;

velk_emit_frame g_frame = {0, 0, 0, 0, 0, 0, {}};
// Borrowed, not copied. emit_actor points it at its own mask and sets it to null after the body.
const std::uint8_t *g_hidden; // the nodes the current mesh leaves out
const float (*g_morph)[3];     // the current actor's morph offsets
std::int32_t g_morph_count;
std::uint32_t g_emit_stamp;    // rises at every emission that reaches the CPU path

// A texture binding as a face list keeps it.
struct tex_key {
    std::uint32_t flags;
    std::int32_t default_id, slot1, slot2, count;
    std::uint8_t has_ids, has_origins;
    std::int32_t ids[MAX_SLOTS];
    velk_tex_origin origins[MAX_SLOTS];
};

// One cached decode. The entry owns its faces array and keeps it when another mesh takes the entry
// over; only the count starts again.
struct face_list {
    const velk_mesh *mesh;
    // The value of velk_mesh_generation at decoding. Once that changes, the entry no longer
    // matches, even for a mesh at the same address.
    std::uint32_t generation;
    tex_key key;
    std::uint32_t stamp;
    velk_mesh_face *faces;
    std::int32_t count, cap; // cap -1 after a failed growth
    std::int32_t timing;     // microseconds of the last single-thread emission, 0 none
    std::int32_t calls;      // emissions since that timing
};

// Unused entries have a null mesh, which emit_mesh does not let through to a lookup, and stamp 0,
// so they are filled before a used one is replaced.
face_list g_lists[FACE_LISTS];
std::uint32_t g_list_clock;

// Threads that cut large meshes, decided once (or fixed by the caller).
int g_threads = -1;
// True when the count came from the environment or from velk_emit_set_threads; emit_mesh then
// skips its timing and uses the pool for each mesh that qualifies.
bool g_threads_fixed;
velk_pool *g_pool;
emit_out g_outs[MAX_PIECES];

// Copies the binding's values rather than its pointers, since callers such as emit_actor keep the
// arrays on their stack.
tex_key key_of(const velk_face_texmap *t)
{
    tex_key k;
    std::memset(&k, 0, sizeof k);
    if (!t)
        return k;
    // Only the low eight flag bits take part: bindings that differ in higher bits alone share one
    // list.
    k.flags = t->flags & 0xFF;
    k.default_id = t->default_id;
    k.slot1 = t->slot1_id;
    k.slot2 = t->slot2_id;
    k.count = t->slot_count;
    // Kept apart from the values, so that a missing array differs from one filled with zeros.
    k.has_ids = t->ids != nullptr;
    k.has_origins = t->origins != nullptr;
    for (int i = 0; i < t->slot_count && i < MAX_SLOTS; i++) {
        if (t->ids)
            k.ids[i] = t->ids[i];
        if (t->origins)
            k.origins[i] = t->origins[i];
    }
    return k;
}

// The has_ids and has_origins flags are equal by the time the loop runs, so testing those of a is
// enough for both.
bool same_key(const tex_key &a, const tex_key &b)
{
    if (a.flags != b.flags || a.default_id != b.default_id || a.slot1 != b.slot1 || a.slot2 != b.slot2 ||
        a.count != b.count || a.has_ids != b.has_ids || a.has_origins != b.has_origins)
        return false;
    for (int i = 0; i < a.count && i < MAX_SLOTS; i++)
        if ((a.has_ids && a.ids[i] != b.ids[i]) || (a.has_origins && (a.origins[i].u != b.origins[i].u ||
                                                                      a.origins[i].v != b.origins[i].v)))
            return false;
    return true;
}

// Receives the faces one by one from velk_mesh_faces. After a failed growth cap stays -1 and the
// remaining faces are ignored, so that faces_of drops the list instead of keeping one with holes.
void collect_face(const velk_mesh_face *face, void *user)
{
    face_list *l = static_cast<face_list *>(user);
    if (l->cap < 0)
        return;
    if (!velk_grow(&l->faces, &l->cap, l->count + 1, 512)) {
        l->cap = -1;
        return;
    }
    l->faces[l->count++] = *face;
}

// The mesh's faces under a binding, decoded once and kept (least recently
// used first out); null for a binding of more than 64 slots or when the list
// cannot grow.
face_list *faces_of(const velk_mesh *mesh, const velk_face_texmap *texmap)
{
    if (texmap && texmap->slot_count > MAX_SLOTS)
        return nullptr;
    const tex_key key = key_of(texmap);
    // Each lookup takes a higher stamp, hit or miss, so the lowest stamp marks the entry unused
    // for longest.
    const std::uint32_t stamp = ++g_list_clock;
    face_list *oldest = &g_lists[0];
    for (face_list &l : g_lists) {
        if (l.mesh == mesh && l.generation == velk_mesh_generation && same_key(l.key, key)) {
            l.stamp = stamp;
            return &l;
        }
        if (l.stamp < oldest->stamp)
            oldest = &l;
    }
    face_list *l = oldest;
    l->mesh = mesh;
    l->generation = velk_mesh_generation;
    l->key = key;
    l->stamp = stamp;
    l->count = 0;
    // The timing belonged to the mesh that was here before; 0 makes emit_mesh measure the new one.
    l->timing = 0;
    l->calls = 0;
    if (l->cap < 0)
        l->cap = 0;
    // Decoded without a hidden mask, so that one list serves whatever nodes are hidden from frame
    // to frame; emit_one leaves them out later.
    velk_mesh_faces(mesh, nullptr, texmap, nullptr, collect_face, l);
    if (l->cap < 0) {
        velk_free(l->faces);
        l->faces = nullptr;
        l->cap = 0;
        l->count = 0;
        // With a null mesh the failed entry cannot match, and the next call decodes afresh.
        l->mesh = nullptr;
        return nullptr;
    }
    return l;
}

// Only bit 0 of a mask byte hides. A node outside the mesh's range counts as visible, which also
// keeps the mask from being read out of bounds.
bool hidden_node(const emit_ctx *ctx, int node)
{
    return ctx->hidden && node >= 0 && node < ctx->mesh->node_count && (ctx->hidden[node] & 1);
}

void emit_one(emit_ctx *ctx, const velk_mesh_face *f)
{
    if (!hidden_node(ctx, f->node))
        emit_face(f, ctx);
}

// Faces from the last to the first, a lit companion kept with the face after it.
void walk_range(emit_ctx *ctx, const velk_mesh_face *faces, int lo, int hi)
{
    // For faces A, L, B where L is the companion (1) of B (0), the order is L, B, A: the pair is
    // emitted forward inside the backward walk. The i > lo test keeps a piece from reaching into
    // its neighbour's faces.
    for (int i = hi; i >= lo;) {
        if (faces[i].companion == 0 && i > lo && faces[i - 1].companion == 1) {
            emit_one(ctx, &faces[i - 1]);
            emit_one(ctx, &faces[i]);
            i -= 2;
        } else {
            emit_one(ctx, &faces[i]);
            i--;
        }
    }
}

// Used when there is no cached list. It needs no hidden test, because emit_mesh hands the mask to
// velk_mesh_faces itself on that path.
void face_callback(const velk_mesh_face *face, void *user)
{
    emit_face(face, static_cast<emit_ctx *>(user));
}

// Both bounds are inclusive, and piece 0 holds the end of the list, where the backward walk
// begins. A piece with end below start is empty.
struct piece_job {
    const emit_ctx *ctx;
    const velk_mesh_face *faces;
    int start[MAX_PIECES], end[MAX_PIECES];
};

// Runs on a pool thread. The context is copied because each piece needs its own cache and output
// list; the faces and the job are shared and only read here.
void mesh_piece(void *user, int p)
{
    const piece_job *job = static_cast<const piece_job *>(user);
    emit_ctx c = *job->ctx;
    c.cache = cache_begin(c.mesh, c.stamp);
    c.out = &g_outs[p];
    walk_range(&c, job->faces, job->start[p], job->end[p]);
}

// Does its work once, until velk_emit_set_threads(0) makes the count undecided again. Without the
// variable the count follows the processors up to 4: 3 give 3, 8 give 4, and an unknown number
// gives 1.
void decide_threads()
{
    if (g_threads >= 0)
        return;
    const char *env = std::getenv("VELK_MESH_THREADS");
    int n;
    if (!env || !*env) {
        const int p = velk_pool_processors();
        n = p < 5 ? (p > 0 ? p : 1) : 4;
        g_threads_fixed = false;
    } else {
        // Text that is not a number reads as 0 and so becomes 1, which fixes single-thread
        // emission.
        n = std::atoi(env);
        n = n < 1 ? 1 : n > VELK_POOL_MAX_THREADS ? VELK_POOL_MAX_THREADS : n;
        g_threads_fixed = true;
    }
    if (n > 1 && !g_pool) {
        g_pool = velk_pool_create(n);
        if (!g_pool)
            n = 1;
    }
    // The console division's table must be ready before a worker divides.
    velk_gte_div(1, 1);
    g_threads = n;
}

std::int64_t now_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs the list on the pool in pieces and submits their polygons in order.
void emit_pieces(emit_ctx *ctx, const face_list *list)
{
    const int count = list->count;
    // At least 96 faces a piece: 192 faces make 2 pieces, 1000 make 10, and from 1536 on it stays
    // at 16. The caller sends no list shorter than 192, so there are at least two.
    const int pieces = count / 96 < MAX_PIECES ? count / 96 : MAX_PIECES;
    piece_job job;
    job.ctx = ctx;
    job.faces = list->faces;
    job.end[0] = count - 1;
    for (int p = 0; p < pieces; p++) {
        int s = 0;
        if (p < pieces - 1) {
            // With 200 faces in 2 pieces, piece 0 starts at 200 - 200 / 2 = 100 and takes
            // 100..199; piece 1 takes 0..99. If face 99 is the companion of face 100, the start
            // moves to 99 and the pair stays in piece 0.
            s = count - static_cast<int>((static_cast<std::int64_t>(p + 1) * count) / pieces);
            // A piece never splits a face from its lit companion.
            if (s > 0 && list->faces[s].companion == 0 && list->faces[s - 1].companion == 1)
                s--;
            // Starts may not rise from one piece to the next, or two pieces would emit the same
            // faces.
            if (p > 0 && s > job.start[p - 1])
                s = job.start[p - 1];
        }
        job.start[p] = s;
        if (p + 1 < pieces)
            job.end[p + 1] = s - 1;
    }
    // Room is made here, before the workers start, at one polygon a face.
    for (int p = 0; p < pieces; p++) {
        const int size = job.end[p] - job.start[p] + 1;
        g_outs[p].count = 0;
        if (!velk_grow(&g_outs[p].polys, &g_outs[p].cap, size > 1 ? size : 1, 256))
            g_outs[p].cap = 0; // nothing collected: the piece's polygons are lost, never a crash
    }
    velk_pool_run(g_pool, mesh_piece, &job, pieces);
    // Piece 0 has the last faces, so going through the pieces upward gives the same order as one
    // walk_range over the whole list.
    for (int p = 0; p < pieces; p++)
        for (int i = 0; i < g_outs[p].count && i < g_outs[p].cap; i++)
            velk_gfx_submit_front(ctx->gfx, &g_outs[p].polys[i]);
}

// The depth cue of every node with vertices: lit colours fade toward black
// with the node's distance, as the console's depth cueing does.
void depth_cues(const velk_mesh *mesh, const velk_mat4 *poses, const velk_projection *proj, std::int32_t *cue)
{
    const std::uint32_t h = proj->h > 0 ? static_cast<std::uint32_t>(proj->h) : 384u;
    const int n = mesh->node_count < VELK_MESH_NODES ? mesh->node_count : VELK_MESH_NODES;
    // A single point stands for the whole node: the third corner of its last triangle in a glTF
    // mesh, the last vertex otherwise. A node with neither gets cue 0.
    for (int i = 0; i < n; i++) {
        bool owns = false;
        velk_vec3 p = v3(0, 0, 0);
        if (mesh->gltf) {
            for (int t = mesh->tri_count - 1; mesh->tris && t >= 0; t--)
                if (mesh->tris[t].node == i) {
                    const velk_gltf_face &f = mesh->tris[t];
                    p = velk_mesh_corner_point(mesh, poses, f.corner_pose[2], f.pos[2][0], f.pos[2][1], f.pos[2][2]);
                    owns = true;
                    break;
                }
        } else if (mesh->nodes[i].kind == VELK_NODE_MESH && mesh->parts[i].vert_count > 0) {
            const std::uint64_t v = velk_mesh_vert(mesh, i, mesh->parts[i].vert_count - 1);
            // The vertex is packed in 64 bits as x, y, z from the lowest bits up, 16 each. The
            // cast to a signed type restores negatives: 0xFFFF is -1.
            p = mat_transform_point(poses[i], v3(static_cast<std::int16_t>(v & 0xFFFF),
                                                 static_cast<std::int16_t>((v >> 16) & 0xFFFF),
                                                 static_cast<std::int16_t>((v >> 32) & 0xFFFF)));
            owns = true;
        }
        if (!owns) {
            cue[i] = 0;
            continue;
        }
        // A NaN or a point behind the camera becomes 0 and far points stop at 65535, so the
        // conversion to an unsigned integer is always defined.
        const float z = p.z < 0.0f || !(p.z == p.z) ? 0.0f : p.z > 65535.0f ? 65535.0f : p.z;
        const std::int32_t q = static_cast<std::int32_t>(velk_gte_div(h, static_cast<std::uint32_t>(z)));
        // The cue runs from 0 at q = 2048 to 4096 at q = 1536, with 1792 giving 2048; values of q
        // outside that span are clamped.
        const std::int64_t c = (2048 - static_cast<std::int64_t>(q)) * 8;
        cue[i] = static_cast<std::int32_t>(c < 0 ? 0 : c > 4096 ? 4096 : c);
    }
}

// Whether the mesh went to the GPU whole: the renderer's mesh pool takes it
// (records built once, then node matrices and one sort depth a face each
// frame) when the switch is on, the back end draws GPU meshes and neither
// the mesh nor the projection keeps it on the CPU path.
bool gpu_attempt(velk_gfx *gfx, const emit_ctx &c, const velk_face_texmap *texmap)
{
    velk_gpu_emit_opts opts;
    std::memset(&opts, 0, sizeof opts);
    opts.gpu_on = g_frame.gpu_meshes;
    opts.hidden = c.hidden;
    // Only the presence of morph offsets is passed on, not the offsets.
    opts.morphs = c.morph ? 1 : 0;
    opts.cue = c.cue;
    opts.lighting_model = c.lighting_model;
    opts.refine_groups = c.refine_groups;
    opts.refine_group = c.node_group;
    opts.refine_on = c.refine ? 1 : 0;
    return velk_gpu_mesh_emit(gfx, c.mesh, c.poses, texmap, c.proj, c.enhanced_texturing, c.light, c.node_lights,
                              c.depth_offset, &opts) == 1;
}

// Never returns 0: after 4294967295 the stamp goes on at 1 and the cache generation rises with it.
std::uint32_t next_stamp()
{
    if (++g_emit_stamp == 0) {
        g_emit_stamp = 1;
        g_emit_cache_generation.fetch_add(1, std::memory_order_relaxed);
    }
    return g_emit_stamp;
}

// Growing process-wide buffers (game thread only).
velk_mat4 *g_poses;
std::int32_t g_pose_cap;
float (*g_morph_buf)[3];
std::int32_t g_morph_cap;
std::int16_t g_node_lights[VELK_MESH_NODES][3][3];

// Null when the buffer cannot grow. The body and its props share this buffer, so a new call ends
// the use of the poses handed out before: emit_actor must finish emitting the body before
// emit_prop asks for room.
velk_mat4 *pose_buffer(int count)
{
    return velk_grow(&g_poses, &g_pose_cap, count > 0 ? count : 1, 128) ? g_poses : nullptr;
}

// Poses a prop's node, its next siblings and their subtrees; a node's own
// scale reaches its mesh but not its children.
void prop_pose(const velk_mesh *mesh, int node, const velk_mat4 &parent, const float s[3], velk_mat4 *out, int depth,
               int *budget)
{
    // The depth limit and the visit budget, shared by the whole walk, end it even when child or
    // next links form a ring.
    for (int i = node; i >= 0 && i < mesh->node_count && depth <= 127 && *budget > 0; i = mesh->nodes[i].next) {
        --*budget;
        const velk_mesh_node &n = mesh->nodes[i];
        // 4096 stands for 1.0: an inherited scale of 0.5 and a node scale of 2048 give 0.25.
        const float ns[3] = {s[0] * static_cast<float>(n.scale[0]) / 4096.0f, s[1] * static_cast<float>(n.scale[1]) / 4096.0f,
                             s[2] * static_cast<float>(n.scale[2]) / 4096.0f};
        const velk_mat4 local = mat_mul(mat_translate(static_cast<float>(n.trans[0]) * s[0],
                                                      static_cast<float>(n.trans[1]) * s[1],
                                                      static_cast<float>(n.trans[2]) * s[2]),
                                        mat_rotate_ps1(n.rot[0], n.rot[1], n.rot[2]));
        // w carries no scale, so an uneven scale cannot shear a rotated child. The scale travels
        // beside it in ns: under a parent scaled by 0.5, a child offset of 100 becomes 50 and the
        // child's own scale is halved too. Siblings go on with s, untouched by this node.
        const velk_mat4 w = mat_mul(parent, local);
        out[i] = mat_mul(w, mat_scale(ns[0], ns[1], ns[2]));
        prop_pose(mesh, n.child, w, ns, out, depth + 1, budget);
    }
}

void emit_prop(velk_gfx *gfx, const velk_scene *scene, const velk_mesh *prop, const velk_mat4 &place,
               const std::int32_t scale[3], const velk_face_texmap *binding, const velk_mat4 &view)
{
    const int count = velk_mesh_pose_count(prop);
    velk_mat4 *poses = pose_buffer(count);
    if (!poses)
        return;
    // Poses that the walk does not reach stay at identity instead of holding what the last mesh
    // left in the shared buffer.
    for (int i = 0; i < count; i++)
        poses[i] = mat_identity();
    const float s[3] = {static_cast<float>(scale[0]) / 4096.0f, static_cast<float>(scale[1]) / 4096.0f,
                        static_cast<float>(scale[2]) / 4096.0f};
    int budget = 4 * VELK_MESH_NODES;
    prop_pose(prop, 0, place, s, poses, 0, &budget);
    // Applied after the walk, so that poses it did not reach are taken to view space as well.
    for (int i = 0; i < count; i++)
        poses[i] = mat_mul(view, poses[i]);
    // Props are emitted without light, which also leaves them without a depth cue.
    emit_mesh(gfx, prop, poses, binding, &scene->main, scene->enhanced_texturing, nullptr, nullptr, 0);
}

} // namespace

// The actor's per-vertex morph offsets, or null.
const float (*actor_morph(const velk_actor *a))[3]
{
    // The result lies in one process-wide buffer that the next call overwrites, so it has to be
    // used before another actor's offsets are built.
    const velk_mesh &m = a->mesh;
    if (!m.gltf || !m.morphs || m.morph_delta_count <= 0 || !a->morph_valid || m.vertex_count <= 0)
        return nullptr;
    if (!velk_grow(&g_morph_buf, &g_morph_cap, m.vertex_count, 1024))
        return nullptr;
    // The deltas below are added up, so the sums must start from zero for each actor.
    std::memset(g_morph_buf, 0, static_cast<std::size_t>(m.vertex_count) * sizeof *g_morph_buf);
    for (int i = 0; i < m.morph_delta_count; i++) {
        const velk_morph_delta &d = m.morphs[i];
        if (d.target >= VELK_MESH_MORPHS || d.vertex < 0 || d.vertex >= m.vertex_count)
            continue;
        const float w = a->morph_weight[d.target];
        if (w == 0.0f)
            continue;
        // Several targets may move the same vertex: weights 0.5 and 0.25 with dx 8 and 4 add up to
        // 5.
        g_morph_buf[d.vertex][0] += w * d.dx;
        g_morph_buf[d.vertex][1] += w * d.dy;
        g_morph_buf[d.vertex][2] += w * d.dz;
    }
    return g_morph_buf;
}

// The settings are copied and hold for later emissions until the next call; null turns them off.
void velk_emit_set_frame(const velk_emit_frame *frame)
{
    if (frame) {
        g_frame = *frame;
    } else {
        std::memset(&g_frame, 0, sizeof g_frame);
        // Bytes of 0xFF make each entry -1, meaning no group; zeros would put each node in group
        // 0.
        std::memset(g_frame.node_group, -1, sizeof g_frame.node_group);
    }
}

// The pointer is kept, so the mask must outlive the emissions that use it. The next emit_actor
// that draws a body replaces it and leaves null behind.
void velk_emit_set_hidden(const std::uint8_t *hidden)
{
    g_hidden = hidden;
}

// The old pool goes first because its size is fixed at creation. A count below 1 returns to the
// undecided state, and the next large mesh chooses again through decide_threads.
void velk_emit_set_threads(int threads)
{
    velk_pool_destroy(g_pool);
    g_pool = nullptr;
    if (threads < 1) {
        g_threads = -1;
        return;
    }
    g_threads = threads > VELK_POOL_MAX_THREADS ? VELK_POOL_MAX_THREADS : threads;
    g_threads_fixed = true;
    if (g_threads > 1) {
        g_pool = velk_pool_create(g_threads);
        if (!g_pool)
            g_threads = 1;
    }
    // Needed here too: with g_threads set, decide_threads returns before it reaches its own call.
    velk_gte_div(1, 1);
}

// Gives -1 while the count is undecided.
int velk_emit_threads()
{
    return g_threads;
}

// Tries the GPU first and returns if it takes the mesh, unless draws are traced. Otherwise it
// fetches the cached face list and walks it here or on the pool; without a list the faces are
// decoded and emitted on the fly. Shared state such as the face lists, the stamp and the static
// cue table allows only one call at a time. Missing poses or projection, or an empty mesh, draw
// nothing.
void emit_mesh(velk_gfx *gfx, const velk_mesh *mesh, const velk_mat4 *poses, const velk_face_texmap *texmap,
               const velk_projection *proj, int enhanced_texturing, const velk_light *light,
               const std::int16_t (*node_lights)[3][3], int depth_offset)
{
    if (!mesh || mesh->node_count <= 0 || !poses || !proj || !proj->project)
        return;
    emit_ctx ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ctx.gfx = gfx;
    ctx.mesh = mesh;
    ctx.poses = poses;
    ctx.proj = proj;
    ctx.enhanced_texturing = enhanced_texturing ? 1 : 0;
    ctx.stage_mode = texmap && (texmap->flags & VELK_TEXMAP_STAGE) ? 1 : 0;
    ctx.cut = proj->to_view && proj->project_view ? 1 : 0;
    ctx.dumping = velk_gfx_poly_dump ? 1 : 0;
    // Light is used only as a pair: with either part missing the mesh is emitted unlit.
    if (light && node_lights) {
        ctx.light = light;
        ctx.node_lights = node_lights;
    }
    ctx.depth_offset = depth_offset;
    ctx.lighting_model = g_frame.lighting_model;
    ctx.refine = g_frame.refine;
    ctx.refine_groups = g_frame.refine_groups;
    ctx.node_group = g_frame.node_group;
    ctx.hidden = g_hidden;
    ctx.morph = g_morph;
    ctx.morph_count = g_morph_count;
    static std::int32_t cue[VELK_MESH_NODES];
    if (ctx.light && g_frame.depth_cue) {
        depth_cues(mesh, poses, proj, cue);
        ctx.cue = cue;
    }

    bool measuring = false;
    if (gpu_attempt(gfx, ctx, texmap)) {
        if (!g_frame.draw_trace)
            return;
        // Traced draws still measure the mesh's bounds in its draw group.
        velk_gfx_set_measure_only(gfx, 1);
        // From here on there must be no early return, or the renderer would stay in measure-only
        // mode; it is switched back after the walk.
        measuring = true;
    }

    ctx.stamp = next_stamp();
    face_list *list = faces_of(mesh, texmap);
    // The nearest depth of each refine group. ctx points at this array, so it has to live until
    // the walk and the workers are done.
    float groups[VELK_EMIT_REFINE_GROUPS];
    if (ctx.stage_mode && ctx.refine_groups > 0 && list) {
        bool matched = false;
        for (float &g : groups)
            g = -1.0f;
        // Finds the minima over all visible faces before any is emitted, since the nearest face of
        // a group may come last in the walk.
        for (int i = 0; i < list->count; i++) {
            const velk_mesh_face &f = list->faces[i];
            const int ca = f.depth_corners[0], cb = f.depth_corners[1];
            if (ca < 0 || cb < 0 || ca >= f.corners || cb >= f.corners || hidden_node(&ctx, f.node) || f.node < 0 ||
                f.node > 127)
                continue;
            const int g = ctx.node_group[f.node];
            if (g < 0 || g >= VELK_EMIT_REFINE_GROUPS)
                continue;
            velk_proj_point pa{}, pb{};
            proj->project(proj, poses[f.corner_node[ca]], &pa, proj->user, f.model[ca][0], f.model[ca][1], f.model[ca][2]);
            proj->project(proj, poses[f.corner_node[cb]], &pb, proj->user, f.model[cb][0], f.model[cb][1], f.model[cb][2]);
            // Half-depths of 800 and 1200 add to 2000, shifted by 3 to 250; a depth offset of 10
            // makes 260 units. The sum is taken in 64 bits so that it cannot overflow.
            const std::int64_t d = depth_offset + ((static_cast<std::int64_t>(pa.sz) + pb.sz) >> 3);
            const float depth = d < 1 ? 0.0f : static_cast<float>(d) * EMIT_REFINE_UNIT;
            if (groups[g] < 0.0f || depth < groups[g])
                groups[g] = depth;
            matched = true;
        }
        // A group that no face reached becomes very far; left at -1 it would count as the nearest.
        for (float &g : groups)
            if (g < 0.0f)
                g = 3e38f;
        if (matched)
            ctx.group_depth = groups;
    }

    if (!list) {
        ctx.cache = cache_begin(mesh, ctx.stamp);
        velk_mesh_faces(mesh, nullptr, texmap, ctx.hidden, face_callback, &ctx);
    } else {
        int threads = 1;
        bool timed = false;
        // 192 faces are the least that make two pieces. Dumping stays on this thread because its
        // marks are process-wide variables, and cut meshes stay because the cutter submits
        // straight to the renderer instead of filling a piece's list.
        if (list->count >= 192 && !ctx.dumping && !ctx.cut) {
            decide_threads();
            if (g_threads >= 2 && g_pool) {
                if (g_threads_fixed) {
                    threads = g_threads;
                } else if (list->timing == 0 || list->calls > 255) {
                    // An unfixed count is settled by measurement. A mesh timed at 450 microseconds
                    // uses the pool for the next 256 emissions, then is walked here and timed
                    // again; one under 300 stays on this thread for as many.
                    timed = true;
                } else {
                    list->calls++;
                    threads = list->timing >= 300 ? g_threads : 1;
                }
            }
        }
        if (threads > 1) {
            emit_pieces(&ctx, list);
        } else {
            const std::int64_t t0 = timed ? now_us() : 0;
            ctx.cache = cache_begin(mesh, ctx.stamp);
            walk_range(&ctx, list->faces, 0, list->count - 1);
            if (timed) {
                const std::int64_t us = now_us() - t0;
                // Never stored as 0, which would read as not yet timed.
                list->timing = static_cast<std::int32_t>(us < 1 ? 1 : us > 1000000 ? 1000000 : us);
                list->calls = 0;
            }
        }
    }
    if (measuring)
        velk_gfx_set_measure_only(gfx, 0);
    // Puts the dump marks back to -1, so that none set during this mesh carries over to what is
    // drawn next.
    velk_gfx_dump_tag = -1;
    for (int &w : velk_gfx_dump_face)
        w = -1;
    for (int &w : velk_gfx_dump_col)
        w = -1;
}

// Builds view-space poses, binding, lights and hidden mask for the body and emits it, then emits
// up to two props. The order matters: the props reuse the pose buffer and must not inherit the
// body's mask or morphs.
void emit_actor(velk_gfx *gfx, const velk_scene *scene, velk_actor *a, const velk_mat4 &placement,
                const velk_light *light, const velk_mat4 &view)
{
    if (!a || !scene || a->mesh.node_count <= 0)
        return;
    const velk_mesh &m = a->mesh;
    const int n = m.node_count < VELK_MESH_NODES ? m.node_count : VELK_MESH_NODES;
    velk_mat4 *poses = pose_buffer(velk_mesh_pose_count(&m));
    if (!poses)
        return;
    // In the rest pose the body still follows its root as posed.
    const velk_mat4 root = a->posed ? mat_mul(a->node_world[0], mat_inverse_affine(m.nodes[0].rest)) : mat_identity();
    // Applied right to left: a body point goes through its node's pose, then the actor's
    // placement, then the view.
    const velk_mat4 vp = mat_mul(view, placement);
    for (int i = 0; i < n; i++) {
        // In the rest pose of a posed actor, node 0 still lands on node_world[0], as root cancels
        // its rest matrix; the other nodes follow it rigidly. An actor without a pose uses the
        // plain rest matrices.
        const velk_mat4 body = scene->rest_pose ? mat_mul(root, m.nodes[i].rest)
                               : a->posed       ? a->node_world[i]
                                                : m.nodes[i].rest;
        poses[i] = mat_mul(vp, body);
    }
    velk_mesh_blend_poses(&m, poses);

    std::int32_t ids[VELK_ACTOR_TEXTURES];
    const int tex_count = a->texture_count < 0 ? 0 : a->texture_count > VELK_ACTOR_TEXTURES ? VELK_ACTOR_TEXTURES : a->texture_count;
    for (int i = 0; i < tex_count; i++)
        ids[i] = static_cast<std::int32_t>(a->textures[i]);
    velk_face_texmap binding{};
    binding.flags = 0;
    binding.default_id = a->body_texture;
    binding.slot_count = tex_count;
    // ids lives on this stack frame, so the binding is good only until this call returns.
    binding.ids = tex_count ? ids : nullptr;
    binding.origins = nullptr;
    binding.slot1_id = a->slot_textures[0];
    binding.slot2_id = a->slot_textures[1];

    const bool lit = scene->lit && scene->light_switch && !scene->rest_pose && light;
    if (lit)
        velk_actor_node_lights(a, light, g_node_lights);

    static std::uint8_t mask[VELK_MESH_NODES];
    std::memset(mask, 0, sizeof mask);
    if (a->rig_on && a->posed && !scene->rest_pose) {
        // A running rig supplies the whole mask; the character's defaults and hand overrides apply
        // only without it.
        std::memcpy(mask, a->rig_hidden, sizeof mask);
    } else {
        const actor_code code = actor_code_of(a);
        velk_char_hidden_nodes(&m, code.s, mask);
        for (int j = 0; j < n; j++) {
            // A nonzero override names the node to show in place of the default one: with 9 at
            // entry 5 and a default of 4, node 9 is shown and node 4 hidden. 0 means no override.
            const int x = a->hand_override[j];
            const int d = x ? velk_hand_default(code.s, j) : -1;
            if (x && x < n && d >= 0 && d < n) {
                mask[x] = 0;
                mask[d] = 1;
            }
        }
    }
    g_hidden = mask;
    g_morph = actor_morph(a);
    g_morph_count = g_morph ? m.vertex_count : 0;
    emit_mesh(gfx, &m, poses, &binding, &scene->main, scene->enhanced_texturing, lit ? light : nullptr,
              lit ? g_node_lights : nullptr, 0);
    // Cleared before the props, whose node and vertex numbers belong to another mesh.
    g_hidden = nullptr;
    g_morph = nullptr;
    g_morph_count = 0;

    // Both props draw the same mesh with the body's textures. Their positions take only the view,
    // not the actor's placement, and the second has no rotation of its own.
    if (a->prop_mesh.node_count > 0) {
        if (a->prop_on) {
            const velk_mat4 place = mat_mul(mat_translate(static_cast<float>(a->prop_pos[0]), static_cast<float>(a->prop_pos[1]),
                                                          static_cast<float>(a->prop_pos[2])),
                                            mat_rotate_ps1(a->prop_angle[0], a->prop_angle[1], a->prop_angle[2]));
            emit_prop(gfx, scene, &a->prop_mesh, place, a->prop_scale, &binding, view);
        }
        if (a->prop2_on) {
            const velk_mat4 place = mat_translate(static_cast<float>(a->prop2_pos[0]), static_cast<float>(a->prop2_pos[1]),
                                                  static_cast<float>(a->prop2_pos[2]));
            emit_prop(gfx, scene, &a->prop_mesh, place, a->prop2_scale, &binding, view);
        }
    }
}
