// Helpers of the disc format tests: quiet tool runs and whole files.
// Shared by the disc image, TIM and sound tests.
#include "support/disc_fixture.h"

#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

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

namespace {

void walk(const std::string &root, const std::string &rel, std::vector<std::string> *out)
{
    DIR *d = opendir((root + "/" + rel).c_str());
    if (!d)
        return;
    while (dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = rel.empty() ? name : rel + "/" + name;
        struct stat st;
        if (stat((root + "/" + path).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            walk(root, path, out);
        else if (S_ISREG(st.st_mode))
            out->push_back(path);
    }
    closedir(d);
}

} // namespace

std::vector<std::string> disc_files(const std::string &root)
{
    std::vector<std::string> out;
    walk(root, "", &out);
    return out;
}
