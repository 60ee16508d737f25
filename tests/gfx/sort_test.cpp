// The radix sort of the sort keys and the draw order of the depth modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "gfx/gfx_fixture.h"
#include "gfx/gfx_local.h"

namespace {

struct gfx_deleter {
    void operator()(velk_gfx *g) const { velk_gfx_destroy(g); }
};
using gfx_ptr = std::unique_ptr<velk_gfx, gfx_deleter>;

// The order sort_entries gives for these keys (submission order for none).
std::vector<std::uint32_t> order_of(velk_gfx *g, const std::vector<std::uint32_t> &keys)
{
    int n = static_cast<int>(keys.size());
    EXPECT_TRUE(sort_grow(g, n));
    g->sort_count = n;
    for (int i = 0; i < n; i++) {
        g->keys[i] = keys[static_cast<std::size_t>(i)];
        g->ents[i] = static_cast<std::uint32_t>(i);
    }
    std::uint32_t *perm = nullptr;
    std::vector<std::uint32_t> out(keys.size());
    if (sort_entries(g, &perm))
        out.assign(perm, perm + n);
    else
        std::iota(out.begin(), out.end(), 0u);
    g->sort_count = 0;
    return out;
}

std::vector<std::uint32_t> stable_order(const std::vector<std::uint32_t> &keys)
{
    std::vector<std::uint32_t> idx(keys.size());
    std::iota(idx.begin(), idx.end(), 0u);
    std::stable_sort(idx.begin(), idx.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    return idx;
}

} // namespace

TEST(Sort, StableRadixOrder)
{
    gfx_ptr g(velk_gfx_create(4, 4));
    EXPECT_EQ(order_of(g.get(), {5, 3, 5, 1}), (std::vector<std::uint32_t>{3, 1, 0, 2}));
    EXPECT_EQ(order_of(g.get(), {7, 7, 7}), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(order_of(g.get(), {9}), (std::vector<std::uint32_t>{0}));
    // Keys that differ in one byte only, in two bytes, and in all four.
    std::uint32_t s = 99;
    auto rnd = [&s] {
        s = s * 1664525u + 1013904223u;
        return s;
    };
    for (std::uint32_t mask : {0x000000FFu, 0x00FF0000u, 0xFF00000Fu, 0xFFFFFFFFu}) {
        std::vector<std::uint32_t> keys(3000);
        for (std::uint32_t &k : keys)
            k = 0xC7000000u ^ ((rnd() >> 3) & mask & 0x0F0F0F3Fu);
        EXPECT_EQ(order_of(g.get(), keys), stable_order(keys)) << std::hex << mask;
    }
}

// Painter's order: far polygons first, equal depths in submission order, in
// the software list that the rasteriser draws.
TEST(Sort, SoftwareListIsRearrangedIntoKeyOrder)
{
    gfx_ptr g(velk_gfx_create(8, 8));
    velk_gfx_begin(g.get(), 0);
    velk_gfx_tile(g.get(), 0, 0, 8, 8, 0x0000FF, 10, 0);    // near
    velk_gfx_tile(g.get(), 0, 0, 8, 8, 0x00FF00, 70000, 0); // beyond 65536: farthest
    velk_gfx_tile(g.get(), 0, 0, 4, 8, 0xFF0000, 10, 0);    // as near, submitted later
    velk_gfx_end(g.get());
    EXPECT_EQ(fx_px(g.get(), 1, 1), 0xFF0000u);
    EXPECT_EQ(fx_px(g.get(), 6, 1), 0x0000FFu);
}

// Depth mode 1 with only opaque polygons keeps submission order even when the
// keys disagree: the depth buffer does the work (equal depths pass).
TEST(Sort, DepthBufferKeepsSubmissionOrderForOpaque)
{
    for (int mode : {VELK_DEPTH_SORT, VELK_DEPTH_BUFFER}) {
        gfx_ptr g(velk_gfx_create(8, 8));
        velk_gfx_set_depth_mode(g.get(), mode);
        velk_gfx_begin(g.get(), 0);
        velk_poly a = fx_poly({0, 0, 8, 0, 8, 8, 0, 8}, 0x0000FF, 100);
        a.depth_flags = 1;
        a.explicit_depth = 10; // near key
        velk_poly b = fx_poly({0, 0, 8, 0, 8, 8, 0, 8}, 0x00FF00, 100);
        b.depth_flags = 1;
        b.explicit_depth = 1000; // far key
        velk_gfx_submit(g.get(), &a);
        velk_gfx_submit(g.get(), &b);
        velk_gfx_end(g.get());
        EXPECT_EQ(fx_px(g.get(), 4, 4), mode == VELK_DEPTH_SORT ? 0x0000FFu : 0x00FF00u) << mode;
    }
}

// Flat polygons reach the flat layer in key order in every depth mode.
TEST(Sort, FlatPolygonsInKeyOrderInEveryMode)
{
    for (int mode : {VELK_DEPTH_SORT, VELK_DEPTH_BUFFER, VELK_DEPTH_REFINED}) {
        gfx_ptr g(velk_gfx_create(16, 16));
        velk_gfx_set_depth_mode(g.get(), mode);
        velk_gfx_set_flat_layer(g.get(), 32, 32);
        velk_gfx_begin(g.get(), 0);
        velk_gfx_tile(g.get(), 0, 0, 16, 16, 0x808080, 50, VELK_BLEND_HALF); // a blended scene polygon
        ASSERT_TRUE(velk_gfx_flat_begin(g.get()));
        velk_gfx_tile(g.get(), 0, 0, 8, 8, 0x0000FF, 5, 0);
        velk_gfx_tile(g.get(), 0, 0, 8, 8, 0x00FF00, 500, 0);
        velk_gfx_tile(g.get(), 4, 4, 8, 8, 0xFF0000, 500, 0);
        velk_gfx_flat_end(g.get());
        velk_gfx_end(g.get());
        int w = 0, h = 0;
        const std::uint32_t *pic = velk_gfx_present_pixels(g.get(), &w, &h);
        ASSERT_EQ(w, 32);
        EXPECT_EQ(pic[2 * 32 + 2] & 0xFFFFFF, 0x0000FFu) << mode;
        EXPECT_EQ(pic[12 * 32 + 12] & 0xFFFFFF, 0x0000FFu) << mode;
        EXPECT_EQ(pic[20 * 32 + 20] & 0xFFFFFF, 0xFF0000u) << mode;
        EXPECT_EQ(pic[30 * 32 + 30] & 0xFFFFFF, 0x404040u) << mode; // the frame under it
    }
}
