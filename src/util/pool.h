// The worker pool: runs one indexed job at a time over its workers and the
// calling thread, which takes part. At most 16 threads including the caller.
#pragma once

struct velk_pool;
using velk_pool_job = void (*)(void *user, int index);

constexpr int VELK_POOL_MAX_THREADS = 16;

// Processors this process may run on: its CPU affinity, lowered to its
// cgroup's CPU quota where one is set; 1 when unknown or below 2.
int velk_pool_processors();
// Whole processors a cgroup quota allows, rounded up: `text` is cgroup v2's
// cpu.max ("max 100000", "150000 100000") or v1's quota and period joined
// by a space ("-1 100000"). 0 when there is no quota or the text is not one.
int velk_pool_quota_processors(const char *text);
// A pool of n threads counting the caller (n < 1: the processor count).
velk_pool *velk_pool_create(int n);
int velk_pool_threads(const velk_pool *pool);
// Runs job(user, i) for every i in 0..count-1; returns when all have finished.
// A job that runs out of memory (a std::bad_alloc thrown inside it) ends
// there and counts as finished, the others run on; it is logged and counted
// with the heap's refusals (velk_mem_refusals), which its caller compares.
void velk_pool_run(velk_pool *pool, velk_pool_job job, void *user, int count);
void velk_pool_destroy(velk_pool *pool);
