// Texel masks: per GPU texture a summary of its texels in 4 x 4 cells that
// tells which kinds (transparent, opaque, semi-transparent) a rectangle holds.
#pragma once

#include <cstdint>

struct velk_texture;

// Kind bits of a set of texels (the GPU alpha coding's three kinds).
enum velk_texel_kind : std::uint8_t {
    VELK_TEXEL_TRANSPARENT = 1,
    VELK_TEXEL_OPAQUE = 2,
    VELK_TEXEL_SEMI = 4,
    VELK_TEXEL_ANY = 7, // not known: assume every kind
};

// One texture's summary. Mode 0: a u16 a cell, the palette indices 0..15 it
// uses (indexed) or its kind bits (direct). Mode 1 (an indexed texture using
// indices above 15): a kind byte a cell for every palette row.
struct velk_texels {
    std::uint8_t mode;
    std::uint16_t *cells;    // ceil(width / 4) x ceil(height / 4), row by row
    std::uint8_t *kinds;     // mode 1: the cells of row 0, then of row 1, ...
    std::int32_t kind_rows;  // palette rows the cell kinds cover
    std::int32_t mask_rows;  // palette rows the masks cover
    std::uint64_t *masks;    // 8 words a row: transparent indices (0..3), semi-transparent ones (4..7)
    std::int32_t generation; // the owner's counter after the last change
};

// The memo of answers: 256 slots, stale once a record's generation moves on.
struct velk_texel_memo_slot {
    std::uint32_t id, generation;
    std::int16_t x0, y0, x1, y1;
    std::uint16_t row, width, height, rows;
    std::uint8_t kind, answer;
};
struct velk_texel_memo {
    velk_texel_memo_slot slot[256];
};

// Texture kinds as the GPU texture entries name them.
enum velk_gpu_tex_kind : std::int32_t {
    VELK_GPU_TEX_NONE = 0,
    VELK_GPU_TEX_INDEXED = 1,
    VELK_GPU_TEX_DIRECT = 2,
};

void velk_texels_free(velk_texels *t);
// Recomputes the palette masks of the texture's first `rows` rows; a change
// advances *counter and stamps the record with it.
void velk_texels_palette(velk_texels *t, const velk_texture *tex, int rows, std::int32_t *counter);
// Whether a new palette may replace the old without recomputing cell kinds.
int velk_texels_palette_keeps(const velk_texels *t, const velk_texture *tex, int rows);
// Updates the cells a changed rectangle touches (the whole texture the first
// time); a change advances *counter and stamps the record with it.
void velk_texels_cells(velk_texels *t, const velk_texture *tex, int width, int height, int rows, int x, int y, int w,
                       int h, std::int32_t *counter);
// The kind bits of texels x0..x1, y0..y1 (inclusive) under a palette row.
int velk_texels_of(const velk_texels *t, int kind, int width, int height, int rows, int row, int x0, int y0, int x1,
                   int y1);
// The same through the memo.
int velk_texels_memo_of(velk_texel_memo *memo, std::uint32_t id, const velk_texels *t, int kind, int width,
                        int height, int rows, int row, int x0, int y0, int x1, int y1);
