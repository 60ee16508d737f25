// What the plain HUD's files share: the module's art and font state, the
// face painter, flat rectangles and the small glyphs of the step prompts.
#pragma once

#include <cstdint>

struct velk_ascifont;
struct velk_battle;
struct velk_gfx;
struct velk_hud_art;

// The art record and its two flags: ready (the sheet) and icons (the page).
const velk_hud_art *hud_art();
int hud_art_ready();
int hud_art_icons();
// The HUD's ASCII font, or null.
const velk_ascifont *hud_font();

// A face code's face in (x, y, w, h) at a shade, dimmed on ask; 0 when the
// side's scheme is the console's own.
int face(velk_gfx *gfx, int side, int x, int y, int w, int h, int code, int shade, int dim);
// A filled rectangle: into the finished picture after the frame's end, else
// a quad in front (depth 0).
void hud_rect(velk_gfx *gfx, int x, int y, int w, int h, std::uint32_t colour);
// A 7 x 7 glyph of one byte a row from the top, bit 6 the leftmost pixel;
// transposed (byte k the column k, bit r the row r) and flipped on ask.
void hud_glyph7(velk_gfx *gfx, int x, int y, const std::uint8_t rows[7], int transposed, int flipped,
                std::uint32_t colour);

// The tutorial's part of what the HUD shows.
enum hud_tut_part : int {
    HUD_TUT_PLATES = 2,
    HUD_TUT_STOCKS = 4,
    HUD_TUT_BOTH = 8,
};
// Whether the running tutorial shows a part for a side (always outside it).
int hud_tut_shows(const velk_battle *b, int side, int part);
// The tutorial's fade byte of a side's part (128 outside it).
int hud_tut_fade(const velk_battle *b, int side, int part);
// The prompt rows a side shows (0..2): none for a side the tutorial hides
// or whose prompts are not shown now.
int hud_prompt_rows(const velk_battle *b, int side);
// The name plates' and lead bar's rule.
int hud_plate_rule(const velk_battle *b);
// The stock a side shows: its attacks, or the tutorial's fixed count; -1
// when the tutorial holds it unset (shown as 2, dimmed).
int hud_stock(const velk_battle *b, int side);
// The winner of the round as the result words see it: 1 with *side.
int hud_winner(const velk_battle *b, int *side);
