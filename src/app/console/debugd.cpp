// The control socket's thread, serving every client at once with poll(), and
// the main loop's side of it: lines handed over under one mutex, answered on
// the main thread, which wakes the socket's thread through a pipe.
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

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/console/console.h"
#include "platform/platform.h"
#include "util/dirs.h"
#include "util/log.h"
#include "util/mem.h"
#include "util/strings.h"

namespace {

constexpr int BUFFER = 4096;
constexpr int TOKEN_BYTES = 32;
// Every client is served at once, with these rules, so that none can hold
// the socket from the others: a TCP client that has not sent its token
// this long after connecting is dropped, whatever it sends; a line begun
// must end within LINE_WAIT_MS; a reply must be taken within SEND_WAIT_MS.
constexpr std::uint64_t TOKEN_WAIT_MS = 1000;
constexpr std::uint64_t LINE_WAIT_MS = 2000;
constexpr std::uint64_t SEND_WAIT_MS = 5000;
// Clients kept at once; past it the one idle longest gives way.
constexpr std::size_t MAX_CLIENTS = 256;
constexpr int BACKLOG = 128;
constexpr std::uint64_t ANSWER_WAIT_MS = 3000;

std::atomic<int> g_state{0};
std::atomic<bool> g_started{false};
int g_port;
char g_socket_path[104];
char g_token[2 * TOKEN_BYTES + 1];
char g_token_path[1100];
// The socket's file is made and removed under this lock: once the program
// ends (`g_files_gone`), the thread that had yet to bind makes none, so no
// socket outlives the run however early it ends.
std::mutex g_files_mutex;
bool g_files_gone;

// The line waiting for the main loop and its answer, under g_mutex. Each line
// has a number so that a late answer is never taken for a later line's. The
// main loop tells the socket's thread of an answer through g_wake.
std::mutex g_mutex;
std::string g_pending;
bool g_has_pending;
std::uint64_t g_pending_seq, g_answered_seq, g_next_seq;
char g_reply[VELK_DEBUGD_REPLY];
int g_wake[2] = {-1, -1};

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

std::uint64_t now_ms()
{
    return monotonic_us() / 1000u;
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

bool token_matches(const char *line, std::size_t len)
{
    const std::size_t want = std::strlen(g_token);
    unsigned diff = len == want ? 0u : 1u;
    for (std::size_t i = 0; i < want; i++)
        diff |= static_cast<unsigned>(static_cast<unsigned char>(g_token[i]) ^
                                      static_cast<unsigned char>(i < len ? line[i] : 0));
    return diff == 0;
}

// One connection. Its bytes are read only while it has nothing in hand (no
// whole line waiting, no line with the main loop, no reply unsent), so that
// a client that sends without reading is held by its own socket.
struct client {
    int fd = -1;
    std::uint64_t id = 0;
    bool authorised = false;
    bool closing = false;   // closed once its reply is sent
    bool skipping = false;  // inside a line longer than the buffer
    bool asking = false;    // its line is with the main loop
    std::uint64_t since = 0;    // when it connected (ms)
    std::uint64_t line_at = 0;  // when the line it is sending began, 0 none
    std::uint64_t sent_at = 0;  // when its reply last moved on
    std::uint64_t active = 0;   // its last line or reply
    std::string in, out;

    bool has_line() const { return in.find('\n') != std::string::npos; }
    bool idle() const { return !asking && out.empty() && !has_line(); }
};

// The line with the main loop: whose it is, its number and when it went.
struct asked {
    bool on = false;
    std::uint64_t client = 0, seq = 0, at = 0;
};

void drop(client *c)
{
    if (c->fd >= 0)
        close(c->fd);
    c->fd = -1;
}

// Hands a line to the main loop; its answer comes through g_wake.
std::uint64_t hand_over(const std::string &line)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_pending = line;
    g_has_pending = true;
    return g_pending_seq = ++g_next_seq;
}

// The answer to line `seq` when it came (1), else 0; a line the main loop
// has not taken once `give_up` is set is dropped, never run later.
int take_answer(std::uint64_t seq, bool give_up, std::string *answer)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_answered_seq == seq) {
        *answer = g_reply;
        return 1;
    }
    if (give_up && g_has_pending && g_pending_seq == seq) {
        g_has_pending = false;
        g_pending.clear();
    }
    return 0;
}

// The next whole line of a client handled: the token, the report, the
// help line, or a line for the main loop when it is free (false when it
// must wait its turn).
bool next_line(client *c, asked *ask, std::uint64_t now)
{
    const std::size_t nl = c->in.find('\n');
    const std::string line = c->in.substr(0, nl);
    if (!c->authorised) {
        if (!token_matches(line.data(), line.size())) {
            c->out = "error: the control socket wants its token first (tools/dev/velkctl sends it)\n";
            c->closing = true;
            c->in.clear();
            return true;
        }
        c->authorised = true;
    } else if (c->skipping) {
        c->skipping = false;
        c->out = "error: a request line holds at most 4095 bytes\n.\n";
    } else if (line == "loop") {
        loop_report(&c->out);
        c->out += ".\n";
    } else if (line.empty()) {
        c->out = "commands: loop, dump (debuggable build), lua <chunk>, help, and the console's\n.\n";
    } else if (ask->on) {
        return false; // its turn comes when the main loop is free
    } else {
        *ask = asked{true, c->id, hand_over(line), now};
        c->asking = true;
    }
    c->in.erase(0, nl + 1);
    c->active = now;
    c->line_at = c->in.empty() ? 0 : now;
    c->sent_at = now;
    return true;
}

// Reads what a client sent: false when it closed or broke the rules.
bool read_from(client *c, std::uint64_t now)
{
    char buf[BUFFER];
    const std::size_t room = BUFFER - c->in.size();
    const ssize_t n = recv(c->fd, buf, room, MSG_DONTWAIT);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (n == 0)
        return false;
    if (c->in.empty() && !c->line_at)
        c->line_at = now;
    c->in.append(buf, static_cast<std::size_t>(n));
    if (c->has_line())
        return true;
    if (c->in.size() >= BUFFER) {
        // A line longer than the buffer is dropped whole, and said so when
        // it ends; a client without its token has no such room.
        if (!c->authorised)
            return false;
        c->in.clear();
        c->skipping = true;
    }
    return true;
}

// Sends what it can of a client's reply: false when the client is gone.
bool write_to(client *c, std::uint64_t now)
{
    while (!c->out.empty()) {
        const ssize_t n = send(c->fd, c->out.data(), c->out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n <= 0)
            return false;
        c->out.erase(0, static_cast<std::size_t>(n));
        c->sent_at = now;
    }
    return !c->closing;
}

// Whether a client has broken a rule by `now`: no token in time, a line
// left unfinished, a reply left untaken.
bool overdue(const client &c, std::uint64_t now)
{
    if (!c.authorised && now >= c.since + TOKEN_WAIT_MS)
        return true;
    if (!c.out.empty() && now >= c.sent_at + SEND_WAIT_MS)
        return true;
    return c.idle() && c.line_at && now >= c.line_at + LINE_WAIT_MS;
}

// The next moment a rule or the main loop's answer falls due (ms).
std::uint64_t next_due(const std::vector<client> &clients, const asked &ask)
{
    std::uint64_t due = UINT64_MAX;
    for (const client &c : clients) {
        if (!c.authorised)
            due = std::min(due, c.since + TOKEN_WAIT_MS);
        if (!c.out.empty())
            due = std::min(due, c.sent_at + SEND_WAIT_MS);
        else if (c.idle() && c.line_at)
            due = std::min(due, c.line_at + LINE_WAIT_MS);
    }
    if (ask.on)
        due = std::min(due, ask.at + ANSWER_WAIT_MS);
    return due;
}

// Only the user who runs the engine may drive it through the Unix socket.
bool same_user(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

// Takes the connections waiting. A full table makes room: first a client
// still without its token, then the one idle longest; with none of those
// the new connection is closed.
void accept_all(int listener, std::vector<client> *clients, std::uint64_t *next_id, std::uint64_t now)
{
    for (;;) {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        if (!g_port && !same_user(fd)) {
            close(fd);
            continue;
        }
        if (clients->size() >= MAX_CLIENTS) {
            client *gives_way = nullptr;
            for (client &c : *clients)
                if (!c.authorised && (!gives_way || c.since < gives_way->since))
                    gives_way = &c;
            for (client &c : *clients)
                if (!gives_way && c.idle() && c.in.empty())
                    gives_way = &c;
            for (client &c : *clients)
                if (gives_way && gives_way->authorised && c.idle() && c.in.empty() && c.active < gives_way->active)
                    gives_way = &c;
            if (!gives_way) {
                close(fd);
                continue;
            }
            drop(gives_way);
            clients->erase(clients->begin() + (gives_way - clients->data()));
        }
        client c;
        c.fd = fd;
        c.id = ++*next_id;
        c.authorised = g_port == 0;
        c.since = c.active = c.sent_at = now;
        clients->push_back(std::move(c));
    }
}

// The main loop's answer to the line in hand, or its silence past the
// wait, goes to the client that sent it (when it is still there).
void settle_answer(std::vector<client> *clients, asked *ask, std::uint64_t now)
{
    if (!ask->on)
        return;
    std::string answer;
    const bool late = now >= ask->at + ANSWER_WAIT_MS;
    if (take_answer(ask->seq, late, &answer)) {
        answer += "\n";
    } else if (late) {
        answer = "main loop not responding\n";
        loop_report(&answer);
    } else {
        return;
    }
    for (client &c : *clients)
        if (c.id == ask->client && c.fd >= 0) {
            c.asking = false;
            c.out = answer + ".\n";
            c.sent_at = c.active = now;
        }
    ask->on = false;
}

void serve(int listener, std::vector<client> &clients)
{
    std::vector<pollfd> fds;
    asked ask;
    std::uint64_t next_id = 0;
    std::size_t turn = 0; // who goes first to the main loop, in turns
    for (;;) {
        std::uint64_t now = now_ms();
        const std::uint64_t due = next_due(clients, ask);
        const int timeout = due == UINT64_MAX ? -1 : due <= now ? 0 : static_cast<int>(std::min<std::uint64_t>(due - now, 1000));
        fds.clear();
        fds.push_back({listener, POLLIN, 0});
        fds.push_back({g_wake[0], POLLIN, 0});
        for (const client &c : clients) {
            short events = 0;
            if (c.idle() && !c.closing)
                events |= POLLIN;
            if (!c.out.empty())
                events |= POLLOUT;
            fds.push_back({c.fd, events, 0});
        }
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            continue;
        now = now_ms();
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (read(g_wake[0], drain, sizeof drain) > 0) {
            }
        }
        for (std::size_t i = 0; i < clients.size(); i++) {
            client &c = clients[i];
            const short got = fds[i + 2].revents;
            // A connection closed both ways can take no reply: it goes at
            // once (polling it would wake this thread until it did).
            bool keep = !(got & (POLLHUP | POLLERR | POLLNVAL));
            if (keep && got & POLLIN)
                keep = read_from(&c, now);
            if (keep && !c.out.empty())
                keep = write_to(&c, now);
            if (!keep || overdue(c, now))
                drop(&c);
        }
        settle_answer(&clients, &ask, now);
        // Each client with a whole line in hand has it handled; one line a
        // client a pass, starting with the next client each time, so that
        // the main loop serves them in turns.
        for (std::size_t k = 0; k < clients.size(); k++) {
            client &c = clients[(turn + k) % clients.size()];
            while (c.fd >= 0 && !c.asking && c.out.empty() && c.has_line() && next_line(&c, &ask, now))
                if (!c.out.empty() && !write_to(&c, now))
                    drop(&c);
        }
        turn++;
        for (std::size_t i = clients.size(); i-- > 0;)
            if (clients[i].fd < 0)
                clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
        if (fds[0].revents & POLLIN)
            accept_all(listener, &clients, &next_id, now);
    }
}

// Serves the clients for good, unless memory runs out (their lines and
// replies are strings): then every client is let go and the socket closes,
// and the game plays on without it.
void serve_all(int listener)
{
    std::vector<client> clients;
    velk_mem_guard("debugd", "the control socket is closed", [&] { serve(listener, clients); });
    for (client &c : clients)
        drop(&c);
    close(listener);
    g_state = -1;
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
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        velk_strerror(errno, why, why_size);
        return -1;
    }
    std::lock_guard<std::mutex> files(g_files_mutex);
    if (g_files_gone) {
        std::snprintf(why, why_size, "the program is ending");
        close(fd);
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
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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
    serve_all(fd);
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
    std::lock_guard<std::mutex> files(g_files_mutex);
    g_files_gone = true;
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
    if (ok && pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        velk_strerror(errno, why, sizeof why);
        ok = false;
    }
    if (!ok) {
        velk_log_at(VELK_LOG_WARN, "debugd: no control socket (%s)\n", why);
        g_state = -1;
        return;
    }
    std::atexit(remove_files);
    if (!g_port)
        velk_platform_remove_at_forced_end(g_socket_path);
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
    int done = 0;
    if (line.compare(0, 4, "lua ") == 0)
        done = velk_console_lua(lua, line.c_str() + 4, reply, sizeof reply);
    else if (cmd)
        done = cmd(user, line.c_str(), reply, sizeof reply);
    else
        std::snprintf(reply, sizeof reply, "unknown command (help)");
    // The client tells a refusal by its form, whatever the command's words.
    if (!done)
        velk_console_refusal(reply, sizeof reply);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        std::memcpy(g_reply, reply, sizeof g_reply);
        g_reply[sizeof g_reply - 1] = 0;
        g_answered_seq = seq;
    }
    const char woken = 1;
    if (write(g_wake[1], &woken, 1) < 0) {
        // A full pipe has a wake-up in it already.
    }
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
