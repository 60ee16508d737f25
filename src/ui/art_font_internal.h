// What the menu letter font's two files share: the cut of the disc's strips
// into a font and its atlas.
#pragma once

#include "ui/art_font.h"

struct velk_texture;

constexpr int ART_ATLAS_W = 1024; // the atlas built from the disc

// Cuts a kind from the strips into font and an indexed atlas (1024 wide, as
// tall as the font, the strips' palette rows); 1 when a strip was cut (the
// atlas then belongs to the caller), 0 with nothing allocated otherwise.
int art_font_cut(velk_art_font *font, velk_assets *assets, int kind, velk_texture *atlas);
