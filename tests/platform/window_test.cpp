// The software window under Xvfb: what is presented is what the X server
// shows, through nearest and linear (integer prescale) filtering, letterboxed
// by the picture rectangle, and through a picture of another size.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "screen.h"
#include "support/env_scope.h"

namespace {

std::vector<std::uint32_t> pattern(int w, int h)
{
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            px[static_cast<std::size_t>(y) * w + x] =
                (static_cast<std::uint32_t>(x * 37 + y) & 0xFF) << 16 | (static_cast<std::uint32_t>(y * 11) & 0xFF) << 8 |
                static_cast<std::uint32_t>((x ^ y) * 5 & 0xFF);
    return px;
}

// Counts the window pixels that differ from the picture scaled by whole
// steps into (rx, ry, rw, rh), with black around it.
int mismatches(const std::vector<std::uint32_t> &shown, int W, int H, const std::vector<std::uint32_t> &pic, int pw,
               int ph, int rx, int ry, int rw, int rh)
{
    int bad = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            std::uint32_t want = 0;
            if (x >= rx && x < rx + rw && y >= ry && y < ry + rh)
                want = pic[static_cast<std::size_t>((y - ry) * ph / rh) * pw + (x - rx) * pw / rw];
            if (shown[static_cast<std::size_t>(y) * W + x] != want)
                bad++;
        }
    return bad;
}

void need_display() { VELK_NEED_DISPLAY(); }

} // namespace

// Under the test command (VELK_TEST_DISPLAY=1) a missing display fails the
// test instead of skipping it, so a broken Xvfb cannot pass as green.
TEST(PlatformWindow, MissingDisplayFailsUnderTheTestCommand)
{
    env_scope required("VELK_TEST_DISPLAY", "1");
    for (const char *display : {static_cast<const char *>(nullptr), ""}) {
        env_scope none("DISPLAY", display);
        EXPECT_FATAL_FAILURE(need_display(), "no X display");
    }
    env_scope given("DISPLAY", ":99");
    EXPECT_NO_FATAL_FAILURE(need_display());
}

namespace {

TEST(PlatformWindow, SoftwarePictureReachesTheScreen)
{
    VELK_NEED_DISPLAY();
    velk_platform p{};
    ASSERT_EQ(velk_platform_open(&p, "software", 160, 120), 1);
    velk_test_keep_picture(p.window);
    // A desktop window: twice the frame, windowed.
    int ww = 0, wh = 0;
    SDL_GetWindowSize(p.window, &ww, &wh);
    EXPECT_EQ(ww, 320);
    EXPECT_EQ(wh, 240);
    EXPECT_EQ(SDL_GetWindowFlags(p.window) & SDL_WINDOW_FULLSCREEN, 0u);
    EXPECT_EQ(p.window_w, 320);
    EXPECT_EQ(p.fit, 1);

    std::vector<std::uint32_t> pic = pattern(160, 120);
    int W = 0, H = 0;
    for (int filter = 0; filter < 2; filter++) {
        // Linear filtering at a whole-number scale goes through the nearest
        // prescale: the picture stays exact.
        velk_platform_set_scale_mode(&p, filter);
        velk_platform_present(&p, pic.data());
        std::vector<std::uint32_t> shown = velk_test_grab(p.window, &W, &H);
        ASSERT_EQ(W, 320);
        ASSERT_EQ(H, 240);
        EXPECT_EQ(mismatches(shown, W, H, pic, 160, 120, 0, 0, 320, 240), 0) << "filter " << filter;
    }
    EXPECT_EQ(p.drawable_w, 320);
    EXPECT_EQ(p.picture_w, 320);

    // A wider frame, aspect kept: bars above and below.
    velk_platform_set_scale_mode(&p, 0);
    velk_platform_set_window(&p, 160, 100, 0, 0, 0, 0);
    std::vector<std::uint32_t> wide = pattern(160, 100);
    velk_platform_present(&p, wide.data());
    std::vector<std::uint32_t> shown = velk_test_grab(p.window, &W, &H);
    EXPECT_EQ(p.picture_y, 20);
    EXPECT_EQ(p.picture_h, 200);
    EXPECT_EQ(mismatches(shown, W, H, wide, 160, 100, 0, 20, 320, 200), 0);

    // A picture of another size keeps the frame's rectangle.
    std::vector<std::uint32_t> small = pattern(80, 50);
    velk_platform_present_sized(&p, small.data(), 80, 50);
    shown = velk_test_grab(p.window, &W, &H);
    EXPECT_EQ(mismatches(shown, W, H, small, 80, 50, 0, 20, 320, 200), 0);

    // Up to three textures rotate: VELK_PRESENT_TEXTURES, clamped to 1..3.
    const struct {
        const char *value;
        int count;
    } rotations[] = {{"0", 1}, {"1", 1}, {"2", 2}, {"7", 3}, {"", 3}};
    for (const auto &r : rotations) {
        setenv("VELK_PRESENT_TEXTURES", r.value, 1);
        p.texture_count = 0;
        velk_platform_present(&p, wide.data());
        EXPECT_EQ(p.texture_count, r.count) << r.value;
    }
    unsetenv("VELK_PRESENT_TEXTURES");

    std::uint64_t up, draw, pres;
    velk_platform_present_times(&p, &up, &draw, &pres);
    EXPECT_GT(up + draw + pres, 0u);
    velk_platform_present_times(&p, &up, &draw, &pres);
    EXPECT_EQ(up + draw + pres, 0u);
    velk_test_close(&p);
    EXPECT_EQ(p.window, nullptr);
}

// The window icon as the X server holds it (_NET_WM_ICON: width, height,
// then ARGB pixels).
std::vector<unsigned long> icon_of(SDL_Window *window)
{
    std::vector<unsigned long> out;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info))
        return out;
    Display *dpy = info.info.x11.display;
    XSync(dpy, False);
    Atom type;
    int format;
    unsigned long count = 0, rest = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, info.info.x11.window, XInternAtom(dpy, "_NET_WM_ICON", False), 0, 1024, False,
                           AnyPropertyType, &type, &format, &count, &rest, &data) == Success &&
        data) {
        const auto *words = reinterpret_cast<const unsigned long *>(data);
        for (unsigned long i = 0; i < count; i++)
            out.push_back(words[i] & 0xFFFFFFFFul); // 32-bit values held in longs

        XFree(data);
    }
    return out;
}

TEST(PlatformWindow, IconIsKeptForLaterWindows)
{
    VELK_NEED_DISPLAY();
    // RGBA bytes: red, green / blue, half-transparent white.
    const std::uint8_t rgba[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    velk_platform_set_icon(nullptr, rgba, 2, 2);
    velk_platform_set_icon(nullptr, rgba, 0, 2); // a bad size changes nothing
    velk_platform p{};
    ASSERT_EQ(velk_platform_open_vulkan(&p, "icon", 64, 64), 1);
    std::vector<unsigned long> icon = icon_of(p.window);
    const std::vector<unsigned long> want = {2, 2, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF};
    EXPECT_EQ(icon, want);

    const std::uint8_t grey[4] = {50, 60, 70, 255};
    velk_platform_set_icon(&p, grey, 1, 1);
    EXPECT_EQ(icon_of(p.window), (std::vector<unsigned long>{1, 1, 0xFF323C46}));

    // Display modes of the screen the window is on (Xvfb: 1280 x 720).
    velk_display_mode rows[64];
    int dw = 0, dh = 0;
    int n = velk_platform_display_modes(&p, rows, 64, &dw, &dh);
    EXPECT_EQ(dw, 1280);
    EXPECT_EQ(dh, 720);
    ASSERT_GE(n, 1);
    bool desktop = false;
    for (int i = 0; i < n; i++) {
        desktop = desktop || (rows[i].w == 1280 && rows[i].h == 720);
        for (int j = 0; j < i; j++)
            EXPECT_FALSE(rows[i].w == rows[j].w && rows[i].h == rows[j].h && rows[i].hz == rows[j].hz);
    }
    EXPECT_TRUE(desktop);
    EXPECT_EQ(velk_platform_display_modes(&p, rows, 0, &dw, &dh), 0);
    EXPECT_EQ(velk_platform_output(&p), 1);
    EXPECT_FLOAT_EQ(velk_platform_display_scale(&p), 1.0f);

    // The settings' window type: borderless over the desktop, then back.
    velk_platform_set_window(&p, 64, 64, 1, 1, 0, 0);
    EXPECT_EQ(SDL_GetWindowFlags(p.window) & SDL_WINDOW_FULLSCREEN_DESKTOP, SDL_WINDOW_FULLSCREEN_DESKTOP);
    velk_platform_set_window(&p, 64, 64, 1, 0, 0, 0);
    EXPECT_EQ(SDL_GetWindowFlags(p.window) & SDL_WINDOW_FULLSCREEN, 0u);
    velk_test_close(&p);
}

} // namespace
