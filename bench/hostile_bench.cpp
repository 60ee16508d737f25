// A round on the sample disc with a mod written to misbehave (the mods of
// tests/fixtures/hostile_mods, one at a time) against the same round
// without it: the game keeps its pace when it switches the mod off or caps
// what it asks for.
#include "bench.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/engine/engine.h"

namespace {

const char TREE[] = VELK_SAMPLEDISC_DIR "/rivombalatero-sample";
const char FIXTURES[] = VELK_SOURCE_DIR "/tests/fixtures/hostile_mods";

// One whole round, headless, in a child process with `mods` as its mods
// folder (none when empty); 1 when it ended with status 0.
int round_with(const std::string &home, const std::string &mods)
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
        setenv("VELK_SCRIPTS", (home + "/content").c_str(), 1);
        setenv("VELK_MODS", mods.empty() ? (home + "/no-mods").c_str() : mods.c_str(), 1);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
            _exit(1);
        std::vector<std::string> args = {"rivombalatero", "--headless", "--battle", "--single", "--frames", "3000",
                                         TREE};
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        _exit(velk_engine_main(static_cast<int>(args.size()), argv.data()));
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    const double plain = velk_bench_seconds(2, [&] { ok &= round_with(home, ""); });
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
        const double with = velk_bench_seconds(1, [&] { ran = round_with(home, mods); });
        const std::string figure = std::string("a round with ") + mod + (ran ? "" : " (FAILED)") + " vs without";
        velk_bench_report(figure.c_str(), with, plain, "s");
    }
    std::system((std::string("rm -rf '") + dir + "'").c_str());
    if (!ok)
        velk_bench_report("hostile mods: the plain round failed", 0, 1, "");
}
