// The benchmark program: runs every registered case, or those whose names
// contain one of the arguments, once on every kernel path the processor runs
// (best first), or only on the path $VELK_SIMD names. Each figure carries
// the path it was measured on; the processor's name heads the output.
#include "bench.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "util/simd.h"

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
    printf("%-40s ours %12.3f %s  baseline %12.3f %s  ratio %.3f  [%s]\n", figure, ours, unit, baseline, unit, ratio,
           velk_simd_name(velk_simd_path()));
    fflush(stdout);
}

int main(int argc, char **argv)
{
    std::vector<int> paths;
    const char *asked = getenv("VELK_SIMD");
    if (asked && *asked)
        paths.push_back(velk_simd_path());
    else
        for (int p = velk_simd_best(); p >= VELK_SIMD_SCALAR; p--)
            paths.push_back(p);
    printf("processor: %s; paths:", velk_simd_processor());
    for (int p : paths)
        printf(" %s", velk_simd_name(p));
    printf("\n");
    int ran = 0;
    for (const velk_bench_case &c : cases()) {
        bool wanted = argc < 2;
        for (int i = 1; i < argc; i++)
            if (strstr(c.name, argv[i]))
                wanted = true;
        if (!wanted)
            continue;
        for (int p : paths) {
            // Child processes a case starts take the same path.
            velk_simd_force(p);
            setenv("VELK_SIMD", velk_simd_name(p), 1);
            printf("== %s [%s]\n", c.name, velk_simd_name(p));
            c.run();
        }
        ran++;
    }
    if (ran == 0)
        printf("no benchmark matched\n");
    return 0;
}
