// Allocation wrappers every module allocates through (never a request of 0
// bytes) and the heap hooks of the engine's start and the renderer.
#pragma once

#include <cstddef>

void *velk_alloc(std::size_t size);
void *velk_calloc(std::size_t count, std::size_t size);
void *velk_realloc(void *ptr, std::size_t size);
void velk_free(void *ptr);

// Called once at the very start of the engine; nothing to do on this platform.
void velk_heap_setup(int argc, char **argv);
// Asks the heap to give memory back after large releases.
void velk_heap_trim();
