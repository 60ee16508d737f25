// Menus as data: each action and row condition on a table, the automatic
// back row and its limits, menu scripts in a Lua state, menu looks with their
// extensions and fall-backs, and the engine's own menu files.
#include "ui/menu.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include <lua.hpp>

#include "codec/vdat.h"
#include "extract/mods.h"
#include "extract/region.h"
#include "game/content.h"
#include "script/script.h"
#include "support/temp_dir.h"
#include "ui/data.h"
#include "ui/look.h"
#include "ui/ui_support.h"

namespace {

// The engine folder of each case, with menu files and the Bluetooth flags
// cleared.
struct fixture : ui_engine_fixture {
    fixture() { velk_menu_set_bluetooth(0, 0); }
    void menu(const std::string &name, const std::string &text) { put("data/menus/" + name + ".vdat", text); }
};

std::vector<velk_menu_row> rows_of(const char *name, velk_menu_ctx ctx = {}, int max = 16, int *count = nullptr,
                                   std::string *title = nullptr)
{
    velk_menu_row rows[32];
    char t[VELK_MENU_TEXT] = "x";
    const int n = velk_script_menu_rows(nullptr, name, &ctx, rows, max, t);
    if (count)
        *count = n;
    if (title)
        *title = t;
    return std::vector<velk_menu_row>(rows, rows + (n > 0 ? n : 0));
}

} // namespace

TEST(MenuRows, EveryActionOnATable)
{
    ui_in_child([] {
        fixture f;
        f.menu("modes", "[menu]\ntitle = \"Mode select\"\n"
                        "[row]\naction = ladder\n"
                        "[row]\naction = versus\n"
                        "[row]\naction = practice\n"
                        "[row]\naction = option\n"
                        "[row]\naction = dance_view\n"
                        "[row]\naction = option\nlabel = menu.options\n"
                        "[row]\naction = menu\nmenu = extras\nlabel = menu.extras\n"
                        "[row]\naction = back\nlabel = menu.back\n"
                        "[row]\naction = sound\nlabel = a\n"
                        "[row]\naction = game\nlabel = b\n"
                        "[row]\naction = saves\nlabel = c\n"
                        "[row]\naction = manual\nlabel = d\n"
                        "[row]\naction = pc_settings\nlabel = e\n"
                        "[row]\naction = page\npage = shaders\nlabel = f\n"
                        "[row]\naction = controls\nlabel = g\n"
                        "[row]\naction = script\nscript = pick\nlabel = h\n");
        struct want {
            int action, art;
            const char *label, *target;
            int script_row;
        };
        const want table[] = {
            {1, 0, "", "", -1},          {2, 1, "", "", -1},
            {3, 2, "", "", -1},          {5, 3, "", "options", -1},
            {4, 4, "", "", -1},          {5, 0xFF, "menu.options", "options", -1},
            {5, 0xFF, "menu.extras", "extras", -1}, {6, 0xFF, "menu.back", "", -1},
            {7, 0xFF, "a", "", -1},      {8, 0xFF, "b", "", -1},
            {9, 0xFF, "c", "", -1},      {14, 0xFF, "d", "", -1},
            {10, 0xFF, "e", "", -1},     {12, 0xFF, "f", "shaders", -1},
            {13, 0xFF, "g", "", -1},     {11, 0xFF, "h", "modes", 15},
        };
        std::string title;
        int count = 0;
        const auto rows = rows_of("modes", {}, 16, &count, &title);
        EXPECT_EQ(title, "Mode select");
        ASSERT_EQ(count, 16);
        for (int i = 0; i < 16; i++) {
            EXPECT_EQ(rows[i].action, table[i].action) << i;
            EXPECT_EQ(rows[i].art_word, table[i].art) << i;
            EXPECT_EQ(rows[i].available, 1) << i;
            EXPECT_STREQ(rows[i].label, table[i].label) << i;
            EXPECT_STREQ(rows[i].target, table[i].target) << i;
            EXPECT_EQ(rows[i].script_row, table[i].script_row) << i;
        }
        // One row too many for the caller: warned, and no rows at all.
        std::uint32_t mark = velk_log_count();
        rows_of("modes", {}, 15, &count);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(ui_log_lines(mark, "menu: modes: more than 15 rows"), 1);
        EXPECT_EQ(rows_of("missing", {}, 16, &count).size(), 0u);
        EXPECT_EQ(count, -1);
        velk_menu_ctx ctx{};
        velk_menu_row row;
        EXPECT_EQ(velk_script_menu_rows(nullptr, nullptr, &ctx, &row, 1, nullptr), -1);
        EXPECT_EQ(velk_script_menu_rows(nullptr, "modes", nullptr, &row, 1, nullptr), -1);
    });
}

TEST(MenuRows, BrokenRowsEmptyTheWholeMenu)
{
    ui_in_child([] {
        fixture f;
        struct broken {
            const char *row, *message;
        };
        const broken table[] = {
            {"action = fly\nlabel = x\n", "an unknown action"},
            {"action = menu\nlabel = x\n", "a menu row needs menu = <name>"},
            {"action = page\nlabel = x\n", "a page row needs page = <name>"},
            {"action = sound\n", "a label is required"},
            {"action = script\nlabel = x\n", "a script row needs script = <module>"},
            {"action = sound\nlabel = x\nvisible = two_pads yes\n", "a condition: [not] two_pads"},
            {"action = sound\nlabel = x\navailable = has_rows\n", "a condition: [not] two_pads"},
            {"action = sound\nlabel = x\nvisible = not\n", "a condition: [not] two_pads"},
            {"action = sound\nlabel = x\nvisible = sunny\n", "a condition: [not] two_pads"},
            {"action = sound\nlabel = x\nvisible = has_rows a b\n", "a condition: [not] two_pads"},
        };
        for (const broken &b : table) {
            velk_menu_files_reset();
            f.menu("m", std::string("[row]\naction = ladder\n[row]\n") + b.row);
            std::uint32_t mark = velk_log_count();
            int count = -1;
            rows_of("m", {}, 16, &count);
            EXPECT_EQ(count, 0) << b.row;
            EXPECT_EQ(ui_log_lines(mark, b.message), 1) << b.row;
            EXPECT_EQ(ui_log_lines(mark, "m.vdat:"), 1) << b.row << ": the file and line";
        }
    });
}

TEST(MenuRows, EveryConditionOnATable)
{
    ui_in_child([] {
        fixture f;
        f.menu("full", "[row]\naction = sound\nlabel = x\n");
        f.menu("greyed", "[row]\naction = sound\nlabel = x\navailable = bluetooth\n");
        f.menu("backonly", "[menu]\nback = menu.back\n");
        f.menu("loop", "[row]\naction = sound\nlabel = x\nvisible = has_rows loop\n");
        struct cond {
            const char *text;
            std::uint8_t two_pads, any_cleared;
            int tells, bluetooth;
            int want;
        };
        const cond table[] = {
            {"two_pads", 1, 0, 0, 0, 1},           {"two_pads", 0, 0, 0, 0, 0},
            {"not two_pads", 1, 0, 0, 0, 0},       {"not two_pads", 0, 0, 0, 0, 1},
            {"any_cleared", 0, 1, 0, 0, 1},        {"any_cleared", 1, 0, 0, 0, 0},
            {"all_unlocked", 1, 1, 1, 1, 0},       {"not all_unlocked", 0, 0, 0, 0, 1},
            {"disc_options", 1, 1, 1, 1, 0},       {"not disc_options", 0, 0, 0, 0, 1},
            {"tells_bluetooth", 0, 0, 1, 0, 1},    {"tells_bluetooth", 0, 0, 0, 1, 0},
            {"bluetooth", 0, 0, 0, 1, 1},          {"not bluetooth", 0, 0, 0, 1, 0},
            {"has_rows full", 0, 0, 0, 0, 1},      {"has_rows greyed", 0, 0, 0, 0, 0},
            {"has_rows greyed", 0, 0, 0, 1, 1},    {"has_rows backonly", 0, 0, 0, 0, 0},
            {"not has_rows backonly", 0, 0, 0, 0, 1}, {"has_rows missing", 0, 0, 0, 0, 0},
            {"has_rows loop", 0, 0, 0, 0, 0},
        };
        for (const cond &c : table) {
            for (const char *key : {"visible", "available"}) {
                velk_menu_files_reset();
                f.menu("m", std::string("[row]\naction = sound\nlabel = x\n") + key + " = " + c.text + "\n");
                velk_menu_set_bluetooth(c.tells, c.bluetooth);
                EXPECT_EQ(velk_menu_bluetooth_state(), c.tells | c.bluetooth << 1);
                const std::uint32_t mark = velk_log_count();
                const auto rows = rows_of("m", {c.two_pads, c.any_cleared});
                EXPECT_EQ(ui_log_lines(mark, "menu:"), 0) << c.text;
                if (std::string(key) == "visible") {
                    EXPECT_EQ(rows.size(), static_cast<std::size_t>(c.want)) << key << " = " << c.text;
                } else {
                    ASSERT_EQ(rows.size(), 1u) << c.text;
                    EXPECT_EQ(rows[0].available, c.want) << key << " = " << c.text;
                }
            }
        }
        // Without a context two_pads, any_cleared and has_rows are false.
        velk_menu_files_reset();
        f.menu("m", "[row]\naction = sound\nlabel = x\n"
                    "a = two_pads\nb = not any_cleared\nc = has_rows full\nd = not has_rows full\n");
        const vdat_file *file = velk_menu_file("m");
        const int s = vdat_section_next(file, -1, "row");
        int ok = 1;
        EXPECT_EQ(velk_menu_condition(file, s, "a", nullptr, 0, &ok), 0);
        EXPECT_EQ(velk_menu_condition(file, s, "b", nullptr, 0, &ok), 1);
        EXPECT_EQ(velk_menu_condition(file, s, "c", nullptr, 0, &ok), 0);
        EXPECT_EQ(velk_menu_condition(file, s, "d", nullptr, 0, &ok), 1);
        EXPECT_EQ(velk_menu_condition(file, s, "absent", nullptr, 0, &ok), 1);
        EXPECT_EQ(ok, 1);
        // all_unlocked is the caller's.
        velk_menu_files_reset();
        f.menu("m", "[row]\naction = sound\nlabel = x\nv = all_unlocked\n");
        file = velk_menu_file("m");
        EXPECT_EQ(velk_menu_condition(file, vdat_section_next(file, -1, "row"), "v", nullptr, 1, &ok), 1);
        EXPECT_EQ(find_action("ladder"), 0);
        EXPECT_EQ(find_action("script"), -1);
        EXPECT_EQ(find_action(nullptr), -1);
    });
}

TEST(MenuRows, TheAutomaticBackRow)
{
    ui_in_child([] {
        fixture f;
        f.menu("empty", "[menu]\nback = menu.back\n");
        f.menu("main", "[menu]\nback = menu.back\n[row]\naction = sound\nlabel = x\n");
        f.menu("off", "[menu]\nback = false\n[row]\naction = sound\nlabel = x\n");
        f.menu("own", "[menu]\nback = menu.back\n[row]\naction = back\nlabel = mine\n");
        f.menu("full", "[menu]\nback = menu.back\n[row]\naction = sound\nlabel = x\n");
        auto rows = rows_of("empty");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].action, VELK_MENU_BACK);
        EXPECT_EQ(rows[0].art_word, VELK_MENU_NO_ART);
        EXPECT_STREQ(rows[0].label, "menu.back");
        EXPECT_EQ(rows[0].script_row, -1);
        EXPECT_EQ(rows_of("main").size(), 1u) << "the main menu never gets one";
        EXPECT_EQ(rows_of("off").size(), 1u);
        rows = rows_of("own");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_STREQ(rows[0].label, "mine");
        int count = -1;
        std::uint32_t mark = velk_log_count();
        rows_of("full", {}, 1, &count);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(ui_log_lines(mark, "more than 1 rows"), 1);
    });
}

TEST(MenuScripts, AnswersContextAndFailures)
{
    ui_in_child([] {
        fixture f;
        f.menu("extras", "[row]\naction = sound\nlabel = x\n");
        f.menu("m", "[row]\naction = script\nscript = s.menu_table\nlabel = a\n"
                    "[row]\naction = script\nscript = s.back\nlabel = b\n"
                    "[row]\naction = script\nscript = s.number\nlabel = c\n"
                    "[row]\naction = script\nscript = s.action_table\nlabel = d\n"
                    "[row]\naction = script\nscript = s.fails\nlabel = e\n"
                    "[row]\naction = script\nscript = s.table\nlabel = f\n"
                    "[row]\naction = script\nscript = s.ctx\nlabel = g\n"
                    "[row]\naction = script\nscript = s.script\nlabel = h\n"
                    "[row]\naction = script\nscript = ../s/back\nlabel = i\n"
                    "[row]\naction = script\nscript = s.unknown\nlabel = j\n"
                    "[row]\naction = script\nscript = s.spin\nlabel = k\n");
        f.put("s/menu_table.lua", "return function(ctx) return { menu = 'modes' } end\n");
        f.put("s/back.lua", "return function(ctx) return 'back' end\n");
        f.put("s/number.lua", "return function(ctx) return 42 end\n");
        f.put("s/action_table.lua", "return function(ctx) return { action = 'saves' } end\n");
        f.put("s/fails.lua", "return function(ctx) error({'no dancers'}) end\n");
        f.put("s/table.lua", "return { 'not a function' }\n");
        f.put("s/ctx.lua", "return function(ctx)\n"
                           "  if ctx.two_pads and not ctx.any_cleared and ctx.has_rows('extras')\n"
                           "     and not ctx.has_rows('nothing') then return 'versus' end\n"
                           "  return 'ladder'\nend\n");
        f.put("s/script.lua", "return function(ctx) return 'script' end\n");
        f.put("s/unknown.lua", "return function(ctx) return 'fly' end\n");
        f.put("s/spin.lua", "return function(ctx) while true do end end\n");
        velk_menu_row row{};
        velk_menu_ctx ctx{1, 0};
        char menu[VELK_MENU_TARGET] = "x";
        EXPECT_EQ(velk_script_menu_run(&row, &ctx, menu), -1) << "not a script row";
        const auto rows = rows_of("m", ctx);
        ASSERT_EQ(rows.size(), 11u);
        EXPECT_EQ(velk_script_menu_run(&rows[0], &ctx, menu), -1) << "no runtime";

        const char *dirs[] = {f.engine.c_str()};
        velk_script *s = velk_script_create(dirs, 1);
        ASSERT_NE(s, nullptr);
        // A mod's folder: a failure names the mod, whatever its error value.
        velk_script_set_owner(s, 0, "Menus");
        velk_content_set_runtime(s);
        lua_State *L = velk_script_state(s);
        const int top = lua_gettop(L);
        struct want {
            int code;
            const char *menu, *log;
        };
        const want table[] = {
            {5, "modes", nullptr},
            {6, "", nullptr},
            {-1, "", nullptr},
            {9, "", nullptr},
            {-1, "", "menu: s.fails() (mod Menus): (error object: table)"},
            {-1, "", "menu: s.table: the module must return a function(ctx)"},
            {2, "", nullptr},
            {-1, "", nullptr},
            {-1, "", "not a module name"},
            {-1, "", nullptr},
        };
        for (std::size_t i = 0; i < std::size(table); i++) {
            std::snprintf(menu, sizeof menu, "stale");
            const std::uint32_t mark = velk_log_count();
            EXPECT_EQ(velk_script_menu_run(&rows[i], &ctx, menu), table[i].code) << rows[i].label;
            if (table[i].code >= 0) {
                EXPECT_STREQ(menu, table[i].menu) << rows[i].label;
            }
            if (table[i].log) {
                EXPECT_EQ(ui_log_lines(mark, table[i].log), 1) << rows[i].label;
            }
            EXPECT_EQ(lua_gettop(L), top) << rows[i].label << ": the stack is restored";
        }
        ctx.two_pads = 0;
        EXPECT_EQ(velk_script_menu_run(&rows[6], &ctx, menu), 1);
        // A row whose function never returns fails at its budget each time;
        // the third time its script is switched off (its module's loads are
        // its calls too), and the row does nothing from then on.
        velk_script_set_call_budget(s, 1000000);
        for (int i = 0; i < 4; i++) {
            const std::uint32_t mark = velk_log_count();
            EXPECT_EQ(velk_script_menu_run(&rows[10], &ctx, menu), -1);
            EXPECT_EQ(ui_log_lines(mark, "menu: s.spin() (mod Menus): "), i < 3 ? 1 : 0) << i;
            EXPECT_EQ(ui_log_lines(mark, "script s.spin (mod Menus): switched off for the rest of the round: it ran "
                                         "past its budget on 3 of its last 5 calls"),
                      i == 2 ? 1 : 0)
                << i;
            EXPECT_EQ(lua_gettop(L), top);
        }
        velk_content_set_runtime(nullptr);
        velk_script_destroy(s);
    });
}

TEST(MenuLooks, ExtensionsInOrderAndFallBacks)
{
    ui_in_child([] {
        fixture f;
        f.menu("page", "[menu]\nlook = tall\nstyle = plain\n"
                       "[look]\nrow_gap = 4 5\nband = 1 2 3\nwordy = 1 two 3\n");
        f.put("data/menus/extend/page.vdat", "[menu]\nstyle = fancy\n[look]\nrow_gap = 6\n");
        f.menu("hidden", "[menu]\nlook = tall\n[look]\nrow_gap = 1\n");
        f.put("data/menus/extend/hidden.vdat", "[menu]\nvisible = two_pads\nlook = wide\n[look]\nrow_gap = 9\n");
        std::string many = "[look]\n";
        for (int i = 0; i < 26; i++)
            many += "e" + std::to_string(i) + " = " + std::to_string(i) + "\n";
        f.menu("many", many);
        f.menu("plain", "[row]\naction = sound\nlabel = x\n");
        f.put("data/layout/intl.vdat", "[look_tall]\nplate = 70 80\n[list]\nplate = 10\npitch = 22 23\n");

        velk_look look;
        velk_look_of_menu(&look, "page");
        EXPECT_STREQ(look.name, "tall");
        EXPECT_STREQ(look.style, "fancy");
        ASSERT_EQ(look.count, 2) << "the worded entry is skipped";
        int count = 0;
        const std::int16_t *v = velk_look_opt(&look, "row_gap", &count);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(count, VELK_LOOK_VALUES);
        EXPECT_EQ(v[0], 6) << "the extension wins";
        EXPECT_EQ(v[1], 0) << "a replaced entry keeps nothing of the old one";
        EXPECT_EQ(velk_look_opt(&look, "band", nullptr)[2], 3);
        EXPECT_EQ(velk_look_opt(&look, "wordy", nullptr), nullptr);
        v = velk_look_opt(&look, "plate", &count);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(v[1], 80) << "look_tall.plate";
        EXPECT_EQ(velk_look_v(&look, "pitch")[1], 23) << "list.pitch";
        const std::uint32_t mark = velk_log_count();
        EXPECT_EQ(velk_look_v(&look, "nothing")[0], 0);
        EXPECT_EQ(ui_log_lines(mark, "list.nothing"), 1);

        velk_look_of_menu(&look, "hidden");
        EXPECT_STREQ(look.name, "tall") << "an extension whose visible fails gives nothing";
        EXPECT_EQ(velk_look_opt(&look, "row_gap", nullptr)[0], 1);

        velk_look_of_menu(&look, "many");
        EXPECT_EQ(look.count, VELK_LOOK_ENTRIES);
        EXPECT_NE(velk_look_opt(&look, "e23", nullptr), nullptr);
        EXPECT_EQ(velk_look_opt(&look, "e24", nullptr), nullptr);

        velk_look_of_menu(&look, "plain");
        EXPECT_EQ(velk_look_opt(&look, "plate", nullptr), nullptr) << "no look name: no look key";
        EXPECT_EQ(velk_look_v(&look, "plate")[0], 10);
        velk_look_of_menu(&look, nullptr);
        EXPECT_EQ(look.count, 0);
        EXPECT_EQ(velk_look_opt(nullptr, "plate", &count), nullptr);
    });
}

TEST(MenuFiles, TheEnginesMenusReadAndTheirScriptRuns)
{
    ui_in_child([] {
        const std::string scripts = std::string(VELK_SOURCE_DIR) + "/scripts";
        velk_menu_files_reset();
        velk_content_set_engine_scripts(scripts.c_str());
        const velk_menu_source source = velk_menu_source_get();
        ASSERT_EQ(source.rows, &velk_script_menu_rows);
        const char *dirs[] = {scripts.c_str()};
        velk_script *s = velk_script_create(dirs, 1);
        velk_content_set_runtime(s);
        for (std::uint8_t two : {0, 1}) {
            const velk_menu_ctx ctx{two, 0};
            for (const char *name : {"main", "options", "extras"}) {
                const std::uint32_t mark = velk_log_count();
                velk_menu_row rows[16];
                char title[VELK_MENU_TEXT];
                const int n = source.rows(source.user, name, &ctx, rows, 16, title);
                EXPECT_GT(n, 0) << name;
                EXPECT_NE(title[0], '\0') << name;
                EXPECT_EQ(ui_log_lines(mark, "menu:"), 0) << name;
                for (int i = 0; i < n; i++) {
                    if (rows[i].art_word == VELK_MENU_NO_ART) {
                        EXPECT_STRNE(velk_label_raw(rows[i].label), rows[i].label) << name << ": a label key";
                    }
                    if (rows[i].action == VELK_MENU_SCRIPT) {
                        char menu[VELK_MENU_TARGET];
                        EXPECT_EQ(velk_script_menu_run(&rows[i], &ctx, menu), two ? VELK_MENU_VERSUS : VELK_MENU_LADDER);
                    }
                    if (rows[i].action == VELK_MENU_VERSUS) {
                        EXPECT_EQ(rows[i].available, two);
                    }
                }
            }
        }
        velk_content_set_runtime(nullptr);
        velk_script_destroy(s);
    });
}

TEST(MenuFiles, AModsMenuFileReplacesTheEngines)
{
    ui_in_child([] {
        fixture f;
        f.menu("main", "[menu]\ntitle = engine\n[row]\naction = ladder\n[row]\naction = versus\n");
        const std::string mods = f.scratch.path + "/mods";
        ui_write(mods, "remix/mod.vdat", "[mod]\norder = 1\n");
        ui_write(mods, "remix/data/menus/main.vdat", "[menu]\ntitle = remix\n[row]\naction = practice\n");
        // An extension adds nothing to the rows: they come from one file.
        ui_write(mods, "remix/data/menus/extend/main.vdat", "[row]\naction = dance_view\n");
        setenv("VELK_MODS", (f.scratch.path + "/no_mods").c_str(), 1);
        velk_modfiles_reset();
        std::string title;
        auto rows = rows_of("main", {}, 16, nullptr, &title);
        EXPECT_EQ(title, "engine");
        EXPECT_EQ(rows.size(), 2u);
        // The mod list changes: the engine empties the data-file cache.
        setenv("VELK_MODS", mods.c_str(), 1);
        velk_modfiles_reset();
        velk_menu_files_reset();
        rows = rows_of("main", {}, 16, nullptr, &title);
        EXPECT_EQ(title, "remix");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].action, VELK_MENU_PRACTICE);
        unsetenv("VELK_MODS");
        velk_modfiles_reset();
    });
}
