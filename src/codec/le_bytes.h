// Little-endian integers inside byte buffers, as the codecs' stream formats
// and the console's sector headers store them.
#pragma once

#include <cstdint>

inline std::uint32_t velk_le16(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8);
}

inline std::uint32_t velk_le32(const std::uint8_t *p)
{
    return velk_le16(p) | (velk_le16(p + 2) << 16);
}

inline void velk_put_le16(std::uint8_t *p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void velk_put_le32(std::uint8_t *p, std::uint32_t v)
{
    velk_put_le16(p, v);
    velk_put_le16(p + 2, v >> 16);
}
