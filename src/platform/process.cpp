// Starting another program (the executable again after an import or to pick
// another disc): posix_spawn with the path as given and one argument.
#include <spawn.h>

#include <csignal>
#include <cstdio>

#include "platform/platform.h"
#include "util/strings.h"

extern char **environ;

int velk_platform_start_process(const char *path, const char *argument, char *err, std::size_t err_size)
{
    if (err && err_size > 0)
        err[0] = 0;
    if (!path || !path[0]) {
        if (err && err_size > 0)
            snprintf(err, err_size, "no program");
        return 0;
    }
    char *argv[3] = {const_cast<char *>(path), const_cast<char *>(argument), nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, path, nullptr, nullptr, argv, environ);
    if (rc != 0) {
        if (err && err_size > 0)
            velk_strerror(rc, err, err_size);
        return 0;
    }
    return 1;
}

namespace {
volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void on_stop_signal(int)
{
    g_stop_signal = 1;
}
} // namespace

void velk_platform_catch_stop_signals()
{
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

int velk_platform_stop_signalled()
{
    return g_stop_signal != 0;
}
