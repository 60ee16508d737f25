// Growable byte buffers of the sample disc's writers, with the little- and
// big-endian puts that the console's file formats and ISO 9660 use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using sd_bytes = std::vector<std::uint8_t>;

inline void sd_put8(sd_bytes &b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
}

inline void sd_put16(sd_bytes &b, std::uint32_t v)
{
    sd_put8(b, v);
    sd_put8(b, v >> 8);
}

inline void sd_put32(sd_bytes &b, std::uint32_t v)
{
    sd_put16(b, v & 0xFFFF);
    sd_put16(b, v >> 16);
}

inline void sd_put16be(sd_bytes &b, std::uint32_t v)
{
    sd_put8(b, v >> 8);
    sd_put8(b, v);
}

inline void sd_put32be(sd_bytes &b, std::uint32_t v)
{
    sd_put16be(b, v >> 16);
    sd_put16be(b, v & 0xFFFF);
}

inline void sd_put_bytes(sd_bytes &b, const void *data, std::size_t n)
{
    const std::size_t at = b.size();
    b.resize(at + n);
    if (n)
        std::memcpy(b.data() + at, data, n);
}

inline void sd_append(sd_bytes &b, const sd_bytes &more)
{
    b.insert(b.end(), more.begin(), more.end());
}

// Zero bytes until the size is a multiple of n.
inline void sd_align(sd_bytes &b, std::size_t n)
{
    while (b.size() % n)
        b.push_back(0);
}

inline void sd_set16(sd_bytes &b, std::size_t at, std::uint32_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void sd_set32(sd_bytes &b, std::size_t at, std::uint32_t v)
{
    sd_set16(b, at, v & 0xFFFF);
    sd_set16(b, at + 2, v >> 16);
}

inline std::uint32_t sd_get16(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}

inline std::uint32_t sd_get32(const std::uint8_t *p)
{
    return sd_get16(p) | sd_get16(p + 2) << 16;
}
