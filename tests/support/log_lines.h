// Reading back what the program logged during a test: the lines committed
// since a mark taken with velk_log_count().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The log lines committed since `mark`.
std::vector<std::string> velk_test_log_since(std::uint32_t mark);

// How many of those lines contain `text`.
int velk_test_logged(std::uint32_t mark, const std::string &text);
