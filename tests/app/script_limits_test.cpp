// Hostile scripts against the whole engine on the sample disc: pattern
// matching that would backtrack for hours, from a mod's stage behaviour,
// the console's lua and an automation script, ends at the call budget and
// the battle goes on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "app/engine_run.h"
#include "app/mod_run.h"
#include "app/console/console.h"
#include "scene/stage_scripts.h"
#include "script/host.h"
#include "script/script.h"
#include "support/child.h"

namespace {

bool has(const std::string &text, const std::string &what)
{
    return text.find(what) != std::string::npos;
}

// What a call that ran past the call budget fails with: its instructions,
// or, a mod's, its time (whichever it met first).
std::string past_budget()
{
    return "the call ran past its ";
}

} // namespace

TEST(ScriptLimits, CatastrophicPatternsEndAndTheBattleGoesOn)
{
    velk_temp_dir home;
    const char *files[][2] = {
        {"mods/bomb/mod.vdat", "[mod]\nname = bomb\n"},
        {"mods/bomb/data/stages/dova.vdat", "[behaviour]\nscript = bomb\n"},
        {"mods/bomb/bomb.lua", R"lua(
local M = {}
function M.tick(self, ctx)
  if not bombed then
    bombed = true
    string.find(string.rep("a", 4000), string.rep("a*", 8) .. "b")
  end
end
return M
)lua"},
    };
    for (const auto &f : files)
        ASSERT_TRUE(velk_write_file(home.file(f[0]).c_str(), f[1], std::strlen(f[1]), 1));
    const std::string script = R"lua(
for i = 1, 600 do if state().battle then break end wait() end
expect(state().battle ~= nil, 'the battle starts')
console("lua string.find(string.rep('a', 4000), string.rep('a*', 8) .. 'b')")
wait(2)
local t0 = state().battle.tick
wait(30)
expect(state().battle.tick > t0, 'the battle goes on')
log('the battle goes on')
string.find(string.rep('a', 4000), string.rep('a*', 8) .. 'b')
log('past the pattern')
)lua";
    velk_test_in_child([&] {
        // Without the budget any of the three holds the run for hours.
        alarm(180);
        setenv("VELK_MODS", home.file("mods").c_str(), 1);
        std::string out, log;
        // The automation script's own error makes the exit status 1.
        EXPECT_EQ(run_script(home, script, {"--battle", "--frames", "300"}, &out, &log), 1) << log;
        EXPECT_TRUE(has(log, "script bomb (mod bomb): tick: ")) << log;
        EXPECT_TRUE(has(log, "bomb.lua:6: " + past_budget())) << log;
        EXPECT_TRUE(has(log, "auto: the battle goes on")) << log;
        EXPECT_TRUE(has(log, "/script.lua:10: " + past_budget())) << log;
        EXPECT_FALSE(has(log, "past the pattern")) << log;
        EXPECT_TRUE(has(log, "slots: ")) << log; // an orderly end
    });
}

// The console's lua answers a pattern that would backtrack for hours with
// the budget's error, and the state answers the next line.
TEST(ScriptLimits, ConsoleLuaPatternEndsAtTheBudget)
{
    velk_script *s = velk_script_create(nullptr, 0);
    ASSERT_NE(s, nullptr);
    char reply[512];
    EXPECT_EQ(velk_console_lua(s, "return string.find(string.rep('a', 4000), string.rep('a*', 8) .. 'b')", reply,
                               sizeof reply),
              0);
    EXPECT_TRUE(has(reply, "error: console:1: " + past_budget())) << reply;
    EXPECT_EQ(velk_console_lua(s, "return ('abc'):find('c')", reply, sizeof reply), 1);
    EXPECT_STREQ(reply, "3\t3");
    velk_script_destroy(s);
}

// An automation script writes a screenshot only as a new file or over a
// PNG, and the console's mod pack only under the engine's folders; each
// refusal is logged and leaves the file as it was, and a refused screenshot
// fails the run.
TEST(ScriptLimits, AutomationWritesOnlyWhereItShould)
{
    velk_temp_dir home;
    const std::string notes = home.file("notes.txt"), shot = home.file("new.png"), outside = home.file("outside.zip"),
                      inside = home.file("state/rivombalatero/inside.zip"), mod = home.file("neon");
    ASSERT_TRUE(velk_write_file(notes.c_str(), "mine\n", 5, 1));
    ASSERT_TRUE(velk_write_file((mod + "/mod.vdat").c_str(), "[mod]\nname = Neon\n", 18, 1));
    const std::string script = "wait(2)\nshot('" + notes + "')\nwait(2)\nshot('" + shot + "')\nwait(2)\nshot('" + shot +
                               "')\nconsole('mod pack " + mod + " " + outside + "')\nconsole('mod pack " + mod + " " +
                               inside + "')\nwait(2)\nquit()\n";
    velk_test_in_child([&] {
        std::string out, log;
        EXPECT_EQ(run_script(home, script, {"--frames", "200"}, &out, &log), 1) << log;
        EXPECT_TRUE(has(log, "shot " + notes + " refused: a file that is not a PNG is there")) << log;
        EXPECT_EQ(velk_test_read(notes), "mine\n");
        EXPECT_EQ(out.find("wrote " + notes), std::string::npos) << out;
        // The new picture, then the same picture again over it.
        const std::size_t first = out.find("wrote " + shot);
        EXPECT_NE(first, std::string::npos) << out;
        EXPECT_NE(out.find("wrote " + shot, first + 1), std::string::npos) << out;
        EXPECT_TRUE(has(log, "console: a script may write only under the engine's folders: " + outside + " refused"))
            << log;
        struct stat st;
        EXPECT_NE(stat(outside.c_str(), &st), 0);
        EXPECT_EQ(stat(inside.c_str(), &st), 0) << log;
    });
}

namespace {

// Mods written under the home's mods folder: {path under mods/, text}.
void write_mods(const velk_temp_dir &home, const std::vector<std::pair<std::string, std::string>> &files)
{
    for (const auto &f : files)
        ASSERT_TRUE(velk_write_file(home.file("mods/" + f.first).c_str(), f.second.data(), f.second.size(), 1));
}

// A headless battle of `frames` frames on the sample disc with the home's
// mods (call it in the test's child); its status, and its log in *log.
int battle_with_mods(const velk_temp_dir &home, const char *frames, std::string *log)
{
    setenv("VELK_MODS", home.file("mods").c_str(), 1);
    const std::string tree = std::string(VELK_SAMPLEDISC_DIR) + "/rivombalatero-sample";
    return run_engine(home.path, {"--headless", "--battle", "--single", "--frames", frames, tree}, log);
}

int count_of(const std::string &text, const std::string &what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

} // namespace

// A stage behaviour that loops for ever from tick 30 on runs past its budget
// three calls in a row and is switched off for the rest of the round, with
// one line and the notice naming the mod and the script; the 3000-frame
// battle goes on at its pace to its end (the budget spent three times, not
// on each of its ticks). Another mod's behaviour fails once with a table
// and once out of memory: each line names the script and its mod.
TEST(ScriptLimits, RunawayBehaviourIsSwitchedOffAndTheBattleKeepsItsPace)
{
    velk_temp_dir home;
    write_mods(home, {
                         {"spin/mod.vdat", "[mod]\nname = Spinner\n"},
                         {"spin/data/stages/dova.vdat", "[behaviour]\nscript = spin\n[behaviour]\nscript = odd\n"},
                         {"odd/mod.vdat", "[mod]\nname = Oddity\n"},
                         {"odd/odd.lua", R"lua(
local M = {}
function M.tick(self, ctx)
  if ctx.tick == 40 then error({}) end
  if ctx.tick == 41 then local s = 'x' while true do s = s .. s end end
end
return M
)lua"},
                         {"spin/spin.lua", R"lua(
local M = {}
function M.tick(self, ctx)
  if ctx.tick > 30 then while true do end end
end
return M
)lua"},
                     });
    velk_test_in_child([&] {
        // Run past its budget on each of its 3000 ticks, the battle would
        // take hours.
        alarm(900);
        std::string log;
        EXPECT_EQ(battle_with_mods(home, "3000", &log), 0) << log;
        EXPECT_EQ(count_of(log, "script spin (mod Spinner): tick: "), 3) << log;
        EXPECT_EQ(count_of(log, past_budget()), 3) << log;
        EXPECT_EQ(count_of(log, "script spin (mod Spinner): switched off for the rest of the round: it ran past its "
                                "budget on 3 calls in a row"),
                  1)
            << log;
        EXPECT_EQ(count_of(log, "notice: A script is switched off / Spinner / spin"), 1) << log;
        EXPECT_EQ(count_of(log, "script odd (mod Oddity): tick: (error object: table)"), 1) << log;
        EXPECT_EQ(count_of(log, "script odd (mod Oddity): tick: not enough memory"), 1) << log;
        EXPECT_TRUE(has(log, "slots: ")) << log; // an orderly end after the 3000 frames
    });
}

// Three mods go for what the engine's own attack effect (fx.beat_squash,
// DOVA's) calls: one replaces math.max, one sets velk to nil, one wraps
// velk.dancer.deform. The first and the last are told the libraries are
// read-only to them, the second only loses velk for itself; the engine's
// script runs through the battle without an error and the wrapper never
// sees its calls.
TEST(ScriptLimits, ModsCannotReachTheEnginesScripts)
{
    velk_temp_dir home;
    write_mods(home, {
                         {"one/mod.vdat", "[mod]\nname = Maxer\n"},
                         {"one/data/stages/dova.vdat",
                          "[behaviour]\nscript = maxer\n[behaviour]\nscript = wrapper\n[behaviour]\nscript = unvelk\n"},
                         {"one/maxer.lua", "math.max = function() error('a mod has replaced math.max') end\nreturn {}\n"},
                         {"two/mod.vdat", "[mod]\nname = Unvelk\n"},
                         {"two/unvelk.lua", "velk = nil\nreturn {init = function() assert(velk.math) end}\n"},
                         {"three/mod.vdat", "[mod]\nname = Wrapper\n"},
                         {"three/wrapper.lua", R"lua(
local deform = velk.dancer.deform
velk.dancer.deform = function(...)
  print('the wrapper saw a deform')
  return deform(...)
end
return {}
)lua"},
                     });
    velk_test_in_child([&] {
        alarm(300);
        setenv("VELK_MODS", home.file("mods").c_str(), 1);
        std::string out, log;
        const std::string script = R"lua(
for i = 1, 600 do if state().battle then break end wait() end
expect(state().battle ~= nil, 'the battle starts')
wait(1200)
quit()
)lua";
        EXPECT_EQ(run_script(home, script, {"--battle", "--frames", "3000"}, &out, &log), 0) << log;
        const std::string read_only = "the libraries, velk and other scripts' modules are read-only to a mod: ";
        EXPECT_TRUE(has(log, read_only + "'max' cannot be set (module maxer (mod Maxer))")) << log;
        EXPECT_TRUE(has(log, read_only + "'deform' cannot be set (module wrapper (mod Wrapper))")) << log;
        EXPECT_FALSE(has(log, "script unvelk")) << log;
        EXPECT_FALSE(has(log, "beat_squash")) << log;
        EXPECT_FALSE(has(out, "the wrapper saw a deform")) << out;
        EXPECT_TRUE(has(log, "slots: ")) << log;
    });
}

// A script's console line longer than the console takes is refused whole:
// cut at 119 characters, `mod pack <mod> <config>/slot0.bin.zip` would pack
// the zip over the save slot. Named in full, the packer refuses a target
// that is not a mod's zip. The save stays as it was either way.
TEST(ScriptLimits, NoConsoleLineOverwritesASave)
{
    velk_temp_dir home;
    const std::string slot = home.file("config/rivombalatero/slot0.bin");
    // The mod's folder name makes the line's first 119 characters end at
    // "slot0.bin".
    const int pad = 119 - static_cast<int>(std::strlen("mod pack ") + home.path.size() + 2 + slot.size());
    ASSERT_GT(pad, 0);
    const std::string mod = home.file(std::string(static_cast<std::size_t>(pad), 'm'));
    const std::string cut = "mod pack " + mod + " " + slot;
    ASSERT_EQ(cut.size(), 119u);
    ASSERT_TRUE(velk_write_file((mod + "/mod.vdat").c_str(), "[mod]\nname = Packed\n", 20, 1));
    velk_test_in_child([&] {
        std::string out, log;
        // A first run writes the slot.
        EXPECT_EQ(run_script(home, "wait(2)\nquit()\n", {"--frames", "200"}, &out, &log), 0) << log;
        const std::string saved = velk_test_read(slot);
        ASSERT_EQ(saved.size(), 264u) << log;
        const std::string script = "wait(2)\nconsole('" + cut + ".zip')\nconsole('" + cut + "')\nwait(2)\nquit()\n";
        EXPECT_EQ(run_script(home, script, {"--frames", "200"}, &out, &log), 0) << log;
        EXPECT_TRUE(has(log, "console: a line of 123 characters is longer than the console takes (119): not run"))
            << log;
        EXPECT_EQ(velk_test_read(slot), saved);
        struct stat st;
        EXPECT_NE(stat((slot + ".zip").c_str(), &st), 0);
    });
}

namespace {

// Copies the hostile mods `names` of the project's fixtures into the home's
// mods folder, with a mod of the test's own that lists the behaviours among
// them on DOVA (a stage's data file is taken from one mod alone).
void hostile_mods(const velk_temp_dir &home, const std::vector<std::string> &names,
                  const std::vector<std::string> &behaviours)
{
    namespace fs = std::filesystem;
    const fs::path mods = home.file("mods");
    fs::create_directories(mods);
    for (const std::string &name : names)
        fs::copy(fs::path(VELK_TEST_SOURCE_DIR) / "fixtures/hostile_mods" / name, mods / name,
                 fs::copy_options::recursive);
    std::string list;
    for (const std::string &b : behaviours)
        list += "[behaviour]\nscript = " + b + "\n";
    write_mods(home, {{"stage/mod.vdat", "[mod]\nname = Stage\norder = 10\n"}, {"stage/data/stages/dova.vdat", list}});
}

} // namespace

// A stage behaviour whose frame, before_lights or after_lights hook never
// returns (hooks of even ticks alone), one whose tick never returns on every
// other call, and an attack effect whose frame never returns (it runs for
// the live record and its copies ahead): each runs past its budget (or its
// time) at most three times and is switched off, by its strikes or the
// mods' time together, with one line and the notice naming it and its mod,
// and the battle plays on without another overrun.
TEST(ScriptLimits, RunawayHooksOfEveryKindAreSwitchedOff)
{
    velk_temp_dir home;
    hostile_mods(home, {"frame_hog", "before_lights_hog", "after_lights_hog", "alternate_hog", "effect_hog"},
                 {"hog_frame", "hog_before_lights", "hog_after_lights", "hog_alternate"});
    velk_test_in_child([&] {
        // Each would run past its budget on each of its calls for good.
        alarm(600);
        std::string log;
        EXPECT_EQ(battle_with_mods(home, "300", &log), 0) << log;
        const struct {
            const char *script, *mod, *hook;
        } hogs[] = {
            {"hog_frame", "Frame Hog", "frame"},
            {"hog_before_lights", "Before Lights Hog", "before_lights"},
            {"hog_after_lights", "After Lights Hog", "after_lights"},
            {"hog_alternate", "Alternate Hog", "tick"},
            {"fx.beat_squash", "Effect Hog", "frame"},
        };
        for (const auto &h : hogs) {
            const std::string named = std::string("script ") + h.script + " (mod " + h.mod + "): ";
            const int overruns = count_of(log, named + h.hook + ": ");
            EXPECT_GE(overruns, 1) << h.script << log;
            EXPECT_LE(overruns, 3) << h.script << log;
            EXPECT_EQ(count_of(log, named + "switched off for the rest of the round"), 1) << h.script;
            EXPECT_EQ(count_of(log, std::string("notice: A script is switched off / ") + h.mod + " / " + h.script),
                      1)
                << h.script;
        }
        // The game's pace: three overruns each at most (their strikes, or
        // fewer when the mods' time together came first), then none.
        EXPECT_LE(count_of(log, past_budget()), 15) << log;
        EXPECT_TRUE(has(log, "slots: ")) << log;
    });
}

// A stage behaviour whose tick runs just under its instruction budget every
// tick keeps the game from its pace: it is switched off within a few frames
// of its work (by its time or its mod's share, whichever it meets first).
// One whose draw asks for 200,000 immediate quads a frame has those past
// the frame's cap dropped (one line), and is switched off as well. Each has
// one switch-off line and the notice.
TEST(ScriptLimits, ModsThatKeepTheGameFromItsPaceAreSwitchedOff)
{
    velk_temp_dir home;
    hostile_mods(home, {"near_budget_hog", "draw_flood"}, {"hog_near_budget", "hog_draw_flood"});
    velk_test_in_child([&] {
        // Each would take a good part of a second of every frame for good.
        alarm(600);
        std::string log;
        EXPECT_EQ(battle_with_mods(home, "300", &log), 0) << log;
        const std::string near = "script hog_near_budget (mod Near Budget Hog): ";
        EXPECT_EQ(count_of(log, near + "switched off for the rest of the round"), 1) << log;
        EXPECT_LE(count_of(log, near + "tick: "), 2) << log;
        EXPECT_EQ(count_of(log, "stage script hog_draw_flood (mod Draw Flood): more than " +
                                    std::to_string(VELK_STAGE_IMMEDIATE_DRAWS) +
                                    " immediate draws in a frame: the rest are dropped"),
                  1)
            << log;
        const std::string flood = "script hog_draw_flood (mod Draw Flood): ";
        EXPECT_LE(count_of(log, flood + "draw: "), 3) << log;
        EXPECT_EQ(count_of(log, flood + "switched off for the rest of the round"), 1) << log;
        for (const char *who : {"Near Budget Hog / hog_near_budget", "Draw Flood / hog_draw_flood"})
            EXPECT_EQ(count_of(log, std::string("notice: A script is switched off / ") + who), 1) << who;
        EXPECT_TRUE(has(log, "slots: ")) << log;
    });
}

// Mods whose cost the instruction count never saw: work inside one library
// call (a huge string built, a long string measured or compared, two
// million strings joined, full collections of a large heap), a recursion to
// the stack's end every tick, draws that cover the screen many times over
// (immediate, or kept in scene lists made once in init), a coroutine
// resumed again and again, a sort with a Lua comparator; and sixteen mods
// each within its own share that together are not. Each is switched off
// with one line naming it and its mod, and the notice.
TEST(ScriptLimits, ModsCostlyInTimeMemoryOrPixelsAreSwitchedOff)
{
    const struct {
        const char *fixture, *script, *mod;
    } hogs[] = {
        {"rep_hog", "hog_rep", "Rep Hog"},
        {"utf8_hog", "hog_utf8", "UTF-8 Hog"},
        {"concat_hog", "hog_concat", "Concat Hog"},
        {"compare_hog", "hog_compare", "Compare Hog"},
        {"gc_hog", "hog_gc", "GC Hog"},
        {"recursion_hog", "hog_recursion", "Recursion Hog"},
        {"poly_flood", "hog_poly_flood", "Poly Flood"},
        {"scene_flood", "hog_scene_flood", "Scene Flood"},
        {"world_quad_flood", "hog_world_quads", "World Quad Flood"},
        {"coroutine_hog", "hog_coroutine", "Coroutine Hog"},
        {"sort_hog", "hog_sort", "Sort Hog"},
    };
    // A stage takes eight behaviours: two rounds.
    for (std::size_t from = 0; from < std::size(hogs); from += 6) {
        std::vector<std::string> names, behaviours;
        for (std::size_t i = from; i < from + 6 && i < std::size(hogs); i++) {
            names.push_back(hogs[i].fixture);
            behaviours.push_back(hogs[i].script);
        }
        velk_temp_dir home;
        hostile_mods(home, names, behaviours);
        velk_test_in_child([&] {
            alarm(600);
            std::string log;
            EXPECT_EQ(battle_with_mods(home, "200", &log), 0) << log;
            for (std::size_t i = from; i < from + 6 && i < std::size(hogs); i++) {
                const auto &h = hogs[i];
                const std::string named = std::string("script ") + h.script + " (mod " + h.mod + "): ";
                EXPECT_EQ(count_of(log, named + "switched off for the rest of the round"), 1) << h.script << "\n"
                                                                                               << log;
                EXPECT_EQ(count_of(log, std::string("notice: A script is switched off / ") + h.mod + " / " + h.script),
                          1)
                    << h.script;
            }
            EXPECT_TRUE(has(log, "slots: ")) << log;
        });
    }
}

// Mods that the old library let hold the game inside one call (2^36
// elements moved, an empty string repeated 2^40 times, a table whose __len
// says 2^40 shifted at its front, a 200,000-entry table shifted over and
// over), and mods whose hooks fail on every call (a draw, a frame, a tick,
// a frame between answering camera calls): each is switched off within its
// strikes, with one line and the notice naming it and its mod, and a failing
// hook's error is logged for its three failures, not once a frame.
TEST(ScriptLimits, LibraryHogsAndFailingHooksAreSwitchedOff)
{
    const struct {
        const char *fixture, *script, *mod;
        const char *hook, *why; // the hook that fails and why it goes (null: it runs past its budget)
    } hogs[] = {
        {"move_hog", "hog_move", "Move Hog", nullptr, nullptr},
        {"empty_rep_hog", "hog_empty_rep", "Empty Rep Hog", nullptr, nullptr},
        {"length_hog", "hog_length", "Length Hog", nullptr, nullptr},
        {"shift_hog", "hog_shift", "Shift Hog", nullptr, nullptr},
        {"draw_fail", "hog_draw_fail", "Draw Fail", "draw", "its draw hook failed on 3 calls in a row"},
        {"frame_fail", "hog_frame_fail", "Frame Fail", "frame", "it failed on 3 calls in a row"},
        {"tick_fail", "hog_tick_fail", "Tick Fail", "tick", "it failed on 3 calls in a row"},
        {"camera_frame_fail", "hog_camera_frame_fail", "Camera Frame Fail", "frame",
         "its frame hook failed on 3 calls in a row"},
    };
    std::vector<std::string> names, behaviours;
    for (const auto &h : hogs) {
        names.push_back(h.fixture);
        behaviours.push_back(h.script);
    }
    velk_temp_dir home;
    hostile_mods(home, names, behaviours);
    velk_test_in_child([&] {
        // The old library held the round inside one call for good.
        alarm(600);
        std::string log;
        EXPECT_EQ(battle_with_mods(home, "300", &log), 0) << log;
        for (const auto &h : hogs) {
            const std::string named = std::string("script ") + h.script + " (mod " + h.mod + "): ";
            EXPECT_EQ(count_of(log, named + "switched off for the rest of the round"), 1) << h.script << "\n" << log;
            EXPECT_EQ(count_of(log, std::string("notice: A script is switched off / ") + h.mod + " / " + h.script), 1)
                << h.script;
            if (h.hook) {
                EXPECT_EQ(count_of(log, named + h.hook + ": "), 3) << h.script << "\n" << log;
                EXPECT_EQ(count_of(log, named + "switched off for the rest of the round: " + h.why), 1) << h.script;
            } else {
                EXPECT_LE(count_of(log, named), 4) << h.script << "\n" << log;
            }
        }
        EXPECT_TRUE(has(log, "slots: ")) << log;
    });
}

// The mod check runs a behaviour's init, where one library call that would
// hold it for good (2^36 elements moved) fails as an overrun, and the check
// says so; it names the hooks it cannot run and what the game does to one
// that fails.
TEST(ScriptLimits, TheModCheckStopsALibraryCallInInitAndNamesTheHooksItCannotRun)
{
    velk_temp_dir home;
    write_mods(home, {
                         {"mover/mod.vdat", "[mod]\nname = Mover\nauthor = Ann\nlicense = CC0\n\n[credits: what who "
                                            "license]\nall Ann CC0\n"},
                         {"mover/data/stages/dova.vdat", "[behaviour]\nscript = mover\n"},
                         {"mover/mover.lua", "return {init = function() table.move({}, 1, 1 << 36, 1, {}) end,\n"
                                             "  frame = function() end, draw = function() end}\n"},
                     });
    velk_test_in_child([&] {
        alarm(300); // the old check waited for the child for ten minutes
        int status = -1;
        const std::string check = check_mod(home.path, home.file("mods"), home.file("mods/mover"), &status,
                                            " --disc " VELK_SAMPLEDISC_DIR "/rivombalatero-sample");
        EXPECT_EQ(status, 1) << check;
        EXPECT_TRUE(has(check, "error: the game logs: script mover (mod Mover): init: ")) << check;
        EXPECT_EQ(count_of(check, past_budget()), 1) << check;
        EXPECT_TRUE(has(check, "script mover: the check runs its module and its init, not its frame, draw: in a "
                               "round, a hook that fails on 3 calls in a row is switched off"))
            << check;
    });
}

// Sixteen mods, each working under its own share every tick: the mods
// together keep the game from its pace, and the one that did the most goes
// first, with its line and the notice.
TEST(ScriptLimits, ManyModsTogetherPastTheirShareAreSwitchedOffWorstFirst)
{
    namespace fs = std::filesystem;
    velk_temp_dir home;
    const fs::path mods = home.file("mods");
    std::string list;
    // The benchmark's under-share mod works a third of a millisecond a tick;
    // a checked build gives each mod four times the share, and a stage plays
    // eight of them: each works about a millisecond here, under its own
    // share and together far past all mods'.
    const std::string work = "return {tick = function() local n = 0 for i = 1, 120000 do n = n + i end end}\n";
    for (int i = 0; i < 16; i++) {
        const std::string n = std::to_string(i);
        fs::create_directories(mods / ("under" + n));
        write_mods(home, {{"under" + n + "/mod.vdat", "[mod]\nname = Under Share " + n + "\n"},
                          {"under" + n + "/hog_under_share" + n + ".lua", work}});
        list += "[behaviour]\nscript = hog_under_share" + n + "\n";
    }
    write_mods(home, {{"stage/mod.vdat", "[mod]\nname = Stage\norder = 10\n"}, {"stage/data/stages/dova.vdat", list}});
    velk_test_in_child([&] {
        alarm(600);
        std::string log;
        EXPECT_EQ(battle_with_mods(home, "300", &log), 0) << log;
        const std::string together = "switched off for the rest of the round with every script of its mod: the mods "
                                     "together kept the game from its pace";
        EXPECT_GE(count_of(log, together), 1) << log;
        EXPECT_GE(count_of(log, "notice: A script is switched off / Under Share "), 1) << log;
        EXPECT_TRUE(has(log, "slots: ")) << log;
    });
}

// The mod check runs a behaviour module's top level and its init as the
// game does at a round's set-up, and says what the game logs of them: a
// module whose top level never ends and an init that never ends are errors,
// each line naming the script and its mod.
TEST(ScriptLimits, TheModCheckRunsModulesAndInitAsTheGameDoes)
{
    velk_temp_dir home;
    write_mods(home, {
                         {"slow/mod.vdat", "[mod]\nname = Slow\nauthor = Ann\nlicense = CC0\n\n[credits: what who "
                                           "license]\nall Ann CC0\n"},
                         {"slow/data/stages/dova.vdat", "[behaviour]\nscript = endless\n[behaviour]\nscript = stuck\n"},
                         {"slow/endless.lua", "while true do end\nreturn {}\n"},
                         {"slow/stuck.lua", "return {init = function() while true do end end}\n"},
                     });
    velk_test_in_child([&] {
        int status = -1;
        const std::string check = check_mod(home.path, home.file("mods"), home.file("mods/slow"), &status,
                                            " --disc " VELK_SAMPLEDISC_DIR "/rivombalatero-sample");
        EXPECT_EQ(status, 1) << check;
        EXPECT_TRUE(has(check, "error: the game logs: script endless (mod Slow): ")) << check;
        EXPECT_TRUE(has(check, "error: the game logs: script stuck (mod Slow): init: ")) << check;
        EXPECT_EQ(count_of(check, past_budget()), 2) << check;
    });
}
