// The decoder: zlib's streams at every level and strategy decode with ours;
// hand-made streams show each refusal; damaged streams fail or succeed
// exactly where zlib's decoder does.
#include "codec/inflate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

#include "codec/deflate.h"
#include "codec/deflate_test_data.h"
#include "support/simd_paths.h"
#include "util/mem.h"

namespace {

// A bit writer for hand-made streams: header fields low bit first, Huffman
// codes high bit first.
struct bit_out {
    std::vector<unsigned char> bytes;
    // Bits written so far. `bytes` holds n / 8 rounded up, so n % 8 is the free position in its
    // last byte.
    int n = 0;

    // Writes `count` bits of `v`, lowest first. `count` may pass 32: the further bits are zeros,
    // since shifting an unsigned by its full width is undefined. Calls such as put(0, 60) use this
    // as padding.
    void put(unsigned v, int count)
    {
        for (int i = 0; i < count; i++, n++) {
            if (n % 8 == 0)
                bytes.push_back(0);
            bytes.back() |= static_cast<unsigned char>((i < 32 ? (v >> i) & 1 : 0) << (n % 8));
        }
    }
    // Huffman codes go in from their top bit, the reverse of put's order, so each bit is a put of
    // its own: code(2, 2) writes 1, then 0.
    void code(unsigned c, int len)
    {
        for (int i = len - 1; i >= 0; i--)
            put((c >> i) & 1, 1);
    }
    // Fixed-code symbols.
    void lit(int s)
    {
        // The four ranges of deflate's fixed code. 'a' (97) becomes 0x91 in 8 bits, the end code
        // 256 seven zero bits, and 257 the value 1 in 7 bits. 286 and 287 have codes here too,
        // though no valid stream uses them.
        if (s < 144)
            code(0x30 + s, 8);
        else if (s < 256)
            code(0x190 + s - 144, 9);
        else if (s < 280)
            code(s - 256, 7);
        else
            code(0xC0 + s - 280, 8);
    }
    void align() { n = (n + 7) & ~7; }
};

// Canonical codes (high bit first) of a list of lengths.
std::vector<unsigned> canonical(const std::vector<int> &lens)
{
    // Indexed by code length; 16 entries cover deflate's lengths 0 to 15.
    int count[16] = {0}, next[16] = {0};
    for (int l : lens)
        count[l]++;
    // Length 0 marks an unused symbol. Left in, that count would push up the first code of every
    // length.
    count[0] = 0;
    for (int b = 1, c = 0; b < 16; b++) {
        // The first code of length b follows the last one of length b - 1, with a zero bit added.
        // Lengths 1, 2, 2 give c = 0 at b = 1 and (0 + 1) << 1 = 2 at b = 2, so the codes are 0,
        // 10 and 11.
        c = (c + count[b - 1]) << 1;
        next[b] = c;
    }
    std::vector<unsigned> codes(lens.size());
    // Symbols of equal length take consecutive codes in symbol order; an unused symbol keeps 0,
    // which is not a code.
    for (std::size_t i = 0; i < lens.size(); i++)
        if (lens[i])
            codes[i] = static_cast<unsigned>(next[lens[i]]++);
    return codes;
}

// The order in which a dynamic block header lists the lengths of the code-length code.
const int ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A dynamic block header whose code-length code gives 4 bits to the lengths
// 0..12 and the repeat codes 16..18; `items` are (code-length symbol, extra).
void dyn_header(bit_out *b, int hlit, int hdist, const std::vector<std::pair<int, int>> &items)
{
    b->put(1, 1);
    b->put(2, 2);
    // Both counts are stored less their minimum, 257 and 1. The callers pass lengths for hlit +
    // hdist symbols in one list, the distance lengths last.
    b->put(static_cast<unsigned>(hlit - 257), 5);
    b->put(static_cast<unsigned>(hdist - 1), 5);
    // The count of code-length lengths is stored less 4, so 15 announces all 19 of ORDER.
    b->put(15, 4);
    // Thirteen lengths and three repeat codes make 16 symbols of 4 bits, which fill the code
    // exactly. Symbols 13 to 15 get no code, so `items` must not hold them.
    for (int s : ORDER)
        b->put(s <= 12 || s >= 16 ? 4 : 0, 3);
    for (auto [sym, extra] : items) {
        // With every code 4 bits long, a symbol's code is its rank: 0..12 stand for themselves and
        // 16, 17, 18 become 13, 14, 15.
        b->code(static_cast<unsigned>(sym <= 12 ? sym : sym - 3), 4);
        // The extra bits hold the repeat count less its minimum: 16 repeats the previous length 3
        // to 6 times, 17 writes 3 to 10 zeros, 18 writes 11 to 138.
        if (sym == 16)
            b->put(static_cast<unsigned>(extra), 2);
        else if (sym == 17)
            b->put(static_cast<unsigned>(extra), 3);
        else if (sym == 18)
            b->put(static_cast<unsigned>(extra), 7);
    }
}

// Spells each length out without repeat codes; dyn_header can code only lengths up to 12 this way.
std::vector<std::pair<int, int>> plain(const std::vector<int> &lens)
{
    std::vector<std::pair<int, int>> items;
    for (int l : lens)
        items.push_back({l, 0});
    return items;
}

// Literal/length lengths of `hlit` entries with the given symbols set.
std::vector<int> lit_lens(int hlit, std::initializer_list<std::pair<int, int>> set)
{
    // Symbols not named get length 0, meaning no code. Each named symbol must be below `hlit`, as
    // the index is not checked.
    std::vector<int> v(static_cast<std::size_t>(hlit), 0);
    for (auto [s, l] : set)
        v[static_cast<std::size_t>(s)] = l;
    return v;
}

struct stream_case {
    const char *name;
    std::vector<unsigned char> stream;
    // Room for output offered to the decoder; some cases fail on this alone.
    std::size_t cap;
    bool ok;
    // Compared only when `ok` is true.
    std::string out;
};

std::vector<stream_case> hand_made()
{
    std::vector<stream_case> c;
    // The low bits of 0x03 are the final bit and block type 1; the next seven bits, all zero, are
    // the end code.
    c.push_back({"end code only", {0x03, 0x00}, 0, true, ""});
    {
        bit_out b; // 'a', then 3 bytes 1 back
        // The copy's source runs into its own output: with one byte written and distance 1, the
        // second and third bytes copied are ones the match has just made.
        b.put(1, 1), b.put(1, 2), b.lit('a'), b.lit(257), b.code(0, 5), b.lit(256);
        c.push_back({"overlapping copy", b.bytes, 4, true, "aaaa"});
        c.push_back({"one byte short", b.bytes, 3, false, ""});
    }
    {
        bit_out b;
        // Distance code 1 means 2 back, but only one byte has been written.
        b.put(1, 1), b.put(1, 2), b.lit('a'), b.lit(257), b.code(1, 5), b.lit(256);
        c.push_back({"distance too far", b.bytes, 16, false, ""});
    }
    // The cap of 600 exceeds the longest match of 258, so lack of room cannot be what refuses
    // these.
    for (int sym : {286, 287}) {
        bit_out b;
        b.put(1, 1), b.put(1, 2), b.lit('a'), b.lit(sym), b.code(0, 5), b.lit(256);
        c.push_back({"length symbol out of range", b.bytes, 600, false, ""});
    }
    {
        bit_out b;
        b.put(1, 1), b.put(1, 2), b.lit('a'), b.lit(257), b.code(30, 5), b.lit(256);
        c.push_back({"distance symbol 30", b.bytes, 16, false, ""});
    }
    {
        bit_out b;
        b.put(1, 1), b.put(3, 2), b.put(0, 13);
        c.push_back({"block type 3", b.bytes, 16, false, ""});
    }
    // A stored block's length is followed by its ones' complement, both low byte first: 0x0002 and
    // 0xfffd.
    c.push_back({"stored", {0x01, 0x02, 0x00, 0xfd, 0xff, 'h', 'i'}, 2, true, "hi"});
    c.push_back({"stored length mismatch", {0x01, 0x02, 0x00, 0xfd, 0xfe, 'h', 'i'}, 2, false, ""});
    c.push_back({"stored bytes missing", {0x01, 0x03, 0x00, 0xfc, 0xff, 'h', 'i'}, 3, false, ""});
    // The first byte's final bit is 0, so the decoder must go on to the second block, an empty
    // fixed one.
    c.push_back({"stored then more", {0x00, 0x01, 0x00, 0xfe, 0xff, 'x', 0x03, 0x00}, 1, true, "x"});
    {
        bit_out b; // only the end code, and a single distance code
        // The header takes 257 + 1 lengths, so entry 257 of this list is the length of distance
        // code 0, not of a literal/length symbol. Each code then has a single 1-bit symbol, an
        // incomplete code that is accepted.
        dyn_header(&b, 257, 1, plain(lit_lens(258, {{256, 1}, {257, 1}})));
        b.code(0, 1);
        c.push_back({"single-symbol codes", b.bytes, 0, true, ""});
    }
    {
        // No distance code at all: a block of literals only.
        std::vector<int> lens = lit_lens(258, {{'a', 1}, {256, 2}, {257, 2}});
        std::vector<unsigned> codes = canonical(lens);
        // The one distance length, 0: the header must announce at least one distance code, even if
        // it is unused.
        lens.push_back(0);
        bit_out b;
        dyn_header(&b, 258, 1, plain(lens));
        b.code(codes['a'], 1), b.code(codes['a'], 1), b.code(codes[256], 2);
        c.push_back({"no distance codes", b.bytes, 2, true, "aa"});
        bit_out m;
        dyn_header(&m, 258, 1, plain(lens));
        // After 'a' comes a length symbol, then zeros where its distance code would stand.
        m.code(codes['a'], 1), m.code(codes[257], 2), m.put(0, 8), m.code(codes[256], 2);
        c.push_back({"match without distance codes", m.bytes, 8, false, ""});
    }
    {
        // Three 1-bit codes where only two exist.
        std::vector<int> lens = lit_lens(257, {{'a', 1}, {'b', 1}, {256, 1}});
        lens.push_back(1);
        bit_out b;
        dyn_header(&b, 257, 1, plain(lens));
        b.put(0, 16);
        c.push_back({"over-subscribed literals", b.bytes, 8, false, ""});
    }
    {
        // Lengths 1 and 2 fill 3/4 of the code space; with two symbols this is not the
        // single-symbol case accepted above.
        std::vector<int> lens = lit_lens(257, {{'a', 1}, {256, 2}});
        lens.push_back(1);
        bit_out b;
        dyn_header(&b, 257, 1, plain(lens));
        b.put(0, 16);
        c.push_back({"incomplete literals", b.bytes, 8, false, ""});
    }
    {
        // Symbol 256 has length 0, so the block could never end.
        std::vector<int> lens = lit_lens(257, {{'a', 1}});
        lens.push_back(1);
        bit_out b;
        dyn_header(&b, 257, 1, plain(lens));
        b.put(0, 16);
        c.push_back({"no end code", b.bytes, 8, false, ""});
    }
    {
        bit_out b;
        // Symbol 16 repeats the previous length, and here there is none.
        dyn_header(&b, 257, 1, {{16, 0}});
        b.put(0, 16);
        c.push_back({"repeat first", b.bytes, 8, false, ""});
    }
    {
        // 257 + 1 lengths, but 138 + 138 zeros run past them.
        bit_out b;
        dyn_header(&b, 257, 1, {{18, 127}, {18, 127}});
        b.put(0, 16);
        c.push_back({"repeat past the end", b.bytes, 8, false, ""});
    }
    // As literal/length counts the fields mean 287 and 288, over the limit of 286; as distance
    // counts 31 and 32, over 30.
    for (int field : {30, 31}) {
        bit_out b;
        b.put(1, 1), b.put(2, 2), b.put(static_cast<unsigned>(field), 5), b.put(0, 5), b.put(15, 4);
        b.put(0, 60);
        c.push_back({"too many length codes", b.bytes, 8, false, ""});
        bit_out d;
        d.put(1, 1), d.put(2, 2), d.put(0, 5), d.put(static_cast<unsigned>(field), 5), d.put(15, 4);
        d.put(0, 60);
        c.push_back({"too many distance codes", d.bytes, 8, false, ""});
    }
    {
        // Code-length code with one symbol of 1 bit: incomplete.
        bit_out b;
        // The last field, 0, announces four lengths, for 16, 17, 18 and 0; only symbol 0 gets one.
        b.put(1, 1), b.put(2, 2), b.put(0, 5), b.put(0, 5), b.put(0, 4);
        b.put(0, 3), b.put(0, 3), b.put(0, 3), b.put(1, 3);
        b.put(0, 64);
        c.push_back({"incomplete code-length code", b.bytes, 8, false, ""});
    }
    return c;
}

bool ours_inflate(const std::vector<unsigned char> &s, std::size_t cap, std::vector<unsigned char> *out,
                  std::size_t *used = nullptr)
{
    // The spare byte keeps data() non-null when `cap` is 0; the decoder is still told `cap`.
    out->assign(cap + 1, 0);
    std::size_t got = 0;
    int ok = velk_inflate(s.data(), s.size(), out->data(), cap, &got, used);
    // A failed decode leaves `out` empty, so no partial output reaches a comparison.
    out->resize(ok ? got : 0);
    return ok == 1;
}

} // namespace

TEST(Inflate, HandMadeStreams)
{
    for (const stream_case &c : hand_made()) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> out;
        std::size_t used = 0;
        ASSERT_EQ(ours_inflate(c.stream, c.cap, &out, &used), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::string(out.begin(), out.end()), c.out);
            EXPECT_LE(used, c.stream.size());
        }
    }
    std::vector<unsigned char> out;
    std::size_t used = 0;
    ASSERT_TRUE(ours_inflate({0x03, 0x00}, 0, &out, &used));
    // The stream is 3 + 7 = 10 bits, counted as two whole bytes.
    EXPECT_EQ(used, 2u);
    // The first block ends inside byte 6; the trailing bytes are not used.
    ASSERT_TRUE(ours_inflate({0x00, 0x01, 0x00, 0xfe, 0xff, 'x', 0x03, 0x00, 0xaa, 0xbb}, 1, &out, &used));
    // One header byte, four of lengths, the 'x' and two for the final block make 8 of the 10
    // given.
    EXPECT_EQ(used, 8u);
}

// Runs of short periods (2 to 9 bytes, as rows of pixels give), each broken
// by a few random bytes, ending in a run: matches closer than a word,
// up to the output's last byte.
static std::vector<unsigned char> periodic_runs()
{
    std::vector<unsigned char> out;
    std::vector<unsigned char> noise = codec_test_random(64, 15);
    for (std::size_t period = 2; period <= 9; period++) {
        for (std::size_t i = 0; i < 700 + 37 * period; i++)
            out.push_back(static_cast<unsigned char>(i % period * 31 + period));
        out.insert(out.end(), noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(period));
    }
    for (std::size_t i = 0; i < 300; i++)
        out.push_back(static_cast<unsigned char>(i % 3));
    // Short and middling matches at every distance the copy treats apart
    // (one, under 8, under 16, 16 and more), each run cut by a noise byte.
    for (std::size_t period = 1; period <= 33; period++) {
        // The first `period` bytes are new and the next `len` repeat them, giving a match of about
        // `len` at that distance: period 2 with length 3 gives 5, 12, 5, 12, 5. The step of 7
        // keeps the bytes within a period distinct, as 32 x 7 is below 256.
        for (std::size_t len : {3, 5, 8, 13, 17, 24, 31, 40, 64, 100}) {
            for (std::size_t i = 0; i < period + len; i++)
                out.push_back(static_cast<unsigned char>(i % period * 7 + period + len));
            out.push_back(noise[(period + len) % noise.size()]);
        }
    }
    return out;
}

TEST(Inflate, ZlibStreamsAtEveryLevelAndStrategyOnEveryPath)
{
    const std::vector<unsigned char> inputs[] = {codec_test_text(30000, 11), codec_test_mixed(80000, 12),
                                                 codec_test_skewed(20000, 13), codec_test_random(3000, 14),
                                                 std::vector<unsigned char>(40000, 7), periodic_runs(), {}};
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE};
    for (const std::vector<unsigned char> &in : inputs) {
        for (int level = 0; level <= 9; level++) {
            for (int strategy : strategies) {
                // In zlib a negative window size means raw deflate without header or checksum: -15
                // is a 32 KiB window, -9 one of 512 bytes. 15 adds the zlib wrapper.
                for (int wbits : {-15, -9, 15}) {
                    if (wbits == -9 && strategy != Z_DEFAULT_STRATEGY)
                        continue; // a small window, once a level
                    SCOPED_TRACE(testing::Message() << in.size() << " level " << level << " strategy " << strategy
                                                    << " window " << wbits);
                    // Compressed once outside the path loop, so each path decodes the same bytes.
                    std::vector<unsigned char> z = codec_test_zlib_deflate(in, level, strategy, wbits);
                    // Every path's table building and fast loop.
                    for_each_simd_path([&](int) {
                        std::vector<unsigned char> out(in.size() + 1);
                        std::size_t got = 0, used = 0;
                        if (wbits < 0) {
                            // A failed ASSERT returns from this lambda only, not from the test.
                            ASSERT_EQ(velk_inflate(z.data(), z.size(), out.data(), in.size(), &got, &used), 1);
                            EXPECT_EQ(used, z.size());
                        } else {
                            ASSERT_EQ(velk_zlib_decompress(z.data(), z.size(), out.data(), in.size(), &got), 1);
                        }
                        ASSERT_EQ(got, in.size());
                        out.resize(got);
                        EXPECT_TRUE(out == in);
                    });
                }
            }
        }
    }
}

TEST(Inflate, ZlibWrapperChecks)
{
    std::vector<unsigned char> in = codec_test_text(5000, 21);
    std::size_t n = 0;
    unsigned char *p = velk_zlib_compress(in.data(), in.size(), &n);
    ASSERT_NE(p, nullptr);
    // Copied so that the compressor's buffer can go back through velk_free at once and the damaged
    // variants can be made from the copy.
    std::vector<unsigned char> z(p, p + n);
    velk_free(p);
    std::vector<unsigned char> out(in.size());
    std::size_t got = 0;
    ASSERT_EQ(velk_zlib_decompress(z.data(), z.size(), out.data(), out.size(), &got), 1);
    EXPECT_EQ(got, in.size());
    std::vector<unsigned char> trailing = z;
    trailing.insert(trailing.end(), {1, 2, 3});
    // Bytes after the checksum are allowed, and the size pointer may be null.
    EXPECT_EQ(velk_zlib_decompress(trailing.data(), trailing.size(), out.data(), out.size(), nullptr), 1);

    std::vector<unsigned char> adler = z;
    // The trailer is the Adler-32 of the output, high byte first; this flips its lowest bit while
    // the deflate data stays whole.
    adler.back() ^= 1;
    std::vector<unsigned char> dict = z;
    dict[1] = 0xF9; // 0x78F9: a multiple of 31 with the dictionary bit
    std::vector<unsigned char> header = z;
    // 0x78DB is 31 x 998 + 1, so the header check fails; the dictionary bit is clear.
    header[1] = 0xDB;
    std::vector<unsigned char> method = z;
    // The low four bits name the method: 9 here, where deflate is 8.
    method[0] = 0x79;
    std::vector<unsigned char> short_trailer(z.begin(), z.end() - 1);
    for (const std::vector<unsigned char> *bad : {&adler, &dict, &header, &method, &short_trailer})
        EXPECT_EQ(velk_zlib_decompress(bad->data(), bad->size(), out.data(), out.size(), nullptr), 0);
    // Five bytes cannot hold even the 2-byte header and the 4-byte checksum.
    EXPECT_EQ(velk_zlib_decompress(z.data(), 5, out.data(), out.size(), nullptr), 0);
    // One byte less room than the data needs.
    EXPECT_EQ(velk_zlib_decompress(z.data(), z.size(), out.data(), out.size() - 1, nullptr), 0);
}

// Every cut of a stream short of its end fails; flipped bits fail or succeed
// as they do in zlib, with the same output when both succeed.
TEST(Inflate, DamagedStreamsAgreeWithZlib)
{
    std::vector<std::vector<unsigned char>> streams;
    std::vector<unsigned char> text = codec_test_text(20000, 31);
    std::vector<unsigned char> mixed = codec_test_mixed(30000, 32);
    for (const std::vector<unsigned char> *in : {&text, &mixed}) {
        std::size_t n = 0;
        unsigned char *p = velk_deflate(in->data(), in->size(), &n);
        streams.emplace_back(p, p + n);
        velk_free(p);
        streams.push_back(codec_test_zlib_deflate(*in, 6, Z_DEFAULT_STRATEGY, -15));
        streams.push_back(codec_test_zlib_deflate(*in, 9, Z_FIXED, -15));
    }
    std::uint64_t seed = 99;
    int agreed_failures = 0;
    for (const std::vector<unsigned char> &s : streams) {
        std::vector<unsigned char> out;
        // Steps grow with the position: every cut up to 8, then 10, 12, 14, 16, 19 and so on. The
        // cut stays below the full size, so at least the last byte is missing.
        for (std::size_t cut = 0; cut < s.size(); cut += 1 + cut / 8) {
            std::vector<unsigned char> part(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(cut));
            EXPECT_FALSE(ours_inflate(part, 40000, &out)) << cut;
        }
        for (int trial = 0; trial < 400; trial++) {
            std::vector<unsigned char> m = s;
            // One to three flips. Two may hit the same bit and cancel out, so an undamaged stream
            // can turn up; both decoders then succeed.
            int flips = 1 + static_cast<int>(codec_test_next(&seed) % 3);
            for (int f = 0; f < flips; f++) {
                std::size_t bit = codec_test_next(&seed) % (m.size() * 8);
                m[bit / 8] ^= static_cast<unsigned char>(1 << (bit % 8));
            }
            std::vector<unsigned char> theirs;
            std::string msg;
            // Both decoders get the same 40000-byte limit, so damage that makes the output grow
            // past it counts alike for each.
            bool z_ok = codec_test_zlib_inflate(m.data(), m.size(), -15, 40000, &theirs, &msg);
            bool our_ok = ours_inflate(m, 40000, &out);
            // Success on both sides demands equal bytes. A disagreement is allowed one way only:
            // ours accepts what zlib refuses, with one of the two messages below.
            if (our_ok && z_ok) {
                EXPECT_TRUE(out == theirs);
            } else if (our_ok != z_ok) {
                // zlib refuses an incomplete single-symbol code longer than one bit.
                EXPECT_TRUE(our_ok && (msg == "invalid literal/lengths set" || msg == "invalid distances set"))
                    << "ours " << our_ok << " zlib " << z_ok << " " << msg;
            } else {
                agreed_failures++;
            }
        }
    }
    // Without this the test could pass with no damaged stream ever refused by both.
    EXPECT_GT(agreed_failures, 0);
}
