// The software rasteriser's speed: a console-exact frame of a few thousand
// textured polygons at 1x on one core and at 4x on two, as a fraction of the
// 20 ms PAL frame, and its pixel rate against a plain fill of the same pixels.
#include "bench.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/texture.h"
#include "gfx/gfx.h"
#include "gfx/gfx_soft.h"
#include "util/mem.h"

namespace {

constexpr int POLYS = 3000;
constexpr double PAL_FRAME_MS = 20.0;

struct scene {
    std::vector<velk_poly> polys;
    double area; // drawing units covered, overdraw counted
};

velk_texture bench_texture(int w, int h, int seed)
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

// Stage faces (rotated textured quads, gouraud-lit), dancer triangles and HUD
// sprites over a 512 x 240 drawing space, about two and a half layers deep.
scene make_scene(const int *tex)
{
    scene s;
    s.area = 0;
    std::uint32_t r = 2024;
    auto rnd = [&r](int n) {
        r = r * 1664525u + 1013904223u;
        return static_cast<int>((r >> 9) % static_cast<std::uint32_t>(n));
    };
    for (int i = 0; i < POLYS; i++) {
        velk_poly p;
        std::memset(&p, 0, sizeof p);
        p.two_sided = 1;
        p.texture = tex[rnd(4)];
        p.palette_row = rnd(4);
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

struct run_result {
    double seconds;
    double pixels; // frame pixels covered
};

// One whole console-exact frame, as the engine draws it: begin (clear),
// submission (clip, cull, map, sort key), then the end (radix sort, texture
// look-up tables, rasterisation). Kept out of line so that a profiler run
// (valgrind --tool=callgrind) can count it on its own.
[[gnu::noinline]] void bench_frame(velk_gfx *g, const scene &s)
{
    velk_gfx_begin(g, 0);
    for (const velk_poly &p : s.polys)
        velk_gfx_submit(g, &p);
    velk_gfx_end(g);
}

run_result run_frames(int scale, int threads, bool plain = false)
{
    soft_use_plain_paths(plain);
    setenv("VELK_RASTER_THREADS", std::to_string(threads).c_str(), 1);
    velk_gfx *g = velk_gfx_create(512 * scale, 240 * scale);
    velk_gfx_set_view(g, 512, 240);
    velk_gfx_set_ps1_colour(g, 1);
    velk_gfx_set_dither(g, 1);
    int tex[4];
    for (int i = 0; i < 4; i++) {
        velk_texture t = bench_texture(i < 2 ? 32 : 64, i < 2 ? 32 : 64, i);
        tex[i] = velk_gfx_upload_texture(g, &t);
    }
    scene s = make_scene(tex);
    double sec = velk_bench_seconds(15, [&] { bench_frame(g, s); });
    velk_gfx_destroy(g);
    unsetenv("VELK_RASTER_THREADS");
    soft_use_plain_paths(false);
    return {sec, s.area * scale * scale};
}

// The baseline pixel rate: the same number of 32-bit pixels stored by a plain fill.
double fill_seconds(double pixels, int scale)
{
    std::size_t n = static_cast<std::size_t>(512 * scale) * static_cast<std::size_t>(240 * scale);
    std::vector<std::uint32_t> frame(n);
    int passes = std::max(1, static_cast<int>(pixels / static_cast<double>(n) + 0.5));
    volatile std::uint32_t sink = 0;
    double sec = velk_bench_seconds(15, [&] {
        for (int k = 0; k < passes; k++)
            std::fill(frame.begin(), frame.end(), static_cast<std::uint32_t>(k) | 0xFF000000u);
        sink = sink + frame[n / 2];
    });
    return sec * pixels / (static_cast<double>(passes) * static_cast<double>(n));
}

} // namespace

// The targets: a console-exact frame under 2 ms at 1x on one core, under
// 16 ms at 4x on two; each printed as a fraction of the PAL frame.
VELK_BENCH(gfx_software_frame_1x)
{
    run_result one = run_frames(1, 1);
    velk_bench_report("1x frame, 3000 polygons, 1 thread", one.seconds * 1000.0, PAL_FRAME_MS, "ms");
    velk_bench_report("1x pixel rate (vs plain fill)", one.pixels / one.seconds / 1e6,
                      one.pixels / fill_seconds(one.pixels, 1) / 1e6, "Mpix/s");
    // Machines without the vector spans draw with the plain loops alone.
    run_result plain = run_frames(1, 1, true);
    velk_bench_report("1x frame, plain loops, 1 thread", plain.seconds * 1000.0, PAL_FRAME_MS, "ms");
}

VELK_BENCH(gfx_software_frame_4x)
{
    run_result four = run_frames(4, 2);
    velk_bench_report("4x frame, 3000 polygons, 2 threads", four.seconds * 1000.0, PAL_FRAME_MS, "ms");
    velk_bench_report("4x pixel rate, 2 threads (vs plain fill)", four.pixels / four.seconds / 1e6,
                      four.pixels / fill_seconds(four.pixels, 4) / 1e6, "Mpix/s");
}
