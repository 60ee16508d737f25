// A round on the sample disc with a mod written to misbehave (the mods of
// tests/fixtures/hostile_mods, one at a time) against the same round
// without it: the game keeps its pace when it switches the mod off or caps
// what it asks for. A headless round runs as fast as it can, so its work is
// its pace: both sides are timed by the processor time of the round's
// process, which a busy machine does not stretch as it does the wall clock.
#include "bench.h"
#include "engine_child.h"

#include <cstdlib>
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
    const double plain = velk_bench_children_cpu_seconds(2, [&] { ok &= round_with(home, ""); });
    static const char *const MODS[] = {"frame_hog",       "before_lights_hog", "after_lights_hog", "alternate_hog",
                                       "near_budget_hog", "draw_flood",        "effect_hog"};
    for (const char *mod : MODS) {
        // The mod alone in a mods folder of its own.
        const std::string mods = home + "/mods-" + mod;
        const std::string copy = "mkdir -p '" + mods + "' && cp -r '" + FIXTURES + "/" + mod + "' '" + mods + "/'";
        if (std::system(copy.c_str()) != 0) {
            velk_bench_report("hostile mods: the fixtures cannot be copied", 0, 1, "");
            break;
        }
        int ran = 1;
        const double with = velk_bench_children_cpu_seconds(2, [&] { ran &= round_with(home, mods); });
        const std::string figure = std::string("a round with ") + mod + (ran ? "" : " (FAILED)") + " vs without";
        velk_bench_report(figure.c_str(), with, plain, "s");
    }
    std::system((std::string("rm -rf '") + dir + "'").c_str());
    if (!ok)
        velk_bench_report("hostile mods: the plain round failed", 0, 1, "");
}
