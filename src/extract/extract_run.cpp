// The interpreter's share of a content extraction: every overlay call and
// run loop of the extractors adds its time to one tally.
#include "extract/extract_run.h"

#include <atomic>
#include <chrono>

namespace {

std::atomic<std::uint64_t> g_nanoseconds[2];

std::uint64_t now_ns()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

} // namespace

void velk_xrun_begin(velk_xrun_clock *clock)
{
    clock->start_ns = now_ns();
}

void velk_xrun_end(velk_xrun_clock *clock, velk_xrun_kind kind)
{
    g_nanoseconds[kind == VELK_XRUN_SETUP].fetch_add(now_ns() - clock->start_ns, std::memory_order_relaxed);
}

const char *velk_xrun_call(velk_mips *ctx, const velk_ovl_cfg *cfg, std::uint32_t entry, std::uint32_t a0)
{
    velk_xrun_clock clock;
    velk_xrun_begin(&clock);
    const char *message = velk_ovl_call(ctx, cfg, entry, a0);
    velk_xrun_end(&clock);
    return message;
}

std::uint64_t velk_xrun_nanoseconds(velk_xrun_kind kind)
{
    return g_nanoseconds[kind == VELK_XRUN_SETUP].load(std::memory_order_relaxed);
}
