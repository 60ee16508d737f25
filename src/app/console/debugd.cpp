// The control socket's thread and the main loop's side of it: lines handed
// over under one mutex and condition variable, answered on the main thread.
#include "app/console/debugd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "app/console/console.h"
#include "platform/platform.h"
#include "util/dirs.h"
#include "util/log.h"
#include "util/strings.h"

namespace {

constexpr int BUFFER = 4096;
constexpr int TOKEN_BYTES = 32;
// How long a client may take to read a reply.
constexpr int CLIENT_TIMEOUT_S = 5;
// How long a TCP client may take to send its token, and how long a client
// may sit without sending a line while another waits to be served.
constexpr int TOKEN_WAIT_MS = 1000;
constexpr int IDLE_WHILE_OTHERS_WAIT_MS = 1000;
// Connections the system holds while one client is served.
constexpr int BACKLOG = 128;
constexpr auto ANSWER_WAIT = std::chrono::seconds(3);

std::atomic<int> g_state{0};
std::atomic<bool> g_started{false};
int g_port;
char g_socket_path[104];
char g_token[2 * TOKEN_BYTES + 1];
char g_token_path[1100];

// The line waiting for the main loop and its answer, under g_mutex. Each line
// has a number so that a late answer is never taken for a later line's.
std::mutex g_mutex;
std::condition_variable g_answered_cv;
std::string g_pending;
bool g_has_pending;
std::uint64_t g_pending_seq, g_answered_seq, g_next_seq;
char g_reply[VELK_DEBUGD_REPLY];

// The loop report, read without the lock.
std::atomic<std::uint64_t> g_iterations{0}, g_last_us{0};
std::atomic<const char *> g_phase{"start"};
std::atomic<std::uint64_t> g_wait_count{0}, g_wait_now{0}, g_wait_deadline{0}, g_wait_period{0};

std::uint64_t monotonic_us()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

void loop_report(std::string *out)
{
    char text[512];
    const std::uint64_t last = g_last_us.load(std::memory_order_relaxed);
    const double ago = last ? static_cast<double>(monotonic_us() - last) / 1e6 : -1.0;
    std::snprintf(text, sizeof text, "pid %d\nloop iterations %llu\nlast iteration %.3f s ago (phase %s)\n",
                  static_cast<int>(getpid()), static_cast<unsigned long long>(g_iterations.load()), ago,
                  g_phase.load());
    *out += text;
    const std::uint64_t now = g_wait_now.load(), deadline = g_wait_deadline.load();
    std::snprintf(text, sizeof text, "frame wait #%llu: now %llu us, deadline %llu us (%+.3f s), period %llu us\n",
                  static_cast<unsigned long long>(g_wait_count.load()), static_cast<unsigned long long>(now),
                  static_cast<unsigned long long>(deadline),
                  (static_cast<double>(deadline) - static_cast<double>(now)) / 1e6,
                  static_cast<unsigned long long>(g_wait_period.load()));
    *out += text;
}

// Writes everything (a client that stops reading meets the send time-out).
bool write_all(int fd, const char *data, std::size_t len)
{
    while (len > 0) {
        ssize_t n = send(fd, data, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

// Hands a line to the main loop and waits up to 3 s for its answer.
bool ask_main_loop(const std::string &line, std::string *answer)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    g_pending = line;
    g_has_pending = true;
    const std::uint64_t seq = g_pending_seq = ++g_next_seq;
    const bool answered =
        g_answered_cv.wait_for(lock, ANSWER_WAIT, [seq] { return g_answered_seq == seq; });
    if (answered) {
        *answer = g_reply;
    } else if (g_has_pending && g_pending_seq == seq) {
        g_has_pending = false; // dropped, never run later
        g_pending.clear();
    }
    return answered;
}

bool handle_line(int fd, const std::string &line)
{
    std::string out;
    if (line == "loop") {
        loop_report(&out);
    } else if (line.empty()) {
        out = "commands: loop, dump (debuggable build), lua <chunk>, help, and the console's\n";
    } else {
        std::string answer;
        if (ask_main_loop(line, &answer)) {
            out = answer + "\n";
        } else {
            out = "main loop not responding\n";
            loop_report(&out);
        }
    }
    out += ".\n";
    return write_all(fd, out.data(), out.size());
}

bool token_matches(const char *line, std::size_t len)
{
    const std::size_t want = std::strlen(g_token);
    unsigned diff = len == want ? 0u : 1u;
    for (std::size_t i = 0; i < want; i++)
        diff |= static_cast<unsigned>(static_cast<unsigned char>(g_token[i]) ^
                                      static_cast<unsigned char>(i < len ? line[i] : 0));
    return diff == 0;
}

void set_timeout(int fd, int option, int seconds)
{
    timeval tv{seconds, 0};
    setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// Waits for the client's next bytes: true when it sent some (or closed).
// A client that sends nothing loses the socket once another connection
// waits (`listener` readable) for IDLE_WHILE_OTHERS_WAIT_MS, and a client
// without its token after TOKEN_WAIT_MS.
bool wait_for_client(int fd, int listener, bool authorised)
{
    const auto start = std::chrono::steady_clock::now();
    bool others = false;
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {listener, POLLIN, 0}};
        const int n = poll(p, others || listener < 0 ? 1 : 2, 100);
        if (n < 0 && errno != EINTR)
            return false;
        if (n > 0 && p[0].revents)
            return true;
        if (n > 0 && !others && p[1].revents & POLLIN)
            others = true;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (!authorised && waited.count() >= TOKEN_WAIT_MS)
            return false;
        if (others && waited.count() >= IDLE_WHILE_OTHERS_WAIT_MS)
            return false;
    }
}

// One client until it closes the connection (or breaks the rules).
void serve(int fd, int listener)
{
    set_timeout(fd, SO_SNDTIMEO, CLIENT_TIMEOUT_S);
    bool authorised = g_port == 0;
    char buf[BUFFER];
    std::size_t have = 0;
    bool skipping = false; // inside a line longer than the buffer
    for (;;) {
        if (!wait_for_client(fd, listener, authorised))
            return;
        ssize_t n = recv(fd, buf + have, sizeof buf - have, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        have += static_cast<std::size_t>(n);
        std::size_t start = 0;
        while (const char *nl = static_cast<const char *>(std::memchr(buf + start, '\n', have - start))) {
            const std::size_t len = static_cast<std::size_t>(nl - (buf + start));
            bool ok = true;
            if (skipping) {
                skipping = false;
                static const char LONG[] = "error: a request line holds at most 4095 bytes\n.\n";
                ok = write_all(fd, LONG, sizeof LONG - 1);
            } else if (!authorised) {
                if (!token_matches(buf + start, len)) {
                    static const char REFUSED[] = "error: the control socket wants its token first "
                                                  "(tools/dev/velkctl sends it)\n";
                    write_all(fd, REFUSED, sizeof REFUSED - 1);
                    return;
                }
                authorised = true;
            } else {
                ok = handle_line(fd, std::string(buf + start, len));
            }
            if (!ok)
                return;
            start += len + 1;
        }
        std::memmove(buf, buf + start, have - start);
        have -= start;
        if (have == sizeof buf) {
            if (!authorised)
                return;
            have = 0;
            skipping = true;
        }
    }
}

// The runtime folder, else this user's private folder in the temporary one.
int private_folder(char *out, std::size_t size, char *why, std::size_t why_size)
{
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0]) {
        std::snprintf(out, size, "%s", runtime);
        return 1;
    }
    const char *tmp = getenv("TMPDIR");
    std::snprintf(out, size, "%.900s/rivombalatero-%u", tmp && tmp[0] ? tmp : "/tmp", static_cast<unsigned>(geteuid()));
    if (mkdir(out, 0700) != 0 && errno != EEXIST) {
        velk_strerror(errno, why, why_size);
        return 0;
    }
    struct stat st;
    if (lstat(out, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077)) {
        std::snprintf(why, why_size, "%.200s is not a private folder of this user", out);
        return 0;
    }
    return 1;
}

int open_unix(char *why, std::size_t why_size)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", g_socket_path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        velk_strerror(errno, why, why_size);
        return -1;
    }
    unlink(g_socket_path);
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || chmod(g_socket_path, 0600) != 0 ||
        listen(fd, BACKLOG) != 0) {
        velk_strerror(errno, why, why_size);
        close(fd);
        unlink(g_socket_path);
        return -1;
    }
    return fd;
}

int open_tcp(char *why, std::size_t why_size)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        velk_strerror(errno, why, why_size);
        return -1;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(g_port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, BACKLOG) != 0) {
        velk_strerror(errno, why, why_size);
        close(fd);
        return -1;
    }
    return fd;
}

// Only the user who runs the engine may drive it through the Unix socket.
bool same_user(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

void control_thread()
{
    char why[300] = "";
    const int fd = g_port ? open_tcp(why, sizeof why) : open_unix(why, sizeof why);
    if (fd < 0) {
        velk_log_at(VELK_LOG_WARN, "debugd: no control socket (%s)\n", why);
        g_state = -1;
        return;
    }
    if (g_port)
        velk_log_at(VELK_LOG_INFO, "debugd: control socket 127.0.0.1:%d (tools/dev/velkctl --port %d)\n", g_port,
                    g_port);
    else
        velk_log_at(VELK_LOG_INFO, "debugd: control socket %s (tools/dev/velkctl)\n", g_socket_path);
    g_state = 2;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0)
            continue;
        const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        if (g_port || same_user(client))
            serve(client, fd);
        close(client);
    }
}

// The token a TCP client sends first, written where only this user reads it.
int write_token(char *why, std::size_t why_size)
{
    unsigned char bytes[TOKEN_BYTES];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            velk_strerror(errno, why, why_size);
            return 0;
        }
        got += static_cast<std::size_t>(n);
    }
    for (int i = 0; i < TOKEN_BYTES; i++)
        std::snprintf(g_token + 2 * i, 3, "%02x", bytes[i]);
    if (!velk_debugd_token_path(g_port, g_token_path, sizeof g_token_path) || !velk_make_dirs(velk_state_dir())) {
        std::snprintf(why, why_size, "no state folder for the token");
        return 0;
    }
    unlink(g_token_path);
    const int fd = open(g_token_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        velk_strerror(errno, why, why_size);
        return 0;
    }
    std::string text = std::string(g_token) + "\n";
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (close(fd) != 0 || !ok) {
        std::snprintf(why, why_size, "the token could not be written");
        unlink(g_token_path);
        return 0;
    }
    return 1;
}

void remove_files()
{
    if (g_socket_path[0])
        unlink(g_socket_path);
    if (g_token_path[0])
        unlink(g_token_path);
}

} // namespace

int velk_debugd_token_path(int port, char *buf, std::size_t size)
{
    const int n = std::snprintf(buf, size, "%sconsole-%d.token", velk_state_dir(), port);
    return n > 0 && static_cast<std::size_t>(n) < size;
}

const char *velk_debugd_socket_path()
{
    return g_socket_path;
}

int velk_debugd_state()
{
    return g_state.load();
}

void velk_debugd_start_socket(int port)
{
    if (g_started.exchange(true))
        return;
    g_state = 1;
    // The loop report shows the paced waits from here on.
    velk_platform_set_wait_observer(velk_debugd_wait_mark);
    g_port = port >= 1024 && port <= 65535 ? port : 0;
    char why[300] = "";
    bool ok;
    if (g_port) {
        ok = write_token(why, sizeof why);
    } else {
        char folder[1024];
        ok = private_folder(folder, sizeof folder, why, sizeof why);
        if (ok) {
            const int n = std::snprintf(g_socket_path, sizeof g_socket_path, "%s/rivombalatero-%d.%s", folder,
                                        static_cast<int>(getpid()), "sock");
            if (n < 0 || static_cast<std::size_t>(n) >= sizeof g_socket_path) {
                g_socket_path[0] = 0;
                std::snprintf(why, sizeof why, "the socket path in %.200s is too long", folder);
                ok = false;
            }
        }
    }
    if (!ok) {
        velk_log_at(VELK_LOG_WARN, "debugd: no control socket (%s)\n", why);
        g_state = -1;
        return;
    }
    std::atexit(remove_files);
    std::thread(control_thread).detach();
}

void velk_debugd_poll(velk_script *lua, velk_debugd_cmd_fn cmd, void *user)
{
    if (g_state.load(std::memory_order_acquire) != 2)
        return;
    std::string line;
    std::uint64_t seq;
    {
        std::unique_lock<std::mutex> lock(g_mutex, std::try_to_lock);
        if (!lock.owns_lock() || !g_has_pending)
            return;
        line.swap(g_pending);
        seq = g_pending_seq;
        g_has_pending = false;
    }
    static char reply[VELK_DEBUGD_REPLY];
    reply[0] = 0;
    if (line.compare(0, 4, "lua ") == 0)
        velk_console_lua(lua, line.c_str() + 4, reply, sizeof reply);
    else if (cmd)
        cmd(user, line.c_str(), reply, sizeof reply);
    else
        std::snprintf(reply, sizeof reply, "unknown command (help)");
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        std::memcpy(g_reply, reply, sizeof g_reply);
        g_reply[sizeof g_reply - 1] = 0;
        g_answered_seq = seq;
    }
    g_answered_cv.notify_all();
}

void velk_debugd_loop_mark(const char *phase)
{
    g_iterations.fetch_add(1, std::memory_order_relaxed);
    g_last_us.store(monotonic_us(), std::memory_order_relaxed);
    g_phase.store(phase ? phase : "?", std::memory_order_relaxed);
}

void velk_debugd_wait_mark(std::uint64_t now_us, std::uint64_t deadline_us, std::uint64_t period_us)
{
    g_wait_count.fetch_add(1, std::memory_order_relaxed);
    g_wait_now.store(now_us, std::memory_order_relaxed);
    g_wait_deadline.store(deadline_us, std::memory_order_relaxed);
    g_wait_period.store(period_us, std::memory_order_relaxed);
}
