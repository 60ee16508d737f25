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
// Draws the accent marks the font lacks (the built-in text's dots, at the dot
// size of letters whose seven rows of dots fill the font's height, as
// strokes), each in a cell of its own as tall as the mark, into the atlas
// from column `fill` on, widening the atlas when they do not fit; the
// column after the last one drawn. Every font has them, cut or loaded.
int art_font_marks(velk_art_font *font, velk_texture *atlas, int fill);
