// Helpers of the UI tests: a case run in its own process (the layout and text
// caches are process-wide), small data trees, and counting log lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>

#include "util/dirs.h"
#include "util/log.h"

// Runs fn in a child process; the case passes when fn's checks all passed.
template <typename F> void ui_in_child(F fn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            fn();
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

// Writes text to root/relative, making the folders.
inline void ui_write(const std::string &root, const std::string &relative, const std::string &text)
{
    std::string path = root + "/" + relative;
    ASSERT_TRUE(velk_write_file(path.c_str(), text.data(), text.size(), 1)) << path;
}

// Log lines since `mark` (a velk_log_count) that contain `part`.
inline int ui_log_lines(std::uint32_t mark, const char *part)
{
    int n = 0;
    char line[VELK_LOG_LINE_SIZE];
    for (std::uint32_t i = mark; i < velk_log_count(); i++) {
        int level = 0;
        if (velk_log_get(i, line, sizeof line, &level) && strstr(line, part))
            n++;
    }
    return n;
}
