// The program's clock and the main loop's pacing: monotonic time, sleeps, and
// the game ticks that come due at the disc edition's vblank rate.
#include <atomic>
#include <cerrno>
#include <ctime>

#include <sched.h>

#include "extract/region.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

std::atomic<const velk_clock_source *> g_source{nullptr};
std::atomic<velk_platform_wait_fn> g_wait_observer{nullptr};

// The game's time: while the base is set (nanoseconds, not 0), the program's
// clock reads the base plus the game frames counted, one vblank each. The
// main thread writes the pair; the sound's threads read it. The sequence
// count is odd while a write is under way, and a reader takes the pair only
// when the count stood still and even around it, so it never pairs a new
// base with an old count (a time that steps back).
std::atomic<std::uint64_t> g_game_seq{0};
std::atomic<std::uint64_t> g_game_base{0};
std::atomic<std::uint64_t> g_game_frames{0};

template <typename Write> void write_game_time(Write write)
{
    // Every access in one order (the default): no fence is needed, and the
    // thread checker follows it.
    const std::uint64_t seq = g_game_seq.load();
    g_game_seq.store(seq + 1);
    write();
    g_game_seq.store(seq + 2);
}

void read_game_time(std::uint64_t *base, std::uint64_t *frames)
{
    for (;;) {
        const std::uint64_t before = g_game_seq.load();
        *base = g_game_base.load();
        *frames = g_game_frames.load();
        if (!(before & 1) && g_game_seq.load() == before)
            return;
        sched_yield();
    }
}

// The tick clock, shared by every platform record of the process.
std::uint64_t frame_deadline; // microseconds, 0 none
double game_clock;            // microseconds handed out as ticks, 0 or less unset
float game_fraction;

// The wait sleeps until this close to the deadline, then yields.
constexpr std::uint64_t SPIN_US = 200;

void yield_once()
{
    const velk_clock_source *s = g_source.load(std::memory_order_acquire);
    if (s && s->yield)
        s->yield(s->user);
    else
        sched_yield();
}

} // namespace

void velk_platform_set_clock_source(const velk_clock_source *source)
{
    g_source.store(source, std::memory_order_release);
}

std::uint64_t velk_platform_nanos()
{
    std::uint64_t base = 0, frames = 0;
    read_game_time(&base, &frames);
    if (base)
        return base + static_cast<std::uint64_t>(static_cast<double>(frames) * 1e9 / velk_region_vblank_hz());
    return velk_platform_wall_nanos();
}

std::uint64_t velk_platform_wall_nanos()
{
    const velk_clock_source *s = g_source.load(std::memory_order_acquire);
    if (s && s->now_ns)
        return s->now_ns(s->user);
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

void velk_platform_sleep_ns(std::uint64_t ns)
{
    const velk_clock_source *s = g_source.load(std::memory_order_acquire);
    if (s && s->sleep_ns) {
        s->sleep_ns(s->user, ns);
        return;
    }
    timespec ts;
    ts.tv_sec = static_cast<time_t>(ns / 1000000000u);
    ts.tv_nsec = static_cast<long>(ns % 1000000000u);
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

std::uint64_t velk_platform_micros()
{
    return velk_platform_nanos() / 1000;
}

std::uint64_t velk_platform_wall_micros()
{
    return velk_platform_wall_nanos() / 1000;
}

void velk_platform_set_game_time(int on)
{
    const std::uint64_t now = on ? velk_platform_wall_nanos() : 0;
    write_game_time([&] {
        g_game_frames.store(0);
        g_game_base.store(on && now == 0 ? 1 : now);
    });
}

void velk_platform_count_frames(int frames)
{
    if (frames > 0)
        write_game_time([&] {
            g_game_frames.store(g_game_frames.load() + static_cast<std::uint64_t>(frames));
        });
}

std::uint64_t velk_platform_ticks_us()
{
    return velk_platform_micros();
}

std::uint64_t velk_platform_ticks()
{
    return velk_platform_nanos() / 1000000;
}

void velk_platform_delay(int ms)
{
    if (ms > 0)
        velk_platform_sleep_ns(static_cast<std::uint64_t>(ms) * 1000000u);
    else
        yield_once();
}

void velk_platform_set_render_rate(velk_platform *p, int rate)
{
    if (p)
        p->render_rate = rate < 0 ? 0 : rate;
}

int velk_platform_render_rate(const velk_platform *p)
{
    return p ? p->render_rate : velk_region_hz();
}

void velk_platform_lock_to_game_rate(velk_platform *p, int flag)
{
    if (p)
        p->lock_to_game_rate = flag ? 1 : 0;
}

float velk_platform_game_fraction()
{
    return game_fraction;
}

void velk_platform_reset_clock()
{
    frame_deadline = 0;
    game_clock = 0;
    game_fraction = 0;
}

int velk_platform_wait_frame(velk_platform *p)
{
    if (!p)
        return 1;
    // The tick period, kept exact: rounding it would let the game drift from
    // the console's vblank over a long battle.
    const double period = 1e6 / velk_region_vblank_hz();
    std::uint64_t frame = 0;
    if (p->lock_to_game_rate)
        frame = static_cast<std::uint64_t>(period + 0.5);
    else if (p->render_rate > 0)
        frame = 1000000u / static_cast<std::uint64_t>(p->render_rate);

    if (frame) {
        std::uint64_t now = velk_platform_micros();
        std::uint64_t deadline = frame_deadline + frame;
        if (frame_deadline - 1 >= now + frame)
            deadline = now + frame;
        // More than a whole frame behind: drop the missed frames rather than
        // catching up in a burst.
        if (deadline + frame < now)
            deadline = now;
        p->frame_late = deadline <= now;
        frame_deadline = deadline;
        if (velk_platform_wait_fn observe = g_wait_observer.load(std::memory_order_acquire))
            observe(now, deadline, frame);
        if (deadline > now + SPIN_US)
            velk_platform_sleep_ns((deadline - now - SPIN_US) * 1000u);
        while (velk_platform_micros() < deadline)
            yield_once();
    } else {
        yield_once();
        frame_deadline = 0;
        p->frame_late = 0;
    }

    const double t = static_cast<double>(velk_platform_micros());
    const std::int64_t cap = static_cast<std::int64_t>(1e6 / period);
    if (game_clock <= 0) {
        game_clock = t;
        game_fraction = 0;
        return 0;
    }
    if (game_clock >= t) {
        game_fraction = 0;
        return 0;
    }
    // Every due tick moves the clock base, even those beyond the cap: a long
    // stall loses its ticks instead of owing them.
    const std::int64_t n = static_cast<std::int64_t>((t - game_clock) / period);
    game_clock += static_cast<double>(n) * period;
    if (game_clock > t) {
        game_clock = t;
        game_fraction = 0;
    } else {
        double f = (t - game_clock) / period;
        game_fraction = f > 0 ? static_cast<float>(f > 1.0 ? 1.0 : f) : 0.0f;
    }
    return static_cast<int>(n < cap ? n : cap);
}

void velk_platform_set_wait_observer(velk_platform_wait_fn observer)
{
    g_wait_observer.store(observer, std::memory_order_release);
}
