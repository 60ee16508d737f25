// Building little-endian binary fixtures byte by byte.
#pragma once

#include <cstdint>
#include <vector>

inline void velk_test_le16(std::vector<std::uint8_t> &b, unsigned v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void velk_test_le32(std::vector<std::uint8_t> &b, std::uint32_t v)
{
    velk_test_le16(b, v & 0xFFFF);
    velk_test_le16(b, v >> 16);
}
