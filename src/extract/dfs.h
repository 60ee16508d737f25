// The game's own containers: DFS_ archives (an entry table over the bytes),
// BPE_ byte-pair compressed archives and block lists of length-prefixed blocks.
#pragma once

#include <cstddef>
#include <cstdint>

struct velk_dfs_entry {
    std::uint32_t offset; // from the start of the archive
    std::uint32_t size;
};

// A reader over archive bytes the caller keeps; entries point into them.
struct velk_dfs {
    const std::uint8_t *bytes; // not owned
    std::uint64_t size;
    velk_dfs_entry *entries;   // owned
    std::uint32_t count;
};

// 1 when the bytes are a DFS_ archive whose every entry lies inside them.
// The reader is zeroed first; after a failure it needs no close.
int dfs_open(velk_dfs *dfs, const void *bytes, std::size_t size);
// Frees the entry table and clears the count; null is ignored.
void dfs_close(velk_dfs *dfs);
// Entry `index` inside the archive bytes (its size in *size when given), or
// null when index is not below the count.
const std::uint8_t *dfs_entry_data(const velk_dfs *dfs, std::uint32_t index, std::uint32_t *size);

// Expands a BPE_ stream into a new buffer the caller frees with velk_free
// (its length in *out_length), or null on a malformed stream, a pair table
// nesting past the 512-byte stack, output past 256 MiB or no memory.
std::uint8_t *bpe_decode(const void *bytes, std::size_t size, std::size_t *out_length);

// Splits a block list: each block is a u32 length L and L & ~3 bytes. Writes
// a pointer to each block's bytes (after its length) and returns how many,
// at most max.
int block_list_ptrs(const void *bytes, std::size_t size, const std::uint8_t **out, int max);
