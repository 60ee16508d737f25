// What the font reader's own files share: the open face's record, big-endian
// field reads, and the outline path (points, straight edges, rasteriser).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/font.h"

// A CFF INDEX: element i runs from base + offset[i] to base + offset[i + 1],
// the offsets (off_size bytes each) read from the array at `offsets`.
struct font_cff_index {
    std::int32_t count;
    std::int32_t off_size; // 1..4
    std::uint32_t offsets;
    std::uint32_t base; // one byte before the data
    std::uint32_t end;
};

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
    std::uint8_t has_cff;
    // CFF outlines (font_cff.cpp): the table, its CharStrings and Global
    // Subrs, and per font dict the local Subrs (count 0: none).
    std::uint32_t cff_offset;
    std::uint32_t cff_end;
    font_cff_index charstrings;
    font_cff_index gsubrs;
    std::int32_t fd_count;
    font_cff_index *privates;
    std::uint32_t fdselect; // 0: name-keyed
    std::int32_t fdselect_format;
    // GPOS pair kerning (font_gpos.cpp): the kern feature's lookups, sorted.
    std::uint32_t gpos_offset;
    std::int32_t gpos_length;
    std::uint32_t gpos_lookup_list;
    std::uint16_t *kern_lookups;
    std::int32_t kern_lookup_count;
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

// Opens the CFF table; 0 with a sentence in err, or with err left empty for
// a table refused without one.
int font_cff_open(velk_font *font, std::uint32_t offset, std::uint32_t length, char *err, std::size_t size);
void font_cff_free(velk_font *font);
// Appends a glyph's CFF outline through the transform; 0 on a damaged glyph.
int font_cff_edges(const velk_font *font, int glyph, const font_transform *t, font_edges *edges);

// Collects the lookups of the GPOS kern feature (never fails the font).
void font_gpos_open(velk_font *font, std::uint32_t offset, std::uint32_t length);
void font_gpos_free(velk_font *font);
// 1 when some kern lookup has the pair, its summed adjustment in *value.
int font_gpos_kerning(const velk_font *font, int left, int right, int *value);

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
