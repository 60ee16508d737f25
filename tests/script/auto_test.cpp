// The automation runner: the frames its globals make, failures and how a
// run ends (errors, memory, expectations), the snapshot, and a script that
// drives a stand-in engine loop from its title through a whole battle round.
#include "script/auto.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <lua.hpp>

#include "script/lua_support.h"
#include "script/script.h"
#include "support/sample_battle.h"
#include "support/temp_dir.h"

namespace {

struct Auto : testing::Test {
    velk_temp_dir tmp;

    void TearDown() override { velk_auto_end(); }

    int start(const std::string &text)
    {
        const std::string path = tmp.file("script.lua");
        write_text(path, text);
        return velk_auto_start(path.c_str());
    }
    // The frames of n steps (fewer when the script stops early).
    std::vector<velk_auto_frame> frames(int n, const velk_auto_view *view = nullptr)
    {
        std::vector<velk_auto_frame> out;
        for (int i = 0; i < n && velk_auto_active(); i++) {
            velk_auto_frame f;
            velk_auto_step(view, &f);
            out.push_back(f);
        }
        return out;
    }
};

} // namespace

// wait(n) resumes on the n-th following frame, the frames between carry the
// held set; press and hold in one frame; release empties the held set.
TEST_F(Auto, WaitsPressesAndHolds)
{
    ASSERT_EQ(start("press('square', 'l2') hold('cross') press('cross') wait(3)\n"
                    "press('r2') wait(0)\n"
                    "release('cross') wait()\n"
                    "quit()\n"),
              1);
    EXPECT_TRUE(velk_auto_active());
    const std::vector<velk_auto_frame> f = frames(10);
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(f[0].pressed, 0x1u | 0x100u | VELK_AUTO_L2);
    EXPECT_EQ(f[0].held, 0x1u | 0x100u | VELK_AUTO_L2);
    for (int i : {1, 2}) {
        EXPECT_EQ(f[i].pressed, 0u);
        EXPECT_EQ(f[i].held, 0x100u);
        EXPECT_EQ(f[i].quit, 0);
    }
    EXPECT_EQ(f[3].pressed, VELK_AUTO_R2);
    EXPECT_EQ(f[3].held, 0x100u | VELK_AUTO_R2);
    EXPECT_EQ(f[4].held, 0u);
    EXPECT_EQ(f[5].quit, 1);
    EXPECT_FALSE(velk_auto_active());
    EXPECT_EQ(velk_auto_failures(), 0);
    velk_auto_frame after;
    velk_auto_step(nullptr, &after);
    EXPECT_EQ(after.quit, 0);
    EXPECT_EQ(after.held, 0u);
}

// A held button goes down as a press in its first frame (a pad's edge), not
// in the frames after; a wait counts the ticks the frames ran, so a frame
// that ran several counts them all.
TEST_F(Auto, HoldsPressOnceAndWaitsCountTicks)
{
    ASSERT_EQ(start("hold('down') wait(2)\n"
                    "hold('down', 'cross') wait(10)\n"
                    "release('down') hold('down') wait()\n"
                    "quit()\n"),
              1);
    velk_auto_view v{};
    const int ticks[] = {1, 1, 1, 4, 4, 2, 1, 1};
    std::vector<velk_auto_frame> f;
    for (int t : ticks) {
        v.ticks = t;
        velk_auto_frame one;
        velk_auto_step(&v, &one);
        f.push_back(one);
    }
    EXPECT_EQ(f[0].pressed, 0x20u);
    EXPECT_EQ(f[0].held, 0x20u);
    EXPECT_EQ(f[1].pressed, 0u);
    EXPECT_EQ(f[1].held, 0x20u);
    EXPECT_EQ(f[2].pressed, 0x100u) << "only the button newly held";
    // wait(10) over frames of 4, 4 and 2 ticks, resumed in the frame that
    // brings the tenth tick.
    for (int i : {3, 4}) {
        EXPECT_EQ(f[i].pressed, 0u);
        EXPECT_EQ(f[i].held, 0x120u);
    }
    EXPECT_EQ(f[5].pressed, 0u) << "a release and a hold in one frame leave it down";
    EXPECT_EQ(f[6].quit, 1);
}

// Keys, text, console lines, touch, screenshots and the environment.
TEST_F(Auto, KeysTextConsoleTouchAndShots)
{
    setenv("VELK_AUTO_TEST_VALUE", "seven", 1);
    setenv("VELK_AUTO_TEST_EMPTY", "", 1);
    ASSERT_EQ(start("for _, k in ipairs({'abc', 'd', 'e', 'f', 'g', 'h', 'i', 'j'}) do key(k) end\n"
                    "type_text('hello ') type_text(string.rep('x', 200)) type_text(env('VELK_AUTO_TEST_VALUE'))\n"
                    "console('battle') console('end')\n"
                    "touch(10, 20) shot('/tmp/a.png') wait()\n"
                    "touch(30.9, -4) wait()\n"
                    "lift() wait()\n"
                    "lift() type_text(tostring(env('VELK_AUTO_TEST_EMPTY')) .. tostring(env('VELK_AUTO_TEST_NONE')))\n"),
              1);
    EXPECT_FALSE(velk_auto_touches());
    const std::vector<velk_auto_frame> f = frames(10);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_STREQ(f[0].keys, "adefghi");
    EXPECT_STREQ(f[0].text, "hello seven");
    EXPECT_STREQ(f[0].console, "battle\nend\n");
    EXPECT_EQ(f[0].touch_phase, VELK_AUTO_TOUCH_DOWN);
    EXPECT_EQ(f[0].touch_x, 10);
    EXPECT_EQ(f[0].touch_y, 20);
    EXPECT_STREQ(f[0].shot, "/tmp/a.png");
    EXPECT_EQ(f[1].touch_phase, VELK_AUTO_TOUCH_MOVED);
    EXPECT_EQ(f[1].touch_x, 30);
    EXPECT_EQ(f[1].touch_y, -4);
    EXPECT_STREQ(f[1].shot, "");
    EXPECT_EQ(f[2].touch_phase, VELK_AUTO_TOUCH_LIFTED);
    EXPECT_EQ(f[2].touch_x, 30); // the finger leaves where it was, not at the corner
    EXPECT_EQ(f[2].touch_y, -4);
    EXPECT_EQ(f[3].touch_phase, VELK_AUTO_TOUCH_NONE);
    EXPECT_STREQ(f[3].text, "nilnil");
    EXPECT_EQ(f[3].quit, 1); // the script returned
    EXPECT_EQ(velk_auto_failures(), 0);
    unsetenv("VELK_AUTO_TEST_VALUE");
    unsetenv("VELK_AUTO_TEST_EMPTY");

    // The engine's hooks receive the frame piece by piece.
    struct got {
        std::string log;
    } g;
    velk_auto_input in{};
    in.user = &g;
    in.pad = [](void *u, std::uint32_t p, std::uint32_t h) {
        static_cast<got *>(u)->log += "pad " + std::to_string(p) + " " + std::to_string(h) + "\n";
    };
    in.key = [](void *u, char k) { static_cast<got *>(u)->log += std::string("key ") + k + "\n"; };
    in.text = [](void *u, const char *t) { static_cast<got *>(u)->log += std::string("text ") + t + "\n"; };
    in.console = [](void *u, const char *l) { static_cast<got *>(u)->log += std::string("console ") + l + "\n"; };
    in.touch = [](void *u, int p, int x, int y) {
        static_cast<got *>(u)->log += "touch " + std::to_string(p) + " " + std::to_string(x) + " " + std::to_string(y) + "\n";
    };
    in.shot = [](void *u, const char *p) { static_cast<got *>(u)->log += std::string("shot ") + p + "\n"; };
    in.quit = [](void *u) { static_cast<got *>(u)->log += "quit\n"; };
    velk_auto_frame fr = f[0];
    fr.pressed = 0x8;
    fr.held = 0x108;
    std::snprintf(fr.keys, sizeof fr.keys, "ab");
    fr.quit = 1;
    velk_auto_apply(&fr, &in);
    EXPECT_EQ(g.log, "pad 8 264\nkey a\nkey b\ntext hello seven\nconsole battle\nconsole end\ntouch 1 10 20\n"
                     "shot /tmp/a.png\nquit\n");
}

// Ways a run fails: an expectation (the script goes on), misuse the script
// can catch, a script error, memory exhausted; each logged with a clear line.
TEST_F(Auto, FailuresAndTheirMessages)
{
    struct row {
        const char *script;
        int frames, failures;
        const char *logged;
    };
    const row rows[] = {
        {"expect(false) expect(nil, 'the score') expect(1 == 1, 'fine') wait() quit()", 2, 2,
         "auto: FAIL: expectation"},
        {"expect(false, 'the score') quit()", 1, 1, "auto: FAIL: the score"},
        {"wait() press('jump')", 2, 1, "script.lua:1: unknown button \"jump\""},
        {"console('a\\nb')", 1, 1, ":1: console: the line holds a newline or a NUL (one line at a time)"},
        {"for i = 1, 30 do console(string.rep('x', 10)) end", 1, 1,
         "console: a line of 10 characters does not fit in the frame's console lines (255 characters in all"},
        {"local ok = pcall(press, 'jump') expect(not ok, 'caught') wait() quit()", 2, 0, nullptr},
        {"error('broken')", 1, 1, ":1: broken"},
        {"local function f() return 1 + f() end wait() f()", 2, 1, "stack overflow"},
        {"error({})", 1, 1, "auto: an error that is not a text"},
        {"local t, s = {}, string.rep('x', 1 << 20) for i = 1, 1e6 do t[i] = s .. i end", 1, 1,
         "auto: not enough memory"},
        {"__auto_thread = nil collectgarbage() wait() collectgarbage() quit()", 2, 0, nullptr},
        {"log('score', 12, nil, true) quit()", 1, 0, "auto: score 12 nil true"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.script);
        const std::uint32_t mark = velk_log_count();
        ASSERT_EQ(start(r.script), 1);
        const std::vector<velk_auto_frame> f = frames(5);
        EXPECT_EQ(static_cast<int>(f.size()), r.frames);
        EXPECT_EQ(f.back().quit, 1);
        EXPECT_FALSE(velk_auto_active());
        EXPECT_EQ(velk_auto_failures(), r.failures);
        if (r.logged) {
            EXPECT_TRUE(logged(mark, r.logged)) << r.logged;
        }
    }
}

// A run that ends while the script still runs fails it, with where the
// script stood: its line and the wait it was in; a script that ended or
// quit is not touched.
TEST_F(Auto, UnfinishedScriptsSayWhereTheyStood)
{
    struct row {
        const char *script;
        int steps;
        const char *logged; // after "the script did not finish (--frames 9 ran out): "; null: it had ended
        int failures;       // at the end
    };
    const row rows[] = {
        {"wait(10) expect(false)", 5, "script.lua:1, in wait(10) with 6 frames to go", 1},
        {"press('cross')\nwait()\nwait(3)\nquit()", 3, "script.lua:3, in wait(3) with 2 frames to go", 1},
        {"local n = 0\nwait_until(function() n = n + 1 return n > 99 end)\nquit()", 4, "script.lua:2, in wait_until", 1},
        {"local function f() wait(50) end\nwait(2)\nf()", 3, "script.lua:1, in wait(50) with 50 frames to go", 1},
        {"wait()", 0, "it had not begun", 1},
        {"wait(2) quit()", 3, nullptr, 0},
        {"wait(2)", 3, nullptr, 0},
        {"wait(2) error('broken')", 3, nullptr, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.script);
        ASSERT_EQ(start(r.script), 1);
        frames(r.steps);
        const std::uint32_t mark = velk_log_count();
        EXPECT_EQ(velk_auto_unfinished("--frames 9 ran out"), r.logged ? 1 : 0);
        EXPECT_FALSE(velk_auto_active());
        EXPECT_EQ(velk_auto_failures(), r.failures);
        if (r.logged) {
            EXPECT_TRUE(logged(mark, "auto: FAIL: the script did not finish (--frames 9 ran out): " +
                                         std::string(r.logged[0] == 'i' ? "" : tmp.path + "/") + r.logged))
                << testing::PrintToString(log_since(mark));
        }
    }
}

// The part of the automation guide under one heading, to the next heading.
static std::string guide_section(const std::string &guide, const std::string &heading)
{
    const std::size_t at = guide.find("\n" + heading + "\n");
    if (at == std::string::npos)
        return "";
    const std::size_t end = guide.find("\n## ", at + 1);
    return guide.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Whether `word` stands in `text` as a word of its own.
static bool names_word(const std::string &text, const std::string &word)
{
    const auto part = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        if ((at == 0 || !part(text[at - 1])) && (at + word.size() >= text.size() || !part(text[at + word.size()])))
            return true;
    return false;
}

// Lua's own globals stay what they are beside the runner's (type() among
// them), and the automation guide's table of functions names each global the
// runner installs, no more, and its state() section each field state() gives.
TEST_F(Auto, GlobalsAndStateAreDocumented)
{
    const std::string guide = velk_test_read(VELK_SOURCE_DIR "/docs/automation.md");
    const std::string functions = guide_section(guide, "## Functions");
    const std::string state_text = guide_section(guide, "## `state()`");
    ASSERT_FALSE(functions.empty()) << "docs/automation.md has no \"## Functions\" section";
    ASSERT_FALSE(state_text.empty()) << "docs/automation.md has no \"## `state()`\" section";
    std::set<std::string> documented_globals;
    for (const std::string &line : velk_test_lines(functions))
        if (line.rfind("| `", 0) == 0 && line.find('(') != std::string::npos)
            documented_globals.insert(line.substr(3, line.find('(') - 3));

    // A plain sandboxed state's globals, and the runner's.
    velk_script *plain = velk_script_create(nullptr, 0);
    ASSERT_NE(plain, nullptr);
    lua_State *P = velk_script_state(plain);
    std::set<std::string> lua_globals;
    lua_pushglobaltable(P);
    lua_pushnil(P);
    while (lua_next(P, -2)) {
        if (lua_type(P, -2) == LUA_TSTRING)
            lua_globals.insert(lua_tostring(P, -2));
        lua_pop(P, 1);
    }
    lua_pop(P, 1);
    velk_script_destroy(plain);
    for (const std::string &name : documented_globals)
        EXPECT_EQ(lua_globals.count(name), 0u) << name << " hides Lua's own global";

    std::string keep;
    for (const std::string &name : lua_globals)
        keep += "'" + name + "', ";
    ASSERT_EQ(start("local lua = {" + keep + R"(}
local seen = {}
for _, name in ipairs(lua) do seen[name] = true end
local mine = {}
for name, value in pairs(_G) do
  if not seen[name] and type(value) == 'function' then mine[#mine + 1] = name end
end
table.sort(mine)
expect(type(1) == 'number' and type('') == 'string', 'type() is Lua\'s')
log('globals: ' .. table.concat(mine, ' '))
-- Every field of the snapshot, lists shown by their first entry.
local fields = {}
local function walk(t, path)
  for k, v in pairs(t) do
    local key = type(k) == 'number' and '[i]' or '.' .. k
    if k ~= 1 and type(k) == 'number' then goto next end
    fields[#fields + 1] = path .. key
    if type(v) == 'table' then walk(v, path .. key) end
    ::next::
  end
end
walk(state(), 'state()')
for _, f in ipairs(fields) do log('field: ' .. f) end
quit()
)"),
              1);
    sample_battle::publish_content();
    sample_battle::battle_ptr b = sample_battle::new_battle();
    ASSERT_TRUE(velk_battle_start_free(b.get(), nullptr, 7, 4, 7, VELK_DIFFICULTY_NORMAL));
    const velk_auto_tutorial coach{2, 3, 64, 1, 6, 1};
    const velk_auto_dview dview{1, 2, 3, 4, 5, 6, 7, 1, 0, 8, 9, 3000, {}};
    const velk_auto_touch_item items[1] = {{"cross", 10, 20, 30, 40}};
    velk_auto_view v{};
    v.screen = "battle";
    v.menu = "main";
    v.select = 1;
    v.tutorial = &coach;
    v.dview = &dview;
    v.versus = 1;
    v.battle = b.get();
    v.has_camera = 1;
    v.touch_count = 1;
    v.touch_items = items;
    v.touch_screen = 1;
    v.draw_count = 1;
    v.draw[0] = velk_auto_draw{"stage", 4, 0, 0, 100, 50, 200, 100};
    b->prompt_count[0] = 1;
    b->prompts[0][0].steps.count = 1;
    const std::uint32_t mark = velk_log_count();
    velk_auto_frame f;
    velk_auto_step(&v, &f);
    EXPECT_EQ(velk_auto_failures(), 0);
    std::set<std::string> globals, fields;
    for (const std::string &line : log_since(mark)) {
        std::istringstream words(line);
        std::string word;
        words >> word >> word;
        std::set<std::string> *into = word == "globals:" ? &globals : word == "field:" ? &fields : nullptr;
        while (into && words >> word)
            into->insert(word);
    }
    EXPECT_EQ(globals, documented_globals);
    // A field is named in the guide by its own name (`tick`, {x, y, z}, ...);
    // a list's entries by the list's name, a draw group's by the group's.
    std::set<std::string> undocumented;
    for (const std::string &field : fields) {
        std::string f = field;
        while (f.size() > 3 && f.compare(f.size() - 3, 3, "[i]") == 0)
            f.resize(f.size() - 3);
        const std::string name = f.substr(f.rfind('.') + 1);
        if (!names_word(state_text, name))
            undocumented.insert(field);
    }
    EXPECT_GT(fields.size(), 60u);
    EXPECT_TRUE(undocumented.empty()) << testing::PrintToString(undocumented);
}

// Scripts that cannot start: a missing file, a syntax error, bytecode.
TEST_F(Auto, ScriptsThatCannotStart)
{
    std::uint32_t mark = velk_log_count();
    EXPECT_EQ(velk_auto_start(tmp.file("none.lua").c_str()), 0);
    EXPECT_TRUE(logged(mark, "auto: cannot open " + tmp.file("none.lua")));
    EXPECT_FALSE(velk_auto_active());
    mark = velk_log_count();
    EXPECT_EQ(start("wait(\n"), 0);
    EXPECT_TRUE(logged(mark, "auto: " + tmp.file("script.lua") + ":2: unexpected symbol near <eof>"));
    mark = velk_log_count();
    EXPECT_EQ(start("\x1bLuaT"), 0);
    EXPECT_TRUE(logged(mark, "auto: attempt to load a binary chunk (mode is 't')"));
    EXPECT_FALSE(velk_auto_active());
    velk_auto_frame f;
    velk_auto_step(nullptr, &f);
    EXPECT_EQ(f.quit, 0);
}

// A script that never yields is stopped by the call budget of a resume, also
// inside a coroutine of its own; one that yields each frame runs on.
TEST_F(Auto, ScriptThatNeverYieldsIsStopped)
{
    const char *const endless[] = {
        "wait() while true do end",
        "wait() coroutine.wrap(function() local n = 0 while true do n = n + 1 end end)()",
    };
    for (const char *script : endless) {
        SCOPED_TRACE(script);
        const std::uint32_t mark = velk_log_count();
        ASSERT_EQ(start(script), 1);
        const std::vector<velk_auto_frame> f = frames(3);
        ASSERT_EQ(f.size(), 2u);
        EXPECT_EQ(f[1].quit, 1);
        EXPECT_FALSE(velk_auto_active());
        EXPECT_EQ(velk_auto_failures(), 1);
        EXPECT_TRUE(
            logged(mark, "script.lua:1: the call ran past its budget of " + std::to_string(VELK_SCRIPT_CALL_BUDGET)));
    }
    // Many small steps that run past the budget together: a million
    // instructions a frame for 250 frames.
    ASSERT_EQ(start("for _ = 1, 250 do for i = 1, 1000000 do end wait() end quit()"), 1);
    EXPECT_EQ(frames(400).size(), 251u);
    EXPECT_EQ(velk_auto_failures(), 0);
}

// The snapshot: every part of the view the loop fills, and an empty table
// outside a frame; wait_until polls it.
TEST_F(Auto, StateSnapshot)
{
    sample_battle::publish_content();
    sample_battle::battle_ptr b = sample_battle::new_battle();
    ASSERT_TRUE(velk_battle_start_free(b.get(), nullptr, 7, 4, 7, VELK_DIFFICULTY_NORMAL));
    b->pad = 0x108;
    b->ctx.score[0] = 1200;
    b->ctx.players[1].combo = 3;
    b->sides[1].pos[0] = -512;
    b->prompt_count[0] = 1;
    b->prompts[0][0].steps.count = 3;
    b->prompts[0][0].steps.steps[0] = 0x10;
    b->prompts[0][0].steps.steps[1] = 0x20;
    b->prompts[0][0].steps.steps[2] = 0x02;
    b->fever_hold = 1;
    const velk_auto_tutorial coach{2, 3, 64, 1, 6, 1};
    const velk_auto_touch_item items[2] = {{"cross", 10, 20, 30, 40}, {"start", 50, 60, 70, 80}};
    velk_auto_view v{};
    v.loop = 77;
    v.screen = "battle";
    v.menu = "main";
    v.menu_cursor = 2;
    v.menu_bottom = 5;
    v.menu_last_y = 180;
    v.select = 1;
    v.select_slot = 4;
    v.select_opponent = 7;
    v.select_roulette = 1;
    v.tutorial = &coach;
    v.versus = 1;
    v.versus_phase = 2;
    v.versus_tag = 1;
    v.battle = b.get();
    v.has_camera = 1;
    const float camera[7] = {1, 2, 3, 4, 5, 6, 0.5f};
    std::memcpy(v.camera, camera, sizeof camera);
    v.help = 1;
    v.touch_count = 2;
    v.touch_items = items;
    v.touch_shown = 1;
    v.touch_screen = 1;
    v.touch_x0 = 100;
    v.touch_y0 = 50;
    v.touch_x1 = 900;
    v.touch_y1 = 650;
    v.draw_count = 2;
    v.draw[0] = velk_auto_draw{"stage", 4, 0, 0, 100, 50, 200, 100};
    v.draw[1] = velk_auto_draw{"hud", 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(start(R"(
local s = state()
local p1, p2 = s.battle.players[1], s.battle.players[2]
local r = {s.loop, s.screen, s.menu.name, s.menu.cursor, s.menu.bottom, s.menu.last_y,
  s.select.slot, s.select.opponent, tostring(s.select.tutorial), tostring(s.select.roulette),
  s.tutorial.page, s.tutorial.need, s.tutorial.hud, tostring(s.tutorial.frozen),
  s.versus.phase, tostring(s.versus.tag),
  s.battle.pad, tostring(s.battle.free_play), tostring(s.battle.fin_due), s.battle.stage,
  p1.score, p1.dancer, p2.dancer, p2.combo, p2.pos.x, #p1.rows, table.concat(p1.rows[1], ','), #p2.rows,
  s.camera.eye.z, s.camera.target.x, s.camera.roll, tostring(s.help),
  #s.touch, s.touch[2].name, s.touch[2].h, tostring(s.touch.shown), s.touch.screen.w, s.touch.screen.h,
  s.draw.stage.cx, s.draw.stage.cy, s.draw.stage.n, s.draw.stage.x1, tostring(s.draw.hud)}
for i = 1, #r do r[i] = tostring(r[i]) end
log(table.concat(r, ' '))
wait()
local empty = next(state()) == nil
expect(wait_until(function(st) return st.loop == 80 end, 10), 'loop 80')
type_text(tostring(empty))
)"),
              1);
    velk_auto_frame f;
    const std::uint32_t mark = velk_log_count();
    velk_auto_step(&v, &f);
    EXPECT_TRUE(logged(mark, "auto: 77 battle main 3 5 180 4 7 false true 2 3 6 true 2 true 264 true true 7 1200 4 7 3 -512.0 "
                         "1 16,32,2 0 3.0 4.0 0.5 true 2 start 80 true 800 600 50.0 25.0 4 100.0 nil"))
        << testing::PrintToString(log_since(mark));
    velk_auto_step(nullptr, &f);
    for (std::int64_t loop = 78; loop <= 81 && velk_auto_active(); loop++) {
        v.loop = loop;
        velk_auto_step(&v, &f);
    }
    EXPECT_STREQ(f.text, "true");
    EXPECT_EQ(f.quit, 1);
    EXPECT_EQ(velk_auto_failures(), 0);
}

namespace {

// A stand-in for the engine's loop: a title, a main menu and a battle of
// the sample disc's content. Each frame it hands the runner its view, takes
// the scripted frame through the input hooks and runs one battle tick.
struct fake_engine {
    std::string screen = "title";
    int cursor = 0;
    sample_battle::battle_ptr battle;
    std::vector<std::string> console, shots;
    bool quit = false;
    std::int64_t loop = 0;

    static constexpr const char *MENU[3] = {"story", "free", "options"};

    void input(std::uint32_t pressed, std::uint32_t held)
    {
        if (screen == "title" && (pressed & 0x8)) {
            screen = "menu";
        } else if (screen == "menu") {
            if (pressed & 0x20)
                cursor = (cursor + 1) % 3;
            if (pressed & 0x10)
                cursor = (cursor + 2) % 3;
            if ((pressed & 0x100) && cursor == 1) {
                battle = sample_battle::new_battle();
                if (battle && velk_battle_start_free(battle.get(), nullptr, 11, 4, 7, VELK_DIFFICULTY_NORMAL)) {
                    sample_battle::bind_clips(battle.get());
                    screen = "battle";
                }
            }
        }
        if (battle)
            velk_battle_set_pad(battle.get(), held);
    }

    bool frame()
    {
        velk_auto_view v{};
        v.loop = loop++;
        v.screen = screen.c_str();
        if (screen == "menu") {
            v.menu = "main";
            v.menu_cursor = cursor;
        }
        v.battle = screen == "battle" ? battle.get() : nullptr;
        velk_auto_frame f;
        velk_auto_step(&v, &f);
        velk_auto_input in{};
        in.user = this;
        in.pad = [](void *u, std::uint32_t p, std::uint32_t h) { static_cast<fake_engine *>(u)->input(p, h); };
        in.console = [](void *u, const char *line) {
            fake_engine *e = static_cast<fake_engine *>(u);
            e->console.push_back(line);
            if (std::string(line) == "auto best" && e->battle)
                e->battle->autoplay = VELK_AUTOPLAY_BEST;
        };
        in.shot = [](void *u, const char *path) { static_cast<fake_engine *>(u)->shots.push_back(path); };
        in.quit = [](void *u) { static_cast<fake_engine *>(u)->quit = true; };
        velk_auto_apply(&f, &in);
        if (screen == "battle" && battle->phase != VELK_PHASE_OVER)
            velk_battle_tick(battle.get());
        return !quit;
    }
};

} // namespace

// A script plays the game through the stand-in loop as the end-to-end tests
// will through the engine's: from the title to the menu, down to free play,
// a round played on autoplay (asked for by a console line) to its end, and
// the score checked in the snapshot.
TEST_F(Auto, DrivesAnEngineLoopFromTheTitleToARoundsEnd)
{
    sample_battle::reset_statics();
    sample_battle::publish_content();
    ASSERT_EQ(start(R"(
expect(wait_until(function(s) return s.screen == 'title' end, 5), 'the title')
press('start')
expect(wait_until(function(s) return s.menu and s.menu.name == 'main' end, 5), 'the main menu')
while state().menu.cursor ~= 2 do press('down') wait() end
press('cross')
expect(wait_until(function(s) return s.battle ~= nil end, 5), 'a battle')
console('auto best')
shot('round.png')
local over = wait_until(function(s) return s.battle.phase == 3 end, 20000)
expect(over, 'the round ends')
local s = state()
log('round over: scores', s.battle.players[1].score, s.battle.players[2].score, 'result', s.battle.result)
expect(s.battle.players[1].score > 0, 'the player scored')
quit()
)"),
              1);
    fake_engine e;
    int frames = 0;
    while (e.frame() && frames < 30000)
        frames++;
    EXPECT_TRUE(e.quit);
    EXPECT_FALSE(velk_auto_active());
    EXPECT_EQ(velk_auto_failures(), 0);
    ASSERT_TRUE(e.battle);
    EXPECT_EQ(e.battle->phase, VELK_PHASE_OVER);
    EXPECT_GT(e.battle->ctx.score[0], 0);
    EXPECT_EQ(e.console, std::vector<std::string>{"auto best"});
    EXPECT_EQ(e.shots, std::vector<std::string>{"round.png"});

    // The same expectation outside a battle fails the run.
    ASSERT_EQ(start("local s = state() expect(s.battle and s.battle.players[1].score > 0, 'the player scored') quit()"),
              1);
    fake_engine lost;
    lost.frame();
    EXPECT_EQ(velk_auto_failures(), 1);
}
