// Runs a check once on every kernel path this processor runs (best first),
// then puts back the path that was in use: the paths must agree byte for byte.
#pragma once

#include <gtest/gtest.h>

#include "util/simd.h"

template <typename F> void for_each_simd_path(F &&check)
{
    const int was = velk_simd_path();
    for (int p = velk_simd_best(); p >= VELK_SIMD_SCALAR; p--) {
        ASSERT_EQ(velk_simd_force(p), p);
        SCOPED_TRACE(velk_simd_name(p));
        check(p);
    }
    velk_simd_force(was);
}
