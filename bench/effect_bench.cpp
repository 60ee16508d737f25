// Scripted attack effects: a beat-squash frame through the effect layer (ctx
// table, per-call records, API calls) and its ring drawn, against the frame
// budget; a hook call against a bare lua_pcall; a velk.math call against the
// same work in plain Lua.
#include "bench.h"

#include <cstdio>
#include <cstdlib>
#include <lua.hpp>
#include <string>

#include "game/attack.h"
#include "game/content.h"
#include "scene/effect.h"
#include "script/script.h"
#include "util/dirs.h"

namespace {

const char API_LOOP[] = "local s = velk.math.sin for i = 1, 200000 do local v = s(i) end";
const char PLAIN_LOOP[] = "local f = function(a) return a & 1023 end for i = 1, 200000 do local v = f(i) end";
const char EMPTY_MODULE[] = "local M = {} function M.frame(self, ctx, n) end return M\n";

// A body whose every node point is the same spot in front of the camera.
int fixed_point(void *, int, const std::int16_t *, std::int32_t world[3])
{
    world[0] = 100;
    world[1] = 50;
    world[2] = 2000;
    return 1;
}

int flat_project(void *, const std::int32_t p[3], std::int32_t *x, std::int32_t *y, std::int32_t *otz)
{
    *x = p[0];
    *y = p[1];
    *otz = p[2] / 4;
    return *otz > 0;
}

} // namespace

VELK_BENCH(attack_effect)
{
    const std::string engine = std::string(velk_exe_dir("")) + "../scripts";
    char tmp[] = "/tmp/velk-bench-effect-XXXXXX";
    if (!mkdtemp(tmp)) {
        velk_bench_report("attack effect: no temporary folder", 0, 1, "");
        return;
    }
    const std::string empty_file = std::string(tmp) + "/bench_empty.lua";
    velk_write_file(empty_file.c_str(), EMPTY_MODULE, sizeof EMPTY_MODULE - 1, 0);
    const char *dirs[] = {engine.c_str(), tmp};
    velk_script *s = velk_script_create(dirs, 2);
    velk_content_set_runtime(s);
    static velk_attack attack;
    attack = velk_attack{};
    if (!velk_effect_make(&attack, "fx.beat_squash", "DOVA")) {
        velk_content_set_runtime(nullptr);
        velk_script_destroy(s);
        std::remove(empty_file.c_str());
        std::remove(tmp);
        return;
    }
    velk_effect_side body{}, target{};
    target.point = fixed_point;
    target.scale = 128;
    const int frames = 20000;
    const double ours = velk_bench_seconds(5, [&] {
        for (int i = 0; i < frames; i++) {
            attack.gate = (i % 8) == 0 ? 1 : 0;
            velk_effect_frame(&attack, 2, nullptr, 0, &body, &target);
        }
    });
    // A posing step runs every two ticks of a 60 Hz frame.
    velk_bench_report("beat squash step vs the frame budget", ours / frames * 1e6, 1e6 / 30.0, "us");

    // Its ring at the first squash, drawn every frame without Lua: the body
    // launched (its flag), thrown on the next beat, squashed on the one after.
    body.flags = 8;
    attack.gate = 0;
    velk_effect_frame(&attack, 2, nullptr, 0, &body, &target);
    attack.gate = 1;
    velk_effect_frame(&attack, 2, nullptr, 0, &body, &target);
    velk_effect_frame(&attack, 2, nullptr, 0, &body, &target);
    body.flags = 0;
    static velk_attack_quad quads[VELK_ATTACK_QUADS];
    int drawn = 0;
    const double draw = velk_bench_seconds(5, [&] {
        for (int i = 0; i < frames; i++)
            drawn = velk_effect_draw(&attack, flat_project, flat_project, nullptr, quads, VELK_ATTACK_QUADS);
    });
    if (drawn != 16)
        velk_bench_report("attack effect: the ring did not draw", drawn, 16, "quads");
    velk_bench_report("beat squash ring drawn vs the frame budget", draw / frames * 1e6, 1e6 / 60.0, "us");

    // An empty frame hook through the effect layer against a bare lua_pcall
    // of the same function: what the ctx table and the per-call block cost.
    static velk_attack empty;
    empty = velk_attack{};
    if (velk_effect_make(&empty, "bench_empty", nullptr)) {
        lua_State *H = velk_script_state(s);
        const double hook = velk_bench_seconds(5, [&] {
            for (int i = 0; i < frames; i++)
                velk_effect_frame(&empty, 2, nullptr, 0, &body, &target);
        });
        luaL_dostring(H, EMPTY_MODULE);
        lua_getfield(H, -1, "frame");
        const int fn = lua_gettop(H);
        const double bare = velk_bench_seconds(5, [&] {
            for (int i = 0; i < frames; i++) {
                lua_pushvalue(H, fn);
                lua_pcall(H, 0, 0, 0);
            }
        });
        lua_settop(H, 0);
        velk_bench_report("empty effect hook call vs a bare lua_pcall", hook / frames * 1e9, bare / frames * 1e9, "ns");
        velk_effect_free(&empty);
    }

    lua_State *L = velk_script_state(s);
    const double api = velk_bench_seconds(5, [&] { luaL_dostring(L, API_LOOP); });
    const double plain = velk_bench_seconds(5, [&] { luaL_dostring(L, PLAIN_LOOP); });
    velk_bench_report("velk.math.sin call", api / 200000 * 1e9, plain / 200000 * 1e9, "ns");
    velk_effect_free(&attack);
    velk_content_set_runtime(nullptr);
    velk_script_destroy(s);
    std::remove(empty_file.c_str());
    std::remove(tmp);
}
