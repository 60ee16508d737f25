// The disc's ASCII font: one indexed sheet with four sizes of the printable
// characters, metrics from the content record, and TrueType stand-ins.
#pragma once

#include <cstdint>

struct velk_assets;
struct velk_gfx;

// The handle of the uploaded sheet; texture 0 means not loaded. The caller
// owns it and frees the texture with velk_ascifont_free.
struct velk_ascifont {
    std::uint32_t texture;
};

// Copied into every corner colour of every glyph quad (128 leaves the sheet's
// colours as they are; lower darkens). Painters set it around a draw.
extern std::uint8_t velk_ascifont_shade;
// The ordering depth of every glyph quad. Painters save, set and restore it.
extern std::uint16_t velk_ascifont_depth;

// Loads the sheet named by the art key "ascii_font" and uploads it; 1 when
// it is uploaded. Any missing step leaves the handle 0, quietly.
int velk_ascifont_load(velk_ascifont *font, velk_assets *assets, velk_gfx *gfx);
// Frees the sheet's texture and sets the handle to 0.
void velk_ascifont_free(velk_ascifont *font, velk_gfx *gfx);
// Whether text can be drawn: the sheet is loaded, or the content has no
// metrics and TrueType face 1 stands in.
int velk_ascifont_ready(const velk_ascifont *font);
// Whether character c has a glyph in a size (0..3, taken modulo 4).
int velk_ascifont_has(int c, int size);
// A string's width in pixels in a size.
int velk_ascifont_width(const char *str, int size);
// A size's cell (line) height in pixels.
int velk_ascifont_cell(int size);
// Draws a string with its left edge at ox + x and its cell top at oy + y;
// colour picks a palette row of the sheet (or a colour of the stand-in face).
void velk_ascifont_draw(const velk_ascifont *font, velk_gfx *gfx, int ox, int oy, int x, int y, const char *str,
                        int size, int colour);
// The same with each glyph stretched horizontally by xscale.
void velk_ascifont_draw_sx(const velk_ascifont *font, velk_gfx *gfx, int ox, int oy, int x, int y, const char *str,
                           int size, float xscale, int colour);
