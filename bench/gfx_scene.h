// The renderer benchmarks' heavy frame: a few thousand textured stage faces,
// dancer triangles and HUD sprites over a 512 x 240 drawing space.
#pragma once

#include <cstdint>
#include <cmath>
#include <cstring>
#include <vector>

#include "codec/texture.h"
#include "gfx/gfx.h"
#include "util/mem.h"

namespace bench_gfx {

constexpr int POLYS = 3000;

struct scene {
    std::vector<velk_poly> polys;
    double area; // drawing units covered, overdraw counted
};

inline velk_texture bench_texture(int w, int h, int seed)
{
    velk_texture t{};
    t.width = w;
    t.height = h;
    t.format = VELK_TEXTURE_INDEXED;
    t.indexed = static_cast<std::uint8_t *>(velk_alloc(static_cast<std::size_t>(w) * h));
    for (int i = 0; i < w * h; i++)
        t.indexed[i] = static_cast<std::uint8_t>((i * 7 + seed * 13 + (i / w) * 3) & 15);
    t.palette_rows = 4;
    t.palette = static_cast<std::uint16_t *>(velk_alloc(4 * 256 * 2));
    for (int i = 0; i < 4 * 256; i++)
        t.palette[i] = static_cast<std::uint16_t>((i & 255) == 0 ? 0 : (i * 2654435761u) >> 17);
    return t;
}

// The scenes' numbers: a linear congruential sequence, 0..n-1 a draw.
struct scene_random {
    std::uint32_t r;
    int operator()(int n)
    {
        r = r * 1664525u + 1013904223u;
        return static_cast<int>((r >> 9) % static_cast<std::uint32_t>(n));
    }
};

// A two-sided polygon on one of the four textures and palette rows.
inline velk_poly textured_poly(const int *tex, scene_random &rnd)
{
    velk_poly p;
    std::memset(&p, 0, sizeof p);
    p.two_sided = 1;
    p.texture = tex[rnd(4)];
    p.palette_row = rnd(4);
    return p;
}

// Stage faces (rotated textured quads, gouraud-lit), dancer triangles and HUD
// sprites over a 512 x 240 drawing space, about two and a half layers deep.
inline scene make_scene(const int *tex)
{
    scene s;
    s.area = 0;
    scene_random rnd{2024};
    for (int i = 0; i < POLYS; i++) {
        velk_poly p = textured_poly(tex, rnd);
        int kind = i % 10;
        float cx = static_cast<float>(rnd(540) - 14), cy = static_cast<float>(rnd(268) - 14);
        if (kind < 6) { // a stage face: a rotated quad
            float size = static_cast<float>(3 + rnd(8)), a = static_cast<float>(rnd(628)) / 100.0f;
            p.count = 4;
            for (int k = 0; k < 4; k++) {
                float ang = a + 1.5708f * static_cast<float>(k);
                p.x[k] = cx + size * std::cos(ang);
                p.y[k] = cy + size * std::sin(ang);
                p.u[k] = (k == 1 || k == 2) ? 31.0f : 0.0f;
                p.v[k] = k >= 2 ? 31.0f : 0.0f;
            }
            s.area += 2.0 * size * size;
        } else if (kind < 9) { // a dancer triangle
            p.count = 3;
            for (int k = 0; k < 3; k++) {
                p.x[k] = cx + static_cast<float>(rnd(24) - 12);
                p.y[k] = cy + static_cast<float>(rnd(24) - 12);
                p.u[k] = static_cast<float>(rnd(64));
                p.v[k] = static_cast<float>(rnd(64));
            }
            s.area += std::fabs((p.x[1] - p.x[0]) * (p.y[2] - p.y[0]) - (p.x[2] - p.x[0]) * (p.y[1] - p.y[0])) / 2.0;
        } else { // a HUD sprite, one texel a pixel
            float w = static_cast<float>(6 + rnd(12)), h = static_cast<float>(6 + rnd(8));
            const float xs[4] = {cx, cx + w, cx + w, cx}, ys[4] = {cy, cy, cy + h, cy + h};
            const float us[4] = {0, w, w, 0}, vs[4] = {0, 0, h, h};
            p.count = 4;
            for (int k = 0; k < 4; k++)
                p.x[k] = xs[k], p.y[k] = ys[k], p.u[k] = us[k], p.v[k] = vs[k];
            s.area += w * h;
        }
        for (int k = 0; k < p.count; k++) {
            bool sprite = kind == 9;
            p.r[k] = static_cast<std::uint8_t>(sprite ? 128 : 60 + rnd(160));
            p.g[k] = static_cast<std::uint8_t>(sprite ? 128 : 60 + rnd(160));
            p.b[k] = static_cast<std::uint8_t>(sprite ? 128 : 60 + rnd(160));
            p.depth[k] = sprite ? 0 : 200 + rnd(3000);
        }
        p.blend = rnd(8) == 0 ? 1 + rnd(3) : 0;
        s.polys.push_back(p);
    }
    return s;
}

// A battle frame's weight: 3,000 textured, gouraud-lit triangles of a stage
// and two dancers about four layers deep over the drawing space, a third of
// them semi-transparent.
inline scene make_deep_scene(const int *tex)
{
    scene s;
    s.area = 0;
    scene_random rnd{4711};
    for (int i = 0; i < POLYS; i++) {
        velk_poly p = textured_poly(tex, rnd);
        p.count = 3;
        float cx = static_cast<float>(rnd(512)), cy = static_cast<float>(rnd(240));
        for (int k = 0; k < 3; k++) {
            p.x[k] = cx + static_cast<float>(rnd(49) - 24);
            p.y[k] = cy + static_cast<float>(rnd(49) - 24);
            p.u[k] = static_cast<float>(rnd(64));
            p.v[k] = static_cast<float>(rnd(64));
            p.r[k] = static_cast<std::uint8_t>(60 + rnd(160));
            p.g[k] = static_cast<std::uint8_t>(60 + rnd(160));
            p.b[k] = static_cast<std::uint8_t>(60 + rnd(160));
            p.depth[k] = 200 + rnd(3000);
        }
        s.area += std::fabs((p.x[1] - p.x[0]) * (p.y[2] - p.y[0]) - (p.x[2] - p.x[0]) * (p.y[1] - p.y[0])) / 2.0;
        p.blend = i % 3 == 0 ? 1 + rnd(3) : 0;
        s.polys.push_back(p);
    }
    return s;
}

// A renderer of 512 x 240 drawing units at `scale`, console colours and dither,
// attached to `gl` when given, with the heavy frame's textures and polygons
// (the battle-weight frame's with `deep`).
inline velk_gfx *make_renderer(int scale, velk_gl *gl, scene *s, bool deep = false)
{
    velk_gfx *g = velk_gfx_create(512 * scale, 240 * scale);
    if (gl)
        velk_gfx_attach_gl(g, gl);
    velk_gfx_set_view(g, 512, 240);
    velk_gfx_set_ps1_colour(g, 1);
    velk_gfx_set_dither(g, 1);
    int tex[4];
    for (int i = 0; i < 4; i++) {
        velk_texture t = bench_texture(i < 2 ? 32 : 64, i < 2 ? 32 : 64, i);
        tex[i] = velk_gfx_upload_texture(g, &t);
    }
    *s = deep ? make_deep_scene(tex) : make_scene(tex);
    return g;
}

// One frame drawn and finished (a pixel read back waits for a GPU back end).
inline void draw_frame(velk_gfx *g, const scene &s)
{
    velk_gfx_begin(g, 0);
    for (const velk_poly &p : s.polys)
        velk_gfx_submit(g, &p);
    velk_gfx_end(g);
    std::uint32_t px;
    velk_gfx_read_rect(g, 0, 0, 1, 1, &px);
}

} // namespace bench_gfx
