// The on-screen touch pad: the bits a table of touches presses (every button,
// the d-pad's sectors and dead zone, the slop, two fingers, a finger sliding
// between buttons, touches begun on a menu), the reduced pad, placed blocks
// held to their sizes, and golden pictures of the pad at three window shapes
// with insets (VELK_REBASELINE=1 writes them anew).
#include "ui/touch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "support/golden.h"
#include "ui/hud.h"
#include "ui/padicons.h"
#include "ui/touch_support.h"
#include "ui/ui_support.h"

namespace {

struct frame_touches {
    std::vector<velk_touch_point> touches;
};

velk_touch_point at(std::int64_t id, int x, int y, int phase = 1)
{
    return {id, x, y, static_cast<std::uint8_t>(phase)};
}

// One input step of an always-shown full pad with its pause item on a
// 640 x 360 screen: the pressed bits, 0x10000 standing for the pause item.
std::uint32_t press(velk_touch_overlay *pad, const std::vector<velk_touch_point> &t, int mode = VELK_TOUCH_FULL)
{
    velk_touch_overlay_update(pad, VELK_TOUCH_ALWAYS, t.data(), static_cast<int>(t.size()), 1, 0, mode, 1, 640, 360);
    return pad->bits | (pad->pause_pressed ? 0x10000u : 0u);
}

} // namespace

// The default layout on 640 x 360 (edge 12, d-pad 96, face buttons 40 at 34
// from the diamond's centre (574, 294), pause 48 x 24, slop 8).
TEST(TouchPad, BitsForATableOfTouches)
{
    touch_fresh_state();
    velk_touch_overlay pad;
    velk_touch_overlay_init(&pad, 0);
    struct row {
        const char *what;
        std::vector<velk_touch_point> touches;
        std::uint32_t bits;
    };
    const row rows[] = {
        {"d-pad centre (dead zone)", {at(1, 60, 300)}, 0},
        {"d-pad just outside the dead zone, right", {at(1, 78, 300)}, 0x80},
        {"d-pad right", {at(1, 100, 300)}, 0x80},
        {"d-pad up", {at(1, 60, 262)}, 0x10},
        {"d-pad left", {at(1, 20, 300)}, 0x40},
        {"d-pad down", {at(1, 60, 340)}, 0x20},
        {"d-pad 22 degrees below right", {at(1, 100, 316)}, 0x80},
        {"d-pad 23 degrees below right", {at(1, 100, 317)}, 0xA0},
        {"d-pad up-left", {at(1, 30, 270)}, 0x50},
        {"d-pad up-right", {at(1, 90, 270)}, 0x90},
        {"d-pad down-left", {at(1, 30, 330)}, 0x60},
        {"d-pad down-right", {at(1, 90, 330)}, 0xA0},
        {"triangle", {at(1, 574, 260)}, 0x4},
        {"square", {at(1, 540, 294)}, 0x1},
        {"circle", {at(1, 608, 294)}, 0x2},
        {"cross", {at(1, 574, 328)}, 0x100},
        {"circle, 6 pixels outside within the slop", {at(1, 634, 294)}, 0x2},
        {"circle, 9 pixels outside", {at(1, 637, 294)}, 0},
        {"pause", {at(1, 604, 24)}, 0x10000},
        {"nothing there", {at(1, 320, 180)}, 0},
        {"two fingers: d-pad up and cross", {at(1, 60, 262), at(2, 574, 328)}, 0x110},
        {"between triangle and square, in both slops", {at(1, 551, 276)}, 0x5},
    };
    for (const row &r : rows)
        EXPECT_EQ(press(&pad, r.touches), r.bits) << r.what;
    EXPECT_TRUE(velk_touch_overlay_covers(&pad, VELK_TOUCH_ALWAYS, 634, 294));
    EXPECT_FALSE(velk_touch_overlay_covers(&pad, VELK_TOUCH_ALWAYS, 320, 180));
    EXPECT_FALSE(velk_touch_overlay_covers(&pad, VELK_TOUCH_NEVER, 608, 294));
}

TEST(TouchPad, AFingerSlidesBetweenButtonsAndTouchesBegunOnAMenuStayOut)
{
    touch_fresh_state();
    velk_touch_overlay pad;
    velk_touch_overlay_init(&pad, 0);
    // Sliding from square to circle: each frame presses what lies under it.
    EXPECT_EQ(press(&pad, {at(5, 540, 294, 1)}), 0x1u);
    EXPECT_EQ(press(&pad, {at(5, 574, 294, 0)}), 0u); // the diamond's middle is no button
    EXPECT_EQ(press(&pad, {at(5, 608, 294, 0)}), 0x2u);
    EXPECT_EQ(pad.prev_bits, 0u);
    EXPECT_EQ(press(&pad, {}), 0u);

    // An automatic pad shown by this very touch: the touch began on the
    // menu, so it presses nothing for as long as it lasts.
    velk_touch_overlay_init(&pad, 0);
    velk_touch_point t = at(7, 574, 328, 1);
    EXPECT_FALSE(velk_touch_overlay_visible(&pad, VELK_TOUCH_AUTO)); // not laid out yet
    velk_touch_overlay_update(&pad, VELK_TOUCH_AUTO, &t, 1, 1, 0, VELK_TOUCH_FULL, 1, 640, 360);
    EXPECT_EQ(pad.bits, 0u);
    EXPECT_EQ(pad.menu_count, 1);
    t.phase = 0;
    velk_touch_overlay_update(&pad, VELK_TOUCH_AUTO, &t, 1, 1, 0, VELK_TOUCH_FULL, 1, 640, 360);
    EXPECT_EQ(pad.bits, 0u);
    velk_touch_overlay_update(&pad, VELK_TOUCH_AUTO, nullptr, 0, 1, 0, VELK_TOUCH_FULL, 1, 640, 360);
    EXPECT_EQ(pad.menu_count, 0);
    t = at(8, 574, 328, 1);
    velk_touch_overlay_update(&pad, VELK_TOUCH_AUTO, &t, 1, 1, 0, VELK_TOUCH_FULL, 1, 640, 360);
    EXPECT_EQ(pad.bits, 0x100u);
    EXPECT_TRUE(velk_touch_overlay_visible(&pad, VELK_TOUCH_AUTO));
    EXPECT_FALSE(velk_touch_overlay_visible(&pad, VELK_TOUCH_NEVER));
    // Hidden again (forced), nothing is pressed.
    velk_touch_overlay_update(&pad, VELK_TOUCH_AUTO, &t, 1, 0, 1, VELK_TOUCH_FULL, 1, 640, 360);
    EXPECT_EQ(pad.bits, 0u);
}

TEST(TouchPad, TheReducedPadKeepsLeftRightAndTheConfirmButton)
{
    touch_fresh_state();
    velk_touch_item items[VELK_TOUCH_ITEMS];
    int n = velk_touch_overlay_layout_xs(VELK_TOUCH_REDUCED, 1, 640, 360, items, 1.0f);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(items[0].code, -1);
    EXPECT_EQ(items[0].mark, 0xC0);
    EXPECT_EQ(items[1].code, 256);
    EXPECT_EQ(items[2].code, 0);
    velk_touch_overlay pad;
    velk_touch_overlay_init(&pad, 1);
    EXPECT_EQ(press(&pad, {at(1, 60, 262)}, VELK_TOUCH_REDUCED), 0x80u); // up reads as right
    EXPECT_EQ(press(&pad, {at(1, 20, 300)}, VELK_TOUCH_REDUCED), 0x40u);
    EXPECT_EQ(press(&pad, {at(1, 608, 294)}, VELK_TOUCH_REDUCED), 0u);  // no circle
    velk_touch_overlay_set_confirm(1);                                   // anything but 2 is cross
    n = velk_touch_overlay_layout_xs(VELK_TOUCH_REDUCED, 0, 640, 360, items, 1.0f);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(items[1].code, 256);
    velk_touch_overlay_set_confirm(2);
    n = velk_touch_overlay_layout_xs(VELK_TOUCH_REDUCED, 0, 640, 360, items, 1.0f);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(items[1].code, 2);
    EXPECT_EQ(velk_touch_overlay_layout_xs(VELK_TOUCH_UNLAID, 0, 640, 360, items, 1.0f), 0);
}

TEST(TouchPad, PlacedBlocksAreHeldBetweenTheirSmallestAndLargestSizes)
{
    touch_fresh_state();
    // 640 x 360: the smaller side 360, the largest block 320 (half the
    // width), the smallest round(360 x 0.1875) = 68.
    velk_touch_place place[VELK_TOUCH_PLACES] = {{0.5f, 0.5f, 1.5f}, {0.9f, 0.9f, 0.05f}, {}, {0.1f, 0.2f, 1.0f}};
    velk_touch_overlay_set_blocks(place);
    int x, y, s;
    velk_touch_overlay_block_rect(VELK_TOUCH_DPAD, 640, 360, &x, &y, &s);
    EXPECT_EQ(s, 320);
    EXPECT_EQ(x, 160);
    EXPECT_EQ(y, 20);
    velk_touch_overlay_block_rect(VELK_TOUCH_FACE, 640, 360, &x, &y, &s);
    EXPECT_EQ(s, 68);
    EXPECT_EQ(x, 542); // centred at 0.9 of the width
    EXPECT_EQ(y, 290);
    // The pause item is not placed: top right, inside the edge.
    int w, h;
    velk_touch_overlay_item_rect(VELK_TOUCH_PAUSE, 640, 360, &x, &y, &w, &h);
    EXPECT_EQ(x, 580);
    EXPECT_EQ(y, 12);
    // A reserved band at the top keeps blocks and items below it.
    velk_touch_overlay_set_area(100);
    velk_touch_overlay_item_rect(VELK_TOUCH_SELECT, 640, 360, &x, &y, &w, &h);
    EXPECT_EQ(y, 100);
    velk_touch_overlay_block_rect(VELK_TOUCH_DPAD, 640, 360, &x, &y, &s);
    EXPECT_EQ(s, 260);
    EXPECT_EQ(y, 100);
}

// The pad drawn in software over a grey picture at three window shapes:
// a wide window with side and bottom insets and pressed buttons; a portrait
// window whose top band holds the picture, with the controller layout; a
// 4:3 window with a density, a custom placement and icon faces.
TEST(TouchPad, GoldenPicturesAtThreeWindowShapes)
{
    ui_in_child([] {
        struct shape {
            const char *name;
            int w, h;
        };
        const shape shapes[] = {{"touch_wide", 640, 300}, {"touch_portrait", 300, 540}, {"touch_four_three", 480, 360}};
        for (int k = 0; k < 3; k++) {
            touch_fresh_state();
            const shape &s = shapes[k];
            velk_touch_overlay pad;
            velk_touch_overlay_init(&pad, 1);
            std::vector<velk_touch_point> t;
            if (k == 0) {
                velk_touch_overlay_set_insets(40, 0, 30, 12);
                t = {at(1, 130, 250), at(2, 510, 222)}; // d-pad right-down and the square
            } else if (k == 1) {
                velk_touch_overlay_set_area(200);
                velk_touch_overlay_set_controller(1, 1.0f);
                velk_touch_overlay_set_insets(0, 20, 0, 16);
                t = {at(1, 264, 224)}; // START
            } else {
                velk_touch_overlay_set_density(1.2f);
                const velk_touch_place place[VELK_TOUCH_PLACES] = {{0.2f, 0.7f, 0.3f}, {0.75f, 0.6f, 0.42f}, {0.5f, 0.1f, 1.0f}, {}};
                velk_touch_overlay_set_blocks(place);
                velk_icon_prefs prefs{};
                std::snprintf(prefs.brand, sizeof prefs.brand, "letters");
                const velk_icon_scheme scheme = velk_padicons_resolve(&prefs, 0, nullptr);
                ASSERT_EQ(scheme.kind, VELK_ICONS_SET);
                velk_hud_set_faces(0, &scheme, nullptr, nullptr);
                t = {at(1, 407, 216)}; // the circle
            }
            velk_touch_overlay_update(&pad, VELK_TOUCH_AUTO, t.data(), static_cast<int>(t.size()), 1, 0,
                                      VELK_TOUCH_FULL, 1, s.w, s.h);
            ui_gfx_ptr gfx(velk_gfx_create(s.w, s.h));
            velk_gfx_begin(gfx.get(), 0x406080);
            velk_touch_overlay_draw(&pad, VELK_TOUCH_AUTO, gfx.get(), nullptr);
            velk_gfx_end(gfx.get());
            velk_test_golden(std::string(VELK_TEST_SOURCE_DIR) + "/ui/golden/" + s.name + ".png",
                             velk_gfx_pixels(gfx.get()), s.w, s.h);
        }
    });
}
