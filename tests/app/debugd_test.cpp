// The control socket: the line protocol against a stand-in main loop, the
// Unix socket's private folder and modes, other users refused, TCP on the
// loopback address with its token, hostile clients that leave the engine
// running, and tools/dev/velkctl driving a battle. Each case runs in a
// process of its own (the socket starts once a process).
#include "app/console/debugd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/debugd_harness.h"
#include "app/engine_run.h"
#include "extract/roster.h"
#include "script/script.h"
#include "support/child.h"
#include "support/log_lines.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "util/dirs.h"
#include "util/log.h"

namespace {

const std::string VELKCTL = std::string(VELK_SOURCE_DIR) + "/tools/dev/velkctl";

std::string mode_of(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return "missing";
    char text[8];
    std::snprintf(text, sizeof text, "%03o", st.st_mode & 0777);
    return text;
}

int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// A runtime folder of the case's own, so that velkctl finds this socket.
struct private_runtime {
    velk_temp_dir dir;
    private_runtime()
    {
        chmod(dir.path.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
    }
};

// The harness running and the Unix socket listening: its path, "" when not.
std::string start_unix(debugd_harness *h)
{
    h->start();
    velk_debugd_start_socket(0);
    return debugd_wait_listening() ? velk_debugd_socket_path() : "";
}

// Whether the stand-in main loop passes `frames` within ten seconds.
bool debugd_frames_pass(const debugd_harness &h, std::uint64_t frames)
{
    for (int i = 0; i < 1000 && h.frames.load() <= frames; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return h.frames.load() > frames;
}

std::string velkctl(const std::string &args, int *status = nullptr)
{
    return velk_test_run("python3 " + VELKCTL + " " + args + " 2>&1", status);
}

} // namespace

TEST(debugd, UnixSocketAnswersLinesInOrder)
{
    velk_test_in_child([] {
        private_runtime runtime;
        debugd_harness h;
        velk_script *lua = velk_script_create(nullptr, 0);
        h.start(lua);
        velk_debugd_start_socket(80); // below 1024: the Unix socket
        ASSERT_TRUE(debugd_wait_listening());
        const std::string path = velk_debugd_socket_path();
        EXPECT_EQ(path, runtime.dir.path + "/rivombalatero-" + std::to_string(getpid()) + ".sock");
        EXPECT_EQ(mode_of(path), "600");

        int fd = debugd_connect_unix(path.c_str());
        ASSERT_GE(fd, 0);
        // Two commands in one write: answered in order, each with its ".".
        ASSERT_TRUE(debugd_send(fd, "speed 3\nstep 2\n"));
        EXPECT_EQ(debugd_read_until(fd, "frames\n.\n"), "speed 3\n.\nstepping 2 frames\n.\n");
        EXPECT_EQ(debugd_ask(fd, ""), "commands: loop, dump (debuggable build), lua <chunk>, help, and the console's");
        EXPECT_EQ(debugd_ask(fd, "loop\r"), "error: unknown command: loop (help)");
        const std::string report = debugd_ask(fd, "loop");
        EXPECT_EQ(report.rfind("pid " + std::to_string(getpid()) + "\nloop iterations ", 0), 0u) << report;
        EXPECT_NE(report.find("s ago (phase harness)\nframe wait #0: now 0 us, deadline 0 us (+0.000 s), period 0 us"),
                  std::string::npos)
            << report;
        EXPECT_EQ(debugd_ask(fd, "lua return 1+1"), "2");
        EXPECT_EQ(debugd_ask(fd, "lua return"), "(no results)");
        // A line of 5000 bytes is dropped whole, with one error line.
        ASSERT_TRUE(debugd_send(fd, std::string(5000, 'a')));
        EXPECT_EQ(debugd_ask(fd, "pause"), "error: a request line holds at most 4095 bytes");
        EXPECT_EQ(debugd_ask(fd, "pause"), "paused");
        // A line longer than the console takes is refused whole: cut, it
        // would run as "speed 9".
        EXPECT_EQ(debugd_ask(fd, "speed 9" + std::string(150, ' ') + "1"),
                  "error: console: a line of 158 characters is longer than the console takes (119): not run");
        close(fd);
        h.finish();
        EXPECT_EQ(h.con.speed, 3);
        EXPECT_EQ(h.con.step_request, 2);
        EXPECT_EQ(h.con.pause_request, 1);
        EXPECT_STREQ(h.con.lines[0], "net> speed 3");
        velk_script_destroy(lua);
    });
}

TEST(debugd, WithoutARuntimeFolderThePrivateFolderIsUsed)
{
    velk_test_in_child([] {
        velk_temp_dir tmp;
        unsetenv("XDG_RUNTIME_DIR");
        setenv("TMPDIR", tmp.path.c_str(), 1);
        velk_debugd_start_socket(0);
        ASSERT_TRUE(debugd_wait_listening());
        const std::string folder = tmp.path + "/rivombalatero-" + std::to_string(geteuid());
        EXPECT_EQ(mode_of(folder), "700");
        EXPECT_EQ(std::string(velk_debugd_socket_path()).rfind(folder + "/", 0), 0u);
        EXPECT_EQ(mode_of(velk_debugd_socket_path()), "600");
    });
    // A folder of that name that others can enter is not used.
    velk_test_in_child([] {
        velk_temp_dir tmp;
        unsetenv("XDG_RUNTIME_DIR");
        setenv("TMPDIR", tmp.path.c_str(), 1);
        const std::string folder = tmp.path + "/rivombalatero-" + std::to_string(geteuid());
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        chmod(folder.c_str(), 0777);
        const std::uint32_t mark = velk_log_count();
        velk_debugd_start_socket(0);
        EXPECT_EQ(velk_debugd_state(), -1);
        EXPECT_EQ(velk_test_logged(mark, "debugd: no control socket (" + folder +
                                             " is not a private folder of this user)"),
                  1);
        EXPECT_EQ(velk_debugd_state(), -1);
    });
}

// Another user can neither reach the socket (its mode) nor, were the modes
// opened, drive the console (the peer's user is checked).
TEST(debugd, OtherUsersAreRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    velk_test_in_child([] {
        private_runtime runtime;
        debugd_harness h;
        const std::string path = start_unix(&h);
        ASSERT_FALSE(path.empty());
        auto as_nobody = [&]() {
            pid_t pid = fork();
            if (pid == 0) {
                if (setgid(65534) != 0 || setuid(65534) != 0)
                    _exit(10);
                int fd = debugd_connect_unix(path.c_str());
                if (fd < 0)
                    _exit(errno == EACCES ? 20 : 21);
                debugd_send(fd, "pause\n");
                std::string got = debugd_read_until(fd, "\n.\n", 5000);
                _exit(got.empty() ? 30 : 31);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        };
        EXPECT_EQ(as_nobody(), 20); // 0600 in a 0700 folder: no way in
        chmod(runtime.dir.path.c_str(), 0777);
        chmod(path.c_str(), 0777);
        EXPECT_EQ(as_nobody(), 30); // connected, then closed unanswered
        // The owner is still served.
        int fd = debugd_connect_unix(path.c_str());
        ASSERT_GE(fd, 0);
        EXPECT_EQ(debugd_ask(fd, "resume"), "resumed");
        close(fd);
        h.finish();
        EXPECT_EQ(h.con.pause_request, 0);
        for (int i = 0; i < h.con.line_count; i++)
            EXPECT_STRNE(h.con.lines[i], "net> pause");
    });
}

TEST(debugd, TcpListensOnLoopbackOnlyAndWantsTheToken)
{
    velk_test_in_child([] {
        debugd_harness h;
        h.start();
        const int port = free_port();
        velk_debugd_start_socket(port);
        ASSERT_TRUE(debugd_wait_listening());
        EXPECT_STREQ(velk_debugd_socket_path(), "");

        // Listening on 127.0.0.1 only.
        char hex[16];
        std::snprintf(hex, sizeof hex, ":%04X", port);
        std::ifstream tcp("/proc/net/tcp");
        int listening = 0;
        for (std::string line; std::getline(tcp, line);) {
            std::istringstream in(line);
            std::string slot, local, remote, state;
            in >> slot >> local >> remote >> state;
            if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, hex) == 0) {
                EXPECT_EQ(local, std::string("0100007F") + hex);
                listening++;
            }
        }
        EXPECT_EQ(listening, 1);

        // The token: 64 hex digits in the state folder, readable by this user only.
        char path[1200];
        ASSERT_TRUE(velk_debugd_token_path(port, path, sizeof path));
        EXPECT_EQ(mode_of(path), "600");
        const std::string token = velk_test_read(path);
        ASSERT_EQ(token.size(), 65u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), 64u);

        const std::string refused = "error: the control socket wants its token first (tools/dev/velkctl sends it)\n";
        for (const std::string &first : {std::string("pause\n"), std::string(64, '0') + "\n", token.substr(0, 63) + "\n",
                                          token.substr(0, 64) + "x\n"}) {
            int fd = debugd_connect_tcp(port);
            ASSERT_GE(fd, 0);
            debugd_send(fd, first + "pause\n");
            EXPECT_EQ(debugd_read_until(fd, "\n.\n", 5000), refused) << first;
            close(fd);
        }
        int fd = debugd_connect_tcp(port);
        ASSERT_GE(fd, 0);
        debugd_send(fd, token);
        EXPECT_EQ(debugd_ask(fd, "speed 5"), "speed 5");
        close(fd);

        int status = -1;
        EXPECT_EQ(velkctl("--port " + std::to_string(port) + " step 7", &status), "stepping 7 frames\n");
        EXPECT_EQ(status, 0);
        h.finish();
        unlink(path); // the engine removes it at its exit; this child leaves by _exit
        EXPECT_EQ(h.con.pause_request, -1);
        EXPECT_EQ(h.con.speed, 5);
        EXPECT_EQ(h.con.step_request, 7);
    });
}

// Clients that never read, leave mid-reply or flood the socket with
// connections: the engine runs on and the next client is served.
TEST(debugd, HostileClientsLeaveTheEngineRunning)
{
    velk_test_in_child([] {
        private_runtime runtime;
        debugd_harness h;
        const std::string path = start_unix(&h);
        ASSERT_FALSE(path.empty());

        // Sends and never reads: its replies fill the socket, the thread
        // gives it up after the send time-out.
        int greedy = debugd_connect_unix(path.c_str());
        ASSERT_GE(greedy, 0);
        int flags = fcntl(greedy, F_GETFL);
        fcntl(greedy, F_SETFL, flags | O_NONBLOCK);
        std::string lots;
        for (int i = 0; i < 20000; i++)
            lots += "loop\n";
        std::size_t sent = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (sent < lots.size() && std::chrono::steady_clock::now() < until) {
            ssize_t n = send(greedy, lots.data() + sent, lots.size() - sent, MSG_NOSIGNAL);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }

        // Leaves in the middle of its replies.
        int leaver = debugd_connect_unix(path.c_str());
        ASSERT_GE(leaver, 0);
        debugd_send(leaver, lots.substr(0, 50000));
        close(leaver);

        // A flood of connections that come and go.
        for (int i = 0; i < 200; i++) {
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
            connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
            close(fd);
        }

        const std::uint64_t frames = h.frames.load();
        int fd = -1;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::string reply;
        while (std::chrono::steady_clock::now() < give_up) {
            fd = debugd_connect_unix(path.c_str());
            if (fd >= 0) {
                reply = debugd_ask(fd, "pause");
                if (reply == "paused")
                    break;
                close(fd);
                fd = -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(reply, "paused");
        if (fd >= 0) {
            EXPECT_EQ(debugd_ask(fd, "resume"), "resumed");
            close(fd);
        }
        close(greedy);
        // The main loop runs on: it is never held by the socket.
        EXPECT_TRUE(debugd_frames_pass(h, frames + 100));
        h.finish();
        EXPECT_EQ(h.con.pause_request, 0);
    });
}

// A client that connects and sends nothing gives way once another waits;
// a hundred clients at once all connect and are answered while the main loop
// keeps its pace.
TEST(debugd, NoClientHoldsTheSocket)
{
    velk_test_in_child([] {
        private_runtime runtime;
        debugd_harness h;
        const std::string path = start_unix(&h);
        ASSERT_FALSE(path.empty());
        const int idle = debugd_connect_unix(path.c_str());
        ASSERT_GE(idle, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // it is being served
        const int next = debugd_connect_unix(path.c_str());
        ASSERT_GE(next, 0);
        EXPECT_EQ(debugd_ask(next, "pause"), "paused");
        EXPECT_EQ(debugd_ask(next, "resume"), "resumed");
        close(next);
        close(idle);

        const std::uint64_t frames = h.frames.load();
        std::vector<int> many;
        for (int i = 0; i < 100; i++) {
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
            EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0) << i;
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            debugd_send(fd, "speed\n");
            many.push_back(fd);
        }
        int answered = 0;
        for (int fd : many) {
            const std::string reply = debugd_read_until(fd, "\n.\n", 20000);
            answered += reply.size() > 3 && reply.compare(reply.size() - 3, 3, "\n.\n") == 0;
            close(fd);
        }
        EXPECT_EQ(answered, 100);
        EXPECT_TRUE(debugd_frames_pass(h, frames + 100)); // the main loop runs on
    });
}

// A main loop that does not answer within 3 s: the client is told so, and
// the line is dropped rather than run later; a late answer is never taken
// for the next line's.
TEST(debugd, BusyMainLoopIsReportedAndItsLineDropped)
{
    velk_test_in_child([] {
        private_runtime runtime;
        debugd_harness h;
        h.paused = true;
        ASSERT_FALSE(start_unix(&h).empty());
        int fd = debugd_connect_unix(velk_debugd_socket_path());
        ASSERT_GE(fd, 0);
        const std::string reply = debugd_ask(fd, "pause");
        EXPECT_EQ(reply.rfind("main loop not responding\npid ", 0), 0u) << reply;
        h.paused = false;
        EXPECT_EQ(debugd_ask(fd, "speed 2"), "speed 2");
        // A frame that outlasts the wait: its answer comes after the next
        // line was handed over and must not be taken for that line's.
        EXPECT_EQ(debugd_ask(fd, "slowly").rfind("main loop not responding\n", 0), 0u);
        EXPECT_EQ(debugd_ask(fd, "speed 6"), "speed 6");
        close(fd);
        h.finish();
        EXPECT_EQ(h.con.pause_request, -1);
        EXPECT_EQ(h.con.speed, 6);
    });
}

// velkctl drives the console of a running engine: a battle started, its tick
// read, the round ended; a second run reads its commands from standard input.
TEST(debugd, VelkctlStartsABattleReadsItsTickAndEndsTheRound)
{
    velk_test_in_child([] {
        private_runtime runtime;
        velk_roster_set_code(0, "DOVA"); // the first stage's code while no content is loaded
        debugd_harness h;
        h.start();
        velk_debugd_start_socket(1);
        ASSERT_TRUE(debugd_wait_listening());
        int status = -1;
        EXPECT_EQ(velkctl("battle 3", &status), "battle: starting\n");
        EXPECT_EQ(status, 0);
        for (int i = 0; i < 500 && h.tick.load() < 10; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string state = velkctl("--pid " + std::to_string(getpid()) + " state");
        ASSERT_EQ(state.rfind("stage DOVA (0)  tick ", 0), 0u) << state;
        EXPECT_GE(std::atoi(state.c_str() + std::strlen("stage DOVA (0)  tick ")), 10);
        EXPECT_EQ(velkctl("end win"), "ending the battle: win\n");
        for (int i = 0; i < 500 && h.rounds_ended.load() == 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(h.rounds_ended.load(), 1);
        EXPECT_EQ(velk_test_run("printf 'state\\nhelp menu\\n' | python3 " + VELKCTL + " --socket " +
                                velk_debugd_socket_path() + " 2>&1"),
                  "error: state: only in a battle (help battle)\n"
                  "on any screen: battle [N|CODE] [p1 CODE] [p2 CODE] [single] [announcer on|off]\n"
                  "cheat [NAME [VALUE]] | audio [music|sfx|crowd|cue ID] [on|off]\n"
                  "system [ROW [VALUE|next|prev]]: OPTIONS > SYSTEM (system lists the rows); for this run only\n"
                  "system changes [apply|revert]: keep the run's changes in the settings, or put the saved ones "
                  "back\n");
        h.finish();
        EXPECT_EQ(h.con.battle_run_pos, 3);
    });
}

// velkctl against the game itself (headless, with --console): a command
// the game does not know, an error reply and a batch holding either make
// its exit status 1, every reply still printed; known commands give 0.
TEST(debugd, VelkctlFailsOnWhatTheGameRefuses)
{
    velk_temp_dir home;
    private_runtime runtime;
    // The game in the background for a while (it ends by itself); its pid.
    const std::string pid_text = velk_test_run("(" + game_command(home.path, {"--console", "--frames", "20000"}, 300) +
                                               " > '" + home.file("game.log") + "' 2>&1 & echo $!)");
    const int pid = std::atoi(pid_text.c_str());
    ASSERT_GT(pid, 0);
    // The socket is the timeout's child's: wait for the one that shows.
    std::string socket;
    for (int i = 0; i < 1200 && socket.empty(); i++) {
        socket = velk_test_run("ls '" + runtime.dir.path + "' | grep -m1 '\\.sock$' | tr -d '\\n'");
        if (socket.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(socket.empty()) << velk_test_read(home.file("game.log"));
    const std::string at = "--socket '" + runtime.dir.path + "/" + socket + "' ";
    int status = -1;
    EXPECT_EQ(velkctl(at + "speed 2", &status), "speed 2\n");
    EXPECT_EQ(status, 0);
    // Whatever its words, each refusal comes in the one form and is status
    // 1: values out of range or not numbers, names the game does not have,
    // a command it does not know, and a pause or steps that a run without a
    // window never holds.
    const struct {
        const char *line, *reply;
    } refusals[] = {
        {"speed 99", "error: speed: 1..16 or max\n"},
        {"speed abc", "error: speed: 1..16 or max\n"},
        {"step 0", "error: step: 1..100000 frames\n"},
        {"battle ZZZZ", "error: battle: no stage ZZZZ\n"},
        // Refused for its word in a battle, for the screen elsewhere: the
        // headless game may be in its attract battles or on the title.
        {"end maybe", nullptr},
        {"system nosuchrow", "error: system: no row 'nosuchrow' (system lists them)\n"},
        {"audio music banana", "error: music: on or off\n"},
        {"cheat nosuch 3", nullptr},
        {"frobnicate 3", "error: unknown command: frobnicate (help)\n"},
        {"pause", "error: pause: a run without a window is never held (it runs on to its --frames or its script's "
                  "end)\n"},
        {"step 3", nullptr},
    };
    for (const auto &r : refusals) {
        const std::string reply = velkctl(at + r.line, &status);
        if (r.reply)
            EXPECT_EQ(reply, r.reply) << r.line;
        else
            EXPECT_EQ(reply.rfind("error: ", 0), 0u) << r.line << ": " << reply;
        EXPECT_EQ(status, 1) << r.line << ": " << reply;
    }
    EXPECT_EQ(velkctl(at + "lua error\\(\\'boom\\'\\)", &status).rfind("error: ", 0), 0u);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(velk_test_run("printf 'frobnicate\\nspeed 1\\n' | python3 " + VELKCTL + " " + at + "2>&1", &status),
              "error: unknown command: frobnicate (help)\nspeed 1\n");
    EXPECT_EQ(status, 1);
    velk_test_run("kill -TERM " + std::to_string(pid) + " 2>/dev/null");
    for (int i = 0; i < 600 && velk_test_run("kill -0 " + std::to_string(pid) + " 2>/dev/null && echo on") == "on\n"; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

namespace {

using debugd_clock = std::chrono::steady_clock;

double seconds_since(debugd_clock::time_point t)
{
    return std::chrono::duration<double>(debugd_clock::now() - t).count();
}

// The socket of one kind listening for the harness: Unix, or TCP with the
// token read back for the well-behaved client.
struct socket_kind {
    bool tcp;
    int port = 0;
    std::string path, token;

    bool start(debugd_harness *h)
    {
        h->start();
        port = tcp ? free_port() : 0;
        velk_debugd_start_socket(port);
        if (!debugd_wait_listening())
            return false;
        if (!tcp) {
            path = velk_debugd_socket_path();
            return true;
        }
        char file[1200];
        if (!velk_debugd_token_path(port, file, sizeof file))
            return false;
        token = velk_test_read(file);
        return !token.empty();
    }
    int connect_raw() const { return tcp ? debugd_connect_tcp(port) : debugd_connect_unix(path.c_str()); }
    // A client that has proven itself (TCP: the token sent).
    int connect_good() const
    {
        const int fd = connect_raw();
        if (fd >= 0 && tcp && !debugd_send(fd, token)) {
            close(fd);
            return -1;
        }
        return fd;
    }
    // Seconds a proven client waits for its answer, or 99 without one.
    double ask_time(const std::string &line, const std::string &want) const
    {
        const auto t = debugd_clock::now();
        const int fd = connect_good();
        if (fd < 0)
            return 99;
        const std::string got = debugd_ask(fd, line);
        close(fd);
        return got == want ? seconds_since(t) : 99;
    }
};

// Seconds until the server closes `fd` (reading and dropping what it
// sends), or 99 when it is still open after `limit` seconds.
double seconds_to_close(int fd, debugd_clock::time_point since, double limit)
{
    while (seconds_since(since) < limit) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char buf[512];
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return seconds_since(since);
        }
    }
    return 99;
}

struct DebugdHeld : testing::TestWithParam<bool> {};

} // namespace

// A client that trickles bytes without ending its line (over TCP without
// the token too) is dropped, within a second without the token and at the
// line's deadline with it, and the next client is answered at once
// meanwhile; so are two hundred silent connections, which cost a client
// that comes after them nothing (over TCP they are dropped within a
// second, never having sent the token).
TEST_P(DebugdHeld, NoSilentOrTricklingClientDelaysTheNext)
{
    const bool tcp = GetParam();
    velk_test_in_child([tcp] {
        private_runtime runtime;
        debugd_harness h;
        socket_kind kind{tcp};
        ASSERT_TRUE(kind.start(&h));

        const auto trickle_start = debugd_clock::now();
        const int trickler = kind.connect_raw();
        ASSERT_GE(trickler, 0);
        std::atomic<bool> stop{false};
        std::thread trickle([&] {
            // One byte of a line that never ends, every 0.3 s.
            while (!stop && send(trickler, "p", 1, MSG_NOSIGNAL) == 1)
                for (int i = 0; i < 30 && !stop; i++)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_LT(kind.ask_time("speed 2", "speed 2"), 0.5);
        // No token: gone within a second (with the poll's slack); a proven
        // client's unfinished line: at its two-second deadline.
        const double closed = seconds_to_close(trickler, trickle_start, 10);
        stop = true;
        trickle.join();
        close(trickler);
        EXPECT_LT(closed, tcp ? 1.6 : 3.0);
        EXPECT_GE(closed, tcp ? 0.9 : 1.9);

        std::vector<int> silent;
        const auto silent_start = debugd_clock::now();
        for (int i = 0; i < 200; i++) {
            const int fd = kind.connect_raw();
            EXPECT_GE(fd, 0) << i;
            if (fd >= 0)
                silent.push_back(fd);
        }
        EXPECT_LT(kind.ask_time("speed 3", "speed 3"), 0.5);
        int dropped = 0;
        for (int fd : silent) {
            dropped += seconds_to_close(fd, silent_start, tcp ? 3 : 0.01) < 99;
            close(fd);
        }
        EXPECT_EQ(dropped, tcp ? 200 : 0);
        EXPECT_LT(kind.ask_time("speed 4", "speed 4"), 0.5);
        h.finish();
        EXPECT_EQ(h.con.speed, 4);
    });
}

INSTANTIATE_TEST_SUITE_P(SocketKinds, DebugdHeld, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Tcp" : "Unix"; });

// The engine's own socket on the sample disc: fifty silent connections and
// one that trickles a line it never ends cost a client after them nothing;
// its state line is answered within a fraction of a second while the battle
// runs.
TEST(debugd, TheEnginesSocketAnswersPastHeldConnections)
{
    velk_test_in_child([] {
        private_runtime runtime;
        velk_temp_dir home;
        double answered_in = 99;
        std::string reply;
        std::thread client([&] {
            for (int i = 0; i < 6000 && velk_debugd_state() != 2; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const std::string path = velk_debugd_socket_path();
            std::vector<int> held;
            for (int i = 0; i < 50; i++)
                held.push_back(debugd_connect_unix(path.c_str()));
            const int trickler = debugd_connect_unix(path.c_str());
            debugd_send(trickler, "sta");
            held.push_back(trickler);
            const int fd = debugd_connect_unix(path.c_str());
            // In the battle, then one line timed.
            for (int i = 0; i < 600 && reply.rfind("stage DOVA", 0) != 0; i++) {
                reply = debugd_ask(fd, "state");
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            const auto t = debugd_clock::now();
            reply = debugd_ask(fd, "state");
            answered_in = seconds_since(t);
            close(fd);
            for (int h : held)
                close(h);
        });
        setenv("VELK_CONSOLE", "1", 1);
        std::string log;
        const int status = run_engine(home.path,
                                      {"--headless", "--battle", "--frames", "1500",
                                       std::string(VELK_SAMPLEDISC_DIR) + "/rivombalatero-sample"},
                                      &log);
        client.join();
        EXPECT_EQ(status, 0) << log;
        EXPECT_EQ(reply.rfind("stage DOVA (0)  tick ", 0), 0u) << reply;
        EXPECT_LT(answered_in, 0.5);
    });
}
