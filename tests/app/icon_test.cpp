// The window icon: the save icon read from a boot executable's memory-card
// header (frames, transparency, broken headers), whole-pixel and smooth
// scaling, the built-in icon's shape, and the sample disc's icon on the
// engine's window.
#include "app/engine/icon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/engine_run.h"
#include "extract/assets.h"
#include "sampledisc/design_icon.h"
#include "support/child.h"
#include "support/temp_dir.h"
// The X server's headers last: their macros (None, Status, ...) would clash.
#include "platform/screen.h"
#include "app/own_window.h"

namespace {

const std::size_t HEADER_AT = 0x80055044 - 0x80010000 + 0x800;

std::vector<unsigned char> read_bytes(const std::string &path)
{
    const std::string s = velk_test_read(path);
    return {s.begin(), s.end()};
}

// A copy of the sample disc whose boot executable carries `header` at the
// save header's place (cut to `keep` bytes of the file when keep > 0).
struct icon_disc {
    velk_temp_dir dir;
    std::string exe;
    icon_disc(const std::vector<unsigned char> &header, std::size_t keep = 0)
    {
        EXPECT_EQ(0, system(("cp -r '" VELK_SAMPLEDISC_DIR "/rivombalatero-sample/.' '" + dir.path + "'").c_str()));
        exe = dir.path + "/PALX_731.46";
        std::vector<unsigned char> b = read_bytes(exe);
        if (b.size() < HEADER_AT + header.size())
            b.resize(HEADER_AT + header.size());
        std::copy(header.begin(), header.end(), b.begin() + static_cast<long>(HEADER_AT));
        if (keep)
            b.resize(keep);
        FILE *f = fopen(exe.c_str(), "wb");
        fwrite(b.data(), 1, b.size(), f);
        fclose(f);
    }
};

// A header with `frames` frames: palette entry 0 of colour `c0`, entry 1
// red, entry 2 black (colour 0); frame 0's pixel 0 index 0, pixel 1 index 2,
// pixel 2 index 1.
std::vector<unsigned char> header(int flag, int frames, int c0)
{
    std::vector<unsigned char> h(128 + 128 * static_cast<std::size_t>(frames), 0);
    h[0] = 'S';
    h[1] = 'C';
    h[2] = static_cast<unsigned char>(flag);
    h[96] = static_cast<unsigned char>(c0);
    h[97] = static_cast<unsigned char>(c0 >> 8);
    h[98] = 0x1f; // entry 1: red 31
    h[128] = 0x20; // pixel 0 index 0, pixel 1 index 2
    h[129] = 0x01; // pixel 2 index 1
    return h;
}

const unsigned char *px(const velk_icon_image &im, int x, int y)
{
    return im.pixels + 4 * (y * im.width + x);
}

} // namespace

TEST(Icon, SaveIconFromTheExecutable)
{
    {
        icon_disc d(header(0x11, 1, 0));
        velk_assets *store = velk_assets_open(d.dir.path.c_str());
        ASSERT_NE(store, nullptr);
        velk_icon_image im;
        ASSERT_EQ(velk_icon_save_frame(store, 0, &im), 1);
        ASSERT_EQ(im.width, 16);
        EXPECT_EQ(px(im, 0, 0)[3], 0); // index 0 of colour 0: transparent
        EXPECT_EQ(px(im, 1, 0)[3], 255); // another index of colour 0: opaque black
        EXPECT_EQ(px(im, 1, 0)[0], 0);
        EXPECT_EQ(px(im, 2, 0)[0], 255); // 31 widened to 8 bits
        velk_icon_free(&im);
        EXPECT_EQ(velk_icon_save_frame(store, 1, &im), 0); // only one frame
        EXPECT_EQ(im.pixels, nullptr);
        velk_icon_image win;
        ASSERT_EQ(velk_icon_window(store, 64, &win), 1);
        EXPECT_EQ(px(win, 8, 0)[0], 255); // source pixel 2 as a 4 x 4 block
        EXPECT_EQ(px(win, 11, 3)[0], 255);
        EXPECT_EQ(px(win, 12, 0)[3], 0);
        velk_icon_free(&win);
        velk_assets_close(store);
    }
    {
        icon_disc d(header(0x11, 1, 0x7fff)); // entry 0 with a colour: opaque
        velk_assets *store = velk_assets_open(d.dir.path.c_str());
        velk_icon_image im;
        ASSERT_EQ(velk_icon_save_frame(store, 0, &im), 1);
        EXPECT_EQ(px(im, 0, 0)[3], 255);
        EXPECT_EQ(px(im, 0, 0)[0], 255);
        velk_icon_free(&im);
        velk_assets_close(store);
    }
    // Broken headers: four frames, and a file that ends inside the frames.
    for (int broken = 0; broken < 2; broken++) {
        icon_disc d(header(broken ? 0x12 : 0x14, broken ? 1 : 4, 0), broken ? HEADER_AT + 200 : 0);
        velk_assets *store = velk_assets_open(d.dir.path.c_str());
        velk_icon_image im;
        EXPECT_EQ(velk_icon_save_frame(store, 0, &im), 0) << broken;
        velk_icon_image win, builtin;
        ASSERT_EQ(velk_icon_window(store, 64, &win), 1);
        ASSERT_EQ(velk_icon_builtin(0, 64, 64, &builtin), 1);
        EXPECT_EQ(0, memcmp(win.pixels, builtin.pixels, 64 * 64 * 4)); // the built-in one stands in
        velk_icon_free(&win);
        velk_icon_free(&builtin);
        velk_assets_close(store);
    }
}

TEST(Icon, Scaling)
{
    velk_icon_image src;
    ASSERT_EQ(velk_icon_builtin(1, 16, 16, &src), 1);
    for (int i = 0; i < 256; i++) { // a checker of opaque white and transparent
        unsigned char *p = src.pixels + 4 * i;
        const bool on = ((i % 16) + (i / 16)) % 2 == 0;
        p[0] = p[1] = p[2] = on ? 255 : 0;
        p[3] = on ? 255 : 0;
    }
    struct row {
        int size, integer, keep;
        int block, margin;
    };
    const row rows[] = {{64, 1, 1, 4, 0}, {40, 1, 1, 2, 4}};
    for (const row &r : rows) {
        velk_icon_image out;
        ASSERT_EQ(velk_icon_render_wh(&src, r.size, r.size, r.integer, r.keep, &out, 1.0f), 1);
        for (int y = 0; y < r.size; y++)
            for (int x = 0; x < r.size; x++) {
                const int sx = x - r.margin, sy = y - r.margin;
                const bool inside = sx >= 0 && sy >= 0 && sx < 16 * r.block && sy < 16 * r.block;
                const bool on = inside && ((sx / r.block) + (sy / r.block)) % 2 == 0;
                ASSERT_EQ(px(out, x, y)[3], on ? 255 : 0) << r.size << " " << x << "," << y;
            }
        velk_icon_free(&out);
    }
    // Smooth enlarging over black: opaque everywhere, greys between squares.
    velk_icon_image out;
    ASSERT_EQ(velk_icon_render_wh(&src, 40, 40, 0, 0, &out, 1.0f), 1);
    EXPECT_EQ(px(out, 0, 0)[3], 255);
    EXPECT_EQ(px(out, 20, 20)[3], 255);
    int greys = 0;
    for (int i = 0; i < 40 * 40; i++)
        greys += out.pixels[4 * i] > 0 && out.pixels[4 * i] < 255;
    EXPECT_GT(greys, 100);
    velk_icon_free(&out);
    velk_icon_free(&src);
}

TEST(Icon, BuiltIn)
{
    velk_icon_image im;
    ASSERT_EQ(velk_icon_builtin(0, 64, 64, &im), 1);
    EXPECT_EQ(px(im, 0, 0)[3], 0); // rounded corners
    EXPECT_EQ(px(im, 63, 63)[3], 0);
    EXPECT_EQ(px(im, 32, 2)[3], 255); // the square's edge
    EXPECT_EQ(px(im, 32, 12)[3], 255); // the disc
    const unsigned char *hole = px(im, 26, 32);
    EXPECT_EQ(hole[0], 15);
    EXPECT_EQ(hole[1], 5);
    EXPECT_EQ(hole[2], 36);
    const unsigned char *play = px(im, 31, 32);
    EXPECT_EQ(play[0], 255);
    EXPECT_EQ(play[1], 211);
    EXPECT_EQ(play[2], 77);
    velk_icon_free(&im);
    ASSERT_EQ(velk_icon_builtin(2, 64, 64, &im), 1);
    EXPECT_EQ(px(im, 2, 32)[3], 0); // the disc alone
    velk_icon_free(&im);
}

// A window run on the sample disc: once the game data is open, the icon the
// X server holds for the engine's window (_NET_WM_ICON: width, height, ARGB
// words) is the disc's save icon, frame 0, four pixels a pixel, with its
// transparent corners. The icon is given before the first frame: two
// seconds of the front end leave the watcher time to read it.
TEST(Icon, TheWindowCarriesTheDiscsSaveIcon)
{
    VELK_NEED_DISPLAY();
    velk_test_in_child([] {
        ASSERT_TRUE(XInitThreads());
        g_other_errors = XSetErrorHandler(finder_errors);
        ASSERT_TRUE(pin_video_libraries());
        std::vector<unsigned long> meant(64 * 64);
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) {
                const int e = sd_save_icon_index(0, x / 4, y / 4);
                const unsigned c = sd_save_icon_colour(e);
                auto widen = [](unsigned v) { return (v << 3) | (v >> 2); };
                meant[static_cast<std::size_t>(y) * 64 + x] =
                    e == 0 && c == 0 ? 0
                                     : 0xFF000000ul | widen(c & 31) << 16 | widen((c >> 5) & 31) << 8 | widen(c >> 10);
            }
        velk_temp_dir home, conf;
        const std::string settings = background_settings(conf.path, "show_logos 0\nshow_intro 0\n");
        ASSERT_FALSE(settings.empty());
        std::atomic<bool> running{true};
        std::vector<unsigned long> seen;
        std::thread watcher([&] {
            Display *dpy = g_finder = XOpenDisplay(nullptr);
            if (!dpy)
                return;
            const Atom icon_atom = XInternAtom(dpy, "_NET_WM_ICON", False);
            while (running && seen != meant) {
                const ::Window xw = own_window(dpy);
                Atom type;
                int format;
                unsigned long items = 0, after = 0;
                unsigned char *data = nullptr;
                if (xw && XGetWindowProperty(dpy, xw, icon_atom, 0, 2 + 64 * 64, False, XA_CARDINAL, &type, &format,
                                             &items, &after, &data) == Success && data && format == 32 &&
                    items == 2 + 64 * 64) {
                    const unsigned long *w = reinterpret_cast<const unsigned long *>(data);
                    if (w[0] == 64 && w[1] == 64)
                        seen.assign(w + 2, w + 2 + 64 * 64);
                }
                if (data)
                    XFree(data);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            XCloseDisplay(dpy);
        });
        std::string out, log;
        const int status = run_script(home, "wait(120)\nquit()\n", {"--settings", settings}, &out,
                                      &log, false);
        running = false;
        watcher.join();
        EXPECT_EQ(status, 0) << out << log;
        ASSERT_EQ(seen.size(), meant.size()) << "the window never carried a 64 x 64 icon";
        int differ = 0;
        for (std::size_t i = 0; i < seen.size(); i++)
            differ += (seen[i] & 0xFFFFFFFFul) != meant[i];
        EXPECT_EQ(differ, 0) << "pixels of the window's icon that are not the disc's save icon";
    });
}
