// The list primitives a Lua list style draws one row with: sprites, pieces,
// fills, pills, plates, text and icons recorded as UI elements, and the tap
// targets the option page and the slot screen answer to.
#pragma once

#include <cstddef>
#include <cstdint>

struct velk_fe_art;
struct velk_gfx;
struct velk_look;

// One piece of a pick row's value picture.
struct velk_lst_piece {
    std::int16_t dx, dy, w, h, u, v, row;
};

// What the list painter hands the primitives while a style draws a row.
struct velk_lst_row {
    const velk_fe_art *art;
    velk_gfx *gfx;
    const velk_look *look;
    std::int32_t row;            // the row's index: the id of its elements and targets
    std::int32_t mark;           // the hit list's mark the row's own target goes in at
    const velk_lst_piece *picture; // the current pick row's value art
    std::int32_t picture_count;
};

// The row being drawn (null: none; every query then answers nothing). The
// row's own-target flag is cleared.
void velk_lst_begin(const velk_lst_row *row);
// 1 when the row placed its own target (velk_lst_tap_row).
int velk_lst_own_target();

int velk_lst_has(int texels, int palette);
void velk_lst_sprite(int texels, int palette, int row, int x, int y, int u, int v, int w, int h, int shade);
void velk_lst_pieces(const char *key, int x, int y);
// The look entry's numbers (null when none); *count their number.
const std::int16_t *velk_lst_look(const char *key, int *count);
void velk_lst_picture(int texels, int palette, int x, int y);
void velk_lst_fill(int x, int y, int w, int h, std::uint32_t rgb);
void velk_lst_pill(int x, int y, int w, int h, std::uint32_t rgb);
void velk_lst_section(int x, int y, int w, int shade);
void velk_lst_text(const char *s, int x, int y, int font, int palette);
int velk_lst_width(const char *s, int font);
int velk_lst_cell(int font);
// s in capitals cut to fit room pixels of the font, into out (size bytes).
void velk_lst_fit(const char *s, int room, int font, char *out, std::size_t size);
// The icon of keyboard icon slot 0..6; its width.
int velk_lst_icon(int slot, int x, int y);

void velk_lst_tap_choice(int k, int x0, int y0, int x1, int y1);
void velk_lst_tap_button(int bit, int x0, int y0, int x1, int y1);
void velk_lst_tap_slider(int x, int w, int y0, int y1, int reach);
void velk_lst_tap_row(int x0, int y0, int x1, int y1);
void velk_lst_tap_swipe(int x0, int y0, int x1, int y1);
// The horizontal clip band of the renderer and the UI record; (0, 0) none.
void velk_lst_clip_x(int x0, int x1);
