// Golden pictures: a few small scenes drawn by the software rasteriser and
// compared pixel for pixel with PNGs in tests/gfx/golden/. Run with
// VELK_REBASELINE=1 to write the pictures anew after a deliberate change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <png.h>

#include "gfx/gfx_fixture.h"
#include "gfx/golden_scenes.h"
#include "gfx/raster_paths.h"

namespace {

struct gfx_deleter {
    void operator()(velk_gfx *g) const { velk_gfx_destroy(g); }
};
using gfx_ptr = std::unique_ptr<velk_gfx, gfx_deleter>;

std::string golden_path(const char *name) { return std::string(VELK_TEST_SOURCE_DIR) + "/gfx/golden/" + name + ".png"; }

// Compares w x h 0x00RRGGBB pixels with the named golden picture (libpng reads it).
void check_golden(const char *name, const std::uint32_t *pixels, int w, int h)
{
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; i++) {
        rgb[3 * i] = static_cast<std::uint8_t>(pixels[i] >> 16);
        rgb[3 * i + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
        rgb[3 * i + 2] = static_cast<std::uint8_t>(pixels[i]);
    }
    std::string path = golden_path(name);
    const char *re = getenv("VELK_REBASELINE");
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
    ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str()))
        << path << " cannot be read; VELK_REBASELINE=1 writes it";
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
    EXPECT_EQ(wrong, 0) << name << ": first difference at " << (first % w) << "," << (first / w);
}

} // namespace

class Golden : public fx_raster_paths {};
FX_BOTH_PATHS(Golden);

TEST_P(Golden, ConsoleColourScene)
{
    gfx_ptr g(velk_gfx_create(128, 96));
    console_scene(g.get());
    check_golden("console", velk_gfx_pixels(g.get()), 128, 96);
}

TEST_P(Golden, DepthBufferScene)
{
    gfx_ptr g(velk_gfx_create(128, 96));
    depth_scene(g.get());
    check_golden("depth_buffer", velk_gfx_pixels(g.get()), 128, 96);
}

TEST_P(Golden, FlatLayerScene)
{
    gfx_ptr g(velk_gfx_create(128, 96));
    flat_scene(g.get());
    int w = 0, h = 0;
    const std::uint32_t *pic = velk_gfx_present_pixels(g.get(), &w, &h);
    ASSERT_EQ(w, 256);
    check_golden("flat_layer", pic, w, h);
    check_golden("flat_baked", velk_gfx_pixels(g.get()), 128, 96);
}
