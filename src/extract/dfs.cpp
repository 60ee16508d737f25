// DFS_ archive tables, the byte-pair expansion of BPE_ archives (a pair table
// a block, codes expanded left first) and block lists; nothing here logs.
#include "extract/dfs.h"

#include <cstdint>
#include <cstring>

#include "codec/le_bytes.h"
#include "util/mem.h"

namespace {

constexpr std::size_t BPE_START_OUT = 1u << 20;
constexpr std::size_t BPE_MAX_OUT = 256u << 20;
constexpr std::uint64_t BPE_LOOPS = UINT64_MAX; // the length of a code that names itself

// The byte-pair expander's state: input cursor, pair table, output buffer,
// and per code of the current table its expanded length and where in the
// output it was last expanded whole.
struct bpe_state {
    const std::uint8_t *in;
    std::size_t pos, size;
    std::uint8_t left[256], right[256];
    std::uint8_t *out;
    std::size_t len, cap;
    std::uint64_t length[256]; // 0 while not measured
    std::size_t at[256];       // SIZE_MAX while not expanded
    bool measuring[256];
};

// Reads one block's pair table; 0 when the input ends inside it.
int read_pairs(bpe_state &s)
{
    for (int c = 0; c < 256; c++) {
        s.left[c] = static_cast<std::uint8_t>(c);
        s.right[c] = 0;
        s.length[c] = 0;
        s.at[c] = SIZE_MAX;
        s.measuring[c] = false;
    }
    int c = 0;
    for (;;) {
        if (s.pos >= s.size)
            return 0;
        int count = s.in[s.pos++];
        if (count >= 128) {
            c += count - 127; // skip literals, then one code
            count = 0;
            if (c > 255)
                return 1;
        }
        for (int i = 0; i <= count; i++, c++) {
            if (c > 255)
                return 1;
            if (s.pos >= s.size)
                return 0;
            s.left[c] = s.in[s.pos++];
            if (s.left[c] != c) {
                if (s.pos >= s.size)
                    return 0;
                s.right[c] = s.in[s.pos++];
            }
        }
        if (c > 255)
            return 1;
    }
}

// The number of bytes code c expands to, BPE_LOOPS when its expansion never
// ends, capped just past the largest output. The console expands with a
// 512-byte stack; expanding a code of this table needs at most one entry
// more than the longest chain of pair codes below it (at most 255), so the
// stack overflows exactly when a code leads back to itself.
std::uint64_t measure(bpe_state &s, std::uint8_t c)
{
    if (s.left[c] == c)
        return 1;
    if (s.length[c])
        return s.length[c];
    if (s.measuring[c])
        return BPE_LOOPS;
    s.measuring[c] = true;
    std::uint64_t a = measure(s, s.left[c]), b = measure(s, s.right[c]);
    s.measuring[c] = false;
    std::uint64_t n = a == BPE_LOOPS || b == BPE_LOOPS ? BPE_LOOPS : a + b;
    if (n != BPE_LOOPS && n > BPE_MAX_OUT)
        n = BPE_MAX_OUT + 1;
    s.length[c] = n;
    return n;
}

// Writes code c's expansion, measured to fit: left first, and a code
// expanded before is copied from where it was written.
void emit(bpe_state &s, std::uint8_t c)
{
    if (s.left[c] == c) {
        s.out[s.len++] = c;
        return;
    }
    std::size_t n = static_cast<std::size_t>(s.length[c]);
    if (s.at[c] != SIZE_MAX) {
        memcpy(s.out + s.len, s.out + s.at[c], n);
        s.len += n;
        return;
    }
    std::size_t start = s.len;
    emit(s, s.left[c]);
    emit(s, s.right[c]);
    s.at[c] = start;
}

// Expands `length` data bytes (fewer when the input ends); 0 when a code
// never ends or the output would pass 256 MiB (the buffer doubles from
// 1 MiB and is not doubled past that), or on no memory.
int expand(bpe_state &s, std::size_t length)
{
    while (length > 0 && s.pos < s.size) {
        length--;
        std::uint8_t b = s.in[s.pos++];
        std::uint64_t n = measure(s, b);
        if (n == BPE_LOOPS || n > BPE_MAX_OUT - s.len)
            return 0;
        while (s.cap - s.len < n) {
            std::uint8_t *grown = static_cast<std::uint8_t *>(velk_realloc(s.out, s.cap * 2));
            if (!grown)
                return 0;
            s.out = grown;
            s.cap *= 2;
        }
        emit(s, b);
    }
    return 1;
}

} // namespace

int dfs_open(velk_dfs *dfs, const void *bytes, std::size_t size)
{
    *dfs = velk_dfs{};
    const std::uint8_t *p = static_cast<const std::uint8_t *>(bytes);
    if (!p || size < 8 || memcmp(p, "DFS_", 4) != 0)
        return 0;
    std::uint32_t n = velk_le32(p + 4);
    if ((size - 8) / 8 < n)
        return 0;
    velk_dfs_entry *table = static_cast<velk_dfs_entry *>(velk_alloc(sizeof(velk_dfs_entry) * (n ? n : 1)));
    if (!table)
        return 0;
    for (std::uint32_t i = 0; i < n; i++) {
        std::uint32_t off = velk_le32(p + 8 + 8ull * i), len = velk_le32(p + 12 + 8ull * i);
        if (off > size || len > size - off) {
            velk_free(table);
            return 0;
        }
        table[i] = {off, len};
    }
    dfs->bytes = p;
    dfs->size = size;
    dfs->entries = table;
    dfs->count = n;
    return 1;
}

void dfs_close(velk_dfs *dfs)
{
    if (!dfs)
        return;
    velk_free(dfs->entries);
    dfs->entries = nullptr;
    dfs->count = 0;
}

const std::uint8_t *dfs_entry_data(const velk_dfs *dfs, std::uint32_t index, std::uint32_t *size)
{
    if (!dfs || index >= dfs->count)
        return nullptr;
    if (size)
        *size = dfs->entries[index].size;
    return dfs->bytes + dfs->entries[index].offset;
}

std::uint8_t *bpe_decode(const void *bytes, std::size_t size, std::size_t *out_length)
{
    if (out_length)
        *out_length = 0;
    const std::uint8_t *p = static_cast<const std::uint8_t *>(bytes);
    if (!p || size < 8 || memcmp(p, "BPE_", 4) != 0)
        return nullptr;
    bpe_state *s = static_cast<bpe_state *>(velk_alloc(sizeof(bpe_state)));
    if (!s)
        return nullptr;
    *s = bpe_state{};
    s->in = p;
    s->pos = 8;
    s->size = size;
    s->cap = BPE_START_OUT;
    s->out = static_cast<std::uint8_t *>(velk_alloc(s->cap));
    int ok = s->out != nullptr;
    while (ok && s->pos < s->size) {
        if (!read_pairs(*s) || s->size - s->pos < 2)
            break; // a stream cut short keeps what it decoded
        std::size_t length = static_cast<std::size_t>(s->in[s->pos]) << 8 | s->in[s->pos + 1];
        s->pos += 2;
        ok = expand(*s, length);
    }
    std::uint8_t *out = s->out;
    std::size_t len = s->len;
    velk_free(s);
    if (!ok) {
        velk_free(out);
        return nullptr;
    }
    if (out_length)
        *out_length = len;
    return out;
}

int block_list_ptrs(const void *bytes, std::size_t size, const std::uint8_t **out, int max)
{
    const std::uint8_t *p = static_cast<const std::uint8_t *>(bytes);
    if (!p || size < 4 || max < 1)
        return 0;
    int n = 0;
    std::size_t pos = 0;
    while (size - pos >= 4 && n < max) {
        std::uint32_t len = velk_le32(p + pos) & ~3u;
        if (len == 0 || len > size - pos - 4)
            break;
        out[n++] = p + pos + 4;
        pos += 4 + static_cast<std::size_t>(len);
    }
    return n;
}
