// Running oracle commands for tests.
#include "support/run.h"

#include <sys/wait.h>

#include <cstdio>

std::string velk_test_run(const std::string &cmd, int *status)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) {
        if (status)
            *status = -1;
        return out;
    }
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0)
        out.append(chunk, n);
    int st = pclose(p);
    if (status)
        *status = st == -1 || !WIFEXITED(st) ? -1 : WEXITSTATUS(st);
    return out;
}
