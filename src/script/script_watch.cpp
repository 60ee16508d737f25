// The watchdog: a thread of its own that sees a call into a mod that has not
// returned in many times its time. The count hook stops any Lua that runs
// long; what it cannot reach is one library call's C loop, or Lua that runs
// where no hook does. The watchdog first has the call stop at its next
// instruction; when the call still does not return, it names the script
// and ends the process rather than hold the game.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include "script/script_lib.h"

#include "script/script.h"
#include "util/log.h"

namespace {

// The call watched. The main thread writes the names before the call
// starts and the watchdog reads them only while that call (the same
// serial) still runs, so they are not written meanwhile.
struct watched {
    std::atomic<std::uint64_t> started{0}; // the call's start (0: none)
    std::atomic<std::uint64_t> limit{0};   // its time
    std::atomic<velk_script *> record{nullptr};
    std::atomic<std::uint32_t> serial{0};
    char module[96];
    char mod[64];
    char hook[32];
};

watched g_call;
std::atomic<std::uint64_t> g_stop_ns{0}, g_end_ns{0};
std::atomic<velk_script_watch_fn> g_on_end{nullptr};
// Whether this process's watchdog runs: a forked child has none till it
// starts its own.
std::atomic<bool> g_watching{false};

void forked()
{
    g_watching.store(false);
}

std::uint64_t now_ns()
{
    return velk_script_clock_ns();
}

void copy(char *to, std::size_t size, const char *from)
{
    std::snprintf(to, size, "%s", from ? from : "");
}

// Writes the whole text to standard error (the log may not reach it).
void tell(const char *text)
{
    for (std::size_t at = 0, n = std::strlen(text); at < n;) {
        const ssize_t w = write(2, text + at, n - at);
        if (w <= 0)
            return;
        at += static_cast<std::size_t>(w);
    }
}

[[noreturn]] void end_run(std::uint64_t ran)
{
    char module[sizeof g_call.module], mod[sizeof g_call.mod], hook[sizeof g_call.hook];
    copy(module, sizeof module, g_call.module);
    copy(mod, sizeof mod, g_call.mod);
    copy(hook, sizeof hook, g_call.hook);
    char line[512];
    std::snprintf(line, sizeof line,
                  "script %s%s%s%s%s%s: did not return in %.1f s and cannot be stopped inside the library call it "
                  "makes: the game ends rather than wait for it (saves are whole; take the mod out to play on)\n",
                  module, mod[0] ? " (mod " : "", mod, mod[0] ? ")" : "", hook[0] ? ": " : "", hook,
                  static_cast<double>(ran) / 1e9);
    if (velk_script_watch_fn fn = g_on_end.load())
        fn(module, mod, hook);
    velk_log_at(VELK_LOG_ERROR, "%s", line);
    tell(line);
    _exit(VELK_SCRIPT_WATCH_EXIT);
}

void *watch(void *)
{
    std::uint32_t stopped = 0; // the serial of the call last stopped
    bool any_stopped = false;
    for (;;) {
        timespec nap{0, 100000000};
        nanosleep(&nap, nullptr);
        const std::uint32_t serial = g_call.serial.load(std::memory_order_acquire);
        const std::uint64_t started = g_call.started.load(std::memory_order_acquire);
        if (!started)
            continue;
        const std::uint64_t limit = g_call.limit.load();
        const std::uint64_t stop_ns = g_stop_ns.load() ? g_stop_ns.load() : limit * VELK_SCRIPT_WATCH_STOP;
        const std::uint64_t end_ns = g_end_ns.load() ? g_end_ns.load() : limit * VELK_SCRIPT_WATCH_END;
        const std::uint64_t now = now_ns();
        const std::uint64_t ran = now > started ? now - started : 0;
        if (ran > end_ns) {
            // Still the same call: its names are what it was given.
            if (g_call.serial.load(std::memory_order_acquire) == serial && g_call.started.load() == started)
                end_run(ran);
            continue;
        }
        if (ran > stop_ns && (!any_stopped || stopped != serial)) {
            velk_script *s = g_call.record.load();
            if (s && g_call.serial.load(std::memory_order_acquire) == serial) {
                velk_script_interrupt(s);
                stopped = serial;
                any_stopped = true;
            }
        }
    }
    return nullptr;
}

void ensure_running()
{
    if (g_watching.load(std::memory_order_relaxed))
        return;
    static const bool registered = pthread_atfork(nullptr, nullptr, forked) == 0;
    (void)registered;
    g_watching.store(true);
    pthread_t t;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    if (pthread_create(&t, &attr, watch, nullptr) != 0)
        g_watching.store(false);
    pthread_attr_destroy(&attr);
}

} // namespace

void velk_script_watch_name(const char *module, const char *mod, const char *hook)
{
    copy(g_call.module, sizeof g_call.module, module);
    copy(g_call.mod, sizeof g_call.mod, mod);
    copy(g_call.hook, sizeof g_call.hook, hook);
}

void velk_script_watch_on_end(velk_script_watch_fn fn)
{
    g_on_end.store(fn);
}

void velk_script_watch_times(std::uint64_t stop_ns, std::uint64_t end_ns)
{
    g_stop_ns.store(stop_ns);
    g_end_ns.store(end_ns);
}

void velk_script_watch_begin(velk_script *s, std::uint64_t ns)
{
    ensure_running();
    g_call.record.store(s, std::memory_order_relaxed);
    g_call.limit.store(ns, std::memory_order_relaxed);
    g_call.serial.fetch_add(1, std::memory_order_release);
    g_call.started.store(s->started ? s->started : now_ns(), std::memory_order_release);
}

void velk_script_watch_end()
{
    g_call.started.store(0, std::memory_order_release);
}
