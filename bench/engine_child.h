// The whole engine run by a benchmark: in a child process of its own (the
// engine's run is process-wide), on the sample disc, in a home of its own,
// quietly.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/engine/engine.h"

inline const char VELK_BENCH_TREE[] = VELK_SAMPLEDISC_DIR "/rivombalatero-sample";

// Runs fn in a child process; 1 when the child ended with status 0.
template <typename F> int velk_bench_in_child(F fn)
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0)
        _exit(fn());
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The engine on the sample disc with `args`, its folders under `home`, its
// output thrown away; the engine's status (call it in the child).
inline int velk_bench_engine_run(const std::string &home, std::vector<std::string> args)
{
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
    setenv("VELK_SCRIPTS", (home + "/content").c_str(), 1);
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
        return 1;
    args.insert(args.begin(), "rivombalatero");
    args.push_back(VELK_BENCH_TREE);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return velk_engine_main(static_cast<int>(args.size()), argv.data());
}
