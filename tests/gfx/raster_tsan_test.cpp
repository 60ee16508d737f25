// The software rasteriser's bands on many threads, under ThreadSanitizer:
// bands share the list, the textures and the tables, and write disjoint rows.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gfx/gfx_fixture.h"

TEST(RasterThreads, BandsShareNothingWritable)
{
    // The third argument overwrites a value already in the environment, and the unsetenv at the
    // end keeps it from tests that run later in the process.
    setenv("VELK_RASTER_THREADS", "8", 1);
    velk_gfx *g = velk_gfx_create(160, 120);
    velk_gfx_set_ps1_colour(g, 1);
    velk_gfx_set_depth_mode(g, VELK_DEPTH_BUFFER);
    std::vector<std::uint16_t> row(256);
    // Entry 0 stays 0. The largest product, 255 * 37 = 9435, is below 0x8000, so odd entries alone
    // have the top bit set.
    for (int i = 1; i < 256; i++)
        row[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i * 37 + (i & 1) * 0x8000);
    velk_texture t = fx_indexed(16, 16, [](int x, int y) { return x * 16 + y; }, {row});
    int id = velk_gfx_upload_texture(g, &t);
    std::vector<std::uint32_t> first;
    for (int f = 0; f < 2; f++) {
        velk_gfx_begin(g, 0);
        for (int i = 0; i < 60; i++) {
            // Corners reach x 189 and y 154, so some triangles hang over the 160 by 120 frame.
            float x = static_cast<float>((i * 37) % 150), y = static_cast<float>((i * 53) % 110);
            velk_poly p = fx_poly({x, y, x + 40, y + 5, x + 10, y + 45}, 0x406080 + static_cast<std::uint32_t>(i), i * 10);
            // Odd polygons are textured and multiples of four blended, so none is both.
            p.texture = i % 2 ? id : 0;
            p.u[1] = 40;
            p.v[2] = 40;
            p.blend = i % 4 == 0 ? VELK_BLEND_HALF : 0;
            p.mask = static_cast<std::uint8_t>(i % 5 == 0);
            velk_gfx_submit(g, &p);
        }
        velk_gfx_end(g);
        std::vector<std::uint32_t> frame = fx_frame(g);
        if (f == 0)
            first = frame;
        else
            EXPECT_EQ(frame, first);
    }
    velk_gfx_destroy(g);
    unsetenv("VELK_RASTER_THREADS");
}
