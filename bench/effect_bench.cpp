// Scripted attack effects: a beat-squash frame through the effect layer (ctx
// table, per-call records, API calls) against the frame budget, and a
// velk.math call against the same work in plain Lua.
#include "bench.h"

#include <lua.hpp>
#include <string>

#include "game/attack.h"
#include "script/content.h"
#include "script/effect.h"
#include "script/script.h"
#include "util/dirs.h"

namespace {

const char API_LOOP[] = "local s = velk.math.sin for i = 1, 200000 do local v = s(i) end";
const char PLAIN_LOOP[] = "local f = function(a) return a & 1023 end for i = 1, 200000 do local v = f(i) end";

} // namespace

VELK_BENCH(attack_effect)
{
    const std::string engine = std::string(velk_exe_dir("")) + "../scripts";
    const char *dirs[] = {engine.c_str()};
    velk_script *s = velk_script_create(dirs, 1);
    velk_content_set_runtime(s);
    static velk_attack attack;
    attack = velk_attack{};
    if (!velk_effect_make(&attack, "fx.beat_squash", "DOVA")) {
        velk_content_set_runtime(nullptr);
        velk_script_destroy(s);
        return;
    }
    velk_effect_side body{}, target{};
    const int frames = 20000;
    const double ours = velk_bench_seconds(5, [&] {
        for (int i = 0; i < frames; i++) {
            attack.gate = (i % 8) == 0 ? 1 : 0;
            velk_effect_frame(&attack, 2, nullptr, 0, &body, &target);
        }
    });
    // A posing step runs every two ticks of a 60 Hz frame.
    velk_bench_report("beat squash step vs the frame budget", ours / frames * 1e6, 1e6 / 30.0, "us");

    lua_State *L = velk_script_state(s);
    const double api = velk_bench_seconds(5, [&] { luaL_dostring(L, API_LOOP); });
    const double plain = velk_bench_seconds(5, [&] { luaL_dostring(L, PLAIN_LOOP); });
    velk_bench_report("velk.math.sin call", api / 200000 * 1e9, plain / 200000 * 1e9, "ns");
    velk_effect_free(&attack);
    velk_content_set_runtime(nullptr);
    velk_script_destroy(s);
}
