// Packs across threads: a loader thread prefetching while the main thread
// takes entries, and the writer's pool compressing entries that are large
// enough to be split again on pools of their own.
#include "codec/pack.h"
#include "codec/pack_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "codec/deflate_test_data.h"
#include "support/temp_dir.h"
#include "util/mem.h"

// Writes 64 small entries and one of just over 2 MiB, then reopens the pack and compares what it
// reads with the copies kept in memory. In three rounds, a loader thread prefetches the arc/r/
// prefix while the main thread gets those same names in falling order through the shared pack
// handle. The large entry is read last, with no loader running.
TEST(PackThreads, PrefetchBesideGetAndNestedPools)
{
    velk_temp_dir tmp;
    std::string path = tmp.file("t.velkpak");
    std::vector<std::string> data;
    velk_pack_writer *w = velk_pack_writer_create(path.c_str());
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < 64; i++) {
        std::vector<unsigned char> v = codec_test_text(2000 + 37 * static_cast<std::size_t>(i), static_cast<std::uint64_t>(i));
        data.emplace_back(v.begin(), v.end());
        std::string name = "arc/r/" + std::to_string(100 + i);
        ASSERT_EQ(velk_pack_writer_add(w, name.c_str(), 0, data.back().data(), data.back().size(), 1), 1);
    }
    std::vector<unsigned char> big = codec_test_mixed((2u << 20) + 100, 1);
    ASSERT_EQ(velk_pack_writer_add(w, "big", 0, big.data(), big.size(), 1), 1);
    ASSERT_EQ(velk_pack_writer_finish(w), 1);

    velk_pack *pack = velk_pack_open(path.c_str());
    ASSERT_NE(pack, nullptr);
    for (int round = 0; round < 3; round++) {
        // Starts at -1, so the check after the join fails unless the prefetch stored a result of
        // zero or more.
        std::atomic<int> prefetched{-1};
        std::thread loader([&] { prefetched = velk_pack_prefetch(pack, "arc/r/"); });
        for (int i = 63; i >= 0; i--) {
            std::string name = "arc/r/" + std::to_string(100 + i);
            std::size_t n = 0;
            unsigned char *p = velk_pack_get(pack, name.c_str(), &n);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<char *>(p), n), data[static_cast<std::size_t>(i)]);
            velk_free(p);
        }
        // Joined before the drop, so no prefetch is still running then, and before prefetched,
        // which the lambda holds by reference, goes out of scope.
        loader.join();
        EXPECT_GE(prefetched.load(), 0);
        velk_pack_prefetch_drop(pack);
    }
    std::size_t n = 0;
    unsigned char *p = velk_pack_get(pack, "big", &n);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(n == big.size() && memcmp(p, big.data(), n) == 0);
    velk_free(p);
    velk_pack_close(pack);
}
