// Per-user folders, folder creation, whole-file writes and absolute paths.
// The per-user folders are worked out once a run, so each resolution case
// runs in a process of its own.
#include "util/dirs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace {

// Environment cases flow from the table through a helper that sets the variables, calls one folder
// getter in a child process and reports the match as its exit code. The child is needed because
// the first answer is kept, so a second case in the same process would see the first one's folder.
// The remaining tests work mostly in temporary folders, and there the creating and writing
// functions answer 1 for success and 0 for failure. Folder results end in a slash, so a file name
// can be appended directly.
struct env_case {
    const char *name;
    const char *home;     // null: unset
    const char *xdg;      // the variable's value, null: unset
    const char *expected; // configuration folder
};

// An XDG variable that is set but empty counts as unset, and a missing or empty HOME falls back to
// the current folder.
const env_case CONFIG_CASES[] = {
    {"HomeOnly", "/h", nullptr, "/h/.config/rivombalatero/"},
    {"EmptyXdg", "/h", "", "/h/.config/rivombalatero/"},
    {"XdgSet", "/h", "/x", "/x/rivombalatero/"},
    {"NoHome", nullptr, nullptr, "./.config/rivombalatero/"},
    {"EmptyHome", "", nullptr, "./.config/rivombalatero/"},
};

// Null removes the variable while an empty string sets it to empty, a difference the cases depend
// on. The 1 overwrites whatever the test run inherited.
void set_or_unset(const char *name, const char *value)
{
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

// Checks one folder in a fresh process; exits 0 when it matches.
void expect_dir_in_child(const char *var, const char *home, const char *xdg,
                         const char *(*get)(), const std::string &expected)
{
    // In this style the child runs the test binary afresh rather than continuing a fork, so no
    // folder kept by the parent reaches it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            set_or_unset("HOME", home);
            set_or_unset(var, xdg);
            std::string got = get();
            if (got != expected) {
                // Text on stderr appears in the parent's failure message, the one way to see the
                // wrong folder from outside the child.
                fprintf(stderr, "got %s\n", got.c_str());
                _exit(1);
            }
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// A missing path and a regular file both give false, so a true result proves that a folder was
// made.
bool is_dir(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

TEST(Dirs, ConfigFolderFromEnvironment)
{
    for (const env_case &c : CONFIG_CASES) {
        SCOPED_TRACE(c.name);
        expect_dir_in_child("XDG_CONFIG_HOME", c.home, c.xdg, velk_config_dir, c.expected);
    }
}

TEST(Dirs, DataAndStateFolders)
{
    expect_dir_in_child("XDG_DATA_HOME", "/h", nullptr, velk_data_dir, "/h/.local/share/rivombalatero/");
    expect_dir_in_child("XDG_DATA_HOME", "/h", "/d", velk_data_dir, "/d/rivombalatero/");
    expect_dir_in_child("XDG_STATE_HOME", "/h", "", velk_state_dir, "/h/.local/state/rivombalatero/");
    // A set XDG variable is enough by itself; HOME is not needed.
    expect_dir_in_child("XDG_STATE_HOME", nullptr, "/s", velk_state_dir, "/s/rivombalatero/");
}

TEST(Dirs, FolderThatDoesNotFitIsEmpty)
{
    std::string longer(1100, 'l');
    // The answer is an empty string, not a shortened path that would name some other folder.
    expect_dir_in_child("XDG_CONFIG_HOME", "/h", ("/" + longer).c_str(), velk_config_dir, "");
}

TEST(Dirs, FolderIsKeptForTheRun)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Copying each result to a string compares the text itself. The second call must still give
    // /first although the variable changed, and velk_config_path must build on that same kept
    // folder.
    EXPECT_EXIT(
        {
            setenv("XDG_CONFIG_HOME", "/first", 1);
            std::string a = velk_config_dir();
            setenv("XDG_CONFIG_HOME", "/second", 1);
            std::string b = velk_config_dir();
            std::string p = velk_config_path("settings.txt");
            _exit(a == "/first/rivombalatero/" && b == a &&
                          p == "/first/rivombalatero/settings.txt"
                      ? 0
                      : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Dirs, ExeDirRule)
{
    char out[1100];
    // The first argument is the folder reported by the system; null or empty falls back to the
    // folder part of the program name. A bare name has none, which gives the current folder.
    velk_exe_dir_from(nullptr, "rivombalatero", out, sizeof out);
    EXPECT_STREQ(out, "./");
    velk_exe_dir_from("", "/opt/game/bin/rivombalatero", out, sizeof out);
    EXPECT_STREQ(out, "/opt/game/bin/");
    // A reported folder wins over the program name, and its backslashes become slashes.
    velk_exe_dir_from("C:\\games\\velk\\", "ignored/x", out, sizeof out);
    EXPECT_STREQ(out, "C:/games/velk/");

    // The running test's own folder comes from the system, with a final '/'.
    std::string exe = velk_exe_dir("whatever");
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.back(), '/');
    EXPECT_TRUE(is_dir(exe));
    EXPECT_EQ(velk_exe_dir("other/argv0"), exe);
}

TEST(Dirs, MakeDirs)
{
    velk_temp_dir tmp;
    std::string deep = tmp.path + "/a/b/c///";
    EXPECT_EQ(velk_make_dirs(deep.c_str()), 1);
    EXPECT_TRUE(is_dir(tmp.path + "/a"));
    EXPECT_TRUE(is_dir(tmp.path + "/a/b"));
    EXPECT_TRUE(is_dir(tmp.path + "/a/b/c"));
    EXPECT_EQ(velk_make_dirs(deep.c_str()), 1); // already there

    std::string file = tmp.file("plain");
    ASSERT_EQ(velk_write_file(file.c_str(), "x", 1, 0), 1);
    // Something exists at this path but it is a file, so it does not count as already there.
    EXPECT_EQ(velk_make_dirs(file.c_str()), 0);
    EXPECT_EQ(velk_make_dirs(""), 0);
    EXPECT_EQ(velk_make_dirs(nullptr), 0);
}

TEST(Dirs, WriteFile)
{
    velk_temp_dir tmp;
    std::string nested = tmp.path + "/x/y/data.bin";
    EXPECT_EQ(velk_write_file(nested.c_str(), "abc", 3, 0), 0); // folder missing
    // The last argument lets the write create missing parent folders; with 0 the same call failed
    // above.
    EXPECT_EQ(velk_write_file(nested.c_str(), "abc", 3, 1), 1);
    EXPECT_EQ(velk_test_read(nested), "abc");

    std::string empty = tmp.file("empty");
    EXPECT_EQ(velk_write_file(empty.c_str(), nullptr, 0, 0), 1);
    EXPECT_EQ(velk_test_read(empty), "");
    // Null data is accepted just with length 0, where it makes an empty file.
    EXPECT_EQ(velk_write_file(empty.c_str(), nullptr, 3, 0), 0);
    EXPECT_EQ(velk_write_file(nullptr, "abc", 3, 0), 0);

    // Under a regular file the folder cannot be made.
    std::string blocked = tmp.path + "/empty/sub/file";
    EXPECT_EQ(velk_write_file(blocked.c_str(), "abc", 3, 1), 0);
}

TEST(Dirs, AbsolutePath)
{
    velk_temp_dir tmp;
    char old[1024];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(tmp.path.c_str()), 0);
    char cwd[1024];
    // The folder is read back rather than taken from tmp.path, as getcwd gives the path with
    // symbolic links resolved and the two may differ.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);

    char buf[1200];
    // The result is the length without the final zero: the folder plus the two characters of "/x".
    EXPECT_EQ(velk_absolute_path("./x", buf, sizeof buf), static_cast<int>(strlen(cwd) + 2));
    EXPECT_EQ(std::string(buf), std::string(cwd) + "/x");
    velk_absolute_path(".\\y", buf, sizeof buf);
    EXPECT_EQ(std::string(buf), std::string(cwd) + "/y");
    velk_absolute_path("", buf, sizeof buf);
    EXPECT_EQ(std::string(buf), std::string(cwd) + "/");
    // A drive prefix or a leading slash or backslash marks a path that is passed through
    // unchanged, so the backslash of \share stays.
    velk_absolute_path("C:foo", buf, sizeof buf);
    EXPECT_STREQ(buf, "C:foo");
    velk_absolute_path("/abs", buf, sizeof buf);
    EXPECT_STREQ(buf, "/abs");
    velk_absolute_path("\\share", buf, sizeof buf);
    EXPECT_STREQ(buf, "\\share");

    // The working folder belongs to the whole process, so it is restored for later tests and
    // before tmp goes out of scope.
    ASSERT_EQ(chdir(old), 0);
}
