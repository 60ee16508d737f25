// The sample disc's menu letter strips: words drawn in big outlined letters
// (the title font) and smaller ones (the row font) in one 4-bit picture, and
// where each strip lies, for the letter cutter's tests and the engine's art
// table.
#pragma once

#include "sampledisc/design.h"

// The archive that holds the strip picture (entry 0).
constexpr const char *SD_LETTER_ARCHIVE = "DFS1/LETTER_E.DFS";

struct sd_letter_strip {
    int kind; // 0 the title font, 1 the row font
    int x, y, w, h;
    const char *text;
};

int sd_letter_strip_count();
void sd_letter_strip_plan(int i, sd_letter_strip *strip);
// The picture: 256 x 96, 4-bit, eight palette rows of 16 colours; strips
// hold indices 0 (empty) to 4.
sd_picture sd_letter_strips();
// Draws a text in a strip font (kind 0 the title font, 1 the row font) with
// its top-left at (x, y) into a 4-bit picture, letters `advance` columns
// apart (the strips' 12 keeps one blank column between bodies); its width.
int sd_letter_text(sd_picture *p, int kind, const char *text, int x, int y, int advance);
