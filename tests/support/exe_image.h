// A console executable made in memory for tests: the "PS-X EXE" header and a
// body loaded at 0x80010000, written at the edition's addresses.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "extract/exe.h"

struct exe_image {
    std::vector<std::uint8_t> bytes;

    // A header and `body` zero bytes.
    explicit exe_image(std::size_t body) : bytes(VELK_EXE_HEADER + body, 0) { memcpy(bytes.data(), "PS-X EXE", 8); }

    std::size_t at(std::uint32_t address) const { return address - VELK_EXE_LOAD + VELK_EXE_HEADER; }
    void u8(std::uint32_t address, std::uint8_t v) { bytes.at(at(address)) = v; }
    void u16(std::uint32_t address, std::uint32_t v)
    {
        u8(address, static_cast<std::uint8_t>(v));
        u8(address + 1, static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t address, std::uint32_t v)
    {
        u16(address, v & 0xffff);
        u16(address + 2, v >> 16);
    }
    // The bytes of a text and its NUL.
    void text(std::uint32_t address, const std::string &s)
    {
        for (std::size_t i = 0; i <= s.size(); i++)
            u8(address + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(s.c_str()[i]));
    }
    velk_exe handle() const { return velk_exe{bytes.data(), bytes.size()}; }
};
