// The log file moved and closed while other threads log (this file also runs
// under ThreadSanitizer): no message is written to a closed stream, and every
// file holds whole messages only.
#include "util/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

TEST(LogFile, MovedAndClosedWhileThreadsLog)
{
    velk_temp_dir tmp;
    constexpr int THREADS = 4, MESSAGES = 800, MOVES = 120;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++)
        threads.emplace_back([&go, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < MESSAGES; i++)
                velk_log("thread %d message %d of a line long enough to take a while to write", t, i);
        });
    go.store(true);
    for (int m = 0; m < MOVES; m++) {
        // Every third move closes the file for a moment.
        std::string path = m % 3 == 2 ? "" : tmp.file("log" + std::to_string(m % 7) + ".txt");
        velk_log_to_file(path.empty() ? nullptr : path.c_str());
        std::this_thread::yield();
    }
    for (std::thread &th : threads)
        th.join();
    velk_log_to_file(nullptr);
    EXPECT_EQ(velk_log_has_file(), 0);

    for (int f = 0; f < 7; f++) {
        std::istringstream in(velk_test_read(tmp.file("log" + std::to_string(f) + ".txt")));
        std::string line;
        while (std::getline(in, line)) {
            int t = -1, i = -1, used = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "thread %d message %d of a line long enough to take a while to write%n",
                                  &t, &i, &used),
                      2)
                << line;
            EXPECT_EQ(static_cast<std::size_t>(used), line.size()) << line;
            EXPECT_TRUE(t >= 0 && t < THREADS && i >= 0 && i < MESSAGES) << line;
        }
    }
}
