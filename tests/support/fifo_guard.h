// A named pipe for tests of code that must refuse one: should anything open
// it to read, a watcher opens its writing end at once, so the reader goes on
// (it meets an empty pipe) and the test fails on the flag instead of hanging.
#pragma once

#include <atomic>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

struct velk_fifo_guard {
    std::string path;
    bool made = false;
    std::atomic<bool> stop{false}, opened{false};
    std::thread watcher;

    explicit velk_fifo_guard(std::string where) : path(std::move(where))
    {
        made = mkfifo(path.c_str(), 0600) == 0;
        if (!made)
            return;
        watcher = std::thread([this] {
            // A writer's open that does not wait succeeds only while a reader
            // has the pipe open or waits in its own open.
            while (!stop.load()) {
                const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    // (The code under test may have replaced the pipe by a file.)
                    struct stat st;
                    if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
                        opened.store(true);
                    close(fd);
                }
                usleep(2000);
            }
        });
    }
    ~velk_fifo_guard()
    {
        stop.store(true);
        if (watcher.joinable())
            watcher.join();
        if (made)
            unlink(path.c_str());
    }
    velk_fifo_guard(const velk_fifo_guard &) = delete;
    velk_fifo_guard &operator=(const velk_fifo_guard &) = delete;

    // Whether something opened the pipe to read.
    bool was_opened() const { return opened.load(); }
};
