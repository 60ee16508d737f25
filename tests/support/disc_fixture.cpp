// Helpers of the disc format tests: quiet tool runs and whole files.
// Shared by the disc image, TIM and sound tests.
#include "support/disc_fixture.h"

#include <cstdio>
#include <cstdlib>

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
