// The software rasteriser's speed: console-exact frames of a few thousand
// textured polygons (and one of a battle frame's weight) at 1x on one core and
// at 4x on two, as a fraction of the 20 ms PAL frame, and its pixel rate
// against a plain fill of the same pixels.
#include "bench.h"
#include "gfx_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/texture.h"
#include "gfx/gfx.h"
#include "gfx/gfx_soft.h"
#include "util/mem.h"
#include "util/simd.h"

namespace {

using namespace bench_gfx;

constexpr double PAL_FRAME_MS = 20.0;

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

run_result run_frames(int scale, int threads, bool plain = false, bool deep = false)
{
    const int path = velk_simd_path();
    if (plain)
        velk_simd_force(VELK_SIMD_SCALAR);
    setenv("VELK_RASTER_THREADS", std::to_string(threads).c_str(), 1);
    scene s;
    velk_gfx *g = make_renderer(scale, nullptr, &s, deep);
    double sec = velk_bench_seconds(15, [&] { bench_frame(g, s); });
    velk_gfx_destroy(g);
    unsetenv("VELK_RASTER_THREADS");
    velk_simd_force(path);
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
    run_result deep = run_frames(1, 1, false, true);
    velk_bench_report("1x battle-weight frame, 1 thread", deep.seconds * 1000.0, PAL_FRAME_MS, "ms");
    printf("%-40s (%.1f layers deep)\n", "", deep.pixels / (512.0 * 240.0));
}

VELK_BENCH(gfx_software_frame_4x)
{
    run_result four = run_frames(4, 2);
    velk_bench_report("4x frame, 3000 polygons, 2 threads", four.seconds * 1000.0, PAL_FRAME_MS, "ms");
    velk_bench_report("4x pixel rate, 2 threads (vs plain fill)", four.pixels / four.seconds / 1e6,
                      four.pixels / fill_seconds(four.pixels, 4) / 1e6, "Mpix/s");
    run_result deep = run_frames(4, 2, false, true);
    velk_bench_report("4x battle-weight frame, 2 threads", deep.seconds * 1000.0, PAL_FRAME_MS, "ms");
    velk_bench_report("4x battle-weight pixel rate (vs plain fill)", deep.pixels / deep.seconds / 1e6,
                      deep.pixels / fill_seconds(deep.pixels, 4) / 1e6, "Mpix/s");
}
