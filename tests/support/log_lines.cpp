// Reading back the log ring for tests.
#include "support/log_lines.h"

#include "util/log.h"

std::vector<std::string> velk_test_log_since(std::uint32_t mark)
{
    std::vector<std::string> out;
    for (std::uint32_t i = mark; i < velk_log_count(); i++) {
        char buf[VELK_LOG_LINE_SIZE];
        int level = 0;
        if (velk_log_get(i, buf, sizeof buf, &level))
            out.emplace_back(buf);
    }
    return out;
}

int velk_test_logged(std::uint32_t mark, const std::string &text)
{
    int n = 0;
    for (const std::string &line : velk_test_log_since(mark))
        if (line.find(text) != std::string::npos)
            n++;
    return n;
}
