// The benchmark program: runs every registered case, or those whose names
// contain one of the arguments.
#include "bench.h"

#include <cstdio>
#include <cstring>
#include <vector>

static std::vector<velk_bench_case> &cases()
{
    static std::vector<velk_bench_case> all;
    return all;
}

int velk_bench_register(const char *name, void (*run)())
{
    cases().push_back({name, run});
    return 0;
}

void velk_bench_report(const char *figure, double ours, double baseline, const char *unit)
{
    double ratio = baseline != 0 ? ours / baseline : 0;
    printf("%-40s ours %12.3f %s  baseline %12.3f %s  ratio %.3f\n", figure, ours, unit, baseline, unit, ratio);
    fflush(stdout);
}

int main(int argc, char **argv)
{
    int ran = 0;
    for (const velk_bench_case &c : cases()) {
        bool wanted = argc < 2;
        for (int i = 1; i < argc; i++)
            if (strstr(c.name, argv[i]))
                wanted = true;
        if (!wanted)
            continue;
        printf("== %s\n", c.name);
        c.run();
        ran++;
    }
    if (ran == 0)
        printf("no benchmark matched\n");
    return 0;
}
