// The tutorial coach's pages drawn over the battle: boxes of text pointing at
// HUD parts, fading in and out, and the prompt that says what closes a page.
#pragma once

struct velk_battle;
struct velk_gfx;
struct velk_hud_art;
struct velk_tutorial;

// The open page and its press prompt (HUD art may be null).
void velk_tutorial_draw(velk_gfx *gfx, const velk_tutorial *t, const velk_battle *b, const velk_hud_art *art);

// A page's box placement: tops and heights of up to three boxes (their text
// wrapped to the box width less 12, at most 10 lines); the box count.
int velk_tutorial_page_tops(int page, int tops[3], int heights[3]);
// The HUD part a pointer kind (1..8) points at for the human side; 0 when
// the kind is none.
int velk_tutorial_part_rect(int kind, int side, int *x, int *y, int *w, int *h);
