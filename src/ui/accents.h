// The accent marks of the game's letters: the escape a translated text
// writes after a capital for the disc fonts, and the mark's dot shape that
// the built-in text and the menu letter font draw.
#pragma once

// The six marks, in this order: acute, grave, circumflex, diaeresis, tilde,
// cedilla (the one drawn under its letter).
constexpr int VELK_ACCENT_MARKS = 6;
constexpr int VELK_ACCENT_CEDILLA = 5;

// The mark an escape stands for ('}' acute, '`' grave, '^' circumflex, '~'
// diaeresis, '{' tilde, '|' cedilla); -1 for any other character.
int velk_accent_of_escape(int c);
// The escape of mark m (0 for no mark).
char velk_accent_escape(int m);
// Mark m's two rows of five dots, '#' inked and '.' empty.
const char *velk_accent_row(int m, int row);
