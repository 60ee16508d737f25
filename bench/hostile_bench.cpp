// A round on the sample disc with a mod written to misbehave (the mods of
// tests/fixtures/hostile_mods, one at a time) against the same round with
// a mod that does nothing: the game keeps its pace when it switches the mod off or caps
// what it asks for. A headless round runs as fast as it can, so its work is
// its pace: both sides are timed by the processor time of the round's
// process, which a busy machine does not stretch as it does the wall clock.
#include "bench.h"
#include "engine_child.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char FIXTURES[] = VELK_SOURCE_DIR "/tests/fixtures/hostile_mods";

// One whole round, headless, with `mods` as its mods folder (none when
// empty); 1 when it ended with status 0.
int round_with(const std::string &home, const std::string &mods)
{
    return velk_bench_in_child([&] {
        setenv("VELK_MODS", (mods.empty() ? home + "/no-mods" : mods).c_str(), 1);
        return velk_bench_engine_run(home, {"--headless", "--battle", "--single", "--frames", "3000"});
    });
}

} // namespace

VELK_BENCH(hostile_mods)
{
    char dir[] = "/tmp/velk-bench-hostile-XXXXXX";
    if (!mkdtemp(dir)) {
        velk_bench_report("hostile mods: no temporary folder", 0, 1, "");
        return;
    }
    const std::string home = dir;
    int ok = round_with(home, ""); // the content tables, once
    // The plain round: DOVA with a mod's behaviour that does nothing, since
    // each hostile mod's behaviours take the place of the stage's own.
    const std::string quiet = home + "/mods-quiet";
    if (std::system(("mkdir -p '" + quiet + "' && cp -r '" + FIXTURES + "/quiet' '" + quiet + "/'").c_str()) != 0)
        ok = 0;
    const double plain = velk_bench_children_cpu_seconds(2, [&] { ok &= round_with(home, quiet); });
    // Each mod alone in a mods folder of its own, then sixteen copies of the
    // one that works just under its share, together.
    static const char *const MODS[] = {
        "frame_hog",  "before_lights_hog", "after_lights_hog", "alternate_hog", "near_budget_hog",
        "draw_flood", "effect_hog",        "rep_hog",          "utf8_hog",      "concat_hog",
        "compare_hog", "gc_hog",           "recursion_hog",    "poly_flood",    "scene_flood",
        "world_quad_flood", "under_share", "coroutine_hog",    "sort_hog",      "move_hog",
        "empty_rep_hog",    "length_hog",  "shift_hog",        "draw_fail",     "frame_fail",
        "tick_fail",        "camera_frame_fail", "16 x under_share",
    };
    for (const char *mod : MODS) {
        const bool many = std::strncmp(mod, "16 x ", 5) == 0;
        const std::string name = many ? mod + 5 : mod;
        const std::string mods = home + "/mods-" + (many ? "many" : mod);
        std::string copy = "mkdir -p '" + mods + "'";
        if (!many)
            copy += " && cp -r '" + std::string(FIXTURES) + "/" + name + "' '" + mods + "/'";
        for (int i = 0; many && i < 16; i++) {
            // Copy i: its own module and mod name, each a behaviour of its own.
            const std::string to = mods + "/" + name + std::to_string(i);
            copy += " && cp -r '" + std::string(FIXTURES) + "/" + name + "' '" + to + "' && mv '" + to +
                    "/hog_under_share.lua' '" + to + "/hog_under_share" + std::to_string(i) +
                    ".lua' && printf '[mod]\\nname = \"Under Share " + std::to_string(i) + "\"\\n' > '" + to +
                    "/mod.vdat' && rm -r '" + to + "/data'";
        }
        if (many) {
            // One stage file lists them all (a stage's file is taken from one mod alone).
            copy += " && mkdir -p '" + mods + "/stage/data/stages' && printf '[mod]\\nname = Stage\\norder = 10\\n' > '" +
                    mods + "/stage/mod.vdat' && : > '" + mods + "/stage/data/stages/dova.vdat'";
            for (int i = 0; i < 16; i++)
                copy += " && printf '[behaviour]\\nscript = hog_under_share" + std::to_string(i) + "\\n' >> '" + mods +
                        "/stage/data/stages/dova.vdat'";
        }
        if (std::system(copy.c_str()) != 0) {
            velk_bench_report("hostile mods: the fixtures cannot be copied", 0, 1, "");
            break;
        }
        int ran = 1;
        const double with = velk_bench_children_cpu_seconds(2, [&] { ran &= round_with(home, mods); });
        const std::string figure = std::string("a round with ") + mod + (ran ? "" : " (FAILED)") + " vs a quiet mod";
        velk_bench_report(figure.c_str(), with, plain, "s");
    }
    std::system((std::string("rm -rf '") + dir + "'").c_str());
    if (!ok)
        velk_bench_report("hostile mods: the plain round failed", 0, 1, "");
}
