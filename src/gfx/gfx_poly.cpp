// Polygon submission with the console's rules in their order: clip bands, the
// GPU's 1023 x 511 size limit, culling, group measures, the view and sort keys.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/gfx_local.h"
#include "util/log.h"
#include "util/mem.h"

// Takes one polygon at a time through a fixed chain: cut to the clip bands, add to the area total,
// test for culling and size, measure for the current group, test against the view, then store with
// a sort key. Screen overlays leave the chain right after the area count, and polygons arriving
// once the frame has ended go to the late path instead of the list. Clip bands, group, scene flag
// and measure-only state are kept in the renderer and read at submission, so a setter affects only
// polygons submitted after it. Tests and measures use the caller's coordinates; just the stored
// copy is moved into frame space.
static int bad_count(const velk_poly *p) { return !p || (p->count != 3 && p->count != 4); }

int poly_grow(velk_gfx *gfx, int need) { return velk_grow(&gfx->polys, &gfx->poly_cap, need, 256); }

// Doubles from 512 until the need fits, so 1500 entries give 2048. The three arrays share one
// capacity, which is raised only after all of them have grown; a failure part way leaves the old
// capacity valid for each.
int sort_grow(velk_gfx *gfx, int need)
{
    if (need <= gfx->sort_cap)
        return 1;
    int cap = gfx->sort_cap ? gfx->sort_cap : 512;
    while (cap < need)
        cap *= 2;
    std::size_t n = static_cast<std::size_t>(cap);
    std::uint32_t *k = static_cast<std::uint32_t *>(velk_realloc(gfx->keys, n * 4));
    if (!k)
        return 0;
    // Stored at once, because a successful realloc may have released the old block even if a later
    // one fails.
    gfx->keys = k;
    std::uint32_t *e = static_cast<std::uint32_t *>(velk_realloc(gfx->ents, n * 4));
    if (!e)
        return 0;
    gfx->ents = e;
    std::uint32_t *s = static_cast<std::uint32_t *>(velk_realloc(gfx->scratch, n * 16));
    if (!s)
        return 0;
    gfx->scratch = s;
    gfx->sort_cap = cap;
    return 1;
}

// The order-preserving bits of the f32 65536 - depth: ascending keys run from
// far to near, and depths past 65536 still sort below every positive value.
std::uint32_t poly_sort_key(double depth)
{
    float f = static_cast<float>(65536.0 - depth);
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    // Setting the top bit lifts non-negative values above all negative ones; inverting a negative
    // makes larger magnitudes sort lower. Depth 0 gives 0xC7800000, depth 65536 gives 0x80000000
    // and depth 65537 (the float -1) gives 0x407FFFFF.
    return static_cast<std::int32_t>(b) >= 0 ? b | 0x80000000u : ~b;
}

// The least and greatest of a polygon's corners on one axis.
static void span(const float *c, int count, float *lo, float *hi)
{
    *lo = *hi = c[0];
    for (int i = 1; i < count; i++) {
        *lo = std::min(*lo, c[i]);
        *hi = std::max(*hi, c[i]);
    }
}

// Works on the extents of the already cut polygon, before any scaling to the frame. An extent
// equal to the limit still passes.
static int poly_too_big(const velk_poly *p)
{
    float x0, x1, y0, y1;
    span(p->x, p->count, &x0, &x1);
    span(p->y, p->count, &y0, &y1);
    return x1 - x0 > VELK_GFX_POLY_MAX_W || y1 - y0 > VELK_GFX_POLY_MAX_H;
}

// The culling test on corners as they land in the frame.
static int poly_culled_at(const velk_gfx *gfx, const velk_poly *p)
{
    double x[4], y[4];
    for (int i = 0; i < p->count; i++) {
        if (gfx->mapping) {
            // The same single-precision arithmetic as in poly_to_frame, widened only afterwards,
            // so the sign is decided on the coordinates that get stored.
            x[i] = static_cast<double>(p->x[i] * gfx->scale_x);
            y[i] = static_cast<double>((p->y[i] - static_cast<float>(gfx->top)) * gfx->scale_y);
        } else {
            x[i] = p->x[i];
            y[i] = p->y[i];
        }
    }
    // Twice the signed area; with y pointing down, corners running clockwise on the screen give a
    // positive sum. Winding 0 drops those, any other winding drops the opposite turn, and a zero
    // area is dropped either way.
    double a = 0.0;
    for (int i = 0; i < p->count; i++) {
        int j = i + 1 == p->count ? 0 : i + 1;
        a += x[i] * y[j] - x[j] * y[i];
    }
    return p->winding == 0 ? a >= 0.0 : a <= 0.0;
}

// The view starts at row top, not at row 0. A polygon that merely touches a border counts as
// visible.
static int poly_off_view(const velk_gfx *gfx, const velk_poly *p)
{
    float x0, x1, y0, y1;
    span(p->x, p->count, &x0, &x1);
    span(p->y, p->count, &y0, &y1);
    float top = static_cast<float>(gfx->top);
    return x1 < 0.0f || y1 < top || x0 > static_cast<float>(gfx_drawing_w(gfx)) ||
           y0 > top + static_cast<float>(gfx_drawing_h(gfx));
}

static void poly_to_frame(const velk_gfx *gfx, velk_poly *p)
{
    // Without mapping the corners stay as they are, top included, just as the culling test reads
    // them.
    if (!gfx->mapping)
        return;
    float top = static_cast<float>(gfx->top);
    for (int i = 0; i < p->count; i++) {
        p->x[i] *= gfx->scale_x;
        p->y[i] = (p->y[i] - top) * gfx->scale_y;
    }
}

// Corner d becomes d + t (corner s - corner d), every attribute interpolated.
static void lerp_corner(velk_poly *out, const velk_poly *in, int d, int s, double t)
{
    auto mix = [t](double a, double b) { return a + t * (b - a); };
    auto mixf = [&](float a, float b) { return static_cast<float>(mix(a, b)); };
    out->x[d] = mixf(in->x[d], in->x[s]);
    out->y[d] = mixf(in->y[d], in->y[s]);
    out->u[d] = mixf(in->u[d], in->u[s]);
    out->v[d] = mixf(in->v[d], in->v[s]);
    out->w[d] = mixf(in->w[d], in->w[s]);
    out->view_dist[d] = mixf(in->view_dist[d], in->view_dist[s]);
    // Depth is truncated toward zero, while the colours below are rounded to the nearest value.
    out->depth[d] = static_cast<std::int32_t>(mix(in->depth[d], in->depth[s]));
    auto col = [&](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>(mix(a, b) + 0.5); };
    out->r[d] = col(in->r[d], in->r[s]);
    out->g[d] = col(in->g[d], in->g[s]);
    out->b[d] = col(in->b[d], in->b[s]);
}

// One clip band on x (axis 0) or y (axis 1): 0 drops the polygon. Only upright
// quads are cut; any other polygon crossing the band stays whole.
static int clip_band(velk_poly *q, int axis, float low, float high)
{
    // An empty or reversed band means no clipping on this axis, not that everything is dropped.
    if (!(high > low))
        return 1;
    const float *c = axis ? q->y : q->x;
    float lo, hi;
    span(c, q->count, &lo, &hi);
    if (hi <= low || lo >= high)
        return 0;
    if (q->count != 4 || !(lo < low || hi > high))
        return 1;
    // y: corners 0 and 1 share the top edge, 2 and 3 the bottom one; x: corners
    // 0 and 3 share the left edge, 1 and 2 the right one.
    int a0 = 0, a1 = axis ? 1 : 3, b0 = axis ? 3 : 1, b1 = 2;
    // Only a quad whose two opposite edges lie exactly along the band can be cut by moving
    // corners; a slanted or zero-length one is kept whole.
    float e0 = c[a0], e1 = c[b0];
    if (c[a1] != e0 || c[b1] != e1 || e0 == e1)
        return 1;
    // Both fractions are shares of the uncut length. Edges at -10 and 30 in a band 0..20 give f =
    // 10/40 and g = 10/40, moving them to 0 and 20. A mirrored quad works too, since numerator and
    // divisor change sign together.
    double f = static_cast<double>(std::clamp(e0, low, high) - e0) / static_cast<double>(e1 - e0);
    double g = static_cast<double>(e1 - std::clamp(e1, low, high)) / static_cast<double>(e1 - e0);
    // Every cut reads this copy; otherwise the second pair would interpolate toward corners that
    // had already moved.
    velk_poly in = *q;
    lerp_corner(q, &in, a0, b0, f);
    lerp_corner(q, &in, a1, b1, f);
    lerp_corner(q, &in, b0, a0, g);
    lerp_corner(q, &in, b1, a1, g);
    return 1;
}

// Called before the size, culling and view tests reject anything, so the dump also holds polygons
// that are never drawn; the culled value tells those apart.
static void dump_poly(const velk_gfx *gfx, const velk_poly *p, int culled)
{
    FILE *f = velk_gfx_poly_dump;
    (void)gfx;
    fprintf(f, "P %u %u %d %d", static_cast<unsigned>(p->texture), static_cast<unsigned>(p->palette_row), p->blend,
            p->count);
    for (int i = 0; i < p->count; i++)
        fprintf(f, " %.2f %.2f %.1f %.1f %02x%02x%02x", static_cast<double>(p->x[i]), static_cast<double>(p->y[i]),
                static_cast<double>(p->u[i]), static_cast<double>(p->v[i]), p->r[i], p->g[i], p->b[i]);
    int explicit_depth = -1;
    if (p->depth_flags & 1) {
        double d = std::nearbyint(static_cast<double>(p->explicit_depth) * 3.0);
        // The clamp comes before the cast because converting a double outside the int range is
        // undefined. Without an explicit depth, or with one that is not finite, -1 is written.
        explicit_depth = std::isfinite(d) ? static_cast<int>(std::clamp(d, -2147483648.0, 2147483647.0)) : -1;
    }
    fprintf(f, " %d %d %d %d %d %d %d %d %d %d %d\n", p->depth[0], culled, velk_gfx_dump_tag, velk_gfx_dump_face[0],
            velk_gfx_dump_face[1], velk_gfx_dump_face[2], velk_gfx_dump_col[0], velk_gfx_dump_col[1],
            velk_gfx_dump_col[2], velk_gfx_dump_col[3], explicit_depth);
}

static void measure(velk_gfx *gfx, const velk_poly *p)
{
    if (gfx->group < 0 || gfx->group >= VELK_GFX_GROUPS)
        return;
    velk_gfx_measure *m = &gfx->measure[gfx->group];
    for (int i = 0; i < p->count; i++) {
        float x = p->x[i], y = p->y[i];
        // The first corner of an empty group seeds the bounds, so zeros left in the record never
        // widen them. The corner count rises only after the loop, hence the check on i.
        if (m->corners == 0 && i == 0) {
            m->x0 = m->x1 = x;
            m->y0 = m->y1 = y;
        }
        m->x0 = std::min(m->x0, x);
        m->y0 = std::min(m->y0, y);
        m->x1 = std::max(m->x1, x);
        m->y1 = std::max(m->y1, y);
        m->sum_x += x;
        m->sum_y += y;
    }
    m->corners += p->count;
}

// The screen area a polygon (cut to the picture) covers, in pixels.
static std::uint64_t poly_area(const velk_poly *p)
{
    double twice = 0.0;
    for (int i = 0, n = p->count; i < n; i++) {
        const int j = (i + 1) % n;
        twice += static_cast<double>(p->x[i]) * p->y[j] - static_cast<double>(p->x[j]) * p->y[i];
    }
    const double area = (twice < 0 ? -twice : twice) / 2.0;
    // The comparison is also false for NaN, so wild corners add 0 instead of reaching an undefined
    // cast. Fractions are dropped: 4.5 pixels count as 4.
    return area < 1e12 ? static_cast<std::uint64_t>(area) : 0;
}

static void submit(velk_gfx *gfx, const velk_poly *poly, int cull)
{
    if (!gfx || bad_count(poly))
        return;
    // The bands cut a local copy; the caller's polygon is never changed.
    velk_poly q = *poly;
    if (!clip_band(&q, 1, gfx->clip_y0, gfx->clip_y1) || !clip_band(&q, 0, gfx->clip_x0, gfx->clip_x1))
        return;
    // Counted before culling and the size and view tests, so the total includes polygons those
    // tests go on to drop.
    gfx->area += poly_area(&q);
    // Overlays go straight to the GPU frame's layer stream in submission order, without culling,
    // measures or a sort key. With no GPU frame attached they are dropped.
    if (gfx->screen_overlay) {
        if (gfx->gpu && g_gpu_frame_ops && g_gpu_frame_ops->layer_poly)
            g_gpu_frame_ops->layer_poly(gfx->gpu, VELK_GPU_STREAM_LAYER, &q, gfx_gpu_entry(gfx, q.texture));
        return;
    }
    if (gfx->flat_drawing && q.texture == VELK_TEXTURE_PREVIOUS)
        return;
    int culled = cull && !q.two_sided && poly_culled_at(gfx, &q);
    if (gfx->ended) {
        // What the HUD and the debug line draw after the frame's end still
        // reaches the picture: it goes into the finished frame or flat layer.
        if (!poly_too_big(&q) && !culled && (q.texture == VELK_TEXTURE_PREVIOUS || !poly_off_view(gfx, &q)))
            flat_late_poly(gfx, &q);
        return;
    }
    if (velk_gfx_poly_dump)
        dump_poly(gfx, &q, culled);
    if (poly_too_big(&q) || culled)
        return;
    // Measured before the view test, so a group's bounds also cover its polygons outside the
    // picture.
    measure(gfx, &q);
    if (gfx->measure_only)
        return;
    if (q.texture != VELK_TEXTURE_PREVIOUS && poly_off_view(gfx, &q))
        return;
    // Both lists are grown before an index is taken, so a failed allocation drops this polygon and
    // leaves the counts in step.
    if (!poly_grow(gfx, gfx->poly_count + 1) || !sort_grow(gfx, gfx->sort_count + 1))
        return;
    int index = gfx->poly_count++;
    poly_entry *e = &gfx->polys[index];
    std::memset(e, 0, sizeof *e);
    e->p = q;
    e->scene = gfx->scene;
    e->flat = gfx->flat_drawing;
    e->overlay = gfx->overlay_2d;
    // The caller's pass is discarded; the software rasteriser applies its depth test only to
    // entries with pass 0.
    e->p.pass = 0;
    // Flat-layer polygons are shifted to start at row 0 but never scaled, unlike those of the
    // picture.
    if (e->flat) {
        float top = static_cast<float>(gfx->top);
        for (int i = 0; i < q.count; i++)
            e->p.y[i] -= top;
    } else {
        poly_to_frame(gfx, &e->p);
    }
    e->number = static_cast<std::uint32_t>(index);
    double r;
    if (q.depth_flags & 1) {
        r = static_cast<double>(q.explicit_depth);
    } else {
        // The 64-bit sum cannot overflow with four 32-bit depths. The mean is an integer division:
        // 10, 11, 12 and 14 give 47 / 4 = 11.
        std::int64_t sum = 0;
        for (int i = 0; i < q.count; i++)
            sum += q.depth[i];
        r = static_cast<double>(sum / q.count);
    }
    gfx->keys[gfx->sort_count] = poly_sort_key(r);
    // Keys and entries are parallel arrays: the same slot holds a key and the index of its
    // polygon.
    gfx->ents[gfx->sort_count] = static_cast<std::uint32_t>(index);
    gfx->sort_count++;
}

void velk_gfx_submit(velk_gfx *gfx, const velk_poly *poly) { submit(gfx, poly, 1); }
std::uint64_t velk_gfx_area(const velk_gfx *gfx) { return gfx ? gfx->area : 0; }
// Skips only the culling test; clipping, the size limit and the view test still apply.
void velk_gfx_submit_front(velk_gfx *gfx, const velk_poly *poly) { submit(gfx, poly, 0); }

void velk_gfx_tile(velk_gfx *gfx, float x, float y, float w, float h, std::uint32_t colour, int depth, int blend)
{
    // The corners run around the outline, the order that the band cut and the area sums rely on.
    const float xs[4] = {x, x + w, x + w, x}, ys[4] = {y, y, y + h, y + h};
    velk_gfx_quad(gfx, xs, ys, colour, depth, blend);
}

void velk_gfx_quad(velk_gfx *gfx, const float xs[4], const float ys[4], std::uint32_t colour, int depth, int blend)
{
    if (!gfx)
        return;
    velk_poly p;
    // Zeroing leaves the texture at 0, untextured, and w at 0, which the software rasteriser takes
    // as an affine polygon.
    std::memset(&p, 0, sizeof p);
    p.count = 4;
    for (int i = 0; i < 4; i++) {
        p.x[i] = xs[i];
        p.y[i] = ys[i];
        p.r[i] = static_cast<std::uint8_t>(colour >> 16);
        p.g[i] = static_cast<std::uint8_t>(colour >> 8);
        p.b[i] = static_cast<std::uint8_t>(colour);
        p.depth[i] = depth;
    }
    p.blend = blend;
    // Either corner order is drawn, so negative widths or heights are not culled.
    p.two_sided = 1;
    velk_gfx_submit(gfx, &p);
}

// Tests the polygon as given, before any band cut. Unusable input and two-sided polygons report 0,
// not culled.
int velk_gfx_culled(const velk_gfx *gfx, const velk_poly *poly)
{
    if (!gfx || bad_count(poly) || poly->two_sided)
        return 0;
    return poly_culled_at(gfx, poly);
}

int velk_gfx_offscreen(const velk_gfx *gfx, const velk_poly *poly)
{
    if (!gfx || bad_count(poly) || poly->texture == VELK_TEXTURE_PREVIOUS)
        return 0;
    return poly_off_view(gfx, poly);
}

void velk_gfx_set_clip_y(velk_gfx *gfx, int low, int high)
{
    if (!gfx)
        return;
    gfx->clip_y0 = static_cast<float>(low);
    // A high below low is raised to low, giving an empty band that clip_band treats as no
    // clipping: 100 and 50 become 100..100.
    gfx->clip_y1 = static_cast<float>(std::max(low, high));
}

void velk_gfx_set_clip_x(velk_gfx *gfx, int low, int high)
{
    if (!gfx)
        return;
    gfx->clip_x0 = static_cast<float>(low);
    gfx->clip_x1 = static_cast<float>(std::max(low, high));
}

void velk_gfx_set_group(velk_gfx *gfx, int group)
{
    if (!gfx)
        return;
    if (group < 0 || group >= VELK_GFX_GROUPS)
        group = VELK_GROUP_NONE;
    // Returning early keeps the dump to one group line per actual change.
    if (group == gfx->group)
        return;
    gfx->group = group;
    if (velk_gfx_poly_dump)
        fprintf(velk_gfx_poly_dump, "G %s\n", group < 0 ? "none" : velk_gfx_group_names[group]);
}

void velk_gfx_set_measure_only(velk_gfx *gfx, int on)
{
    if (gfx)
        gfx->measure_only = on != 0;
}

// Answers from the measure_last records, not from those being gathered now. Returns 0 when the
// group had no corners, and out may be null to ask only that.
int velk_gfx_measured(const velk_gfx *gfx, int group, velk_gfx_measure *out)
{
    if (!gfx || group < 0 || group >= VELK_GFX_GROUPS || gfx->measure_last[group].corners == 0)
        return 0;
    if (out)
        *out = gfx->measure_last[group];
    return 1;
}

void velk_gfx_set_scene(velk_gfx *gfx, int flag)
{
    if (gfx)
        gfx->scene = flag;
}
