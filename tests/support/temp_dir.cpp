// Temporary folders and small file helpers for the tests.
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

velk_temp_dir::velk_temp_dir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "velk-test-XXXXXX").string();
    char *made = mkdtemp(pattern.data());
    if (!made)
        ADD_FAILURE() << "cannot make a temporary folder";
    path = pattern;
}

velk_temp_dir::~velk_temp_dir()
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void velk_test_set_home(const std::string &root, bool set_xdg)
{
    setenv("HOME", root.c_str(), 1);
    if (set_xdg) {
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_STATE_HOME");
    }
}

std::string velk_test_read(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> velk_test_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string velk_test_read_dir(const std::string &dir)
{
    std::vector<std::string> names;
    std::error_code err;
    for (const auto &e : std::filesystem::directory_iterator(dir, err))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string &n : names)
        joined += (joined.empty() ? "" : " ") + n;
    return joined;
}

bool velk_test_has_temporary(const std::string &path)
{
    const std::filesystem::path p(path);
    const std::string prefix = p.filename().string() + ".tmp-";
    std::error_code err;
    for (const auto &e : std::filesystem::directory_iterator(p.parent_path(), err))
        if (e.path().filename().string().rfind(prefix, 0) == 0)
            return true;
    return false;
}
