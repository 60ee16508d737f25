// The whole engine run in a test's (child) process: its folders and content
// tables under a home of the test's, and the run's log read back.
#pragma once

#include <gtest/gtest.h>

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/engine/engine.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "support/child.h"
#include "support/display.h"
#include "support/golden.h"
#include "support/libraries.h"
#include "support/temp_dir.h"
#include "ui/ui_text.h"
#include "util/dirs.h"
#include "util/log.h"

// A language's translation of an English key text, as its key table
// (scripts/lang/<letter>.txt) writes it; the English text in English or
// when the table has no line for it.
inline std::string key_text_in(int lang, const std::string &english)
{
    if (lang == 0)
        return english;
    const std::string table = velk_test_read(std::string(VELK_SOURCE_DIR) + "/scripts/lang/" + "efgis"[lang] + ".txt");
    const std::string key = "\n" + english + "=";
    const std::size_t at = table.find(key);
    if (at == std::string::npos)
        return english;
    const std::size_t from = at + key.size();
    return table.substr(from, table.find('\n', from) - from);
}

inline std::string sample_cue()
{
    return std::string(VELK_SAMPLEDISC_DIR) + "/rivombalatero-sample.cue";
}

// A shell command that runs the game's executable headless on the sample
// disc's tree, its folders and content tables under home, with the
// arguments (single-quoted) before the disc; killed after `seconds`.
inline std::string game_command(const std::string &home, const std::vector<std::string> &args, int seconds = 120)
{
    std::string command;
    for (const char *v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        command += std::string(v) + "='" + home + "' ";
    command += "VELK_SCRIPTS='" + home + "/content' SDL_AUDIODRIVER=dummy timeout -s KILL " + std::to_string(seconds) +
               " '" VELK_BINARY_DIR "/bin/rivombalatero' --headless";
    for (const std::string &a : args)
        command += " '" + a + "'";
    return command + " '" VELK_SAMPLEDISC_DIR "/rivombalatero-sample'";
}

// Runs the whole engine in this (child) process with a fresh log, its
// folders and content tables under `home`; the exit status, and the run's
// log in *log.
inline int run_engine(const std::string &home, std::vector<std::string> args, std::string *log)
{
    velk_test_set_home(home, true);
    // The content tables in the home too, never beside the build's sample disc.
    setenv("VELK_SCRIPTS", (home + "/content").c_str(), 1);
    args.insert(args.begin(), "rivombalatero");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int status = velk_engine_main(static_cast<int>(args.size()), argv.data());
    velk_log_to_file(nullptr);
    *log = velk_test_read(home + "/state/rivombalatero/last_run.log");
    return status;
}

// Opens and closes a window once with the video drivers kept loaded, so that
// the leak checker can name what they keep after the engine closes its own.
inline bool pin_video_libraries()
{
    velk_platform probe{};
    if (!velk_platform_open(&probe, "probe", 64, 64))
        return false;
    velk_test_pin_libraries();
    velk_platform_close(&probe);
    return true;
}

// A settings file in `dir` that lets the game run while its window is in
// the background (the window tests share one display's focus), with `more`
// settings lines after; its path, empty when it cannot be written.
inline std::string background_settings(const std::string &dir, const std::string &more = "")
{
    const std::string path = dir + "/settings.txt";
    const std::string text = "# rivombalatero settings\nbg_active 1\n" + more;
    return velk_write_file(path.c_str(), text.data(), text.size(), 1) ? path : std::string();
}

// Writes the script and runs the engine on the sample disc under it,
// headless or in a window; the status, the standard output and the log.
inline int run_script(const velk_temp_dir &home, const std::string &script, std::vector<std::string> extra,
                      std::string *out, std::string *log, bool headless = true)
{
    const std::string path = home.path + "/script.lua";
    if (!velk_write_file(path.c_str(), script.data(), script.size(), 1))
        return -1;
    const std::string tree = std::string(VELK_SAMPLEDISC_DIR) + "/rivombalatero-sample";
    std::vector<std::string> args = {"--auto", path};
    if (headless)
        args.insert(args.begin(), "--headless");
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(tree);
    testing::internal::CaptureStdout();
    const int status = run_engine(home.path, args, log);
    *out = testing::internal::GetCapturedStdout();
    return status;
}

// Lua for the scripts: reach(name, limit, button) waits up to `limit`
// frames for a screen, pressing the button every eighth frame;
// choose_row(n) moves the menu's cursor to row n and chooses it;
// on_menu(name) waits for the menu of that name; to_practice() goes from the
// title into a practice round; versus_to_battle() confirms the versus
// screens for both players.
inline const char *const SCREENS = R"(
local function reach(name, limit, button)
  for i = 1, limit do
    if state().screen == name then return end
    if button and i % 8 == 0 then press(button) end
    wait()
  end
  expect(false, 'the screen ' .. name .. ' shows (at ' .. tostring(state().screen) .. ')')
  quit()
end
-- Moves the menu's cursor down to row n and chooses it.
local function choose_row(n)
  for i = 1, 20 do
    if state().menu and state().menu.cursor == n then break end
    press('down') wait(8)
  end
  press('cross')
end
-- Waits up to 120 frames for the menu of that name.
local function on_menu(name)
  for i = 1, 120 do
    if state().screen == 'menu' and state().menu and state().menu.name == name then return end
    wait()
  end
  expect(false, 'the menu ' .. name .. ' (at ' .. tostring(state().screen) .. ')')
  quit()
end
-- From the title into a practice round: the main menu's practice row, the
-- dancer chosen, the round reached and its first level confirmed.
local function to_practice()
  reach('menu', 600, 'start')
  wait(80)
  choose_row(3)
  reach('select', 600)
  wait(100)
  press('cross')
  reach('battle', 3000)
  wait(2)
  press('cross')
end
-- On the versus screens, both players confirm until the round shows.
local function versus_to_battle()
  for i = 1, 600 do
    local s = state().screen
    if s == 'loading' or s == 'battle' then break end
    if i % 10 == 0 then press('cross') end
    if i % 10 == 5 then key('t') end
    wait()
  end
  reach('battle', 3000)
end
)";

// A PNG a run wrote (--shot, a script's shot(), --ui-dump --png): its
// pixels as 0x00RRGGBB; width 0 when it cannot be read.
struct picture {
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;
    std::uint32_t at(int x, int y) const { return px[static_cast<std::size_t>(y) * w + x]; }
};

inline picture read_shot(const std::string &path)
{
    picture p;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str()))
        return p;
    img.format = PNG_FORMAT_BGRA;
    std::vector<std::uint32_t> px(static_cast<std::size_t>(img.width) * img.height);
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr))
        return p;
    for (std::uint32_t &c : px)
        c &= 0xFFFFFF;
    p.w = static_cast<int>(img.width);
    p.h = static_cast<int>(img.height);
    p.px = std::move(px);
    return p;
}

inline int grey(std::uint32_t p)
{
    return static_cast<int>(((p >> 16 & 255) + (p >> 8 & 255) + (p & 255)) / 3);
}

// Whether the words stand in the picture as the UI text draws them: bright
// where a glyph has ink, dark around it, at some place of the picture.
inline bool words_in(const picture &pic, const char *words)
{
    velk_gfx *gfx = velk_gfx_create(320, 16);
    velk_gfx_begin(gfx, 0);
    const int width = velk_ui_text(gfx, 1, 1, words, 0xFFFFFF);
    velk_gfx_end(gfx);
    const std::uint32_t *ink = velk_gfx_pixels(gfx);
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(width + 2) * 9);
    for (int y = 0; y < 9; y++)
        for (int x = 0; x < width + 2; x++)
            mask[static_cast<std::size_t>(y) * (width + 2) + x] = grey(ink[y * 320 + x]) > 128;
    velk_gfx_destroy(gfx);
    const int mw = width + 2;
    for (int oy = 0; oy + 9 <= pic.h; oy++)
        for (int ox = 0; ox + mw <= pic.w; ox++) {
            bool match = true;
            for (int y = 0; y < 9 && match; y++)
                for (int x = 0; x < mw && match; x++) {
                    const int g = grey(pic.px[static_cast<std::size_t>(oy + y) * pic.w + ox + x]);
                    match = mask[static_cast<std::size_t>(y) * mw + x] ? g > 150 : g < 90;
                }
            if (match)
                return true;
        }
    return false;
}

// The picture a run wrote, compared pixel for pixel with
// tests/app/golden/<golden>.
inline void expect_shot_golden(const std::string &shot, const std::string &golden)
{
    const picture p = read_shot(shot);
    ASSERT_GT(p.w, 0) << shot;
    velk_test_golden(std::string(VELK_TEST_SOURCE_DIR) + "/app/golden/" + golden, p.px.data(), p.w, p.h);
}

// Scripted touches reach the game the same way headless as in a window (a
// window of the picture's size): the tests that play them run both ways,
// their parameter true for the headless run.
class ScriptedTouches : public testing::TestWithParam<bool> {
protected:
    bool headless() const { return GetParam(); }
    // Runs body(headless) in a child process; the window run needs the
    // display and pins the video libraries first.
    template <typename F> void in_child_both_ways(F body) const
    {
        const bool headless = GetParam();
        if (!headless && velk_test_display_missing())
            VELK_DISPLAY_ABSENT();
        velk_test_in_child([headless, &body] {
            if (!headless) {
                ASSERT_TRUE(pin_video_libraries());
            }
            body(headless);
        });
    }
};
inline std::string scripted_touches_run(const testing::TestParamInfo<bool> &info)
{
    return info.param ? "headless" : "window";
}
#define VELK_SCRIPTED_TOUCHES(suite)                                                                                \
    INSTANTIATE_TEST_SUITE_P(Runs, suite, testing::Values(true, false), scripted_touches_run)
