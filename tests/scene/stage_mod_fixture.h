// A loaded round on the sample disc whose stage takes its behaviours from a
// test mod, with Lua helpers over the content runtime, for the stage
// behaviour and stage API tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <lua.hpp>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "extract/mods.h"
#include "game/content.h"
#include "round/round_rig.h"
#include "round/stage_fx.h"
#include "scene/stage_scripts.h"
#include "script/content_load.h"
#include "script/host.h"
#include "script/script.h"
#include "support/temp_dir.h"
#include "util/dirs.h"
#include "util/log.h"

struct StageModRound : testing::Test {
    velk_temp_dir dir;
    std::uint32_t mark = 0;
    std::unique_ptr<round_rig> r;
    lua_State *L = nullptr;

    // The mod's files (path in the mod, text); the round is loaded over them.
    void start(const std::vector<std::pair<std::string, std::string>> &files)
    {
        write("mod.vdat", "[mod]\nname = stagetest\n");
        // The mod's modules run with globals of the mod's own: the helpers
        // run their chunks there too, where the behaviours read and write.
        write("stagetest_env.lua", "return _ENV\n");
        for (const auto &f : files)
            write(f.first, f.second);
        setenv("VELK_MODS", dir.file("mods").c_str(), 1);
        velk_modfiles_reset();
        sample_battle::reset_statics();
        velk_assets *disc = velk_assets_open(VELK_SAMPLEDISC_DIR "/rivombalatero-sample");
        ASSERT_NE(disc, nullptr);
        const std::string engine = std::string(velk_exe_dir("")) + "../scripts";
        const int loaded = velk_content_ensure(disc, engine.c_str(), dir.file("content").c_str());
        velk_assets_close(disc);
        unsetenv("VELK_MODS");
        velk_modfiles_reset();
        ASSERT_EQ(loaded, 1);
        L = velk_host_state();
        mark = velk_log_count();
        r = std::make_unique<round_rig>();
        ASSERT_TRUE(r->versus(0, 1, 0, 0, 0));
        ASSERT_EQ(r->load(), 1) << r->setup->error;
    }
    void TearDown() override
    {
        r.reset();
        velk_stage_scripts_init(nullptr, nullptr);
    }

    void write(const std::string &path, const std::string &text)
    {
        velk_write_file(dir.file("mods/stagetest/" + path).c_str(), text.data(), text.size(), 1);
    }
    // Loads `code` as a chunk that runs in the test mod's globals.
    int load_in_mod(const std::string &code)
    {
        if (luaL_loadstring(L, code.c_str()) != LUA_OK)
            return LUA_ERRSYNTAX;
        if (!velk_script_require(velk_content_runtime(), "stagetest_env")) {
            lua_pop(L, 1);
            lua_pushliteral(L, "no test mod globals");
            return LUA_ERRRUN;
        }
        lua_setupvalue(L, -2, 1);
        return LUA_OK;
    }
    int run_in_mod(const std::string &code, int results)
    {
        const int rc = load_in_mod(code);
        return rc == LUA_OK ? lua_pcall(L, 0, results, 0) : rc;
    }
    std::string lua_string(const char *expr)
    {
        const std::string code = std::string("return ") + expr;
        EXPECT_EQ(run_in_mod(code, 1), LUA_OK) << lua_tostring(L, -1);
        const char *s = lua_tostring(L, -1);
        std::string v = s ? s : "nil";
        lua_settop(L, 0);
        return v;
    }
    void lua(const std::string &code)
    {
        ASSERT_EQ(run_in_mod(code, 0), LUA_OK) << lua_tostring(L, -1);
        lua_settop(L, 0);
    }
    void tick(std::uint32_t t)
    {
        r->b->clock.tick = t;
        velk_stage_behaviours_tick(r->setup, r->b.get(), r->gfx, 0);
    }
};
