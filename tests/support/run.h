// Running an outside tool (an oracle) from a test and taking its output.
#pragma once

#include <string>

// The whole standard output of a shell command. `status`, when given,
// receives the command's exit status (-1 when it could not be run).
std::string velk_test_run(const std::string &cmd, int *status = nullptr);
