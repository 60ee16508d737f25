// Starting another program (the executable again after an import or to pick
// another disc): posix_spawn with the path as given and one argument.
#include <spawn.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "util/stop.h"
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
// The first SIGTERM or SIGINT asks the program to end: every loop that
// waits for anything looks at the flag (util/stop.h), no renderer makes
// another driver call, and the main loop shuts down and saves. Should the
// program still run STOP_LIMIT_S seconds later (stuck where nothing looks,
// or a long step of the start-up on a loaded machine), it ends there with
// status 1; a second signal ends it at once, as its default action does.
// Either way the file named for a forced end (the control socket) goes.
constexpr unsigned STOP_LIMIT_S = 5;

char g_forced_remove[256];

void remove_for_forced_end()
{
    if (g_forced_remove[0])
        unlink(g_forced_remove);
}

extern "C" void on_stop_limit(int)
{
    static const char line[] = "rivombalatero: still running 5 s after the stop signal: ended there, without the "
                               "shutdown's save\n";
    remove_for_forced_end();
    if (write(2, line, sizeof line - 1) < 0) {
        // Nothing more can be said.
    }
    _exit(1);
}

extern "C" void on_stop_signal(int sig)
{
    if (velk_stop_asked()) {
        remove_for_forced_end();
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    velk_stop_ask();
    signal(SIGALRM, on_stop_limit);
    alarm(STOP_LIMIT_S);
}
} // namespace

void velk_platform_remove_at_forced_end(const char *path)
{
    // Written before the signal can need it (the socket is named before
    // its thread makes it); a path that does not fit is not kept.
    if (!path || std::strlen(path) >= sizeof g_forced_remove)
        g_forced_remove[0] = 0;
    else
        std::memcpy(g_forced_remove, path, std::strlen(path) + 1);
}

void velk_platform_catch_stop_signals()
{
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    // A read or a write that a thread is in goes on: the signal only asks.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // A launcher may start the program with the two blocked (the mask is
    // inherited): a stop it sent before now, or sends later, is the game's.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

int velk_platform_stop_signalled()
{
    return velk_stop_asked();
}

void velk_platform_stop_done()
{
    if (velk_stop_asked())
        alarm(0);
}
