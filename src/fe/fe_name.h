// The name entry the slot screen shows while a save slot is named: the list
// frame, the name's places with a blinking cursor, the letter grid and three
// buttons, with the hit rectangles taps choose them by.
#pragma once

#include <cstdint>

struct velk_fe_art;
struct velk_gfx;

// -1: the cursor's underline blinks with the frame counter; 1 shown; any
// other value hidden. Set by the engine every frame.
void velk_fe_set_name_blink(int n);
// 1 hides the letter grid and the buttons (the player types on a keyboard).
void velk_fe_set_name_grid_off(int flag);

// Draws the name entry over the list frame; the list painter's result (0:
// nothing drawn). grid holds one text a row whose characters are the cells
// (a row ends at its NUL or at cols); buttons are three text keys; the
// cursor row equal to rows selects button cursor_col. Hit ids: cell
// row x cols + column, buttons rows x cols + 0..2, the name row rows x cols + 3.
int velk_fe_draw_name_entry(const velk_fe_art *art, velk_gfx *gfx, int frame, const char *title, const char *name,
                            int places, int cursor, const char *const *grid, std::int32_t rows, std::int32_t cols,
                            const char *const buttons[3], std::int32_t cursor_col, std::int32_t cursor_row);
