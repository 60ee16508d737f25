// The background import: pack copies, refusals and failures through the
// state word, one import at a time, and a killed import that loses nothing.
#include "app/disc/import_thread.h"

#include "app/disc/disc_import.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/disc_fixture.h"
#include "support/fifo_guard.h"
#include "support/temp_dir.h"
#include "util/dirs.h"
#include "util/mem.h"

namespace {

const std::string SAMPLE = VELK_SAMPLEDISC_DIR "/rivombalatero-sample";

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Waits for the import to end (done or failed); its final state.
int wait_end()
{
    for (int i = 0; i < 60000; i++) {
        int state = velk_import_status(nullptr, nullptr, nullptr);
        if (state == VELK_IMPORT_DONE || state == VELK_IMPORT_FAILED)
            return state;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

std::string error_key()
{
    const char *key = nullptr;
    velk_import_status(nullptr, nullptr, &key);
    return key ? key : "";
}

} // namespace

TEST(ImportThread, CopiesAPackIntoPlace)
{
    velk_temp_dir tmp;
    std::vector<std::uint8_t> pack(3u << 20, 0x5a); // 3 MiB beginning "VELKPAK1"
    memcpy(pack.data(), "VELKPAK1", 8);
    disc_write(tmp.file("picked"), pack);
    std::string dest = tmp.file("packs/PALX_731.46.velkpak");
    ASSERT_EQ(velk_make_dirs(tmp.file("packs").c_str()), 1);
    int fd = open(tmp.file("picked").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(velk_import_start(("fd:" + std::to_string(fd)).c_str(), fd, "game.velkpak", dest.c_str(),
                                tmp.path.c_str()),
              1);
    ASSERT_EQ(wait_end(), VELK_IMPORT_DONE);
    int done = -1, total = -1;
    velk_import_status(&done, &total, nullptr);
    EXPECT_EQ(done, 3);
    EXPECT_EQ(total, 3);
    EXPECT_TRUE(disc_read(dest) == pack);
    EXPECT_FALSE(exists(dest + ".part"));
    EXPECT_EQ(fcntl(fd, F_GETFD), -1); // the thread closed the descriptor
    velk_import_reset();
    EXPECT_EQ(velk_import_status(nullptr, nullptr, nullptr), VELK_IMPORT_IDLE);
}

// Failures by source: each gives its key, and no part file or pack is left.
TEST(ImportThread, FailuresGiveTheirKey)
{
    velk_temp_dir tmp;
    disc_write(tmp.file("game.bin"), std::vector<std::uint8_t>(2352 * 20, 1));
    disc_write(tmp.file("notes.txt"), std::vector<std::uint8_t>(100, 'n'));
    struct failure {
        std::string source, display, key;
    } cases[] = {
        {tmp.file("missing.bin"), "missing.bin", "import.cannot_read"},
        {tmp.file("game.bin"), "GAME.CUE", "import.pick_bin"},
        {tmp.file("game.bin"), "game.cue", "import.pick_bin"},
        {tmp.file("game.bin"), "game.bin", "import.not_a_disc"},
        {tmp.file("notes.txt"), "", "import.not_a_disc"},
        // Editions this build cannot play are named before any extraction.
        {SAMPLE + "-ntsc-u.bin", "sample.bin", "import.cannot_play_ntsc_u"},
        {SAMPLE + "-ja.bin", "sample.bin", "import.cannot_play_japanese"},
    };
    std::string dest = tmp.file("out.velkpak");
    for (const failure &c : cases) {
        ASSERT_EQ(velk_import_start(c.source.c_str(), -1, c.display.c_str(), dest.c_str(), tmp.file("work").c_str()),
                  1);
        EXPECT_EQ(wait_end(), VELK_IMPORT_FAILED) << c.source << " " << c.display;
        EXPECT_EQ(error_key(), c.key) << c.source << " " << c.display;
        EXPECT_FALSE(exists(dest));
        EXPECT_FALSE(exists(dest + ".part"));
        EXPECT_FALSE(exists(tmp.file("work/import.tree")));
    }
    velk_import_reset();
}

// A second start while one runs is refused and changes nothing: the first
// is a disc import, which reads, extracts and packs a whole image, far
// longer than the call after it takes.
TEST(ImportThread, OneImportAtATime)
{
    velk_temp_dir tmp;
    const std::string dest = tmp.file("PALX_731.46.velkpak"), second = tmp.file("second.velkpak");
    ASSERT_EQ(velk_import_start((SAMPLE + ".bin").c_str(), -1, "rivombalatero-sample.bin", dest.c_str(),
                                tmp.file("work").c_str()),
              1);
    EXPECT_EQ(velk_import_start(SAMPLE.c_str(), -1, "x", second.c_str(), tmp.path.c_str()), 0);
    const int state = velk_import_status(nullptr, nullptr, nullptr);
    EXPECT_NE(state, VELK_IMPORT_DONE);
    EXPECT_NE(state, VELK_IMPORT_FAILED);
    EXPECT_EQ(wait_end(), VELK_IMPORT_DONE) << error_key();
    EXPECT_TRUE(exists(dest));
    EXPECT_FALSE(exists(second));
    velk_import_reset();
}

// A named pipe is no pack or image: it is refused at once without being
// opened (an import that opened it would wait for a writer for good), and
// nothing is written.
TEST(ImportThread, ANamedPipeIsRefusedAtOnce)
{
    velk_temp_dir tmp;
    velk_fifo_guard pipe(tmp.file("fifo"));
    ASSERT_TRUE(pipe.made);
    const std::string dest = tmp.file("first.velkpak");
    ASSERT_EQ(velk_import_start(pipe.path.c_str(), -1, "pipe", dest.c_str(), tmp.path.c_str()), 1);
    EXPECT_EQ(wait_end(), VELK_IMPORT_FAILED);
    EXPECT_EQ(error_key(), "import.cannot_read");
    EXPECT_FALSE(exists(dest));
    EXPECT_FALSE(exists(dest + ".part"));
    EXPECT_FALSE(pipe.was_opened());
    velk_import_reset();
}

// A process killed in the middle of a disc import leaves the earlier pack as
// it was; the next import clears what it left and makes a working pack.
TEST(ImportThread, KilledImportLeavesTheEarlierPack)
{
    velk_temp_dir tmp;
    std::string dest = tmp.file("PALX_731.46.velkpak");
    std::vector<std::uint8_t> earlier(1000, 'e');
    disc_write(dest, earlier);
    std::string work = tmp.file("work");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        velk_import_start((SAMPLE + ".bin").c_str(), -1, "rivombalatero-sample.bin", dest.c_str(), work.c_str());
        for (;;)
            pause();
    }
    // Killed once packing has begun (its part file is being written).
    bool packing = false;
    for (int i = 0; i < 6000 && !packing; i++) {
        packing = velk_test_has_temporary(dest + ".part");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(packing);
    EXPECT_TRUE(disc_read(dest) == earlier);
    EXPECT_TRUE(exists(work + "/import.tree"));

    ASSERT_EQ(velk_import_start((SAMPLE + ".bin").c_str(), -1, "rivombalatero-sample.bin", dest.c_str(), work.c_str()),
              1);
    ASSERT_EQ(wait_end(), VELK_IMPORT_DONE) << error_key();
    velk_pack_info info;
    ASSERT_EQ(velk_pack_info_read(dest.c_str(), &info), 1);
    EXPECT_EQ(info.edition, 0);
    EXPECT_EQ(info.up_to_date, 1);
    EXPECT_FALSE(exists(work + "/import.tree"));
    EXPECT_FALSE(exists(work + "/import.tree.owner"));
    EXPECT_FALSE(velk_test_has_temporary(dest + ".part"));
    velk_import_reset();
}

// Memory that runs out on the way (the n-th piece of guarded work throws
// the standard library's std::bad_alloc: the import thread's own at its
// start, or a pool job of the extraction or the pack) fails the import whole
// with "import.no_memory": the pack already there is untouched, and no part
// file, content folder or disc tree is left. The throw used to end the
// program.
TEST(ImportThread, MemoryThatRunsOutFailsTheImportWhole)
{
    velk_temp_dir tmp;
    const std::string dest = tmp.file("PALX_731.46.velkpak"), work = tmp.file("work");
    std::vector<std::uint8_t> old(4096, 0x33);
    memcpy(old.data(), "VELKPAK1", 8);
    disc_write(dest, old);
    for (int n : {1, 3}) {
        SCOPED_TRACE(n);
        velk_mem_test_throw(n);
        ASSERT_EQ(velk_import_start((SAMPLE + ".bin").c_str(), -1, "rivombalatero-sample.bin", dest.c_str(),
                                    work.c_str()),
                  1);
        EXPECT_EQ(wait_end(), VELK_IMPORT_FAILED);
        velk_mem_test_throw(0);
        EXPECT_EQ(error_key(), "import.no_memory");
        EXPECT_TRUE(disc_read(dest) == old);
        EXPECT_FALSE(exists(dest + ".part"));
        EXPECT_FALSE(exists(dest + ".part.content"));
        EXPECT_FALSE(exists(work + "/import.tree"));
    }
    velk_import_reset();
}
