// CD-ROM sector check bytes: the EDC (a 32-bit CRC) and the P and Q parity
// of the ECC, computed as the drive's encoder writes them on a Mode 2 disc.
#pragma once

#include <cstddef>
#include <cstdint>

// Offsets inside a raw 2352-byte sector.
constexpr std::size_t VELK_SECTOR_SIZE = 2352;
constexpr std::size_t VELK_SECTOR_FORM1_EDC = 2072; // EDC, then ECC P at 2076, Q at 2248
constexpr std::size_t VELK_SECTOR_FORM2_EDC = 2348;
constexpr std::size_t VELK_SECTOR_ECC_SIZE = 276; // P (172 bytes) and Q (104 bytes)

// The CD-ROM EDC: CRC with the reflected polynomial 0xD8018001, start 0,
// no final inversion. Continue a run by passing the previous value as crc.
std::uint32_t velk_sector_edc(std::uint32_t crc, const std::uint8_t *data, std::size_t len);

// The ECC parity of a Mode 2 Form 1 sector (2352 bytes, data and EDC in
// place): P over 86 columns, then Q over 52 diagonals, with the four header
// bytes taken as zero. Writes 276 bytes to out (P then Q).
void velk_sector_ecc(const std::uint8_t *sector, std::uint8_t *out);

// Fills the check bytes of a raw Mode 2 sector whose sync, header, subheader
// and data are in place: Form 1 (submode bit 0x20 clear) gets EDC and ECC,
// Form 2 gets its EDC.
void velk_sector_fill_checks(std::uint8_t *sector);
