// Golden pictures of the tests: 0x00RRGGBB pixels compared with a PNG beside
// the tests, which VELK_REBASELINE=1 writes anew after a deliberate change.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

// Compares w x h pixels with the PNG at path (libpng reads it), or writes it
// under VELK_REBASELINE=1.
inline void velk_golden_check(const std::string &path, const std::uint32_t *pixels, int w, int h)
{
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; i++) {
        rgb[3 * i] = static_cast<std::uint8_t>(pixels[i] >> 16);
        rgb[3 * i + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
        rgb[3 * i + 2] = static_cast<std::uint8_t>(pixels[i]);
    }
    const char *re = std::getenv("VELK_REBASELINE");
    if (re && re[0] == '1') {
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        img.width = static_cast<png_uint_32>(w);
        img.height = static_cast<png_uint_32>(h);
        img.format = PNG_FORMAT_RGB;
        ASSERT_TRUE(png_image_write_to_file(&img, path.c_str(), 0, rgb.data(), 0, nullptr)) << path;
        return;
    }
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str())) << path << " cannot be read; VELK_REBASELINE=1 writes it";
    img.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> want(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, want.data(), 0, nullptr));
    ASSERT_EQ(static_cast<int>(img.width), w);
    ASSERT_EQ(static_cast<int>(img.height), h);
    int wrong = 0, first = -1;
    for (int i = 0; i < w * h; i++)
        if (std::memcmp(&want[3 * static_cast<std::size_t>(i)], &rgb[3 * static_cast<std::size_t>(i)], 3) != 0) {
            wrong++;
            if (first < 0)
                first = i;
        }
    EXPECT_EQ(wrong, 0) << path << ": first difference at " << (first % w) << "," << (first / w);
}
