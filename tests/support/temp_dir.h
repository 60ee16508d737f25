// Temporary folders for tests, removed with everything in them at the end.
#pragma once

#include <string>
#include <vector>

struct velk_temp_dir {
    std::string path; // ends without '/'

    velk_temp_dir();
    ~velk_temp_dir();
    velk_temp_dir(const velk_temp_dir &) = delete;
    velk_temp_dir &operator=(const velk_temp_dir &) = delete;

    std::string file(const std::string &name) const { return path + "/" + name; }
};

// Points HOME and the XDG folders into `root` (set_xdg) or unsets the XDG ones.
void velk_test_set_home(const std::string &root, bool set_xdg);

// A whole file as text ("" when it cannot be read).
std::string velk_test_read(const std::string &path);

// The names in a folder, sorted and joined by spaces ("" when it cannot be
// read).
std::string velk_test_read_dir(const std::string &dir);

// Whether a temporary of the atomic writer for `path` ("<path>.tmp-...") is
// there.
bool velk_test_has_temporary(const std::string &path);

// A text cut into its lines (without their newlines).
std::vector<std::string> velk_test_lines(const std::string &text);
