// The kernels' path: what the processor runs, held lower by $VELK_SIMD or by
// a forced path, never raised above what the processor has.
#include "util/simd.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/env_scope.h"

TEST(SimdPath, NamesAndParsingRoundTrip)
{
    for (int p = VELK_SIMD_SCALAR; p < VELK_SIMD_PATHS; p++)
        EXPECT_EQ(velk_simd_parse(velk_simd_name(p)), p);
    EXPECT_EQ(velk_simd_parse("AVX2"), -1);
    EXPECT_EQ(velk_simd_parse(""), -1);
    EXPECT_EQ(velk_simd_parse(nullptr), -1);
    EXPECT_EQ(velk_simd_name(VELK_SIMD_PATHS), nullptr);
    EXPECT_EQ(velk_simd_name(-1), nullptr);
    EXPECT_GT(strlen(velk_simd_processor()), 0u);
}

TEST(SimdPath, EnvironmentHoldsThePathLowerNeverHigher)
{
    const int best = velk_simd_best();
    struct env_case {
        const char *value;
        int want;
    };
    const env_case cases[] = {
        {nullptr, best},          {"", best},
        {"scalar", VELK_SIMD_SCALAR},
        {"sse", best < VELK_SIMD_SSE ? best : VELK_SIMD_SSE},
        {"avx2", best < VELK_SIMD_AVX2 ? best : VELK_SIMD_AVX2},
        {"avx512", best},         {"turbo", best},
    };
    for (const env_case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        env_scope env("VELK_SIMD", c.value);
        velk_simd_reset();
        EXPECT_EQ(velk_simd_path(), c.want);
    }
    velk_simd_reset();
    EXPECT_EQ(velk_simd_path(), best);
}

TEST(SimdPath, ForcingClampsToTheProcessor)
{
    const int best = velk_simd_best();
    EXPECT_EQ(velk_simd_force(VELK_SIMD_SCALAR), VELK_SIMD_SCALAR);
    EXPECT_EQ(velk_simd_path(), VELK_SIMD_SCALAR);
    EXPECT_EQ(velk_simd_force(VELK_SIMD_AVX512), best);
    EXPECT_EQ(velk_simd_force(99), best);
    EXPECT_EQ(velk_simd_force(-1), best);
    EXPECT_EQ(velk_simd_path(), best);
    velk_simd_reset();
}
