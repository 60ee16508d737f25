// The control socket under the thread checker: clients on threads of their
// own queue on the socket while the stand-in main loop marks its iterations,
// answers lines and reads the report's values; a frame slower than the wait
// hands its answer back while the next line waits.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/debugd_harness.h"

TEST(debugd_tsan, ClientsAndTheMainLoopShareTheLineSafely)
{
    debugd_harness h;
    h.start();
    velk_debugd_start_socket(0);
    ASSERT_TRUE(debugd_wait_listening());
    const std::string path = velk_debugd_socket_path();

    std::vector<std::thread> clients;
    std::vector<int> good(4, 0);
    for (int k = 0; k < 4; k++)
        clients.emplace_back([&, k] {
            int fd = debugd_connect_unix(path.c_str());
            if (fd < 0)
                return;
            for (int i = 0; i < 25; i++) {
                const int speed = 1 + (k * 25 + i) % 16;
                good[k] += debugd_ask(fd, "speed " + std::to_string(speed)) == "speed " + std::to_string(speed);
                good[k] += debugd_ask(fd, "loop").rfind("pid ", 0) == 0;
            }
            close(fd);
        });
    // Meanwhile the frame pacing writes the report's values from here.
    for (int i = 0; i < 200; i++) {
        velk_debugd_wait_mark(static_cast<std::uint64_t>(i) * 20000, static_cast<std::uint64_t>(i) * 20000 + 5000,
                              20000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (std::thread &t : clients)
        t.join();
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(good[k], 50) << "client " << k;

    int fd = debugd_connect_unix(path.c_str());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(debugd_ask(fd, "slowly").rfind("main loop not responding\n", 0), 0u);
    EXPECT_EQ(debugd_ask(fd, "step 4"), "stepping 4 frames");
    const std::string report = debugd_ask(fd, "loop");
    EXPECT_NE(report.find("frame wait #200: now 3980000 us, deadline 3985000 us (+0.005 s), period 20000 us"),
              std::string::npos)
        << report;
    close(fd);
    h.finish();
    EXPECT_EQ(h.con.step_request, 4);
}
