// The engine shell: the start-up on the sample disc to the first presented
// frame against the floor of opening its asset store, and the main loop's own
// cost a frame against the bare clear-and-end of the renderer it drives.
#include "bench.h"
#include "engine_child.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "app/options/display_choices.h"
#include "app/options/settings.h"
#include "extract/assets.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "util/log.h"

VELK_BENCH(engine_startup)
{
    char dir[] = "/tmp/velk-bench-engine-XXXXXX";
    if (!mkdtemp(dir)) {
        velk_bench_report("engine: no temporary folder", 0, 1, "");
        return;
    }
    // With a display the frame is presented in a window, else headless.
    std::vector<std::string> args = {"--frames", "1"};
    if (!getenv("DISPLAY"))
        args.insert(args.begin(), "--headless");
    int ok = 1;
    const double ours =
        velk_bench_seconds(3, [&] { ok &= velk_bench_in_child([&] { return velk_bench_engine_run(dir, args); }); });
    const double floor = velk_bench_seconds(3, [&] {
        velk_bench_in_child([] {
            velk_assets *store = velk_assets_open(VELK_BENCH_TREE);
            velk_assets_close(store);
            return store ? 0 : 1;
        });
    });
    std::system((std::string("rm -rf '") + dir + "'").c_str());
    if (!ok) {
        velk_bench_report("engine: the start-up failed", 0, 1, "");
        return;
    }
    velk_bench_report(getenv("DISPLAY") ? "engine start-up to the first presented frame vs opening the store"
                                        : "engine start-up to the first frame (headless) vs opening the store",
                      ours * 1e3, floor * 1e3, "ms");
}

VELK_BENCH(engine_loop)
{
    char dir[] = "/tmp/velk-bench-engine-XXXXXX";
    if (!mkdtemp(dir)) {
        velk_bench_report("engine: no temporary folder", 0, 1, "");
        return;
    }
    const int frames = 2000;
    int ok = 1;
    const double one = velk_bench_seconds(3, [&] {
        ok &= velk_bench_in_child([&] { return velk_bench_engine_run(dir, {"--headless", "--frames", "1"}); });
    });
    const double many = velk_bench_seconds(3, [&] {
        ok &= velk_bench_in_child(
            [&] { return velk_bench_engine_run(dir, {"--headless", "--frames", std::to_string(frames + 1)}); });
    });
    std::system((std::string("rm -rf '") + dir + "'").c_str());
    if (!ok) {
        velk_bench_report("engine: the headless run failed", 0, 1, "");
        return;
    }
    // The renderer's own clear and end at the settings' first resolution,
    // the part of a frame the loop does not add.
    velk_settings *s = velk_settings_create();
    velk_settings_set_device(s, velk_platform_mobile(), 0);
    int w = 0, h = 0;
    velk_settings_resolution(s, &w, &h);
    velk_settings_destroy(s);
    velk_gfx *gfx = velk_gfx_create(w, h);
    const double bare = velk_bench_seconds(3, [&] {
        for (int i = 0; i < frames; i++) {
            velk_gfx_begin(gfx, 0);
            velk_gfx_end(gfx);
        }
    });
    velk_gfx_destroy(gfx);
    const double per_frame = (many - one) / frames;
    velk_bench_report("engine loop a headless frame vs the renderer's clear and end", per_frame * 1e6,
                      bare / frames * 1e6, "us");
}

// A whole battle frame of a direct battle on the sample disc that plays
// itself (input, the ticks due, posing, emission, the software rasteriser
// and the frame's end), headless at the settings' picture, against the 20 ms
// of a PAL frame.
VELK_BENCH(engine_battle_frame)
{
    char dir[] = "/tmp/velk-bench-engine-XXXXXX";
    if (!mkdtemp(dir)) {
        velk_bench_report("engine: no temporary folder", 0, 1, "");
        return;
    }
    const int frames = 500;
    auto run = [&](int n) {
        return velk_bench_in_child([&] {
            return velk_bench_engine_run(dir,
                                         {"--headless", "--battle", "--autoplay", "--frames", std::to_string(n)});
        });
    };
    int ok = 1;
    const double few = velk_bench_seconds(3, [&] { ok &= run(20); });
    const double many = velk_bench_seconds(3, [&] { ok &= run(20 + frames); });
    std::system((std::string("rm -rf '") + dir + "'").c_str());
    if (!ok) {
        velk_bench_report("engine: the battle run failed", 0, 1, "");
        return;
    }
    velk_bench_report("engine battle frame (headless, software) vs a PAL frame", (many - few) / frames * 1e3, 20.0,
                      "ms");
}
