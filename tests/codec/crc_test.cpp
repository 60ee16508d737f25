// CRC-32 and Adler-32 against the published check value and zlib's own
// functions, over lengths around the word and reduction boundaries.
#include "codec/crc.h"

#include <gtest/gtest.h>

#include <vector>
#include <zlib.h>

#include "codec/deflate_test_data.h"

TEST(Checksum, PublishedCheckValue)
{
    EXPECT_EQ(velk_crc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(velk_crc32(0, nullptr, 0), 0u);
    EXPECT_EQ(velk_adler32(1, nullptr, 0), 1u);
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
