// The debug console's control socket: a detached thread serving its local
// clients together, whose command lines the main loop runs and answers.
#pragma once

#include <cstddef>
#include <cstdint>

struct velk_script;

constexpr int VELK_DEBUGD_REPLY = 4096;

// Runs one console line into reply (size bytes); the engine forwards it to
// velk_console_remote.
typedef int (*velk_debugd_cmd_fn)(void *user, const char *line, char *reply, std::size_t size);

// The first call only: a port of 1024..65535 listens on TCP 127.0.0.1 (its
// clients first send the token written into the state folder), anything
// else on a Unix socket of this user's.
void velk_debugd_start_socket(int port);
// Called once a main-loop iteration: answers the line waiting, if any. Never
// blocks on the socket thread.
void velk_debugd_poll(velk_script *lua, velk_debugd_cmd_fn cmd, void *user);

// The loop report's values: the main loop marks each iteration with its
// phase, the frame pacing each wait.
void velk_debugd_loop_mark(const char *phase);
void velk_debugd_wait_mark(std::uint64_t now_us, std::uint64_t deadline_us, std::uint64_t period_us);

// -1 failed, 0 not started, 1 starting, 2 listening.
int velk_debugd_state();
// The Unix socket's path ("" for TCP or before the start), and the token
// file of a TCP port in the state folder.
const char *velk_debugd_socket_path();
int velk_debugd_token_path(int port, char *buf, std::size_t size);
