// The log: standard error, the ring of recent lines and the file's size limit.
#include "util/log.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "support/fifo_guard.h"
#include "support/temp_dir.h"
#include "util/blob.h"
#include "util/dirs.h"

namespace {

struct ring_line {
    std::string text;
    int level;
};

ring_line line_at(std::uint32_t i)
{
    char buf[VELK_LOG_LINE_SIZE];
    int level = -1;
    EXPECT_EQ(velk_log_get(i, buf, sizeof buf, &level), 1) << "line " << i;
    return {buf, level};
}

} // namespace

TEST(Log, LineGoesToStderrAndRing)
{
    std::uint32_t before = velk_log_count();
    testing::internal::CaptureStderr();
    velk_log("a");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "a\n");
    ASSERT_EQ(velk_log_count(), before + 1);
    ring_line l = line_at(before);
    EXPECT_EQ(l.text, "a");
    EXPECT_EQ(l.level, VELK_LOG_INFO);
}

TEST(Log, PiecesJoinAtTheHighestLevel)
{
    std::uint32_t before = velk_log_count();
    velk_log_at(VELK_LOG_WARN, "x");
    EXPECT_EQ(velk_log_count(), before);
    velk_log_at(VELK_LOG_ERROR, "y\n");
    ASSERT_EQ(velk_log_count(), before + 1);
    ring_line l = line_at(before);
    EXPECT_EQ(l.text, "xy");
    EXPECT_EQ(l.level, VELK_LOG_ERROR);

    // A lower level after a higher one does not lower the line.
    velk_log_at(VELK_LOG_ERROR, "p");
    velk_log_at(VELK_LOG_INFO, "q\n");
    EXPECT_EQ(line_at(before + 1).level, VELK_LOG_ERROR);
}

TEST(Log, EmptyLinesAreNotCommitted)
{
    std::uint32_t before = velk_log_count();
    velk_log_at(VELK_LOG_INFO, "\n\n");
    EXPECT_EQ(velk_log_count(), before);
}

TEST(Log, LevelOfNextLineInOneMessage)
{
    std::uint32_t before = velk_log_count();
    velk_log_at(VELK_LOG_WARN, "one\ntwo\n");
    ASSERT_EQ(velk_log_count(), before + 2);
    EXPECT_EQ(line_at(before).level, VELK_LOG_WARN);
    EXPECT_EQ(line_at(before + 1).text, "two");
    EXPECT_EQ(line_at(before + 1).level, VELK_LOG_WARN);
}

TEST(Log, LongLinesAreCutAndControlBytesDropped)
{
    std::uint32_t before = velk_log_count();
    std::string long_line(300, 'z');
    velk_log("%s", long_line.c_str());
    velk_log("a\tb\rc\a");
    ring_line cut = line_at(before);
    EXPECT_EQ(cut.text, std::string(199, 'z'));
    EXPECT_EQ(line_at(before + 1).text, "a bc");

    // A message longer than the formatting buffer is cut, never lost.
    std::string huge(5000, 'h');
    testing::internal::CaptureStderr();
    velk_log("%s", huge.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string(2046, 'h') + "\n");
}

TEST(Log, RingKeepsTheLast128Lines)
{
    std::uint32_t first = velk_log_count();
    for (int i = 0; i < 130; i++)
        velk_log("line %d", i);
    char buf[16];
    EXPECT_EQ(velk_log_get(first, buf, sizeof buf, nullptr), 0);
    EXPECT_EQ(velk_log_get(first + 1, buf, sizeof buf, nullptr), 0);
    for (int i = 2; i < 130; i++)
        EXPECT_EQ(line_at(first + i).text, "line " + std::to_string(i));
    EXPECT_EQ(velk_log_get(first + 130, buf, sizeof buf, nullptr), 0);

    // The caller's buffer bounds the copy and is always terminated.
    char tiny[4];
    ASSERT_EQ(velk_log_get(first + 129, tiny, sizeof tiny, nullptr), 1);
    EXPECT_STREQ(tiny, "lin");
}

TEST(Log, FileStopsAtItsLimitWithOneLine)
{
    velk_temp_dir dir;
    std::string path = dir.file("log.txt");
    ASSERT_NE(velk_log_to_file(path.c_str()), nullptr);
    EXPECT_EQ(velk_log_has_file(), 1);

    // 1000-byte lines: 1048 fit under 1 MiB (1,048,000 bytes), the next does not.
    std::string body(999, 'm');
    testing::internal::CaptureStderr();
    for (int i = 0; i < 1050; i++)
        velk_log("%s", body.c_str());
    std::uint32_t count = velk_log_count();
    velk_log("after");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(velk_log_count(), count + 1);

    std::string text = velk_test_read(path);
    const std::string limit = "(the log's size limit: nothing more is written here)\n";
    ASSERT_EQ(text.size(), 1048u * 1000u + limit.size());
    EXPECT_EQ(text.substr(1048u * 1000u), limit);
    EXPECT_EQ(text.find("after"), std::string::npos);

    // A new file counts from nothing again.
    std::string second = dir.file("log2.txt");
    ASSERT_NE(velk_log_to_file(second.c_str()), nullptr);
    velk_log("fresh");
    EXPECT_EQ(velk_test_read(second), "fresh\n");

    EXPECT_EQ(velk_log_to_file(nullptr), nullptr);
    EXPECT_EQ(velk_log_has_file(), 0);
}

TEST(Log, UnopenableFileLeavesNone)
{
    EXPECT_EQ(velk_log_to_file("/nonexistent-folder/x/log.txt"), nullptr);
    EXPECT_EQ(velk_log_has_file(), 0);
    velk_log("still logged");
}

// Something else at the log's name (a link to a file outside, a named pipe
// no one reads, a folder) is never written through or waited on: it is set
// aside as it is, and the run logs to a new file.
TEST(Log, AnOddFileAtItsNameIsSetAside)
{
    velk_temp_dir tmp;
    const std::string outside = tmp.file("outside");
    ASSERT_EQ(velk_write_file(outside.c_str(), "mine", 4, 0), 1);
    struct form {
        const char *name;
        mode_t type;
    } const FORMS[] = {{"link", S_IFLNK}, {"pipe", S_IFIFO}, {"folder", S_IFDIR}};
    for (const form &f : FORMS) {
        const std::string log = tmp.file(std::string(f.name) + ".log");
        if (f.type == S_IFLNK)
            ASSERT_EQ(symlink(outside.c_str(), log.c_str()), 0);
        else if (f.type == S_IFDIR)
            ASSERT_EQ(mkdir(log.c_str(), 0700), 0);
        else
            ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
        testing::internal::CaptureStderr();
        ASSERT_NE(velk_log_to_file(log.c_str()), nullptr) << f.name;
        velk_log("a line of this run");
        velk_log_to_file(nullptr);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(log + " was "), std::string::npos) << said;
        EXPECT_NE(said.find("set aside as " + log + ".aside"), std::string::npos) << said;
        struct stat st;
        ASSERT_EQ(lstat(log.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << f.name;
        EXPECT_EQ(velk_test_read(log), "a line of this run\n") << f.name;
        ASSERT_EQ(lstat((log + ".aside").c_str(), &st), 0) << f.name;
        EXPECT_EQ(st.st_mode & S_IFMT, f.type) << f.name;
        EXPECT_EQ(velk_test_read(outside), "mine") << f.name;
    }
    // A device at the name (a log sent to the null device) is never renamed
    // or replaced: the run keeps no log file and the device stays.
    const std::string device = tmp.file("null.log");
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "no device node can be made here (not root)";
    testing::internal::CaptureStderr();
    EXPECT_EQ(velk_log_to_file(device.c_str()), nullptr);
    velk_log_to_file(nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("this run keeps no log file"), std::string::npos) << said;
    struct stat st;
    ASSERT_EQ(lstat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_NE(lstat((device + ".aside").c_str(), &st), 0);
    // Nor does the atomic writer rename a file over it.
    EXPECT_EQ(velk_atomic_write_file(device.c_str(), "x", 1), 0);
    ASSERT_EQ(lstat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}
