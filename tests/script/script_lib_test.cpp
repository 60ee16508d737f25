// The library functions whose work a count, a length or a metamethod sets,
// held to a call's budget, and the watchdog that ends what nothing can stop.
#include "script/script_lib.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <lua.hpp>
#include <string>
#include <unistd.h>

#include "script/host.h"
#include "script/script.h"
#include "support/child.h"

namespace {

struct state {
    velk_script *s = velk_script_create(nullptr, 0);
    ~state() { velk_script_destroy(s); }
};

constexpr std::uint64_t CALL_NS = VELK_HOST_CALL_NS; // a mod's call

// Runs `chunk` as a mod's call is run; "" when it returned, else its error.
std::string run_timed(velk_script *s, const char *chunk)
{
    lua_State *L = velk_script_state(s);
    if (luaL_loadstring(L, chunk) != LUA_OK) {
        std::string e = lua_tostring(L, -1);
        lua_pop(L, 1);
        return "load: " + e;
    }
    if (velk_script_pcall_timed(s, 0, 0, CALL_NS) == LUA_OK)
        return "";
    const char *e = lua_tostring(L, -1);
    std::string error = e ? e : "(no text)";
    lua_pop(L, 1);
    return error;
}

bool has(const std::string &text, const char *what)
{
    return text.find(what) != std::string::npos;
}

} // namespace

// One library call that would loop for hours in C (a count, a length its
// __len lies about, an empty string repeated, a replacement read whole at
// every match) fails at once, as an overrun does, whatever pcall the
// script wraps it in; a call that shifts a large table again and again
// stops at its time. The functions keep the library's results and
// messages.
TEST(ScriptLibrary, WorkSetByACountOrALengthIsHeldToTheBudget)
{
    velk_test_in_child([] {
        alarm(300); // the old library loops for hours: the test ends here
        state g;
        const char *const RUNAWAY[] = {
            "table.move({}, 1, 1 << 36, 1, {})",
            "string.rep('', 1 << 40)",
            "pcall(string.rep, '', 1 << 40, '') while true do end",
            "table.insert(setmetatable({}, {__len = function() return 1 << 40 end}), 1, 0)",
            "table.remove(setmetatable({}, {__len = function() return 1 << 40 end}), 1)",
            "table.sort(setmetatable({}, {__len = function() return 1 << 30 end, __index = type}))",
            "table.concat(setmetatable({}, {__len = function() return 1 << 40 end, __index = function() return '' end}))",
            "local t = {} for i = 1, 200000 do t[i] = i end"
            " while true do table.insert(t, 1, 0) table.remove(t, 1) end",
            "local r = '%1%1%1%1' for i = 1, 18 do r = r .. r end string.gsub(('x'):rep(4096), '(%s*)', r)",
        };
        for (const char *chunk : RUNAWAY) {
            const std::string error = run_timed(g.s, chunk);
            EXPECT_TRUE(has(error, "the call ran past its")) << chunk << ": " << error;
        }
        // What the library does, unchanged.
        const char *const SAME[] = {
            "local t = {1, 2, 3} table.insert(t, 1, 0) table.insert(t, 9) assert(table.concat(t, ',') == '0,1,2,3,9')",
            "local t = {1, 2, 3} assert(table.remove(t, 1) == 1 and table.remove(t) == 3 and #t == 1 and t[1] == 2)",
            "local t = {} assert(table.remove(t) == nil and table.remove(t, 1) == nil)",
            "local a = table.move({1, 2, 3, 4}, 1, 3, 2) assert(table.concat(a) == '1123')",
            "local a = table.move({1, 2, 3}, 2, 3, 1, {}) assert(a[1] == 2 and a[2] == 3 and a[3] == nil)",
            "assert(select('#', table.unpack({1, nil, 3}, 1, 3)) == 3 and table.unpack({}, 2, 1) == nil)",
            "local t = {5, 1, 4} table.sort(t) assert(table.concat(t) == '145')",
            "local t = {5, 1, 4} table.sort(t, function(a, b) return a > b end) assert(table.concat(t) == '541')",
            "assert(string.rep('ab', 3, '-') == 'ab-ab-ab' and string.rep('', 5) == '' and string.rep('x', 0) == '')",
            "assert(string.format('%d:%s', 7, 'x') == '7:x' and string.char(104, 105) == 'hi')",
            "assert(utf8.char(72, 0x20AC) == 'H\\xE2\\x82\\xAC' and utf8.len('h\\xE2\\x82\\xAC') == 2)",
            "local p = setmetatable({}, {__index = function(_, i) return i * 10 end, __len = function() return 3 end})"
            " assert(table.concat(p, ' ') == '10 20 30')",
            "assert(select(2, pcall(table.insert, {1}, 5, 0)):find('position out of bounds'))",
            "assert(select(2, pcall(table.insert, {}, 1, 2, 3)):find(\"wrong number of arguments to 'insert'\"))",
            "assert(select(2, pcall(table.concat, {1, {}})):find(\"invalid value %(table%) at index 2 in table for 'concat'\"))",
            "assert(select(2, pcall(table.move, {}, -1, math.maxinteger, 1)):find('too many elements to move'))",
            "assert(select(2, pcall(table.unpack, {}, 1, 1 << 40)):find('too many results to unpack'))",
        };
        for (const char *chunk : SAME)
            EXPECT_EQ(run_timed(g.s, chunk), "") << chunk;
        // The state stays usable after each stop.
        EXPECT_EQ(run_timed(g.s, "assert(#string.rep('a', 10) == 10)"), "");
    });
}

namespace {

// A library call the count hook cannot reach: it spins past the time the
// watchdog stops the call at, then runs Lua (which a stop fails at once);
// the other spins for good.
int spin(lua_State *L)
{
    usleep(1500000);
    lua_pushvalue(L, 1);
    lua_call(L, 0, 0);
    return 0;
}

int spin_for_good(lua_State *)
{
    for (;;)
        pause();
}

} // namespace

// A call into a mod that has not returned in many times its time is stopped
// at its next Lua instruction, and the game goes on; one caught inside a
// library call that never returns is named (script, mod, hook) on standard
// error and the game ends with its own status, rather than hang.
TEST(ScriptWatchdog, StopsACallOrEndsTheRunNamingTheScript)
{
    velk_test_in_child([] {
        alarm(120);
        state g;
        velk_script_watch_times(300000000, 60000000000ull); // stopped after 0.3 s
        lua_State *L = velk_script_state(g.s);
        lua_pushcfunction(L, spin);
        lua_setglobal(L, "spin");
        velk_script_watch_name("spinner", "Spinners", "frame");
        const std::string error = run_timed(g.s, "spin(function() end)");
        EXPECT_TRUE(has(error, "the call ran past its time")) << error;
        EXPECT_EQ(run_timed(g.s, "local n = 0 for i = 1, 10 do n = n + i end assert(n == 55)"), "");
    });
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(120);
            state g;
            velk_script_watch_times(100000000, 300000000); // ended after 0.3 s
            lua_State *L = velk_script_state(g.s);
            lua_pushcfunction(L, spin_for_good);
            lua_setglobal(L, "spin");
            velk_script_watch_name("spinner", "Spinners", "frame");
            run_timed(g.s, "spin()");
            _exit(0);
        },
        testing::ExitedWithCode(VELK_SCRIPT_WATCH_EXIT), "script spinner \\(mod Spinners\\): frame: did not return");
}
