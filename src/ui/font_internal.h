// What the font reader's own files share: the open face's record, big-endian
// field reads, and the outline path (points, straight edges, rasteriser).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/font.h"

// Every offset below is a position in data and has been checked against the
// file's length when the table was found; lengths are the tables' own.
struct velk_font {
    std::uint8_t *data; // the reader's own copy of the whole file
    std::int32_t length;
    std::uint32_t glyf_offset;
    std::int32_t glyf_length;
    std::uint32_t loca_offset;
    std::int32_t loca_length;
    std::uint32_t hmtx_offset;
    std::int32_t hmtx_length;
    std::uint32_t kern_offset; // 0: none
    std::int32_t kern_length;
    std::uint32_t cmap_offset; // the chosen Unicode subtable; 0: none
    std::uint32_t cmap_length;
    std::int32_t cmap_format;
    std::int32_t units_per_em; // 16..16384
    std::int32_t long_loca;
    std::int32_t glyph_count;
    std::int32_t hmetric_count;
    std::int32_t ascender;
    std::int32_t descender;
    std::int32_t line_gap;
    std::uint8_t has_glyf;
};

inline std::uint32_t font_u16(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) << 8 | p[1];
}

inline std::int32_t font_i16(const std::uint8_t *p)
{
    return static_cast<std::int16_t>(font_u16(p));
}

inline std::uint32_t font_u32(const std::uint8_t *p)
{
    return font_u16(p) << 16 | font_u16(p + 2);
}

// x' = e + a x + c y, y' = f + b x + d y.
struct font_transform {
    float a, b, c, d, e, f;
};

// Straight edges in pixels, y downwards: x0, y0, x1, y1 a edge. Capacity is
// counted in floats; failed is set when growing fails or a coordinate is not
// finite, and every later add is then ignored.
struct font_edges {
    float *v;
    std::size_t count;
    std::size_t capacity;
    int failed;
};

void font_edges_free(font_edges *e);
// A line; one with equal y at both ends adds nothing (it covers no area).
void font_edges_line(font_edges *e, float x0, float y0, float x1, float y1);
// Flattened Bezier segments, their control points already in pixels.
void font_edges_quad(font_edges *e, float x0, float y0, float x1, float y1, float x2, float y2);
void font_edges_cubic(font_edges *e, float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                      float y3);

// A glyf outline's points (transformed) with their on-curve flags, and the
// index of each contour's last point.
struct font_points {
    float *x;
    float *y;
    std::uint8_t *on;
    int count;
    int capacity;
    int *ends;
    int contours;
    int end_capacity;
    int failed;
};

void font_points_free(font_points *p);
// Appends glyph's glyf outline (composites resolved) through the transform;
// 0 on a damaged or too deeply nested glyph.
int font_glyf_points(const velk_font *font, int glyph, const font_transform *t, font_points *p);
// Walks every contour as a quadratic B-spline into edges.
void font_points_edges(const font_points *p, font_edges *e);
// Signed-area accumulation of edges into a coverage bitmap; 0 when a side of
// the box is over 4096 pixels or memory runs out.
int font_rasterise(const font_edges *e, velk_font_bitmap *out);
