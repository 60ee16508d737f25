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
// The same for a raw Mode 1 sector (sync, header with mode 1, data in
// place): the EDC over the first 2064 bytes, the 8 zero bytes, then the P
// and Q parity with the header taken as it is.
void velk_sector_fill_mode1(std::uint8_t *sector);

// What velk_sector_check found in a raw sector.
enum velk_sector_state : int {
    VELK_SECTOR_SOUND = 0,     // its checks hold (or a Form 2 sector without the optional EDC)
    VELK_SECTOR_MENDED = 1,    // its EDC failed and the P and Q codes mended it: the bytes are now right
    VELK_SECTOR_FORM2_BAD = 2, // a Form 2 sector whose EDC fails: no code can mend it; kept as read
    VELK_SECTOR_DAMAGED = 3,   // no sync pattern, a wrong mode, or an EDC the codes cannot make good
};

// Checks a raw 2352-byte sector as a drive does before it hands the data
// over: the sync pattern and the EDC of the image's mode (`mode` 1 or 2); a
// Mode 1 or Mode 2 Form 1 sector whose EDC fails is corrected in place with
// its P and Q parity (single-symbol corrections, P and Q in turn, until the
// EDC holds or nothing more changes). A Mode 2 sector's form is the one
// whose checks hold, whatever one subheader copy says: a Form bit flipped in
// either copy is mended (by the Form 1 codes, or by the Form 2 EDC that holds
// with the other copy), and so is a wrong mode byte in a sector that holds.
// On SOUND and MENDED the sector's bytes, its submode byte 18 included, are
// the ones the disc was made with.
velk_sector_state velk_sector_check(std::uint8_t *sector, int mode);
