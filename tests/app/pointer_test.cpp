// The pointer over a frame's hit rectangles: a table of gestures (taps,
// drags past the 6-pixel slop, swipes, the wheel and the other buttons) and
// what each gives, and the rest after a confirming tap.
#include "app/pointer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/engine_run.h"
#include "app/keys.h"
#include "support/child.h"
#include "support/display.h"
#include "ui/hit.h"

namespace {

// The frame the gestures run over: three menu rows, a swipe area, a scroll
// button and a pad button.
void draw_frame()
{
    velk_hit_begin();
    velk_hit_begin();
    for (int row = 0; row < 3; row++)
        velk_hit_add(VELK_HIT_MENU, row, 50, 100 + 20 * row, 250, 120 + 20 * row);
    velk_hit_add(VELK_HIT_SWIPE, 0, 0, 200, 300, 240);
    velk_hit_add(VELK_HIT_SCROLL, 3, 400, 10, 440, 30);
    velk_hit_add(VELK_HIT_PAD, static_cast<int>(VELK_PAD_SELECT), 400, 50, 440, 70);
    velk_hit_begin();
}

struct ev {
    int x, y, clicks, releases, held, wheel;
};

struct total {
    std::uint32_t pressed = 0;
    int taps = 0, tap_kind = 0, tap_id = -1, drag = 0, wheel = 0, hover_kind = 0, hover_id = -1;
};

total run(velk_pointer *pt, const std::vector<ev> &events, int title = 0)
{
    total t;
    for (const ev &e : events) {
        velk_pointer_frame in{};
        in.x = e.x;
        in.y = e.y;
        in.inside = 1;
        in.clicks = e.clicks;
        in.releases = e.releases;
        in.held = e.held;
        in.wheel = e.wheel;
        in.ticks = 1;
        in.title = static_cast<std::uint8_t>(title);
        velk_pointer_result out;
        velk_pointer_step(pt, &in, &out);
        t.pressed |= out.pressed;
        t.drag += out.drag;
        t.wheel += out.wheel;
        t.hover_kind = out.hover_kind;
        t.hover_id = out.hover_id;
        if (out.tapped) {
            t.taps++;
            t.tap_kind = out.hover_kind;
            t.tap_id = out.hover_id;
        }
    }
    return t;
}

} // namespace

TEST(Pointer, GesturesOverTheHitRectangles)
{
    draw_frame();
    const struct row {
        const char *what;
        std::vector<ev> events;
        int title;
        std::uint32_t pressed;
        int taps, tap_kind, tap_id, drag, wheel;
    } rows[] = {
        {"a tap on a row", {{100, 130, 1, 0, 1, 0}, {103, 133, 0, 1, 0, 0}}, 0, 0, 1, VELK_HIT_MENU, 1, 0, 0},
        {"6 pixels of travel is still a tap",
         {{100, 101, 1, 0, 1, 0}, {106, 107, 0, 0, 1, 0}, {106, 107, 0, 1, 0, 0}}, 0, 0, 1, VELK_HIT_MENU, 0, 0, 0},
        {"7 pixels down drags, no tap",
         {{100, 101, 1, 0, 1, 0}, {100, 108, 0, 0, 1, 0}, {100, 118, 0, 0, 1, 0}, {100, 118, 0, 1, 0, 0}}, 0, 0, 0, 0,
         -1, 17, 0},
        {"7 pixels across drags too", {{100, 101, 1, 0, 1, 0}, {107, 101, 0, 0, 1, 0}, {107, 101, 0, 1, 0, 0}}, 0, 0, 0,
         0, -1, 0, 0},
        {"a swipe to the left is RIGHT, once a press",
         {{150, 220, 1, 0, 1, 0}, {126, 222, 0, 0, 1, 0}, {90, 222, 0, 0, 1, 0}, {200, 222, 0, 0, 1, 0},
          {200, 222, 0, 1, 0, 0}},
         0, VELK_PAD_RIGHT, 0, 0, -1, 2, 0},
        {"a swipe to the right is LEFT", {{150, 220, 1, 0, 1, 0}, {180, 225, 0, 0, 1, 0}, {180, 225, 0, 1, 0, 0}}, 0,
         VELK_PAD_LEFT, 0, 0, -1, 5, 0},
        {"23 pixels across is no swipe", {{150, 220, 1, 0, 1, 0}, {127, 220, 0, 0, 1, 0}, {127, 220, 0, 1, 0, 0}}, 0, 0,
         0, 0, -1, 0, 0},
        {"more down than across is no swipe", {{150, 205, 1, 0, 1, 0}, {120, 237, 0, 0, 1, 0}, {120, 237, 0, 1, 0, 0}},
         0, 0, 0, 0, -1, 32, 0},
        {"the wheel", {{10, 10, 0, 0, 0, 2}, {10, 10, 0, 0, 0, -1}}, 0, 0, 0, 0, -1, 0, -1},
        {"a tap on the scroll button adds its steps", {{420, 20, 1, 0, 1, 0}, {420, 20, 0, 1, 0, 0}}, 0, 0, 1,
         VELK_HIT_SCROLL, 3, 0, 3},
        {"a tap on a pad button presses its bits", {{420, 60, 1, 0, 1, 0}, {420, 60, 0, 1, 0, 0}}, 0, VELK_PAD_SELECT,
         1, VELK_HIT_PAD, static_cast<int>(VELK_PAD_SELECT), 0, 0},
        {"right is back, middle triangle", {{10, 10, 2, 2, 0, 0}, {10, 10, 4, 4, 0, 0}}, 0,
         VELK_PAD_CIRCLE | VELK_PAD_TRIANGLE, 0, 0, -1, 0, 0},
        {"a tap anywhere on the title is START", {{10, 10, 1, 0, 1, 0}, {10, 10, 0, 1, 0, 0}}, 1, VELK_PAD_START, 0, 0,
         -1, 0, 0},
        {"a press let go elsewhere after a drag is no tap",
         {{100, 110, 1, 0, 1, 0}, {100, 150, 0, 0, 1, 0}, {100, 150, 0, 1, 0, 0}}, 0, 0, 0, 0, -1, 40, 0},
    };
    for (const row &r : rows) {
        velk_pointer pt{};
        const total t = run(&pt, r.events, r.title);
        EXPECT_EQ(t.pressed, r.pressed) << r.what;
        EXPECT_EQ(t.taps, r.taps) << r.what;
        if (r.taps) {
            EXPECT_EQ(t.tap_kind, r.tap_kind) << r.what;
            EXPECT_EQ(t.tap_id, r.tap_id) << r.what;
        }
        EXPECT_EQ(t.drag, r.drag) << r.what;
        EXPECT_EQ(t.wheel, r.wheel) << r.what;
        EXPECT_EQ(pt.down, 0) << r.what;
    }
}

// Hover names the hit under the pointer; after a confirming tap, hover and
// taps rest for 8 ticks.
TEST(Pointer, HoverAndTheRestAfterATap)
{
    draw_frame();
    velk_pointer pt{};
    total t = run(&pt, {{100, 145, 0, 0, 0, 0}});
    EXPECT_EQ(t.hover_kind, VELK_HIT_MENU);
    EXPECT_EQ(t.hover_id, 2);
    t = run(&pt, {{100, 300, 0, 0, 0, 0}});
    EXPECT_EQ(t.hover_kind, 0);

    velk_pointer_cool(&pt);
    const std::vector<ev> tap = {{100, 130, 1, 0, 1, 0}, {100, 130, 0, 1, 0, 0}};
    t = run(&pt, tap);
    EXPECT_EQ(t.taps, 0) << "2 ticks into the rest";
    t = run(&pt, {{100, 130, 0, 0, 0, 0}, {100, 130, 0, 0, 0, 0}, {100, 130, 0, 0, 0, 0}, {100, 130, 0, 0, 0, 0}});
    EXPECT_EQ(t.hover_kind, 0) << "6 ticks into the rest";
    t = run(&pt, {{100, 130, 0, 0, 0, 0}, {100, 130, 0, 0, 0, 0}});
    EXPECT_EQ(t.hover_kind, 0) << "the eighth tick still rests";
    t = run(&pt, {{100, 130, 0, 0, 0, 0}});
    EXPECT_EQ(t.hover_kind, VELK_HIT_MENU) << "the rest is over";
    t = run(&pt, tap);
    EXPECT_EQ(t.taps, 1);
}

// In a window, a scripted touch on the standing title is START: the main
// menu opens. A touch given while nothing is on the title does not count
// twice (the menu stays).
TEST(Pointer, ATapOnTheTitleOpensTheMenuInAWindow)
{
    if (velk_test_display_missing())
        VELK_DISPLAY_ABSENT();
    velk_test_in_child([] {
        ASSERT_TRUE(pin_video_libraries());
        velk_temp_dir home, conf;
        const std::string settings = conf.path + "/settings.txt";
        const std::string text = "# rivombalatero settings\nbg_active 1\n";
        ASSERT_TRUE(velk_write_file(settings.c_str(), text.data(), text.size(), 1));
        const std::string script = std::string(SCREENS) + R"(
reach('title', 300)
wait(20)
touch(200, 150) wait(2)
lift() wait(2)
reach('menu', 200)
log('menu by touch')
wait(30)
expect(state().screen == 'menu', 'the menu stays')
quit()
)";
        std::string out, log;
        EXPECT_EQ(run_script(home, script, {"--frames", "2000", "--settings", settings}, &out, &log, false), 0)
            << out << log;
        EXPECT_NE(log.find("menu by touch"), std::string::npos) << log;
    });
}
