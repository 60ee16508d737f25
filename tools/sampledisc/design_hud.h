// The sample disc's battle HUD art: a sheet of big words and digits in the
// menu title letters, a 4-bit page of prompt glyphs, beat markers, stock
// icons, a level plate and effect cells with three palettes laid over it,
// and a no-controller picture; with the cells the executable's tables give.
#pragma once

#include <cstdint>
#include <vector>

#include "sampledisc/design.h"

// The archive of the HUD art: the sheet, the page, the page's icon, word and
// effect palettes, the no-controller picture, in that order.
constexpr const char *SD_HUD_ARCHIVE = "DFS1/HUD_E.DFS";

struct sd_hud_cell {
    int u, v, w, h;
};

// Where the sheet's words and digits are (the executable holds them).
struct sd_hud_sheet_cells {
    sd_hud_cell draw, game_over, you_lose, ready, go, wins, cont, stage;
    int cont_row, round_row;
    int cont_digit_u[10], cont_digit_w[10];
    int round_digit_u[10], round_digit_w[10];
    sd_hud_cell combo[7];
    std::uint8_t stock_frames[4];
};
const sd_hud_sheet_cells &sd_hud_cells();

// The sheet: 256 x 256, 4-bit, eight palette rows (words on row 6).
sd_picture sd_hud_sheet();
// The page: 256 x 256, 4-bit, sixteen palette rows of its own.
sd_picture sd_hud_page();
// A palette laid over the page (0 icons, 1 words, 2 effects): 16-colour rows.
std::vector<std::uint16_t> sd_hud_palette(int which, int *rows);
// The no-controller picture: 4-bit, one palette row.
sd_picture sd_hud_no_pad();
