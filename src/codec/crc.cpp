// CRC-32 eight bytes a step over tables made at compile time (the same
// result as the byte-wise table, without a first-use race), and Adler-32
// with its sums reduced as late as they can be without overflowing.
#include "codec/crc.h"

#include <array>
#include <cstring>

namespace {

using crc_tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr crc_tables make_tables()
{
    crc_tables t{};
    for (std::uint32_t n = 0; n < 256; n++) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; n++)
        for (int k = 1; k < 8; k++)
            t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xff];
    return t;
}

constexpr crc_tables CRC = make_tables();

// Sums stay below 2^32 for this many bytes before they must be reduced.
constexpr std::size_t ADLER_RUN = 5552;
constexpr std::uint32_t ADLER_MOD = 65521;

} // namespace

std::uint32_t velk_crc32(std::uint32_t crc, const void *data, std::size_t len)
{
    if (!data)
        return crc;
    const unsigned char *p = static_cast<const unsigned char *>(data);
    std::uint32_t c = ~crc;
    while (len >= 8) {
        std::uint32_t lo, hi;
        memcpy(&lo, p, 4);
        memcpy(&hi, p + 4, 4);
        lo ^= c;
        c = CRC[7][lo & 0xff] ^ CRC[6][(lo >> 8) & 0xff] ^ CRC[5][(lo >> 16) & 0xff] ^ CRC[4][lo >> 24] ^
            CRC[3][hi & 0xff] ^ CRC[2][(hi >> 8) & 0xff] ^ CRC[1][(hi >> 16) & 0xff] ^ CRC[0][hi >> 24];
        p += 8;
        len -= 8;
    }
    while (len--)
        c = CRC[0][(c ^ *p++) & 0xff] ^ (c >> 8);
    return ~c;
}

std::uint32_t velk_adler32(std::uint32_t adler, const void *data, std::size_t len)
{
    if (!data)
        return adler;
    const unsigned char *p = static_cast<const unsigned char *>(data);
    std::uint32_t a = adler & 0xffff, b = adler >> 16;
    while (len) {
        std::size_t n = len < ADLER_RUN ? len : ADLER_RUN;
        len -= n;
        while (n--) {
            a += *p++;
            b += a;
        }
        a %= ADLER_MOD;
        b %= ADLER_MOD;
    }
    return (b << 16) | a;
}
