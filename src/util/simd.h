// The instruction-set path the program's kernels take (checksums, inflate,
// PNG filters, JPEG reconstruction, FLAC, the software rasteriser). The
// processor is asked once; $VELK_SIMD ("scalar", "sse", "avx2" or "avx512")
// holds every kernel to that path or a lower one, so that one machine can
// run, test and time each of them.
#pragma once

enum velk_simd_path {
    VELK_SIMD_SCALAR = 0, // plain C++, any processor
    VELK_SIMD_SSE = 1,    // SSSE3, SSE4.1 and 128-bit carry-less multiplies
    VELK_SIMD_AVX2 = 2,   // and AVX2, FMA, BMI1, BMI2
    VELK_SIMD_AVX512 = 3, // and AVX-512 F/BW/VL/VBMI with carry-less multiplies on its registers
    VELK_SIMD_PATHS = 4,
};

// The highest path this processor runs.
int velk_simd_best(void);

// The path in use: the best one, or the lower one $VELK_SIMD names (read on
// the first call), or the one velk_simd_force set last.
int velk_simd_path(void);

// Uses `path`, or the best one when the processor lacks it; returns the path
// now in use. For tests and benchmarks that compare or time every path.
int velk_simd_force(int path);

// Forgets the path forced or read: the next velk_simd_path reads $VELK_SIMD
// again.
void velk_simd_reset(void);

// "scalar", "sse", "avx2", "avx512"; null for any other number.
const char *velk_simd_name(int path);

// The path a name stands for, or -1.
int velk_simd_parse(const char *name);

// The processor's own name (its brand string), or "unknown processor".
const char *velk_simd_processor(void);
