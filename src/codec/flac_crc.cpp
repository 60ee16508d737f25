// FLAC's frame checksums, table-driven: CRC-8 a byte at a time (headers are
// a dozen bytes), CRC-16 eight bytes a step since it covers every frame byte.
#include "codec/flac_crc.h"

#include <array>

namespace {

constexpr std::array<std::uint8_t, 256> make_crc8()
{
    std::array<std::uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; i++) {
        unsigned c = i;
        for (int b = 0; b < 8; b++)
            c = (c & 0x80) ? ((c << 1) ^ 0x07) : (c << 1);
        t[i] = static_cast<std::uint8_t>(c);
    }
    return t;
}

// CRC16[0] is the classic byte table; CRC16[n][x] is the contribution of a
// byte x followed by n more bytes, so eight bytes fold in one step.
using crc16_tables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr crc16_tables make_crc16()
{
    crc16_tables t{};
    for (unsigned i = 0; i < 256; i++) {
        unsigned c = i << 8;
        for (int b = 0; b < 8; b++)
            c = (c & 0x8000) ? ((c << 1) ^ 0x8005) : (c << 1);
        t[0][i] = static_cast<std::uint16_t>(c);
    }
    for (int n = 1; n < 8; n++)
        for (unsigned i = 0; i < 256; i++) {
            unsigned prev = t[n - 1][i];
            t[n][i] = static_cast<std::uint16_t>((prev << 8) ^ t[0][prev >> 8]);
        }
    return t;
}

constexpr std::array<std::uint8_t, 256> CRC8 = make_crc8();
constexpr crc16_tables CRC16 = make_crc16();

} // namespace

std::uint8_t velk_flac_crc8(const std::uint8_t *data, std::size_t len)
{
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < len; i++)
        crc = CRC8[crc ^ data[i]];
    return crc;
}

std::uint16_t velk_flac_crc16(std::uint16_t crc, const std::uint8_t *data, std::size_t len)
{
    unsigned c = crc;
    while (len >= 8) {
        unsigned hi = (c >> 8) ^ data[0], lo = (c & 0xff) ^ data[1];
        c = CRC16[7][hi] ^ CRC16[6][lo] ^ CRC16[5][data[2]] ^ CRC16[4][data[3]] ^ CRC16[3][data[4]] ^
            CRC16[2][data[5]] ^ CRC16[1][data[6]] ^ CRC16[0][data[7]];
        data += 8;
        len -= 8;
    }
    for (std::size_t i = 0; i < len; i++)
        c = ((c << 8) ^ CRC16[0][((c >> 8) ^ data[i]) & 0xff]) & 0xffff;
    return static_cast<std::uint16_t>(c);
}
