// The output's lag as the sound server reports it. SDL 2 tells nothing of
// the latency past its own buffer; with PulseAudio the server knows how long
// what the game hands over waits in the stream's buffer and in the sink. A
// thread asks it for this process's stream a few times a second (apart from
// the audio thread and the main loop, so neither ever waits on the server),
// and the platform takes the median of the last answers as the device's lag
// (a stream just opened answers a sink's start-up figure once or twice); a
// new device or route is followed within those answers.
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "util/mem.h"

namespace {

constexpr int POLL_MS = 200;     // between two questions
constexpr int ANSWER_MS = 500;   // the longest a question may take
constexpr int MEDIAN_OF = 7;     // answers the lag is the median of

struct lag_reader {
    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    bool running = false;
    // Written by the thread, read by anyone: microseconds, -1 none yet.
    std::atomic<double> lag_us{-1.0}, buffer_us{-1.0}, sink_us{-1.0};
};
lag_reader g_reader;

struct answer {
    bool found = false;
    double buffer = 0, sink = 0;
};

void on_sink_input(pa_context *, const pa_sink_input_info *info, int eol, void *user)
{
    auto *a = static_cast<answer *>(user);
    if (eol || !info || a->found)
        return;
    const char *pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (!pid || std::strtol(pid, nullptr, 10) != static_cast<long>(getpid()))
        return;
    a->found = true;
    a->buffer = static_cast<double>(info->buffer_usec);
    a->sink = static_cast<double>(info->sink_usec);
}

// Runs the loop until done() or the time is up; false when it is up or the
// loop fails.
template <typename Done> bool run_until(pa_mainloop *loop, Done done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ANSWER_MS);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        if (pa_mainloop_prepare(loop, 20000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
            return false;
    }
    return true;
}

// One question on a fresh connection: the server may have gone or changed.
answer ask_server()
{
    answer a;
    pa_mainloop *loop = pa_mainloop_new();
    if (!loop)
        return a;
    pa_context *ctx = pa_context_new(pa_mainloop_get_api(loop), "rivombalatero output lag");
    if (ctx && pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        auto ready = [ctx] {
            const pa_context_state_t s = pa_context_get_state(ctx);
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        };
        if (run_until(loop, ready) && pa_context_get_state(ctx) == PA_CONTEXT_READY) {
            pa_operation *op = pa_context_get_sink_input_info_list(ctx, on_sink_input, &a);
            if (op) {
                run_until(loop, [op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
                pa_operation_cancel(op);
                pa_operation_unref(op);
            }
        }
        pa_context_disconnect(ctx);
    }
    if (ctx)
        pa_context_unref(ctx);
    pa_mainloop_free(loop);
    return a;
}

void ask_in_turn()
{
    double ring[MEDIAN_OF];
    int count = 0, at = 0;
    std::unique_lock<std::mutex> hold(g_reader.lock);
    while (!g_reader.stop) {
        hold.unlock();
        const answer a = ask_server();
        hold.lock();
        if (g_reader.stop)
            break;
        if (a.found) {
            ring[at] = a.buffer + a.sink;
            at = (at + 1) % MEDIAN_OF;
            count = count < MEDIAN_OF ? count + 1 : MEDIAN_OF;
            double sorted[MEDIAN_OF];
            std::copy(ring, ring + count, sorted);
            std::sort(sorted, sorted + count);
            g_reader.buffer_us = a.buffer;
            g_reader.sink_us = a.sink;
            g_reader.lag_us = sorted[count / 2];
        }
        g_reader.wake.wait_for(hold, std::chrono::milliseconds(POLL_MS), [] { return g_reader.stop; });
    }
}

// Memory that runs out stops the questions; the last lag found stands.
void reader_main()
{
    velk_mem_guard("audio", "the output's lag is no longer asked of the sound server", [] { ask_in_turn(); });
}

} // namespace

void velk_platform_lag_start()
{
    velk_platform_lag_stop();
    std::lock_guard<std::mutex> hold(g_reader.lock);
    g_reader.stop = false;
    g_reader.lag_us = -1.0;
    g_reader.buffer_us = -1.0;
    g_reader.sink_us = -1.0;
    g_reader.thread = std::thread(reader_main);
    g_reader.running = true;
}

void velk_platform_lag_stop()
{
    {
        std::lock_guard<std::mutex> hold(g_reader.lock);
        if (!g_reader.running)
            return;
        g_reader.stop = true;
        g_reader.running = false;
    }
    g_reader.wake.notify_all();
    // A question never outlasts ANSWER_MS per step: the join is short.
    g_reader.thread.join();
}

int velk_platform_server_lag(double *lag, double *buffer, double *sink)
{
    const double l = g_reader.lag_us;
    if (l < 0)
        return 0;
    if (lag)
        *lag = l / 1e6;
    if (buffer)
        *buffer = g_reader.buffer_us / 1e6;
    if (sink)
        *sink = g_reader.sink_us / 1e6;
    return 1;
}
