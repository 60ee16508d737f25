// The worker pool. No queue: indices are claimed one at a time from one
// atomic word that carries the run's generation in its high half, so a worker
// that wakes late for an old run claims nothing.
#include "util/pool.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "util/mem.h"

struct velk_pool {
    int threads; // workers + 1
    pthread_t workers[VELK_POOL_MAX_THREADS - 1];
    int started;
    pthread_mutex_t mutex;
    pthread_cond_t work;
    pthread_cond_t done;
    std::uint32_t generation;
    int quit;
    velk_pool_job job;
    void *user;
    int count;
    std::atomic<std::uint64_t> claim;
    std::atomic<std::uint32_t> finished;
};

namespace {

// One index of a run. A job that runs out of memory ends there and counts as
// finished, so that nothing waits for it; the guard counts it with the
// heap's refusals, which is how the work it belongs to learns it failed.
void run_job(velk_pool_job job, void *user, int index)
{
    velk_mem_guard("pool", "a job stops short, and the work it is part of fails", [&] { job(user, index); });
}

void claim_loop(velk_pool *pool, std::uint32_t gen, velk_pool_job job, void *user, int count)
{
    std::uint64_t word = pool->claim.load();
    for (;;) {
        std::uint32_t index = static_cast<std::uint32_t>(word);
        if (static_cast<std::uint32_t>(word >> 32) != gen || index >= static_cast<std::uint32_t>(count))
            return;
        if (!pool->claim.compare_exchange_weak(word, word + 1))
            continue;
        run_job(job, user, static_cast<int>(index));
        if (pool->finished.fetch_add(1) + 1 == static_cast<std::uint32_t>(count)) {
            pthread_mutex_lock(&pool->mutex);
            pthread_cond_signal(&pool->done);
            pthread_mutex_unlock(&pool->mutex);
        }
        word = pool->claim.load();
    }
}

void *worker_main(void *arg)
{
    velk_pool *pool = static_cast<velk_pool *>(arg);
    std::uint32_t served = 0;
    pthread_mutex_lock(&pool->mutex);
    for (;;) {
        while (!pool->quit && pool->generation == served)
            pthread_cond_wait(&pool->work, &pool->mutex);
        if (pool->quit)
            break;
        std::uint32_t gen = pool->generation;
        velk_pool_job job = pool->job;
        void *user = pool->user;
        int count = pool->count;
        pthread_mutex_unlock(&pool->mutex);
        claim_loop(pool, gen, job, user, count);
        pthread_mutex_lock(&pool->mutex);
        served = gen;
    }
    pthread_mutex_unlock(&pool->mutex);
    return nullptr;
}

} // namespace

int velk_pool_quota_processors(const char *text)
{
    if (!text)
        return 0;
    char *end = nullptr;
    const long long quota = std::strtoll(text, &end, 10);
    if (end == text || quota <= 0)
        return 0; // "max", "-1" or no number: no quota
    const char *rest = end;
    const long long period = std::strtoll(rest, &end, 10);
    if (end == rest || period <= 0)
        return 0;
    const long long whole = (quota + period - 1) / period;
    return whole > 1024 ? 1024 : static_cast<int>(whole);
}

namespace {

// Reads a small file whole into buf; false when it cannot be read.
bool read_small(const char *path, char *buf, std::size_t size)
{
    FILE *f = std::fopen(path, "r");
    if (!f)
        return false;
    const std::size_t n = std::fread(buf, 1, size - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    return n > 0;
}

// The CPU quota of the cgroup this process runs in, in whole processors; 0
// without one. Looks at cgroup v2's cpu.max of the process's own group, then
// v1's cpu controller.
int cgroup_processors()
{
    char line[4096];
    char group[1024] = "";
    if (read_small("/proc/self/cgroup", line, sizeof line)) {
        // v2's line is "0::/path"; take its path when it is there.
        for (char *p = std::strtok(line, "\n"); p; p = std::strtok(nullptr, "\n")) {
            if (std::strncmp(p, "0::", 3) == 0 && std::strlen(p + 3) < sizeof group) {
                std::strcpy(group, p + 3);
                break;
            }
        }
    }
    char path[1200];
    char text[128];
    std::snprintf(path, sizeof path, "/sys/fs/cgroup%s/cpu.max", group);
    if (read_small(path, text, sizeof text))
        return velk_pool_quota_processors(text);
    if (read_small("/sys/fs/cgroup/cpu.max", text, sizeof text))
        return velk_pool_quota_processors(text);
    char quota[64];
    char period[64];
    if (read_small("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", quota, sizeof quota) &&
        read_small("/sys/fs/cgroup/cpu/cpu.cfs_period_us", period, sizeof period)) {
        quota[std::strcspn(quota, "\n")] = '\0';
        std::snprintf(text, sizeof text, "%s %s", quota, period);
        return velk_pool_quota_processors(text);
    }
    return 0;
}

} // namespace

int velk_pool_processors()
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int allowed = CPU_COUNT(&set);
        if (allowed > 0 && (n < 1 || allowed < n))
            n = allowed;
    }
    const int quota = cgroup_processors();
    if (quota > 0 && quota < n)
        n = quota;
    return n < 2 ? 1 : static_cast<int>(n);
}

velk_pool *velk_pool_create(int n)
{
    if (n < 1)
        n = velk_pool_processors();
    void *mem = velk_calloc(1, sizeof(velk_pool));
    if (!mem)
        return nullptr;
    velk_pool *pool = new (mem) velk_pool();
    pthread_mutex_init(&pool->mutex, nullptr);
    pthread_cond_init(&pool->work, nullptr);
    pthread_cond_init(&pool->done, nullptr);
    int want = n - 1 < VELK_POOL_MAX_THREADS - 1 ? n - 1 : VELK_POOL_MAX_THREADS - 1;
    for (int i = 0; i < want; i++) {
        if (pthread_create(&pool->workers[i], nullptr, worker_main, pool) != 0)
            break;
        pool->started++;
    }
    pool->threads = pool->started + 1;
    return pool;
}

int velk_pool_threads(const velk_pool *pool)
{
    return pool ? pool->threads : 1;
}

void velk_pool_run(velk_pool *pool, velk_pool_job job, void *user, int count)
{
    if (count < 1)
        return;
    if (!pool || pool->started == 0 || count == 1) {
        for (int i = 0; i < count; i++)
            run_job(job, user, i);
        return;
    }
    pthread_mutex_lock(&pool->mutex);
    pool->job = job;
    pool->user = user;
    pool->count = count;
    std::uint32_t gen = ++pool->generation;
    pool->finished.store(0);
    pool->claim.store(static_cast<std::uint64_t>(gen) << 32);
    pthread_cond_broadcast(&pool->work);
    pthread_mutex_unlock(&pool->mutex);

    claim_loop(pool, gen, job, user, count);

    pthread_mutex_lock(&pool->mutex);
    while (pool->finished.load() < static_cast<std::uint32_t>(count))
        pthread_cond_wait(&pool->done, &pool->mutex);
    pthread_mutex_unlock(&pool->mutex);
}

void velk_pool_destroy(velk_pool *pool)
{
    if (!pool)
        return;
    pthread_mutex_lock(&pool->mutex);
    pool->quit = 1;
    pthread_cond_broadcast(&pool->work);
    pthread_mutex_unlock(&pool->mutex);
    for (int i = 0; i < pool->started; i++)
        pthread_join(pool->workers[i], nullptr);
    pthread_cond_destroy(&pool->done);
    pthread_cond_destroy(&pool->work);
    pthread_mutex_destroy(&pool->mutex);
    pool->~velk_pool();
    velk_free(pool);
}
