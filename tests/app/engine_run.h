// The whole engine run in a test's (child) process: its folders and content
// tables under a home of the test's, and the run's log read back.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "app/engine.h"
#include "platform/platform.h"
#include "support/libraries.h"
#include "support/temp_dir.h"
#include "util/log.h"

inline std::string sample_cue()
{
    return std::string(VELK_SAMPLEDISC_DIR) + "/rivombalatero-sample.cue";
}

// Runs the whole engine in this (child) process with a fresh log, its
// folders and content tables under `home`; the exit status, and the run's
// log in *log.
inline int run_engine(const std::string &home, std::vector<std::string> args, std::string *log)
{
    velk_test_set_home(home, true);
    // The content tables in the home too, never beside the build's sample disc.
    setenv("VELK_SCRIPTS", (home + "/content").c_str(), 1);
    args.insert(args.begin(), "rivombalatero");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int status = velk_engine_main(static_cast<int>(args.size()), argv.data());
    velk_log_to_file(nullptr);
    *log = velk_test_read(home + "/state/rivombalatero/last_run.log");
    return status;
}

// Opens and closes a window once with the video drivers kept loaded, so that
// the leak checker can name what they keep after the engine closes its own.
inline bool pin_video_libraries()
{
    velk_platform probe{};
    if (!velk_platform_open(&probe, "probe", 64, 64))
        return false;
    velk_test_pin_libraries();
    velk_platform_close(&probe);
    return true;
}
