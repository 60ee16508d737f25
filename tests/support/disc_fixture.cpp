// Disc image fixtures: quiet tool runs, whole files and raw-sector wrapping.
// Shared by the disc, archive and sound tests.
#include "support/disc_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t RAW = 2352, USER = 2048, XA1 = 2056;

std::uint8_t bcd(unsigned v)
{
    return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10));
}

// Sync and the address of sector lba (played 2 seconds after the track start).
void header(std::uint8_t *raw, std::uint32_t lba, std::uint8_t mode)
{
    static const std::uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    memcpy(raw, sync, sizeof sync);
    std::uint32_t a = lba + 150;
    raw[12] = bcd(a / 75 / 60);
    raw[13] = bcd(a / 75 % 60);
    raw[14] = bcd(a % 75);
    raw[15] = mode;
}

} // namespace

int disc_run(const std::string &cmd)
{
    std::string quiet = cmd + " >/dev/null 2>&1";
    return std::system(quiet.c_str());
}

std::vector<std::uint8_t> disc_read(const std::string &path)
{
    std::vector<std::uint8_t> bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    std::uint8_t chunk[65536];
    std::size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(f);
    return bytes;
}

void disc_write(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::vector<std::uint8_t> disc_wrap_mode2(const std::vector<std::uint8_t> &xa1, const std::vector<std::uint32_t> &form2)
{
    std::size_t count = xa1.size() / XA1;
    std::vector<std::uint8_t> raw(count * RAW);
    for (std::size_t i = 0; i < count; i++) {
        std::uint8_t *s = raw.data() + i * RAW;
        header(s, static_cast<std::uint32_t>(i), 2);
        memcpy(s + 16, xa1.data() + i * XA1, XA1);
    }
    for (std::uint32_t i : form2) {
        raw[i * RAW + 18] |= 0x20;
        raw[i * RAW + 22] |= 0x20;
    }
    return raw;
}

std::vector<std::uint8_t> disc_wrap_mode1(const std::vector<std::uint8_t> &cooked)
{
    std::size_t count = cooked.size() / USER;
    std::vector<std::uint8_t> raw(count * RAW);
    for (std::size_t i = 0; i < count; i++) {
        header(raw.data() + i * RAW, static_cast<std::uint32_t>(i), 1);
        memcpy(raw.data() + i * RAW + 16, cooked.data() + i * USER, USER);
    }
    return raw;
}

std::vector<std::uint8_t> disc_xa1_user_data(const std::vector<std::uint8_t> &xa1)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + XA1 <= xa1.size(); i += XA1)
        out.insert(out.end(), xa1.begin() + static_cast<long>(i + 8), xa1.begin() + static_cast<long>(i + XA1));
    return out;
}
