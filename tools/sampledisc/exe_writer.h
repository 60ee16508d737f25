// Writer of the console executable ("PS-X EXE": a 2048-byte header and a
// body loaded at 0x80010000), its tables placed at fixed addresses, and an
// ELF copy of the body with a symbol for every named routine and table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sampledisc/bytes.h"

constexpr std::uint32_t SD_EXE_BASE = 0x80010000;

struct sd_symbol {
    std::string name;
    std::uint32_t address;
    std::uint32_t size;
    bool code; // a routine (else a table)
};

// The body being built: every byte placed at most once.
struct sd_exe {
    sd_bytes body;                  // from SD_EXE_BASE
    std::vector<std::uint8_t> used; // one flag a byte
    std::vector<sd_symbol> symbols;
    std::uint32_t pool_next, pool_end; // the area that sd_exe_pool fills
    bool failed;                    // a placement overlapped or fell outside
};

// A body reaching up to (not including) end; the pool spans [pool, pool_end).
void sd_exe_init(sd_exe *exe, std::uint32_t end, std::uint32_t pool, std::uint32_t pool_end);

// Puts bytes at a fixed address, with a symbol when name is not null; false
// (and the failed flag) when they fall outside the body or overlap.
bool sd_exe_place(sd_exe *exe, std::uint32_t address, const void *data, std::size_t size, const char *name,
                  bool code);
bool sd_exe_place_bytes(sd_exe *exe, std::uint32_t address, const sd_bytes &data, const char *name, bool code);

// Puts bytes into the pool at the next address of the given alignment and
// returns that address (0 and the failed flag when the pool is full).
std::uint32_t sd_exe_pool(sd_exe *exe, const void *data, std::size_t size, std::size_t align, const char *name);
std::uint32_t sd_exe_pool_string(sd_exe *exe, const char *text);

// The PS-X EXE file: header (entry pc, load address, body size, stack) and
// the body padded to whole 2048-byte blocks.
sd_bytes sd_exe_file(const sd_exe *exe, std::uint32_t pc, const char *note);

// A little-endian MIPS ELF of the same body (code before split, data from
// it) whose symbol table names every placed routine and table.
sd_bytes sd_exe_elf(const sd_exe *exe, std::uint32_t pc, std::uint32_t split);
