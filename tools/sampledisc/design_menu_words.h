// The sample disc's main menu sheet with its words: the five row labels and
// the menu's heading drawn into the picture in each language, as a disc's
// menu pictures carry them, and the front end's pictures of one language.
#pragma once

#include <vector>

#include "sampledisc/design_frontend.h"

// The main menu's row words (one player, two players, practice, options,
// Dance View) and heading of a language (0..4).
constexpr int SD_MENU_WORDS = 5;
const char *sd_menu_word(int lang, int row);
const char *sd_menu_heading(int lang);

// The menu sheet (256 x 128, 4-bit, eight palette rows): row k's word in a
// 160 x 20 cell at (0, 20 k), the heading in a 128 x 16 cell at (0, 100),
// the rest the sheet's pattern. Rows 6 and 7 colour the lit and the plain
// row words, row 1 the heading.
sd_picture sd_menu_sheet(int lang);

// The front end's pictures of a language: the English ones with the
// language's menu sheet.
std::vector<sd_front_key> sd_front_keys_for(int lang);
