// The frame's end: the stable radix sort of the sort keys, the draw order of
// every depth mode, and the walk that hands the frame on to be drawn.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "gfx/gfx_local.h"
#include "gfx/gpu_frame.h"
#include "util/mem.h"

// Stable radix sort of the keys, skipping byte positions where every key
// agrees. Returns 1 with the slots in key order in *perm (inside the scratch
// area), or 0 for submission order. The entries themselves never move: the
// software rasteriser walks the polygon list through the permutation.
int sort_entries(velk_gfx *gfx, std::uint32_t **perm)
{
    int n = gfx->sort_count;
    *perm = nullptr;
    if (n <= 1 || !gfx->scratch)
        return 0;
    std::uint32_t counts[4][256];
    std::memset(counts, 0, sizeof counts);
    const std::uint32_t *keys = gfx->keys;
    for (int i = 0; i < n; i++) {
        std::uint32_t k = keys[i];
        counts[0][k & 255]++;
        counts[1][(k >> 8) & 255]++;
        counts[2][(k >> 16) & 255]++;
        counts[3][k >> 24]++;
    }
    int passes[4], npass = 0;
    for (int p = 0; p < 4; p++)
        if (counts[p][(keys[0] >> (8 * p)) & 255] != static_cast<std::uint32_t>(n))
            passes[npass++] = p;
    if (npass == 0)
        return 0;

    std::uint32_t *buf[2] = {gfx->scratch, gfx->scratch + 2 * static_cast<std::size_t>(n)};
    const std::uint32_t *src = nullptr; // (key, slot) pairs of the previous pass
    std::uint32_t *out = nullptr;
    for (int k = 0; k < npass; k++) {
        int shift = 8 * passes[k];
        std::uint32_t place[256], sum = 0;
        for (int v = 0; v < 256; v++) {
            place[v] = sum;
            sum += counts[passes[k]][v];
        }
        int last = k == npass - 1;
        out = buf[k & 1];
        for (int i = 0; i < n; i++) {
            std::uint32_t key = src ? src[2 * i] : keys[i];
            std::uint32_t slot = src ? src[2 * i + 1] : static_cast<std::uint32_t>(i);
            std::uint32_t at = place[(key >> shift) & 255]++;
            if (last) {
                out[at] = slot;
            } else {
                out[2 * at] = key;
                out[2 * at + 1] = slot;
            }
        }
        src = out;
    }
    *perm = out;
    return 1;
}

// Resolves a polygon's texture for the software rasteriser: 0 when it cannot
// be drawn (unknown texture, empty record, texels that cannot come back).
int prepare_entry(velk_gfx *gfx, poly_entry *e)
{
    e->tex = nullptr;
    e->lut = nullptr;
    e->drawable = 0;
    const velk_poly *p = &e->p;
    if (p->texture == VELK_TEXTURE_PREVIOUS) {
        if (gfx->prev.width == 0 || !gfx->prev.rgba)
            return 0;
        e->tex = &gfx->prev;
    } else if (p->texture != 0) {
        if (!tex_valid(gfx, p->texture))
            return 0;
        velk_texture *t = &gfx->tex[p->texture - 1];
        if (t->width == 0 || t->height == 0 || !tex_fetch(gfx, p->texture, 1))
            return 0;
        e->tex = t;
        e->lut = tex_lut(gfx, p->texture);
        if (e->lut && (p->palette_row < 0 || p->palette_row >= t->palette_rows))
            return 0;
    }
    float y0 = p->y[0], y1 = p->y[0];
    for (int i = 1; i < p->count; i++) {
        y0 = std::min(y0, p->y[i]);
        y1 = std::max(y1, p->y[i]);
    }
    if (!std::isfinite(y0) || !std::isfinite(y1))
        return 0;
    e->row0 = static_cast<std::int32_t>(std::max(-1.0e9f, std::floor(y0))) - 1;
    e->row1 = static_cast<std::int32_t>(std::min(1.0e9f, std::floor(y1))) + 1;
    e->drawable = 1;
    return 1;
}

static int semi(const poly_entry *e) { return e->p.blend != 0; }

// The previous frame's picture: u and v become frame pixels, and the frame's
// sampled rectangle grows to cover them.
static void previous_used(velk_gfx *gfx, velk_poly *p)
{
    gfx->prev_used = 1;
    if (gfx->gl && gfx->ops->gl_frame_used)
        gfx->ops->gl_frame_used(gfx->gl);
    if (gfx->vk && gfx->ops->vk_frame_used)
        gfx->ops->vk_frame_used(gfx->vk);
    float fx = gfx->view_w > 0 ? static_cast<float>(gfx->width) / static_cast<float>(gfx->view_w) : 1.0f;
    float fy = gfx->view_h > 0 ? static_cast<float>(gfx->height) / static_cast<float>(gfx->view_h) : 1.0f;
    std::int32_t *r = gfx->prev_rect;
    for (int i = 0; i < p->count; i++) {
        p->u[i] *= fx;
        p->v[i] *= fy;
        double lo_u = std::floor(static_cast<double>(p->u[i])), lo_v = std::floor(static_cast<double>(p->v[i]));
        double hi_u = std::ceil(static_cast<double>(p->u[i])), hi_v = std::ceil(static_cast<double>(p->v[i]));
        auto clampi = [](double v) { return static_cast<std::int32_t>(std::isfinite(v) ? std::clamp(v, -1e9, 1e9) : 0); };
        std::int32_t x0 = clampi(lo_u), y0 = clampi(lo_v), x1 = clampi(hi_u), y1 = clampi(hi_v);
        if (r[0] >= r[2]) {
            r[0] = x0;
            r[1] = y0;
            r[2] = std::max(x1, x0 + 1);
            r[3] = std::max(y1, y0 + 1);
        } else {
            r[0] = std::min(r[0], x0);
            r[1] = std::min(r[1], y0);
            r[2] = std::max(r[2], x1);
            r[3] = std::max(r[3], y1);
        }
    }
}

// Hands one polygon to the GPU frame, unless its texels cannot be had.
static void gpu_poly(velk_gfx *gfx, poly_entry *e)
{
    velk_poly *p = &e->p;
    if (p->texture >= 1) {
        if (!tex_valid(gfx, p->texture) || gfx->tex[p->texture - 1].width == 0 ||
            gfx->tex[p->texture - 1].height == 0 || !tex_fetch(gfx, p->texture, 1))
            return;
    }
    if (!g_gpu_frame_ops)
        return;
    if (g_gpu_frame_ops->set_scene)
        g_gpu_frame_ops->set_scene(gfx->gpu, e->scene);
    if (g_gpu_frame_ops->poly)
        g_gpu_frame_ops->poly(gfx->gpu, p, gfx_gpu_entry(gfx, p->texture));
}

// Whether a slot holds a semi-transparent item (a blended polygon or GPU mesh
// face), and whether it is a polygon of the flat layer or of the 2-D overlay.
static int slot_semi(const velk_gfx *gfx, std::uint32_t ent)
{
    if (ent & 0x80000000u) {
        const velk_gfx_mesh_face *f = mesh_pool_face(gfx, ent & 0x7FFFFFFFu);
        return f && f->blend != 0;
    }
    return semi(&gfx->polys[ent]);
}
static int slot_flat(const velk_gfx *gfx, std::uint32_t ent) { return !(ent & 0x80000000u) && gfx->polys[ent].flat; }
static int slot_overlay(const velk_gfx *gfx, std::uint32_t ent)
{
    return !(ent & 0x80000000u) && gfx->polys[ent].overlay;
}

// Depth mode 1 draws opaque work in submission order, then the blended
// polygons and faces far to near, then the 2-D overlay without the depth
// test. Returns the order in the scratch area, or null when nothing needs it.
static std::uint32_t *buffer_order(velk_gfx *gfx, const std::uint32_t *kperm)
{
    int n = gfx->sort_count;
    int qualifies = 0;
    for (int s = 0; s < n && !qualifies; s++) {
        std::uint32_t ent = gfx->ents[s];
        qualifies = !slot_flat(gfx, ent) && (slot_semi(gfx, ent) || slot_overlay(gfx, ent));
    }
    if (!qualifies)
        return nullptr;
    // The key order sits in the first or the third quarter of the scratch area.
    std::uint32_t *out = kperm == gfx->scratch ? gfx->scratch + 2 * static_cast<std::size_t>(n) : gfx->scratch;
    int k = 0;
    for (int s = 0; s < n; s++) {
        std::uint32_t ent = gfx->ents[s];
        if (slot_flat(gfx, ent) || (!slot_semi(gfx, ent) && !slot_overlay(gfx, ent)))
            out[k++] = static_cast<std::uint32_t>(s);
    }
    for (int i = 0; i < n; i++) {
        int s = kperm ? static_cast<int>(kperm[i]) : i;
        std::uint32_t ent = gfx->ents[s];
        if (!slot_flat(gfx, ent) && !slot_overlay(gfx, ent) && slot_semi(gfx, ent))
            out[k++] = static_cast<std::uint32_t>(s);
    }
    for (int i = 0; i < n; i++) {
        int s = kperm ? static_cast<int>(kperm[i]) : i;
        std::uint32_t ent = gfx->ents[s];
        if (!slot_flat(gfx, ent) && slot_overlay(gfx, ent)) {
            gfx->polys[ent].p.pass = 1;
            out[k++] = static_cast<std::uint32_t>(s);
        }
    }
    return out;
}

// Queued GPU mesh faces reach the GPU frame in runs of at most 256.
struct face_run {
    std::uint32_t face[256];
    int n;
};
static void run_flush(velk_gfx *gfx, face_run *r)
{
    mesh_pool_run(gfx, r->face, r->n);
    r->n = 0;
}

// The processor time of the whole process (the raster threads' with the
// caller's), in nanoseconds.
static std::uint64_t process_cpu_ns()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

// A frame's drawing took `ns` of processor time over the area submitted
// since the last frame's end: the running mean of the price moves a quarter
// of the way to it. A frame of little area (a menu, a fade) tells nothing.
static void price_frame(velk_gfx *gfx, std::uint64_t ns)
{
    const std::uint64_t area = gfx->area - gfx->area_drawn;
    gfx->area_drawn = gfx->area;
    if (area < 65536)
        return;
    const std::uint64_t price = ns * 1024 / area;
    gfx->pixel_price = gfx->pixel_price ? (3 * gfx->pixel_price + price) / 4 : price;
}

std::uint64_t velk_gfx_pixel_price(const velk_gfx *gfx) { return gfx ? gfx->pixel_price : 0; }

void velk_gfx_end(velk_gfx *gfx)
{
    if (!gfx || gfx->ended)
        return;
    std::memcpy(gfx->measure_last, gfx->measure, sizeof gfx->measure);
    tex_upload_gl_rects(gfx);
    tex_repack(gfx);
    tex_end_frame(gfx);
    mesh_pool_end(gfx);
    gfx->mesh_drawn = 0;

    int n = gfx->sort_count;
    int soft = !gfx_has_gpu(gfx);
    const std::uint64_t began = soft ? process_cpu_ns() : 0;
    if (n > 0) {
        std::uint32_t *order = nullptr;
        int mode1 = gfx->depth_mode == VELK_DEPTH_BUFFER && (!soft || gfx->depth);
        if (mode1) {
            std::uint32_t *kperm = nullptr;
            sort_entries(gfx, &kperm);
            // Flat polygons reach the flat list in key order.
            if (gfx->flat_used)
                for (int i = 0; i < n; i++) {
                    int s = kperm ? static_cast<int>(kperm[i]) : i;
                    if (!(gfx->ents[s] & 0x80000000u) && gfx->polys[gfx->ents[s]].flat)
                        flat_append_poly(gfx, &gfx->polys[gfx->ents[s]].p);
                }
            order = buffer_order(gfx, kperm);
        } else {
            sort_entries(gfx, &order);
        }

        face_run run;
        run.n = 0;
        for (int k = 0; k < n; k++) {
            std::uint32_t ent = gfx->ents[order ? order[k] : k];
            if (ent & 0x80000000u) {
                const velk_gfx_mesh_face *face = mesh_pool_face(gfx, ent & 0x7FFFFFFFu);
                if (!face || face->failed)
                    continue;
                run.face[run.n++] = ent & 0x7FFFFFFFu;
                if (run.n == 256)
                    run_flush(gfx, &run);
                continue;
            }
            if (run.n)
                run_flush(gfx, &run);
            poly_entry *e = &gfx->polys[ent];
            e->drawable = 0;
            if (e->flat) {
                if (!mode1)
                    flat_append_poly(gfx, &e->p);
                continue;
            }
            if (e->p.texture == VELK_TEXTURE_PREVIOUS)
                previous_used(gfx, &e->p);
            if (soft)
                prepare_entry(gfx, e);
            else
                gpu_poly(gfx, e);
        }
        if (run.n)
            run_flush(gfx, &run);
        if (soft) {
            raster_target t = {gfx->pixels, gfx->width, gfx->height, gfx->mask, gfx->depth, gfx->depth_mode};
            // Without mesh faces every slot holds the polygon of its own index.
            draw_software(gfx, &t, gfx->polys, order, n);
        }
    }
    gfx->poly_count = 0;
    gfx->sort_count = 0;
    flat_flush(gfx);
    gfx->ended = 1;
    if (soft)
        price_frame(gfx, process_cpu_ns() - began);
    if (gfx->gl && gfx->ops->gl_end)
        gfx->ops->gl_end(gfx->gl);
    if (gfx->vk && gfx->ops->vk_end)
        gfx->ops->vk_end(gfx->vk);
}
