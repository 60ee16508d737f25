// Shared by the platform tests: a window's picture as the X server shows it,
// and a guard that skips window tests where no display exists.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "support/display.h"
#include "support/libraries.h"

inline bool velk_test_x11(SDL_Window *window, Display **dpy, ::Window *xw)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    *dpy = info.info.x11.display;
    *xw = info.info.x11.window;
    return true;
}

// Gives the window a picture of its own in the X server (Composite), so that
// the windows of tests running side by side on one Xvfb screen, which all
// open in its middle, cannot cover each other's pictures. Call it before the
// first present.
inline void velk_test_keep_picture(SDL_Window *window)
{
    Display *dpy;
    ::Window xw;
    if (!velk_test_x11(window, &dpy, &xw))
        return;
    XCompositeRedirectWindow(dpy, xw, CompositeRedirectAutomatic);
    XSync(dpy, False);
}

// An X window's pixels as 0x00RRGGBB, read from the picture the X server
// keeps for it (velk_test_keep_picture, or XCompositeRedirectWindow on a
// connection of the caller's); empty on failure.
inline std::vector<std::uint32_t> velk_test_grab_x(Display *dpy, ::Window xw, int *w, int *h)
{
    std::vector<std::uint32_t> out;
    XSync(dpy, False);
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, xw, &attrs))
        return out;
    Pixmap picture = XCompositeNameWindowPixmap(dpy, xw);
    XImage *img = XGetImage(dpy, picture, 0, 0, static_cast<unsigned>(attrs.width),
                            static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
    XFreePixmap(dpy, picture);
    if (!img)
        return out;
    *w = attrs.width;
    *h = attrs.height;
    out.resize(static_cast<std::size_t>(attrs.width) * static_cast<std::size_t>(attrs.height));
    for (int y = 0; y < attrs.height; y++)
        for (int x = 0; x < attrs.width; x++)
            out[static_cast<std::size_t>(y) * static_cast<std::size_t>(attrs.width) + static_cast<std::size_t>(x)] =
                static_cast<std::uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFFu;
    XDestroyImage(img);
    return out;
}

// The window's pixels as 0x00RRGGBB, read from the picture the X server keeps
// for it (velk_test_keep_picture); empty on failure.
inline std::vector<std::uint32_t> velk_test_grab(SDL_Window *window, int *w, int *h)
{
    Display *dpy;
    ::Window xw;
    if (!velk_test_x11(window, &dpy, &xw))
        return {};
    return velk_test_grab_x(dpy, xw, w, h);
}

// Closes a platform record after pinning the drivers it loaded.
inline void velk_test_close(velk_platform *p)
{
    velk_test_pin_libraries();
    velk_platform_close(p);
}

// A fixture with a plain window of 320 x 240 points (a 160 x 120 frame):
// a Vulkan window, which needs no GL start-up. Skipped without a display.
class velk_window_fixture : public testing::Test {
protected:
    velk_platform p{};

    void SetUp() override
    {
        VELK_NEED_DISPLAY();
        // Other tests' windows come and go on the same screen and take the
        // focus; pads must still be read then.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(velk_platform_open_vulkan(&p, "test", 160, 120), 1);
        // Every test window opens in the middle of the screen: the pointer
        // waits in a corner, outside all of them.
        SDL_WarpMouseGlobal(0, 0);
        velk_platform_poll_input(&p);
    }
    void TearDown() override
    {
        if (p.window)
            velk_test_close(&p);
    }
    void pump() { velk_platform_poll_input(&p); }
};
