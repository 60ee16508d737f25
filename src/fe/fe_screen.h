// The front end's two drawing layers: the picture layer (the disc's pictures,
// noise and bands of the title and the main menu) and the text layer (the
// template look when a screen's art is missing), with the menu's row window.
#pragma once

struct velk_fe;
struct velk_fe_art;
struct velk_gfx;

// Draws the picture layer of the current screen; called each front-end frame
// after velk_fe_art_ensure_screens.
void velk_fe_draw(const velk_fe *fe, const velk_fe_art *art, velk_gfx *gfx);
// The select screen's picture for a view W pixels wide (the picture layer
// calls it with the painters' shade set from the intro's leave angle).
void velk_fe_draw_select_art_inner(const velk_fe *fe, const velk_fe_art *art, velk_gfx *gfx, int W);
// The versus screen's picture for a view W pixels wide.
void velk_fe_draw_versus_art_inner(const velk_fe *fe, const velk_fe_art *art, velk_gfx *gfx, int W);
// Frees the custom stages' preview pictures the versus picture cached.
void velk_fe_vs_previews_release(velk_gfx *gfx);
// Whether the disc art of the current screen is loaded.
bool velk_fe_screen_art(const velk_fe *fe, const velk_fe_art *art);
// Draws the text layer over the picture layer: nothing over the disc's art,
// the whole screen in the template look without it.
void velk_fe_draw_text(const velk_fe *fe, velk_gfx *gfx, bool art_present);

// How the title asks to start: 0 the push-start words, 1 "touch the screen",
// 2 "touch or press start".
void velk_fe_set_touch_title(int n);
// Shows or hides the title's push line.
void velk_fe_set_title_push(int shown);

// The main menu's row window: the first shown row and the count; the pitch.
int velk_fe_menu_layout(const velk_fe *fe, int *first, int *count);
// The y of the first shown row, in picture lines.
int velk_fe_menu_row0(const velk_fe *fe);
// The y of the bottom of the last shown row's frame.
int velk_fe_menu_bottom(const velk_fe *fe);

// The select list's rows that fit above the bottom bar (0 without bar room).
int velk_fe_sel_rows_above_bar(const velk_gfx *gfx);
// The pixels by which the engine centres the list above the bar; 0 none.
int velk_fe_sel_end_gap(const velk_gfx *gfx);
// The select screen's zone at a point: 0 none, 1 left panel, 2 list, 3 right.
int velk_fe_sel_zone_at(const velk_gfx *gfx, int x, int y);

// Module state shared by the two layers.
int velk_fe_touch_title();
int velk_fe_title_push_hidden();
// A menu row's or title's words: a label key's translated text, else the
// text itself translated.
const char *velk_fe_row_text(const char *label);
// The push line's words for the current touch title.
const char *velk_fe_push_text(const velk_fe_art *art, int template_look);
