// Benchmarks: each case measures the engine against a baseline on the same
// data in the same run and reports the ratio, never an absolute time.
#pragma once

#include <chrono>
#include <ctime>
#include <sys/resource.h>

struct velk_bench_case {
    const char *name;
    void (*run)();
};

// Registers a case at start-up (used through VELK_BENCH).
int velk_bench_register(const char *name, void (*run)());

#define VELK_BENCH(id)                                                                 \
    static void bench_##id();                                                          \
    [[maybe_unused]] static const int bench_reg_##id = velk_bench_register(#id, bench_##id); \
    static void bench_##id()

// Prints "name: ours X unit, baseline Y unit, ratio ours/baseline".
void velk_bench_report(const char *figure, double ours, double baseline, const char *unit);

// Seconds taken by the fastest of `repeats` runs of fn.
template <typename F> double velk_bench_seconds(int repeats, F &&fn)
{
    double best = 1e30;
    for (int i = 0; i < repeats; i++) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best)
            best = s;
    }
    return best;
}

// Processor seconds the whole process spent (every thread) in the fastest of
// `repeats` runs of fn: the honest figure for work that runs on a pool when
// its baseline runs on one thread.
template <typename F> double velk_bench_cpu_seconds(int repeats, F &&fn)
{
    auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    double best = 1e30;
    for (int i = 0; i < repeats; i++) {
        double t0 = now();
        fn();
        double s = now() - t0;
        if (s < best)
            best = s;
    }
    return best;
}

// Processor seconds (user and system) the child processes fn waited for
// spent in the fastest of `repeats` runs of fn: the work of a whole engine
// run in a child, which other programs sharing the machine do not stretch.
template <typename F> double velk_bench_children_cpu_seconds(int repeats, F &&fn)
{
    auto now = [] {
        rusage u{};
        getrusage(RUSAGE_CHILDREN, &u);
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
    };
    double best = 1e30;
    for (int i = 0; i < repeats; i++) {
        const double t0 = now();
        fn();
        const double s = now() - t0;
        if (s < best)
            best = s;
    }
    return best;
}
