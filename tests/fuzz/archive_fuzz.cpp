// Fuzz target of the game's containers: a DFS_ table and its entries, the
// BPE_ expansion (and the archive inside it) and block lists, on any bytes.
#include <cstdint>

#include "extract/dfs.h"
#include "util/mem.h"

namespace {

unsigned touch(const std::uint8_t *p, std::size_t n)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; i++)
        sum += p[i];
    return sum;
}

unsigned read_archive(const std::uint8_t *data, std::size_t size)
{
    unsigned sum = 0;
    velk_dfs dfs;
    if (dfs_open(&dfs, data, size)) {
        for (std::uint32_t i = 0; i <= dfs.count; i++) {
            std::uint32_t n = 0;
            const std::uint8_t *p = dfs_entry_data(&dfs, i, &n);
            if (p) {
                sum += touch(p, n);
                const std::uint8_t *blocks[16];
                sum += static_cast<unsigned>(block_list_ptrs(p, n, blocks, 16));
            } else if (i < dfs.count) {
                __builtin_trap();
            }
        }
        dfs_close(&dfs);
    }
    const std::uint8_t *blocks[64];
    int n = block_list_ptrs(data, size, blocks, 64);
    for (int i = 0; i < n; i++)
        sum += blocks[i][0];
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    unsigned sum = read_archive(data, size);
    std::size_t len = 0;
    std::uint8_t *out = bpe_decode(data, size, &len);
    if (out) {
        sum += read_archive(out, len);
        velk_free(out);
    }
    return static_cast<int>(sum & 0);
}
