// The compressor: what it writes must inflate with zlib (raw and wrapped)
// and with our decoder, with the block and part shapes the format promises.
#include "codec/deflate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <zlib.h>

#include "codec/deflate_test_data.h"
#include "codec/inflate.h"
#include "support/temp_dir.h"
#include "util/dirs.h"
#include "util/mem.h"

namespace {

std::vector<unsigned char> ours(const std::vector<unsigned char> &in, bool zlib_form)
{
    std::size_t n = 0;
    unsigned char *p = zlib_form ? velk_zlib_compress(in.data(), in.size(), &n) : velk_deflate(in.data(), in.size(), &n);
    EXPECT_NE(p, nullptr);
    std::vector<unsigned char> out(p, p + (p ? n : 0));
    velk_free(p);
    return out;
}

struct data_case {
    const char *name;
    std::vector<unsigned char> data;
};

std::vector<data_case> cases()
{
    std::vector<data_case> c;
    c.push_back({"one byte", {42}});
    c.push_back({"two bytes", {1, 2}});
    c.push_back({"four equal", {9, 9, 9, 9}});
    c.push_back({"text", codec_test_text(100000, 1)});
    c.push_back({"random", codec_test_random(70000, 2)});
    c.push_back({"run", std::vector<unsigned char>(300000, 'a')});
    c.push_back({"skewed", codec_test_skewed(120000, 3)});
    c.push_back({"mixed", codec_test_mixed(400000, 4)});
    // Three parts, the last one short, compressed on the pool.
    c.push_back({"mixed parts", codec_test_mixed((3u << 20) + 12345, 5)});
    return c;
}

} // namespace

TEST(Deflate, EmptyInput)
{
    EXPECT_EQ(ours({}, false), (std::vector<unsigned char>{0x03, 0x00}));
    EXPECT_EQ(ours({}, true), (std::vector<unsigned char>{0x78, 0xDA, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
    std::vector<unsigned char> out;
    std::vector<unsigned char> z = ours({}, true);
    EXPECT_TRUE(codec_test_zlib_inflate(z.data(), z.size(), 15, 0, &out));
}

TEST(Deflate, ZlibInflatesWhatWeWrite)
{
    for (const data_case &c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> raw = ours(c.data, false);
        std::vector<unsigned char> back;
        ASSERT_TRUE(codec_test_zlib_inflate(raw.data(), raw.size(), -15, c.data.size(), &back));
        EXPECT_TRUE(back == c.data);
        std::vector<unsigned char> z = ours(c.data, true);
        ASSERT_EQ(z.size(), raw.size() + 6);
        EXPECT_EQ(memcmp(z.data() + 2, raw.data(), raw.size()), 0);
        ASSERT_TRUE(codec_test_zlib_inflate(z.data(), z.size(), 15, c.data.size(), &back));
        EXPECT_TRUE(back == c.data);
        // Our decoder reads the same stream and consumes all of it.
        std::vector<unsigned char> mine(c.data.size() + 1);
        std::size_t got = 0, used = 0;
        ASSERT_EQ(velk_inflate(raw.data(), raw.size(), mine.data(), c.data.size(), &got, &used), 1);
        EXPECT_EQ(got, c.data.size());
        EXPECT_EQ(used, raw.size());
        EXPECT_EQ(memcmp(mine.data(), c.data.data(), got), 0);
    }
}

TEST(Deflate, ExactlyTwoMiBIsTwoParts)
{
    std::vector<unsigned char> in = codec_test_mixed(2u << 20, 6);
    std::vector<unsigned char> raw = ours(in, false);
    // Some prefix ends with the first part's empty stored block: zlib decodes
    // it to exactly the first MiB and stops on the byte boundary.
    bool found = false;
    for (std::size_t i = 4; i <= raw.size() && !found; i++) {
        if (memcmp(raw.data() + i - 4, "\x00\x00\xff\xff", 4) != 0)
            continue;
        z_stream z{};
        inflateInit2(&z, -15);
        std::vector<unsigned char> out(in.size());
        z.next_in = raw.data();
        z.avail_in = static_cast<uInt>(i);
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        int rc = inflate(&z, Z_SYNC_FLUSH);
        found = rc == Z_OK && z.avail_in == 0 && z.total_out == (1u << 20) && memcmp(out.data(), in.data(), 1u << 20) == 0;
        inflateEnd(&z);
    }
    EXPECT_TRUE(found);
    std::vector<unsigned char> back;
    ASSERT_TRUE(codec_test_zlib_inflate(raw.data(), raw.size(), -15, in.size(), &back));
    EXPECT_TRUE(back == in);
}

TEST(Deflate, BlockShapes)
{
    // Incompressible bytes without a repeated 3-byte string (the bits of a
    // maximal 24-bit LFSR): stored blocks of 16384 bytes (one symbol a byte),
    // each a header byte and LEN/NLEN before its bytes.
    std::vector<unsigned char> in(50000);
    std::uint32_t s = 1;
    for (unsigned char &b : in)
        for (int k = 0; k < 8; k++) {
            unsigned bit = s & 1;
            s = (s >> 1) ^ (bit ? 0xE10000u : 0);
            b = static_cast<unsigned char>(b | bit << k);
        }
    std::vector<unsigned char> raw = ours(in, false);
    ASSERT_EQ(raw.size(), in.size() + 4 * 5);
    EXPECT_EQ(raw[0], 0x00);
    EXPECT_EQ(raw[1], 0x00);
    EXPECT_EQ(raw[2], 0x40);
    EXPECT_EQ(raw[3], 0xff);
    EXPECT_EQ(raw[4], 0xbf);
    EXPECT_EQ(memcmp(raw.data() + 5, in.data(), 16384), 0);
    EXPECT_EQ(raw[3 * 16389], 0x01); // the last block is final
    // A run of one byte: a literal, then distance-1 matches of 258 bytes,
    // well under a byte for each match.
    std::vector<unsigned char> run(258 * 4000 + 1, 0x55);
    EXPECT_LT(ours(run, false).size(), 1200u);
}

// The bytes are fixed by the compressor's rules, not only their meaning: a
// plain model of those rules (Python) must write exactly the same streams.
TEST(Deflate, SameBytesAsThePlainModel)
{
    velk_temp_dir tmp;
    std::vector<data_case> inputs;
    inputs.push_back({"empty", {}});
    inputs.push_back({"abc", {'a', 'b', 'c'}});
    inputs.push_back({"lazy", {}});
    const char *lazy = "abcde_bcdefgh_abcdefgh_xbcdefghij_abcdefghij";
    inputs.back().data.assign(lazy, lazy + strlen(lazy));
    inputs.push_back({"words (long chains)", codec_test_text(40000, 41)});
    inputs.push_back({"random (several blocks)", codec_test_random(40000, 42)});
    inputs.push_back({"skewed (limited lengths)", codec_test_skewed(30000, 43)});
    inputs.push_back({"mixed", codec_test_mixed(60000, 44)});
    inputs.push_back({"run", std::vector<unsigned char>(70000, 'r')});
    std::string cmd = "python3 " VELK_TEST_SOURCE_DIR "/codec/scripts/deflate_model.py";
    for (std::size_t i = 0; i < inputs.size(); i++) {
        std::string in = tmp.file("in" + std::to_string(i));
        ASSERT_EQ(velk_write_file(in.c_str(), inputs[i].data.data(), inputs[i].data.size(), 0), 1);
        cmd += " " + in + " " + tmp.file("model" + std::to_string(i));
    }
    ASSERT_EQ(system(cmd.c_str()), 0);
    for (std::size_t i = 0; i < inputs.size(); i++) {
        SCOPED_TRACE(inputs[i].name);
        std::vector<unsigned char> mine = ours(inputs[i].data, false);
        std::string model = velk_test_read(tmp.file("model" + std::to_string(i)));
        EXPECT_TRUE(std::string(mine.begin(), mine.end()) == model) << mine.size() << " vs " << model.size();
    }
}
