// Runs a rasteriser test through both of its pixel paths: the CPU's vector
// spans (where it has them) and the plain loops every machine runs.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "gfx/gfx_soft.h"
#include "util/simd.h"

// The parameter is true for the plain loops.
class fx_raster_paths : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override { velk_simd_force(GetParam() ? VELK_SIMD_SCALAR : velk_simd_best()); }
    void TearDown() override { velk_simd_force(velk_simd_best()); }
};

inline std::string fx_path_name(const testing::TestParamInfo<bool> &info)
{
    return info.param ? "Plain" : "Vector";
}

// Instantiates suite SUITE (derived from fx_raster_paths) for both paths.
#define FX_BOTH_PATHS(SUITE) INSTANTIATE_TEST_SUITE_P(Paths, SUITE, testing::Values(false, true), fx_path_name)
