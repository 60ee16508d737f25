// The worker pool: every index runs exactly once, on 1, 2 and 16 threads,
// run after run, and a job that runs out of memory ends only itself (this
// file also runs under ThreadSanitizer).
#include "util/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <sched.h>
#include <thread>
#include <vector>

#include "support/log_lines.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

struct tally {
    std::vector<std::atomic<int>> hits;
    explicit tally(int n) : hits(n) {}
};

void count_job(void *user, int index)
{
    static_cast<tally *>(user)->hits[index].fetch_add(1);
}

// Every seventh index runs out of memory half-way, as a job whose vector
// cannot grow does.
void starved_job(void *user, int index)
{
    static_cast<tally *>(user)->hits[index].fetch_add(1);
    if (index % 7 == 3)
        throw std::bad_alloc();
}

struct order {
    std::vector<int> seen;
    std::thread::id caller;
    bool on_caller = true;
};

void order_job(void *user, int index)
{
    order *o = static_cast<order *>(user);
    o->seen.push_back(index);
    if (std::this_thread::get_id() != o->caller)
        o->on_caller = false;
}

} // namespace

TEST(Pool, EveryIndexExactlyOnce)
{
    for (int threads : {1, 2, 16}) {
        SCOPED_TRACE(threads);
        velk_pool *pool = velk_pool_create(threads);
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(velk_pool_threads(pool), threads);
        for (int run = 0; run < 20; run++) {
            int count = 1 + run * 97;
            tally t(count);
            velk_pool_run(pool, count_job, &t, count);
            for (int i = 0; i < count; i++)
                ASSERT_EQ(t.hits[i].load(), 1) << "run " << run << " index " << i;
        }
        velk_pool_destroy(pool);
    }
}

TEST(Pool, SmallCasesRunOnTheCaller)
{
    tally none(1);
    velk_pool *pool = velk_pool_create(4);
    velk_pool_run(pool, count_job, &none, 0);
    EXPECT_EQ(none.hits[0].load(), 0);

    order o;
    o.caller = std::this_thread::get_id();
    velk_pool_run(nullptr, order_job, &o, 5);
    EXPECT_EQ(o.seen, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(o.on_caller);

    order single;
    single.caller = o.caller;
    velk_pool *one = velk_pool_create(1);
    EXPECT_EQ(velk_pool_threads(one), 1);
    velk_pool_run(one, order_job, &single, 3);
    EXPECT_EQ(single.seen, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(single.on_caller);

    velk_pool_destroy(one);
    velk_pool_destroy(pool);
    velk_pool_destroy(nullptr);
    EXPECT_EQ(velk_pool_threads(nullptr), 1);
}

TEST(Pool, SizeLimits)
{
    velk_pool *big = velk_pool_create(64);
    EXPECT_EQ(velk_pool_threads(big), VELK_POOL_MAX_THREADS);
    velk_pool_destroy(big);

    velk_pool *def = velk_pool_create(0);
    int expected = velk_pool_processors();
    EXPECT_EQ(velk_pool_threads(def), expected < 16 ? expected : 16);
    velk_pool_destroy(def);
    EXPECT_GE(velk_pool_processors(), 1);
}

TEST(Pool, CountsOnlyTheProcessorsTheProcessMayUse)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const int before = velk_pool_processors();
    EXPECT_LE(before, CPU_COUNT(&all));
    // Pinned to its first allowed processor, as `taskset -c N` runs it, the
    // thread gets pools of one.
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(velk_pool_processors(), 1);
    velk_pool *pool = velk_pool_create(0);
    EXPECT_EQ(velk_pool_threads(pool), 1);
    velk_pool_destroy(pool);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(velk_pool_processors(), before);
}

TEST(Pool, ReadsCgroupQuotas)
{
    const struct {
        const char *text;
        int want;
    } cases[] = {
        {"max 100000\n", 0},      {"-1 100000", 0},        {"200000 100000\n", 2},
        {"150000 100000", 2},     {"50000 100000", 1},     {"100000 100000", 1},
        {"", 0},                  {"junk", 0},             {"100000", 0},
        {"100000 0", 0},          {"400000 100000 x", 4},
    };
    for (const auto &c : cases)
        EXPECT_EQ(velk_pool_quota_processors(c.text), c.want) << c.text;
    EXPECT_EQ(velk_pool_quota_processors(nullptr), 0);
}

// A job that runs out of memory (the standard library's std::bad_alloc) on a
// worker or on the caller ends only itself: the run returns with every other
// index run once, nothing waits for it, and its caller finds it among the
// heap's refusals, with a line in the log. It used to end the program.
TEST(Pool, AJobThatRunsOutOfMemoryEndsOnlyItself)
{
    for (int threads : {1, 2, 16}) {
        SCOPED_TRACE(threads);
        velk_pool *pool = velk_pool_create(threads);
        for (int count : {4, 200}) {
            tally t(count);
            const std::uint64_t refused = velk_mem_refusals();
            const std::uint32_t mark = velk_log_count();
            velk_pool_run(pool, starved_job, &t, count);
            int starved = 0;
            for (int i = 0; i < count; i++) {
                ASSERT_EQ(t.hits[i].load(), 1) << "index " << i;
                starved += i % 7 == 3;
            }
            EXPECT_EQ(velk_mem_refusals() - refused, static_cast<std::uint64_t>(starved)) << count;
            EXPECT_EQ(velk_test_logged(mark, "pool: memory ran out: a job stops short"), starved) << count;
        }
        velk_pool_destroy(pool);
    }
}
