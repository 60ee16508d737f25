// Flat layers, rectangles, the 2-D overlay mode and the previous frame's
// picture in software; and what is drawn after the frame's end.
#include <gtest/gtest.h>

#include "gfx/gfx_fixture.h"
#include "util/mem.h"

namespace {

struct gfx_deleter {
    void operator()(velk_gfx *g) const { velk_gfx_destroy(g); }
};
using gfx_ptr = std::unique_ptr<velk_gfx, gfx_deleter>;

std::uint32_t presented(velk_gfx *g, int x, int y)
{
    int w = 0, h = 0;
    const std::uint32_t *p = velk_gfx_present_pixels(g, &w, &h);
    return p[static_cast<std::size_t>(y) * w + x] & 0xFFFFFF;
}

} // namespace

TEST(Flat, BeginAfterTheEndChangesNothing)
{
    gfx_ptr g(velk_gfx_create(8, 8));
    velk_gfx_set_flat_layer(g.get(), 16, 16);
    velk_gfx_begin(g.get(), 0);
    velk_gfx_end(g.get());
    EXPECT_FALSE(velk_gfx_flat_begin(g.get()));
    int w = 0, h = 0;
    velk_gfx_present_pixels(g.get(), &w, &h);
    EXPECT_EQ(w, 8); // no flat layer was used: the frame is presented
    velk_gfx_set_flat_layer(g.get(), 0, 16);
    velk_gfx_begin(g.get(), 0);
    EXPECT_FALSE(velk_gfx_flat_begin(g.get())); // none set: the 2-D overlay mode
}

TEST(Flat, UnitPixels)
{
    gfx_ptr g(velk_gfx_create(1024, 480));
    velk_gfx_set_view(g.get(), 512, 240);
    velk_gfx_set_flat_layer(g.get(), 1280, 720);
    float x = 0, y = 0;
    velk_gfx_unit_pixels(g.get(), &x, &y);
    EXPECT_EQ(x, 2.0f);
    EXPECT_EQ(y, 2.0f);
    velk_gfx_begin(g.get(), 0);
    ASSERT_TRUE(velk_gfx_flat_begin(g.get()));
    velk_gfx_unit_pixels(g.get(), &x, &y);
    EXPECT_EQ(x, 2.5f);
    EXPECT_EQ(y, 3.0f);
    velk_gfx_flat_end(g.get());
    velk_gfx_end(g.get());
}

// The flat picture starts as the frame sampled at each picture pixel's
// centre: whole rows when the widths agree, every second column from column 1
// at half the width.
TEST(Flat, PictureSamplesTheFrame)
{
    for (int fw : {16, 8}) {
        gfx_ptr g(velk_gfx_create(16, 8));
        velk_gfx_set_flat_layer(g.get(), fw, 4);
        velk_gfx_begin(g.get(), 0);
        for (int x = 0; x < 16; x++)
            for (int y = 0; y < 8; y++)
                velk_gfx_draw_rect(g.get(), x, y, 1, 1, static_cast<std::uint32_t>(x << 16 | y));
        velk_gfx_flat_begin(g.get());
        velk_gfx_flat_end(g.get());
        velk_gfx_end(g.get());
        for (int j = 0; j < fw; j++)
            for (int i = 0; i < 4; i++) {
                int col = fw == 16 ? j : 2 * j + 1;
                EXPECT_EQ(presented(g.get(), j, i), static_cast<std::uint32_t>(col << 16 | (2 * i + 1))) << fw;
            }
    }
}

// Rectangles in drawing units cover at least one pixel however far they are
// scaled down; in the frame they take the console's 15-bit colour.
TEST(Flat, Rectangles)
{
    gfx_ptr g(velk_gfx_create(8, 8));
    velk_gfx_set_flat_layer(g.get(), 4, 4);
    velk_gfx_set_ps1_colour(g.get(), 1);
    velk_gfx_begin(g.get(), 0);
    velk_gfx_draw_rect(g.get(), 0, 0, 8, 8, 0x838383); // the frame: quantised
    velk_gfx_draw_rect(g.get(), 0, 0, 0, 8, 0xFFFFFF); // empty: nothing
    velk_gfx_flat_begin(g.get());
    velk_gfx_draw_rect(g.get(), 5, 5, 1, 1, 0x818181); // a unit of half a picture pixel
    velk_gfx_flat_end(g.get());
    velk_gfx_end(g.get());
    EXPECT_EQ(fx_px(g.get(), 0, 0) , 0x848484u);
    EXPECT_EQ(presented(g.get(), 3, 3), 0x818181u); // flat rectangles are not quantised
    EXPECT_EQ(presented(g.get(), 2, 2), 0x848484u);
    EXPECT_EQ(presented(g.get(), 3, 2), 0x848484u);
}

// Rectangles drawn before the end lie under the frame's polygons.
TEST(Flat, FrameRectanglesLieUnderPolygons)
{
    gfx_ptr g(velk_gfx_create(8, 8));
    velk_gfx_begin(g.get(), 0);
    velk_gfx_tile(g.get(), 0, 0, 4, 4, 0x0000FF, 0, 0);
    velk_gfx_draw_rect(g.get(), 0, 0, 8, 8, 0xFF0000);
    velk_gfx_end(g.get());
    EXPECT_EQ(fx_px(g.get(), 1, 1), 0x0000FFu);
    EXPECT_EQ(fx_px(g.get(), 6, 6), 0xFF0000u);
}

// What is drawn between the end and the next begin reaches the presented
// picture: the flat layer, and the frame too once the layer is baked.
TEST(Flat, DrawingAfterTheEndWithAFlatLayer)
{
    gfx_ptr g(velk_gfx_create(16, 16));
    velk_gfx_set_flat_layer(g.get(), 32, 32);
    velk_gfx_begin(g.get(), 0);
    velk_gfx_flat_begin(g.get());
    velk_gfx_tile(g.get(), 0, 0, 4, 4, 0x0000FF, 0, 0);
    velk_gfx_flat_end(g.get());
    velk_gfx_end(g.get());
    velk_gfx_draw_rect(g.get(), 8, 0, 2, 2, 0x00FF00);
    velk_gfx_tile(g.get(), 12, 0, 2, 2, 0xFF0000, 0, 0);
    EXPECT_EQ(presented(g.get(), 2, 2), 0x0000FFu);
    EXPECT_EQ(presented(g.get(), 17, 1), 0x00FF00u);
    EXPECT_EQ(presented(g.get(), 25, 1), 0xFF0000u);
    // Reading the frame bakes the layer into it, in drawing order.
    EXPECT_EQ(fx_px(g.get(), 1, 1), 0x0000FFu);
    EXPECT_EQ(fx_px(g.get(), 8, 1), 0x00FF00u);
    EXPECT_EQ(fx_px(g.get(), 12, 1), 0xFF0000u);
    // After the bake, later drawing goes to both.
    velk_gfx_draw_rect(g.get(), 0, 8, 2, 2, 0xFFFF00);
    velk_gfx_tile(g.get(), 4, 8, 2, 2, 0x00FFFF, 0, 0);
    EXPECT_EQ(fx_px(g.get(), 0, 8), 0xFFFF00u);
    EXPECT_EQ(fx_px(g.get(), 5, 9), 0x00FFFFu);
    EXPECT_EQ(presented(g.get(), 1, 17), 0xFFFF00u);
    EXPECT_EQ(presented(g.get(), 9, 17), 0x00FFFFu);
    // The next frame starts clean.
    velk_gfx_begin(g.get(), 0);
    velk_gfx_end(g.get());
    EXPECT_EQ(fx_px(g.get(), 5, 9), 0u);
}

TEST(Flat, DrawingAfterTheEndWithoutAFlatLayer)
{
    gfx_ptr g(velk_gfx_create(16, 16));
    velk_gfx_set_view(g.get(), 8, 8);
    velk_gfx_begin(g.get(), 0);
    velk_gfx_end(g.get());
    velk_gfx_draw_rect(g.get(), 0, 0, 1, 1, 0x00FF00);
    velk_gfx_tile(g.get(), 4, 4, 2, 2, 0xFF0000, 0, 0);
    EXPECT_EQ(fx_px(g.get(), 1, 1), 0x00FF00u);
    EXPECT_EQ(fx_px(g.get(), 2, 2), 0u);
    EXPECT_EQ(fx_px(g.get(), 11, 11), 0xFF0000u);
}

// Texture -16 samples the frame as the previous frame left it; in software
// the first frame that asks for it has nothing to sample yet.
TEST(Flat, PreviousFramesPicture)
{
    gfx_ptr g(velk_gfx_create(16, 8));
    velk_gfx_set_flat_layer(g.get(), 16, 8);
    std::uint32_t colours[3] = {0x0000FF, 0x00FF00, 0xFF0000};
    for (int f = 0; f < 3; f++) {
        velk_gfx_begin(g.get(), 0x101010);
        velk_gfx_tile(g.get(), 0, 0, 8, 8, colours[f], 100, 0);
        velk_poly p = fx_sprite(8, 0, 8, 8, VELK_TEXTURE_PREVIOUS, 0, 0);
        velk_gfx_submit(g.get(), &p);
        velk_gfx_flat_begin(g.get());
        velk_gfx_draw_rect(g.get(), 0, 0, 2, 2, 0xFFFFFF); // the flat layer is part of the picture
        velk_gfx_flat_end(g.get());
        velk_gfx_end(g.get());
        EXPECT_EQ(fx_px(g.get(), 12, 4), f == 0 ? 0x101010u : colours[f - 1]) << f;
        if (f > 0) {
            EXPECT_EQ(fx_px(g.get(), 9, 1), 0xFFFFFFu) << f;
        }
    }
    // Its texels are all semi-transparent: a blending polygon blends them.
    velk_gfx_begin(g.get(), 0);
    velk_poly p = fx_sprite(8, 0, 8, 8, VELK_TEXTURE_PREVIOUS, 0, 0);
    p.blend = VELK_BLEND_ADD;
    velk_gfx_tile(g.get(), 8, 0, 8, 8, 0x000040, 100, 0);
    velk_gfx_submit(g.get(), &p);
    velk_gfx_end(g.get());
    EXPECT_EQ(fx_px(g.get(), 12, 4), 0xFF0040u);
}

TEST(Flat, ScreenOverlaysNeedAGpuBackEnd)
{
    gfx_ptr g(velk_gfx_create(8, 8));
    EXPECT_FALSE(velk_gfx_screen_begin(g.get(), 8, 8));
    EXPECT_FALSE(velk_gfx_screen_layer(g.get()));
    velk_gfx_screen_end(g.get());
}

// A flat picture that could not be filled (its column map could not grow) is
// not presented: the frame is, as it stands.
TEST(Flat, UnfilledPictureIsNotPresented)
{
    gfx_ptr g(velk_gfx_create(100, 60));
    velk_gfx_set_flat_layer(g.get(), 100, 160); // as wide as the frame: no column map
    for (int frame = 0; frame < 2; frame++) {
        velk_gfx_begin(g.get(), 0x203040);
        ASSERT_TRUE(velk_gfx_flat_begin(g.get()));
        velk_gfx_draw_rect(g.get(), 10, 10, 20, 20, 0xFF0000);
        velk_gfx_flat_end(g.get());
        if (frame == 1)
            velk_mem_test_fail(1); // the column map of the picture of 16000 x 1 cannot grow
        velk_gfx_end(g.get());
        velk_mem_test_fail(0);
        int w = 0, h = 0;
        const std::uint32_t *p = velk_gfx_present_pixels(g.get(), &w, &h);
        EXPECT_EQ(w, 100);
        EXPECT_EQ(h, frame == 0 ? 160 : 60);
        EXPECT_EQ(p[0] & 0xFFFFFF, 0x203040u);
        // The next frame has as many picture pixels, 16000 in one row.
        velk_gfx_set_flat_layer(g.get(), 16000, 1);
    }
}
