// Projections: the geometry engine's division against a second coding of its
// steps and exact quotients, the integer perspective finish with its clamps,
// the matrix cache, and the float kinds' placement, depths and flags.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "extract/region.h"
#include "model/camera.h"
#include "model/projection.h"

namespace {

// The division's steps written out a second time, in wider arithmetic, with the
// seed table entry computed where it is needed and the normalising shift found
// by a loop.
std::uint32_t div_by_steps(std::uint32_t h, std::uint32_t sz16)
{
    std::uint64_t sz = sz16 & 0xFFFF;
    if (static_cast<std::uint64_t>(h) >= 2 * sz)
        return 0x1FFFF;
    int z = 0;
    while (((sz << z) & 0x8000) == 0)
        z++;
    std::uint64_t n = static_cast<std::uint32_t>(h << z);
    std::int64_t d = static_cast<std::int64_t>(sz << z);
    std::int64_t index = ((d & 0x7FC0) + 0x40) >> 7;
    std::int64_t seed = index == 256 ? 0 : ((0x40000 / (index + 0x100)) + 1) / 2 - 0x101;
    std::int64_t u = (seed < 0 ? 0 : seed) + 0x101;
    std::int64_t e = ((0x2000080 - d * u) >> 8) & 0x1FFFF;
    std::int64_t r = (0x80 + e * u) >> 8;
    std::uint64_t q = (n * static_cast<std::uint64_t>(r) + 0x8000) >> 16;
    return static_cast<std::uint32_t>(q < 0x1FFFF ? q : 0x1FFFF);
}

const std::uint32_t H_VALUES[] = {0,   1,    2,      3,      100,    191,     192,       383,       384,
                                  385, 512,  1000,   4096,   0x7FFF, 0xFFFF,  0x10000,   0x1FFFE,   0xFFFFFFFF};

// A view matrix that leaves points where they are: the integer transform is
// then the truncated point itself.
velk_mat4 identity()
{
    return mat_identity();
}

void expect_same(const velk_proj_point &a, const velk_proj_point &b, int at)
{
    EXPECT_EQ(a.x, b.x) << at;
    EXPECT_EQ(a.y, b.y) << at;
    EXPECT_EQ(a.otz, b.otz) << at;
    EXPECT_EQ(a.sz, b.sz) << at;
    EXPECT_EQ(a.behind, b.behind) << at;
    EXPECT_EQ(a.clipped, b.clipped) << at;
    EXPECT_EQ(a.view_dist, b.view_dist) << at;
}

velk_proj_point project(const velk_projection &p, const velk_mat4 &view, float x, float y, float z)
{
    velk_proj_point out;
    std::memset(&out, 0xAB, sizeof out);
    p.project(&p, view, &out, p.user, x, y, z);
    return out;
}

// A camera-like view: a rotation with a translation, z pointing away from the eye.
velk_mat4 turned_view(float yaw, float pitch, float tx, float ty, float tz)
{
    velk_mat4 m = mat_rotate_ps1(pitch, yaw, 0.0f);
    m.m[3] = tx;
    m.m[7] = ty;
    m.m[11] = tz;
    return m;
}

} // namespace

TEST(GteDiv, MatchesTheStepsForEveryDepth)
{
    for (std::uint32_t h : H_VALUES) {
        for (std::uint32_t sz = 0; sz < 0x10000; sz++) {
            std::uint32_t want = div_by_steps(h, sz);
            ASSERT_EQ(velk_gte_div(h, sz), want) << "h " << h << " sz " << sz;
            // Only the low 16 bits of the depth count.
            ASSERT_EQ(velk_gte_div(h, sz | 0x30000), want) << "h " << h << " sz " << sz;
        }
    }
}

TEST(GteDiv, StaysWithinThreeUnitsOfTheExactQuotient)
{
    std::mt19937 rng(7);
    std::vector<std::uint32_t> hs(std::begin(H_VALUES), std::end(H_VALUES));
    for (int i = 0; i < 24; i++)
        hs.push_back(rng() % 0x1FFFE + 1);
    for (std::uint32_t h : hs) {
        for (std::uint32_t sz = 1; sz < 0x10000; sz++) {
            if (h >= 2 * sz)
                continue;
            double exact = static_cast<double>(h) * 65536.0 / sz;
            ASSERT_LT(std::fabs(velk_gte_div(h, sz) - exact), 3.0) << "h " << h << " sz " << sz;
        }
    }
}

TEST(GteDiv, SmallCases)
{
    EXPECT_EQ(velk_gte_div(0, 1), 0u);
    EXPECT_EQ(velk_gte_div(1, 1), 0x10000u);
    EXPECT_EQ(velk_gte_div(2, 1), 0x1FFFFu);
    EXPECT_EQ(velk_gte_div(5, 0), 0x1FFFFu);
    EXPECT_EQ(velk_gte_div(384, 192), 0x1FFFFu);
    EXPECT_EQ(velk_gte_div(384, 384), 0x10000u);
}

// The finish's depth, flag and clamp rules, with points given directly in view
// space (identity view) so that the integer transform is the point itself.
TEST(OriginalProjection, FinishCases)
{
    struct finish_case {
        const char *name;
        bool overlay;
        float x, y, z;
        std::int32_t h, x_shift;
        float sx, sy;
        std::int32_t sz, otz;
        int behind, clipped;
    };
    const finish_case cases[] = {
        {"at the eye", false, 0, 0, 0, 0, 0, 256, 128, 0, 0, 1, 1},
        {"overlay at the eye", true, 0, 0, 0, 0, 0, 256, 128, 1, 0, 1, 1},
        {"beyond 16 bits", false, 0, 0, 65536, 0, 0, 256, 128, 0xFFFF, 5455, 0, 1},
        {"negative depth", false, 0, 0, -50, 0, 0, 256, 128, 0, 0, 1, 1},
        {"overlay negative depth", true, 0, 0, -50, 0, 0, 256, 128, 1, 0, 1, 1},
        {"not beyond twice H", false, 0, 0, 192, 0, 0, 256, 128, 192, 15, 0, 1},
        {"just beyond twice H", false, 0, 0, 193, 0, 0, 256, 128, 193, 16, 0, 0},
        {"depth 12", false, 0, 0, 12, 0, 0, 256, 128, 12, 0, 0, 1},
        {"H doubles", false, 100, -50, 1000, 768, 0, 256 + 76, 128 - 39, 1000, 83, 0, 0},
        {"right edge", false, 1500, 0, 384, 0, 0, 1023, 128, 384, 31, 0, 1},
        {"right edge shifted", false, 1500, 0, 384, 0, 64, 1087, 128, 384, 31, 0, 1},
        {"left edge", false, -2000, 0, 384, 0, 0, -1024, 128, 384, 31, 0, 1},
        {"IR overflow", false, 40000, 0, 65000, 0, 0, 256 + 193, 128, 65000, 5411, 0, 1},
        {"floored", false, -1, -1, 1000, 0, 0, 255, 127, 1000, 83, 0, 0},
        {"truncated toward zero", false, 383.9f, 0.9f, 384.9f, 0, 0, 639, 128, 384, 31, 0, 0},
    };
    for (const finish_case &c : cases) {
        velk_projection p = c.overlay ? velk_projection_overlay() : velk_projection_original();
        p.h = c.h;
        p.x_shift = c.x_shift;
        velk_proj_point r = project(p, identity(), c.x, c.y, c.z);
        EXPECT_EQ(r.x, c.sx) << c.name;
        EXPECT_EQ(r.y, c.sy) << c.name;
        EXPECT_EQ(r.sz, c.sz) << c.name;
        EXPECT_EQ(r.otz, c.otz) << c.name;
        EXPECT_EQ(r.behind, c.behind) << c.name;
        EXPECT_EQ(r.clipped, c.clipped) << c.name;
        EXPECT_EQ(r.view_dist, 0.0f) << c.name;
    }
}

// Screen positions land within the division's error of x H / z, rounded down,
// and clamp (with the flag) at the edges of the console's range.
TEST(OriginalProjection, ScreenPositionsWithinTheRounding)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> xy(-50000.0f, 50000.0f);
    std::uniform_int_distribution<int> depth(1, 70000);
    velk_projection p = velk_projection_original();
    for (int i = 0; i < 20000; i++) {
        float x = std::trunc(xy(rng)) / (i % 3 ? 1.0f : 40.0f), y = std::trunc(xy(rng)) / 40.0f;
        std::int32_t z = depth(rng);
        velk_proj_point r = project(p, identity(), std::trunc(x), std::trunc(y), static_cast<float>(z));
        std::int32_t sz = z > 0xFFFF ? 0xFFFF : z;
        bool huge_n = 384 >= 2 * sz;
        double ir1 = std::clamp(std::trunc(static_cast<double>(x)), -32768.0, 32767.0);
        double ir2 = std::clamp(std::trunc(static_cast<double>(y)), -32768.0, 32767.0);
        double n = huge_n ? 0x1FFFF / 65536.0 : 384.0 / sz;
        double slack_x = 1.0 + std::fabs(ir1) * 3.0 / 65536.0, slack_y = 1.0 + std::fabs(ir2) * 3.0 / 65536.0;
        double ex = 256.0 + ir1 * n, ey = 128.0 + ir2 * n;
        bool x_clamped = ex - slack_x > 1023.0 || ex + slack_x < -1024.0;
        bool y_clamped = ey - slack_y > 1023.0 || ey + slack_y < -1024.0;
        if (x_clamped)
            EXPECT_EQ(r.x, ex > 0 ? 1023.0f : -1024.0f);
        else
            EXPECT_NEAR(r.x, std::clamp(ex, -1024.0, 1023.0), slack_x) << x << " " << z;
        if (y_clamped)
            EXPECT_EQ(r.y, ey > 0 ? 1023.0f : -1024.0f);
        else
            EXPECT_NEAR(r.y, std::clamp(ey, -1024.0, 1023.0), slack_y) << y << " " << z;
        bool overflow = ir1 != std::trunc(x) || ir2 != std::trunc(y) || z > 0xFFFF || huge_n;
        if (overflow || x_clamped || y_clamped) {
            EXPECT_EQ(r.clipped, 1) << x << " " << y << " " << z;
        }
        if (!overflow && std::fabs(ex) < 1000.0 && std::fabs(ey) < 1000.0) {
            EXPECT_EQ(r.clipped, 0) << x << " " << y << " " << z;
        }
        EXPECT_EQ(r.otz, (sz * 341) >> 12);
    }
}

// The integer form: elements times 4096 to nearest with ties to even, the
// transform with 64-bit sums shifted down arithmetically.
TEST(OriginalProjection, IntegerMatrixAndTransform)
{
    velk_projection p = velk_projection_original();
    velk_mat4 v = identity();
    v.m[0] = 2.5f / 4096.0f;  // ties to even: 2
    v.m[1] = 3.5f / 4096.0f;  // 4
    v.m[2] = -2.5f / 4096.0f; // -2
    v.m[3] = 10.75f;          // 44032
    v.m[7] = -0.5f / 4096.0f; // -0 -> 0
    velk_proj_imatrix im;
    p.to_imatrix(v, &im);
    EXPECT_EQ(im.m[0][0], 2);
    EXPECT_EQ(im.m[0][1], 4);
    EXPECT_EQ(im.m[0][2], -2);
    EXPECT_EQ(im.m[0][3], 44032);
    EXPECT_EQ(im.m[1][1], 4096);
    EXPECT_EQ(im.m[1][3], 0);

    // Row 2 = (0, 0, 4096, 4096 x 700.25): sz = z + 700 (the translation's
    // fraction survives until the shift, the point's does not).
    velk_mat4 w = identity();
    w.m[11] = 700.25f;
    p.to_imatrix(w, &im);
    EXPECT_EQ(velk_projection_sz_im(&im, 5.0f, 5.0f, 99.9f), 799);
    EXPECT_EQ(velk_projection_sz_im(&im, 0.0f, 0.0f, -99.9f), 601);
    EXPECT_EQ(velk_projection_sz_im(&im, 0.0f, 0.0f, -800.0f), 0);
    EXPECT_EQ(velk_projection_sz_im(&im, 0.0f, 0.0f, 70000.0f), 0xFFFF);
    EXPECT_EQ(velk_projection_sz_im(&im, 0.0f, 0.0f, NAN), 700);

    // A negative sum shifts down with flooring: (-1 x 4096 + 2048) >> 12 = -1.
    velk_mat4 f = identity();
    f.m[3] = 0.5f;
    p.to_imatrix(f, &im);
    velk_proj_point r;
    p.project_im(&p, &im, &r, -1.0f, 0.0f, 1000.0f);
    velk_proj_point s = project(p, f, -1.0f, 0.0f, 1000.0f);
    EXPECT_EQ(r.x, s.x);
    EXPECT_EQ(r.x, 255.0f); // x = -1: 256 + floor(-1 x 0.384)
}

// project and project_im of the same matrix agree; the one-entry cache never
// serves a matrix that changed in any element, the last row included.
TEST(OriginalProjection, CachedAndIntegerPathsAgree)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> coord(-3000.0f, 3000.0f);
    std::uniform_real_distribution<float> angle(0.0f, 4096.0f);
    velk_projection p = velk_projection_original();
    velk_mat4 views[3] = {turned_view(100, 30, 10, -20, 3000), turned_view(900, -60, -200, 50, 2500),
                          turned_view(100, 30, 10, -20, 3000)};
    views[2].m[14] = 0.5f; // differs only in the last row
    for (int i = 0; i < 300; i++) {
        const velk_mat4 &v = views[i % 3];
        velk_proj_imatrix im;
        p.to_imatrix(v, &im);
        float x = coord(rng), y = coord(rng), z = coord(rng);
        velk_proj_point a = project(p, v, x, y, z), b;
        p.project_im(&p, &im, &b, x, y, z);
        expect_same(a, b, i);
        EXPECT_EQ(velk_projection_sz_im(&im, x, y, z), a.sz);
        if (i % 50 == 0) {
            views[0] = turned_view(angle(rng), angle(rng), coord(rng), coord(rng), 3000.0f);
            views[1] = views[0];
            views[1].m[5] += 1.0f / 4096.0f; // one element one unit apart
        }
    }
}

// Under the same camera the console-exact and the enhanced projections place
// an ordinary point on nearly the same pixel and depth.
TEST(OriginalProjection, AgreesWithTheEnhancedProjection)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coord(-1500.0f, 1500.0f);
    velk_projection o = velk_projection_original(), e = velk_projection_enhanced();
    velk_mat4 v = turned_view(300, 40, 50, -100, 4000);
    for (int i = 0; i < 2000; i++) {
        float x = coord(rng), y = coord(rng), z = coord(rng);
        velk_proj_point a = project(o, v, x, y, z), b = project(e, v, x, y, z);
        if (a.clipped || b.clipped)
            continue;
        // Truncating the point, rounding the matrix and the division together
        // move a point at most about two pixels at these distances.
        EXPECT_NEAR(a.x, b.x, 2.5f);
        EXPECT_NEAR(a.y, b.y, 2.5f);
        EXPECT_NEAR(a.otz, b.otz, 1);
    }
}

TEST(EnhancedProjection, PlacementDepthsAndFlags)
{
    struct enhanced_case {
        const char *name;
        float x, y, z;
        std::int32_t h;
        int behind, clipped;
        float view_dist;
        std::int32_t otz;
    };
    const enhanced_case cases[] = {
        {"nearer than the near plane", 0, 0, 100, 0, 1, 1, 192, 15},
        {"just beyond half of H", 0, 0, 193, 0, 0, 0, 193, 16},
        {"half of H", 0, 0, 192, 0, 0, 1, 192, 15},
        {"far", 0, 0, 70000, 0, 0, 1, 70000, 5827},
        {"H 512 at 256", 0, 0, 256, 512, 0, 1, 256, 21},
        {"H 512 at 257", 0, 0, 257, 512, 0, 0, 257, 21},
        {"off the right", 3000, 0, 500, 0, 0, 1, 500, 41},
        {"off the top", 0, -3000, 500, 0, 0, 1, 500, 41},
        {"behind the eye", 10, 10, -100, 0, 1, 1, 192, 15},
    };
    for (const enhanced_case &c : cases) {
        velk_projection p = velk_projection_enhanced();
        p.h = c.h;
        velk_proj_point r = project(p, identity(), c.x, c.y, c.z);
        EXPECT_EQ(r.behind, c.behind) << c.name;
        EXPECT_EQ(r.clipped, c.clipped) << c.name;
        EXPECT_EQ(r.view_dist, c.view_dist) << c.name;
        EXPECT_EQ(r.otz, c.otz) << c.name;
    }
    velk_projection p = velk_projection_enhanced();
    velk_proj_point far = project(p, identity(), 0, 0, 70000);
    EXPECT_GT(far.sz, 65535);
    EXPECT_EQ(velk_projection_sz_view(&p, 100.0f), 192);
    EXPECT_EQ(velk_projection_sz_view(&p, 192.0f), 192);
    EXPECT_EQ(velk_projection_sz_view(&p, NAN), 192);
    EXPECT_EQ(velk_projection_sz_view(&p, 1e9f), static_cast<std::int32_t>(65535.0f * 4096.0f / 341.0f));
}

// x = 256 + X h / Z + shift, y = 128 + Y h / Z, checked in double precision.
TEST(EnhancedProjection, ScreenFormula)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> xy(-2000.0f, 2000.0f), zs(193.0f, 20000.0f);
    for (int kind = 0; kind < 2; kind++) {
        velk_projection p = kind ? velk_projection_enhanced_overlay() : velk_projection_enhanced();
        p.x_shift = 64 * kind;
        p.h = kind ? 500 : 0;
        double h = kind ? 500.0 : 384.0;
        for (int i = 0; i < 1000; i++) {
            float x = xy(rng), y = xy(rng), z = zs(rng);
            velk_vec3 viewed;
            p.to_view(&p, identity(), &viewed, p.user, x, y, z);
            EXPECT_EQ(viewed.z, z);
            velk_proj_point r;
            p.project_view(&p, &r, p.user, x, y, z);
            velk_proj_point q = project(p, identity(), x, y, z);
            expect_same(r, q, i);
            EXPECT_NEAR(r.x, 256.0 + x * h / z + 64 * kind, 1e-3 * (1.0 + std::fabs(x * h / z)));
            EXPECT_NEAR(r.y, 128.0 + y * h / z, 1e-3 * (1.0 + std::fabs(y * h / z)));
        }
    }
}

TEST(PerspectiveProjection, PinholeAndFallbacks)
{
    // fy = 128 / tan(0.45); near and aspect of 0 fall back to 0.01 and 1.
    velk_projection p = velk_projection_perspective_view(640, 256, 0.9f, 0.0f, 0.0f);
    ASSERT_TRUE(p.user);
    double fy = 128.0 / std::tan(0.45);
    velk_proj_point r = project(p, identity(), 100.0f, 50.0f, 1000.0f);
    EXPECT_NEAR(r.x, 320.0 + 100.0 * fy / 1000.0, 1e-3);
    EXPECT_NEAR(r.y, 128.0 + 50.0 * fy / 1000.0, 1e-3);
    EXPECT_EQ(r.behind, 0);
    EXPECT_EQ(r.clipped, 0);
    EXPECT_EQ(r.view_dist, 1000.0f);
    velk_proj_point b = project(p, identity(), 1.0f, 0.0f, -5.0f); // behind the camera
    EXPECT_EQ(b.behind, 1);
    EXPECT_EQ(b.clipped, 0);
    EXPECT_EQ(b.view_dist, 0.01f);
    velk_projection_destroy(&p);

    velk_projection q = velk_projection_perspective_view(640, 256, 0.9f, 1.0f, 2.0f);
    velk_proj_point s = project(q, identity(), 100.0f, 50.0f, 1000.0f);
    EXPECT_NEAR(s.x, 320.0 + 100.0 * fy / 2.0 / 1000.0, 1e-3); // fx = fy / aspect
    velk_proj_point t = project(q, identity(), 0.0f, 0.0f, 0.5f);
    EXPECT_EQ(t.behind, 1);
    EXPECT_EQ(t.view_dist, 1.0f);
    EXPECT_EQ(q.x_shift, 0);
    EXPECT_EQ(q.near, 0.0f);
    EXPECT_EQ(q.kind, VELK_PROJECTION_OTHER);
    velk_projection_destroy(&q);
}

// The free perspective and the enhanced projection see a stage through the
// same cameras alike: what stands in front of the eye is in front under both,
// the target at the picture's centre, and every point on the same side of it
// (a world point higher up higher on the screen); what lies behind the eye is
// behind. Each camera the scene is given (the round's and the free look-at).
TEST(PerspectiveProjection, SeesWhatEachCameraLooksAt)
{
    const velk_camera_desc desc{v3(300.0f, 600.0f, -2500.0f), v3(0.0f, 400.0f, 0.0f), 0.0f};
    const velk_vec3 points[] = {v3(0, 400, 0), v3(60, 700, 0), v3(400, 400, 0), v3(-250, 100, 600), v3(0, 0, -900)};
    velk_camera cameras[2] = {velk_camera_original(), velk_camera_lookat()};
    for (velk_camera &cam : cameras) {
        velk_camera_view view{};
        velk_camera_build(&view, &cam, &desc);
        velk_projection persp = velk_projection_perspective_view(512, 256, 0.9f, 1.0f, 1.0f);
        velk_projection enh = velk_projection_enhanced();
        for (const velk_vec3 &w : points) {
            SCOPED_TRACE(::testing::Message() << (&cam == cameras ? "round camera" : "look-at") << " at " << w.x
                                              << ", " << w.y << ", " << w.z);
            const velk_proj_point a = project(persp, view.matrix, w.x, w.y, w.z);
            const velk_proj_point b = project(enh, view.matrix, w.x, w.y, w.z);
            EXPECT_EQ(a.behind, 0);
            EXPECT_EQ(b.behind, 0);
            const float ax = a.x - 256.0f, ay = a.y - 128.0f, bx = b.x - 256.0f, by = b.y - 128.0f;
            if (w.x == 0 && w.y == 400 && w.z == 0) {
                EXPECT_NEAR(ax, 0.0f, 1e-2f);
                EXPECT_NEAR(ay, 0.0f, 1e-2f);
                continue;
            }
            EXPECT_GT(ax * bx, 0.0f) << ax << " against " << bx;
            EXPECT_GT(ay * by, 0.0f) << ay << " against " << by;
        }
        const velk_vec3 back = v3_add(desc.eye, v3_sub(desc.eye, desc.target));
        EXPECT_EQ(project(persp, view.matrix, back.x, back.y, back.z).behind, 1);
        const velk_proj_point up = project(persp, view.matrix, 0, 700, 0);
        EXPECT_LT(up.y, 128.0f) << "higher in the world, higher on the screen";
        velk_projection_destroy(&persp);
        velk_camera_destroy(&cam);
    }
}

// Ordering depths grow with distance under every projection, so the painter's
// sort (larger first) draws far polygons first whichever projection is in force.
TEST(Projection, FartherPointsOrderFartherUnderEveryKind)
{
    velk_projection kinds[5] = {velk_projection_original(), velk_projection_overlay(), velk_projection_enhanced(),
                                velk_projection_enhanced_overlay(),
                                velk_projection_perspective_view(512, 256, 0.9f, 1.0f, 2.0f)};
    for (int k = 0; k < 5; k++) {
        std::int32_t last_otz = -1, last_sz = -1;
        for (float d = 400.0f; d < 60000.0f; d *= 1.5f) {
            velk_proj_point r = project(kinds[k], identity(), 30.0f, -20.0f, d);
            EXPECT_GT(r.otz, last_otz) << "kind " << k << " at " << d;
            EXPECT_GT(r.sz, last_sz) << "kind " << k << " at " << d;
            last_otz = r.otz;
            last_sz = r.sz;
        }
        // The perspective depth keeps the console's scale, like the enhanced one.
        if (k == 4) {
            EXPECT_EQ(project(kinds[k], identity(), 0, 0, 4096.0f).otz, 341);
        }
        velk_projection_destroy(&kinds[k]);
    }
}

TEST(Projection, ConstructorsAndDestroy)
{
    velk_projection o = velk_projection_original(), ov = velk_projection_overlay(), e = velk_projection_enhanced(),
                    eo = velk_projection_enhanced_overlay();
    EXPECT_EQ(o.kind, VELK_PROJECTION_ORIGINAL);
    EXPECT_TRUE(o.project && o.to_imatrix && o.project_im);
    EXPECT_FALSE(o.to_view || o.project_view || o.destroy || o.user);
    EXPECT_EQ(ov.kind, VELK_PROJECTION_OTHER);
    EXPECT_TRUE(ov.project);
    EXPECT_FALSE(ov.to_imatrix || ov.project_im || ov.to_view || ov.project_view);
    EXPECT_NE(ov.project, o.project);
    for (const velk_projection *p : {&e, &eo}) {
        EXPECT_EQ(p->kind, VELK_PROJECTION_ENHANCED);
        EXPECT_EQ(p->near, 192.0f);
        EXPECT_TRUE(p->to_view && p->project_view && p->user);
        EXPECT_EQ(*static_cast<const float *>(p->user), 384.0f);
        EXPECT_FALSE(p->to_imatrix || p->destroy);
    }
    EXPECT_NE(e.user, eo.user);
    for (const velk_projection *p : {&o, &ov, &e, &eo}) {
        EXPECT_EQ(p->x_shift, 0);
        EXPECT_EQ(p->h, 0);
    }

    velk_projection_destroy(nullptr);
    velk_projection zero;
    std::memset(&zero, 0, sizeof zero);
    velk_projection_destroy(&zero);
    e.x_shift = 12;
    velk_projection_destroy(&e);
    EXPECT_FALSE(e.project || e.user || e.destroy);
    EXPECT_TRUE(e.to_view && e.project_view);
    EXPECT_EQ(e.x_shift, 12);
    EXPECT_EQ(e.near, 192.0f);
    velk_projection p = velk_projection_perspective_view(512, 256, 0.9f, 1.0f, 1.0f);
    velk_projection_destroy(&p); // frees the parameter block (the leak checker watches)
    velk_projection_destroy(&p); // a second time finds nothing to free
    EXPECT_FALSE(p.user || p.project);
}

TEST(Projection, EditionStretch)
{
    velk_region_set(VELK_REGION_NTSC_U);
    EXPECT_EQ(velk_orig_x_stretch(), 1.60009765625f);
    EXPECT_EQ(velk_orig_y_zoom(), 1.0666667f);
    velk_region_set(VELK_REGION_JA);
    EXPECT_EQ(velk_orig_x_stretch(), 1.60009765625f);
    velk_region_set(VELK_REGION_PAL);
    EXPECT_EQ(velk_orig_x_stretch(), 1.50146484375f);
    EXPECT_EQ(velk_orig_y_zoom(), 1.0f);
}
