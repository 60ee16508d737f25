// The clock and the main loop's pacing on a simulated time source: frame
// deadlines at the render rate or the edition's vblank, game ticks over long
// runs without drift, stalls capped at one second's worth, the late flag.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "extract/region.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

struct fake_clock {
    std::uint64_t now = 1000000000; // 1 s: the tick clock treats 0 as unset
    std::uint64_t yield_ns = 7000;
    std::uint64_t sleeps = 0;
};

std::uint64_t fake_now(void *u)
{
    return static_cast<fake_clock *>(u)->now;
}

void fake_sleep(void *u, std::uint64_t ns)
{
    auto *c = static_cast<fake_clock *>(u);
    c->now += ns;
    c->sleeps++;
}

void fake_yield(void *u)
{
    auto *c = static_cast<fake_clock *>(u);
    c->now += c->yield_ns;
}

class PlatformClock : public testing::Test {
protected:
    fake_clock clock;
    velk_clock_source source{fake_now, fake_sleep, fake_yield, &clock};
    velk_platform p{};

    void SetUp() override
    {
        velk_platform_set_clock_source(&source);
        velk_platform_reset_clock();
        velk_region_set(VELK_REGION_PAL);
    }
    void TearDown() override
    {
        velk_platform_set_clock_source(nullptr);
        velk_platform_reset_clock();
        velk_region_set(VELK_REGION_PAL);
    }
    void advance_us(double us) { clock.now += static_cast<std::uint64_t>(us * 1000.0); }
};

TEST_F(PlatformClock, TimeComesFromTheSource)
{
    clock.now = 5123456789;
    EXPECT_EQ(velk_platform_micros(), 5123456u);
    EXPECT_EQ(velk_platform_ticks_us(), 5123456u);
    EXPECT_EQ(velk_platform_ticks(), 5123u);
    velk_platform_delay(5);
    EXPECT_EQ(clock.now, 5128456789u);
}

TEST_F(PlatformClock, NullRecordAndRates)
{
    EXPECT_EQ(velk_platform_wait_frame(nullptr), 1);
    EXPECT_EQ(velk_platform_render_rate(nullptr), 50);
    velk_region_set(VELK_REGION_NTSC_U);
    EXPECT_EQ(velk_platform_render_rate(nullptr), 60);
    velk_platform_set_render_rate(&p, -30);
    EXPECT_EQ(velk_platform_render_rate(&p), 0);
    velk_platform_set_render_rate(&p, 144);
    EXPECT_EQ(velk_platform_render_rate(&p), 144);
    velk_platform_lock_to_game_rate(&p, 7);
    EXPECT_EQ(p.lock_to_game_rate, 1);
    velk_platform_set_render_rate(nullptr, 5);
    velk_platform_lock_to_game_rate(nullptr, 1);
}

TEST_F(PlatformClock, DeadlinesFollowTheChosenRate)
{
    struct {
        int region, lock, rate;
        std::uint64_t frame_us;
    } cases[] = {
        {VELK_REGION_PAL, 1, 0, 20102},   {VELK_REGION_NTSC_U, 1, 0, 16718}, {VELK_REGION_JA, 1, 0, 16718},
        {VELK_REGION_PAL, 0, 60, 16666},  {VELK_REGION_PAL, 0, 120, 8333},
    };
    for (const auto &c : cases) {
        velk_platform_reset_clock();
        velk_region_set(c.region);
        p.lock_to_game_rate = static_cast<std::uint8_t>(c.lock);
        p.render_rate = c.rate;
        velk_platform_wait_frame(&p);
        std::uint64_t last = velk_platform_micros();
        for (int i = 0; i < 5; i++) {
            velk_platform_wait_frame(&p);
            std::uint64_t t = velk_platform_micros();
            // The wait ends within one yield of the deadline.
            EXPECT_GE(t - last, c.frame_us) << c.region << " " << c.rate;
            EXPECT_LT(t - last, c.frame_us + 7) << c.region << " " << c.rate;
            EXPECT_EQ(p.frame_late, 0);
            last = t;
        }
        EXPECT_GT(clock.sleeps, 0u);
    }
}

// Hours of frames: the ticks handed out equal the vblanks in the time that
// passed, exactly, at every pacing, and no call hands out a burst.
TEST_F(PlatformClock, LongRunsDoNotDrift)
{
    struct {
        int region, lock, rate;
        double hz;
    } cases[] = {
        {VELK_REGION_PAL, 1, 0, 49.7468},   {VELK_REGION_NTSC_U, 1, 0, 59.8173}, {VELK_REGION_PAL, 0, 60, 49.7468},
        {VELK_REGION_NTSC_U, 0, 144, 59.8173}, {VELK_REGION_PAL, 0, 0, 49.7468},
    };
    for (const auto &c : cases) {
        velk_platform_reset_clock();
        velk_region_set(c.region);
        EXPECT_NEAR(velk_region_vblank_hz(), c.hz, 1e-4);
        p.lock_to_game_rate = static_cast<std::uint8_t>(c.lock);
        p.render_rate = c.rate;
        clock.yield_ns = c.rate == 0 && !c.lock ? 3000000 : 7000; // unpaced: 3 ms of work a frame
        ASSERT_EQ(velk_platform_wait_frame(&p), 0);
        const double start = static_cast<double>(velk_platform_micros());
        long long ticks = 0;
        int most = 0;
        while (velk_platform_micros() - static_cast<std::uint64_t>(start) < 1800u * 1000000u) {
            int n = velk_platform_wait_frame(&p);
            ticks += n;
            most = n > most ? n : most;
            float f = velk_platform_game_fraction();
            ASSERT_GE(f, 0.0f);
            ASSERT_LE(f, 1.0f);
        }
        const double period = 1e6 / velk_region_vblank_hz();
        const double elapsed = static_cast<double>(velk_platform_micros()) - start;
        EXPECT_EQ(ticks, static_cast<long long>(elapsed / period)) << c.region << " " << c.rate;
        EXPECT_NEAR(static_cast<double>(ticks), elapsed / 1e6 * c.hz, 1.0);
        EXPECT_LE(most, 2) << c.region << " " << c.rate << ": a paced loop never gets a burst";
    }
}

TEST_F(PlatformClock, StallGivesAtMostOneSecond)
{
    const double period_pal = 1e6 / 49.7468;
    EXPECT_EQ(velk_platform_wait_frame(&p), 0); // starts the clock
    advance_us(3000000);
    EXPECT_EQ(velk_platform_wait_frame(&p), 49);
    // The ticks beyond the cap are lost, not owed: the next call counts
    // from where the stall's ticks ended (3 s is 149.24 periods).
    const double left = velk_platform_game_fraction();
    EXPECT_NEAR(left, 0.2404, 0.001);
    advance_us(period_pal * 2.5);
    EXPECT_EQ(velk_platform_wait_frame(&p), 2);
    EXPECT_NEAR(velk_platform_game_fraction(), left + 0.5, 0.001);

    velk_region_set(VELK_REGION_NTSC_U);
    advance_us(10000000);
    EXPECT_EQ(velk_platform_wait_frame(&p), 59);
}

TEST_F(PlatformClock, SameMicrosecondAndReset)
{
    clock.yield_ns = 0;
    EXPECT_EQ(velk_platform_wait_frame(&p), 0);
    EXPECT_EQ(velk_platform_wait_frame(&p), 0);
    EXPECT_EQ(velk_platform_game_fraction(), 0.0f);
    advance_us(1e6 / 49.7468 * 3.25);
    EXPECT_EQ(velk_platform_wait_frame(&p), 3);
    EXPECT_NEAR(velk_platform_game_fraction(), 0.25, 0.01);
    velk_platform_reset_clock();
    advance_us(500000);
    EXPECT_EQ(velk_platform_wait_frame(&p), 0);
    EXPECT_EQ(velk_platform_game_fraction(), 0.0f);
}

TEST_F(PlatformClock, UnpacedReturnsAtOnce)
{
    for (int rate : {0, 2000000}) {
        velk_platform_reset_clock();
        p.render_rate = rate;
        p.frame_late = 1;
        std::uint64_t before = clock.now;
        velk_platform_wait_frame(&p);
        EXPECT_EQ(clock.now - before, clock.yield_ns) << rate; // one yield, no sleep
        EXPECT_EQ(p.frame_late, 0);
    }
}

TEST_F(PlatformClock, LateFramesAreDroppedNotCaughtUp)
{
    p.lock_to_game_rate = 1;
    const double frame = 20102;
    velk_platform_wait_frame(&p);
    velk_platform_wait_frame(&p);
    EXPECT_EQ(p.frame_late, 0);
    // Half a frame too long: the next deadline has passed already.
    advance_us(frame * 1.5);
    std::uint64_t before = clock.now;
    velk_platform_wait_frame(&p);
    EXPECT_EQ(p.frame_late, 1);
    EXPECT_LT(clock.now - before, 20000u); // no wait
    // Three frames behind: the deadline restarts from now, so the next frame
    // waits a whole frame instead of racing through the missed ones.
    advance_us(frame * 3);
    velk_platform_wait_frame(&p);
    EXPECT_EQ(p.frame_late, 1);
    before = clock.now;
    velk_platform_wait_frame(&p);
    EXPECT_EQ(p.frame_late, 0);
    EXPECT_GE((clock.now - before) / 1000, 20102u);
}

// The game's time, read while it is changed: the sound's threads read the
// base and the frame count as one, so a reader at the very moment the main
// thread sets a new base (here: the source's clock, asked by the change
// itself) sees the time before the change or after it, never the new count
// on the old base, which would step back.
struct peeking_clock {
    std::uint64_t wall = 10000000000; // 10 s
    std::uint64_t seen = 0;
    bool inside = false;
};

std::uint64_t peeking_now(void *u)
{
    auto *c = static_cast<peeking_clock *>(u);
    if (!c->inside) {
        c->inside = true;
        c->seen = velk_platform_nanos();
        c->inside = false;
    }
    return c->wall;
}

TEST(PlatformGameTime, AReaderDuringAChangeNeverSeesTimeStepBack)
{
    peeking_clock clock;
    const velk_clock_source source{peeking_now, nullptr, nullptr, &clock};
    velk_region_set(VELK_REGION_PAL);
    velk_platform_set_clock_source(&source);
    velk_platform_set_game_time(1);
    velk_platform_count_frames(50);
    const std::uint64_t before = velk_platform_nanos();
    EXPECT_GT(before, clock.wall + 1000000000u); // fifty vblanks on
    clock.wall = 20000000000;
    velk_platform_set_game_time(1);
    EXPECT_GE(clock.seen, before) << "read while the base changed";
    EXPECT_EQ(velk_platform_nanos(), clock.wall);
    velk_platform_set_game_time(0);
    EXPECT_EQ(velk_platform_nanos(), clock.wall); // the wall clock again
    velk_platform_set_clock_source(nullptr);
}

} // namespace
