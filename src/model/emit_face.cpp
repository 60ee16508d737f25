// One face of an emitted mesh: its corners projected (through the thread's
// vertex cache) or cut at the near plane, culled, lit the console's way, given
// its sort depth, and submitted or collected for the piece it belongs to.
#include <atomic>
#include <cmath>
#include <cstring>

#include "model/clip.h"
#include "model/emit_local.h"
#include "util/mem.h"

extern std::atomic<std::uint32_t> g_emit_cache_generation;

namespace {

thread_local emit_cache t_mesh_cache;

// Grows a cache array to hold `need` entries, zero-filling what is new.
template <typename T> bool grow_zeroed(T **array, std::int32_t *cap, std::int64_t need)
{
    if (need > INT32_MAX / 2)
        return false;
    const std::int32_t old = *cap;
    if (!velk_grow(array, cap, static_cast<std::int32_t>(need), static_cast<std::int32_t>(need)))
        return false;
    if (*cap > old)
        std::memset(*array + old, 0, static_cast<std::size_t>(*cap - old) * sizeof(T));
    return true;
}

// Quads come from the model in the console's order (top left, top right,
// bottom left, bottom right); the renderer's quads go round.
constexpr int RING[4] = {0, 1, 3, 2};

int blend_mode(int blend)
{
    switch (blend) {
    case 0: return VELK_BLEND_HALF;
    case 1: return VELK_BLEND_ADD;
    case 2: return VELK_BLEND_SUB;
    case 3: return VELK_BLEND_QUARTER;
    default: return VELK_BLEND_OPAQUE;
    }
}

// The kinds whose textured face sits one unit nearer than its lit companion.
bool biased_kind(int slot)
{
    return slot == 0x9c || slot == 0x9e || slot == 0xa4 || slot == 0xa6;
}

void set_dump_tags(const velk_mesh_face *f, const emit_ctx *ctx)
{
    velk_gfx_dump_tag = f->node + (ctx->stage_mode ? 0 : 100);
    velk_gfx_dump_face[0] = f->slot;
    velk_gfx_dump_face[1] = f->number;
    velk_gfx_dump_face[2] = f->companion;
    for (int c = 0; c < 4; c++)
        velk_gfx_dump_col[c] = f->colour_mode == VELK_FACE_LIT && c < f->corners ? f->shade[c] : -1;
}

// The corner's screen point through the integer matrix of its node (made once
// a node an emission) or the projection's own hook, and the vertex cache.
velk_proj_point project_corner(const emit_ctx *ctx, const velk_mesh_face *f, int c, velk_vec3 p)
{
    emit_cache *cache = ctx->cache;
    const int node = f->corner_node[c];
    const int vertex = f->vertex[c];
    const bool cached = vertex >= 0 && vertex < cache->vert_cap;
    if (cached) {
        const emit_vertex &e = cache->verts[vertex];
        if (e.stamp == ctx->stamp && e.node == node)
            return e.p;
    }
    const velk_projection *proj = ctx->proj;
    velk_proj_point out{};
    if (proj->project_im && proj->to_imatrix && node >= 0 && node < VELK_MESH_NODES) {
        if (cache->im_stamp[node] != ctx->stamp) {
            proj->to_imatrix(ctx->poses[node], &cache->im[node]);
            cache->im_stamp[node] = ctx->stamp;
        }
        proj->project_im(proj, &cache->im[node], &out, p.x, p.y, p.z);
    } else {
        proj->project(proj, ctx->poses[node], &out, proj->user, p.x, p.y, p.z);
    }
    if (cached)
        cache->verts[vertex] = emit_vertex{ctx->stamp, node, out};
    return out;
}

int shade_of(const emit_ctx *ctx, const velk_mesh_face *f, int c)
{
    return ctx->mesh->gltf ? (c < 3 ? f->gltf_shade[c] : -1) : f->shade[c];
}

// A lit corner colour: the shade record's normal through its node's light
// matrix and the light's colours, faded by the node's depth cue; once a
// shade record and node an emission.
void lit_colour(const emit_ctx *ctx, const velk_mesh_face *f, int c, std::uint8_t out[3])
{
    const int si = shade_of(ctx, f, c);
    const std::uint32_t word = velk_mesh_shade_colour(ctx->mesh, si);
    const std::uint8_t base[3] = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                                  static_cast<std::uint8_t>(word >> 16)};
    if (!ctx->light || !ctx->node_lights) {
        std::memcpy(out, base, 3);
        return;
    }
    int node = velk_mesh_shade_node(ctx->mesh, si);
    if (node < 0 || node > 127)
        node = f->node;
    if (node < 0 || node > 127) {
        std::memcpy(out, base, 3);
        return;
    }
    emit_cache *cache = ctx->cache;
    const bool cached = si >= 0 && si < cache->shade_cap;
    if (cached) {
        const emit_shade &e = cache->shades[si];
        if (e.stamp == ctx->stamp && e.node == node) {
            std::memcpy(out, e.rgb, 3);
            return;
        }
    }
    std::int32_t normal[3];
    velk_mesh_shade_raw(ctx->mesh, si, normal);
    const int sqr = velk_mesh_shade_sqr(ctx->mesh, si);
    velk_light dir{};
    std::memcpy(dir.l, ctx->node_lights[node], sizeof dir.l);
    if (ctx->lighting_model == 1)
        velk_light_ncd_soft(&dir, ctx->light, normal[0], normal[1], normal[2], sqr, base, out);
    else
        velk_light_ncd_sqr(&dir, ctx->light, normal[0], normal[1], normal[2], sqr, base, out);
    if (ctx->cue)
        for (int k = 0; k < 3; k++)
            out[k] = static_cast<std::uint8_t>(out[k] - out[k] * ctx->cue[node] / 4096);
    if (cached) {
        emit_shade &e = cache->shades[si];
        e.stamp = ctx->stamp;
        e.node = node;
        std::memcpy(e.rgb, out, 3);
    }
}

// A refine group's faces sort as one block just in front of its nearest face,
// in their own order.
float refined_depth(const emit_ctx *ctx, int node, float depth)
{
    if (!ctx->group_depth || node < 0 || node > 127)
        return depth;
    const int g = ctx->node_group[node];
    if (g < 0 || g >= VELK_EMIT_REFINE_GROUPS)
        return depth;
    const float m = ctx->group_depth[g];
    if (!(m < depth))
        return depth;
    long k = std::lround((depth - m) / EMIT_REFINE_UNIT);
    if (k <= 0)
        return depth;
    if (k > 20)
        k = (k - 16) / 5 + 20;
    if (k > 40)
        k = 40;
    return m - static_cast<float>(41 - k) / 128.0f;
}

} // namespace

emit_cache::~emit_cache()
{
    velk_free(verts);
    velk_free(shades);
}

float emit_sort_depth(std::int32_t d)
{
    return d > 0 ? static_cast<float>(d) * 4.0f * 341.0f / 4096.0f : 0.0f;
}

emit_cache *cache_begin(const velk_mesh *mesh, std::uint32_t stamp)
{
    emit_cache *c = &t_mesh_cache;
    const std::uint32_t generation = g_emit_cache_generation.load(std::memory_order_relaxed);
    if (c->generation != generation) {
        if (c->verts)
            std::memset(c->verts, 0, static_cast<std::size_t>(c->vert_cap) * sizeof *c->verts);
        if (c->shades)
            std::memset(c->shades, 0, static_cast<std::size_t>(c->shade_cap) * sizeof *c->shades);
        std::memset(c->im_stamp, 0, sizeof c->im_stamp);
        c->generation = generation;
    }
    c->stamp = stamp;
    // A cache that cannot grow is used as far as it reaches.
    grow_zeroed(&c->verts, &c->vert_cap, static_cast<std::int64_t>(mesh->length / 8) + 1);
    grow_zeroed(&c->shades, &c->shade_cap, mesh->shade_count > 1 ? mesh->shade_count : 1);
    return c;
}

void emit_face(const velk_mesh_face *f, emit_ctx *ctx)
{
    const int n = f->corners;
    if (n != 3 && n != 4)
        return;
    if (ctx->dumping)
        set_dump_tags(f, ctx);
    velk_poly poly;
    std::memset(&poly, 0, sizeof poly);
    poly.count = n;
    poly.two_sided = f->double_sided;
    poly.winding = 1;
    if (!ctx->stage_mode)
        poly.refined = 1;
    else if ((f->flags & 1) || !ctx->refine)
        poly.refined = 0;
    else
        poly.refined = ctx->refine_groups == 0 || f->node < 0 || f->node > 127 || ctx->node_group[f->node] < 0;
    const int bias = !ctx->stage_mode && f->companion == 0 && biased_kind(f->slot) ? 1 : 0;

    velk_vec3 view[4];
    float sx[4] = {}, sy[4] = {};
    std::int32_t depth[4] = {}, sz[4] = {};
    for (int c = 0; c < n; c++) {
        velk_vec3 p = v3(f->model[c][0], f->model[c][1], f->model[c][2]);
        const int vi = ctx->morph && c < 3 ? f->gltf_shade[c] : -1;
        if (vi >= 0 && vi < ctx->morph_count)
            p = v3_add(p, v3(ctx->morph[vi][0], ctx->morph[vi][1], ctx->morph[vi][2]));
        if (ctx->cut) {
            ctx->proj->to_view(ctx->proj, ctx->poses[f->corner_node[c]], &view[c], ctx->proj->user, p.x, p.y, p.z);
            continue;
        }
        const velk_proj_point pt = project_corner(ctx, f, c, p);
        sx[c] = pt.x;
        sy[c] = pt.y;
        depth[c] = f->flags ? 65520 : (pt.otz - bias > 0 ? pt.otz - bias : 0);
        sz[c] = pt.sz;
    }
    if (!ctx->cut) {
        for (int k = 0; k < n; k++) {
            const int c = n == 4 ? RING[k] : k;
            poly.x[k] = sx[c];
            poly.y[k] = sy[c];
        }
        if (!ctx->dumping && (velk_gfx_culled(ctx->gfx, &poly) || velk_gfx_offscreen(ctx->gfx, &poly)))
            return;
    }

    std::uint8_t rgb[4][3];
    for (int c = 0; c < n; c++) {
        if (f->colour_mode == VELK_FACE_FIXED)
            std::memcpy(rgb[c], f->colour, 3);
        else
            lit_colour(ctx, f, c, rgb[c]);
    }
    if (f->textured) {
        poly.texture = f->texture_id;
        poly.palette_row = f->palette_row;
    }
    poly.blend = blend_mode(f->blend);

    const int ca = f->depth_corners[0], cb = f->depth_corners[1];
    if (ca >= 0 && cb >= 0 && ca < n && cb < n) {
        std::int32_t za = sz[ca], zb = sz[cb];
        if (ctx->cut) {
            velk_proj_point pa{}, pb{};
            ctx->proj->project_view(ctx->proj, &pa, ctx->proj->user, view[ca].x, view[ca].y, view[ca].z);
            ctx->proj->project_view(ctx->proj, &pb, ctx->proj->user, view[cb].x, view[cb].y, view[cb].z);
            za = pa.sz;
            zb = pb.sz;
        }
        const std::int64_t d = ((static_cast<std::int64_t>(za) + zb) >> 3) - bias + (ctx->stage_mode ? ctx->depth_offset : 0);
        poly.depth_flags = 1;
        poly.explicit_depth =
            refined_depth(ctx, f->node, emit_sort_depth(static_cast<std::int32_t>(d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : d)));
    }

    if (ctx->cut) {
        velk_clip_corner corners[4];
        for (int k = 0; k < n; k++) {
            const int c = n == 4 ? RING[k] : k;
            corners[k] = velk_clip_corner{view[c].x, view[c].y, view[c].z,
                                          f->textured ? f->u[c] : 0.0f, f->textured ? f->v[c] : 0.0f,
                                          static_cast<float>(rgb[c][0]), static_cast<float>(rgb[c][1]),
                                          static_cast<float>(rgb[c][2])};
        }
        // The cut path runs on the game thread alone: the cutter's two
        // process-wide values carry this face's bias and far depth.
        const std::int32_t saved_bias = velk_emit_depth_bias.load(std::memory_order_relaxed);
        const std::int32_t saved_cut = velk_near_cut_depth.load(std::memory_order_relaxed);
        velk_emit_depth_bias.store(bias, std::memory_order_relaxed);
        if (f->flags)
            velk_near_cut_depth.store(65520, std::memory_order_relaxed);
        emit_view_poly(ctx->gfx, ctx->proj, &poly, corners, n, ctx->enhanced_texturing);
        velk_emit_depth_bias.store(saved_bias, std::memory_order_relaxed);
        velk_near_cut_depth.store(saved_cut, std::memory_order_relaxed);
        return;
    }
    for (int k = 0; k < n; k++) {
        const int c = n == 4 ? RING[k] : k;
        if (f->textured) {
            poly.u[k] = f->u[c];
            poly.v[k] = f->v[c];
        }
        poly.r[k] = rgb[c][0];
        poly.g[k] = rgb[c][1];
        poly.b[k] = rgb[c][2];
        poly.depth[k] = depth[c];
    }
    if (ctx->out) {
        if (ctx->out->count < ctx->out->cap)
            ctx->out->polys[ctx->out->count++] = poly;
    } else if (ctx->dumping) {
        velk_gfx_submit(ctx->gfx, &poly);
    } else {
        velk_gfx_submit_front(ctx->gfx, &poly);
    }
}
