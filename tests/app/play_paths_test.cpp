// What a player meets on the sample disc, driven by automation scripts: a
// notice's words in the picture of every back end, the pause key, the manual
// over the practice pause, the help box on TAB, a menu row run by its script,
// the shader page reached from the menus, the renderer kept under a preset
// and the renderer in use named in the player's language.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/engine_run.h"
#include "gfx/gfx.h"
#include "platform/platform_internal.h"
#include "support/child.h"
#include "support/display.h"
#include "support/ocr.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "ui/ui_text.h"
#include "util/dirs.h"

namespace {

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// The notice box's lines in a window's shot, read back with OCR: the box is
// found by its gold border, each line of letters inside it cut out and read.
std::vector<std::string> read_notice_lines(const picture &pic)
{
    int x0 = pic.w, y0 = pic.h, x1 = -1, y1 = -1;
    for (int y = 0; y < pic.h; y++)
        for (int x = 0; x < pic.w; x++)
            if (pic.at(x, y) == 0xE0B020u) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    std::vector<std::string> read;
    if (x1 - x0 < 20 || y1 - y0 < 20)
        return read;
    x0 += 4, y0 += 4, x1 -= 4, y1 -= 4;
    std::vector<velk_ocr_line> lines;
    int top = -1;
    for (int y = y0; y <= y1 + 1; y++) {
        bool ink = false;
        for (int x = x0; x <= x1 && y <= y1 && !ink; x++)
            ink = grey(pic.px[static_cast<std::size_t>(y) * pic.w + x]) > 128;
        if (ink && top < 0)
            top = y;
        if (!ink && top >= 0) {
            lines.push_back(velk_ocr_prepare(pic.px.data(), pic.w, x0, top - 1, x1 - x0 + 1, y - top + 2));
            top = -1;
        }
    }
    // Tesseract misreads a few clean lines scaled one way that it reads
    // right scaled another: every way's readings count.
    for (int way = 0; way < 3; way++)
        for (const std::vector<std::string> &readings : velk_ocr_read(lines, "eng", "", way))
            for (const std::string &r : readings)
                read.push_back(velk_ocr_letters(r));
    return read;
}

bool read_in(const std::vector<std::string> &read, const char *words)
{
    const std::string want = velk_ocr_letters(words);
    return std::any_of(read.begin(), read.end(), [&](const std::string &r) { return r.find(want) != std::string::npos; });
}

// The sample disc's content with a stage file cut short: the game tells of
// a data problem in a notice at its start.
void cut_stage(const std::string &home)
{
    const std::string stages = home + "/content/stages";
    ASSERT_TRUE(velk_make_dirs(stages.c_str()));
    const std::string text = "# a stage cut short\n[stage]\nname CUT\n";
    ASSERT_TRUE(velk_write_file((stages + "/zz_cut.vdat").c_str(), text.data(), text.size(), 1));
}

// A clock that moves only when the game waits: a notice's seven seconds are
// the game's own frames, however slowly a loaded machine draws the first
// pictures.
std::atomic<std::uint64_t> g_game_ns{1000000000ull};
const velk_clock_source GAME_CLOCK{[](void *) { return g_game_ns.load(); },
                                   [](void *, std::uint64_t ns) { g_game_ns += ns; },
                                   [](void *) { g_game_ns += 100000; }, nullptr};

// From the title to the options menu, chosen on the main menu.
const char *const TO_OPTIONS = R"(
reach('menu', 600, 'start')
wait(80)
choose_row(4)
for i = 1, 60 do if state().menu and state().menu.name == 'options' then break end wait() end
expect(state().menu and state().menu.name == 'options', 'the options menu')
)";

const char *const NOTICE_SHOT = R"(
reach('title', 600)
wait(30)
shot(env('VELK_TEST_SHOT'))
wait()
quit()
)";

} // namespace

// A notice's lines over its box are in the picture, headless in software and
// in a window under OpenGL and Vulkan.
TEST(PlayerPath, NoticeWordsInThePictureOfEveryBackEnd)
{
    struct run {
        const char *name;
        bool window;
        const char *renderer;
    };
    const run runs[] = {{"software", false, ""}, {"OpenGL", true, "gl"}, {"Vulkan", true, "vulkan"}};
    for (const run &r : runs) {
        SCOPED_TRACE(r.name);
        if (r.window && velk_test_display_missing()) {
            if (velk_test_display_required())
                ADD_FAILURE() << VELK_NO_DISPLAY_MESSAGE;
            continue;
        }
        velk_test_in_child([&] {
            if (r.window) {
                ASSERT_TRUE(pin_video_libraries());
            }
            velk_temp_dir home, conf;
            const std::string settings = background_settings(conf.path, "show_logos 0\nshow_intro 0\n");
            // The content is extracted whole first, by a run of its own (an
            // extraction replaces the folder it finds, and a process keeps
            // the content it loaded), then one of its tables is cut short.
            const std::string first = velk_test_run(game_command(home.path, {"--frames", "10"}) + " 2>&1; echo status=$?");
            ASSERT_NE(first.find("status=0"), std::string::npos) << first;
            cut_stage(home.path);
            const std::string shot = home.path + "/notice.png";
            setenv("VELK_TEST_SHOT", shot.c_str(), 1);
            if (r.renderer[0])
                setenv("VELK_RENDERER", r.renderer, 1);
            // A window's first GPU frames can be slow: its clock moves only
            // when the game waits. A headless run's waits are its ticks.
            if (r.window)
                velk_platform_set_clock_source(&GAME_CLOCK);
            std::string out, log;
            ASSERT_EQ(run_script(home, std::string(SCREENS) + NOTICE_SHOT,
                                 {"--frames", "2000", "--settings", settings}, &out, &log, !r.window),
                      0)
                << out << log;
            ASSERT_TRUE(has(log, "notice: Game data problem / ")) << log;
            const picture pic = read_shot(shot);
            ASSERT_GT(pic.w, 0) << shot;
            if (!r.window) {
                EXPECT_TRUE(words_in(pic, "Game data problem"));
                EXPECT_TRUE(words_in(pic, "Pack or import the game data again"));
                return;
            }
            // A window's shot holds the picture at the window's size, the
            // letters scaled as the player sees them: read it back.
            ASSERT_TRUE(velk_ocr_available("eng"));
            const std::vector<std::string> read = read_notice_lines(pic);
            std::string all;
            for (const std::string &r : read)
                all += r + " | ";
            EXPECT_TRUE(read_in(read, "Game data problem")) << all;
            EXPECT_TRUE(read_in(read, "Pack or import the game data again")) << all;
        });
    }
}

// The highlighted row's lines of a window's shot, read back with OCR in the
// language: every band of rows holding the highlight's white letters, cut
// out by that colour (the menu backdrop stays out) and read every way.
std::vector<std::string> read_highlighted(const picture &pic, const std::string &lang)
{
    const auto white = [](std::uint32_t p) { return (p >> 16 & 255) > 200 && (p >> 8 & 255) > 200 && (p & 255) > 200; };
    std::vector<velk_ocr_line> lines;
    int top = -1;
    for (int y = 0; y <= pic.h; y++) {
        bool ink = false;
        for (int x = 0; y < pic.h && x < pic.w && !ink; x++)
            ink = white(pic.at(x, y));
        if (ink && top < 0)
            top = y;
        if (!ink && top >= 0) {
            const int y0 = std::max(0, top - 2), y1 = std::min(pic.h, y + 2);
            lines.push_back(velk_ocr_prepare_ink(pic.px.data(), pic.w, 0, y0, pic.w, y1 - y0, 0xFFFFFF, 60));
            top = -1;
        }
    }
    std::vector<std::string> read;
    for (int way = 0; way < 3; way++)
        for (const std::vector<std::string> &readings : velk_ocr_read(lines, lang, "", way))
            for (const std::string &r : readings)
                read.push_back(velk_ocr_letters(r));
    return read;
}

// OPTIONS > SYSTEM in French and German, in a window drawn in software while
// the settings choose Vulkan: the renderer row's value and its note of the
// back end in use read in the player's language, not in English. German
// names the software back end "Software" as English does, so its run looks
// for the note's own word (the window's uneven scale lets the reader take
// the O of SOFTWARE for other letters at some rows of the screen).
TEST(PlayerPath, RendererInUseNamedInThePlayersLanguage)
{
    VELK_NEED_DISPLAY();
    const struct {
        const char *lang, *ocr, *words;
    } runs[] = {{"1", "fra", "Logiciel utilis"}, {"2", "deu", "aktiv"}};
    for (const auto &r : runs) {
        SCOPED_TRACE(r.lang);
        velk_test_in_child([&r] {
            ASSERT_TRUE(pin_video_libraries());
            ASSERT_TRUE(velk_ocr_available(r.ocr));
            velk_temp_dir home, conf;
            const std::string settings = background_settings(conf.path, "show_logos 0\nshow_intro 0\nrenderer 3\n");
            const std::string shot = home.path + "/system.png";
            setenv("VELK_TEST_SHOT", shot.c_str(), 1);
            setenv("VELK_RENDERER", "software", 1);
            velk_platform_set_clock_source(&GAME_CLOCK);
            const std::string script = std::string(SCREENS) + TO_OPTIONS + R"(
wait(20)
choose_row(4)
for i = 1, 60 do if state().screen == 'options' then break end wait() end
expect(state().screen == 'options', 'the system page')
wait(20)
for i = 1, 8 do press('down') wait(8) end
wait(20)
shot(env('VELK_TEST_SHOT'))
wait()
quit()
)";
            std::string out, log;
            ASSERT_EQ(run_script(home, script, {"--frames", "4000", "--lang", r.lang, "--settings", settings}, &out,
                                 &log, false),
                      0)
                << out << log;
            const picture pic = read_shot(shot);
            ASSERT_GT(pic.w, 0) << shot;
            const std::vector<std::string> read = read_highlighted(pic, r.ocr);
            std::string all;
            for (const std::string &line : read)
                all += line + " | ";
            EXPECT_TRUE(read_in(read, r.words)) << all;
            EXPECT_FALSE(read_in(read, "in use")) << all;
        });
    }
}

// P, the pause action's key, pauses a running battle where Escape would.
TEST(PlayerPath, PauseKeyPausesTheBattle)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = std::string(SCREENS) + R"(
reach('battle', 100)
wait(200)
key('p')
reach('pause', 10)
log('paused by p')
quit()
)";
        std::string out, log;
        EXPECT_EQ(run_script(home, script, {"--battle", "--frames", "3000", "--speed", "max"}, &out, &log), 0)
            << out << log;
        EXPECT_TRUE(has(log, "paused by p")) << log;
    });
}

// The practice pause's manual row opens the manual, drawn without the pause
// window over it; its controls page names what each face button does in a
// battle and leaves the menus to the page that names the confirm and back
// keys (a keyboard player's C is no "back" there).
TEST(PlayerPath, ManualFromThePracticePause)
{
    const struct {
        const char *turn; // the pages turned once the manual shows
        const char *golden;
    } pages[] = {
        {"", "practice_manual_over_pause.png"},
        {"press('r1') wait(30)\npress('r1') wait(30)\n", "manual_controls_buttons.png"},
    };
    for (const auto &p : pages) {
        SCOPED_TRACE(p.golden);
        velk_test_in_child([&p] {
            velk_temp_dir home;
            const std::string shot = home.path + "/manual.png";
            setenv("VELK_TEST_SHOT", shot.c_str(), 1);
            const std::string script = std::string(SCREENS) + R"(
to_practice() wait(200)
key('p')
reach('pause', 10)
wait(40)
press('down') wait(2)
press('cross')
reach('manual', 10)
wait(30)
)" + p.turn + R"(
-- The list's backdrop moves with the frame count, which the loading page
-- before the round leaves to the loader's pace: the picture is taken at
-- the same place of the backdrop's 128-frame cycle.
while state().loop % 128 ~= 0 do wait() end
shot(env('VELK_TEST_SHOT'))
wait()
quit()
)";
            std::string out, log;
            ASSERT_EQ(run_script(home, script, {"--frames", "20000", "--speed", "max"}, &out, &log), 0) << out << log;
            expect_shot_golden(shot, p.golden);
        });
    }
}

// TAB on the main menu shows the help box, and TAB again hides it.
TEST(PlayerPath, TabShowsTheHelpBox)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = std::string(SCREENS) + R"(
reach('menu', 600, 'start')
wait(120)
expect(not state().help, 'no help box at first')
key('\t') wait(30)
expect(state().help, 'TAB shows the help box')
key('\t') wait(30)
expect(not state().help, 'TAB again hides it')
log('help seen')
quit()
)";
        std::string out, log;
        EXPECT_EQ(run_script(home, script, {"--frames", "3000", "--speed", "max"}, &out, &log), 0) << out << log;
        EXPECT_TRUE(has(log, "help seen")) << log;
    });
}

// Extras > Quick play runs its script, whose answer (versus, with the two
// pads that automation counts) leads through its screen into a battle.
TEST(PlayerPath, QuickPlayFromExtrasReachesABattle)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = std::string(SCREENS) + R"(
reach('menu', 600, 'start')
wait(80)
for i = 1, 20 do
  if state().menu and state().menu.cursor == 6 then break end
  press('down') wait(8)
end
expect(state().menu and state().menu.cursor == 6, 'the extras row')
press('cross')
for i = 1, 60 do if state().menu and state().menu.name == 'extras' then break end wait() end
expect(state().menu and state().menu.name == 'extras', 'the extras menu')
wait(20)
press('cross')
reach('versus', 300)
versus_to_battle()
log('quick play: a battle')
quit()
)";
        std::string out, log;
        EXPECT_EQ(run_script(home, script, {"--frames", "9000", "--speed", "max"}, &out, &log), 0) << out << log;
        EXPECT_TRUE(has(log, "quick play: a battle")) << log;
        EXPECT_FALSE(has(log, "is not available here")) << log;
    });
}

// OPTIONS > SHADERS opens the shader page; an effect chosen there is kept in
// shaders.txt, whose header names that place: in the configuration folder,
// or beside the file --settings names (with everything else the game writes).
TEST(PlayerPath, ShaderPageFromTheOptionsMenu)
{
    for (const bool own_settings : {false, true}) {
        velk_test_in_child([own_settings] {
            SCOPED_TRACE(own_settings ? "--settings" : "the configuration folder");
            velk_temp_dir home, conf;
            const std::string script = std::string(SCREENS) + TO_OPTIONS + R"(
wait(20)
for i = 1, 4 do press('down') wait(8) end
press('cross')
reach('page', 60)
wait(20)
press('down') wait(8)
press('cross') wait(20)
log('shader page')
quit()
)";
            std::vector<std::string> args = {"--frames", "3000", "--speed", "max"};
            if (own_settings)
                args.insert(args.end(), {"--settings", conf.file("slot1.bin")});
            std::string out, log;
            EXPECT_EQ(run_script(home, script, args, &out, &log), 0) << out << log;
            EXPECT_TRUE(has(log, "shader page")) << log;
            const std::string config = home.path + "/config/rivombalatero/";
            const std::string kept = own_settings ? conf.path + "/" : config;
            const std::string chosen = velk_test_read(kept + "shaders.txt");
            EXPECT_EQ(chosen.rfind("# shader effects (OPTIONS > SHADERS): ", 0), 0u) << chosen << log;
            EXPECT_TRUE(has(chosen, "\neffect ") || has(chosen, "\nscreen ")) << chosen;
            EXPECT_FALSE(velk_test_read(kept + "settings.txt").empty());
            if (own_settings) {
                EXPECT_FALSE(velk_test_read(kept + "slot1.bin").empty()) << "the slot --settings names";
                struct stat st;
                EXPECT_NE(stat((config + "shaders.txt").c_str(), &st), 0) << "nothing in the configuration folder";
                EXPECT_NE(stat((config + "settings.txt").c_str(), &st), 0);
            }
        });
    }
}

// The options menu scrolled down a row: its title stands above the header
// band, clear of the band's dividers, and the up cue's arrow above the first
// shown row's label.
TEST(PlayerPath, OptionsMenuTitleAndScrollCue)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string shot = home.path + "/options.png";
        setenv("VELK_TEST_SHOT", shot.c_str(), 1);
        const std::string script = std::string(SCREENS) + TO_OPTIONS + R"(
wait(40)
for i = 1, 7 do press('down') wait(8) end
expect(state().menu.cursor == 8, 'the last row')
wait(40)
while state().loop % 128 ~= 0 do wait() end
shot(env('VELK_TEST_SHOT'))
wait()
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script, {"--frames", "3000", "--speed", "max"}, &out, &log), 0) << out << log;
        expect_shot_golden(shot, "options_menu_scrolled.png");
    });
}

// Pixels of the debug switches' line colour (autoplay's "AUTO BEST" is
// drawn in it over the battle).
int cyan_pixels(const picture &pic)
{
    int n = 0;
    for (std::uint32_t p : pic.px)
        n += (p & 0xFFFFFF) == 0x00FFFF;
    return n;
}

// Under --autoplay the battle names autoplay in a story battle, where it
// plays, and not in practice or versus, where it plays nothing.
TEST(PlayerPath, AutoplayNamedOnlyWhereItPlays)
{
    struct run {
        const char *name;
        const char *reach;
        bool named;
    };
    const run runs[] = {
        {"story", "reach('battle', 100)\n", true},
        {"practice", R"(
reach('menu', 600, 'start')
wait(80)
choose_row(3)
reach('select', 600)
wait(100)
press('cross')
reach('battle', 3000)
)",
         false},
        {"versus", R"(
reach('menu', 600, 'start')
wait(80)
choose_row(6)
for i = 1, 60 do if state().menu and state().menu.name == 'extras' then break end wait() end
wait(20)
press('cross')
reach('versus', 300)
versus_to_battle()
)",
         false},
    };
    for (const run &r : runs) {
        SCOPED_TRACE(r.name);
        velk_test_in_child([&] {
            velk_temp_dir home;
            const std::string shot = home.path + "/battle.png";
            setenv("VELK_TEST_SHOT", shot.c_str(), 1);
            const std::string script = std::string(SCREENS) + r.reach + R"(
wait(60)
shot(env('VELK_TEST_SHOT'))
wait()
quit()
)";
            std::vector<std::string> args = {"--frames", "9000", "--speed", "max", "--autoplay"};
            if (std::string(r.name) == "story")
                args.insert(args.begin(), "--battle");
            std::string out, log;
            ASSERT_EQ(run_script(home, script, args, &out, &log), 0) << out << log;
            const picture pic = read_shot(shot);
            ASSERT_GT(pic.w, 0) << shot;
            if (r.named)
                EXPECT_GT(cyan_pixels(pic), 40);
            else
                EXPECT_EQ(cyan_pixels(pic), 0);
        });
    }
}

// A player's Vulkan renderer stays under --preset original, whose own row
// would draw with OpenGL.
TEST(PlayerPath, RendererKeptUnderAPreset)
{
    VELK_NEED_DISPLAY();
    velk_test_in_child([] {
        ASSERT_TRUE(pin_video_libraries());
        velk_temp_dir home, conf;
        const std::string settings = background_settings(conf.path, "show_logos 0\nrenderer 3\n");
        std::string log;
        testing::internal::CaptureStdout();
        EXPECT_EQ(run_engine(home.path, {"--preset", "original", "--frames", "40", "--settings", settings, sample_cue()},
                             &log),
                  0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(has(out + log, "renderer: ") && has(out + log, "(Vulkan ")) << out << log;
        EXPECT_FALSE(has(out + log, "OpenGL")) << out << log;
    });
}

// At the game's own speed the Dance View's cursor moves one line a press,
// whether the press lasts one frame or two (well below the hold that
// repeats).
TEST(PlayerPath, DanceViewCursorOneLineAPress)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = std::string(SCREENS) + R"(
reach('dance_view', 3000)
wait(30)
for n = 1, 2 do
  local at = state().dview.cursor
  hold('down') wait(n) release('down') wait(12)
  log('held ' .. n .. ': ' .. (state().dview.cursor - at) .. ' line')
end
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script, {"--frames", "20000", "--dview", "0"}, &out, &log), 0) << out << log;
        for (int n = 1; n <= 2; n++)
            EXPECT_TRUE(has(log, "held " + std::to_string(n) + ": 1 line")) << log;
    });
}
