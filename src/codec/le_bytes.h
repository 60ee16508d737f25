// Little-endian integers in byte buffers, as the codecs' stream formats, the
// zip and pack formats and the console's sector headers store them.
#pragma once

#include <cstdint>

inline std::uint32_t velk_le16(const unsigned char *p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}

inline std::uint32_t velk_le32(const unsigned char *p)
{
    return velk_le16(p) | velk_le16(p + 2) << 16;
}

inline std::uint64_t velk_le64(const unsigned char *p)
{
    return static_cast<std::uint64_t>(velk_le32(p)) | static_cast<std::uint64_t>(velk_le32(p + 4)) << 32;
}

inline void velk_put_le16(unsigned char *p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline void velk_put_le32(unsigned char *p, std::uint32_t v)
{
    velk_put_le16(p, v & 0xffff);
    velk_put_le16(p + 2, v >> 16);
}

inline void velk_put_le64(unsigned char *p, std::uint64_t v)
{
    velk_put_le32(p, static_cast<std::uint32_t>(v));
    velk_put_le32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
