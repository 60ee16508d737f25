// Mod settings: declarations read from the mods in priority order, values
// clamped and snapped, mod_settings.txt written atomically and read back
// (damaged lines left out with a log line), and velk.settings.get.
#include "script/mod_settings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <lua.hpp>
#include <string>

#include "script/mod_fixture.h"
#include "script/script.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"
#include "util/blob.h"
#include "util/hash.h"

namespace {

const char SETTINGS[] = R"(
[setting]
name = Speed
label = "Speed"
range = 0 10 3
default = 10

[setting]
name = colour
label = "Colour"
choices = red green blue
default = 7

[setting]
name = many
label = "Many"
choices = a b c d e f g h i

[setting]
name = flat
label = "Flat"
range = 5 5 1

[setting]
name = "a.b"
label = "Dotted"
choices = x y

[setting]
name = nolabel
choices = x y

[setting]
name = lone
label = "Lone"
choices = only
range = -3 3 2
)";

// The test command runs tests side by side, each in a process of its own,
// and every one of these saves the same file: each process keeps it in a
// configuration folder of its own (set before the folder is first asked for).
void own_config_folder()
{
    static velk_temp_dir dir;
    setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
}

struct Settings : ModsFixture {
    std::string saved;
    void SetUp() override
    {
        own_config_folder();
        ModsFixture::SetUp();
        saved = velk_config_path("mod_settings.txt");
        std::remove(saved.c_str());
    }
    void TearDown() override
    {
        std::remove(saved.c_str());
        ModsFixture::TearDown();
    }
    void two_mods()
    {
        mod("mine", {{"mod.vdat", "[mod]\nname = \"My Mod\"\norder = 2\n"}, {"data/settings.vdat", SETTINGS}});
        mod("other", {{"mod.vdat", "[mod]\nname = \"my mod\"\norder = 1\n"},
                      {"data/settings.vdat", "[setting]\nname = speed\nlabel = \"Other speed\"\nchoices = x y\n"}});
    }
};

int g_engine_calls;
int engine_value(const char *name, int *value)
{
    g_engine_calls++;
    *value = std::string(name) == "music_volume" ? 7 : 1;
    return 1;
}

} // namespace

// Full names in lower case with "_" for blanks; ranges and choices with
// their defaults clamped and snapped; bad sections refused with the reader's
// message; the mod earlier in priority order keeps a name both declare.
TEST_F(Settings, DeclarationsFromTheMods)
{
    two_mods();
    const std::uint32_t mark = velk_log_count();
    const velk_modsetting_rec *speed = velk_modsetting("my_mod.speed");
    ASSERT_NE(speed, nullptr);
    EXPECT_STREQ(speed->label, "Speed");
    EXPECT_EQ(speed->choice_count, 0);
    EXPECT_EQ(speed->lo, 0);
    EXPECT_EQ(speed->hi, 10);
    EXPECT_EQ(speed->step, 3);
    EXPECT_EQ(speed->default_value, 9);
    EXPECT_EQ(speed->value, 9);
    const velk_modsetting_rec *colour = velk_modsetting("my_mod.colour");
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->choice_count, 3);
    EXPECT_STREQ(colour->choices[2], "blue");
    EXPECT_EQ(colour->hi, 2);
    EXPECT_EQ(colour->default_value, 2);
    const velk_modsetting_rec *many = velk_modsetting("my_mod.many");
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(many->choice_count, 8);
    EXPECT_EQ(many->hi, 7);
    EXPECT_STREQ(many->choices[7], "h");
    const velk_modsetting_rec *lone = velk_modsetting("my_mod.lone");
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(lone->choice_count, 0);
    EXPECT_EQ(lone->lo, -3);
    EXPECT_EQ(lone->step, 2);
    EXPECT_EQ(velk_modsetting("my_mod.flat"), nullptr);
    EXPECT_EQ(velk_modsetting("my_mod.nolabel"), nullptr);
    EXPECT_EQ(velk_modsetting("speed"), nullptr);
    const std::string rule = "a name (no dot or space), a label, and two choices or more, or range = LO HI STEP";
    const std::string file = mods + "/mine/data/settings.vdat:";
    EXPECT_EQ(velk_test_logged(mark, "mod settings: " + file + "20: " + rule), 1); // flat
    EXPECT_EQ(velk_test_logged(mark, "mod settings: " + file + "25: name = a.b: a setting's name is one word without "
                                     "blanks or dots (name = a_b)"),
              1);
    EXPECT_EQ(velk_test_logged(mark, "mod settings: " + file + "30: " + rule), 1); // nolabel

    // Setting: clamped, snapped down to the grid, reported only when changed.
    EXPECT_EQ(velk_modsetting_set("my_mod.speed", 5), 1);
    EXPECT_EQ(speed->value, 3);
    EXPECT_EQ(velk_modsetting_set("my_mod.speed", 4), 0);
    EXPECT_EQ(velk_modsetting_set("my_mod.speed", -4), 1);
    EXPECT_EQ(speed->value, 0);
    EXPECT_EQ(velk_modsetting_set("my_mod.speed", 1000), 1);
    EXPECT_EQ(speed->value, 9);
    EXPECT_EQ(velk_modsetting_set("my_mod.lone", 2), 1);
    EXPECT_EQ(lone->value, 1);
    EXPECT_EQ(velk_modsetting_set("my_mod.none", 1), 0);
    EXPECT_EQ(velk_modsetting_set("nodot", 1), 0);
}

// The file: every loaded setting then the kept entries, written through the
// atomic writer only when something changed, and read back after a reset;
// saved values of absent mods survive every save.
TEST_F(Settings, SavedAndReadBack)
{
    two_mods();
    ModsFixture::put(saved, "# hand written\ngone.mod 4\nmy_mod.colour 1\nmy_mod.speed 8\n");
    ASSERT_NE(velk_modsetting("my_mod.speed"), nullptr);
    EXPECT_EQ(velk_modsetting("my_mod.speed")->value, 6);
    EXPECT_EQ(velk_modsetting("my_mod.colour")->value, 1);
    EXPECT_EQ(velk_modsettings_save(), 1);
    EXPECT_EQ(velk_test_read(saved), "# hand written\ngone.mod 4\nmy_mod.colour 1\nmy_mod.speed 8\n");

    const std::uint32_t before = velk_modsettings_fold(VELK_FNV32_BASIS);
    ASSERT_EQ(velk_modsetting_set("my_mod.colour", 0), 1);
    EXPECT_NE(velk_modsettings_fold(VELK_FNV32_BASIS), before);
    ASSERT_EQ(velk_modsettings_save(), 1);
    EXPECT_EQ(velk_test_read(saved), "# the mods' own settings (a mod's data/settings.vdat)\n"
                                     "my_mod.speed 6\nmy_mod.colour 0\nmy_mod.many 0\nmy_mod.lone -3\n"
                                     "gone.mod 4\n");
    EXPECT_FALSE(std::filesystem::exists(saved + ".tmp"));

    velk_modsettings_reset();
    EXPECT_EQ(velk_modsetting("my_mod.speed")->value, 6);
    EXPECT_EQ(velk_modsetting("my_mod.colour")->value, 0);
    EXPECT_EQ(velk_modsettings_fold(VELK_FNV32_BASIS), velk_modsettings_fold(VELK_FNV32_BASIS));
}

// A damaged file: the lines that are not a name and a number are left out
// with one log line, and those settings keep their defaults.
TEST_F(Settings, DamagedFileFallsBackToDefaults)
{
    two_mods();
    std::string text = "# the mods' own settings (a mod's data/settings.vdat)\nmy_mod.speed 3x\n";
    text += "my_mod.colour " + std::string(200, '1') + "\n";
    text += std::string("\x01\xff garbage\0 here\n", 17);
    text += "my_mod.many 99999999999999999999\nkept.value 2\nmy_mod.lone 3";
    ModsFixture::put(saved, text);
    const std::uint32_t mark = velk_log_count();
    EXPECT_EQ(velk_modsetting("my_mod.speed")->value, 9);
    EXPECT_EQ(velk_modsetting("my_mod.colour")->value, 2);
    EXPECT_EQ(velk_modsetting("my_mod.many")->value, 0);
    EXPECT_EQ(velk_modsetting("my_mod.lone")->value, 3);
    EXPECT_EQ(velk_test_logged(mark, "mod settings: " + saved + ": 4 damaged lines (the first at line 2) left out"), 1);

    // The next save writes the file whole again.
    ASSERT_EQ(velk_modsetting_set("my_mod.lone", -1), 1);
    ASSERT_EQ(velk_modsettings_save(), 1);
    EXPECT_EQ(velk_test_read(saved), "# the mods' own settings (a mod's data/settings.vdat)\n"
                                     "my_mod.speed 9\nmy_mod.colour 2\nmy_mod.many 0\nmy_mod.lone -1\n"
                                     "kept.value 2\n");
}

// A save that cannot be written leaves the old file whole, no temporary
// file, and is tried again by the next save.
TEST_F(Settings, FailedSaveKeepsTheOldFile)
{
    two_mods();
    ModsFixture::put(saved, "my_mod.speed 3\n");
    ASSERT_EQ(velk_modsetting_set("my_mod.speed", 6), 1);
    // The disc is full for the one save.
    velk_atomic_test_fail(saved.c_str(), ENOSPC, 1);
    const std::uint32_t mark = velk_log_count();
    EXPECT_EQ(velk_modsettings_save(), 0);
    EXPECT_EQ(velk_test_read(saved), "my_mod.speed 3\n");
    EXPECT_EQ(velk_test_logged(mark, "mod settings: cannot write " + saved), 1);
    EXPECT_EQ(velk_modsettings_save(), 1);
    EXPECT_NE(velk_test_read(saved).find("my_mod.speed 6\n"), std::string::npos);
}

// velk.settings.get: a mod's setting, one of the engine's readable settings
// as the option pages give it, nil for any other name; text only.
TEST_F(Settings, LuaReadsModAndEngineSettings)
{
    two_mods();
    velk_script *s = velk_script_create(nullptr, 0);
    ASSERT_NE(s, nullptr);
    velk_settings_api_install(velk_script_state(s));
    velk_settings_api_install(velk_script_state(s));
    EXPECT_EQ(velk_script_run_string(s,
                                     "assert(velk.settings.get('my_mod.speed') == 9)\n"
                                     "assert(velk.settings.get('my_mod.none') == nil)\n"
                                     "assert(velk.settings.get('music_volume') == nil)\n",
                                     "=get"),
              1)
        << velk_script_error(s);
    velk_settings_api_set_engine(engine_value);
    g_engine_calls = 0;
    EXPECT_EQ(velk_script_run_string(s,
                                     "assert(velk.settings.get('music_volume') == 7)\n"
                                     "assert(velk.settings.get('sfx_volume') == 1)\n"
                                     "assert(velk.settings.get('window_width') == nil)\n"
                                     "assert(math.type(velk.settings.get('my_mod.colour')) == 'integer')\n"
                                     "local ok, err = pcall(velk.settings.get, 5)\n"
                                     "assert(not ok and err:find('string expected'))\n",
                                     "=get"),
              1)
        << velk_script_error(s);
    EXPECT_EQ(g_engine_calls, 2);
    velk_settings_api_set_engine(nullptr);
    int readable = 0;
    for (const char *n : {"language", "graphics_type", "render_aspect", "lighting", "depth_fog", "show_hud",
                          "show_score", "show_fps", "difficulty", "prompts", "intro_poses", "press_early",
                          "dancer_roam", "fever_skip", "loss_countdown", "entered_steps", "attack_button",
                          "announce", "mono", "alt_song", "music_volume", "sfx_volume"})
        readable += velk_settings_api_readable(n);
    EXPECT_EQ(readable, 22);
    EXPECT_EQ(velk_settings_api_readable("bt_delay"), 0);
    velk_script_destroy(s);
}
