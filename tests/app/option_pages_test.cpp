// Option pages: every option reachable on the engine's pages; the trial of a
// renderer change kept, reverted and timed out with settings.txt unchanged;
// leaving with changes; key capture and conflicts; tabs; page files in error;
// the engine's side of the page's requests (calibration, the music and sound
// tests, another disc).
#include "app/options/option_pages.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/engine/engine_app.h"
#include "app/engine_run.h"
#include "app/options/display_choices.h"
#include "app/options/option_screen.h"
#include "app/options/page_rows.h"
#include "app/options/settings.h"
#include "app/options/settings_file.h"
#include "app/play/play.h"
#include "app/saves/slots.h"
#include "audio/music.h"
#include "audio/sfx.h"
#include "extract/lang.h"
#include "extract/sound_bank.h"
#include "fe/calibrate.h"
#include "game/content.h"
#include "game/cue.h"
#include "game/modifiers.h"
#include "gfx/gfx.h"
#include "script/script.h"
#include "script/tr.h"
#include "support/child.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"
#include "ui/data.h"
#include "ui/padicons.h"
#include "util/dirs.h"
#include "util/log.h"
#include "util/mem.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t CROSS = 0x100, CIRCLE = 0x2, START = 0x8, UP = 0x10, DOWN = 0x20, LEFT = 0x40,
                        RIGHT = 0x80, R1 = 0x4000;
const velk_display_mode MODES[] = {{1280, 720, 60}, {1920, 1080, 60}};

struct page_test : testing::Test {
    velk_settings *s = nullptr;
    velk_rebind rebind{};
    velk_option_page page{};
    void SetUp() override
    {
        velk_menu_files_reset();
        velk_content_set_engine_scripts(VELK_SOURCE_DIR "/scripts");
        velk_padicons_set_hand(1, nullptr, 0);
        s = velk_settings_create();
        velk_settings_set_display_modes(s, MODES, 2, 2560, 1440);
        velk_rebind_default(&rebind);
        velk_page_values_set_settings(s);
        velk_page_values_set_rebind(&rebind);
        velk_page_values_set_input(nullptr);
    }
    void TearDown() override
    {
        velk_option_page_abandon(&page);
        velk_staging_release(&page.staging);
        velk_page_values_set_settings(nullptr);
        velk_page_values_set_rebind(nullptr);
        velk_settings_destroy(s);
        velk_menu_files_reset();
        velk_content_set_engine_scripts(VELK_SOURCE_DIR "/scripts");
    }
    // Moves the cursor down to the row of option `name`.
    void go_to(const char *name)
    {
        for (int i = 0; i < page.row_count + 1; i++) {
            if (std::strcmp(page.rows[page.row].name, name) == 0)
                return;
            velk_option_page_input(&page, DOWN, nullptr);
        }
        FAIL() << name << " is not on page " << page.name;
    }
    int press(std::uint32_t buttons) { return velk_option_page_input(&page, buttons, nullptr); }
    int key(int code)
    {
        velk_key_bits k{};
        velk_key_bits_set(&k, code, true);
        return velk_option_page_input(&page, 0, &k);
    }
};

} // namespace

TEST_F(page_test, EveryOptionIsReachableOnAnEnginePage)
{
    // A desktop with a pad under a console look, and a phone with a touch screen.
    std::set<int> seen;
    for (int device = 0; device < 2; device++) {
        velk_settings_set_device(s, device, 0);
        velk_settings_set_has_touch(s, device);
        velk_settings_set_has_input(s, device == 0, device == 0);
        velk_settings_set_preset(s, device == 0 ? VELK_PRESET_PS1_CUSTOM : VELK_PRESET_ENHANCED);
        for (const char *name : {"system", "controls", "game", "sound"}) {
            ASSERT_EQ(velk_option_page_open(&page, name, nullptr, nullptr), 1) << name;
            EXPECT_STRNE(page.title, "");
            for (int i = 0; i < page.row_count; i++) {
                const velk_option_row &r = page.rows[i];
                if (r.option < 0)
                    continue;
                seen.insert(r.option);
                char text[96];
                velk_option_page_value_text(&page, &r, text, sizeof text);
                // Every shown option names its value, but the action rows.
                if (r.option != 25 && r.option != 36) {
                    EXPECT_STRNE(text, "") << velk_option_name(r.option);
                }
            }
            velk_option_page_abandon(&page);
        }
    }
    for (int id = 0; id < VELK_OPTION_COUNT; id++)
        if (id != 76) { // debug tools are never a page row
            EXPECT_TRUE(seen.count(id)) << velk_option_name(id);
        }
    EXPECT_FALSE(seen.count(76));
}

TEST_F(page_test, ATrialRendererChangeRevertsAfterTenSecondsAndSettingsTxtIsUnchanged)
{
    velk_temp_dir dir;
    const std::string path = dir.file("settings.txt");
    ASSERT_EQ(velk_settings_save(s, path.c_str()), 1);
    const std::string saved = velk_test_read(path);
    const int renderer = velk_settings_renderer(s);
    velk_settings_set_active_renderer(s, renderer);

    ASSERT_EQ(velk_option_page_open(&page, "system", nullptr, nullptr), 1);
    go_to("renderer");
    press(RIGHT);
    EXPECT_EQ(velk_settings_renderer(s), renderer); // staged only
    EXPECT_TRUE(velk_option_page_pending(&page));
    press(START);
    ASSERT_TRUE(page.asking);
    EXPECT_EQ(page.prompt, VELK_PROMPT_KEEP);
    const int trial = velk_settings_renderer(s);
    EXPECT_NE(trial, renderer);

    // The countdown waits for the new renderer to be up.
    for (int i = 0; i < 20; i++)
        velk_option_page_tick(&page, 1000);
    EXPECT_TRUE(page.asking);
    EXPECT_EQ(page.countdown_ms, 10000);
    velk_settings_set_active_renderer(s, trial);
    velk_option_row rows[8];
    ASSERT_GE(velk_option_page_prompt_rows(&page, rows, 8), 3);
    EXPECT_EQ(std::string(rows[1].label), std::string(velk_text("settings.reverting_in")) + " 10");
    // A save during the trial writes what the file holds.
    velk_settings *view = velk_settings_saved_view(s);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(velk_settings_save(view, path.c_str()), 1);
    velk_settings_destroy(view);
    EXPECT_EQ(velk_test_read(path), saved);

    for (int i = 0; i < 99; i++)
        velk_option_page_tick(&page, 5000); // clamped to 100 ms a tick
    EXPECT_TRUE(page.asking);
    velk_option_page_tick(&page, 100);
    EXPECT_FALSE(page.asking);
    EXPECT_TRUE(page.open);
    EXPECT_EQ(velk_settings_renderer(s), renderer);
    EXPECT_FALSE(velk_settings_held(s));
    EXPECT_FALSE(velk_option_page_pending(&page));
    char text[96];
    velk_option_page_value_text(&page, &page.rows[page.row], text, sizeof text);
    velk_option_ctx c{s, s, nullptr, &rebind, nullptr};
    char want[96];
    const int n = velk_option_text(&c, 8, -1, want, sizeof want);
    // The row names the back end drawing when another than the chosen one does.
    velk_option_note(&c, 8, want + n, sizeof want - static_cast<std::size_t>(n));
    EXPECT_STREQ(text, want);
    ASSERT_EQ(velk_settings_save(s, path.c_str()), 1);
    EXPECT_EQ(velk_test_read(path), saved);
}

TEST_F(page_test, KeepRevertAndLeavingWithChanges)
{
    const int renderer = velk_settings_renderer(s);
    ASSERT_EQ(velk_option_page_open(&page, "system", nullptr, nullptr), 1);
    go_to("renderer");
    press(RIGHT);
    // Leaving asks; "apply" puts the change on trial; "revert" stays open.
    press(CIRCLE);
    ASSERT_TRUE(page.asking);
    EXPECT_EQ(page.prompt, VELK_PROMPT_LEAVE);
    press(CROSS); // apply
    ASSERT_TRUE(page.asking);
    EXPECT_EQ(page.prompt, VELK_PROMPT_KEEP);
    EXPECT_EQ(page.answer, 0);
    press(CROSS); // revert
    EXPECT_TRUE(page.open);
    EXPECT_EQ(velk_settings_renderer(s), renderer);

    // Again, and keep: the page closes with the change made final.
    go_to("renderer");
    press(RIGHT);
    const int chosen = velk_settings_renderer(page.staging.staged);
    press(CIRCLE);
    press(CROSS);
    press(RIGHT); // keep
    press(CROSS);
    EXPECT_EQ(page.cue, 32);
    EXPECT_FALSE(page.open);
    EXPECT_EQ(velk_settings_renderer(s), chosen);
    EXPECT_FALSE(velk_settings_held(s));

    // A safe change applies at once with start; discard puts it back.
    ASSERT_EQ(velk_option_page_open(&page, "system", nullptr, nullptr), 1);
    go_to("dithering");
    const int dither = velk_settings_dither(s);
    press(RIGHT);
    press(START);
    EXPECT_FALSE(page.asking);
    EXPECT_NE(velk_settings_dither(s), dither);
    press(RIGHT);
    press(CIRCLE);
    press(RIGHT); // discard
    press(CROSS);
    EXPECT_FALSE(page.open);
    EXPECT_NE(velk_settings_dither(s), dither);

    // An option that is not staged takes effect at once, with nothing pending.
    ASSERT_EQ(velk_option_page_open(&page, "system", nullptr, nullptr), 1);
    go_to("show_fps");
    const int fps = velk_settings_show_fps(s);
    press(RIGHT);
    EXPECT_NE(velk_settings_show_fps(s), fps);
    EXPECT_FALSE(velk_option_page_pending(&page));
    press(CIRCLE);
    EXPECT_FALSE(page.open);
}

TEST_F(page_test, ValueRowsStepWithinTheirChoicesAndRanges)
{
    ASSERT_EQ(velk_option_page_open(&page, "game", nullptr, nullptr), 1);
    go_to("difficulty");
    velk_settings_set_difficulty(s, 2);
    velk_option_page_refresh(&page);
    press(RIGHT); // wraps
    EXPECT_EQ(velk_settings_difficulty(s), 0);
    EXPECT_TRUE(page.dirty);
    press(CROSS); // confirm steps forward
    EXPECT_EQ(velk_settings_difficulty(s), 1);
    char text[96];
    velk_option_page_value_text(&page, &page.rows[page.row], text, sizeof text);
    EXPECT_STREQ(text, velk_text("settings.normal"));
    velk_option_page_abandon(&page);

    ASSERT_EQ(velk_option_page_open(&page, "sound", nullptr, nullptr), 1);
    go_to("music_volume");
    velk_settings_set_music_volume(s, 98);
    press(RIGHT);
    EXPECT_EQ(velk_settings_music_volume(s), 100); // snapped and clamped
    velk_option_page_value_text(&page, &page.rows[page.row], text, sizeof text);
    EXPECT_STREQ(text, "100%");
    velk_option_page_slide(&page, page.row, 333);
    EXPECT_EQ(velk_settings_music_volume(s), 35); // 33.3 % of 100 to the nearest 5
    go_to("bt_delay");
    velk_option_page_value_text(&page, &page.rows[page.row], text, sizeof text);
    EXPECT_STREQ(text, "0 ms");
    press(LEFT);
    EXPECT_EQ(velk_settings_bt_delay(s), -10);
    // The disc's tests are left out without its option tables; back closes.
    for (int i = 0; i < page.row_count; i++)
        EXPECT_STRNE(page.rows[i].name, "test_song");
    EXPECT_STREQ(page.rows[page.row_count - 1].action, "back");
}

TEST_F(page_test, KeyCaptureBindsAsksOnAConflictAndEscapeKeepsTheOldKey)
{
    velk_input_map map;
    velk_input_map_default(&map);
    velk_page_values_set_input(&map);
    ASSERT_EQ(velk_option_page_open(&page, "controls", nullptr, nullptr), 1);
    go_to("dodge");
    const int dodge = velk_option_action(46);
    const int old = velk_input_map_key(&page.input, dodge, 0);
    press(CROSS);
    ASSERT_EQ(page.capture, dodge);
    key(27); // escape
    EXPECT_EQ(page.capture, -1);
    EXPECT_EQ(velk_input_map_key(&page.input, dodge, 0), old);

    // A free key is bound at once.
    press(CROSS);
    key('j');
    EXPECT_EQ(velk_input_map_key(&page.input, dodge, 0), 'j');
    EXPECT_TRUE(velk_option_page_pending(&page));

    // A key another battle action holds asks first; yes moves it.
    const int attack = velk_option_action(48);
    const int taken = velk_input_map_key(&page.input, attack, 0);
    press(CROSS);
    key(taken);
    ASSERT_TRUE(page.asking);
    EXPECT_EQ(page.prompt, VELK_PROMPT_REPLACE);
    EXPECT_EQ(velk_input_map_key(&page.input, dodge, 0), 'j');
    press(RIGHT);
    press(CROSS);
    EXPECT_EQ(velk_input_map_key(&page.input, dodge, 0), taken);
    EXPECT_FALSE(velk_input_map_has(&page.input, attack, taken));

    // Start does not apply here (not staged), but leaving applies the keys.
    press(CIRCLE);
    ASSERT_TRUE(page.asking);
    press(CROSS);
    EXPECT_FALSE(page.open);
    EXPECT_EQ(velk_input_map_key(&map, dodge, 0), taken);
    EXPECT_TRUE(page.dirty);
}

// In a translated language the key table hands the conflict question's
// templates back in capitals ("%S"): the key's and the holder's names still
// go in their place.
TEST_F(page_test, TheConflictQuestionNamesTheKeyInATranslation)
{
    velk_lang_choose(VELK_LANG_FRENCH);
    ASSERT_GT(velk_tr_load(VELK_SOURCE_DIR "/scripts"), 0);
    velk_input_map map;
    velk_input_map_default(&map);
    velk_page_values_set_input(&map);
    ASSERT_EQ(velk_option_page_open(&page, "controls", nullptr, nullptr), 1);
    go_to("dodge");
    const int attack = velk_option_action(48);
    press(CROSS);
    key(velk_input_map_key(&page.input, attack, 0));
    ASSERT_TRUE(page.asking);
    velk_option_row rows[8];
    ASSERT_GE(velk_option_page_prompt_rows(&page, rows, 8), 3);
    const std::string bound = rows[1].label, to = rows[2].label;
    velk_tr_free();
    velk_lang_choose(VELK_LANG_ENGLISH);
    EXPECT_EQ(bound, "Z EST DE}JA` PRIS");
    EXPECT_EQ(to, "PAR ATTAQUE.");
}

TEST_F(page_test, TabsPageFilesInErrorAndScripts)
{
    velk_temp_dir dir;
    const std::string menus = dir.path + "/data/menus";
    ASSERT_EQ(std::system(("mkdir -p " + menus + " " + dir.path + "/scripts").c_str()), 0);
    auto write = [&](const std::string &name, const std::string &text) {
        std::ofstream(menus + "/" + name + ".vdat") << text;
    };
    std::string tabs = "[menu]\ntitle = Tabs\nback = false\n[row]\nlabel = Always\noption = cpu_attacks\n"
                       "choices = a b c\n";
    for (int t = 0; t < 9; t++)
        tabs += "[tab]\nlabel = T" + std::to_string(t) + "\n[row]\nlabel = Row" + std::to_string(t) +
                "\noption = player_attacks\nchoices = a b\n";
    tabs += "[tab]\n[row]\nlabel = Common\naction = reset\n";
    write("tabs", tabs);
    write("broken", "[menu]\ntitle = Broken\n[row]\nlabel = No action\n");
    std::string many = "[menu]\ntitle = Many\n[rows]\nrows =";
    for (int i = 0; i < 70; i++)
        many += " m" + std::to_string(i);
    write("many", many + "\n");
    velk_menu_files_reset();
    velk_content_set_engine_scripts(dir.path.c_str());

    ASSERT_EQ(velk_option_page_open(&page, "tabs", nullptr, nullptr), 1);
    EXPECT_EQ(page.tab_count, 8);
    EXPECT_STREQ(page.tabs[0], "T0");
    auto labels = [&] {
        std::string out;
        for (int i = 0; i < page.row_count; i++)
            out += std::string(page.rows[i].label) + ";";
        return out;
    };
    // The ninth tab's rows join the common group, shown under every tab.
    EXPECT_EQ(labels(), "Always;Row0;Row8;Common;");
    press(R1);
    EXPECT_EQ(page.tab, 1);
    EXPECT_EQ(labels(), "Always;Row1;Row8;Common;");
    EXPECT_EQ(velk_option_page_tab(&page, 7), 1);
    EXPECT_EQ(labels(), "Always;Row7;Row8;Common;");
    velk_option_page_abandon(&page);

    const std::uint32_t mark = velk_log_count();
    velk_option_page broken{};
    EXPECT_EQ(velk_option_page_open(&broken, "broken", nullptr, nullptr), 0);
    EXPECT_EQ(velk_test_logged(mark, "a label, and choices, a range = LO HI STEP or an action"), 1);
    velk_option_row rows[VELK_OPTION_ROWS];
    char title[40];
    EXPECT_EQ(velk_script_page_rows("many", 0, rows, title, VELK_OPTION_ROWS), 64);
    EXPECT_EQ(velk_test_logged(mark, "page: many: more than 64 rows"), 1);
    EXPECT_EQ(velk_script_page_rows("no_such_page", 0, rows, title, VELK_OPTION_ROWS), -1);
}

// Page scripts: a row left out, a row locked with the script's reason, a
// value named and its change heard; a module that fails is logged once and
// left alone, until the content is loaded again.
TEST_F(page_test, PageScriptsAndAFailingOneAskedAgainAfterTheContentReloads)
{
    velk_temp_dir dir;
    ASSERT_EQ(std::system(("mkdir -p " + dir.path + "/data/menus " + dir.path + "/lua").c_str()), 0);
    std::ofstream(dir.path + "/data/menus/scripted.vdat")
        << "[menu]\ntitle = Scripted\nback = false\n"
           "[row]\nlabel = Hidden\noption = cpu_attacks\nchoices = a b\nscript = hide\n"
           "[row]\nlabel = Locked\noption = cpu_attacks\nchoices = a b\nscript = lock\n"
           "[row]\nlabel = Named\noption = player_attacks\nchoices = a b\nscript = name\n"
           "[row]\nlabel = Broken\noption = cpu_attacks\nchoices = a b\nscript = broken\n";
    std::ofstream(dir.path + "/data/menus/oddly.vdat")
        << "[menu]\ntitle = Oddly\nback = false\n"
           "[row]\nlabel = Odd\noption = cpu_attacks\nchoices = a b\nscript = odd\n";
    std::ofstream(dir.path + "/lua/hide.lua") << "return { listed = function(v) return false end }\n";
    std::ofstream(dir.path + "/lua/lock.lua") << "return { locked = function(v) return 'needs the disc' end }\n";
    std::ofstream(dir.path + "/lua/name.lua")
        << "return { text = function(v) return 'VALUE ' .. v end, changed = function(v) heard = v end }\n";
    std::ofstream(dir.path + "/lua/broken.lua") << "error('no such thing')\n";
    // A mod's module failing with an error value that is no string.
    ASSERT_EQ(std::system(("mkdir -p " + dir.path + "/modlua").c_str()), 0);
    std::ofstream(dir.path + "/modlua/odd.lua") << "return { listed = function(v) error({}) end }\n";
    velk_menu_files_reset();
    velk_content_set_engine_scripts(dir.path.c_str());
    const std::string lua = dir.path + "/lua", modlua = dir.path + "/modlua";
    const char *dirs[] = {modlua.c_str(), lua.c_str()};
    velk_script *script = velk_script_create(dirs, 2);
    ASSERT_NE(script, nullptr);
    velk_script_set_owner(script, 0, "Pages");
    velk_content_set_runtime(script);
    velk_page_script_reset();
    velk_mods mods{};
    velk_mods_default(&mods);

    const std::uint32_t mark = velk_log_count();
    ASSERT_EQ(velk_option_page_open(&page, "scripted", &mods, nullptr), 1);
    std::string shown;
    for (int i = 0; i < page.row_count; i++)
        shown += std::string(page.rows[i].label) + (page.rows[i].available ? ";" : "(locked);");
    EXPECT_EQ(shown, "Locked(locked);Named;Broken;");
    EXPECT_STREQ(page.rows[0].lock, "needs the disc");
    go_to("player_attacks");
    char text[96];
    velk_option_page_value_text(&page, &page.rows[page.row], text, sizeof text);
    EXPECT_STREQ(text, "VALUE 0");
    press(RIGHT);
    velk_option_page_value_text(&page, &page.rows[page.row], text, sizeof text);
    EXPECT_STREQ(text, "VALUE 1");
    lua_State *L = velk_script_state(script);
    lua_getglobal(L, "heard");
    EXPECT_EQ(lua_tointeger(L, -1), 1) << "the change heard";
    lua_pop(L, 1);
    press(DOWN);
    press(UP);
    EXPECT_EQ(velk_test_logged(mark, "page: broken."), 1) << "once, however often the rows are read";

    velk_app_ui_reload();
    velk_option_page_refresh(&page);
    EXPECT_EQ(velk_test_logged(mark, "page: broken."), 2) << "asked again after a reload";
    velk_option_page_abandon(&page);
    velk_page_script_reset();

    // A mod's hook failing with an error value that is no string: the line
    // names the hook, the mod and the value.
    ASSERT_EQ(velk_option_page_open(&page, "oddly", &mods, nullptr), 1);
    EXPECT_EQ(velk_test_logged(mark, "page: odd.listed (mod Pages): (error object: table)"), 1);
    velk_option_page_abandon(&page);
    velk_page_script_reset();
    velk_content_set_runtime(nullptr);
    velk_script_destroy(script);
}

TEST_F(page_test, ThePlainListNarrowsAndScrollsAndNamesTheFooter)
{
    velk_page_layout wide, narrow;
    velk_option_page_layout(1280, 720, &wide);
    velk_option_page_layout(200, 720, &narrow);
    EXPECT_FALSE(wide.narrow);
    EXPECT_GE(wide.value_cells, 4);
    EXPECT_TRUE(narrow.narrow);
    EXPECT_EQ(narrow.pitch, 2 * narrow.line);
    EXPECT_LT(narrow.value_x, wide.value_x);
    EXPECT_GE(narrow.rows, 1);

    // Pixels in the title's colour at the title line, the band filled.
    const int w = 640, h = 360;
    velk_gfx *gfx = velk_gfx_create(w, h);
    ASSERT_NE(gfx, nullptr);
    ASSERT_EQ(velk_option_page_open(&page, "controls", nullptr, nullptr), 1);
    velk_page_layout l;
    velk_option_page_layout(w, velk_gfx_view_bottom(gfx) - velk_gfx_view_top(gfx), &l);
    ASSERT_LT(l.rows, page.row_count); // the list scrolls
    auto count = [&](std::uint32_t colour, int y0, int y1) {
        int n = 0;
        const std::uint32_t *px = velk_gfx_pixels(gfx);
        for (int y = y0; y < y1; y++)
            for (int x = 0; x < w; x++)
                n += (px[y * w + x] & 0xffffff) == colour;
        return n;
    };
    auto frame = [&] {
        velk_gfx_begin(gfx, 0);
        velk_option_page_draw(&page, gfx);
        velk_gfx_end(gfx);
    };
    frame();
    const int top = velk_gfx_view_top(gfx);
    EXPECT_GT(count(0xffff00, top + l.top, top + l.top + 8), 0);
    EXPECT_GT(count(0x101010, top, top + 4), w);
    EXPECT_EQ(page.scroll, 0);
    for (int i = 0; i < page.row_count; i++)
        press(UP); // wraps to the bottom: the list scrolls with the cursor
    frame();
    EXPECT_GT(page.scroll, 0);
    EXPECT_GE(page.row, page.scroll);
    EXPECT_LT(page.row, page.scroll + l.rows);
    // The "^" mark above the list once rows are scrolled away.
    EXPECT_GT(count(0x606060, top + l.list_top - l.line, top + l.list_top), 0);
    // A drawing by the art only clears its flag.
    page.drawn_by_art = 1;
    velk_gfx_begin(gfx, 0);
    velk_option_page_draw(&page, gfx);
    velk_gfx_end(gfx);
    EXPECT_EQ(count(0x101010, top, top + 4), 0);
    EXPECT_FALSE(page.drawn_by_art);
    velk_gfx_destroy(gfx);
}

TEST_F(page_test, TheEnginesPageOpensFromTheFrontEndAndAnswersWithCues)
{
    static velk_app app{};
    app.settings = s;
    EXPECT_EQ(velk_option_screen_open(&app, "no_such_page"), 0);
    EXPECT_FALSE(velk_option_screen_active());
    ASSERT_EQ(velk_option_screen_open(&app, "controls"), 1);
    EXPECT_TRUE(velk_option_screen_active());
    EXPECT_EQ(velk_option_screen_input(&app, DOWN, nullptr, 16, nullptr), 257);
    EXPECT_EQ(velk_option_screen_input(&app, 0, nullptr, 16, nullptr), 0);
    EXPECT_EQ(velk_option_screen_input(&app, CIRCLE, nullptr, 16, nullptr), 31);
    EXPECT_FALSE(velk_option_screen_active());
    EXPECT_EQ(velk_option_screen_page(), nullptr);
}

namespace {

// The engine's page moved down to the row that runs `action`.
bool screen_to(velk_app *app, const char *action)
{
    for (int i = 0; i < VELK_OPTION_ROWS; i++) {
        const velk_option_page *p = velk_option_screen_page();
        if (!p)
            return false;
        if (std::strcmp(p->rows[p->row].action, action) == 0)
            return true;
        velk_option_screen_input(app, DOWN, nullptr, 16, nullptr);
    }
    return false;
}

bool has_text(const std::string &text, const char *part)
{
    return text.find(part) != std::string::npos;
}

// Cues the sink was handed.
std::vector<int> g_cues;
void sink(void *, const velk_cue *cue)
{
    g_cues.push_back(cue->id);
}

} // namespace

TEST_F(page_test, TheCalibrationScreenOpensOverThePageAndStoresTheDelayOnlyWhenApplied)
{
    static velk_app app{};
    app.settings = s;
    velk_settings_set_bt_delay(s, 40);
    ASSERT_EQ(velk_option_screen_open(&app, "sound"), 1);
    ASSERT_TRUE(screen_to(&app, "calibrate"));
    const velk_calibrate *cal = velk_option_screen_calibration();
    struct {
        const char *what;
        std::vector<std::uint32_t> presses; // after the screen opened
        int stored, last_cue;
    } cases[] = {
        {"back leaves the delay", {RIGHT, RIGHT, CIRCLE}, 40, 31},
        {"discard leaves it", {RIGHT, UP, CROSS}, 40, 256},
        {"apply stores it", {RIGHT, RIGHT, LEFT, DOWN, CROSS}, 45, 256},
    };
    for (const auto &c : cases) {
        velk_settings_set_bt_delay(s, 40);
        EXPECT_EQ(velk_option_screen_input(&app, CROSS, nullptr, 16, nullptr), 256) << c.what;
        ASSERT_TRUE(cal->open) << c.what;
        EXPECT_EQ(cal->delay, 40) << c.what;
        int cue = 0;
        for (std::uint32_t b : c.presses) {
            EXPECT_TRUE(velk_option_screen_active()) << c.what;
            cue = velk_option_screen_input(&app, b, nullptr, 16, nullptr);
        }
        EXPECT_EQ(cue, c.last_cue) << c.what;
        EXPECT_FALSE(cal->open) << c.what;
        EXPECT_EQ(velk_settings_bt_delay(s), c.stored) << c.what;
        // Back on the page, on its calibration row.
        ASSERT_NE(velk_option_screen_page(), nullptr) << c.what;
        EXPECT_STREQ(velk_option_screen_page()->rows[velk_option_screen_page()->row].action, "calibrate");
    }
    // Abandoning the page closes a calibration over it without storing.
    velk_option_screen_input(&app, CROSS, nullptr, 16, nullptr);
    velk_option_screen_input(&app, RIGHT, nullptr, 16, nullptr);
    velk_option_screen_abandon();
    EXPECT_FALSE(cal->open);
    EXPECT_FALSE(velk_option_screen_active());
    EXPECT_EQ(velk_settings_bt_delay(s), 45);
}

TEST_F(page_test, TheTestSongAndSoundPlayAndStop)
{
    velk_content *content = velk_content_get();
    const std::uint8_t saved_loaded = content->loaded, saved_options = content->frontend.options_present;
    content->loaded |= 1;
    content->frontend.options_present = 1; // the disc's test rows show

    // The sample disc's songs, and a sound player whose cue 3 lasts 100 ms.
    velk_music *music = velk_music_create(VELK_SAMPLEDISC_DIR "/rivombalatero-sample");
    ASSERT_NE(music, nullptr);
    velk_sound_bank bank{};
    bank.clips = static_cast<velk_sound_clip *>(velk_calloc(1, sizeof(velk_sound_clip)));
    bank.clip_count = 1;
    bank.clips[0].frames = 800;
    bank.clips[0].rate = 8000;
    bank.clips[0].loop = -1;
    bank.clips[0].kind = VELK_CLIP_PCM;
    bank.clips[0].pcm = static_cast<std::int16_t *>(velk_calloc(800, sizeof(std::int16_t)));
    bank.cues = static_cast<velk_sound_cue *>(velk_calloc(1, sizeof(velk_sound_cue)));
    bank.cues[0] = {3, 0, 0, 100, 0, VELK_MIX_UNITY, 64, 64};
    bank.cue_count = 1;
    velk_sfx *sfx = velk_sfx_create(&bank);
    velk_music *const old_music = g_play.music;
    velk_sfx *const old_sfx = g_play.announcer_sfx;
    g_play.music = music;
    velk_cue_set_sink(sink, nullptr);

    static velk_app app{};
    app.settings = s;
    ASSERT_EQ(velk_option_screen_open(&app, "sound"), 1);
    ASSERT_TRUE(screen_to(&app, "play_song"));
    // The song row's value is the song, the alternate song 16 further on;
    // without a music player the page is told that nothing plays.
    struct {
        velk_music *player;
        int alt, steps, song;
    } songs[] = {{music, 0, 2, 2}, {music, 1, 0, 18}, {nullptr, 0, 0, -1}};
    for (const auto &c : songs) {
        g_play.music = c.player;
        velk_settings_set_alt_song(s, c.alt);
        for (int i = 0; i < c.steps; i++)
            velk_option_screen_input(&app, RIGHT, nullptr, 16, nullptr);
        const std::uint32_t mark = velk_log_count();
        velk_option_screen_input(&app, CROSS, nullptr, 16, nullptr);
        EXPECT_EQ(velk_option_screen_song(), c.song) << c.alt;
        EXPECT_EQ(velk_option_screen_page()->song_playing, c.song >= 0) << c.alt;
        if (c.player) {
            EXPECT_EQ(music->song, c.song) << c.alt;
        }
        EXPECT_EQ(velk_test_logged(mark, "page: song 2 cannot play"), c.player ? 0 : 1) << c.alt;
    }
    g_play.music = music;
    velk_settings_set_alt_song(s, 0);
    velk_option_screen_input(&app, CROSS, nullptr, 16, nullptr);
    ASSERT_EQ(music->song, 2);
    // Triangle stops it and the page stays.
    velk_option_screen_input(&app, 0x4, nullptr, 16, nullptr);
    EXPECT_EQ(music->song, -1);
    EXPECT_EQ(velk_option_screen_song(), -1);
    ASSERT_NE(velk_option_screen_page(), nullptr);

    // The sound: its cue to the sink, its length to the page; 500 ms when
    // the cue cannot be measured.
    ASSERT_TRUE(screen_to(&app, "play_sfx"));
    for (int i = 0; i < 3; i++)
        velk_option_screen_input(&app, RIGHT, nullptr, 16, nullptr);
    struct {
        velk_sfx *player;
        int ms;
    } sounds[] = {{sfx, 100}, {nullptr, 500}};
    for (const auto &c : sounds) {
        g_play.announcer_sfx = c.player;
        g_cues.clear();
        velk_option_screen_input(&app, CROSS, nullptr, 16, nullptr);
        EXPECT_EQ(g_cues, std::vector<int>{3});
        EXPECT_EQ(velk_option_screen_page()->sound_ms, c.ms);
    }

    // A page closed over its song stops it.
    ASSERT_TRUE(screen_to(&app, "play_song"));
    velk_option_screen_input(&app, CROSS, nullptr, 16, nullptr);
    ASSERT_EQ(music->song, 2);
    ASSERT_TRUE(screen_to(&app, "back"));
    velk_option_screen_input(&app, CROSS, nullptr, 16, nullptr);
    EXPECT_FALSE(velk_option_screen_active());
    EXPECT_EQ(music->song, -1);

    velk_cue_set_sink(nullptr, nullptr);
    g_play.music = old_music;
    g_play.announcer_sfx = old_sfx;
    velk_sfx_destroy(sfx);
    velk_sound_bank_free(&bank);
    velk_music_destroy(music);
    content->loaded = saved_loaded;
    content->frontend.options_present = saved_options;
}

// What the page changed for the engine to save (here the game page's reset)
// is saved at once.
TEST_F(page_test, WhatThePageChangedIsSavedAtOnce)
{
    velk_temp_dir dir;
    velk_slots *slots = velk_slots_create();
    ASSERT_EQ(velk_slots_load(slots, dir.path.c_str()), 1);
    ASSERT_EQ(velk_slots_select(slots, 0), 1);
    static velk_app app{};
    app.slots = slots;
    app.settings = slots->settings;
    velk_settings_set_difficulty(slots->settings, 2);
    ASSERT_EQ(velk_option_screen_open(&app, "game"), 1);
    ASSERT_TRUE(screen_to(&app, "reset"));
    velk_option_screen_input(&app, CROSS, nullptr, 16, nullptr); // are you sure?
    velk_option_screen_input(&app, DOWN, nullptr, 16, nullptr);
    velk_option_screen_input(&app, CROSS, nullptr, 16, nullptr); // yes
    EXPECT_EQ(velk_option_screen_page()->dirty, 0);
    EXPECT_EQ(velk_slots_changed(slots), 0) << "saved";
    velk_settings *read = velk_settings_create();
    ASSERT_TRUE(velk_settings_load(read, (dir.path + "/settings.txt").c_str()));
    EXPECT_EQ(velk_settings_difficulty(read), velk_settings_difficulty(slots->settings));
    EXPECT_NE(velk_settings_difficulty(read), 2);
    velk_settings_destroy(read);
    velk_option_screen_abandon();
    velk_slots_destroy(slots);
}

TEST_F(page_test, ChangingDiscStartsTheProgramAgainAndEndsThisRun)
{
    // The program started again is the file of the run's name beside the
    // executable: a probe there writes down the argument it was given.
    velk_temp_dir tmp;
    const std::string said = tmp.path + "/argument";
    const std::string probe_name = "velk_relaunch_probe_" + std::to_string(getpid());
    const std::string probe = std::string(velk_exe_dir(nullptr)) + probe_name;
    const std::string body = "#!/bin/sh\necho \"$1\" > '" + said + "'\n";
    ASSERT_TRUE(velk_write_file(probe.c_str(), body.data(), body.size(), 1));
    ASSERT_EQ(chmod(probe.c_str(), 0755), 0);
    // A program that cannot start leaves the page open; one that starts
    // ends this run with the page closed.
    struct {
        std::string argv0;
        int quit;
    } cases[] = {{"/somewhere/rivombalatero-missing", 0}, {"/somewhere/" + probe_name, 1}};
    for (const auto &c : cases) {
        static velk_app app{};
        app.settings = s;
        app.argv0 = c.argv0.c_str();
        ASSERT_EQ(velk_option_screen_open(&app, "system"), 1);
        ASSERT_TRUE(screen_to(&app, "change_disc")) << "the disc row";
        velk_option_screen_input(&app, CROSS, nullptr, 16, nullptr); // its question
        ASSERT_TRUE(velk_option_screen_page()->asking);
        velk_option_screen_input(&app, DOWN, nullptr, 16, nullptr); // yes
        const std::uint32_t mark = velk_log_count();
        int quit = -1;
        velk_option_screen_input(&app, CROSS, nullptr, 16, &quit);
        EXPECT_EQ(quit, c.quit) << c.argv0;
        EXPECT_EQ(velk_option_screen_active(), !c.quit) << c.argv0;
        EXPECT_EQ(velk_test_logged(mark, "cannot start"), c.quit ? 0 : 1) << c.argv0;
        velk_option_screen_abandon();
    }
    std::string got;
    for (int i = 0; i < 500 && got.empty(); i++) {
        usleep(10000);
        got = velk_test_read(said);
    }
    std::remove(probe.c_str());
    EXPECT_EQ(got, "--choose-disc\n");
}

// In the running game: the main menu's option row, the options menu's sound
// row, its page (screen "page"), the music volume lowered, back to the menu:
// the settings file holds the new volume.
TEST(OptionScreenEngine, AValueChangedOnAPageFromTheMenusIsSaved)
{
    velk_test_in_child([] {
        velk_temp_dir home, conf;
        const std::string settings = conf.path + "/settings.txt";
        const std::string script = std::string(SCREENS) + R"(
reach('title', 100)
reach('menu', 600, 'start')
wait(80)
for i = 1, 20 do
  if state().menu and state().menu.cursor == 4 then break end
  press('down') wait(8)
end
expect(state().menu and state().menu.cursor == 4, 'the option row')
press('cross') wait(30)
expect(state().menu and state().menu.name == 'options', 'the options menu')
press('down') wait(8)
press('cross')
reach('page', 60)
log('seen: page')
press('left') wait(4)
press('left') wait(4)
press('circle')
reach('menu', 60)
wait(120)
log('back on ' .. state().menu.name)
quit()
)";
        std::string out, log;
        EXPECT_EQ(run_script(home, script, {"--frames", "5000", "--speed", "max", "--settings", settings}, &out, &log),
                  0)
            << out << log;
        EXPECT_TRUE(has_text(log, "seen: page") && has_text(log, "back on options")) << log;
        velk_settings *fresh = velk_settings_create();
        velk_settings *read = velk_settings_create();
        ASSERT_TRUE(velk_settings_load(read, settings.c_str())) << settings;
        const int want = velk_settings_music_volume(fresh) - 10;
        EXPECT_EQ(velk_settings_music_volume(read), want < 0 ? 0 : want);
        velk_settings_destroy(read);
        velk_settings_destroy(fresh);
    });
}

// Escape while the controls page waits for a key ends the wait on the page;
// it does not ask whether to quit. Once the page waits no more, it does. A
// battle the console starts closes the page.
TEST(OptionScreenEngine, EscapeWhileAKeyIsAwaitedStaysOnThePage)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = std::string(SCREENS) + R"(
reach('title', 100)
reach('menu', 600, 'start')
wait(80)
choose_row(4) wait(30)
press('down') wait(8)
press('down') wait(8)
press('cross')
reach('options', 60)
press('cross') wait(4)
key('\27') wait(4)
expect(state().screen == 'options', 'on the page after Escape (at ' .. tostring(state().screen) .. ')')
log('still on the page')
key('\27')
reach('quit', 10)
log('then asked')
press('cross')
reach('options', 10)
console('battle')
for i = 1, 600 do
  local s = state().screen
  if s == 'loading' or s == 'battle' then break end
  wait()
end
log('a console battle over the page: ' .. tostring(state().screen))
quit()
)";
        std::string out, log;
        EXPECT_EQ(run_script(home, script, {"--frames", "5000", "--speed", "max"}, &out, &log), 0) << out << log;
        EXPECT_TRUE(has_text(log, "still on the page") && has_text(log, "then asked")) << log;
        EXPECT_TRUE(has_text(log, "a console battle over the page: loading") ||
                    has_text(log, "a console battle over the page: battle"))
            << log;
    });
}
