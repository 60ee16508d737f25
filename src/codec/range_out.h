// The byte output of the range encoders of the sound and frame coders: the
// carry-propagating scheme of LZMA (a cached byte and a run of pending 0xFF).
#pragma once

#include <cstddef>
#include <cstdint>

struct velk_range_out {
    std::uint64_t low;      // bits 0-31 the interval's base, bit 32 a carry
    std::uint8_t cache;     // the last byte not yet written
    std::uint64_t pending;  // the cache plus the 0xFF bytes behind it
    std::uint8_t *buf;      // the bytes written (velk_free)
    std::size_t len;
    std::size_t cap;
    std::size_t first_cap;  // the buffer's first size; it doubles after
    int failed;             // memory ran out: the output is lost
};

// low 0, cache 0, pending 1 (so the first byte written is always 0); the
// buffer is allocated at first_cap bytes when the first byte comes.
void velk_range_out_init(velk_range_out *out, std::size_t first_cap);
// Shifts the top byte of the 32-bit low out (through the cache and the
// pending run) and keeps its low 24 bits, moved up by 8.
void velk_range_out_shift(velk_range_out *out);
