// Small pictures the engine draws in the 512 x 256 picture outside the
// screens proper: boot logos with their fades, the credits pictures and
// lines, the wait box, the pause window and the manual's dancer cards.
#pragma once

#include <cstdint>

struct velk_ascifont;
struct velk_fe;
struct velk_fe_art;
struct velk_gfx;
struct velk_pause_menu;

// Boot logo n (0..4) from its two halves; fade 0..255 darkens it to black.
void velk_fe_draw_logo(const velk_fe_art *art, velk_gfx *gfx, int n, int fade);
// The credits picture of roll frame f, faded in and out.
void velk_fe_draw_credit_picture(const velk_fe_art *art, velk_gfx *gfx, int frame);
// One credits line with its left at x and top at y (drawing space).
void velk_fe_draw_credit_text(const velk_fe_art *art, velk_gfx *gfx, int x, const char *text, float y);
// The wait box: a black view, the menu noise moving with frame counter f,
// and the text (may be null) in a window.
void velk_fe_draw_wait(const velk_fe_art *art, velk_gfx *gfx, const velk_ascifont *font, int frame, const char *text);
// The pause window of an open menu.
void velk_pause_draw(const velk_pause_menu *menu, velk_gfx *gfx, const velk_ascifont *font);
// Whether the manual's card of a select slot shows its dancer (as the story
// select would show it).
int velk_fe_dancer_card_open(const velk_fe *fe, int slot);
void velk_fe_draw_dancer_card(const velk_fe_art *art, velk_gfx *gfx, const velk_fe *fe, int slot, int x, int y, int w,
                              int h);
