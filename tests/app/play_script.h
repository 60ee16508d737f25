// Whole runs on the sample disc under an automation script: the run, and the
// script helper that waits for a screen.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/engine_run.h"
#include "support/temp_dir.h"
#include "util/dirs.h"

// Writes the script and runs the engine on the sample disc under it,
// headless or in a window; the status, the standard output and the log.
inline int run_script(const velk_temp_dir &home, const std::string &script, std::vector<std::string> extra,
                      std::string *out, std::string *log, bool headless = true)
{
    const std::string path = home.path + "/script.lua";
    if (!velk_write_file(path.c_str(), script.data(), script.size(), 1))
        return -1;
    const std::string tree = std::string(VELK_SAMPLEDISC_DIR) + "/rivombalatero-sample";
    std::vector<std::string> args = {"--auto", path};
    if (headless)
        args.insert(args.begin(), "--headless");
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(tree);
    testing::internal::CaptureStdout();
    const int status = run_engine(home.path, args, log);
    *out = testing::internal::GetCapturedStdout();
    return status;
}

inline const char *const SCREENS = R"(
local function reach(name, limit, button)
  for i = 1, limit do
    if state().screen == name then return end
    if button and i % 8 == 0 then press(button) end
    wait()
  end
  expect(false, 'the screen ' .. name .. ' shows (at ' .. tostring(state().screen) .. ')')
  quit()
end
)";

