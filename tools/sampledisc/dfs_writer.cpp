// DFS_ archives, block lists and a byte-pair compressor whose pair tables are
// written in the run form the game's expander reads (literal runs skipped).
#include "sampledisc/dfs_writer.h"

#include <array>

namespace {

constexpr std::size_t BPE_BLOCK = 4096;
// A pair is replaced only when it saves bytes: each replacement costs the
// pair's two table bytes.
constexpr int BPE_MIN_COUNT = 4;
// Pair codes nest at most this deep, far inside the expander's 512-byte stack.
constexpr int BPE_MAX_CODES = 200;

// Packs one block: repeatedly replaces the most frequent pair of bytes by a
// byte value that the block does not hold.
void bpe_block(const std::uint8_t *in, std::size_t n, sd_bytes &out)
{
    std::vector<std::uint8_t> buf(in, in + n);
    std::array<std::uint8_t, 256> left{}, right{};
    std::array<bool, 256> used{};
    for (int c = 0; c < 256; c++)
        left[c] = static_cast<std::uint8_t>(c);
    for (std::uint8_t b : buf)
        used[b] = true;
    std::vector<std::uint32_t> counts(65536);
    for (int codes = 0; codes < BPE_MAX_CODES && buf.size() > 1; codes++) {
        int spare = -1;
        for (int c = 255; c >= 0; c--)
            if (!used[c]) {
                spare = c;
                break;
            }
        if (spare < 0)
            break;
        // Count the pairs, pick the most frequent (the lowest pair on a
        // tie, so that the choice never depends on the scan), clear again.
        for (std::size_t i = 0; i + 1 < buf.size(); i++)
            counts[buf[i] << 8 | buf[i + 1]]++;
        std::uint32_t best = 0, best_count = 0;
        for (std::size_t i = 0; i + 1 < buf.size(); i++) {
            const std::uint32_t p = buf[i] << 8 | buf[i + 1];
            if (counts[p] > best_count || (counts[p] == best_count && p < best)) {
                best_count = counts[p];
                best = p;
            }
        }
        for (std::size_t i = 0; i + 1 < buf.size(); i++)
            counts[buf[i] << 8 | buf[i + 1]] = 0;
        if (best_count < BPE_MIN_COUNT)
            break;
        const std::uint8_t a = static_cast<std::uint8_t>(best >> 8), b = static_cast<std::uint8_t>(best);
        std::size_t w = 0;
        for (std::size_t i = 0; i < buf.size(); i++) {
            if (i + 1 < buf.size() && buf[i] == a && buf[i + 1] == b) {
                buf[w++] = static_cast<std::uint8_t>(spare);
                i++;
            } else {
                buf[w++] = buf[i];
            }
        }
        buf.resize(w);
        left[spare] = a;
        right[spare] = b;
        used[spare] = true;
    }
    // The pair table: a count byte of 128 or more skips count - 127 literal
    // codes and starts a run of one code; a smaller one starts a run of
    // count + 1 codes. Each code of a run is its left byte, and its right
    // byte when it is a pair.
    int c = 0;
    while (c < 256) {
        int len;
        if (left[c] == c) {
            len = 1;
            c++;
            while (len < 127 && c < 256 && left[c] == c) {
                len++;
                c++;
            }
            sd_put8(out, static_cast<std::uint32_t>(len + 127));
            if (c == 256)
                break;
            len = 0;
        } else {
            len = 0;
            c++;
            while ((len < 127 && c < 256 && left[c] != c) || (len < 125 && c < 254 && left[c + 1] != c + 1)) {
                len++;
                c++;
            }
            sd_put8(out, static_cast<std::uint32_t>(len));
            c -= len + 1;
        }
        for (int i = 0; i <= len; i++, c++) {
            sd_put8(out, left[c]);
            if (left[c] != c)
                sd_put8(out, right[c]);
        }
    }
    sd_put8(out, static_cast<std::uint32_t>(buf.size() >> 8));
    sd_put8(out, static_cast<std::uint32_t>(buf.size() & 0xFF));
    sd_put_bytes(out, buf.data(), buf.size());
}

} // namespace

sd_bytes sd_dfs_build(const std::vector<sd_bytes> &entries)
{
    sd_bytes out;
    sd_put_bytes(out, "DFS_", 4);
    sd_put32(out, static_cast<std::uint32_t>(entries.size()));
    out.resize(8 + 8 * entries.size());
    sd_align(out, 4);
    for (std::size_t i = 0; i < entries.size(); i++) {
        sd_set32(out, 8 + 8 * i, static_cast<std::uint32_t>(out.size()));
        sd_set32(out, 12 + 8 * i, static_cast<std::uint32_t>(entries[i].size()));
        sd_append(out, entries[i]);
        sd_align(out, 4);
    }
    return out;
}

sd_bytes sd_bpe_compress(const sd_bytes &in)
{
    sd_bytes out;
    sd_put_bytes(out, "BPE_", 4);
    sd_put32(out, static_cast<std::uint32_t>(in.size()));
    for (std::size_t at = 0; at < in.size(); at += BPE_BLOCK)
        bpe_block(in.data() + at, in.size() - at < BPE_BLOCK ? in.size() - at : BPE_BLOCK, out);
    return out;
}

sd_bytes sd_block_list(const std::vector<sd_bytes> &blocks)
{
    sd_bytes out;
    for (const sd_bytes &b : blocks) {
        if (b.empty() || b.size() % 4)
            return {};
        sd_put32(out, static_cast<std::uint32_t>(b.size()));
        sd_append(out, b);
    }
    sd_put32(out, 0);
    return out;
}
