// OpenGL windows under Xvfb: each context version the back end may get (3.3
// core, ES 3.0, ES 2.0) opens with 8-bit channels, and a present through the
// back-end operations clears the picture rectangle that the X server shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "gfx/backend.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "screen.h"

namespace {

// These constants take GL's own names, so a GL header that defines them as macros can't be
// included above them.
constexpr unsigned GL_COLOR_BUFFER_BIT = 0x4000;
constexpr unsigned GL_SCISSOR_TEST = 0x0C11;
constexpr unsigned GL_VERSION = 0x1F02;

// The test's own tiny back end: clears the drawable black and the picture
// rectangle to one colour.
struct test_gl {
    // The function pointers stay null until load() fills them, which the test does once its
    // context is open.
    void (*ClearColor)(float, float, float, float);
    void (*Clear)(unsigned);
    void (*Enable)(unsigned);
    void (*Disable)(unsigned);
    void (*Scissor)(int, int, int, int);
    void (*Viewport)(int, int, int, int);
    const unsigned char *(*GetString)(unsigned);
    int presents;
    int framebuffer_calls;
    // The arguments of the latest present in call order: dw, dh, linear, x, y, w, h.
    int last[7];
};

// F is deduced from the struct field, so the looked-up address is cast to whatever type the field
// declares; a wrong signature there would still compile.
template <typename F> void load(F *slot, const char *name)
{
    *slot = reinterpret_cast<F>(velk_platform_gl_getproc(name));
}

// Expects framebuffer 0, which in GL is the window's own, and counts the call so that the test can
// tell it was made just once.
void set_framebuffer(velk_gl *g, std::uint32_t fb, std::uint32_t rb)
{
    // The velk_gl handle is really the address of the test's test_gl, passed under the back end's
    // type, so it is cast back here.
    auto *t = reinterpret_cast<test_gl *>(g);
    EXPECT_EQ(fb, 0u);
    EXPECT_EQ(rb, 0u);
    t->framebuffer_calls++;
}

void present(velk_gl *g, int dw, int dh, int linear, int x, int y, int w, int h)
{
    auto *t = reinterpret_cast<test_gl *>(g);
    int args[7] = {dw, dh, linear, x, y, w, h};
    memcpy(t->last, args, sizeof args);
    t->Viewport(0, 0, dw, dh);
    // The scissor test limits glClear while the viewport does not, so it must be off for the black
    // clear to reach the bars.
    t->Disable(GL_SCISSOR_TEST);
    t->ClearColor(0, 0, 0, 1);
    t->Clear(GL_COLOR_BUFFER_BIT);
    t->Enable(GL_SCISSOR_TEST);
    // GL counts rows from the bottom while y counts from the top, so the lower edge is dh - y - h:
    // 240 - 20 - 200 = 20 in this test.
    t->Scissor(x, dh - y - h, w, h);
    t->ClearColor(0.2f, 0.6f, 1.0f, 1);
    t->Clear(GL_COLOR_BUFFER_BIT);
    t->Disable(GL_SCISSOR_TEST);
    t->presents++;
}

// The entries follow the order of velk_gfx_backend_ops; the last two operations stay null.
const velk_gfx_backend_ops OPS = {set_framebuffer, present, nullptr, nullptr};

class PlatformGl : public testing::TestWithParam<int> {};

TEST_P(PlatformGl, ContextClearsAndPresents)
{
    VELK_NEED_DISPLAY();
    const int version = GetParam();
    velk_platform p{};
    // The list holds just the one version under test, so no other version in it can stand in for
    // one that fails to open.
    ASSERT_EQ(velk_platform_open_gl_tries(&p, "gl", 160, 120, &version, 1), 1);
    ASSERT_NE(p.gl_context, nullptr);
    velk_test_keep_picture(p.window);

    int r = 0, g = 0, b = 0, profile = 0, major = 0, minor = 0;
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &r);
    SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &g);
    SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &b);
    EXPECT_EQ(r, 8);
    EXPECT_EQ(g, 8);
    EXPECT_EQ(b, 8);
    test_gl t{};
    load(&t.ClearColor, "glClearColor");
    load(&t.Clear, "glClear");
    load(&t.Enable, "glEnable");
    load(&t.Disable, "glDisable");
    load(&t.Scissor, "glScissor");
    load(&t.Viewport, "glViewport");
    load(&t.GetString, "glGetString");
    // All the pointers are checked before the first call through any of them.
    ASSERT_TRUE(t.ClearColor && t.Clear && t.Enable && t.Disable && t.Scissor && t.Viewport && t.GetString);
    std::string text = reinterpret_cast<const char *>(t.GetString(GL_VERSION));
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
    if (version == VELK_GL_CORE33) {
        EXPECT_EQ(profile, SDL_GL_CONTEXT_PROFILE_CORE);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: npos means that the text does not begin with "OpenGL ES".
        EXPECT_EQ(text.rfind("OpenGL ES", 0), std::string::npos) << text;
        // Major and minor become one number, 3.3 giving 33 and 4.6 giving 46, so a later core
        // version passes too.
        EXPECT_GE(major * 10 + minor, 33) << text;
    } else {
        // Mesa may hand out a later ES than asked for (3.2 for 2.0).
        EXPECT_EQ(text.rfind("OpenGL ES", 0), 0u) << text;
        EXPECT_EQ(profile, SDL_GL_CONTEXT_PROFILE_ES);
    }

    // A wide frame with the aspect kept: bars above and below.
    velk_platform_set_window(&p, 160, 100, 0, 0, 0, 0);
    // The operations are set without naming a platform, so they are put back to null right after
    // the present.
    velk_platform_set_backend_ops(&OPS);
    velk_platform_present_gl(&p, reinterpret_cast<velk_gl *>(&t));
    velk_platform_set_backend_ops(nullptr);
    EXPECT_EQ(t.presents, 1);
    EXPECT_EQ(t.framebuffer_calls, 1);
    // The 160x100 frame doubles to 320x200 in the 320x240 drawable; the 40 rows left over split
    // into bars of 20, so the picture starts at y = 20.
    const int want[7] = {320, 240, 0, 0, 20, 320, 200};
    EXPECT_EQ(memcmp(t.last, want, sizeof want), 0)
        << t.last[0] << "x" << t.last[1] << " " << t.last[3] << "," << t.last[4] << " " << t.last[5] << "x"
        << t.last[6];

    int W = 0, H = 0;
    std::vector<std::uint32_t> shown = velk_test_grab(p.window, &W, &H);
    ASSERT_EQ(W, 320);
    ASSERT_EQ(H, 240);
    int bad = 0;
    // Mismatches are counted and checked once after the loops, so a wrong picture gives one
    // failure instead of up to 76800.
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            std::uint32_t c = shown[static_cast<std::size_t>(y) * W + x];
            // Rows 20 to 219 hold the picture. The clear colour times 255 gives 51, 153 and 255,
            // which is 0x3399FF; 0 stands for the bars and picks the exact comparison below.
            std::uint32_t expect = (y >= 20 && y < 220) ? 0x3399FFu : 0;
            // 0.2 and 0.6 may round either way in 8 bits.
            bool ok = expect ? ((c >> 16) >= 0x33 && (c >> 16) <= 0x34 && ((c >> 8) & 0xFF) >= 0x99 &&
                                ((c >> 8) & 0xFF) <= 0x9A && (c & 0xFF) == 0xFF)
                             : c == 0;
            bad += !ok;
        }
    EXPECT_EQ(bad, 0) << "centre " << std::hex << shown[120 * 320 + 160];

    if (version == VELK_GL_ES30) {
        // The side context for off-screen work, and back to the window's.
        ASSERT_EQ(velk_platform_side_gl_open(&p), 1);
        // Opening the side context must also make it current, and closing it must bring the
        // window's context back.
        EXPECT_NE(SDL_GL_GetCurrentContext(), p.gl_context);
        velk_platform_side_gl_close(&p);
        EXPECT_EQ(SDL_GL_GetCurrentContext(), p.gl_context);
    }
    velk_test_close(&p);
}

INSTANTIATE_TEST_SUITE_P(Versions, PlatformGl, testing::Values(VELK_GL_CORE33, VELK_GL_ES30, VELK_GL_ES20),
                         [](const testing::TestParamInfo<int> &info) {
                             // The suffix names each case by its version instead of its index;
                             // gtest accepts only letters, digits and underscores here.
                             return std::string(info.param == VELK_GL_CORE33 ? "Core33"
                                                : info.param == VELK_GL_ES30 ? "Es30"
                                                                             : "Es20");
                         });

// Reopening swaps the kind of window and keeps the live window size.
TEST(PlatformReopen, KeepsTheLiveWindowSize)
{
    VELK_NEED_DISPLAY();
    velk_platform p{};
    ASSERT_EQ(velk_platform_open(&p, "reopen", 160, 120), 1);
    SDL_SetWindowSize(p.window, 400, 300);
    // Events are polled between the resize and the reopen, so that 400x300 is the live size by
    // then and not the 160x120 asked for at opening.
    velk_platform_poll_input(&p);
    ASSERT_EQ(velk_platform_reopen_video(&p, "reopen", 1), 1);
    // The two kinds of window exclude each other: with 1 there is a GL context and no renderer or
    // frame texture, and with 0 the reverse.
    EXPECT_NE(p.gl_context, nullptr);
    EXPECT_EQ(p.renderer, nullptr);
    EXPECT_EQ(p.frame_texture, nullptr);
    int w = 0, h = 0;
    SDL_GetWindowSize(p.window, &w, &h);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
    EXPECT_EQ(p.window_w, 400);
    EXPECT_EQ(p.await_mouse_move, 1);
    ASSERT_EQ(velk_platform_reopen_video(&p, "reopen", 0), 1);
    EXPECT_EQ(p.gl_context, nullptr);
    EXPECT_NE(p.renderer, nullptr);
    EXPECT_NE(p.frame_texture, nullptr);
    SDL_GetWindowSize(p.window, &w, &h);
    EXPECT_EQ(w, 400);
    velk_test_close(&p);
}

} // namespace
