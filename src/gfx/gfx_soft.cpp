// The software rasteriser: the console GPU's triangle rules (top-left fill at
// pixel centres, wrapping texels, blend modes, 15-bit colour with its 4 x 4
// dither, the mask bit) drawn in bands of rows on the worker pool.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gfx/gfx_local.h"
#include "gfx/gfx_soft.h"
#include "util/mem.h"
#include "util/pool.h"

// Nine tables, one per dither offset -4..+4: the channel value quantised to
// 5 bits and expanded back to 8. Indexes reach 511 so that a shaded texel
// (up to 255 x 255 / 128) needs no clamp.
static std::uint8_t g_ps1_tab[9][512];

// The console GPU's ordered dither, by frame row and column.
static const std::int8_t g_dither[4][4] = {
    {-4, 0, -3, 1},
    {2, -2, 3, -1},
    {-3, 1, -4, 0},
    {3, -1, 2, -2},
};

// The tables of one frame row by x & 3: rows 0..3 dithered by y & 3, row 4
// the undithered table everywhere.
static const std::uint8_t *g_row_tabs[5][4];

// The dither offsets of eight columns from one whose x & 3 is the third
// index, by frame row & 3, for the vector spans: each offset in both 16-bit
// halves. The second set is no dither.
static std::int32_t g_dither_lanes[2][4][4][8];

void soft_tables_build()
{
    static const bool built = [] {
        for (int d = -4; d <= 4; d++)
            for (int i = 0; i < 512; i++) {
                int c = std::clamp(i + d, 0, 255);
                g_ps1_tab[d + 4][i] = static_cast<std::uint8_t>((c & 0xF8) | (c >> 5));
            }
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < 4; x++)
                g_row_tabs[y][x] = g_ps1_tab[y < 4 ? g_dither[y][x] + 4 : 4];
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++)
                for (int i = 0; i < 8; i++)
                    g_dither_lanes[0][y][x][i] =
                        static_cast<std::int32_t>(static_cast<std::uint16_t>(g_dither[y][(x + i) & 3]) * 0x10001u);
        return true;
    }();
    (void)built;
}

// Positions past this many pixels from the origin are not drawn: they keep
// every edge product far inside 64 bits.
constexpr double COORD_LIMIT = 4194304.0;

static bool fast_sprites_allowed()
{
    static const bool allowed = getenv("VELK_NO_FAST_SPRITES") == nullptr;
    return allowed;
}

static std::int64_t ceil_div(std::int64_t a, std::int64_t b) // b > 0
{
    std::int64_t q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

// 32.32 fixed point for the affine loops; values far out of any texture or
// colour range are clamped (they can only come from wild input).
static inline std::int64_t to_fixed(double v)
{
    if (!(v > -1073741824.0))
        v = -1073741824.0;
    if (!(v < 1073741824.0))
        v = 1073741824.0;
    return static_cast<std::int64_t>(v * 4294967296.0);
}

static inline int wrap(std::int64_t v, int size)
{
    if (static_cast<std::uint64_t>(v) < static_cast<std::uint64_t>(size))
        return static_cast<int>(v);
    std::int64_t m = v % size;
    return static_cast<int>(m < 0 ? m + size : m);
}

enum { TEX_NONE, TEX_LUT, TEX_SAMPLE };

static bool shaded_poly(const velk_poly *p)
{
    if (p->texture != 0)
        return true;
    for (int i = 1; i < p->count; i++)
        if (p->r[i] != p->r[0] || p->g[i] != p->g[0] || p->b[i] != p->b[0])
            return true;
    return false;
}

// What both triangles of a polygon share: the corners in fixed point, their
// attribute values, and whether the polygon is perspective and shaded.
struct poly_corners {
    std::int64_t X[4], Y[4];
    double val[4][AT_COUNT];
    bool placed[4]; // the position is inside the drawable range
    bool finite[4]; // u, v and 1/w are finite numbers
    bool persp, shaded;
};

static void corners_setup(poly_corners *pc, const velk_poly *p)
{
    bool persp = true;
    for (int i = 0; i < p->count; i++)
        persp = persp && p->w[i] > 0.0f;
    pc->persp = persp;
    pc->shaded = shaded_poly(p);
    for (int c = 0; c < p->count; c++) {
        double x = p->x[c], y = p->y[c];
        pc->placed[c] = std::fabs(x) < COORD_LIMIT && std::fabs(y) < COORD_LIMIT;
        pc->X[c] = pc->placed[c] ? ifloor(x * 16.0 + 0.5) : 0;
        pc->Y[c] = pc->placed[c] ? ifloor(y * 16.0 + 0.5) : 0;
        double q = persp ? 1.0 / static_cast<double>(p->w[c]) : 1.0;
        double *v = pc->val[c];
        v[AT_R] = p->r[c] * q;
        v[AT_G] = p->g[c] * q;
        v[AT_B] = p->b[c] * q;
        v[AT_U] = static_cast<double>(p->u[c]) * q;
        v[AT_V] = static_cast<double>(p->v[c]) * q;
        v[AT_Z] = static_cast<double>(p->depth[c]);
        v[AT_Q] = q;
        pc->finite[c] = std::isfinite(v[AT_U] + v[AT_V] + q);
    }
}

static rows_fn pick(int ps1, int depth, int persp, int tex);
template <bool PS1> static void raster_sprite(const raster_ctx &c, const raster_tri &t, int ry0, int ry1);
template <bool PS1> static void raster_rows_vec(const raster_ctx &c, const raster_tri &t, int ry0, int ry1);

// The three edge functions, the rows left after any horizontal edge, and
// which edge bounds each side of a row above and below the middle corner.
// 0 when no row is left.
static int tri_edges(raster_tri *t, const std::int64_t *X, const std::int64_t *Y, std::int64_t r0, std::int64_t r1)
{
    // Edges 0 -> a -> b -> 0 run clockwise on the screen. A centre exactly on
    // an edge belongs to the triangle only on a top or a left edge.
    int side[2][2], count[2] = {0, 0}; // left edges run upward, right ones downward
    for (int k = 0; k < 3; k++) {
        int n = k == 2 ? 0 : k + 1;
        std::int64_t ex = X[n] - X[k], ey = Y[n] - Y[k];
        bool top_left = ey < 0 || (ey == 0 && ex > 0);
        t->ea[k] = -ey;
        t->eb[k] = ex;
        t->ec[k] = ey * X[k] - ex * Y[k] - (top_left ? 0 : 1);
        if (ey != 0) {
            if (count[ey > 0] < 2)
                side[ey > 0][count[ey > 0]++] = k;
            continue;
        }
        // A horizontal edge keeps the rows whose centre Y = 16 py + 8 has
        // ex Y + c >= 0: those at or below a top edge, at or above a bottom one.
        std::int64_t c = t->ec[k];
        if (ex > 0)
            r0 = std::max(r0, ceil_div(-c - 8 * ex, 16 * ex));
        else
            r1 = std::min(r1, floor_div(c + 8 * ex, -16 * ex));
    }
    if (r0 > r1 || count[0] == 0 || count[1] == 0)
        return 0;
    t->r0 = static_cast<std::int32_t>(r0);
    t->r1 = static_cast<std::int32_t>(r1);
    t->split = INT32_MAX;
    for (int s = 0; s < 2; s++) {
        int up = side[s][0], down = side[s][count[s] - 1];
        if (count[s] == 2) {
            // The upper edge is the one reaching the highest corner.
            auto top = [&](int k) { return std::min(Y[k], Y[k == 2 ? 0 : k + 1]); };
            if (top(down) < top(up))
                std::swap(up, down);
            std::int64_t mid = std::max(Y[up], Y[up == 2 ? 0 : up + 1]);
            t->split = static_cast<std::int32_t>(std::clamp<std::int64_t>(ceil_div(mid - 8, 16), r0, r1 + 1));
        }
        t->edge[2 * s] = static_cast<std::int8_t>(up);
        t->edge[2 * s + 1] = static_cast<std::int8_t>(down);
    }
    return 1;
}

// The attribute planes of the triangle's corners v0, va, vb (in edge order):
// values at the first pixel's centre and steps per column and row, in double
// precision; then whether they fit the 32.32 loops (exact) and whether its
// colours can skip their clamp (narrow).
static void tri_planes(raster_tri *t, const std::int64_t *X, const std::int64_t *Y, std::int64_t E, const double *v0,
                       const double *va, const double *vb, bool tex, bool depth, bool persp)
{
    double x0 = X[0] / 16.0, y0 = Y[0] / 16.0;
    double xa = X[1] / 16.0 - x0, ya = Y[1] / 16.0 - y0;
    double xb = X[2] / 16.0 - x0, yb = Y[2] / 16.0 - y0;
    double inv = 256.0 / static_cast<double>(E);
    double ax = t->x0 + 0.5 - x0, ay = t->y0 + 0.5 - y0;
    double bw = t->x1 - t->x0, bh = t->y1 - t->y0;
    // Values and steps below 2^28 over the bounding box convert to 32.32
    // without a clamp (a plane's extremes over the box lie at its corners).
    bool exact = !persp;
    auto plane = [&](int j) VELK_ALWAYS_INLINE {
        double da = va[j] - v0[j], db = vb[j] - v0[j];
        double dx = (da * yb - db * ya) * inv, dy = (db * xa - da * xb) * inv;
        double at = v0[j] + dx * ax + dy * ay;
        t->dx[j] = dx;
        t->dy[j] = dy;
        t->at[j] = at;
        constexpr double LIMIT = 268435456.0;
        double far = std::fabs(at) + std::fabs(dx * bw) + std::fabs(dy * bh);
        exact &= (far < LIMIT) & (std::fabs(dx) < LIMIT) & (std::fabs(dy) < LIMIT);
    };
    // Only the planes this triangle reads: texels, depth and 1/w may be idle.
    auto idle = [t](int j) { t->dx[j] = t->dy[j] = t->at[j] = 0.0; };
    plane(AT_R);
    plane(AT_G);
    plane(AT_B);
    if (tex) {
        plane(AT_U);
        plane(AT_V);
    } else {
        idle(AT_U);
        idle(AT_V);
    }
    depth ? plane(AT_Z) : idle(AT_Z);
    if (persp) {
        double da = va[AT_Q] - v0[AT_Q], db = vb[AT_Q] - v0[AT_Q];
        t->dx[AT_Q] = (da * yb - db * ya) * inv;
        t->dy[AT_Q] = (db * xa - da * xb) * inv;
        t->at[AT_Q] = v0[AT_Q] + t->dx[AT_Q] * ax + t->dy[AT_Q] * ay;
    } else {
        idle(AT_Q);
    }
    // Inside the triangle each colour lies between its corners' (0..255), so
    // an affine triangle needs no clamp when the rounding of its planes is
    // far below half a step: bounded here by the products that form them.
    t->reach = inv * ((std::fabs(ya) + std::fabs(yb)) * (std::fabs(ax) + bw) +
                      (std::fabs(xa) + std::fabs(xb)) * (std::fabs(ay) + bh));
    t->exact = exact;
    t->narrow = exact && 255.0 * t->reach < 549755813888.0; // 2^39
    if (exact) {
        constexpr double F32 = 4294967296.0;
        for (int j = 0; j < AT_Q; j++)
            t->sx[j] = static_cast<std::int64_t>(t->dx[j] * F32);
    }
}

// Whether an upright 1:1 sprite is copied span by span. The choice is made
// over the whole triangle so that it never depends on how rows are banded.
static bool sprite_copy(const raster_tri &t, const poly_entry *e, int depth)
{
    const velk_texture *tex = e->tex;
    if (!e->lut || t.persp || !fast_sprites_allowed() || depth || e->p.mask != 0 || !tex || tex->width < 1 ||
        tex->width > 4096 || tex->height == 0 || t.dx[AT_U] != 1.0 || t.dx[AT_V] != 0.0 || t.dx[AT_R] != 0.0 ||
        t.dx[AT_G] != 0.0 || t.dx[AT_B] != 0.0)
        return false;
    bool ok = true;
    each_row(t, t.r0, t.r1, [&](int py, int lo, int hi) {
        double u = attr_at(t, AT_U, lo, py);
        ok = std::fabs(u) + (hi - lo + 1) <= 4096.0; // false for NaN too
        double f = ok ? u - static_cast<double>(ifloor(u)) : 0.0;
        ok = ok && f >= 0.001 && f <= 0.999;
        return ok;
    });
    return ok;
}

static bool tex_pow2(const velk_texture *tex)
{
    return (tex->width & (tex->width - 1)) == 0 && (tex->height & (tex->height - 1)) == 0;
}

// Whether every texel coordinate (plane j) the triangle samples lies in
// -size .. 2 size - 1, so that one add or subtract wraps it. Inside the
// triangle a value lies between its corners'; the rounding of the plane (see
// reach) stays far below the margin of one texel kept here.
static bool near_texture(const raster_tri &t, const poly_corners &pc, const int *idx, int j, int size)
{
    double a = pc.val[idx[0]][j], b = pc.val[idx[1]][j], c = pc.val[idx[2]][j];
    double lo = std::min(std::min(a, b), c), hi = std::max(std::max(a, b), c);
    return lo >= 1.0 - size && hi <= 2.0 * size - 2.0 && (hi - lo) * t.reach < 549755813888.0;
}

// Sets up triangle (0, a, b) of an entry; 0 when it draws nothing here.
static int tri_setup(raster_tri *t, const poly_entry *e, const poly_corners &pc, int a, int b,
                     const raster_target *tg, int ps1, vspan_fn vec)
{
    const velk_poly *p = &e->p;
    int idx[3] = {0, a, b};
    if (!pc.placed[0] || !pc.placed[a] || !pc.placed[b] || !pc.finite[0] || !pc.finite[a] || !pc.finite[b])
        return 0;
    std::int64_t X[3] = {pc.X[0], pc.X[a], pc.X[b]}, Y[3] = {pc.Y[0], pc.Y[a], pc.Y[b]};
    std::int64_t E = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (E == 0)
        return 0;
    if (E < 0) {
        std::swap(idx[1], idx[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        E = -E;
    }
    // Pixel centres from 1/16 pixel: floor and ceiling of (v - 8) / 16.
    auto lo_px = [](std::int64_t v) { return -((8 - v) >> 4); };
    auto hi_px = [](std::int64_t v) { return (v - 8) >> 4; };
    std::int64_t minX = X[0] < X[1] ? X[0] : X[1], maxX = X[0] < X[1] ? X[1] : X[0];
    std::int64_t minY = Y[0] < Y[1] ? Y[0] : Y[1], maxY = Y[0] < Y[1] ? Y[1] : Y[0];
    minX = X[2] < minX ? X[2] : minX;
    maxX = X[2] > maxX ? X[2] : maxX;
    minY = Y[2] < minY ? Y[2] : minY;
    maxY = Y[2] > maxY ? Y[2] : maxY;
    std::int64_t c0 = std::max<std::int64_t>(lo_px(minX), 0);
    std::int64_t c1 = std::min<std::int64_t>(hi_px(maxX), tg->width - 1);
    std::int64_t r0 = std::max<std::int64_t>(lo_px(minY), 0);
    std::int64_t r1 = std::min<std::int64_t>(hi_px(maxY), tg->height - 1);
    if (c0 > c1 || r0 > r1)
        return 0;
    t->e = e;
    t->x0 = static_cast<std::int32_t>(c0);
    t->x1 = static_cast<std::int32_t>(c1);
    t->y0 = static_cast<std::int32_t>(r0);
    t->y1 = static_cast<std::int32_t>(r1);
    if (!tri_edges(t, X, Y, r0, r1))
        return 0;

    bool persp = pc.persp;
    t->persp = persp;
    t->shaded = pc.shaded;
    int depth = tg->depth && p->pass == 0;
    tri_planes(t, X, Y, E, pc.val[idx[0]], pc.val[idx[1]], pc.val[idx[2]], e->tex != nullptr, depth, persp);

    // The vector spans draw textured affine triangles whose colours need no
    // clamp and whose texels wrap by a mask or by one side at most, without
    // the depth test or the mask. An upright sprite among them gives the
    // same pixels as on the sprite copier: u starts inside a texel and steps
    // by exactly one, v and the colours hold along its rows.
    const velk_texture *tex = e->tex;
    bool vector = vec && e->lut && !persp && !depth && !(p->mask && tg->mask) && t->narrow &&
                  static_cast<std::int64_t>(tex->width) * tex->height >= 1 &&
                  (tex_pow2(tex) || (near_texture(*t, pc, idx, AT_U, tex->width) &&
                                     near_texture(*t, pc, idx, AT_V, tex->height)));
    t->fast = !vector && sprite_copy(*t, e, depth);
    if (vector) {
        t->draw = ps1 ? raster_rows_vec<true> : raster_rows_vec<false>;
    } else if (t->fast) {
        t->draw = ps1 ? raster_sprite<true> : raster_sprite<false>;
    } else {
        int kind = !tex ? TEX_NONE : e->lut ? TEX_LUT : TEX_SAMPLE;
        t->draw = pick(ps1, depth, persp, kind);
    }
    return 1;
}

static inline std::uint32_t blend_pixel(int mode, std::uint32_t back, std::uint32_t front)
{
    int br = (back >> 16) & 255, bg = (back >> 8) & 255, bb = back & 255;
    int fr = (front >> 16) & 255, fg = (front >> 8) & 255, fb = front & 255;
    switch (mode) {
    case VELK_BLEND_ADD:
        br = std::min(255, br + fr);
        bg = std::min(255, bg + fg);
        bb = std::min(255, bb + fb);
        break;
    case VELK_BLEND_SUB:
        br = std::max(0, br - fr);
        bg = std::max(0, bg - fg);
        bb = std::max(0, bb - fb);
        break;
    case VELK_BLEND_QUARTER:
        br = std::min(255, br + (fr >> 2));
        bg = std::min(255, bg + (fg >> 2));
        bb = std::min(255, bb + (fb >> 2));
        break;
    case VELK_BLEND_HALF:
        br = (br + fr) >> 1;
        bg = (bg + fg) >> 1;
        bb = (bb + fb) >> 1;
        break;
    default:
        return front | 0xFF000000u;
    }
    return 0xFF000000u | static_cast<std::uint32_t>(br << 16 | bg << 8 | bb);
}

// One texel of a texture without a look-up table: direct pixels, or an
// indexed texture with no palette rows. 0 when transparent.
static inline int sample_texel(const velk_texture *tex, int row, int *r, int *g, int *b, int *stp, int u, int v)
{
    std::size_t at = static_cast<std::size_t>(v) * static_cast<std::size_t>(tex->width) + static_cast<std::size_t>(u);
    if (tex->format == VELK_TEXTURE_RGBA) {
        const std::uint8_t *px = tex->rgba + at * 4;
        if (px[3] == VELK_ALPHA_TRANSPARENT)
            return 0;
        *r = px[0];
        *g = px[1];
        *b = px[2];
        *stp = px[3] == VELK_ALPHA_SEMI;
        return 1;
    }
    if (row < 0 || row >= tex->palette_rows || !tex->palette)
        return 0;
    unsigned c = tex->palette[static_cast<std::size_t>(row) * VELK_PALETTE_ROW + tex->indexed[at]];
    if (c == 0)
        return 0;
    unsigned r5 = c & 31, g5 = (c >> 5) & 31, b5 = (c >> 10) & 31;
    *r = static_cast<int>((r5 << 3) | (r5 >> 2));
    *g = static_cast<int>((g5 << 3) | (g5 >> 2));
    *b = static_cast<int>((b5 << 3) | (b5 >> 2));
    *stp = static_cast<int>(c >> 15);
    return 1;
}

struct raster_ctx {
    const raster_target *tg;
    int ps1;
    int dither;
    vspan_fn vec; // the vector spans, null for the plain loops only
};


static inline int colour_of(std::int64_t f)
{
    if (f >= (255LL << 32))
        return 255;
    return f < 0 ? 0 : static_cast<int>((f + 0x80000000LL) >> 32);
}

// A perspective colour: value + 0.5 truncated into 0..255 (NaN gives 0).
static inline int colour_sat(double v)
{
    v += 0.5;
    return v > 0.0 ? (v < 255.0 ? static_cast<int>(v) : 255) : 0;
}

// What every pixel of one triangle shares, loaded once so that the pixel
// loop reads nothing through the entry (mask and frame stores could alias it).
struct pix_consts {
    const std::uint32_t *lut; // the palette row's look-up table
    const std::uint8_t *texels;
    const velk_texture *tex;
    int tw, th, umask, vmask; // masks when the side is a power of two, else -1
    int row, blend, mask, zclear, zwrite, dither;

    pix_consts(const raster_ctx &c, const raster_tri &t)
    {
        const poly_entry *e = t.e;
        tex = e->tex;
        tw = tex ? tex->width : 1;
        th = tex ? tex->height : 1;
        umask = (tw & (tw - 1)) == 0 ? tw - 1 : -1;
        vmask = (th & (th - 1)) == 0 ? th - 1 : -1;
        row = e->p.palette_row;
        lut = e->lut ? e->lut + static_cast<std::size_t>(row) * VELK_PALETTE_ROW : nullptr;
        texels = tex ? tex->indexed : nullptr;
        blend = e->p.blend;
        mask = e->p.mask && c.tg->mask;
        // Depth mode 2 clears the cells of unrefined polygons; mode 1 tests
        // semi-transparent polygons without writing their depth.
        zclear = c.tg->depth_mode == VELK_DEPTH_REFINED && !e->p.refined;
        zwrite = !(c.tg->depth_mode == VELK_DEPTH_BUFFER && e->p.blend != 0);
        dither = c.dither && t.shaded;
    }
    int wrap_u(std::int64_t v) const { return umask >= 0 ? static_cast<int>(v & umask) : wrap(v, tw); }
    int wrap_v(std::int64_t v) const { return vmask >= 0 ? static_cast<int>(v & vmask) : wrap(v, th); }
};

// The console colour tables of one row, by x & 3 (all the undithered table
// when the polygon is not dithered).
static inline const std::uint8_t *const *row_tables(const pix_consts &k, int py)
{
    return g_row_tabs[k.dither ? py & 3 : 4];
}

// The per-pixel rules after the texel: console colour, depth, mask, blend.
template <bool PS1, bool DEPTH, int TEX, bool PLAIN = false>
VELK_INLINE void put_pixel(const pix_consts &k, const std::uint8_t *const *tab, int x, std::uint32_t *dst,
                             std::uint8_t *mk, std::uint32_t *dp, int cr, int cg, int cb, int stp, std::int64_t z)
{
    if constexpr (PS1) {
        const std::uint8_t *q = tab[x & 3];
        cr = q[cr];
        cg = q[cg];
        cb = q[cb];
    } else if constexpr (TEX != TEX_NONE) {
        cr = std::min(cr, 255);
        cg = std::min(cg, 255);
        cb = std::min(cb, 255);
    }
    if constexpr (DEPTH) {
        if (k.zclear) {
            dp[x] = 65535;
        } else {
            std::uint32_t d = static_cast<std::uint32_t>(std::clamp<std::int64_t>(z, 0, 65535));
            if (dp[x] < d)
                return;
            if (k.zwrite)
                dp[x] = d;
        }
    }
    std::uint32_t out = static_cast<std::uint32_t>(cr << 16 | cg << 8 | cb);
    if constexpr (PLAIN) {
        dst[x] = out | 0xFF000000u;
        return;
    }
    if (k.mask) {
        if (mk[x])
            return;
        mk[x] = 1;
    }
    if (stp && k.blend != 0)
        dst[x] = blend_pixel(k.blend, dst[x], out);
    else
        dst[x] = out | 0xFF000000u;
}

template <int TEX>
VELK_INLINE int fetch_texel(const pix_consts &k, int u, int v, int *r, int *g, int *b, int *stp)
{
    if constexpr (TEX == TEX_LUT) {
        std::uint32_t l = k.lut[k.texels[static_cast<std::size_t>(v) * static_cast<std::size_t>(k.tw) + u]];
        if (!l)
            return 0;
        *r = (l >> 16) & 255;
        *g = (l >> 8) & 255;
        *b = l & 255;
        *stp = (l >> 24) & 1;
        return 1;
    } else {
        return sample_texel(k.tex, k.row, r, g, b, stp, u, v);
    }
}

// The pixels lo..hi of one affine row, all values in 32.32. CLAMP: colours
// may leave 0..255 (else their rounding is folded into their values).
// PLAIN: an opaque polygon without the mask byte.
template <bool PS1, bool DEPTH, int TEX, bool CLAMP, bool PLAIN>
VELK_INLINE void span_pixels(const pix_consts &k, const std::uint8_t *const *tab, int lo, int hi,
                               std::uint32_t *dst, std::uint8_t *mk, std::uint32_t *dp, std::int64_t r,
                               std::int64_t dr, std::int64_t g, std::int64_t dg, std::int64_t b, std::int64_t db,
                               std::int64_t u, std::int64_t du, std::int64_t v, std::int64_t dv, std::int64_t z,
                               std::int64_t dz)
{
    // Wild planes (clamped at their start) may run past 64 bits: the sums
    // wrap, which only garbles a polygon that was garbage already.
    auto step = [](std::int64_t &a, std::int64_t d) {
        a = static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(d));
    };
    for (int x = lo; x <= hi; x++, step(r, dr), step(g, dg), step(b, db)) {
        int cr, cg, cb, stp = 1;
        if constexpr (!CLAMP) {
            cr = static_cast<int>(r >> 32);
            cg = static_cast<int>(g >> 32);
            cb = static_cast<int>(b >> 32);
        } else {
            cr = colour_of(r);
            cg = colour_of(g);
            cb = colour_of(b);
        }
        std::int64_t tu = u, tv = v, tz = z;
        if constexpr (TEX != TEX_NONE) {
            step(u, du);
            step(v, dv);
        }
        if constexpr (DEPTH)
            step(z, dz);
        if constexpr (TEX != TEX_NONE) {
            int tr, tgc, tb;
            if (!fetch_texel<TEX>(k, k.wrap_u(tu >> 32), k.wrap_v(tv >> 32), &tr, &tgc, &tb, &stp))
                continue;
            cr = (tr * cr) >> 7;
            cg = (tgc * cg) >> 7;
            cb = (tb * cb) >> 7;
        }
        put_pixel<PS1, DEPTH, TEX, PLAIN>(k, tab, x, dst, mk, dp, cr, cg, cb, stp, tz >> 32);
    }
}

template <bool PS1, bool DEPTH, int TEX, bool CLAMP, typename... A>
VELK_INLINE void span_pick(const pix_consts &k, A... a)
{
    if (k.blend == 0 && !k.mask)
        span_pixels<PS1, DEPTH, TEX, CLAMP, true>(k, a...);
    else
        span_pixels<PS1, DEPTH, TEX, CLAMP, false>(k, a...);
}

// The 32.32 values at a row's first pixel of an exact triangle: red, green,
// blue with their rounding (+ 0.5) folded in, u, v. False when a colour may
// leave 0..255 along the row (every value of an arithmetic run lies between
// its first and its last, so two checks a channel clear it).
static inline bool narrow_row(const raster_tri &t, int lo, int hi, int py, std::int64_t *out)
{
    constexpr std::int64_t HALF = 0x80000000LL, TOP = 256LL << 32;
    auto at32 = [&](int j) { return static_cast<std::int64_t>(attr_at(t, j, lo, py) * 4294967296.0); };
    bool narrow = true;
    for (int i = 0; i < 3; i++) {
        out[i] = at32(AT_R + i) + HALF;
        if (!t.narrow) {
            std::int64_t end = out[i] + t.sx[AT_R + i] * (hi - lo);
            narrow &= (out[i] >= 0) & (out[i] < TOP) & (end >= 0) & (end < TOP);
        }
    }
    out[3] = at32(AT_U);
    out[4] = at32(AT_V);
    return narrow;
}

template <bool PS1, bool DEPTH, int TEX>
VELK_INLINE void affine_span(const pix_consts &k, const raster_tri &t, const std::uint8_t *const *tab, int lo,
                               int hi, int py, std::uint32_t *dst, std::uint8_t *mk, std::uint32_t *dp)
{
    if (!t.exact) {
        // Wild planes: every value converted with clamps, colours clamped a pixel.
        std::int64_t u = 0, v = 0, z = 0, du = 0, dv = 0, dz = 0;
        if constexpr (TEX != TEX_NONE) {
            u = to_fixed(attr_at(t, AT_U, lo, py));
            v = to_fixed(attr_at(t, AT_V, lo, py));
            du = to_fixed(t.dx[AT_U]);
            dv = to_fixed(t.dx[AT_V]);
        }
        if constexpr (DEPTH) {
            z = to_fixed(attr_at(t, AT_Z, lo, py));
            dz = to_fixed(t.dx[AT_Z]);
        }
        span_pick<PS1, DEPTH, TEX, true>(
            k, tab, lo, hi, dst, mk, dp, to_fixed(attr_at(t, AT_R, lo, py)), to_fixed(t.dx[AT_R]),
            to_fixed(attr_at(t, AT_G, lo, py)), to_fixed(t.dx[AT_G]), to_fixed(attr_at(t, AT_B, lo, py)),
            to_fixed(t.dx[AT_B]), u, du, v, dv, z, dz);
        return;
    }
    // Each row starts from the double-precision plane, so that no value
    // depends on the rows drawn before it (or on where a band begins).
    std::int64_t a[5], z = 0;
    bool narrow = narrow_row(t, lo, hi, py, a);
    if constexpr (DEPTH)
        z = static_cast<std::int64_t>(attr_at(t, AT_Z, lo, py) * 4294967296.0);
    if (narrow) {
        span_pick<PS1, DEPTH, TEX, false>(k, tab, lo, hi, dst, mk, dp, a[0], t.sx[AT_R], a[1], t.sx[AT_G], a[2],
                                          t.sx[AT_B], a[3], t.sx[AT_U], a[4], t.sx[AT_V], z, t.sx[AT_Z]);
    } else {
        constexpr std::int64_t HALF = 0x80000000LL;
        span_pick<PS1, DEPTH, TEX, true>(k, tab, lo, hi, dst, mk, dp, a[0] - HALF, t.sx[AT_R], a[1] - HALF,
                                         t.sx[AT_G], a[2] - HALF, t.sx[AT_B], a[3], t.sx[AT_U], a[4], t.sx[AT_V], z,
                                         t.sx[AT_Z]);
    }
}

// The general loops, one variant per console colour, depth test, perspective
// and texture kind, so that the pixel loop tests no mode.
template <bool PS1, bool DEPTH, bool PERSP, int TEX>
static void raster_rows(const raster_ctx &c, const raster_tri &t, int ry0, int ry1)
{
    const raster_target *tg = c.tg;
    const pix_consts k(c, t);
    each_row(t, ry0, ry1, [&](int py, int lo, int hi) VELK_ALWAYS_INLINE {
        std::size_t row = static_cast<std::size_t>(py) * static_cast<std::size_t>(tg->width);
        std::uint32_t *dst = tg->pixels + row;
        std::uint8_t *mk = k.mask ? tg->mask + row : nullptr;
        std::uint32_t *dp = DEPTH ? tg->depth + row : nullptr;
        const std::uint8_t *const *tab = row_tables(k, py);
        if constexpr (!PERSP) {
            affine_span<PS1, DEPTH, TEX>(k, t, tab, lo, hi, py, dst, mk, dp);
        } else {
            std::int64_t z = 0, dz = 0;
            if constexpr (DEPTH) {
                z = to_fixed(attr_at(t, AT_Z, lo, py));
                dz = to_fixed(t.dx[AT_Z]);
            }
            double a[AT_Q + 1];
            for (int i = 0; i <= AT_Q; i++)
                a[i] = attr_at(t, i, lo, py);
            for (int x = lo; x <= hi; x++, z += dz) {
                double q = a[AT_Q];
                int cr = colour_sat(a[AT_R] / q), cg = colour_sat(a[AT_G] / q), cb = colour_sat(a[AT_B] / q);
                int stp = 1;
                bool draw = true;
                if constexpr (TEX != TEX_NONE) {
                    double fu = a[AT_U] / q, fv = a[AT_V] / q;
                    fu = std::isfinite(fu) ? std::clamp(fu, -1e15, 1e15) : 0.0;
                    fv = std::isfinite(fv) ? std::clamp(fv, -1e15, 1e15) : 0.0;
                    int tr = 0, tgc = 0, tb = 0;
                    draw = fetch_texel<TEX>(k, k.wrap_u(ifloor(fu)), k.wrap_v(ifloor(fv)), &tr, &tgc, &tb, &stp);
                    cr = (tr * cr) >> 7;
                    cg = (tgc * cg) >> 7;
                    cb = (tb * cb) >> 7;
                }
                if (draw)
                    put_pixel<PS1, DEPTH, TEX>(k, tab, x, dst, mk, dp, cr, cg, cb, stp, z >> 32);
                for (int i = 0; i <= AT_Q; i++)
                    a[i] += t.dx[i];
            }
        }
        return true;
    });
}

// Upright 1:1 sprites: one look-up a pixel, u stepping by one texel.
template <bool PS1>
static void raster_sprite(const raster_ctx &c, const raster_tri &t, int ry0, int ry1)
{
    const raster_target *tg = c.tg;
    const pix_consts k(c, t);
    each_row(t, ry0, ry1, [&](int py, int lo, int hi) VELK_ALWAYS_INLINE {
        std::uint32_t *dst = tg->pixels + static_cast<std::size_t>(py) * static_cast<std::size_t>(tg->width);
        const std::uint8_t *const *tab = row_tables(k, py);
        int u = wrap(ifloor(std::clamp(attr_at(t, AT_U, lo, py), -1e15, 1e15)), k.tw);
        int v = k.wrap_v(to_fixed(attr_at(t, AT_V, lo, py)) >> 32);
        int r = colour_of(to_fixed(attr_at(t, AT_R, lo, py)));
        int g = colour_of(to_fixed(attr_at(t, AT_G, lo, py)));
        int b = colour_of(to_fixed(attr_at(t, AT_B, lo, py)));
        const std::uint8_t *src = k.texels + static_cast<std::size_t>(v) * static_cast<std::size_t>(k.tw);
        for (int x = lo; x <= hi; x++) {
            std::uint32_t l = k.lut[src[u]];
            if (++u == k.tw)
                u = 0;
            if (!l)
                continue;
            int cr = (((l >> 16) & 255) * r) >> 7, cg = (((l >> 8) & 255) * g) >> 7, cb = ((l & 255) * b) >> 7;
            put_pixel<PS1, false, TEX_LUT>(k, tab, x, dst, nullptr, nullptr, cr, cg, cb, (l >> 24) & 1, 0);
        }
        return true;
    });
}

// The per-triangle half of the vector spans.
static void vspan_begin(vspan_tri *v, const raster_target *tg, const pix_consts &k, bool ps1,
                        const std::int64_t *steps)
{
    v->pixels = tg->pixels;
    v->stride = tg->width;
    v->texels = k.texels;
    v->lut = k.lut;
    v->dither = &g_dither_lanes[k.dither ? 0 : 1][0][0][0];
    v->pow2 = k.umask >= 0 && k.vmask >= 0;
    v->tw = k.tw;
    v->th = k.th;
    v->tw_shift = __builtin_ctz(static_cast<unsigned>(k.tw));
    v->texel_max = k.tw * k.th - 1;
    v->blend = k.blend == VELK_BLEND_ADD || k.blend == VELK_BLEND_SUB || k.blend == VELK_BLEND_QUARTER ||
                       k.blend == VELK_BLEND_HALF
                   ? k.blend
                   : 0;
    v->ps1 = ps1;
    for (int i = 0; i < 5; i++)
        v->step[i] = steps[i];
}

// Textured affine triangles whose colours stay inside 0..255, on the vector spans.
template <bool PS1>
static void raster_rows_vec(const raster_ctx &c, const raster_tri &t, int ry0, int ry1)
{
    const pix_consts k(c, t);
    vspan_tri v;
    vspan_begin(&v, c.tg, k, PS1, t.sx);
    c.vec(v, t, ry0, ry1);
}

template <bool PS1, bool DEPTH, bool PERSP>
static rows_fn pick_tex(int tex)
{
    switch (tex) {
    case TEX_LUT:
        return raster_rows<PS1, DEPTH, PERSP, TEX_LUT>;
    case TEX_SAMPLE:
        return raster_rows<PS1, DEPTH, PERSP, TEX_SAMPLE>;
    default:
        return raster_rows<PS1, DEPTH, PERSP, TEX_NONE>;
    }
}

static rows_fn pick(int ps1, int depth, int persp, int tex)
{
    ps1 = ps1 != 0;
    static rows_fn (*const table[8])(int) = {
        pick_tex<false, false, false>, pick_tex<false, false, true>, pick_tex<false, true, false>,
        pick_tex<false, true, true>,   pick_tex<true, false, false>, pick_tex<true, false, true>,
        pick_tex<true, true, false>,   pick_tex<true, true, true>,
    };
    return table[(ps1 ? 4 : 0) | (depth ? 2 : 0) | (persp ? 1 : 0)](tex);
}

// raster_tri: triangle (0, a, b) of one entry, limited to rows ry0..ry1.
static void raster_tri_rows(const raster_ctx &c, const raster_tri &t, int ry0, int ry1)
{
    ry0 = std::max(ry0, t.r0);
    ry1 = std::min(ry1, t.r1);
    if (ry0 <= ry1)
        t.draw(c, t, ry0, ry1);
}

struct band_job {
    raster_ctx ctx;
    const raster_tri *tris;
    const std::int32_t *rows; // first and last row of each slot
    int count;
    int band_h;
};

// draw_band: every triangle of the list, in order, limited to one band of
// rows. Bands touch disjoint rows of the frame, depth and mask.
static void draw_band(void *user, int band)
{
    const band_job *j = static_cast<const band_job *>(user);
    int y0 = band * j->band_h;
    int y1 = std::min(y0 + j->band_h, j->ctx.tg->height) - 1;
    auto next = [j, y0, y1](int i) {
        while (i < j->count && (j->rows[2 * i + 1] < y0 || j->rows[2 * i] > y1))
            i++;
        return i;
    };
    // The next triangle's set-up is asked for from memory while this one
    // is drawn: the bands walk a list written by every thread.
    for (int i = next(0); i < j->count;) {
        int after = next(i + 1);
        if (after < j->count) {
            const char *at = reinterpret_cast<const char *>(&j->tris[after]);
            for (std::size_t b = 0; b < sizeof(raster_tri); b += 64)
                __builtin_prefetch(at + b);
        }
        raster_tri_rows(j->ctx, j->tris[i], y0, y1);
        i = after;
    }
}

static int thread_count(const velk_gfx *gfx)
{
    const char *env = getenv("VELK_RASTER_THREADS");
    int n = env ? atoi(env) : 0;
    if (n > 0)
        return std::min(n, VELK_POOL_MAX_THREADS);
    std::int64_t p = std::max(static_cast<std::int64_t>(gfx->width) * gfx->height,
                              static_cast<std::int64_t>(gfx->flat_w) * gfx->flat_h);
    std::int64_t want = (p + 131071) / 131072;
    return static_cast<int>(std::clamp<std::int64_t>(std::min<std::int64_t>(velk_pool_processors(), want), 1,
                                                     VELK_POOL_MAX_THREADS));
}

// The raster threads' pool at the size wanted now; null for one thread.
static velk_pool *soft_pool(velk_gfx *gfx)
{
    int threads = thread_count(gfx);
    if (threads > 1 && (!gfx->pool || gfx->pool_threads != threads)) {
        velk_pool_destroy(gfx->pool);
        gfx->pool = velk_pool_create(threads);
        gfx->pool_threads = gfx->pool ? threads : 0;
    }
    return threads > 1 ? gfx->pool : nullptr;
}

struct clear_job {
    std::uint32_t *pixels;
    std::uint8_t *mask;
    std::uint32_t *depth;
    std::int64_t n, chunk;
    std::uint32_t colour;
};

static void clear_chunk(void *user, int i)
{
    const clear_job *j = static_cast<const clear_job *>(user);
    std::int64_t a = i * j->chunk, b = std::min(a + j->chunk, j->n);
    std::fill(j->pixels + a, j->pixels + b, j->colour);
    if (j->mask)
        std::memset(j->mask + a, 0, static_cast<std::size_t>(b - a));
    if (j->depth)
        std::fill(j->depth + a, j->depth + b, 65535u);
}

void soft_clear(velk_gfx *gfx, std::uint32_t colour, std::uint8_t *mask, std::uint32_t *depth)
{
    const std::int64_t n = static_cast<std::int64_t>(gfx->width) * gfx->height;
    // A large frame is cleared by the raster threads, each a share of it.
    velk_pool *pool = n >= 262144 ? soft_pool(gfx) : nullptr;
    const int parts = pool ? 4 * velk_pool_threads(pool) : 1;
    clear_job job = {gfx->pixels, mask, depth, n, (n + parts - 1) / parts, colour};
    if (parts == 1)
        clear_chunk(&job, 0);
    else
        velk_pool_run(pool, clear_chunk, &job, static_cast<int>((n + job.chunk - 1) / job.chunk));
}

struct setup_job {
    const raster_target *tg;
    const poly_entry *list;
    const std::uint32_t *order;
    raster_tri *tris;
    std::int32_t *rows;
    int count, chunk, ps1;
    vspan_fn vec;
    std::atomic<bool> mask_set; // a triangle writes the target's mask
};

// setup_chunk: the triangles of one chunk of entries, each entry in its own
// two slots (in drawing order); a slot that draws nothing gets no rows.
static void setup_chunk(void *user, int index)
{
    setup_job *j = static_cast<setup_job *>(user);
    const raster_target *target = j->tg;
    int end = std::min(j->count, (index + 1) * j->chunk);
    for (int i = index * j->chunk; i < end; i++) {
        std::int32_t *rows = j->rows + 4 * i;
        rows[0] = rows[2] = INT32_MAX;
        rows[1] = rows[3] = INT32_MIN;
        const poly_entry *e = &j->list[j->order ? j->order[i] : static_cast<std::uint32_t>(i)];
        if (!e->drawable || e->row1 < 0 || e->row0 >= target->height)
            continue;
        poly_corners pc;
        corners_setup(&pc, &e->p);
        for (int k = 0; k < e->p.count - 2; k++) {
            raster_tri *t = &j->tris[2 * i + k];
            if (tri_setup(t, e, pc, k + 1, k + 2, target, j->ps1, j->vec)) {
                rows[2 * k] = t->r0;
                rows[2 * k + 1] = t->r1;
                if (e->p.mask && target->mask)
                    j->mask_set.store(true, std::memory_order_relaxed);
            }
        }
    }
}

void draw_software(velk_gfx *gfx, const raster_target *target, const poly_entry *list, const std::uint32_t *order,
                   int count)
{
    if (count < 1 || target->width < 1 || target->height < 1)
        return;
    if (!velk_grow(&gfx->tris, &gfx->tri_cap, 2 * count, 512) ||
        !velk_grow(&gfx->tri_rows, &gfx->tri_rows_cap, 4 * count, 1024))
        return;
    // The raster threads set the triangles up too, a chunk of entries at a
    // time; the bands then walk every slot in order.
    velk_pool *pool = soft_pool(gfx);
    setup_job setup = {target, list, order, gfx->tris, gfx->tri_rows, count, 32, gfx->ps1_colour,
                       soft_vector_spans(), {false}};
    int chunks = (count + setup.chunk - 1) / setup.chunk;
    if (chunks == 1)
        setup_chunk(&setup, 0);
    else
        velk_pool_run(pool, setup_chunk, &setup, chunks);
    if (target->mask == gfx->mask && setup.mask_set.load(std::memory_order_relaxed))
        gfx->mask_set = 1;

    int threads = velk_pool_threads(pool);
    int h = target->height;
    int bands = !pool ? 1 : std::max(1, std::min(8 * threads, h / 8));
    band_job job = {{target, gfx->ps1_colour, !gfx->no_dither, setup.vec}, gfx->tris, gfx->tri_rows, 2 * count,
                    (h + bands - 1) / bands};
    int jobs = (h + job.band_h - 1) / job.band_h;
    if (jobs == 1)
        draw_band(&job, 0);
    else
        velk_pool_run(pool, draw_band, &job, jobs);
}

void soft_free(velk_gfx *gfx)
{
    velk_pool_destroy(gfx->pool);
    gfx->pool = nullptr;
    velk_free(gfx->tris);
    gfx->tris = nullptr;
    gfx->tri_cap = 0;
    velk_free(gfx->tri_rows);
    gfx->tri_rows = nullptr;
    gfx->tri_rows_cap = 0;
}
