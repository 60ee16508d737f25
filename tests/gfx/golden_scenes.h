// The renderer's golden scenes: small frames that exercise the console's
// rules, drawn by the golden tests and compared across the back ends.
#pragma once

#include <vector>

#include "gfx/gfx_fixture.h"

inline velk_texture checker_texture()
{
    std::vector<std::uint16_t> a(256), b(256);
    for (int i = 0; i < 16; i++) {
        a[static_cast<std::size_t>(i)] = fx_c15(i * 16, 255 - i * 16, 128 + (i & 1) * 100, i == 9);
        b[static_cast<std::size_t>(i)] = fx_c15(255 - i * 12, i * 8, 40, 0);
    }
    a[0] = 0; // transparent
    return fx_indexed(16, 16, [](int x, int y) { return ((x / 4 + y / 4) & 1) ? (x + y) & 15 : (x ^ y) & 15; }, {a, b});
}

// Gouraud triangles, textured and sprite quads in both palette rows, every
// blend mode and texture wrapping, in the console's colour with its dither.
inline void console_scene(velk_gfx *g)
{
    velk_gfx_set_ps1_colour(g, 1);
    velk_gfx_set_dither(g, 1);
    velk_texture t = checker_texture();
    int id = velk_gfx_upload_texture(g, &t);
    velk_gfx_begin(g, 0x182030);
    velk_poly bg = fx_poly({0, 0, 128, 0, 128, 96, 0, 96}, 0, 4000);
    const std::uint32_t corner[4] = {0x2040A0, 0xA04020, 0x20A040, 0xE0E0E0};
    for (int i = 0; i < 4; i++)
        bg.r[i] = static_cast<std::uint8_t>(corner[i] >> 16), bg.g[i] = static_cast<std::uint8_t>(corner[i] >> 8),
        bg.b[i] = static_cast<std::uint8_t>(corner[i]);
    velk_gfx_submit(g, &bg);
    velk_poly tri = fx_poly({64, 4, 120, 60, 8, 70}, 0xFF0000, 3000);
    tri.g[1] = 255, tri.r[1] = 0, tri.b[2] = 255, tri.r[2] = 0;
    velk_gfx_submit(g, &tri);
    // A rotated textured quad whose u and v run past the texture (wrapping).
    velk_poly q = fx_poly({20, 10, 70, 20, 60, 70, 10, 60}, 0x808080, 2000);
    q.texture = id;
    const float u[4] = {-8, 40, 40, -8}, v[4] = {-20, -20, 28, 28};
    for (int i = 0; i < 4; i++)
        q.u[i] = u[i], q.v[i] = v[i];
    q.r[2] = 255;
    velk_gfx_submit(g, &q);
    const int modes[5] = {0, 1, 2, 3, 5};
    for (int m = 0; m < 5; m++) {
        velk_poly s = fx_sprite(static_cast<float>(4 + 24 * m), 72, 20, 20, id, 0, 0, m & 1);
        s.blend = modes[m];
        s.depth[0] = s.depth[1] = s.depth[2] = s.depth[3] = 100;
        velk_gfx_submit(g, &s);
        velk_gfx_tile(g, static_cast<float>(76 + 10 * m), 4, 8, 40, 0x6080FF, 50, modes[m]);
    }
    velk_gfx_end(g);
}

// Depth mode 1: two bars crossing in depth, a blended pane in front of one
// and behind the other, and a 2-D overlay submitted first.
inline void depth_scene(velk_gfx *g)
{
    velk_gfx_set_depth_mode(g, VELK_DEPTH_BUFFER);
    velk_gfx_begin(g, 0x000000);
    velk_gfx_flat_begin(g);
    velk_gfx_tile(g, 50, 40, 28, 16, 0xFFFFFF, 65000, VELK_BLEND_HALF);
    velk_gfx_flat_end(g);
    velk_poly a = fx_poly({8, 20, 120, 30, 120, 50, 8, 40}, 0xD02020);
    velk_poly b = fx_poly({8, 50, 120, 40, 120, 60, 8, 70}, 0x20D020);
    const int da[4] = {100, 900, 900, 100}, db[4] = {900, 100, 100, 900};
    for (int i = 0; i < 4; i++)
        a.depth[i] = da[i], b.depth[i] = db[i];
    a.g[2] = 200, b.b[3] = 200;
    velk_gfx_submit(g, &a);
    velk_gfx_submit(g, &b);
    velk_gfx_tile(g, 30, 10, 60, 76, 0x4040C0, 500, VELK_BLEND_ADD);
    velk_gfx_end(g);
}

// A view scaled onto the frame, a flat layer at twice the frame's size with
// rectangles and polygons, and the previous frame's picture sampled.
inline void flat_scene(velk_gfx *g)
{
    velk_gfx_set_view(g, 64, 48);
    velk_gfx_set_flat_layer(g, 256, 192);
    velk_texture t = checker_texture();
    int id = velk_gfx_upload_texture(g, &t);
    for (int f = 0; f < 2; f++) {
        velk_gfx_begin(g, 0x303030);
        velk_poly p = fx_poly({4, 4, 40, 8, 20, 44}, 0x20C0C0, 10);
        p.r[1] = 250;
        velk_gfx_submit(g, &p);
        velk_poly prev = fx_sprite(40, 20, 20, 20, VELK_TEXTURE_PREVIOUS, 4, 4);
        prev.blend = VELK_BLEND_HALF;
        velk_gfx_submit(g, &prev);
        velk_gfx_flat_begin(g);
        velk_gfx_draw_rect(g, 2, 38, 60, 8, 0x101060);
        velk_poly s = fx_sprite(44.5f, 2.25f, 16, 16, id);
        velk_gfx_submit(g, &s);
        velk_gfx_tile(g, 4, 40, 10, 4, 0xFFD000, 0, 0);
        velk_gfx_flat_end(g);
        velk_gfx_end(g);
    }
    velk_gfx_draw_rect(g, 50, 40, 10, 4, 0xFF00FF); // after the end
}
