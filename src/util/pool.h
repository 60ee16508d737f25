// The worker pool: runs one indexed job at a time over its workers and the
// calling thread, which takes part. At most 16 threads including the caller.
#pragma once

struct velk_pool;
using velk_pool_job = void (*)(void *user, int index);

constexpr int VELK_POOL_MAX_THREADS = 16;

// Logical processors; 1 when unknown or below 2.
int velk_pool_processors();
// A pool of n threads counting the caller (n < 1: the processor count).
velk_pool *velk_pool_create(int n);
int velk_pool_threads(const velk_pool *pool);
// Runs job(user, i) for every i in 0..count-1; returns when all have finished.
void velk_pool_run(velk_pool *pool, velk_pool_job job, void *user, int count);
void velk_pool_destroy(velk_pool *pool);
