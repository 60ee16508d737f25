// The pointer over a frame's hit rectangles: a table of gestures (taps,
// drags past the 6-pixel slop, swipes, the wheel and the other buttons) and
// what each gives, and the rest after a confirming tap.
#include "app/pointer/pointer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/engine/engine_app.h"
#include "app/engine_run.h"
#include "app/options/option_pages.h"
#include "app/options/option_screen.h"
#include "app/play/play.h"
#include "fe/calibrate.h"
#include "fe/fe_bar.h"
#include "fe/fe_list.h"
#include "game/keys.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "script/auto.h"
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

// The select screen's zones (left side, list, right side by x), a slider
// and a swipe area that points at a row.
struct more_total {
    std::vector<int> slider_x;
    int slide_start = 0, slide_end = 0, taps = 0, drag = 0, side = 0, side_dir = 0, sides = 0, swipe_row = -1;
};

more_total run_more(const std::vector<ev> &events, int select, int prompt = 0)
{
    velk_hit_begin();
    velk_hit_add(VELK_HIT_SLIDER, 3, 300, 100, 400, 120);
    velk_hit_add(VELK_HIT_SWIPE, 5, 0, 200, 300, 240);
    velk_hit_begin();
    velk_pointer pt{};
    more_total t;
    for (const ev &e : events) {
        velk_pointer_frame in{};
        in.x = e.x;
        in.y = e.y;
        in.inside = 1;
        in.clicks = e.clicks;
        in.releases = e.releases;
        in.held = e.held;
        in.ticks = 1;
        in.select = static_cast<std::uint8_t>(select);
        in.zone = select ? (e.x < 100 ? 1 : e.x < 200 ? 2 : 3) : 0;
        in.prompt = static_cast<std::uint8_t>(prompt);
        velk_pointer_result out;
        velk_pointer_step(&pt, &in, &out);
        if (out.slider >= 0) {
            EXPECT_EQ(out.slider, 3);
            EXPECT_EQ(out.hover_kind, VELK_HIT_SLIDER);
            t.slider_x.push_back(out.slider_x);
        }
        t.slide_start += out.slide_start;
        t.slide_end += out.slide_end;
        t.taps += out.tapped;
        t.drag += out.drag;
        if (out.side) {
            t.sides++;
            t.side = out.side;
            t.side_dir = out.side_dir;
        }
        if (out.swipe_row >= 0)
            t.swipe_row = out.swipe_row;
    }
    return t;
}

TEST(Pointer, SlidersSelectSidesAndSwipeRows)
{
    // A press on a slider drags it to the release: no scroll, no tap.
    more_total t = run_more({{310, 110, 1, 0, 1, 0}, {350, 130, 0, 0, 1, 0}, {380, 160, 0, 0, 1, 0},
                             {390, 160, 0, 1, 0, 0}},
                            0);
    EXPECT_EQ(t.slider_x, (std::vector<int>{310, 350, 380, 390}));
    EXPECT_EQ(t.slide_start, 1);
    EXPECT_EQ(t.slide_end, 1);
    EXPECT_EQ(t.drag, 0);
    EXPECT_EQ(t.taps, 0);
    // A slider only pressed and let go still ends its drag, and is no tap.
    t = run_more({{310, 110, 1, 0, 1, 0}, {310, 110, 0, 1, 0, 0}}, 0);
    EXPECT_EQ(t.slide_end, 1);
    EXPECT_EQ(t.taps, 0);

    const struct {
        const char *what;
        std::vector<ev> events;
        int prompt, side, side_dir, sides, drag;
    } SELECT[] = {
        {"the left side swiped to the left", {{50, 50, 1, 0, 1, 0}, {26, 55, 0, 0, 1, 0}, {0, 55, 0, 0, 1, 0}}, 0, 1,
         1, 1, 0},
        {"the right side swiped to the right, once", {{250, 50, 1, 0, 1, 0}, {280, 50, 0, 0, 1, 0},
                                                        {220, 50, 0, 0, 1, 0}, {300, 50, 0, 0, 1, 0}},
         0, 2, -1, 1, 0},
        {"23 pixels do not swipe", {{50, 50, 1, 0, 1, 0}, {27, 50, 0, 0, 1, 0}}, 0, 0, 0, 0, 0},
        {"more down than across does not swipe", {{50, 50, 1, 0, 1, 0}, {20, 90, 0, 0, 1, 0}}, 0, 0, 0, 0, 0},
        {"not under a prompt", {{50, 50, 1, 0, 1, 0}, {10, 50, 0, 0, 1, 0}}, 1, 0, 0, 0, 0},
        {"a drag on the list scrolls", {{150, 50, 1, 0, 1, 0}, {150, 70, 0, 0, 1, 0}}, 0, 0, 0, 0, 20},
        {"a drag on a side does not", {{50, 50, 1, 0, 1, 0}, {50, 70, 0, 0, 1, 0}}, 0, 0, 0, 0, 0},
    };
    for (const auto &c : SELECT) {
        t = run_more(c.events, 1, c.prompt);
        EXPECT_EQ(t.side, c.side) << c.what;
        EXPECT_EQ(t.side_dir, c.side_dir) << c.what;
        EXPECT_EQ(t.sides, c.sides) << c.what;
        EXPECT_EQ(t.drag, c.drag) << c.what;
    }

    // A swipe area with an id points at its row.
    t = run_more({{150, 220, 1, 0, 1, 0}, {120, 222, 0, 0, 1, 0}}, 0);
    EXPECT_EQ(t.swipe_row, 4);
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

// A scripted touch on the standing title is START, headless as in a
// window: the main menu opens. A touch given while nothing is on the title
// does not count twice (the menu stays).
class PointerRun : public ScriptedTouches {};
VELK_SCRIPTED_TOUCHES(PointerRun);

TEST_P(PointerRun, ATapOnTheTitleOpensTheMenu)
{
    in_child_both_ways([](bool headless) {
        velk_temp_dir home, conf;
        const std::string settings = background_settings(conf.path);
        ASSERT_FALSE(settings.empty());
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
        EXPECT_EQ(run_script(home, script, {"--frames", "2000", "--settings", settings}, &out, &log, headless), 0)
            << out << log;
        EXPECT_NE(log.find("menu by touch"), std::string::npos) << log;
    });
}

namespace {

// The engine's pointer over a drawn frame: the platform record's pointer
// at (x, y) with its left button pressed, or released after a press.
struct engine_pointer {
    velk_app app{};
    velk_platform plat{};
    engine_pointer()
    {
        app.platform = &plat;
        app.gfx = velk_gfx_create(320, 240);
        g_play = velk_play{};
        g_play.app = &app;
        velk_play_pointer_reset();
    }
    ~engine_pointer()
    {
        velk_gfx_destroy(app.gfx);
        g_play = velk_play{};
    }
    // A tap at (x, y): moved onto it, pressed, let go. The pad bits each
    // frame gave.
    std::uint32_t tap(int x, int y, int menus = 1)
    {
        std::uint32_t all = 0;
        const int frames[3][3] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 0}}; // clicks, releases, held
        for (const auto &f : frames) {
            plat.pointer_x = x, plat.pointer_y = y;
            plat.pointer_inside = 1;
            plat.pointer_moved = f[0] == 0 && f[1] == 0;
            plat.mouse_clicks = f[0], plat.mouse_releases = f[1], plat.mouse_down = f[2];
            std::uint32_t pressed = 0;
            velk_play_pointer(&app, menus, &pressed, 1, nullptr);
            all |= pressed;
        }
        return all;
    }
};

} // namespace

// Taps and hovers on the screens beside the front end's menus: the saves
// screen's rows, a prompt's entries, the practice result's choice, the
// costume, the credits.
TEST(Pointer, HitsActOnTheirScreens)
{
    const int slots_rows = 6;
    {
        engine_pointer e;
        g_play.front_end = 1;
        velk_slot_screen_open(&g_play.saves, nullptr);
        velk_hit_begin();
        for (int r = 0; r < slots_rows; r++)
            velk_hit_add(VELK_HIT_LIST, r, 40, 40 + 20 * r, 280, 60 + 20 * r);
        velk_hit_begin();
        EXPECT_EQ(e.tap(100, 105), VELK_PAD_CROSS);
        EXPECT_EQ(g_play.saves.cursor, 3);
        EXPECT_EQ(e.tap(100, 65), 0u) << "the tap's rest";
    }
    {
        engine_pointer e;
        g_play.pause.open = 1;
        g_play.pause.cursor = 0;
        velk_hit_begin();
        for (int k = 0; k < 3; k++)
            velk_hit_add(VELK_HIT_PAUSE, k, 100, 100 + 20 * k, 220, 120 + 20 * k);
        velk_hit_begin();
        EXPECT_EQ(e.tap(150, 145), VELK_PAD_CROSS);
        EXPECT_EQ(g_play.pause.cursor, 2);
    }
    {
        engine_pointer e;
        g_play.practice = 3;
        velk_hit_begin();
        velk_hit_add(VELK_HIT_CHOICE, VELK_PAD_LEFT, 0, 200, 160, 240);
        velk_hit_add(VELK_HIT_CHOICE, VELK_PAD_RIGHT, 160, 200, 320, 240);
        velk_hit_begin();
        EXPECT_EQ(e.tap(200, 220), VELK_PAD_CROSS);
        EXPECT_EQ(g_play.practice_row, 1);
    }
    {
        engine_pointer e;
        g_play.front_end = 1;
        g_play.fe.screen = VELK_FE_SELECT;
        g_play.fe.sel_intro.phase = 4; // the select stands
        const int costume = g_play.fe.costume;
        velk_hit_begin();
        velk_hit_add(VELK_HIT_COSTUME, 0, 10, 10, 40, 40);
        velk_hit_begin();
        EXPECT_EQ(e.tap(20, 20), 0u);
        EXPECT_NE(g_play.fe.costume, costume);
    }
    {
        // The calibration screen over its page: its rows are pointed at
        // and confirmed, its slider moves the delay.
        engine_pointer e;
        g_play.front_end = 1;
        velk_calibrate *cal = velk_option_screen_calibration();
        *cal = velk_calibrate{};
        cal->open = 1;
        velk_hit_begin();
        for (int r = 0; r < 3; r++)
            velk_hit_add(VELK_HIT_LIST, r, 40, 40 + 20 * r, 280, 60 + 20 * r);
        velk_hit_begin();
        EXPECT_EQ(e.tap(100, 85), VELK_PAD_CROSS);
        EXPECT_EQ(cal->row, VELK_CALIBRATE_DISCARD);
        velk_fe_list_sliders_clear();
        velk_fe_list_slider_set(0, 100, 100, 40, 60);
        velk_hit_begin();
        velk_hit_add(VELK_HIT_SLIDER, 0, 100, 40, 200, 60);
        velk_hit_begin();
        const int before = cal->delay;
        e.tap(190, 50);
        EXPECT_EQ(cal->row, VELK_CALIBRATE_DELAY);
        EXPECT_GT(cal->delay, before);
        velk_fe_list_sliders_clear();
        cal->open = 0;
    }
    {
        engine_pointer e;
        e.app.credits_on = 1;
        EXPECT_EQ(e.tap(20, 20, 0), VELK_PAD_START);
    }
    {
        // No menus up, no credits: the pointer does nothing.
        engine_pointer e;
        velk_hit_begin();
        velk_hit_add(VELK_HIT_PAD, VELK_PAD_SELECT, 0, 0, 320, 240);
        velk_hit_begin();
        EXPECT_EQ(e.tap(20, 20, 0), 0u);
    }
}

// A list scrolled so that its bottom row is only partly in view: resting the
// pointer on that row points at nothing (pointing would scroll the list
// under the pointer, and the click would land on the row that came there);
// a tap on it takes it. A press on a row that moved away before the release
// (the list scrolled under a still pointer) is no tap on the row that came.
TEST(Pointer, ARowPartlyInViewAndAListThatMovesUnderThePointer)
{
    engine_pointer e;
    g_play.front_end = 1;
    velk_slot_screen_open(&g_play.saves, nullptr);
    const auto rows = [](int first_y) {
        velk_hit_begin();
        velk_hit_set_clip_y(40, 150); // the list's band: row 5 (140..160) is cut
        for (int r = 0; r < 6; r++)
            velk_hit_add(VELK_HIT_LIST, r, 40, first_y + 20 * r, 280, first_y + 20 + 20 * r);
        velk_hit_set_clip_y(0, 0);
        velk_hit_begin();
    };
    auto frame = [&](int x, int y, int clicks, int releases, int held, int moved) {
        e.plat.pointer_x = x, e.plat.pointer_y = y;
        e.plat.pointer_inside = 1;
        e.plat.pointer_moved = static_cast<std::uint8_t>(moved);
        e.plat.mouse_clicks = clicks, e.plat.mouse_releases = releases, e.plat.mouse_down = held;
        std::uint32_t pressed = 0;
        velk_play_pointer(&e.app, 1, &pressed, 1, nullptr);
        return pressed;
    };
    rows(40);
    g_play.saves.cursor = 0;
    frame(100, 145, 0, 0, 0, 1);
    EXPECT_EQ(g_play.saves.cursor, 0) << "resting on the row cut by the band";
    frame(100, 105, 0, 0, 0, 1);
    EXPECT_EQ(g_play.saves.cursor, 3) << "resting on a whole row";
    // Pressed on row 3; the list scrolls a row before the release.
    EXPECT_EQ(frame(100, 105, 1, 0, 1, 0), 0u);
    rows(20);
    EXPECT_EQ(frame(100, 105, 0, 1, 0, 0), 0u) << "the click went to the row that came under the pointer";
    // A press and release on the cut row: a tap on it.
    rows(40);
    frame(100, 145, 0, 0, 0, 1);
    EXPECT_EQ(frame(100, 145, 1, 0, 1, 0) | frame(100, 145, 0, 1, 0, 0), VELK_PAD_CROSS);
    EXPECT_EQ(g_play.saves.cursor, 5);
}

// The automation's touch items: the bar's buttons, then the list's sliders.
TEST(Pointer, TouchItemsNameTheSliders)
{
    velk_fe_list_sliders_clear();
    velk_fe_list_slider_set(2, 100, 80, 50, 60);
    velk_fe_list_slider_set(5, 100, 80, 90, 100);
    velk_auto_touch_item items[16];
    const int n = velk_play_touch_items(items, 16);
    int sliders = 0;
    for (int i = 0; i < n; i++)
        if (std::string(items[i].name) == "slider") {
            EXPECT_EQ(items[i].x, 100);
            EXPECT_EQ(items[i].w, 80);
            EXPECT_EQ(items[i].h, 10);
            EXPECT_EQ(items[i].y, sliders ? 90 : 50);
            sliders++;
        }
    EXPECT_EQ(sliders, 2);
    EXPECT_EQ(velk_play_touch_items(items, 1), n > 0 ? 1 : 0);
}

namespace {

bool mouse_keys(const velk_key_bits &k)
{
    for (int code = VELK_KEY_MOUSE_L; code <= VELK_KEY_MOUSE8; code++)
        if (velk_key_bits_test(&k, code))
            return true;
    return false;
}

velk_key_bits all_mouse_keys()
{
    velk_key_bits k{};
    for (int code = VELK_KEY_MOUSE_L; code <= VELK_KEY_MOUSE8; code++)
        velk_key_bits_set(&k, code, true);
    velk_key_bits_set(&k, 'q', true);
    return k;
}

} // namespace

// A page waiting for a key and a press: left of the tab band or on the bar's
// back button cancels the capture; beside the band or on the bar the mouse
// buttons are not taken as the key; inside the band they are. The page holds
// the pointer while it captures and, after the capture ended, until the
// pointer is let go.
TEST(Pointer, KeyCaptureAndThePress)
{
    velk_fe_set_list_area(100, 300);
    const velk_bar_button bar[2] = {{"confirm", 150, 220, 60, 20}, {"back", 400, 220, 60, 20}};
    struct press_case {
        int x, y;
        bool cancelled, mouse_kept;
    };
    const press_case cases[] = {
        {150, 100, false, true},  // inside the band: the click is the key
        {50, 100, true, false},   // before the band
        {350, 100, false, false}, // after it
        {420, 230, true, false},  // the bar's back button
        {170, 230, false, false}, // another bar button over the band
    };
    auto page = std::make_unique<velk_option_page>();
    for (const press_case &c : cases) {
        *page = velk_option_page{};
        page->open = 1;
        page->capture = 3;
        velk_key_bits keys = all_mouse_keys();
        EXPECT_EQ(velk_pointer_page_capture(page.get(), c.x, c.y, 1, 1, bar, 2, &keys), 1) << c.x;
        EXPECT_EQ(page->capture < 0, c.cancelled) << c.x;
        EXPECT_EQ(page->cue != 0, c.cancelled) << c.x;
        EXPECT_EQ(mouse_keys(keys), c.mouse_kept) << c.x;
        EXPECT_TRUE(velk_key_bits_test(&keys, 'q')) << "keys other than the mouse's stay";
    }

    // After a cancel the pointer stays the page's while busy, once more when
    // let go, then is free.
    *page = velk_option_page{};
    page->open = 1;
    page->capture = 3;
    velk_key_bits keys = all_mouse_keys();
    EXPECT_EQ(velk_pointer_page_capture(page.get(), 50, 100, 1, 1, bar, 2, &keys), 1);
    EXPECT_EQ(velk_pointer_page_capture(page.get(), 50, 100, 0, 1, bar, 2, &keys), 1);
    EXPECT_EQ(velk_pointer_page_capture(page.get(), 50, 100, 0, 0, bar, 2, &keys), 1);
    EXPECT_EQ(velk_pointer_page_capture(page.get(), 50, 100, 0, 0, bar, 2, &keys), 0);

    // No capture: a press anywhere leaves the page and the keys alone.
    keys = all_mouse_keys();
    EXPECT_EQ(velk_pointer_page_capture(page.get(), 50, 100, 1, 1, bar, 2, &keys), 0);
    EXPECT_TRUE(mouse_keys(keys));
    EXPECT_EQ(page->capture, -1);
    EXPECT_EQ(velk_pointer_page_capture(nullptr, 50, 100, 1, 1, bar, 2, &keys), 0);
    velk_fe_set_list_area(0, 0);
}

// The selection's cursor between the pointer and the buttons: hovering a
// choosable hit shows it and gives the pointer the selection; resting
// elsewhere hides it (a mouse, not a touch, not while pressed or after a
// confirming tap); a button press shows it again, and while it was hidden
// the first CROSS or CIRCLE outside the title only shows it.
TEST(Pointer, TheCursorBetweenPointerAndButtons)
{
    velk_pointer pt{};
    velk_pointer_result over_row{}, over_pad{}, over_nothing{};
    over_row.hover_kind = VELK_HIT_MENU;
    over_pad.hover_kind = VELK_HIT_PAD;
    auto reset = [] {
        velk_hit_set_cursor_hidden(0);
        velk_hit_set_pointer_owns(0);
    };

    reset();
    velk_pointer_hover_cursor(&pt, &over_nothing, 1, 0);
    EXPECT_EQ(velk_hit_cursor_hidden(), 0) << "the pointer owns nothing yet";
    velk_pointer_hover_cursor(&pt, &over_row, 1, 0);
    EXPECT_EQ(velk_hit_pointer_owns(), 1);
    struct rest_case {
        const velk_pointer_result *out;
        int resting, touch, cool;
        int hidden;
    };
    const rest_case rests[] = {
        {&over_nothing, 1, 0, 0, 1}, {&over_pad, 1, 0, 0, 1},  {&over_nothing, 0, 0, 0, 0},
        {&over_nothing, 1, 1, 0, 0}, {&over_nothing, 1, 0, 5, 0},
    };
    for (const rest_case &c : rests) {
        reset();
        velk_hit_set_pointer_owns(1);
        pt.cool = c.cool;
        velk_pointer_hover_cursor(&pt, c.out, c.resting, c.touch);
        EXPECT_EQ(velk_hit_cursor_hidden(), c.hidden) << c.out->hover_kind << " " << c.resting << c.touch << c.cool;
    }
    pt.cool = 0;
    velk_hit_set_cursor_hidden(1);
    velk_pointer_hover_cursor(&pt, &over_row, 1, 0);
    EXPECT_EQ(velk_hit_cursor_hidden(), 0) << "a row under the pointer shows it";

    struct button_case {
        std::uint32_t pressed;
        int title;
        std::uint32_t kept;
    };
    const button_case buttons[] = {
        {VELK_PAD_CROSS, 0, 0},
        {VELK_PAD_CIRCLE | VELK_PAD_DOWN, 0, VELK_PAD_DOWN},
        {VELK_PAD_CROSS, 1, VELK_PAD_CROSS},
        {VELK_PAD_START, 0, VELK_PAD_START},
    };
    for (const button_case &c : buttons) {
        reset();
        velk_hit_set_cursor_hidden(1);
        velk_hit_set_pointer_owns(1);
        std::uint32_t pressed = c.pressed;
        velk_pointer_buttons_win(&pressed, c.title);
        EXPECT_EQ(pressed, c.kept) << c.pressed;
        EXPECT_EQ(velk_hit_cursor_hidden(), 0);
        EXPECT_EQ(velk_hit_pointer_owns(), 0);
        pressed = c.pressed;
        velk_pointer_buttons_win(&pressed, c.title);
        EXPECT_EQ(pressed, c.pressed) << "the second press counts";
    }
    reset();
}

// The engine's pointer: a key press idles a mouse pointer and a hidden
// cursor's first CROSS is dropped; a press held on the bar's back button of
// the versus screen holds back until let go; the mouse's look and cursor
// follow the free camera and the screens.
TEST(Pointer, EngineButtonsBackHoldAndCursor)
{
    {
        engine_pointer e;
        g_play.front_end = 1;
        g_play.fe.screen = VELK_FE_MENU;
        velk_hit_set_cursor_hidden(1);
        e.plat.pointer_inside = 1;
        std::uint32_t pressed = VELK_PAD_CROSS;
        velk_play_pointer(&e.app, 1, &pressed, 1, nullptr);
        EXPECT_EQ(pressed, 0u);
        EXPECT_EQ(e.plat.pointer_idle, 1);
        EXPECT_EQ(e.plat.pointer_inside, 0);
        EXPECT_EQ(velk_hit_cursor_hidden(), 0);
    }
    {
        engine_pointer e;
        g_play.front_end = 1;
        g_play.fe.screen = VELK_FE_VERSUS;
        velk_hit_begin();
        velk_hit_add_bar(VELK_PAD_CIRCLE, 200, 210, 260, 230);
        velk_hit_add_bar(VELK_PAD_CROSS, 100, 210, 160, 230);
        velk_hit_begin();
        struct step {
            int x, clicks, releases, held;
            int back;
        };
        const step steps[] = {{220, 1, 0, 1, 1}, {225, 0, 0, 1, 1}, {225, 0, 1, 0, 0}, {120, 1, 0, 1, 0}, {120, 0, 1, 0, 0}};
        for (const step &s : steps) {
            e.plat.pointer_x = s.x, e.plat.pointer_y = 220;
            e.plat.pointer_inside = 1;
            e.plat.mouse_clicks = s.clicks, e.plat.mouse_releases = s.releases, e.plat.mouse_down = s.held;
            std::uint32_t pressed = 0;
            velk_play_pointer(&e.app, 1, &pressed, 1, nullptr);
            EXPECT_EQ(g_play.fe.back_touch, s.back) << s.x << " " << s.clicks << s.releases << s.held;
        }
    }
    {
        engine_pointer e;
        struct show_case {
            int front_end, menus, freecam, idle, headless;
            int look, shown;
        };
        const show_case cases[] = {
            {1, 1, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 1},
            {0, 0, 1, 0, 0, 1, 0}, {1, 1, 1, 0, 1, 0, 1}, {1, 1, 0, 1, 0, 0, 0},
        };
        for (const show_case &c : cases) {
            g_play.front_end = static_cast<std::uint8_t>(c.front_end);
            e.app.freecam = static_cast<std::uint8_t>(c.freecam);
            e.app.headless = static_cast<std::uint8_t>(c.headless);
            e.plat.pointer_idle = static_cast<std::uint8_t>(c.idle);
            EXPECT_EQ(velk_app_pointer_show(&e.app, c.menus), c.shown) << &c - cases;
            EXPECT_EQ(e.plat.mouse_look, c.look) << &c - cases;
        }
    }
    velk_hit_set_cursor_hidden(0);
    velk_hit_set_pointer_owns(0);
}
