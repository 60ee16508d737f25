// FNV-1a hashes: the 32-bit continuation used for record fingerprints and the
// 64-bit step shared by the text sink and the slow-disc simulation.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint32_t VELK_FNV32_BASIS = 0x811c9dc5u;
constexpr std::uint64_t VELK_FNV64_BASIS = 0xcbf29ce484222325ull;
constexpr std::uint64_t VELK_FNV64_PRIME = 0x100000001b3ull;

// Continues a 32-bit FNV-1a hash over len bytes; null data returns hash.
std::uint32_t velk_fnv(std::uint32_t hash, const void *data, std::size_t len);

// Continues a 64-bit FNV-1a hash over len bytes.
inline std::uint64_t velk_fnv64(std::uint64_t hash, const void *data, std::size_t len)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    for (std::size_t i = 0; i < len; i++) {
        hash ^= p[i];
        hash *= VELK_FNV64_PRIME;
    }
    return hash;
}
