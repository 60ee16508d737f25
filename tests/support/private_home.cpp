// Every test program runs under a home of its own, made before its first
// test and removed when it ends: whichever way the tests are run (the test
// command, a plain ctest, the program by hand), no test reads or writes the
// player's settings, saves, shader choices or logs.
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct private_home {
    std::string root;
    pid_t owner = 0;

    private_home()
    {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "velk-home-XXXXXX").string();
        if (ec || !mkdtemp(pattern.data()))
            std::abort(); // never fall back on the player's own folders
        root = pattern;
        owner = getpid();
        setenv("HOME", root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/.local/share").c_str(), 1);
        setenv("XDG_STATE_HOME", (root + "/.local/state").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root + "/.cache").c_str(), 1);
    }
    ~private_home()
    {
        // Children of a test (forks that exit normally) leave it to the parent.
        if (getpid() != owner)
            return;
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

private_home g_home;

} // namespace
