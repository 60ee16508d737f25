// The game's time under ThreadSanitizer: the main thread counts frames and
// sets new bases while a sound thread reads the clock; the pair is shared
// without a race and the reader's time never steps back.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "extract/region.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

// Each new base lies a minute past the last: fifty frames never reach it,
// so every pair the main thread writes reads later than the one before.
std::atomic<std::uint64_t> g_wall{60000000000};

std::uint64_t wall_now(void *)
{
    return g_wall.load();
}

TEST(PlatformGameTimeThreads, TheSoundThreadsTimeNeverStepsBack)
{
    velk_region_set(VELK_REGION_PAL);
    const velk_clock_source source{wall_now, nullptr, nullptr, nullptr};
    velk_platform_set_clock_source(&source);
    velk_platform_set_game_time(1);
    std::atomic<bool> done{false};
    std::atomic<int> back{0}, reads{0};
    std::thread reader([&] {
        std::uint64_t last = 0;
        while (!done.load()) {
            const std::uint64_t now = velk_platform_nanos();
            if (now < last)
                back++;
            last = now;
            reads++;
        }
    });
    for (int i = 0; i < 20000 || reads.load() < 1000; i++) {
        velk_platform_count_frames(1);
        if (i % 50 == 49) {
            g_wall += 60000000000;
            velk_platform_set_game_time(1);
        }
    }
    done = true;
    reader.join();
    EXPECT_EQ(back.load(), 0);
    velk_platform_set_game_time(0);
    velk_platform_set_clock_source(nullptr);
}

} // namespace
