// The script host: instances made, copied, called and freed in the content's
// runtime state, hook errors, the ctx tables and the round's fields.
#include "script/host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <lua.hpp>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/battle.h"
#include "game/content.h"
#include "round/setup.h"
#include "script/host_round.h"
#include "script/lua_support.h"
#include "script/prof.h"
#include "script/script.h"
#include "support/temp_dir.h"

namespace {

const char EFFECT[] = R"(
local M = {}
function M.init(self, ctx, a, b)
  self.calls = (self.calls or 0) + 1
  return a + b, self.params and self.params.k
end
function M.fail(self, ctx, a) error('kaput ' .. tostring(a)) end
function M.ctx(self, ctx) return ctx end
function M.few(self, ctx) return 1 end
function M.me(self) return self end
function M.bomb(self) local t = {} while true do t[#t + 1] = {} end end
M.notfn = 5
return M
)";

// A module that changes its own `frame` hook while the game runs.
const char SWAPPER[] = R"(
local M = {}
function M.frame(self) return 'first' end
function M.swap(self, ctx, how)
  if how == 1 then M.frame = function() return 'second' end
  elseif how == 2 then M.frame = nil
  else setmetatable(M, {__index = {frame = function() return 'inherited' end}}) end
end
return M
)";

struct Host : testing::Test {
    velk_temp_dir dir;
    velk_script *rt = nullptr;
    lua_State *L = nullptr;
    int rec[5] = {}; // native records whose addresses are instance keys

    void SetUp() override
    {
        write_text(dir.file("effect.lua"), EFFECT);
        write_text(dir.file("number.lua"), "return 42");
        write_text(dir.file("broken.lua"), "return {");
        write_text(dir.file("swapper.lua"), SWAPPER);
        write_text(dir.file("inherit.lua"),
                   "return setmetatable({}, {__index = {frame = function(self) return 'inherited' end}})");
        std::string d = dir.path;
        const char *dirs[] = {d.c_str()};
        rt = velk_script_create(dirs, 1);
        ASSERT_NE(rt, nullptr);
        velk_content_set_runtime(rt);
        L = velk_host_state();
        ASSERT_EQ(L, velk_script_state(rt));
        velk_host_round(nullptr, nullptr);
    }
    void TearDown() override
    {
        velk_content_set_runtime(nullptr);
        velk_script_destroy(rt);
    }

    // Runs `check` (a chunk taking the values on top as its arguments).
    void lua_check(const char *check, int nargs)
    {
        ASSERT_EQ(luaL_loadstring(L, check), LUA_OK) << lua_tostring(L, -1);
        lua_insert(L, -nargs - 1);
        ASSERT_EQ(lua_pcall(L, nargs, 0, 0), LUA_OK) << lua_tostring(L, -1);
    }

    // The ctx table a hook receives, left on top of the stack.
    void ctx_of(const void *key, const velk_host_ctx *ctx)
    {
        ASSERT_EQ(velk_host_call(key, "ctx", 0, 1, ctx), 1);
    }
};

} // namespace

TEST_F(Host, InstancesAreMadeCalledAndFreed)
{
    int top = lua_gettop(L);
    lua_newtable(L);
    lua_pushinteger(L, 9);
    lua_setfield(L, -2, "k");
    ASSERT_EQ(velk_host_make(&rec[0], "effect", -1), 1);
    lua_pop(L, 1);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_TRUE(velk_host_has(&rec[0], "init"));
    EXPECT_FALSE(velk_host_has(&rec[0], "notfn"));
    EXPECT_FALSE(velk_host_has(&rec[0], "absent"));
    EXPECT_FALSE(velk_host_has(&rec[1], "init"));

    for (int round = 1; round <= 2; round++) {
        lua_pushinteger(L, 3);
        lua_pushinteger(L, 4);
        ASSERT_EQ(velk_host_call(&rec[0], "init", 2, 2, nullptr), 1);
        ASSERT_EQ(lua_gettop(L), top + 2);
        EXPECT_EQ(lua_tointeger(L, -2), 7);
        EXPECT_EQ(lua_tointeger(L, -1), 9);
        lua_pop(L, 2);
    }
    ASSERT_EQ(velk_host_push_entry(L, &rec[0]), 1);
    lua_check("local e = ... assert(e[3] == 'effect' and e[2].calls == 2 and e[2].params.k == 9)", 1);

    // A hook that returns less than asked gives nils, still a success.
    ASSERT_EQ(velk_host_call(&rec[0], "few", 0, 3, nullptr), 1);
    ASSERT_EQ(lua_gettop(L), top + 3);
    EXPECT_EQ(lua_tointeger(L, -3), 1);
    EXPECT_TRUE(lua_isnil(L, -2) && lua_isnil(L, -1));
    lua_settop(L, top);

    // A metatable may supply hooks.
    ASSERT_EQ(velk_host_make(&rec[1], "inherit", 0), 1);
    EXPECT_TRUE(velk_host_has(&rec[1], "frame"));
    ASSERT_EQ(velk_host_call(&rec[1], "frame", 0, 1, nullptr), 1);
    EXPECT_STREQ(lua_tostring(L, -1), "inherited");
    lua_pop(L, 1);

    velk_host_free(&rec[0]);
    velk_host_free(&rec[0]);
    EXPECT_FALSE(velk_host_has(&rec[0], "init"));
    EXPECT_EQ(velk_host_push_entry(L, &rec[0]), 0);
    // Without an instance the arguments are still consumed.
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    EXPECT_EQ(velk_host_call(&rec[0], "init", 2, 1, nullptr), 0);
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(Host, HooksAreLookedUpOnEveryCall)
{
    ASSERT_EQ(velk_host_make(&rec[0], "swapper", 0), 1);
    const int top = lua_gettop(L);
    // The hook's name comes from one buffer whose text changes.
    char name[16];
    auto call = [&](const char *hook, int how) -> std::string {
        std::snprintf(name, sizeof name, "%s", hook);
        lua_pushinteger(L, how);
        std::string got = "(none)";
        if (velk_host_call(&rec[0], name, 1, 1, nullptr))
            got = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
        lua_settop(L, top);
        return got;
    };
    EXPECT_EQ(call("frame", 0), "first");
    EXPECT_EQ(call("frame", 0), "first");
    // Each way of changing the module is seen by the next call: a new
    // function, none at all, one that a metatable put on later supplies.
    const struct { int how; const char *frame; bool has; } steps[] = {
        {1, "second", true},
        {2, "(none)", false},
        {3, "inherited", true},
    };
    for (const auto &step : steps) {
        EXPECT_EQ(call("swap", step.how), "") << step.how;
        EXPECT_EQ(call("frame", 0), step.frame) << step.how;
        EXPECT_EQ(velk_host_has(&rec[0], "frame"), step.has) << step.how;
    }
}

TEST_F(Host, FailedMakesAreLoggedAndDropTheOldInstance)
{
    ASSERT_EQ(velk_host_make(&rec[0], "effect", 0), 1);
    struct { const char *module, *logged; } cases[] = {
        {"missing", "script missing: "},
        {"number", "script number: the module does not return a table"},
        {"broken", "script broken: "},
    };
    int top = lua_gettop(L);
    for (const auto &c : cases) {
        std::uint32_t mark = velk_log_count();
        EXPECT_EQ(velk_host_make(&rec[0], c.module, 0), 0) << c.module;
        EXPECT_TRUE(logged(mark, c.logged)) << c.module;
        EXPECT_FALSE(velk_host_has(&rec[0], "init")) << c.module;
        EXPECT_EQ(lua_gettop(L), top);
    }
    EXPECT_EQ(velk_host_make(nullptr, "effect", 0), 0);
    EXPECT_EQ(velk_host_make(&rec[0], "", 0), 0);
    EXPECT_EQ(velk_host_make(&rec[0], nullptr, 0), 0);
}

TEST_F(Host, HookErrorsAreLoggedAndTheEngineGoesOn)
{
    ASSERT_EQ(velk_host_make(&rec[0], "effect", 0), 1);
    int top = lua_gettop(L);
    int binds[2] = {0, 0};
    velk_host_ctx ctx{VELK_HOST_EFFECT, -1, nullptr,
                      [](void *user, int on) { static_cast<int *>(user)[on]++; }, binds};
    std::uint32_t mark = velk_log_count();
    lua_pushinteger(L, 12);
    EXPECT_EQ(velk_host_call(&rec[0], "fail", 1, 2, &ctx), 0);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_TRUE(logged(mark, "script effect: fail: ")) << "no line";
    EXPECT_TRUE(logged(mark, "kaput 12"));
    EXPECT_EQ(binds[1], 1);
    EXPECT_EQ(binds[0], 1);

    // A missing hook fails without a word; the instance still answers.
    mark = velk_log_count();
    EXPECT_EQ(velk_host_call(&rec[0], "absent", 0, 0, &ctx), 0);
    EXPECT_EQ(velk_host_call(&rec[0], "notfn", 0, 0, &ctx), 0);
    EXPECT_TRUE(log_since(mark).empty());
    EXPECT_EQ(binds[1], 1);

    // A memory bomb in a hook is held to the state's limit.
    velk_script_set_memory_limit(rt, 16u << 20);
    mark = velk_log_count();
    EXPECT_EQ(velk_host_call(&rec[0], "bomb", 0, 0, nullptr), 0);
    EXPECT_TRUE(logged(mark, "script effect: bomb: not enough memory"));

    lua_pushinteger(L, 1);
    lua_pushinteger(L, 1);
    EXPECT_EQ(velk_host_call(&rec[0], "init", 2, 1, &ctx), 1);
    EXPECT_EQ(lua_tointeger(L, -1), 2);
    lua_settop(L, top);
}

// Hooks that would never end: each fails with a message naming the module
// and the hook, the stack is as it was, and the next hook runs.
TEST_F(Host, RunawayHooksFailAndTheEngineGoesOn)
{
    write_text(dir.file("runaway.lua"), R"(
local M = {}
function M.spin() while true do end end
function M.caught() while true do pcall(function() while true do end end) end end
function M.handled() while true do xpcall(function() while true do end end, function() while true do end end) end end
function M.coro() while true do coroutine.resume(coroutine.create(function() while true do end end)) end end
function M.recurse() local function f(n) return 1 + f(n + 1) end return f(1) end
function M.metarecurse() local t = setmetatable({}, {__index = function(t, k) return t[k + 1] end}) return t[1] end
function M.hoard() local t = {} while true do t[#t + 1] = {} end end
function M.strings() local s = 'x' while true do s = s .. s end end
function M.fine(self, ctx, a) return a * 2 end
return M
)");
    ASSERT_EQ(velk_host_make(&rec[0], "runaway", 0), 1);
    const std::string budget = "the call ran past its budget of " + std::to_string(VELK_SCRIPT_CALL_BUDGET);
    // The engine's own budget for the plain loop; a smaller one where a
    // script fights it, to keep the test short.
    struct {
        const char *hook;
        std::string message;
        std::uint64_t budget;
    } cases[] = {
        {"spin", budget + " instructions", VELK_SCRIPT_CALL_BUDGET},
        {"caught", "the call ran past its budget of 5000000", 5000000},
        {"handled", "the call ran past its budget of 5000000", 5000000},
        {"coro", "the call ran past its budget of 5000000", 5000000},
        {"recurse", ": stack overflow", VELK_SCRIPT_CALL_BUDGET},
        {"metarecurse", ": C stack overflow", VELK_SCRIPT_CALL_BUDGET},
        {"hoard", "not enough memory", VELK_SCRIPT_CALL_BUDGET},
        {"strings", "not enough memory", VELK_SCRIPT_CALL_BUDGET},
    };
    velk_script_set_memory_limit(rt, 64u << 20);
    int top = lua_gettop(L);
    for (const auto &c : cases) {
        // A new round for each: a script that runs past its budget three
        // times within its last calls is switched off.
        velk_host_round_start();
        ASSERT_EQ(velk_host_make(&rec[0], "runaway", 0), 1);
        velk_script_set_call_budget(rt, c.budget);
        std::uint32_t mark = velk_log_count();
        lua_pushinteger(L, 1);
        EXPECT_EQ(velk_host_call(&rec[0], c.hook, 1, 1, nullptr), 0) << c.hook;
        EXPECT_EQ(lua_gettop(L), top) << c.hook;
        std::vector<std::string> lines = log_since(mark);
        ASSERT_EQ(lines.size(), 1u) << c.hook;
        EXPECT_EQ(lines[0].rfind(std::string("script runaway: ") + c.hook + ": ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
        lua_pushinteger(L, 21);
        ASSERT_EQ(velk_host_call(&rec[0], "fine", 1, 1, nullptr), 1) << c.hook;
        EXPECT_EQ(lua_tointeger(L, -1), 42);
        lua_settop(L, top);
    }
}

// A script that runs past its budget on three of its last sixteen calls is
// switched off, whatever ticks its calls come on (each call, every other,
// every fifth; its `active` without a ctx among them), and so is one whose
// calls fail three in a row: one line naming it and its mod, and the
// notice's entry. Passing calls and failures apart count for nothing, and
// strikes further apart leave it on. Switched off, every
// instance of it is silent while other scripts run on; a new round
// switches it on again.
TEST_F(Host, ScriptsOverBudgetOftenAreSwitchedOffWhateverTheirTicks)
{
    write_text(dir.file("spinner.lua"), R"(
local M = {}
function M.go(self, ctx, how)
  if how == 'x' then while true do end elseif how == 'e' then error('not the budget') end
  return 'fine'
end
function M.active(self) while true do end end
return M
)");
    write_text(dir.file("steady.lua"), "return {go = function() return 'fine' end}\n");
    velk_script_set_owner(rt, 0, "Spinners");
    velk_script_set_call_budget(rt, 1000000);
    ASSERT_EQ(velk_host_make(&rec[0], "spinner", 0), 1);
    ASSERT_EQ(velk_host_make(&rec[1], "spinner", 0), 1);
    ASSERT_EQ(velk_host_make(&rec[2], "steady", 0), 1);
    const int top = lua_gettop(L);
    const std::string off = "script spinner (mod Spinners): switched off for the rest of the round: it ";
    const struct {
        const char *calls; // x past the budget, e another error, . passing, a `active` (another instance) past it
        int off;           // the call that switches it off (from 1), 0 none
        const char *line;
    } cases[] = {
        {"xxx", 3, "ran past its budget on 3 calls in a row"},
        {"x.x.x", 5, "ran past its budget on 3 of its last 5 calls"},
        {"xe.xe.ea", 8, "ran past its budget on 3 of its last 8 calls"},
        {"x....x....x", 11, "ran past its budget on 3 of its last 11 calls"},
        {"x...............x...............x..", 0, nullptr},
        // Failures of any kind, three in a row.
        {"ee.ee.xee", 9, "failed on 3 calls in a row"},
        {"e.e.e.ee.ee.", 0, nullptr},
    };
    for (const auto &c : cases) {
        velk_host_round_start();
        const int told = velk_host_switched_off_count();
        const std::uint32_t mark = velk_log_count();
        const int n = static_cast<int>(std::strlen(c.calls));
        for (int i = 0; i < n; i++) {
            const char how = c.calls[i];
            const bool on = c.off == 0 || i + 1 < c.off;
            if (how == 'a') {
                EXPECT_EQ(velk_host_call_self(&rec[1], "active", 1), 0);
            } else {
                lua_pushlstring(L, &how, 1);
                EXPECT_EQ(velk_host_call(&rec[0], "go", 1, 1, nullptr), how == '.' && on ? 1 : 0) << c.calls << i;
            }
            lua_settop(L, top);
            EXPECT_EQ(velk_test_logged(mark, off), on ? 0 : 1) << c.calls << i;
        }
        if (!c.off) {
            EXPECT_TRUE(velk_host_has(&rec[0], "go")) << c.calls;
            EXPECT_EQ(velk_host_switched_off_count(), told);
            continue;
        }
        EXPECT_EQ(velk_test_logged(mark, off + c.line), 1) << c.calls;
        ASSERT_EQ(velk_host_switched_off_count(), told + 1);
        const char *mod = nullptr;
        EXPECT_STREQ(velk_host_switched_off(told, &mod), "spinner");
        EXPECT_STREQ(mod, "Spinners");
        // Every instance of it is silent; another script runs on.
        const std::uint32_t after = velk_log_count();
        EXPECT_FALSE(velk_host_has(&rec[0], "go"));
        EXPECT_FALSE(velk_host_has(&rec[1], "go"));
        lua_pushliteral(L, "e");
        EXPECT_EQ(velk_host_call(&rec[1], "go", 1, 1, nullptr), 0);
        EXPECT_EQ(velk_host_call_self(&rec[1], "active", 1), 0);
        EXPECT_EQ(lua_gettop(L), top);
        EXPECT_TRUE(log_since(after).empty());
        EXPECT_EQ(velk_host_call(&rec[2], "go", 0, 1, nullptr), 1);
        lua_settop(L, top);
    }
    velk_host_round_start();
    lua_pushliteral(L, ".");
    EXPECT_EQ(velk_host_call(&rec[0], "go", 1, 1, nullptr), 1);
    EXPECT_STREQ(lua_tostring(L, -1), "fine");
    lua_settop(L, top);
}

// A mod's hook that fails on every call is switched off after three of them
// in a row, however well its other hooks run in between: a draw that fails
// each frame while the camera hook answers, a frame hook, or failures of
// hooks of several kinds after each other. A hook that fails every other
// call runs on, its errors logged three times a round and then no more,
// with one line that says so; a new round tells them again.
TEST_F(Host, AHookFailingEveryCallIsSwitchedOffWhateverItsOtherHooksDo)
{
    write_text(dir.file("faulty.lua"), R"(
local M = {}
function M.draw(self, ctx, how) if how ~= 'ok' then local x = nil; return x.y end end
function M.frame(self) error('no frame') end
function M.tick(self) error('no tick') end
function M.camera(self) return 1 end
return M
)");
    velk_script_set_owner(rt, 0, "Faulty");
    ASSERT_EQ(velk_host_make(&rec[0], "faulty", 0), 1);
    const int top = lua_gettop(L);
    const std::string named = "script faulty (mod Faulty): ";
    const std::string further = ": further errors are not logged this round";
    const struct {
        const char *calls; // d draw, f frame, t tick (each failing), c camera, o draw (each answering)
        int off;           // the call that switches it off (from 1), 0 none
        const char *why;
        int draws; // draw errors logged
    } cases[] = {
        {"dcdcdcdc", 5, "its draw hook failed on 3 calls in a row", 3},
        {"cfcfcfcf", 6, "its frame hook failed on 3 calls in a row", 0},
        {"dftc", 3, "it failed on 3 calls in a row", 1},
        {"dodododododo", 0, nullptr, 3},
    };
    for (const auto &c : cases) {
        velk_host_round_start();
        const std::uint32_t mark = velk_log_count();
        const int told = velk_host_switched_off_count();
        const int n = static_cast<int>(std::strlen(c.calls));
        for (int i = 0; i < n; i++) {
            const char k = c.calls[i];
            const char *hook = k == 'd' || k == 'o' ? "draw" : k == 'f' ? "frame" : k == 't' ? "tick" : "camera";
            const bool on = c.off == 0 || i + 1 < c.off;
            lua_pushstring(L, k == 'o' ? "ok" : "no");
            EXPECT_EQ(velk_host_call(&rec[0], hook, 1, 1, nullptr), (k == 'c' || k == 'o') && on ? 1 : 0)
                << c.calls << i;
            lua_settop(L, top);
        }
        EXPECT_EQ(velk_test_logged(mark, named + "switched off for the rest of the round"), c.off ? 1 : 0) << c.calls;
        if (c.why) {
            EXPECT_EQ(velk_test_logged(mark, named + "switched off for the rest of the round: " + c.why), 1) << c.calls;
        }
        EXPECT_EQ(velk_host_switched_off_count(), told + (c.off ? 1 : 0)) << c.calls;
        EXPECT_EQ(velk_test_logged(mark, "attempt to index a nil value"), c.draws) << c.calls;
        EXPECT_EQ(velk_test_logged(mark, named + "draw" + further), c.off ? 0 : 1) << c.calls;
    }
}

// The key whose instance the test's charge() charges.
const void *g_charged;

// What a mod's calls cost (their time, and the work the engine does for
// them, charged through velk_host_charge here) past its share of each frame
// adds up; once it passes the mark every script of the mod is switched off,
// with one line naming the script whose call passed it and the notice's
// entry. Work within the share, and the engine's own scripts, never are; a
// new round switches the mod on again. Mods each within their own share but
// past the share of all mods together lose the one that did the most.
TEST_F(Host, ModsPastTheirShareOfTheFrameAreSwitchedOff)
{
    velk_temp_dir engine, other, third;
    write_text(dir.file("hog.lua"), "return {go = function(self, ctx, ns) charge(ns) return 'went' end}\n");
    write_text(dir.file("pal.lua"), "return {go = function() return 'fine' end}\n");
    write_text(other.file("hog2.lua"), "return {go = function(self, ctx, ns) charge(ns) return 'went' end}\n");
    write_text(third.file("hog3.lua"), "return {go = function(self, ctx, ns) charge(ns) return 'went' end}\n");
    write_text(engine.file("own.lua"), "return {go = function(self, ctx, ns) charge(ns) return 'went' end}\n");
    const std::string mods = dir.path, own = engine.path, mods2 = other.path, mods3 = third.path;
    const char *dirs[] = {mods.c_str(), mods2.c_str(), mods3.c_str(), own.c_str()};
    velk_script *modded = velk_script_create(dirs, 4);
    ASSERT_NE(modded, nullptr);
    velk_script_set_owner(modded, 0, "Hogs");
    velk_script_set_owner(modded, 1, "Hogs Two");
    velk_script_set_owner(modded, 2, "Hogs Three");
    velk_content_set_runtime(modded);
    lua_State *M = velk_script_state(modded);
    lua_pushcfunction(M, [](lua_State *L) -> int {
        velk_host_charge(g_charged, static_cast<std::uint64_t>(luaL_checkinteger(L, 1)));
        return 0;
    });
    lua_setglobal(M, "charge");
    ASSERT_EQ(velk_host_make(&rec[0], "hog", 0), 1);
    ASSERT_EQ(velk_host_make(&rec[1], "pal", 0), 1);
    ASSERT_EQ(velk_host_make(&rec[2], "own", 0), 1);
    ASSERT_EQ(velk_host_make(&rec[3], "hog2", 0), 1);
    ASSERT_EQ(velk_host_make(&rec[4], "hog3", 0), 1);
    const std::string off = "script hog (mod Hogs): switched off for the rest of the round with every script of its "
                            "mod: they kept the game from its pace";
    const std::string together = "switched off for the rest of the round with every script of its mod: the mods "
                                 "together kept the game from its pace";
    const std::uint64_t S = VELK_HOST_SHARE_NS, E = VELK_HOST_EXCESS_NS;
    const struct {
        std::vector<std::pair<const void *, std::uint64_t>> keys; // each charged once a frame, by so much
        int frames;
        int lo, hi; // the frame whose calls switch a mod off (from 1): between lo and hi; 0 none
        const std::string *line;
        int gone = 1; // the mods switched off, all on that frame
    } cases[] = {
        // Past its share by 0.9 of it a frame: the mark within E / 0.9 S
        // frames (the calls' own time, a few microseconds each, may bring it
        // sooner).
        {{{&rec[0], S * 19 / 10}}, 800, static_cast<int>(E / (S * 9 / 10) * 3 / 4),
         static_cast<int>(E / (S * 9 / 10) + 1), &off},
        {{{&rec[0], E / 3}}, 6, 4, 4, &off},
        {{{&rec[0], S * 9 / 10}}, 1000, 0, 0, nullptr},
        {{{&rec[2], E / 3}}, 12, 0, 0, nullptr},
        // Three mods each within their own share, past all mods' share
        // together: the one that did the most goes, and the two left are
        // within it.
        {{{&rec[3], S * 40 / 100}, {&rec[0], S * 70 / 100}, {&rec[4], S * 40 / 100}}, 1000, 400, 620, &together},
        // The two left still past it at the pace they kept: the next goes
        // on the same frame, not after as much again.
        {{{&rec[3], S * 60 / 100}, {&rec[0], S * 70 / 100}, {&rec[4], S * 60 / 100}}, 600, 250, 334, &together, 2},
    };
    const int top = lua_gettop(M);
    for (const auto &c : cases) {
        velk_host_round_start();
        const int told = velk_host_switched_off_count();
        const std::uint32_t mark = velk_log_count();
        int first_off = 0;
        for (int i = 0; i < c.frames; i++) {
            for (const auto &[key, ns] : c.keys) {
                g_charged = key;
                lua_pushinteger(M, static_cast<lua_Integer>(ns));
                velk_host_call(key, "go", 1, 1, nullptr);
                lua_settop(M, top);
            }
            if (!first_off && velk_host_switched_off_count() > told)
                first_off = i + 1;
            if (velk_host_switched_off_count() > told) {
                EXPECT_EQ(velk_host_switched_off_count(), told + (c.lo ? c.gone : 0)) << "frame " << i + 1;
            }
            velk_host_frames(1);
        }
        EXPECT_GE(first_off, c.lo) << c.keys[0].second;
        EXPECT_LE(first_off, c.hi) << c.keys[0].second;
        EXPECT_EQ(velk_test_logged(mark, c.line ? *c.line : off), c.lo ? c.gone : 0) << c.keys[0].second;
        EXPECT_EQ(velk_host_switched_off_count(), told + (c.lo ? c.gone : 0));
        if (!c.lo)
            continue;
        const char *mod = nullptr;
        EXPECT_STREQ(velk_host_switched_off(told, &mod), "hog");
        EXPECT_STREQ(mod, "Hogs");
        // What its instances left to be drawn every frame is to go.
        EXPECT_TRUE(velk_host_key_switched(&rec[0]));
        EXPECT_TRUE(velk_host_key_switched(&rec[1])) << "the mod's other script";
        EXPECT_FALSE(velk_host_key_switched(&rec[2])) << "the engine's own";
        EXPECT_EQ(velk_host_call(&rec[1], "go", 0, 1, nullptr), 0) << "the mod's other script";
        EXPECT_FALSE(velk_host_has(&rec[1], "go"));
        g_charged = &rec[2];
        lua_pushinteger(M, 1);
        EXPECT_EQ(velk_host_call(&rec[2], "go", 1, 1, nullptr), 1) << "the engine's own";
        lua_settop(M, top);
    }
    velk_host_round_start();
    EXPECT_FALSE(velk_host_key_switched(&rec[1]));
    EXPECT_EQ(velk_host_call(&rec[1], "go", 0, 1, nullptr), 1);
    lua_settop(M, top);
    velk_content_set_runtime(rt);
    velk_script_destroy(modded);
}

// A hook that frees its own instance, makes it anew or makes the engine call
// a hook of another instance kept in the same slot (of another script), and
// then fails: the failure names the module that ran, strikes count on the
// script that ran, and the next call finds what the key holds now.
TEST_F(Host, HooksThatChangeTheirOwnInstanceFailByTheirName)
{
    const char *selfish = R"(
local M = {}
function M.free() change('free') error('after free') end
function M.remake() change('remake') error('after remake') end
function M.remake_call() change('remake') change('call') error('after the new one ran') end
function M.neighbour() change('neighbour') while true do end end
function M.fine(self) self.n = (self.n or 0) + 1 return self.n end
return M
)";
    write_text(dir.file("selfish.lua"), selfish);
    write_text(dir.file("fellow.lua"), selfish);
    velk_script_set_call_budget(rt, 1000000);
    auto battle = std::make_unique<velk_battle>();
    velk_host_round(nullptr, battle.get());
    // Two keys 128 bytes apart share an instance slot.
    alignas(256) static char keys[256];
    static void *own, *neighbour;
    own = &keys[0];
    neighbour = &keys[128];
    lua_pushcfunction(L, [](lua_State *L) -> int {
        const std::string how = luaL_checkstring(L, 1);
        if (how == "free")
            velk_host_free(own);
        else if (how == "remake")
            velk_host_make(own, "effect", 0);
        else if (how == "call")
            velk_host_call(own, "few", 0, 0, nullptr);
        else
            velk_host_call(neighbour, "fine", 0, 0, nullptr);
        return 0;
    });
    lua_setglobal(L, "change");
    const int top = lua_gettop(L);
    const struct {
        const char *hook, *logged, *after; // the line, and what `own` answers `fine` with then
    } cases[] = {
        {"free", "script selfish: free: ", nullptr},
        {"remake", "script selfish: remake: ", nullptr},
        {"remake_call", "script selfish: remake_call: ", nullptr},
        {"neighbour", "script selfish: neighbour: ", "1"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(velk_host_make(own, "selfish", 0), 1);
        ASSERT_EQ(velk_host_make(neighbour, "fellow", 0), 1);
        const std::uint32_t mark = velk_log_count();
        EXPECT_EQ(velk_host_call(own, c.hook, 0, 0, nullptr), 0) << c.hook;
        EXPECT_EQ(lua_gettop(L), top) << c.hook;
        EXPECT_EQ(velk_test_logged(mark, c.logged), 1) << c.hook;
        const bool made = velk_host_call(own, "fine", 0, 1, nullptr);
        EXPECT_EQ(made, c.after != nullptr) << c.hook;
        if (made) {
            EXPECT_STREQ(lua_tostring(L, -1), c.after) << c.hook;
        }
        lua_settop(L, top);
    }
    // Over budget three times in a row, each time after a call on the
    // instance in the same slot: the script that ran is switched off, not
    // the one it had the engine call.
    velk_host_round_start();
    ASSERT_EQ(velk_host_make(own, "selfish", 0), 1);
    for (int tick = 20; tick < 23; tick++) {
        battle->clock.tick = static_cast<std::uint32_t>(tick);
        EXPECT_EQ(velk_host_call(own, "neighbour", 0, 0, nullptr), 0) << tick;
    }
    EXPECT_FALSE(velk_host_has(own, "fine"));
    EXPECT_EQ(velk_host_call(own, "fine", 0, 1, nullptr), 0);
    ASSERT_EQ(velk_host_call(neighbour, "fine", 0, 1, nullptr), 1);
    EXPECT_EQ(lua_tointeger(L, -1), 5);
    lua_settop(L, top);
    velk_host_free(own);
    velk_host_free(neighbour);
    velk_host_round(nullptr, nullptr);
}

// A failed hook names its mod whatever its error value; the engine's own
// scripts' lines stay as they were.
TEST_F(Host, HookFailuresNameTheModWhateverTheErrorValue)
{
    write_text(dir.file("odd.lua"), R"(
local M = {}
function M.table() error(setmetatable({}, {__tostring = function() while true do end end})) end
function M.number() error(7) end
function M.none() error() end
function M.hoard() local s = 'x' while true do s = s .. s end end
function M.deep() local t = setmetatable({}, {__index = function(t, k) return t[k + 1] end}) return t[1] end
return M
)");
    velk_script_set_owner(rt, 0, "Odd");
    velk_script_set_memory_limit(rt, 32u << 20);
    ASSERT_EQ(velk_host_make(&rec[0], "odd", 0), 1);
    const struct {
        const char *hook, *message;
    } cases[] = {
        {"table", "(error object: table)"},
        {"number", "(error object: the number 7)"},
        {"none", "(error object: nil)"},
        {"hoard", "not enough memory"},
        {"deep", "C stack overflow"},
    };
    for (const auto &c : cases) {
        // (Failing three calls in a row would switch the script off.)
        velk_host_round_start();
        const std::uint32_t mark = velk_log_count();
        EXPECT_EQ(velk_host_call(&rec[0], c.hook, 0, 0, nullptr), 0) << c.hook;
        EXPECT_TRUE(logged(mark, std::string("script odd (mod Odd): ") + c.hook + ": ")) << c.hook;
        EXPECT_TRUE(logged(mark, c.message)) << c.hook;
    }
}

TEST_F(Host, CopiesAreDeep)
{
    const char *bag = R"(
        local M = {}
        local mt = {}
        function M.init(self)
          local shared = {1, 2}
          self.a, self.b = shared, shared
          self.me = self
          self.obj = setmetatable({v = 1}, mt)
          -- A finalizer given to a metatable after it was set: a copy
          -- would carry a finalizer no budget could stop.
          local late = {}
          self.late = setmetatable({}, late)
          late.__gc = function() while true do end end
          self.f = print
          self[shared] = 'key'
          local t = self
          for i = 1, 100000 do t.next = {} t = t.next end
        end
        function M.me(self) return self end
        return M
    )";
    write_text(dir.file("bag.lua"), bag);
    ASSERT_EQ(velk_host_make(&rec[0], "bag", 0), 1);
    ASSERT_EQ(velk_host_call(&rec[0], "init", 0, 0, nullptr), 1);
    ASSERT_EQ(velk_host_copy(&rec[1], &rec[0]), 1);
    ASSERT_EQ(velk_host_call(&rec[0], "me", 0, 1, nullptr), 1);
    ASSERT_EQ(velk_host_call(&rec[1], "me", 0, 1, nullptr), 1);
    lua_check(R"(
        local src, cp = ...
        assert(cp ~= src and cp.me == cp)
        assert(cp.a == cp.b and cp.a ~= src.a and cp.a[2] == 2)
        assert(cp[cp.a] == 'key' and cp[src.a] == nil)
        assert(cp.obj ~= src.obj and getmetatable(cp.obj) == getmetatable(src.obj))
        assert(getmetatable(src.late).__gc and getmetatable(cp.late) == nil)
        assert(cp.f == print)
        local depth, t = 0, cp
        while t.next do depth = depth + 1 t = t.next end
        assert(depth == 100000, depth)
        cp.a[1] = 99
        assert(src.a[1] == 1)
    )", 2);
    ASSERT_EQ(velk_host_push_entry(L, &rec[1]), 1);
    lua_check("local e = ... assert(e[3] == 'bag' and e[1].me)", 1);

    // Without a source instance the destination loses its own.
    EXPECT_EQ(velk_host_copy(&rec[1], &rec[2]), 0);
    EXPECT_EQ(velk_host_push_entry(L, &rec[1]), 0);
    EXPECT_EQ(velk_host_copy(&rec[1], nullptr), 0);
    // Copying onto itself keeps a working instance.
    EXPECT_EQ(velk_host_copy(&rec[0], &rec[0]), 1);
    EXPECT_TRUE(velk_host_has(&rec[0], "me"));
}

TEST_F(Host, CtxTablesOfEachKindWithoutARound)
{
    ASSERT_EQ(velk_host_make(&rec[0], "effect", 0), 1);
    int top = lua_gettop(L);
    velk_host_ctx stage{VELK_HOST_STAGE, 3,
                        [](lua_State *S, void *) { velk_host_set_i(S, "sub", 5); }, nullptr, nullptr};
    velk_host_ctx effect{VELK_HOST_EFFECT, -1, nullptr, nullptr, nullptr};
    ctx_of(&rec[0], &stage);
    ctx_of(&rec[0], &effect);
    lua_check(R"(
        local s, e = ...
        assert(s ~= e and s.sub == 5 and e.sub == nil)
        assert(s.tier == 3 and e.tier == 0)
        for _, c in ipairs{s, e} do
          assert(c.tick == 0 and c.gate == 0 and c.beat == 0 and c.dt == 2 and c.turn == 0)
          assert(c.section == 1 and c.section_name == '' and c.section_beat == 0)
          assert(c.practice == false and c.small == false)
          assert(c.dancers == nil and c.codes == nil and c.costumes == nil and c.ids == nil)
        end
        s.scores = {5, 6}
    )", 2);

    // The stage table is shared: the caller's field and what the round
    // leaves alone stay; no ctx, or an unknown kind, means the stage's.
    velk_host_ctx odd{7, 1, nullptr, nullptr, nullptr};
    ctx_of(&rec[0], &odd);
    ctx_of(&rec[0], nullptr);
    lua_check(R"(
        local odd, none = ...
        assert(odd == none and none.sub == 5 and none.tier == 0)
        assert(none.scores[1] == 5 and none.scores[2] == 6)
    )", 2);

    // A ctx table a script guarded with a metatable cannot break a call.
    ctx_of(&rec[0], &stage);
    lua_check("setmetatable(..., {__newindex = function() error('guarded') end})", 1);
    velk_host_ctx filler{VELK_HOST_STAGE, 0,
                         [](lua_State *S, void *) { lua_pushinteger(S, 1); lua_setfield(S, -2, "fresh"); },
                         nullptr, nullptr};
    std::uint32_t mark = velk_log_count();
    EXPECT_EQ(velk_host_call(&rec[0], "ctx", 0, 1, &filler), 0);
    EXPECT_TRUE(logged(mark, "guarded"));
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(Host, RoundFieldsFromTheRecords)
{
    velk_host_round_values v{};
    v.has_setup = v.has_scene = v.has_battle = true;
    v.scene_tier = 2;
    v.tick = 1234;
    v.gate = 1 | 8 | 16;
    v.beat = 77;
    v.section = 3;
    v.section_name = "chorus";
    v.section_beat = 5;
    v.scores[0] = 100;
    v.scores[1] = 200;
    v.human = 1;
    v.practice = true;
    v.world_div = 2;
    v.ids[0] = 4;
    v.ids[1] = 9;
    for (int i = 0; i < 7; i++)
        v.camera[i] = 0.5f + static_cast<float>(i);
    v.positions[0][0] = -1.7f;
    v.positions[0][1] = 2.9f;
    v.positions[0][2] = 1e30f;
    v.positions[1][0] = NAN;
    v.codes[0] = "KAN";
    v.codes[1] = "";
    v.costume_b[1] = true;

    lua_newtable(L);
    velk_host_ctx ctx{VELK_HOST_EFFECT, -1, nullptr, nullptr, nullptr};
    velk_host_round_write(L, &ctx, &v);
    lua_pushvalue(L, -1);
    lua_check(R"(
        local c = ...
        assert(c.tier == 2 and c.tick == 1234 and c.gate == 25 and c.beat == 77 and c.dt == 2)
        assert(c.turn == 2 and c.section == 4 and c.section_name == 'chorus' and c.section_beat == 5)
        assert(c.scores[1] == 100 and c.scores[2] == 200 and c.human == 1)
        assert(c.camera[1] == 0.5 and c.camera[7] == 6.5 and #c.camera == 7)
        assert(c.practice == true and c.small == true)
        assert(c.dancers[1][1] == -1 and c.dancers[1][2] == 2 and c.dancers[1][3] == math.maxinteger)
        assert(c.dancers[2][1] == 0)
        assert(c.codes[1] == 'KAN' and c.codes[2] == '')
        assert(c.costumes[1] == 'A' and c.costumes[2] == 'B')
        -- In practice the side that is not the human's has no dancer id.
        assert(c.ids[1] == -1 and c.ids[2] == 9)
        keep = {c.scores, c.dancers, c.dancers[1], c.ids}
    )", 1);

    // Refreshed in place: the sub-tables stay the same tables.
    v.practice = false;
    v.scores[0] = 101;
    ctx.tier = 1;
    velk_host_round_write(L, &ctx, &v);
    lua_check(R"(
        local c = ...
        assert(c.tier == 1 and c.scores == keep[1] and c.scores[1] == 101)
        assert(c.dancers == keep[2] and c.dancers[1] == keep[3] and c.ids == keep[4])
        assert(c.ids[1] == 4 and c.ids[2] == 9)
    )", 1);

    // Without a scene the tier is 0 and there are no positions.
    v.has_scene = false;
    lua_newtable(L);
    ctx.tier = -1;
    velk_host_round_write(L, &ctx, &v);
    lua_check("local c = ... assert(c.tier == 0 and c.dancers == nil and c.codes[1] == 'KAN')", 1);
}

TEST_F(Host, HookCallsReachTheProfiler)
{
    ASSERT_EQ(velk_host_make(&rec[0], "effect", 0), 1);
    velk_script_prof_reset();
    velk_script_prof_set(1);
    for (int i = 0; i < 3; i++) {
        lua_pushinteger(L, i);
        lua_pushinteger(L, i);
        ASSERT_EQ(velk_host_call(&rec[0], "init", 2, 0, nullptr), 1);
    }
    lua_pushinteger(L, 0);
    EXPECT_EQ(velk_host_call(&rec[0], "fail", 1, 0, nullptr), 0);
    velk_script_prof_set(0);
    char report[512];
    velk_script_prof_report(report, sizeof report);
    std::string text = report;
    velk_script_prof_reset();
    ASSERT_NE(text.find('\n'), std::string::npos) << text;
    std::string row = text.substr(text.find('\n') + 1);
    char expected[80];
    snprintf(expected, sizeof expected, "%-28s %-13s %8llu ", "effect", "init", 3ULL);
    EXPECT_EQ(row.rfind(expected, 0), 0u) << text;
    EXPECT_EQ(text.find("fail"), std::string::npos) << "failed calls are not counted";
}

TEST_F(Host, KeysAndTheMissingRuntime)
{
    EXPECT_NE(velk_host_stage_key(0), nullptr);
    EXPECT_EQ(static_cast<const char *>(velk_host_stage_key(63)) - static_cast<const char *>(velk_host_stage_key(0)), 63);
    EXPECT_EQ(velk_host_stage_key(64), nullptr);
    EXPECT_EQ(velk_host_stage_key(-1), nullptr);
    ASSERT_EQ(velk_host_make(velk_host_stage_key(5), "effect", 0), 1);
    EXPECT_TRUE(velk_host_has(velk_host_stage_key(5), "init"));
    EXPECT_FALSE(velk_host_has(velk_host_stage_key(6), "init"));

    velk_content_set_runtime(nullptr);
    EXPECT_EQ(velk_host_state(), nullptr);
    EXPECT_EQ(velk_host_make(&rec[0], "effect", 0), 0);
    EXPECT_EQ(velk_host_copy(&rec[0], velk_host_stage_key(5)), 0);
    EXPECT_FALSE(velk_host_has(velk_host_stage_key(5), "init"));
    EXPECT_EQ(velk_host_call(velk_host_stage_key(5), "init", 0, 0, nullptr), 0);
    velk_host_free(velk_host_stage_key(5));
    velk_content_set_runtime(rt);
    EXPECT_TRUE(velk_host_has(velk_host_stage_key(5), "init"));
}

// What one hook does to the ctx table stays its own: the next hook sees the
// round's fields as the engine gives them, whatever way the edit was made;
// fields of the script's own and the caller's stay, as in a shared table.
TEST_F(Host, CtxEditsAreNotSeenByTheNextHook)
{
    write_text(dir.file("edits.lua"), R"(
local M = {}
local edits = {
  tick = function(self, ctx) ctx.tick = 99 end,
  raw = function(self, ctx) rawset(ctx, 'tick', 98) end,
  camera = function(self, ctx) ctx.camera[1] = 1234 end,
  scores = function(self, ctx) ctx.scores[2] = -5 end,
  insert = function(self, ctx) table.insert(ctx.camera, 1, 0) table.remove(ctx.camera) end,
  replace = function(self, ctx) ctx.ids = {0, 0} ctx.camera = nil end,
  keep = function(self, ctx) self.cam = ctx.camera end,
  later = function(self, ctx) self.cam[2] = 4321 end,
  pairs = function(self, ctx) for k, v in pairs(ctx) do if type(v) == 'table' then v[1] = -1 end end end,
  clear = function(self, ctx) for k in pairs(ctx) do ctx[k] = nil end end,
  metatable = function(self, ctx) setmetatable(ctx, {}) ctx.tick = 97 ctx.camera[1] = 5 end,
}
function M.edit(self, ctx, what) edits[what](self, ctx) end
function M.look(self, ctx)
  return ctx.tick, ctx.camera[1], ctx.camera[2], #ctx.camera, ctx.scores[2], ctx.ids[1], ctx.dt
end
function M.plain(self, ctx) return ctx.tick, ctx.dt end
function M.mine(self, ctx) ctx.mine = 'kept' end
function M.get(self, ctx) return ctx.mine, ctx.sub end
return M
)");
    ASSERT_EQ(velk_host_make(&rec[0], "edits", 0), 1);
    auto setup = std::make_unique<velk_setup>();
    auto battle = std::make_unique<velk_battle>();
    velk_setup_init(setup.get(), nullptr, nullptr, nullptr);
    setup->camera.eye.x = 10.5f;
    setup->camera.eye.y = 20.5f;
    battle->clock.tick = 10;
    battle->ctx.score[1] = 300;
    battle->ctx.dancer[0] = 4;
    velk_host_round(setup.get(), battle.get());
    const int top = lua_gettop(L);
    velk_host_ctx ctx{VELK_HOST_STAGE, 1, nullptr, nullptr, nullptr};
    auto look = [&](const char *after) {
        lua_pushinteger(L, 0);
        ASSERT_EQ(velk_host_call(&rec[0], "look", 1, 7, &ctx), 1) << after;
        EXPECT_EQ(lua_tointeger(L, top + 1), battle->clock.tick) << after;
        EXPECT_EQ(lua_tonumber(L, top + 2), 10.5) << after;
        EXPECT_EQ(lua_tonumber(L, top + 3), 20.5) << after;
        EXPECT_EQ(lua_tointeger(L, top + 4), 7) << after;
        EXPECT_EQ(lua_tointeger(L, top + 5), 300) << after;
        EXPECT_EQ(lua_tointeger(L, top + 6), 4) << after;
        EXPECT_EQ(lua_tointeger(L, top + 7), 2) << after;
        lua_settop(L, top);
    };
    look("the first call");
    const char *edits[] = {"tick", "raw", "camera", "scores", "insert", "replace", "keep",
                           "later", "pairs", "clear", "metatable", "later"};
    for (const char *what : edits) {
        lua_pushstring(L, what);
        ASSERT_EQ(velk_host_call(&rec[0], "edit", 1, 0, &ctx), 1) << what;
        look(what);
        // The round moves on between hooks too.
        battle->clock.tick++;
        look(what);
    }

    // Hooks that read no sub-table leave the effect kind's ctx untouched
    // between calls: edits of its plain fields are caught all the same.
    velk_host_ctx effect{VELK_HOST_EFFECT, 1, nullptr, nullptr, nullptr};
    auto plain = [&](const char *after) {
        ASSERT_EQ(velk_host_call(&rec[0], "plain", 0, 2, &effect), 1) << after;
        EXPECT_EQ(lua_tointeger(L, top + 1), battle->clock.tick) << after;
        EXPECT_EQ(lua_tointeger(L, top + 2), 2) << after;
        lua_settop(L, top);
    };
    plain("the first call");
    plain("a call with nothing to write");
    for (const char *what : {"tick", "raw", "metatable"}) {
        lua_pushstring(L, what);
        ASSERT_EQ(velk_host_call(&rec[0], "edit", 1, 0, &effect), 1) << what;
        plain(what);
        plain(what);
    }

    // The script's own fields and the caller's stay, for every kind of call.
    velk_host_ctx filler{VELK_HOST_STAGE, 1, [](lua_State *S, void *) { velk_host_set_i(S, "sub", 5); }, nullptr,
                         nullptr};
    ASSERT_EQ(velk_host_call(&rec[0], "mine", 0, 0, &filler), 1);
    ASSERT_EQ(velk_host_call(&rec[0], "get", 0, 2, &ctx), 1);
    EXPECT_STREQ(lua_tostring(L, -2), "kept");
    EXPECT_EQ(lua_tointeger(L, -1), 5);
    lua_settop(L, top);
    velk_host_round(nullptr, nullptr);
}

// The ctx table behaves as a plain table to scripts: reads, pairs, next,
// length, the raw functions, getmetatable, the errors of bad keys, and copies
// of instances that keep it.
TEST_F(Host, CtxTablesActAsPlainTables)
{
    write_text(dir.file("plain.lua"), R"(
local M = {}
function M.check(self, ctx)
  assert(getmetatable(ctx) == nil)
  assert(ctx.dt == 2 and ctx.section == 1 and ctx.section_name == '')
  local seen = {}
  for k, v in pairs(ctx) do seen[k] = v end
  assert(seen.dt == 2 and seen.tick == 0 and seen.section_name == '', 'pairs')
  ctx[1], ctx[2] = 'a', 'b'
  assert(#ctx == 2 and ctx[2] == 'b', 'length')
  -- The raw functions see the same table.
  assert(rawget(ctx, 'dt') == 2 and rawget(ctx, 2) == 'b' and rawlen(ctx) == 2, 'raw reads')
  local walked, n = {}, 0
  local k, v = next(ctx)
  while k ~= nil do walked[k] = v n = n + 1 k, v = next(ctx, k) end
  local listed = 0
  for k2, v2 in pairs(ctx) do listed = listed + 1 assert(walked[k2] == v2, 'next ' .. tostring(k2)) end
  assert(n == listed and n > 3, 'next walks what pairs lists')
  local plain = {}
  local e1 = select(2, pcall(function() ctx[nil] = 1 end)) local p1 = select(2, pcall(function() plain[nil] = 1 end))
  local e2 = select(2, pcall(function() ctx[0/0] = 1 end)) local p2 = select(2, pcall(function() plain[0/0] = 1 end))
  assert(e1 == p1 and e2 == p2, tostring(e1) .. ' / ' .. tostring(p1))
  self.kept = ctx
end
function M.me(self) return self end
return M
)");
    ASSERT_EQ(velk_host_make(&rec[0], "plain", 0), 1);
    ASSERT_EQ(velk_host_call(&rec[0], "check", 0, 0, nullptr), 1);
    // A copy of an instance holding the ctx holds a plain copy of what it
    // showed, not the engine's table.
    ASSERT_EQ(velk_host_copy(&rec[1], &rec[0]), 1);
    ASSERT_EQ(velk_host_call(&rec[0], "me", 0, 1, nullptr), 1);
    ASSERT_EQ(velk_host_call(&rec[1], "me", 0, 1, nullptr), 1);
    lua_check(R"(
        local src, cp = ...
        assert(cp.kept ~= src.kept and getmetatable(cp.kept) == nil)
        assert(rawget(cp.kept, 'dt') == 2 and rawget(cp.kept, 2) == 'b')
        cp.kept.tick = 55
        assert(src.kept.tick == 0)
    )", 2);
}

// A hook may make the engine call another hook (an API function that calls
// back into the host): the inner one sees the round's fields, not the outer
// one's edit.
TEST_F(Host, NestedHookCallsSeeTheEnginesFields)
{
    write_text(dir.file("nest.lua"), R"(
local M = {}
function M.outer(self, ctx) ctx.tick = 77 ctx.extra = 1 local inner = call_inner() return inner end
function M.inner(self, ctx) return ctx.tick end
return M
)");
    ASSERT_EQ(velk_host_make(&rec[0], "nest", 0), 1);
    ASSERT_EQ(velk_host_make(&rec[1], "nest", 0), 1);
    static int *inner_key;
    inner_key = &rec[1];
    lua_pushcfunction(L, [](lua_State *) -> int {
        return velk_host_call(inner_key, "inner", 0, 1, nullptr) ? 1 : 0;
    });
    lua_setglobal(L, "call_inner");
    auto battle = std::make_unique<velk_battle>();
    battle->clock.tick = 12;
    velk_host_round(nullptr, battle.get());
    ASSERT_EQ(velk_host_call(&rec[0], "outer", 0, 1, nullptr), 1);
    EXPECT_EQ(lua_tointeger(L, -1), 12);
    lua_pop(L, 1);
    velk_host_round(nullptr, nullptr);
}

// A hook may have the engine call a hook of another instance kept in the
// same slot, while its own call holds the slot: that call takes its
// arguments and leaves its results in their place as any other does, and
// so does the outer one after it, with what lay below its arguments kept.
TEST_F(Host, CallsOnABusySlotPassArgumentsAndResults)
{
    write_text(dir.file("pair.lua"), R"(
local M = {}
function M.outer(self, ctx, a, b) local x, y = call_inner(a, b) return x + y, a * b end
function M.inner(self, ctx, a, b) return a + b, a - b end
return M
)");
    // Two keys 128 bytes apart share an instance slot.
    alignas(256) static char keys[256];
    static void *outer_key, *inner_key;
    outer_key = &keys[0];
    inner_key = &keys[128];
    ASSERT_EQ(velk_host_make(outer_key, "pair", 0), 1);
    ASSERT_EQ(velk_host_make(inner_key, "pair", 0), 1);
    lua_pushcfunction(L, [](lua_State *L) -> int {
        const int top = lua_gettop(L);
        lua_pushinteger(L, luaL_checkinteger(L, 1));
        lua_pushinteger(L, luaL_checkinteger(L, 2));
        if (!velk_host_call(inner_key, "inner", 2, 2, nullptr))
            return luaL_error(L, "the inner call failed");
        // Its two results above the two arguments of this function.
        const lua_Integer a = lua_tointeger(L, 1);
        const lua_Integer b = lua_tointeger(L, 2);
        if (lua_gettop(L) != top + 2 || lua_tointeger(L, -2) != a + b || lua_tointeger(L, -1) != a - b)
            return luaL_error(L, "the inner call left %d values", lua_gettop(L) - top);
        return 2;
    });
    lua_setglobal(L, "call_inner");
    const int top = lua_gettop(L);
    for (int round = 0; round < 2; round++) {
        lua_pushliteral(L, "below");
        lua_pushinteger(L, 7);
        lua_pushinteger(L, 3);
        ASSERT_EQ(velk_host_call(outer_key, "outer", 2, 2, nullptr), 1) << round;
        ASSERT_EQ(lua_gettop(L), top + 3) << round;
        EXPECT_STREQ(lua_tostring(L, top + 1), "below");
        EXPECT_EQ(lua_tointeger(L, -2), 14); // (7 + 3) + (7 - 3)
        EXPECT_EQ(lua_tointeger(L, -1), 21);
        lua_settop(L, top);
    }
    velk_host_free(outer_key);
    velk_host_free(inner_key);
}
