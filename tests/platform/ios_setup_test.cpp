// The app-bundle start-up on a temporary HOME. It changes the environment and
// the working folder, so every case runs in a process of its own.
#include "platform/ios_setup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "support/temp_dir.h"
#include "util/dirs.h"
#include "util/log.h"

namespace {

// fresh() clears each of these, so a value inherited from the shell that runs the tests can't pass
// for one made by the setup.
const char *const VARS[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "VELK_DISC",
                            "VELK_PACK",       "VELK_SCRIPTS",  "VELK_ENGINE_SCRIPTS"};

// Set by fresh(); docs() and lib() build their paths on it, so they are of use only after that
// call.
std::string g_home;

std::string docs()
{
    return g_home + "/Documents";
}

std::string lib()
{
    return g_home + "/Library/Application Support";
}

void put(const std::string &path, const std::string &text)
{
    velk_write_file(path.c_str(), text.data(), text.size(), 1);
}

// An unset variable reads as "(unset)", which keeps it apart from an empty one and gives the
// failure message something to print.
std::string env(const char *name)
{
    const char *v = getenv(name);
    return v ? v : "(unset)";
}

// Returns 1 from the enclosing function on a mismatch, so it fits only the int cases, whose result
// becomes the child's exit code. Both arguments are evaluated again for the message.
#define CHECK_EQ(a, b)                                                                         \
    do {                                                                                       \
        if ((a) != (b)) {                                                                      \
            fprintf(stderr, "%s:%d: %s != %s\n", __FILE__, __LINE__, std::string(a).c_str(), \
                    std::string(b).c_str());                                                   \
            return 1;                                                                          \
        }                                                                                      \
    } while (0)

void fresh(const std::string &home)
{
    g_home = home;
    setenv("HOME", home.c_str(), 1);
    for (const char *v : VARS)
        unsetenv(v);
}

// b.velkpak is written first but a.obb must win by name. The dot of .hidden.velkpak sorts before
// either letter, so the result also shows that hidden files are skipped.
int packs_scanned()
{
    put(docs() + "/b.velkpak", "b");
    put(docs() + "/a.obb", "a");
    put(docs() + "/.hidden.velkpak", "h");
    velk_ios_setup();
    CHECK_EQ(env("VELK_PACK"), docs() + "/a.obb");
    CHECK_EQ(env("XDG_CONFIG_HOME"), lib() + "/config");
    CHECK_EQ(env("XDG_DATA_HOME"), lib() + "/data");
    CHECK_EQ(env("XDG_STATE_HOME"), lib() + "/state");
    CHECK_EQ(env("VELK_SCRIPTS"), lib() + "/scripts");
    CHECK_EQ(env("VELK_DISC"), std::string("(unset)"));
    char cwd[1024];
    if (!getcwd(cwd, sizeof cwd))
        return 1;
    CHECK_EQ(std::string(cwd), docs());
    velk_log("into the app log");
    // The log is taken off the file before the file is read back.
    velk_log_to_file(nullptr);
    // The comparison is exact, so this one line must be all that the file holds.
    CHECK_EQ(velk_test_read(docs() + "/log.txt"), std::string("into the app log\n"));
    return 0;
}

// Each name comes close: .obb is nothing but a suffix behind a dot, pack.velkpak.txt has the
// suffix in the middle, and disc is a file where a folder is wanted.
int names_that_do_not_qualify()
{
    put(docs() + "/.obb", "x");
    put(docs() + "/pack.velkpak.txt", "x");
    put(docs() + "/disc", "a regular file");
    velk_ios_setup();
    CHECK_EQ(env("VELK_PACK"), std::string("(unset)"));
    CHECK_EQ(env("VELK_DISC"), std::string("(unset)"));
    return 0;
}

// game.pack wins although a.velkpak sorts before it, so it is preferred by name and not by the
// scan order.
int game_pack_and_disc_folder()
{
    put(docs() + "/game.pack", "pack");
    put(docs() + "/a.velkpak", "a");
    velk_make_dirs((docs() + "/disc").c_str());
    velk_ios_setup();
    CHECK_EQ(env("VELK_PACK"), docs() + "/game.pack");
    CHECK_EQ(env("VELK_DISC"), docs() + "/disc");
    return 0;
}

// A line splits at its first equals sign, so VELK_PACK becomes /p=q; the carriage return is
// dropped from /mine. For VELK_DISC the file beats the process and its later line beats the
// earlier one.
int env_file_wins()
{
    setenv("XDG_DATA_HOME", "/already", 1);
    setenv("VELK_DISC", "/from-process", 1);
    put(docs() + "/env.txt",
        "# a comment\n"
        "VELK_PACK=/p=q\n"
        "=ignored\n"
        "#VELK_DISC=/commented\n"
        "no equals sign\n"
        "VELK_SCRIPTS=/mine\r\n"
        "VELK_DISC=/first\n"
        "VELK_DISC=/second\n");
    velk_ios_setup();
    CHECK_EQ(env("VELK_PACK"), std::string("/p=q"));
    CHECK_EQ(env("VELK_SCRIPTS"), std::string("/mine"));
    CHECK_EQ(env("VELK_DISC"), std::string("/second"));
    // The file doesn't name this variable, so the value already in the process stays in place of
    // the setup's own default.
    CHECK_EQ(env("XDG_DATA_HOME"), std::string("/already"));
    return 0;
}

// fresh() has just set HOME, so it is removed again here before the setup runs.
int no_home()
{
    unsetenv("HOME");
    velk_ios_setup();
    CHECK_EQ(env("XDG_CONFIG_HOME"), std::string("(unset)"));
    CHECK_EQ(env("VELK_SCRIPTS"), std::string("(unset)"));
    return 0;
}

void run_case(int (*fn)())
{
    velk_temp_dir home;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child leaves through _exit with the case's result, 0 meaning that every check held. The
    // pattern accepts an error output that names the documents folder or one that is empty.
    EXPECT_EXIT(
        {
            fresh(home.path);
            _exit(fn());
        },
        testing::ExitedWithCode(0), "ios: documents|^$");
}

} // namespace

TEST(IosSetup, PacksScannedInByteOrder)
{
    run_case(packs_scanned);
}

TEST(IosSetup, NamesThatDoNotQualify)
{
    run_case(names_that_do_not_qualify);
}

TEST(IosSetup, GamePackAndDiscFolder)
{
    run_case(game_pack_and_disc_folder);
}

TEST(IosSetup, EnvFileWinsInOrder)
{
    run_case(env_file_wins);
}

TEST(IosSetup, NothingWithoutHome)
{
    run_case(no_home);
}
