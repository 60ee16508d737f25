// The stop flag, set from the signal handler and read by every thread that
// waits or calls into a driver; the slow-driver simulation of the long calls.
#include "util/stop.h"

#include <atomic>
#include <cstdlib>
#include <ctime>

#include "util/log.h"

namespace {

// Lock-free, so that the signal handler may set it.
std::atomic<int> g_asked{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int SLOW_UNREAD = -1;
std::atomic<int> g_slow_ms{SLOW_UNREAD};

int slow_ms()
{
    int ms = g_slow_ms.load(std::memory_order_relaxed);
    if (ms != SLOW_UNREAD)
        return ms;
    const char *v = getenv("VELK_SLOW_DRIVER");
    const long n = v ? strtol(v, nullptr, 10) : 0;
    ms = n > 0 && n <= 60000 ? static_cast<int>(n) : 0;
    int unread = SLOW_UNREAD;
    if (g_slow_ms.compare_exchange_strong(unread, ms) && ms > 0)
        velk_log_at(VELK_LOG_INFO, "slow driver: %d ms more for each long driver call\n", ms);
    return ms;
}

} // namespace

void velk_stop_ask()
{
    g_asked.store(1, std::memory_order_relaxed);
}

int velk_stop_asked()
{
    return g_asked.load(std::memory_order_relaxed);
}

int velk_stop_before_long_call()
{
    if (velk_stop_asked())
        return 0;
    if (const int ms = slow_ms(); ms > 0) {
        timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
        while (nanosleep(&ts, &ts) != 0) {
        }
    }
    return 1;
}
