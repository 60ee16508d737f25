// Helpers of the HUD's tests: a battle frame drawn with both HUD layers as
// the engine draws it, and the 5x7 text read back from its pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "game/battle.h"
#include "gfx/gfx.h"
#include "model/scene.h"
#include "ui/font5x7.h"
#include "ui/hud.h"
#include "ui/hud_art.h"
#include "ui/ui_support.h"

// The HUD as the engine draws it over a battle frame: the art layer and the
// text layer in the flat 2-D pass (group 9), the effect rings and sprites
// (group 8) with a scene, then the plain layer after the frame's end.
inline void hud_frame(velk_gfx *gfx, const velk_battle *b, const velk_hud_opts *opts, const velk_hud_art *art,
                      const velk_scene *scene, std::uint32_t clear = 0x000000)
{
    velk_gfx_begin(gfx, clear);
    velk_gfx_set_group(gfx, VELK_GROUP_HUD);
    velk_gfx_flat_begin(gfx);
    velk_hud_art_draw(art, gfx, b, opts);
    velk_hud_draw_text(gfx, b, opts);
    velk_gfx_flat_end(gfx);
    if (scene) {
        velk_gfx_set_group(gfx, VELK_GROUP_EFFECTS);
        velk_hud_art_draw_fx_rings(gfx, scene, b);
        velk_hud_art_draw_fx(art, gfx, scene, b);
    }
    velk_gfx_end(gfx);
    velk_hud_draw(gfx, b, opts);
}

inline velk_hud_opts hud_all_on()
{
    return velk_hud_opts{1, 1, 1, 1, 1};
}

// The 5x7 character drawn in `colour` with its top-left at (x, y): '\0' for
// none, '\1' for a shape that is no character.
inline char hud_char_at(const std::uint32_t *px, int width, int x, int y, std::uint32_t colour)
{
    std::uint8_t cols[5] = {};
    bool any = false;
    for (int c = 0; c < 5; c++)
        for (int r = 0; r < 7; r++)
            if ((px[(y + r) * width + x + c] & 0xFFFFFF) == colour) {
                cols[c] = static_cast<std::uint8_t>(cols[c] | 1 << r);
                any = true;
            }
    if (!any)
        return '\0';
    for (int code = 32; code < 127; code++)
        if (std::memcmp(velk_hud_glyph5x7(code), cols, 5) == 0)
            return static_cast<char>(code);
    return '\1';
}

// A text right-aligned at x (characters 6 pixels apart), read leftward.
inline std::string hud_text_left_of(const std::uint32_t *px, int width, int x, int y, std::uint32_t colour)
{
    std::string s;
    for (int at = x - 6; at >= 0; at -= 6) {
        const char c = hud_char_at(px, width, at, y, colour);
        if (c == '\0')
            break;
        s.insert(s.begin(), c);
    }
    return s;
}

// A text with its left end at x, read rightward.
inline std::string hud_text_from(const std::uint32_t *px, int width, int x, int y, std::uint32_t colour)
{
    std::string s;
    for (int at = x; at + 5 <= width; at += 6) {
        const char c = hud_char_at(px, width, at, y, colour);
        if (c == '\0')
            break;
        s += c;
    }
    return s;
}
