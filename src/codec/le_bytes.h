// Integers in byte buffers: little-endian as the console's streams, the zip and
// pack formats store them, big-endian as PNG, JPEG, zlib and FLAC headers do.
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

inline std::int16_t velk_le16_signed(const unsigned char *p)
{
    return static_cast<std::int16_t>(velk_le16(p));
}

// Whether n bytes lie at `at` inside a buffer of `len` bytes (subtraction
// form, so that no sum can wrap).
inline bool velk_fits(std::uint64_t len, std::uint64_t at, std::uint64_t n)
{
    return at <= len && n <= len - at;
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

inline std::uint32_t velk_be16(const unsigned char *p)
{
    return static_cast<std::uint32_t>(p[0]) << 8 | p[1];
}

inline std::uint32_t velk_be32(const unsigned char *p)
{
    return velk_be16(p) << 16 | velk_be16(p + 2);
}

inline void velk_put_be32(unsigned char *p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
