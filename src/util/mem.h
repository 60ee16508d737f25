// Allocation wrappers every module allocates through (never a request of 0
// bytes) and the heap hooks of the engine's start and the renderer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

void *velk_alloc(std::size_t size);
void *velk_calloc(std::size_t count, std::size_t size);
void *velk_realloc(void *ptr, std::size_t size);
void velk_free(void *ptr);
// Requests of the three above that the heap refused since the start: work
// that must be whole (an extraction) compares the count before and after, so
// that a part left out for want of memory is never taken for one the data
// lacks.
std::uint64_t velk_mem_refusals();

// Tests only: the n-th allocation, reallocation or zeroed allocation from now
// on fails (returns null) once; 0 turns the count off.
void velk_mem_test_fail(int n);

// The work of a thread of the program's own (a pool's job, the import, a
// stream's fill, the round loader, the renderer's and the sound's threads),
// run so that running out of memory never ends the program: a
// std::bad_alloc thrown inside it (by the standard library, or new) would
// leave the thread's entry and end the whole game. Here it ends only the
// work: it is counted with the refusals above (work that compares them, as
// an extraction or a pack does, fails), said in one line "<who>: memory ran
// out: <outcome>", and false is returned for the thread to take its own
// failure path. Other exceptions pass as they would. True when the work ran
// to its end.
bool velk_mem_guard_call(const char *who, const char *outcome, void (*run)(void *work), void *work);
template <typename Work> bool velk_mem_guard(const char *who, const char *outcome, Work &&work)
{
    using plain = std::remove_reference_t<Work>;
    return velk_mem_guard_call(who, outcome, [](void *w) { (*static_cast<plain *>(w))(); },
                               const_cast<void *>(static_cast<const void *>(&work)));
}

// Tests only: the n-th guarded work from now on (on whatever thread) runs
// out of memory once, as though its first allocation had thrown; 0 turns
// the count off.
void velk_mem_test_throw(int n);

// Asks the system to back the whole pages of [p, p + size) with memory at
// once, for a buffer that is about to be written through: one call instead of
// a fault a page. Changes no byte; does nothing where the system cannot.
void velk_prefault(void *p, std::size_t size);

// Called once at the very start of the engine; nothing to do on this platform.
void velk_heap_setup(int argc, char **argv);
// Asks the heap to give memory back after large releases.
void velk_heap_trim();

// Makes room for `need` elements in a growing array: the capacity starts at
// `first` and doubles until it holds them. 0 (the array as it was) when the
// memory cannot be had.
template <typename T> int velk_grow(T **array, std::int32_t *capacity, std::int32_t need, std::int32_t first)
{
    if (need <= *capacity)
        return 1;
    std::int64_t n = *capacity > 0 ? *capacity : (first > 0 ? first : 1);
    while (n < need)
        n *= 2;
    T *bigger = static_cast<T *>(velk_realloc(*array, static_cast<std::size_t>(n) * sizeof(T)));
    if (!bigger)
        return 0;
    *array = bigger;
    *capacity = static_cast<std::int32_t>(n < INT32_MAX ? n : INT32_MAX);
    return 1;
}
