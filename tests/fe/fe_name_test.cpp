// The name entry: hit ids of cells, buttons and the name row (a short grid
// row has cells only for its characters), the grid switched off, the cursor
// underline's blink, empty places, nothing without the list frame, and a
// golden picture with the sample disc's art.
#include "fe/fe_name.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "extract/assets.h"
#include "fe/fe_art.h"
#include "fe/fe_bar.h"
#include "fe/fe_list.h"
#include "fe/fe_paint.h"
#include "gfx/gfx.h"
#include "script/lang.h"
#include "support/golden.h"
#include "ui/hit.h"
#include "ui/text_face.h"
#include "ui/tpl.h"

namespace {

const char *NAME_LAYOUT = R"([bar]
h = 24
button = 12 4 16 48
icon_h = 12
gap = 8
[header]
title = 20 22 0
[menu]
header_dy = 8
[list]
x = 32 480 8
top = 56 40
bottom = 8 4 12
pitch = 16 24
pitch_min = 12 20
rows_max = 12
view = 56 200
title = 30 440
[name_entry]
name = 64 20 18
grid = 104 24 20
buttons = 212 96 16
)";

const char *const GRID[] = {"ABC", "DE"};
const char *const BUTTONS[] = {"SPACE", "BACK", "DONE"};

struct name_case : testing::Test, fe_paint {
    velk_fe_art art{};
    name_case() : fe_paint(NAME_LAYOUT) { art.ascii_font.texture = tex; }
    void SetUp() override
    {
        velk_fe_set_name_blink(-1);
        velk_fe_set_name_grid_off(0);
        velk_hit_begin();
        velk_hit_begin();
    }
    void TearDown() override { SetUp(); }
    std::vector<dumped_poly> entry(int frame, const char *name, int cursor, int col, int row)
    {
        auto polys = draw([&] {
            EXPECT_EQ(velk_fe_draw_name_entry(&art, gfx, frame, "NAME", name, 8, cursor, GRID, 2, 3, BUTTONS, col,
                                              row),
                      1);
        });
        velk_hit_begin();
        return polys;
    }
    // Underlines in a colour: their x.
    static std::vector<int> underlines(const std::vector<dumped_poly> &polys, unsigned colour)
    {
        std::vector<int> xs;
        for (const dumped_poly &p : polys)
            if (p.colour[0] == colour && p.y[2] - p.y[0] == 2.0f && p.y[0] == 64 + 18)
                xs.push_back(static_cast<int>(p.x[0]));
        return xs;
    }
};

int id_at(int x, int y)
{
    velk_hit_kind k{};
    int id = -1;
    return velk_hit_find(x, y, &k, &id) && k == VELK_HIT_LIST ? id : -1;
}

TEST_F(name_case, hit_ids_of_cells_buttons_and_the_name_row)
{
    entry(0, "AB", 2, 1, 0);
    // The grid is 3 cells of 24 wide, centred: x 220..292; rows 20 high from 104.
    struct probe {
        int x, y, id;
    } probes[] = {
        {232, 114, 0}, {256, 114, 1}, {280, 114, 2}, // row 0
        {232, 134, 3}, {256, 134, 4}, {280, 134, -1}, // row 1 has two characters
        // Three buttons of 96 with gaps of 16 centred: 96..192, 208..304, 320..416.
        {100, 220, 6}, {250, 220, 7}, {400, 220, 8}, {200, 220, -1},
        // The name row of 8 places of 20, centred: 176..336, from 60 to 86.
        {180, 62, 9}, {330, 85, 9}, {180, 88, -1},
    };
    for (const probe &p : probes)
        EXPECT_EQ(id_at(p.x, p.y), p.id) << p.x << "," << p.y;

    velk_fe_set_name_grid_off(1);
    entry(0, "AB", 2, 1, 0);
    EXPECT_EQ(id_at(232, 114), -1);
    EXPECT_EQ(id_at(100, 220), -1);
    EXPECT_EQ(id_at(180, 62), 9);
}

TEST_F(name_case, places_are_underlined_and_the_cursor_blinks)
{
    // Every place is underlined, the cursor's (place 2) in yellow.
    auto polys = entry(0, "A B", 2, 0, 0);
    EXPECT_EQ(underlines(polys, 0xC0C0C0u).size(), 7u);
    ASSERT_EQ(underlines(polys, 0xFFD040u), (std::vector<int>{176 + 2 * 20 + 2}));
    struct when {
        int blink, frame;
        bool shown;
    } table[] = {{-1, 23, true}, {-1, 24, false}, {-1, 47, false}, {-1, 48, true},
                 {1, 24, true},   {0, 0, false},   {2, 0, false}};
    for (const when &w : table) {
        velk_fe_set_name_blink(w.blink);
        EXPECT_EQ(underlines(entry(w.frame, "A", 2, 0, 0), 0xFFD040u).size(), w.shown ? 1u : 0u)
            << w.blink << " " << w.frame;
    }
}

TEST_F(name_case, nothing_without_the_list_frame)
{
    art.ascii_font.texture = 0;
    const auto polys = draw([&] {
        EXPECT_EQ(velk_fe_draw_name_entry(&art, gfx, 0, "NAME", "AB", 8, 0, GRID, 2, 3, BUTTONS, 0, 0), 0);
    });
    EXPECT_TRUE(polys.empty());
}

TEST(name_golden, name_entry)
{
    const std::string fonts = std::string(VELK_BINARY_DIR) + "/bin/fonts";
    if (access((fonts + "/RubikMonoOne-Regular.ttf").c_str(), R_OK) != 0)
        GTEST_SKIP() << "the text faces are not installed (tools/deps.sh fetches them)";
    ui_in_child([&] {
        ui_use_engine_scripts();
        velk_font_text_set_dir(fonts.c_str());
        velk_lang_set(0);
        velk_gfx *gfx = velk_gfx_create(512, 256);
        velk_assets *store = velk_assets_open(VELK_SAMPLEDISC_DIR "/rivombalatero-sample");
        ASSERT_NE(store, nullptr);
        velk_fe_art art{};
        velk_fe_art_load(&art, store, gfx);
        const char *const grid[] = {"ABCDEFGHIJKLM", "NOPQRSTUVWXYZ", "0123456789-. "};
        velk_hit_begin();
        velk_gfx_begin(gfx, 0);
        velk_gfx_flat_begin(gfx);
        velk_tpl_set_clock(0);
        velk_fe_set_name_blink(1);
        ASSERT_EQ(velk_fe_draw_name_entry(&art, gfx, 0, "NAME", "VELK", 8, 4, grid, 3, 13, BUTTONS, 4, 1), 1);
        velk_fe_frame_end(gfx);
        velk_gfx_flat_end(gfx);
        velk_gfx_end(gfx);
        velk_test_golden(std::string(VELK_TEST_SOURCE_DIR) + "/fe/golden/name_entry.png", velk_gfx_pixels(gfx), 512,
                         256);
        velk_fe_art_free(&art, gfx);
        velk_tpl_release(gfx);
        velk_font_text_release(gfx);
        velk_gfx_destroy(gfx);
        velk_assets_close(store);
    });
}

} // namespace
