// The front-end painters' shared drawing state and their small operations:
// flat fills, sprites, tiled noise, the header band, headings, scroll cues.
#pragma once

#include <cstdint>

struct velk_fe_art;
struct velk_gfx;

// One per process, shared by the painters of a frame; painters that change
// a field put back its start value when they are done.
struct velk_fe_draw_state {
    std::uint16_t depth;          // ordering depth of every quad (65533; 0 for bar, lists, icons)
    std::int32_t shade;           // 0..128, every colour is multiplied by shade / 128
    std::int32_t clip_lo, clip_hi; // horizontal band every quad is cut to
    std::uint8_t half;            // sprites and noise drawn half-transparent
    std::int32_t label_row;       // palette row of the option labels' highlighted words
    std::int32_t header_left;     // smallest left x of this frame's header words, -1 none
};
extern velk_fe_draw_state velk_fe_paint;

constexpr std::uint16_t VELK_FE_DEPTH = 65533;
constexpr std::uint16_t VELK_FE_DEPTH_PICTURE = 65534;
constexpr std::int32_t VELK_FE_CLIP_LO = -32768;
constexpr std::int32_t VELK_FE_CLIP_HI = 32768;

// Puts every field back to its start value.
void velk_fe_draw_reset();
// The frame's end: the header-left mark is cleared.
void velk_fe_draw_frame_end();

// A flat rectangle in 0xRRGGBB with a velk_blend mode.
void velk_fe_fill_blend(velk_gfx *gfx, int x, int y, int w, int h, std::uint32_t rgb, int blend);
// A textured rectangle w x h on screen from texture (u, v), the texture
// rectangle w wide and th high (mirrored: u + w .. u); brightness 0..255
// (128 the texture as it is).
void velk_fe_sprite_uvs_th(velk_gfx *gfx, std::uint32_t texture, int row, int x, int y, int u, int v, int w, int h, int th,
                    int mirror, int brightness);
// A textured rectangle w x h on screen from the texture rectangle
// (u0, v0)..(u1, v1), cut and shaded as sprites are.
void velk_fe_sprite_uv(velk_gfx *gfx, std::uint32_t texture, int row, int x, int y, int w, int h, float u0, float v0,
                       float u1, float v1, int brightness);
// A 128 x 128 noise picture tiled over a rectangle from texture offset
// (u0, v0), under a palette row and a brightness.
void velk_fe_draw_noise(std::uint32_t texture, velk_gfx *gfx, int x, int y, int w, int h, int u0, int v0, int row,
                        int brightness);
// The header band across a drawing `width` from a band texture at (x, y);
// four_only: only the four tiles from x.
void velk_fe_draw_band(std::uint32_t texture, velk_gfx *gfx, int width, int x, int y, int four_only);
// A heading from the word pictures of the menu sheet and option labels, else
// in the art letter font; 0 when neither can draw it.
int velk_fe_draw_title_words(const velk_fe_art *art, velk_gfx *gfx, int x, int y, const char *text);
// A heading in the art letter font centred on x + 256; 0 when the font is
// not loaded or lacks a letter of the text.
int velk_fe_draw_title_font(const velk_fe_art *art, velk_gfx *gfx, int x, int y, const char *text);
// A scroll cue between y0 and y1: an arrow (tip up or down), an optional
// darkening band, and a pad hit rectangle with hit_id.
void velk_fe_menu_cue(velk_gfx *gfx, int y0, int y1, int up, int band, int hit_id);
// The option plate stretched to w pixels at (x, y) with a brightness.
void velk_fe_plate_pill(const velk_fe_art *art, velk_gfx *gfx, int x, int y, int w, int shade);
