// Polygon submission: clip bands, the size limit, culling, group measures,
// the view test, sort keys and the polygon dump.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "gfx/gfx_fixture.h"
#include "gfx/gfx_local.h"
#include "support/temp_dir.h"

namespace {

struct gfx_deleter {
    void operator()(velk_gfx *g) const { velk_gfx_destroy(g); }
};
using gfx_ptr = std::unique_ptr<velk_gfx, gfx_deleter>;

// The polygon dump of one frame's submissions as text.
struct dump_capture {
    velk_temp_dir dir;
    std::string path = dir.file("dump.txt");
    dump_capture() { velk_gfx_poly_dump = fopen(path.c_str(), "w"); }
    std::string text()
    {
        if (velk_gfx_poly_dump)
            fclose(velk_gfx_poly_dump);
        velk_gfx_poly_dump = nullptr;
        return velk_test_read(path);
    }
    ~dump_capture() { text(); }
};

// Corners of the first "P" line: x, y, u, v and colour per corner.
struct dumped {
    int texture, count;
    float x[4], y[4], u[4], v[4];
    unsigned colour[4];
};

dumped parse_first(const std::string &text)
{
    dumped d{};
    std::size_t at = text.find("P ");
    const char *s = text.c_str() + at;
    int n = 0, row = 0, blend = 0;
    sscanf(s, "P %d %d %d %d%n", &d.texture, &row, &blend, &d.count, &n);
    s += n;
    for (int i = 0; i < d.count; i++) {
        sscanf(s, " %f %f %f %f %x%n", &d.x[i], &d.y[i], &d.u[i], &d.v[i], &d.colour[i], &n);
        s += n;
    }
    return d;
}

velk_poly upright_quad(float x0, float y0, float x1, float y1)
{
    velk_poly p = fx_poly({x0, y0, x1, y0, x1, y1, x0, y1}, 0x000000);
    const float u[4] = {0, 32, 32, 0}, v[4] = {0, 0, 64, 64};
    const std::uint8_t r[4] = {0, 0, 200, 200};
    for (int i = 0; i < 4; i++) {
        p.u[i] = u[i];
        p.v[i] = v[i];
        p.r[i] = r[i];
    }
    return p;
}

int measured_corners(velk_gfx *g, int group)
{
    velk_gfx_measure m;
    return velk_gfx_measured(g, group, &m) ? m.corners : 0;
}

} // namespace

TEST(Submit, ClipBandsCutOnlyUprightQuads)
{
    gfx_ptr g(velk_gfx_create(512, 512));
    dump_capture dump;
    velk_gfx_begin(g.get(), 0);
    velk_gfx_set_clip_y(g.get(), 120, 200);
    velk_poly q = upright_quad(10, 100, 50, 140);
    velk_gfx_submit(g.get(), &q);
    dumped d = parse_first(dump.text());
    ASSERT_EQ(d.count, 4);
    EXPECT_EQ(d.y[0], 120.0f);
    EXPECT_EQ(d.y[1], 120.0f);
    EXPECT_EQ(d.y[2], 140.0f);
    EXPECT_EQ(d.v[0], 32.0f); // halfway: f = 0.5
    EXPECT_EQ(d.u[1], 32.0f);
    EXPECT_EQ(d.colour[0], 0x640000u); // 100 = 200 / 2, rounded
    EXPECT_EQ(d.colour[3], 0xC80000u);

    dump_capture dump2;
    velk_poly t = fx_poly({10, 100, 50, 120, 30, 140});
    velk_gfx_submit(g.get(), &t); // a triangle crossing the band stays whole
    EXPECT_EQ(parse_first(dump2.text()).y[0], 100.0f);

    dump_capture dump3;
    velk_gfx_set_clip_y(g.get(), 0, 0);
    velk_gfx_set_clip_x(g.get(), 20, 40);
    velk_poly x = upright_quad(10, 100, 50, 140);
    velk_gfx_submit(g.get(), &x);
    dumped dx = parse_first(dump3.text());
    EXPECT_EQ(dx.x[0], 20.0f);
    EXPECT_EQ(dx.x[1], 40.0f);
    EXPECT_EQ(dx.x[2], 40.0f);
    EXPECT_EQ(dx.x[3], 20.0f);
    EXPECT_EQ(dx.u[0], 8.0f); // a quarter of the way
    EXPECT_EQ(dx.u[1], 24.0f);
    velk_gfx_end(g.get());
}

TEST(Submit, ClipBandsDropWhatLiesOutside)
{
    gfx_ptr g(velk_gfx_create(64, 64));
    velk_gfx_begin(g.get(), 0);
    velk_gfx_set_group(g.get(), VELK_GROUP_STAGE);
    velk_gfx_set_clip_y(g.get(), 50, 10); // high below low: 50..50, off
    velk_gfx_tile(g.get(), 0, 0, 4, 4, 0xFFFFFF, 0, 0);
    velk_gfx_set_clip_y(g.get(), 10, 50);
    velk_gfx_tile(g.get(), 0, 0, 4, 10, 0xFFFFFF, 0, 0);  // ends on the band's low edge: dropped
    velk_gfx_tile(g.get(), 0, 50, 4, 4, 0xFFFFFF, 0, 0);  // starts on its high edge: dropped
    velk_gfx_tile(g.get(), 10, 5, 4, 10, 0xFFFFFF, 0, 0); // cut to 10..15
    velk_gfx_end(g.get());
    EXPECT_EQ(measured_corners(g.get(), VELK_GROUP_STAGE), 8);
    EXPECT_EQ(fx_px(g.get(), 1, 1), 0xFFFFFFu);
    EXPECT_EQ(fx_px(g.get(), 11, 7), 0u);
    EXPECT_EQ(fx_px(g.get(), 11, 12), 0xFFFFFFu);
}

TEST(Submit, SizeLimitAndCulling)
{
    gfx_ptr g(velk_gfx_create(64, 64));
    velk_gfx_begin(g.get(), 0);
    velk_gfx_set_group(g.get(), VELK_GROUP_FLOOR);
    velk_gfx_tile(g.get(), -500, 0, 1023, 10, 0xFFFFFF, 0, 0);   // kept
    velk_gfx_tile(g.get(), -500, 0, 1023.5f, 10, 0xFFFFFF, 0, 0); // too wide
    velk_gfx_tile(g.get(), 0, -200, 10, 511, 0xFFFFFF, 0, 0);     // kept
    velk_gfx_tile(g.get(), 0, -200, 10, 512, 0xFFFFFF, 0, 0);     // too tall
    velk_gfx_end(g.get());
    EXPECT_EQ(measured_corners(g.get(), VELK_GROUP_FLOOR), 8);

    struct cull_case {
        std::initializer_list<float> xy;
        int winding;
        bool culled;
    } cases[] = {
        {{0, 0, 0, 10, 10, 0}, 0, false}, // A = -100
        {{0, 0, 10, 0, 0, 10}, 0, true},  // A = 100
        {{0, 0, 0, 10, 10, 0}, 1, true},
        {{0, 0, 10, 0, 0, 10}, 1, false},
        {{0, 0, 5, 5, 10, 10}, 0, true}, // A = 0 is culled either way
        {{0, 0, 5, 5, 10, 10}, 1, true},
    };
    for (const cull_case &c : cases) {
        velk_poly p = fx_poly(c.xy);
        p.two_sided = 0;
        p.winding = static_cast<std::uint8_t>(c.winding);
        EXPECT_EQ(velk_gfx_culled(g.get(), &p), c.culled);
        p.two_sided = 1;
        EXPECT_FALSE(velk_gfx_culled(g.get(), &p));
    }
    // Culling looks at the frame: a view that flips nothing keeps the answer.
    velk_gfx_set_view(g.get(), 32, 32);
    velk_poly p = fx_poly({0, 0, 10, 0, 0, 10});
    p.two_sided = 0;
    EXPECT_TRUE(velk_gfx_culled(g.get(), &p));
    velk_gfx_begin(g.get(), 0);
    velk_gfx_set_group(g.get(), VELK_GROUP_FLOOR);
    velk_gfx_submit(g.get(), &p);
    velk_gfx_submit_front(g.get(), &p); // already tested by the caller: not culled
    velk_gfx_end(g.get());
    EXPECT_EQ(measured_corners(g.get(), VELK_GROUP_FLOOR), 3);
}

// Measures count corners per group and describe the last ended frame only.
TEST(Submit, GroupMeasures)
{
    gfx_ptr g(velk_gfx_create(64, 64));
    velk_gfx_begin(g.get(), 0);
    velk_gfx_set_group(g.get(), VELK_GROUP_DANCER1);
    velk_poly a = fx_poly({10, 10, 20, 10, 10, 30}), b = fx_poly({-30, 5, -20, 5, -25, 8});
    velk_gfx_submit(g.get(), &a);
    velk_gfx_set_measure_only(g.get(), 1);
    velk_gfx_submit(g.get(), &b); // measured, not drawn (and wholly outside anyway)
    velk_gfx_set_group(g.get(), 42);
    velk_gfx_submit(g.get(), &a);
    EXPECT_FALSE(velk_gfx_measured(g.get(), VELK_GROUP_DANCER1, nullptr)); // not ended yet
    velk_gfx_end(g.get());
    velk_gfx_measure m;
    ASSERT_TRUE(velk_gfx_measured(g.get(), VELK_GROUP_DANCER1, &m));
    EXPECT_EQ(m.corners, 6);
    EXPECT_EQ(m.x0, -30.0f);
    EXPECT_EQ(m.y0, 5.0f);
    EXPECT_EQ(m.x1, 20.0f);
    EXPECT_EQ(m.y1, 30.0f);
    EXPECT_DOUBLE_EQ(m.sum_x, 40.0 - 75.0);
    EXPECT_DOUBLE_EQ(m.sum_y, 50.0 + 18.0);
    EXPECT_FALSE(velk_gfx_measured(g.get(), VELK_GROUP_HUD, &m));
    EXPECT_FALSE(velk_gfx_measured(g.get(), 10, &m));
    velk_gfx_begin(g.get(), 0);
    EXPECT_TRUE(velk_gfx_measured(g.get(), VELK_GROUP_DANCER1, &m)); // still the last ended frame
    velk_gfx_end(g.get());
    EXPECT_FALSE(velk_gfx_measured(g.get(), VELK_GROUP_DANCER1, &m));
}

TEST(Submit, WhollyOutsideTheView)
{
    gfx_ptr g(velk_gfx_create(100, 50));
    velk_gfx_set_view_y0(g.get(), 10);
    struct view_case {
        std::initializer_list<float> xy;
        bool off;
    } cases[] = {
        {{-5, 20, -1, 20, -3, 30}, true},  {{-5, 20, 0, 20, -3, 30}, false}, {{101, 20, 105, 20, 103, 30}, true},
        {{100, 20, 105, 20, 103, 30}, false}, {{10, 0, 20, 9, 15, 9}, true}, {{10, 61, 20, 61, 15, 62}, true},
        {{10, 60, 20, 60, 15, 65}, false},
    };
    for (const view_case &c : cases) {
        velk_poly p = fx_poly(c.xy);
        EXPECT_EQ(velk_gfx_offscreen(g.get(), &p), c.off);
        p.texture = VELK_TEXTURE_PREVIOUS;
        EXPECT_FALSE(velk_gfx_offscreen(g.get(), &p));
    }
}

// Keys: the order-preserving bits of the f32 65536 - R, R the explicit depth
// or the corners' mean truncated toward zero.
TEST(Submit, SortKeys)
{
    float f = 65435.75f;
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    EXPECT_EQ(poly_sort_key(100.25), bits | 0x80000000u);
    EXPECT_LT(poly_sort_key(70000.0), poly_sort_key(65536.0)); // beyond 65536: still farther
    EXPECT_LT(poly_sort_key(65536.0), poly_sort_key(100.0));
    EXPECT_LT(poly_sort_key(100.0), poly_sort_key(-5.0));

    gfx_ptr g(velk_gfx_create(8, 8));
    velk_gfx_begin(g.get(), 0);
    velk_poly a = fx_poly({0, 0, 8, 0, 0, 8});
    const int d[3] = {1, 2, 2};
    for (int i = 0; i < 3; i++)
        a.depth[i] = d[i];
    velk_gfx_submit(g.get(), &a);
    velk_poly b = a;
    b.depth_flags = 1;
    b.explicit_depth = 100.25f;
    velk_gfx_submit(g.get(), &b);
    velk_poly c = a;
    c.depth[0] = -1, c.depth[1] = -1, c.depth[2] = 0; // -2 / 3 truncates to 0
    velk_gfx_submit(g.get(), &c);
    EXPECT_EQ(g->keys[0], poly_sort_key(1.0));
    EXPECT_EQ(g->keys[1], poly_sort_key(100.25));
    EXPECT_EQ(g->keys[2], poly_sort_key(0.0));
    velk_gfx_end(g.get());
}

// One "P" line a polygon that reaches the dump (culled and oversized ones
// too), with the scene's dump words; a "G" line a group change.
TEST(Submit, PolygonDump)
{
    gfx_ptr g(velk_gfx_create(64, 64));
    dump_capture dump;
    velk_gfx_begin(g.get(), 0);
    velk_gfx_set_group(g.get(), VELK_GROUP_SHADOW2);
    velk_gfx_set_group(g.get(), VELK_GROUP_SHADOW2);
    velk_gfx_dump_tag = 7;
    velk_gfx_dump_face[0] = 1, velk_gfx_dump_face[1] = 2, velk_gfx_dump_face[2] = 3;
    velk_gfx_dump_col[0] = 4, velk_gfx_dump_col[1] = 5, velk_gfx_dump_col[2] = 6, velk_gfx_dump_col[3] = -1;
    velk_poly p = fx_poly({1.5f, 2.25f, 10, 0, 0, 10}, 0x0A0B0C, 33);
    p.two_sided = 0;
    p.texture = VELK_TEXTURE_PREVIOUS;
    p.palette_row = 2;
    p.blend = 5;
    p.u[0] = 0.25f;
    p.depth_flags = 1;
    p.explicit_depth = 10.5f;
    velk_gfx_submit(g.get(), &p);
    velk_gfx_set_group(g.get(), -3);
    velk_gfx_dump_tag = -1;
    velk_gfx_dump_face[0] = velk_gfx_dump_face[1] = velk_gfx_dump_face[2] = -1;
    velk_gfx_dump_col[0] = velk_gfx_dump_col[1] = velk_gfx_dump_col[2] = -1;
    velk_gfx_end(g.get());
    EXPECT_EQ(dump.text(), "G shadow2\n"
                           "P 4294967280 2 5 3 1.50 2.25 0.2 0.0 0a0b0c 10.00 0.00 0.0 0.0 0a0b0c 0.00 10.00 0.0 0.0 "
                           "0a0b0c 33 1 7 1 2 3 4 5 6 -1 32\n"
                           "G none\n");
}
