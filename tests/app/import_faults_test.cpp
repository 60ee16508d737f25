// The import and start-up under real faults: read faults injected into the
// game's own process by libfiu, and copies of the game started at once on a
// fresh home. After any of them a clean start finds the game data whole (or
// extracts it again), and --check-data names a file changed since it was
// extracted from the image.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "support/run.h"
#include "support/temp_dir.h"
#include "util/dirs.h"

#define FIU_DIR "/usr/lib/fiu"

namespace {

bool have_fiu()
{
    struct stat st;
    return stat(FIU_DIR "/fiu_posix_preload.so", &st) == 0;
}

// The shell words that run the game's executable on `disc` with its folders
// under `home` (the content tables too), --check-data, standard output and
// error into <home>.out and the status into <home>.rc. With `faults`, the
// libfiu failure points it names fail at random in the game's process (the
// sanitizer's runtime is loaded ahead of libfiu's, as it must come first).
std::string check_run(const std::string &home, const std::string &disc, const std::string &faults = "")
{
    std::string env;
    for (const char *v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        env += std::string(v) + "='" + home + "' ";
    env += "VELK_SCRIPTS='" + home + "/content' SDL_AUDIODRIVER=dummy ";
    if (!faults.empty()) {
        env += "FIU_ENABLE='" + faults + "' FIU_CTRL_FIFO= LD_PRELOAD=\"$(ldd '" VELK_BINARY_DIR
               "/bin/rivombalatero' | grep -o '/[^ ]*libasan[^ ]*') " FIU_DIR "/fiu_run_preload.so " FIU_DIR
               "/fiu_posix_preload.so\" ";
    }
    return "(" + env + "timeout -s KILL 300 '" VELK_BINARY_DIR "/bin/rivombalatero' --check-data '" + disc + "' > '" +
           home + ".out' 2>&1; echo $? > '" + home + ".rc')";
}

int status_of(const std::string &home)
{
    return std::atoi(velk_test_read(home + ".rc").c_str());
}

const std::string TREE = VELK_SAMPLEDISC_DIR "/rivombalatero-sample";
const std::string CUE = VELK_SAMPLEDISC_DIR "/rivombalatero-sample.cue";

} // namespace

// Reads that fail at random (2% of the file calls) while the content tables
// are extracted from the disc: the run stops with a line saying so, or
// finishes whole; it never crashes, and the next clean start finds the data
// as expected. Extracting in place, a read that failed was taken for a
// missing overlay and tables without floors or rigs were marked current.
TEST(ImportFaults, ReadFaultsLeaveWholeTablesOrNone)
{
    if (!have_fiu())
        GTEST_SKIP() << "libfiu's preload libraries are not installed (tools/deps.sh installs fiu-utils)";
    velk_temp_dir tmp;
    for (int run = 0; run < 4; run++) {
        const std::string home = tmp.file("home" + std::to_string(run));
        velk_test_run(check_run(home, TREE, "enable_random name=posix/io/*,probability=0.02"));
        const int faulted = status_of(home);
        EXPECT_LT(faulted, 128) << "run " << run << ": " << velk_test_read(home + ".out");
        velk_test_run(check_run(home, TREE));
        const std::string out = velk_test_read(home + ".out");
        EXPECT_EQ(status_of(home), 0) << "run " << run << " after a faulted run ending " << faulted << ": " << out;
        EXPECT_NE(out.find("game data: as expected\n"), std::string::npos) << out;
    }
}

// A disc image on a fresh home: a run under read faults, then a work folder
// that an extraction killed earlier left, then two first runs started at
// once (one extracts while the other waits and uses its folder): both start
// on whole data, and the leftover is removed and said. Then --check-data
// names a file changed and one removed since the extraction, by the
// checksums it took. (Without the lock the second run cleared the folder the
// first was extracting into, and one of them failed.)
TEST(ImportFaults, FirstRunsOnAnImage)
{
    if (!have_fiu())
        GTEST_SKIP() << "libfiu's preload libraries are not installed (tools/deps.sh installs fiu-utils)";
    velk_temp_dir tmp;
    const std::string home = tmp.file("home"), other = tmp.file("other");
    velk_test_run(check_run(home, CUE, "enable_random name=posix/io/*,probability=0.01"));
    EXPECT_LT(status_of(home), 128) << velk_test_read(home + ".out");
    const std::string discs = home + "/rivombalatero/discs/", tree = discs + "rivombalatero-sample";
    struct stat st;

    remove((tree + "/.extracted").c_str());
    const std::string left = tree + ".work/STR/HALF.STR";
    ASSERT_TRUE(velk_write_file(left.c_str(), "x", 1, 1));
    // The second copy shares the home; its output and status go beside the other's.
    std::string second = check_run(home, CUE);
    for (const char *tail : {".out'", ".rc'"})
        second.replace(second.find("'" + home + tail), home.size() + 2 + std::string(tail).size() - 1,
                       "'" + other + tail);
    velk_test_run(check_run(home, CUE) + " & " + second + " & wait");
    std::string both;
    for (const std::string &h : {home, other}) {
        const std::string out = velk_test_read(h + ".out");
        both += out;
        EXPECT_EQ(status_of(h), 0) << out;
        EXPECT_NE(out.find("game data: as expected\n"), std::string::npos) << out;
    }
    EXPECT_NE(stat(left.c_str(), &st), 0) << "the leftover work folder is removed";
    EXPECT_NE(both.find("removing " + tree + ".work, left by an extraction that did not finish\n"), std::string::npos)
        << both;
    EXPECT_EQ(both.find("cannot extract"), std::string::npos) << both;

    ASSERT_TRUE(velk_write_file((tree + "/BIN1/ENDING.DBI").c_str(), "changed", 7, 0));
    ASSERT_EQ(remove((tree + "/STR/END_BAZO.STR").c_str()), 0);
    velk_test_run(check_run(home, CUE));
    const std::string out = velk_test_read(home + ".out");
    EXPECT_EQ(status_of(home), 1) << out;
    for (const std::string &line : {tree + "/BIN1/ENDING.DBI has changed", tree + "/STR/END_BAZO.STR is missing"})
        EXPECT_NE(out.find("DATA PROBLEM: " + line), std::string::npos) << out;
    EXPECT_NE(out.find("game data: 2 problems\n"), std::string::npos) << out;
}

// A write past the file size limit (ulimit -f, 2 MiB here) fails as a write:
// the extraction stops with a line naming the file, nothing is marked
// extracted, and the run ends with a failure status, never by the signal.
TEST(ImportFaults, OverLargeWritesFailAsWrites)
{
    velk_temp_dir tmp;
    const std::string home = tmp.file("home");
    velk_test_run("ulimit -f 2048; " + check_run(home, CUE));
    const std::string out = velk_test_read(home + ".out");
    EXPECT_EQ(status_of(home), 1) << out;
    EXPECT_NE(out.find("discimg: cannot write "), std::string::npos) << out;
    struct stat st;
    EXPECT_NE(stat((home + "/rivombalatero/discs/rivombalatero-sample/.extracted").c_str(), &st), 0);
}
