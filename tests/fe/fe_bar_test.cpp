// The bottom bar and the button hints: key names stored for the caps, the
// bar's buttons with their hit rectangles (each rectangle's centre on its
// button's plate), once a frame, busy and help states, the hold ring, the
// console scheme's caps for buttons it has no symbol of, and the help box.
#include "fe/fe_bar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fe/fe_art.h"
#include "fe/fe_draw.h"
#include "fe/fe_paint.h"
#include "gfx/gfx.h"
#include "ui/hit.h"
#include "ui/padicons.h"
#include "ui/text_fixture.h"
#include "ui/ui_text.h"
#include "util/log.h"

namespace {

const char *BAR_LAYOUT = R"([bar]
h = 24
button = 8 6 18 40
gap = 4
icon_h = 11

[versus]
cell = 48 32

[help_box]
box = 200 4 6
bar_lines = 2
)";

struct bar_case : testing::Test, fe_paint {
    bar_case() : fe_paint(BAR_LAYOUT) {}
    void SetUp() override
    {
        const velk_icon_scheme console{VELK_ICONS_CONSOLE, -1, 0, 0};
        velk_padicons_set_scheme(&console);
        velk_fe_set_icon(3, "ENTER", VELK_ICON_BOTTOM);
        velk_fe_set_icon(0, "ESCAPE", VELK_ICON_RIGHT);
        velk_fe_set_icon(2, "F1", VELK_ICON_SELECT);
        velk_fe_set_help_button(-1);
        velk_fe_set_bar_busy(0);
        velk_fe_set_bar_hold(0);
        velk_fe_frame_end(gfx);
        velk_hit_begin();
    }
    void TearDown() override
    {
        velk_fe_frame_end(gfx);
        velk_fe_set_help_button(-1);
        velk_fe_set_bar_busy(0);
        velk_fe_set_bar_hold(0);
    }
    // The pad bits of the bar rectangle under a point of the frame just drawn.
    int bits_at(int x, int y)
    {
        velk_hit_kind kind{};
        int id = 0;
        return velk_hit_find(x, y, &kind, &id) && kind == VELK_HIT_PAD ? id : -1;
    }
};

TEST_F(bar_case, icon_slots_keep_key_names)
{
    const velk_icon_scheme keys{VELK_ICONS_KEYBOARD, -1, 0, 0};
    velk_padicons_set_scheme(&keys);
    velk_fe_set_icon(1, "BACKSPACE", VELK_ICON_START);
    velk_fe_set_icon(4, "ABCDEFGHIJKLMNOPQRST", VELK_ICON_TOP);
    velk_fe_set_icon(5, nullptr, VELK_ICON_L1);
    velk_fe_set_icon(7, "X", VELK_ICON_L1); // no such slot
    struct {
        int slot;
        const char *cap; // null: no width
    } cases[] = {{1, "BKSP"}, {0, "ESC"}, {4, "ABCDEFGHIJKLMNO"}, {5, nullptr}, {7, nullptr}, {-1, nullptr}};
    for (const auto &c : cases)
        EXPECT_EQ(velk_fe_icon_width(c.slot), c.cap ? velk_fe_keycap_width(c.cap) : 0) << c.slot;
    // The touch flag hides every icon.
    const velk_icon_scheme touch{VELK_ICONS_KEYBOARD, -1, 0, 1};
    velk_padicons_set_scheme(&touch);
    EXPECT_EQ(velk_fe_icon_width(1), 0);
}

TEST_F(bar_case, console_faces_and_caps)
{
    // A face symbol is 16 wide; L1 has none: 0, and the named button draws
    // a cap of its name after one log line.
    EXPECT_EQ(velk_fe_button_icon(nullptr, 0, 0, VELK_ICON_BOTTOM, 0), 16);
    EXPECT_EQ(velk_fe_button_icon(nullptr, 0, 0, VELK_ICON_L1, 0), 0);
    EXPECT_EQ(velk_fe_button_icon(nullptr, 0, 0, VELK_ICON_START, 0), velk_fe_keycap_width("START"));
    auto cross = draw([&] { velk_fe_button_icon(gfx, 10, 20, VELK_ICON_BOTTOM, 1); });
    // Three plate rectangles, then the 13 set bits of the cross, blue.
    ASSERT_EQ(cross.size(), 3u + 13u);
    EXPECT_EQ(cross[3].colour[0], 0x7fb0ffu);
    EXPECT_FLOAT_EQ(cross[3].x[0], 13); // row 0, column 0
    EXPECT_FLOAT_EQ(cross[3].x[1], 14);
    EXPECT_FLOAT_EQ(cross[4].x[0], 22); // row 0, column 6: 3 + 9 .. 3 + 10
    const std::uint32_t mark = velk_log_count();
    int w = 0;
    auto l1 = draw([&] { w = velk_fe_named_button(gfx, 40, 20, VELK_ICON_L1, 1); });
    EXPECT_EQ(w, velk_fe_keycap_width("L1"));
    ASSERT_GE(l1.size(), 2u);
    EXPECT_EQ(l1[0].colour[0], 0xa0a0a0u);
    EXPECT_EQ(l1[0].depth, 0);
    draw([&] { velk_fe_named_button(gfx, 40, 20, VELK_ICON_L1, 1); });
    EXPECT_EQ(ui_log_lines(mark, "no picture for the L1 button in this icon set (original)"), 1);
    // A shade below 128 darkens the drawn icon by -2 x shade.
    auto dim = draw([&] { velk_fe_named_button_shaded(gfx, 0, 0, VELK_ICON_BOTTOM, 96, 1); });
    EXPECT_EQ(dim.back().blend, VELK_BLEND_SUB);
    EXPECT_EQ(dim.back().colour[0], 0x404040u);
}

TEST_F(bar_case, bar_buttons_and_their_rectangles)
{
    velk_fe_set_help_button(0);
    auto first = draw([&] {
        velk_fe_draw_bar_ex(nullptr, gfx, nullptr, nullptr, 0);
        velk_fe_draw_bar_ex(nullptr, gfx, "PLAY", nullptr, 4); // the second bar of a frame: nothing
    });
    EXPECT_TRUE(velk_fe_bar_drawn());
    velk_fe_frame_end(gfx);
    velk_hit_begin();
    EXPECT_FALSE(velk_fe_bar_drawn());
    velk_bar_button b[VELK_BAR_BUTTONS];
    ASSERT_EQ(velk_fe_bar_buttons(b), 3);
    struct {
        const char *name;
        int x, width, bits;
    } want[] = {{"confirm", 8, 40, 0x100}, {"back", 464, 40, 2}, {"help", 229, 54, 0x1000}}; // help: a SELECT cap
    for (int i = 0; i < 3; i++) {
        EXPECT_STREQ(b[i].name, want[i].name);
        EXPECT_EQ(b[i].x, want[i].x) << want[i].name;
        EXPECT_EQ(b[i].width, want[i].width) << want[i].name;
        EXPECT_EQ(b[i].y, 232);
        EXPECT_EQ(b[i].height, 24);
        // The rectangle's centre lies on the button's plate.
        const int cx = b[i].x + b[i].width / 2, cy = b[i].y + b[i].height / 2;
        EXPECT_EQ(bits_at(cx, cy), want[i].bits) << want[i].name;
        bool on_plate = false;
        for (const auto &p : first)
            if (p.colour[0] == 0x182440u && p.x[0] <= cx && cx < p.x[1] && p.y[0] <= cy && cy < p.y[2])
                on_plate = true;
        EXPECT_TRUE(on_plate) << want[i].name;
    }
    // Busy: the confirm button has no rectangle and no help button shows.
    velk_fe_set_bar_busy(1);
    draw([&] { velk_fe_draw_bar_ex(nullptr, gfx, "PLAY", "STOP", 4); });
    velk_fe_frame_end(gfx);
    velk_hit_begin();
    ASSERT_EQ(velk_fe_bar_buttons(b), 2);
    EXPECT_STREQ(b[0].name, "play");
    EXPECT_STREQ(b[1].name, "stop");
    EXPECT_EQ(bits_at(28, 244), -1);
    EXPECT_EQ(bits_at(484, 244), 4);
    // The help open without a help node: the middle of the bar is help.
    velk_fe_set_bar_busy(0);
    velk_fe_set_help_button(1);
    draw([&] { velk_fe_draw_bar_ex(nullptr, gfx, nullptr, nullptr, 0); });
    velk_fe_frame_end(gfx);
    velk_hit_begin();
    EXPECT_EQ(bits_at(256, 244), 0x1000);
    // A frame without a bar empties last frame's buttons.
    velk_fe_frame_end(gfx);
    EXPECT_EQ(velk_fe_bar_buttons(b), 0);
}

TEST_F(bar_case, hold_ring_runs_clockwise)
{
    auto yellow = [&](int hold) {
        velk_fe_set_bar_hold(hold);
        auto got = draw([&] { velk_fe_draw_bar_ex(nullptr, gfx, nullptr, nullptr, 0); });
        velk_fe_frame_end(gfx);
        std::vector<dumped_poly> dots;
        for (const auto &p : got)
            if (p.colour[0] == 0xffff00u)
                dots.push_back(p);
        return dots;
    };
    EXPECT_TRUE(yellow(0).empty());
    // The back button at 464, 40 wide, its top at 236; r = 8, S = 8.
    auto half = yellow(500);
    ASSERT_FALSE(half.empty());
    const float first_x = (half.front().x[0] + half.front().x[1]) / 2, first_y = (half.front().y[0] + half.front().y[2]) / 2;
    EXPECT_FLOAT_EQ(first_x, 484);
    EXPECT_FLOAT_EQ(first_y, 236);
    const float last_x = (half.back().x[0] + half.back().x[1]) / 2, last_y = (half.back().y[0] + half.back().y[2]) / 2;
    EXPECT_NEAR(last_x, 484, 1.0);
    EXPECT_FLOAT_EQ(last_y, 252);
    // The whole ring has twice the dots.
    EXPECT_NEAR(static_cast<double>(yellow(1000).size()), 2.0 * static_cast<double>(half.size()), 1.0);
}

TEST_F(bar_case, help_box_cuts_to_two_lines)
{
    std::string three;
    for (int i = 0; i < 3; i++)
        three += std::string(30, static_cast<char>('A' + i)) + " ";
    int cut = -1;
    auto got = draw([&] { cut = velk_fe_draw_help_box(gfx, three.c_str(), 0); });
    EXPECT_EQ(cut, 1);
    ASSERT_FALSE(got.empty());
    // The box: 200 wide, centred, 26 high, 6 above the view's bottom.
    EXPECT_EQ(got[0].blend, VELK_BLEND_HALF);
    EXPECT_FLOAT_EQ(got[0].x[0], 156);
    EXPECT_FLOAT_EQ(got[0].x[1], 356);
    EXPECT_FLOAT_EQ(got[0].y[0], 256 - 26 - 6);
    EXPECT_EQ(velk_fe_help_box_height(), 26);
    EXPECT_EQ(velk_fe_draw_help_box(gfx, "SHORT", 0), 0);
}

// One dancer's icon at a corner: its cell's size from the height, placed
// by its lower right corner; a dancer without a versus cell draws nothing.
TEST_F(bar_case, dancer_icon_at_a_corner)
{
    int w = -1;
    auto got = draw([&] { w = velk_fe_draw_dancer_icon_at(nullptr, gfx, 0, 300, 200, 16); });
    EXPECT_EQ(w, 24);
    std::erase_if(got, [](const dumped_poly &p) { return p.colour[0] != 0x283048u; });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FLOAT_EQ(got[0].x[0], 276);
    EXPECT_FLOAT_EQ(got[0].y[0], 184);
    EXPECT_FLOAT_EQ(got[0].y[2], 200);
    EXPECT_TRUE(draw([&] { w = velk_fe_draw_dancer_icon_at(nullptr, gfx, 60, 300, 200, 16); }).empty());
    EXPECT_EQ(w, 0);
    EXPECT_TRUE(draw([&] { w = velk_fe_draw_dancer_icon_at(nullptr, gfx, 0, 300, 200, 0); }).empty());
}

TEST_F(bar_case, dancer_icons_in_the_middle_box)
{
    world.content(14, 12, [](velk_content *c) { c->dancers[2].needs_clear = 0; });
    velk_records records{};
    records.cleared[0] = 1;
    // Nothing without a bar this frame.
    EXPECT_TRUE(draw([&] { velk_fe_draw_dancer_icons(nullptr, gfx, &records); }).empty());
    std::vector<dumped_poly> icons;
    draw([&] {
        velk_fe_draw_bar_ex(nullptr, gfx, nullptr, nullptr, 0);
        icons = text_capture([&] { velk_fe_draw_dancer_icons(nullptr, gfx, &records); });
    });
    // The middle box 52..460 over 233..256: two rows of seven cells 13 x 9
    // (9 x 48 / 32), centred; dancer 0 cleared (bright), dancer 2 not open.
    // (A roster code narrow enough is written on its cell: leave the letters out.)
    std::erase_if(icons, [](const dumped_poly &p) { return p.colour[0] != 0x283048u && p.colour[0] != 0x141824u; });
    ASSERT_EQ(icons.size(), 13u);
    EXPECT_FLOAT_EQ(icons[0].x[0], 204);
    EXPECT_FLOAT_EQ(icons[0].y[0], 234);
    EXPECT_FLOAT_EQ(icons[0].x[1] - icons[0].x[0], 13);
    EXPECT_FLOAT_EQ(icons[0].y[2] - icons[0].y[0], 9);
    EXPECT_EQ(icons[0].colour[0], 0x283048u);
    EXPECT_EQ(icons[1].colour[0], 0x141824u);
    EXPECT_FLOAT_EQ(icons[2].x[0], 204 + 3 * 15); // cell 3: cell 2 is empty
    EXPECT_FLOAT_EQ(icons[6].y[0], 234 + 11);     // cell 7 opens the second row
    EXPECT_EQ(icons[0].depth, 0);
}

} // namespace
