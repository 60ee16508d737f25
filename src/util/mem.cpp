// Allocation wrappers: a request of 0 bytes asks for 1, so a null result
// always means the heap ran out.
#include "util/mem.h"

#include <cstdlib>

void *velk_alloc(std::size_t size)
{
    return malloc(size ? size : 1);
}

void *velk_calloc(std::size_t count, std::size_t size)
{
    return calloc(count ? count : 1, size ? size : 1);
}

void *velk_realloc(void *ptr, std::size_t size)
{
    return realloc(ptr, size ? size : 1);
}

void velk_free(void *ptr)
{
    free(ptr);
}

void velk_heap_setup(int argc, char **argv)
{
    (void)argc;
    (void)argv;
}

void velk_heap_trim()
{
}
