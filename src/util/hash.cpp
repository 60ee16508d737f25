// The 32-bit FNV-1a continuation.
#include "util/hash.h"

// Folds each byte into the running hash, so chained calls over pieces equal one over the whole.
std::uint32_t velk_fnv(std::uint32_t hash, const void *data, std::size_t len)
{
    if (!data)
        return hash;
    const unsigned char *p = static_cast<const unsigned char *>(data);
    for (std::size_t i = 0; i < len; i++) {
        hash ^= p[i];
        hash *= 16777619u;
    }
    return hash;
}
