// Projections used from several threads at once, as mesh emission's workers
// do: each thread's results match its own integer-matrix projection.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "model/projection.h"

TEST(ProjectionThreads, ProjectOnManyThreadsAtOnce)
{
    const velk_projection exact = velk_projection_original(), enhanced = velk_projection_enhanced();
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&, t] {
            // Every thread turns its own matrix, so a shared conversion cache
            // would hand one thread another's matrix.
            velk_mat4 view = mat_rotate_ps1(100.0f * t, 300.0f * t, 0.0f);
            view.m[11] = 3000.0f;
            velk_proj_imatrix im;
            exact.to_imatrix(view, &im);
            for (int i = 0; i < 2000; i++) {
                float x = static_cast<float>((i * 37) % 2000 - 1000), y = static_cast<float>((i * 53) % 900 - 450);
                velk_proj_point a, b, c, d;
                exact.project(&exact, view, &a, exact.user, x, y, 100.0f);
                exact.project_im(&exact, &im, &b, x, y, 100.0f);
                enhanced.project(&enhanced, view, &c, enhanced.user, x, y, 100.0f);
                velk_vec3 p = mat_transform_point(view, v3(x, y, 100.0f));
                enhanced.project_view(&enhanced, &d, enhanced.user, p.x, p.y, p.z);
                if (a.x != b.x || a.y != b.y || a.sz != b.sz || c.x != d.x || c.otz != d.otz)
                    mismatches++;
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
}
