// The software rasteriser's triangle set-up and row walk, shared by its plain
// loops and its vector spans, and the switch between the two.
#pragma once

#include <algorithm>
#include <cstdint>

struct poly_entry;
struct raster_ctx;
struct raster_tri;

// The pixel loops are built from small pieces that must fold into one
// function, so that the per-triangle constants stay in registers.
#define VELK_ALWAYS_INLINE __attribute__((always_inline))
#define VELK_INLINE static inline VELK_ALWAYS_INLINE

// Attribute planes: red, green, blue, u, v (times 1/w with perspective), the
// ordering depth (always linear on the screen) and 1/w.
enum { AT_R, AT_G, AT_B, AT_U, AT_V, AT_Z, AT_Q, AT_COUNT };

using rows_fn = void (*)(const raster_ctx &, const raster_tri &, int, int);

struct raster_tri {
    const poly_entry *e;
    rows_fn draw;                      // the loop variant that draws it
    std::int32_t x0, x1, y0, y1;       // bounding box inside the target; the planes start at (x0, y0)
    std::int32_t r0, r1;               // rows it may touch: the box less any horizontal edge's outside
    std::int32_t split;                // first row below the middle corner of the side with two edges
    std::int8_t edge[4];               // left edge above and below the split, right edge above and below
    std::int64_t ea[3], eb[3], ec[3];  // edge functions in 1/16 pixel, >= 0 inside
    double at[AT_COUNT];               // attributes at the centre of pixel (x0, y0)
    double dx[AT_COUNT], dy[AT_COUNT]; // their steps per column and per row
    std::int64_t sx[AT_COUNT];         // the column steps in 32.32 (exact triangles)
    std::uint8_t persp, shaded, fast;
    std::uint8_t exact;  // the integer planes are in use
    std::uint8_t narrow; // every colour drawn lies in 0..255 before its rounding
    double reach;        // bounds the rounding of a plane: its corners' spread times this, times 2^-52
};

// floor() for |v| < 2^62, without a library call.
static inline std::int64_t ifloor(double v)
{
    std::int64_t i = static_cast<std::int64_t>(v);
    return i - (v < static_cast<double>(i));
}

static inline std::int64_t floor_div(std::int64_t a, std::int64_t b) // b > 0
{
    std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// An attribute at the centre of pixel (px, py), from the plane's start. Rows
// always start here, so that no value depends on the rows drawn before it
// (or on where a band begins).
static inline double attr_at(const raster_tri &t, int k, int px, int py)
{
    return t.at[k] + t.dx[k] * (px - t.x0) + t.dy[k] * (py - t.y0);
}

// The bound one edge puts on a row's span, walked down the rows with exact
// integer steps (a quotient and its remainder), so that no row divides.
struct edge_walk {
    std::int64_t q, r, sq, sr, d;
};

// The span of one row lies between one left edge (running upward) and one
// right edge (running downward). A side with two edges changes edge at the
// middle corner: above it the upper edge binds, below it the lower one (at
// the corner's own height both give the same bound). Horizontal edges cut
// rows, not columns: their rows are left out of the row range at set-up.
//
// Edge k at row py: a X + (b Y + c) >= 0 with X = 16 px + 8.
static inline edge_walk edge_start(const raster_tri &t, int k, int py)
{
    edge_walk w;
    std::int64_t Y = 16 * static_cast<std::int64_t>(py) + 8;
    std::int64_t A = 16 * t.ea[k], c = 8 * t.ea[k] + t.eb[k] * Y + t.ec[k], dc = 16 * t.eb[k];
    std::int64_t m, s;
    if (A > 0) { // px >= ceil(-c / A)
        w.d = A;
        m = -c + A - 1;
        s = -dc;
    } else { // px <= floor(c / -A)
        w.d = -A;
        m = c;
        s = dc;
    }
    w.q = floor_div(m, w.d);
    w.r = m - w.q * w.d;
    w.sq = floor_div(s, w.d);
    w.sr = s - w.sq * w.d;
    return w;
}

// One row down, without a branch: the carry is as likely as not.
VELK_INLINE void edge_step(edge_walk &w)
{
    w.q += w.sq;
    w.r += w.sr;
    std::int64_t carry = w.r >= w.d;
    w.q += carry;
    w.r -= -carry & w.d;
}

// The walk down a triangle's rows, one row at a time.
struct row_walk {
    edge_walk l, r;
    std::int64_t x0, x1;
};

VELK_INLINE void walk_start(row_walk &w, const raster_tri &t, int ry0)
{
    bool lower = ry0 >= t.split;
    w.l = edge_start(t, t.edge[lower ? 1 : 0], ry0);
    w.r = edge_start(t, t.edge[lower ? 3 : 2], ry0);
    w.x0 = t.x0;
    w.x1 = t.x1;
}

// The span lo..hi of row py (the walk's next row); false when it is empty.
VELK_INLINE bool walk_row(row_walk &w, const raster_tri &t, int py, int ry0, int *lo, int *hi)
{
    if (py == t.split && py != ry0) [[unlikely]] {
        if (t.edge[1] != t.edge[0])
            w.l = edge_start(t, t.edge[1], py);
        else
            w.r = edge_start(t, t.edge[3], py);
    }
    std::int64_t a = std::max(w.x0, w.l.q), b = std::min(w.x1, w.r.q);
    *lo = static_cast<int>(a);
    *hi = static_cast<int>(b);
    edge_step(w.l);
    edge_step(w.r);
    return a <= b;
}

// Calls fn(py, lo, hi) for each row py of ry0..ry1 whose span lo..hi is not
// empty, until fn returns false.
template <typename F> VELK_INLINE void each_row(const raster_tri &t, int ry0, int ry1, F &&fn)
{
    row_walk w;
    walk_start(w, t, ry0);
    for (int py = ry0; py <= ry1; py++) {
        int lo, hi;
        if (walk_row(w, t, py, ry0, &lo, &hi) && !fn(py, lo, hi))
            return;
    }
}

// What every pixel of a textured affine triangle shares, for the vector
// spans. Either the texture's sides are powers of two, or every u and v
// drawn lies less than one side outside it. The
// colours drawn stay inside 0..255.
struct vspan_tri {
    std::uint32_t *pixels;       // the target's first pixel
    std::int64_t stride;         // pixels a row
    const std::uint8_t *texels;
    const std::uint32_t *lut;    // the palette row's 256 look-up entries
    const std::int32_t *dither;  // 4 x 4 x 8 offsets: frame row & 3, first column & 3, lane (zeros: none)
    std::int32_t pow2;           // both sides are powers of two
    std::int32_t tw, th;         // the sides
    std::int32_t tw_shift;       // log2 of the width (powers of two)
    std::int32_t texel_max;      // texel count - 1
    std::int32_t blend;          // 1, 2, 3 or 5 for semi-transparent texels; 0 opaque
    std::int32_t ps1;            // console colour on
    std::int64_t step[5];        // 32.32 steps per column of red, green, blue, u, v
};

// Draws the rows ry0..ry1 of an exact, narrow triangle: walks them and
// starts each from the planes.
using vspan_fn = void (*)(const vspan_tri &v, const raster_tri &t, int ry0, int ry1);

// The CPU's vector spans, or null on a path without them (util/simd: the
// tests force the scalar path to compare the two).
vspan_fn soft_vector_spans();
