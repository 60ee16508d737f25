// Test data for the compression tests: deterministic random bytes, text,
// runs, skewed byte frequencies and a mix of them, plus zlib as the oracle.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

inline std::uint64_t codec_test_next(std::uint64_t *s)
{
    *s ^= *s << 13;
    *s ^= *s >> 7;
    *s ^= *s << 17;
    return *s;
}

inline std::vector<unsigned char> codec_test_random(std::size_t n, std::uint64_t seed)
{
    std::vector<unsigned char> v(n);
    std::uint64_t s = seed * 0x9e3779b97f4a7c15ull + 1;
    for (unsigned char &c : v)
        c = static_cast<unsigned char>(codec_test_next(&s) >> 24);
    return v;
}

// Words in random order: text that compresses about as well as prose.
inline std::vector<unsigned char> codec_test_text(std::size_t n, std::uint64_t seed)
{
    static const char *const words[] = {"the ",   "dancer ", "stage ",  "beat ",   "move ",  "round ", "of ",
                                        "and ",   "battle ", "music ",  "step ",   "turn ",  "score ", "a ",
                                        "rhythm ", "camera ", "light ", "crowd\n", "sound ", "pack ",  "in "};
    std::vector<unsigned char> v;
    v.reserve(n + 16);
    std::uint64_t s = seed * 0x9e3779b97f4a7c15ull + 1;
    while (v.size() < n) {
        const char *w = words[codec_test_next(&s) % (sizeof words / sizeof *words)];
        v.insert(v.end(), w, w + std::char_traits<char>::length(w));
    }
    v.resize(n);
    return v;
}

// Byte i about twice as frequent as byte i + 1: literal codes deeper than
// 15 bits before they are limited.
inline std::vector<unsigned char> codec_test_skewed(std::size_t n, std::uint64_t seed)
{
    std::vector<unsigned char> v(n);
    std::uint64_t s = seed * 0x9e3779b97f4a7c15ull + 1;
    for (unsigned char &c : v) {
        std::uint64_t r = codec_test_next(&s) | (1ull << 40);
        c = static_cast<unsigned char>(__builtin_ctzll(r) * 7);
    }
    return v;
}

// Text, runs, 16-bit samples and random stretches one after another.
inline std::vector<unsigned char> codec_test_mixed(std::size_t n, std::uint64_t seed)
{
    std::vector<unsigned char> v;
    v.reserve(n + 70000);
    std::uint64_t s = seed * 0x9e3779b97f4a7c15ull + 1;
    while (v.size() < n) {
        std::size_t len = 1000 + codec_test_next(&s) % 60000;
        std::vector<unsigned char> piece;
        switch (codec_test_next(&s) % 4) {
        case 0:
            piece = codec_test_text(len, codec_test_next(&s));
            break;
        case 1:
            piece.assign(len, static_cast<unsigned char>(codec_test_next(&s)));
            break;
        case 2:
            for (std::size_t i = 0; i < len / 2; i++) {
                int sample = static_cast<int>(8000 * std::sin(static_cast<double>(i) * 0.03)) +
                             static_cast<int>(codec_test_next(&s) % 64);
                piece.push_back(static_cast<unsigned char>(sample));
                piece.push_back(static_cast<unsigned char>(sample >> 8));
            }
            break;
        default:
            piece = codec_test_random(len, codec_test_next(&s));
        }
        v.insert(v.end(), piece.begin(), piece.end());
    }
    v.resize(n);
    return v;
}

// zlib's raw (window_bits < 0) or zlib-wrapped decoding into `cap` bytes;
// false unless the stream ends inside both buffers.
inline bool codec_test_zlib_inflate(const unsigned char *src, std::size_t len, int window_bits, std::size_t cap,
                                    std::vector<unsigned char> *out, std::string *msg = nullptr)
{
    z_stream z{};
    if (inflateInit2(&z, window_bits) != Z_OK)
        return false;
    out->assign(cap ? cap : 1, 0);
    z.next_in = const_cast<unsigned char *>(src);
    z.avail_in = static_cast<uInt>(len);
    z.next_out = out->data();
    z.avail_out = static_cast<uInt>(cap);
    int rc = inflate(&z, Z_FINISH);
    if (msg)
        *msg = z.msg ? z.msg : "";
    out->resize(z.total_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

// zlib's compression at a level and strategy; window_bits < 0 gives raw.
inline std::vector<unsigned char> codec_test_zlib_deflate(const std::vector<unsigned char> &in, int level,
                                                          int strategy, int window_bits)
{
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, strategy);
    std::vector<unsigned char> out(deflateBound(&z, static_cast<uLong>(in.size())) + 16);
    z.next_in = const_cast<unsigned char *>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}
