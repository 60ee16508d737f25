// Helpers the front end's picture and text layers share: layout boxes, the
// language variants of layout keys, and the names of dancers and stages.
#pragma once

#include <cstdint>

#include "ui/ui_tree.h"

// Opens a screen's root (filling the picture, centring its child) and its
// 512 x 256 composition box shifted by (dx, dy); two closes end both.
void velk_fe_open_composition(velk_ui_tree *t, const char *root_name, const char *name, int dx, int dy);
// A fixed-size box placed by offset from its parent's corner.
velk_ui_box velk_fe_float_box(const char *name, int x, int y, int w, int h);
// A key's language variant ("key_e"), else the key; null when neither.
const std::int16_t *velk_fe_lang_key(const char *key, int *count);
// The word label of a menu row's picture index 0..4; "" otherwise.
const char *velk_fe_word_label(int k);
// A dancer's name on the select and versus screens: its select name, else
// its name, else its roster code.
const char *velk_fe_dancer_name(int dancer);
// A stage's name on the versus screen: its record's name, else its code for
// a stage without a dancer, else its dancer's name.
const char *velk_fe_stage_name(int id);
// v modulo 128, never negative.
int velk_fe_wrap128(int v);
