// The template look: the plain but complete look every screen has when the
// disc's front-end art is missing, drawn from code alone.
#pragma once

#include <cstdint>

struct velk_gfx;

// 6 x scale pixels for every character other than the six markup
// characters ^ ` { | } ~, which take no room.
int velk_tpl_text_width(const char *text, int scale);
// A two-sided textured quad: tw x th texels from (u, v) drawn w x h at
// (x, y), every corner's grey `shade` (128 leaves the texels as they are),
// mirrored left-right on ask.
void velk_tpl_sprite(velk_gfx *gfx, std::uint32_t texture, int palette_row, float x, float y, float w, float h,
                     float u, float v, float tw, float th, int shade, int depth, int blend, int mirror);
// A filled rectangle (nothing when w or h is below 1).
void velk_tpl_rect(velk_gfx *gfx, int x, int y, int w, int h, std::uint32_t colour);
// A box in the border colour with the fill inset by `size` (when it fits);
// size 0 or less: the fill alone.
void velk_tpl_frame(velk_gfx *gfx, int x, int y, int w, int h, std::uint32_t fill, std::uint32_t border, int size);
// Template text with its top-left at (x, y): TrueType face 2 while a frame is
// open, else the 5x7 glyphs scaled up.
void velk_tpl_text(velk_gfx *gfx, int x, int y, const char *text, int scale, std::uint32_t colour);
// Centred on cx; with a positive room the scale drops until the text fits.
void velk_tpl_text_centred(velk_gfx *gfx, int cx, int y, const char *text, int scale, std::uint32_t colour,
                           int room);
// A bar max(w, h) wide and h high with round ends of radius h / 2.
void velk_tpl_pill(velk_gfx *gfx, int x, int y, int w, int h, std::uint32_t colour);
// The page header's two bands at x, width wide, with the title centred.
void velk_tpl_header_at(velk_gfx *gfx, int width, int x, const char *title);
// A dancer card whose accent hue comes from the name.
void velk_tpl_card(velk_gfx *gfx, int x, int y, int w, int h, const char *name, std::uint32_t fill, int shaded);
// The animated noise backdrop over the view.
void velk_tpl_backdrop(velk_gfx *gfx, int width, int height);
// The backdrop clock: the engine's frame counter.
void velk_tpl_set_clock(std::uint32_t counter);
// Frees the backdrop's textures when they belong to this renderer.
void velk_tpl_release(velk_gfx *gfx);
