/* The executable's font face routine and its helpers: each UI font's glyph
 * table laid out in cells of its sheet, each glyph's width measured, and
 * the font's face (sheet place and palette) recorded. */
#include "guest.h"

typedef int (*load_image_fn)(uint32_t x, uint32_t y, uint32_t font);
typedef int (*measure_fn)(uint32_t source, int font, int glyph);
typedef uint32_t (*clut_fn)(uint32_t x, uint32_t y);
typedef void (*glyph_fn)(uint32_t at, uint32_t u, uint32_t v, uint32_t w);

#define FONT_MEASURE 0x8001efb0u
#define CLUT_ID 0x8004fac0u
#define GLYPH_PUT 0x8004fb00u

ROUTINE(".font_build") void font_build(int unused)
{
    (void)unused;
    const sd_font_source *src = (const sd_font_source *)(uintptr_t)SD_FONT_SOURCE;
    for (int i = 0; i < 4; i++) {
        /* A font whose sheet did not go up stays empty. */
        if (CALL(load_image_fn, SD_LOAD_IMAGE)(src->face_u[i], src->face_v[i], (uint32_t)i) != 1)
            continue;
        const uint32_t font = SD_FONT_TABLE + 484u * (uint32_t)i;
        const uint32_t cell = src->cell[i];
        U8(font + 2) = (uint8_t)cell;
        for (int k = 0; k < 160; k++) {
            const int w = CALL(measure_fn, FONT_MEASURE)(SD_FONT_SOURCE, i, k);
            CALL(glyph_fn, GLYPH_PUT)(font + 4 + 3u * (uint32_t)k, ((uint32_t)k & 15) * cell, ((uint32_t)k >> 4) * cell,
                                      (uint32_t)w);
        }
        const uint32_t face = SD_FONT_FACES + 8u * (uint32_t)i;
        U16(face) = src->face_u[i];
        U16(face + 2) = src->face_v[i];
        U16(face + 4) = 0;
        U16(face + 6) = (uint16_t)CALL(clut_fn, CLUT_ID)(src->clut_x[i], src->clut_y[i]);
    }
}

/* A glyph's width: its drawn width, half a cell for a blank, at most a cell. */
ROUTINE(".font_measure") int font_measure(uint32_t source, int font, int glyph)
{
    const sd_font_source *src = (const sd_font_source *)(uintptr_t)source;
    const int cell = src->cell[font];
    int w = src->widths[font][glyph];
    if (w == 0)
        w = cell >> 1;
    return w > cell ? cell : w;
}

ROUTINE(".clut_id") uint32_t clut_id(uint32_t x, uint32_t y)
{
    return (y & 0x3ff) << 6 | x >> 4;
}
