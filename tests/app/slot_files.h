// Helpers of the save tests: slot files made byte by byte with zlib's CRC-32,
// and the Python reader that checks the files the program writes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "codec/oracle_tools.h"
#include "support/run.h"

namespace slotfile {

inline void put32(std::uint8_t *p, std::uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A record with the magic and the version byte.
inline std::vector<std::uint8_t> record(int version)
{
    std::vector<std::uint8_t> r(256, 0);
    std::memcpy(r.data(), "RIVOMBALATERO", 13);
    r[255] = static_cast<std::uint8_t>(version);
    return r;
}

// The file of a record: its XOR word and, at 264 bytes, the CRC-32.
inline std::vector<std::uint8_t> file(const std::vector<std::uint8_t> &rec, std::size_t size)
{
    std::vector<std::uint8_t> f(rec.begin(), rec.begin() + 256);
    f.resize(size < 260 ? 260 : size, 0);
    std::uint32_t x = 0;
    for (int i = 0; i < 31; i++)
        x ^= static_cast<std::uint32_t>(rec[4 * i] | rec[4 * i + 1] << 8 | rec[4 * i + 2] << 16 |
                                        static_cast<std::uint32_t>(rec[4 * i + 3]) << 24);
    put32(f.data() + 256, x);
    if (size >= 264)
        put32(f.data() + 260, static_cast<std::uint32_t>(crc32(0, rec.data(), 256)));
    f.resize(size);
    return f;
}

// Whole files, through the codec tests' helpers.
inline bool write(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    static const std::uint8_t none = 0;
    return oracle::write(path, bytes.empty() ? &none : bytes.data(), bytes.size());
}

inline std::vector<std::uint8_t> read(const std::string &path)
{
    return oracle::read(path);
}

// The fields the Python reader finds in a slot file (and its keys file).
inline std::map<std::string, std::string> python(const std::string &path, const std::string &keys = "")
{
    std::map<std::string, std::string> out;
    std::string cmd = "python3 " VELK_TEST_SOURCE_DIR "/app/scripts/slot_read.py '" + path + "'";
    if (!keys.empty())
        cmd += " '" + keys + "'";
    std::istringstream text(velk_test_run(cmd));
    for (std::string s; std::getline(text, s);) {
        std::size_t eq = s.find('=');
        if (eq != std::string::npos)
            out[s.substr(0, eq)] = s.substr(eq + 1);
    }
    return out;
}

} // namespace slotfile
