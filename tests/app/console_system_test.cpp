// The console's system command over the option page "system": listing, rows
// by name or prefix, values by their texts, steps, locks, held changes and
// the completion candidates; the page's rows as the device allows them.
#include "app/console/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/options/display_choices.h"
#include "app/options/option.h"
#include "app/options/settings.h"
#include "game/content.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"
#include "ui/data.h"
#include "util/dirs.h"
#include "util/log.h"

namespace {

struct system_test : testing::Test {
    velk_settings *s = nullptr;
    void SetUp() override
    {
        velk_menu_files_reset();
        velk_content_set_engine_scripts(VELK_SOURCE_DIR "/scripts");
        s = velk_settings_create();
    }
    void TearDown() override
    {
        velk_settings_destroy(s);
        velk_menu_files_reset();
    }
    std::string sys(const char *row, const char *value, int *result = nullptr)
    {
        char out[2048];
        int r = velk_settings_console(s, row, value, out, sizeof out);
        if (result)
            *result = r;
        return out;
    }
    std::vector<std::string> names(const char *row)
    {
        char list[96][48];
        int n = velk_settings_console_names(s, row, list, 96);
        return std::vector<std::string>(list, list + n);
    }
};

} // namespace

TEST_F(system_test, ListsOneLineARowWithLockedRowsMarked)
{
    int r = -2;
    const std::vector<std::string> rows = velk_test_lines(sys(nullptr, nullptr, &r));
    EXPECT_EQ(r, 0);
    // The page's rows in order, each with its value text; rows this desktop
    // hides (orientation, the external display, touch) are left out.
    std::vector<std::string> names;
    for (const std::string &line : rows)
        names.push_back(line.substr(0, line.find(' ')));
    const std::vector<std::string> want = {
        "graphics_type", "window_type", "window_resolution", "display_aspect", "frame_rate", "vsync",
        "render_resolution", "render_aspect", "renderer", "fit_mode", "vertex_precision", "texture_correction",
        "depth", "colour_depth", "lighting", "depth_fog", "dithering", "controller_icons", "icon_layout",
        "icons_as_text", "confirm_button", "show_hud", "show_score", "show_fps", "menu_lettering", "active_in_background", "mute_in_background",
        "logos", "intro_movie", "language", "disc"};
    EXPECT_EQ(names, want);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "vsync On"), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "mute_in_background On (locked)"), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "depth Sorted"), rows.end());

    // A console-look preset locks the picture rows it fixes.
    velk_settings_set_preset(s, VELK_PRESET_PS1_ORIGINAL);
    const std::string locked = sys(nullptr, nullptr);
    EXPECT_NE(locked.find("\nrender_aspect 4:3 original (locked)\n"), std::string::npos) << locked;
    EXPECT_NE(locked.find("\nupscale_filter "), std::string::npos); // shown only under a console look
    EXPECT_EQ(sys("render_aspect", "widescreen", &r), "system: render_aspect is locked here");
    EXPECT_EQ(r, -1);

    // A mobile device has no vsync or fit rows.
    velk_settings_set_device(s, 1, 0);
    EXPECT_EQ(sys("vsync", nullptr, &r), "system: no row 'vsync' (system lists them)");
    EXPECT_EQ(r, -1);
}

TEST_F(system_test, RowsByNameOrTheOneRowAWordBegins)
{
    int r = -2;
    EXPECT_EQ(sys("vs", nullptr, &r), "vsync On");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(sys("render_a", nullptr), "render_aspect Widescreen");
    EXPECT_EQ(sys("re", nullptr, &r), "system: more than one row 're' (system lists them)");
    EXPECT_EQ(r, -1);
    EXPECT_EQ(sys("zzz", "on", &r), "system: no row 'zzz' (system lists them)");
    EXPECT_EQ(r, -1);
    EXPECT_FALSE(velk_settings_held(s));
}

TEST_F(system_test, ValuesByTextStepsAndTheDepthBuffer)
{
    int r = -2;
    // The current value's own text changes nothing but still answers 1.
    EXPECT_EQ(sys("vsync", "ON", &r), "vsync On");
    EXPECT_EQ(r, 1);
    EXPECT_EQ(velk_settings_vsync(s), 1);
    EXPECT_TRUE(velk_settings_held(s));

    EXPECT_EQ(sys("vsync", "off", &r), "vsync Off");
    EXPECT_EQ(r, 1);
    EXPECT_EQ(velk_settings_vsync(s), 0);
    EXPECT_EQ(sys("vsync", "next"), "vsync On");
    EXPECT_EQ(sys("vsync", "-"), "vsync Off");
    EXPECT_EQ(sys("graphics_type", "performance"), "graphics_type Performance");
    EXPECT_EQ(velk_settings_preset(s), VELK_PRESET_PERFORMANCE);
    EXPECT_EQ(sys("texture_correction", "off (console)"), "texture_correction Off (console)");
    EXPECT_EQ(sys("display_aspect", "4:3"), "display_aspect 4:3");
    EXPECT_EQ(velk_settings_display_aspect(s), 0);

    // The page offers sorted and refined depth; the console can also ask for
    // the depth buffer.
    EXPECT_EQ(sys("depth", "buffer", &r), "depth Depth buffer");
    EXPECT_EQ(r, 1);
    EXPECT_EQ(velk_settings_depth(s), 1);

    // A value no step reaches: a full round leaves the row where it was.
    const int hz = velk_settings_render_rate(s);
    EXPECT_EQ(sys("frame_rate", "75", &r), "system: frame_rate has no value '75' (now 60)");
    EXPECT_EQ(r, -1);
    EXPECT_EQ(velk_settings_render_rate(s), hz);
    EXPECT_EQ(sys("frame_rate", "max"), "frame_rate Max");
    EXPECT_EQ(velk_settings_render_rate(s), 0);
}

// The renderer row says which back end draws when it is not the one chosen
// (the environment's choice, --gl, a fall-back): in the listing and the row's
// answer, never in the text a value is matched against, so that the row can
// still be set to the renderer in use by its name.
TEST_F(system_test, TheRendererInUseBesideTheOneChosen)
{
    struct row {
        int chosen, active;
        const char *answer;
    };
    const row rows[] = {
        {3, -1, "renderer Vulkan"},                   // no window yet: nothing to say
        {3, 3, "renderer Vulkan"},
        {3, 2, "renderer Vulkan (OpenGL in use)"},
        {3, 0, "renderer Vulkan (Software in use)"},
        {2, 3, "renderer OpenGL (Vulkan in use)"},
        {0, 0, "renderer Software"},
    };
    for (const row &r : rows) {
        velk_settings_set_renderer(s, r.chosen);
        velk_settings_set_active_renderer(s, r.active);
        EXPECT_EQ(sys("renderer", nullptr), r.answer) << r.chosen << " " << r.active;
        const std::vector<std::string> all = velk_test_lines(sys(nullptr, nullptr));
        EXPECT_NE(std::find(all.begin(), all.end(), r.answer), all.end()) << r.chosen << " " << r.active;
    }
    int result = -2;
    velk_settings_set_renderer(s, 3);
    velk_settings_set_active_renderer(s, 2);
    EXPECT_EQ(sys("renderer", "opengl", &result), "renderer OpenGL");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(velk_settings_renderer(s), 2);
}

TEST_F(system_test, ChangesAreHeldForThisRunUntilAppliedOrReverted)
{
    int r = -2;
    EXPECT_EQ(sys("changes", nullptr, &r), "system changes: none");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(sys("changes", "apply"), "system changes: none to apply");
    EXPECT_EQ(sys("changes", "revert"), "system changes: none to revert");
    EXPECT_EQ(sys("changes", "keep", &r), "system changes: apply or revert");
    EXPECT_EQ(r, -1);

    sys("show_fps", "on");
    EXPECT_EQ(sys("changes", nullptr), "system changes: for this run (apply or revert)");
    // The file keeps the saved values meanwhile.
    velk_settings *saved = velk_settings_saved_view(s);
    EXPECT_EQ(velk_settings_show_fps(saved), 0);
    velk_settings_destroy(saved);
    EXPECT_EQ(sys("changes", "revert"), "system changes: reverted to the saved settings");
    EXPECT_EQ(velk_settings_show_fps(s), 0);

    sys("show_fps", "on");
    EXPECT_EQ(sys("changes", "apply"), "system changes: applied (saved with the settings)");
    EXPECT_EQ(sys("changes", "apply"), "system changes: none to apply");
    EXPECT_EQ(velk_settings_show_fps(s), 1);
}

TEST_F(system_test, CompletionCandidatesChangeNothing)
{
    const std::uint32_t before = velk_settings_fold(s, 0x811c9dc5u);
    const std::uint32_t revision = velk_settings_revision(s);
    std::vector<std::string> rows = names(nullptr);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "graphics_type");
    EXPECT_EQ(rows.back(), "disc");
    EXPECT_EQ(names("vsync"), (std::vector<std::string>{"on", "off", "next", "prev"}));
    EXPECT_EQ(names("graphics_type"),
              (std::vector<std::string>{"custom", "original", "original+", "performance", "enhanced", "next", "prev"}));
    EXPECT_EQ(names("texture_correction"), (std::vector<std::string>{"off_console", "on", "next", "prev"}));
    // A locked row offers only its value; an unknown one nothing.
    EXPECT_EQ(names("mute_in_background"), (std::vector<std::string>{"on", "next", "prev"}));
    EXPECT_TRUE(names("vs").empty());
    EXPECT_EQ(velk_settings_fold(s, 0x811c9dc5u), before);
    EXPECT_EQ(velk_settings_revision(s), revision);
    EXPECT_FALSE(velk_settings_held(s));
}

TEST_F(system_test, TheConsoleCommandRepliesLineByLine)
{
    velk_console c;
    velk_console_init(&c);
    c.settings = s;
    char reply[4096];
    EXPECT_EQ(velk_console_exec(&c, "system vsync off", reply, sizeof reply), 1);
    EXPECT_STREQ(reply, "vsync Off");
    EXPECT_EQ(velk_console_exec(&c, "system changes", reply, sizeof reply), 1);
    EXPECT_STREQ(reply, "system changes: for this run (apply or revert)");
    EXPECT_EQ(velk_console_exec(&c, "system vsync maybe", reply, sizeof reply), 0);
    EXPECT_STREQ(reply, "system: vsync has no value 'maybe' (now Off)");
    EXPECT_EQ(velk_console_exec(&c, "system", reply, sizeof reply), 1);
    EXPECT_EQ(velk_test_lines(reply).size(), 31u);
}

// The page's settings lists: a name that is no option, or one listed twice,
// is dropped and logged once a run; debug_tools never shows; an empty
// heading goes.
TEST(option_page_rows, BadListsAreDroppedAndLoggedOnce)
{
    velk_temp_dir dir;
    const std::string menus = dir.path + "/data/menus";
    ASSERT_TRUE(velk_make_dirs(menus.c_str()));
    const std::string page = "[menu]\ntitle = Trial\n"
                             "[rows]\nheading = Picture\nrows = vsync nothing vsync debug_tools dithering\n"
                             "[rows]\nheading = Empty\nrows = nothing_else\n";
    ASSERT_TRUE(velk_write_file((menus + "/trial.vdat").c_str(), page.data(), page.size(), 0));
    velk_menu_files_reset();
    velk_content_set_engine_scripts(dir.path.c_str());
    velk_settings *s = velk_settings_create();
    velk_option_ctx ctx{s, s, nullptr, nullptr, nullptr};
    velk_option_row rows[16];
    char title[40];
    const std::uint32_t mark = velk_log_count();
    for (int pass = 0; pass < 2; pass++) {
        const int n = velk_option_page_rows("trial", &ctx, 0, rows, title, 16);
        ASSERT_EQ(n, 3);
        EXPECT_STREQ(title, "Trial");
        EXPECT_EQ(rows[0].kind, 0);
        EXPECT_STREQ(rows[0].label, "Picture");
        EXPECT_STREQ(rows[1].name, "vsync");
        EXPECT_EQ(rows[1].option, 5);
        EXPECT_TRUE(rows[1].available);
        EXPECT_STREQ(rows[2].name, "dithering");
    }
    EXPECT_EQ(velk_test_logged(mark, "menus/trial.vdat: \"nothing\" is no setting, or is listed twice"), 1);
    EXPECT_EQ(velk_test_logged(mark, "menus/trial.vdat: \"vsync\" is no setting, or is listed twice"), 1);
    EXPECT_EQ(velk_option_page_rows("missing", &ctx, 0, rows, title, 16), 0);
    velk_settings_destroy(s);
    velk_menu_files_reset();
}
