// DFS_ archive tables, the byte-pair expansion of BPE_ archives (a pair table
// and a 512-byte stack a block) and block lists; nothing here logs.
#include "extract/dfs.h"

#include <cstring>

#include "util/mem.h"

namespace {

constexpr std::size_t BPE_START_OUT = 1u << 20;
constexpr std::size_t BPE_MAX_OUT = 256u << 20;
constexpr int BPE_STACK = 512;

std::uint32_t rd32(const std::uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The byte-pair expander's state: input cursor, pair table, output buffer.
struct bpe_state {
    const std::uint8_t *in;
    std::size_t pos, size;
    std::uint8_t left[256], right[256];
    std::uint8_t *out;
    std::size_t len, cap;
};

// Reads one block's pair table; 0 when the input ends inside it.
int read_pairs(bpe_state &s)
{
    for (int c = 0; c < 256; c++) {
        s.left[c] = static_cast<std::uint8_t>(c);
        s.right[c] = 0;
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

// Appends one byte, doubling the buffer up to its cap; 0 on failure.
int put(bpe_state &s, std::uint8_t b)
{
    if (s.len == s.cap) {
        if (s.cap >= BPE_MAX_OUT)
            return 0;
        std::uint8_t *grown = static_cast<std::uint8_t *>(velk_realloc(s.out, s.cap * 2));
        if (!grown)
            return 0;
        s.out = grown;
        s.cap *= 2;
    }
    s.out[s.len++] = b;
    return 1;
}

// Expands `length` data bytes (fewer when the input ends); 0 on failure.
int expand(bpe_state &s, std::size_t length)
{
    std::uint8_t stack[BPE_STACK];
    int top = 0;
    for (;;) {
        std::uint8_t b;
        if (top > 0) {
            b = stack[--top];
        } else {
            if (length == 0 || s.pos >= s.size)
                return 1;
            length--;
            b = s.in[s.pos++];
        }
        if (s.left[b] == b) {
            if (!put(s, b))
                return 0;
            continue;
        }
        if (top + 2 > BPE_STACK)
            return 0;
        stack[top++] = s.right[b];
        stack[top++] = s.left[b];
    }
}

} // namespace

int dfs_open(velk_dfs *dfs, const void *bytes, std::size_t size)
{
    *dfs = velk_dfs{};
    const std::uint8_t *p = static_cast<const std::uint8_t *>(bytes);
    if (!p || size < 8 || memcmp(p, "DFS_", 4) != 0)
        return 0;
    std::uint32_t n = rd32(p + 4);
    if ((size - 8) / 8 < n)
        return 0;
    velk_dfs_entry *table = static_cast<velk_dfs_entry *>(velk_alloc(sizeof(velk_dfs_entry) * (n ? n : 1)));
    if (!table)
        return 0;
    for (std::uint32_t i = 0; i < n; i++) {
        std::uint32_t off = rd32(p + 8 + 8ull * i), len = rd32(p + 12 + 8ull * i);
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
        std::uint32_t len = rd32(p + pos) & ~3u;
        if (len == 0 || len > size - pos - 4)
            break;
        out[n++] = p + pos + 4;
        pos += 4 + static_cast<std::size_t>(len);
    }
    return n;
}
