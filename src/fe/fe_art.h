// The front end's pictures from the disc as renderer textures: the permanent
// art (fonts, menu and option sheets, noise, HUD pages) and the per-screen
// set (title, logos, credits, select and versus pictures) that a round frees.
#pragma once

#include <cstdint>

#include "ui/art_font.h"
#include "ui/ascifont.h"

struct velk_assets;
struct velk_gfx;

constexpr int VELK_FE_PORTRAITS = 14;
constexpr int VELK_FE_EMBLEMS = 14;
constexpr int VELK_FE_VS_CELLS = 14;
constexpr int VELK_FE_ART_VS_STAGES = 11;
constexpr int VELK_FE_LOGOS = 10;
constexpr int VELK_FE_CREDIT_PICS = 12;
constexpr int VELK_FE_CREDIT_EMBLEMS = 5;
constexpr int VELK_FE_OPTION_PAGES = 5;

// Texture handles are renderer ids, 0 for a picture that is not loaded.
struct velk_fe_art {
    std::uint32_t title[2];        // left and right halves
    std::int32_t title_height;     // 256 until loaded
    std::uint32_t legal;
    velk_ascifont ascii_font;
    char push_start[40];
    char demo[40];
    velk_art_font art_font;
    std::uint32_t menu_panel;
    std::uint32_t menu_sheet;
    std::uint32_t option_labels;
    std::uint32_t option_plate;
    std::uint32_t option_pages[VELK_FE_OPTION_PAGES][VELK_FE_OPTION_PAGES]; // [pixels][palette]
    std::uint32_t sel_sheet;
    std::int32_t sel_name_colour;  // ASCII colour index in the select sheet's colours; 1 until set
    std::uint32_t portraits[VELK_FE_PORTRAITS];
    std::int32_t portrait_w[VELK_FE_PORTRAITS];
    std::int32_t portrait_h[VELK_FE_PORTRAITS];
    std::uint32_t sel_titlebar;
    std::uint32_t hud_icon_page;
    std::uint32_t hud_fx_page;
    std::uint32_t sel_noise;
    std::uint32_t sel_right;
    std::uint32_t sel_curtain;
    std::uint32_t sel_emblems[VELK_FE_EMBLEMS];
    std::uint32_t vs_panel;
    std::uint32_t vs_sheet;
    std::uint32_t vs_cells[VELK_FE_VS_CELLS];
    std::uint32_t vs_stages[VELK_FE_ART_VS_STAGES];
    std::uint32_t vs_noise;
    std::uint32_t menu_noise;
    std::uint32_t logos[VELK_FE_LOGOS];      // boot logo n: 2n left half, 2n + 1 right half
    std::int32_t logo_h[VELK_FE_LOGOS];      // 256 until loaded
    std::uint32_t credit_font;
    std::uint32_t credit_pics[VELK_FE_CREDIT_PICS];
    std::uint32_t credit_emblems[VELK_FE_CREDIT_EMBLEMS];
    std::int32_t credit_emblem_w[VELK_FE_CREDIT_EMBLEMS];
    std::int32_t credit_emblem_h[VELK_FE_CREDIT_EMBLEMS];
    std::uint8_t screens_loaded;   // the per-screen set is loaded
    std::uint8_t portraits_alone;  // the portraits are loaded without the set
    velk_assets *assets;           // kept for reloading
};

// Zeroes the record and loads all of it, permanent art and per-screen set;
// a missing picture leaves its handle 0.
void velk_fe_art_load(velk_fe_art *art, velk_assets *assets, velk_gfx *gfx);
// Frees every texture and zeroes the record.
void velk_fe_art_free(velk_fe_art *art, velk_gfx *gfx);
// Frees the per-screen set when it is loaded (a round starts loading).
void velk_fe_art_release_screens(velk_fe_art *art, velk_gfx *gfx);
// Loads the per-screen set when it is not loaded (portraits loaded alone are
// freed first); the archives it opens are closed again.
void velk_fe_art_ensure_screens(velk_fe_art *art, velk_gfx *gfx);
// The 14 portraits by themselves while the per-screen set is released.
void velk_fe_art_ensure_portraits(velk_fe_art *art, velk_gfx *gfx);
void velk_fe_art_release_portraits(velk_fe_art *art, velk_gfx *gfx);
// The option labels of the current language; English gets a highlight
// palette row added. The handle (0 when missing); *row (may be null) gets
// the highlight row.
std::uint32_t velk_fe_load_option_labels(velk_assets *assets, velk_gfx *gfx, int *row);
