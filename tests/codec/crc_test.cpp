// CRC-32 and Adler-32 against the published check value and zlib's own
// functions, over lengths around the word, block and reduction boundaries,
// on the fast paths and on the plain loops.
#include "codec/crc.h"

#include <gtest/gtest.h>

#include <vector>
#include <zlib.h>

#include "codec/deflate_test_data.h"
#include "support/simd_paths.h"

TEST(Checksum, PublishedCheckValue)
{
    EXPECT_EQ(velk_crc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(velk_crc32(0, nullptr, 0), 0u);
    EXPECT_EQ(velk_adler32(1, nullptr, 0), 1u);
    EXPECT_EQ(velk_crc32_plain(0, "123456789", 9), 0xCBF43926u);
}

TEST(Checksum, MatchZlibAndContinue)
{
    std::vector<unsigned char> ones(70000, 0xff);
    std::vector<unsigned char> data = codec_test_random(70000, 7);
    for (const std::vector<unsigned char> *buf : {&ones, &data}) {
        for (std::size_t len : {0u, 1u, 7u, 8u, 9u, 15u, 5551u, 5552u, 5553u, 11105u, 70000u}) {
            SCOPED_TRACE(len);
            const unsigned char *p = buf->data();
            EXPECT_EQ(velk_crc32(0, p, len), crc32(0, p, static_cast<uInt>(len)));
            EXPECT_EQ(velk_adler32(1, p, len), adler32(1, p, static_cast<uInt>(len)));
            // Continuing over two pieces gives the whole buffer's value.
            std::size_t cut = len / 3;
            EXPECT_EQ(velk_crc32(velk_crc32(0, p, cut), p + cut, len - cut), velk_crc32(0, p, len));
            EXPECT_EQ(velk_adler32(velk_adler32(1, p, cut), p + cut, len - cut), velk_adler32(1, p, len));
        }
    }
}

// Every start offset and length around the folding blocks (16, 64 and 256
// bytes) and the 32-byte sums, with longer runs of several wide blocks,
// from extreme starting values, on every path the processor runs and on the
// plain loops.
TEST(Checksum, EveryPathAgreesWithZlib)
{
    std::vector<unsigned char> data = codec_test_random(4096, 11);
    std::vector<unsigned char> ones(23000, 0xff);
    for_each_simd_path([&](int) {
        for (std::size_t off = 0; off < 17; off++) {
            for (std::size_t len = 0; len < 300; len++) {
                const unsigned char *p = data.data() + off;
                const unsigned char *q = ones.data() + off;
                std::size_t big = len * 73;
                std::uint32_t crc = static_cast<std::uint32_t>(crc32(0x9abcdef0u, p, static_cast<uInt>(len)));
                std::uint32_t adler = static_cast<std::uint32_t>(adler32(0xfff0fff0u, q, static_cast<uInt>(big)));
                ASSERT_EQ(velk_crc32(0x9abcdef0u, p, len), crc) << off << " " << len;
                ASSERT_EQ(velk_crc32_plain(0x9abcdef0u, p, len), crc) << off << " " << len;
                const std::size_t wide = len * 13;
                ASSERT_EQ(velk_crc32(0x9abcdef0u, p, wide), crc32(0x9abcdef0u, p, static_cast<uInt>(wide)))
                    << off << " " << wide;
                ASSERT_EQ(velk_adler32(0xfff0fff0u, q, big), adler) << off << " " << big;
                ASSERT_EQ(velk_adler32_plain(0xfff0fff0u, q, big), adler) << off << " " << big;
                ASSERT_EQ(velk_adler32(1, p, len), adler32(1, p, static_cast<uInt>(len))) << off << " " << len;
            }
        }
        // Around the plain loop's three runs of 4 KiB that are joined after,
        // the sparse fold's shortest runs on 16- and 32-byte chunks (9600
        // bytes, and 301 chunks after up to 31 bytes that align them) with
        // partial last chunks, and the runs shorter than twice the span,
        // whose tail begins before the last step reaches into the message.
        std::vector<unsigned char> big = codec_test_random(40000, 12);
        for (std::size_t len : {12287u, 12288u, 12289u, 12300u, 24576u, 24583u, 36871u, 39990u, 4800u, 9599u, 9600u,
                                9615u, 9631u, 9663u, 9664u, 9665u, 9695u, 9727u, 14271u, 14272u, 16384u, 19199u,
                                19200u, 19215u, 19231u, 19233u, 28800u, 38400u})
            for (std::size_t off : {0u, 1u, 9u}) {
                const unsigned char *p = big.data() + off;
                const std::uint32_t want = static_cast<std::uint32_t>(crc32(0x9abcdef0u, p, static_cast<uInt>(len)));
                ASSERT_EQ(velk_crc32(0x9abcdef0u, p, len), want) << off << " " << len;
                ASSERT_EQ(velk_crc32_plain(0x9abcdef0u, p, len), want) << off << " " << len;
            }
        // Adler-32 around its 16- and 32-byte steps, the 23 steps its plain
        // loop sums in 16-bit fields, and the runs of at most 5552 bytes
        // between reductions, on bytes of 255 from the largest sums (where a
        // sum that overflows shows) and on random bytes.
        std::vector<unsigned char> full(40000, 0xff);
        for (const std::vector<unsigned char> *buf : {&full, &big})
            for (std::size_t len : {15u, 16u, 17u, 31u, 32u, 33u, 367u, 368u, 369u, 383u, 384u, 736u, 737u, 5535u,
                                    5536u, 5551u, 5552u, 5553u, 5568u, 5584u, 11104u, 11120u, 16656u, 39990u})
                for (std::size_t off : {0u, 3u}) {
                    const unsigned char *p = buf->data() + off;
                    const std::uint32_t want =
                        static_cast<std::uint32_t>(adler32(0xfff0fff0u, p, static_cast<uInt>(len)));
                    ASSERT_EQ(velk_adler32(0xfff0fff0u, p, len), want) << off << " " << len;
                    ASSERT_EQ(velk_adler32_plain(0xfff0fff0u, p, len), want) << off << " " << len;
                }
    });
}
