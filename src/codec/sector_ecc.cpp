// CD-ROM sector check bytes: the EDC and the Reed-Solomon product code (P and
// Q parity) of ECMA-130, with tables computed at compile time.
#include "codec/sector_ecc.h"

#include <array>
#include <cstring>

#include "codec/le_bytes.h"

namespace {

// GF(2^8) with the field polynomial x^8 + x^4 + x^3 + x^2 + 1: MUL2[i] is i
// times 2; DIV3[i ^ MUL2[i]] = i undoes a multiplication by 3.
struct ecc_tables {
    std::array<std::uint8_t, 256> mul2;
    std::array<std::uint8_t, 256> div3;
    std::array<std::uint32_t, 256> edc;
};

constexpr ecc_tables make_tables()
{
    ecc_tables t{};
    for (unsigned i = 0; i < 256; i++) {
        unsigned m = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
        t.mul2[i] = static_cast<std::uint8_t>(m);
        t.div3[(i ^ m) & 0xFF] = static_cast<std::uint8_t>(i);
        std::uint32_t e = i;
        for (int k = 0; k < 8; k++)
            e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0);
        t.edc[i] = e;
    }
    return t;
}

constexpr ecc_tables TABLES = make_tables();

// One parity pass over the 2340 bytes from the header on: major_count code
// words of minor_count symbols; writes two parity bytes per code word.
void parity(const std::uint8_t *src, int major_count, int minor_count, int major_mult, int minor_inc,
            std::uint8_t *dest)
{
    const int size = major_count * minor_count;
    for (int major = 0; major < major_count; major++) {
        int index = (major >> 1) * major_mult + (major & 1);
        std::uint8_t a = 0, b = 0;
        for (int minor = 0; minor < minor_count; minor++) {
            std::uint8_t v = src[index];
            index += minor_inc;
            if (index >= size)
                index -= size;
            a ^= v;
            b ^= v;
            a = TABLES.mul2[a];
        }
        a = TABLES.div3[TABLES.mul2[a] ^ b];
        dest[major] = a;
        dest[major + major_count] = a ^ b;
    }
}

} // namespace

std::uint32_t velk_sector_edc(std::uint32_t crc, const std::uint8_t *data, std::size_t len)
{
    for (std::size_t i = 0; i < len; i++)
        crc = (crc >> 8) ^ TABLES.edc[(crc ^ data[i]) & 0xFF];
    return crc;
}

void velk_sector_ecc(const std::uint8_t *sector, std::uint8_t *out)
{
    // Bytes 12..2351 of the sector; the header counts as zero in Mode 2.
    std::uint8_t work[2340];
    std::memcpy(work, sector + 12, sizeof work);
    std::memset(work, 0, 4);
    parity(work, 86, 24, 2, 86, work + 2064);   // P, at sector byte 2076
    parity(work, 52, 43, 86, 88, work + 2236);  // Q over data and P, at 2248
    std::memcpy(out, work + 2064, VELK_SECTOR_ECC_SIZE);
}

void velk_sector_fill_checks(std::uint8_t *sector)
{
    if (sector[18] & 0x20) {
        velk_put_le32(sector + VELK_SECTOR_FORM2_EDC, velk_sector_edc(0, sector + 16, VELK_SECTOR_FORM2_EDC - 16));
        return;
    }
    velk_put_le32(sector + VELK_SECTOR_FORM1_EDC, velk_sector_edc(0, sector + 16, VELK_SECTOR_FORM1_EDC - 16));
    velk_sector_ecc(sector, sector + VELK_SECTOR_FORM1_EDC + 4);
}
