// Writers of the game's containers: DFS_ archives (an entry table and the
// entries' bytes), BPE_ byte-pair compression and length-prefixed block lists.
#pragma once

#include <vector>

#include "sampledisc/bytes.h"

// A DFS_ archive of the entries in order, each starting on a 4-byte boundary.
sd_bytes sd_dfs_build(const std::vector<sd_bytes> &entries);

// A BPE_ stream that expands to the input: blocks of at most 4096 bytes, each
// with its pair table, two length bytes (high first) and the packed bytes.
sd_bytes sd_bpe_compress(const sd_bytes &in);

// A block list: each block as a 32-bit length and its bytes, then a zero
// word. Every block must be a whole number of 32-bit words long (the reader
// steps over a length with its two low bits cleared); empty when one is not.
sd_bytes sd_block_list(const std::vector<sd_bytes> &blocks);
