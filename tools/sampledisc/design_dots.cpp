// The sample disc's dot letters: the 5x7 font's, but for an open zero (no
// slash, narrower than the O), a J without a top bar (not a T or an s) and a
// V that closes to a point (not a U).
#include "sampledisc/design_dots.h"

#include "ui/font5x7.h"

const std::uint8_t *sd_dots(int code)
{
    static const std::uint8_t ZERO[5] = {0x3e, 0x41, 0x41, 0x3e, 0x00};
    static const std::uint8_t J[5] = {0x20, 0x40, 0x40, 0x40, 0x3f};
    static const std::uint8_t V[5] = {0x07, 0x18, 0x60, 0x18, 0x07};
    switch (code) {
    case '0': return ZERO;
    case 'J': return J;
    case 'V': return V;
    default: return velk_hud_glyph5x7(code);
    }
}
