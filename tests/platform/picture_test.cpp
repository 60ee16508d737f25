// The picture rectangle's arithmetic on a table of drawables and fit modes,
// the hinge of a folding screen, the window size limits and the GL tries.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

// Feeds tables of inputs to five platform functions and compares what comes back with whole-pixel
// answers worked out by hand. A drawable and fit mode go in through a zeroed velk_platform, and
// the picture rectangle is read back from the same record; the other functions write through
// pointers. No window or display is opened, so the results rest on the arguments alone. The hinge
// text appears twice: parsed on its own into a band, and passed to the rectangle code, which then
// fits the picture beside that band. A new case is a new row, with its name or input printed on
// failure.
struct rect_case {
    const char *name;
    int frame_w, frame_h, unit_h, fit;
    float aspect;
    int top_align, safe_top;
    int W, H;
    const char *hinge;
    int x, y, w, h;
};

// With a unit, 1170 / 240 gives 4 whole units: 960 high, 1280 wide, at x (2532 - 1280) / 2 = 626
// and y (1170 - 960) / 2 = 105. With the hinge along the middle, the band starts at x 990, so the
// picture fits the 990 x 1500 part left of it: 990 * 240 / 320 = 742.5, expected as 743, at y 378.
// Sizes round to nearest and offsets round down, so an edit to either rounding shows up here.
const rect_case RECTS[] = {
    {"keep aspect, wide screen", 320, 240, 240, 0, 0, 0, 0, 2532, 1170, nullptr, 486, 0, 1560, 1170},
    {"whole multiples of the unit", 320, 240, 240, 1, 0, 0, 0, 2532, 1170, nullptr, 626, 105, 1280, 960},
    {"no unit falls back to the frame height", 320, 240, 0, 1, 0, 0, 0, 2532, 1170, nullptr, 626, 105, 1280, 960},
    {"unit taller than the drawable keeps the fit", 320, 240, 2000, 1, 0, 0, 0, 2532, 1170, nullptr, 486, 0, 1560,
     1170},
    {"fill", 320, 240, 240, 2, 0, 0, 0, 2532, 1170, nullptr, 0, 0, 2532, 1170},
    // A desktop window taller than wide: centred (an upright phone's goes
    // under the top inset, with the touch controller below it).
    {"portrait on a desktop is centred", 320, 240, 240, 0, 0, 0, 141, 1170, 2532, nullptr, 0, 827, 1170, 878},
    {"top align on a portrait drawable", 320, 240, 240, 0, 0, 1, 141, 1170, 2532, nullptr, 0, 141, 1170, 878},
    {"top align on a landscape drawable", 320, 240, 240, 0, 0, 1, 30, 1000, 1000, nullptr, 0, 30, 1000, 750},
    {"4:3 asked of a wide frame", 512, 240, 240, 0, 4.0f / 3.0f, 0, 0, 640, 480, nullptr, 0, 0, 640, 480},
    {"wide frame letterboxed", 512, 256, 256, 0, 0, 0, 0, 640, 480, nullptr, 0, 80, 640, 320},
    {"empty drawable", 320, 240, 240, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, 0},
    {"no frame height: whole drawable", 320, 0, 0, 0, 0, 0, 0, 800, 600, nullptr, 0, 0, 800, 600},
    {"hinge along the middle", 320, 240, 240, 0, 0, 0, 0, 2000, 1500, "along 0.5, 20", 0, 378, 990, 743},
    {"hinge across the middle", 320, 240, 240, 0, 0, 0, 0, 1500, 2000, "across 0.5", 83, 0, 1333, 1000},
    {"a hinge that covers too little is none", 320, 240, 240, 0, 0, 0, 0, 800, 600, "10,10,5,5", 0, 0, 800, 600},
    {"fill ignores the hinge", 320, 240, 240, 2, 0, 0, 0, 2000, 1500, "along 0.5, 20", 0, 0, 2000, 1500},
};

TEST(PlatformPicture, RectangleTable)
{
    for (const rect_case &c : RECTS) {
        velk_platform p{};
        p.frame_w = c.frame_w;
        p.frame_h = c.frame_h;
        p.unit_h = c.unit_h;
        p.fit = c.fit;
        p.aspect = c.aspect;
        p.top_align = static_cast<std::uint8_t>(c.top_align);
        p.safe_top = c.safe_top;
        velk_platform_picture_rect(&p, c.W, c.H, c.hinge);
        EXPECT_EQ(p.picture_x, c.x) << c.name;
        EXPECT_EQ(p.picture_y, c.y) << c.name;
        EXPECT_EQ(p.picture_w, c.w) << c.name;
        EXPECT_EQ(p.picture_h, c.h) << c.name;
        // The area stays the whole drawable's width even when a hinge confines the picture to one
        // part of it.
        EXPECT_EQ(p.picture_area_w, c.W) << c.name;
    }
}

struct hinge_case {
    const char *text;
    int W, H;
    int valid, across;
    int x, y, w, h;
};

// A fraction names the middle of the band and the second number its width: 0.25 of 800 is 200,
// less half of 40, gives y 180. Without a width the band is 0 thick but still valid. Four plain
// numbers are x, y, w, h.
const hinge_case HINGES[] = {
    {"along 0.5, 20", 2000, 1500, 1, 0, 990, 0, 20, 1500},
    {"along 0.5,20", 2000, 1500, 1, 0, 990, 0, 20, 1500},
    {"across 0.5", 1500, 2000, 1, 1, 0, 1000, 1500, 0},
    {"across 0.25, 40", 1000, 800, 1, 1, 0, 180, 1000, 40},
    {"100, 0, 20, 600", 800, 600, 1, 0, 100, 0, 20, 600},
    {"10,10,5,5", 800, 600, 0, 0, 0, 0, 0, 0},
    {"along 0, 20", 2000, 1500, 0, 0, 0, 0, 0, 0},  // touches the left edge
    {"across 1.0", 1500, 2000, 0, 0, 0, 0, 0, 0},   // at the bottom edge
    {"0, 0, 20, 600", 800, 600, 0, 0, 0, 0, 0, 0},  // x 0 is not inside
    {"somewhere", 800, 600, 0, 0, 0, 0, 0, 0},
    {"", 800, 600, 0, 0, 0, 0, 0, 0},
};

TEST(PlatformPicture, HingeTable)
{
    for (const hinge_case &c : HINGES) {
        // The nines can't pass for an answer: a refused text must still set the band and the
        // direction to zero.
        std::int32_t band[4] = {9, 9, 9, 9};
        std::uint8_t across = 9;
        EXPECT_EQ(velk_hinge_parse(c.text, c.W, c.H, band, &across), c.valid) << c.text;
        EXPECT_EQ(across, c.across) << c.text;
        const std::int32_t want[4] = {c.x, c.y, c.w, c.h};
        EXPECT_EQ(memcmp(band, want, sizeof want), 0)
            << c.text << ": " << band[0] << "," << band[1] << " " << band[2] << "x" << band[3];
    }
    std::int32_t band[4];
    std::uint8_t across;
    EXPECT_EQ(velk_hinge_parse(nullptr, 800, 600, band, &across), 0);
}

TEST(PlatformPicture, WindowLimits)
{
    // Too large a side shrinks both in proportion: 20000 to 16384 is a factor of 0.8192, which
    // takes 10000 to 8192. A side that would fall below 1, as 1 * 0.16 does, stays at 1.
    const int cases[][4] = {
        {20000, 10000, 16384, 8192}, {640, 480, 640, 480}, {0, -5, 1, 1}, {100000, 1, 16384, 1}, {1, 16385, 1, 16384},
    };
    for (const auto &c : cases) {
        int w = c[0], h = c[1];
        velk_platform_window_limits(&w, &h);
        EXPECT_EQ(w, c[2]) << c[0] << "x" << c[1];
        EXPECT_EQ(h, c[3]) << c[0] << "x" << c[1];
    }
}

TEST(PlatformPicture, FitDesktop)
{
    // window w, h, usable area w, h -> window w, h
    const int cases[][6] = {
        {1820, 1024, 1280, 720, 1279, 720},   // a shade wider than the area: height binds
        {1820, 1024, 1280, 1024, 1280, 720},  // width binds
        {1820, 1024, 1920, 900, 1599, 900},   // height binds
        {640, 480, 1280, 720, 640, 480},      // fits: unchanged
        {1820, 1024, 0, 0, 1820, 1024},       // unknown area: unchanged
        {16384, 1, 1280, 720, 1280, 1},       // never below 1
    };
    // In the first row the full width would need 1280 * 1024 / 1820 = 720.2 lines, just over 720,
    // so the height decides and 720 * 1820 / 1024 = 1279.7 is cut to 1279.
    for (const auto &c : cases) {
        int w = c[0], h = c[1];
        velk_platform_fit_desktop(&w, &h, c[2], c[3]);
        EXPECT_EQ(w, c[4]) << c[0] << "x" << c[1] << " in " << c[2] << "x" << c[3];
        EXPECT_EQ(h, c[5]) << c[0] << "x" << c[1] << " in " << c[2] << "x" << c[3];
    }
}

TEST(PlatformPicture, GlVersionOrder)
{
    struct {
        const char *env;
        int order[3];
    } cases[] = {
        {nullptr, {VELK_GL_ES30, VELK_GL_CORE33, VELK_GL_ES20}},
        {"", {VELK_GL_ES30, VELK_GL_CORE33, VELK_GL_ES20}},
        {"3", {VELK_GL_ES30, VELK_GL_CORE33, VELK_GL_ES20}},
        {"2.0", {VELK_GL_ES20, VELK_GL_ES30, VELK_GL_CORE33}},
        {"2", {VELK_GL_ES20, VELK_GL_ES30, VELK_GL_CORE33}},
    };
    // A request for version 2 only moves ES 2.0 to the front; the other two keep their order as
    // fallbacks. Unset, empty and "3" give the same default.
    for (const auto &c : cases) {
        int order[3] = {-1, -1, -1};
        velk_platform_gl_order(c.env, order);
        EXPECT_EQ(memcmp(order, c.order, sizeof order), 0) << (c.env ? c.env : "(unset)");
    }
}

} // namespace
