// Fuzz target: a CFF table wrapped in a face of 16 glyphs, opened and every
// glyph rendered; a refusal must say why, and a glyph that reads must stay
// within the rasteriser's box.
#include <cstdint>
#include <cstdlib>

#include "ui/cff_builder.h"
#include "ui/font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const sfnt_bytes face = sfnt_build(cff_face(sfnt_bytes(data, data + size), 16));
    char err[200];
    velk_font *font = velk_font_open(face.data(), face.size(), err, sizeof err);
    if (!font) {
        if (!err[0])
            abort();
        return 0;
    }
    for (int glyph = 0; glyph < 16; glyph++) {
        velk_font_bitmap bm;
        if (!velk_font_render(font, glyph, &bm, 18.5f, 0.25f))
            continue;
        if (bm.width < 0 || bm.height < 0 || bm.width > 4096 || bm.height > 4096 ||
            (bm.width > 0 && bm.height > 0) != (bm.pixels != nullptr))
            abort();
        velk_font_bitmap_free(&bm);
    }
    velk_font_free(font);
    return 0;
}
