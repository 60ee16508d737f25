// Fuzz target: a CFF table wrapped in a face of 16 glyphs, opened and every
// glyph rendered; a refusal must say why, and a glyph that reads must stay
// within the rasteriser's box.
#include <cstdint>
#include <cstdlib>

#include "fuzz/font_check.h"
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
    for (int glyph = 0; glyph < 16; glyph++)
        fuzz_render_glyph(font, glyph, 18.5f, 0.25f);
    velk_font_free(font);
    return 0;
}
