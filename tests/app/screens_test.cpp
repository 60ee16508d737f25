// Screens as a player reads them, played on the sample disc: the help box
// wherever the bar offers help, option pages whose headings stand clear of
// their rows and whose sliders say their values, the renderer in use named
// with no error line for OpenGL's first present, the versus notice telling
// a player on one keyboard the true way, the tutorial's key caps pushing
// the words aside and its end prompt after a song that ran out on a page,
// and a start-up and a round's restart that each say their lines once.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/console/debugd.h"
#include "app/debugd_harness.h"
#include "app/engine_run.h"
#include "game/content.h"
#include "platform/platform.h"
#include "support/child.h"
#include "support/display.h"
#include "support/log_lines.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "ui/layout.h"
#include "util/log.h"

namespace {

const std::string TREE = std::string(VELK_SAMPLEDISC_DIR) + "/rivombalatero-sample";

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

int count_of(const std::string &text, const std::string &part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        n++;
    return n;
}

// The help box's ink (5x7 text in 0xF0F0F0, as the renderer draws it) in the
// lowest rows of a shot, where the bar and the help box stand.
int help_ink(const picture &p, int rows)
{
    int n = 0;
    for (int y = p.h - rows; y >= 0 && y < p.h; y++)
        for (int x = 0; x < p.w; x++)
            n += p.at(x, y) == 0xEFEFEF;
    return n;
}

// The hue (in twelfths of a turn) of a coloured pixel; -1 for a grey one.
int hue_of(std::uint32_t p)
{
    const int r = p >> 16 & 255, g = p >> 8 & 255, b = p & 255;
    const int hi = std::max({r, g, b}), lo = std::min({r, g, b}), d = hi - lo;
    if (d < 24)
        return -1;
    double h = hi == r ? (g - b) / static_cast<double>(d) : hi == g ? 2 + (b - r) / static_cast<double>(d)
                                                                   : 4 + (r - g) / static_cast<double>(d);
    h = h < 0 ? h + 6 : h;
    return static_cast<int>(h * 2) % 12;
}

// The hues that stand in a box of a shot, each by at least `least` pixels.
int hues_in(const picture &p, int x0, int y0, int x1, int y1, int least)
{
    int count[12] = {};
    for (int y = std::max(y0, 0); y < std::min(y1, p.h); y++)
        for (int x = std::max(x0, 0); x < std::min(x1, p.w); x++)
            if (const int h = hue_of(p.at(x, y)); h >= 0)
                count[h]++;
    int hues = 0;
    for (int n : count)
        hues += n >= least;
    return hues;
}

} // namespace

// With the help box on (TAB, the pad's SELECT), its text shows on every
// screen whose bar offers help: an option page, the saves screen on an empty
// slot, a story battle's pause and a practice battle's pause; in English and
// in German.
TEST(HelpBox, ShowsWhereverTheBarOffersHelp)
{
    for (const char *lang : {"0", "2"}) {
        SCOPED_TRACE(std::string("language ") + lang);
        velk_test_in_child([lang] {
            velk_temp_dir home;
            const std::string script = std::string(SCREENS) + "local HOME = '" + home.path + "'\n" + R"(
local function shoot(name) shot(HOME .. '/' .. name .. '.png') wait() end
reach('title', 100)
reach('menu', 600, 'start')
wait(80)
press('select') wait(10)
expect(state().help, 'the main menu has its help')
choose_row(4) wait(40)
on_menu('options')
choose_row(4)
reach('options', 60) wait(40)
shoot('system_page')
press('circle') wait(40)
on_menu('options')
choose_row(6)
reach('saves', 60) wait(30)
press('down') wait(30)
shoot('saves_empty_slot')
press('circle') wait(40)
on_menu('options')
press('circle') wait(40)
on_menu('main')
choose_row(1)
reach('select', 600) wait(100)
press('cross')
reach('battle', 3000) wait(200)
press('start')
reach('pause', 10) wait(40)
shoot('story_pause')
press('down') wait(4) press('cross')
reach('menu', 600) wait(80)
choose_row(3)
reach('select', 600) wait(100)
press('cross')
reach('battle', 3000) wait(2)
press('cross') wait(200)
press('start')
reach('pause', 10) wait(40)
shoot('practice_pause')
quit()
)";
            std::string out, log;
            ASSERT_EQ(run_script(home, script, {"--frames", "40000", "--speed", "max", "--lang", lang}, &out, &log), 0)
                << out << log;
            for (const char *name : {"system_page", "saves_empty_slot", "story_pause", "practice_pause"}) {
                const picture p = read_shot(home.path + "/" + name + ".png");
                ASSERT_GT(p.w, 0) << name;
                EXPECT_GT(help_ink(p, 60), 100) << name << ": the help text shows";
            }
        });
    }
}

// The option pages as the executable's UI dump draws them: every heading's
// plate stands clear of the rows' labels and values and is not cut by the
// list's top (the system page's first heading was, the shaders page's
// SCREEN sat on its WARM TINT row); the sound page's sliders say their
// values ("80%", "0 ms") beside their tracks.
TEST(OptionPages, HeadingsClearOfTheRowsAndSlidersWithTheirValues)
{
    const std::string exe = std::string(VELK_BINARY_DIR) + "/bin/rivombalatero";
    velk_temp_dir tmp;
    std::ofstream(tmp.file("check.py")) << R"(import json, sys
d = json.load(open(sys.argv[1]))
nodes = d['nodes']
bad = []
def meet(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]
plates = [n for n in nodes if n['kind'] == 'plate' and n['role'] == 'heading']
rows = [n for n in nodes if n['kind'] == 'text' and n['role'] in ('label', 'value')]
for p in plates:
    if p.get('cut'): bad.append('heading plate %s cut' % p['box'])
    for r in rows:
        if meet(p['box'], r['box']): bad.append('heading plate %s meets %s %r' % (p['box'], r['role'], r.get('text')))
if sys.argv[2] == 'values':
    values = [n.get('text', '') for n in nodes if n['kind'] == 'text' and n['role'] == 'value']
    for unit in ('%', 'ms'):
        if not any(v.endswith(unit) for v in values): bad.append('no value in %s among %r' % (unit, values))
if not plates and sys.argv[2] != 'values': bad.append('no heading')
print('\n'.join(bad) if bad else 'ok')
)";
    const std::string env = "HOME='" + tmp.path + "' XDG_CONFIG_HOME='" + tmp.path + "/c' XDG_DATA_HOME='" + tmp.path +
                            "/d' XDG_STATE_HOME='" + tmp.path + "/s' VELK_SCRIPTS='" + tmp.path +
                            "/content' VELK_DISC= VELK_PACK= ";
    for (const char *page : {"system", "controls", "shaders", "sound"}) {
        SCOPED_TRACE(page);
        int status = -1;
        const std::string json =
            velk_test_run(env + "'" + exe + "' --ui-dump " + page + " --disc '" + TREE + "' 2>/dev/null", &status);
        ASSERT_EQ(status, 0);
        const std::string path = tmp.file(std::string(page) + ".json");
        std::ofstream(path) << json;
        const char *mode = std::string(page) == "sound" ? "values" : "headings";
        EXPECT_EQ(velk_test_run("python3 '" + tmp.file("check.py") + "' '" + path + "' " + mode + " 2>&1"), "ok\n");
    }
}

namespace {

void tap(SDL_Scancode sc, SDL_Keycode sym)
{
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = sym;
        SDL_PushEvent(&e);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
}

// The loop trace (VELK_TRACE) as a test thread follows it while the engine
// writes it: the lines that show a screen, counted as they come.
struct trace_tail {
    std::string path;
    long offset = 0;
    std::string partial;
    long lines = 0;
    // Reads what was appended; how many new lines show `screen`.
    int read(const std::string &mark)
    {
        FILE *f = std::fopen(path.c_str(), "r");
        if (!f)
            return 0;
        std::fseek(f, offset, SEEK_SET);
        char buf[65536];
        int on = 0;
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) {
            offset += static_cast<long>(n);
            partial.append(buf, n);
            for (std::size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1)) {
                lines++;
                on += partial.find(mark) < end;
            }
        }
        std::fclose(f);
        return on;
    }
};

// Waits (a test thread, while the engine runs) until the trace has shown
// `screen` for `loops` iterations, pressing `key` every 40 iterations before
// it shows; false when 200000 waits of 10 ms went by.
bool trace_screen(trace_tail *t, const char *screen, int loops, SDL_Scancode key = SDL_SCANCODE_UNKNOWN,
                  SDL_Keycode sym = 0)
{
    const std::string mark = std::string("\tscreen=") + screen + "\t";
    int on = 0;
    long last_press = t->lines;
    for (int i = 0; i < 200000 && on < loops; i++) {
        on += t->read(mark);
        if (on == 0 && key != SDL_SCANCODE_UNKNOWN && t->lines >= last_press + 40) {
            last_press = t->lines;
            tap(key, sym);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return on >= loops;
}

void close_window()
{
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

} // namespace

// In a window on each back end, with the settings' renderer left at Vulkan
// and the environment choosing another: the console's system command names
// the renderer that draws beside the one chosen, and OpenGL's diagnostic of
// its first present is an information line, not one for the error line.
TEST(WindowRenderers, TheRendererInUseIsNamedAndTheFirstPresentIsNoError)
{
    VELK_NEED_DISPLAY();
    const struct {
        const char *renderer, *answer;
    } runs[] = {
        {"software", "renderer Vulkan (Software in use)"},
        {"gl", "renderer Vulkan (OpenGL in use)"},
        {"vulkan", "renderer Vulkan"},
    };
    for (const auto &r : runs) {
        SCOPED_TRACE(r.renderer);
        velk_test_in_child([&r] {
            ASSERT_TRUE(pin_video_libraries());
            setenv("VELK_RENDERER", r.renderer, 1);
            setenv("VELK_CONSOLE", "1", 1);
            velk_temp_dir home, conf;
            const std::string settings = background_settings(conf.path);
            ASSERT_FALSE(settings.empty());
            trace_tail trace{home.path + "/trace.txt"};
            setenv("VELK_TRACE", trace.path.c_str(), 1);
            std::string answer = "(not asked)";
            std::thread player([&] {
                const bool up = trace_screen(&trace, "title", 20);
                const int fd = up && velk_debugd_state() == 2 ? debugd_connect_unix(velk_debugd_socket_path()) : -1;
                if (fd >= 0) {
                    answer = debugd_ask(fd, "system renderer");
                    close(fd);
                }
                close_window();
            });
            const std::uint32_t mark = velk_log_count();
            std::string log;
            testing::internal::CaptureStdout();
            const int status = run_engine(home.path, {"--frames", "400000", "--settings", settings, TREE}, &log);
            const std::string out = testing::internal::GetCapturedStdout();
            player.join();
            EXPECT_EQ(status, 0) << out << log;
            EXPECT_EQ(answer, r.answer) << out << log;
            int errors = 0, presents = 0;
            char text[VELK_LOG_LINE_SIZE];
            for (std::uint32_t i = mark; i < velk_log_count(); i++) {
                int level = 0;
                if (!velk_log_get(i, text, sizeof text, &level) || !has(text, "gl: first present"))
                    continue;
                presents++;
                errors += level >= VELK_LOG_WARN;
            }
            EXPECT_EQ(presents, std::string(r.renderer) == "gl" ? 1 : 0) << log;
            EXPECT_EQ(errors, 0) << log;
        });
    }
}

// A player with only the keyboard chooses 2 PLAYERS (greyed: no second
// controller, versus not unlocked): the notice says what lets two play, a
// controller or the VERSUS UNLOCKED option, in the player's language.
TEST(VersusNotice, OneKeyboardIsToldTheTrueWay)
{
    VELK_NEED_DISPLAY();
    const struct {
        const char *lang, *line;
    } runs[] = {
        {"0", "notice: Versus needs a second player's controls: / connect a controller, or share the keyboard / "
              "with OPTIONS > GAME > VERSUS UNLOCKED on."},
        {"1", "AVEC OPTIONS > JEU > VERSUS DE"},
    };
    for (const auto &r : runs) {
        SCOPED_TRACE(r.lang);
        velk_test_in_child([&r] {
            ASSERT_TRUE(pin_video_libraries());
            setenv("VELK_RENDERER", "software", 1);
            velk_temp_dir home, conf;
            const std::string settings = background_settings(conf.path);
            ASSERT_FALSE(settings.empty());
            trace_tail trace{home.path + "/trace.txt"};
            setenv("VELK_TRACE", trace.path.c_str(), 1);
            std::thread player([&] {
                // The title (Enter skips the logos), the menu once its
                // intro has settled, then the 2 PLAYERS row.
                if (trace_screen(&trace, "menu", 120, SDL_SCANCODE_RETURN, SDLK_RETURN)) {
                    tap(SDL_SCANCODE_DOWN, SDLK_DOWN);
                    trace_screen(&trace, "menu", 20);
                    tap(SDL_SCANCODE_RETURN, SDLK_RETURN);
                    trace_screen(&trace, "menu", 40);
                }
                close_window();
            });
            std::string log;
            testing::internal::CaptureStdout();
            const int status = run_engine(home.path, {"--frames", "400000", "--settings", settings, "--lang", r.lang, TREE},
                                          &log);
            const std::string out = testing::internal::GetCapturedStdout();
            player.join();
            EXPECT_EQ(status, 0) << out << log;
            EXPECT_TRUE(has(log, r.line)) << log;
        });
    }
}

namespace {

// A key cap in the tutorial's press prompt at the view's bottom (the rows
// [bottom - 21, bottom - 6)): its border columns of grey 160 and whether its
// name keeps its padding (no white in the two columns inside either border
// nor in the column outside), so that no word of the prompt runs into it.
struct cap_check {
    int left = -1, right = -1;
    bool clear = false;
};

cap_check prompt_cap_at(const picture &p, int y0, int y1)
{
    cap_check c;
    auto border = [&](int x) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            n += p.at(x, y) == 0xA0A0A0;
        return n >= 10;
    };
    for (int x = 0; x < p.w && c.right < 0; x++)
        if (border(x)) {
            if (c.left < 0)
                c.left = x;
            else if (x > c.left + 4)
                c.right = x;
        }
    if (c.right < 0)
        return c;
    c.clear = true;
    for (int x : {c.left - 1, c.left + 1, c.left + 2, c.right - 2, c.right - 1, c.right + 1})
        for (int y = y0; y < y1; y++)
            c.clear = c.clear && p.at(x, y) != 0xFFFFFF;
    return c;
}

// The prompt's cap wherever the view's bottom lies in the shot (a window's
// shot holds the view as the window shows it, borders and all): the lowest
// band of rows that holds one.
cap_check prompt_cap(const picture &p)
{
    for (int bottom = p.h; bottom >= 21; bottom--) {
        const cap_check c = prompt_cap_at(p, bottom - 21, bottom - 6);
        if (c.right >= 0)
            return c;
    }
    return cap_check{};
}

} // namespace

// The tutorial in a window (the keyboard's key caps, the song as heard) on
// Dova, whose song is short: the confirm prompt's cap (ENTER) and the dodge
// prompt's (SPACE) keep the words beside them clear; a player who reads the
// dodge page until the song has played out still reaches the tutorial's
// end prompt, the rest of the round running on its own ticks.
TEST(TutorialWindow, KeyCapsStandApartAndASongThatRanOutOnAPageEndsIt)
{
    VELK_NEED_DISPLAY();
    velk_test_in_child([] {
        ASSERT_TRUE(pin_video_libraries());
        setenv("VELK_RENDERER", "software", 1);
        velk_temp_dir home, conf;
        const std::string settings = background_settings(conf.path);
        ASSERT_FALSE(settings.empty());
        const std::string script = std::string(SCREENS) + "local HOME = '" + home.path + "'\n" + R"(
reach('title', 100)
reach('menu', 600, 'start')
wait(80)
choose_row(3)
reach('select', 600) wait(100)
press('l1') wait(4)
press('cross') wait(10)
press('cross')
reach('battle', 3000)
local FACES = {'triangle', 'circle', 'square', 'cross'}
local function speed(n) console('speed ' .. n) wait() end
speed(16)
local closed7 = nil
for i = 1, 60000 do
  if state().screen ~= 'battle' then break end
  if closed7 and i - closed7 > 6000 then log('the battle stands still after the dodge page') break end
  local t = state().tutorial
  if t and t.page >= 0 and t.fade >= 15 then
    local page = t.page
    speed(1)
    if page == 0 or page == 7 then shot(HOME .. '/page' .. page .. '.png') wait() end
    -- The dodge page read until its song has played out (the song goes on
    -- under a page; a frame is never shorter than a tick).
    if page == 7 then wait(1200) end
    if t.need == 0 then
      press('cross') wait(2)
    else
      for _, face in ipairs(FACES) do
        press(face) wait(2)
        local now = state().tutorial
        if not (now and now.page == page and now.fade >= 15) then break end
      end
    end
    if page == 7 then closed7 = i log('dodge page closed') end
    for k = 1, 40 do
      local now = state().tutorial
      if not (now and now.page == page) then break end
      wait()
    end
    speed(16)
  end
  wait()
end
speed(1)
log('after the battle: ' .. tostring(state().screen))
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script, {"--frames", "400000", "--autoplay", "--settings", settings}, &out, &log,
                             false),
                  0)
            << out << log;
        EXPECT_TRUE(has(log, "auto: dodge page closed")) << log;
        EXPECT_TRUE(has(log, "auto: after the battle: free_prompt")) << log;
        for (const char *page : {"page0", "page7"}) {
            SCOPED_TRACE(page);
            const picture p = read_shot(home.path + "/" + page + ".png");
            ASSERT_GT(p.w, 0);
            const cap_check c = prompt_cap(p);
            EXPECT_GT(c.right, c.left + 20) << "a key cap in the prompt";
            EXPECT_TRUE(c.clear) << "the words stand clear of the cap at x " << c.left << ".." << c.right;
        }
    });
}

// A story round restarted from its pause (RETRY) logs its fitted first beat
// once, as the round's start did; the start-up names the disc's edition and
// nothing else.
TEST(StartUpAndRestart, EachSaysItsLinesOnce)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = std::string(SCREENS) + R"(
reach('title', 100)
reach('menu', 600, 'start')
wait(80)
choose_row(1)
reach('select', 600) wait(100)
press('cross')
reach('battle', 3000) wait(200)
press('start')
reach('pause', 10) wait(40)
log('retry')
press('cross') wait(5)
reach('battle', 100) wait(100)
log('retried')
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script, {"--frames", "40000", "--speed", "max"}, &out, &log), 0) << out << log;
        EXPECT_TRUE(has(log, "disc: PAL (")) << log;
        EXPECT_FALSE(has(log, "disc: none found")) << log;
        const std::size_t from = log.find("auto: retry"), to = log.find("auto: retried");
        ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << log;
        EXPECT_EQ(count_of(log.substr(from, to - from), "battle: the first beat waits"), 1) << log.substr(from, to - from);
    });
}

// The front end's pictures as goldens: the story select's list, whose names
// read light on calm rows (the one under the cursor in the colour of the
// cursor's), and the versus select, whose middle box, on a stage the disc
// has no picture of (the last, reached backwards), names the stage as the
// stage in a caption over its name.
TEST(FrontEndPictures, SelectNamesReadAndTheVersusStageIsCaptioned)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = std::string(SCREENS) + "local HOME = '" + home.path + "'\n" + R"(
reach('title', 100)
reach('menu', 600, 'start')
wait(80)
choose_row(1)
reach('select', 600) wait(150)
shot(HOME .. '/select.png') wait()
press('circle')
on_menu('main') wait(80)
choose_row(2)
reach('versus', 600) wait(150)
press('cross') wait(30)
press('left') wait(60)
shot(HOME .. '/versus.png') wait()
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script, {"--frames", "20000", "--speed", "max"}, &out, &log), 0) << out << log;
        expect_shot_golden(home.path + "/select.png", "select_story.png");
        expect_shot_golden(home.path + "/versus.png", "versus_select.png");
    });
}

// The disc's dancer pictures stand where the front end shows a dancer by its
// cell: beside the saves screen's help on a used slot, each open dancer's
// icon, and the versus grid's cells, each a picture in its dancer's own hue
// around the colour wheel, where without the disc's order of its art they
// were dim plates of one blue.
TEST(FrontEndPictures, TheSlotsIconsAndTheVersusCellsAreTheDancersPictures)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = std::string(SCREENS) + "local HOME = '" + home.path + "'\n" + R"(
reach('saves', 600)
press('circle')
reach('menu', 600, 'start') wait(80)
choose_row(4) on_menu('options') wait(40)
choose_row(6) reach('saves', 60) wait(30)
shot(HOME .. '/saves.png') wait()
press('circle') wait(40) on_menu('options')
press('circle') wait(40) on_menu('main')
choose_row(2)
reach('versus', 600) wait(150)
shot(HOME .. '/versus.png') wait()
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script, {"--pick-slot", "--frames", "20000", "--speed", "max"}, &out, &log), 0)
            << out << log;
        const picture saves = read_shot(home.file("saves.png")), versus = read_shot(home.file("versus.png"));
        ASSERT_GT(saves.w, 0) << log;
        ASSERT_GT(versus.w, 0) << log;
        // The bar: its lowest 24 rows of the game's 256.
        const int bar = (24 * saves.h + 255) / 256;
        EXPECT_GE(hues_in(saves, 0, saves.h - bar, saves.w, saves.h, 4), 6) << "the slot's dancers in the bar";
        // The middle of each of the grid's 14 cells, as the layout places
        // them in the middle of the picture.
        velk_content_set_engine_scripts((std::string(VELK_SOURCE_DIR) + "/scripts").c_str());
        const int cell_x = velk_lay_i("versus.cell_x", 0), step = velk_lay_i("versus.cell_x", 1);
        const int cw = velk_lay_i("versus.cell", 0), ch = velk_lay_i("versus.cell", 1);
        ASSERT_GT(step, 0);
        ASSERT_EQ(versus.h, 256) << "a headless shot is the game's picture";
        bool hue_seen[12] = {};
        int hues = 0;
        for (int k = 0; k < 14; k++) {
            const int x = (versus.w - 512) / 2 + cell_x + (k % 7) * step + cw / 2;
            const int y = velk_lay_i("versus.cell_y", k / 7) + ch / 2;
            const int h = hue_of(versus.at(x, y));
            if (h >= 0 && !hue_seen[h]) {
                hue_seen[h] = true;
                hues++;
            }
        }
        EXPECT_GE(hues, 10) << "the cells' middles in the dancers' own hues";
    });
}
