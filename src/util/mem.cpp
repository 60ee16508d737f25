// Allocation wrappers: a request of 0 bytes asks for 1, so a null result
// always means the heap ran out.
#include "util/mem.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

#include "util/log.h"

// Allocations left before the one a test makes fail (0: none fails).
static std::atomic<int> g_fail_in{0};

void velk_mem_test_fail(int n) { g_fail_in.store(n > 0 ? n : 0, std::memory_order_relaxed); }

// Counts one down from n (0 stays 0): true for the one a test asked for.
static bool the_one_asked(std::atomic<int> &left)
{
    int v = left.load(std::memory_order_relaxed);
    while (v > 0 && !left.compare_exchange_weak(v, v - 1, std::memory_order_relaxed)) {
    }
    return v == 1;
}

// True for the allocation a test asked to fail.
static bool failing()
{
    return the_one_asked(g_fail_in);
}

// Requests the heap refused so far.
static std::atomic<std::uint64_t> g_refused{0};

static void *counted(void *p)
{
    if (!p)
        g_refused.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void *velk_alloc(std::size_t size)
{
    return counted(failing() ? nullptr : malloc(size ? size : 1));
}

void *velk_calloc(std::size_t count, std::size_t size)
{
    return counted(failing() ? nullptr : calloc(count ? count : 1, size ? size : 1));
}

void *velk_realloc(void *ptr, std::size_t size)
{
    return counted(failing() ? nullptr : realloc(ptr, size ? size : 1));
}

std::uint64_t velk_mem_refusals()
{
    return g_refused.load(std::memory_order_relaxed);
}

// Guarded works left before the one a test makes run out (0: none).
static std::atomic<int> g_throw_in{0};

void velk_mem_test_throw(int n) { g_throw_in.store(n > 0 ? n : 0, std::memory_order_relaxed); }

static bool throwing()
{
    return the_one_asked(g_throw_in);
}

bool velk_mem_guard_call(const char *who, const char *outcome, void (*run)(void *work), void *work)
{
    try {
        if (throwing())
            throw std::bad_alloc();
        run(work);
        return true;
    } catch (const std::bad_alloc &) {
        // The log writes from buffers of its own: saying so takes no memory.
        g_refused.fetch_add(1, std::memory_order_relaxed);
        velk_log_at(VELK_LOG_ERROR, "%s: memory ran out: %s\n", who ? who : "?", outcome ? outcome : "the work stops");
        return false;
    }
}

void velk_free(void *ptr)
{
    free(ptr);
}

void velk_prefault(void *p, std::size_t size)
{
#ifdef MADV_POPULATE_WRITE
    static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (a + page - 1) & ~(page - 1), end = (a + size) & ~(page - 1);
    // Below a few pages the faults cost less than the call.
    if (end > first && end - first >= 16 * page)
        madvise(reinterpret_cast<void *>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)size;
#endif
}

void velk_heap_setup(int argc, char **argv)
{
    (void)argc;
    (void)argv;
}

void velk_heap_trim()
{
}
