// Near-plane clipping and the cutter: corners kept and crossings added in ring
// order, fans of triangles, colour rounding, the depth override and bias, and
// a cut polygon past the GPU's size limit cut again to what it can draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "model/clip.h"
#include "model/draw_capture.h"

namespace {

velk_clip_corner corner(float x, float y, float z, float u = 0, float v = 0, float r = 0, float g = 0, float b = 0)
{
    return velk_clip_corner{x, y, z, u, v, r, g, b};
}

// The crossing of edge a -> b with the plane, in double precision.
velk_clip_corner crossing(const velk_clip_corner &a, const velk_clip_corner &b, float near)
{
    double f = (static_cast<double>(near) - a.z) / (static_cast<double>(b.z) - a.z);
    const float *pa = &a.x, *pb = &b.x;
    velk_clip_corner c;
    float *pc = &c.x;
    for (int i = 0; i < 8; i++)
        pc[i] = static_cast<float>(pa[i] + (static_cast<double>(pb[i]) - pa[i]) * f);
    c.z = near;
    return c;
}

void expect_corner(const velk_clip_corner &got, const velk_clip_corner &want, const char *what, int i)
{
    const float *g = &got.x, *w = &want.x;
    for (int k = 0; k < 8; k++)
        EXPECT_NEAR(g[k], w[k], 1e-3f * (1.0f + std::fabs(w[k]))) << what << " corner " << i << " field " << k;
}

velk_clip_corner at(float x, float y, float z)
{
    return corner(x, y, z, x / 4, y / 4, 100 + x / 10, 50, 200);
}

} // namespace

TEST(ClipNear, CutsInRingOrder)
{
    const float near = 192.0f;
    const velk_clip_corner a = at(0, 0, 1000), b = at(300, 0, 100), c = at(0, 300, 800), d = at(-300, 0, 192);
    const velk_clip_corner e = at(10, 10, 50);
    struct clip_case {
        const char *name;
        std::vector<velk_clip_corner> in, want;
    };
    const clip_case cases[] = {
        {"wholly in front, one corner on the plane", {a, c, d}, {a, c, d}},
        {"one corner behind: a quad", {a, b, c}, {a, crossing(a, b, near), crossing(b, c, near), c}},
        {"two corners behind", {a, b, e}, {a, crossing(a, b, near), crossing(e, a, near)}},
        {"quad with one corner behind: a pentagon",
         {a, b, c, d},
         {a, crossing(a, b, near), crossing(b, c, near), c, d}},
        {"first corner behind", {b, c, a}, {crossing(b, c, near), c, a, crossing(a, b, near)}},
        {"wholly behind", {b, e, at(5, 5, 191.9f)}, {}},
    };
    for (const clip_case &k : cases) {
        velk_clip_corner out[VELK_CLIP_MAX_OUT];
        int n = velk_clip_near(k.in.data(), static_cast<int>(k.in.size()), out, near);
        int want = k.want.size() >= 3 ? static_cast<int>(k.want.size()) : 0;
        ASSERT_EQ(n, want) << k.name;
        for (int i = 0; i < n; i++)
            expect_corner(out[i], k.want[i], k.name, i);
        for (int i = 0; i < n; i++)
            EXPECT_GE(out[i].z, near) << k.name;
    }
}

TEST(ClipNear, RefusesCountsOutsideThreeToSeven)
{
    velk_clip_corner in[9], out[10];
    for (int i = 0; i < 9; i++)
        in[i] = at(std::cos(i * 0.7f) * 100, std::sin(i * 0.7f) * 100, 500);
    EXPECT_EQ(velk_clip_near(in, 2, out, 192), 0);
    EXPECT_EQ(velk_clip_near(in, 8, out, 192), 0);
    EXPECT_EQ(velk_clip_near(in, 7, out, 192), 7);
    in[3].z = 0; // a heptagon with one corner behind gives eight
    EXPECT_EQ(velk_clip_near(in, 7, out, 192), 8);
}

namespace {

velk_poly template_poly()
{
    velk_poly t;
    std::memset(&t, 0, sizeof t);
    t.texture = 7;
    t.palette_row = 3;
    t.blend = VELK_BLEND_ADD;
    t.two_sided = 1;
    return t;
}

velk_proj_point projected(const velk_projection &p, const velk_clip_corner &c)
{
    velk_proj_point r;
    p.project_view(&p, &r, p.user, c.x, c.y, c.z);
    return r;
}

} // namespace

TEST(EmitViewPoly, FansACutQuadIntoThreeTriangles)
{
    velk_projection p = velk_projection_enhanced();
    draw_capture cap;
    const velk_clip_corner quad[4] = {at(0, 0, 1000), at(300, 0, 100), at(0, 300, 800), at(-300, 0, 600)};
    velk_poly t = template_poly();
    ASSERT_EQ(emit_view_poly(cap.gfx, &p, &t, quad, 4, 0), 5);
    velk_clip_corner cut[VELK_CLIP_MAX_OUT];
    ASSERT_EQ(velk_clip_near(quad, 4, cut, p.near), 5);
    ASSERT_EQ(cap.count(), 3);
    const int fan[3][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}};
    for (int k = 0; k < 3; k++) {
        const velk_poly &q = cap.poly(k);
        EXPECT_EQ(q.count, 3);
        EXPECT_EQ(q.texture, 7);
        EXPECT_EQ(q.palette_row, 3);
        EXPECT_EQ(q.blend, VELK_BLEND_ADD);
        EXPECT_EQ(q.two_sided, 1);
        for (int i = 0; i < 3; i++) {
            const velk_clip_corner &c = cut[fan[k][i]];
            velk_proj_point pt = projected(p, c);
            EXPECT_EQ(q.x[i], pt.x);
            EXPECT_EQ(q.y[i], pt.y);
            EXPECT_EQ(q.u[i], c.u);
            EXPECT_EQ(q.v[i], c.v);
            EXPECT_EQ(q.depth[i], pt.otz);
            EXPECT_EQ(q.view_dist[i], pt.view_dist);
            EXPECT_EQ(q.w[i], 0.0f); // no texturing flag
        }
    }

    // A triangle with one corner behind becomes one quad; wholly behind draws nothing.
    draw_capture tri;
    ASSERT_EQ(emit_view_poly(tri.gfx, &p, &t, quad, 3, 1), 4);
    ASSERT_EQ(tri.count(), 1);
    EXPECT_EQ(tri.poly(0).count, 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(tri.poly(0).w[i], tri.poly(0).view_dist[i]); // texturing: w is the view distance
    const velk_clip_corner behind[3] = {at(0, 0, 10), at(50, 0, 20), at(0, 50, 191)};
    EXPECT_EQ(emit_view_poly(tri.gfx, &p, &t, behind, 3, 0), 0);
    EXPECT_EQ(tri.count(), 1);

    // The console-exact kinds cannot cut.
    velk_projection exact = velk_projection_original();
    EXPECT_EQ(emit_view_poly(tri.gfx, &exact, &t, quad, 4, 0), 0);
    EXPECT_EQ(tri.count(), 1);
}

TEST(EmitViewPoly, ColoursRoundAndClamp)
{
    velk_projection p = velk_projection_enhanced();
    draw_capture cap;
    const velk_clip_corner tri[3] = {corner(0, 0, 500, 0, 0, 254.7f, -0.2f, 100.5f),
                                     corner(100, 0, 500, 0, 0, 100.4f, 1000.0f, NAN),
                                     corner(0, 100, 500, 0, 0, 0.49f, 255.0f, -300.0f)};
    velk_poly t = template_poly();
    ASSERT_EQ(emit_view_poly(cap.gfx, &p, &t, tri, 3, 0), 3);
    ASSERT_EQ(cap.count(), 1);
    const velk_poly &q = cap.poly(0);
    const std::uint8_t r[3] = {255, 100, 0}, g[3] = {0, 255, 255}, b[3] = {101, 0, 0};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(q.r[i], r[i]) << i;
        EXPECT_EQ(q.g[i], g[i]) << i;
        EXPECT_EQ(q.b[i], b[i]) << i;
    }
}

TEST(EmitViewPoly, DepthOverrideAndBias)
{
    velk_projection p = velk_projection_enhanced();
    const velk_clip_corner tri[3] = {at(0, 0, 1000), at(100, 0, 2000), at(0, 100, 240)};
    std::int32_t otz[3];
    for (int i = 0; i < 3; i++)
        otz[i] = projected(p, tri[i]).otz; // 83, 166, 19
    velk_poly t = template_poly();
    struct depth_case {
        std::int32_t override_depth, bias;
        std::int32_t want[3];
        bool distances;
    };
    const depth_case cases[] = {
        {-1, 0, {otz[0], otz[1], otz[2]}, true},
        {-1, 30, {otz[0] - 30, otz[1] - 30, 0}, true},
        {-1, -5, {otz[0] + 5, otz[1] + 5, otz[2] + 5}, true},
        {65520, 30, {65520, 65520, 65520}, false},
        {0, 0, {0, 0, 0}, false},
    };
    for (const depth_case &c : cases) {
        draw_capture cap;
        velk_near_cut_depth = c.override_depth;
        velk_emit_depth_bias = c.bias;
        emit_view_poly(cap.gfx, &p, &t, tri, 3, 1);
        velk_near_cut_depth = -1;
        velk_emit_depth_bias = 0;
        ASSERT_EQ(cap.count(), 1);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(cap.poly(0).depth[i], c.want[i]) << c.override_depth << " " << c.bias << " corner " << i;
            float dist = c.distances ? projected(p, tri[i]).view_dist : 0.0f;
            EXPECT_EQ(cap.poly(0).view_dist[i], dist);
            EXPECT_EQ(cap.poly(0).w[i], dist);
        }
    }
}

// A floor quad 40000 units wide reaching under the camera: cut at the near
// plane it spans thousands of pixels, past the GPU's size limit, which once
// dropped it whole from the enhanced picture. It is cut again to a band about
// the screen: the pieces fit the limit, lie on the floor (each corner's texel,
// made from its view position, is the one its screen place and distance
// give), and cover the bottom of the screen from side to side.
TEST(EmitViewPoly, APolygonPastTheSizeLimitIsCutToWhatShows)
{
    velk_projection p = velk_projection_enhanced();
    draw_capture cap(512, 256);
    const float floor_y = 600.0f; // below the eye: y runs down the screen
    const velk_clip_corner quad[4] = {at(-20000, floor_y, 100), at(20000, floor_y, 100), at(20000, floor_y, 20000),
                                      at(-20000, floor_y, 20000)};
    velk_poly t = template_poly();
    EXPECT_GT(emit_view_poly(cap.gfx, &p, &t, quad, 4, 1), 0);
    ASSERT_GT(cap.count(), 0) << "the floor is drawn";
    auto inside = [](const velk_poly &q, float x, float y) {
        int sign = 0;
        for (int i = 0; i < q.count; i++) {
            const int j = (i + 1) % q.count;
            const float c = (q.x[j] - q.x[i]) * (y - q.y[i]) - (q.y[j] - q.y[i]) * (x - q.x[i]);
            const int s = c > 0 ? 1 : c < 0 ? -1 : 0;
            if (s && sign && s != sign)
                return false;
            sign = s ? s : sign;
        }
        return true;
    };
    const float probes[3][2] = {{2, 250}, {256, 250}, {510, 250}};
    bool covered[3] = {};
    for (int k = 0; k < cap.count(); k++) {
        const velk_poly &q = cap.poly(k);
        float x0 = q.x[0], x1 = q.x[0], y0 = q.y[0], y1 = q.y[0];
        for (int i = 0; i < q.count; i++) {
            x0 = std::fmin(x0, q.x[i]);
            x1 = std::fmax(x1, q.x[i]);
            y0 = std::fmin(y0, q.y[i]);
            y1 = std::fmax(y1, q.y[i]);
            // at() makes a corner's texel a quarter of its view x and y.
            const float x = (q.x[i] - 256.0f) * q.w[i] / 384.0f;
            EXPECT_NEAR(q.u[i], x / 4, 0.5f + 1e-4f * std::fabs(x)) << "piece " << k << " corner " << i;
            EXPECT_NEAR(q.v[i], floor_y / 4, 0.01f) << "piece " << k << " corner " << i;
            EXPECT_GE(q.w[i], p.near);
        }
        EXPECT_LE(x1 - x0, VELK_GFX_POLY_MAX_W) << "piece " << k;
        EXPECT_LE(y1 - y0, VELK_GFX_POLY_MAX_H) << "piece " << k;
        for (int c = 0; c < 3; c++)
            covered[c] = covered[c] || inside(q, probes[c][0], probes[c][1]);
    }
    for (int c = 0; c < 3; c++)
        EXPECT_TRUE(covered[c]) << "the floor at " << probes[c][0] << ", " << probes[c][1];
}
