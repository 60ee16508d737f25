// Hostile scripts against the whole engine on the sample disc: pattern
// matching that would backtrack for hours, from a mod's stage behaviour,
// the console's lua and an automation script, ends at the call budget and
// the battle goes on.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "app/engine_run.h"
#include "app/console/console.h"
#include "script/script.h"
#include "support/child.h"

namespace {

bool has(const std::string &text, const std::string &what)
{
    return text.find(what) != std::string::npos;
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
        EXPECT_TRUE(has(log, "script bomb: tick: ")) << log;
        EXPECT_TRUE(has(log, "bomb.lua:6: the call ran past its budget of 200000000 instructions")) << log;
        EXPECT_TRUE(has(log, "auto: the battle goes on")) << log;
        EXPECT_TRUE(has(log, "/script.lua:10: the call ran past its budget of 200000000 instructions")) << log;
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
    EXPECT_TRUE(has(reply, "error: console:1: the call ran past its budget of 200000000 instructions")) << reply;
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
