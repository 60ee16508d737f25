// The byte output both range coders share, written out apart from them for
// the pinned-stream tests: the carry-propagating scheme of LZMA's range
// encoder and the five-shift flush; and bytes as hex for their messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct range_reference {
    std::uint64_t low = 0;
    std::uint32_t range = 0xFFFFFFFFu;
    std::uint8_t cache = 0;
    std::uint64_t pending = 1;
    std::vector<std::uint8_t> out;

    void shift()
    {
        if (low >= 0xFF000000u && low <= 0xFFFFFFFFu) {
            pending++;
        } else {
            const auto carry = static_cast<std::uint8_t>(low >> 32);
            out.push_back(static_cast<std::uint8_t>(cache + carry));
            for (std::uint64_t i = 1; i < pending; i++)
                out.push_back(static_cast<std::uint8_t>(0xFF + carry));
            cache = static_cast<std::uint8_t>(low >> 24);
            pending = 1;
        }
        low = (low & 0xFFFFFF) << 8;
    }
    void normalise()
    {
        while (range < (1u << 24)) {
            range <<= 8;
            shift();
        }
    }
    std::vector<std::uint8_t> end()
    {
        for (int i = 0; i < 5; i++)
            shift();
        return out;
    }
};

inline std::string range_hex(const std::vector<std::uint8_t> &b)
{
    std::string s;
    char two[3];
    for (std::uint8_t v : b) {
        std::snprintf(two, sizeof two, "%02x", v);
        s += two;
    }
    return s;
}
