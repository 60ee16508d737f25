// Helpers of the script tests: module files in temporary folders, the log
// lines written since a mark, and Lua values read back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <lua.hpp>
#include <string>
#include <vector>

#include "util/dirs.h"
#include "util/log.h"

inline void write_text(const std::string &path, const std::string &text)
{
    ASSERT_EQ(velk_write_file(path.c_str(), text.data(), text.size(), 1), 1) << path;
}

// The log lines committed since `mark` (a velk_log_count value).
inline std::vector<std::string> log_since(std::uint32_t mark)
{
    std::vector<std::string> lines;
    for (std::uint32_t i = mark; i < velk_log_count(); i++) {
        char buf[VELK_LOG_LINE_SIZE];
        int level = 0;
        if (velk_log_get(i, buf, sizeof buf, &level))
            lines.push_back(buf);
    }
    return lines;
}

inline bool logged(std::uint32_t mark, const std::string &text)
{
    for (const std::string &l : log_since(mark))
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}
