// Helpers of the disc format tests: quiet tool runs and whole files.
// Shared by the disc image, TIM and sound tests.
#include "support/disc_fixture.h"

#include <cstdlib>

#include "support/temp_dir.h"
#include "util/dirs.h"

int disc_run(const std::string &cmd)
{
    std::string quiet = cmd + " >/dev/null 2>&1";
    return std::system(quiet.c_str());
}

std::vector<std::uint8_t> disc_read(const std::string &path)
{
    std::string text = velk_test_read(path);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

void disc_write(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    velk_write_file(path.c_str(), bytes.data(), bytes.size(), 0);
}
