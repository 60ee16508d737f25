// The list's shared state and layout: the rows shown for a selection near the
// top, middle and end, short and wide views, tabs pushing the list down, the
// pitch squeezed to the room, a look's own numbers; the tab area's sides and
// the slider slots as the input step reads them.
#include "fe/fe_list.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fe/fe_fixture.h"
#include "ui/look.h"

namespace {

const char *LIST_LAYOUT = R"([bar]
h = 24

[list]
x = 32 480 8
top = 40 30
bottom = 8 4 12
pitch_min = 10 20
pitch = 16 24
rows_max = 10
tabs = 48 16 12 6 46 18
)";

struct list_case : testing::Test {
    fe_world world{14, 12, LIST_LAYOUT};
    void SetUp() override
    {
        velk_fe_set_list_tabs(nullptr, 0, 0);
        velk_fe_set_list_area(0, 0);
        velk_fe_list_sliders_clear();
    }
    void TearDown() override { SetUp(); }
};

const char *const TABS[] = {"SOUND", "VIDEO", "KEYS"};

TEST_F(list_case, layout)
{
    struct row {
        const char *what;
        int width, height, lines, selected, unit, tabs;
        velk_list_layout want; // first, shown, pitch, top, x0, x1, unit
    };
    const row rows[] = {
        {"few rows", 512, 256, 5, 4, 1, 0, {0, 5, 16, 40, 32, 480, 1}},
        {"long list at its top", 512, 256, 30, 0, 1, 0, {0, 10, 16, 40, 32, 480, 1}},
        {"long list in the middle", 512, 256, 30, 15, 1, 0, {10, 10, 16, 40, 32, 480, 1}},
        {"long list at its end", 512, 256, 30, 29, 1, 0, {20, 10, 16, 40, 32, 480, 1}},
        {"wide view", 1024, 256, 5, 0, 1, 0, {0, 5, 16, 40, 288, 736, 1}},
        {"narrow view keeps the margin", 300, 256, 5, 0, 1, 0, {0, 5, 16, 40, 8, 292, 1}},
        {"short view: a quarter down, pitch squeezed", 512, 200, 30, 29, 1, 0, {20, 10, 11, 50, 32, 480, 1}},
        {"unit mode 2: its pitch, squeezed", 512, 256, 30, 29, 2, 0, {20, 10, 20, 40, 32, 480, 2}},
        {"tabs push the list down", 512, 256, 5, 0, 1, 1, {0, 5, 16, 52, 32, 480, 1}},
        {"no room still shows the selected row", 512, 60, 5, 3, 1, 0, {3, 1, 16, 30, 32, 480, 1}},
        {"no lines", 512, 256, 0, -1, 1, 0, {0, 0, 16, 40, 32, 480, 1}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        velk_fe_set_list_tabs(r.tabs ? TABS : nullptr, r.tabs ? 3 : 0, 1);
        velk_list_layout got{};
        velk_fe_list_layout(nullptr, r.width, r.height, r.lines, r.selected, r.unit, &got);
        EXPECT_EQ(got.first, r.want.first);
        EXPECT_EQ(got.shown, r.want.shown);
        EXPECT_EQ(got.pitch, r.want.pitch);
        EXPECT_EQ(got.top, r.want.top);
        EXPECT_EQ(got.x0, r.want.x0);
        EXPECT_EQ(got.x1, r.want.x1);
        EXPECT_EQ(got.unit, r.want.unit);
    }
}

TEST_F(list_case, a_looks_numbers_win_over_the_layout)
{
    velk_look look{};
    std::strcpy(look.name, "wide");
    std::strcpy(look.entries[0].name, "x");
    look.entries[0].values[1] = 512;
    std::strcpy(look.entries[1].name, "rows_max");
    look.entries[1].values[0] = 3;
    look.count = 2;
    velk_list_layout got{};
    velk_fe_list_layout(&look, 512, 256, 30, 29, 1, &got);
    EXPECT_EQ(got.x0, 0);
    EXPECT_EQ(got.x1, 512);
    EXPECT_EQ(got.shown, 3);
    EXPECT_EQ(got.first, 27);
    EXPECT_EQ(got.top, 40); // the rest still from the layout
}

TEST_F(list_case, tabs_widths_and_the_tab_area)
{
    int count = -1, current = -1;
    velk_fe_set_list_tabs(TABS, 1, 0);
    EXPECT_EQ(velk_fe_list_tabs(&count, &current), nullptr);
    EXPECT_EQ(count, 0);
    velk_fe_set_list_tabs(TABS, 3, 2);
    EXPECT_EQ(velk_fe_list_tabs(&count, &current), TABS);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(current, 2);

    for (int x : {-100, 0, 100, 1000})
        EXPECT_EQ(velk_fe_list_area_side(x), 0) << x;
    velk_fe_set_list_area(100, 300);
    const int sides[][2] = {{99, -1}, {100, 0}, {299, 0}, {300, 1}, {900, 1}};
    for (const auto &s : sides)
        EXPECT_EQ(velk_fe_list_area_side(s[0]), s[1]) << s[0];

    const std::int32_t label[2] = {120, 200}, slider[2] = {96, 0};
    velk_fe_set_list_widths(label, nullptr, slider);
    EXPECT_EQ(velk_fe_list_width(0, 1), 120);
    EXPECT_EQ(velk_fe_list_width(0, 2), 200);
    EXPECT_EQ(velk_fe_list_width(1, 1), 0);
    EXPECT_EQ(velk_fe_list_width(2, 1), 96);
    velk_fe_set_list_widths(nullptr, nullptr, nullptr);
    EXPECT_EQ(velk_fe_list_width(0, 2), 0);
}

TEST_F(list_case, sliders)
{
    velk_fe_list_slider_set(3, 100, 200, 50, 56);
    velk_fe_list_slider_set(40, 10, 80, 120, 130);
    velk_fe_list_slider_set(64, 10, 80, 120, 130); // no slot
    velk_fe_list_slider_set(5, 10, 0, 0, 6);       // zero wide: not drawn

    velk_list_slider got[8]{};
    ASSERT_EQ(velk_fe_list_sliders(got, 1), 1);
    EXPECT_EQ(got[0].slot, 3);
    ASSERT_EQ(velk_fe_list_sliders(got, 8), 2);
    EXPECT_EQ(got[1].slot, 40);
    EXPECT_EQ(got[0].x, 100);
    EXPECT_EQ(got[0].y, 50);
    EXPECT_EQ(got[0].width, 200);
    EXPECT_EQ(got[0].height, 6);
    EXPECT_EQ(velk_fe_list_sliders(got, 0), 0);

    const int at[][3] = {{3, 90, 0}, {3, 101, 5}, {3, 200, 500}, {3, 299, 995}, {3, 350, 1000},
                         {5, 10, -1}, {64, 10, -1}, {-1, 10, -1}, {7, 10, -1}};
    for (const auto &a : at)
        EXPECT_EQ(velk_fe_list_slider_at(a[0], a[1]), a[2]) << a[0] << " " << a[1];

    velk_fe_list_sliders_clear();
    EXPECT_EQ(velk_fe_list_sliders(got, 8), 0);
    EXPECT_EQ(velk_fe_list_slider_at(3, 200), -1);
}

} // namespace
