// Fuzz target: font files opened, characters mapped, advances and kerning
// read and glyphs rendered; a refusal must say why, and every answer must
// stay inside the face's own ranges.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <set>

#include "fuzz/font_check.h"
#include "ui/font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    char err[200];
    velk_font *font = velk_font_open(data, size, err, sizeof err);
    if (!font) {
        if (!err[0])
            abort();
        return 0;
    }
    const velk_font_metrics m = velk_font_get_metrics(font);
    if (m.units_per_em < 16 || m.units_per_em > 16384 || m.glyph_count < 0)
        abort();
    // Each distinct glyph is rendered once a size: a hostile glyph may fill
    // the whole 4096-pixel box, which is slow but allowed.
    static const std::uint32_t codes[] = {0, ' ', 'A', 'B', 'D', 'M', 'O', 0x60, 0xC0, 0xFFFF, 0x3042, 0x1F600};
    std::set<int> glyphs;
    int previous = -1;
    for (std::uint32_t code : codes) {
        const int glyph = velk_font_glyph(font, code);
        if (glyph < 0 || (glyph > 0 && glyph >= m.glyph_count))
            abort();
        velk_font_advance(font, glyph);
        if (previous >= 0)
            velk_font_kerning(font, previous, glyph);
        previous = glyph;
        glyphs.insert(glyph);
    }
    for (int glyph = 0; glyph < m.glyph_count && glyph < 12; glyph++)
        glyphs.insert(glyph);
    for (int glyph : glyphs) {
        for (float px : {11.0f, 40.5f})
            fuzz_render_glyph(font, glyph, px, 0.5f);
    }
    velk_font_free(font);
    return 0;
}
