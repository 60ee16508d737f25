// The two checksums of the program's containers: CRC-32 (zip, PNG, packs,
// save slots) and Adler-32 (the zlib trailer).
#pragma once

#include <cstddef>
#include <cstdint>

// Continues the standard reflected CRC-32 (polynomial 0xEDB88320, inverted in
// and out) from `crc` (0 to start) over `len` bytes.
std::uint32_t velk_crc32(std::uint32_t crc, const void *data, std::size_t len);
// Continues an Adler-32 from `adler` (1 to start) over `len` bytes.
std::uint32_t velk_adler32(std::uint32_t adler, const void *data, std::size_t len);
// The same two over the plain loops that processors without carry-less
// multiplication or AVX2 run (the tests hold both paths to one answer).
std::uint32_t velk_crc32_plain(std::uint32_t crc, const void *data, std::size_t len);
std::uint32_t velk_adler32_plain(std::uint32_t adler, const void *data, std::size_t len);
