// Mods' own globals: a mod's modules see the libraries, velk and other
// scripts' modules read-only, so that no mod replaces, wraps or removes what
// the engine's scripts or another mod call; and every failure names its mod.
#include "script/script.h"

#include <gtest/gtest.h>

#include <lua.hpp>
#include <string>

#include "script/api.h"
#include "script/lua_support.h"
#include "support/temp_dir.h"

namespace {

// The engine's module: what it calls, checked from the engine's side.
const char ENGINE[] = R"(
local M = {}
function M.hook() return 'engine' end
function M.check()
  assert(math.max(1, 2) == 2, 'math.max')
  assert(string.rep('ab', 2) == 'abab' and ('x'):rep(3) == 'xxx', 'string.rep')
  assert(type(velk) == 'table' and velk.dancer.deform(1) == 'deformed', 'velk.dancer.deform')
  assert(table.insert == table_insert, 'table.insert')
  assert(load('return 1 + 1')() == 2 and require('eng').hook() == 'engine', 'load, require and the module')
  assert(shared == nil and own == nil, 'no mod global reaches the engine')
  return true
end
return M
)";

struct ModGlobals : testing::Test {
    velk_temp_dir dir;
    velk_script *s = nullptr;
    lua_State *L = nullptr;

    void SetUp() override
    {
        const std::string a = dir.file("a"), b = dir.file("b"), engine = dir.file("engine");
        write_text(engine + "/eng.lua", ENGINE);
        const char *dirs[] = {a.c_str(), b.c_str(), engine.c_str()};
        s = velk_script_create(dirs, 3);
        ASSERT_NE(s, nullptr);
        velk_script_set_owner(s, 0, "Alpha");
        velk_script_set_owner(s, 1, "Beta");
        L = velk_script_state(s);
        ASSERT_EQ(velk_script_run_string(s, "velk = {dancer = {deform = function() return 'deformed' end}, gate = {beat = 1}}"
                                            " table_insert = table.insert",
                                         "=engine"),
                  1);
    }
    void TearDown() override { velk_script_destroy(s); }

    // Writes mod folder `mod`'s module `name` and requires it: 1 when it
    // loaded, with the module's value popped.
    int load(const std::string &mod, const std::string &name, const std::string &text)
    {
        write_text(dir.file(mod + "/" + name + ".lua"), text);
        const int ok = velk_script_require(s, name.c_str());
        if (ok)
            lua_pop(L, 1);
        return ok;
    }
    bool engine_intact()
    {
        return velk_script_run_string(s, "assert(require('eng').check())", "=check") == 1;
    }
};

} // namespace

// Each way a mod could replace, wrap or remove what the engine calls fails
// with the read-only error, and the engine's module calls the real thing.
TEST_F(ModGlobals, AModCannotReplaceWrapOrRemoveWhatTheEngineCalls)
{
    const char *const attempts[] = {
        "math.max = function() return -1 end",
        "local d = velk.dancer.deform velk.dancer.deform = function(...) seen = true return d(...) end",
        "rawset(math, 'max', print)",
        "rawset(velk.dancer, 'deform', print)",
        "string.rep = nil",
        "getmetatable('').__index.rep = print",
        "table.insert = print",
        "require('eng').hook = function() return 'mod' end",
        "package.loaded.eng.hook = print",
        "package.loaded.eng = {}",
        "package.loaded._G.math.max = print",
        "load('math.max = nil')()",
        "load('velk.dancer.deform = nil', 'x', 't', _G)()",
        "setmetatable(math, {__index = function() end})",
        "_G.velk.gate.beat = 0",
        "for k in pairs(math) do math[k] = nil end",
        "table.sort(velk.dancer, function() end) velk.dancer[1] = 1",
    };
    int n = 0;
    for (const char *a : attempts) {
        const std::string name = "attempt" + std::to_string(n++);
        EXPECT_EQ(load("a", name, std::string(a) + "\nreturn {}"), 0) << a;
        EXPECT_NE(std::string(velk_script_error(s)).find("read-only to a mod"), std::string::npos)
            << a << ": " << velk_script_error(s);
        EXPECT_TRUE(engine_intact()) << a << ": " << velk_script_error(s);
    }
    // Globals of a mod's own are its own: the engine never sees them.
    EXPECT_EQ(load("a", "removes", "velk = nil math = nil shared = 1 own = 2 return {}"), 1) << velk_script_error(s);
    EXPECT_TRUE(engine_intact()) << velk_script_error(s);
    // A mod's file run other than through require (its stage definitions)
    // gets the mod's globals too; the engine's file keeps the state's.
    const std::string file = dir.file("b/custom_stages.lua"), own = dir.file("engine/custom_stages.lua");
    write_text(file, "assert(shared == nil) math.max = nil");
    write_text(own, "engine_file = true");
    for (const std::string &path : {file, own}) {
        ASSERT_EQ(luaL_loadfilex(L, path.c_str(), "t"), LUA_OK);
        velk_script_file_env(s, -1, path.c_str());
        EXPECT_EQ(velk_script_pcall(s, 0, 0, 0), path == file ? LUA_ERRRUN : LUA_OK) << path;
        if (path == file) {
            EXPECT_NE(std::string(lua_tostring(L, -1)).find("'max' cannot be set"), std::string::npos);
        }
        lua_settop(L, 0);
    }
    EXPECT_TRUE(engine_intact()) << velk_script_error(s);
    EXPECT_EQ(velk_script_run_string(s, "assert(engine_file)", "=check"), 1);
}

// A mod reads everything as before: the libraries, velk, other scripts'
// modules, its own globals from module to module; another mod's globals and
// module tables are out of its reach.
TEST_F(ModGlobals, ModsReadAsBeforeAndKeepTheirGlobalsToThemselves)
{
    ASSERT_EQ(load("a", "first", R"(
count = 1
local M = {n = 0}
function M.bump() M.n = M.n + 1 return M.n end
return M
)"),
              1)
        << velk_script_error(s);
    ASSERT_EQ(load("a", "second", R"(
assert(count == 1, 'a global of the same mod')
count = count + 1
local first = require('first')
assert(first.bump() == 1 and first.n == 1, 'its own module, writable')
first.extra = true
assert(math.max(3, 9) == 9 and math.pi > 3 and #'abc' == 3 and ('x'):rep(2) == 'xx')
assert(getmetatable('').__index == string and string.format('%d', 7) == '7')
assert(velk.dancer.deform() == 'deformed' and velk.gate.beat == 1)
local names = {}
for k, v in pairs(velk) do names[#names + 1] = k assert(type(v) == 'table') end
table.sort(names)
assert(table.concat(names, ',') == 'dancer,gate', table.concat(names, ','))
assert(next(velk.gate) == 'beat' and rawget(velk.gate, 'beat') == 1 and rawlen(velk.dancer) == 0)
local n = 0 for _ in pairs(math) do n = n + 1 end
assert(n > 20, 'math lists its functions')
assert(require('eng').hook() == 'engine' and _G == _ENV and _G.count == 2)
assert(load('return count')() == 2, 'load runs in the mod globals')
assert(select('#', table.unpack({1, 2, 3})) == 3)
return {}
)"),
              1)
        << velk_script_error(s);
    // Another mod: none of Alpha's globals, Alpha's module read-only.
    ASSERT_EQ(load("b", "third", R"(
assert(count == nil, 'another mod global')
local first = require('first')
assert(first.n == 1 and first.extra == true, 'read')
assert(not pcall(function() first.bump = nil end), 'written')
assert(first.bump() == 2, 'its functions are its own')
return {}
)"),
              1)
        << velk_script_error(s);
    EXPECT_TRUE(engine_intact()) << velk_script_error(s);
}

// Every failure of a mod's module names the module and the mod, whatever
// the error value: a table (in its tostring form), a number, running out of
// memory, the C stack.
TEST_F(ModGlobals, FailuresNameTheModWhateverTheErrorValue)
{
    velk_script_set_memory_limit(s, 32u << 20);
    struct {
        const char *name, *text, *message;
    } cases[] = {
        {"tabled", "error({})", "script: table: 0x"},
        {"numbered", "error(42)", "script: 42 (module"},
        {"hoards", "local t = {} while true do t[#t + 1] = {} end", "not enough memory"},
        {"nests", "local t = setmetatable({}, {__index = function(t, k) return t[k + 1] end}) return t[1]",
         "C stack overflow"},
    };
    for (const auto &c : cases) {
        const std::uint32_t mark = velk_log_count();
        EXPECT_EQ(load("b", c.name, c.text), 0) << c.name;
        EXPECT_TRUE(logged(mark, std::string(c.message))) << c.name;
        EXPECT_TRUE(logged(mark, std::string("(module ") + c.name + " (mod Beta))")) << c.name;
        EXPECT_STREQ(velk_script_owner(s, c.name), "Beta");
    }
    EXPECT_EQ(velk_script_owner(s, "eng"), nullptr);
}
