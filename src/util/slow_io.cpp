// The slow-disc simulation: a set of the 1 MiB blocks read so far this run,
// and a sleep for the transfer of the new ones plus one request's latency.
#include "util/slow_io.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "util/hash.h"
#include "util/log.h"

namespace {

enum slow_state { SLOW_UNREAD, SLOW_OFF, SLOW_ON };

constexpr std::size_t BLOCK_SLOTS = 65536;
constexpr std::uint64_t BLOCK = 1u << 20;

std::atomic<int> g_state{SLOW_UNREAD};
double g_rate;       // MB/s
double g_latency_us; // a request
std::uint64_t g_blocks[BLOCK_SLOTS];
std::atomic<unsigned char> g_lock;

void read_setting()
{
    const char *v = getenv("VELK_SLOW_IO");
    if (!v) {
        g_state = SLOW_OFF;
        return;
    }
    double rate = atof(v);
    const char *comma = strchr(v, ',');
    g_rate = rate > 0 ? rate : 0;
    g_latency_us = comma ? 1000.0 * atof(comma + 1) : 0;
    if (rate > 0) {
        velk_log_at(VELK_LOG_INFO, "slow io: %.1f MB/s, %.1f ms a request\n", g_rate, g_latency_us / 1000.0);
        g_state = SLOW_ON;
    } else {
        g_state = SLOW_OFF;
    }
}

// Marks a block read; true when it was not read before (or the set is full).
bool costs(std::uint64_t key)
{
    std::size_t slot = key % BLOCK_SLOTS;
    for (std::size_t i = 0; i < BLOCK_SLOTS; i++) {
        std::uint64_t &k = g_blocks[(slot + i) % BLOCK_SLOTS];
        if (k == key)
            return false;
        if (k == 0) {
            k = key;
            return true;
        }
    }
    return true;
}

} // namespace

void velk_slow_io(const char *path, std::uint64_t offset, std::size_t bytes)
{
    if (g_state == SLOW_UNREAD)
        read_setting();
    if (g_state != SLOW_ON || bytes == 0 || !path)
        return;
    std::uint64_t h = velk_fnv64(0x14650fb0739d0383ull, path, strlen(path));
    std::uint64_t cost = 0;
    while (g_lock.exchange(1, std::memory_order_acquire)) {
    }
    for (std::uint64_t b = offset >> 20; b <= (offset + bytes - 1) >> 20; b++) {
        std::uint64_t key = (b * 0x9e3779b97f4a7c15ull) ^ h;
        if (key <= 1)
            key = 1;
        if (costs(key))
            cost += BLOCK;
    }
    g_lock.store(0, std::memory_order_release);
    if (cost == 0)
        return;
    double transfer = static_cast<double>(cost < bytes ? cost : bytes);
    double us = g_latency_us + transfer / g_rate;
    if (us <= 0)
        return;
    timespec ts;
    ts.tv_sec = static_cast<time_t>(us / 1e6);
    ts.tv_nsec = static_cast<long>((us - static_cast<double>(ts.tv_sec) * 1e6) * 1000.0);
    nanosleep(&ts, nullptr);
}
