// Reads of the game's boot executable (a "PS-X EXE") at PAL addresses, each
// mapped to the current edition's address; pointers come back as PAL ones.
#pragma once

#include <cstddef>
#include <cstdint>

struct velk_assets;

// The current edition's executable; the bytes stay resident in the asset
// store for its whole life, so the handle needs no close.
struct velk_exe {
    const std::uint8_t *bytes;
    std::uint64_t size;
};

// The executable's text loads at this console address after a 2048-byte header.
constexpr std::uint32_t VELK_EXE_LOAD = 0x80010000u;
constexpr std::uint32_t VELK_EXE_HEADER = 2048;

// 1 when the current edition's executable (its name, else with ";1") is in
// the store, at least 2048 bytes long and starts "PS-X EXE"; the handle is
// left unchanged otherwise.
int velk_exe_open(velk_exe *exe, velk_assets *store);
// The executable's bytes by the same names, unchecked; null when absent.
const std::uint8_t *velk_exe_file(velk_assets *store, std::size_t *size);

// 1 when n bytes at the mapped address lie inside the file.
int velk_exe_has(const velk_exe *exe, std::uint32_t pal, std::uint32_t n);
// Those n bytes, or null.
const std::uint8_t *velk_exe_bytes(const velk_exe *exe, std::uint32_t pal, std::uint32_t n);
// Little-endian values at the mapped address; 0 when not wholly inside.
std::uint8_t velk_exe_u8(const velk_exe *exe, std::uint32_t pal);
std::int8_t velk_exe_s8(const velk_exe *exe, std::uint32_t pal);
std::uint16_t velk_exe_u16(const velk_exe *exe, std::uint32_t pal);
std::int16_t velk_exe_s16(const velk_exe *exe, std::uint32_t pal);
std::uint32_t velk_exe_u32(const velk_exe *exe, std::uint32_t pal);
// The u32 at the address, a console pointer, as its PAL address (its KSEG1
// alias when it has none, which these reads map back); 0 when unreadable.
std::uint32_t velk_exe_ptr(const velk_exe *exe, std::uint32_t pal);
// Copies the NUL-terminated string at the address, each byte's address mapped
// by itself, stopping at a NUL, an unreadable byte or size - 1 characters;
// the buffer is always terminated (empty for a null handle or a size below 2).
void velk_exe_string(const velk_exe *exe, std::uint32_t pal, char *buf, std::size_t size);
