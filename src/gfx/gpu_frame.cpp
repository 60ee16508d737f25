// The shared GPU frame: the core's sorted polygons and GPU mesh faces turned
// into vertices, indices and batches, with the per-frame choice between
// painter's order and the ordered frame drawn through the depth buffer.
#include "gfx/gpu_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/gfx.h"
#include "gfx/gfx_gpu.h"
#include "util/mem.h"

// Turns polygons, mesh faces and flat rectangles into vertices, indices and batches for a back end
// to draw. velk_gpu_frame_begin resets the frame, and the first polygon or face run outside a
// layer pass then settles whether the whole frame is ordered. An unordered frame appends to the
// main stream as items come; an ordered one gives each item a nearer depth than the last and
// splits it between the main stream and the discard and blend lists. Layer and flat output reuse
// the same code by standing in for f->main during a call. The core calls in through the table at
// the end.
static int stream_room(velk_gpu_stream *s, int verts, int indices, int batches)
{
    return velk_grow(&s->verts, &s->vert_cap, s->vert_count + verts, 4096) &&
           velk_grow(&s->indices, &s->index_cap, s->index_count + indices, 6144) &&
           velk_grow(&s->batches, &s->batch_cap, s->batch_count + batches, 256);
}

static void stream_clear(velk_gpu_stream *s)
{
    s->vert_count = s->index_count = s->batch_count = 0;
}

// Only counts and per-frame state are reset; the arrays keep their memory, so a steady scene soon
// stops allocating.
void velk_gpu_frame_begin(velk_gpu_frame *f, std::uint32_t clear_colour)
{
    if (!f)
        return;
    stream_clear(&f->main);
    stream_clear(&f->layer);
    stream_clear(&f->flat);
    f->rect_count = f->late_count = 0;
    f->discard.index_count = f->discard.batch_count = 0;
    f->blend.index_count = f->blend.batch_count = 0;
    f->late_rects = 0;
    f->meshes = 0;
    f->clear_colour = clear_colour;
    // Left open until the first item, since the choice depends on flags set between here and then.
    f->order = VELK_GPU_UNDECIDED;
    f->painter = f->bias = 0;
    // Equal bounds mean that no mesh depth has been written yet; velk_gpu_frame_mesh_faces relies
    // on that.
    f->order_lo = f->order_hi = 0;
}

// Maps a sort depth to 0..1 in three pieces: a line near the viewer, a curve in 1/d that spends
// most precision up close, and a line for the far range. The first two meet at 17, where both give
// about 0.02987; 5461 gives about 0.4985, 5462 just over 0.5 and 65535 exactly 1.
float velk_gfx_mesh_depth(int d)
{
    if (d <= 16)
        return static_cast<float>(d * 0.029871345 / 17.0);
    if (d <= 5461)
        return static_cast<float>((1.0 - 192.0 / (d * 12.01173)) / 2.0);
    return static_cast<float>((d - 5461) / 2.0 / 60074.0 + 0.5);
}

// The frame's order is decided by its first polygon or face run outside a layer pass.
static int ordered(velk_gpu_frame *f)
{
    // A layer pass is unordered, and returning here keeps it from settling the choice for the
    // frame.
    if (f->layer_pass)
        return 0;
    // The result holds for the rest of the frame, so order_on, scene_effect, meshes and all_exact
    // must have their values before the first item arrives. Meshes rule the ordered frame out
    // unless all_exact is set.
    if (f->order == VELK_GPU_UNDECIDED)
        f->order = f->depth_mode == VELK_DEPTH_SORT && f->order_on && !f->scene_effect && !(f->meshes && !f->all_exact)
                       ? VELK_GPU_ORDERED
                       : VELK_GPU_UNORDERED;
    return f->order == VELK_GPU_ORDERED;
}

// The depth of the n-th item of the ordered frame: later items are nearer.
static float painter_z(std::uint32_t n)
{
    // Item 0 gets 65534/65536, item 1 65533/65536 and so on. From item 65533 on all share 1/65536,
    // so the result never reaches 0.
    return static_cast<float>(65534u - std::min<std::uint32_t>(n, 65533u)) / 65536.0f;
}

// The nearer step of the k-th refined item at one depth.
static float bias_step(std::uint32_t k) { return static_cast<float>(std::min<std::uint32_t>(k, 16383u)) / 4194304.0f; }

// A quad becomes two triangles sharing the diagonal from corner 0 to corner 2: first 8 gives 8, 9,
// 10 and 8, 10, 11. Corners must therefore come in order around the quad.
static void put_indices(std::uint32_t *out, std::uint32_t first, int count)
{
    out[0] = first;
    out[1] = first + 1;
    out[2] = first + 2;
    if (count == 6) {
        out[3] = first;
        out[4] = first + 2;
        out[5] = first + 3;
    }
}

// Appends a triangle or a quad to a stream, merging its batch into the last
// when key, state and mesh flag agree (the kind too when `with_kind`).
static void stream_add(velk_gpu_stream *s, std::uint32_t first, int count, std::uint32_t key, std::uint32_t state,
                       std::uint32_t kind, std::uint32_t mesh, int with_kind)
{
    // Room for a batch is asked for even if the item ends up merged, so the append at the end
    // cannot fail.
    if (!stream_room(s, 0, count, 1))
        return;
    std::uint32_t at = static_cast<std::uint32_t>(s->index_count);
    put_indices(s->indices + at, first, count);
    s->index_count += count;
    velk_gpu_batch *last = s->batch_count ? &s->batches[s->batch_count - 1] : nullptr;
    // A batch is one unbroken run of indices, hence the test that the last one ends where this
    // item begins. Without `with_kind` a merged batch keeps the kind of its first item.
    if (last && last->key == key && last->state == state && last->mesh == mesh && (!with_kind || last->kind == kind) &&
        last->first + last->count == at) {
        last->count += static_cast<std::uint32_t>(count);
        return;
    }
    s->batches[s->batch_count++] = {key, state, at, static_cast<std::uint32_t>(count), kind, mesh};
}

// Like stream_add, but for a list that has only indices and batches; the vertices stay in the main
// stream or the mesh. Kinds must always agree here for a merge, and a count other than 3 or 6 is
// ignored.
void velk_gpu_list_add(velk_gpu_list *list, std::uint32_t first, int count, std::uint32_t key, std::uint32_t state,
                       std::uint32_t kind, std::uint32_t mesh)
{
    if (!list || (count != 3 && count != 6) ||
        !velk_grow(&list->indices, &list->index_cap, list->index_count + count, 6144) ||
        !velk_grow(&list->batches, &list->batch_cap, list->batch_count + 1, 64))
        return;
    std::uint32_t at = static_cast<std::uint32_t>(list->index_count);
    put_indices(list->indices + at, first, count);
    list->index_count += count;
    velk_gpu_batch *last = list->batch_count ? &list->batches[list->batch_count - 1] : nullptr;
    if (last && last->key == key && last->state == state && last->kind == kind && last->mesh == mesh &&
        last->first + last->count == at) {
        last->count += static_cast<std::uint32_t>(count);
        return;
    }
    list->batches[list->batch_count++] = {key, state, at, static_cast<std::uint32_t>(count), kind, mesh};
}

// The ordered frame's split of one polygon or face between the main stream
// (opaque, drawn front to back), the discard list (opaque texels of polygons
// with transparent ones) and the blend list (kept in submission order).
static void order_indices(velk_gpu_frame *f, std::uint32_t first, int count, std::uint32_t own_key,
                          std::uint32_t atlas_key, std::uint32_t state, std::uint32_t kind, std::uint32_t mesh,
                          int kinds)
{
    int untextured = kind == VELK_GPU_TEX_NONE;
    std::uint32_t blend = state & 0xFF;
    // A mask or an untextured blend makes the result depend on what was drawn before, so the item
    // goes whole to the list that keeps submission order.
    if ((state & VELK_GPU_MASK) || (untextured && blend != 0)) {
        velk_gpu_list_add(&f->blend, first, count, (state & VELK_GPU_MASK) ? own_key : atlas_key, state, kind, mesh);
        return;
    }
    // An untextured item counts as fully opaque. `whole` says that no texel leaves a hole, so the
    // item may go to the main stream without a test for each texel.
    int has_opaque = untextured || (kinds & VELK_TEXEL_OPAQUE);
    int whole = untextured || !(kinds & VELK_TEXEL_TRANSPARENT);
    int has_semi = !untextured && (kinds & VELK_TEXEL_SEMI);
    if (blend == 0) {
        // Drawn opaque: semi-transparent texels show as well.
        if (!(has_opaque || has_semi))
            return;
        if (whole)
            stream_add(&f->main, first, count, atlas_key, 0, kind, mesh, 0);
        else
            velk_gpu_list_add(&f->discard, first, count, atlas_key, 0, kind, mesh);
        return;
    }
    // A blended polygon whose texels are all opaque shows nothing behind it, so it is drawn as a
    // plain opaque one with state 0.
    if (has_opaque && whole && !has_semi) {
        stream_add(&f->main, first, count, atlas_key, 0, kind, mesh, 0);
        return;
    }
    // The rest may be drawn twice with the same indices: a polygon with blend set and both opaque
    // and semi-transparent texels puts the former in the discard list and the latter in the blend
    // list. One that covers only transparent texels ends up in neither.
    if (has_opaque)
        velk_gpu_list_add(&f->discard, first, count, atlas_key, VELK_GPU_OPAQUE_TEXELS, kind, mesh);
    if (has_semi)
        velk_gpu_list_add(&f->blend, first, count, atlas_key, state, kind, mesh);
}

// 1.9 gives 1 and -0.5 gives -1. The clamp keeps the cast within int, where it is defined, and
// infinities and NaN give -1.
static int floor_int(float v)
{
    double d = std::floor(static_cast<double>(v));
    return std::isfinite(d) ? static_cast<int>(std::clamp(d, -1.0e9, 1.0e9)) : -1;
}

// The texture words in a vertex are 16 bits wide; clamping stops 70000 from wrapping round to
// 4464.
static std::uint16_t u16_of(std::int64_t v) { return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 65535)); }

// Adds one triangle or quad in steps: texture words and keys, state bits, depth, vertices, then
// indices by way of the ordered split or straight into the main stream. A layer pass arrives here
// too, with f->main exchanged.
void velk_gpu_frame_poly(velk_gpu_frame *f, const velk_poly *p, const velk_gpu_tex_entry *entry)
{
    if (!f || !p || (p->count != 3 && p->count != 4))
        return;
    int n = p->count, nidx = n == 4 ? 6 : 3;
    std::uint32_t blend = static_cast<std::uint32_t>(p->blend) & 0xFF;

    // The texture template: the flat texel's unless the polygon is textured.
    std::uint16_t t[8];
    std::memcpy(t, f->flat_tmpl, sizeof t);
    std::uint32_t atlas_key = VELK_GPU_KEY_ATLAS, own_key = VELK_GPU_KEY_ATLAS, kind = VELK_GPU_TEX_NONE;
    // This source is addressed as a direct texture of the frame's own size and has a key of its
    // own, which keeps it out of the atlas batches.
    if (p->texture == VELK_TEXTURE_PREVIOUS) {
        t[0] = t[1] = 0;
        t[2] = u16_of(f->width);
        t[3] = u16_of(f->height);
        t[6] = VELK_GPU_TEX_DIRECT;
        kind = VELK_GPU_TEX_DIRECT;
        atlas_key = own_key = VELK_GPU_KEY_PREVIOUS;
    } else if (p->texture != 0) {
        // A polygon whose texture is not loaded is dropped before it can settle the frame's order
        // or take a depth.
        if (!entry || entry->kind == VELK_GPU_TEX_NONE)
            return;
        t[0] = entry->in_atlas ? u16_of(entry->atlas_x) : 0;
        t[1] = entry->in_atlas ? u16_of(entry->atlas_y) : 0;
        t[2] = u16_of(entry->width);
        t[3] = u16_of(entry->height);
        t[4] = entry->in_atlas ? u16_of(entry->pal_row) : 0;
        t[5] = u16_of(entry->rows);
        t[6] = u16_of(entry->kind);
        kind = static_cast<std::uint32_t>(entry->kind);
        atlas_key = entry->in_atlas ? VELK_GPU_KEY_ATLAS : static_cast<std::uint32_t>(p->texture);
        // A blended polygon is keyed by its texture even when that lies in the atlas: texture 7
        // has the atlas key with blend 0 but key 7 with blend 1. The ordered split picks between
        // the two keys itself.
        own_key = blend != 0 ? static_cast<std::uint32_t>(p->texture) : atlas_key;
    }
    t[7] = f->scene;

    // The low byte holds the blend mode and the mask starts at bit 8, so blend 1 with mask 1 is
    // 0x101. The flags below are added only in the depth modes that use them.
    std::uint32_t state = blend | static_cast<std::uint32_t>(p->mask) << 8;
    int mode = f->depth_mode;
    if ((mode == VELK_DEPTH_REFINED || mode == VELK_DEPTH_SCENE) && p->refined)
        state |= VELK_GPU_REFINED;
    if (mode == VELK_DEPTH_BUFFER && p->pass)
        state |= VELK_GPU_OVERLAY;

    // Textured polygons always count as shaded, untextured ones only when their corner colours
    // differ.
    int shaded = kind != VELK_GPU_TEX_NONE;
    for (int i = 1; i < n && !shaded; i++)
        shaded = p->r[i] != p->r[0] || p->g[i] != p->g[0] || p->b[i] != p->b[0];
    // One corner without a positive w turns perspective off for the whole polygon, as mixed
    // corners would not interpolate sensibly.
    int persp = 1;
    for (int i = 0; i < n; i++)
        persp = persp && p->w[i] > 0.0f;

    int order = ordered(f);
    float z[4];
    if (order) {
        // All corners share one depth and each polygon is nearer than the one before, so the depth
        // test reproduces painter's order.
        z[0] = z[1] = z[2] = z[3] = painter_z(f->painter++);
    } else if (mode == VELK_DEPTH_SCENE && p->refined) {
        // Successive refined polygons are pulled nearer by 1/4194304 each, so that of two at the
        // same depth the later one wins.
        float s = bias_step(f->bias++);
        for (int i = 0; i < n; i++) {
            // Up to distance 192 the depth is 0, and at 384 it is (1 - 192/384) / 2 = 0.25.
            // Without a distance the sort depth goes through the mesh curve.
            float h = p->view_dist[i], z0;
            if (h > 0.0f)
                z0 = h > 192.0f ? (1.0f - 192.0f / h) / 2.0f : 0.0f;
            else
                z0 = velk_gfx_mesh_depth(std::clamp(p->depth[i], 0, 65535));
            // Near the viewer the step could push the depth below 0, out of the valid range.
            z[i] = std::max(z0 - s, 0.0f);
        }
    } else if (mode == VELK_DEPTH_REFINED && !p->refined) {
        // In this mode only refined polygons have a depth of their own; the others lie at the far
        // end.
        z[0] = z[1] = z[2] = z[3] = 1.0f;
    } else {
        for (int i = 0; i < n; i++) {
            int d = std::clamp(p->depth[i], 0, 65535);
            // With meshes in the frame, polygons use the meshes' curve so that the two can be
            // compared; otherwise the depth is simply linear.
            z[i] = f->meshes ? velk_gfx_mesh_depth(d) : static_cast<float>(d) / 65535.0f;
        }
    }

    velk_gpu_stream *s = &f->main;
    // Room for all corners is made before the first is written, so a polygon is never stored in
    // part. If the indices find no room later, its vertices stay behind undrawn.
    if (!stream_room(s, n, 0, 0))
        return;
    std::uint32_t first = static_cast<std::uint32_t>(s->vert_count);
    for (int i = 0; i < n; i++) {
        velk_gpu_vertex *v = &s->verts[s->vert_count++];
        v->x = p->x[i];
        v->y = p->y[i];
        v->z = z[i];
        v->u = p->u[i];
        // The source may be stored upside down: at height 240, v 10 is read at 230.
        v->v = p->texture == VELK_TEXTURE_PREVIOUS && f->flip ? static_cast<float>(f->height) - p->v[i] : p->v[i];
        v->row = static_cast<float>(p->palette_row);
        v->r = p->r[i];
        v->g = p->g[i];
        v->b = p->b[i];
        v->shaded = shaded ? 0xFF : 0;
        v->w = persp ? p->w[i] : 0.0f;
        // The eight template words go out as two groups of four, position and size first, then
        // palette row, rows, kind and the scene flag.
        std::memcpy(v->tex, t, 8);
        std::memcpy(v->pal, t + 4, 8);
    }

    if (order) {
        int kinds = VELK_TEXEL_ANY;
        if (kind != VELK_GPU_TEX_NONE && p->texture != VELK_TEXTURE_PREVIOUS) {
            // The bounding box of the texture coordinates stands for the texels the polygon may
            // touch. It can cover more than the polygon does, which at worst sends it to a list
            // where the main stream would have served.
            float u0 = p->u[0], u1 = p->u[0], v0 = p->v[0], v1 = p->v[0];
            for (int i = 1; i < n; i++) {
                u0 = std::min(u0, p->u[i]);
                u1 = std::max(u1, p->u[i]);
                v0 = std::min(v0, p->v[i]);
                v1 = std::max(v1, p->v[i]);
            }
            kinds = velk_texels_memo_of(&f->memo, static_cast<std::uint32_t>(p->texture), &entry->texels, entry->kind,
                                        entry->width, entry->height, entry->rows, p->palette_row, floor_int(u0),
                                        floor_int(v0), floor_int(u1), floor_int(v1));
        }
        order_indices(f, first, nidx, own_key, atlas_key, state, kind, 0, kinds);
        return;
    }
    // Without a depth order the sequence of batches is what counts, so the texture's own key is
    // used here.
    stream_add(s, first, nidx, own_key, state, kind, 0, 0);
}

// Draws into another stream by lending it to velk_gpu_frame_poly as f->main. Polygons that read
// the previous frame are refused.
void velk_gpu_frame_layer_poly(velk_gpu_frame *f, velk_gpu_stream *stream, const velk_poly *p,
                               const velk_gpu_tex_entry *entry)
{
    if (!f || !stream || !p || p->texture == VELK_TEXTURE_PREVIOUS)
        return;
    // The streams are exchanged by value, so the lent one must be written back below: its counts
    // have changed and growth may have moved its arrays.
    velk_gpu_stream keep = f->main;
    f->main = *stream;
    int mode = f->depth_mode;
    // Sort mode gives the layer plain depths and no refined or overlay flags, whatever mode the
    // frame itself uses; it is restored afterwards.
    f->depth_mode = VELK_DEPTH_SORT;
    f->layer_pass = 1;
    velk_gpu_frame_poly(f, p, entry);
    f->layer_pass = 0;
    f->depth_mode = mode;
    *stream = f->main;
    f->main = keep;
}

void velk_gpu_frame_rect(velk_gpu_frame *f, int x, int y, int w, int h, std::uint32_t colour)
{
    if (!f)
        return;
    // Clips to the frame: x -10 with w 30 leaves 0 to 20. The sums are 64-bit, so a large w cannot
    // overflow, and a rectangle entirely outside adds nothing.
    std::int64_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    std::int64_t x1 = std::min<std::int64_t>(static_cast<std::int64_t>(x) + w, f->width);
    std::int64_t y1 = std::min<std::int64_t>(static_cast<std::int64_t>(y) + h, f->height);
    if (x0 >= x1 || y0 >= y1)
        return;
    // `late_rects` decides which of the two lists receives the rectangle.
    velk_gpu_rect **list = f->late_rects ? &f->late : &f->rects;
    std::int32_t *count = f->late_rects ? &f->late_count : &f->rect_count;
    std::int32_t *cap = f->late_rects ? &f->late_cap : &f->rect_cap;
    if (!velk_grow(list, cap, *count + 1, 1024))
        return;
    auto s16 = [](std::int64_t v) { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767)); };
    (*list)[(*count)++] = {s16(x0), s16(y0), s16(x1 - x0), s16(y1 - y0), colour & 0xFFFFFFu};
}

// Adds a rectangle of one colour, 0xRRGGBB, to the main stream at depth rect_depth. It neither
// settles the frame's order nor takes a painter step.
void velk_gpu_frame_quad(velk_gpu_frame *f, int x, int y, int w, int h, std::uint32_t colour)
{
    if (!f)
        return;
    velk_gpu_stream *s = &f->main;
    if (!stream_room(s, 4, 0, 0))
        return;
    std::uint32_t first = static_cast<std::uint32_t>(s->vert_count);
    const float xs[4] = {static_cast<float>(x), static_cast<float>(x) + static_cast<float>(w),
                         static_cast<float>(x) + static_cast<float>(w), static_cast<float>(x)};
    const float ys[4] = {static_cast<float>(y), static_cast<float>(y), static_cast<float>(y) + static_cast<float>(h),
                         static_cast<float>(y) + static_cast<float>(h)};
    for (int i = 0; i < 4; i++) {
        velk_gpu_vertex *v = &s->verts[s->vert_count++];
        // Zeroes u, v, w, palette row and the shaded flag, so all four corners read the flat texel
        // in one colour.
        std::memset(v, 0, sizeof *v);
        v->x = xs[i];
        v->y = ys[i];
        v->z = f->rect_depth;
        v->r = static_cast<std::uint8_t>(colour >> 16);
        v->g = static_cast<std::uint8_t>(colour >> 8);
        v->b = static_cast<std::uint8_t>(colour);
        std::memcpy(v->tex, f->flat_tmpl, 8);
        std::memcpy(v->pal, f->flat_tmpl + 4, 8);
    }
    stream_add(s, first, 6, VELK_GPU_KEY_ATLAS, 0, VELK_GPU_TEX_NONE, 0, 0);
}

void velk_gpu_frame_flat_rect(velk_gpu_frame *f, int x, int y, int w, int h, std::uint32_t colour)
{
    if (!f || w < 1 || h < 1)
        return;
    // The same exchange as in velk_gpu_frame_layer_poly: the flat stream stands in for the main
    // one and is written back with its new counts and arrays.
    velk_gpu_stream keep = f->main;
    f->main = f->flat;
    velk_gpu_frame_quad(f, x, y, w, h, colour);
    f->flat = f->main;
    f->main = keep;
}

// Steps through the back end's table by its entry size, so id 3 lies two entries in. The pointer
// holds only until the table next grows.
velk_gpu_tex_entry *velk_gpu_frame_entry(velk_gpu_frame *f, int id)
{
    if (!f || id < 1 || id > f->atlas.entry_count || !f->atlas.entries)
        return nullptr;
    return reinterpret_cast<velk_gpu_tex_entry *>(f->atlas.entries +
                                                   static_cast<std::size_t>(id - 1) * f->atlas.entry_size);
}

// Fills the texture words of a mesh face as velk_gpu_frame_poly does for a polygon, split into
// `lo` and `hi`, and sets the face's key. Returns 0 when the texture has no usable entry.
int velk_gpu_frame_mesh_place(velk_gpu_frame *f, const velk_gpu_tex_entry *entry, velk_gfx_mesh_face *face,
                              std::uint16_t lo[4], std::uint16_t hi[4])
{
    if (!f || !face)
        return 0;
    if (face->texture == 0) {
        std::memcpy(lo, f->flat_tmpl, 8);
        std::memcpy(hi, f->flat_tmpl + 4, 8);
        // The last word carries the scene flag in a polygon's vertices; for mesh faces it is left
        // at 0.
        hi[3] = 0;
        face->key = static_cast<std::int32_t>(VELK_GPU_KEY_ATLAS);
        face->kind = VELK_GPU_TEX_NONE;
        face->in_atlas = 1;
        return 1;
    }
    if (!entry || entry->kind == VELK_GPU_TEX_NONE)
        return 0;
    lo[0] = entry->in_atlas ? u16_of(entry->atlas_x) : 0;
    lo[1] = entry->in_atlas ? u16_of(entry->atlas_y) : 0;
    lo[2] = u16_of(entry->width);
    lo[3] = u16_of(entry->height);
    hi[0] = entry->in_atlas ? u16_of(entry->pal_row) : 0;
    hi[1] = u16_of(entry->rows);
    hi[2] = u16_of(entry->kind);
    hi[3] = 0;
    face->kind = static_cast<std::uint8_t>(entry->kind);
    face->in_atlas = entry->in_atlas;
    std::int32_t atlas_key = entry->in_atlas ? static_cast<std::int32_t>(VELK_GPU_KEY_ATLAS)
                                             : static_cast<std::int32_t>(face->texture);
    // The same rule as for polygons: blended faces are keyed by their texture, others by the atlas
    // when they lie in it.
    face->key = face->blend != 0 ? static_cast<std::int32_t>(face->texture) : atlas_key;
    return 1;
}

// Adds the faces listed in `numbers`, in that order. Their vertices already exist in the mesh, so
// only indices, batches and, where needed, a depth value for each corner are produced.
void velk_gpu_frame_mesh_faces(velk_gpu_frame *f, const velk_gfx_mesh_face *faces, int face_count,
                               const std::uint32_t *numbers, int n)
{
    if (!f || !faces || !numbers || n < 1 || face_count < 1)
        return;
    int order = ordered(f);
    int mode = f->depth_mode;
    std::size_t values = static_cast<std::size_t>(face_count) * 4;
    // mesh_order holds one float for each corner slot, four to a face. It doubles from 16384: 5000
    // faces need 20000 values and get 32768.
    if ((order || mode == VELK_DEPTH_SCENE) && static_cast<std::size_t>(f->mesh_order_cap) < values) {
        std::int64_t cap = f->mesh_order_cap > 0 ? f->mesh_order_cap : 16384;
        while (static_cast<std::size_t>(cap) < values)
            cap *= 2;
        float *grown = static_cast<float *>(velk_realloc(f->mesh_order, static_cast<std::size_t>(cap) * 4));
        if (!grown)
            return;
        f->mesh_order = grown;
        f->mesh_order_cap = static_cast<std::int32_t>(cap);
    }
    std::int32_t lo = INT32_MAX, hi = -1;
    for (int i = 0; i < n; i++) {
        std::uint32_t fn = numbers[i];
        // A number past the end of the faces is skipped, as it would write outside mesh_order.
        if (fn >= static_cast<std::uint32_t>(face_count))
            continue;
        const velk_gfx_mesh_face *face = &faces[fn];
        int count = face->corners == 4 ? 6 : 3;
        // Triangles occupy four slots like quads, so face n always begins at vertex 4n.
        std::uint32_t first = fn * 4;
        std::uint32_t blend = face->blend;
        std::uint32_t key = static_cast<std::uint32_t>(face->key);
        float *ov = f->mesh_order ? f->mesh_order + first : nullptr;
        if (order) {
            // Faces draw from the same counter as polygons, so the two interleave in the order
            // they were submitted.
            float z = painter_z(f->painter++);
            ov[0] = ov[1] = ov[2] = ov[3] = z;
            std::uint32_t atlas_key = face->in_atlas ? VELK_GPU_KEY_ATLAS : face->texture;
            int kinds = face->kind == VELK_GPU_TEX_NONE ? static_cast<int>(VELK_TEXEL_ANY) : face->kinds;
            // Without blending, a face with no transparent texels can go straight to the main
            // stream; anything else takes the split that polygons use.
            int whole = face->kind == VELK_GPU_TEX_NONE ||
                        (!(kinds & VELK_TEXEL_TRANSPARENT) && (kinds & (VELK_TEXEL_OPAQUE | VELK_TEXEL_SEMI)));
            if (blend == 0 && whole)
                stream_add(&f->main, first, count, atlas_key, 0, face->kind, 1, 0);
            else
                order_indices(f, first, count, key, atlas_key, blend, face->kind, 1, kinds);
        } else if (mode == VELK_DEPTH_SCENE) {
            // In this mode the value stored is only the nearer step, 0 for an unrefined face, and
            // not a whole depth.
            float s = face->refined ? bias_step(f->bias++) : 0.0f;
            ov[0] = ov[1] = ov[2] = ov[3] = s;
            stream_add(&f->main, first, count, key, blend | (face->refined ? VELK_GPU_REFINED : 0), face->kind, 1, 0);
        } else {
            std::uint32_t state = blend | (mode == VELK_DEPTH_REFINED && face->refined ? VELK_GPU_REFINED : 0);
            stream_add(&f->main, first, count, key, state, face->kind, 1, 0);
        }
        // Tracks the span of corner slots used in this run: faces 2 and 5 give 8 to 24. It may
        // include slots of faces that were not listed.
        lo = std::min(lo, static_cast<std::int32_t>(first));
        hi = std::max(hi, static_cast<std::int32_t>(first + 4));
    }
    if (hi > lo && (order || mode == VELK_DEPTH_SCENE)) {
        // Widens the frame's span to cover this run as well, or starts it when none has been
        // recorded yet.
        if (f->order_hi <= f->order_lo) {
            f->order_lo = lo;
            f->order_hi = hi;
        } else {
            f->order_lo = std::min(f->order_lo, lo);
            f->order_hi = std::max(f->order_hi, hi);
        }
    }
}

// Reverses the order of the triangles but not the corners within each, so their winding stays: 0 1
// 2 3 4 5 becomes 3 4 5 0 1 2. Applied to a stream in painter's order, it puts the nearest item
// first.
void velk_gpu_triangles_reverse(std::uint32_t *indices, int count)
{
    int tris = count / 3;
    for (int a = 0, b = tris - 1; a < b; a++, b--)
        for (int k = 0; k < 3; k++)
            std::swap(indices[3 * a + k], indices[3 * b + k]);
}

// The zeroed stream can be used again at once; its arrays grow from nothing.
void velk_gpu_stream_free(velk_gpu_stream *s)
{
    if (!s)
        return;
    velk_free(s->verts);
    velk_free(s->indices);
    velk_free(s->batches);
    std::memset(s, 0, sizeof *s);
}

// Gives back the three streams, vertices included, while the lists, the rectangles and the rest of
// the frame's state stay.
void velk_gpu_frame_trim(velk_gpu_frame *f)
{
    if (!f)
        return;
    velk_gpu_stream_free(&f->main);
    velk_gpu_stream_free(&f->layer);
    velk_gpu_stream_free(&f->flat);
}

void velk_gpu_frame_free(velk_gpu_frame *f)
{
    if (!f)
        return;
    velk_gpu_frame_trim(f);
    velk_free(f->rects);
    velk_free(f->late);
    velk_free(f->discard.indices);
    velk_free(f->discard.batches);
    velk_free(f->blend.indices);
    velk_free(f->blend.batches);
    velk_free(f->mesh_order);
    // The atlas outlives the frame's buffers: its shelves are freed by velk_gpu_atlas_free, so its
    // record is carried over the clearing.
    velk_gpu_atlas atlas = f->atlas;
    std::memset(f, 0, sizeof *f);
    f->atlas = atlas;
}

// The operations the renderer core calls on the frame.
static const velk_gpu_frame_ops FRAME_OPS = {
    velk_gpu_frame_poly,
    [](velk_gpu_frame *f, int stream, const velk_poly *p, const velk_gpu_tex_entry *e) {
        // Any stream number other than the flat one means the layer stream.
        if (f)
            velk_gpu_frame_layer_poly(f, stream == VELK_GPU_STREAM_FLAT ? &f->flat : &f->layer, p, e);
    },
    velk_gpu_frame_rect,
    velk_gpu_frame_flat_rect,
    [](velk_gpu_frame *f, int mode) {
        if (f)
            f->depth_mode = mode;
    },
    [](velk_gpu_frame *f, int flag) {
        if (f)
            f->scene = static_cast<std::uint8_t>(flag != 0);
    },
    [](velk_gpu_frame *f, int w, int h) {
        if (f) {
            f->layer_w = w;
            f->layer_h = h;
        }
    },
    [](velk_gpu_frame *f, int w, int h) {
        if (f) {
            f->flat_w = w;
            f->flat_h = h;
        }
    },
    [](velk_gpu_frame *f, int id) -> const velk_gpu_tex_entry * { return velk_gpu_frame_entry(f, id); },
    [](velk_gpu_frame *f) -> int {
        // Tells whether emptying the atlas would gain anything: it refused a texture and holds
        // abandoned places, or one of its images may grow. An atlas that is full of live textures
        // at its largest size gives 0, since emptying it would only bring the same uploads back.
        return f && ((f->atlas.full && f->atlas.freed > 0) || f->atlas.grow_height || f->atlas.grow_rows);
    },
    [](velk_gpu_frame *f) {
        // Ends the time in which textures sent again are matched with what their entries already
        // hold.
        if (f)
            f->atlas.emptied = 0;
    },
};

// The core is given a pointer to a static table, so it stays valid for as long as the program
// runs.
void velk_gpu_frame_install() { velk_gfx_set_gpu_frame_ops(&FRAME_OPS); }
