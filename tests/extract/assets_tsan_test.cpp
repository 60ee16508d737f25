// The round loader's prefetch on its own thread while the owning thread reads
// files and archives through the same store (a pack store and a folder one).
#include "extract/assets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "codec/pack_writer.h"
#include "support/temp_dir.h"
#include "util/dirs.h"

// Builds 32 small payloads, stores them both in a pack and as loose files in a folder, then reads
// each store from two threads at once. The loader thread only prefetches, while the test's own
// thread fetches the same names and checks what comes back. Both threads share one store handle,
// so a race detector can watch the accesses meet.
TEST(AssetsThreads, PrefetchBesideReads)
{
    velk_temp_dir dir;
    std::string pack = dir.file("p.velkpak");
    velk_pack_writer *w = velk_pack_writer_create(pack.c_str());
    ASSERT_NE(w, nullptr);
    std::string index = "VELKARC 1\n";
    for (int i = 0; i < 32; i++) {
        // Length and fill letter both follow from i: entry 27 is 851 bytes of 'b'. Letters repeat
        // after 26 entries, lengths never do.
        std::string data(500 + 13 * static_cast<std::size_t>(i), static_cast<char>('a' + i % 26));
        char name[64];
        snprintf(name, sizeof name, "arc/A/%03d.raw", i);
        index += std::to_string(i) + " raw " + std::to_string(data.size()) + "\n";
        ASSERT_EQ(velk_pack_writer_add(w, name, 3, data.data(), data.size(), 1), 1);
        std::string file = "F" + std::to_string(i);
        ASSERT_EQ(velk_pack_writer_add(w, ("file/" + file).c_str(), 3, data.data(), data.size(), 1), 1);
        ASSERT_TRUE(velk_write_file(dir.file("disc/" + file).c_str(), data.data(), data.size(), 1));
    }
    // Added after the loop because its text needs a line for each entry, such as "2 raw 526".
    ASSERT_EQ(velk_pack_writer_add(w, "arc/A/index", 3, index.data(), index.size(), 1), 1);
    ASSERT_EQ(velk_pack_writer_finish(w), 1);

    // Both stores are opened before the first pass, so the pack must already be finished here.
    for (velk_assets *s : {velk_assets_open_pack_file(pack.c_str()), velk_assets_open(dir.file("disc").c_str())}) {
        ASSERT_NE(s, nullptr);
        std::thread loader([s] {
            // The folder store holds no "A"; there this asks for a missing name.
            velk_assets_prefetch(s, "A");
            for (int i = 0; i < 32; i++)
                velk_assets_prefetch(s, ("F" + std::to_string(i)).c_str());
        });
        for (int i = 0; i < 32; i++) {
            std::size_t n = 0;
            ASSERT_NE(velk_assets_file(s, ("F" + std::to_string(i)).c_str(), &n), nullptr);
            EXPECT_EQ(n, 500 + 13 * static_cast<std::size_t>(i));
        }
        // Only the pack was given archive entries.
        if (velk_assets_pack(s)) {
            velk_archive *a = velk_assets_archive(s, "A");
            ASSERT_NE(a, nullptr);
            for (int i = 0; i < 32; i++) {
                std::size_t n = 0;
                const unsigned char *p = velk_archive_raw(a, i, &n);
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(p[n - 1], 'a' + i % 26);
            }
        }
        // The loader still uses s until it ends, so the join must precede the close.
        loader.join();
        velk_assets_close(s);
    }
}
