// Helpers of the sound tests: sample buffers allocated as the engine's own,
// so that whoever takes them frees them with velk_free.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "util/mem.h"

inline std::int16_t *pcm_of(std::initializer_list<int> values)
{
    auto *p = static_cast<std::int16_t *>(velk_alloc(values.size() * 2));
    std::size_t i = 0;
    for (int v : values)
        p[i++] = static_cast<std::int16_t>(v);
    return p;
}
