// DFS_ archive tables, BPE_ byte-pair streams (round trips through an
// encoder of the classic byte-pair format written here) and block lists.
#include "extract/dfs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "util/mem.h"

namespace {

using bytes = std::vector<std::uint8_t>;

bytes dfs(std::uint32_t count, const std::vector<std::pair<std::uint32_t, std::uint32_t>> &entries, std::size_t body)
{
    bytes b = {'D', 'F', 'S', '_'};
    velk_test_le32(b, count);
    for (auto [off, size] : entries) {
        velk_test_le32(b, off);
        velk_test_le32(b, size);
    }
    b.resize(b.size() + body, 0xAB);
    return b;
}

// One block of the byte-pair compressor: the most frequent pair of bytes is
// replaced by a byte value the block does not use, again and again.
void bpe_block(const std::uint8_t *in, std::size_t n, bytes &out)
{
    bytes buf(in, in + n);
    std::uint8_t left[256], right[256];
    for (int c = 0; c < 256; c++) {
        left[c] = static_cast<std::uint8_t>(c);
        right[c] = 0;
    }
    // A code is free when the block never held that byte: one replaced away
    // may still be part of an earlier pair.
    bool used[256] = {};
    for (std::uint8_t v : buf)
        used[v] = true;
    for (;;) {
        int code = -1;
        for (int c = 0; c < 256 && code < 0; c++)
            if (!used[c])
                code = c;
        if (code < 0 || buf.size() < 2)
            break;
        static unsigned counts[65536];
        memset(counts, 0, sizeof counts);
        unsigned best = 0, pair = 0;
        for (std::size_t i = 0; i + 1 < buf.size(); i++) {
            unsigned p = buf[i] << 8 | buf[i + 1];
            if (++counts[p] > best) {
                best = counts[p];
                pair = p;
            }
        }
        if (best < 3)
            break;
        used[code] = true;
        left[code] = static_cast<std::uint8_t>(pair >> 8);
        right[code] = static_cast<std::uint8_t>(pair);
        bytes next;
        for (std::size_t i = 0; i < buf.size(); i++) {
            if (i + 1 < buf.size() && (buf[i] << 8 | buf[i + 1]) == static_cast<int>(pair)) {
                next.push_back(static_cast<std::uint8_t>(code));
                i++;
            } else {
                next.push_back(buf[i]);
            }
        }
        buf.swap(next);
    }
    // The pair table as runs: a count byte of 128 or more skips count - 127
    // literal codes and gives one code; a smaller one gives count + 1 codes.
    int c = 0;
    while (c < 256) {
        int len;
        if (c == left[c]) {
            len = 1;
            c++;
            while (len < 127 && c < 256 && c == left[c]) {
                len++;
                c++;
            }
            out.push_back(static_cast<std::uint8_t>(len + 127));
            len = 0;
            if (c == 256)
                break;
        } else {
            len = 0;
            c++;
            while ((len < 127 && c < 256 && c != left[c]) || (len < 125 && c < 254 && c + 1 != left[c + 1])) {
                len++;
                c++;
            }
            out.push_back(static_cast<std::uint8_t>(len));
            c -= len + 1;
        }
        for (int i = 0; i <= len; i++, c++) {
            out.push_back(left[c]);
            if (c != left[c])
                out.push_back(right[c]);
        }
    }
    out.push_back(static_cast<std::uint8_t>(buf.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(buf.size()));
    out.insert(out.end(), buf.begin(), buf.end());
}

bytes bpe_encode(const bytes &in, std::size_t block)
{
    bytes out = {'B', 'P', 'E', '_', 0, 0, 0, 0};
    for (std::size_t at = 0; at < in.size(); at += block)
        bpe_block(in.data() + at, std::min(block, in.size() - at), out);
    return out;
}

bytes decode(const bytes &in, bool *ok)
{
    std::size_t n = 99;
    std::uint8_t *out = bpe_decode(in.data(), in.size(), &n);
    *ok = out != nullptr;
    bytes b(out, out + (out ? n : 0));
    velk_free(out);
    return b;
}

// Text-like data that compresses, and bytes of every value that leave no
// code free.
bytes sample_text(std::size_t n)
{
    const char *words[] = {"dance ", "battle ", "step ", "the ", "beat ", "of ", "rhythm\n", "score "};
    bytes b;
    std::uint32_t seed = 1;
    while (b.size() < n) {
        seed = seed * 1103515245u + 12345u;
        const char *w = words[seed >> 16 & 7];
        b.insert(b.end(), w, w + strlen(w));
    }
    b.resize(n);
    return b;
}

} // namespace

TEST(Dfs, Tables)
{
    velk_dfs d;
    bytes empty = dfs(0, {}, 0);
    ASSERT_EQ(dfs_open(&d, empty.data(), empty.size()), 1);
    EXPECT_EQ(d.count, 0u);
    EXPECT_EQ(dfs_entry_data(&d, 0, nullptr), nullptr);
    dfs_close(&d);
    bytes one = dfs(1, {}, 0); // the table does not fit
    EXPECT_EQ(dfs_open(&d, one.data(), one.size()), 0);
    EXPECT_EQ(d.entries, nullptr);
    bytes many = dfs(0xFFFFFFFFu, {}, 64);
    EXPECT_EQ(dfs_open(&d, many.data(), many.size()), 0);
    bytes magic = dfs(0, {}, 0);
    magic[3] = 'X';
    EXPECT_EQ(dfs_open(&d, magic.data(), magic.size()), 0);
    EXPECT_EQ(dfs_open(&d, empty.data(), 7), 0);

    // Out of order, overlapping, and the empty entry at the very end.
    bytes a = dfs(3, {{38, 4}, {32, 10}, {42, 0}}, 10);
    ASSERT_EQ(a.size(), 42u);
    ASSERT_EQ(dfs_open(&d, a.data(), a.size()), 1);
    std::uint32_t size = 0;
    EXPECT_EQ(dfs_entry_data(&d, 0, &size), a.data() + 38);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(dfs_entry_data(&d, 1, &size), a.data() + 32);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(dfs_entry_data(&d, 2, &size), a.data() + 42);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(dfs_entry_data(&d, 3, &size), nullptr);
    EXPECT_EQ(dfs_entry_data(&d, static_cast<std::uint32_t>(-1), nullptr), nullptr);
    dfs_close(&d);
    EXPECT_EQ(d.count, 0u);
    dfs_close(nullptr);

    for (auto bad : {std::pair<std::uint32_t, std::uint32_t>{35, 0}, {30, 5}, {0xFFFFFFF0u, 0x20}, {1, 0xFFFFFFFFu}}) {
        bytes b = dfs(2, {{16, 1}, bad}, 10);
        b.resize(34);
        EXPECT_EQ(dfs_open(&d, b.data(), b.size()), 0) << bad.first << " " << bad.second;
        EXPECT_EQ(d.count, 0u);
    }
}

TEST(Bpe, RoundTrips)
{
    bytes all(3000);
    for (std::size_t i = 0; i < all.size(); i++)
        all[i] = static_cast<std::uint8_t>(i * 7);
    bytes text = sample_text(30000);
    bytes mixed = text;
    mixed.insert(mixed.end(), all.begin(), all.end());
    mixed.insert(mixed.end(), 5000, 'z'); // pairs of pairs, nested deep
    for (const bytes *in : {&text, &all, &mixed}) {
        for (std::size_t block : {5000u, 65535u}) {
            bytes packed = bpe_encode(*in, block);
            bool ok;
            EXPECT_EQ(decode(packed, &ok), *in) << in->size() << " " << block;
            EXPECT_TRUE(ok) << in->size() << " " << block;
        }
    }
    bytes packed = bpe_encode(text, 5000);
    EXPECT_LT(packed.size(), text.size() / 2);

    // A stream cut anywhere keeps what was decoded before the cut.
    for (std::size_t cut : {packed.size() - 1, packed.size() / 2, std::size_t{9}}) {
        bool ok;
        bytes part = decode(bytes(packed.begin(), packed.begin() + static_cast<long>(cut)), &ok);
        EXPECT_TRUE(ok);
        ASSERT_LE(part.size(), text.size());
        EXPECT_TRUE(std::equal(part.begin(), part.end(), text.begin()));
    }
}

TEST(Bpe, Streams)
{
    bool ok;
    bytes header = {'B', 'P', 'E', '_', 1, 2, 3, 4};
    EXPECT_EQ(decode(header, &ok), bytes{});
    EXPECT_TRUE(ok);

    // A first count byte of 255 starts at code 128; a second one skips past 255.
    bytes s = header;
    s.insert(s.end(), {255, 'A', 'B', 255, 0, 2, 128, 'C'});
    EXPECT_EQ(decode(s, &ok), (bytes{'A', 'B', 'C'}));
    EXPECT_TRUE(ok);

    // Two codes naming each other never end: the 512-byte stack overflows.
    bytes loop = header;
    loop.insert(loop.end(), {255, 129, 'x', 0, 128, 'y', 254, 0, 1, 128});
    decode(loop, &ok);
    EXPECT_FALSE(ok);

    // A code that repeats itself after one byte never ends either: the
    // output passes its cap.
    bytes endless = header;
    endless.insert(endless.end(), {255, 'x', 128, 254, 0, 2, 'a', 128});
    decode(endless, &ok);
    EXPECT_FALSE(ok);

    // Code 128 is "aa" and each of codes 129..155 the one before twice:
    // code 155 gives 2^28 bytes, the largest output; one byte more is refused.
    bytes big = header;
    big.insert(big.end(), {255, 'a', 'a', 26});
    for (int k = 129; k <= 155; k++)
        big.insert(big.end(), {static_cast<std::uint8_t>(k - 1), static_cast<std::uint8_t>(k - 1)});
    big.push_back(255); // skips past the last code
    // Two halves: the second is the first expansion of code 154 again.
    bytes exact = big;
    exact.insert(exact.end(), {0, 2, 154, 154});
    std::size_t n = 0;
    std::uint8_t *out = bpe_decode(exact.data(), exact.size(), &n);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(n, std::size_t{1} << 28);
    bytes as(1 << 20, 'a');
    for (std::size_t at = 0; at < n; at += as.size())
        ASSERT_EQ(memcmp(out + at, as.data(), as.size()), 0) << at;
    velk_free(out);
    big.insert(big.end(), {0, 2, 'b', 155});
    decode(big, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(bpe_decode(header.data(), 7, &n), nullptr);
    bytes wrong = {'B', 'P', 'X', '_', 0, 0, 0, 0};
    EXPECT_EQ(bpe_decode(wrong.data(), wrong.size(), &n), nullptr);
}

TEST(BlockList, Blocks)
{
    bytes b;
    velk_test_le32(b, 7); // 4 bytes: the two low bits are not part of the length
    b.insert(b.end(), {1, 2, 3, 4});
    velk_test_le32(b, 8);
    b.insert(b.end(), {5, 6, 7, 8, 9, 10, 11, 12});
    velk_test_le32(b, 2); // a length of 0 ends the list
    velk_test_le32(b, 4);
    b.insert(b.end(), {13, 14, 15, 16});
    const std::uint8_t *ptrs[8];
    ASSERT_EQ(block_list_ptrs(b.data(), b.size(), ptrs, 8), 2);
    EXPECT_EQ(ptrs[0], b.data() + 4);
    EXPECT_EQ(ptrs[1], b.data() + 12);
    EXPECT_EQ(block_list_ptrs(b.data(), b.size(), ptrs, 1), 1);
    EXPECT_EQ(block_list_ptrs(b.data(), b.size(), ptrs, 0), 0);
    EXPECT_EQ(block_list_ptrs(b.data(), 3, ptrs, 8), 0);
    EXPECT_EQ(block_list_ptrs(b.data(), 19, ptrs, 8), 1); // the second block does not fit
}
