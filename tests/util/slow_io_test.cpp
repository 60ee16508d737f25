// The slow-disc simulation. Its setting is read once a run, so each case
// runs in a process of its own and measures its sleeps there.
#include "util/slow_io.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "util/log.h"

namespace {

double seconds_of(const char *path, std::uint64_t offset, std::size_t bytes)
{
    auto t0 = std::chrono::steady_clock::now();
    velk_slow_io(path, offset, bytes);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int check_off(const char *value)
{
    if (value)
        setenv("VELK_SLOW_IO", value, 1);
    else
        unsetenv("VELK_SLOW_IO");
    std::uint32_t lines = velk_log_count();
    double t = seconds_of("/x", 0, 100u << 20);
    return t < 0.05 && velk_log_count() == lines ? 0 : 1;
}

// 10 MB/s, no latency: 2 MiB cost about 0.21 s the first time, nothing after.
int check_rate()
{
    setenv("VELK_SLOW_IO", "10", 1);
    double first = seconds_of("/disc/a", 0, 2u << 20);
    char line[200] = "";
    velk_log_get(velk_log_count() - 1, line, sizeof line, nullptr);
    double again = seconds_of("/disc/a", 0, 2u << 20);
    bool ok = first > 0.19 && first < 0.6 && again < 0.02 &&
              std::string(line) == "slow io: 10.0 MB/s, 0.0 ms a request";
    return ok ? 0 : 1;
}

// 1 MB/s with 50 ms a request: 100 bytes in a new block cost the latency and
// 100 bytes; a span over blocks 0..2 with block 1 read before costs 2 MiB.
int check_blocks()
{
    setenv("VELK_SLOW_IO", "1,50", 1);
    double small = seconds_of("/disc/b", 0, 100);
    if (small < 0.045 || small > 0.3)
        return 1;
    seconds_of("/disc/c", 1u << 20, 10); // block 1 of c
    double span = seconds_of("/disc/c", 0, 3u << 20);
    // 0.05 s + 2 MiB / 1 MB/s = 2.147 s
    return span > 2.1 && span < 3.0 ? 0 : 1;
}

} // namespace

TEST(SlowIo, OffWithoutAPositiveRate)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(check_off(nullptr)), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(_exit(check_off("0")), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(_exit(check_off("-5")), testing::ExitedWithCode(0), "");
}

TEST(SlowIo, FirstReadCostsAndRereadIsFree)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(check_rate()), testing::ExitedWithCode(0), "slow io: 10.0 MB/s");
}

TEST(SlowIo, BlocksAndLatency)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(check_blocks()), testing::ExitedWithCode(0), "");
}
