// Lua list styles and velk.ui: a failing style falls back to the painter's
// own look with one log line; rows recorded once and replayed (shifted when
// the list scrolls, again when an input or an asked answer changes); a
// function that answers false; the argument errors of velk.ui.
#include "fe/fe_style.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "fe/fe_art.h"
#include "fe/fe_list.h"
#include "fe/fe_lst.h"
#include "fe/fe_paint.h"
#include "game/content.h"
#include "script/script.h"
#include "support/log_lines.h"
#include "ui/hit.h"
#include "ui/look.h"
#include "ui/ui_record.h"
#include "util/log.h"

namespace {

const char *STYLE_LAYOUT = R"([bar]
h = 24
button = 12 4 16 48
icon_h = 12
apply_band = 20
gap = 8

[header]
title = 20 22 0

[list]
title = 30 440
view = 56 200
tabs = 48 16 12 6 46 18
scroll = 4 8 2 16 3 24
line = 12
heading = 24 6
slider = 96 6 4 8 6
pitch = 16 24
x = 32 480 8
top = 56 40
bottom = 8 4 12
pitch_min = 12 20
rows_max = 12

[plate]
pill = 0 0 64 16 8 0

[menu]
header_dy = 8
)";

struct style_case : testing::Test, fe_paint {
    velk_fe_art art{};
    velk_script *script = nullptr;
    style_case() : fe_paint(STYLE_LAYOUT) { art.ascii_font.texture = tex; }
    void SetUp() override
    {
        velk_fe_style_layer_install();
        velk_style_reset();
        world.put("styles/bad.lua", "return { value = function(row) error('the plate is missing') end }\n");
        world.put("styles/count.lua",
                  "calls = 0\n"
                  "return {\n"
                  "  value = function(row) calls = calls + 1\n"
                  "    velk.ui.text(row.label, row.x0, row.y, 0)\n"
                  "    return true end,\n"
                  "  slider = function(row) return false end,\n"
                  "  choices = function(row) calls = calls + 1\n"
                  "    velk.ui.text(row.label .. velk.ui.tick(), row.x0, row.y, 0) end,\n"
                  "}\n");
        world.put("styles/errs.lua",
                  "msgs = {}\n"
                  "local function try(f, ...) local ok, e = pcall(f, ...) msgs[#msgs + 1] = ok and 'ok' or e end\n"
                  "return { value = function(row)\n"
                  "  local ui = velk.ui\n"
                  "  try(ui.look, 'x', 41)\n"
                  "  try(ui.text, 'A', 0, 0, 4)\n"
                  "  try(ui.open, { dir = 'diagonal' })\n"
                  "  try(ui.open, { colour = 1 })\n"
                  "  local root = ui.open({ dir = 'column', width = 'fixed', w = 40, height = 'fixed', h = 20 })\n"
                  "  try(ui.box, root)\n"
                  "  ui.close()\n"
                  "  try(ui.close)\n"
                  "  ui.layout(10, 20, 100, 50)\n"
                  "  local x, y, w, h = ui.box(root)\n"
                  "  msgs[#msgs + 1] = x .. ',' .. y .. ',' .. w .. ',' .. h\n"
                  "  msgs[#msgs + 1] = table.concat({ ui.look('missing', 3) }, ',')\n"
                  "  return false end }\n");
        const char *dirs[] = {world.engine.c_str()};
        script = velk_script_create(dirs, 1);
        ASSERT_NE(script, nullptr);
        velk_content_set_runtime(script);
        velk_ui_api_install(velk_script_state(script)); // as a content publish does
        velk_hit_begin();
        velk_hit_begin();
    }
    void TearDown() override
    {
        velk_style_reset();
        velk_content_set_runtime(nullptr);
        velk_script_destroy(script);
        velk_hit_begin();
        velk_hit_begin();
    }
    lua_State *L() { return velk_script_state(script); }
    int global_int(const char *name)
    {
        lua_getglobal(L(), name);
        const int v = static_cast<int>(lua_tointeger(L(), -1));
        lua_pop(L(), 1);
        return v;
    }
    std::vector<dumped_poly> frame(const std::vector<velk_list_entry> &rows, const velk_look *look, int f)
    {
        auto polys = draw([&] {
            EXPECT_TRUE(velk_fe_draw_list_look(&art, gfx, f, "LIST", look, rows.data(), static_cast<int>(rows.size()),
                                               0, VELK_LIST_NO_BAR));
        });
        velk_hit_begin();
        return polys;
    }
    // One row through the style directly at y = top; the text elements recorded.
    std::vector<velk_ui_element> row(const char *style, const velk_list_entry &entry, int index, int top, int f,
                                     int *drew)
    {
        std::vector<velk_ui_element> els(64);
        int count = 0;
        velk_ui_record(els.data(), 64, &count);
        velk_style_row_args a{};
        a.row = &entry;
        a.index = index;
        a.x0 = 32;
        a.x1 = 480;
        a.top = top;
        a.pitch = 16;
        a.units = 1;
        a.frame = f;
        velk_lst_row ctx{&art, gfx, nullptr, index, 0, nullptr, 0};
        draw([&] {
            velk_lst_begin(&ctx);
            *drew = velk_style_row(style, &a);
            velk_lst_begin(nullptr);
        });
        velk_ui_record(nullptr, 0, nullptr);
        els.resize(static_cast<std::size_t>(count));
        return els;
    }
};

bool same_polys(const std::vector<dumped_poly> &a, const std::vector<dumped_poly> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); i++)
        if (std::memcmp(&a[i], &b[i], sizeof a[i]) != 0)
            return false;
    return true;
}

velk_look look_with(const char *style)
{
    velk_look look{};
    std::strcpy(look.name, "styled");
    std::strcpy(look.style, style);
    return look;
}

} // namespace

TEST_F(style_case, a_style_that_errors_falls_back_to_the_default_look_with_one_log_line)
{
    const std::vector<velk_list_entry> rows = {{"ALPHA", "ON", 1, 0, 0, nullptr}, {"BETA", "OFF", 1, 0, 0, nullptr}};
    const velk_look plain = look_with("");
    const velk_look bad = look_with("bad");
    const auto want = frame(rows, &plain, 0);
    const std::uint32_t mark = velk_log_count();
    frame(rows, &bad, 1);
    const auto after = frame(rows, &bad, 2);
    frame(rows, &bad, 3);
    EXPECT_EQ(velk_test_logged(mark, "styles/bad.lua: "), 1);
    EXPECT_EQ(velk_test_logged(mark, "the plate is missing"), 1);
    EXPECT_TRUE(same_polys(after, want)) << "the failed style's list is the default look";
    // Until reset, and then it is tried (and fails) once more.
    velk_style_reset();
    EXPECT_EQ(velk_style_ready("bad"), 1);
    EXPECT_EQ(velk_style_ready("missing"), 0);
}

// A mod's style that fails with an error value that is no string: the one
// line names the style, its mod and the value.
TEST_F(style_case, a_mods_style_that_fails_is_named_with_its_mod_whatever_the_error_value)
{
    const std::string mod = world.scratch.path + "/plates";
    ui_write(mod, "styles/odd.lua", "return { value = function(row) error(setmetatable({}, {})) end }\n");
    const char *dirs[] = {mod.c_str(), world.engine.c_str()};
    velk_script *modded = velk_script_create(dirs, 2);
    ASSERT_NE(modded, nullptr);
    velk_script_set_owner(modded, 0, "Plates");
    velk_content_set_runtime(modded);
    velk_ui_api_install(velk_script_state(modded));
    velk_style_reset();
    const std::vector<velk_list_entry> rows = {{"ALPHA", "ON", 1, 0, 0, nullptr}};
    const velk_look odd = look_with("odd");
    const std::uint32_t mark = velk_log_count();
    frame(rows, &odd, 0);
    frame(rows, &odd, 1);
    EXPECT_EQ(velk_test_logged(mark, "styles/odd.lua (mod Plates): (error object: table)"), 1);
    velk_style_reset();
    velk_content_set_runtime(script);
    velk_script_destroy(modded);
}

// A style's calls go through the guard like every call into a script, each
// with a budget of its own: a style asked after another script ran out of
// its budget draws, and one that never returns fails at its budget with
// one line.
TEST_F(style_case, each_call_of_a_style_has_a_budget_of_its_own)
{
    velk_script_set_call_budget(script, 1000000);
    world.put("styles/spin.lua", "return { value = function(row) while true do end end }\n");
    const std::vector<velk_list_entry> rows = {{"ALPHA", "ON", 1, 0, 0, nullptr}};
    const velk_look count = look_with("count"), spin = look_with("spin");
    EXPECT_EQ(velk_script_run_string(script, "while true do end", "=spent"), 0);
    const std::uint32_t mark = velk_log_count();
    frame(rows, &count, 0);
    EXPECT_EQ(global_int("calls"), 1);
    EXPECT_EQ(velk_test_logged(mark, "styles/count.lua"), 0);
    frame(rows, &spin, 1);
    EXPECT_EQ(velk_test_logged(mark, "styles/spin.lua: "), 1);
    EXPECT_EQ(velk_test_logged(mark, "the call ran past its budget of 1000000 instructions"), 1);
}

TEST_F(style_case, rows_are_recorded_once_and_replayed_until_an_input_or_an_answer_changes)
{
    velk_list_entry entry{"GAMMA", "ON", 1, 0, 0, nullptr};
    int drew = 0;
    auto first = row("count", entry, 3, 100, 0, &drew);
    EXPECT_EQ(drew, 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].y0, 100);
    EXPECT_EQ(global_int("calls"), 1);
    // The same row lower down (the list scrolled): replayed, shifted.
    auto moved = row("count", entry, 3, 140, 1, &drew);
    EXPECT_EQ(global_int("calls"), 1);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].y0, 140);
    EXPECT_STREQ(moved[0].text, first[0].text);
    // Another label: recorded again.
    entry.label = "DELTA";
    row("count", entry, 3, 140, 2, &drew);
    EXPECT_EQ(global_int("calls"), 2);
    // Two rows 24 apart share a slot and record alternately.
    velk_list_entry other{"OMEGA", "ON", 1, 0, 0, nullptr};
    row("count", other, 27, 140, 3, &drew);
    row("count", entry, 3, 140, 4, &drew);
    EXPECT_EQ(global_int("calls"), 4);

    // A function that asked the clock draws again each tick; one that did not stays.
    const char names[2][16] = {"A", "B"};
    velk_list_desc choices{};
    choices.kind = VELK_LIST_CHOICES;
    choices.choices = names;
    choices.count = 2;
    velk_list_entry chosen{"EPS", "A", 1, 0, 0, &choices};
    row("count", chosen, 5, 60, 10, &drew);
    auto again = row("count", chosen, 5, 60, 10, &drew);
    EXPECT_EQ(global_int("calls"), 5);
    auto later = row("count", chosen, 5, 60, 11, &drew);
    EXPECT_EQ(global_int("calls"), 6);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_STREQ(again[0].text, "EPS10");
    EXPECT_STREQ(later[0].text, "EPS11");

    // A slider function answering false leaves the row to the painter.
    velk_list_desc slider{};
    slider.kind = VELK_LIST_SLIDER;
    velk_list_entry slid{"VOL", nullptr, 1, 0, 0, &slider};
    EXPECT_TRUE(row("count", slid, 6, 60, 0, &drew).empty());
    EXPECT_EQ(drew, 0);
    // Nothing answers outside a style's row function.
    lua_getglobal(L(), "velk");
    lua_getfield(L(), -1, "ui");
    lua_getfield(L(), -1, "cell");
    lua_pushinteger(L(), 0);
    ASSERT_NE(lua_pcall(L(), 1, 0, 0), LUA_OK);
    EXPECT_NE(std::string(lua_tostring(L(), -1)).find("velk.ui draws in a style's functions alone"),
              std::string::npos);
    lua_settop(L(), 0);
}

TEST_F(style_case, velk_ui_argument_errors_and_the_layout_tree)
{
    velk_list_entry entry{"ZETA", "ON", 1, 0, 0, nullptr};
    int drew = -1;
    row("errs", entry, 0, 80, 0, &drew);
    EXPECT_EQ(drew, 0);
    lua_getglobal(L(), "msgs");
    std::vector<std::string> msgs;
    for (int i = 1; lua_rawgeti(L(), -1, i) == LUA_TSTRING; i++) {
        msgs.push_back(lua_tostring(L(), -1));
        lua_pop(L(), 1);
    }
    lua_settop(L(), 0);
    ASSERT_EQ(msgs.size(), 8u);
    const char *want[] = {"too many numbers", "a font is 0 to 3", "ui box: dir = diagonal is not one of its names",
                          "ui box: no field colour", "no such box laid out", "no box open"};
    for (int i = 0; i < 6; i++)
        EXPECT_NE(msgs[static_cast<std::size_t>(i)].find(want[i]), std::string::npos) << msgs[static_cast<std::size_t>(i)];
    EXPECT_EQ(msgs[6], "10,20,100,50"); // the root fills the room
    EXPECT_EQ(msgs[7], "0,0,0");
}
