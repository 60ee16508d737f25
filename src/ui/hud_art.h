// The battle HUD's disc art: the sheet of big words and letters, the 4-bit
// page of icons, markers, level plates and effect cells under several
// palettes, the no-controller picture and the dancers' name words; the cell
// rectangles read from the boot executable, the letters cut from the sheet's
// words, the pieces drawn from them, and the art HUD picture with the
// battle's effect sprites and rings.
#pragma once

#include <cstdint>

struct velk_assets;
struct velk_battle;
struct velk_exe;
struct velk_gfx;
struct velk_hud_opts;
struct velk_scene;

// A rectangle of a texture in texels.
struct velk_hud_cell {
    std::uint8_t u, v, w, h;
};

struct velk_hud_name_word {
    std::uint32_t texture; // 0 none
    std::uint16_t width;
    std::uint8_t u, v, row; // 17 rows high
};

// A letter cut from the sheet's words: its column, its word's row and its
// width (0: not cut).
struct velk_hud_letter {
    std::uint8_t x, row, width;
};

constexpr int VELK_HUD_NAMES = 64;
constexpr int VELK_HUD_WORD_H = 17;

// Fields in the record's order; zeroed before loading and after freeing.
struct velk_hud_art {
    std::uint32_t sheet;             // 0: the art is not ready
    velk_hud_cell combo[7];
    velk_hud_cell draw, game_over, you_lose, ready, go, wins;
    std::uint32_t word_page;         // the page under its word palette (level plates)
    std::uint32_t no_pad;
    std::int32_t no_pad_w, no_pad_h;
    std::uint8_t stock_frames[4];    // the stock icons' frame for each beat phase
    std::uint32_t icon_page, fx_page;
    std::uint8_t cont_u, cont_v, cont_w; // the continue word (its height "hud_art.words" 2)
    std::uint8_t cont_row;           // the row of the continue digits
    std::uint8_t cont_digit_u[10], cont_digit_w[10];
    std::uint8_t digit_row2;         // a second digit row for digits 0..7, 0 none
    velk_hud_name_word names[VELK_HUD_NAMES];
    velk_hud_cell stage;
    std::uint8_t round_row;
    std::uint8_t round_u[10], round_w[10];
    velk_hud_letter letters[26];
};

// What a prompt row is drawn with besides its codes.
struct velk_hud_prompt_info {
    std::int32_t arrow_row; // the arrows' palette row, 0 or 1
    std::int32_t entered;   // steps already entered
};

// Loading and pieces. The load fills what it can and answers whether the
// sheet loaded (the art is ready).
int velk_hud_art_load(velk_hud_art *art, velk_assets *assets, velk_gfx *gfx);
void velk_hud_art_free(velk_hud_art *art, velk_gfx *gfx);
// The cells, digits, stock frames and combo cells of the boot executable for
// the edition and the data language (part of the load).
void velk_hud_art_cells(velk_hud_art *art, const velk_exe *exe);
int velk_hud_art_ready(const velk_hud_art *art);
// The page under its icon or effect palette alone, for the front end's art.
std::uint32_t velk_hud_art_icon_page(velk_assets *assets, velk_gfx *gfx);
std::uint32_t velk_hud_art_fx_page(velk_assets *assets, velk_gfx *gfx);
int velk_hud_art_name_width(const velk_hud_art *art, int dancer);
void velk_hud_art_draw_no_pad(const velk_hud_art *art, velk_gfx *gfx);
// One "hud_art.glyph"-sized cell of the icon page.
void velk_hud_art_icon(const velk_hud_art *art, velk_gfx *gfx, int x, int y, int u, int v, int palette);
// Up to 6 step codes right-aligned in six cells from x (relative to the
// composition's left) at y; look 0 or 1 is the buttons' palette row.
void velk_hud_art_prompt_row(const velk_hud_art *art, velk_gfx *gfx, int side, const std::uint8_t *codes, int count,
                             int x, int y, int look, const velk_hud_prompt_info *info);
// The six beat markers of a prompt row; lit and lit_last are 0 or -1.
void velk_hud_art_markers(const velk_hud_art *art, velk_gfx *gfx, int x, int y, int lit, int lit_last, int dim);
void velk_hud_art_stock_icon(const velk_hud_art *art, velk_gfx *gfx, int x, int y, int lit);
void velk_hud_art_level_plate(const velk_hud_art *art, velk_gfx *gfx, int x, int y, int level);
// Where a dancer's name word and the wins word go (composition x).
void velk_hud_art_wins_layout(const velk_hud_art *art, int name_width, int *name_x, int *wins_x);

// The art HUD picture, in the flat pass (opts may be null).
void velk_hud_art_draw(const velk_hud_art *art, velk_gfx *gfx, const velk_battle *b, const velk_hud_opts *opts);
// Count-in digit n centred on the banner line; 0 when it cannot be drawn.
int velk_hud_art_draw_count(const velk_hud_art *art, velk_gfx *gfx, int n);
// The battle's effect sprites and rings through the scene's camera, in the
// effects draw group.
void velk_hud_art_draw_fx(const velk_hud_art *art, velk_gfx *gfx, const velk_scene *scene, const velk_battle *b);
void velk_hud_art_draw_fx_rings(velk_gfx *gfx, const velk_scene *scene, const velk_battle *b);
// The sheet's single-stage word spelled from cut letters: its width, or -1
// when a character cannot be spelled.
int velk_hud_art_spell_width(const velk_hud_art *art, const char *text);
