// The engine's executable run as a player runs it, in a process of its own:
// on the sample disc, its folders under a home of the test's, its standard
// output and error in a file; waited for with a deadline, so that a run that
// hangs fails its test instead of holding it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char **environ;

struct velk_engine_child {
    pid_t pid = -1;
    std::string out_path;
};

// Starts the executable with `args` and the sample disc after them, the
// environment's variables with the home's folders, SDL's dummy audio and
// `extra` ("NAME=value") over them. pid -1 when it did not start.
inline velk_engine_child velk_engine_start(const std::string &home, std::vector<std::string> args,
                                           const std::vector<std::string> &extra)
{
    const std::string exe = std::string(VELK_BINARY_DIR) + "/bin/rivombalatero";
    const std::vector<std::string> own = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                          "XDG_DATA_HOME=" + home + "/data", "XDG_STATE_HOME=" + home + "/state",
                                          "VELK_SCRIPTS=" + home + "/content", "SDL_AUDIODRIVER=dummy"};
    auto named = [&extra](const std::string &var) {
        const std::string name = var.substr(0, var.find('='));
        for (const std::string &x : extra)
            if (x.rfind(name + "=", 0) == 0)
                return true;
        return false;
    };
    std::vector<std::string> env = extra;
    for (const std::string &var : own)
        if (!named(var))
            env.push_back(var);
    for (char **e = environ; *e; e++) {
        const std::string name = std::string(*e).substr(0, std::string(*e).find('='));
        const bool given = name == "HOME" || name.rfind("XDG_CONFIG", 0) == 0 || name.rfind("XDG_DATA", 0) == 0 ||
                           name.rfind("XDG_STATE", 0) == 0 || name.rfind("VELK_", 0) == 0 ||
                           name == "SDL_AUDIODRIVER" || named(*e);
        if (!given)
            env.push_back(*e);
    }
    args.insert(args.begin(), exe);
    args.push_back(std::string(VELK_SAMPLEDISC_DIR) + "/rivombalatero-sample");
    std::vector<char *> argv, envp;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    velk_engine_child child;
    child.out_path = home + "/out.txt";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, child.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    if (posix_spawn(&child.pid, exe.c_str(), &files, nullptr, argv.data(), envp.data()) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&files);
    return child;
}

// Waits for the run to end, for at most `ms` milliseconds (below 0: for as
// long as it takes). Its exit status; 256 + the signal when one ended it;
// -1 when it could not be waited for, or was still running at the deadline
// (it is then killed).
inline int velk_engine_wait(velk_engine_child &child, int ms)
{
    if (child.pid <= 0)
        return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    for (;;) {
        const pid_t got = waitpid(child.pid, &status, ms < 0 ? 0 : WNOHANG);
        if (got == child.pid)
            break;
        if (got < 0)
            return -1;
        if (std::chrono::steady_clock::now() >= end) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &status, 0);
            child.pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    child.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 256 + WTERMSIG(status) : -1;
}

inline std::string velk_engine_output(const velk_engine_child &child)
{
    return velk_test_read(child.out_path);
}

// How often `part` stands in a run's output (or any text).
inline std::size_t velk_engine_count(const std::string &text, const std::string &part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}
