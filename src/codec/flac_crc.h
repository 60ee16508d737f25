// The two checksums of a FLAC frame: CRC-8 over its header and CRC-16 over
// the whole frame (both MSB-first, initial value 0, no final XOR).
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-8 with the polynomial 0x07 over len bytes.
std::uint8_t velk_flac_crc8(const std::uint8_t *data, std::size_t len);

// Continues a CRC-16 with the polynomial 0x8005 over len bytes (start with 0).
std::uint16_t velk_flac_crc16(std::uint16_t crc, const std::uint8_t *data, std::size_t len);
