// The touch pad in the running game: fingers over a battle's pad become
// player 1's buttons (the first touch only shows the pad, the pause item is
// START in a running round, the confirm layout in menus), the pad's space
// on the software picture and on a GPU layer, the gesture exclusion, the
// log, and the layout editor: a block dragged, kept in the settings and
// read back from settings.txt.
#include "app/pointer/touch_play.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "app/engine/engine_app.h"
#include "app/engine_run.h"
#include "app/options/settings.h"
#include "app/options/settings_file.h"
#include "app/play/play.h"
#include "app/pointer/pointer.h"
#include "fe/fe_sample.h"
#include "game/content.h"
#include "game/keys.h"
#include "platform/platform.h"
#include "script/auto.h"
#include "support/child.h"
#include "support/display.h"
#include "support/env_scope.h"
#include "support/golden.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"
#include "ui/padicons.h"
#include "ui/touch.h"
#include "util/log.h"

namespace {

struct finger {
    std::uint64_t id;
    int x, y;
    bool fresh = false, lifted = false;
};

// A run of touch steps over one settings record and one frame shape.
struct pad_run {
    velk_touch_play t{};
    velk_settings *s = velk_settings_create();
    velk_touch_frame in{};
    std::vector<velk_touch> list;
    std::uint32_t pressed = 0, held = 0;

    pad_run()
    {
        velk_content_set_engine_scripts(VELK_SOURCE_DIR "/scripts");
        velk_touch_overlay_set_blocks(nullptr);
        in.draw_w = in.frame_w = 320;
        in.draw_h = in.frame_h = 240;
        in.touch_device = 1;
        in.context = 2;
        in.screen = "battle";
    }
    ~pad_run() { velk_settings_destroy(s); }
    pad_run(const pad_run &) = delete;
    pad_run &operator=(const pad_run &) = delete;

    // A GPU layer over a drawable of w x h pixels with the picture at
    // (px, py, pw, ph); phone for a handset.
    void layer(int w, int h, int px, int py, int pw, int ph, bool phone = false)
    {
        in.layer = 1;
        in.drawable_w = in.window_w = w;
        in.drawable_h = in.window_h = h;
        in.pic_x = px, in.pic_y = py, in.pic_w = pw, in.pic_h = ph;
        in.phone = phone;
    }

    // One step with these fingers (frame pixels) and keys' buttons.
    void step(const std::vector<finger> &fingers, std::uint32_t keys_pressed = 0, std::uint32_t keys_held = 0)
    {
        list.clear();
        in.touched = 0;
        for (const finger &f : fingers) {
            velk_touch v{};
            v.id = f.id;
            v.x = f.x, v.y = f.y;
            v.down = !f.lifted;
            v.is_new = f.fresh;
            v.lifted = f.lifted;
            in.touched = in.touched || f.fresh;
            list.push_back(v);
        }
        in.fingers = list.data();
        in.finger_count = static_cast<int>(list.size());
        pressed = keys_pressed;
        held = keys_held;
        velk_touch_play_step(&t, &in, s, &pressed, &held);
        in.edit_request = 0;
    }

    // The centre of the first laid-out item with this code, in frame pixels
    // (the software picture: drawing and frame are the same size here).
    finger on(std::uint64_t id, int code, bool fresh)
    {
        velk_touch_item items[VELK_TOUCH_ITEMS];
        const int n = velk_touch_overlay_layout_xs(t.pad.mode, t.pad.pause, t.space_w, t.space_h, items, 1.0f);
        for (int i = 0; i < n; i++)
            if (items[i].code == code)
                return {id, items[i].x + items[i].w / 2, items[i].y + items[i].h / 2, fresh};
        ADD_FAILURE() << "no item " << code;
        return {id, -100, -100, fresh};
    }
};

} // namespace

// Auto mode on the software picture: the first touch shows the pad and is
// the menu's; later touches press buttons, held while the finger stays and
// fresh only once; the pause item is START only in a pausable round; a key
// hides the pad again.
TEST(TouchPlay, FingersPressThePadInABattle)
{
    pad_run r;
    r.in.touch_device = 0;
    r.step({});
    EXPECT_FALSE(r.t.ready) << "no touch device, no finger";
    r.in.touch_device = 1;
    r.step({});
    ASSERT_TRUE(r.t.ready);
    EXPECT_EQ(r.t.space_w, 320);
    EXPECT_EQ(r.t.space_h, 240);
    EXPECT_FALSE(r.t.on_layer);
    EXPECT_EQ(velk_touch_overlay_visible(&r.t.pad, r.t.buttons), 0);

    const finger cross = r.on(1, VELK_PAD_CROSS, true);
    r.step({cross});
    EXPECT_EQ(r.pressed, 0u) << "the touch that shows the pad presses nothing";
    EXPECT_EQ(velk_touch_overlay_visible(&r.t.pad, r.t.buttons), 1);
    r.step({{1, cross.x, cross.y}});
    EXPECT_EQ(r.held, 0u) << "nor while it lasts";
    r.step({{1, cross.x, cross.y, false, true}});
    r.step({});

    struct frame_case {
        std::vector<finger> fingers;
        std::uint8_t pausable;
        std::uint32_t pressed, held;
    };
    const finger cross2 = r.on(2, VELK_PAD_CROSS, true);
    finger left = r.on(2, -1, false);
    left.x -= 30; // the d-pad's left arm
    r.in.pause_possible = 1; // the pause item is laid out only then
    r.step({});
    const finger pause = r.on(3, 0, true);
    const std::vector<frame_case> frames = {
        {{cross2}, 0, VELK_PAD_CROSS, VELK_PAD_CROSS},
        {{{2, cross2.x, cross2.y}}, 0, 0, VELK_PAD_CROSS},
        {{left}, 0, VELK_PAD_LEFT, VELK_PAD_LEFT},
        {{left, pause}, 0, 0, VELK_PAD_LEFT},
        {{}, 0, 0, 0},
        {{pause}, 1, VELK_PAD_START, 0},
        {{{3, pause.x, pause.y}}, 1, 0, 0},
    };
    for (std::size_t i = 0; i < frames.size(); i++) {
        r.in.pause_possible = frames[i].pausable;
        r.step(frames[i].fingers);
        EXPECT_EQ(r.pressed, frames[i].pressed) << "frame " << i;
        EXPECT_EQ(r.held, frames[i].held) << "frame " << i;
        EXPECT_EQ(r.t.acted, !frames[i].fingers.empty()) << "frame " << i;
    }
    r.step({}, VELK_PAD_UP, VELK_PAD_UP);
    EXPECT_EQ(velk_touch_overlay_visible(&r.t.pad, r.t.buttons), 0) << "a key hides the pad";
    EXPECT_EQ(r.pressed, VELK_PAD_UP) << "and keeps its own bits";

    // The title and the menus lay out no buttons: a finger there presses
    // nothing, the pad stays for the touch bar.
    r.in.context = 1;
    r.in.menus = 1;
    r.step({{5, 160, 200, true}});
    r.step({{6, 20, 200, true}});
    EXPECT_EQ(r.pressed | r.held, 0u);
    EXPECT_TRUE(velk_touch_play_bar(&r.t, 0));
    r.in.context = 2;
    r.step({});
    EXPECT_FALSE(velk_touch_play_bar(&r.t, 1)) << "no bar in a battle";
}

// The touch buttons hidden in the settings: no buttons, no bar, no
// exclusion, whatever the touches.
TEST(TouchPlay, HiddenTouchButtonsPressNothing)
{
    pad_run r;
    velk_settings_set_touch_buttons(r.s, VELK_TOUCH_NEVER);
    r.layer(1280, 720, 160, 0, 960, 720);
    for (int i = 0; i < 3; i++)
        r.step({{7, 20, 200, i == 0}});
    EXPECT_EQ(r.pressed | r.held, 0u);
    EXPECT_EQ(r.t.exclusion_count, 0);
    r.in.context = 1;
    r.step({});
    EXPECT_FALSE(velk_touch_play_bar(&r.t, 1));
}

// Where the pad lives: the drawing on the software picture, 256 units
// across the shorter side on a GPU layer (portrait on a phone held
// upright, with the controller layout), the band above kept clear, and a
// finger in frame pixels carried into that space.
TEST(TouchPlay, TouchSpaceOnTheSoftwarePictureAndTheLayer)
{
    struct shape {
        const char *name;
        int layer, w, h, px, py, pw, ph, phone, window, hinge;
        int space_w, space_h, on_layer, portrait, controller;
        int finger_x, finger_y, space_x, space_y;
    };
    const shape shapes[] = {
        {"software", 0, 640, 480, 0, 0, 640, 480, 0, 1, 0, 320, 240, 0, 0, 0, 160, 120, 160, 120},
        {"desktop layer", 1, 1280, 720, 160, 0, 960, 720, 0, 1, 0, 455, 256, 1, 0, 0, 0, 0, 56, 0},
        {"phone upright", 1, 720, 1280, 0, 100, 720, 540, 1, 1, 0, 256, 455, 1, 1, 1, 160, 120, 128, 131},
        {"phone on its side", 1, 1280, 720, 160, 0, 960, 720, 1, 1, 0, 455, 256, 1, 0, 0, 320, 240, 398, 256},
        {"no window size", 1, 1280, 720, 160, 0, 960, 720, 0, 0, 0, 320, 240, 0, 0, 0, 10, 10, 10, 10},
        {"folding, hinge across", 1, 1280, 720, 160, 0, 960, 360, 0, 1, 378, 455, 256, 1, 0, 0, 0, 0, 56, 0},
    };
    for (const shape &c : shapes) {
        pad_run r;
        r.layer(c.w, c.h, c.px, c.py, c.pw, c.ph, c.phone != 0);
        r.in.layer = static_cast<std::uint8_t>(c.layer);
        r.in.window_w = c.window ? c.w : 0;
        r.in.hinge_bottom = c.hinge;
        r.step({{9, c.finger_x, c.finger_y, true}});
        EXPECT_EQ(r.t.space_w, c.space_w) << c.name;
        EXPECT_EQ(r.t.space_h, c.space_h) << c.name;
        EXPECT_EQ(r.t.on_layer, c.on_layer) << c.name;
        EXPECT_EQ(r.t.portrait, c.portrait) << c.name;
        EXPECT_EQ(r.t.controller, c.controller) << c.name;
        EXPECT_EQ(r.t.pad.screen_pass, c.on_layer) << c.name;
        ASSERT_EQ(r.t.point_count, 1) << c.name;
        EXPECT_EQ(r.t.points[0].x, c.space_x) << c.name;
        EXPECT_EQ(r.t.points[0].y, c.space_y) << c.name;
        EXPECT_EQ(r.t.points[0].phase, 1) << c.name;
        // The blocks sit below the reserved band: under the picture when
        // upright, under the hinge when folded, else at the bottom edge.
        int x, y, size;
        velk_touch_overlay_block_rect(VELK_TOUCH_DPAD, r.t.space_w, r.t.space_h, &x, &y, &size);
        const int band = c.portrait ? (c.py + c.ph) * c.space_h / c.h : c.hinge ? c.hinge * c.space_h / c.h : 0;
        EXPECT_GE(y, band) << c.name;
        EXPECT_LE(y + size, r.t.space_h) << c.name;
    }
}

// In the controller layout (a phone held upright) the pad always shows with
// the battle's buttons, in menus through the confirm layout, and its START
// item pauses even where the round cannot.
TEST(TouchPlay, ControllerLayoutFollowsTheConfirmLayout)
{
    pad_run r;
    velk_settings_set_menu_confirm(r.s, 1);
    r.layer(720, 1280, 0, 100, 720, 540, true);
    r.in.context = 1;
    r.in.menus = 1;
    r.step({});
    ASSERT_TRUE(r.t.controller);
    EXPECT_EQ(r.t.context, 2);
    EXPECT_EQ(velk_touch_overlay_visible(&r.t.pad, r.t.buttons), 1);
    // Fingers in touch units back to frame pixels for the step.
    auto frame_finger = [&](std::uint64_t id, int code) {
        finger f = r.on(id, code, true);
        const float dx = f.x * 720.0f / r.t.space_w, dy = f.y * 1280.0f / r.t.space_h;
        f.x = static_cast<int>(std::lround(dx * 320.0f / 720.0f));
        f.y = static_cast<int>(std::lround((dy - 100.0f) * 240.0f / 540.0f));
        return f;
    };
    const finger cross = frame_finger(1, VELK_PAD_CROSS);
    r.step({cross});
    EXPECT_EQ(r.pressed, VELK_PAD_CIRCLE);
    EXPECT_EQ(r.held, VELK_PAD_CIRCLE);
    r.step({});
    const finger start = frame_finger(2, 0);
    r.step({start});
    EXPECT_EQ(r.pressed, VELK_PAD_START);
    r.step({});
    const finger select = frame_finger(3, VELK_PAD_SELECT);
    r.step({select});
    EXPECT_EQ(r.pressed, VELK_PAD_SELECT);
}

// The pad's items in a battle on the layer become drawable-pixel rectangles
// for the system's gestures; in the menus and with the pad hidden none.
TEST(TouchPlay, GestureExclusionCoversThePadItems)
{
    pad_run r;
    velk_settings_set_touch_buttons(r.s, VELK_TOUCH_ALWAYS);
    r.layer(1280, 720, 160, 0, 960, 720);
    r.step({});
    velk_touch_item items[VELK_TOUCH_ITEMS];
    const int n = velk_touch_overlay_layout_xs(r.t.pad.mode, r.t.pad.pause, r.t.space_w, r.t.space_h, items, 1.0f);
    ASSERT_GT(n, 4);
    ASSERT_EQ(r.t.exclusion_count, n);
    const double kx = 1280.0 / r.t.space_w, ky = 720.0 / r.t.space_h;
    for (int i = 0; i < n; i++) {
        const std::int32_t *e = &r.t.exclusion[4 * i];
        EXPECT_NEAR(e[0], items[i].x * kx, 1.0) << i;
        EXPECT_NEAR(e[1], items[i].y * ky, 1.0) << i;
        EXPECT_NEAR(e[0] + e[2], (items[i].x + items[i].w) * kx, 1.0) << i;
        EXPECT_NEAR(e[1] + e[3], (items[i].y + items[i].h) * ky, 1.0) << i;
        EXPECT_LE(e[0] + e[2], 1280) << i;
        EXPECT_LE(e[1] + e[3], 720) << i;
    }
    r.in.context = 1;
    r.step({});
    EXPECT_EQ(r.t.exclusion_count, 0);
    r.in.context = 2;
    velk_settings_set_touch_buttons(r.s, VELK_TOUCH_AUTO);
    r.step({}, VELK_PAD_CROSS);
    EXPECT_EQ(r.t.exclusion_count, 0) << "a key hid the pad";
}

// VELK_TOUCH_LOG's line for a frame with fingers; none for an idle frame.
TEST(TouchPlay, LogsFramesWithFingers)
{
    pad_run r;
    r.t.log = 1;
    r.step({});
    const std::uint32_t mark = velk_log_count();
    r.step({});
    EXPECT_EQ(velk_test_logged(mark, "touch: "), 0);
    r.step({{4, 100, 50, true}});
    EXPECT_EQ(velk_test_logged(mark, "touch: screen battle ctx 2 shown 1 space 320x240 xs 1.000 fingers 1 (100,50) "
                                     "pressed 0 held 0 pause 0"),
              1);
}

namespace {

// The editor's tests: a 1280 x 720 layer with the frame as large, so that a
// touch unit is 1280/455 frame pixels across and 720/256 down.
void editor_shape(pad_run &r)
{
    r.layer(1280, 720, 0, 0, 1280, 720);
    r.in.frame_w = 1280;
    r.in.frame_h = 720;
}

finger at_units(const pad_run &r, float ux, float uy, std::uint64_t id, bool fresh, bool lifted = false)
{
    return {id, static_cast<int>(std::lround(ux * 1280.0f / r.t.space_w)),
            static_cast<int>(std::lround(uy * 720.0f / r.t.space_h)), fresh, lifted};
}

finger editor_button(const pad_run &r, int button, std::uint64_t id, bool fresh)
{
    velk_touch_rect b[4];
    velk_touch_edit_buttons(r.t.space_w, b);
    return at_units(r, b[button].x + b[button].w / 2.0f, b[button].y + b[button].h / 2.0f, id, fresh);
}

// The automation's touch item of that name (state().touch), or nil.
const char *const ITEM = R"(
local function item(name)
  for _, it in ipairs((state().touch or {})) do
    if it.name == name then return it end
  end
end
)";

} // namespace

// The editor opened by the option page's request on the layer: one finger
// drags the d-pad block, the done button closes it, the block lands in the
// settings for that orientation and comes back from settings.txt; player
// 1's buttons do nothing meanwhile; the pad lays the block out there next.
TEST(TouchPlayEditor, DraggedBlockIsSavedAndReadBack)
{
    pad_run r;
    editor_shape(r);
    r.step({});
    const std::uint32_t mark = velk_log_count();
    r.in.edit_request = 1;
    r.step({});
    ASSERT_TRUE(r.t.edit.open);
    EXPECT_EQ(velk_test_logged(mark, "touch: the layout editor is open (landscape)"), 1);
    EXPECT_EQ(r.t.context, 2);
    EXPECT_EQ(r.t.buttons, VELK_TOUCH_ALWAYS);

    // Grab the d-pad at its centre and move it 30 units right, 8 up.
    int bx, by, bs;
    velk_touch_overlay_block_rect(VELK_TOUCH_DPAD, r.t.space_w, r.t.space_h, &bx, &by, &bs);
    const float cx = bx + bs / 2.0f, cy = by + bs / 2.0f;
    r.step({at_units(r, cx, cy, 1, true)}, VELK_PAD_LEFT, VELK_PAD_LEFT);
    EXPECT_EQ(r.pressed | r.held, 0u) << "the buttons wait while editing";
    EXPECT_EQ(r.t.edit.dragged, VELK_TOUCH_DPAD);
    for (int step = 1; step <= 5; step++)
        r.step({at_units(r, cx + 6.0f * step, cy - 1.6f * step, 1, false)});
    r.step({at_units(r, cx + 30.0f, cy - 8.0f, 1, false, true)});
    r.step({});
    EXPECT_TRUE(r.t.edit.open);
    r.step({editor_button(r, VELK_EDIT_DONE, 2, true)});
    r.step({editor_button(r, VELK_EDIT_DONE, 2, false)});
    r.step({});
    ASSERT_FALSE(r.t.edit.open);
    EXPECT_EQ(velk_test_logged(mark, "touch: the layout editor closed; the landscape layout is kept"), 1);

    float block[3];
    velk_settings_touch_block(r.s, 0, VELK_TOUCH_DPAD, block);
    ASSERT_GT(block[2], 0.0f) << "the block is placed";
    const float moved_x = cx + 30.0f, moved_y = cy - 8.0f;
    EXPECT_NEAR(block[0] * r.t.space_w, moved_x, 4.0f);
    EXPECT_NEAR(block[1] * r.t.space_h, moved_y, 4.0f);
    float portrait[3];
    velk_settings_touch_block(r.s, 1, VELK_TOUCH_DPAD, portrait);
    EXPECT_EQ(portrait[2], 0.0f) << "the other orientation is untouched";

    // The pad now lays the block out where it was dropped.
    r.step({});
    int nx, ny, ns;
    velk_touch_overlay_block_rect(VELK_TOUCH_DPAD, r.t.space_w, r.t.space_h, &nx, &ny, &ns);
    EXPECT_NEAR(nx + ns / 2.0f, moved_x, 4.0f);
    EXPECT_NEAR(ny + ns / 2.0f, moved_y, 4.0f);

    // Through settings.txt and back.
    velk_temp_dir dir;
    const std::string path = dir.path + "/settings.txt";
    ASSERT_TRUE(velk_settings_save(r.s, path.c_str()));
    velk_settings *back = velk_settings_create();
    ASSERT_TRUE(velk_settings_load(back, path.c_str()));
    for (int i = 0; i < VELK_TOUCH_PLACES; i++) {
        float a[3], b[3];
        velk_settings_touch_block(r.s, 0, i, a);
        velk_settings_touch_block(back, 0, i, b);
        for (int v = 0; v < 3; v++)
            EXPECT_NEAR(a[v], b[v], 1e-4f) << "block " << i << " value " << v;
    }
    velk_settings_destroy(back);
}

// What ends the editor: CROSS, circle or START, or turning the device (the
// blocks then go to the orientation it opened in); off the layer it does
// not open; VELK_TOUCH_EDIT opens it once.
TEST(TouchPlayEditor, EndsOnButtonsAndTurningAndOpensOnlyOnTheLayer)
{
    for (const std::uint32_t button : {VELK_PAD_CROSS, VELK_PAD_CIRCLE, VELK_PAD_START}) {
        pad_run r;
        editor_shape(r);
        r.in.edit_request = 1;
        r.step({});
        ASSERT_TRUE(r.t.edit.open);
        r.t.edit.placement[VELK_TOUCH_FACE] = {0.5f, 0.5f, 0.3f};
        r.step({}, button, button);
        EXPECT_FALSE(r.t.edit.open) << button;
        EXPECT_TRUE(r.t.closed) << button;
        EXPECT_EQ(r.pressed | r.held, 0u) << button;
        float v[3];
        velk_settings_touch_block(r.s, 0, VELK_TOUCH_FACE, v);
        EXPECT_FLOAT_EQ(v[2], 0.3f) << button;
    }
    {
        pad_run r;
        r.layer(720, 1280, 0, 100, 720, 540, true);
        r.in.edit_request = 1;
        r.step({});
        ASSERT_TRUE(r.t.edit.open);
        r.t.edit.placement[VELK_TOUCH_PAUSE] = {0.9f, 0.1f, 1.0f};
        r.layer(1280, 720, 160, 0, 960, 720, true); // turned on its side
        r.step({});
        EXPECT_FALSE(r.t.edit.open);
        float upright[3], side[3];
        velk_settings_touch_block(r.s, 1, VELK_TOUCH_PAUSE, upright);
        velk_settings_touch_block(r.s, 0, VELK_TOUCH_PAUSE, side);
        EXPECT_FLOAT_EQ(upright[0], 0.9f);
        EXPECT_EQ(side[2], 0.0f);
    }
    {
        pad_run r;
        const std::uint32_t mark = velk_log_count();
        r.in.edit_request = 1;
        r.step({});
        EXPECT_FALSE(r.t.edit.open) << "the software picture has no layer";
        EXPECT_EQ(velk_test_logged(mark, "touch: the layout editor needs the picture on a GPU back end"), 1);
    }
    {
        pad_run r;
        r.in.edit_env = 1;
        r.step({});
        EXPECT_FALSE(r.t.edit.open) << "not before the pad is on the layer";
        r.layer(1280, 720, 0, 0, 1280, 720);
        r.step({});
        ASSERT_TRUE(r.t.edit.open);
        r.step({}, VELK_PAD_CROSS);
        r.step({});
        EXPECT_FALSE(r.t.edit.open) << "once only";
    }
}

// The automation's touches reach the pad as a finger's do, headless as in a
// window: with the touch buttons always shown, and with them shown on a
// touch ("auto", which a mouse click or a button hides again), the battle's
// pad lists its items once a touch woke it, and a touch on its pause item
// pauses the round; over the pause window the pad lays out no buttons. (The
// window's "auto" run draws in software, the lighter window.)
class TouchPlayRun : public ScriptedTouches {};
VELK_SCRIPTED_TOUCHES(TouchPlayRun);

TEST_P(TouchPlayRun, ThePadsPauseItemPausesTheRound)
{
    const bool headless = this->headless();
    if (!headless)
        VELK_NEED_DISPLAY();
    for (const char *mode : {"touch_buttons 1\n", "touch_buttons 0\n"}) {
        SCOPED_TRACE(mode);
        velk_test_in_child([mode, headless] {
            if (std::string(mode) == "touch_buttons 0\n")
                setenv("VELK_RENDERER", "software", 1);
            if (!headless) {
                ASSERT_TRUE(pin_video_libraries());
            }
            velk_temp_dir home, conf;
            const std::string settings = background_settings(conf.path, mode);
            ASSERT_FALSE(settings.empty());
            const std::string script = std::string(SCREENS) + ITEM + R"(
reach('battle', 300)
wait(60)
touch(2, 2) wait(2)
lift() wait(2)
for i = 1, 200 do
  if item('pad.pause') then break end
  wait()
end
local p = item('pad.pause')
expect(p ~= nil, 'the pad shows its pause item')
expect(state().touch.shown, 'the pad shows')
expect(item('pad.dpad') ~= nil and item('pad.cross') ~= nil, 'and its buttons')
log('pad.pause at ' .. p.x .. ',' .. p.y .. ' ' .. p.w .. 'x' .. p.h)
touch(p.x + p.w // 2, p.y + p.h // 2) wait(2)
lift()
reach('pause', 30)
log('paused by touch')
wait(4)
expect(item('pad.pause') == nil and item('pad.cross') == nil, 'no pad buttons over the pause window')
quit()
)";
            std::string out, log;
            EXPECT_EQ(run_script(home, script,
                                 {"--battle", "--speed", "max", "--frames", "3000", "--settings", settings}, &out,
                                 &log, headless),
                      0)
                << out << log;
            EXPECT_NE(log.find("paused by touch"), std::string::npos) << log;
        });
    }
}

// A finger pressed on an option page's slider drags it and lets it go
// where it is lifted: the sound page's first slider (the music volume),
// dragged from its left end 60 pixels along, is kept at that point's value
// in settings.txt.
TEST_P(TouchPlayRun, ASliderDraggedByTouchLandsWhereLifted)
{
    in_child_both_ways([](bool headless) {
        velk_temp_dir home, conf;
        const std::string settings = background_settings(conf.path, "show_logos 0\nshow_intro 0\n");
        ASSERT_FALSE(settings.empty());
        const std::string script = std::string(SCREENS) + ITEM + R"(
reach('title', 300)
reach('menu', 600, 'start')
wait(120)
choose_row(4)
on_menu('options')
wait(30)
choose_row(2)
reach('page', 120)
wait(30)
local s = item('slider')
expect(s ~= nil, 'the page shows a slider')
local y = s.y + s.h // 2
touch(s.x + 2, y) wait(2)
for i = 1, 6 do touch(s.x + 2 + i * 10, y) wait(2) end
lift() wait(4)
log(string.format('slid to %d of %d wide', 62, s.w))
press('circle')
on_menu('options')
wait(30)
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script, {"--speed", "max", "--frames", "100000", "--settings", settings}, &out,
                             &log, headless),
                  0)
            << out << log;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(log, m, std::regex("slid to ([0-9]+) of ([0-9]+) wide"))) << log;
        const int lifted_at = std::stoi(m[1]) * 100 / std::stoi(m[2]);
        const std::string saved = velk_test_read(settings);
        ASSERT_TRUE(std::regex_search(saved, m, std::regex("\nmusic_volume ([0-9]+)\n"))) << saved;
        EXPECT_NEAR(std::stoi(m[1]), lifted_at, 5) << "the volume is the lifted point's, not the start's (80) or 0";
    });
}

namespace {

// The engine's touch step and frame's end over the sample disc's art on a
// 512 x 256 software picture: a platform record with a touch screen whose
// fingers the test sets.
struct engine_touch {
    sample_art art;
    velk_settings *settings = velk_settings_create();
    velk_platform plat{};
    velk_app app{};

    explicit engine_touch(const std::string &faces) : art(faces)
    {
        app.gfx = art.gfx;
        app.settings = settings;
        app.platform = &plat;
        plat.frame_w = 512;
        plat.frame_h = 256;
        plat.touch_screen = 1;
        g_play = velk_play{};
        g_play.app = &app;
        g_play.fe_art = art.art;
        velk_app_touch_reset();
        velk_play_pointer_reset();
    }
    ~engine_touch()
    {
        g_play = velk_play{};
        velk_app_touch_reset();
        velk_settings_destroy(settings);
    }
    engine_touch(const engine_touch &) = delete;
    engine_touch &operator=(const engine_touch &) = delete;

    // One iteration's touch step with a finger (none when id is 0); whether
    // the pointer rests.
    int step(int menus, std::uint64_t id, int x, int y, bool fresh, std::uint32_t *pressed)
    {
        plat.touch_count = id ? 1 : 0;
        plat.touches[0] = velk_touch{};
        plat.touches[0].id = id;
        plat.touches[0].x = x, plat.touches[0].y = y;
        plat.touches[0].down = 1;
        plat.touches[0].is_new = fresh;
        plat.touch_began = fresh;
        plat.pointer_x = x, plat.pointer_y = y;
        std::uint32_t held = 0;
        *pressed = 0;
        return velk_app_touch_step(&app, menus, pressed, &held);
    }
    // A frame of the game's: a grey ground, then the frame's end.
    const std::uint32_t *frame()
    {
        velk_hit_begin();
        velk_gfx_begin(app.gfx, 0x404850);
        velk_play_end_frame(&app);
        return velk_gfx_pixels(app.gfx);
    }
};

} // namespace

// The frame's end draws the touch bar over the menus once touch is latched
// (its confirm, back and help buttons given to the automation), and the
// pad over a battle with its pressed button lit; the pointer rests while a
// finger is on the pad.
TEST(TouchPlayFrame, TheTouchBarAndThePadAtTheFramesEnd)
{
    const std::string faces = installed_faces();
    if (faces.empty())
        GTEST_SKIP() << "the text faces are not installed";
    velk_test_in_child([faces] {
        engine_touch e(faces);
        std::uint32_t pressed;
        g_play.front_end = 1;
        g_play.fe.screen = VELK_FE_MENU;
        g_play.devices.touch_latched = 1;
        velk_icon_scheme touch{};
        touch.touch = 1; // as the glyphs step leaves it under a touch
        velk_padicons_set_scheme(&touch);
        EXPECT_EQ(e.step(1, 0, 0, 0, false, &pressed), 0);
        EXPECT_EQ(velk_app_touch_bar_shows(&e.app), 1);
        const std::uint32_t *px = e.frame();
        velk_test_golden(std::string(VELK_TEST_SOURCE_DIR) + "/app/golden/touch_bar_menu.png", px, 512, 256);
        velk_bar_button bar[VELK_BAR_BUTTONS];
        const int n = velk_fe_bar_buttons(bar);
        std::string names;
        for (int i = 0; i < n; i++)
            names += std::string(bar[i].name ? bar[i].name : "-") + " ";
        EXPECT_EQ(names, "confirm back ") << "the bar's buttons";

        // A battle: the first touch shows the pad, the next presses cross.
        g_play.front_end = 0;
        g_play.devices.touch_latched = 0;
        EXPECT_EQ(e.step(0, 0, 0, 0, false, &pressed), 0);
        EXPECT_EQ(velk_app_touch_bar_shows(&e.app), 0);
        EXPECT_EQ(e.step(0, 1, 250, 20, true, &pressed), 0) << "a touch off the pad leaves the pointer";
        e.step(0, 0, 0, 0, false, &pressed);
        velk_auto_touch_item items[VELK_TOUCH_ITEMS];
        const int count = velk_app_touch_items(items, VELK_TOUCH_ITEMS);
        int cross = -1;
        for (int i = 0; i < count; i++)
            if (std::string(items[i].name) == "pad.cross")
                cross = i;
        ASSERT_GE(cross, 0);
        const int cx = items[cross].x + items[cross].w / 2, cy = items[cross].y + items[cross].h / 2;
        EXPECT_EQ(e.step(0, 2, cx, cy, true, &pressed), 1) << "the pad's finger is not the pointer's";
        EXPECT_EQ(pressed, VELK_PAD_CROSS);
        px = e.frame();
        velk_test_golden(std::string(VELK_TEST_SOURCE_DIR) + "/app/golden/touch_pad_battle.png", px, 512, 256);
    });
}

// Under OpenGL in a window, VELK_TOUCH_EDIT opens the layout editor once the
// pad woke on the screen layer; the automation drags the d-pad block and
// CROSS ends the editing: the block is kept in settings.txt.
TEST(TouchPlayWindow, TheEditorMovesABlockAndSavesIt)
{
    VELK_NEED_DISPLAY();
    velk_test_in_child([] {
        ASSERT_TRUE(pin_video_libraries());
        env_scope edit("VELK_TOUCH_EDIT", "1");
        velk_temp_dir home, conf;
        const std::string settings = background_settings(conf.path);
        ASSERT_FALSE(settings.empty());
        const std::string script = std::string(SCREENS) + ITEM + R"(
reach('title', 600)
touch(2, 2) wait(2)
lift() wait(4)
local d = item('pad.dpad')
expect(d ~= nil, 'the editor shows the pad')
local x, y = d.x + d.w // 2, d.y + d.h // 2
log('d-pad at ' .. x .. ',' .. y)
touch(x, y) wait(2)
for i = 1, 5 do touch(x + 8 * i, y - 4 * i) wait(2) end
lift() wait(4)
press('cross') wait(4)
local e = item('pad.dpad')
expect(e == nil or e.x > d.x, 'the block stays where it was dropped')
log('edited')
quit()
)";
        std::string out, log;
        EXPECT_EQ(run_script(home, script, {"--gl", "--frames", "3000", "--settings", settings}, &out, &log, false),
                  0)
            << out << log;
        EXPECT_NE(log.find("touch: the layout editor is open (landscape)"), std::string::npos) << log;
        EXPECT_NE(log.find("touch: the layout editor closed; the landscape layout is kept"), std::string::npos) << log;
        EXPECT_NE(log.find("edited"), std::string::npos) << log;
        const std::string saved = velk_test_read(settings);
        EXPECT_NE(saved.find("touch_block 0 0 "), std::string::npos) << saved;
    });
}
