// Near-plane clipping of view-space polygons and the cutter that projects the
// cut corners through a float projection and submits them to the renderer.
#include "model/clip.h"

#include <cmath>

std::atomic<std::int32_t> velk_near_cut_depth{-1};
std::atomic<std::int32_t> velk_emit_depth_bias{0};

namespace {

// a + (b - a) x f, fused as the cut's interpolation is.
float lerp(float a, float b, float f)
{
    return std::fma(b - a, f, a);
}

// The corner a fraction f of the way from a to b, every value interpolated.
velk_clip_corner between(const velk_clip_corner &a, const velk_clip_corner &b, float f)
{
    velk_clip_corner c;
    c.x = lerp(a.x, b.x, f);
    c.y = lerp(a.y, b.y, f);
    c.z = lerp(a.z, b.z, f);
    c.u = lerp(a.u, b.u, f);
    c.v = lerp(a.v, b.v, f);
    c.r = lerp(a.r, b.r, f);
    c.g = lerp(a.g, b.g, f);
    c.b = lerp(a.b, b.b, f);
    return c;
}

velk_clip_corner crossing(const velk_clip_corner &a, const velk_clip_corner &b, float near)
{
    velk_clip_corner c = between(a, b, (near - a.z) / (b.z - a.z));
    c.z = near;
    return c;
}

std::uint8_t colour_byte(float c)
{
    float v = c + 0.5f;
    return static_cast<std::uint8_t>(!(v > 0.0f) ? 0.0f : v > 255.0f ? 255.0f : v);
}

// One corner of a drawn polygon from a cut corner.
struct drawn_corner {
    float x, y, u, v, w, view_dist;
    std::uint8_t r, g, b;
    std::int32_t depth;
};

drawn_corner project_corner(const velk_projection *proj, const velk_clip_corner &c, int texturing)
{
    velk_proj_point p{};
    proj->project_view(proj, &p, proj->user, c.x, c.y, c.z);
    drawn_corner d;
    d.x = p.x;
    d.y = p.y;
    d.u = c.u;
    d.v = c.v;
    d.r = colour_byte(c.r);
    d.g = colour_byte(c.g);
    d.b = colour_byte(c.b);
    const std::int32_t override_depth = velk_near_cut_depth.load(std::memory_order_relaxed);
    if (override_depth >= 0) {
        d.depth = override_depth;
        d.view_dist = 0.0f;
    } else {
        std::int64_t depth = static_cast<std::int64_t>(p.otz) - velk_emit_depth_bias.load(std::memory_order_relaxed);
        d.depth = depth > 0 ? static_cast<std::int32_t>(depth > INT32_MAX ? INT32_MAX : depth) : 0;
        d.view_dist = p.view_dist;
    }
    d.w = texturing ? d.view_dist : 0.0f;
    return d;
}

// Corners a polygon may have after the near cut and the four band cuts.
constexpr int MAX_CUT = VELK_CLIP_MAX_OUT + 4;

bool too_big(const drawn_corner *d, int n)
{
    float x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (int i = 0; i < n; i++) {
        x0 = std::fmin(x0, d[i].x);
        x1 = std::fmax(x1, d[i].x);
        y0 = std::fmin(y0, d[i].y);
        y1 = std::fmax(y1, d[i].y);
    }
    return x1 - x0 > VELK_GFX_POLY_MAX_W || y1 - y0 > VELK_GFX_POLY_MAX_H;
}

// Cuts the ring (corners in front of the near plane) to the side of one
// screen line where side * (screen x or y - at) >= 0, into out. The float
// projections put a view point at c + k * x / z on the screen, so that
// z * (screen - at) is linear in view space: the cut is made there, where
// texels, colours and depths interpolate as the near cut's do.
int cut_side(const velk_projection *proj, const velk_clip_corner *in, int count, velk_clip_corner *out, int axis,
             float at, float side)
{
    float g[MAX_CUT];
    for (int i = 0; i < count; i++) {
        velk_proj_point p{};
        proj->project_view(proj, &p, proj->user, in[i].x, in[i].y, in[i].z);
        g[i] = side * in[i].z * ((axis ? p.y : p.x) - at);
    }
    int n = 0;
    for (int i = 0; i < count; i++) {
        const int j = (i + 1) % count;
        const bool a_in = g[i] >= 0.0f, b_in = g[j] >= 0.0f;
        // A twisted ring (a quad bent across the line) can cross it more
        // than twice: past the room, it is left out as the limit left it.
        if (n + 2 > MAX_CUT)
            return 0;
        if (a_in)
            out[n++] = in[i];
        if (a_in != b_in)
            out[n++] = between(in[i], in[j], g[i] / (g[i] - g[j]));
    }
    return n >= 3 ? n : 0;
}

// A near-cut polygon that would pass the GPU's size limit (a floor piece
// reaching under the camera), cut to a band about the drawing space that the
// limit holds, so that the enhanced picture draws the part that shows
// instead of dropping the whole. The corner count, 0 when nothing is left.
int cut_to_band(const velk_gfx *gfx, const velk_projection *proj, velk_clip_corner *ring, int n)
{
    const float cx = 0.5f * static_cast<float>(velk_gfx_width(gfx));
    const float cy = 0.5f * static_cast<float>(velk_gfx_view_top(gfx) + velk_gfx_view_bottom(gfx));
    const float half_w = 0.5f * VELK_GFX_POLY_MAX_W - 1.0f, half_h = 0.5f * VELK_GFX_POLY_MAX_H - 1.0f;
    const struct {
        int axis;
        float at, side;
    } lines[4] = {{0, cx - half_w, 1.0f}, {0, cx + half_w, -1.0f}, {1, cy - half_h, 1.0f}, {1, cy + half_h, -1.0f}};
    velk_clip_corner other[MAX_CUT];
    for (const auto &l : lines) {
        n = cut_side(proj, ring, n, other, l.axis, l.at, l.side);
        if (n == 0)
            return 0;
        for (int i = 0; i < n; i++)
            ring[i] = other[i];
    }
    return n;
}

void put_corner(velk_poly *poly, int i, const drawn_corner &d)
{
    poly->x[i] = d.x;
    poly->y[i] = d.y;
    poly->u[i] = d.u;
    poly->v[i] = d.v;
    poly->w[i] = d.w;
    poly->r[i] = d.r;
    poly->g[i] = d.g;
    poly->b[i] = d.b;
    poly->depth[i] = d.depth;
    poly->view_dist[i] = d.view_dist;
}

} // namespace

int velk_clip_near(const velk_clip_corner *corners, int count, velk_clip_corner *out, float near)
{
    if (!corners || !out || count < 3 || count > VELK_CLIP_MAX_IN)
        return 0;
    int n = 0;
    for (int i = 0; i < count; i++) {
        const velk_clip_corner &a = corners[i];
        const velk_clip_corner &b = corners[(i + 1) % count];
        bool a_in = near <= a.z, b_in = near <= b.z;
        if (a_in)
            out[n++] = a;
        if (a_in != b_in)
            out[n++] = crossing(a, b, near);
    }
    return n >= 3 ? n : 0;
}

int emit_view_poly(velk_gfx *gfx, const velk_projection *proj, const velk_poly *templ,
                   const velk_clip_corner *corners, int count, int texturing)
{
    if (!proj || !proj->project_view || !templ)
        return 0;
    velk_clip_corner cut[MAX_CUT];
    int n = velk_clip_near(corners, count, cut, proj->near);
    if (n == 0)
        return 0;
    drawn_corner drawn[MAX_CUT];
    for (int i = 0; i < n; i++)
        drawn[i] = project_corner(proj, cut[i], texturing);
    if (gfx && too_big(drawn, n)) {
        n = cut_to_band(gfx, proj, cut, n);
        if (n == 0)
            return 0;
        for (int i = 0; i < n; i++)
            drawn[i] = project_corner(proj, cut[i], texturing);
    }
    velk_poly poly = *templ;
    if (n <= 4) {
        poly.count = n;
        for (int i = 0; i < n; i++)
            put_corner(&poly, i, drawn[i]);
        velk_gfx_submit(gfx, &poly);
        return n;
    }
    // A fan about the first corner: (0, 1, 2), (0, 2, 3), ...
    poly.count = 3;
    for (int k = 1; k + 1 < n; k++) {
        put_corner(&poly, 0, drawn[0]);
        put_corner(&poly, 1, drawn[k]);
        put_corner(&poly, 2, drawn[k + 1]);
        velk_gfx_submit(gfx, &poly);
    }
    return n;
}
