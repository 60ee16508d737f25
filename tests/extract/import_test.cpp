// Copying the app package's pack out through a ".part" file.
#include "extract/import.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/temp_dir.h"
#include "util/dirs.h"

namespace {

struct calls {
    std::vector<std::pair<int, int>> seen;
};

void record(void *user, int done, int total)
{
    static_cast<calls *>(user)->seen.emplace_back(done, total);
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

} // namespace

TEST(BundledPack, CopiesOnceWithProgress)
{
    velk_temp_dir tmp;
    std::string src = tmp.file("game.velkpak"), dst = tmp.file("game.pack");
    std::string bytes((5u << 20) / 2, 'v'); // 2.5 MiB: three chunks
    ASSERT_EQ(velk_write_file(src.c_str(), bytes.data(), bytes.size(), 0), 1);

    calls c;
    ASSERT_EQ(velk_bundled_pack_copy(src.c_str(), dst.c_str(), record, &c), 1);
    EXPECT_EQ(velk_test_read(dst), bytes);
    EXPECT_FALSE(exists(dst + ".part"));
    EXPECT_EQ(c.seen, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}, {2, 2}}));

    // Same size at the destination: nothing copied, no progress.
    calls again;
    ASSERT_EQ(velk_bundled_pack_copy(src.c_str(), dst.c_str(), record, &again), 1);
    EXPECT_TRUE(again.seen.empty());
}

TEST(BundledPack, FailuresLeaveNoPartFile)
{
    velk_temp_dir tmp;
    std::string src = tmp.file("game.velkpak");
    ASSERT_EQ(velk_write_file(src.c_str(), "pack", 4, 0), 1);
    EXPECT_EQ(velk_bundled_pack_copy(tmp.file("missing").c_str(), tmp.file("out").c_str(), nullptr, nullptr), 0);
    std::string dst = tmp.path + "/no/such/folder/game.pack";
    EXPECT_EQ(velk_bundled_pack_copy(src.c_str(), dst.c_str(), nullptr, nullptr), 0);
    EXPECT_FALSE(exists(dst + ".part"));

    // A destination that is a folder cannot be replaced.
    std::string folder = tmp.file("taken");
    ASSERT_EQ(velk_make_dirs(folder.c_str()), 1);
    EXPECT_EQ(velk_bundled_pack_copy(src.c_str(), folder.c_str(), nullptr, nullptr), 0);
    EXPECT_FALSE(exists(folder + ".part"));

    char buf[1200];
    EXPECT_EQ(velk_bundled_pack_find(buf, sizeof buf, nullptr), 0); // none beside the tests
}
