// Script records: the sandbox tried from inside (libraries, bytecode, native
// modules, memory bombs), the module path, errors and the pooled allocator.
#include "script/script.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <lua.hpp>
#include <string>
#include <unistd.h>
#include <vector>

#include "script/api.h"
#include "script/lua_support.h"
#include "support/temp_dir.h"
#include "util/blob.h"

namespace {

struct script_guard {
    velk_script *s;
    explicit script_guard(velk_script *script) : s(script) {}
    ~script_guard() { velk_script_destroy(s); }
    script_guard(const script_guard &) = delete;
    script_guard &operator=(const script_guard &) = delete;
};

// A bytecode file made by luac5.4 from `source`.
std::string compiled(const velk_temp_dir &dir, const std::string &name, const std::string &source)
{
    std::string src = dir.file(name + ".src"), out = dir.file(name + ".luac");
    write_text(src, source);
    std::string cmd = "luac5.4 -o '" + out + "' '" + src + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return velk_test_read(out);
}

} // namespace

TEST(Script, OnlyTheSandboxLibrariesAreOpen)
{
    script_guard g(velk_script_create(nullptr, 0));
    ASSERT_NE(g.s, nullptr);
    const char *chunk = R"(
        for _, name in ipairs{'io', 'os', 'debug', 'dofile', 'loadfile', 'require', 'load'} do
          assert((_G[name] == nil) == (name ~= 'require' and name ~= 'load'), name)
        end
        assert(string.dump == nil and ('').dump == nil)
        assert(package.loaded.io == nil and package.loaded.os == nil and package.loaded.debug == nil)
        assert(package.loadlib == nil and package.cpath == '' and package.path == '')
        assert(#package.searchers == 2 and package.searchers[3] == nil)
        for _, name in ipairs{'coroutine', 'table', 'string', 'math', 'utf8', 'package'} do
          assert(type(_G[name]) == 'table', name)
        end
        -- Text chunks still load, with or without an environment.
        assert(load('return 1 + 1')() == 2)
        assert(load('return x', 'c', 't', {x = 5})() == 5)
        x = 7
        assert(load('return x', 'c')() == 7)
        local parts = {'return ', '3'}
        assert(load(function() return table.remove(parts, 1) end)() == 3)
    )";
    EXPECT_EQ(velk_script_run_string(g.s, chunk, "=sandbox"), 1) << velk_script_error(g.s);
}

TEST(Script, PrecompiledChunksAreRefusedEverywhere)
{
    velk_temp_dir dir;
    std::string bytecode = compiled(dir, "mod", "return { answer = 42 }");
    ASSERT_FALSE(bytecode.empty());
    ASSERT_EQ(bytecode[0], '\x1b');
    // The oracle: a plain Lua state loads the very same file.
    {
        lua_State *plain = luaL_newstate();
        EXPECT_EQ(luaL_loadfile(plain, dir.file("mod.luac").c_str()), LUA_OK);
        lua_close(plain);
    }
    write_text(dir.file("mods/bin.lua"), bytecode);
    write_text(dir.file("mods/pkg/init.lua"), bytecode);
    std::string mods = dir.file("mods");
    const char *dirs[] = {mods.c_str()};
    script_guard g(velk_script_create(dirs, 1));
    ASSERT_NE(g.s, nullptr);
    lua_State *L = velk_script_state(g.s);

    for (const char *name : {"bin", "pkg"}) {
        EXPECT_EQ(velk_script_require(g.s, name), 0) << name;
        EXPECT_NE(std::string(velk_script_error(g.s)).find("attempt to load a binary chunk"), std::string::npos)
            << velk_script_error(g.s);
    }

    lua_pushlstring(L, bytecode.data(), bytecode.size());
    lua_setglobal(L, "bc");
    const char *chunk = R"(
        local function refused(f, e) return f == nil and e:find('binary chunk', 1, true) ~= nil end
        assert(refused(load(bc)))
        assert(refused(load(bc, 'x', 'b')))
        assert(refused(load(bc, 'x', 'bt', {})))
        local given = false
        assert(refused(load(function() if given then return nil end given = true return bc end, 'x', 'b')))
        -- A searcher of a script's own goes through load as well.
        table.insert(package.searchers, function(name) return load(bc, name, 'b') or 'refused' end)
        local ok, e = pcall(require, 'elsewhere')
        assert(not ok and e:find('refused', 1, true), e)
    )";
    EXPECT_EQ(velk_script_run_string(g.s, chunk, "=bytecode"), 1) << velk_script_error(g.s);
    EXPECT_EQ(velk_script_run_string(g.s, bytecode.c_str(), "=raw"), 0);
    EXPECT_NE(std::string(velk_script_error(g.s)).find("binary chunk"), std::string::npos);
}

TEST(Script, NativeModulesCannotLoad)
{
    velk_temp_dir dir;
    write_text(dir.file("native.so"), "\x7f" "ELF not really");
    write_text(dir.file("native/init.so"), "\x7f" "ELF");
    std::string d = dir.path;
    const char *dirs[] = {d.c_str()};
    script_guard g(velk_script_create(dirs, 1));
    const char *chunk = R"(
        package.cpath = package.path:gsub('%.lua', '.so')
        local ok, e = pcall(require, 'native')
        assert(not ok and e:find("module 'native' not found", 1, true), e)
    )";
    EXPECT_EQ(velk_script_run_string(g.s, chunk, "=native"), 1) << velk_script_error(g.s);
}

TEST(Script, MemoryBombsBecomeLuaErrors)
{
    struct bomb {
        const char *name, *chunk;
    } bombs[] = {
        {"tables", "local t = {} while true do t[#t + 1] = {} end"},
        {"doubling string", "local s = 'x' while true do s = s .. s end"},
        {"one huge string", "local s = string.rep('x', 1 << 30)"},
        {"coroutines", "local c = {} while true do c[#c + 1] = coroutine.create(function() end) end"},
        {"table.concat", "local t = {} for i = 1, 1e9 do t[i] = 'abcdefgh' end print(table.concat(t))"},
    };
    script_guard g(velk_script_create(nullptr, 0));
    velk_script_set_memory_limit(g.s, 16u << 20);
    for (const bomb &b : bombs) {
        EXPECT_EQ(velk_script_run_string(g.s, b.chunk, "=bomb"), 0) << b.name;
        EXPECT_NE(std::string(velk_script_error(g.s)).find("not enough memory"), std::string::npos)
            << b.name << ": " << velk_script_error(g.s);
        EXPECT_EQ(velk_script_run_string(g.s, "collectgarbage() assert(1 + 1 == 2)", "=after"), 1) << b.name;
        EXPECT_LT(g.s->in_use, 1u << 20) << b.name;
    }
}

TEST(Script, EngineWorkStillFitsAfterAScriptFilledItsShare)
{
    script_guard g(velk_script_create(nullptr, 0));
    velk_script_set_memory_limit(g.s, 8u << 20);
    // The script keeps everything it could get in a global.
    EXPECT_EQ(velk_script_run_string(g.s, "hoard = {} while true do hoard[#hoard + 1] = {} end", "=hoard"), 0);
    lua_State *L = velk_script_state(g.s);
    static const velk_api_reg rows[] = {{"late", "f", [](lua_State *) { return 0; }}};
    velk_api_register(L, rows, 1);
    EXPECT_TRUE(velk_api_installed(L, "late", "f"));
    lua_pushnil(L);
    lua_setglobal(L, "hoard");
    EXPECT_EQ(velk_script_run_string(g.s, "collectgarbage() assert(velk.late.f)", "=free"), 1)
        << velk_script_error(g.s);
}

// Work the engine does later for a timed call (what its draws cost the
// renderer) counts to the call's time: a call whose charges pass its time
// fails there, and a pcall in the script cannot hold it past that; a call
// charged less, and an untimed call (the engine's own scripts), are not.
TEST(Script, EngineWorkChargedToATimedCallCountsToItsTime)
{
    script_guard g(velk_script_create(nullptr, 0));
    lua_State *L = velk_script_state(g.s);
    lua_pushcfunction(L, [](lua_State *S) -> int {
        velk_script_charge_ns(S, static_cast<std::uint64_t>(luaL_checkinteger(S, 1)));
        return 0;
    });
    lua_setglobal(L, "charge");
    const std::uint64_t limit = 50000000; // 50 ms
    const struct {
        const char *chunk;
        bool timed, ok;
    } cases[] = {
        {"charge(20000000) charge(20000000)", true, true},
        {"for i = 1, 4 do charge(20000000) end", true, false},
        {"for i = 1, 4 do pcall(charge, 20000000) end local n = 0 while true do n = n + 1 end", true, false},
        {"for i = 1, 4 do charge(20000000) end", false, true},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(luaL_loadstring(L, c.chunk), LUA_OK) << c.chunk;
        const int rc = c.timed ? velk_script_pcall_timed(g.s, 0, 0, limit) : velk_script_pcall(g.s, 0, 0, 0);
        EXPECT_EQ(rc == LUA_OK, c.ok) << c.chunk;
        if (rc != LUA_OK) {
            const char *msg = lua_tostring(L, -1);
            EXPECT_NE(std::string(msg ? msg : "").find("ran past its time of 50 ms"), std::string::npos) << c.chunk;
            lua_pop(L, 1);
        }
    }
}

TEST(Script, ModulePathOfTheGivenDirectories)
{
    velk_temp_dir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 21; i++)
        names.push_back(dir.file("d" + std::to_string(i)));
    write_text(names[19] + "/last.lua", "return 'twentieth'");
    write_text(names[20] + "/beyond.lua", "return 'too far'");
    write_text(names[3] + "/both.lua", "return 'earlier'");
    write_text(names[5] + "/both.lua", "return 'later'");
    write_text(names[5] + "/tree/init.lua", "return 'init'");
    std::vector<const char *> dirs;
    for (const std::string &n : names)
        dirs.push_back(n.c_str());
    dirs[1] = nullptr;
    dirs[2] = "";
    script_guard g(velk_script_create(dirs.data(), static_cast<int>(dirs.size())));
    lua_State *L = velk_script_state(g.s);

    struct { const char *name; const char *value; } cases[] = {
        {"last", "twentieth"}, {"both", "earlier"}, {"tree", "init"}, {"beyond", nullptr}};
    for (const auto &c : cases) {
        int top = lua_gettop(L);
        EXPECT_EQ(velk_script_has_module(g.s, c.name), c.value != nullptr) << c.name;
        EXPECT_EQ(lua_gettop(L), top);
        ASSERT_EQ(velk_script_require(g.s, c.name), c.value != nullptr) << c.name;
        if (c.value) {
            EXPECT_STREQ(lua_tostring(L, -1), c.value);
            lua_pop(L, 1);
        }
        EXPECT_EQ(lua_gettop(L), top) << c.name;
    }
    // Loaded modules count even when their file is gone; null asks nothing.
    EXPECT_EQ(velk_script_has_module(g.s, "string"), 1);
    EXPECT_EQ(velk_script_has_module(g.s, nullptr), 0);
    EXPECT_EQ(velk_script_has_module(nullptr, "last"), 0);

    // Nulls and empties leave no empty element.
    const char *few[] = {"a", nullptr, "", "b"};
    script_guard f(velk_script_create(few, 4));
    lua_State *F = velk_script_state(f.s);
    lua_getglobal(F, "package");
    lua_getfield(F, -1, "path");
    EXPECT_STREQ(lua_tostring(F, -1), "a/?.lua;a/?/init.lua;b/?.lua;b/?/init.lua");
    lua_pop(F, 2);
}

// The module path is the one the state was made with: a script that points
// package.path elsewhere neither runs nor reads a file there, and no error
// text quotes such a file.
TEST(Script, ScriptsCannotMoveTheModulePath)
{
    velk_temp_dir dir;
    write_text(dir.file("mods/own.lua"), "return 'own'");
    write_text(dir.file("outside/passwd"), "root:SECRET-LINE:0:0");
    write_text(dir.file("outside/probe.lua"), "PROBED = true return 'probed'");
    std::string mods = dir.file("mods"), outside = dir.file("outside");
    const char *dirs[] = {mods.c_str()};
    script_guard g(velk_script_create(dirs, 1));
    lua_State *L = velk_script_state(g.s);
    lua_pushstring(L, outside.c_str());
    lua_setglobal(L, "OUTSIDE");
    const char *chunk = R"(
        assert(package.searchpath == nil)
        package.path = OUTSIDE .. '/?;' .. OUTSIDE .. '/?.lua'
        for _, name in ipairs{'passwd', 'probe'} do
          local ok, e = pcall(require, name)
          assert(not ok, name)
          assert(not e:find(OUTSIDE, 1, true) and not e:find('SECRET', 1, true), e)
          assert(e:find("module '" .. name .. "' not found", 1, true), e)
        end
        assert(PROBED == nil)
        -- The searcher itself, called by hand, looks in the fixed path alone.
        assert(type(package.searchers[2]('probe')) == 'string')
        assert(require('own') == 'own')
        package = nil
        assert(require('own') == 'own')
    )";
    EXPECT_EQ(velk_script_run_string(g.s, chunk, "=probe"), 1) << velk_script_error(g.s);
    EXPECT_EQ(velk_script_has_module(g.s, "probe"), 0);
    EXPECT_EQ(velk_script_has_module(g.s, "own"), 1);
    EXPECT_EQ(velk_script_require(g.s, "passwd"), 0);
    EXPECT_EQ(std::string(velk_script_error(g.s)).find("SECRET"), std::string::npos);
}

// A mod's modules are its own files: a link that leads out of the folder
// (to a file or to a whole sub-folder) is passed over, so the same name in a
// later folder loads instead, while a link that stays inside still works.
TEST(Script, ModuleLinksOutOfTheirFolderAreNotLoaded)
{
    velk_temp_dir dir;
    std::string mod = dir.file("mod"), engine = dir.file("engine"), outside = dir.file("outside");
    write_text(outside + "/probe.lua", "PROBED = true return 'outside'");
    write_text(outside + "/pkg/init.lua", "PROBED = true return 'outside pkg'");
    write_text(mod + "/own.lua", "return 'own'");
    write_text(engine + "/probe.lua", "return 'engine'");
    ASSERT_EQ(symlink((outside + "/probe.lua").c_str(), (mod + "/probe.lua").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/pkg").c_str(), (mod + "/pkg").c_str()), 0);
    ASSERT_EQ(symlink("own.lua", (mod + "/alias.lua").c_str()), 0);
    const char *dirs[] = {mod.c_str(), engine.c_str()};
    script_guard g(velk_script_create(dirs, 2));
    lua_State *L = velk_script_state(g.s);

    struct { const char *name; const char *value; } cases[] = {
        {"probe", "engine"}, {"alias", "own"}, {"pkg", nullptr}};
    for (const auto &c : cases) {
        EXPECT_EQ(velk_script_has_module(g.s, c.name), c.value != nullptr) << c.name;
        ASSERT_EQ(velk_script_require(g.s, c.name), c.value != nullptr) << c.name;
        if (c.value) {
            EXPECT_STREQ(lua_tostring(L, -1), c.value) << c.name;
            lua_pop(L, 1);
        } else {
            std::string e = velk_script_error(g.s);
            EXPECT_NE(e.find("pkg/init.lua' (a link out of its folder)"), std::string::npos) << e;
            EXPECT_EQ(e.find(outside), std::string::npos) << e;
        }
    }
    lua_getglobal(L, "PROBED");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
}

// Every call has a budget of its own: a coroutine resumed once a frame runs
// on for ever in small steps, while one step that never yields fails, and so
// does a finalizer that never returns; the state goes on working.
TEST(Script, EachCallAndResumeHasItsOwnBudget)
{
    script_guard g(velk_script_create(nullptr, 0));
    lua_State *L = velk_script_state(g.s);
    velk_script_set_call_budget(g.s, 1000000);
    const char *setup = R"(
        steps = 0
        frames = coroutine.create(function()
          while true do
            for i = 1, 200000 do steps = steps + 1 end -- about 600,000 instructions
            coroutine.yield(steps)
          end
        end)
        stuck = coroutine.create(function() coroutine.yield() while true do end end)
    )";
    ASSERT_EQ(velk_script_run_string(g.s, setup, "=setup"), 1) << velk_script_error(g.s);
    lua_getglobal(L, "frames");
    lua_State *frames = lua_tothread(L, -1);
    lua_getglobal(L, "stuck");
    lua_State *stuck = lua_tothread(L, -1);
    for (int frame = 1; frame <= 5; frame++) {
        int n = 0;
        ASSERT_EQ(velk_script_resume(g.s, frames, 0, &n), LUA_YIELD) << lua_tostring(frames, -1);
        ASSERT_EQ(n, 1);
        EXPECT_EQ(lua_tointeger(frames, -1), frame * 200000);
        lua_pop(frames, n);
    }
    int n = 0;
    EXPECT_EQ(velk_script_resume(g.s, stuck, 0, &n), LUA_YIELD);
    lua_pop(stuck, n);
    EXPECT_EQ(velk_script_resume(g.s, stuck, 0, &n), LUA_ERRRUN);
    EXPECT_NE(std::string(lua_tostring(stuck, -1)).find("ran past its budget of 1000000 instructions"),
              std::string::npos);
    lua_pop(L, 2);

    // One call that does the frames' work all at once meets the budget.
    EXPECT_EQ(velk_script_run_string(g.s, "for i = 1, 1000000 do steps = steps + 1 end", "=long"), 0);
    EXPECT_NE(std::string(velk_script_error(g.s)).find("long:1: the call ran past its budget"), std::string::npos)
        << velk_script_error(g.s);

    // Lua runs finalizers and the handlers of errors raised by the budget
    // with its hooks off: a finalizer cannot be set, and xpcall's handler is
    // passed over once the budget is spent.
    EXPECT_EQ(velk_script_run_string(g.s, "setmetatable({}, {__gc = function() while true do end end})", "=gc"), 0);
    EXPECT_NE(std::string(velk_script_error(g.s)).find("scripts cannot have finalizers"), std::string::npos);
    const char *late = R"(
        local mt = {}
        local t = setmetatable({}, mt)
        mt.__gc = function() while true do end end
        t = nil
        collectgarbage()
        local ok, e = xpcall(error, function(m) return 'handled ' .. m end, 'plain')
        assert(not ok and e == 'handled plain', e)
    )";
    EXPECT_EQ(velk_script_run_string(g.s, late, "=late"), 1) << velk_script_error(g.s);
    lua_gc(L, LUA_GCCOLLECT);
    EXPECT_EQ(velk_script_run_string(g.s, "xpcall(function() while true do end end, function() while true do end end)",
                                      "=handler"),
              0);
    EXPECT_NE(std::string(velk_script_error(g.s)).find("ran past its budget"), std::string::npos);

    // Without a budget a long call runs to its end.
    velk_script_set_call_budget(g.s, 0);
    EXPECT_EQ(velk_script_run_string(g.s, "for i = 1, 3000000 do steps = steps + 1 end", "=free"), 1);
}

TEST(Script, ErrorsCarryATracebackUntilTheNextSuccess)
{
    script_guard g(velk_script_create(nullptr, 0));
    std::uint32_t mark = velk_log_count();
    EXPECT_EQ(velk_script_run_string(g.s, "local function f() error('boom') end f()", nullptr), 0);
    std::string e = velk_script_error(g.s);
    EXPECT_EQ(e.rfind("string:1: boom", 0), 0u) << e;
    EXPECT_NE(e.find("stack traceback:"), std::string::npos) << e;
    EXPECT_TRUE(logged(mark, "script: string:1: boom"));

    EXPECT_EQ(velk_script_run_string(g.s, "x = 1", "=ok"), 1);
    EXPECT_STREQ(velk_script_error(g.s), "");

    // A compile error: the message alone, no traceback.
    EXPECT_EQ(velk_script_run_string(g.s, "x = = 1", "=bad"), 0);
    e = velk_script_error(g.s);
    EXPECT_EQ(e.rfind("bad:1:", 0), 0u) << e;
    EXPECT_EQ(e.find("traceback"), std::string::npos);

    // A table raised as the error is turned into text; a long message is cut.
    EXPECT_EQ(velk_script_run_string(g.s, "error(setmetatable({}, {__tostring = function() return 'obj' end}))", "=t"), 0);
    EXPECT_EQ(std::string(velk_script_error(g.s)).rfind("obj\nstack traceback:", 0), 0u);
    EXPECT_EQ(velk_script_run_string(g.s, "error(string.rep('z', 5000))", "=long"), 0);
    EXPECT_EQ(std::string(velk_script_error(g.s)).size(), 1023u);

    // Failed require leaves nothing on the stack.
    lua_State *L = velk_script_state(g.s);
    int top = lua_gettop(L);
    EXPECT_EQ(velk_script_require(g.s, "missing"), 0);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_NE(std::string(velk_script_error(g.s)).find("module 'missing' not found"), std::string::npos);

    EXPECT_STREQ(velk_script_error(nullptr), "");
    EXPECT_EQ(velk_script_state(nullptr), nullptr);
    EXPECT_EQ(velk_script_run_string(nullptr, "x = 1", nullptr), 0);
    EXPECT_EQ(velk_script_run_string(g.s, nullptr, nullptr), 0);
    velk_script_destroy(nullptr);
}

TEST(Script, NativeCallsIgnoreAStrictGlobalTable)
{
    velk_temp_dir dir;
    write_text(dir.file("m.lua"), "return 5");
    std::string d = dir.path;
    const char *dirs[] = {d.c_str()};
    script_guard g(velk_script_create(dirs, 1));
    const char *strict = R"(
        setmetatable(_G, {__index = function(_, k) error('undefined global ' .. k) end,
                          __newindex = function(_, k) error('new global ' .. k) end})
    )";
    ASSERT_EQ(velk_script_run_string(g.s, strict, "=strict"), 1);
    lua_State *L = velk_script_state(g.s);
    static const velk_api_reg rows[] = {{"m", "f", [](lua_State *) { return 0; }}};
    velk_api_register(L, rows, 1);
    EXPECT_TRUE(velk_api_installed(L, "m", "f"));
    EXPECT_EQ(velk_script_has_module(g.s, "m"), 1);
    ASSERT_EQ(velk_script_require(g.s, "m"), 1);
    EXPECT_EQ(lua_tointeger(L, -1), 5);
    lua_pop(L, 1);
}

TEST(Script, PoolKeepsSmallBlocksInSizeClasses)
{
    script_guard g(velk_script_create(nullptr, 0));
    void *ud = nullptr;
    lua_Alloc f = lua_getallocf(velk_script_state(g.s), &ud);
    ASSERT_EQ(ud, g.s);

    std::uint64_t before = velk_script_alloc_bytes();
    void *p = f(ud, nullptr, LUA_TTABLE, 40);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(velk_script_alloc_bytes(), before + 40);
    // Within the class (33..48 bytes) a block stays where it is.
    EXPECT_EQ(f(ud, p, 40, 33), p);
    EXPECT_EQ(f(ud, p, 33, 48), p);
    EXPECT_EQ(velk_script_alloc_bytes(), before + 40 + 15);

    // 600 bytes come from the system; shrunk to 100 they move into a pooled
    // block with their first 100 bytes.
    unsigned char *big = static_cast<unsigned char *>(f(ud, nullptr, 0, 600));
    ASSERT_NE(big, nullptr);
    for (int i = 0; i < 600; i++)
        big[i] = static_cast<unsigned char>(i * 7);
    unsigned char *small = static_cast<unsigned char *>(f(ud, big, 600, 100));
    ASSERT_NE(small, nullptr);
    EXPECT_NE(small, big);
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(small[i], static_cast<unsigned char>(i * 7)) << i;

    // A freed block is the next one of its class.
    EXPECT_EQ(f(ud, small, 100, 0), nullptr);
    EXPECT_EQ(f(ud, nullptr, 0, 97), small);
    f(ud, small, 97, 0);
    f(ud, p, 48, 0);

    // Frees and collections never lower the counter.
    std::uint64_t mid = velk_script_alloc_bytes();
    EXPECT_EQ(velk_script_run_string(g.s, "local t = {} for i = 1, 1000 do t[i] = {i} end t = nil collectgarbage()", nullptr), 1);
    EXPECT_GT(velk_script_alloc_bytes(), mid);

    // Many blocks of the largest class chain several 64 KiB blocks; the
    // record frees them all (the leak checker watches).
    std::vector<void *> blocks;
    for (int i = 0; i < 400; i++)
        blocks.push_back(f(ud, nullptr, 0, 512));
    for (void *b : blocks)
        ASSERT_NE(b, nullptr);
    EXPECT_NE(*static_cast<void **>(g.s->blocks), nullptr);
    for (void *b : blocks)
        f(ud, b, 512, 0);
}
