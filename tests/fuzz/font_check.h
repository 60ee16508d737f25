// What the font fuzz targets check of every glyph they render: a bitmap
// inside the rasteriser's box whose pixels exist exactly when it has area.
#pragma once

#include <cstdlib>

#include "ui/font.h"

inline void fuzz_render_glyph(const velk_font *font, int glyph, float pixels, float offset)
{
    velk_font_bitmap bm;
    if (!velk_font_render(font, glyph, &bm, pixels, offset))
        return;
    if (bm.width < 0 || bm.height < 0 || bm.width > 4096 || bm.height > 4096 ||
        (bm.width > 0 && bm.height > 0) != (bm.pixels != nullptr))
        abort();
    velk_font_bitmap_free(&bm);
}
