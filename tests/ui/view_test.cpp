// The game view for window sizes, and the volume bar sliding in, staying and
// hiding itself on a simulated platform clock.
#include "ui/view.h"

#include <gtest/gtest.h>

#include <vector>

#include "gfx/gfx.h"
#include "platform/platform_internal.h"
#include "ui/ui_support.h"

TEST(View, WindowSizesToViews)
{
    const struct {
        int w, h;
        int vw, vh, x, y;
    } rows[] = {
        {1024, 512, 512, 256, 0, 0},  // 2:1 counts as 4:3
        {1920, 1080, 683, 256, 85, 0},
        {1024, 768, 512, 256, 0, 0},
        {768, 1024, 512, 455, 0, 99},
        {2532, 1170, 831, 256, 159, 0},
        {1, 0, 512, 341, 0, 42}, // sizes below 2 count as 1: a square
    };
    for (const auto &r : rows) {
        velk_view v;
        velk_view_for(r.w, r.h, &v);
        EXPECT_EQ(v.width, r.vw) << r.w << " x " << r.h;
        EXPECT_EQ(v.height, r.vh) << r.w << " x " << r.h;
        EXPECT_EQ(v.x_offset, r.x) << r.w << " x " << r.h;
        EXPECT_EQ(v.y_offset, r.y) << r.w << " x " << r.h;
        EXPECT_GE(v.window_w, 1);
        EXPECT_GE(v.window_h, 1);
    }
    velk_view v;
    velk_view_for(1024, 512, &v);
    EXPECT_FLOAT_EQ(v.two_thirds, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(v.aspect, 4.0f / 3.0f);
}

namespace {

std::uint64_t g_now_ns;
std::uint64_t now_ns(void *) { return g_now_ns; }

// The rows of column x the bar lit (not black) in a 512 x 256 frame.
std::vector<int> lit_rows(std::uint64_t at_ms, int x, bool *red = nullptr)
{
    g_now_ns = at_ms * 1000000ull;
    ui_gfx_ptr gfx(velk_gfx_create(512, 256));
    velk_gfx_begin(gfx.get(), 0);
    velk_volume_bar_draw(gfx.get(), 0, 0);
    velk_gfx_end(gfx.get());
    const std::uint32_t *px = velk_gfx_pixels(gfx.get());
    std::vector<int> rows;
    for (int y = 0; y < 256; y++)
        if (px[y * 512 + x] & 0xFFFFFF)
            rows.push_back(y);
    if (red) {
        *red = false;
        for (int i = 0; i < 512 * 256; i++)
            *red = *red || ((px[i] >> 16 & 0xFF) > 0xC0 && (px[i] >> 8 & 0xFF) < 0x60);
    }
    return rows;
}

} // namespace

// The bar is 150 wide from x 181; its track from 201, 124 wide; at level 5
// of 10 the fill covers 201..262.
TEST(View, VolumeBarSlidesInStaysAndHides)
{
    static const velk_clock_source clock = {now_ns, nullptr, nullptr, nullptr};
    velk_platform_set_clock_source(&clock);
    g_now_ns = 10000ull * 1000000ull;
    velk_volume_bar_show(5, 10);
    // Fully in: the panel's 14 rows from 6; the fill's 4 rows 11..14 bright.
    std::vector<int> rows = lit_rows(10500, 230);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), 6);
    EXPECT_EQ(rows.back(), 19);
    g_now_ns = 10500ull * 1000000ull;
    {
        ui_gfx_ptr gfx(velk_gfx_create(512, 256));
        velk_gfx_begin(gfx.get(), 0);
        velk_volume_bar_draw(gfx.get(), 0, 0);
        velk_gfx_end(gfx.get());
        const std::uint32_t *px = velk_gfx_pixels(gfx.get());
        EXPECT_GT(px[12 * 512 + 230] & 0xFF, 0xC0u); // filled
        EXPECT_LT(px[12 * 512 + 300] & 0xFF, 0x80u); // the empty track
        EXPECT_EQ(px[12 * 512 + 100] & 0xFFFFFF, 0u); // outside the bar
    }
    // Half way in during the first 150 ms: 11 rows higher, cut at the top.
    rows = lit_rows(10075, 230);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), 0);
    EXPECT_EQ(rows.back(), 8);
    // A change keeps it up 1.5 s from the change, sliding out at the end.
    g_now_ns = 11000ull * 1000000ull;
    velk_volume_bar_show(0, 10);
    bool red = false;
    rows = lit_rows(12400, 230, &red);
    EXPECT_TRUE(red); // level 0 crosses out the speaker
    ASSERT_FALSE(rows.empty());
    EXPECT_LT(rows.back(), 19);
    EXPECT_TRUE(lit_rows(12600, 230).empty()); // 1.6 s after the change
    EXPECT_TRUE(lit_rows(11500, 230).empty()); // hidden for good
    velk_volume_bar_show(3, 0);
    EXPECT_TRUE(lit_rows(11500, 230).empty()); // no steps, no bar
    velk_volume_bar_hide();
    velk_platform_set_clock_source(nullptr);
}
