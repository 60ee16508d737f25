// The kernels' path: asked of the processor once, held lower by $VELK_SIMD or
// by velk_simd_force. Kernels read it on every call, so a forced path takes
// effect at once on every thread.
#include "util/simd.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "util/log.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#define SIMD_X86 1
#endif

namespace {

const char *const NAMES[VELK_SIMD_PATHS] = {"scalar", "sse", "avx2", "avx512"};

int ask_processor()
{
#ifdef SIMD_X86
    __builtin_cpu_init();
    if (!(__builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("pclmul")))
        return VELK_SIMD_SCALAR;
    if (!(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") &&
          __builtin_cpu_supports("bmi2")))
        return VELK_SIMD_SSE;
    if (!(__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
          __builtin_cpu_supports("vpclmulqdq")))
        return VELK_SIMD_AVX2;
    return VELK_SIMD_AVX512;
#else
    return VELK_SIMD_SCALAR;
#endif
}

std::atomic<int> chosen{-1};

int first_path()
{
    int best = velk_simd_best();
    const char *want = getenv("VELK_SIMD");
    if (!want || !*want)
        return best;
    int p = velk_simd_parse(want);
    if (p < 0) {
        velk_log_at(VELK_LOG_WARN, "VELK_SIMD=%s names no path (scalar, sse, avx2, avx512); using %s\n", want,
                    NAMES[best]);
        return best;
    }
    if (p > best)
        velk_log_at(VELK_LOG_WARN, "VELK_SIMD=%s: this processor runs %s at most\n", want, NAMES[best]);
    return p < best ? p : best;
}

} // namespace

int velk_simd_best(void)
{
    static const int best = ask_processor();
    return best;
}

int velk_simd_path(void)
{
    int p = chosen.load(std::memory_order_relaxed);
    if (p >= 0)
        return p;
    const int first = first_path();
    int expected = -1;
    chosen.compare_exchange_strong(expected, first, std::memory_order_relaxed);
    return chosen.load(std::memory_order_relaxed);
}

int velk_simd_force(int path)
{
    int best = velk_simd_best();
    int p = path >= VELK_SIMD_SCALAR && path <= best ? path : best;
    chosen.store(p, std::memory_order_relaxed);
    return p;
}

const char *velk_simd_name(int path)
{
    return path >= 0 && path < VELK_SIMD_PATHS ? NAMES[path] : nullptr;
}

int velk_simd_parse(const char *name)
{
    for (int i = 0; name && i < VELK_SIMD_PATHS; i++)
        if (strcmp(name, NAMES[i]) == 0)
            return i;
    return -1;
}

const char *velk_simd_processor(void)
{
    static char brand[49];
    static const bool asked = [] {
#ifdef SIMD_X86
        unsigned int r[12] = {};
        unsigned int top = __get_cpuid_max(0x80000000u, nullptr);
        if (top >= 0x80000004u) {
            for (unsigned int i = 0; i < 3; i++)
                __get_cpuid(0x80000002u + i, &r[4 * i], &r[4 * i + 1], &r[4 * i + 2], &r[4 * i + 3]);
            memcpy(brand, r, 48);
        }
#endif
        brand[48] = 0;
        // The brand string is padded with spaces on some processors.
        char *s = brand;
        while (*s == ' ')
            s++;
        memmove(brand, s, strlen(s) + 1);
        for (std::size_t n = strlen(brand); n > 0 && brand[n - 1] == ' '; n--)
            brand[n - 1] = 0;
        if (!brand[0])
            strcpy(brand, "unknown processor");
        return true;
    }();
    (void)asked;
    return brand;
}

void velk_simd_reset(void)
{
    chosen.store(-1, std::memory_order_relaxed);
}
