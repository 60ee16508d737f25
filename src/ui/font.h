// The OpenType / TrueType reader: opens a font file, maps characters to
// glyphs, gives metrics and kerning, and rasterises outlines to coverage.
#pragma once

#include <cstddef>
#include <cstdint>

// An open face; one block in memory that every lookup reads in place.
struct velk_font;

// The face's vertical metrics in font units (all 0 for no font).
struct velk_font_metrics {
    std::int32_t units_per_em;
    std::int32_t ascender;
    std::int32_t descender;
    std::int32_t line_gap;
    std::int32_t glyph_count;
};

// An 8-bit coverage bitmap (0 empty, 255 full) row by row; left and top are
// the first column's and row's pixel position relative to the glyph origin,
// y growing downwards. Owned by the caller until velk_font_bitmap_free.
struct velk_font_bitmap {
    std::int32_t width;
    std::int32_t height;
    std::int32_t left;
    std::int32_t top;
    std::uint8_t *pixels;
};

// Reads a font file whole and opens it; null with a sentence in err (when
// given) on failure.
velk_font *velk_font_load(const char *path, char *err, std::size_t size);
// Opens a font from bytes, which are copied (the caller may free its buffer).
velk_font *velk_font_open(const void *bytes, std::size_t length, char *err, std::size_t size);
// Frees an open face (null allowed). The text faces never call it: they live
// for the whole run; tools and tests that open many fonts do.
void velk_font_free(velk_font *font);

velk_font_metrics velk_font_get_metrics(const velk_font *font);
// The glyph of a Unicode code point; 0 when the face has none.
int velk_font_glyph(const velk_font *font, std::uint32_t code);
// The advance width in font units; 0 for a glyph out of range.
int velk_font_advance(const velk_font *font, int glyph);
// The horizontal adjustment of a glyph pair in font units (0 for none).
int velk_font_kerning(const velk_font *font, int left, int right);
// Rasterises a glyph at a pixel size (pixels per em, at most 2048) shifted
// right by x_offset (0..1 pixel), unhinted. 0 on failure; 1 with an empty
// bitmap (width 0) for a glyph that draws nothing.
int velk_font_render(const velk_font *font, int glyph, velk_font_bitmap *out, float pixel_size, float x_offset);
// Frees the pixels and zeroes the record.
void velk_font_bitmap_free(velk_font_bitmap *bitmap);
