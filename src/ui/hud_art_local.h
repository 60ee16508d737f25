// What the HUD art's loading, pieces and picture share: the textured quad
// every piece is drawn as.
#pragma once

#include <cstdint>

struct velk_gfx;

// The HUD's ordering depth: every piece in front, in the order drawn.
constexpr int VELK_HUD_DEPTH = 0;

// A textured quad of tw x th texels from (u, v) drawn w x h at (x, y), every
// corner's grey `shade` (128 neutral), two-sided; mirrored left-right on ask.
void hud_sprite(velk_gfx *gfx, std::uint32_t texture, int palette, float x, float y, float w, float h, float u,
                float v, float tw, float th, int shade, int blend, int mirror);
// The common piece: w x h texels at (x, y), neutral colour, opaque.
void sprite_t(std::uint32_t texture, int palette, velk_gfx *gfx, int x, int y, int u, int v, int w, int h);
