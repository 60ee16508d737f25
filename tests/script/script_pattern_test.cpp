// The sandbox's pattern functions: the same answers and errors as the Lua
// library's own (a plain state is the oracle), matcher work held to the call
// budget, and the strings' shared metatable out of the scripts' reach.
#include <gtest/gtest.h>

#include <chrono>
#include <lua.hpp>
#include <string>

#include "script/script.h"

namespace {

// Renders every value a chunk returns, with its type, on one line.
const char SHOW[] = R"(
local function show(...)
  local out = {}
  for i = 1, select('#', ...) do
    local v = select(i, ...)
    out[#out + 1] = type(v) .. ':' .. tostring(v)
  end
  return table.concat(out, ' | ')
end
)";

// What `expr` gives in L (its values, or its error), as text.
std::string outcome(lua_State *L, const std::string &expr)
{
    const std::string chunk = std::string(SHOW) + "return show(pcall(function() return " + expr + " end))";
    if (luaL_loadbufferx(L, chunk.data(), chunk.size(), "=case", "t") != LUA_OK ||
        lua_pcall(L, 0, 1, 0) != LUA_OK) {
        std::string e = lua_tostring(L, -1);
        lua_pop(L, 1);
        return "(harness) " + e;
    }
    std::string r = lua_tostring(L, -1);
    lua_pop(L, 1);
    return r;
}

struct script_guard {
    velk_script *s;
    explicit script_guard(velk_script *script) : s(script) {}
    ~script_guard() { velk_script_destroy(s); }
    script_guard(const script_guard &) = delete;
    script_guard &operator=(const script_guard &) = delete;
};

} // namespace

TEST(ScriptPatterns, AnswerAsTheLibraryDoes)
{
    script_guard g(velk_script_create(nullptr, 0));
    ASSERT_NE(g.s, nullptr);
    lua_State *oracle = luaL_newstate();
    ASSERT_NE(oracle, nullptr);
    luaL_openlibs(oracle);
    // The sandbox's functions are its own, not the library's.
    lua_State *L = velk_script_state(g.s);
    lua_getglobal(L, "string");
    lua_getfield(L, -1, "find");
    lua_getglobal(oracle, "string");
    lua_getfield(oracle, -1, "find");
    EXPECT_NE(lua_tocfunction(L, -1), lua_tocfunction(oracle, -1));
    lua_settop(L, 0);
    lua_settop(oracle, 0);

    const char *const cases[] = {
        // find: plain and pattern, positions from either end, init past the end
        "('hello world'):find('o w')", "('hello world'):find('o', 6)", "('hello world'):find('l', -3)",
        "('hello'):find('', 10)", "('hello'):find('', 6)", "('a.b'):find('.', 1, true)", "('a+b'):find('+', 1, true)",
        "('hello'):find('l+')", "('hello'):find('^h(e)(l*)')", "('hello'):find('^e')", "('x\\0y'):find('\\0')",
        "('x\\0y'):find('%z')", "('abc'):find('b', -100)", "('abc'):find('()b()')",
        "string.find(string.rep('ab', 50) .. 'c', string.rep('ab', 20) .. 'c')",
        // match: classes, sets, ranges, frontier, balance, back-references
        "('key = value'):match('^(%w+)%s*=%s*(%w+)$')", "('  trim  '):match('^%s*(.-)%s*$')",
        "('THE (quick) fox'):match('%((%a+)%)')", "('f(a(b)c)d'):match('%b()')", "('[[x]]'):match('%[(%b[])%]')",
        "('THE quick'):match('%f[%a]%a+', 4)", "('x=1, y=22'):match('y=(%d+)')", "('abcabc'):match('(abc)%1')",
        "('a-b_c'):match('[%w_%-]+')", "('09af'):match('^[0-9a-f]+$')", "('hello'):match('[^aeiou]+')",
        "('a]b'):match('[]]')", "('a^b'):match('[a^]+')", "('tab\\tnl\\n'):match('%c')", "('x'):match('()')",
        "('aaa'):match('a-b')", "('aaab'):match('a-b')", "('abc'):match('.-$')", "('a$b'):match('a$b')",
        "('%'):match('%%')", "('AbC'):match('%u%l%u')", "('a.b'):match('%.')", "('x'):match('%W')",
        "('ab'):match('a?b?c?')", "('!?'):match('%p+')", "('z'):match('[%a-]')",
        // gmatch: captures, empty matches, init
        "(function() local t = {} for k, v in ('a=1, b=2'):gmatch('(%w+)=(%w+)') do t[#t+1] = k .. v end "
        "return table.concat(t, ',') end)()",
        "(function() local t = {} for w in ('one two'):gmatch('%a*') do t[#t+1] = '<' .. w .. '>' end "
        "return table.concat(t) end)()",
        "(function() local t = {} for w in ('abcd'):gmatch('.', 3) do t[#t+1] = w end return table.concat(t) end)()",
        "(function() local t = {} for p in ('abc'):gmatch('()') do t[#t+1] = p end return table.concat(t, ',') end)()",
        "(function() local t = {} for w in ('^a^a'):gmatch('^a') do t[#t+1] = w end return #t end)()",
        // gsub: text with captures, tables, functions, false answers, counts, anchors
        "('hello world'):gsub('o', '0')", "('hello world'):gsub('(%w+)', '<%1>')", "('abc'):gsub('', '-')",
        "('hello world'):gsub('%w+', '%0 %0', 1)", "('abc'):gsub('%w', '%%')", "('a b'):gsub('(%w)', {a = 'A'})",
        "('a b'):gsub('%w', function(c) return c == 'b' and 'B' end)", "('abc'):gsub('()b', '%1')",
        "('aaa'):gsub('^a', 'b')", "('abc'):gsub('b', 7)", "('x'):gsub('x', '%0%0%0')",
        "('one two'):gsub('(%w+) (%w+)', '%2 %1')", "('abc'):gsub('.', {a = 1, b = true})",
        "('abc'):gsub('b', '', 0)", "('abc'):gsub('b', '', -1)",
        // errors the matcher raises
        "('a'):find('%')", "('a'):find('[a')", "('a'):match('(')", "('a'):match(')')", "('a'):match('%1')",
        "('a'):match('%f')", "('a'):match('%b')", "('a'):gsub('a', '%2')", "('a'):gsub('a', '%x')",
        "('a'):gsub('a', {a = {}})", "('a'):gsub('a', true)", "('a'):match(string.rep('()', 33))",
        "(string.rep('a', 300)):match(string.rep('a?', 300))", "('a'):find({})", "('a'):gsub('(a)', '%1', 'x')",
    };
    for (const char *c : cases)
        EXPECT_EQ(outcome(L, c), outcome(oracle, c)) << c;
    lua_close(oracle);
}

// Patterns whose backtracking would run for hours meet the call's budget
// (from a single call, a gsub, a gmatch loop, a plain find of a long needle),
// and a pcall around them cannot hold the call past it; the state goes on.
TEST(ScriptPatterns, BacktrackingMeetsTheCallBudget)
{
    script_guard g(velk_script_create(nullptr, 0));
    ASSERT_EQ(g.s->budget, VELK_SCRIPT_CALL_BUDGET);
    const char *const bombs[] = {
        "string.find(string.rep('a', 4000), string.rep('a*', 8) .. 'b')",
        "string.gsub(string.rep('a', 4000), string.rep('a-', 8) .. 'b', '')",
        "for w in string.rep('a', 4000):gmatch(string.rep('a?', 6) .. 'a*b') do end",
        "pcall(string.find, string.rep('a', 4000), string.rep('a*', 8) .. 'b') while true do end",
        "string.find(string.rep('a', 1 << 22), string.rep('a', 1 << 20) .. 'b', 1, true)",
    };
    const std::string past = "the call ran past its budget of " + std::to_string(VELK_SCRIPT_CALL_BUDGET);
    for (const char *bomb : bombs) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(velk_script_run_string(g.s, bomb, "=bomb"), 0) << bomb;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_NE(std::string(velk_script_error(g.s)).find(past), std::string::npos)
            << bomb << ": " << velk_script_error(g.s) << " after " << seconds << " s";
        EXPECT_EQ(velk_script_run_string(g.s, "assert(('ok'):find('k') == 2)", "=after"), 1) << velk_script_error(g.s);
    }
    // Ordinary pattern work far beyond one pattern still fits many calls.
    EXPECT_EQ(velk_script_run_string(g.s, "for i = 1, 20000 do assert(('key = ' .. i):match('^(%w+)%s*=%s*(%d+)$')) end",
                                     "=plenty"),
              1)
        << velk_script_error(g.s);
}

// getmetatable('') is a view: it reads as the metatable but no script can
// write to it, change it or reach the one every string uses.
TEST(ScriptPatterns, StringMetatableIsReadOnly)
{
    script_guard g(velk_script_create(nullptr, 0));
    const char *const attempts[] = {
        "getmetatable('').__index = {}",
        "local mt = getmetatable('') mt.__len = function() return 0 end",
        "setmetatable(getmetatable(''), nil)",
        "rawset(getmetatable(''), '__index', {})",
    };
    for (const char *a : attempts) {
        EXPECT_EQ(velk_script_run_string(g.s, a, "=attempt"), 0) << a;
        EXPECT_EQ(velk_script_run_string(g.s,
                                         "assert(('abc'):find('b') == 2 and #'abc' == 3 and ('x'):rep(2) == 'xx')",
                                         "=check"),
                  1)
            << a << ": " << velk_script_error(g.s);
    }
    EXPECT_EQ(velk_script_run_string(g.s, "getmetatable('').__index = {}", "=write"), 0);
    EXPECT_NE(std::string(velk_script_error(g.s)).find("the string metatable is read-only"), std::string::npos);
    EXPECT_EQ(velk_script_run_string(g.s, "assert(getmetatable('').__index == string)", "=read"), 1)
        << velk_script_error(g.s);
}
